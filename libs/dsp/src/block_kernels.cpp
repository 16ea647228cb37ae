// Levels and gains in vectors of doubles: four lanes on AVX2, where the
// C library computes one float at a time. A block's tail is padded into one
// more whole vector, so every value goes through the same instructions.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "block_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "block_kernels.hpp"

HWY_BEFORE_NAMESPACE();
namespace wavelark::dsp::detail::block_kernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Runs `op` over n floats in place, a double vector's worth at a time; the
// tail is copied into a vector padded with `pad` and back.
template <class Op>
HWY_INLINE void each_vector(float* values, std::size_t n, float pad, Op op) {
    const hn::ScalableTag<double> dd;
    const hn::Rebind<float, decltype(dd)> df;
    const std::size_t lanes = hn::Lanes(dd);
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes)
        hn::StoreU(hn::DemoteTo(df, op(dd, hn::PromoteTo(dd, hn::LoadU(df, values + i)))), df, values + i);
    if (i == n) return;
    HWY_ALIGN float tail[HWY_MAX_BYTES / sizeof(double)];
    std::fill(tail, tail + lanes, pad);
    std::copy(values + i, values + n, tail);
    hn::StoreU(hn::DemoteTo(df, op(dd, hn::PromoteTo(dd, hn::LoadU(df, tail)))), df, tail);
    std::copy(tail, tail + (n - i), values + i);
}

// Below this every level is under the floor; it keeps 0 and subnormals out
// of the logarithm.
constexpr double smallest = 1e-8;
constexpr double ln10 = 2.302585092994045684;
constexpr double ln2 = 0.6931471805599453094;
constexpr float largest_float = std::numeric_limits<float>::max();

// Runs `op` over n floats in place, a float vector at a time, the tail as
// in each_vector.
template <class Op>
HWY_INLINE void each_float_vector(float* values, std::size_t n, float pad, Op op) {
    const hn::ScalableTag<float> df;
    const std::size_t lanes = hn::Lanes(df);
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes) hn::StoreU(op(df, hn::LoadU(df, values + i)), df, values + i);
    if (i == n) return;
    HWY_ALIGN float tail[HWY_MAX_BYTES / sizeof(float)];
    std::fill(tail, tail + lanes, pad);
    std::copy(values + i, values + n, tail);
    hn::StoreU(op(df, hn::LoadU(df, tail)), df, tail);
    std::copy(tail, tail + (n - i), values + i);
}

void LevelsDb(float* HWY_RESTRICT values, std::size_t n) {
    each_vector(values, n, 1.0f, [](auto dd, auto x) {
        const hn::Rebind<float, decltype(dd)> df;
        const auto tiny = hn::Lt(x, hn::Set(dd, smallest));
        // A float is never subnormal as a double, so the logarithm skips that
        // case; times 1/ln(10) as hn::Log10 does.
        const auto x_or_one = hn::IfThenElse(tiny, hn::Set(dd, 1.0), x);
        const auto l = hn::Mul(hn::impl::Log<decltype(dd), hn::Vec<decltype(dd)>, false>(dd, x_or_one),
                               hn::Set(dd, 0.4342944819032518276511));
        // log10 rounded to single, then the product by 20 in single, as
        // 20.0f * log10f(x) is formed.
        const auto db = hn::PromoteTo(dd, hn::Mul(hn::Set(df, 20.0f), hn::DemoteTo(df, l)));
        const auto floor = hn::Set(dd, -144.0);
        return hn::IfThenElse(hn::Or(tiny, hn::Not(hn::Gt(db, floor))), floor, db);
    });
}

// sin, exp2 and tan of single-precision arguments in double precision, not
// yet rounded: the caller rounds, or defers to the C library near a tie.
template <class Op>
HWY_INLINE void each_to_double(const float* HWY_RESTRICT x, double* HWY_RESTRICT out, std::size_t n, Op op) {
    const hn::ScalableTag<double> dd;
    const hn::Rebind<float, decltype(dd)> df;
    const std::size_t lanes = hn::Lanes(dd);
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes) hn::StoreU(op(dd, hn::PromoteTo(dd, hn::LoadU(df, x + i))), dd, out + i);
    if (i == n) return;
    HWY_ALIGN float tail[HWY_MAX_BYTES / sizeof(double)] = {};
    HWY_ALIGN double wide[HWY_MAX_BYTES / sizeof(double)];
    std::copy(x + i, x + n, tail);
    hn::Store(op(dd, hn::PromoteTo(dd, hn::LoadU(df, tail))), dd, wide);
    std::copy(wide, wide + (n - i), out + i);
}

void SinesWide(const float* HWY_RESTRICT x, double* HWY_RESTRICT out, std::size_t n) {
    each_to_double(x, out, n, [](auto dd, auto v) { return hn::Sin(dd, v); });
}

void Exp2sWide(const float* HWY_RESTRICT x, double* HWY_RESTRICT out, std::size_t n) {
    each_to_double(x, out, n, [](auto dd, auto v) { return hn::Exp(dd, hn::Mul(v, hn::Set(dd, ln2))); });
}

void TangentsWide(const float* HWY_RESTRICT x, double* HWY_RESTRICT out, std::size_t n) {
    each_to_double(x, out, n, [](auto dd, auto v) { return hn::Div(hn::Sin(dd, v), hn::Cos(dd, v)); });
}

void GainsFromReductions(float* HWY_RESTRICT values, std::size_t n) {
    each_vector(values, n, 0.0f, [](auto dd, auto r) {
        const hn::Rebind<float, decltype(dd)> df;
        // min(-r, 200) / 20 in single, as the power's exponent is formed.
        const auto e = hn::Div(hn::Min(hn::Neg(hn::DemoteTo(df, r)), hn::Set(df, 200.0f)), hn::Set(df, 20.0f));
        const auto g = hn::Exp(dd, hn::Mul(hn::PromoteTo(dd, e), hn::Set(dd, ln10)));
        // r < 144 is false for NaN too.
        return hn::IfThenElseZero(hn::Lt(r, hn::Set(dd, 144.0)), g);
    });
}

// The static curve's reduction of each level, a float vector at a time.
void CompressorTargets(float* HWY_RESTRICT values, std::size_t n, const CompressorCurve& curve) {
    LevelsDb(values, n);
    const float slope = 1.0f - 1.0f / curve.ratio;
    const bool has_knee = curve.knee > 0.001f;
    each_float_vector(values, n, -144.0f, [&](auto df, auto level) {
        const auto o = hn::Sub(level, hn::Set(df, curve.threshold));
        const auto s = hn::Set(df, slope);
        const auto above = hn::IfThenElseZero(hn::Gt(o, hn::Zero(df)), hn::Mul(o, s));
        if (!has_knee) return above;
        const auto k = hn::Set(df, curve.knee);
        const auto u = hn::Add(o, hn::Set(df, curve.knee / 2.0f));
        const auto soft = hn::Div(hn::Mul(hn::Mul(s, u), u), hn::Set(df, 2.0f * curve.knee));
        return hn::IfThenElse(hn::Ge(k, hn::Mul(hn::Set(df, 2.0f), hn::Abs(o))), soft, above);
    });
}

// The compressor's follower, one sample at a time in one lane. Its state
// lives in the caller's locals, passed in by reference, so that it stays in
// registers: as a member of an object the samples' stores might alias, it
// would be stored and loaded back on every sample, on the recursive chain.
using D1 = hn::CappedTag<float, 1>;
using V1 = hn::Vec<D1>;

// The target at `at` becomes the reduction that follows it.
HWY_INLINE void follow_step(V1 attack, V1 release, V1& r, V1& largest, float* at) {
    const D1 d;
    const auto t = hn::LoadU(d, at);
    const auto coef = hn::IfThenElse(hn::Gt(t, r), attack, release);
    r = hn::Add(hn::Mul(hn::Sub(r, t), coef), t);
    // The state rule as a branch, which a settled or steady follower
    // predicts, off the recursive chain.
    const auto a = hn::Abs(r);
    if (HWY_UNLIKELY(!hn::AllTrue(
            d, hn::And(hn::Gt(a, hn::Set(d, 1e-25f)), hn::Le(a, hn::Set(d, std::numeric_limits<float>::max()))))))
        r = hn::Zero(d);
    largest = hn::Max(largest, r);
    hn::StoreU(r, d, at);
}

float CompressorFollow(float* HWY_RESTRICT values, std::size_t n, const CompressorCurve& curve, float& reduction) {
    const D1 d;
    const auto attack = hn::Set(d, curve.attack);
    const auto release = hn::Set(d, curve.release);
    auto r = hn::Set(d, reduction);
    auto largest = hn::Zero(d);
    for (std::size_t i = 0; i < n; ++i) follow_step(attack, release, r, largest, values + i);
    reduction = hn::GetLane(r);
    GainsFromReductions(values, n);
    return hn::GetLane(largest);
}

float GateGains(float* HWY_RESTRICT values, std::size_t n, const GateCurve& curve, float& reduction,
               std::uint64_t& held) {
    LevelsDb(values, n);
    // Below the threshold, the target reduction (-infinity marks a level at
    // or above it, where the target is 0 and the hold starts again).
    const float steep = curve.ratio - 1.0f;
    each_float_vector(values, n, 0.0f, [&](auto df, auto t) {
        const auto thr = hn::Set(df, curve.threshold);
        const auto v = hn::Min(hn::Mul(hn::Sub(thr, t), hn::Set(df, steep)), hn::Set(df, curve.range));
        return hn::IfThenElse(hn::Ge(t, thr), hn::Set(df, -std::numeric_limits<float>::infinity()), v);
    });
    const D1 d;
    const auto attack = hn::Set(d, curve.attack);
    const auto release = hn::Set(d, curve.release);
    auto r = hn::Set(d, reduction);
    auto largest = hn::Zero(d);
    float c = reduction;
    for (std::size_t i = 0; i < n; ++i) {
        float v = values[i];
        if (v == -std::numeric_limits<float>::infinity()) {
            v = 0.0f;
            held = curve.hold;
        } else {
            if (v <= 0.0f) held = curve.hold;
            // The hold counter first: it is 0 but while holding, and then
            // the level is falling, so both tests are predicted.
            if (held != 0 && v > c) {
                --held;
                v = c;
            }
        }
        const auto t = hn::Set(d, v);
        const auto coef = hn::IfThenElse(hn::Lt(t, r), attack, release);
        r = hn::Add(hn::Mul(hn::Sub(r, t), coef), t);
        const auto a = hn::Abs(r);
        if (HWY_UNLIKELY(!hn::AllTrue(
                d, hn::And(hn::Gt(a, hn::Set(d, 1e-25f)), hn::Le(a, hn::Set(d, largest_float))))))
            r = hn::Zero(d);
        largest = hn::Max(largest, r);
        hn::StoreU(r, d, values + i);
        c = hn::GetLane(r);
    }
    reduction = c;
    GainsFromReductions(values, n);
    return hn::GetLane(largest);
}

float CompressorGains(float* HWY_RESTRICT values, std::size_t n, const CompressorCurve& curve, float& reduction) {
    CompressorTargets(values, n, curve);
    return CompressorFollow(values, n, curve, reduction);
}

// The magnitude of a sample, 0 for a non-finite one (NaN fails the test).
template <class D, class V>
HWY_INLINE V FiniteMagnitude(D d, V x) {
    const auto a = hn::Abs(x);
    return hn::IfThenElseZero(hn::Le(a, hn::Set(d, std::numeric_limits<float>::max())), a);
}

// Runs `op(d, i)` over [0, n) a float vector at a time, then over the
// rest one lane at a time: the same instructions, so the same results.
template <class Op>
HWY_INLINE void each_index(std::size_t n, Op op) {
    const hn::ScalableTag<float> df;
    const hn::CappedTag<float, 1> d1;
    const std::size_t lanes = hn::Lanes(df);
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes) op(df, i);
    for (; i < n; ++i) op(d1, i);
}

void RaisePeaks(const float* HWY_RESTRICT channel, float* HWY_RESTRICT peak, std::size_t n) {
    each_index(n, [&](auto d, std::size_t i) {
        hn::StoreU(hn::Max(hn::LoadU(d, peak + i), FiniteMagnitude(d, hn::LoadU(d, channel + i))), d, peak + i);
    });
}

#if HWY_TARGET != HWY_SCALAR
// Two channels' side-chain sections in the lanes of one vector: the
// samples go in side by side, the filters step a frame at a time, the
// magnitudes come out side by side. Whole vectors in and out of the pairs,
// so that no small store has to reach a wider load. The filter state lives
// in the caller's locals, as the follower's does.
using D2 = hn::CappedTag<float, 2>;
using V2 = hn::Vec<D2>;
constexpr std::size_t side_chain_frames = 64;

HWY_INLINE V2 pair(float x, float y) {
    HWY_ALIGN float v[4] = {x, y, 0.0f, 0.0f};
    return hn::Load(D2(), v);
}

template <class D, class V>
HWY_INLINE hn::Mask<D> finite(D d, V v) {
    return hn::Le(hn::Abs(v), hn::Set(d, largest_float));
}

HWY_INLINE hn::Mask<D2> kept(V2 v) {
    const D2 d;
    const auto m = hn::Abs(v);
    return hn::And(hn::Gt(m, hn::Set(d, 1e-25f)), hn::Le(m, hn::Set(d, largest_float)));
}

struct SideChainCoefs {
    V2 b0, b1, b2, a1, a2;
    SideChainCoefs(const BiquadSection& a, const BiquadSection& b)
        : b0(pair(a.c.b0, b.c.b0)), b1(pair(a.c.b1, b.c.b1)), b2(pair(a.c.b2, b.c.b2)), a1(pair(a.c.a1, b.c.a1)),
          a2(pair(a.c.a2, b.c.a2)) {}
};

// Up to side_chain_frames frames of input into `pairs`, each sample 0 when
// not finite; `pairs` holds 2 × (side_chain_frames + 4) floats.
void load_pairs(const float* in0, const float* in1, std::size_t len, float* HWY_RESTRICT pairs) {
    const hn::CappedTag<float, 4> d4;
    HWY_ALIGN float c0[side_chain_frames + 4] = {};
    HWY_ALIGN float c1[side_chain_frames + 4] = {};
    std::copy_n(in0, len, c0);
    if (in1) std::copy_n(in1, len, c1);
    for (std::size_t i = 0; i < len; i += 4) {
        const auto x0 = hn::Load(d4, c0 + i);
        const auto x1 = hn::Load(d4, c1 + i);
        const auto f0 = hn::IfThenElseZero(finite(d4, x0), x0);
        const auto f1 = hn::IfThenElseZero(finite(d4, x1), x1);
        hn::Store(hn::InterleaveLower(d4, f0, f1), d4, pairs + 2 * i);
        hn::Store(hn::InterleaveUpper(d4, f0, f1), d4, pairs + 2 * i + 4);
    }
}

// One frame through both sections, as BiquadSection::run takes a sample;
// its magnitudes replace its samples in `pair_at`.
HWY_INLINE void filter_step(const SideChainCoefs& k, V2& z1, V2& z2, float* pair_at) {
    const D2 d;
    const auto x = hn::Load(d, pair_at);
    auto y = hn::Add(hn::Mul(k.b0, x), z1);
    const auto n1 = hn::Add(hn::Sub(hn::Mul(k.b1, x), hn::Mul(k.a1, y)), z2);
    const auto n2 = hn::Sub(hn::Mul(k.b2, x), hn::Mul(k.a2, y));
    if (HWY_LIKELY(hn::AllTrue(d, hn::And(finite(d, y), hn::And(kept(n1), kept(n2)))))) {
        z1 = n1;
        z2 = n2;
    } else {
        // A non-finite output silences its sample and restarts its state
        // from zero; otherwise each state word is flushed.
        const auto bad = hn::Not(finite(d, y));
        y = hn::IfThenZeroElse(bad, y);
        z1 = hn::IfThenZeroElse(bad, hn::IfThenElseZero(kept(n1), n1));
        z2 = hn::IfThenZeroElse(bad, hn::IfThenElseZero(kept(n2), n2));
    }
    hn::Store(hn::Abs(y), d, pair_at);
}

// The larger magnitude of each frame (the first lane's alone without a
// second channel) raised into `peak`.
void raise_pairs(const float* HWY_RESTRICT pairs, bool two, float* HWY_RESTRICT peak, std::size_t len) {
    const hn::CappedTag<float, 4> d4;
    for (std::size_t i = 0; i < len; i += 4) {
        const auto lo = hn::Load(d4, pairs + 2 * i);
        const auto hi = hn::Load(d4, pairs + 2 * i + 4);
        auto y = hn::ConcatEven(d4, hi, lo);
        if (two) y = hn::Max(y, hn::ConcatOdd(d4, hi, lo));
        HWY_ALIGN float out[4];
        hn::Store(y, d4, out);
        for (std::size_t k = 0; k < 4 && i + k < len; ++k) peak[i + k] = peak[i + k] < out[k] ? out[k] : peak[i + k];
    }
}

void store_state(V2 z1, V2 z2, BiquadSection& a, BiquadSection* b) {
    HWY_ALIGN float s1[4] = {};
    HWY_ALIGN float s2[4] = {};
    hn::Store(z1, D2(), s1);
    hn::Store(z2, D2(), s2);
    a.z1 = s1[0];
    a.z2 = s2[0];
    if (b) {
        b->z1 = s1[1];
        b->z2 = s2[1];
    }
}
#endif

void RaiseFilteredPeaks(BiquadSection& a, BiquadSection* b, const float* HWY_RESTRICT in0,
                        const float* HWY_RESTRICT in1, float* HWY_RESTRICT peak, std::size_t n) {
#if HWY_TARGET == HWY_SCALAR
    for (std::size_t i = 0; i < n; ++i) {
        const auto clean = [](float x) { return std::fabs(x) <= largest_float ? x : 0.0f; };
        float y = std::fabs(a.run(clean(in0[i])));
        if (b) {
            const float y1 = std::fabs(b->run(clean(in1[i])));
            y = y < y1 ? y1 : y;
        }
        peak[i] = peak[i] < y ? y : peak[i];
    }
#else
    const SideChainCoefs k(a, b ? *b : a);
    auto z1 = pair(a.z1, b ? b->z1 : 0.0f);
    auto z2 = pair(a.z2, b ? b->z2 : 0.0f);
    HWY_ALIGN float pairs[2 * side_chain_frames + 8];
    for (std::size_t start = 0; start < n; start += side_chain_frames) {
        const std::size_t len = std::min(side_chain_frames, n - start);
        load_pairs(in0 + start, in1 ? in1 + start : nullptr, len, pairs);
        for (std::size_t i = 0; i < len; ++i) filter_step(k, z1, z2, pairs + 2 * i);
        raise_pairs(pairs, b != nullptr, peak + start, len);
    }
    store_state(z1, z2, a, b);
#endif
}

float CompressorFollowAndFilter(float* HWY_RESTRICT values, std::size_t n, const CompressorCurve& curve,
                                float& reduction, BiquadSection& a, BiquadSection* b, const float* HWY_RESTRICT in0,
                                const float* HWY_RESTRICT in1, float* HWY_RESTRICT peak, std::size_t next) {
#if HWY_TARGET == HWY_SCALAR
    RaiseFilteredPeaks(a, b, in0, in1, peak, next);
    return CompressorFollow(values, n, curve, reduction);
#else
    // Both recursions in one loop, so that their chains overlap.
    const D1 d;
    const auto attack = hn::Set(d, curve.attack);
    const auto release = hn::Set(d, curve.release);
    auto r = hn::Set(d, reduction);
    auto largest = hn::Zero(d);
    const SideChainCoefs k(a, b ? *b : a);
    auto z1 = pair(a.z1, b ? b->z1 : 0.0f);
    auto z2 = pair(a.z2, b ? b->z2 : 0.0f);
    HWY_ALIGN float pairs[2 * side_chain_frames + 8];
    next = std::min(next, side_chain_frames);
    load_pairs(in0, in1, next, pairs);
    const std::size_t both = std::min(n, next);
    for (std::size_t i = 0; i < both; ++i) {
        follow_step(attack, release, r, largest, values + i);
        filter_step(k, z1, z2, pairs + 2 * i);
    }
    for (std::size_t i = both; i < next; ++i) filter_step(k, z1, z2, pairs + 2 * i);
    for (std::size_t i = both; i < n; ++i) follow_step(attack, release, r, largest, values + i);
    raise_pairs(pairs, b != nullptr, peak, next);
    store_state(z1, z2, a, b);
    reduction = hn::GetLane(r);
    GainsFromReductions(values, n);
    return hn::GetLane(largest);
#endif
}

void FiniteOrZero(const float* in, float* out, std::size_t n) {
    each_index(n, [&](auto d, std::size_t i) {
        const auto x = hn::LoadU(d, in + i);
        const auto finite = hn::Le(hn::Abs(x), hn::Set(d, std::numeric_limits<float>::max()));
        hn::StoreU(hn::IfThenElseZero(finite, x), d, out + i);
    });
}

void Scale(float* HWY_RESTRICT x, float gain, std::size_t n) {
    each_index(n, [&](auto d, std::size_t i) { hn::StoreU(hn::Mul(hn::LoadU(d, x + i), hn::Set(d, gain)), d, x + i); });
}

void ApplyGains(float* HWY_RESTRICT x, const float* HWY_RESTRICT gains, std::size_t n) {
    each_index(n, [&](auto d, std::size_t i) { hn::StoreU(hn::Mul(hn::LoadU(d, x + i), hn::LoadU(d, gains + i)), d, x + i); });
}

void Blend(const float* HWY_RESTRICT delayed, float dry, const float* HWY_RESTRICT wet, float* HWY_RESTRICT out,
           std::size_t n) {
    each_index(n, [&](auto d, std::size_t i) {
        const auto x = hn::LoadU(d, delayed + i);
        hn::StoreU(hn::Add(hn::Mul(x, hn::Set(d, dry)), hn::Mul(x, hn::LoadU(d, wet + i))), d, out + i);
    });
}

void BlendGliding(const float* HWY_RESTRICT delayed, const float* HWY_RESTRICT dry, const float* HWY_RESTRICT wet,
                  float* HWY_RESTRICT out, std::size_t n) {
    each_index(n, [&](auto d, std::size_t i) {
        const auto x = hn::LoadU(d, delayed + i);
        hn::StoreU(hn::Add(hn::Mul(x, hn::LoadU(d, dry + i)), hn::Mul(x, hn::LoadU(d, wet + i))), d, out + i);
    });
}

void ScaleGains(float* HWY_RESTRICT gains, float makeup, float mix, std::size_t n) {
    each_index(n, [&](auto d, std::size_t i) {
        hn::StoreU(hn::Mul(hn::Mul(hn::LoadU(d, gains + i), hn::Set(d, makeup)), hn::Set(d, mix)), d, gains + i);
    });
}

}  // namespace wavelark::dsp::detail::block_kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace wavelark::dsp::detail::block_kernels {

HWY_EXPORT(SinesWide);
HWY_EXPORT(Exp2sWide);
HWY_EXPORT(TangentsWide);
HWY_EXPORT(CompressorGains);
HWY_EXPORT(CompressorTargets);
HWY_EXPORT(GateGains);
HWY_EXPORT(CompressorFollow);
HWY_EXPORT(CompressorFollowAndFilter);
HWY_EXPORT(RaisePeaks);
HWY_EXPORT(RaiseFilteredPeaks);
HWY_EXPORT(FiniteOrZero);
HWY_EXPORT(Scale);
HWY_EXPORT(ApplyGains);
HWY_EXPORT(Blend);
HWY_EXPORT(BlendGliding);
HWY_EXPORT(ScaleGains);

namespace {

// Whether a value computed in double precision lies within `margin` units
// in the last place of a tie between the two floats around it, where the
// C library's float function, whose own error passes 0.5 units by less
// than that, may round either way.
bool near_a_tie(double v, float f, double margin) {
    const auto bits = std::bit_cast<std::uint32_t>(std::fabs(f));
    if (bits == 0 || bits >= 0x7F800000u) return true;
    const float next = std::bit_cast<float>(std::fabs(v) > std::fabs(static_cast<double>(f)) ? bits + 1 : bits - 1);
    const double step = std::fabs(static_cast<double>(next) - std::fabs(static_cast<double>(f)));
    return std::fabs(v - static_cast<double>(f)) >= (0.5 - margin) * step;
}

// Each value: the double-precision result rounded once, or the C library's
// own float function where that result is near a tie, so that every value
// is the library's to the bit. `margin` covers the library's error beyond
// half a unit, measured over the arguments the processors pass (largest
// seen: sinf 0.061, exp2f 0.0014, tanf 0.353 units).
template <class Wide, class Narrow>
void rounded_like(float* values, std::size_t n, double margin, Wide wide, Narrow narrow) {
    constexpr std::size_t run = 64;
    double exact[run];
    for (std::size_t start = 0; start < n; start += run) {
        const std::size_t len = std::min(run, n - start);
        float* x = values + start;
        wide(x, exact, len);
        for (std::size_t i = 0; i < len; ++i) {
            const float f = static_cast<float>(exact[i]);
            x[i] = near_a_tie(exact[i], f, margin) ? narrow(x[i]) : f;
        }
    }
}

}  // namespace

void sines(float* values, std::size_t n) {
    rounded_like(values, n, 0.08, HWY_DYNAMIC_DISPATCH(SinesWide), [](float x) { return std::sin(x); });
}
void exp2s(float* values, std::size_t n) {
    rounded_like(values, n, 0.01, HWY_DYNAMIC_DISPATCH(Exp2sWide), [](float x) { return std::exp2(x); });
}
void tangents(float* values, std::size_t n) {
    rounded_like(values, n, 0.4, HWY_DYNAMIC_DISPATCH(TangentsWide), [](float x) { return std::tan(x); });
}
float compressor_gains(float* values, std::size_t n, const CompressorCurve& curve, float& reduction) {
    return HWY_DYNAMIC_DISPATCH(CompressorGains)(values, n, curve, reduction);
}
void raise_peaks(const float* channel, float* peak, std::size_t n) { HWY_DYNAMIC_DISPATCH(RaisePeaks)(channel, peak, n); }
void compressor_targets(float* values, std::size_t n, const CompressorCurve& curve) {
    HWY_DYNAMIC_DISPATCH(CompressorTargets)(values, n, curve);
}
float gate_gains(float* values, std::size_t n, const GateCurve& curve, float& reduction, std::uint64_t& held) {
    return HWY_DYNAMIC_DISPATCH(GateGains)(values, n, curve, reduction, held);
}
float compressor_follow(float* values, std::size_t n, const CompressorCurve& curve, float& reduction) {
    return HWY_DYNAMIC_DISPATCH(CompressorFollow)(values, n, curve, reduction);
}
float compressor_follow_and_filter(float* values, std::size_t n, const CompressorCurve& curve, float& reduction,
                                   BiquadSection& a, BiquadSection* b, const float* in0, const float* in1, float* peak,
                                   std::size_t next) {
    return HWY_DYNAMIC_DISPATCH(CompressorFollowAndFilter)(values, n, curve, reduction, a, b, in0, in1, peak, next);
}
void raise_filtered_peaks(BiquadSection& a, BiquadSection* b, const float* in0, const float* in1, float* peak,
                          std::size_t n) {
    HWY_DYNAMIC_DISPATCH(RaiseFilteredPeaks)(a, b, in0, in1, peak, n);
}
void finite_or_zero(const float* in, float* out, std::size_t n) { HWY_DYNAMIC_DISPATCH(FiniteOrZero)(in, out, n); }
void scale(float* x, float gain, std::size_t n) { HWY_DYNAMIC_DISPATCH(Scale)(x, gain, n); }
void apply_gains(float* x, const float* gains, std::size_t n) { HWY_DYNAMIC_DISPATCH(ApplyGains)(x, gains, n); }
void blend(const float* delayed, float dry, const float* wet, float* out, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(Blend)(delayed, dry, wet, out, n);
}
void blend(const float* delayed, const float* dry, const float* wet, float* out, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(BlendGliding)(delayed, dry, wet, out, n);
}
void scale_gains(float* gains, float makeup, float mix, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(ScaleGains)(gains, makeup, mix, n);
}

}  // namespace wavelark::dsp::detail::block_kernels
#endif
