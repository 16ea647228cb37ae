#pragma once
// The slice's vector kernels (kernels.cpp), dispatched to the best
// instruction set of the running processor.

#include <cstddef>
#include <cstdint>

namespace wavelark::video::prores_kernels {

struct ColumnFactors {
    float c0;
    float a[4], b[4], c[4], d[4], e[4], f[4], g[4];
};

// The transform's factors (idct.cpp).
extern const ColumnFactors idct_factors;

struct SampleRange {
    float scale;
    float centre;
    std::int32_t lowest;
    std::int32_t highest;
};

// Where one transformed block goes: its top-left sample, the distance from
// one of its lines to the next, and how many of its lines and columns lie
// inside the plane (0 to 8 each; the rest is cut).
struct BlockTarget {
    std::uint16_t* first;
    std::ptrdiff_t stride;
    std::uint32_t lines;
    std::uint32_t columns;
};

// The inverse transform of one block whose coefficients are stored
// transposed (element 8·u + v holds vertical frequency v and horizontal
// frequency u), into `out` in raster order.
void transform_block(const float* transposed, const ColumnFactors& k, float* out);
// The transform of `count` such blocks, 64 floats apart, each stored as
// samples at its target; the blocks are left zero for the next component.
void transform_store(float* blocks, std::size_t count, const BlockTarget* targets, const ColumnFactors& k,
                     const SampleRange& r);
// Eight transformed rows of eight as samples; a null line is skipped.
void store_rows(const float* block, std::uint16_t* const* lines, const SampleRange& r);

}  // namespace wavelark::video::prores_kernels
