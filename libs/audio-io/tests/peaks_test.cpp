/*
 * Checks PeakSummary, a pyramid of min/max pairs over blocks of 32 samples, against a slow
 * reference that rescans the samples. Seeded noise goes both into PeakSummary::build and into
 * brute_range, and the answers to range, column and looped column queries must match exactly. The
 * reference widens a range to whole blocks just as the summary does, so the comparison needs no
 * tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include <wavelark/audio_io/peaks.hpp>

namespace wavelark::audio_io {
namespace {

// The definition: min and max over every level-0 block that [first, end) touches.
PeakPair brute_range(const std::vector<float>& s, std::uint64_t first, std::uint64_t end) {
    end = std::min<std::uint64_t>(end, s.size());
    // An empty or reversed range, or one wholly past the end, gives the default pair.
    if (first >= end) return {};
    // Widen to block edges: [10, 20) becomes [0, 32). The upper edge is cut at the sample count
    // because the last block may be short.
    const std::uint64_t lo = first / 32 * 32;
    const std::uint64_t hi = std::min<std::uint64_t>((end + 31) / 32 * 32, s.size());
    float mn = std::numeric_limits<float>::infinity();
    float mx = -mn;
    for (std::uint64_t b = lo; b < hi; b += 32) {
        float bmn = std::numeric_limits<float>::infinity();
        float bmx = -bmn;
        for (std::uint64_t i = b; i < std::min<std::uint64_t>(b + 32, s.size()); ++i) {
            if (std::isnan(s[i])) continue;
            bmn = std::min(bmn, s[i]);
            bmx = std::max(bmx, s[i]);
        }
        // A block of nothing but NaN still has its infinities swapped, so it counts as {0, 0} and
        // can pull a wider range towards zero.
        if (bmx < bmn) bmn = bmx = 0.0f;
        mn = std::min(mn, bmn);
        mx = std::max(mx, bmx);
    }
    return {mn, mx};
}

std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> s(n);
    for (auto& x : s) x = d(rng);
    return s;
}

TEST(PeakSummary, level_shapes) {
    EXPECT_TRUE(PeakSummary::build({}).levels.empty());
    const auto shape = [](std::size_t n) {
        std::vector<std::size_t> out;
        for (const auto& l : PeakSummary::build(std::vector<float>(n, 0.1f)).levels) out.push_back(l.size());
        return out;
    };
    EXPECT_EQ(shape(32), (std::vector<std::size_t>{1}));
    EXPECT_EQ(shape(33), (std::vector<std::size_t>{2, 1}));
    // 200 samples fill ceil(200 / 32) = 7 blocks, and levels are added until one holds a single
    // pair.
    EXPECT_EQ(shape(200), (std::vector<std::size_t>{7, 2, 1}));
}

TEST(PeakSummary, nan_is_skipped) {
    std::vector<float> s(64, std::numeric_limits<float>::quiet_NaN());
    // Sample 40 falls in the second block (32 to 63), leaving the first entirely NaN.
    s[40] = 0.5f;
    const auto p = PeakSummary::build(s);
    EXPECT_EQ(p.levels[0][0], (PeakPair{0.0f, 0.0f}));
    EXPECT_EQ(p.levels[0][1], (PeakPair{0.5f, 0.5f}));
}

TEST(PeakSummary, range_queries_match_brute_force) {
    // The sizes sit on both sides of a block edge and go up to several levels.
    for (const std::size_t n : {1u, 31u, 32u, 33u, 1000u, 5000u, 70000u}) {
        const auto s = noise(n, static_cast<unsigned>(n));
        const auto p = PeakSummary::build(s);
        std::mt19937 rng(7);
        for (int t = 0; t < 300; ++t) {
            // Adding 40 lets both ends land past the last sample, which exercises the clamping.
            std::uint64_t a = rng() % (n + 40);
            std::uint64_t b = rng() % (n + 40);
            if (a > b) std::swap(a, b);
            ASSERT_EQ(p.range_min_max(a, b), brute_range(s, a, b)) << n << " " << a << ".." << b;
        }
        ASSERT_EQ(p.range_min_max(0, n), brute_range(s, 0, n));
    }
    const auto s = noise(100, 1);
    const auto p = PeakSummary::build(s);
    EXPECT_EQ(p.range_min_max(10, 20), p.levels[0][0]);
    EXPECT_EQ(p.range_min_max(5, 5), PeakPair{});
}

TEST(PeakSummary, column_peaks) {
    const auto s = noise(10000, 3);
    const auto p = PeakSummary::build(s);
    // The column count is capped at 2^20 = 1048576.
    EXPECT_EQ(p.column_peaks(0, 10000, 2000000).size(), 1048576u);
    EXPECT_EQ(PeakSummary::build({}).column_peaks(0, 100, 4), std::vector<PeakPair>(4));
    // Reversed or non-finite bounds still return the requested number of columns, all default
    // pairs.
    EXPECT_EQ(p.column_peaks(10, 5, 3), std::vector<PeakPair>(3));
    EXPECT_EQ(p.column_peaks(0, std::numeric_limits<double>::infinity(), 3), std::vector<PeakPair>(3));

    // Columns before 0 or at/after the end stay empty; the rest match brute force.
    const auto cols = p.column_peaks(-2000, 12000, 7);
    // Each column spans 14000 / 7 = 2000 samples, so column 0 ends at sample 0 and column 6 starts
    // at 10000.
    EXPECT_EQ(cols[0], PeakPair{});
    EXPECT_EQ(cols[6], PeakPair{});
    EXPECT_EQ(cols[1], brute_range(s, 0, 2000));
    EXPECT_EQ(cols[3], brute_range(s, 4000, 6000));
    EXPECT_EQ(cols[5], brute_range(s, 8000, 10000));
    // Narrower than one sample: the pair of the block that holds it.
    const auto thin = p.column_peaks(100.25, 100.5, 1);
    EXPECT_EQ(thin[0], brute_range(s, 100, 101));
    const auto many = p.column_peaks(0, 10000, 333);
    for (unsigned i = 0; i < 333; ++i) {
        const double w = 10000.0 / 333;
        const auto first = static_cast<std::uint64_t>(std::floor(i * w));
        // Columns round outwards: column 1 covers 30.03 to 60.06 and so reads samples 30 to 60.
        // The min stops rounding in the product from passing the end.
        const auto last = std::max(static_cast<std::uint64_t>(std::ceil(std::min((i + 1) * w, 10000.0))), first + 1);
        ASSERT_EQ(many[i], brute_range(s, first, last)) << i;
    }
}

TEST(PeakSummary, looped_column_peaks) {
    const auto s = noise(1000, 9);
    const auto p = PeakSummary::build(s);
    const auto merged = [](PeakPair a, PeakPair b) { return PeakPair{std::min(a.min, b.min), std::max(a.max, b.max)}; };
    // The window crosses the loop point, so it joins the last 10 samples with the first 10.
    EXPECT_EQ(p.column_peaks_looped(990, 1010, 1)[0], merged(brute_range(s, 990, 1000), brute_range(s, 0, 10)));
    EXPECT_EQ(p.column_peaks_looped(-10, 0, 1)[0], brute_range(s, 990, 1000));
    EXPECT_EQ(p.column_peaks_looped(2500, 2600, 1)[0], brute_range(s, 500, 600));
    // Each column is 2500 samples wide, longer than the loop, so it sees every sample.
    EXPECT_EQ(p.column_peaks_looped(0, 5000, 2)[0], brute_range(s, 0, 1000));
    EXPECT_EQ(p.column_peaks_looped(0, 1, 3000000).size(), 1048576u);
}

}  // namespace
}  // namespace wavelark::audio_io
