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

// The coded 4x4 blocks of a grid `columns` (2 or 4) blocks wide, each added
// to its place: block r's sixteen coefficients at coeff + 16 r, its samples
// at column r % columns, row r / columns of 4x4 blocks from dst. Bit r of
// `coded` names the blocks to add; bit r of `dc_only` those whose
// coefficients past the first are zero, whose transform is one value
// throughout. The coefficients used are left zero.
void add_4x4_blocks_scalar(std::int32_t* coeff, std::uint32_t coded, std::uint32_t dc_only, std::size_t columns,
                           std::uint8_t* dst, std::size_t stride);
void add_4x4_blocks(std::int32_t* coeff, std::uint32_t coded, std::uint32_t dc_only, std::size_t columns,
                    std::uint8_t* dst, std::size_t stride);

}  // namespace wavelark::video::h264_kernels
