/*
 * Builds movies from the inside out: each builder returns bytes that the next one nests, sample
 * tables going into media, its result into trak, and the joined boxes through source_of to the
 * demuxer. Row and entry counts come from the lists given, while stsz takes its count as an
 * argument.
 */
#pragma once
// Small movies for the container tests: the boxes a demuxer needs, with only
// the fields that the tests vary as arguments.

#include <memory>
#include <string_view>

#include <wavelark/video/source.hpp>

#include "bytes.hpp"

namespace wavelark::video::testing {

// Version 0, so times are 32 bits wide; rate, volume and matrix stay zero.
inline Bytes mvhd(std::uint32_t timescale, std::uint32_t duration) {
    return full_box("mvhd", 0, 0, cat({zeros(8), be32(timescale), be32(duration), zeros(80)}));
}
// The matrix is the identity, and sizes are 16.16 fixed point: 96 is written as 0x600000, and bits
// above the low 16 are lost.
inline Bytes tkhd(std::uint32_t track_id, std::uint32_t width = 0, std::uint32_t height = 0, std::uint32_t flags = 1) {
    return full_box("tkhd", 0, flags,
                    cat({zeros(8), be32(track_id), zeros(4), be32(0), zeros(8), be16(0), be16(0), be16(0), zeros(2),
                         be32(0x10000), be32(0), be32(0), be32(0), be32(0x10000), be32(0), be32(0), be32(0),
                         be32(0x40000000), be32(width << 16), be32(height << 16)}));
}
// The default language packs "eng" as three 5-bit letters (5, 14, 7).
inline Bytes mdhd(std::uint32_t timescale, std::uint32_t duration, std::uint16_t language = 0x15C7) {
    return full_box("mdhd", 0, 0, cat({zeros(8), be32(timescale), be32(duration), be16(language), zeros(2)}));
}
inline Bytes hdlr(std::string_view type, const Bytes& name = {}) {
    return full_box("hdlr", 0, 0, cat({zeros(4), str(type), zeros(12), name}));
}
// A sample entry of 8 common bytes and the body given.
inline Bytes entry(std::string_view type, const Bytes& body) { return box(type, cat({zeros(6), be16(1), body})); }
inline Bytes stsd(std::initializer_list<Bytes> entries) {
    Bytes body = be32(entries.size());
    for (const Bytes& e : entries) body = cat({body, e});
    return full_box("stsd", 0, 0, body);
}
// (count, value) pairs, (first chunk, per chunk, index) triples and the like.
inline Bytes table(std::string_view type, std::initializer_list<std::initializer_list<std::uint32_t>> rows,
                   std::uint8_t version = 0) {
    // Counts rows, not values: {{1, 2, 1}} gives 1, then 1, 2, 1.
    Bytes body = be32(rows.size());
    for (auto row : rows)
        for (std::uint32_t v : row) body = cat({body, be32(v)});
    return full_box(type, version, 0, body);
}
// A nonzero constant is the size of every sample and needs no list; with 0, count should equal the
// number of sizes.
inline Bytes stsz(std::uint32_t constant, std::uint32_t count, std::initializer_list<std::uint32_t> sizes = {}) {
    Bytes body = cat({be32(constant), be32(count)});
    for (std::uint32_t s : sizes) body = cat({body, be32(s)});
    return full_box("stsz", 0, 0, body);
}
// Extra boxes, such as an edit list, go between tkhd and mdia.
inline Bytes trak(const Bytes& tkhd_box, const Bytes& mdia_children, const Bytes& extra = {}) {
    return box("trak", cat({tkhd_box, extra, box("mdia", mdia_children)}));
}
// Returns the children of mdia without the box itself, which trak adds.
inline Bytes media(std::string_view handler, std::uint32_t timescale, const Bytes& stbl_children,
                   std::uint32_t duration = 0) {
    return cat({mdhd(timescale, duration), hdlr(handler), box("minf", box("stbl", stbl_children))});
}
inline Bytes ftyp(std::string_view major, std::initializer_list<std::string_view> compatible = {}) {
    Bytes body = cat({str(major), be32(0x200)});
    for (auto c : compatible) body = cat({body, str(c)});
    return box("ftyp", body);
}

// Taken by value and then shared, so the source doesn't depend on the caller's buffer.
inline std::shared_ptr<const ByteSource> source_of(Bytes bytes) {
    return std::make_shared<MemorySource>(std::make_shared<const Bytes>(std::move(bytes)));
}

}  // namespace wavelark::video::testing
