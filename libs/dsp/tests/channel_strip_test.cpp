/*
 * Checks the channel strip against a reference model with parameter changes between blocks, then
 * its neutral settings, then its gain reduction report against a separate compressor and gate
 * given matching settings.
 */
#include <gtest/gtest.h>

#include <vector>

#include "compare.hpp"

namespace wavelark::dsp {
namespace {

using namespace testing_helpers;

TEST(ChannelStrip, MatchesItsStagesChainedInOrder) {
    // Each change is block, parameter, value. Stages are switched off and on again mid-run, so
    // their state across a bypass is compared too. Six blocks span 1938 frames, which puts block
    // 80 at frame 25743, about 0.54 s in.
    const std::vector<std::vector<Change>> cases = {
        {},
        {{0, "gate_on", 1}, {0, "comp_on", 1}, {0, "gate_threshold", -30}, {0, "comp_threshold", -25},
         {0, "comp_makeup", 4}, {0, "hpf_on", 1}, {0, "low_gain", 6}, {20, "mid_gain", -8}, {20, "mid_q", 3},
         {40, "comp_on", 0}, {60, "comp_on", 1}, {70, "eq_on", 0}, {80, "input_gain", 6}, {80, "output_gain", -9}},
        {{0, "gate_on", 1}, {0, "gate_range", 80}, {0, "gate_release", 10}, {30, "gate_on", 0}, {35, "gate_on", 1},
         {50, "high_gain", 10}, {50, "high_freq", 4000}},
    };
    for (const auto& c : cases) {
        // A fresh model for each case, so no state carries over.
        reference::ChannelStrip model;
        expect_matches_model("channel_strip", model, c);
    }
}

TEST(ChannelStrip, DefaultsPassTheInputAndGainsCancel) {
    auto p = make("channel_strip");
    ChannelBuffers b = test_signal(2, 9600, 48000);
    const ChannelBuffers in = b;
    p->process(b, 9600);
    // The test signal contains a NaN and an infinity, which the strip must turn into 0.
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < 9600; ++i) ASSERT_NEAR(b[c][i], std::isfinite(in[c][i]) ? in[c][i] : 0.0f, 1e-6f);

    p->set_param("eq_on", 0);
    p->set_param("input_gain", 6);
    p->set_param("output_gain", -6);
    // One second of signal lets the gain changes settle before the comparison.
    ChannelBuffers settle = test_signal(2, 48000, 48000);
    p->process(settle, 48000);
    b = in;
    p->process(b, 9600);
    // Starts past the NaN at frame 4000, which could never compare as near.
    for (std::size_t i = 5000; i < 9600; ++i) ASSERT_NEAR(b[0][i], in[0][i], 1e-5f);
    EXPECT_FALSE(p->set_param("knee", 3));
    EXPECT_EQ(p->latency(), 0u);
}

TEST(ChannelStrip, ReportsTheReductionOfTheStagesSwitchedOn) {
    auto p = make("channel_strip", 48000, 1);
    auto gate = make("expander_gate", 48000, 1);
    auto comp = make("compressor", 48000, 1);
    // The strip's defaults reach the compressor (3:1 at -18 dB, knee 6).
    comp->set_param("ratio", 3);
    comp->set_param("threshold", -18);
    p->set_param("comp_on", 1);
    ChannelBuffers a{std::vector<float>(48000, 0.5f)};
    ChannelBuffers b = a;
    p->process(a, 48000);
    comp->process(b, 48000);
    EXPECT_NEAR(p->gain_reduction_db(), comp->gain_reduction_db(), 1e-5f);
    // 0.5 is about -6 dB, 12 dB over the threshold; at 3:1 that is roughly 8 dB of reduction.
    EXPECT_GT(p->gain_reduction_db(), 5.0f);

    p->set_param("gate_on", 1);
    p->set_param("gate_threshold", -10);
    // 0.01 is -40 dB: below the gate's threshold, so the full 40 dB range applies, and below the
    // compressor's, so that adds nothing once released.
    ChannelBuffers q{std::vector<float>(48000, 0.01f)};
    ChannelBuffers g = q;
    gate->set_param("threshold", -10);
    gate->set_param("range", 40);
    gate->set_param("release", 150);
    for (int second = 0; second < 2; ++second) {  // the meters hold the largest of a call
        p->process(q, 48000);
        gate->process(g, 48000);
    }
    EXPECT_NEAR(p->gain_reduction_db(), gate->gain_reduction_db(), 0.01f);
    EXPECT_NEAR(p->gain_reduction_db(), 40.0f, 0.1f);
    // A loud call: both stages reduce and the report is their sum.
    ChannelBuffers loud{std::vector<float>(4800, 0.5f)};
    p->process(loud, 4800);
    const float both = p->gain_reduction_db();
    p->set_param("comp_on", 0);
    // The report drops without another process call, so it must leave out a stage as soon as it is
    // switched off.
    EXPECT_LT(p->gain_reduction_db(), both);
    p->set_param("gate_on", 0);
    EXPECT_EQ(p->gain_reduction_db(), 0.0f);
}

}  // namespace
}  // namespace wavelark::dsp
