#pragma once
// The H.264 deblocking filter of one edge (deblock_kernels.cpp), dispatched
// to the best instruction set of the running processor, beside the scalar
// forms it reproduces bit for bit.

#include <array>
#include <cstddef>
#include <cstdint>

namespace wavelark::video::h264_kernels {

// One edge: its alpha and beta, whether it is a strong (bS 4) edge, and per
// line the tc0 and whether the line's bS is above 0 (-1) or 0 (0). Left
// unset so the per-edge setup costs no clearing: fill every line used. The
// line arrays lead, aligned, so no vector of them straddles a cache line.
struct DeblockEdge {
    alignas(32) std::array<std::int16_t, 16> tc0;
    std::array<std::int16_t, 16> on;
    std::int16_t alpha, beta;
    bool strong;
};

// Luma: 16 lines, sample k (-4..3) of line i at q0 + k * step + i; p2..q2
// may change.
void deblock_luma_scalar(std::uint8_t* q0, std::ptrdiff_t step, const DeblockEdge& e);
void deblock_luma(std::uint8_t* q0, std::ptrdiff_t step, const DeblockEdge& e);
// A vertical luma edge: 16 rows of the plane (stride apart) as the lines,
// sample k of row i at q0 + i * stride + k.
void deblock_luma_across_scalar(std::uint8_t* q0, std::ptrdiff_t stride, const DeblockEdge& e);
void deblock_luma_across(std::uint8_t* q0, std::ptrdiff_t stride, const DeblockEdge& e);
// A macroblock's four vertical luma edges, columns 0, 4, 8 and 12 from q0
// over 16 rows, left to right: edge k (e[k]) where bit k of `live` is set.
// The four columns before q0 are read and written only for edge 0.
void deblock_luma_across_columns_scalar(std::uint8_t* q0, std::ptrdiff_t stride, const DeblockEdge* e, std::uint32_t live);
void deblock_luma_across_columns(std::uint8_t* q0, std::ptrdiff_t stride, const DeblockEdge* e, std::uint32_t live);
// Chroma: 8 lines, samples -2..1 read and p0, q0 changed.
void deblock_chroma_scalar(std::uint8_t* q0, std::ptrdiff_t step, const DeblockEdge& e);
void deblock_chroma(std::uint8_t* q0, std::ptrdiff_t step, const DeblockEdge& e);
// A vertical chroma edge: 8 rows as the lines.
void deblock_chroma_across_scalar(std::uint8_t* q0, std::ptrdiff_t stride, const DeblockEdge& e);
void deblock_chroma_across(std::uint8_t* q0, std::ptrdiff_t stride, const DeblockEdge& e);
// Cb and Cr filtered as one edge of sixteen lines (Cb's eight, then Cr's,
// each with its lines' tc0 and on), for planes that share their quantiser.
void deblock_chroma_pair_scalar(std::uint8_t* cb, std::uint8_t* cr, std::ptrdiff_t step, const DeblockEdge& e);
void deblock_chroma_pair(std::uint8_t* cb, std::uint8_t* cr, std::ptrdiff_t step, const DeblockEdge& e);
// The same for a vertical edge.
void deblock_chroma_pair_across_scalar(std::uint8_t* cb, std::uint8_t* cr, std::ptrdiff_t stride, const DeblockEdge& e);
void deblock_chroma_pair_across(std::uint8_t* cb, std::uint8_t* cr, std::ptrdiff_t stride, const DeblockEdge& e);

// The blocks of a macroblock (bit q: block q in raster order) whose motion
// vector lies 4 or more quarter samples from the one before it, in x or y:
// in `left`, the block to its left (the first column's, the last column of
// `left_mb`), in `up`, the block above (the first row's, the last row of
// `up_mb`). Each argument is sixteen vectors as x, y pairs in raster order.
struct FarBlocks {
    std::uint32_t left, up;
};
FarBlocks far_blocks_scalar(const std::int16_t* mv, const std::int16_t* left_mb, const std::int16_t* up_mb);
FarBlocks far_blocks(const std::int16_t* mv, const std::int16_t* left_mb, const std::int16_t* up_mb);

}  // namespace wavelark::video::h264_kernels
