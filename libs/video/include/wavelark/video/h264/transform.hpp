#pragma once
// Inverse 4x4 and 8x8 transforms added onto the prediction, and the Intra
// 16x16 luma DC transform with its scaling. Coefficients are clamped to the
// 16-bit range a conforming stream keeps, so damaged ones cannot overflow.

#include <cstdint>
#include <span>

namespace wavelark::video::h264 {

// Rows are written only while k * stride + width <= dst.size().
void idct4x4_add(std::span<const std::int32_t, 16> coeff, std::span<std::uint8_t> dst, std::size_t stride);
void idct8x8_add(std::span<const std::int32_t, 64> coeff, std::span<std::uint8_t> dst, std::size_t stride);
// Replaces c (raster order) with dcY for QP'Y qp and LevelScale4x4(qp % 6, 0, 0).
void idct_luma_dc_16x16(std::span<std::int32_t, 16> c, std::int32_t qp, std::int32_t level_scale);

}  // namespace wavelark::video::h264
