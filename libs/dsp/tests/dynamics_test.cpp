/*
 * Checks the compressor, gate, de-esser and maximizer twice over: against plain per-sample models
 * under changing settings, and against figures that follow from their static curves. The table
 * tests hand a list of timed changes to expect_matches_model, while the later tests drive an
 * instance directly and read gain_reduction_db or the output. That reading belongs to the latest
 * process call, so a test that needs the moment of a change has to feed one frame at a time.
 * Latencies are compared in samples, as the delayed output must line up with them exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "compare.hpp"

namespace wavelark::dsp {
namespace {

using namespace testing_helpers;
using Changes = std::vector<Change>;

struct Case {
    std::uint32_t channels;
    Changes changes;
};

// -120 dB of full scale: how far the compressor and the gate, which take
// their logarithms and powers in vectors, may stray from their per-sample
// formulas (the models' std::log10 and std::pow).
constexpr float formula_tolerance = 1e-6f;

// Runs each case on a new model and also holds the figure that expect_matches_model returns to an
// absolute limit. The compressor and the gate pass the tight formula_tolerance; the other two keep
// the default of 1.0, so for them the comparison inside expect_matches_model does the real work.
template <class M>
void run_dynamics_table(std::string_view id, const std::vector<Case>& cases, float absolute = 1.0f,
                        float rate = 48000.0f) {
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << id << " with " << c.changes.size() << " changes on " << c.channels << " channels");
        M model;
        EXPECT_LE(expect_matches_model(id, model, c.changes, c.channels, 2.0, 2e-4f, rate), absolute);
    }
}

TEST(Dynamics, ProcessorsMatchTheirPlainModels) {
    run_dynamics_table<reference::Compressor>(
        "compressor",
        {{2, {}},
         {2, {{0, "threshold", -30}, {0, "ratio", 8}, {0, "knee", 0}, {0, "attack", 1}, {0, "release", 50},
              {0, "makeup", 6}, {0, "mix", 70}, {40, "makeup", 12}, {60, "mix", 20}}},
         {3, {{0, "sc_hpf_on", 1}, {0, "sc_hpf_freq", 300}, {0, "limiter", 1}, {0, "lookahead", 5},
              {30, "lookahead", 2}, {30, "knee", 12}, {50, "lookahead", 10}, {70, "sc_hpf_on", 0}}},
         {1, {{0, "threshold", -10}, {10, "ratio", 1}, {20, "ratio", 100}, {25, "attack", 0.01f}}},
         {2, {{0, "threshold", -40}, {0, "makeup", 24}, {0, "knee", 20}, {0, "attack", 0.01f}, {0, "release", 1},
              {30, "limiter", 1}, {50, "mix", 0}, {52, "mix", 100}}}},
        formula_tolerance);
    run_dynamics_table<reference::Gate>(
        "expander_gate",
        {{2, {}},
         {2, {{0, "threshold", -20}, {0, "ratio", 2}, {0, "range", 30}, {0, "hold", 10}, {0, "release", 20},
              {50, "hold", 0}, {50, "attack", 5}}},
         {1, {{0, "threshold", -10}, {20, "ratio", 1}, {40, "range", 0}, {60, "ratio", 100}, {60, "range", 80}}},
         {2, {{0, "threshold", -50}, {0, "attack", 0.01f}, {0, "release", 1}, {0, "hold", 0}, {30, "ratio", 1.5f}}}},
        formula_tolerance);
    run_dynamics_table<reference::DeEsser>(
        "de_esser",
        {{2, {}},
         {2, {{0, "freq", 3000}, {0, "threshold", -40}, {0, "range", 20}, {40, "freq", 9000}, {60, "listen", 1},
              {80, "listen", 0}}},
         {1, {{0, "threshold", -12}, {20, "range", 0}, {40, "range", 40}}}});
    // The last case sets the look-ahead to the 7.3 ms it already has, because setting the same
    // length again must not disturb the running delay.
    run_dynamics_table<reference::Maximizer>(
        "maximizer",
        {{2, {}},
         {2, {{0, "threshold", -12}, {0, "release", 5}, {30, "ceiling", -3}, {50, "lookahead", 20}, {70, "lookahead", 1}}},
         {3, {{0, "threshold", -30}, {0, "ceiling", -10}, {0, "lookahead", 7.3f}, {40, "release", 1000},
              {40, "lookahead", 7.3f}}}});
}

// At the lowest rate the compressor's look-ahead ring holds 16 samples, fewer
// than a block: a block's delay is read before the block is written.
TEST(Dynamics, CompressorLookaheadRingShorterThanTheBlock) {
    // At 1000 Hz a look-ahead of 10 ms is only 10 samples and 3 ms is 3.
    run_dynamics_table<reference::Compressor>(
        "compressor", {{2, {{0, "lookahead", 10}, {0, "threshold", -30}}}, {1, {{0, "lookahead", 3}, {20, "lookahead", 0}}}},
        formula_tolerance, 1000.0f);
}

// Reduction after a second of a constant level.
float settled_reduction(PluginInstance& p, float level, std::size_t channels = 2) {
    ChannelBuffers b(channels, std::vector<float>(48000, level));
    p.process(b, 48000);
    return p.gain_reduction_db();
}

TEST(Compressor, StaticCurveKneeAndLimiter) {
    auto p = make("compressor");
    p->set_param("knee", 0);
    // The level is 0 dB, so 15 dB of reduction is what a threshold of -20 dB and a ratio of 4
    // give: 20 * (1 - 1/4).
    EXPECT_NEAR(settled_reduction(*p, 1.0f), 15.0f, 1e-3f);
    p->set_param("knee", 6);
    p->reset();
    // 0.1 is -20 dB, right at the threshold, where only the soft knee acts: 3 * 3 / (2 * 6) * (1 -
    // 1/4) = 0.5625 dB.
    EXPECT_NEAR(settled_reduction(*p, 0.1f), 0.5625f, 1e-3f);
    p->set_param("limiter", 1);
    p->reset();
    // The limiter replaces the ratio by 1000, so the 20 dB of overshoot shrink to 0.02 and the
    // reduction is 19.98 dB.
    EXPECT_NEAR(settled_reduction(*p, 1.0f), 20.0f * (1 - 1 / 1000.0f), 1e-3f);
    ChannelBuffers none(2);
    // A block without frames sets the reported reduction back to 0 rather than keeping the last
    // value.
    p->process(none, 0);
    EXPECT_EQ(p->gain_reduction_db(), 0.0f);
}

TEST(Compressor, LookaheadDelaysDryAndWetAlike) {
    auto p = make("compressor");
    EXPECT_EQ(p->latency(), 0u);
    p->set_param("lookahead", 5);
    EXPECT_EQ(p->latency(), 240u);
    p->set_param("threshold", 0);
    // Half dry and half wet add up to the input only if both are delayed by the same 240 samples.
    // Otherwise the single peak at 10 + 240 = 250 would split into two smaller ones.
    p->set_param("mix", 50);
    p->reset();
    ChannelBuffers b(2, std::vector<float>(600, 0.0f));
    b[0][10] = 0.5f;
    b[1][10] = -0.25f;
    p->process(b, 600);
    for (std::size_t i = 0; i < 600; ++i) {
        EXPECT_FLOAT_EQ(b[0][i], i == 250 ? 0.5f : 0.0f) << i;
        EXPECT_FLOAT_EQ(b[1][i], i == 250 ? -0.25f : 0.0f) << i;
    }
    p->set_param("lookahead", 0);
    EXPECT_EQ(p->latency(), 0u);
}

TEST(ExpanderGate, HoldsFor50MsThenCloses) {
    auto p = make("expander_gate", 48000, 1);
    ChannelBuffers loud{std::vector<float>(4800, 0.5f)};
    p->process(loud, 4800);
    // The envelope falls 5 ms-exponentially; find where it crosses -40 dB.
    const float decay = time_constant_coef(0.005f, 48000);
    float env = 0.5f;
    std::size_t below = 0;
    while (20 * std::log10(env * decay) >= -40) env *= decay, ++below;
    ChannelBuffers one{std::vector<float>(1, 0.0f)};
    std::size_t first_reduced = 0;
    // One frame per call ties each reading to one sample. Zero stands for not found yet, which
    // also ends the search at the first reduction.
    for (std::size_t i = 0; i < 10000 && first_reduced == 0; ++i) {
        p->process(one, 1);
        if (p->gain_reduction_db() > 0) first_reduced = i;
    }
    // 50 ms of hold are 2400 samples, counted from the sample that falls below the threshold.
    EXPECT_EQ(first_reduced, below + 2400);

    auto open = make("expander_gate", 48000, 1);
    // The signal at -80 dB is far below the threshold, but a range of 0 allows no reduction at
    // all.
    open->set_param("range", 0);
    ChannelBuffers quiet{std::vector<float>(48000, 1e-4f)};
    open->process(quiet, 48000);
    EXPECT_EQ(open->gain_reduction_db(), 0.0f);
    EXPECT_FLOAT_EQ(quiet[0][47999], 1e-4f);
}

TEST(DeEsser, TakesOffTheOvershootUpToTheRange) {
    // A band at the Nyquist frequency passes the high-pass detector unchanged
    // and gives it a constant magnitude.
    for (auto [band_db, expected] : {std::pair{-25.0f, 5.0f}, {-15.0f, 10.0f}, {-35.0f, 0.0f}}) {
        auto p = make("de_esser", 48000, 1);
        ChannelBuffers b{std::vector<float>(48000)};
        for (std::size_t i = 0; i < b[0].size(); ++i) b[0][i] = std::pow(10.0f, band_db / 20) * (i % 2 ? -1.0f : 1.0f);
        p->process(b, 48000);
        EXPECT_NEAR(p->gain_reduction_db(), expected, 0.01f) << band_db;
    }
    auto listen = make("de_esser", 48000, 1);
    // Listening plays the detector band alone, so a 100 Hz tone far below that band has to vanish.
    listen->set_param("listen", 1);
    ChannelBuffers low{sine(48000, 100, 48000, 0.5)};
    listen->process(low, 48000);
    EXPECT_LT(rms(low[0], 24000), 0.001);
}

TEST(Maximizer, StaysUnderItsCeilingAndLowersAClickBeforeItArrives) {
    auto p = make("maximizer");
    EXPECT_EQ(p->latency(), 71u);
    p->set_param("threshold", -12);
    ChannelBuffers b = test_signal(2, 48000, 48000);
    p->process(b, 48000);
    const float ceiling = std::pow(10.0f, -0.3f / 20);
    for (const auto& c : b)
        for (float x : c) ASSERT_LE(std::fabs(x), ceiling);
    // Without this check the ceiling test could pass on a signal that never needed limiting.
    EXPECT_GT(p->gain_reduction_db(), 6.0f);

    auto q = make("maximizer", 48000, 1);
    q->set_param("ceiling", -6);
    const float ceil6 = std::pow(10.0f, -6.0f / 20);
    ChannelBuffers t{std::vector<float>(2000, 0.1f)};
    t[0][1000] = 1.0f;
    q->process(t, 2000);
    EXPECT_FLOAT_EQ(t[0][999], 0.1f);          // input 928: nothing is known of the click yet
    EXPECT_LT(t[0][1035], 0.1f * 0.8f);        // halfway down before it arrives
    EXPECT_NEAR(t[0][1071], ceil6, 1e-5f);     // the click itself, at the latency
    // The gain is still falling on the last sample before the click, well after the fall began at
    // 1000.
    EXPECT_LT(t[0][1070], t[0][1000]);

    q->set_param("lookahead", 20);
    // The latency is one less than the window: 20 ms is 960 samples, so 959.
    EXPECT_EQ(q->latency(), 959u);
    q->set_param("lookahead", 20);  // the same length keeps the delay
    EXPECT_EQ(q->latency(), 959u);
}

}  // namespace
}  // namespace wavelark::dsp
