/*
 * Checks pause cutting, level overviews, hum detection and hum pre-roll on signals built in
 * memory. The silence cases place loud square waves among zeros at chosen samples, so that the
 * expected cuts can be worked out to the sample. The hum cases sum sines of known frequency, some
 * with noise from a fixed seed, and compare the detected fundamental or the continued wave with
 * the exact value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "wavelark/qel_dsp/hum_analysis.hpp"
#include "wavelark/qel_dsp/silence.hpp"

namespace wavelark::qel_dsp {

using Cuts = std::vector<std::pair<std::size_t, std::size_t>>;

namespace {

// Square wave of 0.5 (every sample loud) over [from, to).
void loud(std::vector<float>& x, std::size_t from, std::size_t to) {
    // The sign flips every 40 samples without passing through zero, so the first and last sample
    // of the range are loud and edges land exactly there.
    for (std::size_t i = from; i < to; ++i) x[i] = (i / 40) % 2 ? 0.5f : -0.5f;
}

}  // namespace

TEST(Silence, CutTable) {
    struct Case {
        const char* name;
        std::size_t length;
        std::vector<std::pair<std::size_t, std::size_t>> sound;
        SilenceOptions options;
        Cuts cuts;
    };
    const SilenceOptions def{};
    SilenceOptions no_keep = def;
    // With no kept pause only the margin is left: 49920 - 48000 = 1920 samples, 40 ms, against
    // 7200 by default.
    no_keep.keep_pause = 0.0;
    // Cuts keep 7200 samples from the sound: 48000 + 7200 = 55200 and 144000 - 7200 = 136800. The
    // click inside the pause is bridged, but the one that reaches frame 0 stays sound, so its
    // pause starts at 480 and the cut at 7680. Sound resuming at 77256 first reaches the window of
    // frame 1605, which leaves frames 1005 to 1604 silent; at 77255 it reaches frame 1604 and 599
    // remain.
    const Case cases[] = {
        {"inner pause", 192000, {{0, 48000}, {144000, 192000}}, def, {{55200, 136800}}},
        {"inner pause, no keep", 192000, {{0, 48000}, {144000, 192000}}, no_keep, {{49920, 142080}}},
        {"all silent", 192000, {}, def, {}},
        {"pause at the start", 144000, {{96000, 144000}}, def, {{0, 88800}}},
        {"pause at the end", 144000, {{0, 48000}}, def, {{55200, 144000}}},
        {"10 ms click inside", 192000, {{0, 48000}, {96000, 96480}, {144000, 192000}}, def, {{55200, 136800}}},
        {"click in the first frames", 192000, {{0, 480}, {96000, 192000}}, def, {{7680, 88800}}},
        // 600 silent frames exactly (min_silence 0.6 s), then one fewer.
        {"exact min_silence", 100000, {{0, 48000}, {77256, 100000}}, def, {{55200, 70056}}},
        {"one frame short", 100000, {{0, 48000}, {77255, 100000}}, def, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> x(c.length, 0.0f);
        for (auto [a, b] : c.sound) loud(x, a, b);
        SilenceResult r = find_silence(x.data(), x.size(), 48000.0f, c.options);
        EXPECT_EQ(r.cuts, c.cuts);
        EXPECT_EQ(r.envelope.hop, 48u);
        EXPECT_EQ(r.envelope.half_window, 240u);
        // A partial last frame counts: 100000 samples give 2084 frames.
        EXPECT_EQ(r.envelope.levels_db.size(), (c.length + 47) / 48);
    }
}

TEST(Silence, NonFiniteSamplesAreNeitherEnergyNorLoud) {
    std::vector<float> x(192000, 0.0f);
    loud(x, 0, 48000);
    loud(x, 144000, 192000);
    x[96000] = std::numeric_limits<float>::infinity();
    x[96001] = std::numeric_limits<float>::quiet_NaN();
    // This NaN lies just after the last loud sample; if it counted as loud, the cut would start at
    // 55202 instead of 55200.
    x[48001] = std::numeric_limits<float>::quiet_NaN();
    SilenceResult r = find_silence(x.data(), x.size(), 48000.0f, {});
    EXPECT_EQ(r.cuts, (Cuts{{55200, 136800}}));
    // Frame 2000 is centred on sample 96024, so its window holds both non-finite samples and
    // otherwise zeros.
    EXPECT_EQ(r.envelope.levels_db[2000], -200.0f);
}

TEST(Silence, EmptySignalAndRates) {
    // With length 0 the pointer is never read, so null is accepted.
    SilenceResult r = find_silence(nullptr, 0, 48000.0f, {});
    EXPECT_TRUE(r.cuts.empty());
    EXPECT_TRUE(r.envelope.levels_db.empty());
    std::vector<float> x(1000, 0.0f);
    EXPECT_EQ(find_silence(x.data(), x.size(), 0.0f, {}).envelope.sample_rate, 48000.0);
    EXPECT_EQ(find_silence(x.data(), x.size(), 2e6f, {}).envelope.sample_rate, 768000.0);
}

TEST(Silence, LevelOverview) {
    LevelEnvelope env;
    env.levels_db = {-10, -20, -30, std::numeric_limits<float>::quiet_NaN()};
    EXPECT_TRUE(level_overview(env, 0).empty());
    EXPECT_EQ(level_overview(env, 2), (std::vector<float>{-10, -30}));
    // Each frame is repeated twice; the NaN frame gives the -200 floor.
    EXPECT_EQ(level_overview(env, 8), (std::vector<float>{-10, -10, -20, -20, -30, -30, -200, -200}));
    EXPECT_TRUE(level_overview(LevelEnvelope{}, 4).empty());
}

namespace {

std::vector<float> tones(double seconds, std::initializer_list<std::pair<double, double>> parts, double rate = 48000) {
    std::vector<float> x(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < x.size(); ++i) {
        double v = 0.0;
        for (auto [f, a] : parts) v += a * std::sin(2.0 * std::numbers::pi * f * double(i) / rate);
        x[i] = float(v);
    }
    return x;
}

}  // namespace

TEST(Hum, DetectionTable) {
    struct Case {
        const char* name;
        std::vector<float> x;
        std::optional<float> expected;
    };
    std::vector<float> noisy = tones(3, {{60, 0.3}});
    // One fixed-seed generator feeds both noisy signals in turn, so the draws for the first decide
    // the samples of the second.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
    for (float& v : noisy) v += noise(random);
    std::vector<float> white(144000);
    for (float& v : white) v = noise(random) * 10.0f;
    const Case cases[] = {
        {"60 Hz sine", tones(3, {{60, 0.5}}), 60.0f},
        {"60 Hz with noise", noisy, 60.0f},
        {"50 Hz from 3rd and 5th harmonics", tones(4, {{150, 0.3}, {250, 0.2}}), 50.0f},
        {"half a second", tones(0.5, {{60, 0.5}}), std::nullopt},
        {"silence", std::vector<float>(96000, 0.0f), std::nullopt},
        {"white noise", white, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = dehum_fft_analysis(c.x.data(), c.x.size(), 48000.0f);
        ASSERT_EQ(f.has_value(), c.expected.has_value());
        if (f) {
            EXPECT_NEAR(*f, *c.expected, 0.05f);
        }
    }
}

TEST(Hum, PrerollLengthAndContinuation) {
    std::vector<float> x = tones(2, {{50, 0.25}});
    std::vector<float> pre = hum_preroll(x.data(), x.size(), 48000.0f, 5, 50.0f, 30.0f);
    ASSERT_EQ(pre.size(), 110008u);
    // The fitted sine continues backwards: sample -i is 0.25 sin(-2 pi 50 i / 48000).
    for (std::size_t i : {1u, 100u, 12345u, 110008u}) {
        double expected = 0.25 * std::sin(-2.0 * std::numbers::pi * 50.0 * double(i) / 48000.0);
        EXPECT_NEAR(pre[pre.size() - i], expected, 1e-4) << i;
    }
    // Shorter than two periods of the fundamental: no pre-roll.
    EXPECT_TRUE(hum_preroll(x.data(), 1919, 48000.0f, 5, 50.0f, 30.0f).empty());
    // One period is 48000 / 50 = 960 samples, so 1920 is the shortest length that gets a pre-roll.
    EXPECT_FALSE(hum_preroll(x.data(), 1920, 48000.0f, 5, 50.0f, 30.0f).empty());
    // Silence leaves nothing to fit but the constant: a pre-roll of zeros.
    std::vector<float> silent(48000, 0.0f);
    std::vector<float> zero = hum_preroll(silent.data(), silent.size(), 48000.0f, 5, 50.0f, 30.0f);
    for (float v : zero) ASSERT_EQ(v, 0.0f);
}

}  // namespace wavelark::qel_dsp
