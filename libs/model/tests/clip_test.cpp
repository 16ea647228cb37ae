/*
 * Checks how a clip works out its gain and changes its edges, and how a channel of samples is
 * reduced to levels of minimum and maximum pairs. The clip tests build a fresh clip, set its
 * public fields directly and then call the method under test, so they share no state. Trims have
 * to keep the content in place on the timeline, which ties the start, length, source offset,
 * envelope and notes together. The peak tests compare against small hand-made blocks and against a
 * plain ordered scan of random data.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "wavelark/model/clip.hpp"
#include "wavelark/model/tempo.hpp"

namespace wavelark::model {

namespace {

// The source offset starts at 0, so after a trim it equals the distance the start has moved.
Clip audio(std::int64_t start, std::int64_t length) {
    return Clip::make(1, "a", start, length, AudioContent{3, 0});
}

}  // namespace

TEST(Clip, make_raises_length_to_one) {
    EXPECT_EQ(audio(0, -5).length, 1);
    const Clip c = audio(0, 10);
    EXPECT_EQ(c.fade_in.shape, FadeShape::EqualPower);
    EXPECT_EQ(c.stretch, 1.0);
}

TEST(Clip, gain_at_levels) {
    Clip c = audio(0, 1000);
    EXPECT_FLOAT_EQ(c.gain_at(10), 1.0f);
    // The lowest gain setting means exact silence, not a very small factor.
    c.gain_db = clip_gain_min_db;
    EXPECT_EQ(c.gain_at(10), 0.0f);
    // Gain is capped at 48 dB, so 60 gives a factor of about 251 rather than 1000.
    c.gain_db = 60.0f;
    EXPECT_FLOAT_EQ(c.gain_at(10), std::pow(10.0f, 48.0f / 20.0f));
    // A gain that is not a number gives silence, so it cannot spread into the sound.
    c.gain_db = std::nanf("");
    EXPECT_EQ(c.gain_at(10), 0.0f);
}

TEST(Clip, envelope_holds_ends_and_interpolates) {
    Clip c = audio(0, 1000);
    // A single point holds over the whole clip, before and after its own place.
    c.gain_env = {{100, -6.0f}};
    EXPECT_FLOAT_EQ(c.envelope_db_at(0), -6.0f);
    EXPECT_FLOAT_EQ(c.envelope_db_at(900), -6.0f);
    c.gain_env = {{100, 0.0f}, {200, -10.0f}};
    EXPECT_FLOAT_EQ(c.envelope_db_at(50), 0.0f);
    EXPECT_FLOAT_EQ(c.envelope_db_at(150), -5.0f);
    EXPECT_FLOAT_EQ(c.envelope_db_at(500), -10.0f);
    // Two points at one offset make a step: after it the later point counts, with no division by
    // the zero distance between them.
    c.gain_env = {{100, 0.0f}, {100, -10.0f}};
    EXPECT_FLOAT_EQ(c.envelope_db_at(101), -10.0f);
}

TEST(Clip, fades_start_at_zero_and_end_at_zero) {
    Clip c = audio(0, 1000);
    c.fade_in = {100, FadeShape::Linear};
    // The fade out covers 900 to 1000. It is still at full level at 900 and reaches zero at 1000,
    // one past the last sample.
    c.fade_out = {100, FadeShape::EqualPower};
    EXPECT_EQ(c.fade_gain_at(0), 0.0f);
    EXPECT_FLOAT_EQ(c.fade_gain_at(50), 0.5f);
    EXPECT_EQ(c.fade_gain_at(100), 1.0f);
    EXPECT_FLOAT_EQ(c.fade_gain_at(900), 1.0f);
    EXPECT_EQ(c.fade_gain_at(1000), 0.0f);
    EXPECT_FLOAT_EQ(c.gain_at(50), 0.5f);
}

TEST(Clip, fade_curves) {
    EXPECT_FLOAT_EQ(fade_curve(FadeShape::SCurve, 0.5f), 0.5f);
    // The exponential curve is the cube, 0.5 * 0.5 * 0.5 = 0.125, and the logarithmic one is its
    // mirror, 1 - 0.125 = 0.875.
    EXPECT_FLOAT_EQ(fade_curve(FadeShape::Exponential, 0.5f), 0.125f);
    EXPECT_FLOAT_EQ(fade_curve(FadeShape::Logarithmic, 0.5f), 0.875f);
    EXPECT_FLOAT_EQ(fade_curve(FadeShape::EqualPower, 1.0f), 1.0f);
}

TEST(Clip, set_end_keeps_one_sample) {
    Clip c = audio(100, 1000);
    c.fade_in.len = 500;
    // An end before the start at 100 leaves one sample, and the fade in of 500 is cut down with
    // it.
    c.set_end(50);
    EXPECT_EQ(c.length, 1);
    EXPECT_EQ(c.fade_in.len, 1);
}

TEST(Clip, set_end_at_the_largest_start_keeps_one_sample) {
    // Here start + 1 does not fit in 64 bits, so the shortest length must be reached without
    // computing that end.
    Clip c = audio(std::numeric_limits<std::int64_t>::max(), 1);
    c.set_end(0);
    EXPECT_EQ(c.length, 1);
    c.set_end(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(c.length, 1);
}

TEST(Clip, trim_start_moves_offset_and_envelope) {
    const TempoMap tempo;
    Clip c = audio(0, 192000);
    c.gain_env = {{0, 0.0f}, {96000, -12.0f}};
    // The cut falls halfway between the envelope points, so a new point of -6 is made at offset 0
    // and the second moves from 96000 to 48000. The sound heard at a given time keeps its level.
    c.trim_start_to(48000, tempo, 48000);
    EXPECT_EQ(c.start, 48000);
    EXPECT_EQ(c.length, 144000);
    EXPECT_EQ(std::get<AudioContent>(c.content).offset, 48000);
    ASSERT_EQ(c.gain_env.size(), 2u);
    EXPECT_EQ(c.gain_env[0].offset, 0);
    EXPECT_FLOAT_EQ(c.gain_env[0].gain_db, -6.0f);
    EXPECT_EQ(c.gain_env[1].offset, 48000);

    Clip left = audio(1000, 100);
    left.gain_env = {{10, 1.0f}};
    // Moving the start left by 100 lengthens the clip by 100 and shifts the envelope point right
    // by as much. The offset may go negative, meaning before the start of the source.
    left.trim_start_to(900, tempo, 48000);
    EXPECT_EQ(left.length, 200);
    EXPECT_EQ(std::get<AudioContent>(left.content).offset, -100);
    EXPECT_EQ(left.gain_env[0].offset, 110);
}

TEST(Clip, trim_start_past_end_leaves_one_sample) {
    Clip c = audio(0, 100);
    // A start beyond the end stops at the last sample, 99, so the clip never becomes empty.
    c.trim_start_to(5000, TempoMap{}, 48000);
    EXPECT_EQ(c.start, 99);
    EXPECT_EQ(c.length, 1);
}

TEST(Clip, trim_start_of_midi_clip_keeps_notes_on_the_timeline) {
    // 120 bpm at 48 kHz: 24000 samples per quarter note of 960 ticks.
    Sequence seq;
    Note n{};
    n.pitch = 60;
    n.velocity = 100;
    n.start = 1920;
    n.length = 480;
    seq.notes.push_back(n);
    Clip c = Clip::make(1, "m", 0, 96000, MidiContent{seq});
    // The start moves by 24000 samples, which is 960 ticks, so the note at 1920 becomes 960 within
    // the clip.
    c.trim_start_to(24000, TempoMap{}, 48000);
    EXPECT_EQ(c.start, 24000);
    EXPECT_EQ(std::get<MidiContent>(c.content).sequence.notes[0].start, 960);
}

TEST(Clip, parse_fade_shape_names) {
    // Case, spaces, underscores and hyphens do not matter when a name is read, but a tab is not
    // skipped.
    EXPECT_EQ(parse_fade_shape("equal power"), FadeShape::EqualPower);
    EXPECT_EQ(parse_fade_shape("EQUAL_POWER"), FadeShape::EqualPower);
    EXPECT_EQ(parse_fade_shape("S-Curve"), FadeShape::SCurve);
    EXPECT_EQ(parse_fade_shape("Log-arithmic"), FadeShape::Logarithmic);
    EXPECT_EQ(parse_fade_shape("equal\tpower"), std::nullopt);
    EXPECT_EQ(label(FadeShape::SCurve), "S-Curve");
}

TEST(PeakSummary, levels_of_min_max) {
    // Nine blocks of 32 samples: the peak at 5 is in block 0, the one at 40 in block 1, and block
    // 2 is filled with NaN. Each higher level joins up to four entries, so its first pair takes in
    // both peaks.
    std::vector<float> ch(32 * 9, 0.0f);
    ch[5] = 0.75f;
    ch[40] = -0.5f;
    for (std::size_t i = 64; i < 96; ++i) ch[i] = std::nanf("");
    const auto p = build_peaks(ch);
    EXPECT_EQ(p.sample_count, ch.size());
    ASSERT_EQ(p.levels.size(), 3u);  // 9 entries, then 3, then 1
    EXPECT_EQ(p.levels[0].size(), 9u);
    EXPECT_EQ(p.levels[0][0], (PeakPair{0.0f, 0.75f}));
    EXPECT_EQ(p.levels[0][2], PeakPair{});  // only NaN
    EXPECT_EQ(p.levels[1][0], (PeakPair{-0.5f, 0.75f}));
    EXPECT_EQ(p.levels[2].size(), 1u);
    EXPECT_TRUE(build_peaks({}).levels.empty());
}

// Level 0 matches an ordered scan bit for bit (which zero comes first
// included) over blocks mixing NaN, infinities and both zeros, for lengths
// with and without a short last block.
TEST(PeakSummary, level_zero_is_the_ordered_scan) {
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {0.0f, -0.0f, std::nanf(""), inf, -inf, 0.25f, -0.25f};
    // The fixed seed gives the same samples on each run.
    std::mt19937 random(7);
    for (const std::size_t length : {std::size_t{1}, std::size_t{31}, std::size_t{32 * 400}, std::size_t{32 * 400 + 17}}) {
        std::vector<float> ch(length);
        for (std::size_t i = 0; i < length; ++i) {
            // Whole blocks of one kind now and then (all NaN, all zero).
            const unsigned block_kind = (i / 32) % 11;
            if (block_kind == 3) ch[i] = std::nanf("");
            else if (block_kind == 5) ch[i] = (random() & 1) ? 0.0f : -0.0f;
            else ch[i] = (random() % 3 == 0) ? specials[random() % 7] : std::uniform_real_distribution<float>(-1, 1)(random);
        }
        const auto p = build_peaks(ch);
        ASSERT_EQ(p.levels[0].size(), (length + 31) / 32);
        for (std::size_t b = 0; b < p.levels[0].size(); ++b) {
            float lo = inf;
            float hi = -inf;
            for (std::size_t j = b * 32; j < std::min(length, b * 32 + 32); ++j) {
                if (std::isnan(ch[j])) continue;
                // The strict comparison keeps the first of two equal values, so whether 0.0 or
                // -0.0 is kept depends on their order.
                if (ch[j] < lo) lo = ch[j];
                if (hi < ch[j]) hi = ch[j];
            }
            // A block of NaN alone leaves the limits at their starting infinities, with hi below
            // lo, and gives the empty pair.
            const PeakPair want = hi < lo ? PeakPair{} : PeakPair{lo, hi};
            // The bits are compared because == would accept 0.0 for -0.0.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(p.levels[0][b].min), std::bit_cast<std::uint32_t>(want.min)) << b;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(p.levels[0][b].max), std::bit_cast<std::uint32_t>(want.max)) << b;
        }
    }
}

}  // namespace wavelark::model
