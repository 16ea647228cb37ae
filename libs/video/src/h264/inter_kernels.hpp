#pragma once
// The H.264 luma six-tap prediction of a whole block at any quarter-sample
// position (inter_kernels.cpp), dispatched to the best instruction set of
// the running processor, beside the scalar form it reproduces bit for bit.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace wavelark::video::h264_kernels {

// A w x h block (w 1 to 16, the vector form for 4, 8 and 16; h up to 16) at
// quarter position (xf, yf), both 0..3, from a window of (w + 5) x (h + 5) samples whose
// G of output (x, y) is at (x + 2, y + 2).
void luma_block_scalar(const std::uint8_t* window, std::size_t window_stride, std::uint32_t xf, std::uint32_t yf,
                       std::size_t w, std::size_t h, std::uint8_t* dst, std::size_t dst_stride);
void luma_block(const std::uint8_t* window, std::size_t window_stride, std::uint32_t xf, std::uint32_t yf,
                std::size_t w, std::size_t h, std::uint8_t* dst, std::size_t dst_stride);

// The same block averaged with what dst holds, (dst + p + 1) >> 1: a
// bi-prediction's second list, with no block made between.
void luma_block_average_scalar(const std::uint8_t* window, std::size_t window_stride, std::uint32_t xf,
                               std::uint32_t yf, std::size_t w, std::size_t h, std::uint8_t* dst,
                               std::size_t dst_stride);
void luma_block_average(const std::uint8_t* window, std::size_t window_stride, std::uint32_t xf, std::uint32_t yf,
                        std::size_t w, std::size_t h, std::uint8_t* dst, std::size_t dst_stride);

// A whole-sample block, w x h: the partition widths as fixed-size moves
// (one vector load and store a row), inline in the caller.
template <std::size_t W>
inline void copy_rows_of(const std::uint8_t* src, std::size_t ss, std::size_t h, std::uint8_t* dst, std::size_t ds) {
    for (std::size_t y = 0; y < h; ++y) std::memcpy(dst + y * ds, src + y * ss, W);
}

inline void copy_block(const std::uint8_t* src, std::size_t ss, std::size_t w, std::size_t h, std::uint8_t* dst,
                       std::size_t ds) {
    switch (w) {
        case 16: return copy_rows_of<16>(src, ss, h, dst, ds);
        case 8: return copy_rows_of<8>(src, ss, h, dst, ds);
        case 4: return copy_rows_of<4>(src, ss, h, dst, ds);
        case 2: return copy_rows_of<2>(src, ss, h, dst, ds);
        default:
            for (std::size_t y = 0; y < h; ++y) std::memcpy(dst + y * ds, src + y * ss, w);
    }
}

}  // namespace wavelark::video::h264_kernels
