#pragma once
// The vector forms of intra prediction's per-sample loops (intra_kernels.cpp),
// dispatched to the best instruction set of the running processor, beside
// the scalar forms they reproduce bit for bit.

#include <cstddef>
#include <cstdint>

namespace wavelark::video::h264_kernels {

// An n x n plane prediction (n 16 for luma, 8 for chroma) from its three
// parameters: Clip1((a + b·(x - c0) + c·(y - c0) + 16) >> 5), c0 = n/2 - 1.
// a, b and c as the prediction makes them from 8-bit samples (a at most
// 16·510, |b| and |c| at most 717 for luma and 1355 for chroma), so every
// intermediate fits 16 bits.
void plane_block_scalar(std::int32_t a, std::int32_t b, std::int32_t c, std::size_t n, std::uint8_t* dst,
                        std::size_t stride);
void plane_block(std::int32_t a, std::int32_t b, std::int32_t c, std::size_t n, std::uint8_t* dst,
                 std::size_t stride);

// The 8x8 luma reference filter along a run of samples: out[i] =
// (in[i - 1] + 2·in[i] + in[i + 1] + 2) >> 2 for i in [1, n - 1), with in and
// out distinct; the ends are the caller's.
void smooth3_scalar(const std::uint8_t* in, std::size_t n, std::uint8_t* out);
void smooth3(const std::uint8_t* in, std::size_t n, std::uint8_t* out);

}  // namespace wavelark::video::h264_kernels
