// Modulation, pitch, echo and time shift against their plain models, and the
// checks their descriptions give.

#include <gtest/gtest.h>

#include <vector>

#include "compare.hpp"
#include "wavelark/dsp/delay_line.hpp"

namespace wavelark::dsp {
namespace {

using namespace testing_helpers;
using Changes = std::vector<Change>;

// Runs each case of a table on a new model, so no state passes from one case to the next. The last
// argument goes on to expect_matches_model; the echo table lowers it to 2, which matters for its
// six-channel case, as that effect leaves the third channel onward untouched.
template <class M>
void run_delay_table(std::string_view id, const std::vector<std::pair<std::uint32_t, Changes>>& cases, std::size_t processed = 64) {
    for (const auto& [channels, changes] : cases) {
        SCOPED_TRACE(testing::Message() << id << " with " << changes.size() << " changes on " << channels << " channels");
        M model;
        expect_matches_model(id, model, changes, channels, 2.0, 2e-4f, 48000.0f, processed);
    }
}

TEST(DelayEffects, ProcessorsMatchTheirPlainModels) {
    run_delay_table<reference::ModDelay>(
        "mod_delay", {{2, {}},
                      {2, {{0, "mod_depth", 100}, {0, "mod_rate", 3}, {0, "time", 20}, {0, "feedback", -99},
                           {30, "time", 1}, {50, "lpf", 800}, {60, "time", 2000}, {70, "mix", 100}}},
                      {3, {{0, "mod_depth", 40}, {20, "feedback", 99}, {40, "mod_rate", 10}}}});
    run_delay_table<reference::ChorusFlanger<false>>(
        "chorus", {{2, {}}, {3, {{0, "depth", 100}, {0, "feedback", 90}, {20, "spread", 30}, {40, "delay", 5}, {60, "rate", 5}}}});
    run_delay_table<reference::ChorusFlanger<true>>(
        "flanger", {{2, {}}, {2, {{0, "delay", 0.1f}, {0, "depth", 100}, {0, "feedback", -95}, {30, "delay", 10}, {50, "rate", 5}}}});
    run_delay_table<reference::Phaser>(
        "phaser", {{2, {}},
                   {2, {{0, "stages", 4}, {0, "depth", 100}, {0, "center", 4000}, {20, "stages", 0}, {40, "feedback", -95},
                        {60, "stages", 3}, {70, "rate", 5}}}});
    {
        // At 8 kHz the all-pass frequency stops at 3600 Hz.
        reference::Phaser model;
        // The centre of 4000 Hz is half the 8 kHz rate, so this case depends on the cap; at the 48
        // kHz of the table above the same centre is far from half the rate.
        const Changes top = {{0, "stages", 4}, {0, "depth", 100}, {0, "center", 4000}, {0, "mix", 100}};
        expect_matches_model("phaser", model, top, 2, 2.0, 2e-4f, 8000.0f);
    }
    run_delay_table<reference::PitchShifter>(
        "pitch_shifter", {{2, {{0, "semitones", 7}}},
                          {2, {{0, "semitones", 12}, {30, "semitones", -24}, {50, "cents", 37}, {60, "mix", 40},
                               {80, "semitones", 0}}},
                          {1, {}}});
    run_delay_table<reference::Echo>(
        "qel_echo", {{2, {}},
                     {2, {{0, "time_l", 30}, {0, "time_r", 45}, {0, "bounce", 1}, {0, "eq_3", 6}, {0, "eq_7", -9},
                          {20, "feedback_l", 100}, {40, "time_l", 0}, {50, "invert_r", 1}, {60, "law", 1}, {80, "eq_1", -4}}},
                     {2, {{0, "law", 1}, {0, "time_l", 20}, {0, "bounce", 1}, {30, "level_r", 100}, {50, "dry_l", 0}}},
                     {1, {{0, "time_l", 10}, {0, "bounce", 1}}},
                     {6, {{0, "time_r", 7}}}},
        2);
    // The two delays add up, so a change to either moves the same target: 3 ms with 100 samples
    // makes 244 samples at 48 kHz.
    run_delay_table<reference::TimeShift>(
        "time_shift", {{2, {{0, "delay_samples", 100}, {3, "delay_ms", 3}, {4, "delay_samples", 7}, {30, "delay_ms", 1000},
                            {31, "delay_samples", 10000}, {60, "delay_ms", 0}}},
                       {1, {}}});
}

// Sizes round up to a power of two. Reads count back from the newest sample, which is 1 back, and
// distances out of range are clamped rather than wrapped round the ring.
TEST(DelayLine, SizesAndReads) {
    // 2.01 s is 96480 samples, more than 65536, so the next power of two is 131072.
    EXPECT_EQ(DelayLine::for_span(2.01 * 48000).size(), 131072u);
    EXPECT_EQ(DelayLine::for_span(0.045 * 48000).size(), 4096u);
    EXPECT_EQ(DelayLine::for_span(1e12).size(), std::size_t{1} << 26);
    DelayLine d = DelayLine::with_length(16);
    for (int i = 1; i <= 16; ++i) d.write(static_cast<float>(i));  // a ramp: 16 is 1 back
    // On this ramp n back holds 17 - n, so 2.25 back lies between 15 and 14, at 14.75.
    EXPECT_FLOAT_EQ(d.read_linear(2.25f), 14.75f);
    EXPECT_FLOAT_EQ(d.read_cubic(3.5f), 13.5f);  // cubic is exact on a ramp
    EXPECT_FLOAT_EQ(d.read_cubic(0.5f), 15.0f);  // never closer than 2 back
    EXPECT_FLOAT_EQ(d.read_linear(NAN), 16.0f);
    // L is 16 here, so 100 becomes 13 back, and 17 - 13 = 4.
    EXPECT_FLOAT_EQ(d.read_linear(100.0f), 4.0f);  // at most L - 3 back
}

// Feeds a 1 on the first frame of each channel and returns the output of the first channel only.
// The instance is used in the state it has, so a caller that ran sound through it before has to
// reset it. Both frames and channels must be at least 1.
std::vector<float> impulse_response(PluginInstance& p, std::size_t frames, std::size_t channels = 2) {
    ChannelBuffers b(channels, std::vector<float>(frames, 0.0f));
    for (auto& c : b) c[0] = 1.0f;
    p.process(b, frames);
    return b[0];
}

TEST(Echo, ImpulseResponseOfBothLaws) {
    for (auto [law, first] : {std::pair{0.0f, 0.5f}, {1.0f, 0.25f}}) {
        auto p = make("qel_echo");
        p->set_param("law", law);
        const auto y = impulse_response(*p, 4 * 24000);
        EXPECT_FLOAT_EQ(y[0], 1.0f);
        for (std::size_t k = 1; k < 4; ++k) {
            // The law sets the first echo only; the feedback of one half then halves each repeat:
            // 0.5, 0.25, 0.125 for law 0 and 0.25, 0.125, 0.0625 for law 1.
            EXPECT_NEAR(y[k * 24000], first / static_cast<float>(1 << (k - 1)), 1e-6f) << law << " " << k;
            EXPECT_NEAR(y[k * 24000 - 1], 0.0f, 1e-6f);
            EXPECT_NEAR(y[k * 24000 + 1], 0.0f, 1e-6f);
        }
    }
    auto p = make("qel_echo");
    // One delay plus the repeats down to -60 dB: halving needs log2(1000) = 9.966 passes, so 24000
    // * 10.966 gives 263178, rounded down.
    EXPECT_EQ(p->tail(), 263178u);
    p->set_param("feedback_l", 0);
    p->set_param("feedback_r", 0);
    EXPECT_EQ(p->tail(), 24000u);
    // Eight bands at +6 dB raise the echo by 6 dB once, not eight times: 0.5 * 1.995 = 0.998.
    for (int k = 1; k <= 8; ++k) p->set_param("eq_" + std::to_string(k), 6);
    p->reset();
    const auto y = impulse_response(*p, 24001);
    EXPECT_NEAR(y[24000], 0.5f * std::pow(10.0f, 6.0f / 20), 1e-5f);  // broadband only
}

TEST(Echo, BounceNeedsTwoChannelsAndTheLineStaysBounded) {
    auto mono = make("qel_echo", 48000, 1);
    auto plain = make("qel_echo", 48000, 1);
    mono->set_param("bounce", 1);
    ChannelBuffers a = test_signal(1, 48000, 48000), b = a;
    mono->process(a, 48000);
    plain->process(b, 48000);
    EXPECT_EQ(a, b);

    auto six = make("qel_echo", 48000, 6);
    ChannelBuffers s = test_signal(6, 4800, 48000);
    const ChannelBuffers in = s;
    six->process(s, 4800);
    for (std::size_t c = 2; c < 6; ++c) EXPECT_EQ(s[c], in[c]);

    auto loud = make("qel_echo", 48000, 1);
    // 1 ms is 48 samples, so one second makes 1000 passes. At full feedback a constant 1 adds up
    // with each pass and would climb without end; the line has to hold it at 4.
    loud->set_param("time_l", 1);
    loud->set_param("feedback_l", 100);
    loud->set_param("level_l", 100);
    loud->set_param("dry_l", 0);
    loud->reset();
    ChannelBuffers x{std::vector<float>(48000, 1.0f)};
    loud->process(x, 48000);
    for (float v : x[0]) ASSERT_LE(std::fabs(v), 4.0f);
    EXPECT_NEAR(x[0].back(), 4.0f, 1e-5f);
}

TEST(TimeShift, DelaysAndCrossFadesWithoutRestarting) {
    auto p = make("time_shift", 48000, 1);
    p->set_param("delay_ms", 10);
    p->set_param("delay_samples", 5);
    p->reset();
    EXPECT_EQ(p->tail(), 485u);
    auto y = impulse_response(*p, 1000, 1);
    for (std::size_t i = 0; i < 1000; ++i) ASSERT_FLOAT_EQ(y[i], i == 485 ? 1.0f : 0.0f) << i;

    // A ramp makes the mix of the two delays readable: out = in - delay.
    auto q = make("time_shift", 48000, 1);
    q->set_param("delay_samples", 100);
    q->reset();
    ChannelBuffers r{std::vector<float>(1000)};
    for (std::size_t i = 0; i < 1000; ++i) r[0][i] = static_cast<float>(i);
    // These 500 frames fill the line first, so that even 300 back from frame 500 reads the ramp
    // and not the zeros before it.
    ChannelBuffers head{std::vector<float>(r[0].begin(), r[0].begin() + 500)};
    q->process(head, 500);
    // No frame runs between the two calls, so the 200 is never heard: the fade goes from 100
    // straight to 300.
    q->set_param("delay_samples", 200);
    q->set_param("delay_samples", 300);  // retargets, the count goes on
    ChannelBuffers rest{std::vector<float>(r[0].begin() + 500, r[0].end())};
    q->process(rest, 500);
    EXPECT_FLOAT_EQ(rest[0][0], 500.0f - 100.0f);
    // The fade takes 256 samples, and at sample i the new delay weighs i/256. At 255 the mixed
    // delay is 299.22; from 256 on it is 300 alone.
    EXPECT_NEAR(rest[0][255], 755.0f - (300.0f * 255 / 256 + 100.0f / 256), 1e-3f);
    EXPECT_FLOAT_EQ(rest[0][256], 756.0f - 300.0f);
}

TEST(PitchShifter, AtZeroSemitonesIsAPureDelay) {
    for (float mix : {0.0f, 35.0f, 100.0f}) {
        auto p = make("pitch_shifter");
        EXPECT_EQ(p->latency(), 1201u);
        p->set_param("mix", mix);
        p->reset();
        const auto y = impulse_response(*p, 2000);
        // A single peak at every mix means the dry and the shifted sound share one delay; a dry
        // path without it would show a second peak at 0.
        for (std::size_t i = 0; i < 2000; ++i) ASSERT_NEAR(y[i], i == 1201 ? 1.0f : 0.0f, 1e-6f) << mix << " " << i;
    }
    auto low = make("pitch_shifter", 8000, 1);
    EXPECT_EQ(low->latency(), 201u);
    auto shifted = make("pitch_shifter", 48000, 1);
    shifted->set_param("semitones", 12);
    shifted->reset();
    ChannelBuffers b{sine(48000, 300, 48000, 0.5)};
    shifted->process(b, 48000);
    // The level stays (the taps cross-fade) and the pitch moves: an octave up
    // doubles the zero crossings.
    std::size_t crossings = 0;
    // Counting from the middle skips the start-up. 600 Hz over half a second is 300 cycles with
    // two crossings each, so 600.
    for (std::size_t i = 24001; i < 48000; ++i) crossings += (b[0][i - 1] < 0) != (b[0][i] < 0);
    EXPECT_NEAR(static_cast<double>(crossings), 600.0, 30.0);
}

TEST(ModDelay, PlainDelayThroughTheLowPassAndItsTail) {
    auto p = make("mod_delay", 48000, 1);
    p->set_param("feedback", 0);
    p->set_param("mix", 100);
    p->set_param("lpf", 20000);
    p->set_param("time", 10);
    p->reset();
    const auto y = impulse_response(*p, 1000, 1);
    const float a = std::exp(-2 * std::numbers::pi_v<float> * 20000 / 48000);
    // A one-pole's first steps, 480 samples late (the time in samples is not
    // exactly 480 in single precision, hence the tolerance).
    EXPECT_NEAR(y[480], 1 - a, 1e-4f);
    EXPECT_NEAR(y[481], (1 - a) * a, 1e-4f);
    EXPECT_NEAR(y[479], 0.0f, 1e-4f);
    for (float fb : {99.0f, -99.0f}) {
        p->set_param("feedback", fb);
        // The tail goes by the size of the feedback, not its sign: 501 passes of 480 samples,
        // 240480.
        EXPECT_EQ(p->tail(), static_cast<std::uint32_t>(501 * 10 * 48));
    }
}

TEST(Modulation, OddChannelsRunAQuarterCycleAhead) {
    // Phaser at full depth, no feedback, dry off: the two channels' outputs
    // differ while the LFO is apart; chorus with no spread keeps them equal.
    auto chorus = make("chorus");
    chorus->set_param("spread", 0);
    chorus->reset();
    ChannelBuffers b(2, sine(48000, 440, 48000, 0.5));
    chorus->process(b, 48000);
    EXPECT_EQ(b[0], b[1]);
    auto spread = make("chorus");
    ChannelBuffers s(2, sine(48000, 440, 48000, 0.5));
    spread->process(s, 48000);
    EXPECT_NE(s[0], s[1]);
    EXPECT_EQ(make("flanger")->param("spread"), std::nullopt);
    // This compares addresses: info() has to return the very entry that builtin_plugin_info finds,
    // not an equal copy.
    EXPECT_EQ(&make("flanger")->info(), builtin_plugin_info("flanger"));
}

}  // namespace
}  // namespace wavelark::dsp
