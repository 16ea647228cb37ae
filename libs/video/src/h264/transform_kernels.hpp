#pragma once
// The H.264 inverse 4x4 and 8x8 transforms added onto the prediction
// (transform_kernels.cpp), dispatched to the best instruction set of the
// running processor, beside the scalar forms they reproduce bit for bit.

#include <cstddef>
#include <cstdint>

namespace wavelark::video::h264_kernels {

// Coefficients clamped to 16 bits, rows then columns, and (r + 32) >> 6
// added to the 4x4 block at dst with its clamp to 0..255.
void idct4x4_add_scalar(const std::int32_t* coeff, std::uint8_t* dst, std::size_t stride);
void idct4x4_add(const std::int32_t* coeff, std::uint8_t* dst, std::size_t stride);
// The same for an 8x8 block.
void idct8x8_add_scalar(const std::int32_t* coeff, std::uint8_t* dst, std::size_t stride);
void idct8x8_add(const std::int32_t* coeff, std::uint8_t* dst, std::size_t stride);

}  // namespace wavelark::video::h264_kernels
