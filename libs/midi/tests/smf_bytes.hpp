/*
 * Assembles MIDI files from raw bytes, so that a test can state its exact input, malformed input
 * included, without going through the writer. Numbers are encoded first, a chunk puts its type and
 * length before a body, and a file stacks chunks behind a header. Nothing is validated, and no
 * end-of-track event is added to a body.
 */
#pragma once
// Builds Standard MIDI File bytes for the tests.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace wavelark::midi::testing_util {

using Bytes = std::vector<std::uint8_t>;

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes be32(std::uint32_t v) {
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// The length is that of the body; a test that needs a false one joins the pieces by hand.
inline Bytes chunk(std::string_view type, const Bytes& body) {
    Bytes out(type.begin(), type.end());
    const Bytes length = be32(static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The 14-byte header chunk.
inline Bytes header(std::uint16_t format, std::uint16_t division, std::uint16_t tracks = 1) {
    return chunk("MThd", {std::uint8_t(format >> 8), std::uint8_t(format), std::uint8_t(tracks >> 8),
                          std::uint8_t(tracks), std::uint8_t(division >> 8), std::uint8_t(division)});
}

// A whole file: the header, then one MTrk chunk per body. The first body
// starts at byte 22.
inline Bytes smf_file(std::uint16_t format, std::uint16_t division, std::initializer_list<Bytes> bodies) {
    Bytes out = header(format, division, static_cast<std::uint16_t>(bodies.size()));
    for (const Bytes& b : bodies) {
        const Bytes c = chunk("MTrk", b);
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

// Works from the lowest group up and puts each new one in front, so the first group made ends the
// quantity and has no high bit. 480 gives 0x60, then 0x83 before it. Values above 0x0FFFFFFF come
// out as five bytes, more than the format allows.
inline Bytes vlq(std::uint32_t v) {
    Bytes groups;
    do {
        groups.insert(groups.begin(), std::uint8_t((v & 0x7F) | (groups.empty() ? 0 : 0x80)));
        v >>= 7;
    } while (v != 0);
    return groups;
}

}  // namespace wavelark::midi::testing_util
