/*
 * Pins the edges of the base library's number helpers: saturating integer arithmetic, rounding of
 * doubles to positions, multiply-then-divide, and gain as decibels with its texts. Most tests walk
 * a table of inputs and exact results. The portable versions are instead compared with the default
 * ones, over pairs and triples of edge values and then over pseudo-random ones.
 */
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/level.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace wavelark::base {
namespace {

// Negating i64_min would give 2^63, one more than i64_max, so both 0 - i64_min and
// sat_neg(i64_min) clamp. For unsigned values the lower limit is 0, which is where 1 - 2 stops.
TEST(Numeric, SaturatingArithmeticStopsAtTheLimits) {
    EXPECT_EQ(sat_add(i64_max, std::int64_t{1}), i64_max);
    EXPECT_EQ(sat_add(i64_min, std::int64_t{-1}), i64_min);
    EXPECT_EQ(sat_sub(i64_min, std::int64_t{1}), i64_min);
    EXPECT_EQ(sat_sub(std::int64_t{0}, i64_min), i64_max);
    EXPECT_EQ(sat_mul(i64_max, std::int64_t{-2}), i64_min);
    EXPECT_EQ(sat_add(u64_max, std::uint64_t{1}), u64_max);
    EXPECT_EQ(sat_sub(std::uint64_t{1}, std::uint64_t{2}), 0u);
    EXPECT_EQ(sat_neg(i64_min), i64_max);
}

TEST(Numeric, FloatToPositionRoundsHalfAwayFromZero) {
    struct Case { double in; std::int64_t out; };
    // Ties leave zero: 2.5 gives 3 where rounding to even would give 2. The literal
    // 9223372036854775807.0 has no exact double and becomes 2^63, one past i64_max, so it has to
    // clamp; a plain cast of it would be undefined.
    const Case cases[] = {
        {0.5, 1}, {-0.5, -1}, {1.49, 1}, {2.5, 3}, {-2.5, -3},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {1e300, i64_max}, {-1e300, i64_min},
        {std::numeric_limits<double>::infinity(), i64_max},
        {9223372036854775807.0, i64_max},
    };
    for (const auto& c : cases) EXPECT_EQ(position_from_f64(c.in), c.out) << c.in;
}

// i64_max / 2 times 4 does not fit in 64 bits though the final quotient does, so the product must
// not be clamped before the division. -7 / 2 gives -3: the quotient is cut toward zero, not
// floored to -4.
TEST(Numeric, MulDivKeepsPrecisionAndSaturates) {
    EXPECT_EQ(mul_div_i64(i64_max / 2, 4, 4), i64_max / 2);
    EXPECT_EQ(mul_div_i64(i64_max, 2, 1), i64_max);
    EXPECT_EQ(mul_div_i64(-7, 1, 2), -3);
}

// The forms used where the compiler has no overflow builtins or no 128-bit
// type must give the same results as the ones g++ compiles.
TEST(Numeric, PortableFormsAgreeWithTheBuiltins) {
    // 3037000499 is the largest integer whose square fits in an int64, and 3037000500 the first
    // whose square does not. 4294967296 squared is 2^64, which would wrap to 0 in 64 bits.
    const std::int64_t edges[] = {0, 1, -1, 2, -2, 3, 3037000499, 3037000500, -3037000500, 4294967296,
                                  i64_max, i64_max - 1, i64_min, i64_min + 1, i64_max / 2, i64_min / 2};
    for (std::int64_t a : edges) {
        for (std::int64_t b : edges) {
            EXPECT_EQ(detail::sat_add_portable(a, b), sat_add(a, b)) << a << " + " << b;
            EXPECT_EQ(detail::sat_sub_portable(a, b), sat_sub(a, b)) << a << " - " << b;
            EXPECT_EQ(detail::sat_mul_portable(a, b), sat_mul(a, b)) << a << " * " << b;
            // The same bit patterns serve as unsigned edges: -1 becomes u64_max and i64_min
            // becomes 2^63.
            const auto ua = static_cast<std::uint64_t>(a), ub = static_cast<std::uint64_t>(b);
            EXPECT_EQ(detail::sat_add_portable(ua, ub), sat_add(ua, ub)) << ua << " + " << ub;
            EXPECT_EQ(detail::sat_mul_portable(ua, ub), sat_mul(ua, ub)) << ua << " * " << ub;
            for (std::int64_t c : edges) {
                if (c == 0) continue;
                EXPECT_EQ(detail::mul_div_i64_portable(a, b, c), mul_div_i64(a, b, c))
                    << a << " * " << b << " / " << c;
            }
        }
    }
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; ++i) {
        // Shifting by 0 to 63 bits spreads the magnitudes from the full range down to 0 or -1.
        // Unshifted draws would nearly all be huge, and their products would hardly test anything
        // but saturation.
        const auto a = static_cast<std::int64_t>(rng()) >> (rng() % 64);
        const auto b = static_cast<std::int64_t>(rng()) >> (rng() % 64);
        auto c = static_cast<std::int64_t>(rng()) >> (rng() % 64);
        if (c == 0) c = 1;
        EXPECT_EQ(detail::mul_div_i64_portable(a, b, c), mul_div_i64(a, b, c)) << a << " * " << b << " / " << c;
        EXPECT_EQ(detail::sat_mul_portable(a, b), sat_mul(a, b)) << a << " * " << b;
    }
    // Exact where a double would not be: 2^62 * 3 / 3.
    EXPECT_EQ(detail::mul_div_i64_portable(std::int64_t{1} << 62, 3, 3), std::int64_t{1} << 62);
    // Here the quotient itself is 2^63 and clamps. In the next line only the product is 2^63 and
    // the quotient is i64_min again; clamping the product first would give i64_min + 1.
    EXPECT_EQ(detail::mul_div_i64_portable(i64_min, 1, -1), i64_max);
    EXPECT_EQ(detail::mul_div_i64_portable(i64_min, -1, -1), i64_min);
}

TEST(Numeric, GainToDbKeepsTheCallersFloor) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float gain;
        float floor_db;
        float expected;
    };
    // A gain whose level is below the floor, 0, a negative gain and NaN all
    // answer the floor itself.
    const Case cases[] = {
        {1.0f, silence_db, 0.0f},         {10.0f, silence_db, 20.0f},     {0.5f, -60.0f, 20.0f * std::log10(0.5f)},
        {1e-9f, silence_db, silence_db},  {1e-9f, -60.0f, -60.0f},        {0.0f, silence_db, silence_db},
        {-0.5f, silence_db, silence_db},  {nan, -120.0f, -120.0f},        {inf, silence_db, inf},
    };
    // EXPECT_EQ compares floats exactly, so the table computes its expected level with the same
    // float expression rather than a rounded decimal.
    for (const Case& c : cases) EXPECT_EQ(gain_to_db(c.gain, c.floor_db), c.expected) << c.gain << " over " << c.floor_db;
    // Without a floor the level is the plain 20·log10: 0 is -infinity.
    EXPECT_EQ(gain_to_db(0.0f), -inf);
    EXPECT_EQ(gain_to_db(1e-9f), 20.0f * std::log10(1e-9f));
    // The gain's type sets the precision; a float floor widens for a double gain.
    EXPECT_EQ(gain_to_db(0.1), 20.0 * std::log10(0.1));
    EXPECT_EQ(gain_to_db(1e-9, silence_db), double{silence_db});
}

// One test of silence and one text of a level for every window: the mixer's
// "-inf" and one decimal, the Edit window's "-∞" and its signed form.
TEST(Level, SilenceAndItsTexts) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The nearest float above the threshold: silent_at_db itself counts as silent, and one step
    // nearer to 0 does not.
    const float above = std::nextafter(silent_at_db, 0.0f);
    for (const float db : {silence_db, silent_at_db, -200.0f, -inf, nan}) EXPECT_TRUE(is_silent(db)) << db;
    for (const float db : {above, -143.8f, 0.0f, inf}) EXPECT_FALSE(is_silent(db)) << db;
    struct Case {
        float db;
        std::string_view decimal;
        std::string_view signed_text;
    };
    // Decimal keeps one digit after the point, so 6.02 reads "6.0"; Signed drops a zero decimal
    // and adds a plus, giving "+6". The styles part on NaN, which is "-inf" in one and "+0" in the
    // other.
    const Case cases[] = {
        {silence_db, "-inf", "-\u221e"}, {silent_at_db, "-inf", "-\u221e"}, {-143.8f, "-143.8", "-143.8"},
        {0.0f, "0.0", "+0"},             {6.02f, "6.0", "+6"},              {-3.5f, "-3.5", "-3.5"},
        {1.2f, "1.2", "+1.2"},           {-12.0f, "-12.0", "-12"},          {nan, "-inf", "+0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(level_text(c.db, LevelStyle::Decimal), c.decimal) << c.db;
        EXPECT_EQ(level_text(c.db, LevelStyle::Signed), c.signed_text) << c.db;
    }
    EXPECT_EQ(silent_level_text(LevelStyle::Decimal), "-inf");
    EXPECT_EQ(silent_level_text(LevelStyle::Signed), "-\u221e");
}

}  // namespace
}  // namespace wavelark::base
