#pragma once
// Motion JPEG pictures ("jpeg", "mjpa" samples) as 8-bit RGBA.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace wavelark::video {

struct JpegPicture {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The size the header names: width and height unless reduced.
    std::uint32_t full_width = 0;
    std::uint32_t full_height = 0;
};

struct JpegError {
    // The picture's header names more than `max_pixels` pixels; nothing was
    // allocated for it.
    bool too_large = false;
    std::string text;  // the JPEG library's own words otherwise
};

// The width and height to reach, for the full width and height.
using JpegReach = std::function<std::pair<std::uint32_t, std::uint32_t>(std::uint32_t, std::uint32_t)>;

// Decodes the first JPEG image of the sample. The size is read from the
// header and checked before the image is allocated. With `reach`, the image
// comes out at the smallest of the library's reduced sizes (its scaled
// inverse transform, 1/8 to 7/8 of each dimension, rounded up) that is at
// least the size `reach` gives for the full one, both ways, or at full
// size; the full size is what max_pixels checks.
std::expected<JpegPicture, JpegError> decode_jpeg_rgba(std::span<const std::uint8_t> sample,
                                                       std::uint64_t max_pixels, const JpegReach& reach = {});

}  // namespace wavelark::video
