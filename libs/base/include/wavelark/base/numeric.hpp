#pragma once
// Positions, lengths and counters are 64-bit integers whose arithmetic
// saturates at the limits instead of wrapping. Floating values become
// positions by rounding half away from zero; NaN gives 0 and values beyond
// the range saturate.

#include <cmath>
#include <cstdint>
#include <limits>

namespace wavelark::base {

inline constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
inline constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

constexpr std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    std::int64_t r{};
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? i64_max : i64_min;
    return r;
}

constexpr std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
    std::int64_t r{};
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? i64_max : i64_min;
    return r;
}

constexpr std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
    std::int64_t r{};
    if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) != (b < 0)) ? i64_min : i64_max;
    return r;
}

constexpr std::int64_t sat_neg(std::int64_t a) { return a == i64_min ? i64_max : -a; }

constexpr std::int64_t sat_abs(std::int64_t a) { return a < 0 ? sat_neg(a) : a; }

constexpr std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r{};
    if (__builtin_add_overflow(a, b, &r)) return u64_max;
    return r;
}

constexpr std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

constexpr std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r{};
    if (__builtin_mul_overflow(a, b, &r)) return u64_max;
    return r;
}

// Round half away from zero to a signed 64-bit value; NaN is 0, saturating.
inline std::int64_t round_to_i64(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);  // std::round rounds half away from zero
    // 2^63 is exactly representable; anything at or above it saturates.
    if (r >= 9223372036854775808.0) return i64_max;
    if (r <= -9223372036854775808.0) return i64_min;
    return static_cast<std::int64_t>(r);
}

// A position from a floating value in samples (the same rule by its name).
inline std::int64_t position_from_f64(double v) { return round_to_i64(v); }

// Truncation toward zero, NaN 0, saturating: the rule of a plain float-to-int cast
// where a Part asks for truncation rather than rounding.
inline std::int64_t trunc_to_i64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775808.0) return i64_max;
    if (v <= -9223372036854775808.0) return i64_min;
    return static_cast<std::int64_t>(v);
}

// Saturating float to unsigned conversions (truncating, NaN 0, negatives 0).
template <class U>
U trunc_to_unsigned(double v) {
    if (!(v > 0)) return 0;
    constexpr double limit = static_cast<double>(std::numeric_limits<U>::max());
    if (v >= limit) return std::numeric_limits<U>::max();
    return static_cast<U>(v);
}

// Widened 128-bit multiply-divide for exact sample/tick conversions: a*b/c
// rounded toward zero, saturating at the 64-bit limits. c must not be 0.
inline std::int64_t mul_div_i64(std::int64_t a, std::int64_t b, std::int64_t c) {
#if defined(__SIZEOF_INT128__)
    __extension__ using i128 = __int128;
    const i128 q = static_cast<i128>(a) * b / c;
    if (q > i64_max) return i64_max;
    if (q < i64_min) return i64_min;
    return static_cast<std::int64_t>(q);
#else
    const long double q = static_cast<long double>(a) * b / c;
    return trunc_to_i64(static_cast<double>(q));
#endif
}

// Decibels to linear gain: 10^(dB/20), and -144 dB or less is silence.
inline constexpr float silence_db = -144.0f;
inline double db_to_gain(double db) { return db <= -144.0 ? 0.0 : std::pow(10.0, db / 20.0); }

}  // namespace wavelark::base
