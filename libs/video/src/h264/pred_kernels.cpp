// The vector forms of the H.264 decoder's bi-prediction and weighted
// prediction, compiled once per instruction set and picked at run time.

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each enabled instruction set, so the code up to
// HWY_AFTER_NAMESPACE is compiled several times, each time in its own HWY_NAMESPACE. The path must
// keep naming this very file.
#define HWY_TARGET_INCLUDE "h264/pred_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/cache_control.h>
#include <hwy/highway.h>

#if HWY_ARCH_X86
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "h264/pred_kernels.hpp"

// Functions between this and HWY_AFTER_NAMESPACE are compiled with the current target's
// instructions enabled, so code that uses vector operations has to stay between the two.
HWY_BEFORE_NAMESPACE();
namespace wavelark::video::h264_kernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Up to N samples a step in 32-bit lanes, the scalar form's arithmetic; the
// demotion to bytes saturates, which is its clamp.
template <std::size_t N>
void weighted_rows(const std::uint8_t* a, std::size_t as, const std::uint8_t* b, std::size_t bs, const BlendWeights* k, std::size_t w,
                   std::size_t h, std::uint8_t* dst, std::size_t ds) {
    // N is a cap, not a promise: 128-bit vectors hold four 32-bit lanes, so a row of 16 takes four
    // steps there. Since lanes never exceeds N, a width that is a multiple of N is covered
    // exactly, with no load or store past the row.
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
            // The offset comes after the shift, as in the scalar form. Demotion then turns
            // negative values into 0 and values above 255 into 255.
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
    // With 128-bit vectors this gives eight lanes, so a row of 16 takes two steps where the 32-bit
    // form takes four.
    const hn::CappedTag<std::int16_t, N> d;
    const hn::Rebind<std::uint8_t, decltype(d)> d8;
    const std::size_t lanes = hn::Lanes(d);
    // The range test in weighted_block bounds the weights and the rounding, so these casts keep
    // their values. Calling this without that test could silently cut a weight short.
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

// The plain functions from here on fix the template's N, because the export tables further down
// need an ordinary function name for each entry. The number in the name is the lane cap, and w
// must be a multiple of it.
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

// Weights that fit signed bytes and sums that fit 16 bits (the caller
// checks), the offset folded into the rounding as offset << shift (exact:
// a whole multiple added before the arithmetic shift is offset after it).
// Each sample sits beside its partner from the other prediction, so one
// multiply-add of unsigned bytes by the signed weight pair makes
// a·w0 + b·w1; packing with unsigned saturation is the clamp. False where
// the instruction set lacks the byte multiply-add.
bool WeightedByteRows(const std::uint8_t* a, std::size_t as, const std::uint8_t* b, std::size_t bs, const BlendWeights* k,
                      std::size_t w, std::size_t h, std::uint8_t* dst, std::size_t ds) {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
    // w0 goes in the low byte and w1 in the high byte, matching the interleaving below, which puts
    // a's sample before b's. The masks matter for negative weights: without them the sign bits of
    // w0 = -1 would overwrite w1.
    const auto pair = static_cast<short>((k->w1 & 0xff) << 8 | (k->w0 & 0xff));
    // Multiplied rather than shifted because the offset may be negative. With round 32, shift 6
    // and offset -2 the bias is 32 - 128 = -96, and (s - 96) >> 6 equals ((s + 32) >> 6) - 2.
    const auto bias = static_cast<short>(k->round + k->offset * (1 << k->shift));
    // The shift is known only at run time, so it travels in a register for the sra forms that take
    // a count.
    const __m128i count = _mm_cvtsi32_si128(k->shift);
    const __m128i pair4 = _mm_set1_epi16(pair), bias4 = _mm_set1_epi16(bias);
    // Blends 16 samples of x and y: the low and high halves are interleaved and summed apart, then
    // the pack joins them in their first order. Narrower callers fill only part of the vectors and
    // ignore the rest of the result.
    const auto blend4 = [&](__m128i x, __m128i y) {
        // The operand order is fixed: maddubs reads its first argument as unsigned bytes and its
        // second as signed. It saturates at 16 bits, so the caller must already have ruled out
        // sums beyond that.
        const __m128i lo = _mm_maddubs_epi16(_mm_unpacklo_epi8(x, y), pair4);
        const __m128i hi = _mm_maddubs_epi16(_mm_unpackhi_epi8(x, y), pair4);
        return _mm_packus_epi16(_mm_sra_epi16(_mm_add_epi16(lo, bias4), count),
                                _mm_sra_epi16(_mm_add_epi16(hi, bias4), count));
    };
    const auto load16 = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const auto load8 = [](const std::uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
    // memcpy reads exactly four bytes at any alignment, so the last block of a row is not
    // overread.
    const auto load4 = [](const std::uint8_t* p) {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    };
    std::size_t y = 0;
    // Widest match first, since a multiple of 16 is also one of 8 and 4. In each branch y carries
    // on from the multi-row loop into the single-row loop, which finishes the remaining rows.
    if (w % 16 == 0) {
        // Two rows a step, one in each half.
        const __m256i pair8 = _mm256_set1_epi16(pair), bias8 = _mm256_set1_epi16(bias);
        // Row p fills the low 128 bits and the row s bytes further on the high 128 bits.
        const auto two = [&](const std::uint8_t* p, std::size_t s) {
            return _mm256_inserti128_si256(_mm256_castsi128_si256(load16(p)), load16(p + s), 1);
        };
        for (; y + 2 <= h; y += 2)
            for (std::size_t x = 0; x < w; x += 16) {
                const __m256i va = two(a + y * as + x, as), vb = two(b + y * bs + x, bs);
                // The 256-bit unpack and pack both work within each 128-bit half, so the two rows
                // never mix and no permute is needed to restore the order.
                const __m256i lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(va, vb), pair8);
                const __m256i hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(va, vb), pair8);
                const __m256i out = _mm256_packus_epi16(_mm256_sra_epi16(_mm256_add_epi16(lo, bias8), count),
                                                        _mm256_sra_epi16(_mm256_add_epi16(hi, bias8), count));
                std::uint8_t* o = dst + y * ds + x;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(out));
                // The high half is the second row, so it goes one destination stride further down.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + ds), _mm256_extracti128_si256(out, 1));
            }
        // Runs once when h is odd, and not at all otherwise.
        for (; y < h; ++y)
            for (std::size_t x = 0; x < w; x += 16)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * ds + x),
                                 blend4(load16(a + y * as + x), load16(b + y * bs + x)));
    } else if (w % 8 == 0) {
        // Two rows a step, one in each half.
        const auto two = [&](const std::uint8_t* p, std::size_t s) { return _mm_unpacklo_epi64(load8(p), load8(p + s)); };
        for (; y + 2 <= h; y += 2)
            for (std::size_t x = 0; x < w; x += 8) {
                const __m128i out = blend4(two(a + y * as + x, as), two(b + y * bs + x, bs));
                std::uint8_t* o = dst + y * ds + x;
                _mm_storel_epi64(reinterpret_cast<__m128i*>(o), out);
                // The second row's eight bytes sit in the upper half and are moved down, because
                // the store writes only the low eight.
                _mm_storel_epi64(reinterpret_cast<__m128i*>(o + ds), _mm_unpackhi_epi64(out, out));
            }
        // load8 zeroes the upper eight bytes; their blended values are never stored.
        for (; y < h; ++y)
            for (std::size_t x = 0; x < w; x += 8)
                _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * ds + x),
                                 blend4(load8(a + y * as + x), load8(b + y * bs + x)));
    } else if (w % 4 == 0) {
        // Four rows a step, then one at a time.
        const auto store4 = [](std::uint8_t* p, std::int32_t v) { std::memcpy(p, &v, 4); };
        for (; y + 4 <= h; y += 4)
            for (std::size_t x = 0; x < w; x += 4) {
                const std::uint8_t *pa = a + y * as + x, *pb = b + y * bs + x;
                // Each 32-bit lane holds four samples of one row, lane 0 the first row and lane 3
                // the fourth. The stores below take the lanes apart in the same order.
                const __m128i out = blend4(
                    _mm_setr_epi32(load4(pa), load4(pa + as), load4(pa + 2 * as), load4(pa + 3 * as)),
                    _mm_setr_epi32(load4(pb), load4(pb + bs), load4(pb + 2 * bs), load4(pb + 3 * bs)));
                std::uint8_t* o = dst + y * ds + x;
                store4(o, _mm_cvtsi128_si32(out));
                store4(o + ds, _mm_extract_epi32(out, 1));
                store4(o + 2 * ds, _mm_extract_epi32(out, 2));
                store4(o + 3 * ds, _mm_extract_epi32(out, 3));
            }
        // Handles the up to three rows left when h is not a multiple of 4.
        for (; y < h; ++y)
            for (std::size_t x = 0; x < w; x += 4)
                store4(dst + y * ds + x, _mm_cvtsi128_si32(blend4(_mm_cvtsi32_si128(load4(a + y * as + x)),
                                                                  _mm_cvtsi32_si128(load4(b + y * bs + x)))));
    } else {
        // Nothing has been written to dst at this point, so the caller can start over with another
        // kernel.
        return false;
    }
    return true;
#else
    (void)a, (void)as, (void)b, (void)bs, (void)k, (void)w, (void)h, (void)dst, (void)ds;
    // Sends weighted_block on to the lane kernels on targets below AVX2 and on other
    // architectures.
    return false;
#endif
}

// AverageRound computes (a + b + 1) >> 1 for each byte without widening, so a step handles up to N
// samples directly in byte lanes. As above, w must be a multiple of N.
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

// Each export builds a table with one entry per compiled target, and HWY_DYNAMIC_DISPATCH picks
// the entry that suits the running CPU. The tables and the functions below must exist once only,
// hence the HWY_ONCE block. A new kernel needs a line here before it can be dispatched.
HWY_EXPORT(WeightedRows16);
HWY_EXPORT(WeightedRows8);
HWY_EXPORT(WeightedRows4);
HWY_EXPORT(WeightedRowsNarrow16);
HWY_EXPORT(WeightedRowsNarrow8);
HWY_EXPORT(WeightedRowsNarrow4);
HWY_EXPORT(WeightedByteRows);
HWY_EXPORT(AverageRows16);
HWY_EXPORT(AverageRows8);
HWY_EXPORT(AverageRows4);

// The arithmetic that the vector forms have to match, one sample at a time in int. It takes any
// width, so weighted_block also falls back to it for widths that are not a multiple of 4.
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

// Tries the cheapest exact method first: the plain average, then byte weights, 16-bit lanes,
// 32-bit lanes and last the scalar loop. The choice depends only on the weights, the width and the
// CPU, and is meant to change speed, not samples.
void weighted_block(const std::uint8_t* a, std::size_t as, const std::uint8_t* b, std::size_t bs, const BlendWeights& k, std::size_t w,
                    std::size_t h, std::uint8_t* dst, std::size_t ds) {
    // A prediction read straight from a picture (rows wider than any
    // block): the line after its rows is asked for, which the blocks to the
    // right read next when they move alike.
    for (const auto& [p, s] : {std::pair{a, as}, std::pair{b, bs}})
        if (s >= 64)
            for (std::size_t y = 0; y < h; ++y)
                hwy::Prefetch(reinterpret_cast<const std::uint8_t*>(reinterpret_cast<std::uintptr_t>(p + y * s) + 64));
    // Equal weights that halve the sum with its rounding, no offset (the
    // implicit weights of a picture midway between its references): the
    // rounded average, exactly.
    if (k.w0 == k.w1 && k.offset == 0 && k.shift >= 1 && k.shift <= 30 && k.w0 == 1 << (k.shift - 1) &&
        k.round == 1 << (k.shift - 1)) {
        // For w0 = w1 = 32, round 32 and shift 6, samples 10 and 13 give (320 + 416 + 32) >> 6 =
        // 12, the same as (10 + 13 + 1) >> 1.
        average_block(a, as, b, bs, w, h, dst, ds);
        return;
    }
    // Steps as wide as the row allows (and the lanes hold), so no load
    // reaches past the row; 16-bit lanes where every sum fits them (the
    // offset is added after the shift, so it cannot leave them).
    const std::int64_t high = 255 * (std::int64_t{std::max(k.w0, 0)} + std::max(k.w1, 0)) + k.round;
    // The extremes put 255 under the weights of one sign and 0 under the others. Weights 128 and
    // -64 with round 32 give high = 32672 and low = -16288, so both fit 16 bits. The 64-bit type
    // keeps the test itself from overflowing.
    const std::int64_t low = 255 * (std::int64_t{std::min(k.w0, 0)} + std::min(k.w1, 0)) + k.round;
    const bool narrow = high <= 32767 && low >= -32768 && k.shift >= 0 && k.shift <= 15 &&
                        (high >> k.shift) + k.offset <= 32767 && (low >> k.shift) + k.offset >= -32768;
    // Byte weights, with the offset folded into the rounding where every
    // sum (before and after it) still fits 16 bits.
    if (narrow && w % 4 == 0 && k.w0 >= -128 && k.w0 <= 127 && k.w1 >= -128 && k.w1 <= 127 && k.round >= 0) {
        // narrow has already limited the shift to 0 through 15, so this shift is well defined.
        const std::int64_t bias = k.round + std::int64_t{k.offset} * (std::int64_t{1} << k.shift);
        // The sums before any rounding, as the byte multiply-add produces them. Only bottom is
        // tested on its own: round is not negative here, so top cannot exceed high, which already
        // fits.
        const std::int64_t top = high - k.round, bottom = low - k.round;
        // The kernel call stands last so that it runs only when every range holds. True means dst
        // is complete; false falls through to the lane kernels. A weight of 128 never gets here,
        // as it does not fit a signed byte, and uses 16-bit lanes instead.
        if (bottom >= -32768 && bias >= -32768 && bias <= 32767 && top + bias <= 32767 && bottom + bias >= -32768 &&
            HWY_DYNAMIC_DISPATCH(WeightedByteRows)(a, as, b, bs, &k, w, h, dst, ds))
            return;
    }
    // The widest kernel that divides the width wins: a width of 24 is no multiple of 16, so it
    // goes to the 8 form, while a width of 2 ends in the scalar loop.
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

// The sum is formed in int, so 255 + 255 + 1 = 511 does not wrap and halves to 255. No clamp is
// needed.
void average_block_scalar(const std::uint8_t* a, std::size_t as, const std::uint8_t* b, std::size_t bs, std::size_t w, std::size_t h,
                          std::uint8_t* dst, std::size_t ds) {
    for (std::size_t y = 0; y < h; ++y) {
        std::uint8_t* o = dst + y * ds;
        for (std::size_t x = 0; x < w; ++x) o[x] = static_cast<std::uint8_t>((a[y * as + x] + b[y * bs + x] + 1) >> 1);
    }
}

void average_block(const std::uint8_t* a, std::size_t as, const std::uint8_t* b, std::size_t bs, std::size_t w, std::size_t h,
                   std::uint8_t* dst, std::size_t ds) {
    // Same width rule as in weighted_block; the scalar form takes the widths that are not a
    // multiple of 4.
    if (w % 16 == 0)
        HWY_DYNAMIC_DISPATCH(AverageRows16)(a, as, b, bs, w, h, dst, ds);
    else if (w % 8 == 0)
        HWY_DYNAMIC_DISPATCH(AverageRows8)(a, as, b, bs, w, h, dst, ds);
    else if (w % 4 == 0)
        HWY_DYNAMIC_DISPATCH(AverageRows4)(a, as, b, bs, w, h, dst, ds);
    else
        average_block_scalar(a, as, b, bs, w, h, dst, ds);
}

// The overloads from here on serve predictions that share one stride: ps is passed on for both a
// and b, and the work is left to the two-stride forms.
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
