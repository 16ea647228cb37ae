/*
 * Compares the filter design, the running filter section and the equaliser response curve with one
 * another and with textbook formulas. analytic_db is the independent yardstick, since it works
 * from the analogue prototype and touches no coefficients. design_biquad turns settings into
 * coefficients, section_response_db reads a level from them, and BiquadSection runs samples
 * through them, so the tests tie settings, coefficients and sound together in steps. The plug-in
 * curves at the end rest on the same yardstick.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "helpers.hpp"
#include "wavelark/dsp/biquad.hpp"
#include "wavelark/dsp/eq.hpp"
#include "wavelark/dsp/factory.hpp"

namespace wavelark::dsp {
namespace {

constexpr double pi = std::numbers::pi;
constexpr float rate = 48000.0f;
using testing_helpers::inf;
using testing_helpers::nan;

// Magnitude in dB of the analogue prototype at the bilinear-warped frequency.
double analytic_db(FilterKind kind, double f0, double q, double gain_db, double f) {
    // The tangents give the frequency relative to f0 after the bilinear warp, so w is 1 at f0
    // whatever the rate.
    const double w = std::tan(pi * f / rate) / std::tan(pi * f0 / rate);
    const double w2 = w * w;
    // Divided by 40 and not 20, because r is a power and the bell and shelves reach a to the
    // fourth: 10 * log10(a^4) is gain_db again.
    const double a = std::pow(10.0, gain_db / 40.0);
    const double base = (1 - w2) * (1 - w2);
    double r = 1.0;
    switch (kind) {
        case FilterKind::LowPass: r = 1 / (base + w2 / (q * q)); break;
        case FilterKind::HighPass: r = w2 * w2 / (base + w2 / (q * q)); break;
        case FilterKind::BandPass: r = (w2 / (q * q)) / (base + w2 / (q * q)); break;
        case FilterKind::Notch: r = base / (base + w2 / (q * q)); break;
        // At the centre base is 0 and w2 is 1, which leaves a^4, the full gain; far away base
        // dominates and r tends to 1.
        case FilterKind::Peak: r = (base + w2 * a * a / (q * q)) / (base + w2 / (a * a * q * q)); break;
        case FilterKind::LowShelf:
            // At w2 = 0 this is a^4, the full gain, and for large w2 it tends to 1. The high shelf
            // swaps the two brackets and so mirrors this.
            r = a * a * ((a - w2) * (a - w2) + a * w2 / (q * q)) / ((1 - a * w2) * (1 - a * w2) + a * w2 / (q * q));
            break;
        case FilterKind::HighShelf:
            r = a * a * ((1 - a * w2) * (1 - a * w2) + a * w2 / (q * q)) / ((a - w2) * (a - w2) + a * w2 / (q * q));
            break;
        case FilterKind::FirstOrderLowPass: r = 1 / (1 + w2); break;
        case FilterKind::FirstOrderHighPass: r = w2 / (1 + w2); break;
    }
    return 10 * std::log10(r);
}

TEST(DesignBiquad, MatchesAnalyticResponses) {
    struct Case {
        FilterKind kind;
        float f0, q, gain;
    };
    const Case cases[] = {
        {FilterKind::LowPass, 1000, 0.7071f, 0},   {FilterKind::HighPass, 200, 2.0f, 0},
        {FilterKind::BandPass, 3000, 1.5f, 0},     {FilterKind::Notch, 1000, 4.0f, 0},
        {FilterKind::Peak, 2000, 1.0f, 9.0f},      {FilterKind::Peak, 500, 0.5f, -12.0f},
        {FilterKind::LowShelf, 150, 0.707f, 6.0f}, {FilterKind::HighShelf, 6000, 0.9f, -8.0f},
        {FilterKind::FirstOrderLowPass, 800, 1, 0}, {FilterKind::FirstOrderHighPass, 80, 1, 0},
    };
    const float freqs[] = {40, 333, 1000, 2500, 9000, 17000};
    for (const Case& c : cases) {
        const BiquadCoeffs co = design_biquad(c.kind, c.f0, c.q, c.gain, rate);
        for (float f : freqs) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " at " << f);
            const double want = analytic_db(c.kind, c.f0, c.q, c.gain, f);
            // The allowance grows with the level: 0.01 dB near zero, but 0.2 percent of a deep
            // cut, such as 0.08 dB at -40 dB.
            EXPECT_NEAR(section_response_db({&co, 1}, f, rate), want, std::max(0.01, std::fabs(want) * 2e-3));
        }
    }
    // Peak reaches its gain at the centre.
    const BiquadCoeffs peak = design_biquad(FilterKind::Peak, 1000, 2, 6, rate);
    EXPECT_NEAR(section_response_db({&peak, 1}, 1000, rate), 6.0, 1e-3);
}

TEST(DesignBiquad, RunningASineMatchesTheResponse) {
    BiquadSection s{design_biquad(FilterKind::Peak, 1000, 1.0f, 12.0f, rate)};
    const float f = 1500.0f;
    double in_power = 0, out_power = 0;
    for (int i = 0; i < 48000; ++i) {
        const float x = static_cast<float>(std::sin(2 * pi * f * i / rate));
        const float y = s.run(x);
        // The first 4800 samples are left out, as the filter is still settling and would spoil the
        // ratio of the powers.
        if (i >= 4800) {
            in_power += double(x) * x;
            out_power += double(y) * y;
        }
    }
    EXPECT_NEAR(10 * std::log10(out_power / in_power), section_response_db({&s.c, 1}, f, rate), 0.01);
}

TEST(DesignBiquad, ClampsAndReplacesBadInputs) {
    // The comparisons are exact, since a clamped input has to yield the very coefficients of the
    // limit it is clamped to.
    const auto same = [](const BiquadCoeffs& a, const BiquadCoeffs& b) { return a == b; };
    const auto lp = [](float f, float q = 0.7071f, float r = rate) { return design_biquad(FilterKind::LowPass, f, q, 0, r); };
    EXPECT_TRUE(same(lp(0), lp(1)));
    EXPECT_TRUE(same(lp(-50), lp(1)));
    // The upper limit is 0.49 of the rate, 23520 Hz here, which stays below half the rate where
    // the tangent of the warp has its pole.
    EXPECT_TRUE(same(lp(30000), lp(0.49f * rate)));
    EXPECT_TRUE(same(lp(nan), lp(1000)));
    // A rate of 500 is not clamped but replaced by 48000, so the result equals the one at the
    // normal rate.
    EXPECT_TRUE(same(lp(1000, 0.7071f, 500), lp(1000)));
    EXPECT_TRUE(same(lp(1000, 1000), lp(1000, 100)));
    EXPECT_TRUE(same(lp(1000, 0), lp(1000, 0.025f)));
    EXPECT_TRUE(same(lp(1000, nan), lp(1000, 0.70710678f)));
    EXPECT_TRUE(same(design_biquad(FilterKind::Peak, 1000, 1, 60, rate), design_biquad(FilterKind::Peak, 1000, 1, 48, rate)));
    EXPECT_TRUE(same(design_biquad(FilterKind::Peak, 1000, 1, -60, rate), design_biquad(FilterKind::Peak, 1000, 1, -48, rate)));
    EXPECT_TRUE(same(design_biquad(FilterKind::Peak, 1000, 1, nan, rate), design_biquad(FilterKind::Peak, 1000, 1, 0, rate)));
}

TEST(DesignBiquad, ZeroGainBellsAndShelvesAreFlat) {
    for (FilterKind k : {FilterKind::Peak, FilterKind::LowShelf, FilterKind::HighShelf}) {
        const BiquadCoeffs c = design_biquad(k, 1234, 0.8f, 0, rate);
        for (float f : {10.0f, 1234.0f, 20000.0f}) EXPECT_NEAR(section_response_db({&c, 1}, f, rate), 0.0f, 1e-4);
    }
    EXPECT_EQ(section_response_db({&identity_section, 1}, 5000, rate), 0.0f);
    // An empty row of sections changes nothing, so its level is 0 dB.
    EXPECT_EQ(section_response_db({}, 5000, rate), 0.0f);
    const BiquadCoeffs notch = design_biquad(FilterKind::Notch, 1000, 1, 0, rate);
    const float at_centre = section_response_db({&notch, 1}, 1000, rate);
    // The notch all but removes its centre, where a plain logarithm could give minus infinity; the
    // level has to stay finite, at -300 dB or above.
    EXPECT_TRUE(std::isfinite(at_centre));
    EXPECT_LT(at_centre, -100.0f);
    EXPECT_GE(at_centre, -300.0f);
}

TEST(DesignBiquad, SlopePairsAreButterworth) {
    // Slope 1 is second order, so one section does the work and the other must be the identity for
    // the pair to stay usable as a whole.
    const auto one = design_slope_pair(1, FilterKind::LowPass, 1000, rate);
    EXPECT_EQ(one[0], design_biquad(FilterKind::LowPass, 1000, 0.70710677f, 0, rate));
    EXPECT_EQ(one[1], identity_section);
    for (int slope = 0; slope < 4; ++slope) {
        const auto hp = design_slope_pair(slope, FilterKind::HighPass, 500, rate);
        // A Butterworth filter is 3.01 dB down at its cutoff whatever its order, so one value
        // serves all four slopes.
        EXPECT_NEAR(section_response_db(hp, 500, rate), -3.0103f, 0.01) << slope;
        // Order n: the analytic Butterworth |H|^2 = 1/(1 + (wc/w)^(2n)) at a warped frequency.
        const double w = std::tan(pi * 125 / rate) / std::tan(pi * 500 / rate);
        // The slope index n stands for order n + 1. Two octaves below the cutoff 1/w is about 4,
        // so index 0 gives about -12.3 dB and index 3 about -48.2 dB.
        const double want = -10 * std::log10(1 + std::pow(1 / w, 2 * (slope + 1)));
        EXPECT_NEAR(section_response_db(hp, 125, rate), want, 0.02) << slope;
    }
}

TEST(BiquadSection, InfiniteSampleSilencesAndRestarts) {
    const BiquadCoeffs c = design_biquad(FilterKind::LowPass, 2000, 0.7071f, 0, rate);
    BiquadSection a{c};
    BiquadSection fresh{c};
    for (int i = 0; i < 10; ++i) a.run(0.5f);
    // The infinite sample gives 0 and empties the memory; left in z1 or z2, it would spoil every
    // later output. After that the section must match one that has never run.
    EXPECT_EQ(a.run(inf), 0.0f);
    EXPECT_EQ(a.z1, 0.0f);
    EXPECT_EQ(a.z2, 0.0f);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(a.run(0.25f), fresh.run(0.25f));
}

TEST(EqResponse, DefaultsAreFlatAndOverridesApply) {
    const float freqs[] = {20, 100, 1000, 10000, 20000};
    const auto flat = builtin_eq_response("eq_7band", {}, freqs, rate);
    ASSERT_TRUE(flat);
    for (float v : *flat) EXPECT_EQ(v, 0.0f);
    const std::pair<std::string_view, float> unknown[] = {{"nope", 12.0f}};
    // An unknown name is skipped rather than refused, so the curve stays the default one.
    EXPECT_EQ(*builtin_eq_response("eq_7band", unknown, freqs, rate), *flat);

    const std::pair<std::string_view, float> gains[] = {{"input_gain", 3.0f}, {"output_gain", -1.0f}, {"mid_gain", 6.0f},
                                                        {"mid_gain", 40.0f}};  // later wins, clamped to 24
    const float mid[] = {1000.0f};
    // The second mid_gain wins and 40 is cut to 24, which with 3 - 1 = 2 dB from the input and
    // output gains makes 26 dB.
    EXPECT_NEAR((*builtin_eq_response("eq_7band", gains, mid, rate))[0], 2.0f + 24.0f, 1e-3);

    // The type 3.6 is rounded to 4, low pass, as set_param does. No q is given, so the curve
    // follows the default of 1.0.
    const std::pair<std::string_view, float> lp[] = {{"type", 3.6f}, {"freq", 1000.0f}, {"output_gain", -2.0f}};
    const auto curve = *builtin_eq_response("eq_1band", lp, freqs, rate);
    for (std::size_t i = 0; i < std::size(freqs); ++i)
        EXPECT_NEAR(curve[i], -2.0 + analytic_db(FilterKind::LowPass, 1000, 1.0, 0, freqs[i]), 0.02) << freqs[i];
    // A plug-in that is not an equaliser has no curve, which is told apart from a flat one by
    // returning nothing.
    EXPECT_EQ(builtin_eq_response("gain", {}, freqs, rate), std::nullopt);
}

}  // namespace
}  // namespace wavelark::dsp
