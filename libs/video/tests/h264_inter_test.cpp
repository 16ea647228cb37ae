/*
 * Checks H.264 inter prediction against slow references: the public luma and chroma calls against
 * formulas worked one sample at a time, the row taps and chroma kernels against their scalar
 * forms. The kernel tests pin Highway's dispatch to one supported target at a time and pass 0 at
 * the end to lift the pin. Their output buffers start with a fixed byte, so a stray write shows up
 * in the comparison. Luma windows carry two samples before the block and three after it, chroma
 * windows one extra column and row. Random inputs use fixed seeds, so a failing case comes back on
 * the next run.
 */
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <random>
#include <vector>

#include <wavelark/video/h264/inter.hpp>

#include "h264/kernels.hpp"

namespace wavelark::video::h264 {
namespace {

// The clause's sample names computed one output sample at a time; j goes
// through the vertical sums first.
std::uint8_t ref_luma(const std::vector<std::uint8_t>& win, std::size_t ws, int xf, int yf, int x, int y) {
    auto W = [&](int i, int j) { return static_cast<int>(win[static_cast<std::size_t>(j) * ws + static_cast<std::size_t>(i)]); };
    // The weights 1, -5, 20, 20, -5, 1 add up to 32, which is why one pass is scaled back by a
    // shift of 5 and two passes by a shift of 10. On 8-bit samples one pass spans -10 * 255 =
    // -2550 to 42 * 255 = 10710.
    auto tap = [](int a, int b, int c, int d, int e, int f) { return a - 5 * b + 20 * c + 20 * d - 5 * e + f; };
    auto clip = [](int v) { return std::clamp(v, 0, 255); };
    // Moves from block to window coordinates. The taps then reach from gx - 2 to gx + 3 and
    // likewise in y; each intermediate is worked out whatever the fraction, so even xf = yf = 0
    // needs the full margin.
    const int gx = x + 2, gy = y + 2;
    auto b1 = [&](int cx, int cy) { return tap(W(cx - 2, cy), W(cx - 1, cy), W(cx, cy), W(cx + 1, cy), W(cx + 2, cy), W(cx + 3, cy)); };
    auto h1 = [&](int cx, int cy) { return tap(W(cx, cy - 2), W(cx, cy - 1), W(cx, cy), W(cx, cy + 1), W(cx, cy + 2), W(cx, cy + 3)); };
    const int G = W(gx, gy), H = W(gx + 1, gy), M = W(gx, gy + 1);
    const int b = clip((b1(gx, gy) + 16) >> 5), h = clip((h1(gx, gy) + 16) >> 5);
    const int s = clip((b1(gx, gy + 1) + 16) >> 5), m = clip((h1(gx + 1, gy) + 16) >> 5);
    // Runs the tap across six vertical sums that are neither rounded nor clipped. Rounding them
    // first would lose precision and change j; the + 512 and >> 10 do it once at the end.
    const int j1 = tap(h1(gx - 2, gy), h1(gx - 1, gy), h1(gx, gy), h1(gx + 1, gy), h1(gx + 2, gy), h1(gx + 3, gy));
    const int j = clip((j1 + 512) >> 10);
    auto a2 = [](int p, int q) { return (p + q + 1) >> 1; };
    // Rows are yf and columns xf, in quarter samples. Entries with both fractions even are G, b, h
    // and j themselves; the rest average two neighbours and round up, so xf = 1, yf = 0 with G =
    // 10 and b = 13 gives (10 + 13 + 1) >> 1 = 12.
    const int table[4][4] = {{G, a2(G, b), b, a2(H, b)},
                             {a2(G, h), a2(b, h), a2(b, j), a2(b, m)},
                             {h, a2(h, j), j, a2(j, m)},
                             {a2(M, h), a2(h, s), a2(j, s), a2(m, s)}};
    return static_cast<std::uint8_t>(table[yf][xf]);
}

TEST(H264KernelInter, LumaAgainstPerSampleReference) {
    std::mt19937 rng(11);
    for (int w = 1; w <= 16; ++w)
        for (int h = 1; h <= 16; ++h)
            for (int f = 0; f < 16; ++f) {
                const int xf = f & 3, yf = f >> 2;
                const std::size_t ws = 24;
                // 21 rows are the tallest block of 16 plus the five extra rows of the taps; 24
                // columns cover the 21 needed at w = 16.
                std::vector<std::uint8_t> win(21 * ws);
                // About one combination in three uses only 0 and 255, which can drive the sums
                // past both clipping ends; the rest take any byte.
                const bool extreme = (w + h + f) % 3 == 0;
                for (auto& v : win) v = extreme ? static_cast<std::uint8_t>((rng() & 1) * 255) : static_cast<std::uint8_t>(rng());
                const std::size_t ds = 20;
                std::vector<std::uint8_t> dst(18 * ds, 77);
                ASSERT_TRUE(inter_predict(win, ws, xf, yf, w, h, dst, ds));
                for (int y = 0; y < 18; ++y)
                    for (int x = 0; x < static_cast<int>(ds); ++x) {
                        const std::uint8_t got = dst[y * ds + x];
                        if (x < w && y < h) {
                            ASSERT_EQ(got, ref_luma(win, ws, xf, yf, x, y)) << w << "x" << h << " frac " << xf << "," << yf;
                        } else {
                            ASSERT_EQ(got, 77);
                        }
                    }
            }
}

TEST(H264KernelInter, ChromaAgainstFormula) {
    std::mt19937 rng(12);
    for (int w = 1; w <= 8; ++w)
        for (int h = 1; h <= 8; ++h)
            for (int f = 0; f < 64; ++f) {
                const int dx = f & 7, dy = f >> 3;
                // Nine rows: the formula reads row y + 1 and column x + 1 even where their weight
                // is 0, so an 8 x 8 block touches 9 x 9 samples.
                std::vector<std::uint8_t> win(9 * 16);
                for (auto& v : win) v = static_cast<std::uint8_t>(rng());
                std::vector<std::uint8_t> dst(10 * 10, 5);
                ASSERT_TRUE(inter_predict_chroma(win, 16, dx, dy, w, h, dst, 10));
                for (int y = 0; y < 10; ++y)
                    for (int x = 0; x < 10; ++x) {
                        if (x >= w || y >= h) {
                            ASSERT_EQ(dst[y * 10 + x], 5);
                            continue;
                        }
                        auto A = [&](int i, int j) { return static_cast<int>(win[j * 16 + i]); };
                        // The four weights add up to 64, hence + 32 and >> 6. With dx = 3 and dy =
                        // 2 they are 30, 18, 10 and 6.
                        const int want = ((8 - dx) * (8 - dy) * A(x, y) + dx * (8 - dy) * A(x + 1, y) +
                                          (8 - dx) * dy * A(x, y + 1) + dx * dy * A(x + 1, y + 1) + 32) >> 6;
                        ASSERT_EQ(dst[y * 10 + x], want);
                    }
            }
}

// The vector chroma kernel beside its scalar form on every instruction set
// this processor has: random windows, all-255 windows (the largest sums)
// and all-zero ones, each exactly (w + 1) x (h + 1) so nothing past the
// window is read, and nothing outside the block written.
TEST(H264KernelInter, ChromaVectorFormMatchesTheScalarFormOnEveryTarget) {
    std::mt19937 rng(7);
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        for (std::size_t w : {1u, 2u, 4u, 8u})
            for (std::size_t h = 1; h <= 8; ++h)
                for (int f = 0; f < 64; ++f)
                    for (int fill = 0; fill < 3; ++fill) {
                        const int dx = f & 7, dy = f >> 3;
                        // Weights in the order sample, right, below, diagonal, adding up to 64.
                        // The largest weighted sum, 64 * 255 = 16320, still fits a signed 16-bit
                        // value.
                        const h264_kernels::ChromaWeights k{static_cast<std::int16_t>((8 - dx) * (8 - dy)),
                                                            static_cast<std::int16_t>(dx * (8 - dy)),
                                                            static_cast<std::int16_t>((8 - dx) * dy),
                                                            static_cast<std::int16_t>(dx * dy)};
                        const std::size_t ws = w + 1;
                        std::vector<std::uint8_t> win(ws * (h + 1));
                        for (auto& v : win) v = fill == 0 ? static_cast<std::uint8_t>(rng()) : fill == 1 ? 255 : 0;
                        // Whole buffers are compared: bytes the scalar form leaves at 9, to the
                        // right of the block and below it, must be 9 in the vector output too.
                        std::vector<std::uint8_t> ours(12 * 10, 9), scalar(12 * 10, 9);
                        h264_kernels::chroma_block(win.data(), ws, k, w, h, ours.data(), 12);
                        h264_kernels::chroma_block_scalar(win.data(), ws, k, w, h, scalar.data(), 12);
                        ASSERT_EQ(ours, scalar) << w << "x" << h << " at " << dx << "," << dy << " fill " << fill;
                    }
    }
    hwy::SetSupportedTargetsForTest(0);
}

// Both chroma planes in one call beside the scalar form of each, on every
// instruction set: the two windows differ (random against all-255, all-0
// against random), each exactly (w + 1) x (h + 1), and nothing outside
// either block is written.
TEST(H264KernelInter, ChromaPairMatchesTheScalarFormOfEachPlane) {
    std::mt19937 rng(8);
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        for (std::size_t w : {2u, 4u, 8u})
            for (std::size_t h : {2u, 4u, 8u})
                for (int f = 0; f < 64; ++f)
                    for (int fill = 0; fill < 3; ++fill) {
                        const int dx = f & 7, dy = f >> 3;
                        const h264_kernels::ChromaWeights k{static_cast<std::int16_t>((8 - dx) * (8 - dy)),
                                                            static_cast<std::int16_t>(dx * (8 - dy)),
                                                            static_cast<std::int16_t>((8 - dx) * dy),
                                                            static_cast<std::int16_t>(dx * dy)};
                        const std::size_t ws = w + 1;
                        std::vector<std::uint8_t> cb(ws * (h + 1)), cr(ws * (h + 1));
                        for (auto& v : cb) v = fill == 0 ? static_cast<std::uint8_t>(rng()) : fill == 1 ? 0 : 255;
                        // Where one plane is constant the other is random, so a kernel that mixed
                        // up the planes would give a different result.
                        for (auto& v : cr) v = fill == 0 ? 255 : static_cast<std::uint8_t>(rng());
                        std::vector<std::uint8_t> ours_cb(12 * 10, 9), ours_cr(12 * 10, 9), want_cb = ours_cb, want_cr = ours_cr;
                        h264_kernels::chroma_pair(cb.data(), cr.data(), ws, k, w, h, ours_cb.data(), ours_cr.data(), 12);
                        h264_kernels::chroma_block_scalar(cb.data(), ws, k, w, h, want_cb.data(), 12);
                        h264_kernels::chroma_block_scalar(cr.data(), ws, k, w, h, want_cr.data(), 12);
                        ASSERT_EQ(ours_cb, want_cb) << "cb " << w << "x" << h << " at " << dx << "," << dy << " fill " << fill;
                        ASSERT_EQ(ours_cr, want_cr) << "cr " << w << "x" << h << " at " << dx << "," << dy << " fill " << fill;
                        // Averaged into blocks already there, rounding up.
                        std::vector<std::uint8_t> prior_cb(12 * 10), prior_cr(12 * 10);
                        for (auto& v : prior_cb) v = static_cast<std::uint8_t>(rng());
                        for (auto& v : prior_cr) v = static_cast<std::uint8_t>(rng());
                        std::vector<std::uint8_t> avg_cb = prior_cb, avg_cr = prior_cr;
                        // Turns the scalar prediction into the expected average in place: a prior
                        // 200 and a prediction of 101 give (200 + 101 + 1) >> 1 = 151.
                        for (std::size_t y = 0; y < h; ++y)
                            for (std::size_t x = 0; x < w; ++x) {
                                const std::size_t i = 12 * y + x;
                                want_cb[i] = static_cast<std::uint8_t>((prior_cb[i] + want_cb[i] + 1) >> 1);
                                want_cr[i] = static_cast<std::uint8_t>((prior_cr[i] + want_cr[i] + 1) >> 1);
                            }
                        // Outside the block want_cb still holds 9 from the first comparison, while
                        // the averaged output started as the prior block, so the prior bytes are
                        // put back there. i % 12 is the column and i / 12 the row.
                        for (std::size_t i = 0; i < want_cb.size(); ++i)
                            if (i % 12 >= w || i / 12 >= h) want_cb[i] = prior_cb[i], want_cr[i] = prior_cr[i];
                        h264_kernels::chroma_pair_average(cb.data(), cr.data(), ws, k, w, h, avg_cb.data(), avg_cr.data(), 12);
                        ASSERT_EQ(avg_cb, want_cb) << "averaged cb " << w << "x" << h << " at " << dx << "," << dy;
                        ASSERT_EQ(avg_cr, want_cr) << "averaged cr " << w << "x" << h << " at " << dx << "," << dy;
                    }
    }
    hwy::SetSupportedTargetsForTest(0);
}

// The vector luma six-tap rows beside their scalar form on every
// instruction set: every width, random, all-255 and 0/255 alternating rows
// (the extreme sums), in windows exactly w + 5 wide.
TEST(H264KernelInter, LumaRowTapsMatchTheScalarFormOnEveryTarget) {
    std::mt19937 rng(9);
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        for (std::size_t w = 1; w <= 16; ++w)
            for (int fill = 0; fill < 3; ++fill) {
                const std::size_t ws = w + 5;
                std::vector<std::uint8_t> win(ws * 21);
                for (std::size_t i = 0; i < win.size(); ++i)
                    win[i] = fill == 0 ? static_cast<std::uint8_t>(rng()) : fill == 1 ? 255 : (i % 2 ? 255 : 0);
                // last is exclusive: 0..21 is the full window, 2..18 just the sixteen rows of a
                // block, 3..4 a single row.
                for (const auto& [first, last] : {std::pair<std::size_t, std::size_t>{0, 21}, {2, 18}, {3, 4}}) {
                    std::vector<std::int32_t> ours(21 * 16, 7), scalar(21 * 16, 7);
                    h264_kernels::luma_row_taps(win.data(), ws, first, last, w, ours.data());
                    h264_kernels::luma_row_taps_scalar(win.data(), ws, first, last, w, scalar.data());
                    ASSERT_EQ(ours, scalar) << "w " << w << " fill " << fill << " rows " << first << ".." << last;
                }
            }
    }
    hwy::SetSupportedTargetsForTest(0);
}

TEST(H264KernelInter, HalfSampleJClipsAndCallerFaults) {
    // Blocks of 2 x 2 alternating 0 and 255: j1 leaves 16 bits and j clips at both ends.
    std::vector<std::uint8_t> win(21 * 24);
    // 255 sits where column pair and row pair are both odd. At x = y = 0 the taps meet 0, 0, 255,
    // 255, 0, 0 both ways: j1 = 40 * 40 * 255 = 408000, and the shift gives 398, clipped to 255.
    // At x = 2, y = 0 the horizontal weights that meet 255 add up to -8, so j1 = 40 * -8 * 255 =
    // -81600 and j clips to 0.
    for (std::size_t i = 0; i < win.size(); ++i)
        win[i] = static_cast<std::uint8_t>(((i % 24) / 2 % 2) && ((i / 24) / 2 % 2) ? 255 : 0);
    std::vector<std::uint8_t> dst(16 * 16);
    ASSERT_TRUE(inter_predict(win, 24, 2, 2, 16, 16, dst, 16));
    EXPECT_EQ(*std::max_element(dst.begin(), dst.end()), 255);
    EXPECT_EQ(*std::min_element(dst.begin(), dst.end()), 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(dst[y * 16 + x], ref_luma(win, 24, 2, 2, x, y));
    // Windows and destinations too small, and blocks too wide, are refused.
    EXPECT_FALSE(inter_predict(std::span(win).first(20 * 24), 24, 1, 1, 16, 16, dst, 16));
    EXPECT_FALSE(inter_predict(win, 24, 1, 0, 17, 4, dst, 16));
    EXPECT_FALSE(inter_predict(win, 24, 0, 0, 16, 16, std::span(dst).first(100), 16));
    // An 8 x 8 chroma block needs nine rows of nine samples, 81 bytes, and gets 72.
    EXPECT_FALSE(inter_predict_chroma(std::span(win).first(8 * 9), 9, 1, 1, 8, 8, dst, 8));
}

TEST(H264KernelInter, WeightedPrediction) {
    const std::vector<std::uint8_t> p0(16, 255), p1(16, 0);
    std::vector<std::uint8_t> dst(16);
    // Empty weights mean the plain average: (255 + 0 + 1) >> 1 = 128.
    ASSERT_TRUE(weighted_sample_prediction(dst, 4, std::span<const std::uint8_t>(p0), std::span<const std::uint8_t>(p1), 4, 4, 4, {}));
    EXPECT_EQ(dst[0], 128);
    // Explicit, one list, logWD 0: p * w + o with no rounding.
    SampleWeights w{1, 0, 2, 1, -300, 0};
    const std::vector<std::uint8_t> q(16, 100);
    // 100 * 2 - 300 = -100, so the result is clipped to 0.
    ASSERT_TRUE(weighted_sample_prediction(dst, 4, std::span<const std::uint8_t>(q), std::nullopt, 4, 4, 4, w));
    EXPECT_EQ(dst[0], 0);
    w.o0 = -50;
    weighted_sample_prediction(dst, 4, std::span<const std::uint8_t>(q), std::nullopt, 4, 4, 4, w);
    EXPECT_EQ(dst[0], 150);
    // Explicit bi-prediction with logWD 5.
    SampleWeights bi{1, 5, 40, 24, 3, 4};
    weighted_sample_prediction(dst, 4, std::span<const std::uint8_t>(p0), std::span<const std::uint8_t>(q), 4, 4, 4, bi);
    // The shift is logWD + 1 and the rounding term 1 << logWD: 12632 >> 6 = 197, plus the averaged
    // offset (3 + 4 + 1) >> 1 = 4, makes 201.
    EXPECT_EQ(dst[0], ((255 * 40 + 100 * 24 + 32) >> 6) + ((3 + 4 + 1) >> 1));
    // One list without weights is a copy; no list writes nothing.
    std::fill(dst.begin(), dst.end(), 9);
    weighted_sample_prediction(dst, 4, std::nullopt, std::span<const std::uint8_t>(q), 4, 4, 4, {});
    EXPECT_EQ(dst[15], 100);
    std::fill(dst.begin(), dst.end(), 9);
    // Having no list counts as success, not as an error, and leaves the 9s in place.
    EXPECT_TRUE(weighted_sample_prediction(dst, 4, std::nullopt, std::nullopt, 4, 4, 4, {}));
    EXPECT_EQ(dst[0], 9);
}

}  // namespace
}  // namespace wavelark::video::h264
