// The 16- and 24-bit sample loops in vectors, one copy per instruction set.
// Sixteen-bit stereo needs no shuffle: a frame is one 32-bit word whose two
// halves are the samples. Twenty-four-bit samples are gathered into (and
// packed out of) 32-bit lanes by one byte shuffle per 128 bits, which every
// target has, so those loops run on 128-bit vectors everywhere; the loops
// wait on memory, not on the shuffles.
//
// The words are loaded in host order; the caller uses these only on a
// little-endian host.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "pcm_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include "pcm_kernels.hpp"

HWY_BEFORE_NAMESPACE();
namespace wavelark::audio_io::pcm_kernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Without vectors (HWY_SCALAR) the loops in pcm.cpp and pcm_write.cpp do it all.
#if HWY_TARGET != HWY_SCALAR

template <class D, class V>
HWY_INLINE V Swap16(D, V v) {
    return hn::Or(hn::ShiftLeft<8>(v), hn::ShiftRight<8>(v));
}

// The 24-bit shuffles: sample k of 12 bytes into bytes 1..3 of lane k (the
// code shifted to the top, byte 0 zero), and back out of bytes 0..2.
alignas(16) constexpr std::uint8_t gather_le[16] = {0x80, 0, 1, 2, 0x80, 3, 4, 5, 0x80, 6, 7, 8, 0x80, 9, 10, 11};
alignas(16) constexpr std::uint8_t gather_be[16] = {0x80, 2, 1, 0, 0x80, 5, 4, 3, 0x80, 8, 7, 6, 0x80, 11, 10, 9};
// Two stereo frames of 12 bytes into lanes L L R R, as gather_le/gather_be do.
alignas(16) constexpr std::uint8_t split_le[16] = {0x80, 0, 1, 2, 0x80, 6, 7, 8, 0x80, 3, 4, 5, 0x80, 9, 10, 11};
alignas(16) constexpr std::uint8_t split_be[16] = {0x80, 2, 1, 0, 0x80, 8, 7, 6, 0x80, 5, 4, 3, 0x80, 11, 10, 9};
alignas(16) constexpr std::uint8_t pack_le[16] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0x80, 0x80, 0x80, 0x80};
alignas(16) constexpr std::uint8_t pack_be[16] = {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 0x80, 0x80, 0x80, 0x80};
// Big-endian 16-bit stereo by one byte shuffle a channel: a frame's
// samples into the top half of a 32-bit lane in host order, and back.
alignas(16) constexpr std::uint8_t first_be[16] = {0x80, 0x80, 1, 0, 0x80, 0x80, 5, 4, 0x80, 0x80, 9, 8, 0x80, 0x80, 13, 12};
alignas(16) constexpr std::uint8_t second_be[16] = {0x80, 0x80, 3, 2, 0x80, 0x80, 7, 6, 0x80, 0x80, 11, 10, 0x80, 0x80, 15, 14};
alignas(16) constexpr std::uint8_t low_to_first_be[16] = {1, 0, 0x80, 0x80, 5, 4, 0x80, 0x80, 9, 8, 0x80, 0x80, 13, 12, 0x80, 0x80};
alignas(16) constexpr std::uint8_t low_to_second_be[16] = {0x80, 0x80, 1, 0, 0x80, 0x80, 5, 4, 0x80, 0x80, 9, 8, 0x80, 0x80, 13, 12};

// ---- reading ----

// A store of decoded floats: past the caches when the caller asks for it
// and `to` is aligned to the vector, else an ordinary one.
template <bool Stream, class D>
HWY_INLINE void Put(hn::Vec<D> v, D d, float* HWY_RESTRICT to) {
    if constexpr (Stream)
        hn::Stream(v, d, to);
    else
        hn::StoreU(v, d, to);
}

// The second channel's stores: Put<Mode == 1> for Mode 0 and 1. Mode 2
// (AVX2) is for a channel half a vector off the first's alignment (heap
// blocks are aligned to 16 bytes, not 32), which cannot stream: each
// aligned store pairs the upper half of the vector before with the lower
// half of this one, so none splits a line (half the stores of an unaligned
// run do, and those cost more than the permute); the first and last halves
// go alone. Streamed in the same pattern it measured far slower.
template <int Mode>
struct Second {
    float* HWY_RESTRICT to;
    template <class D>
    HWY_INLINE void put(hn::Vec<D> v, D d, std::size_t f) {
        Put<Mode == 1>(v, d, to + f);
    }
    HWY_INLINE void flush(std::size_t) {}
};

#if HWY_TARGET == HWY_AVX2
template <>
struct Second<2> {
    float* HWY_RESTRICT to;
    __m256 before = _mm256_setzero_ps();
    bool held = false;
    HWY_INLINE void put(hn::Vec256<float> v, hn::Full256<float>, std::size_t f) {
        if (held)
            _mm256_store_ps(to + f - 4, _mm256_permute2f128_ps(before, v.raw, 0x21));
        else
            _mm_store_ps(to + f, _mm256_castps256_ps128(v.raw));
        before = v.raw;
        held = true;
    }
    HWY_INLINE void put(hn::Vec128<float> v, hn::Full128<float>, std::size_t f) {
        flush(f);
        _mm_store_ps(to + f, v.raw);
    }
    HWY_INLINE void flush(std::size_t f) {
        if (held) _mm_store_ps(to + f - 4, _mm256_extractf128_ps(before, 1));
        held = false;
    }
};
#endif

template <bool BE, bool SA, int SB>
std::size_t ReadS16Stereo(const std::uint8_t* p, std::size_t n, float* HWY_RESTRICT a, float* HWY_RESTRICT b) {
    const hn::ScalableTag<std::uint32_t> du;
    const hn::RebindToSigned<decltype(du)> di;
    const hn::RebindToFloat<decltype(du)> df;
    const std::size_t lanes = hn::Lanes(du);
    const auto scale = hn::Set(df, 0x1p-31f);
    const auto top = hn::Set(du, 0xFFFF0000u);
    std::size_t f = 0;
    const hn::Repartition<std::uint8_t, decltype(du)> d8;
    const auto first = hn::LoadDup128(d8, first_be);
    const auto second = hn::LoadDup128(d8, second_be);
    Second<SB> out_b{b};
    for (; f + lanes <= n; f += lanes) {
        const auto w = hn::LoadU(du, reinterpret_cast<const std::uint32_t*>(p + 4 * f));
        if constexpr (BE) {
            const auto w8 = hn::BitCast(d8, w);
            Put<SA>(hn::Mul(hn::ConvertTo(df, hn::BitCast(di, hn::TableLookupBytesOr0(w8, first))), scale), df, a + f);
            out_b.put(hn::Mul(hn::ConvertTo(df, hn::BitCast(di, hn::TableLookupBytesOr0(w8, second))), scale), df, f);
        } else {
            Put<SA>(hn::Mul(hn::ConvertTo(df, hn::BitCast(di, hn::ShiftLeft<16>(w))), scale), df, a + f);
            out_b.put(hn::Mul(hn::ConvertTo(df, hn::BitCast(di, hn::And(w, top))), scale), df, f);
        }
    }
    out_b.flush(f);
    return f;
}

template <bool BE, bool SA>
std::size_t ReadS16Mono(const std::uint8_t* p, std::size_t n, float* HWY_RESTRICT a) {
    const hn::ScalableTag<std::int32_t> di;
    const hn::Rebind<std::uint16_t, decltype(di)> du16;
    const hn::Rebind<std::int16_t, decltype(di)> d16;
    const hn::RebindToFloat<decltype(di)> df;
    const std::size_t lanes = hn::Lanes(di);
    const auto scale = hn::Set(df, 0x1p-15f);
    std::size_t f = 0;
    for (; f + lanes <= n; f += lanes) {
        auto u = hn::LoadU(du16, reinterpret_cast<const std::uint16_t*>(p + 2 * f));
        if constexpr (BE) u = Swap16(du16, u);
        const auto s = hn::PromoteTo(di, hn::BitCast(d16, u));
        Put<SA>(hn::Mul(hn::ConvertTo(df, s), scale), df, a + f);
    }
    return f;
}

// Four samples from 12 bytes (16 are loaded) as floats.
template <bool BE>
HWY_INLINE hn::Vec<hn::Full128<float>> Gather24(const std::uint8_t* p) {
    const hn::Full128<std::uint8_t> d8;
    const hn::Full128<std::int32_t> di;
    const hn::Full128<float> df;
    const auto v = hn::TableLookupBytesOr0(hn::LoadU(d8, p), hn::Load(d8, BE ? gather_be : gather_le));
    return hn::Mul(hn::ConvertTo(df, hn::BitCast(di, v)), hn::Set(df, 0x1p-31f));
}

template <bool BE, bool SA, int SB>
std::size_t ReadS24(const std::uint8_t* p, std::size_t n, unsigned channels, float* HWY_RESTRICT a,
                    float* HWY_RESTRICT b) {
    const hn::Full128<float> df;
    std::size_t f = 0;
    Second<SB> out_b{b};
    // Every load reads four bytes past its samples, so the last four
    // bytes are left to the scalar loop.
#if HWY_TARGET == HWY_AVX2
    // Eight samples a 256-bit vector: each 128-bit half is loaded from its
    // own 12 bytes and gathered by the in-lane shuffle. For stereo the
    // halves take frames 0-1 and 4-5 (and 2-3 and 6-7), shuffled to L L R R
    // a half, so one 64-bit unpack of the two vectors gives each channel's
    // eight frames in order.
    {
        const hn::Full256<float> dv;
        const __m256 scale = _mm256_set1_ps(0x1p-31f);
        const auto two = [](const std::uint8_t* lo, const std::uint8_t* hi) {
            return _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
        };
        const auto floats = [&](__m256i v) {
            return hn::Vec256<float>{_mm256_mul_ps(_mm256_cvtepi32_ps(v), scale)};
        };
        if (channels == 1) {
            const __m256i table = _mm256_broadcastsi128_si256(
                _mm_load_si128(reinterpret_cast<const __m128i*>(BE ? gather_be : gather_le)));
            for (; 3 * (f + 8) + 4 <= 3 * n; f += 8)
                Put<SA>(floats(_mm256_shuffle_epi8(two(p + 3 * f, p + 3 * f + 12), table)), dv, a + f);
            return f;
        }
        const __m256i table = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(BE ? split_be : split_le)));
        for (; 6 * (f + 8) + 4 <= 6 * n; f += 8) {
            const std::uint8_t* q = p + 6 * f;
            const __m256i v0 = _mm256_shuffle_epi8(two(q, q + 24), table);       // L0 L1 R0 R1 | L4 L5 R4 R5
            const __m256i v1 = _mm256_shuffle_epi8(two(q + 12, q + 36), table);  // L2 L3 R2 R3 | L6 L7 R6 R7
            Put<SA>(floats(_mm256_unpacklo_epi64(v0, v1)), dv, a + f);
            out_b.put(floats(_mm256_unpackhi_epi64(v0, v1)), dv, f);
        }
    }
#endif
    if (channels == 1) {
        for (; 3 * (f + 4) + 4 <= 3 * n; f += 4) Put<SA>(Gather24<BE>(p + 3 * f), df, a + f);
        return f;
    }
    for (; 6 * (f + 4) + 4 <= 6 * n; f += 4) {
        const auto lo = Gather24<BE>(p + 6 * f);       // L0 R0 L1 R1
        const auto hi = Gather24<BE>(p + 6 * f + 12);  // L2 R2 L3 R3
        Put<SA>(hn::ConcatEven(df, hi, lo), df, a + f);
        out_b.put(hn::ConcatOdd(df, hi, lo), df, f);
    }
    out_b.flush(f);
    return f;
}

#endif  // HWY_TARGET != HWY_SCALAR

#if HWY_TARGET != HWY_SCALAR
template <bool SA, int SB>
std::size_t ReadIntsAs(const std::uint8_t* p, std::size_t n, unsigned width, bool big_endian, unsigned channels,
                       float* a, float* b) {
    if (width == 2 && channels == 2)
        return big_endian ? ReadS16Stereo<true, SA, SB>(p, n, a, b) : ReadS16Stereo<false, SA, SB>(p, n, a, b);
    if (width == 2 && channels == 1)
        return big_endian ? ReadS16Mono<true, SA>(p, n, a) : ReadS16Mono<false, SA>(p, n, a);
    if (width == 3 && (channels == 1 || channels == 2))
        return big_endian ? ReadS24<true, SA, SB>(p, n, channels, a, b) : ReadS24<false, SA, SB>(p, n, channels, a, b);
    return 0;
}
#endif

std::size_t ReadInts(const std::uint8_t* p, std::size_t n, unsigned width, bool big_endian, unsigned channels,
                     float* a, float* b, bool stream) {
#if HWY_TARGET == HWY_SCALAR
    (void)p, (void)n, (void)width, (void)big_endian, (void)channels, (void)a, (void)b, (void)stream;
    return 0;
#else
    // The 24-bit loops store 128 bits at a time (256 on AVX2), the 16-bit
    // ones whole vectors. Each channel streams where it is aligned for it.
    const std::size_t bytes = width == 3 && HWY_TARGET != HWY_AVX2 ? 16 : hn::Lanes(hn::ScalableTag<float>()) * sizeof(float);
    const auto aligned = [&](const float* to) { return reinterpret_cast<std::uintptr_t>(to) % bytes == 0; };
    const bool sa = stream && aligned(a);
    const bool sb = stream && channels == 2 && aligned(b);
    std::size_t done;
    if (sa && sb)
        done = ReadIntsAs<true, 1>(p, n, width, big_endian, channels, a, b);
#if HWY_TARGET == HWY_AVX2
    else if (sa && channels == 2 && reinterpret_cast<std::uintptr_t>(b) % bytes == bytes / 2)
        done = ReadIntsAs<true, 2>(p, n, width, big_endian, channels, a, b);
#endif
    else if (sa)
        done = ReadIntsAs<true, 0>(p, n, width, big_endian, channels, a, b);
    else if (sb)
        done = ReadIntsAs<false, 1>(p, n, width, big_endian, channels, a, b);
    else
        return ReadIntsAs<false, 0>(p, n, width, big_endian, channels, a, b);
    hwy::FlushStream();
    return done;
#endif
}

std::size_t StoreAlignment() {
#if HWY_TARGET == HWY_SCALAR
    return 1;
#else
    return hn::Lanes(hn::ScalableTag<float>()) * sizeof(float);
#endif
}

// ---- writing ----

#if HWY_TARGET != HWY_SCALAR

// Floats to integers by truncation, for values known to fit (the clamped,
// scaled samples: at most 2^24 in magnitude). On AVX2 the bare instruction,
// without the fix-up for values out of range that ConvertTo adds.
template <class DF>
HWY_INLINE hn::Vec<hn::RebindToSigned<DF>> TruncInRange(DF df, hn::Vec<DF> v) {
#if HWY_TARGET == HWY_AVX2
    if constexpr (hn::MaxLanes(df) == 8)
        return hn::Vec<hn::RebindToSigned<DF>>{_mm256_cvttps_epi32(v.raw)};
    else if constexpr (hn::MaxLanes(df) == 4)
        return hn::Vec<hn::RebindToSigned<DF>>{_mm_cvttps_epi32(v.raw)};
#endif
    return hn::ConvertTo(hn::RebindToSigned<DF>(), v);
}

// The scalar writer's quantization: NaN is 0, the rest clamped to -1..1,
// scaled, and rounded half away from zero; only +1 lands beyond the top
// code. The rounding is on twice the scaled value, truncated (exact, as
// both scales are powers of two): for t = trunc(2y), the nearest code away
// from zero is (t + 1) >> 1 when t >= 0 and t >> 1 when t < 0.
//
// The top is clamped in floats, to top / scale (exact: the scale is a power
// of two): every value above it rounds to a code at or past the top, so the
// result is the same, and no integer clamp is left to do.
template <class DF>
HWY_INLINE hn::Vec<hn::RebindToSigned<DF>> Quantize(DF df, hn::Vec<DF> x, float scale, std::int32_t top) {
    const hn::RebindToSigned<DF> di;
    x = hn::IfThenElseZero(hn::Eq(x, x), x);
    x = hn::Min(hn::Max(x, hn::Set(df, -1.0f)), hn::Set(df, static_cast<float>(top) / scale));
    const auto t = TruncInRange(df, hn::Mul(x, hn::Set(df, 2 * scale)));
    return hn::ShiftRight<1>(hn::Add(hn::Add(t, hn::Set(di, 1)), hn::ShiftRight<31>(t)));
}

// How far ahead of its conversion a stereo write asks for the floats: it
// waits on reading them, and the hardware's stream prefetch alone keeps too
// few reads in flight for two channels.
constexpr std::size_t read_ahead = 1024;

template <bool BE>
std::size_t WriteS16Stereo(const float* HWY_RESTRICT a, const float* HWY_RESTRICT b, std::size_t n,
                           std::uint8_t* HWY_RESTRICT out) {
    const hn::ScalableTag<float> df;
    const hn::RebindToUnsigned<decltype(df)> du;
    const std::size_t lanes = hn::Lanes(df);
    std::size_t f = 0;
    for (; f + lanes <= n; f += lanes) {
        hwy::Prefetch(a + f + read_ahead);
        hwy::Prefetch(b + f + read_ahead);
        const auto qa = hn::BitCast(du, Quantize(df, hn::LoadU(df, a + f), 32768.0f, 32767));
        const auto qb = hn::BitCast(du, Quantize(df, hn::LoadU(df, b + f), 32768.0f, 32767));
        if constexpr (BE) {
            const hn::Repartition<std::uint8_t, decltype(du)> d8;
            const auto w = hn::Or(hn::TableLookupBytesOr0(hn::BitCast(d8, qa), hn::LoadDup128(d8, low_to_first_be)),
                                  hn::TableLookupBytesOr0(hn::BitCast(d8, qb), hn::LoadDup128(d8, low_to_second_be)));
            hn::StoreU(w, d8, out + 4 * f);
        } else {
            // One 16-bit blend: the low half of each word from `qa`, the high from `qb`.
            const hn::Repartition<std::uint16_t, decltype(du)> d16;
            hn::StoreU(hn::OddEven(hn::BitCast(d16, hn::ShiftLeft<16>(qb)), hn::BitCast(d16, qa)), d16,
                       reinterpret_cast<std::uint16_t*>(out + 4 * f));
        }
    }
    return f;
}

template <bool BE>
std::size_t WriteS16Mono(const float* HWY_RESTRICT a, std::size_t n, std::uint8_t* HWY_RESTRICT out) {
    const hn::ScalableTag<float> df;
    const hn::Rebind<std::int16_t, decltype(df)> d16;
    const hn::Rebind<std::uint16_t, decltype(df)> du16;
    const std::size_t lanes = hn::Lanes(df);
    std::size_t f = 0;
    for (; f + lanes <= n; f += lanes) {
        auto u = hn::BitCast(du16, hn::DemoteTo(d16, Quantize(df, hn::LoadU(df, a + f), 32768.0f, 32767)));
        if constexpr (BE) u = Swap16(du16, u);
        hn::StoreU(u, du16, reinterpret_cast<std::uint16_t*>(out + 2 * f));
    }
    return f;
}

// Four codes as 12 bytes (16 are stored).
template <bool BE>
HWY_INLINE void Pack24(hn::Vec<hn::Full128<std::int32_t>> q, std::uint8_t* out) {
    const hn::Full128<std::uint8_t> d8;
    hn::StoreU(hn::TableLookupBytesOr0(hn::BitCast(d8, q), hn::Load(d8, BE ? pack_be : pack_le)), d8, out);
}

template <bool BE>
std::size_t WriteS24(const float* HWY_RESTRICT a, const float* HWY_RESTRICT b, std::size_t n, unsigned channels,
                     std::uint8_t* HWY_RESTRICT out) {
    const hn::Full128<float> df;
    const hn::Full128<std::int32_t> di;
    constexpr float scale = 8388608.0f;
    constexpr std::int32_t top = 8388607;
    std::size_t f = 0;
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    // 64-byte vectors of file bytes, none stored twice: 64 codes (two
    // vectors of each channel, their frames interleaved by a two-vector
    // permute; or four of mono) are packed to 12 bytes a 128-bit block by
    // one shuffle each, and three vectors of file bytes are closed up from
    // them by one two-vector permute each.
    {
        const hn::Full512<float> dv;
        const hn::Full512<std::uint8_t> dv8;
        const auto table = hn::LoadDup128(dv8, BE ? pack_be : pack_le);
        // Word t of output vector m is word 16m + t of the file bytes: of the
        // packed vectors' words, three of every four.
        alignas(64) std::int32_t close[3][16], pair[2][16];
        for (unsigned m = 0; m < 3; ++m)
            for (unsigned t = 0; t < 16; ++t) {
                const unsigned e = 16 * m + t, k = e / 12, i = e % 12;
                close[m][t] = static_cast<std::int32_t>(4 * (i / 3) + i % 3 + (k == m ? 0 : 16));
            }
        for (unsigned h = 0; h < 2; ++h)
            for (unsigned t = 0; t < 16; ++t) pair[h][t] = static_cast<std::int32_t>(8 * h + t / 2 + (t % 2 ? 16 : 0));
        const __m512i close0 = _mm512_load_si512(close[0]), close1 = _mm512_load_si512(close[1]),
                      close2 = _mm512_load_si512(close[2]);
        const __m512i lower = _mm512_load_si512(pair[0]), upper = _mm512_load_si512(pair[1]);
        const auto codes = [&](const float* x) { return Quantize(dv, hn::LoadU(dv, x), scale, top).raw; };
        const auto packed = [&](__m512i q) {
            return hn::TableLookupBytesOr0(hn::BitCast(dv8, hn::Vec512<std::int32_t>{q}), table).raw;
        };
        const auto store3 = [&](__m512i p0, __m512i p1, __m512i p2, __m512i p3, std::uint8_t* to) {
            _mm512_storeu_si512(to, _mm512_permutex2var_epi32(p0, close0, p1));
            _mm512_storeu_si512(to + 64, _mm512_permutex2var_epi32(p1, close1, p2));
            _mm512_storeu_si512(to + 128, _mm512_permutex2var_epi32(p2, close2, p3));
        };
        if (channels == 1) {
            for (; f + 64 <= n; f += 64)
                store3(packed(codes(a + f)), packed(codes(a + f + 16)), packed(codes(a + f + 32)),
                       packed(codes(a + f + 48)), out + 3 * f);
        } else {
            for (; f + 32 <= n; f += 32) {
                const __m512i a0 = codes(a + f), b0 = codes(b + f), a1 = codes(a + f + 16), b1 = codes(b + f + 16);
                store3(packed(_mm512_permutex2var_epi32(a0, lower, b0)), packed(_mm512_permutex2var_epi32(a0, upper, b0)),
                       packed(_mm512_permutex2var_epi32(a1, lower, b1)), packed(_mm512_permutex2var_epi32(a1, upper, b1)),
                       out + 6 * f);
            }
        }
    }
#elif HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
    // Whole 8-lane vectors: the codes in file order, each 128-bit
    // block packed to 12 bytes by one shuffle, the blocks closed up by one
    // 32-bit permute, one store. The store writes a quarter of a vector
    // past the samples, which the next store or the caller's room takes.
    const hn::ScalableTag<float> dv;
    const hn::RebindToSigned<decltype(dv)> dvi;
    const hn::RebindToUnsigned<decltype(dv)> dvu;
    const hn::Repartition<std::uint8_t, decltype(dv)> dv8;
    constexpr std::size_t lanes = hn::MaxLanes(dv);
    static_assert(lanes == 8);
    const auto table = hn::LoadDup128(dv8, BE ? pack_be : pack_le);
    alignas(64) std::int32_t close_up[lanes], spread[lanes];
    for (std::size_t k = 0; k < lanes; ++k) {
        close_up[k] = k < 3 * lanes / 4 ? static_cast<std::int32_t>(k / 3 * 4 + k % 3) : 3;
        // Lane p of block j takes frame 2j + p (p < 2) or lanes / 2 + 2j + p - 2, so that
        // interleaving within blocks gives frames in order.
        const std::size_t j = k / 4, q = k % 4;
        spread[k] = static_cast<std::int32_t>(q < 2 ? 2 * j + q : lanes / 2 + 2 * j + q - 2);
    }
    const auto close = hn::SetTableIndices(dvu, close_up);
    const auto pack = [&](hn::Vec<decltype(dvi)> q, std::uint8_t* to) {
        const auto packed = hn::BitCast(dvu, hn::TableLookupBytesOr0(hn::BitCast(dv8, q), table));
        hn::StoreU(hn::BitCast(dv8, hn::TableLookupLanes(packed, close)), dv8, to);
    };
    if (channels == 1) {
        for (; f + lanes <= n; f += lanes) pack(Quantize(dv, hn::LoadU(dv, a + f), scale, top), out + 3 * f);
    } else {
        const auto order = hn::SetTableIndices(dvi, spread);
        for (; f + lanes <= n; f += lanes) {
            hwy::Prefetch(a + f + read_ahead);
            hwy::Prefetch(b + f + read_ahead);
            const auto qa = hn::TableLookupLanes(Quantize(dv, hn::LoadU(dv, a + f), scale, top), order);
            const auto qb = hn::TableLookupLanes(Quantize(dv, hn::LoadU(dv, b + f), scale, top), order);
            pack(hn::InterleaveLower(dvi, qa, qb), out + 6 * f);
            pack(hn::InterleaveUpper(dvi, qa, qb), out + 6 * f + 3 * lanes);
        }
    }
#endif
    if (channels == 1) {
        for (; f + 4 <= n; f += 4) Pack24<BE>(Quantize(df, hn::LoadU(df, a + f), scale, top), out + 3 * f);
        return f;
    }
    for (; f + 4 <= n; f += 4) {
        const auto qa = Quantize(df, hn::LoadU(df, a + f), scale, top);
        const auto qb = Quantize(df, hn::LoadU(df, b + f), scale, top);
        Pack24<BE>(hn::InterleaveLower(di, qa, qb), out + 6 * f);
        Pack24<BE>(hn::InterleaveUpper(di, qa, qb), out + 6 * f + 12);
    }
    return f;
}

#endif  // HWY_TARGET != HWY_SCALAR

std::size_t WriteInts(const float* a, const float* b, std::size_t n, unsigned width, bool big_endian,
                      unsigned channels, std::uint8_t* out) {
#if HWY_TARGET == HWY_SCALAR
    (void)a, (void)b, (void)n, (void)width, (void)big_endian, (void)channels, (void)out;
    return 0;
#else
    if (width == 2 && channels == 2) return big_endian ? WriteS16Stereo<true>(a, b, n, out) : WriteS16Stereo<false>(a, b, n, out);
    if (width == 2 && channels == 1) return big_endian ? WriteS16Mono<true>(a, n, out) : WriteS16Mono<false>(a, n, out);
    if (width == 3 && (channels == 1 || channels == 2))
        return big_endian ? WriteS24<true>(a, b, n, channels, out) : WriteS24<false>(a, b, n, channels, out);
    return 0;
#endif
}

}  // namespace wavelark::audio_io::pcm_kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace wavelark::audio_io::pcm_kernels {

HWY_EXPORT(ReadInts);
HWY_EXPORT(StoreAlignment);
HWY_EXPORT(WriteInts);

std::size_t read_ints(const std::uint8_t* p, std::size_t n, unsigned width, bool big_endian, unsigned channels,
                      float* a, float* b, bool stream) {
    return HWY_DYNAMIC_DISPATCH(ReadInts)(p, n, width, big_endian, channels, a, b, stream);
}

std::size_t store_alignment() { return HWY_DYNAMIC_DISPATCH(StoreAlignment)(); }

std::size_t write_ints(const float* a, const float* b, std::size_t n, unsigned width, bool big_endian,
                       unsigned channels, std::uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(WriteInts)(a, b, n, width, big_endian, channels, out);
}

}  // namespace wavelark::audio_io::pcm_kernels
#endif
