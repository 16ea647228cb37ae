// The vector forms of intra prediction, compiled once per instruction set
// and picked at run time. Integer arithmetic in lanes wide enough for every
// intermediate, so each result is the scalar form's.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "h264/intra_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>

#include "h264/intra_kernels.hpp"

HWY_BEFORE_NAMESPACE();
namespace wavelark::video::h264_kernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Each row is the one above plus c; the saturating narrowing is Clip1.
template <std::size_t N>
void plane_rows(std::int32_t a, std::int32_t b, std::int32_t c, std::uint8_t* dst, std::size_t ds) {
    const hn::CappedTag<std::int16_t, N> d16;
    const hn::Rebind<std::uint8_t, decltype(d16)> d8;
    const std::size_t lanes = hn::Lanes(d16);
    constexpr std::int32_t c0 = static_cast<std::int32_t>(N) / 2 - 1;
    const auto vb = hn::Set(d16, static_cast<std::int16_t>(b));
    const auto vc = hn::Set(d16, static_cast<std::int16_t>(c));
    const auto start = hn::Set(d16, static_cast<std::int16_t>(a + 16 - c * c0));
    for (std::size_t x = 0; x < N; x += lanes) {
        const auto dx = hn::Sub(hn::Iota(d16, static_cast<std::int16_t>(x)), hn::Set(d16, static_cast<std::int16_t>(c0)));
        auto row = hn::Add(start, hn::Mul(vb, dx));
        for (std::size_t y = 0; y < N; ++y) {
            hn::StoreU(hn::DemoteTo(d8, hn::ShiftRight<5>(row)), d8, dst + y * ds + x);
            row = hn::Add(row, vc);
        }
    }
}

void PlaneRows16(std::int32_t a, std::int32_t b, std::int32_t c, std::uint8_t* dst, std::size_t ds) {
    plane_rows<16>(a, b, c, dst, ds);
}

void PlaneRows8(std::int32_t a, std::int32_t b, std::int32_t c, std::uint8_t* dst, std::size_t ds) {
    plane_rows<8>(a, b, c, dst, ds);
}

// Lanes of 16 bits from three loads at -1, 0 and +1, eight at a time (the
// runs are 13 or 25 samples); the last vector overlaps the one before
// rather than leaving samples to a scalar tail.
void Smooth3(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    const hn::CappedTag<std::int16_t, 8> d16;
    const hn::Rebind<std::uint8_t, decltype(d16)> d8;
    const std::size_t lanes = hn::Lanes(d16);
    const auto two = hn::Set(d16, 2);
    auto at = [&](std::size_t i) {
        const auto l = hn::PromoteTo(d16, hn::LoadU(d8, in + i - 1));
        const auto m = hn::PromoteTo(d16, hn::LoadU(d8, in + i));
        const auto r = hn::PromoteTo(d16, hn::LoadU(d8, in + i + 1));
        const auto sum = hn::Add(hn::Add(hn::Add(l, r), hn::Add(m, m)), two);
        hn::StoreU(hn::DemoteTo(d8, hn::ShiftRight<2>(sum)), d8, out + i);
    };
    if (n < lanes + 2) {
        for (std::size_t i = 1; i + 1 < n; ++i) out[i] = static_cast<std::uint8_t>((in[i - 1] + 2 * in[i] + in[i + 1] + 2) >> 2);
        return;
    }
    std::size_t i = 1;
    for (; i + lanes + 1 <= n; i += lanes) at(i);
    if (i + 1 < n) at(n - 1 - lanes);
}

}  // namespace wavelark::video::h264_kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace wavelark::video::h264_kernels {

HWY_EXPORT(PlaneRows16);
HWY_EXPORT(PlaneRows8);
HWY_EXPORT(Smooth3);

void plane_block_scalar(std::int32_t a, std::int32_t b, std::int32_t c, std::size_t n, std::uint8_t* dst,
                        std::size_t stride) {
    const auto c0 = static_cast<std::int32_t>(n / 2) - 1;
    for (std::size_t y = 0; y < n; ++y)
        for (std::size_t x = 0; x < n; ++x) {
            const std::int32_t v =
                (a + b * (static_cast<std::int32_t>(x) - c0) + c * (static_cast<std::int32_t>(y) - c0) + 16) >> 5;
            dst[y * stride + x] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
        }
}

void plane_block(std::int32_t a, std::int32_t b, std::int32_t c, std::size_t n, std::uint8_t* dst,
                 std::size_t stride) {
    if (n == 16)
        HWY_DYNAMIC_DISPATCH(PlaneRows16)(a, b, c, dst, stride);
    else if (n == 8)
        HWY_DYNAMIC_DISPATCH(PlaneRows8)(a, b, c, dst, stride);
    else
        plane_block_scalar(a, b, c, n, dst, stride);
}

void smooth3_scalar(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    for (std::size_t i = 1; i + 1 < n; ++i) out[i] = static_cast<std::uint8_t>((in[i - 1] + 2 * in[i] + in[i + 1] + 2) >> 2);
}

void smooth3(const std::uint8_t* in, std::size_t n, std::uint8_t* out) { HWY_DYNAMIC_DISPATCH(Smooth3)(in, n, out); }

}  // namespace wavelark::video::h264_kernels
#endif
