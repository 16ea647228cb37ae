/*
 * Runs the intra predictors on small 48 x 48 pictures and compares the results with numbers worked
 * out from the prediction formulas. Picture owns the samples and plane() hands out a view of them,
 * so a predictor writes straight into the picture and a copy taken beforehand can serve as the
 * reference. The cases cover missing neighbours, the substitution of upper-right samples, corner
 * filtering, clipping, and requests that must be refused.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <wavelark/video/h264/intra.hpp>

namespace wavelark::video::h264 {
namespace {

constexpr IntraAvailability all = intra_left | intra_upper | intra_upper_left | intra_upper_right;

struct Picture {
    std::size_t w = 48, h = 48;
    // Zero-filled, so a test sets just the samples it needs.
    std::vector<std::uint8_t> s = std::vector<std::uint8_t>(48 * 48);
    Plane plane() { return {s, w}; }
    std::uint8_t at(std::size_t x, std::size_t y) const { return s[y * w + x]; }
};

// Every sample outside the block keeps its value.
void expect_outside_unchanged(const Picture& before, const Picture& after, std::size_t x, std::size_t y,
                              std::size_t n) {
    for (std::size_t yy = 0; yy < before.h; ++yy)
        for (std::size_t xx = 0; xx < before.w; ++xx)
            if (xx < x || xx >= x + n || yy < y || yy >= y + n) {
                ASSERT_EQ(before.at(xx, yy), after.at(xx, yy));
            }
}

TEST(H264KernelIntra, NoNeighbourDcIs128AndBlocksStayInside) {
    std::mt19937 rng(5);
    // 0 stands for the chroma case; n becomes 8 there so that the checks after it cover the 8 x 8
    // block.
    for (std::size_t n : {4, 8, 16, 0}) {
        Picture p;
        for (auto& v : p.s) v = static_cast<std::uint8_t>(rng());
        const Picture before = p;
        bool ok = false;
        if (n == 4 || n == 8) {
            auto refs = gather_intra_refs(p.plane(), 16, 16, n, 0);
            ASSERT_TRUE(refs);
            ok = n == 4 ? predict_intra_nxn(2, *refs, 4, 0, std::span(p.s).subspan(16 * 48 + 16), 48)
                        : predict_intra_8x8(p.plane(), 16, 16, 2, 0);
        } else if (n == 16) {
            ok = predict_intra_16x16(p.plane(), 16, 16, 2, 0);
        } else {
            n = 8;
            ok = predict_intra_chroma(p.plane(), 16, 16, 0, 0);
        }
        ASSERT_TRUE(ok);
        // The surrounding samples are random, so 128 shows that they were ignored.
        for (std::size_t y = 0; y < n; ++y)
            for (std::size_t x = 0; x < n; ++x) EXPECT_EQ(p.at(16 + x, 16 + y), 128);
        expect_outside_unchanged(before, p, 16, 16, n);
    }
}

TEST(H264KernelIntra, UpperRightSubstitution) {
    Picture p;
    // Above the block lie 80 to 110, and 120 to 150 to the right of that. With no upper-right flag
    // those four must be replaced by top[3] = 110, not read.
    for (std::size_t x = 0; x < 48; ++x) p.s[7 * 48 + x] = static_cast<std::uint8_t>(10 * (x % 16));
    auto refs = gather_intra_refs(p.plane(), 8, 8, 4, intra_upper);
    ASSERT_TRUE(refs);
    for (std::size_t i = 4; i < 8; ++i) EXPECT_EQ(refs->top[i], refs->top[3]);
    // Diagonal down-left of the last sample: (top[6] + 3 top[7] + 2) >> 2 = top[3].
    std::vector<std::uint8_t> dst(16);
    ASSERT_TRUE(predict_intra_nxn(3, *refs, 4, intra_upper, dst, 4));
    EXPECT_EQ(dst[15], refs->top[3]);
    // Mode bytes above the table predict Horizontal_Up.
    std::vector<std::uint8_t> hu(16), hu9(16);
    predict_intra_nxn(8, *refs, 4, intra_upper, hu, 4);
    predict_intra_nxn(200, *refs, 4, intra_upper, hu9, 4);
    EXPECT_EQ(hu, hu9);
}

TEST(H264KernelIntra, ChromaDcLeftOnly) {
    Picture p;
    // Four rows of 40 and four of 200 make sL0 = 160 and sL1 = 800. With no upper row the
    // right-hand quarters take their value from the left samples on their own rows.
    for (std::size_t y = 0; y < 8; ++y) p.s[(8 + y) * 48 + 7] = static_cast<std::uint8_t>(y < 4 ? 40 : 200);
    ASSERT_TRUE(predict_intra_chroma(p.plane(), 8, 8, 0, intra_left));
    EXPECT_EQ(p.at(8, 8), 40);
    EXPECT_EQ(p.at(15, 8), 40);   // upper-right: (sL0 + 2) >> 2
    EXPECT_EQ(p.at(8, 15), 200);  // lower-left: (sL1 + 2) >> 2
    EXPECT_EQ(p.at(15, 15), 200);
}

TEST(H264KernelIntra, EightByEightCornerFilter) {
    Picture p;
    p.s[7 * 48 + 7] = 100;  // corner
    for (std::size_t x = 8; x < 24; ++x) p.s[7 * 48 + x] = 20;
    // Corner only: unfiltered; vertical-right's diagonal uses it.
    auto refs = gather_intra_refs(p.plane(), 8, 8, 8, intra_upper_left);
    ASSERT_TRUE(refs);
    EXPECT_EQ(refs->corner, 100);
    // Corner and upper: (3 * 100 + 20 + 2) >> 2 = 80 feeds Diagonal_Down_Right's diagonal:
    // (top'[0] + 2 corner' + left'[0] + 2) >> 2 with left 128 unfiltered.
    ASSERT_TRUE(predict_intra_8x8(p.plane(), 8, 8, 4, intra_upper_left | intra_upper));
    // (100 + 40 + 20 + 2) >> 2 = 40, so the sample expected is (40 + 160 + 128 + 2) >> 2 = 82.
    const int top0 = (100 + 2 * 20 + 20 + 2) >> 2;
    EXPECT_EQ(p.at(8, 8), (top0 + 2 * 80 + 128 + 2) >> 2);
}

TEST(H264KernelIntra, PlaneClampsAndFlat) {
    Picture p;
    std::fill(p.s.begin(), p.s.end(), 255);
    ASSERT_TRUE(predict_intra_16x16(p.plane(), 16, 16, 3, intra_left | intra_upper | intra_upper_left));
    for (std::size_t y = 0; y < 16; ++y)
        for (std::size_t x = 0; x < 16; ++x) EXPECT_EQ(p.at(16 + x, 16 + y), 255);
    Picture g;
    // The step falls in the middle of both edges and gives the steepest slopes, b = c = 717, with
    // a = 8160. The first sample is then (8160 - 14 * 717 + 16) >> 5, below 0, and the last (8160
    // + 16 * 717 + 16) >> 5 = 614, so both ends clip.
    for (std::size_t x = 0; x < 48; ++x) g.s[15 * 48 + x] = static_cast<std::uint8_t>(x < 24 ? 0 : 255);
    for (std::size_t y = 0; y < 48; ++y) g.s[y * 48 + 15] = static_cast<std::uint8_t>(y < 24 ? 0 : 255);
    ASSERT_TRUE(predict_intra_16x16(g.plane(), 16, 16, 3, intra_left | intra_upper | intra_upper_left));
    EXPECT_EQ(g.at(16, 16), 0);
    EXPECT_EQ(g.at(31, 31), 255);
}

TEST(H264KernelIntra, NeighboursOutsideThePlaneAreRefused) {
    Picture p;
    EXPECT_FALSE(gather_intra_refs(p.plane(), 0, 0, 4, intra_left));
    // A 4-wide block at x = 44 has its upper-right samples at 48 to 51, past the width of 48.
    EXPECT_FALSE(gather_intra_refs(p.plane(), 44, 8, 4, intra_upper | intra_upper_right));
    // No neighbour is asked for, yet 40 + 16 = 56 runs past the picture.
    EXPECT_FALSE(predict_intra_16x16(p.plane(), 40, 40, 2, 0));
    EXPECT_FALSE(predict_intra_chroma(p.plane(), 0, 8, 3, all));
}

}  // namespace
}  // namespace wavelark::video::h264
