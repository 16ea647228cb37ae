// Placing audio files, capture, and the stretch, pitch and tempo rows of the
// clip family, through the dispatcher.

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "command_test_support.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"

namespace wavelark::engine {
namespace {

using model::Clip;
using model::Session;
using test::run_err;
using test::run_ok;

// Runs the placing, capture, stretch, pitch and tempo commands on a session with real audio behind
// its clip. The tests take a fixture from `one_clip`, move its session into an Engine and keep
// using the fixture's plain ids to name the clip and source. Several commands store a clip's
// original state in `edit.values` under keys that hold the clip id. Repeated calls then work from
// that original instead of the last result, and the tests check both the clip and those records.
audio_io::AudioBuffer tone(std::size_t frames, std::size_t channels = 1) {
    audio_io::AudioBuffer b;
    b.sample_rate = 48000;
    b.channels.assign(channels, std::vector<float>(frames));
    for (auto& ch : b.channels)
        for (std::size_t i = 0; i < frames; ++i) ch[i] = 0.5f * std::sin(0.03f * static_cast<float>(i));
    return b;
}

// Holds the session together with the ids of what was built in it; the ids remain usable after the
// session has been moved out.
struct StretchFixture {
    Session s;
    std::uint64_t track = 0;
    std::uint64_t source = 0;
    std::uint64_t clip = 0;
};

// One audio track with one clip of `length` samples at `start` over a loaded tone.
StretchFixture one_clip(std::int64_t start = 0, std::int64_t length = 48000, std::optional<std::string> elastic = std::nullopt) {
    StretchFixture f;
    // The tone is 96000 frames long, twice the default clip length.
    f.source = add_audio_source(f.s, "tone", tone(96000), std::nullopt, model::FileFormat::Wav);
    f.track = f.s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Gtr");
    // The elastic setting decides below whether a stretch renders new audio or only changes the
    // clip's `stretch` value.
    f.s.track_mut(f.track)->elastic = std::move(elastic);
    f.clip = f.s.alloc_id();
    f.s.track_mut(f.track)->active()->clips.push_back(
        Clip::make(f.clip, "Gtr", start, length, model::AudioContent{f.source, 0}));
    return f;
}

// Returns a reference into the engine's session; the tests fetch it again after each command.
const Clip& only_clip(const Engine& e, std::size_t track = 0) {
    return e.session()->tracks[track].active()->clips.value().front();
}

Json clips_arg(std::uint64_t id) { return Json{{"clips", {id}}}; }

TEST(ClipCommandsPlace, NewTrackOrGivenTrack) {
    StretchFixture f = one_clip();
    model::Source six;
    six.id = 12;
    six.name = "Surround";
    six.channels = 6;
    six.frames = 30000;
    f.s.sources.push_back(six);
    // The source above was added by hand with id 12, so the counter is raised past it to keep
    // later ids from colliding.
    f.s.next_id = 50;
    // With no `at` argument, the clip is placed at the start of the selection.
    f.s.edit.selection = {96000, 96000};
    Engine e(std::move(f.s));

    const Json placed = run_ok(e, "clip.place_source", Json{{"source", 12}});
    const Session& s = *e.session();
    ASSERT_EQ(s.tracks.size(), 2u);
    const model::Track& t = s.tracks[1];
    EXPECT_EQ(t.name, "Surround");
    // A source with six channels gets a stereo track.
    EXPECT_EQ(t.format, model::ChannelFormat::stereo());
    const Clip& c = t.active()->clips.value().front();
    EXPECT_EQ(placed, (Json{{"clip", c.id}, {"track", t.id}}));
    EXPECT_EQ(c.start, 96000);
    EXPECT_EQ(c.length, 30000);
    EXPECT_EQ(c.name, "Surround");
    // Both new ids must lie below the counter, or a later allocation would hand one out again.
    EXPECT_GT(s.next_id, std::max(c.id, t.id));

    // On the given track, from a negative position: at 0, cutting what lies there.
    run_ok(e, "clip.place_source", Json{{"source", 12}, {"track", "Gtr"}, {"at", -500}});
    const auto& list = e.session()->tracks[0].active()->clips.value();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].start, 0);
    EXPECT_EQ(list[0].length, 30000);
    EXPECT_EQ(list[1].start, 30000);
    EXPECT_EQ(list[1].end(), 48000);
}

TEST(ClipCommandsPlace, Refusals) {
    StretchFixture f = one_clip();
    const auto midi = f.s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), "Keys");
    (void)midi;
    Engine e(std::move(f.s));
    // The right id but as text, to show that the type alone is refused.
    const auto src = std::to_string(f.source);
    EXPECT_EQ(run_err(e, "clip.place_source", Json{{"source", src}}),
              "bad parameters for `clip.place_source`: `source` id required");
    EXPECT_EQ(run_err(e, "clip.place_source", Json{{"source", 12.5}}),
              "bad parameters for `clip.place_source`: `source` id required");
    EXPECT_EQ(run_err(e, "clip.place_source", Json{{"source", 999}}),
              "bad parameters for `clip.place_source`: no such audio file");
    // The source is valid here, so it is the MIDI track that causes the refusal.
    EXPECT_EQ(run_err(e, "clip.place_source", Json{{"source", f.source}, {"track", "Keys"}}),
              "bad parameters for `clip.place_source`: audio files go on audio tracks");
}

TEST(ClipCommandsPlace, CaptureNamesTheTargets) {
    StretchFixture f = one_clip();
    Engine e(std::move(f.s));
    EXPECT_EQ(run_ok(e, "clip.capture", clips_arg(f.clip)), (Json{{"clips", 1}}));
    EXPECT_EQ(only_clip(e).name, "Captured");
    // An empty name that is passed explicitly is kept; the default applies only when `name` is
    // left out.
    run_ok(e, "clip.capture", Json{{"clips", {f.clip}}, {"name", ""}});
    EXPECT_EQ(only_clip(e).name, "");
}

TEST(ClipCommandsStretch, ElasticRendersFromTheRecordedOriginal) {
    StretchFixture f = one_clip(0, 48000, "polyphonic");
    // A fade of 30000 fits the clip at 48000 and 96000 samples but not at 24000, so the shorter
    // render has to clamp it.
    f.s.track_mut(f.track)->active()->clips.mut()[0].fade_in.len = 30000;
    Engine e(std::move(f.s));
    EXPECT_EQ(run_ok(e, "clip.elastic_properties", Json{{"clips", {f.clip}}, {"ratio", 2}}),
              (Json{{"ratio", 2.0}, {"rendered", 1}}));
    const Clip& twice = only_clip(e);
    EXPECT_EQ(twice.length, 96000);
    // The new audio already has the stretched length, so the clip plays it at 1.
    EXPECT_EQ(twice.stretch, 1.0);
    EXPECT_NE(std::get<model::AudioContent>(twice.content).source, f.source);
    const auto& values = e.session()->edit.values;
    // The original source and length are recorded under the clip's id as doubles, the type these
    // values have.
    EXPECT_EQ(values.at(fmt::format("elastic.{}.src", f.clip)), static_cast<double>(f.source));
    EXPECT_EQ(values.at(fmt::format("elastic.{}.len", f.clip)), 48000.0);

    // From the original, not compounding; a shorter render clamps the fade.
    run_ok(e, "clip.elastic_properties", Json{{"clips", {f.clip}}, {"ratio", 0.5}});
    const Clip& half = only_clip(e);
    EXPECT_EQ(half.length, 24000);
    EXPECT_EQ(half.fade_in.len, 24000);
    EXPECT_EQ(e.session()->audio_map.at(std::get<model::AudioContent>(half.content).source)->channels[0].size(),
              24000u);

    // Remove warp: the original back, both fades within it, the keys gone.
    EXPECT_EQ(run_ok(e, "clip.remove_warp", clips_arg(f.clip)), (Json{{"restored", 1}}));
    const Clip& back = only_clip(e);
    EXPECT_EQ(back.length, 48000);
    EXPECT_EQ(std::get<model::AudioContent>(back.content), (model::AudioContent{f.source, 0}));
    EXPECT_FALSE(e.session()->edit.values.contains(fmt::format("elastic.{}.src", f.clip)));
}

TEST(ClipCommandsStretch, RemoveWarpClampsBothFades) {
    StretchFixture f = one_clip(0, 48000, "polyphonic");
    Engine e(std::move(f.s));
    run_ok(e, "clip.elastic_properties", Json{{"clips", {f.clip}}, {"ratio", 2}});
    {
        Session& m = e.session_mut();
        Clip* c = m.find_clip_mut(f.clip)->clip;
        // Both fades fit the stretched clip of 96000 samples but not the restored one of 48000.
        c->fade_in.len = 90000;
        c->fade_out.len = 90000;
    }
    run_ok(e, "clip.remove_warp", clips_arg(f.clip));
    EXPECT_EQ(only_clip(e).fade_in.len, 48000);
    EXPECT_EQ(only_clip(e).fade_out.len, 48000);
    // Without a record only the stretch goes back to 1.
    EXPECT_EQ(run_ok(e, "clip.remove_warp", clips_arg(f.clip)), (Json{{"restored", 0}}));
}

TEST(ClipCommandsStretch, VarispeedClampsAndRenderLimits) {
    struct Case {
        std::optional<std::string> elastic;
        double ratio;
        double stretch;
    };
    // With no elastic setting or with varispeed nothing is rendered: the ratio goes into
    // `stretch`, held to 0.05..20, and the length stays.
    for (const Case& c : {Case{std::nullopt, 2.0, 2.0}, Case{"varispeed", 2.0, 2.0}, Case{std::nullopt, 50.0, 20.0},
                          Case{std::nullopt, 0.01, 0.05}}) {
        StretchFixture f = one_clip(0, 48000, c.elastic);
        Engine e(std::move(f.s));
        EXPECT_EQ(run_ok(e, "clip.elastic_properties", Json{{"clips", {f.clip}}, {"ratio", c.ratio}})["rendered"], 0);
        EXPECT_EQ(only_clip(e).stretch, c.stretch);
        EXPECT_EQ(only_clip(e).length, 48000);
    }
    StretchFixture f = one_clip(0, 48000, "rhythmic");
    Engine e(std::move(f.s));
    // 0.01 is first raised to 0.05, and that value then fails the narrower limits for rendering,
    // so the message shows 0.050.
    EXPECT_EQ(run_err(e, "clip.elastic_properties", Json{{"clips", {f.clip}}, {"ratio", 0.01}}),
              "bad parameters for `clip.elastic_properties`: stretch ratio 0.050 is outside 0.1..10");
}

TEST(ClipCommandsStretch, RemovePitchShiftRendersStretchedClips) {
    StretchFixture f = one_clip();
    // The clip is stretched and also has a pitch record. Removing the shift must drop the record
    // and bring `stretch` back to 1 without changing the length.
    f.s.track_mut(f.track)->active()->clips.mut()[0].stretch = 0.8;
    f.s.edit.values.insert_or_assign(fmt::format("clip.pitch.{}", f.clip), 3.0);
    Engine e(std::move(f.s));
    EXPECT_EQ(run_ok(e, "clip.remove_pitch_shift", clips_arg(f.clip)), (Json{{"clips", 1}}));
    EXPECT_EQ(only_clip(e).length, 48000);
    EXPECT_EQ(only_clip(e).stretch, 1.0);
    EXPECT_FALSE(e.session()->edit.values.contains(fmt::format("clip.pitch.{}", f.clip)));
    // The record is gone, so the second call finds nothing to do and counts 0.
    EXPECT_EQ(run_ok(e, "clip.remove_pitch_shift", clips_arg(f.clip)), (Json{{"clips", 0}}));
}

TEST(ClipCommandsStretch, ConformFollowsTheSessionTempo) {
    StretchFixture f = one_clip();
    Engine e(std::move(f.s));
    // The session runs at 120, so the stretch is 100 / 120 and the length 48000 * 100 / 120 =
    // 40000.
    const Json first = run_ok(e, "clip.conform_to_tempo", Json{{"clips", {f.clip}}, {"source_bpm", 100}});
    EXPECT_EQ(first["clips"][0]["bpm"], 120.0);
    EXPECT_NEAR(only_clip(e).stretch, 100.0 / 120.0, 1e-12);
    EXPECT_EQ(only_clip(e).length, 40000);
    // The length before the first conform is kept, so that later calls can scale from it.
    EXPECT_EQ(e.session()->edit.values.at(fmt::format("clip.len0.{}", f.clip)), 48000.0);

    run_ok(e, "event.tempo", Json{{"bpm", 100}, {"at", 0}});
    // No `source_bpm` this time: the earlier 100 is remembered. At a session tempo of 100 the
    // ratio is 1, and the recorded length brings back 48000.
    run_ok(e, "clip.conform_to_tempo", clips_arg(f.clip));
    EXPECT_EQ(only_clip(e).stretch, 1.0);
    EXPECT_EQ(only_clip(e).length, 48000);

    for (double bpm : {4.0, 1001.0})
        EXPECT_EQ(run_err(e, "clip.conform_to_tempo", Json{{"clips", {f.clip}}, {"source_bpm", bpm}}),
                  "bad parameters for `clip.conform_to_tempo`: source_bpm must be 5..1000");
    // Both ends of the range are accepted.
    for (double bpm : {5.0, 1000.0}) run_ok(e, "clip.conform_to_tempo", Json{{"clips", {f.clip}}, {"source_bpm", bpm}});

    e.session_mut().find_clip_mut(f.clip)->clip->edit_locked = true;
    // A clip with an edit lock is skipped without an error, which leaves the list of changed clips
    // empty.
    EXPECT_EQ(run_ok(e, "clip.conform_to_tempo", clips_arg(f.clip))["clips"], Json::array());
}

}  // namespace
}  // namespace wavelark::engine
