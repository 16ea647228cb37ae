/*
 * Builds box bytes from small vectors: the fixed-width helpers write through put, cat joins the
 * pieces, and full_box adds version and flags before handing over to box.
 */
#pragma once
// Builders for box bytes in tests: big-endian fields, boxes and full boxes.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace wavelark::video::testing {

using Bytes = std::vector<std::uint8_t>;

// Writes the low n bytes of v, highest first, and drops the bits above them: put(b, 0x12345, 2)
// appends 0x23 and 0x45.
inline void put(Bytes& b, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline Bytes be16(std::uint64_t v) { Bytes b; put(b, v, 2); return b; }
inline Bytes be24(std::uint64_t v) { Bytes b; put(b, v, 3); return b; }
inline Bytes be32(std::uint64_t v) { Bytes b; put(b, v, 4); return b; }
inline Bytes be64(std::uint64_t v) { Bytes b; put(b, v, 8); return b; }
inline Bytes u8(std::uint8_t v) { return Bytes{v}; }
inline Bytes str(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline Bytes zeros(std::size_t n) { return Bytes(n, 0); }

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes box(std::string_view type, const Bytes& payload) {
    // The size field counts its own four bytes and the four of the type, so type must have exactly
    // four characters.
    return cat({be32(payload.size() + 8), str(type), payload});
}
inline Bytes full_box(std::string_view type, std::uint8_t version, std::uint32_t flags, const Bytes& body) {
    return box(type, cat({u8(version), be24(flags), body}));
}

}  // namespace wavelark::video::testing
