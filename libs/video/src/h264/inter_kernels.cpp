// The vector form of the H.264 luma six-tap prediction: each of the
// interpolation's sample planes a block needs (b, h, j, m, s and the full
// samples) made a row at a time in 16-bit lanes (32-bit for j's second
// pass), then averaged where the position asks for two. One loop per
// position, so no choice is made inside it. Compiled once per instruction
// set and picked at run time.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "h264/inter_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <array>
#include <type_traits>

#include "h264/inter_kernels.hpp"

HWY_BEFORE_NAMESPACE();
namespace wavelark::video::h264_kernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

template <std::size_t N>
using D16 = hn::CappedTag<std::int16_t, N>;

// Horizontal sums a - 5b + 20c + 20d - 5e + f of one row from x: within
// -2550..10710, so 16-bit lanes hold them.
template <class D>
HWY_INLINE hn::Vec<D> taps_along(D d, const std::uint8_t* row) {
    const hn::Rebind<std::uint8_t, D> d8;
    const auto at = [&](int k) { return hn::PromoteTo(d, hn::LoadU(d8, row + k)); };
    const auto five = hn::Set(d, 5), twenty = hn::Set(d, 20);
    return hn::Sub(hn::Add(hn::Mul(hn::Add(at(2), at(3)), twenty), hn::Add(at(0), at(5))),
                   hn::Mul(hn::Add(at(1), at(4)), five));
}

// The same six taps over six promoted rows.
template <class D, class V>
HWY_INLINE V taps_of(D d, V r0, V r1, V r2, V r3, V r4, V r5) {
    const auto five = hn::Set(d, 5), twenty = hn::Set(d, 20);
    return hn::Sub(hn::Add(hn::Mul(hn::Add(r2, r3), twenty), hn::Add(r0, r5)), hn::Mul(hn::Add(r1, r4), five));
}

// The planes a position averages, named by the sample they start from: the
// full sample G (and its right and lower neighbours), the half samples b
// and s along rows, h and m down columns, and j in both directions.
enum Plane { G, GRight, GBelow, B, S, H, M, J };

struct Pair {
    Plane first, second;
    bool two;
};

constexpr Pair pair_of(int position) {
    switch (position) {
        case 0: return {G, G, false};
        case 1: return {G, B, true};
        case 2: return {B, B, false};
        case 3: return {GRight, B, true};
        case 4: return {G, H, true};
        case 5: return {B, H, true};
        case 6: return {B, J, true};
        case 7: return {B, M, true};
        case 8: return {H, H, false};
        case 9: return {H, J, true};
        case 10: return {J, J, false};
        case 11: return {J, M, true};
        case 12: return {GBelow, H, true};
        case 13: return {H, S, true};
        case 14: return {J, S, true};
        default: return {M, S, true};
    }
}

// One column strip of a block (lanes wide) at one position, all rows. The
// planes down columns keep their six rows in registers and load one row a
// step; j's first pass goes to a small table first, its second pass reads
// it in 32-bit lanes.
// With Average, the result is averaged (rounding up) with what out holds:
// the second list of a bi-prediction, made without a block between.
template <std::size_t N, int P, bool Average>
HWY_INLINE void luma_strip(const std::uint8_t* src, std::size_t ws, std::size_t h, std::uint8_t* out, std::size_t ds) {
    constexpr Pair pair = pair_of(P);
    constexpr bool uses_h = pair.first == H || pair.second == H, uses_m = pair.first == M || pair.second == M;
    constexpr bool uses_j = pair.first == J || pair.second == J;
    const D16<N> d;
    const hn::Rebind<std::uint8_t, decltype(d)> d8;
    const auto r16 = hn::Set(d, 16);
    alignas(64) std::int16_t sums[21 * 16];
    if constexpr (uses_j)
        for (std::size_t r = 0; r < h + 5; ++r) hn::Store(taps_along(d, src + r * ws), d, sums + 16 * r);
    // Column planes: rows y .. y + 5 of the column that h (or m) is made from.
    const std::uint8_t* column = src + 2 + (uses_m ? 1 : 0);
    auto row_at = [&](std::size_t r) { return hn::PromoteTo(d, hn::LoadU(d8, column + r * ws)); };
    auto v0 = hn::Zero(d), v1 = v0, v2 = v0, v3 = v0, v4 = v0;
    if constexpr (uses_h || uses_m) {
        v0 = row_at(0), v1 = row_at(1), v2 = row_at(2), v3 = row_at(3), v4 = row_at(4);
    }
    for (std::size_t y = 0; y < h; ++y) {
        auto v5 = v4;
        if constexpr (uses_h || uses_m) v5 = row_at(y + 5);
        const auto make = [&](auto plane) {
            constexpr Plane p = decltype(plane)::value;
            if constexpr (p == G || p == GRight || p == GBelow) {
                return hn::LoadU(d8, src + (y + 2 + (p == GBelow)) * ws + 2 + (p == GRight));
            } else if constexpr (p == B || p == S) {
                return hn::DemoteTo(d8, hn::ShiftRight<5>(hn::Add(taps_along(d, src + (y + 2 + (p == S)) * ws), r16)));
            } else if constexpr (p == H || p == M) {
                return hn::DemoteTo(d8, hn::ShiftRight<5>(hn::Add(taps_of(d, v0, v1, v2, v3, v4, v5), r16)));
            } else {
                const hn::CappedTag<std::int32_t, N> d32;
                const hn::Rebind<std::int16_t, decltype(d32)> d16h;
                const hn::Rebind<std::uint8_t, decltype(d32)> d8h;
                const auto r512 = hn::Set(d32, 512);
                alignas(16) std::uint8_t row[16];
                for (std::size_t x = 0; x < hn::Lanes(d); x += hn::Lanes(d32)) {
                    const auto at = [&](std::size_t k) { return hn::PromoteTo(d32, hn::Load(d16h, sums + 16 * (y + k) + x)); };
                    const auto t = taps_of(d32, at(0), at(1), at(2), at(3), at(4), at(5));
                    hn::Store(hn::DemoteTo(d8h, hn::ShiftRight<10>(hn::Add(t, r512))), d8h, row + x);
                }
                return hn::Load(d8, row);
            }
        };
        auto a = make(std::integral_constant<Plane, pair.first>{});
        if constexpr (pair.two) a = hn::AverageRound(a, make(std::integral_constant<Plane, pair.second>{}));
        if constexpr (Average) a = hn::AverageRound(a, hn::LoadU(d8, out + y * ds));
        hn::StoreU(a, d8, out + y * ds);
        v0 = v1, v1 = v2, v2 = v3, v3 = v4, v4 = v5;
    }
}

template <std::size_t N, int P, bool Average>
void luma_case(const std::uint8_t* src, std::size_t ws, std::size_t w, std::size_t h, std::uint8_t* out, std::size_t ds) {
    const std::size_t lanes = hn::Lanes(D16<N>());
    for (std::size_t x = 0; x < w; x += lanes) luma_strip<N, P, Average>(src + x, ws, h, out + x, ds);
}

template <std::size_t N, bool Average>
void luma_rows(const std::uint8_t* src, std::size_t ws, std::uint32_t xf, std::uint32_t yf, std::size_t w,
               std::size_t h, std::uint8_t* out, std::size_t ds) {
    using Case = void (*)(const std::uint8_t*, std::size_t, std::size_t, std::size_t, std::uint8_t*, std::size_t);
    static constexpr Case cases[16] = {
        luma_case<N, 0, Average>,  luma_case<N, 1, Average>,  luma_case<N, 2, Average>,  luma_case<N, 3, Average>,
        luma_case<N, 4, Average>,  luma_case<N, 5, Average>,  luma_case<N, 6, Average>,  luma_case<N, 7, Average>,
        luma_case<N, 8, Average>,  luma_case<N, 9, Average>,  luma_case<N, 10, Average>, luma_case<N, 11, Average>,
        luma_case<N, 12, Average>, luma_case<N, 13, Average>, luma_case<N, 14, Average>, luma_case<N, 15, Average>};
    cases[yf * 4 + xf](src, ws, w, h, out, ds);
}

#define WAVELARK_LUMA_ROWS(Name, N, Average)                                                                        \
    void Name(const std::uint8_t* src, std::size_t ws, std::uint32_t xf, std::uint32_t yf, std::size_t w,         \
              std::size_t h, std::uint8_t* out, std::size_t ds) {                                                  \
        luma_rows<N, Average>(src, ws, xf, yf, w, h, out, ds);                                                     \
    }
WAVELARK_LUMA_ROWS(LumaRows16, 16, false)
WAVELARK_LUMA_ROWS(LumaRows8, 8, false)
WAVELARK_LUMA_ROWS(LumaRows4, 4, false)
WAVELARK_LUMA_ROWS(LumaAverageRows16, 16, true)
WAVELARK_LUMA_ROWS(LumaAverageRows8, 8, true)
WAVELARK_LUMA_ROWS(LumaAverageRows4, 4, true)
#undef WAVELARK_LUMA_ROWS

}  // namespace wavelark::video::h264_kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace wavelark::video::h264_kernels {

HWY_EXPORT(LumaRows16);
HWY_EXPORT(LumaRows8);
HWY_EXPORT(LumaRows4);
HWY_EXPORT(LumaAverageRows16);
HWY_EXPORT(LumaAverageRows8);
HWY_EXPORT(LumaAverageRows4);

void luma_block_scalar(const std::uint8_t* src, std::size_t ws, std::uint32_t xf, std::uint32_t yf, std::size_t w,
                       std::size_t h, std::uint8_t* out, std::size_t ds) {
    auto W = [&](std::size_t i, std::size_t j) -> std::int32_t { return src[j * ws + i]; };
    auto tap = [](std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t e, std::int32_t f) {
        return a - 5 * b + 20 * c + 20 * d - 5 * e + f;
    };
    auto clip1 = [](std::int32_t v) { return std::clamp(v, 0, 255); };
    auto avg = [](std::int32_t p, std::int32_t q) { return (p + q + 1) >> 1; };
    auto B = [&](std::size_t x, std::size_t r) { return tap(W(x, r), W(x + 1, r), W(x + 2, r), W(x + 3, r), W(x + 4, r), W(x + 5, r)); };
    auto V = [&](std::size_t c, std::size_t y) { return tap(W(c, y), W(c, y + 1), W(c, y + 2), W(c, y + 3), W(c, y + 4), W(c, y + 5)); };
    auto b = [&](std::size_t x, std::size_t y) { return clip1((B(x, y + 2) + 16) >> 5); };
    auto s = [&](std::size_t x, std::size_t y) { return clip1((B(x, y + 3) + 16) >> 5); };
    auto hh = [&](std::size_t x, std::size_t y) { return clip1((V(x + 2, y) + 16) >> 5); };
    auto m = [&](std::size_t x, std::size_t y) { return clip1((V(x + 3, y) + 16) >> 5); };
    auto j = [&](std::size_t x, std::size_t y) {
        return clip1((tap(B(x, y), B(x, y + 1), B(x, y + 2), B(x, y + 3), B(x, y + 4), B(x, y + 5)) + 512) >> 10);
    };
    auto G = [&](std::size_t x, std::size_t y) { return W(x + 2, y + 2); };
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            std::int32_t v = 0;
            switch (yf * 4 + xf) {
                case 0: v = G(x, y); break;
                case 1: v = avg(G(x, y), b(x, y)); break;
                case 2: v = b(x, y); break;
                case 3: v = avg(W(x + 3, y + 2), b(x, y)); break;
                case 4: v = avg(G(x, y), hh(x, y)); break;
                case 5: v = avg(b(x, y), hh(x, y)); break;
                case 6: v = avg(b(x, y), j(x, y)); break;
                case 7: v = avg(b(x, y), m(x, y)); break;
                case 8: v = hh(x, y); break;
                case 9: v = avg(hh(x, y), j(x, y)); break;
                case 10: v = j(x, y); break;
                case 11: v = avg(j(x, y), m(x, y)); break;
                case 12: v = avg(W(x + 2, y + 3), hh(x, y)); break;
                case 13: v = avg(hh(x, y), s(x, y)); break;
                case 14: v = avg(j(x, y), s(x, y)); break;
                default: v = avg(m(x, y), s(x, y)); break;
            }
            out[y * ds + x] = static_cast<std::uint8_t>(v);
        }
}

void luma_block_average_scalar(const std::uint8_t* src, std::size_t ws, std::uint32_t xf, std::uint32_t yf, std::size_t w,
                               std::size_t h, std::uint8_t* out, std::size_t ds) {
    std::uint8_t own[16 * 16];
    luma_block_scalar(src, ws, xf, yf, w, h, own, 16);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            out[y * ds + x] = static_cast<std::uint8_t>((out[y * ds + x] + own[16 * y + x] + 1) >> 1);
}

void luma_block(const std::uint8_t* src, std::size_t ws, std::uint32_t xf, std::uint32_t yf, std::size_t w,
                std::size_t h, std::uint8_t* out, std::size_t ds) {
    if (w == 16)
        HWY_DYNAMIC_DISPATCH(LumaRows16)(src, ws, xf, yf, w, h, out, ds);
    else if (w == 8)
        HWY_DYNAMIC_DISPATCH(LumaRows8)(src, ws, xf, yf, w, h, out, ds);
    else if (w == 4)
        HWY_DYNAMIC_DISPATCH(LumaRows4)(src, ws, xf, yf, w, h, out, ds);
    else
        luma_block_scalar(src, ws, xf, yf, w, h, out, ds);
}

void luma_block_average(const std::uint8_t* src, std::size_t ws, std::uint32_t xf, std::uint32_t yf, std::size_t w,
                        std::size_t h, std::uint8_t* out, std::size_t ds) {
    if (w == 16)
        HWY_DYNAMIC_DISPATCH(LumaAverageRows16)(src, ws, xf, yf, w, h, out, ds);
    else if (w == 8)
        HWY_DYNAMIC_DISPATCH(LumaAverageRows8)(src, ws, xf, yf, w, h, out, ds);
    else if (w == 4)
        HWY_DYNAMIC_DISPATCH(LumaAverageRows4)(src, ws, xf, yf, w, h, out, ds);
    else
        luma_block_average_scalar(src, ws, xf, yf, w, h, out, ds);
}

}  // namespace wavelark::video::h264_kernels
#endif
