#pragma once
// The H.264 decoder's weighted and averaged bi-prediction (pred_kernels.cpp),
// dispatched to the best instruction set of the running processor, beside
// the scalar forms they reproduce bit for bit.

#include <cstddef>
#include <cstdint>

namespace wavelark::video::h264_kernels {

// One weighted prediction: clamp(((a·w0 + b·w1 + round) >> shift) + offset)
// to 0..255, in 32-bit arithmetic. One list alone is b = a with w1 = 0.
struct BlendWeights {
    std::int32_t w0, w1, round, shift, offset;
};

// h rows of w samples from predictions a and b (rows ps apart) into dst.
void weighted_block_scalar(const std::uint8_t* a, const std::uint8_t* b, std::size_t ps, const BlendWeights& k,
                           std::size_t w, std::size_t h, std::uint8_t* dst, std::size_t ds);
// The same, the vector form for w a multiple of 4; other widths take the
// scalar form.
void weighted_block(const std::uint8_t* a, const std::uint8_t* b, std::size_t ps, const BlendWeights& k, std::size_t w,
                    std::size_t h, std::uint8_t* dst, std::size_t ds);

// The default bi-prediction, (a + b + 1) >> 1.
void average_block_scalar(const std::uint8_t* a, const std::uint8_t* b, std::size_t ps, std::size_t w, std::size_t h,
                          std::uint8_t* dst, std::size_t ds);
void average_block(const std::uint8_t* a, const std::uint8_t* b, std::size_t ps, std::size_t w, std::size_t h,
                   std::uint8_t* dst, std::size_t ds);

// The same with each prediction's own row stride: a prediction may be the
// reference picture itself (whole-sample motion) beside one made into a
// small block.
void weighted_block_scalar(const std::uint8_t* a, std::size_t a_stride, const std::uint8_t* b, std::size_t b_stride,
                           const BlendWeights& k, std::size_t w, std::size_t h, std::uint8_t* dst, std::size_t ds);
void weighted_block(const std::uint8_t* a, std::size_t a_stride, const std::uint8_t* b, std::size_t b_stride,
                    const BlendWeights& k, std::size_t w, std::size_t h, std::uint8_t* dst, std::size_t ds);
void average_block_scalar(const std::uint8_t* a, std::size_t a_stride, const std::uint8_t* b, std::size_t b_stride,
                          std::size_t w, std::size_t h, std::uint8_t* dst, std::size_t ds);
void average_block(const std::uint8_t* a, std::size_t a_stride, const std::uint8_t* b, std::size_t b_stride, std::size_t w,
                   std::size_t h, std::uint8_t* dst, std::size_t ds);

}  // namespace wavelark::video::h264_kernels
