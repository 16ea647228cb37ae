/*
 * Checks the equaliser plug-ins against their input, a settled twin instance or the calculated
 * response curve. Gain and frequency changes glide towards their target until reset ends the
 * glide, so tests of a settled sound call reset after set_param, while the glide tests leave it
 * out on purpose. Since process works in place, inputs are copied or measured before it runs.
 * Where two instances are compared bit for bit, both need the same settings and an equal filter
 * memory at the start.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "helpers.hpp"
#include "wavelark/dsp/biquad.hpp"
#include "wavelark/dsp/eq.hpp"

namespace wavelark::dsp {
namespace {

using namespace testing_helpers;

TEST(ParametricEq, FlatSettingsApplyOnlyTheGains) {
    auto eq = make("eq_7band");
    ASSERT_TRUE(eq->set_param("input_gain", 6.0f));
    ASSERT_TRUE(eq->set_param("output_gain", -3.0f));
    eq->reset();  // end the glide
    ChannelBuffers b{sine(256, 440, 48000), sine(256, 880, 48000)};
    const ChannelBuffers in = b;
    eq->process(b, 256);
    // The two gains add in decibels: 6 - 3 = +3 dB, a factor of about 1.41.
    const float g = std::pow(10.0f, 3.0f / 20.0f);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < 256; ++i) EXPECT_NEAR(b[c][i], in[c][i] * g, 1e-6f);

    auto one = make("eq_1band");  // Peak at 0 dB: identity section
    ChannelBuffers x{in[0]};
    one->process(x, 256);
    EXPECT_EQ(x[0], in[0]);
}

TEST(ParametricEq, SteadyStateMatchesItsResponseCurve) {
    auto eq = make("eq_1band", 48000, 1);
    eq->set_param("type", 3.6f);  // stored as 4: Low Pass
    EXPECT_EQ(eq->param("type"), 4.0f);
    eq->set_param("freq", 2000.0f);
    eq->set_param("q", 2.0f);
    eq->reset();
    for (float f : {500.0f, 2000.0f, 6000.0f}) {
        // Clears the memory left by the previous tone, which would otherwise ring into this
        // measurement.
        eq->reset();
        ChannelBuffers b{sine(24000, f, 48000)};
        // The input level has to be taken here, because process replaces the samples.
        const double in = rms(b[0], 4800);
        eq->process(b, b[0].size());
        const std::pair<std::string_view, float> o[] = {{"type", 4}, {"freq", 2000}, {"q", 2}};
        const float at[] = {f};
        EXPECT_NEAR(20 * std::log10(rms(b[0], 4800) / in), (*builtin_eq_response("eq_1band", o, at, 48000))[0], 0.02) << f;
    }
}

TEST(ParametricEq, ContinuousChangesGlideAndSteppedOnesJump) {
    auto eq = make("eq_7band", 48000, 1);
    eq->set_param("mid_gain", 12.0f);
    eq->reset();
    // A frequency change glides: the first chunk sounds far more like the
    // old setting than like the new one.
    const auto probe = [](float freq) {
        auto p = make("eq_7band", 48000, 1);
        p->set_param("mid_gain", 12.0f);
        p->set_param("mid_freq", freq);
        p->reset();
        return p;
    };
    auto old_f = probe(1000.0f);
    auto new_f = probe(2000.0f);
    eq->set_param("mid_freq", 2000.0f);
    ChannelBuffers a{sine(32, 1000, 48000)};
    ChannelBuffers b = a;
    ChannelBuffers c = a;
    eq->process(a, 32);
    old_f->process(b, 32);
    new_f->process(c, 32);
    float to_old = 0, to_new = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        to_old = std::max(to_old, std::fabs(a[0][i] - b[0][i]));
        to_new = std::max(to_new, std::fabs(a[0][i] - c[0][i]));
    }
    EXPECT_LT(to_old * 4, to_new);
    // The glide ends exactly on the target: after it, both sound the same.
    ChannelBuffers rest{std::vector<float>(48000, 0.0f)};
    ChannelBuffers rest2 = rest;
    eq->process(rest, 48000);
    new_f->process(rest2, 48000);
    ChannelBuffers x{sine(256, 1500, 48000)};
    ChannelBuffers y = x;
    eq->process(x, 256);
    new_f->process(y, 256);
    EXPECT_EQ(x, y);

    // Switching the high-pass on changes the very next sample.
    auto hp = make("eq_7band", 48000, 1);
    hp->set_param("hpf_freq", 2000.0f);
    hp->reset();
    ChannelBuffers dc{std::vector<float>(64, 1.0f)};
    hp->process(dc, 64);
    // With the filter still off, setting its frequency must leave a constant 1 untouched.
    EXPECT_EQ(dc[0][63], 1.0f);
    hp->set_param("hpf_on", 1.0f);
    ChannelBuffers step{std::vector<float>(1, 1.0f)};
    hp->process(step, 1);
    EXPECT_LT(step[0][0], 0.9f);
}

TEST(ParametricEq, ChannelAndLengthLimits) {
    // 100 channels are asked for, but processing ends at 64: channel 63 is filtered, while 64 and
    // 65 keep their ones.
    auto eq = make("eq_1band", 48000, 100);
    eq->set_param("type", 4.0f);  // Low Pass at 1 kHz
    ChannelBuffers b(66, std::vector<float>(8, 1.0f));
    // With this buffer cut to 4 frames, the call for 8 may process only 4 in every channel.
    b[0].resize(4, 1.0f);
    eq->process(b, 8);
    EXPECT_NE(b[0][0], 1.0f);
    EXPECT_NE(b[63][3], 1.0f);
    EXPECT_EQ(b[63][4], 1.0f);  // limited to the shortest processed buffer
    EXPECT_EQ(b[64], std::vector<float>(8, 1.0f));
    EXPECT_EQ(b[65], std::vector<float>(8, 1.0f));

    ChannelBuffers none{std::vector<float>(8, 1.0f)};
    eq->process(none, 0);
    EXPECT_EQ(none[0], std::vector<float>(8, 1.0f));
}

TEST(ParametricEq, GlidesAdvanceWithoutBuffers) {
    // A block with no buffers still moves every glide on by its frames.
    auto eq = make("eq_1band", 48000, 1);
    eq->set_param("gain", 12.0f);
    eq->set_param("output_gain", -6.0f);
    std::vector<std::vector<float>> none;
    eq->process(none, 48000);
    auto settled = make("eq_1band", 48000, 1);
    settled->set_param("gain", 12.0f);
    settled->set_param("output_gain", -6.0f);
    settled->reset();
    ChannelBuffers a{sine(256, 1000, 48000)};
    ChannelBuffers b = a;
    eq->process(a, 256);
    settled->process(b, 256);
    // Exact equality holds only if the empty block moved both glides the full second, ending on
    // the same values that reset sets at once.
    EXPECT_EQ(a, b);
}

TEST(ParametricEq, NonFiniteInputGivesZeroAndClearsState) {
    auto eq = make("eq_1band", 48000, 1);
    eq->set_param("gain", 6.0f);
    eq->reset();
    auto fresh = make("eq_1band", 48000, 1);
    fresh->set_param("gain", 6.0f);
    fresh->reset();
    ChannelBuffers warm{sine(100, 300, 48000)};
    eq->process(warm, 100);
    ChannelBuffers bad{{std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.25f, -0.5f}};
    // The twin gets 0 in place of NaN and starts with an empty memory. The later samples can match
    // it only if the bad sample wiped what the warm-up left behind.
    ChannelBuffers ref{{0.0f, 0.5f, 0.25f, -0.5f}};
    eq->process(bad, 4);
    fresh->process(ref, 4);
    EXPECT_EQ(bad[0][0], 0.0f);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(bad[0][i], ref[0][i]);
}

}  // namespace
}  // namespace wavelark::dsp
