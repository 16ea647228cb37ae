#pragma once
// Positions, lengths and counters are 64-bit integers whose arithmetic
// saturates at the limits instead of wrapping. Floating values become
// positions by rounding half away from zero; NaN gives 0 and values beyond
// the range saturate.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace wavelark::base {

inline constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
inline constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

// GCC and Clang check overflow with one instruction; other compilers take
// the portable forms in detail, which give the same results.
#if defined(__has_builtin)
#if __has_builtin(__builtin_add_overflow) && __has_builtin(__builtin_sub_overflow) && \
    __has_builtin(__builtin_mul_overflow)
#define WAVELARK_BASE_OVERFLOW_BUILTINS 1
#endif
#endif

namespace detail {

constexpr std::int64_t sat_add_portable(std::int64_t a, std::int64_t b) {
    if (b > 0 && a > i64_max - b) return i64_max;
    if (b < 0 && a < i64_min - b) return i64_min;
    return a + b;
}

constexpr std::int64_t sat_sub_portable(std::int64_t a, std::int64_t b) {
    if (b < 0 && a > i64_max + b) return i64_max;
    if (b > 0 && a < i64_min + b) return i64_min;
    return a - b;
}

// Each test divides a limit by a non-zero factor, so none of them overflows.
constexpr std::int64_t sat_mul_portable(std::int64_t a, std::int64_t b) {
    if (a == 0 || b == 0) return 0;
    if (a > 0) {
        if (b > 0) return a > i64_max / b ? i64_max : a * b;
        return b < i64_min / a ? i64_min : a * b;
    }
    if (b > 0) return a < i64_min / b ? i64_min : a * b;
    return a < i64_max / b ? i64_max : a * b;
}

constexpr std::uint64_t sat_add_portable(std::uint64_t a, std::uint64_t b) {
    return a > u64_max - b ? u64_max : a + b;
}

constexpr std::uint64_t sat_mul_portable(std::uint64_t a, std::uint64_t b) {
    return a != 0 && b > u64_max / a ? u64_max : a * b;
}

}  // namespace detail

constexpr std::int64_t sat_add(std::int64_t a, std::int64_t b) {
#ifdef WAVELARK_BASE_OVERFLOW_BUILTINS
    std::int64_t r{};
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? i64_max : i64_min;
    return r;
#else
    return detail::sat_add_portable(a, b);
#endif
}

constexpr std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
#ifdef WAVELARK_BASE_OVERFLOW_BUILTINS
    std::int64_t r{};
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? i64_max : i64_min;
    return r;
#else
    return detail::sat_sub_portable(a, b);
#endif
}

constexpr std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
#ifdef WAVELARK_BASE_OVERFLOW_BUILTINS
    std::int64_t r{};
    if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) != (b < 0)) ? i64_min : i64_max;
    return r;
#else
    return detail::sat_mul_portable(a, b);
#endif
}

constexpr std::int64_t sat_neg(std::int64_t a) { return a == i64_min ? i64_max : -a; }

constexpr std::int64_t sat_abs(std::int64_t a) { return a < 0 ? sat_neg(a) : a; }

constexpr std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
#ifdef WAVELARK_BASE_OVERFLOW_BUILTINS
    std::uint64_t r{};
    if (__builtin_add_overflow(a, b, &r)) return u64_max;
    return r;
#else
    return detail::sat_add_portable(a, b);
#endif
}

constexpr std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

constexpr std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
#ifdef WAVELARK_BASE_OVERFLOW_BUILTINS
    std::uint64_t r{};
    if (__builtin_mul_overflow(a, b, &r)) return u64_max;
    return r;
#else
    return detail::sat_mul_portable(a, b);
#endif
}

#undef WAVELARK_BASE_OVERFLOW_BUILTINS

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

// Truncation toward zero, NaN 0, saturating: the rule of a plain float-to-int cast,
// for the values that are truncated rather than rounded.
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

namespace detail {

// a*b/c without a 128-bit type: the magnitudes' product as two 64-bit
// halves, divided by shift and subtract, so the result is exact.
constexpr std::int64_t mul_div_i64_portable(std::int64_t a, std::int64_t b, std::int64_t c) {
    const auto magnitude = [](std::int64_t v) {
        return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    };
    const std::uint64_t x = magnitude(a), y = magnitude(b), d = magnitude(c);
    const bool negative = ((a < 0) != (b < 0)) != (c < 0);

    // x*y = hi * 2^64 + lo, from 32-bit halves.
    const std::uint64_t x0 = x & 0xFFFFFFFFu, x1 = x >> 32;
    const std::uint64_t y0 = y & 0xFFFFFFFFu, y1 = y >> 32;
    const std::uint64_t p00 = x0 * y0, p01 = x0 * y1, p10 = x1 * y0, p11 = x1 * y1;
    const std::uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    const std::uint64_t lo = (mid << 32) | (p00 & 0xFFFFFFFFu);
    const std::uint64_t hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);

    // Long division of hi:lo by d; the quotient's high half only tells overflow.
    std::uint64_t q_hi = 0, q_lo = 0, rem = 0;
    for (int bit = 127; bit >= 0; --bit) {
        const std::uint64_t next = bit >= 64 ? (hi >> (bit - 64)) & 1 : (lo >> bit) & 1;
        const bool carry = (rem >> 63) != 0;
        rem = (rem << 1) | next;
        if (carry || rem >= d) {
            rem -= d;
            if (bit >= 64) q_hi |= std::uint64_t{1} << (bit - 64);
            else q_lo |= std::uint64_t{1} << bit;
        }
    }
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(i64_max);
    if (q_hi != 0 || q_lo > limit) return negative ? i64_min : i64_max;
    return negative ? static_cast<std::int64_t>(std::uint64_t{0} - q_lo) : static_cast<std::int64_t>(q_lo);
}

}  // namespace detail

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
    return detail::mul_div_i64_portable(a, b, c);
#endif
}

// Levels. A level in decibels is the linear gain 10^(dB/20), and -144 dB
// or less is silence. Every library converts through these, so the rule is
// written once; the forms differ only in what they do at the edges.
inline constexpr float silence_db = -144.0f;

// Silence as a level is shown and tested: at or below a tenth above the
// floor, so that a level brought to the floor by float arithmetic, or one
// that would read "-144.0", counts; a level that is not a number is silent
// too. The conversions to a gain below keep the floor itself.
inline constexpr float silent_at_db = silence_db + 0.1f;
constexpr bool is_silent(float db) { return !(db > silent_at_db); }

// 10^(dB/20) with no floor or cap, for a level the caller has bounded.
inline float db_gain(float db) { return std::pow(10.0f, db / 20.0f); }
inline double db_gain(double db) { return std::pow(10.0, db / 20.0); }

// Silence at or below silence_db.
inline double db_to_gain(double db) { return db <= silence_db ? 0.0 : db_gain(db); }

// Far above any level a setting reaches, and low enough that 10^(dB/20)
// stays finite in single precision.
inline constexpr float overflow_cap_db = 200.0f;

// Silence at or below silence_db and for NaN; above, the level is capped at
// `cap_db` first, so that a huge setting cannot overflow to infinity.
inline float db_to_gain_capped(float db, float cap_db) {
    if (std::isnan(db) || db <= silence_db) return 0.0f;
    return db_gain(std::min(db, cap_db));
}

}  // namespace wavelark::base
