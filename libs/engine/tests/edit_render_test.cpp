// The consolidate, strip silence, insert silence, mute and new playlist rows
// of the edit table, through the dispatcher.

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "command_test_support.hpp"
#include "render_fixtures.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/offline_render.hpp"
#include "wavelark/mix/offline.hpp"

namespace wavelark::engine {
namespace {

using model::Clip;
using model::Session;
using test::run_err;
using test::run_ok;
using test::clips;

// The track's clips as the mixing engine renders them offline.
struct ClipRenderer final : TrackRenderer {
    // The tests take their expected samples from the same `mix::render_track_range`, so the
    // engine's output can be compared for equality with no tolerance. This renderer never reports
    // an error. The buffer takes its rate from the session.
    std::expected<audio_io::AudioBuffer, CommandError> render_track(const Session& session, const model::Track& track,
                                                                    std::int64_t start,
                                                                    std::int64_t end) const override {
        audio_io::AudioBuffer b;
        b.sample_rate = session.sample_rate;
        b.channels = mix::render_track_range(session, track.id, start, end);
        return b;
    }
};

// Constructing it installs the renderer and keeps the one it replaces; destroying it puts that one
// back. Declare it before the commands that render, and keep it alive while they run. Without the
// destructor, later tests in the process would inherit this renderer.
struct ClipRendererScope {
    std::shared_ptr<const TrackRenderer> old = set_track_renderer(std::make_shared<ClipRenderer>());
    ~ClipRendererScope() { set_track_renderer(old); }
};

std::vector<std::pair<std::int64_t, std::int64_t>> clip_ranges(const Engine& e, std::size_t i = 0) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const Clip& c : clips(e, i)) out.emplace_back(c.start, c.end());
    return out;
}

TEST(ClipCommandsEditRows, ConsolidateMatchesTheTrackRender) {
    ClipRendererScope scope;
    Session s;
    const auto gtr = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo(), "Gtr");
    const auto keys = s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), "Keys");
    audio_io::AudioBuffer ramp = test::level(3000, 0.0f, 2);
    for (std::size_t i = 0; i < 3000; ++i) {
        ramp.channels[0][i] = static_cast<float>(i) / 3000.0f;
        // The right channel is the left one negated, so swapped channels or a mix to mono would
        // not match.
        ramp.channels[1][i] = -ramp.channels[0][i];
    }
    const auto first = test::add_audio_clip(s, gtr, 1000, ramp, "a");
    test::add_audio_clip(s, gtr, 5000, test::level(1000, 0.5f, 2), "b");
    // With a gain other than 0 dB, the equality below holds only if the consolidated audio has the
    // gain mixed in.
    s.find_clip_mut(first)->clip->gain_db = -6.0f;
    Engine e(std::move(s));
    // Rendered before the command, while both source clips are still in place. The range takes in
    // 500 samples of silence, clip a from 1000 to 4000, another gap and the first half of b, 5000
    // to 5500.
    const auto expected = mix::render_track_range(*e.session(), gtr, 500, 5500);

    // MIDI tracks do not qualify: no change at all.
    const auto steps = e.undo_stack().size();
    EXPECT_EQ(e.run_command("edit.consolidate", Json{{"tracks", {keys}}, {"start", 0}, {"end", 10}}).value(),
              (Json{{"consolidated", 0}}));
    EXPECT_EQ(e.undo_stack().size(), steps);

    EXPECT_EQ(run_ok(e, "edit.consolidate", Json{{"tracks", {gtr, keys}}, {"start", 500}, {"end", 5500}}),
              (Json{{"consolidated", 1}}));
    // What lies past the range stays: b is cut at 5500 and keeps its last 500 samples.
    EXPECT_EQ(clip_ranges(e), (std::vector<std::pair<std::int64_t, std::int64_t>>{{500, 5500}, {5500, 6000}}));
    const Clip& made = clips(e)[0];
    EXPECT_EQ(made.name, "Gtr_consolidated");
    const auto src = std::get<model::AudioContent>(made.content).source;
    const auto& audio = *e.session()->audio_map.at(src);
    ASSERT_EQ(audio.channels.size(), 2u);
    EXPECT_EQ(audio.channels, expected);

    // Start equal to end is an error here, whereas `edit.insert_silence` accepts it and inserts 0.
    EXPECT_EQ(run_err(e, "edit.consolidate", Json{{"tracks", {gtr}}, {"start", 10}, {"end", 10}}),
              "bad parameters for `edit.consolidate`: selection is empty");
    // One sample over the limit: 268435456 samples at 48000 Hz last 5592.4 s, given as 5592 in the
    // message.
    EXPECT_EQ(run_err(e, "edit.consolidate", Json{{"tracks", {gtr}}, {"start", 0}, {"end", 268435457}}),
              "bad parameters for `edit.consolidate`: selection is too long to consolidate on `Gtr` (at most 5592 s)");
}

// Two 10 ms bursts `gap_ms` apart at 1 s on silence.
Session bursts(int gap_ms) {
    Session s;
    const auto t = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Vox");
    audio_io::AudioBuffer a = test::level(96000, 0.0f);
    // 48 samples make a millisecond, so a gap of 100 ms is 4800 samples and the second burst runs
    // from 53280 to 53760.
    const std::size_t gap = static_cast<std::size_t>(gap_ms) * 48;
    for (std::size_t i = 0; i < 480; ++i) a.channels[0][48000 + i] = a.channels[0][48000 + 480 + gap + i] = 0.5f;
    test::add_audio_clip(s, t, 0, std::move(a), "v");
    return s;
}

TEST(ClipCommandsEditRows, StripSilenceRegions) {
    ClipRendererScope scope;
    struct Case {
        int gap_ms;
        std::uint64_t regions;
    };
    // The pads add up to 25 ms, less than either gap, so they cannot account for the single region
    // at 40 ms: a gap that short is bridged, and one of 100 ms is not.
    for (const Case& c : std::vector<Case>{{100, 2}, {40, 1}}) {
        Engine e(bursts(c.gap_ms));
        const auto t = e.session()->tracks[0].id;
        EXPECT_EQ(run_ok(e, "edit.strip_silence", Json{{"tracks", {t}}, {"start", 0}, {"end", 96000}}),
                  (Json{{"clips", c.regions}}))
            << c.gap_ms;
        ASSERT_EQ(clips(e).size(), c.regions);
        // The default pads: 5 ms before, 20 ms after.
        EXPECT_EQ(clips(e).front().start, 48000 - 240);
        // The first 960 is the two bursts of 480 and the last is the 20 ms pad. A gap of 100 ms
        // gives an end of 54720, and 40 ms gives 51840.
        EXPECT_EQ(clips(e).back().end(), 48000 + 960 + c.gap_ms * 48 + 960);
    }
    // A threshold above every sample keeps no region and removes the clip.
    Engine e(bursts(100));
    const auto t = e.session()->tracks[0].id;
    // 6 dB is an amplitude of about 2, well above the bursts' 0.5. The string passed for
    // `min_length_ms` raises no error.
    EXPECT_EQ(run_ok(e, "edit.strip_silence",
                     Json{{"tracks", {t}}, {"start", 0}, {"end", 96000}, {"threshold_db", 6}, {"min_length_ms", "x"}}),
              (Json{{"clips", 0}}));
    EXPECT_TRUE(clips(e).empty());
}

TEST(ClipCommandsEditRows, InsertSilenceMovesClipsAndPoints) {
    Session s;
    const auto t = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "A");
    const auto other = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "B");
    test::add_audio_clip(s, t, 0, test::level(1000, 0.1f), "a");
    test::add_audio_clip(s, other, 500, test::level(100, 0.1f), "b");
    model::AutomationLane lane;
    lane.points = {{100, 0.0f}, {500, 1.0f}, {900, 2.0f}};
    s.track_mut(t)->automation.push_back(lane);
    Engine e(std::move(s));
    // Inserting 400 samples at 500 splits clip a: the first half stays and the rest moves to 900.
    // A point exactly on 500 moves as well, while the one at 100 stays. Track B is not named, so
    // its clip does not move although it starts at 500.
    EXPECT_EQ(run_ok(e, "edit.insert_silence", Json{{"tracks", {t}}, {"start", 500}, {"end", 900}}),
              (Json{{"inserted", 400}}));
    EXPECT_EQ(clip_ranges(e, 0), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 500}, {900, 1400}}));
    EXPECT_EQ(clip_ranges(e, 1), (std::vector<std::pair<std::int64_t, std::int64_t>>{{500, 600}}));
    EXPECT_EQ(e.session()->tracks[0].automation[0].points,
              (std::vector<model::AutomationPoint>{{100, 0.0f}, {900, 1.0f}, {1300, 2.0f}}));
    EXPECT_EQ(run_ok(e, "edit.insert_silence", Json{{"tracks", {t}}, {"start", 700}, {"end", 700}}),
              (Json{{"inserted", 0}}));
    EXPECT_EQ(clip_ranges(e, 0), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 500}, {900, 1400}}));
}

TEST(ClipCommandsEditRows, MuteAndNewPlaylist) {
    Session s;
    const auto t = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Gtr");
    const auto a = test::add_audio_clip(s, t, 0, test::level(1000, 0.1f), "a");
    const auto b = test::add_audio_clip(s, t, 2000, test::level(1000, 0.1f), "b");
    s.find_clip_mut(a)->clip->muted = true;
    Engine e(std::move(s));
    // One clip is muted and the other is not. A mixed set is muted as a whole, and only the next
    // call, which finds both muted, unmutes them.
    EXPECT_EQ(run_ok(e, "edit.mute_clips", Json{{"clips", {a, b}}}), (Json{{"clips", 2}, {"muted", true}}));
    EXPECT_EQ(run_ok(e, "edit.mute_clips", Json{{"clips", {a, b}}}), (Json{{"clips", 2}, {"muted", false}}));
    // The count is of the ids passed in, so an id that names no clip still gives 1.
    EXPECT_EQ(run_ok(e, "edit.mute_clips", Json{{"clips", {999}}}), (Json{{"clips", 1}, {"muted", false}}));

    // The copy holds only what lies in the range: a is cut to start at 500 and b to end at 2500.
    // Both keep their place on the timeline, and the first playlist keeps both of its clips.
    EXPECT_EQ(run_ok(e, "edit.copy_to_new_playlist", Json{{"tracks", {t}}, {"start", 500}, {"end", 2500}}),
              (Json{{"tracks", 1}}));
    const model::Track& track = e.session()->tracks[0];
    ASSERT_EQ(track.playlists.size(), 2u);
    EXPECT_EQ(track.playlists[1].name, "Gtr.02");
    EXPECT_EQ(track.active_playlist, 1u);
    EXPECT_EQ(clip_ranges(e), (std::vector<std::pair<std::int64_t, std::int64_t>>{{500, 1000}, {2000, 2500}}));
    EXPECT_NE(clips(e)[0].id, a);
    EXPECT_EQ(track.playlists[0].clips.size(), 2u);

    Session many = *e.session();
    // Fills the list up to 122 playlists, so the next one is number 123. Numbers are padded to two
    // digits, as in `Gtr.02`, and a third digit must not be cut off.
    many.track_mut(t)->playlists.resize(122);
    e.replace_session(std::move(many));
    // An empty range still makes a new playlist, with no clips in it.
    run_ok(e, "edit.copy_to_new_playlist", Json{{"tracks", {t}}, {"start", 5}, {"end", 5}});
    // Read through the engine again, since `track` refers to the session that was replaced.
    EXPECT_EQ(e.session()->tracks[0].playlists.back().name, "Gtr.123");
    EXPECT_TRUE(clips(e).empty());
}

}  // namespace
}  // namespace wavelark::engine

namespace wavelark::engine {
namespace {

TEST(ClipCommandsQuantize, NearestLineAndNoMovedClipCutsAnother) {
    struct Case {
        std::int64_t start, sync, want;
    };
    // The sync point goes to the nearest line, not the start. 70000 is 22000 past 48000 and 26000
    // short of 96000; 72000 is halfway and takes the earlier line. In the last case the point is
    // at 20100, nearest to 0, and the start is held at 0 instead of going to -20000.
    for (const Case& c : std::vector<Case>{{70000, 0, 48000}, {72000, 0, 48000}, {73000, 0, 96000}, {100, 20000, 0}}) {
        Session s;
        s.edit.grid = model::GridValue::samples(48000);
        const auto t = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "A");
        const auto id = test::add_audio_clip(s, t, c.start, test::level(100, 0.1f), "a");
        s.find_clip_mut(id)->clip->sync_point = c.sync;
        Engine e(std::move(s));
        EXPECT_EQ(run_ok(e, "clip.quantize_to_grid", Json{{"clips", {id, 999}}}), (Json{{"clips", 1}}));
        EXPECT_EQ(clips(e)[0].start, c.want) << c.start;
    }

    // b moves left onto where a lay; a moves away after it and stays whole.
    Session s;
    s.edit.grid = model::GridValue::samples(48000);
    const auto t = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "A");
    // Clip a spans 70000 to 100000 and goes to 48000. If b were put at 96000 while a still lay
    // there, it would cut off a's end, so the result must not depend on b coming first in the
    // list.
    const auto a = test::add_audio_clip(s, t, 70000, test::level(30000, 0.1f), "a");
    const auto b = test::add_audio_clip(s, t, 100000, test::level(1000, 0.1f), "b");
    // Not named in the command, and inside the 48000 to 78000 where a lands, so a replaces it.
    const auto stay = test::add_audio_clip(s, t, 50000, test::level(1000, 0.1f), "stay");
    Engine e(std::move(s));
    // A repeated id moves once; an id far from the others is looked up by hash.
    EXPECT_EQ(run_ok(e, "clip.quantize_to_grid", Json{{"clips", {b, a, b, std::uint64_t{1} << 50}}}),
              (Json{{"clips", 2}}));
    ASSERT_EQ(clips(e).size(), 2u);
    EXPECT_EQ(clips(e)[0].id, a);
    EXPECT_EQ(clip_ranges(e), (std::vector<std::pair<std::int64_t, std::int64_t>>{{48000, 78000}, {96000, 97000}}));
    EXPECT_FALSE(e.session()->find_clip(stay));
}

TEST(ClipCommandsQuantize, SyncPointIsKeptInsideTheClip) {
    Session s;
    const auto t = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "A");
    const auto id = test::add_audio_clip(s, t, 1000, test::level(500, 0.1f), "a");
    Engine e(std::move(s));
    // The point is stored relative to the clip's start at 1000 and held between 0 and the length:
    // 1200 gives 200, 10 gives 0 and 9000 gives 500, the end itself.
    for (const auto& [at, want] : std::vector<std::pair<std::int64_t, std::int64_t>>{{1200, 200}, {10, 0}, {9000, 500}}) {
        EXPECT_EQ(run_ok(e, "clip.identify_sync_point", Json{{"clip", id}, {"at", at}}), Json::object());
        EXPECT_EQ(clips(e)[0].sync_point, want) << at;
    }
}

TEST(ClipCommandsEffects, SetBypassRenderAndGainRender) {
    Session s;
    const auto t = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "A");
    audio_io::AudioBuffer ramp = test::level(1000, 0.0f);
    for (std::size_t i = 0; i < 1000; ++i) ramp.channels[0][i] = static_cast<float>(i) / 1000.0f;
    const auto a = test::add_audio_clip(s, t, 0, ramp, "a");
    const auto b = test::add_audio_clip(s, t, 2000, test::level(500, 0.5f), "b");
    s.find_clip_mut(a)->clip->gain_db = -6.0f;
    s.find_clip_mut(a)->clip->fade_in.len = 100;
    const auto keys = s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), "K");
    const std::uint64_t m = s.alloc_id();
    s.track_mut(keys)->active()->clips.push_back(Clip::make(m, "m", 0, 100, model::MidiContent{}));
    Engine e(std::move(s));

    EXPECT_EQ(run_err(e, "clip.effects_set", Json{{"clips", {a}}, {"params", 3}}),
              "bad parameters for `clip.effects_set`: `params` must be an object of numbers");
    // The entry that is not a number is skipped and not counted. The MIDI clip does count, since
    // the settings are stored under clip ids in `edit.values` and not in the clip's content.
    EXPECT_EQ(run_ok(e, "clip.effects_set", Json{{"clips", {a, b, m}}, {"params", {{"eq", 2}, {"x", "no"}}}}),
              (Json{{"clips", 3}, {"params", 1}}));
    EXPECT_EQ(e.session()->edit.values.value().at(fmt::format("clip_fx.{}.eq", a)), 2.0);
    EXPECT_EQ(run_ok(e, "clip.effects_bypass", Json{{"clips", {b}}}), (Json{{"bypass", true}, {"clips", 1}}));
    // Clip b is already bypassed and a is not, so, as with muting, the whole set is turned on. An
    // explicit `value` sets the state instead of toggling it.
    EXPECT_EQ(run_ok(e, "clip.effects_bypass", Json{{"clips", {a, b}}}), (Json{{"bypass", true}, {"clips", 2}}));
    EXPECT_EQ(run_ok(e, "clip.effects_bypass", Json{{"clips", {a}}, {"value", false}})["bypass"], false);

    // Gain render at -6 dB, sample for sample; the fade stays on the clip.
    const auto expected = [&] {
        Session solo = *e.session();
        auto& list = solo.track_mut(t)->active()->clips.mut();
        // Only clip a stays in this copy. With its fade set to 0 and its effects bypassed, the
        // render shows the gain and nothing else.
        list.erase(list.begin() + 1);
        list[0].fade_in.len = 0;
        solo.edit.flags.insert(fmt::format("clip_fx.bypass.{}", a));
        return mix::render_track_range(solo, t, 0, 1000);
    }();
    EXPECT_EQ(run_ok(e, "clip.gain_render", Json{{"clips", {a, m}}}), (Json{{"rendered", 1}}));
    const Clip& rendered = clips(e)[0];
    // The gain is now in the samples, and leaving -6 dB on the clip would apply it a second time.
    EXPECT_EQ(rendered.gain_db, 0.0f);
    EXPECT_EQ(rendered.fade_in.len, 100);
    const auto& audio = *e.session()->audio_map.at(std::get<model::AudioContent>(rendered.content).source);
    ASSERT_EQ(audio.channels.size(), 1u);
    EXPECT_EQ(audio.channels, expected);
    // The ramp is 0.5 at sample 500 and -6 dB scales by about 0.501, which gives about 0.251.
    EXPECT_NEAR(audio.channels[0][500], 0.5f * std::pow(10.0f, -6.0f / 20.0f), 1e-6f);
    EXPECT_TRUE(e.session()->edit.values.value().contains(fmt::format("clip_fx.{}.eq", a)));

    // The effects render clears only what it rendered in: b (bypassed) and
    // the MIDI clip keep their settings.
    EXPECT_EQ(run_ok(e, "clip.effects_render", Json{{"clips", {a, b, m}}}), (Json{{"rendered", 2}}));
    const auto& values = e.session()->edit.values.value();
    EXPECT_FALSE(values.contains(fmt::format("clip_fx.{}.eq", a)));
    EXPECT_TRUE(values.contains(fmt::format("clip_fx.{}.eq", b)));
    EXPECT_TRUE(values.contains(fmt::format("clip_fx.{}.eq", m)));
    EXPECT_TRUE(e.session()->edit.flags.value().contains(fmt::format("clip_fx.bypass.{}", b)));
}

}  // namespace
}  // namespace wavelark::engine
