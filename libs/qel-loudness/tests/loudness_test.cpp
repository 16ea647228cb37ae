/*
 * Checks loudness measurement, the block-wise meter, preset parsing and matching to a target.
 * Synthetic sines are measured and compared with a libebur128 reading or with levels that can be
 * worked out by hand. The meter is then fed in different ways and must give identical readings,
 * while the preset tests turn request texts into targets or exact error messages. The last tests
 * pass such targets to the matching step, which rewrites the channels in place, so a test that
 * needs the input afterwards copies it first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "wavelark/dsp/loudness_meter.hpp"
#include "wavelark/qel_loudness/loudness.hpp"
#include "reference.hpp"
#include "wavelark/base/numeric.hpp"

namespace ql = wavelark::qel_loudness;
using wavelark::dsp::LoudnessMeter;

using namespace loudness_reference;


TEST(Loudness, MatchesReferenceOnTestSignals) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (const Signal& s : signals) {
            SCOPED_TRACE(std::string(s.name) + " at " + std::to_string(int(rate)));
            Channels ch = s.make(rate);
            ql::LoudnessMeasurement m = ql::measure_loudness(ch, float(rate));
            Reference ref = reference(ch, rate);
            EXPECT_NEAR(m.lufs, ref.lufs, 0.1);
            EXPECT_NEAR(m.true_peak_db, ref.true_peak_db, 0.2);
            EXPECT_GE(m.true_peak_db, m.sample_peak_db);
        }
    }
}

TEST(Loudness, TruePeakNeverBelowKnownInterSamplePeak) {
    // fs/4 at 45 degrees: the samples sit at 0.7071 of the true amplitude.
    Channels ch(1);
    // Every sample is ±0.35355, about -9.03 dBFS, while the wave itself peaks at 0.5, about -6.02
    // dBFS. The 3 dB gap is why the sample peak must lie at least 2.5 dB lower.
    for (std::size_t i = 0; i < 48000; ++i)
        ch[0].push_back(float(0.5 * std::sin(std::numbers::pi / 2 * double(i) + std::numbers::pi / 4)));
    ql::LoudnessMeasurement m = ql::measure_loudness(ch, 48000);
    EXPECT_GE(m.true_peak_db, 20 * std::log10(0.5) - 0.01);
    EXPECT_LT(m.sample_peak_db, m.true_peak_db - 2.5f);
    LoudnessMeter meter(48000, 1);
    meter.process(ch, ch[0].size());
    // The meter's peak is linear, not in dB. 0.3536 is just above the largest sample, so only a
    // value found between samples passes.
    EXPECT_GT(meter.true_peak, 0.3536f);
}

TEST(Loudness, ShortAudioAndSilenceRead144) {
    Channels short_one(2);
    // 0.399 s is 19152 frames, 48 short of one 400 ms gating block at 48 kHz, so no block ever
    // completes and the reading stays at the floor.
    for (auto& c : short_one) sine(c, 48000, 1000, -10, 0.399);
    EXPECT_EQ(ql::measure_loudness(short_one, 48000).lufs, wavelark::base::silence_db);
    Channels silent(2, std::vector<float>(96000, 0.0f));
    ql::LoudnessMeasurement m = ql::measure_loudness(silent, 48000);
    EXPECT_EQ(m.lufs, wavelark::base::silence_db);
    EXPECT_EQ(m.true_peak_db, wavelark::base::silence_db);
    EXPECT_EQ(m.sample_peak_db, wavelark::base::silence_db);
}

TEST(LoudnessMeter, OneReadingHoweverFed) {
    Channels ch(2);
    sine(ch[0], 48000, 440, -12, 3.3);
    sine(ch[1], 48000, 1300, -18, 3.3);
    LoudnessMeter whole(48000, 2);
    whole.process(ch, ch[0].size());
    LoudnessMeter pieces(48000, 2);
    // The sizes fall before, on and across the 4800-frame (100 ms) step. One round is 19953
    // frames; the 158400 frames take seven rounds and part of an eighth, whose last piece is cut
    // from 10000 to 9109.
    std::size_t sizes[] = {1, 7, 4799, 4800, 13, 10000, 333};
    std::size_t pos = 0, k = 0;
    while (pos < ch[0].size()) {
        std::size_t n = std::min(sizes[k++ % 7], ch[0].size() - pos);
        const float* p[] = {ch[0].data() + pos, ch[1].data() + pos};
        pieces.process(p, 2, n);
        pos += n;
    }
    // Equality is exact, so filter and block state must carry over between calls without even a
    // rounding difference.
    EXPECT_EQ(whole.integrated(), pieces.integrated());
    EXPECT_EQ(whole.true_peak, pieces.true_peak);
}

TEST(LoudnessMeter, ChannelWeightsAndRates) {
    // Six channels: the fourth is not counted; eight: every channel is.
    Channels six(6, std::vector<float>(48000 * 2, 0.0f));
    // sine appends, so the zeros have to go first. Otherwise the tone would start at frame 96000,
    // beyond what process is given, and the silent reading would prove nothing.
    six[3].clear();
    sine(six[3], 48000, 1000, -10, 2);
    LoudnessMeter m6(48000, 6);
    m6.process(six, 96000);
    EXPECT_EQ(m6.integrated(), wavelark::base::silence_db);
    Channels eight(8, std::vector<float>(96000, 0.0f));
    eight[3] = six[3];
    LoudnessMeter m8(48000, 8);
    m8.process(eight, 96000);
    // One channel at -10 dBFS peak has a mean square near -13 dB, so it reads about -13 LUFS when
    // counted with weight one.
    EXPECT_GT(m8.integrated(), -15.0f);

    // Unusable arguments are replaced, not refused: a zero or NaN rate becomes 48000, a rate too
    // high is capped, and the channel count is held within 1 to 64.
    EXPECT_EQ(LoudnessMeter(0.0f, 2).sample_rate(), 48000.0f);
    EXPECT_EQ(LoudnessMeter(std::nanf(""), 2).sample_rate(), 48000.0f);
    EXPECT_EQ(LoudnessMeter(2000000.0f, 2).sample_rate(), 1536000.0f);
    EXPECT_EQ(LoudnessMeter(48000, 0).channels(), 1u);
    EXPECT_EQ(LoudnessMeter(48000, 100).channels(), 64u);

    // Buffers of different lengths count only over the shortest.
    Channels uneven(2);
    sine(uneven[0], 48000, 1000, -20, 3);
    sine(uneven[1], 48000, 1000, -20, 1);
    Channels even = uneven;
    even[0].resize(even[1].size());
    LoudnessMeter a(48000, 2), b(48000, 2);
    // The frame count is only an upper limit here: 1000000 exceeds both buffers, and the 48000
    // frames of the shorter one are what count.
    a.process(uneven, 1000000);
    b.process(even, 1000000);
    EXPECT_EQ(a.integrated(), b.integrated());
}

TEST(LoudnessPreset, NamesAliasesAndTitles) {
    // Iterating by reference matters, because the lookup must return the address of the table
    // entry itself; a copy would never compare equal.
    for (const auto& p : ql::PRESETS) {
        EXPECT_EQ(ql::loudness_preset_by_name(p.title), &p) << p.title;
        EXPECT_EQ(ql::loudness_preset_by_name(p.name), &p) << p.name;
    }
    struct Case {
        const char* text;
        const char* preset;
    };
    // Case, outer blanks and separators don't matter, but the whole text must name one preset: two
    // valid names joined together match nothing.
    const Case cases[] = {
        {"YT", "youtube"},       {"  Podcast\t", "podcast"},   {"FB", "facebook"},
        {"facebook-ig", "facebook"}, {"Instagram", "facebook"}, {"EBU R128", "ebu_r128"},
        {"ebu-r-128", "ebu_r128"}, {"BROADCAST", "ebu_r128"}, {"ATSC A/85", "atsc_a85"},
        {"a85", "atsc_a85"},      {"Broadcast ATSC A85", nullptr}, {"spotify", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const ql::LoudnessPreset* p = ql::loudness_preset_by_name(c.text);
        if (c.preset)
            ASSERT_TRUE(p && p->name == c.preset) << c.text;
        else
            EXPECT_EQ(p, nullptr) << c.text;
    }
}

TEST(LoudnessPreset, RequestTexts) {
    using O = std::optional<float>;
    struct Case {
        std::optional<std::string_view> loudness;
        O target, ceiling, tolerance;
        const char* error;
    };
    // O{} stands for an argument that was not given. A blank loudness text counts as not given
    // too, so a tolerance beside it gets the same error as one on its own.
    const Case errors[] = {
        {std::nullopt, -3.0f, O{}, O{}, "`target_lufs` must be between -40 and -5 LUFS (got -3)"},
        {std::nullopt, -16.0f, 0.0f, O{}, "`true_peak_ceiling` must be between -12 and -0.1 dBTP (got 0)"},
        {std::nullopt, -16.0f, O{}, 2.5f, "`tolerance` must be between 0.1 and 2 LU (got 2.5)"},
        {"podcast", -40.5f, O{}, O{}, "`target_lufs` must be between -40 and -5 LUFS (got -40.5)"},
        {"CuStOm", O{}, O{}, O{}, "`loudness: custom` needs `target_lufs`"},
        {"off", O{}, O{}, 1.0f, "`loudness: off` takes no `target_lufs`, `true_peak_ceiling` or `tolerance`"},
        {" spotify ", O{}, O{}, O{},
         "unknown loudness preset `spotify` (use youtube, podcast, facebook, ebu_r128, atsc_a85, custom or off)"},
        {std::nullopt, O{}, -2.0f, O{}, "`true_peak_ceiling` and `tolerance` need `loudness` or `target_lufs`"},
        {"  ", O{}, O{}, 1.0f, "`true_peak_ceiling` and `tolerance` need `loudness` or `target_lufs`"},
    };
    for (const Case& c : errors) {
        auto r = ql::loudness_preset_arg(c.loudness, c.target, c.ceiling, c.tolerance);
        ASSERT_FALSE(r.has_value()) << c.error;
        EXPECT_EQ(r.error().message(), c.error);
    }
    // The result has two layers: the outer one tells success from error, the inner one whether
    // there is a target at all. Here the given ceiling replaces the preset's, and the rest stays.
    auto podcast = ql::loudness_preset_arg("podcast", O{}, -2.0f, O{});
    ASSERT_TRUE(podcast && *podcast);
    EXPECT_EQ(**podcast, (ql::LoudnessTarget{-16.0f, -2.0f, 0.5f}));
    auto custom = ql::loudness_preset_arg(std::nullopt, -16.0f, O{}, O{});
    ASSERT_TRUE(custom && *custom);
    EXPECT_EQ(**custom, (ql::LoudnessTarget{-16.0f, -1.0f, 0.5f}));
    // Switching matching off is a success with an empty inner value, the same outcome as giving no
    // arguments.
    auto off = ql::loudness_preset_arg("None", O{}, O{}, O{});
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->has_value());
    auto nothing = ql::loudness_preset_arg(std::nullopt, O{}, O{}, O{});
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(nothing->has_value());
    // NaN compares false with both bounds, so a plain below-or-above test would let it through.
    auto nan = ql::LoudnessTarget::make(std::nanf(""), -1, 0.5);
    ASSERT_FALSE(nan);
    EXPECT_EQ(nan.error().message(), "`target_lufs` must be between -40 and -5 LUFS (got nan)");
}

TEST(LoudnessMatch, QuietTakeWithTransientReachesTarget) {
    Channels ch(2);
    for (auto& c : ch) sine(c, 48000, 440, -40, 10);
    // Raising the -40 dB tone to -14 takes about 26 dB, which would lift this 200-sample burst at
    // 0.9 to roughly +25 dBFS. Gain alone can't keep the -1 ceiling, so the limiter has to act.
    for (std::size_t i = 0; i < 200; ++i) ch[0][240000 + i] = ch[1][240000 + i] = (i % 2 ? -0.9f : 0.9f);
    auto target = ql::loudness_preset_arg("youtube", std::nullopt, std::nullopt, std::nullopt).value();
    auto m = ql::analyze_loudness(ch, 48000, *target);
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->unchanged);
    EXPECT_NEAR(m->after.lufs, -14.0f, 0.5f);
    EXPECT_LE(m->after.true_peak_db, -1.0f);
    EXPECT_GT(m->limiter_reduction_db, 0.0f);
    EXPECT_LE(m->renderings, 12u);
    EXPECT_GE(m->gain_db, -80.0f);
    EXPECT_LE(m->gain_db, 80.0f);
    EXPECT_TRUE(m->within_tolerance);
    // Measuring the rewritten channels again shows that the reported result describes the audio
    // actually left in ch.
    auto again = ql::measure_loudness(ch, 48000);
    EXPECT_EQ(again.lufs, m->after.lufs);
}

TEST(LoudnessMatch, OnTargetUntouchedAndSilenceRefused) {
    Channels ch(2);
    // A 1 kHz stereo sine at -14.2 dBFS peak reads about -14.2 LUFS.
    for (auto& c : ch) sine(c, 48000, 1000, -14.2, 5);
    Channels copy = ch;
    auto target = ql::LoudnessTarget::make(-14, -1, 0.5);
    auto m = ql::analyze_loudness(ch, 48000, *target);
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->before.lufs, -14.2f, 0.1f);
    // The reading is 0.2 LU off and the tolerance is 0.5, so nothing is rendered and the samples
    // stay bit for bit the same.
    EXPECT_TRUE(m->unchanged);
    EXPECT_TRUE(m->within_tolerance);
    EXPECT_EQ(m->renderings, 0u);
    EXPECT_EQ(m->after, m->before);
    EXPECT_EQ(ch, copy);

    Channels short_one(2);
    for (auto& c : short_one) sine(c, 48000, 1000, -10, 0.3);
    // Measuring such audio gives the floor value, but matching must fail: there is no loudness
    // from which a gain could be derived.
    EXPECT_FALSE(ql::analyze_loudness(short_one, 48000, *target));
    Channels silent(2, std::vector<float>(96000, 0.0f));
    EXPECT_FALSE(ql::analyze_loudness(silent, 48000, *target));
}
