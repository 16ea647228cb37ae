#include "wavelark/base/numeric.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace wavelark::base {
namespace {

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
    const Case cases[] = {
        {0.5, 1}, {-0.5, -1}, {1.49, 1}, {2.5, 3}, {-2.5, -3},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {1e300, i64_max}, {-1e300, i64_min},
        {std::numeric_limits<double>::infinity(), i64_max},
        {9223372036854775807.0, i64_max},
    };
    for (const auto& c : cases) EXPECT_EQ(position_from_f64(c.in), c.out) << c.in;
}

TEST(Numeric, MulDivKeepsPrecisionAndSaturates) {
    EXPECT_EQ(mul_div_i64(i64_max / 2, 4, 4), i64_max / 2);
    EXPECT_EQ(mul_div_i64(i64_max, 2, 1), i64_max);
    EXPECT_EQ(mul_div_i64(-7, 1, 2), -3);
}

}  // namespace
}  // namespace wavelark::base
