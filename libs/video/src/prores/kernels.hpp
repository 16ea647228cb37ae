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
// Eight transformed rows of eight as samples; a null line is skipped.
void store_rows(const float* block, std::uint16_t* const* lines, const SampleRange& r);

}  // namespace wavelark::video::prores_kernels
