// Silence deletion through the dispatcher: the cut of a pause, the tracks
// cut with the speech, markers and automation following, the preview and
// the refusals.

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command_test_support.hpp"
#include "render_fixtures.hpp"
#include "wavelark/engine/engine.hpp"

namespace wavelark::engine {
namespace {

using test::run_err;
using test::run_ok;
using test::second;

// 1 s of tone, a pause, 1 s of tone.
audio_io::AudioBuffer speech(double pause_s) {
    // The buffer lasts 2 s plus the pause: a 2 s pause gives 4 s, with silence from 1 s to 3 s.
    const auto pause = static_cast<std::size_t>(pause_s * second);
    audio_io::AudioBuffer audio = test::level(2 * second + pause, 0.0f);
    for (std::size_t i = 0; i < audio.channels[0].size(); ++i) {
        // The buffer starts out at zero, so skipping these samples is what makes the pause. The
        // tone's phase comes from the absolute index, so it does not restart after the pause.
        if (i >= second && i < second + pause) continue;
        audio.channels[0][i] =
            0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / second));
    }
    return audio;
}

// The track ids are kept outside the session, so they outlive its move into an engine.
struct Podcast {
    model::Session session = new_session("Talk", 48000);
    std::uint64_t voice = 0, music = 0, keys = 0;
};

// A voice with a pause, a music bed edit-grouped with it, a MIDI track;
// markers inside and after the pause, volume points inside and after it.
Podcast podcast(double pause_s = 2.0) {
    Podcast p;
    model::Session& s = p.session;
    // Keep the order of these calls the same for every `podcast()`: the tests below use the ids of
    // one podcast on the session of another.
    p.voice = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), std::string("Voice"));
    p.music = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), std::string("Music"));
    p.keys = s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), std::string("Keys"));
    test::add_audio_clip(s, p.voice, 0, speech(pause_s), "voice");
    // The bed and the MIDI clip run to 6 s while the default voice ends at 4 s. A run over the
    // whole session therefore meets a second silence, after the voice.
    test::add_audio_clip(s, p.music, 0, test::level(6 * second, 0.01f), "bed");
    const std::uint64_t midi = s.alloc_id();
    s.track_mut(p.keys)->active()->clips.mut().push_back(model::Clip::make(midi, "m", 0, 6 * second, model::MidiContent{}));
    model::Group group;
    group.id = s.alloc_id();
    group.name = "Talk";
    // Only voice and music are members, so a linked cut reaches the music but not the keys.
    group.members = {p.voice, p.music};
    group.edit = true;
    group.active = true;
    s.groups.push_back(group);
    // With the default pause, from 1 s to 3 s, this marker lies inside the cut and the next one,
    // at 3.5 s, behind it. The volume points sit at the same two places, so markers and automation
    // can be compared.
    s.add_marker("in pause", model::MarkerKind::Marker, 2 * second, 2 * second);
    s.add_marker("after", model::MarkerKind::Marker, 7 * second / 2, 7 * second / 2);
    model::AutomationLane& lane = s.track_mut(p.voice)->automation_lane_mut(model::AutoParam::volume());
    lane.set_point(2 * second, 0.5f);
    lane.set_point(7 * second / 2, 0.8f);
    return p;
}

std::size_t clip_count(const Engine& e, std::uint64_t track) {
    return std::as_const(*e.session()).track_by_id(track)->active()->clips.size();
}

TEST(DeleteSilence, A2sPauseLoses1_7sOnTheGroupedTracks) {
    Podcast p = podcast();
    Engine e(std::move(p.session));
    const Json r = run_ok(e, "qel.delete_silence", {{"tracks", {p.voice}}, {"start", 0}, {"end", 4 * second}});
    // Must hold before the first cut is read below, since `r` is const and its list could be
    // empty.
    ASSERT_EQ(r["count"], 1);
    // The ends found are checked to within 48 samples, 1 ms, of 1.15 s and 2.85 s. All later
    // positions are derived from the reported `t` and `u`, so those can be compared exactly.
    const std::int64_t t = r["cuts"][0][0], u = r["cuts"][0][1];
    // 150 ms kept after the speech and before the next.
    EXPECT_NEAR(static_cast<double>(t), 1.15 * second, 48.0);
    EXPECT_NEAR(static_cast<double>(u), 2.85 * second, 48.0);
    EXPECT_NEAR(r["removed_seconds"].get<double>(), 1.7, 0.002);
    EXPECT_EQ(r["removed_samples"], u - t);
    EXPECT_EQ(r["speech_tracks"], Json::array({p.voice}));
    // Only the voice was named; the music is cut because it shares an active edit group with it.
    EXPECT_EQ(r["tracks_cut"], 2);
    EXPECT_EQ(r["cut_tracks"], Json::array({p.voice, p.music}));
    // Counts what is left of the requested 4 s range, about 2.3 s, and not of the 6 s session.
    EXPECT_DOUBLE_EQ(r["length_after_seconds"].get<double>(), 4.0 - static_cast<double>(u - t) / second);

    const model::Session& s = *e.session();
    const auto& voice = s.track_by_id(p.voice)->active()->clips;
    ASSERT_EQ(voice.size(), 2u);
    // A 10 ms equal-power crossfade centred on the joint.
    EXPECT_EQ(voice[1].start, t - 240);
    // Both fades are 480 samples long and the right clip starts 240 before the joint, so half of
    // the crossfade lies on each side of it.
    EXPECT_EQ(voice[1].fade_in.len, 480);
    EXPECT_EQ(voice[0].fade_out.len, 480);
    EXPECT_EQ(voice[1].fade_in.shape, model::FadeShape::EqualPower);
    // The bed closes up by the same amount and ends near 4.3 s, which keeps it aligned with the
    // voice.
    EXPECT_EQ(s.track_by_id(p.music)->active()->clips.back().end(), 6 * second - (u - t));
    EXPECT_EQ(clip_count(e, p.keys), 1u);
    EXPECT_EQ(s.track_by_id(p.keys)->active()->clips[0].length, 6 * second);
    // A marker inside the cut is not dropped but lands on the joint. The later one moves left by
    // the cut, from 3.5 s to about 1.8 s.
    EXPECT_EQ(s.markers[0].start, t);
    EXPECT_EQ(s.markers[1].start, 7 * second / 2 - (u - t));
    const auto& points = s.track_by_id(p.voice)->automation[0].points;
    // Unlike the marker, the volume point inside the cut is removed, so the single point left is
    // the one from 3.5 s, moved left.
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].at, 7 * second / 2 - (u - t));
    // The selection becomes the requested range less the cut, so it still covers the same
    // material.
    EXPECT_EQ(s.edit.selection, (model::Range{0, 4 * second - (u - t)}));
}

TEST(DeleteSilence, CutModesShortPausesAndAutomationThatStays) {
    struct Case {
        Json cut;
        std::size_t voice_clips, music_clips, keys_clips;
    };
    // Built only for its ids, which fit the other podcasts because each is built by the same
    // steps.
    const Podcast ids = podcast();
    // "all" also cuts the ungrouped keys, a list cuts just the tracks named in it even if they are
    // grouped, and null follows the edit group. A track that is cut ends up with two clips, not
    // three, because the cut at the end only shortens the last one.
    const Case cases[] = {
        {"all", 2, 2, 2},
        {Json::array({"Voice"}), 2, 1, 1},
        {nullptr, 2, 2, 1},
    };
    // The whole session: the pause and the silence after the voice's end.
    for (const Case& c : cases) {
        Podcast p = podcast();
        Engine e(std::move(p.session));
        run_ok(e, "qel.delete_silence", {{"tracks", {p.voice}}, {"cut", c.cut}});
        EXPECT_EQ(clip_count(e, p.voice), c.voice_clips) << c.cut;
        EXPECT_EQ(clip_count(e, p.music), c.music_clips) << c.cut;
        EXPECT_EQ(clip_count(e, p.keys), c.keys_clips) << c.cut;
    }

    // Half a second is below the 600 ms minimum: nothing cut, nothing changed.
    Podcast short_pause = podcast(0.5);
    Engine e(std::move(short_pause.session));
    // The range ends at 2.5 s, exactly where this voice ends (1 + 0.5 + 1), so no silence after it
    // can count. The final `false` makes `run_ok` expect no undo step.
    const Json none = run_ok(e, "qel.delete_silence", {{"tracks", {ids.voice}}, {"start", 0}, {"end", 5 * second / 2}}, false);
    EXPECT_EQ(none["count"], 0);
    EXPECT_EQ(none["tracks_cut"], 0);

    // Automation stays where it was when it does not follow edits.
    Podcast fixed = podcast();
    fixed.session.edit.automation_follows_edit = false;
    Engine still(std::move(fixed.session));
    run_ok(still, "qel.delete_silence", {{"tracks", {ids.voice}}});
    // Both points survive, including the one inside the pause, which the first test sees removed.
    EXPECT_EQ(still.session()->track_by_id(ids.voice)->automation[0].points.size(), 2u);
}

TEST(DeleteSilence, PreviewChangesNothingAndRefusals) {
    Podcast p = podcast();
    Engine e(std::move(p.session));
    // A preview reports the cuts it would make but must push no undo step, so `e` can serve the
    // refusals below.
    const Json preview =
        run_ok(e, "qel.delete_silence", {{"tracks", {p.voice}}, {"start", 0}, {"end", 4 * second}, {"preview", true}, {"overview", 10000}}, false);
    EXPECT_EQ(preview["preview"], true);
    EXPECT_EQ(preview["count"], 1);
    // The overview is limited: 10000 values are asked for and 4096 come back.
    EXPECT_EQ(preview["overview_db"].size(), 4096u);
    // A real run reports `tracks_cut` even when it cuts nothing, as 0, so its absence marks a
    // preview.
    EXPECT_FALSE(preview.contains("tracks_cut"));

    const std::string prefix = "bad parameters for `qel.delete_silence`: ";
    EXPECT_EQ(run_err(e, "qel.delete_silence", {{"tracks", {p.voice}}, {"cut", 5}}),
              prefix + "`cut` must be linked, all or a list of tracks, not 5");
    // The MIDI track exists but carries no audio, so naming it alone leaves nothing to analyse.
    EXPECT_EQ(run_err(e, "qel.delete_silence", {{"tracks", {p.keys}}}), prefix + "no audio tracks to listen to");

    // An audio track without clips is refused with its own message, distinct from the one for a
    // missing audio track.
    model::Session empty = new_session("Empty", 48000);
    empty.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), std::string("Voice"));
    Engine silent(std::move(empty));
    EXPECT_EQ(run_err(silent, "qel.delete_silence", Json::object()), prefix + "the session has no audio");
}

}  // namespace
}  // namespace wavelark::engine
