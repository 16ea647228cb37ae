/*
 * Builds audio files byte by byte in a growing vector, so that a test can set any header field,
 * even to a wrong value. Integers go in through the little- and big-endian appenders, the chunk
 * builders put an id, a size and padding around a body, and the outer builders wrap finished
 * chunks into a file. The fixed-offset readers go the other way and pick fields out of encoder
 * output.
 */
#pragma once
// Small builders for hand-made WAV and AIFF files in the tests, and what
// several test files share.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace wavelark::audio_io::testing_util {

using Bytes = std::vector<std::uint8_t>;

// Appends the low n bytes of v, lowest first, and drops the rest: le(b, 0x1234, 2) adds 34 12. n
// can be 8 at most, since a shift by 64 is undefined.
inline void le(Bytes& b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void be(Bytes& b, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void tag(Bytes& b, std::string_view t) { b.insert(b.end(), t.begin(), t.end()); }
inline std::uint32_t rd_le32(const Bytes& b, std::size_t at) {
    // The top byte is widened before its shift because, as an int, 0x80 or more would reach the
    // sign bit. at + 3 must lie inside b.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
inline std::uint16_t rd_le16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
inline std::uint32_t rd_be32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}
inline std::string str_at(const Bytes& b, std::size_t at, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(b.data()) + at, n);
}

// A RIFF-style chunk (little-endian size) with its pad byte; `size` overrides
// the written size when not ~0.
inline void riff_chunk(Bytes& b, std::string_view id, const Bytes& body, std::uint64_t size = ~0ull) {
    tag(b, id);
    le(b, size == ~0ull ? body.size() : size, 4);
    b.insert(b.end(), body.begin(), body.end());
    // The pad depends on the real body length, not on an overriding size, and the written size
    // does not count it.
    if (body.size() & 1) b.push_back(0);
}
inline void aiff_chunk(Bytes& b, std::string_view id, const Bytes& body, std::uint64_t size = ~0ull) {
    tag(b, id);
    be(b, size == ~0ull ? body.size() : size, 4);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
}

// align is stored as passed, so a test can make it disagree with channels and bits.
inline Bytes fmt_body(std::uint16_t tag_, std::uint16_t channels, std::uint32_t rate, std::uint16_t align,
                      std::uint16_t bits) {
    Bytes b;
    le(b, tag_, 2);
    le(b, channels, 2);
    le(b, rate, 4);
    le(b, rate * align, 4);
    le(b, align, 2);
    le(b, bits, 2);
    return b;
}

inline Bytes extensible_body(std::uint16_t channels, std::uint16_t bits, std::uint16_t valid, std::uint16_t code) {
    // Slots are bits wide, while valid may be smaller: (2, 32, 24, 1) declares 24-bit samples in
    // 4-byte slots, with a block align of 8.
    Bytes b = fmt_body(0xFFFE, channels, 48000, static_cast<std::uint16_t>(channels * ((bits + 7) / 8)), bits);
    le(b, 22, 2);
    le(b, valid, 2);
    le(b, 0x3, 4);
    le(b, code, 2);
    const std::uint8_t tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    b.insert(b.end(), std::begin(tail), std::end(tail));
    return b;
}

// "RIFF" + size + "WAVE" + the chunks given.
inline Bytes wave(std::string_view form, const Bytes& chunks) {
    Bytes b;
    tag(b, form);
    le(b, chunks.size() + 4, 4);
    tag(b, "WAVE");
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

// True when `tool` is on the PATH.
inline bool have_tool(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A small xorshift generator: the same numbers on every machine.
struct Rng {
    // The state must not be zero, since xorshift maps zero to itself.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    std::uint64_t next() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }  // [0, 1)
};

inline Bytes form(std::string_view type, const Bytes& chunks) {
    Bytes b;
    tag(b, "FORM");
    be(b, chunks.size() + 4, 4);
    tag(b, type);
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

}  // namespace wavelark::audio_io::testing_util
