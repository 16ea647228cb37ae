/*
 * Builds and splits multi-byte fields one byte at a time, so neither the host's byte order nor the
 * alignment of the pointer matters. The put functions append to the vector, and so the order of
 * calls is the order of fields in the file.
 */
#pragma once
// Little- and big-endian field access for the readers and writers. Callers
// check bounds before they read.

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include <wavelark/base/large_buffer.hpp>

namespace wavelark::audio_io::detail {

inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}
inline std::uint64_t le64(const std::uint8_t* p) { return le32(p) | (std::uint64_t{le32(p + 4)} << 32); }
inline std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}
inline std::uint64_t be64(const std::uint8_t* p) { return (std::uint64_t{be32(p)} << 32) | be32(p + 4); }

// Compares exactly four bytes, so p needs four readable bytes and id at least four characters.
inline bool id_is(const std::uint8_t* p, std::string_view id) { return std::memcmp(p, id.data(), 4) == 0; }

// Appends the whole view, whatever its length; plan_aiff also uses it for a 12-character name.
inline void put_tag(std::vector<std::uint8_t>& out, std::string_view id) { out.insert(out.end(), id.begin(), id.end()); }
inline void put_le16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void put_le64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void put_be16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
// Most significant byte first: 0x01020304 is appended as 01 02 03 04.
inline void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Reserves the exact output size (with the huge-page hint for large
// outputs), reporting failure instead of ending the process.
inline bool try_reserve(std::vector<std::uint8_t>& out, std::uint64_t size) {
    // Must come before the cast, which could cut a 64-bit size short where size_t is narrower.
    if (size > out.max_size()) return false;
    return base::reserve_large(out, static_cast<std::size_t>(size));
}

}  // namespace wavelark::audio_io::detail
