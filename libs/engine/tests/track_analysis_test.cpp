// Silence stripping, transient search and the content-clamped range.

#include <cmath>

#include <gtest/gtest.h>

#include "render_fixtures.hpp"
#include "wavelark/engine/track_analysis.hpp"
#include "wavelark/base/numeric.hpp"

namespace wavelark::engine {
namespace {

// Frames in a millisecond at 48000 Hz; it holds only for sessions made at that rate.
constexpr std::int64_t ms = 48;

// Two 100 ms bursts with `gap` silent frames between them, in one clip at 0.
model::Session two_bursts(std::int64_t gap, std::uint64_t& track) {
    // The buffer starts as one level of 0.5, about -6 dB, and its middle is then zeroed. A gap of
    // 40 ms gives 100 + 40 + 100 = 240 ms in all.
    model::Session s = new_session("Strip", 48000);
    track = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Vox");
    audio_io::AudioBuffer audio = test::level(static_cast<std::size_t>(200 * ms + gap), 0.5f);
    std::fill_n(audio.channels[0].begin() + 100 * ms, gap, 0.0f);
    test::add_audio_clip(s, track, 0, std::move(audio));
    return s;
}

// Start and end pairs in the playlist's own order, so comparing them checks the order of the clips
// as well.
std::vector<std::pair<std::int64_t, std::int64_t>> spans_of(const model::Session& s, std::uint64_t track) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const model::Clip& c : s.track_by_id(track)->active()->clips) out.emplace_back(c.start, c.end());
    return out;
}

TEST(StripSilence, short_gaps_stay_one_region_and_long_ones_split) {
    std::uint64_t t = 0;
    model::Session near = two_bursts(40 * ms, t);
    // A 40 ms gap is shorter than the 50 ms minimum, so both bursts stay in one region. The range
    // end of 2^30 frames lies far beyond the material.
    const auto one = strip_silence(near, t, 0, 1 << 30, -48.0f, 50 * ms, 5 * ms, 20 * ms);
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, 1u);
    EXPECT_EQ(spans_of(near, t), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 240 * ms}}));

    model::Session far = two_bursts(60 * ms, t);
    // The 60 ms gap splits. The first region ends at 100 + 20 = 120 ms, the second starts at 160 -
    // 5 = 155 ms and stops at 260 ms, where the material ends, without a pad.
    const auto two = strip_silence(far, t, 0, 1 << 30, -48.0f, 50 * ms, 5 * ms, 20 * ms);
    ASSERT_TRUE(two);
    EXPECT_EQ(*two, 2u);
    // The silence between them, less the pads, is gone.
    EXPECT_EQ(spans_of(far, t),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 120 * ms}, {155 * ms, 260 * ms}}));
}

TEST(StripSilence, silence_and_muted_clips_are_removed) {
    model::Session s = new_session("Strip", 48000);
    const auto t = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Vox");
    test::add_audio_clip(s, t, 0, test::level(4800, 0.0f));
    const auto muted = test::add_audio_clip(s, t, 9600, test::level(4800, 0.5f));
    // This clip is loud, so it can only go because it is muted.
    s.find_clip_mut(muted)->clip->muted = true;
    // A start before zero is accepted, and finding nothing is a result of 0, not an error.
    const auto regions = strip_silence(s, t, -5000, 1 << 30, -48.0f, 2400, 240, 960);
    ASSERT_TRUE(regions);
    EXPECT_EQ(*regions, 0u);
    EXPECT_TRUE(s.track_by_id(t)->active()->clips.empty());

    // At -144 dB every sample that is not zero is loud.
    model::Session quiet = new_session("Strip", 48000);
    const auto q = quiet.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Vox");
    test::add_audio_clip(quiet, q, 0, test::level(4800, 1e-6f));
    // A level of 1e-6 is -120 dB, still above the threshold. An error would turn into 9, which
    // matches neither expected count.
    EXPECT_EQ(strip_silence(quiet, q, 0, 4800, base::silence_db, 2400, 0, 0).value_or(9), 1u);
    // An unknown track gives 0 regions rather than an error.
    EXPECT_EQ(strip_silence(quiet, 4242, 0, 4800, -48.0f, 2400, 0, 0).value_or(9), 0u);
}

TEST(StripSilence, more_than_a_day_of_clips_is_refused) {
    // At 1000 Hz a day is 86,400,000 frames, so the clip below is one frame too long.
    model::Session s = new_session("Strip", 1000);
    const auto t = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Long");
    const auto id = s.alloc_id();
    s.track_mut(t)->active()->clips.push_back(model::Clip::make(id, "x", 0, 86'400'001, model::AudioContent{0, 0}));
    const auto result = strip_silence(s, t, 0, 100'000'000, -48.0f, 50, 5, 20);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "bad parameters for `edit.strip_silence`: `Long` has more than a day of clips to scan");
}

TEST(TrackContent, ranges_clamp_to_one_second_after_the_material) {
    model::Session s = new_session("Clamp", 48000);
    const auto t = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "A");
    test::add_audio_clip(s, t, 1000, test::level(1000, 0.1f));
    using R = std::pair<std::int64_t, std::int64_t>;
    // The clip ends at 2000, so the limit is 2000 + 48000 = 50000. Here only the negative start is
    // moved, to 0.
    EXPECT_EQ(clamp_range_to_track_content(s, t, -50, 10), R(0, 10));
    EXPECT_EQ(clamp_range_to_track_content(s, t, 100, 1'000'000), R(100, 50000));
    // Both ends lie past the limit and meet there, which leaves an empty range.
    EXPECT_EQ(clamp_range_to_track_content(s, t, 60000, 70000), R(50000, 50000));
    // An unknown track gives an empty range at the start as passed, even a negative one.
    EXPECT_EQ(clamp_range_to_track_content(s, 999, -7, 70000), R(-7, -7));
}

TEST(TrackTransients, positions_are_absolute_and_an_empty_range_scans_everything) {
    model::Session s = new_session("Hits", 48000);
    const auto t = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Drums");
    audio_io::AudioBuffer audio = test::level(48000, 0.0f);
    // Each hit is a square wave with a period of 20 frames that starts at 0.8 and fades by a
    // factor of e every 300 frames.
    for (std::size_t hit : {12000u, 36000u})
        for (std::size_t i = 0; i < 2000; ++i)
            audio.channels[0][hit + i] = 0.8f * std::exp(-static_cast<float>(i) / 300.0f) * ((i % 20) < 10 ? 1.0f : -1.0f);
    // The clip starts at 48000, so hits at 12000 and 36000 in the buffer must come back as 60000
    // and 84000.
    test::add_audio_clip(s, t, 48000, std::move(audio));
    const auto hits = track_transients(s, t, 0, 0, 0.5f);
    ASSERT_EQ(hits.size(), 2u);
    // The tolerance of 1024 frames is about 21 ms at this rate.
    EXPECT_NEAR(static_cast<double>(hits[0]), 60000.0, 1024.0);
    EXPECT_NEAR(static_cast<double>(hits[1]), 84000.0, 1024.0);
    EXPECT_TRUE(track_transients(s, 999, 0, 0, 0.5f).empty());
}

}  // namespace
}  // namespace wavelark::engine
