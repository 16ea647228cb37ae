#pragma once
// Reading and altering the H.264 movies that make_fixtures.sh makes: their
// samples and NAL units in the file's bytes, and ffmpeg's raw frames as the
// movie front's RGBA.

#include <cstdint>
#include <utility>
#include <vector>

#include "wavelark/video/demux.hpp"
#include "wavelark/video/picture.hpp"

#include "movie_builder.hpp"

namespace wavelark::video::testing {

// The picture track's samples of a movie, as (offset, size) in its bytes.
inline std::vector<std::pair<std::uint64_t, std::uint64_t>> sample_spans(const std::vector<std::uint8_t>& bytes) {
    auto demuxed = demux_movie(source_of(bytes));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    if (!demuxed) return out;
    for (const auto& t : demuxed->tracks)
        if (!t.samples.empty()) {
            for (const auto& s : t.samples) out.emplace_back(s.offset, s.size);
            break;
        }
    return out;
}

// The 4-byte length-prefixed NAL units of one sample, as (offset, size) of
// each prefix and body.
inline std::vector<std::pair<std::size_t, std::size_t>> nal_spans(const std::vector<std::uint8_t>& bytes,
                                                                  std::uint64_t at, std::uint64_t size) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (std::uint64_t p = at; p + 4 <= at + size;) {
        const std::size_t n = std::size_t{bytes[p]} << 24 | std::size_t{bytes[p + 1]} << 16 |
                              std::size_t{bytes[p + 2]} << 8 | bytes[p + 3];
        out.emplace_back(p, 4 + n);
        p += 4 + n;
    }
    return out;
}

// Frame i of ffmpeg's 4:2:0 output as the movie front converts it.
inline std::vector<std::uint8_t> rgba_of_yuv(const std::vector<std::uint8_t>& yuv, std::uint32_t w, std::uint32_t h,
                                             std::uint64_t i) {
    const std::size_t frame = std::size_t{w} * h * 3 / 2;
    const std::uint8_t* f = yuv.data() + i * frame;
    const YuvPlanes planes{w, h, {f, std::size_t{w} * h}, w, {f + std::size_t{w} * h, std::size_t{w} * h / 4},
                           {f + std::size_t{w} * h * 5 / 4, std::size_t{w} * h / 4}, w / 2, 2, 2,
                           colour_coefficients(2, h, false)};
    return yuv_to_rgba(planes);
}

}  // namespace wavelark::video::testing
