/*
 * Holds the intra prediction kernels to a per-sample reference and to their scalar forms on each
 * Highway target this processor supports. reference_nxn works out one sample of a 4x4 or 8x8 mode
 * from the gathered edges; the first test compares it with predict_intra_nxn directly, the second
 * smooths the edges by hand and compares with predict_intra_8x8. The plane and smoothing kernels
 * are set beside their scalar versions instead. Each test pins dispatch to one target per loop
 * pass and passes 0 when done, so that later tests dispatch normally.
 */
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include <wavelark/video/h264/intra.hpp>

#include "h264/intra_kernels.hpp"

namespace wavelark::video::h264 {
namespace {

// The 4x4 and 8x8 modes one sample at a time, as the equations give them:
// the reference the row-wise forms must reproduce.
std::uint8_t reference_nxn(std::uint8_t mode, const IntraRefSamples& r, int N, IntraAvailability a, int x, int y) {
    // A negative py reads the upper row, with px = -1 giving the corner; otherwise the left column
    // is read and px is ignored. The index -1 therefore runs from either edge into the corner,
    // which the diagonal modes rely on.
    auto P = [&](int px, int py) -> std::int32_t {
        if (py < 0) return px < 0 ? r.corner : r.top[static_cast<std::size_t>(px)];
        return r.left[static_cast<std::size_t>(py)];
    };
    auto t3 = [](std::int32_t a0, std::int32_t a1, std::int32_t a2) { return (a0 + 2 * a1 + a2 + 2) >> 2; };
    auto t2 = [](std::int32_t a0, std::int32_t a1) { return (a0 + a1 + 1) >> 1; };
    std::int32_t v = 0;
    switch (mode) {
        case 0: v = P(x, -1); break;
        case 1: v = P(-1, y); break;
        case 2: {
            // Both sums are taken whatever the availability, and the flags then choose which
            // count. With both edges of N = 4 the eight samples need + 4 and >> 3, with one edge +
            // 2 and >> 2, and with none the result is 128.
            std::int32_t st = 0, sl = 0;
            for (int i = 0; i < N; ++i) st += P(i, -1), sl += P(-1, i);
            const int lg = N == 4 ? 2 : 3;
            const bool up = (a & intra_upper) != 0, left = (a & intra_left) != 0;
            v = up && left ? (st + sl + N) >> (lg + 1) : left ? (sl + N / 2) >> lg : up ? (st + N / 2) >> lg : 128;
            break;
        }
        case 3:
            // The last sample would need top[2 * N], one past the end, so top[2 * N - 1] is used
            // again and gets weight 3: for N = 4 this is (top[6] + 3 * top[7] + 2) >> 2.
            v = x == N - 1 && y == N - 1 ? (P(2 * N - 2, -1) + 3 * P(2 * N - 1, -1) + 2) >> 2
                                         : t3(P(x + y, -1), P(x + y + 1, -1), P(x + y + 2, -1));
            break;
        case 4:
            v = x > y   ? t3(P(x - y - 2, -1), P(x - y - 1, -1), P(x - y, -1))
                : x < y ? t3(P(-1, y - x - 2), P(-1, y - x - 1), P(-1, y - x))
                        : t3(P(0, -1), P(-1, -1), P(-1, 0));
            break;
        case 5: {
            // z tells which edge a sample projects onto: from 0 up the upper row, with two taps
            // for even z and three for odd, at -1 the corner, and below that the left column. For
            // x = 0, y = 3, z is -3 and left[2], left[1] and left[0] are used.
            const int z = 2 * x - y;
            if (z >= 0 && z % 2 == 0) v = t2(P(x - (y >> 1) - 1, -1), P(x - (y >> 1), -1));
            else if (z >= 0) v = t3(P(x - (y >> 1) - 2, -1), P(x - (y >> 1) - 1, -1), P(x - (y >> 1), -1));
            else if (z == -1) v = t3(P(-1, 0), P(-1, -1), P(0, -1));
            else v = t3(P(-1, y - 2 * x - 1), P(-1, y - 2 * x - 2), P(-1, y - 2 * x - 3));
            break;
        }
        case 6: {
            // Mode 5 with x and y swapped and the two edges exchanged.
            const int z = 2 * y - x;
            if (z >= 0 && z % 2 == 0) v = t2(P(-1, y - (x >> 1) - 1), P(-1, y - (x >> 1)));
            else if (z >= 0) v = t3(P(-1, y - (x >> 1) - 2), P(-1, y - (x >> 1) - 1), P(-1, y - (x >> 1)));
            else if (z == -1) v = t3(P(-1, 0), P(-1, -1), P(0, -1));
            else v = t3(P(x - 2 * y - 1, -1), P(x - 2 * y - 2, -1), P(x - 2 * y - 3, -1));
            break;
        }
        case 7: {
            // Two rows down move the source by one sample to the right; the odd rows between use
            // three taps.
            const int b = x + (y >> 1);
            v = y % 2 == 0 ? t2(P(b, -1), P(b + 1, -1)) : t3(P(b, -1), P(b + 1, -1), P(b + 2, -1));
            break;
        }
        default: {
            // Also taken for mode values above 8. The source walks down the left column: for N =
            // 4, z = 5 is the last filtered step, (left[2] + 3 * left[3] + 2) >> 2, and from z = 6
            // on nothing lies below, so left[3] is repeated.
            const int z = x + 2 * y, b = y + (x >> 1);
            if (z < 2 * N - 3 && z % 2 == 0) v = t2(P(-1, b), P(-1, b + 1));
            else if (z < 2 * N - 3) v = t3(P(-1, b), P(-1, b + 1), P(-1, b + 2));
            else if (z == 2 * N - 3) v = (P(-1, N - 2) + 3 * P(-1, N - 1) + 2) >> 2;
            else v = P(-1, N - 1);
        }
    }
    return static_cast<std::uint8_t>(v);
}

// Random references, or ones at the extremes (0 and 255 alternating, all
// 255), so every tap sum reaches its largest value somewhere.
IntraRefSamples refs(std::mt19937& rng, int kind) {
    IntraRefSamples r;
    auto pick = [&](std::size_t i) -> std::int32_t {
        if (kind == 1) return (i + rng()) % 2 ? 255 : 0;
        if (kind == 2) return 255;
        return static_cast<std::int32_t>(rng() % 256);
    };
    for (std::size_t i = 0; i < 16; ++i) r.top[i] = pick(i);
    for (std::size_t i = 0; i < 8; ++i) r.left[i] = pick(i);
    r.corner = pick(0);
    return r;
}

// In the reference the flags matter to DC alone; these four take it through its no-edge, left,
// upper and both-edge cases.
constexpr std::array<IntraAvailability, 4> availabilities = {
    0, intra_left, intra_upper, intra_left | intra_upper | intra_upper_left | intra_upper_right};

TEST(H264IntraKernel, RowWiseModesMatchThePerSampleEquations) {
    std::mt19937 rng(5);
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        for (int n : {4, 8})
            for (std::uint8_t mode = 0; mode < 9; ++mode)
                for (IntraAvailability a : availabilities)
                    for (int iter = 0; iter < 60; ++iter) {
                        const IntraRefSamples r = refs(rng, iter % 3);
                        const std::size_t stride = 11;
                        std::vector<std::uint8_t> dst(stride * static_cast<std::size_t>(n), 7);
                        // Also run with a = 0: the modes must predict from the references as given
                        // and not refuse for a missing neighbour.
                        ASSERT_TRUE(predict_intra_nxn(mode, r, static_cast<std::size_t>(n), a, dst, stride));
                        for (int y = 0; y < n; ++y)
                            for (int x = 0; x < static_cast<int>(stride); ++x) {
                                const std::uint8_t got = dst[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)];
                                if (x < n) ASSERT_EQ(got, reference_nxn(mode, r, n, a, x, y)) << n << " mode " << int{mode} << " at " << x << "," << y;
                                else ASSERT_EQ(got, 7) << "written outside the block";
                            }
                    }
    }
    hwy::SetSupportedTargetsForTest(0);
}

// The 8x8 luma prediction in a plane beside the reference filter applied
// by hand, for every neighbour combination.
TEST(H264IntraKernel, EightByEightFilteredEdgesMatchTheEquations) {
    std::mt19937 rng(6);
    const std::size_t stride = 32;
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        for (std::uint32_t bits = 0; bits < 16; ++bits) {
            const IntraAvailability a = ((bits & 1) ? intra_left : 0) | ((bits & 2) ? intra_upper : 0) |
                                        ((bits & 4) ? intra_upper_left : 0) | ((bits & 8) ? intra_upper_right : 0);
            for (std::uint8_t mode = 0; mode < 9; ++mode)
                for (int kind = 0; kind < 3; ++kind) {
                    std::vector<std::uint8_t> plane(stride * 16);
                    for (auto& v : plane) v = kind == 2 ? 255 : kind == 1 ? static_cast<std::uint8_t>((rng() & 1) * 255)
                                                                        : static_cast<std::uint8_t>(rng());
                    const Plane p{plane, stride};
                    const auto r = gather_intra_refs(p, 8, 8, 8, a);
                    ASSERT_TRUE(r);
                    // Starts from the unfiltered samples, so an edge that is not available stays
                    // as gathered. The filters below read r and write f, since each output needs
                    // its neighbours before filtering.
                    IntraRefSamples f = *r;
                    const bool up = a & intra_upper, left = a & intra_left, ul = a & intra_upper_left;
                    const auto& t = r->top;
                    const auto& l = r->left;
                    const std::int32_t c = r->corner;
                    if (up) {
                        // Without a corner, t[0] stands in for it and counts three times: t[0] =
                        // 100 and t[1] = 20 give (300 + 20 + 2) >> 2 = 80.
                        f.top[0] = ul ? (c + 2 * t[0] + t[1] + 2) >> 2 : (3 * t[0] + t[1] + 2) >> 2;
                        for (std::size_t i = 1; i < 15; ++i) f.top[i] = (t[i - 1] + 2 * t[i] + t[i + 1] + 2) >> 2;
                        f.top[15] = (t[14] + 3 * t[15] + 2) >> 2;
                    }
                    if (ul) {
                        // The corner is smoothed just with the edges present: its own weight rises
                        // from 2 to 3 when one is missing, and with neither it stays unfiltered.
                        if (up && left) f.corner = (t[0] + 2 * c + l[0] + 2) >> 2;
                        else if (up) f.corner = (3 * c + t[0] + 2) >> 2;
                        else if (left) f.corner = (3 * c + l[0] + 2) >> 2;
                    }
                    if (left) {
                        f.left[0] = ul ? (c + 2 * l[0] + l[1] + 2) >> 2 : (3 * l[0] + l[1] + 2) >> 2;
                        for (std::size_t i = 1; i < 7; ++i) f.left[i] = (l[i - 1] + 2 * l[i] + l[i + 1] + 2) >> 2;
                        f.left[7] = (l[6] + 3 * l[7] + 2) >> 2;
                    }
                    std::vector<std::uint8_t> want = plane;
                    // Outside these 64 samples want equals the original plane, so the comparison
                    // also catches writes beyond the block. The copy has to come before the
                    // prediction, which writes into plane itself.
                    for (int y = 0; y < 8; ++y)
                        for (int x = 0; x < 8; ++x)
                            want[(8 + static_cast<std::size_t>(y)) * stride + 8 + static_cast<std::size_t>(x)] =
                                reference_nxn(mode, f, 8, a, x, y);
                    ASSERT_TRUE(predict_intra_8x8(p, 8, 8, mode, a));
                    ASSERT_EQ(plane, want) << "mode " << int{mode} << " neighbours " << bits;
                }
        }
    }
    hwy::SetSupportedTargetsForTest(0);
}

// The plane kernel beside its scalar form: random parameters within the
// bounds 8-bit edges allow, and the bounds themselves (the largest slopes,
// both signs, so results saturate at 0 and 255).
TEST(H264IntraKernel, PlaneVectorFormMatchesTheScalarFormOnEveryTarget) {
    std::mt19937 rng(8);
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        for (std::size_t n : {8u, 16u}) {
            // The largest slopes that 8-bit edges give: for n = 16, (5 * 36 * 255 + 32) >> 6 =
            // 717, where 36 is the sum of 1 to 8; for n = 8, (34 * 10 * 255 + 32) >> 6 = 1355,
            // where 10 is the sum of 1 to 4.
            const std::int32_t slope = n == 16 ? 717 : 1355;
            for (int iter = 0; iter < 400; ++iter) {
                std::int32_t a = static_cast<std::int32_t>(rng() % (16 * 510 + 1));
                std::int32_t b = static_cast<std::int32_t>(rng() % (2 * slope + 1)) - slope;
                std::int32_t c = static_cast<std::int32_t>(rng() % (2 * slope + 1)) - slope;
                // The first eight iterations go through the corners of the range, one bit of iter
                // each for a, b and c: iter = 5 gives a = 8160, b = -slope, c = slope.
                if (iter < 8) {
                    a = iter & 1 ? 16 * 510 : 0;
                    b = iter & 2 ? slope : -slope;
                    c = iter & 4 ? slope : -slope;
                }
                const std::size_t stride = n + 5;
                std::vector<std::uint8_t> got(stride * n, 9), want(stride * n, 9);
                h264_kernels::plane_block(a, b, c, n, got.data(), stride);
                h264_kernels::plane_block_scalar(a, b, c, n, want.data(), stride);
                ASSERT_EQ(got, want) << "n " << n << " a " << a << " b " << b << " c " << c;
            }
        }
    }
    hwy::SetSupportedTargetsForTest(0);
}

TEST(H264IntraKernel, SmoothVectorFormMatchesTheScalarFormOnEveryTarget) {
    std::mt19937 rng(9);
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        // Lengths of 2 to 40 include inputs shorter than a 16-byte vector and ones past a 32-byte
        // vector, with their leftovers. in and got are exactly n bytes, with no slack for a longer
        // load or store.
        for (std::size_t n = 2; n <= 40; ++n)
            for (int kind = 0; kind < 3; ++kind) {
                std::vector<std::uint8_t> in(n);
                for (auto& v : in) v = kind == 2 ? 255 : kind == 1 ? static_cast<std::uint8_t>((rng() & 1) * 255)
                                                                 : static_cast<std::uint8_t>(rng());
                std::vector<std::uint8_t> got(n, 3), want(n, 3);
                h264_kernels::smooth3(in.data(), n, got.data());
                h264_kernels::smooth3_scalar(in.data(), n, want.data());
                ASSERT_EQ(got, want) << "n " << n;
            }
    }
    hwy::SetSupportedTargetsForTest(0);
}

}  // namespace
}  // namespace wavelark::video::h264
