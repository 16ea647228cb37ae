/*
 * Renders short sessions of seeded noise through the offline functions and compares the results,
 * mostly sample for sample, with a second render that should sound the same. The noise repeats
 * exactly for a given seed, so a lost, doubled or shifted frame shows as a difference. The tests
 * go from whole mixes, tails and busses to the stereo fold, single tracks and committed tracks.
 * Those that use a fake plug-in install a FakeHost first, because the inserts are made during the
 * render.
 */
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "session_builder.hpp"
#include "wavelark/mix/offline.hpp"

namespace wavelark::mix {
namespace {

using model::ChannelFormat;
using model::TrackKind;
using Kind = model::ChannelFormat::Kind;
using test::edit_track;

std::vector<float> noise(std::size_t n, std::uint32_t seed) {
    std::vector<float> v(n);
    for (auto& x : v) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on each
        // run.
        seed = seed * 1664525u + 1013904223u;
        // Read as signed and divided by 2^32, the values lie between -0.5 and 0.5.
        x = static_cast<float>(static_cast<std::int32_t>(seed)) / 4294967296.0f;
    }
    return v;
}

std::uint64_t add_track(model::Session& s, ChannelFormat format, std::int64_t start, std::int64_t length,
                        std::uint32_t seed = 1) {
    const auto id = s.add_track(TrackKind::Audio, format);
    std::vector<std::vector<float>> ch;
    // Channels take consecutive seeds, so seed 7 on a stereo track uses 7 and 8 and the two sides
    // differ; swapped channels would be noticed.
    for (std::size_t c = 0; c < format.channel_count(); ++c)
        ch.push_back(noise(static_cast<std::size_t>(length), seed + static_cast<std::uint32_t>(c)));
    test::add_audio_clip(s, id, test::add_source(s, std::move(ch)), start, length);
    return id;
}

TEST(OfflineRender, LatencyIsRenderedAndCut) {
    test::FakeHost host;
    model::Session s;
    // The clip is longer than the range plus the 256 frames of latency (48256), so the extra
    // frames rendered to make up for the delay still hold real signal.
    const auto id = add_track(s, ChannelFormat::stereo(), 0, 60000);
    const Channels dry = render_mix_range(s, 0, 48000, 1024);
    edit_track(s, id).mixer.inserts[0] = model::Insert::make("fake_delay");
    const Channels wet = render_mix_range(s, 0, 48000, 1024);
    ASSERT_EQ(wet.size(), 2u);
    EXPECT_EQ(wet[0].size(), 48000u);
    // Exact equality is possible because the fake at gain 1 only moves samples; a cut that was one
    // frame off would fail.
    EXPECT_EQ(wet, dry);
    // Guards against two silent renders passing as equal.
    EXPECT_NE(dry[0][10], 0.0f);
    // An empty or reversed range still gives the channels, each with no frames.
    EXPECT_TRUE(render_mix_range(s, 100, 100, 1024)[0].empty());
    EXPECT_TRUE(render_mix_range(s, 100, 50, 1024)[1].empty());
}

TEST(OfflineRender, EveryPluginHearsTheLastShortPiece) {
    test::FakeHost host;
    model::Session s;
    const auto id = add_track(s, ChannelFormat::stereo(), 0, 60000);
    // This fake returns without touching the buffer when a block isn't the prepared size. A last
    // piece of 452 frames handed over as it is would stay at the dry level, so halved samples from
    // 2048 on show that it got a whole block.
    auto insert = model::Insert::make("fake_whole_blocks");
    insert.params["gain"] = 0.5f;
    edit_track(s, id).mixer.inserts[0] = insert;
    const Channels dry = [&] {
        // Works on a copy, so the insert stays in `s` for the renders below.
        model::Session plain = s;
        edit_track(plain, id).mixer.inserts[0].reset();
        return render_mix_range(plain, 0, 2500, 1024);
    }();
    // 2500 frames in blocks of 1024 end in a piece of 452; with a tail the
    // render goes on from where the range ended, without a gap or a repeat.
    for (const Channels& wet : {render_mix_range(s, 0, 2500, 1024),
                                render_mix_with_tail(s, 0, 2500, 1024, 700, 0.0f, 1400)}) {
        ASSERT_GE(wet[0].size(), 2500u);
        for (int c = 0; c < 2; ++c)
            for (std::size_t t : {0u, 1023u, 2048u, 2400u, 2499u}) EXPECT_FLOAT_EQ(wet[c][t], dry[c][t] * 0.5f) << c << " " << t;
    }
    // With a threshold of 0 the continuing noise keeps the tail going up to its limit: 2500 + 1400
    // = 3900 frames, in two chunks of 700.
    const Channels tailed = render_mix_with_tail(s, 0, 2500, 1024, 700, 0.0f, 1400);
    ASSERT_EQ(tailed[0].size(), 3900u);
    const Channels longer = render_mix_range(s, 0, 3900, 1024);
    EXPECT_EQ(tailed, longer);
}

TEST(OfflineRender, ChannelCountsAndTheSampleLimit) {
    // The limit is on samples over all channels together, 2^29: divided by 6 and rounded down that
    // gives 89478485 frames, and by 2 it gives 2^28.
    EXPECT_EQ(range_frames(0, std::int64_t{1} << 40, 6), 89478485u);
    // The distance between these ends doesn't fit in a signed 64-bit number, so a plain
    // subtraction would overflow before the limit could apply.
    EXPECT_EQ(range_frames(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), 2),
              std::uint64_t{1} << 28);
    EXPECT_EQ(range_frames(10, 5, 2), 0u);
    struct Case {
        std::vector<model::OutputPath> outputs;
        std::size_t channels;
    };
    // The first output sets the width, but not below two: a mono output, or none at all, still
    // renders as stereo.
    for (const Case& c : std::vector<Case>{{{{"6", 0, ChannelFormat::of(Kind::Surround51)}}, 6},
                                          {{{"m", 0, ChannelFormat::mono()}}, 2},
                                          {{}, 2}}) {
        model::Session s;
        add_track(s, ChannelFormat::stereo(), 0, 2000);
        s.outputs = c.outputs;
        const Channels out = render_mix_range(s, 0, 1500, 1024);
        EXPECT_EQ(out.size(), c.channels);
        EXPECT_EQ(out.back().size(), 1500u);
    }
}

TEST(OfflineRender, AmbisonicBusses) {
    for (std::uint8_t order : {3, 4}) {
        model::Session s;
        const auto bus = s.alloc_id();
        auto format = ChannelFormat::of(Kind::Ambisonics);
        format.order = order;
        s.busses.push_back({bus, "ambi", format});
        const auto id = add_track(s, ChannelFormat::mono(), 0, 4000);
        edit_track(s, id).mixer.output = model::Route::bus(bus);
        const Channels out = render_output_range(s, bus, 0, 3000, 1024);
        // An order n has (n + 1)^2 channels: 16 for order 3 and 25 for order 4.
        ASSERT_EQ(out.size(), order == 3 ? 16u : 25u);
        EXPECT_NE(out[0][100], 0.0f);
        // Runs only for order 4, whose channels from 16 on exist but stay silent.
        for (std::size_t c = 16; c < out.size(); ++c) EXPECT_EQ(out[c], std::vector<float>(3000, 0.0f)) << c;
        // An unknown bus gives no channels at all, unlike an empty range.
        EXPECT_TRUE(render_output_range(s, bus + 100, 0, 3000, 1024).empty());
    }
}

TEST(OfflineRender, TailChunksAgainstTheThreshold) {
    model::Session s;
    // 20000 frames of sound remain after the range. The first two chunks of 8192 take 16384 of
    // them and the third the last 3616; the fourth would be silent and is not kept, hence three
    // chunks below.
    add_track(s, ChannelFormat::stereo(), 0, 48000 + 20000);
    const float threshold = 4.7683716e-7f;
    const Channels out = render_mix_with_tail(s, 0, 48000, 1024, 8192, threshold, 48000 * 30);
    EXPECT_EQ(out[0].size(), 48000u + 3 * 8192u);
    EXPECT_EQ(std::vector<float>(out[0].begin(), out[0].begin() + 48000), render_mix_range(s, 0, 48000, 1024)[0]);
    // This range ends after the material does (80000 against 68000), so the first tail chunk is
    // already silent and nothing is added.
    const Channels silent_after = render_mix_with_tail(s, 0, 80000, 1024, 8192, threshold, 48000 * 30);
    EXPECT_EQ(silent_after[0].size(), 80000u);
    // The limit cuts inside a chunk: 8192 frames and then 1808 of the next.
    EXPECT_EQ(render_mix_with_tail(s, 0, 48000, 1024, 8192, threshold, 10000)[1].size(), 48000u + 10000u);
}

TEST(OfflineRender, FoldToStereo) {
    const Channels ones(6, std::vector<float>(4, 1.0f));
    const Channels folded = fold_to_stereo(ChannelFormat::of(Kind::Surround51), ones);
    ASSERT_EQ(folded.size(), 2u);
    // Each side sums three of the six channels, one at full level and two at 0.7071, which makes
    // about 2.4142 for ones.
    EXPECT_FLOAT_EQ(folded[0][3], 1.0f + 0.70710677f + 0.70710677f);
    EXPECT_FLOAT_EQ(folded[1][3], 1.0f + 0.70710677f + 0.70710677f);
    auto first_order = ChannelFormat::of(Kind::Ambisonics);
    first_order.order = 1;
    Channels ambi(4, std::vector<float>(3, 0.0f));
    ambi[0] = {1, 2, 3};
    // The fives must not reach the output: the right side is the first channel alone at 0.7071, so
    // its last frame is about 2.1213.
    ambi[1] = {5, 5, 5};
    const Channels a = fold_to_stereo(first_order, ambi);
    EXPECT_FLOAT_EQ(a[1][2], 3 * 0.70710677f);
    // Two channels where the format calls for six come back unchanged, even with uneven lengths.
    const Channels two{{1, 2}, {3}};
    EXPECT_EQ(fold_to_stereo(ChannelFormat::of(Kind::Surround51), two), two);
}

TEST(TrackRange, ClipsOnlyWithinTheRange) {
    model::Session s;
    const auto id = add_track(s, ChannelFormat::stereo(), 0, 72000);
    const Channels out = render_track_range(s, id, 48000, 96000);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].size(), 48000u);
    // The clip ends at 72000, which is frame 24000 of a range that starts at 48000, so 23999 is
    // the last frame with sound.
    EXPECT_NE(out[0][23999], 0.0f);
    EXPECT_EQ(out[0][24000], 0.0f);
    EXPECT_EQ(out[1].size(), 48000u);
    EXPECT_TRUE(render_track_range(s, id + 999, 0, 10).empty());
    EXPECT_TRUE(render_track_range(s, id, 10, 5)[0].empty());
    EXPECT_EQ(render_track_range(s, id, 72000, 80000)[0], std::vector<float>(8000, 0.0f));  // ends at the start

    auto seventh = ChannelFormat::of(Kind::Ambisonics);
    seventh.order = 7;
    const auto big = s.add_track(TrackKind::Audio, seventh);
    // A track without clips still has its full width, 64 channels for order 7.
    const Channels ambi = render_track_range(s, big, 0, 100);
    EXPECT_EQ(ambi.size(), 64u);
    EXPECT_EQ(range_frames(0, std::int64_t{1} << 40, 64), 8388608u);
}

TEST(TrackRange, ClipSettingsRunInChunks) {
    model::Session s;
    const auto id = add_track(s, ChannelFormat::stereo(), 0, 10000);
    const Channels plain = render_track_range(s, id, 0, 10000);
    const auto clip = std::as_const(s).track_by_id(id)->playlists[0].clips[0].id;
    // -6.0206 dB is a gain of 0.5. The setting is found by the clip's id, not by its place on the
    // track.
    s.edit.values["clip_fx." + std::to_string(clip) + ".gain"] = -6.0206;
    const Channels quieter = render_track_range(s, id, 0, 10000);
    // 4095 and 4096 sit on the two sides of a 4096-frame boundary, where a gain that started over
    // would show.
    for (std::size_t k : {0, 4095, 4096, 9999}) EXPECT_NEAR(quieter[0][k], plain[0][k] * 0.5f, 1e-6) << k;
    // The gain entry stays in place, so getting the plain sound back is the work of the bypass
    // flag alone.
    s.edit.flags.insert("clip_fx.bypass." + std::to_string(clip));
    EXPECT_EQ(render_track_range(s, id, 0, 10000), plain);
}

TEST(Commit, TrackSoundWithoutItsMixer) {
    test::FakeHost host;
    model::Session s;
    const auto stereo = add_track(s, ChannelFormat::stereo(), 0, 6000, 7);
    const auto other = add_track(s, ChannelFormat::stereo(), 0, 6000, 9);
    const auto bus = s.alloc_id();
    s.busses.push_back({bus, "b", ChannelFormat::stereo()});
    {
        auto& t = edit_track(s, stereo);
        // These settings would each change or silence the track in a mix; a commit has to leave
        // them out. The "fake" insert at gain 1 takes part but leaves the samples as they are.
        t.mixer.volume_db = -10;
        t.mixer.mute = true;
        t.mixer.output = model::Route::bus(bus);
        t.mixer.sends[0] = model::SendSlot::make(model::Route::bus(bus));
        t.automation_lane_mut(model::AutoParam::pan(0)).points = {{0, 0.3f}};
        t.automation_lane_mut(model::AutoParam::volume()).points = {{0, -20.0f}};
        t.mixer.inserts[0] = model::Insert::make("fake");
        t.mixer.inserts[0]->params["gain"] = 1;
    }
    // A solo elsewhere would silence this track in a mix, so it must not count here either.
    edit_track(s, other).mixer.solo = true;
    // A full copy, to show that the commit leaves the caller's session as it was.
    const model::Session before = s;
    const Channels committed = commit_track(s, stereo, 0, 5000);
    EXPECT_EQ(s, before);
    EXPECT_EQ(committed, render_track_range(s, stereo, 0, 5000));

    // Plug-in automation still acts.
    edit_track(s, stereo).automation_lane_mut(model::AutoParam::plugin(0, "gain")).points = {{0, 0.5f}};
    const Channels automated = commit_track(s, stereo, 0, 5000);
    EXPECT_FLOAT_EQ(automated[0][1000], committed[0][1000] * 0.5f);

    const auto surround = add_track(s, ChannelFormat::of(Kind::Surround51), 0, 6000, 11);
    EXPECT_EQ(commit_track(s, surround, 0, 5000), render_track_range(s, surround, 0, 5000));

    // Mono: exactly the track's own signal, and twice it through a doubling insert.
    const auto mono = add_track(s, ChannelFormat::mono(), 0, 6000, 13);
    const Channels dry = render_track_range(s, mono, 0, 5000);
    // Compared exactly, so any pan gain applied on the way, even at centre, would fail.
    EXPECT_EQ(commit_track(s, mono, 0, 5000), dry);
    edit_track(s, mono).mixer.inserts[0] = model::Insert::make("fake");
    edit_track(s, mono).mixer.inserts[0]->params["gain"] = 2;
    const Channels doubled = commit_track(s, mono, 0, 5000);
    ASSERT_EQ(doubled.size(), 1u);
    // Doubling a float is exact here, so no tolerance is needed.
    for (std::size_t k : {0, 2500, 4999}) EXPECT_EQ(doubled[0][k], dry[0][k] * 2) << k;

    // An unknown track gives two silent channels of the asked length, where render_track_range
    // gives none.
    const Channels none = commit_track(s, 123456, 0, 100);
    EXPECT_EQ(none, Channels(2, std::vector<float>(100, 0.0f)));
}

}  // namespace
}  // namespace wavelark::mix
