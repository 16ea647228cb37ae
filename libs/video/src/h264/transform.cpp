/*
 * Inverts the H.264 4x4 and 8x8 transforms and adds the residual to the samples already in dst, so
 * the prediction must be there first. When the block fits in dst, a kernel does the whole job;
 * otherwise the scalar passes run on a local copy and add_rows writes the rows that fit. The luma
 * DC function touches no samples: it transforms and scales its 16 values in place. No state is
 * kept between calls.
 */
#include <wavelark/video/h264/transform.hpp>

#include <algorithm>
#include <array>

#include "h264/coeff_range.hpp"
#include "h264/transform_kernels.hpp"

namespace wavelark::video::h264 {

namespace {

template <std::size_t N>
void add_rows(const std::array<std::int32_t, N * N>& r, std::span<std::uint8_t> dst, std::size_t stride) {
    for (std::size_t k = 0; k < N; ++k) {
        // Rows before the first one that does not fit are still written. With N = 4, stride 16 and
        // 40 bytes, row 2 ends at 36 and is added, while row 3 would end at 52 and stops the loop.
        if (k * stride + N > dst.size()) return;
        std::uint8_t* row = dst.data() + k * stride;
        for (std::size_t x = 0; x < N; ++x)
            row[x] = static_cast<std::uint8_t>(std::clamp(row[x] + ((r[k * N + x] + 32) >> 6), 0, 255));
    }
}

// One 4-point pass over in[s*0], in[s*1], ... (clause 8.5.12.2).
inline void idct4_1d(std::int32_t* v, std::size_t s) {
    const std::int32_t d0 = v[0], d1 = v[s], d2 = v[2 * s], d3 = v[3 * s];
    // Even inputs give e and f, odd ones g and h; outputs mirror as sum and difference. A lone 64
    // in the block's first coefficient becomes 64 everywhere after both passes, which add_rows
    // turns into +1 per sample.
    const std::int32_t e = d0 + d2, f = d0 - d2, g = (d1 >> 1) - d3, h = d1 + (d3 >> 1);
    v[0] = e + h;
    v[s] = f + g;
    v[2 * s] = f - g;
    v[3 * s] = e - h;
}

// One 8-point pass (clause 8.5.13.2).
inline void idct8_1d(std::int32_t* v, std::size_t s) {
    const std::int32_t d0 = v[0], d1 = v[s], d2 = v[2 * s], d3 = v[3 * s], d4 = v[4 * s], d5 = v[5 * s],
                       d6 = v[6 * s], d7 = v[7 * s];
    const std::int32_t a0 = d0 + d4, a4 = d0 - d4, a2 = (d2 >> 1) - d6, a6 = d2 + (d6 >> 1);
    const std::int32_t b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
    const std::int32_t a1 = -d3 + d5 - d7 - (d7 >> 1);
    const std::int32_t a3 = d1 + d7 - d3 - (d3 >> 1);
    const std::int32_t a5 = -d1 + d7 + d5 + (d5 >> 1);
    const std::int32_t a7 = d3 + d5 + d1 + (d1 >> 1);
    const std::int32_t b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2), b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
    v[0] = b0 + b7;
    v[s] = b2 + b5;
    v[2 * s] = b4 + b3;
    v[3 * s] = b6 + b1;
    v[4 * s] = b6 - b1;
    v[5 * s] = b4 - b3;
    v[6 * s] = b2 - b5;
    v[7 * s] = b0 - b7;
}

}  // namespace

void idct4x4_add(std::span<const std::int32_t, 16> coeff, std::span<std::uint8_t> dst, std::size_t stride) {
    // The whole block in the picture: the vector form, its equal.
    if (3 * stride + 4 <= dst.size()) {
        h264_kernels::idct4x4_add(coeff.data(), dst.data(), stride);
        return;
    }
    std::array<std::int32_t, 16> r;
    for (std::size_t i = 0; i < 16; ++i) r[i] = detail::clamp16(coeff[i]);
    // Rows go before columns: the halving shifts drop low bits, so swapping the passes could
    // change the result.
    for (std::size_t i = 0; i < 4; ++i) idct4_1d(&r[4 * i], 1);
    for (std::size_t i = 0; i < 4; ++i) idct4_1d(&r[i], 4);
    add_rows<4>(r, dst, stride);
}

void idct8x8_add(std::span<const std::int32_t, 64> coeff, std::span<std::uint8_t> dst, std::size_t stride) {
    if (7 * stride + 8 <= dst.size()) {
        h264_kernels::idct8x8_add(coeff.data(), dst.data(), stride);
        return;
    }
    std::array<std::int32_t, 64> r;
    for (std::size_t i = 0; i < 64; ++i) r[i] = detail::clamp16(coeff[i]);
    for (std::size_t i = 0; i < 8; ++i) idct8_1d(&r[8 * i], 1);
    for (std::size_t i = 0; i < 8; ++i) idct8_1d(&r[i], 8);
    add_rows<8>(r, dst, stride);
}

void idct_luma_dc_16x16(std::span<std::int32_t, 16> c, std::int32_t qp, std::int32_t level_scale) {
    std::array<std::int32_t, 16> f;
    for (std::size_t i = 0; i < 16; ++i) f[i] = detail::clamp16(c[i]);
    // H . c . H: rows then columns, with H's rows 1 1 1 1, 1 1 -1 -1, 1 -1 -1 1, 1 -1 1 -1.
    auto hadamard = [&](std::size_t base, std::size_t s) {
        const std::int32_t x0 = f[base], x1 = f[base + s], x2 = f[base + 2 * s], x3 = f[base + 3 * s];
        f[base] = x0 + x1 + x2 + x3;
        f[base + s] = x0 + x1 - x2 - x3;
        f[base + 2 * s] = x0 - x1 - x2 + x3;
        f[base + 3 * s] = x0 - x1 + x2 - x3;
    };
    for (std::size_t i = 0; i < 4; ++i) hadamard(4 * i, 1);
    for (std::size_t i = 0; i < 4; ++i) hadamard(i, 4);
    // Keeps both shift counts below from going negative.
    qp = std::clamp(qp, 0, 51);
    for (std::size_t i = 0; i < 16; ++i) {
        // Widened before multiplying, as the product may not fit 32 bits.
        const std::int64_t scaled = std::int64_t{f[i]} * level_scale;
        // At qp 28, qp / 6 is 4, so 1003 becomes (1003 + 2) >> 2 = 251. From qp 36 nothing is
        // rounded: qp 48 multiplies by 4.
        const std::int64_t v = qp < 36 ? (scaled + (std::int64_t{1} << (5 - qp / 6))) >> (6 - qp / 6)
                                       : scaled * (std::int64_t{1} << (qp / 6 - 6));
        c[i] = detail::clamp16(v);
    }
}

}  // namespace wavelark::video::h264
