// The vector form of the H.264 luma six-tap prediction: each of the
// interpolation's sample planes a block needs (b, h, j, m, s and the full
// samples) made a row at a time in 16-bit lanes (32-bit for j's second
// pass), then averaged where the position asks for two. Compiled once per
// instruction set and picked at run time.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "h264/inter_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <array>

#include "h264/inter_kernels.hpp"

HWY_BEFORE_NAMESPACE();
namespace wavelark::video::h264_kernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Horizontal sums a - 5b + 20c + 20d - 5e + f of one row from x: within
// -2550..10710, so 16-bit lanes hold them.
template <class D>
hn::Vec<D> taps_along(D d, const std::uint8_t* row) {
    const hn::Rebind<std::uint8_t, D> d8;
    const auto at = [&](int k) { return hn::PromoteTo(d, hn::LoadU(d8, row + k)); };
    const auto five = hn::Set(d, 5), twenty = hn::Set(d, 20);
    return hn::Sub(hn::Add(hn::Mul(hn::Add(at(2), at(3)), twenty), hn::Add(at(0), at(5))),
                   hn::Mul(hn::Add(at(1), at(4)), five));
}

// The same down a column: six rows ws apart.
template <class D>
hn::Vec<D> taps_down(D d, const std::uint8_t* top, std::size_t ws) {
    const hn::Rebind<std::uint8_t, D> d8;
    const auto at = [&](std::size_t k) { return hn::PromoteTo(d, hn::LoadU(d8, top + k * ws)); };
    const auto five = hn::Set(d, 5), twenty = hn::Set(d, 20);
    return hn::Sub(hn::Add(hn::Mul(hn::Add(at(2), at(3)), twenty), hn::Add(at(0), at(5))),
                   hn::Mul(hn::Add(at(1), at(4)), five));
}

template <std::size_t N>
void luma_rows(const std::uint8_t* src, std::size_t ws, std::uint32_t xf, std::uint32_t yf, std::size_t w,
               std::size_t h, std::uint8_t* out, std::size_t ds) {
    const hn::CappedTag<std::int16_t, N> d;
    const hn::Rebind<std::uint8_t, decltype(d)> d8;
    const hn::CappedTag<std::int32_t, N> d32;
    const hn::Rebind<std::int16_t, decltype(d32)> d16h;
    const hn::Rebind<std::uint8_t, decltype(d32)> d8h;
    const std::size_t lanes = hn::Lanes(d), lanes32 = hn::Lanes(d32);
    const auto r16 = hn::Set(d, 16);
    const bool need_j = (xf == 2 && yf != 0) || (yf == 2 && xf != 0);
    // j's first pass: the horizontal sums of window rows 0 .. h + 4.
    alignas(64) std::int16_t sums[21 * 16];
    if (need_j)
        for (std::size_t r = 0; r < h + 5; ++r)
            for (std::size_t x = 0; x < w; x += lanes) hn::StoreU(taps_along(d, src + r * ws + x), d, sums + 16 * r + x);
    // The samples a position takes: one plane, or two averaged.
    enum Plane { G, GRight, GBelow, B, S, H, M, J };
    Plane first = G, second = G;
    bool two = true;
    switch (yf * 4 + xf) {
        case 0: first = G, two = false; break;
        case 1: first = G, second = B; break;
        case 2: first = B, two = false; break;
        case 3: first = GRight, second = B; break;
        case 4: first = G, second = H; break;
        case 5: first = B, second = H; break;
        case 6: first = B, second = J; break;
        case 7: first = B, second = M; break;
        case 8: first = H, two = false; break;
        case 9: first = H, second = J; break;
        case 10: first = J, two = false; break;
        case 11: first = J, second = M; break;
        case 12: first = GBelow, second = H; break;
        case 13: first = H, second = S; break;
        case 14: first = J, second = S; break;
        default: first = M, second = S; break;
    }
    alignas(64) std::uint8_t row_a[16], row_b[16];
    const auto make = [&](Plane p, std::size_t y, std::uint8_t* row) {
        switch (p) {
            case G:
            case GRight:
            case GBelow: {
                const std::uint8_t* at = src + (y + 2 + (p == GBelow)) * ws + 2 + (p == GRight);
                for (std::size_t x = 0; x < w; x += lanes) hn::StoreU(hn::LoadU(d8, at + x), d8, row + x);
                return;
            }
            case B:
            case S: {
                const std::uint8_t* at = src + (y + 2 + (p == S)) * ws;
                for (std::size_t x = 0; x < w; x += lanes)
                    hn::StoreU(hn::DemoteTo(d8, hn::ShiftRight<5>(hn::Add(taps_along(d, at + x), r16))), d8, row + x);
                return;
            }
            case H:
            case M: {
                const std::uint8_t* at = src + y * ws + 2 + (p == M);
                for (std::size_t x = 0; x < w; x += lanes)
                    hn::StoreU(hn::DemoteTo(d8, hn::ShiftRight<5>(hn::Add(taps_down(d, at + x, ws), r16))), d8, row + x);
                return;
            }
            case J: {
                const auto five = hn::Set(d32, 5), twenty = hn::Set(d32, 20), r512 = hn::Set(d32, 512);
                for (std::size_t x = 0; x < w; x += lanes32) {
                    const auto at = [&](std::size_t k) {
                        return hn::PromoteTo(d32, hn::LoadU(d16h, sums + 16 * (y + k) + x));
                    };
                    const auto t = hn::Sub(hn::Add(hn::Mul(hn::Add(at(2), at(3)), twenty), hn::Add(at(0), at(5))),
                                           hn::Mul(hn::Add(at(1), at(4)), five));
                    hn::StoreU(hn::DemoteTo(d8h, hn::ShiftRight<10>(hn::Add(t, r512))), d8h, row + x);
                }
                return;
            }
        }
    };
    for (std::size_t y = 0; y < h; ++y) {
        std::uint8_t* o = out + y * ds;
        make(first, y, row_a);
        if (!two) {
            for (std::size_t x = 0; x < w; x += lanes) hn::StoreU(hn::LoadU(d8, row_a + x), d8, o + x);
            continue;
        }
        make(second, y, row_b);
        for (std::size_t x = 0; x < w; x += lanes)
            hn::StoreU(hn::AverageRound(hn::LoadU(d8, row_a + x), hn::LoadU(d8, row_b + x)), d8, o + x);
    }
}

void LumaRows16(const std::uint8_t* src, std::size_t ws, std::uint32_t xf, std::uint32_t yf, std::size_t w,
                std::size_t h, std::uint8_t* out, std::size_t ds) {
    luma_rows<16>(src, ws, xf, yf, w, h, out, ds);
}
void LumaRows8(const std::uint8_t* src, std::size_t ws, std::uint32_t xf, std::uint32_t yf, std::size_t w,
               std::size_t h, std::uint8_t* out, std::size_t ds) {
    luma_rows<8>(src, ws, xf, yf, w, h, out, ds);
}
void LumaRows4(const std::uint8_t* src, std::size_t ws, std::uint32_t xf, std::uint32_t yf, std::size_t w,
               std::size_t h, std::uint8_t* out, std::size_t ds) {
    luma_rows<4>(src, ws, xf, yf, w, h, out, ds);
}

}  // namespace wavelark::video::h264_kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace wavelark::video::h264_kernels {

HWY_EXPORT(LumaRows16);
HWY_EXPORT(LumaRows8);
HWY_EXPORT(LumaRows4);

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

}  // namespace wavelark::video::h264_kernels
#endif
