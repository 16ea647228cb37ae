#pragma once
// Decoded pictures and the one way from Y'CbCr planes to RGBA.
//
// Every decoder ends in 8-bit Y'CbCr planes; `yuv_to_rgba` turns them into
// the RGBA bytes the interface uploads, with integer formulas only, so the
// same planes give the same bytes on every machine and thread count.
// `scale_rgba` makes thumbnails from at most 16 source pixels per output
// pixel, whatever the reduction.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace wavelark::video {

// Immutable once built; shared by reference count between caches, threads
// and the interface.
struct Picture {
    std::vector<std::uint8_t> pixels;  // RGBA, rows top to bottom, no padding
    std::uint64_t display_index = 0;
    double time = 0.0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Empty, or what of the picture is shown from a nearby one and why (a
    // damaged stream): it is not exactly what the stream coded.
    std::string concealed;
};

// 16.16 fixed-point matrix of a Y'CbCr to RGB conversion.
struct ColourCoefficients {
    std::int32_t cr_r = 0;
    std::int32_t cb_g = 0;
    std::int32_t cr_g = 0;
    std::int32_t cb_b = 0;
    bool full_range = false;
    friend bool operator==(const ColourCoefficients&, const ColourCoefficients&) = default;
};

// BT.601 for codes 5 and 6, and for any code but 1 below 600 lines; BT.709
// otherwise. `matrix_coefficients` is the stream's H.273 code.
ColourCoefficients colour_coefficients(std::uint8_t matrix_coefficients, std::uint32_t height,
                                       bool full_range);

// Planes of one picture. Positions outside a plane read as black luma (16)
// and neutral chroma, so short decoder output never fails the conversion.
struct YuvPlanes {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> luma;
    std::size_t luma_stride = 0;
    std::span<const std::uint8_t> cb;
    std::span<const std::uint8_t> cr;
    std::size_t chroma_stride = 0;
    std::uint32_t chroma_x = 1;  // horizontal subsampling factor, 1 or 2 (0 counts as 1)
    std::uint32_t chroma_y = 1;  // vertical subsampling factor
    ColourCoefficients coefficients;
};

// width × height × 4 bytes, alpha 255.
std::vector<std::uint8_t> yuv_to_rgba(const YuvPlanes& planes);

// Box-filter reduction to `to_width` × `to_height` (0 counts as 1). A source
// with no pixels, or a buffer shorter than it claims, gives all zero.
std::vector<std::uint8_t> scale_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t to_width,
                                     std::uint32_t to_height);

// The picture turned clockwise by `quarter_turns` quarter turns (a movie's
// display matrix): width and height change places for odd counts. A buffer
// shorter than it claims gives all zero.
std::vector<std::uint8_t> turn_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                    unsigned quarter_turns);

}  // namespace wavelark::video
