/*
 * Runs short buffers through the distortion, saturator, lofi and rectifier plug-ins and compares
 * the output with values worked out from their curves. The usual path is make, set_param, then
 * process, which overwrites the buffer it is given. Levels are mostly checked in decibels, because
 * the distortion curve is a set of straight lines there.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "helpers.hpp"

namespace wavelark::dsp {
namespace {

using namespace testing_helpers;

TEST(Distortion, DefaultsAreBypassed) {
    auto d = make("qel_distortion", 48000, 1);
    // The 1e-13 sample tells a real bypass from a flat curve: the active path in the next test
    // turns it into 0.
    ChannelBuffers b{{1e-13f, 0.5f, -0.25f, 3.0f}};
    const ChannelBuffers in = b;
    d->process(b, 4);
    EXPECT_EQ(b, in);
}

TEST(Distortion, PositiveCurveShapesInDecibels) {
    auto d = make("qel_distortion", 48000, 1);
    d->set_param("pos_top", -6.0f);
    d->set_param("dc", 0.0f);
    const auto db = [](float dbv) { return std::pow(10.0f, dbv / 20.0f); };
    ChannelBuffers b{{1.0f, db(-30), db(-60), db(-70), db(6), -0.5f, 1e-13f, 100.0f}};
    d->process(b, b[0].size());
    // The curve runs from (-60, -60) to (0, -6), so -30 dB comes out at -33. Past either end the
    // offset of that end stays: -70 keeps 0 dB and +6 loses 6 dB.
    EXPECT_NEAR(20 * std::log10(b[0][0]), -6.0f, 1e-4);
    EXPECT_NEAR(20 * std::log10(b[0][1]), -33.0f, 1e-4);
    EXPECT_NEAR(20 * std::log10(b[0][2]), -60.0f, 1e-4);
    EXPECT_NEAR(20 * std::log10(b[0][3]), -70.0f, 1e-4);
    EXPECT_NEAR(20 * std::log10(b[0][4]), 0.0f, 1e-4);
    EXPECT_NEAR(b[0][5], -0.5f, 1e-6f);
    EXPECT_EQ(b[0][6], 0.0f);
    EXPECT_LE(b[0][7], 16.0f);
}

TEST(Distortion, PointBelowTheFloorUsesTheFloor) {
    auto d = make("qel_distortion", 48000, 1);
    d->set_param("dc", 0.0f);
    d->set_param("pos_points", 1.0f);
    d->set_param("pos_1_in", -100.0f);  // below the -60 dB floor: taken as -60
    d->set_param("pos_1_out", -40.0f);
    ChannelBuffers b{{std::pow(10.0f, -70.0f / 20.0f), std::pow(10.0f, -30.0f / 20.0f)}};
    d->process(b, 2);
    // Sorted (-60,-60), (-60,-40), (0,0): below the first input the first offset applies.
    EXPECT_NEAR(20 * std::log10(b[0][0]), -70.0f, 1e-3);
    // -30 lies halfway between (-60, -40) and (0, 0), hence -20.
    EXPECT_NEAR(20 * std::log10(b[0][1]), -20.0f, 1e-3);
}

TEST(Saturator, UnityDriveIsNormalisedTanh) {
    auto s = make("saturator", 48000, 1);
    s->set_param("drive", 0.0f);
    s->reset();
    ChannelBuffers b{{1.0f, -1.0f, 0.5f, 0.0f}};
    s->process(b, 4);
    EXPECT_NEAR(b[0][0], 1.0f, 1e-6f);
    EXPECT_NEAR(b[0][1], -1.0f, 1e-6f);
    EXPECT_NEAR(b[0][2], std::tanh(0.5f) / std::tanh(1.0f), 1e-6f);
    EXPECT_EQ(b[0][3], 0.0f);
}

TEST(Saturator, ToneFilterOnlyBelowItsTopValue) {
    const auto hf_level = [](float tone) {
        auto s = make("saturator", 48000, 1);
        s->set_param("drive", 0.0f);
        s->set_param("tone", tone);
        s->reset();
        ChannelBuffers b{sine(4800, 15000, 48000, 0.1)};
        s->process(b, b[0].size());
        return rms(b[0], 480);
    };
    EXPECT_GT(hf_level(20000.0f), 0.05);
    // Two hertz below the top value is enough to switch the filter in, so the 15 kHz tone drops by
    // more than a tenth.
    EXPECT_LT(hf_level(19998.0f), hf_level(20000.0f) * 0.9);
}

TEST(LoFi, HoldsAndQuantises) {
    auto l = make("lofi", 48000, 1);
    l->set_param("bits", 1.0f);
    l->set_param("sample_rate", 48000.0f);
    ChannelBuffers b{{0.4f, 0.5f, -0.5f, -0.7f, 1.7f}};
    l->process(b, 5);
    // One bit means steps of 1, with halves rounded away from zero: 0.5 goes to 1 and -0.5 to -1.
    EXPECT_EQ(b[0], (std::vector<float>{0.0f, 1.0f, -1.0f, -1.0f, 2.0f}));  // no clamping

    auto h = make("lofi", 48000, 1);
    h->set_param("bits", 24.0f);
    h->set_param("sample_rate", 11025.0f);
    ChannelBuffers ramp{std::vector<float>(441)};
    for (std::size_t i = 0; i < 441; ++i) ramp[0][i] = static_cast<float>(i) / 1000.0f;
    h->process(ramp, 441);
    std::size_t changes = 0;
    for (std::size_t i = 1; i < 441; ++i) changes += ramp[0][i] != ramp[0][i - 1];
    // The ramp rises on every sample, so each newly held value counts as one change, about 101 in
    // all.
    EXPECT_NEAR(static_cast<double>(changes), 441 * 11025.0 / 48000.0, 2.0);
}

TEST(Rectifier, HalfWaveLosesItsDc) {
    auto r = make("rectifier", 48000, 1);
    r->set_param("mode", 0.0f);
    ChannelBuffers b{sine(96000, 100, 48000)};
    r->process(b, b[0].size());
    double mean = 0;
    for (std::size_t i = 48000; i < 96000; ++i) mean += b[0][i];
    EXPECT_NEAR(mean / 48000, 0.0, 1e-3);
    EXPECT_GT(rms(b[0], 48000), 0.3);
}

TEST(Harmonic, UnpreparedInstancesLeaveBuffersAlone) {
    for (std::string_view id : {"qel_distortion", "saturator", "lofi", "rectifier"}) {
        // Zero channels are prepared. The pos_top change takes the distortion off its defaults, so
        // its buffer is not left alone merely because of the default bypass.
        auto p = make(id, 48000, 0);
        p->set_param("pos_top", -6.0f);
        ChannelBuffers b{{0.5f, -0.5f}};
        p->process(b, 2);
        EXPECT_EQ(b[0], (std::vector<float>{0.5f, -0.5f})) << id;
    }
}

}  // namespace
}  // namespace wavelark::dsp
