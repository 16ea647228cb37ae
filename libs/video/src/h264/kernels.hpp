#pragma once
// The H.264 decoder's vector kernels (kernels.cpp), dispatched to the best
// instruction set of the running processor, beside the scalar forms they
// reproduce bit for bit.

#include <cstddef>
#include <cstdint>

namespace wavelark::video::h264_kernels {

// The bilinear weights of a chroma sample position: (8 - dx)(8 - dy),
// dx(8 - dy), (8 - dx)dy and dx·dy, summing to 64.
struct ChromaWeights {
    std::int16_t a, b, c, d;
};

// h rows of w chroma predictions from a window of (w + 1) x (h + 1)
// samples: (a·A + b·B + c·C + d·D + 32) >> 6.
void chroma_block_scalar(const std::uint8_t* window, std::size_t window_stride, const ChromaWeights& k, std::size_t w,
                         std::size_t h, std::uint8_t* dst, std::size_t dst_stride);
// The same for blocks 4 or 8 samples wide (the vector form); other widths
// take the scalar form.
void chroma_block(const std::uint8_t* window, std::size_t window_stride, const ChromaWeights& k, std::size_t w,
                  std::size_t h, std::uint8_t* dst, std::size_t dst_stride);

// Both chroma planes of one block with the same weights, from windows at
// the same place in each (rows ws apart) into destinations rows ds apart:
// one vector holds a row of each where the lanes allow.
void chroma_pair(const std::uint8_t* cb, const std::uint8_t* cr, std::size_t window_stride, const ChromaWeights& k,
                 std::size_t w, std::size_t h, std::uint8_t* cb_dst, std::uint8_t* cr_dst, std::size_t dst_stride);

// The same, each result averaged (rounding up) with what the destination
// holds: a bi-prediction's second list, with no block made between. Whole
// samples are the weights {64, 0, 0, 0}.
void chroma_block_average_scalar(const std::uint8_t* window, std::size_t window_stride, const ChromaWeights& k,
                                 std::size_t w, std::size_t h, std::uint8_t* dst, std::size_t dst_stride);
void chroma_pair_average(const std::uint8_t* cb, const std::uint8_t* cr, std::size_t window_stride,
                         const ChromaWeights& k, std::size_t w, std::size_t h, std::uint8_t* cb_dst,
                         std::uint8_t* cr_dst, std::size_t dst_stride);

// The luma six-tap sums A - 5B + 20C + 20D - 5E + F along window rows
// [first, last), w per row from a window w + 5 wide, into out[16 r + x].
void luma_row_taps_scalar(const std::uint8_t* window, std::size_t window_stride, std::size_t first, std::size_t last,
                          std::size_t w, std::int32_t* out);
// The same, the vector form for w a multiple of 4.
void luma_row_taps(const std::uint8_t* window, std::size_t window_stride, std::size_t first, std::size_t last,
                   std::size_t w, std::int32_t* out);

}  // namespace wavelark::video::h264_kernels
