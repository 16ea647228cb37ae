// Levels and gains in vectors of doubles: four lanes on AVX2, where the
// C library computes one float at a time. A block's tail is padded into one
// more whole vector, so every value goes through the same instructions.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "level_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "level_kernels.hpp"

HWY_BEFORE_NAMESPACE();
namespace wavelark::dsp::detail::level_kernels::HWY_NAMESPACE {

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
        const auto l = hn::Log10(dd, hn::IfThenElse(tiny, hn::Set(dd, 1.0), x));
        // log10 rounded to single, then the product by 20 in single, as
        // 20.0f * log10f(x) is formed.
        const auto db = hn::PromoteTo(dd, hn::Mul(hn::Set(df, 20.0f), hn::DemoteTo(df, l)));
        const auto floor = hn::Set(dd, -144.0);
        return hn::IfThenElse(hn::Or(tiny, hn::Not(hn::Gt(db, floor))), floor, db);
    });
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

float CompressorGains(float* HWY_RESTRICT values, std::size_t n, const CompressorCurve& curve, float& reduction) {
    LevelsDb(values, n);
    // The static curve, a float vector at a time.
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
    // The follower, one sample at a time in one lane.
    const hn::CappedTag<float, 1> d1;
    const auto attack = hn::Set(d1, curve.attack);
    const auto release = hn::Set(d1, curve.release);
    auto r = hn::Set(d1, reduction);
    auto largest = hn::Zero(d1);
    for (std::size_t i = 0; i < n; ++i) {
        const auto t = hn::LoadU(d1, values + i);
        const auto coef = hn::IfThenElse(hn::Gt(t, r), attack, release);
        r = hn::Add(hn::Mul(hn::Sub(r, t), coef), t);
        // The state rule as a branch, which a settled or steady follower
        // predicts, off the recursive chain.
        const auto a = hn::Abs(r);
        if (HWY_UNLIKELY(!hn::AllTrue(d1, hn::And(hn::Gt(a, hn::Set(d1, 1e-25f)),
                                                 hn::Le(a, hn::Set(d1, std::numeric_limits<float>::max()))))))
            r = hn::Zero(d1);
        largest = hn::Max(largest, r);
        hn::StoreU(r, d1, values + i);
    }
    reduction = hn::GetLane(r);
    GainsFromReductions(values, n);
    return hn::GetLane(largest);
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

void RaiseFilteredPeaks(BiquadSection& a, BiquadSection* b, const float* HWY_RESTRICT in0,
                        const float* HWY_RESTRICT in1, float* HWY_RESTRICT peak, std::size_t n) {
    const float max = std::numeric_limits<float>::max();
#if HWY_TARGET == HWY_SCALAR
    for (std::size_t i = 0; i < n; ++i) {
        const auto clean = [&](float x) { return std::fabs(x) <= max ? x : 0.0f; };
        float y = std::fabs(a.run(clean(in0[i])));
        if (b) {
            const float y1 = std::fabs(b->run(clean(in1[i])));
            y = y < y1 ? y1 : y;
        }
        peak[i] = peak[i] < y ? y : peak[i];
    }
#else
    // The two channels' samples side by side, the filters in two lanes,
    // their outputs side by side again: whole vectors in and out of the
    // pairs, so that no small store has to reach a wider load.
    const hn::CappedTag<float, 4> d4;
    const hn::CappedTag<float, 2> d;
    constexpr std::size_t most = 64;
    HWY_ALIGN float pairs[2 * most + 4];
    const BiquadSection& sb = b ? *b : a;
    const auto pair = [&](float x, float y) {
        HWY_ALIGN float v[4] = {x, y, 0.0f, 0.0f};
        return hn::Load(d, v);
    };
    const auto b0 = pair(a.c.b0, sb.c.b0), b1 = pair(a.c.b1, sb.c.b1), b2 = pair(a.c.b2, sb.c.b2);
    const auto a1 = pair(a.c.a1, sb.c.a1), a2 = pair(a.c.a2, sb.c.a2);
    auto z1 = pair(a.z1, sb.z1), z2 = pair(a.z2, sb.z2);
    const auto finite = [&](auto dd, auto v) { return hn::Le(hn::Abs(v), hn::Set(dd, max)); };
    const auto kept = [&](auto v) {
        const auto m = hn::Abs(v);
        return hn::And(hn::Gt(m, hn::Set(d, 1e-25f)), hn::Le(m, hn::Set(d, max)));
    };
    for (std::size_t start = 0; start < n; start += most) {
        const std::size_t len = std::min(most, n - start);
        const std::size_t whole = (len + 3) / 4 * 4;
        HWY_ALIGN float c0[most + 4] = {};
        HWY_ALIGN float c1[most + 4] = {};
        std::copy_n(in0 + start, len, c0);
        if (in1) std::copy_n(in1 + start, len, c1);
        for (std::size_t i = 0; i < whole; i += 4) {
            auto x0 = hn::Load(d4, c0 + i);
            auto x1 = hn::Load(d4, c1 + i);
            x0 = hn::IfThenElseZero(finite(d4, x0), x0);
            x1 = hn::IfThenElseZero(finite(d4, x1), x1);
            hn::Store(hn::InterleaveLower(d4, x0, x1), d4, pairs + 2 * i);
            hn::Store(hn::InterleaveUpper(d4, x0, x1), d4, pairs + 2 * i + 4);
        }
        for (std::size_t i = 0; i < len; ++i) {
            const auto x = hn::Load(d, pairs + 2 * i);
            auto y = hn::Add(hn::Mul(b0, x), z1);
            const auto n1 = hn::Add(hn::Sub(hn::Mul(b1, x), hn::Mul(a1, y)), z2);
            const auto n2 = hn::Sub(hn::Mul(b2, x), hn::Mul(a2, y));
            if (HWY_LIKELY(hn::AllTrue(d, hn::And(finite(d, y), hn::And(kept(n1), kept(n2)))))) {
                z1 = n1;
                z2 = n2;
            } else {
                // A non-finite output silences its sample and restarts its
                // state from zero; otherwise each state word is flushed.
                const auto bad = hn::Not(finite(d, y));
                y = hn::IfThenZeroElse(bad, y);
                z1 = hn::IfThenZeroElse(bad, hn::IfThenElseZero(kept(n1), n1));
                z2 = hn::IfThenZeroElse(bad, hn::IfThenElseZero(kept(n2), n2));
            }
            hn::Store(hn::Abs(y), d, pairs + 2 * i);
        }
        for (std::size_t i = 0; i < whole; i += 4) {
            const auto lo = hn::Load(d4, pairs + 2 * i);
            const auto hi = hn::Load(d4, pairs + 2 * i + 4);
            auto y = hn::ConcatEven(d4, hi, lo);
            if (in1) y = hn::Max(y, hn::ConcatOdd(d4, hi, lo));
            HWY_ALIGN float out[4];
            hn::Store(y, d4, out);
            for (std::size_t k = 0; k < 4 && i + k < len; ++k) {
                float& p = peak[start + i + k];
                p = p < out[k] ? out[k] : p;
            }
        }
    }
    HWY_ALIGN float s1[4] = {};
    HWY_ALIGN float s2[4] = {};
    hn::Store(z1, d, s1);
    hn::Store(z2, d, s2);
    a.z1 = s1[0];
    a.z2 = s2[0];
    if (b) {
        b->z1 = s1[1];
        b->z2 = s2[1];
    }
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

}  // namespace wavelark::dsp::detail::level_kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace wavelark::dsp::detail::level_kernels {

HWY_EXPORT(LevelsDb);
HWY_EXPORT(GainsFromReductions);
HWY_EXPORT(CompressorGains);
HWY_EXPORT(RaisePeaks);
HWY_EXPORT(RaiseFilteredPeaks);
HWY_EXPORT(FiniteOrZero);
HWY_EXPORT(Scale);
HWY_EXPORT(Blend);
HWY_EXPORT(BlendGliding);
HWY_EXPORT(ScaleGains);

void levels_db(float* values, std::size_t n) { HWY_DYNAMIC_DISPATCH(LevelsDb)(values, n); }
void gains_from_reductions(float* values, std::size_t n) { HWY_DYNAMIC_DISPATCH(GainsFromReductions)(values, n); }
float compressor_gains(float* values, std::size_t n, const CompressorCurve& curve, float& reduction) {
    return HWY_DYNAMIC_DISPATCH(CompressorGains)(values, n, curve, reduction);
}
void raise_peaks(const float* channel, float* peak, std::size_t n) { HWY_DYNAMIC_DISPATCH(RaisePeaks)(channel, peak, n); }
void raise_filtered_peaks(BiquadSection& a, BiquadSection* b, const float* in0, const float* in1, float* peak,
                          std::size_t n) {
    HWY_DYNAMIC_DISPATCH(RaiseFilteredPeaks)(a, b, in0, in1, peak, n);
}
void finite_or_zero(const float* in, float* out, std::size_t n) { HWY_DYNAMIC_DISPATCH(FiniteOrZero)(in, out, n); }
void scale(float* x, float gain, std::size_t n) { HWY_DYNAMIC_DISPATCH(Scale)(x, gain, n); }
void blend(const float* delayed, float dry, const float* wet, float* out, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(Blend)(delayed, dry, wet, out, n);
}
void blend(const float* delayed, const float* dry, const float* wet, float* out, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(BlendGliding)(delayed, dry, wet, out, n);
}
void scale_gains(float* gains, float makeup, float mix, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(ScaleGains)(gains, makeup, mix, n);
}

}  // namespace wavelark::dsp::detail::level_kernels
#endif
