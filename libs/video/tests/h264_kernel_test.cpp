/*
 * Checks the residual-adding inverse transforms and the luma DC transform against a slow reference
 * and hand-worked values. ref_idct computes the residual in 64 bits; the random test rounds it,
 * adds it to a copy of the destination, clips, and requires the whole buffer to match what
 * idct4x4_add or idct8x8_add wrote. The other tests feed simple coefficients whose results can be
 * worked out by hand, short buffers and extreme values. The generator's seed is fixed, so a
 * failing iteration comes back on the next run.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include <wavelark/video/h264/transform.hpp>

namespace wavelark::video::h264 {
namespace {

// Plain matrix references of the clauses, in 64 bits.
std::vector<std::int64_t> ref_idct(const std::vector<std::int64_t>& d, int n) {
    auto pass4 = [](std::int64_t* v, int s) {
        const std::int64_t d0 = v[0], d1 = v[s], d2 = v[2 * s], d3 = v[3 * s];
        const std::int64_t e = d0 + d2, f = d0 - d2, g = (d1 >> 1) - d3, h = d1 + (d3 >> 1);
        v[0] = e + h, v[s] = f + g, v[2 * s] = f - g, v[3 * s] = e - h;
    };
    auto pass8 = [](std::int64_t* v, int s) {
        std::int64_t d[8];
        // The inputs are copied out first because the results go back into the same places, s
        // apart.
        for (int i = 0; i < 8; ++i) d[i] = v[i * s];
        const std::int64_t a0 = d[0] + d[4], a4 = d[0] - d[4], a2 = (d[2] >> 1) - d[6], a6 = d[2] + (d[6] >> 1);
        const std::int64_t b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
        const std::int64_t a1 = -d[3] + d[5] - d[7] - (d[7] >> 1), a3 = d[1] + d[7] - d[3] - (d[3] >> 1);
        const std::int64_t a5 = -d[1] + d[7] + d[5] + (d[5] >> 1), a7 = d[3] + d[5] + d[1] + (d[1] >> 1);
        const std::int64_t b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2), b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
        const std::int64_t out[8] = {b0 + b7, b2 + b5, b4 + b3, b6 + b1, b6 - b1, b4 - b3, b2 - b5, b0 - b7};
        for (int i = 0; i < 8; ++i) v[i * s] = out[i];
    };
    std::vector<std::int64_t> r = d;
    // Rows come first, then columns; the halving shifts drop bits, so swapping the passes can
    // change the result.
    for (int i = 0; i < n; ++i) n == 4 ? pass4(&r[i * n], 1) : pass8(&r[i * n], 1);
    for (int i = 0; i < n; ++i) n == 4 ? pass4(&r[i], n) : pass8(&r[i], n);
    return r;
}

TEST(H264KernelTransform, AgainstReferenceOnRandomBlocks) {
    std::mt19937 rng(3);
    for (int n : {4, 8}) {
        for (int iter = 0; iter < 2000; ++iter) {
            std::vector<std::int32_t> c(n * n);
            std::vector<std::int64_t> c64(n * n);
            const int range = iter % 2 ? 4096 : 64;
            for (int i = 0; i < n * n; ++i) {
                // The cast comes before the subtraction so that the value can go negative: range
                // 64 gives 0 to 128, then -64 to 64.
                c[i] = static_cast<int>(rng() % (2 * range + 1)) - range;
                c64[i] = c[i];
            }
            // The stride is wider than either block, so a write to the right of the block also
            // breaks the comparison.
            const std::size_t stride = 24;
            std::vector<std::uint8_t> dst(stride * n);
            for (auto& s : dst) s = static_cast<std::uint8_t>(rng());
            std::vector<std::uint8_t> want = dst;
            const auto r = ref_idct(c64, n);
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    // Adding 32 rounds to nearest: a residual of 31 gives 0, and 32 gives 1.
                    const std::int64_t v = want[y * stride + x] + ((r[y * n + x] + 32) >> 6);
                    want[y * stride + x] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
                }
            if (n == 4) idct4x4_add(std::span<const std::int32_t, 16>(c.data(), 16), dst, stride);
            else idct8x8_add(std::span<const std::int32_t, 64>(c.data(), 64), dst, stride);
            ASSERT_EQ(dst, want) << "n " << n << " iter " << iter;
        }
    }
}

TEST(H264KernelTransform, EdgeCases) {
    std::array<std::int32_t, 16> c{};
    // A lone first coefficient reaches all 16 positions unchanged, and (64 + 32) >> 6 adds 1 to
    // each pixel.
    c[0] = 64;
    std::vector<std::uint8_t> dst(4 * 4, 100);
    idct4x4_add(c, dst, 4);
    EXPECT_EQ(dst, std::vector<std::uint8_t>(16, 101));
    // Clipping at both ends: a flat residual of +10 and -10.
    c[0] = 640;
    std::vector<std::uint8_t> hi(16, 250), lo(16, 3);
    idct4x4_add(c, hi, 4);
    EXPECT_EQ(hi, std::vector<std::uint8_t>(16, 255));
    c[0] = -640;
    idct4x4_add(c, lo, 4);
    EXPECT_EQ(lo, std::vector<std::uint8_t>(16, 0));
    // A short destination receives only the rows that fit.
    c[0] = 64;
    // Twenty bytes at stride 8 hold rows 0 to 2; row 3 would start at byte 24. Byte 12 lies
    // between rows and must stay 7.
    std::vector<std::uint8_t> part(2 * 8 + 4, 7);
    idct4x4_add(c, part, 8);
    EXPECT_EQ(part[0], 8);
    EXPECT_EQ(part[16 + 3], 8);
    EXPECT_EQ(part[8 + 4], 7);
    std::array<std::int32_t, 64> c8{};
    c8[0] = 64;
    // One row short: the eighth is dropped and the other seven are still written.
    std::vector<std::uint8_t> small(7 * 8, 0);
    idct8x8_add(c8, small, 8);
    EXPECT_EQ(small, std::vector<std::uint8_t>(56, 1));
    // Damaged coefficients at the extremes decode without overflow (UBSan would tell).
    std::array<std::int32_t, 64> wild;
    wild.fill(INT32_MAX);
    wild[5] = INT32_MIN;
    std::vector<std::uint8_t> any(64, 128);
    idct8x8_add(wild, any, 8);
    idct4x4_add(std::span<const std::int32_t, 16>(wild.data(), 16), any, 8);
}

TEST(H264KernelTransform, LumaDc) {
    // DC only: f is c00 everywhere.
    std::array<std::int32_t, 16> c{};
    c[0] = 3;
    idct_luma_dc_16x16(c, 36, 16);  // qP 36: times 16, shifted left by 0
    for (auto v : c) EXPECT_EQ(v, 48);
    c = {};
    c[0] = 5;
    idct_luma_dc_16x16(c, 20, 13);  // (5 * 13 + 2^2) >> 3
    for (auto v : c) EXPECT_EQ(v, (65 + 4) >> 3);
    c = {};
    c[1] = 2;  // column 1: H row 1 gives signs + + - - across, so f = 2 * H[x][1] * H[1][y]
    idct_luma_dc_16x16(c, 42, 16);
    // At qP 42 the scale doubles once more than at 36: 2 * 16 * 2 = 64, negative in column 2.
    EXPECT_EQ(c[0], 2 * 16 * 2);
    EXPECT_EQ(c[2], -2 * 16 * 2);
    // Damaged input is clamped to the 16-bit range, not overflowed.
    c.fill(INT32_MAX);
    // With equal inputs, c[0] is the output where all sixteen add up.
    idct_luma_dc_16x16(c, 51, 6375);
    EXPECT_EQ(c[0], 32767);
}

}  // namespace
}  // namespace wavelark::video::h264
