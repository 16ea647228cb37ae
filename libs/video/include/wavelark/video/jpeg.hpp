#pragma once
// Motion JPEG pictures ("jpeg", "mjpa" samples) as 8-bit RGBA.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace wavelark::video {

struct JpegPicture {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct JpegError {
    // The picture's header names more than `max_pixels` pixels; nothing was
    // allocated for it.
    bool too_large = false;
    std::string text;  // the JPEG library's own words otherwise
};

// Decodes the first JPEG image of the sample. The size is read from the
// header and checked before the image is allocated.
std::expected<JpegPicture, JpegError> decode_jpeg_rgba(std::span<const std::uint8_t> sample,
                                                       std::uint64_t max_pixels);

}  // namespace wavelark::video
