/*
 * Pins exact results for offline gain, peak normalising and resampling, mostly on small buffers
 * whose expected values can be worked out by hand. The gain and normalise calls change the buffers
 * in place and return a linear factor, so both the return value and the samples are checked. The
 * resampling calls leave their input alone and return a result that may hold an error, as when the
 * output would be too long. Resampled audio is held against a plainly written interpolator for
 * equality, and against an ideal sine for quality.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "helpers.hpp"
#include "wavelark/dsp/offline.hpp"
#include "wavelark/base/numeric.hpp"

namespace wavelark::dsp {
namespace {

using testing_helpers::inf;
using testing_helpers::nan;

TEST(ApplyGain, FactorsAndLimits) {
    ChannelBuffers b{{0.5f, -0.25f}};
    // A NaN gain acts as 0 dB: factor 1 and samples untouched.
    EXPECT_EQ(apply_gain_db(b, nan), 1.0f);
    EXPECT_EQ(b[0], (std::vector<float>{0.5f, -0.25f}));
    ChannelBuffers c{{1.0f}};
    // 63095.734 is 10^(96/20), so a request for 120 dB is held at 96 dB instead of giving 10^6.
    EXPECT_NEAR(apply_gain_db(c, 120.0f), 63095.734f, 0.05f);  // single precision
    EXPECT_NEAR(c[0][0], 63095.734f, 0.05f);
}

TEST(ApplyGain, SilencingWritesZerosEvenOverInfinities) {
    for (float db : {base::silence_db, -200.0f, -inf}) {
        // Multiplying by zero would not do here: inf * 0 and NaN * 0 are both NaN, so silence has
        // to be written over the samples.
        ChannelBuffers b{{inf, -inf, nan, 0.5f}, {1.0f}};
        EXPECT_EQ(apply_gain_db(b, db), 0.0f);
        EXPECT_EQ(b[0], (std::vector<float>{0, 0, 0, 0})) << db;
        EXPECT_EQ(b[1], (std::vector<float>{0})) << db;
    }
}

TEST(NormalizePeak, JointAndPerChannel) {
    ChannelBuffers joint{{0.5f, -0.25f}, {0.1f}};
    // One factor for both channels comes from the loudest sample, 1.0 / 0.5 = 2, which keeps the
    // balance between them: 0.1 becomes 0.2.
    EXPECT_EQ(normalize_peak(joint, 0.0f, false), 2.0f);
    EXPECT_EQ(joint[0], (std::vector<float>{1.0f, -0.5f}));
    EXPECT_EQ(joint[1], (std::vector<float>{0.2f}));

    ChannelBuffers each{{0.5f, -0.25f}, {0.1f}};
    // Here the channels get different factors, 2 and 10, so no single one describes the result and
    // the call returns 1.
    EXPECT_EQ(normalize_peak(each, 0.0f, true), 1.0f);
    EXPECT_EQ(each[0], (std::vector<float>{1.0f, -0.5f}));
    EXPECT_EQ(each[1], (std::vector<float>{1.0f}));

    ChannelBuffers silent{{0.0f, 0.0f}};
    // With no peak to divide by, the factor is the target itself, 10^(-6/20) = 0.5011872, and the
    // zeros stay zero.
    EXPECT_NEAR(normalize_peak(silent, -6.0f, false), 0.5011872f, 1e-6f);
    EXPECT_EQ(silent[0], (std::vector<float>{0.0f, 0.0f}));

    ChannelBuffers with_inf{{inf, 0.25f}};
    // The infinity is left out of the peak search, so the peak is 0.25 and the factor 4; the
    // infinite sample stays infinite.
    EXPECT_EQ(normalize_peak(with_inf, 0.0f, false), 4.0f);
    EXPECT_EQ(with_inf[0][0], inf);
    EXPECT_EQ(with_inf[0][1], 1.0f);

    ChannelBuffers loud{{0.5f}};
    normalize_peak(loud, 30.0f, false);
    // The target is held at +24 dB, so asking for 30 gives a peak of about 15.85.
    EXPECT_NEAR(loud[0][0], std::pow(10.0f, 24.0f / 20.0f), 1e-4f);
}

TEST(NormalizePeak, SilencingAndTinyPeaksNeverMakeNan) {
    ChannelBuffers quiet{{inf, 0.5f, 0.0f}};
    EXPECT_EQ(normalize_peak(quiet, base::silence_db, false), 0.0f);
    EXPECT_EQ(quiet[0], (std::vector<float>{0.0f, 0.0f, 0.0f}));

    ChannelBuffers tiny{{1e-40f, 0.0f, -1e-40f}};  // 1/1e-40 overflows a float
    normalize_peak(tiny, 0.0f, false);
    EXPECT_NEAR(tiny[0][0], 1.0f, 1e-6f);
    // An infinite factor would turn this zero into NaN, since 0 * inf is NaN.
    EXPECT_EQ(tiny[0][1], 0.0f);
    EXPECT_NEAR(tiny[0][2], -1.0f, 1e-6f);
}

TEST(Resample, LengthsAndCopies) {
    ChannelBuffers in{std::vector<float>(44100, 0.1f), {0.5f}, {}};
    auto out = resample_channels(in, 44100, 48000);
    ASSERT_TRUE(out);
    EXPECT_EQ((*out)[0].size(), 48000u);
    // One sample at 48000/44100 comes to 1.088 samples, which gives a length of 1.
    EXPECT_EQ((*out)[1].size(), 1u);
    EXPECT_TRUE((*out)[2].empty());
    // Equal rates, or a zero on either side, return an unchanged copy.
    for (auto [src, dst] : {std::pair{48000u, 48000u}, {0u, 48000u}, {44100u, 0u}}) {
        auto same = resample_channels(in, src, dst);
        ASSERT_TRUE(same);
        EXPECT_EQ(*same, in);
    }
}

TEST(Resample, RefusesToCutAudioAtTheLengthLimit) {
    // 2^30 samples at 1:1.5 would be 1.5 * 2^30 long; it is refused, not cut to 2^28.
    const auto n = resampled_length(std::uint64_t{1} << 30, 2, 3);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().message(),
              "resampled audio would be 1610612736 samples long, more than the limit of 268435456 per channel");
    // The limit itself is still allowed; one sample more is refused, as the last check shows even
    // for input without channels.
    EXPECT_EQ(*resampled_length(max_resampled_length, 1, 1), max_resampled_length);
    EXPECT_EQ(*resampled_length(1, 44100, 48000), 1u);
    EXPECT_FALSE(resample_to_length({}, 1.0, max_resampled_length + 1));
}

TEST(Resample, ConstantInputStaysAtOne) {
    ChannelBuffers in{std::vector<float>(200, 1.0f)};
    auto out = resample_to_length(in, 1.0, 200);
    ASSERT_TRUE(out);
    const auto& y = (*out)[0];
    // The kernel reaches 32 / 0.97 = 32.99 input samples to each side, so from index 33 inwards no
    // tap falls outside the 200 samples.
    for (std::size_t i = 33; i + 33 < 200; ++i) EXPECT_NEAR(y[i], 1.0f, 1e-5f) << i;
    // At the ends one side of the kernel has no input. The centre tap is 0.97 and each side adds
    // about 0.015, so one side alone gives 0.985.
    EXPECT_NEAR(y[0], 0.985f, 0.01f);
    EXPECT_NEAR(y[199], 0.985f, 0.01f);
    // Also when converting 44.1 to 48 kHz.
    auto up = resample_channels(ChannelBuffers{std::vector<float>(4410, 1.0f)}, 44100, 48000);
    for (std::size_t i = 40; i + 40 < (*up)[0].size(); ++i) ASSERT_NEAR((*up)[0][i], 1.0f, 1e-5f) << i;
}

// The interpolator written out plainly, one tap after another.
std::vector<float> reference_resample(const std::vector<float>& x, double ratio, std::size_t n) {
    // When downsampling, the cutoff follows the ratio so that content above the new Nyquist is
    // filtered out: ratio 0.5 gives 0.47, and any ratio from 1 up gives 0.97.
    const double cutoff = std::clamp(ratio < 1 ? 0.94 * ratio : 0.97, 0.01, 1.0);
    const double hw = 32 / cutoff;
    // Power series of the modified Bessel function I0, used for the Kaiser window; it stops once a
    // term no longer matters to the sum.
    const auto i0 = [](double v) {
        double term = 1, sum = 1;
        for (int k = 1; k <= 63; ++k) {
            term *= (v * v / 4) / (double(k) * k);
            sum += term;
            if (term < 1e-12 * sum) break;
        }
        return sum;
    };
    // The table holds 512 steps per input sample of distance. Entries at or beyond the half width
    // stay zero, so interpolation near the edge has a neighbour to read.
    std::vector<float> table(static_cast<std::size_t>(std::ceil(hw * 512)) + 2);
    for (std::size_t k = 0; k < table.size(); ++k) {
        const double t = k / 512.0, c = t / hw;
        if (c >= 1) continue;
        const double a = std::numbers::pi * cutoff * t;
        const double s = std::fabs(a) < 1e-12 ? 1 : std::sin(a) / a;
        table[k] = static_cast<float>(cutoff * s * i0(9 * std::sqrt(std::max(0.0, 1 - c * c))) / i0(9));
    }
    std::vector<float> y(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double p = i / ratio;
        // Taps outside the input are skipped, which equals padding with zeros. The indices are
        // signed because p - hw goes negative near the start; far past the end, last < first and
        // the output is 0.
        const auto first = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(p - hw)), 0);
        const auto last = std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(p + hw)), std::int64_t(x.size()) - 1);
        // Accumulated in float, in index order. The comparison has no tolerance, so changing the
        // order or the precision here can change the last bits and fail the test.
        float sum = 0;
        for (std::int64_t k = first; k <= last; ++k) {
            const double d = std::fabs(p - double(k)) * 512;
            const auto j = static_cast<std::size_t>(d);
            float v = 0;
            if (j + 1 < table.size()) v = table[j] + (table[j + 1] - table[j]) * static_cast<float>(d - double(j));
            else if (j + 1 == table.size()) v = table[j];
            sum += v * x[static_cast<std::size_t>(k)];
        }
        y[i] = sum;
    }
    return y;
}

TEST(Resample, MatchesThePlainInterpolatorExactly) {
    const auto x = testing_helpers::sine(301, 1234, 44100, 0.7);
    // The last two ask for more output than the input covers: the taper past
    // its end must come from the same kernel.
    for (auto [ratio, n] : {std::pair{48000.0 / 44100.0, 328u}, {0.5, 151u}, {1.0, 301u}, {3.0, 903u}, {0.05, 17u},
                            {1.0, 345u}, {0.5, 200u}}) {
        auto got = resample_to_length(ChannelBuffers{x}, ratio, n);
        ASSERT_TRUE(got);
        EXPECT_EQ((*got)[0], reference_resample(x, ratio, n)) << ratio;
    }
    const auto noise_like = testing_helpers::sine(3000, 17777, 48000, 0.9);
    for (auto [ratio, n] : {std::pair{44100.0 / 48000.0, 2756u}, {0.25, 750u}}) {
        auto got = resample_to_length(ChannelBuffers{noise_like}, ratio, n);
        EXPECT_EQ((*got)[0], reference_resample(noise_like, ratio, n)) << ratio;
    }
}

TEST(Resample, BadRatiosGiveSilenceOfTheRequestedLength) {
    ChannelBuffers in{std::vector<float>(10, 1.0f), {1.0f}};
    // 1e-310 is positive and finite, but its reciprocal overflows a double, so a check for ratio >
    // 0 alone would let it through.
    for (double ratio : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e-310}) {
        auto out = resample_to_length(in, ratio, 7);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->size(), 2u);
        for (const auto& c : *out) EXPECT_EQ(c, std::vector<float>(7, 0.0f)) << ratio;
    }
}

TEST(Resample, SineKeepsItsFrequencyAndLevel) {
    // 1 kHz at 0.5 from 44.1 to 48 kHz: compare with the ideal sine at 48 kHz.
    const auto in = testing_helpers::sine(44100, 1000, 44100, 0.5);
    auto out = resample_channels(ChannelBuffers{in}, 44100, 48000);
    ASSERT_TRUE(out);
    const auto& y = (*out)[0];
    ASSERT_EQ(y.size(), 48000u);
    double err = 0, sig = 0;
    // The kernel spans about 36 output samples to each side, so skipping 100 keeps the tapered
    // ends out of the error sum.
    for (std::size_t i = 100; i + 100 < y.size(); ++i) {
        const double ideal = 0.5 * std::sin(2 * std::numbers::pi * 1000.0 * i / 48000.0);
        err += (y[i] - ideal) * (y[i] - ideal);
        sig += ideal * ideal;
    }
    EXPECT_GT(10 * std::log10(sig / err), 90.0);  // SNR in dB
    EXPECT_NEAR(testing_helpers::rms(y, 100), 0.5 / std::sqrt(2.0), 1e-4);

    // Downsampling keeps a sine below the new Nyquist and removes one above it.
    const auto high = testing_helpers::sine(48000, 23000, 48000, 0.5);
    auto down = resample_channels(ChannelBuffers{high}, 48000, 44100);
    // 23 kHz lies above the new Nyquist of 22.05 kHz and would fold to 21.1 kHz if kept. The
    // input's RMS is about 0.354, so this asks for some 51 dB of attenuation.
    EXPECT_LT(testing_helpers::rms((*down)[0], 200), 1e-3);
}

}  // namespace
}  // namespace wavelark::dsp
