#pragma once
// The render's inner loops over one block of samples, written in
// fixed-length lanes: a trip count the compiler vectorises at every
// optimisation level, where a loop of unknown length may stay scalar. Each
// sample gets the same operations in the same order as a plain loop, so the
// results are bit for bit those of one.

#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define WAVELARK_MIX_SSE2 1
#endif

namespace wavelark::mix::lanes {

inline constexpr std::size_t lane = 64;

// dst[k] += g * src[k]. The two never overlap.
inline void add_scaled(float* __restrict dst, const float* __restrict src, std::size_t n, float g) {
    std::size_t j = 0;
    for (; j + lane <= n; j += lane)
        for (std::size_t k = 0; k < lane; ++k) dst[j + k] += g * src[j + k];
    for (; j < n; ++j) dst[j] += g * src[j];
}

// dst[k] += src[k] * a * b, multiplied in that order. The two never overlap.
inline void add_scaled2(float* __restrict dst, const float* __restrict src, std::size_t n, float a, float b) {
    std::size_t j = 0;
    for (; j + lane <= n; j += lane)
        for (std::size_t k = 0; k < lane; ++k) dst[j + k] += src[j + k] * a * b;
    for (; j < n; ++j) dst[j] += src[j] * a * b;
}

// dst[k] += a[k] * ga * ca + b[k] * gb * cb, in that order. The sources
// never overlap the destination.
inline void add_mixed2(float* __restrict dst, const float* __restrict a, const float* __restrict b, std::size_t n,
                       float ga, float ca, float gb, float cb) {
    std::size_t j = 0;
    for (; j + lane <= n; j += lane)
        for (std::size_t k = 0; k < lane; ++k) dst[j + k] += a[j + k] * ga * ca + b[j + k] * gb * cb;
    for (; j < n; ++j) dst[j] += a[j] * ga * ca + b[j] * gb * cb;
}

// Whether [a, a + n) and [b, b + n) share no sample.
inline bool apart(const float* a, const float* b, std::size_t n) {
    const auto x = reinterpret_cast<std::uintptr_t>(a);
    const auto y = reinterpret_cast<std::uintptr_t>(b);
    const std::uintptr_t bytes = n * sizeof(float);
    return x >= y ? x - y >= bytes : y - x >= bytes;
}

// d[k] *= g.
inline void scale(float* d, std::size_t n, float g) {
    std::size_t j = 0;
    for (; j + lane <= n; j += lane)
        for (std::size_t k = 0; k < lane; ++k) d[j + k] *= g;
    for (; j < n; ++j) d[j] *= g;
}

// The largest finite |x| of n samples, 0 for none. The maximum of values
// with their signs cleared does not depend on the order it is taken in.
inline float finite_peak(const float* p, std::size_t n) {
    float peak = 0.0f;
    std::size_t j = 0;
#if defined(WAVELARK_MIX_SSE2)
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 inf = _mm_set1_ps(INFINITY);
    __m128 a = _mm_setzero_ps();
    __m128 b = _mm_setzero_ps();
    for (; j + 8 <= n; j += 8) {
        const __m128 x = _mm_andnot_ps(sign, _mm_loadu_ps(p + j));
        const __m128 y = _mm_andnot_ps(sign, _mm_loadu_ps(p + j + 4));
        // NaN and infinity compare false and count as 0.
        a = _mm_max_ps(_mm_and_ps(x, _mm_cmplt_ps(x, inf)), a);
        b = _mm_max_ps(_mm_and_ps(y, _mm_cmplt_ps(y, inf)), b);
    }
    a = _mm_max_ps(a, b);
    a = _mm_max_ps(a, _mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 0, 3, 2)));
    a = _mm_max_ps(a, _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1)));
    peak = _mm_cvtss_f32(a);
#endif
    for (; j < n; ++j) {
        const float v = std::fabs(p[j]);
        if (std::isfinite(v) && v > peak) peak = v;
    }
    return peak;
}

}  // namespace wavelark::mix::lanes
