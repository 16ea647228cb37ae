#pragma once
// The slice's vector kernels (kernels.cpp), dispatched to the best
// instruction set of the running processor.

#include <cstdint>

namespace wavelark::video::prores_kernels {

struct ColumnFactors {
    float c0;
    float a[4], b[4], c[4], d[4], e[4], f[4], g[4];
};

struct SampleRange {
    float scale;
    float centre;
    std::int32_t lowest;
    std::int32_t highest;
};

// The transform's column pass over eight row pointers (a row of zeros where
// a row was all zero), into `block`.
void column_pass(const float* const* rows, const ColumnFactors& k, float* block);
// Bit v: row v has a nonzero AC term; bit 8 + v: its DC term is nonzero
// (NaN counts as nonzero).
std::uint32_t row_flags(const float* block);
// The transform of each row of `block` whose bit is set in `full_rows`,
// into the same row of `rows`.
void row_pass(const float* block, std::uint32_t full_rows, const ColumnFactors& k, float* rows);
// Eight transformed rows of eight as samples; a null line is skipped.
void store_rows(const float* block, std::uint16_t* const* lines, const SampleRange& r);

}  // namespace wavelark::video::prores_kernels
