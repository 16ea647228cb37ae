/*
 * Runs the small utility plugins on short buffers whose right output can be worked out by hand.
 * Each test makes a plugin, sets parameters and processes in place, so input needed later is
 * copied first. Calling reset after set_param makes the new value apply at once; the glide tests
 * leave that reset out on purpose.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "helpers.hpp"

namespace wavelark::dsp {
namespace {

using namespace testing_helpers;

TEST(Gain, SilencesAtTheFloorAndLeavesExtraBuffersAlone) {
    auto g = make("gain");
    g->set_param("gain", -96.0f);
    g->reset();
    ChannelBuffers b{{0.5f, -1.0f}, {0.25f, 1.0f}, {0.5f, 0.5f}};
    g->process(b, 2);
    // Float equality treats 0.0 and -0.0 as equal, so the sign of the silence is not checked here.
    EXPECT_EQ(b[0], (std::vector<float>{0.0f, -0.0f}));
    EXPECT_EQ(b[2], (std::vector<float>{0.5f, 0.5f}));  // prepared for 2 channels
    // Just above the floor the gain is a true level again, about 1.6e-5, rather than silence.
    g->set_param("gain", -95.9f);
    g->reset();
    ChannelBuffers c{{1.0f}};
    g->process(c, 1);
    EXPECT_GT(c[0][0], 0.0f);
    EXPECT_NEAR(c[0][0], std::pow(10.0f, -95.9f / 20.0f), 1e-9f);
}

TEST(Gain, GlideBackToUnitySettlesAndPassesTheInputExactly) {
    auto g = make("gain", 48000, 1);
    g->set_param("gain", -6.0f);
    g->reset();
    // With no reset after this change, the gain glides up from -6 dB during the next block.
    g->set_param("gain", 0.0f);
    ChannelBuffers b{std::vector<float>(48000, 0.5f)};
    g->process(b, b[0].size());
    // Scaling 0.5 is exact in binary floating point, so equality demands a gain of exactly 1; a
    // glide that only came close would fail.
    EXPECT_EQ(b[0].back(), 0.5f);
    ChannelBuffers c{{0.3f, -0.7f}};
    g->process(c, 2);
    EXPECT_EQ(c[0], (std::vector<float>{0.3f, -0.7f}));
}

TEST(Trim, PolarityGlidesThroughZeroAndJumpsOnReset) {
    auto t = make("trim", 48000, 1);
    t->set_param("invert", 1.0f);
    ChannelBuffers b{std::vector<float>(4800, 1.0f)};
    t->process(b, b[0].size());
    const float coef = std::exp(-1.0f / 480.0f);  // 10 ms
    // The input is all ones, so the output is the gain itself. The first sample is already one
    // step along: 2 * 0.99792 - 1, about 0.99584.
    EXPECT_NEAR(b[0][0], (1.0f - -1.0f) * coef - 1.0f, 1e-6f);
    bool crossed = false;
    for (std::size_t i = 1; i < b[0].size(); ++i) {
        EXPECT_LE(b[0][i], b[0][i - 1]);
        crossed = crossed || (b[0][i - 1] > 0 && b[0][i] <= 0);
    }
    EXPECT_TRUE(crossed);
    // 4800 samples are ten time constants, which leaves 2 * e^-10, about 0.00009, of the way to
    // go.
    EXPECT_NEAR(b[0].back(), -1.0f, 1e-3f);

    auto u = make("trim", 48000, 1);
    u->set_param("invert", 1.0f);
    u->reset();
    ChannelBuffers c{{0.5f}};
    u->process(c, 1);
    EXPECT_EQ(c[0][0], -0.5f);
}

TEST(Invert, FlipsTheSignBitOnly) {
    auto inv = make("invert", 48000, 1);
    ChannelBuffers b{{0.0f, 1.5f, -2.0f, nan}};
    // The bits are saved before the in-place call. They must be compared as integers, because a
    // NaN never equals itself.
    const std::uint32_t nan_bits = std::bit_cast<std::uint32_t>(b[0][3]);
    inv->process(b, 4);
    EXPECT_TRUE(std::signbit(b[0][0]));
    EXPECT_EQ(b[0][1], -1.5f);
    EXPECT_EQ(b[0][2], 2.0f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(b[0][3]), nan_bits ^ 0x80000000u);
}

TEST(DcOffsetRemoval, ConstantDecaysAndNanCountsAsZero) {
    auto dc = make("dc_offset_removal", 48000, 1);
    ChannelBuffers b{std::vector<float>(48000, 0.5f)};
    dc->process(b, b[0].size());
    EXPECT_EQ(b[0][0], 0.5f);
    EXPECT_LT(std::fabs(b[0].back()), 1e-6f);

    auto d2 = make("dc_offset_removal", 48000, 1);
    // The sample after the NaN shows that the NaN did not stay in the filter's state.
    ChannelBuffers c{{nan, 0.5f}};
    d2->process(c, 2);
    EXPECT_EQ(c[0][0], 0.0f);
    EXPECT_EQ(c[0][1], 0.5f);  // x1 was 0
}

TEST(StereoBalance, LawsAndTrim) {
    struct Case {
        float balance, law, left, right;
    };
    // Law 0 lifts the remaining side by 3 dB (a factor of 1.414) at full balance. Law 1 only turns
    // the other side down: balance 50 gives left 1 - 0.5.
    const Case cases[] = {
        {-100, 0, 1.4142135f, 0.0f}, {-100, 1, 1.0f, 0.0f}, {50, 1, 0.5f, 1.0f}, {0, 0, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        auto bal = make("qel_balance", 48000, 2);
        bal->set_param("balance", c.balance);
        bal->set_param("law", c.law);
        bal->reset();
        ChannelBuffers b{{1.0f}, {1.0f}};
        bal->process(b, 1);
        EXPECT_NEAR(b[0][0], c.left, 1e-6f) << c.balance << " law " << c.law;
        EXPECT_NEAR(b[1][0], c.right, 1e-6f) << c.balance << " law " << c.law;
    }
    auto bal = make("qel_balance", 48000, 2);
    // Plain conversion of -120 dB would leave 0.000001, but exact zeros are expected, also for the
    // NaN.
    bal->set_param("trim", -120.0f);
    bal->reset();
    ChannelBuffers b{{1.0f, nan}, {1.0f, 1.0f}};
    bal->process(b, 2);
    EXPECT_EQ(b[0], (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(b[1], (std::vector<float>{0.0f, 0.0f}));
    ChannelBuffers mono{{1.0f}};
    bal->process(mono, 1);  // needs two buffers
    EXPECT_EQ(mono[0][0], 1.0f);
}

TEST(SignalGenerator, ReplacesInputAndCapsTheFrequency) {
    auto gen = make("signal_generator", 48000, 2);
    gen->set_param("level", 0.0f);
    gen->set_param("freq", 30000.0f);  // clamped by the parameter to 20000
    gen->reset();
    ChannelBuffers b{std::vector<float>(8, 5.0f), std::vector<float>(8, -5.0f)};
    gen->process(b, 8);
    EXPECT_EQ(b[0], b[1]);
    // The phase is wrapped to one cycle: at i = 3 it is 1.25, which becomes 0.25, so the sample is
    // 1.
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_NEAR(b[0][i], std::sin(2 * std::numbers::pi * std::fmod(i * 20000.0 / 48000.0, 1.0)), 1e-4) << i;

    // Above 0.49 of the rate the increment is capped (here at a 20 kHz
    // parameter on a 40 kHz session: 19600 Hz).
    auto low = make("signal_generator", 40000, 1);
    low->set_param("level", 0.0f);
    low->set_param("freq", 20000.0f);
    low->reset();
    ChannelBuffers c{std::vector<float>(4, 0.0f)};
    low->process(c, 4);
    // Uncapped, the phase would advance by 0.5 and this sample would be 0; with the cap it is
    // about 0.063.
    EXPECT_NEAR(c[0][1], std::sin(2 * std::numbers::pi * 0.49), 1e-4);
}

TEST(SignalGenerator, WaveformsStayInRange) {
    for (int w = 0; w < 6; ++w) {
        auto gen = make("signal_generator", 48000, 1);
        gen->set_param("waveform", static_cast<float>(w));
        gen->set_param("level", 0.0f);
        gen->reset();
        ChannelBuffers b{std::vector<float>(4800, 0.0f)};
        gen->process(b, 4800);
        float peak = 0;
        for (float v : b[0]) peak = std::max(peak, std::fabs(v));
        EXPECT_LE(peak, 1.3f) << w;  // band-limited steps overshoot a little
        // The lower bound catches a waveform that is in range only because it is silent.
        EXPECT_GT(rms(b[0]), 0.1) << w;
    }
}

TEST(Dither, SilencePassesAndFullScaleClamps) {
    auto d = make("dither", 48000, 1);
    ChannelBuffers b{{0.0f, 1.0f, -1.0f, nan}};
    d->process(b, 4);
    EXPECT_EQ(b[0][0], 0.0f);
    // The largest 16-bit step is 32767/32768, so +1.0 has to clamp while -1.0 is representable.
    EXPECT_EQ(b[0][1], 1.0f - 0x1p-15f);
    EXPECT_EQ(b[0][2], -1.0f);
    EXPECT_EQ(b[0][3], 0.0f);

    d->set_param("bits", 1.0f);  // 20 bits
    ChannelBuffers c{sine(1000, 997, 48000, 0.5)};
    const ChannelBuffers in = c;
    d->process(c, 1000);
    for (std::size_t i = 0; i < 1000; ++i) {
        // Division by a power of two is exact, so any fraction left means the sample is off the
        // 20-bit grid.
        const float steps = c[0][i] / 0x1p-19f;
        EXPECT_EQ(steps, std::round(steps));
        // The limit leaves half a step for rounding and one step for the dither noise.
        EXPECT_LE(std::fabs(c[0][i] - in[0][i]), 1.5f * 0x1p-19f);
    }
}

}  // namespace
}  // namespace wavelark::dsp
