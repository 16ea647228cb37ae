// The vector forms of the H.264 decoder's hot loops, compiled once per
// instruction set and picked at run time. Integer arithmetic in lanes wide
// enough for every intermediate, so each result is the scalar form's.

#undef HWY_TARGET_INCLUDE
// Highway's foreach_target.h includes the file named here again for each enabled instruction set,
// so the code between the BEFORE and AFTER markers is compiled several times, each in its own
// HWY_NAMESPACE. The path must follow this file if it is moved. The part under HWY_ONCE is
// compiled a single time and holds the plain functions callers use.
#define HWY_TARGET_INCLUDE "h264/kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#if HWY_ARCH_X86
#include <immintrin.h>
#endif

#include <utility>

#include "h264/kernels.hpp"

// From here to HWY_AFTER_NAMESPACE the compiler may emit instructions of the current target, so
// code that must run before the processor has been checked belongs under HWY_ONCE instead.
HWY_BEFORE_NAMESPACE();
namespace wavelark::video::h264_kernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Rows of N samples: each load takes N bytes at A and N at B = A + 1, the
// w + 1 samples the window guarantees per row. Products stay below
// 64 × 255 + 32, within 16-bit lanes.
template <std::size_t N, bool Average = false>
void chroma_rows(const std::uint8_t* src, std::size_t ws, const ChromaWeights* k, std::size_t h, std::uint8_t* dst,
                 std::size_t ds) {
    // At most N lanes, fewer where the target's vectors are shorter; the x loop then covers the
    // row in vertical strips. The lane count is a power of two, as N is, so the strips end exactly
    // at N and neither loads nor stores pass the block.
    const hn::CappedTag<std::uint8_t, N> d8;
    const hn::Rebind<std::int16_t, decltype(d8)> d16;
    const std::size_t lanes = hn::Lanes(d8);
    const auto a = hn::Set(d16, k->a), b = hn::Set(d16, k->b), c = hn::Set(d16, k->c), d = hn::Set(d16, k->d);
    const auto round = hn::Set(d16, 32);
    for (std::size_t x = 0; x < N; x += lanes) {
        const std::uint8_t* r0 = src + x;
        // The row above is loaded once before the loop and afterwards carried over from the
        // previous step, so every window row is loaded and widened a single time per strip.
        auto top = hn::PromoteTo(d16, hn::LoadU(d8, r0));
        auto top_right = hn::PromoteTo(d16, hn::LoadU(d8, r0 + 1));
        for (std::size_t y = 0; y < h; ++y) {
            const std::uint8_t* r1 = r0 + (y + 1) * ws;
            const auto bottom = hn::PromoteTo(d16, hn::LoadU(d8, r1));
            const auto bottom_right = hn::PromoteTo(d16, hn::LoadU(d8, r1 + 1));
            // With weights 24, 8, 24, 8 and samples 100, 120, 100, 140 the products add up to
            // 6880; with 32 added and shifted by 6 the result is 108.
            const auto sum = hn::Add(
                hn::Add(hn::Add(hn::Add(hn::Mul(a, top), hn::Mul(b, top_right)), hn::Mul(c, bottom)),
                        hn::Mul(d, bottom_right)),
                round);
            // Weights summing to 64 keep the result within (64 × 255 + 32) >> 6 = 255, so the
            // narrowing never has to clip.
            auto out = hn::DemoteTo(d8, hn::ShiftRight<6>(sum));
            // The destination must already hold the first prediction. A new 108 over a stored 111
            // gives (108 + 111 + 1) >> 1 = 110.
            if constexpr (Average) out = hn::AverageRound(out, hn::LoadU(d8, dst + y * ds + x));
            hn::StoreU(out, d8, dst + y * ds + x);
            // This row's bottom samples are the next row's top ones; both registers must move on
            // together, or A and B would come from different rows.
            top = bottom;
            top_right = bottom_right;
        }
    }
}

// Named, non-template wrappers like this one fix the width and the averaging, because HWY_EXPORT
// below builds its tables from function names.
void ChromaRows8(const std::uint8_t* src, std::size_t ws, const ChromaWeights* k, std::size_t h, std::uint8_t* dst,
                 std::size_t ds) {
    chroma_rows<8>(src, ws, k, h, dst, ds);
}

void ChromaRows4(const std::uint8_t* src, std::size_t ws, const ChromaWeights* k, std::size_t h, std::uint8_t* dst,
                 std::size_t ds) {
    chroma_rows<4>(src, ws, k, h, dst, ds);
}

void ChromaAverageRows8(const std::uint8_t* src, std::size_t ws, const ChromaWeights* k, std::size_t h, std::uint8_t* dst,
                        std::size_t ds) {
    chroma_rows<8, true>(src, ws, k, h, dst, ds);
}

void ChromaAverageRows4(const std::uint8_t* src, std::size_t ws, const ChromaWeights* k, std::size_t h, std::uint8_t* dst,
                        std::size_t ds) {
    chroma_rows<4, true>(src, ws, k, h, dst, ds);
}

#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
// Rows of 8 as byte pairs (each sample beside its right neighbour), Cb in
// the lower half and Cr in the upper, so that one multiply-add of unsigned
// bytes by signed byte weights makes a·A + b·B: the weights (at most 64) and
// each sum (at most 64 × 255) fit its lanes without saturating.
template <bool Average>
void chroma_pair_rows8_pairs(const std::uint8_t* cb, const std::uint8_t* cr, std::size_t ws, const ChromaWeights* k,
                             std::size_t h, std::uint8_t* cb_dst, std::uint8_t* cr_dst, std::size_t ds) {
    // Puts the first weight in the low byte and the second in the high byte of every 16-bit lane,
    // so 24 and 8 become 0x0818. The OR relies on the weights being non-negative: a negative first
    // weight would spread its sign bits over the second.
    const auto weights = [](std::int16_t first, std::int16_t second) {
        return _mm256_set1_epi16(static_cast<short>(second << 8 | first));
    };
    const __m256i ab = weights(k->a, k->b), cd = weights(k->c, k->d), round = _mm256_set1_epi16(32);
    const auto low = [](const std::uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
    const auto both = [](__m128i lower, __m128i upper) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(lower), upper, 1);
    };
    const auto row = [&](std::size_t y) {
        const std::uint8_t *b = cb + y * ws, *r = cr + y * ws;
        // Interleaving p0..p7 with p1..p8 gives p0 p1, p1 p2 and so on, the left sample in the low
        // byte to meet the weight placed there. Nine bytes of the plane's row are touched, the w +
        // 1 the window has.
        return both(_mm_unpacklo_epi8(low(b), low(b + 1)), _mm_unpacklo_epi8(low(r), low(r + 1)));
    };
    __m256i top = row(0);
    for (std::size_t y = 0; y < h; ++y) {
        const __m256i bottom = row(y + 1);
        // The total is at most 64 × 255 + 32 = 16352 and never negative, so plain 16-bit adds and
        // a logical shift are enough.
        const __m256i sum = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(top, ab), _mm256_maddubs_epi16(bottom, cd)), round), 6);
        // Each half's eight results in its low eight bytes.
        __m256i out = _mm256_packus_epi16(sum, sum);
        // The pack works within each 128-bit half, so Cb stays low and Cr high; the stored samples
        // are loaded into the same halves to line up with it.
        if constexpr (Average) out = _mm256_avg_epu8(out, both(low(cb_dst + y * ds), low(cr_dst + y * ds)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb_dst + y * ds), _mm256_castsi256_si128(out));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr_dst + y * ds), _mm256_extracti128_si256(out, 1));
        top = bottom;
    }
}
#endif

// Both chroma planes of a block at once where one vector holds a row of
// each (N samples of Cb in the lower half, of Cr in the upper), the same
// arithmetic as chroma_rows. False where the lanes are too few. With
// Average, each result is averaged (rounding up) with what dst holds.
template <std::size_t N, bool Average = false>
bool chroma_pair_rows(const std::uint8_t* cb, const std::uint8_t* cr, std::size_t ws, const ChromaWeights* k,
                      std::size_t h, std::uint8_t* cb_dst, std::uint8_t* cr_dst, std::size_t ds) {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
    // Highway gives better targets lower numbers, so the guard above covers AVX2 and the x86
    // targets beyond it. Width 4 goes on to the general form below.
    if constexpr (N == 8) {
        chroma_pair_rows8_pairs<Average>(cb, cr, ws, k, h, cb_dst, cr_dst, ds);
        return true;
    }
#endif
#if HWY_TARGET == HWY_SCALAR
    (void)cb, (void)cr, (void)ws, (void)k, (void)h, (void)cb_dst, (void)cr_dst, (void)ds;
    // A single lane cannot hold two rows, so this target sends the caller to the plane-by-plane
    // path.
    return false;
#else
    const hn::CappedTag<std::int16_t, 2 * N> d16;
    // Width 8 needs sixteen 16-bit lanes (256 bits) and width 4 needs eight (128 bits). The test
    // comes before any store, so after a false return the destinations are untouched and the
    // caller can start over.
    if (hn::Lanes(d16) != 2 * N) return false;
    const hn::Rebind<std::uint8_t, decltype(d16)> d8;
    const hn::Half<decltype(d8)> h8;
    const auto a = hn::Set(d16, k->a), b = hn::Set(d16, k->b), c = hn::Set(d16, k->c), d = hn::Set(d16, k->d);
    const auto round = hn::Set(d16, 32);
    const auto row = [&](std::size_t y, std::size_t dx) {
        // Combine takes the upper half first, hence Cr before Cb; the stores below split the
        // halves in the same order, and swapping one without the other would exchange the planes.
        return hn::PromoteTo(d16, hn::Combine(d8, hn::LoadU(h8, cr + y * ws + dx), hn::LoadU(h8, cb + y * ws + dx)));
    };
    auto top = row(0, 0), top_right = row(0, 1);
    for (std::size_t y = 0; y < h; ++y) {
        const auto bottom = row(y + 1, 0), bottom_right = row(y + 1, 1);
        const auto sum = hn::Add(
            hn::Add(hn::Add(hn::Add(hn::Mul(a, top), hn::Mul(b, top_right)), hn::Mul(c, bottom)), hn::Mul(d, bottom_right)),
            round);
        auto out = hn::DemoteTo(d8, hn::ShiftRight<6>(sum));
        // The stored samples are combined in the same half order as the predictions, so each plane
        // is averaged with its own earlier prediction.
        if constexpr (Average)
            out = hn::AverageRound(out, hn::Combine(d8, hn::LoadU(h8, cr_dst + y * ds), hn::LoadU(h8, cb_dst + y * ds)));
        hn::StoreU(hn::LowerHalf(h8, out), h8, cb_dst + y * ds);
        hn::StoreU(hn::UpperHalf(h8, out), h8, cr_dst + y * ds);
        top = bottom;
        top_right = bottom_right;
    }
    return true;
#endif
}

// Passes on whether the target could do both planes; a caller that ignored a false result would
// leave the block unwritten.
bool ChromaPairRows8(const std::uint8_t* cb, const std::uint8_t* cr, std::size_t ws, const ChromaWeights* k,
                     std::size_t h, std::uint8_t* cb_dst, std::uint8_t* cr_dst, std::size_t ds) {
    return chroma_pair_rows<8>(cb, cr, ws, k, h, cb_dst, cr_dst, ds);
}

bool ChromaPairRows4(const std::uint8_t* cb, const std::uint8_t* cr, std::size_t ws, const ChromaWeights* k,
                     std::size_t h, std::uint8_t* cb_dst, std::uint8_t* cr_dst, std::size_t ds) {
    return chroma_pair_rows<4>(cb, cr, ws, k, h, cb_dst, cr_dst, ds);
}

bool ChromaPairAverageRows8(const std::uint8_t* cb, const std::uint8_t* cr, std::size_t ws, const ChromaWeights* k,
                            std::size_t h, std::uint8_t* cb_dst, std::uint8_t* cr_dst, std::size_t ds) {
    return chroma_pair_rows<8, true>(cb, cr, ws, k, h, cb_dst, cr_dst, ds);
}

bool ChromaPairAverageRows4(const std::uint8_t* cb, const std::uint8_t* cr, std::size_t ws, const ChromaWeights* k,
                            std::size_t h, std::uint8_t* cb_dst, std::uint8_t* cr_dst, std::size_t ds) {
    return chroma_pair_rows<4, true>(cb, cr, ws, k, h, cb_dst, cr_dst, ds);
}

// Four sums a step in 32-bit lanes; each load takes the lanes' bytes at
// offsets 0 to 5, within the w + 5 samples of the row.
void LumaRowTaps(const std::uint8_t* src, std::size_t ws, std::size_t first, std::size_t last, std::size_t w,
                 std::int32_t* out) {
    // Capped at four lanes, so the step of 1, 2 or 4 divides a width that is a multiple of 4.
    // Other widths would read and write past the row's end, which is why luma_row_taps keeps them
    // away.
    const hn::CappedTag<std::int32_t, 4> d;
    const hn::Rebind<std::uint8_t, decltype(d)> d8;
    const std::size_t lanes = hn::Lanes(d);
    const auto five = hn::Set(d, 5), twenty = hn::Set(d, 20);
    for (std::size_t r = first; r < last; ++r) {
        const std::uint8_t* row = src + r * ws;
        // Output rows are placed by r itself, not by r - first: with first = 2 writing starts at
        // out[32]. The fixed pitch of 16 means w can be at most 16 without rows overlapping.
        std::int32_t* o = out + 16 * r;
        for (std::size_t x = 0; x < w; x += lanes) {
            const auto at = [&](std::size_t k) { return hn::PromoteTo(d, hn::LoadU(d8, row + x + k)); };
            // For 8-bit samples a sum lies between -10 × 255 = -2550 and 42 × 255 = 10710. It is
            // stored unrounded and unclipped, leaving both to the caller.
            const auto sum = hn::Add(
                hn::Sub(hn::Add(hn::Add(hn::Sub(at(0), hn::Mul(five, at(1))), hn::Mul(twenty, at(2))),
                                hn::Mul(twenty, at(3))),
                        hn::Mul(five, at(4))),
                at(5));
            hn::StoreU(sum, d, o + x);
        }
    }
}

}  // namespace wavelark::video::h264_kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace wavelark::video::h264_kernels {

// Each export makes a table of one function's per-target versions, from which HWY_DYNAMIC_DISPATCH
// picks by the running processor; a new kernel needs its line here before it can be called that
// way.
HWY_EXPORT(ChromaRows8);
HWY_EXPORT(ChromaRows4);
HWY_EXPORT(ChromaPairRows8);
HWY_EXPORT(ChromaPairRows4);
HWY_EXPORT(LumaRowTaps);
HWY_EXPORT(ChromaAverageRows8);
HWY_EXPORT(ChromaAverageRows4);
HWY_EXPORT(ChromaPairAverageRows8);
HWY_EXPORT(ChromaPairAverageRows4);

// Reads one row below and one column right of the block even where the weights for them are zero,
// so the window must be (w + 1) x (h + 1) at whole-sample positions too.
void chroma_block_scalar(const std::uint8_t* src, std::size_t ws, const ChromaWeights& k, std::size_t w, std::size_t h,
                         std::uint8_t* dst, std::size_t ds) {
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* r0 = src + y * ws;
        const std::uint8_t* r1 = r0 + ws;
        std::uint8_t* o = dst + y * ds;
        for (std::size_t x = 0; x < w; ++x)
            o[x] = static_cast<std::uint8_t>((k.a * r0[x] + k.b * r0[x + 1] + k.c * r1[x] + k.d * r1[x + 1] + 32) >> 6);
    }
}

void chroma_block(const std::uint8_t* src, std::size_t ws, const ChromaWeights& k, std::size_t w, std::size_t h,
                  std::uint8_t* dst, std::size_t ds) {
    // The vector kernels have their width built in and take no w, so the test here is what keeps
    // them from writing more than the block.
    if (w == 8)
        HWY_DYNAMIC_DISPATCH(ChromaRows8)(src, ws, &k, h, dst, ds);
    else if (w == 4)
        HWY_DYNAMIC_DISPATCH(ChromaRows4)(src, ws, &k, h, dst, ds);
    else
        chroma_block_scalar(src, ws, k, w, h, dst, ds);
}

void chroma_pair(const std::uint8_t* cb, const std::uint8_t* cr, std::size_t ws, const ChromaWeights& k, std::size_t w,
                 std::size_t h, std::uint8_t* cb_dst, std::uint8_t* cr_dst, std::size_t ds) {
    // The && runs the paired kernel just for its own width, and a true result means both planes
    // are finished. Otherwise control falls through to one plane at a time, which also serves the
    // remaining widths.
    if (w == 8 && HWY_DYNAMIC_DISPATCH(ChromaPairRows8)(cb, cr, ws, &k, h, cb_dst, cr_dst, ds)) return;
    if (w == 4 && HWY_DYNAMIC_DISPATCH(ChromaPairRows4)(cb, cr, ws, &k, h, cb_dst, cr_dst, ds)) return;
    chroma_block(cb, ws, k, w, h, cb_dst, ds);
    chroma_block(cr, ws, k, w, h, cr_dst, ds);
}

void chroma_block_average_scalar(const std::uint8_t* src, std::size_t ws, const ChromaWeights& k, std::size_t w,
                                 std::size_t h, std::uint8_t* dst, std::size_t ds) {
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* r0 = src + y * ws;
        const std::uint8_t* r1 = r0 + ws;
        std::uint8_t* o = dst + y * ds;
        for (std::size_t x = 0; x < w; ++x) {
            // The prediction is rounded and shifted to a whole sample before averaging; merging
            // the two roundings into one would give different results from the vector form.
            const int p = (k.a * r0[x] + k.b * r0[x + 1] + k.c * r1[x] + k.d * r1[x + 1] + 32) >> 6;
            o[x] = static_cast<std::uint8_t>((o[x] + p + 1) >> 1);
        }
    }
}

void chroma_pair_average(const std::uint8_t* cb, const std::uint8_t* cr, std::size_t ws, const ChromaWeights& k,
                         std::size_t w, std::size_t h, std::uint8_t* cb_dst, std::uint8_t* cr_dst, std::size_t ds) {
    if (w == 8 && HWY_DYNAMIC_DISPATCH(ChromaPairAverageRows8)(cb, cr, ws, &k, h, cb_dst, cr_dst, ds)) return;
    if (w == 4 && HWY_DYNAMIC_DISPATCH(ChromaPairAverageRows4)(cb, cr, ws, &k, h, cb_dst, cr_dst, ds)) return;
    // Reached when no paired kernel took the block. Each plane is averaged into its own
    // destination exactly once; a second pass over the same block would average it again.
    for (const auto& [src, dst] : {std::pair{cb, cb_dst}, std::pair{cr, cr_dst}}) {
        if (w == 8)
            HWY_DYNAMIC_DISPATCH(ChromaAverageRows8)(src, ws, &k, h, dst, ds);
        else if (w == 4)
            HWY_DYNAMIC_DISPATCH(ChromaAverageRows4)(src, ws, &k, h, dst, ds);
        else
            chroma_block_average_scalar(src, ws, k, w, h, dst, ds);
    }
}

void luma_row_taps_scalar(const std::uint8_t* src, std::size_t ws, std::size_t first, std::size_t last, std::size_t w,
                          std::int32_t* out) {
    // Rows outside [first, last) are left untouched in out, so a caller can fill just the rows it
    // needs.
    for (std::size_t r = first; r < last; ++r) {
        const std::uint8_t* row = src + r * ws;
        for (std::size_t x = 0; x < w; ++x)
            out[16 * r + x] = row[x] - 5 * row[x + 1] + 20 * row[x + 2] + 20 * row[x + 3] - 5 * row[x + 4] + row[x + 5];
    }
}

void luma_row_taps(const std::uint8_t* src, std::size_t ws, std::size_t first, std::size_t last, std::size_t w,
                   std::int32_t* out) {
    // Widths such as 4, 8 and 16 meet the kernel's requirement of whole four-sample steps.
    if (w % 4 == 0)
        HWY_DYNAMIC_DISPATCH(LumaRowTaps)(src, ws, first, last, w, out);
    else
        luma_row_taps_scalar(src, ws, first, last, w, out);
}

}  // namespace wavelark::video::h264_kernels
#endif
