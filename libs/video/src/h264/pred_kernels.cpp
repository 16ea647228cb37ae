// The vector forms of the H.264 decoder's bi-prediction and weighted
// prediction, compiled once per instruction set and picked at run time.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "h264/pred_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>

#include "h264/pred_kernels.hpp"

HWY_BEFORE_NAMESPACE();
namespace wavelark::video::h264_kernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Up to N samples a step in 32-bit lanes, the scalar form's arithmetic; the
// demotion to bytes saturates, which is its clamp.
template <std::size_t N>
void weighted_rows(const std::uint8_t* a, std::size_t as, const std::uint8_t* b, std::size_t bs, const BlendWeights* k, std::size_t w,
                   std::size_t h, std::uint8_t* dst, std::size_t ds) {
    const hn::CappedTag<std::int32_t, N> d;
    const hn::Rebind<std::uint8_t, decltype(d)> d8;
    const std::size_t lanes = hn::Lanes(d);
    const auto w0 = hn::Set(d, k->w0), w1 = hn::Set(d, k->w1), round = hn::Set(d, k->round),
               offset = hn::Set(d, k->offset);
    const int shift = k->shift;
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* pa = a + y * as;
        const std::uint8_t* pb = b + y * bs;
        std::uint8_t* o = dst + y * ds;
        for (std::size_t x = 0; x < w; x += lanes) {
            const auto va = hn::PromoteTo(d, hn::LoadU(d8, pa + x)), vb = hn::PromoteTo(d, hn::LoadU(d8, pb + x));
            const auto sum = hn::Add(hn::Add(hn::Mul(va, w0), hn::Mul(vb, w1)), round);
            hn::StoreU(hn::DemoteTo(d8, hn::Add(hn::ShiftRightSame(sum, shift), offset)), d8, o + x);
        }
    }
}

// The same in 16-bit lanes, twice as many a step, for weights whose sums
// stay within 16 bits (the caller checks): every implicit weight pair and
// every single list.
template <std::size_t N>
void weighted_rows_narrow(const std::uint8_t* a, std::size_t as, const std::uint8_t* b, std::size_t bs, const BlendWeights* k,
                          std::size_t w, std::size_t h, std::uint8_t* dst, std::size_t ds) {
    const hn::CappedTag<std::int16_t, N> d;
    const hn::Rebind<std::uint8_t, decltype(d)> d8;
    const std::size_t lanes = hn::Lanes(d);
    const auto w0 = hn::Set(d, static_cast<std::int16_t>(k->w0)), w1 = hn::Set(d, static_cast<std::int16_t>(k->w1));
    const auto round = hn::Set(d, static_cast<std::int16_t>(k->round)), offset = hn::Set(d, static_cast<std::int16_t>(k->offset));
    const int shift = k->shift;
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* pa = a + y * as;
        const std::uint8_t* pb = b + y * bs;
        std::uint8_t* o = dst + y * ds;
        for (std::size_t x = 0; x < w; x += lanes) {
            const auto va = hn::PromoteTo(d, hn::LoadU(d8, pa + x)), vb = hn::PromoteTo(d, hn::LoadU(d8, pb + x));
            const auto sum = hn::Add(hn::Add(hn::Mul(va, w0), hn::Mul(vb, w1)), round);
            hn::StoreU(hn::DemoteTo(d8, hn::Add(hn::ShiftRightSame(sum, shift), offset)), d8, o + x);
        }
    }
}

void WeightedRowsNarrow16(const std::uint8_t* a, std::size_t as, const std::uint8_t* b, std::size_t bs, const BlendWeights* k,
                          std::size_t w, std::size_t h, std::uint8_t* dst, std::size_t ds) {
    weighted_rows_narrow<16>(a, as, b, bs, k, w, h, dst, ds);
}

void WeightedRowsNarrow8(const std::uint8_t* a, std::size_t as, const std::uint8_t* b, std::size_t bs, const BlendWeights* k,
                         std::size_t w, std::size_t h, std::uint8_t* dst, std::size_t ds) {
    weighted_rows_narrow<8>(a, as, b, bs, k, w, h, dst, ds);
}

void WeightedRowsNarrow4(const std::uint8_t* a, std::size_t as, const std::uint8_t* b, std::size_t bs, const BlendWeights* k,
                         std::size_t w, std::size_t h, std::uint8_t* dst, std::size_t ds) {
    weighted_rows_narrow<4>(a, as, b, bs, k, w, h, dst, ds);
}

void WeightedRows16(const std::uint8_t* a, std::size_t as, const std::uint8_t* b, std::size_t bs, const BlendWeights* k, std::size_t w,
                    std::size_t h, std::uint8_t* dst, std::size_t ds) {
    weighted_rows<16>(a, as, b, bs, k, w, h, dst, ds);
}

void WeightedRows8(const std::uint8_t* a, std::size_t as, const std::uint8_t* b, std::size_t bs, const BlendWeights* k, std::size_t w,
                   std::size_t h, std::uint8_t* dst, std::size_t ds) {
    weighted_rows<8>(a, as, b, bs, k, w, h, dst, ds);
}

void WeightedRows4(const std::uint8_t* a, std::size_t as, const std::uint8_t* b, std::size_t bs, const BlendWeights* k, std::size_t w,
                   std::size_t h, std::uint8_t* dst, std::size_t ds) {
    weighted_rows<4>(a, as, b, bs, k, w, h, dst, ds);
}

template <std::size_t N>
void average_rows(const std::uint8_t* a, std::size_t as, const std::uint8_t* b, std::size_t bs, std::size_t w, std::size_t h,
                  std::uint8_t* dst, std::size_t ds) {
    const hn::CappedTag<std::uint8_t, N> d8;
    const std::size_t lanes = hn::Lanes(d8);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; x += lanes)
            hn::StoreU(hn::AverageRound(hn::LoadU(d8, a + y * as + x), hn::LoadU(d8, b + y * bs + x)), d8,
                       dst + y * ds + x);
}

void AverageRows16(const std::uint8_t* a, std::size_t as, const std::uint8_t* b, std::size_t bs, std::size_t w, std::size_t h,
                   std::uint8_t* dst, std::size_t ds) {
    average_rows<16>(a, as, b, bs, w, h, dst, ds);
}

void AverageRows8(const std::uint8_t* a, std::size_t as, const std::uint8_t* b, std::size_t bs, std::size_t w, std::size_t h,
                  std::uint8_t* dst, std::size_t ds) {
    average_rows<8>(a, as, b, bs, w, h, dst, ds);
}

void AverageRows4(const std::uint8_t* a, std::size_t as, const std::uint8_t* b, std::size_t bs, std::size_t w, std::size_t h,
                  std::uint8_t* dst, std::size_t ds) {
    average_rows<4>(a, as, b, bs, w, h, dst, ds);
}

}  // namespace wavelark::video::h264_kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace wavelark::video::h264_kernels {

HWY_EXPORT(WeightedRows16);
HWY_EXPORT(WeightedRows8);
HWY_EXPORT(WeightedRows4);
HWY_EXPORT(WeightedRowsNarrow16);
HWY_EXPORT(WeightedRowsNarrow8);
HWY_EXPORT(WeightedRowsNarrow4);
HWY_EXPORT(AverageRows16);
HWY_EXPORT(AverageRows8);
HWY_EXPORT(AverageRows4);

void weighted_block_scalar(const std::uint8_t* a, std::size_t as, const std::uint8_t* b, std::size_t bs, const BlendWeights& k,
                           std::size_t w, std::size_t h, std::uint8_t* dst, std::size_t ds) {
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* pa = a + y * as;
        const std::uint8_t* pb = b + y * bs;
        std::uint8_t* o = dst + y * ds;
        for (std::size_t x = 0; x < w; ++x)
            o[x] = static_cast<std::uint8_t>(
                std::clamp(((pa[x] * k.w0 + pb[x] * k.w1 + k.round) >> k.shift) + k.offset, 0, 255));
    }
}

void weighted_block(const std::uint8_t* a, std::size_t as, const std::uint8_t* b, std::size_t bs, const BlendWeights& k, std::size_t w,
                    std::size_t h, std::uint8_t* dst, std::size_t ds) {
    // Equal weights that halve the sum with its rounding, no offset (the
    // implicit weights of a picture midway between its references): the
    // rounded average, exactly.
    if (k.w0 == k.w1 && k.offset == 0 && k.shift >= 1 && k.shift <= 30 && k.w0 == 1 << (k.shift - 1) &&
        k.round == 1 << (k.shift - 1)) {
        average_block(a, as, b, bs, w, h, dst, ds);
        return;
    }
    // Steps as wide as the row allows (and the lanes hold), so no load
    // reaches past the row; 16-bit lanes where every sum fits them (the
    // offset is added after the shift, so it cannot leave them).
    const std::int64_t high = 255 * (std::int64_t{std::max(k.w0, 0)} + std::max(k.w1, 0)) + k.round;
    const std::int64_t low = 255 * (std::int64_t{std::min(k.w0, 0)} + std::min(k.w1, 0)) + k.round;
    const bool narrow = high <= 32767 && low >= -32768 && k.shift >= 0 && k.shift <= 15 &&
                        (high >> k.shift) + k.offset <= 32767 && (low >> k.shift) + k.offset >= -32768;
    if (narrow && w % 16 == 0)
        HWY_DYNAMIC_DISPATCH(WeightedRowsNarrow16)(a, as, b, bs, &k, w, h, dst, ds);
    else if (narrow && w % 8 == 0)
        HWY_DYNAMIC_DISPATCH(WeightedRowsNarrow8)(a, as, b, bs, &k, w, h, dst, ds);
    else if (narrow && w % 4 == 0)
        HWY_DYNAMIC_DISPATCH(WeightedRowsNarrow4)(a, as, b, bs, &k, w, h, dst, ds);
    else if (w % 16 == 0)
        HWY_DYNAMIC_DISPATCH(WeightedRows16)(a, as, b, bs, &k, w, h, dst, ds);
    else if (w % 8 == 0)
        HWY_DYNAMIC_DISPATCH(WeightedRows8)(a, as, b, bs, &k, w, h, dst, ds);
    else if (w % 4 == 0)
        HWY_DYNAMIC_DISPATCH(WeightedRows4)(a, as, b, bs, &k, w, h, dst, ds);
    else
        weighted_block_scalar(a, as, b, bs, k, w, h, dst, ds);
}

void average_block_scalar(const std::uint8_t* a, std::size_t as, const std::uint8_t* b, std::size_t bs, std::size_t w, std::size_t h,
                          std::uint8_t* dst, std::size_t ds) {
    for (std::size_t y = 0; y < h; ++y) {
        std::uint8_t* o = dst + y * ds;
        for (std::size_t x = 0; x < w; ++x) o[x] = static_cast<std::uint8_t>((a[y * as + x] + b[y * bs + x] + 1) >> 1);
    }
}

void average_block(const std::uint8_t* a, std::size_t as, const std::uint8_t* b, std::size_t bs, std::size_t w, std::size_t h,
                   std::uint8_t* dst, std::size_t ds) {
    if (w % 16 == 0)
        HWY_DYNAMIC_DISPATCH(AverageRows16)(a, as, b, bs, w, h, dst, ds);
    else if (w % 8 == 0)
        HWY_DYNAMIC_DISPATCH(AverageRows8)(a, as, b, bs, w, h, dst, ds);
    else if (w % 4 == 0)
        HWY_DYNAMIC_DISPATCH(AverageRows4)(a, as, b, bs, w, h, dst, ds);
    else
        average_block_scalar(a, as, b, bs, w, h, dst, ds);
}

void weighted_block_scalar(const std::uint8_t* a, const std::uint8_t* b, std::size_t ps, const BlendWeights& k,
                           std::size_t w, std::size_t h, std::uint8_t* dst, std::size_t ds) {
    weighted_block_scalar(a, ps, b, ps, k, w, h, dst, ds);
}
void weighted_block(const std::uint8_t* a, const std::uint8_t* b, std::size_t ps, const BlendWeights& k, std::size_t w,
                    std::size_t h, std::uint8_t* dst, std::size_t ds) {
    weighted_block(a, ps, b, ps, k, w, h, dst, ds);
}
void average_block_scalar(const std::uint8_t* a, const std::uint8_t* b, std::size_t ps, std::size_t w, std::size_t h,
                          std::uint8_t* dst, std::size_t ds) {
    average_block_scalar(a, ps, b, ps, w, h, dst, ds);
}
void average_block(const std::uint8_t* a, const std::uint8_t* b, std::size_t ps, std::size_t w, std::size_t h,
                   std::uint8_t* dst, std::size_t ds) {
    average_block(a, ps, b, ps, w, h, dst, ds);
}

}  // namespace wavelark::video::h264_kernels
#endif
