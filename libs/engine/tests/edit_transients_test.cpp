// The two edit rows that analyse rendered audio: separate at transients and
// copy audio as MIDI, through run_command.

#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "render_fixtures.hpp"
#include "wavelark/engine/engine.hpp"

namespace wavelark::engine {
namespace {

// Builds one second of silence at 48 kHz holding two percussive bursts, at 0.25 s and 0.75 s. Each
// is a square wave that flips sign every 10 samples under an envelope falling by a factor of e
// every 300 samples, so it starts at 0.8 and is near 0.001 when it stops 2000 samples later. The
// abrupt start against silence gives a detector two clear onsets.
audio_io::AudioBuffer hits() {
    audio_io::AudioBuffer audio = test::level(48000, 0.0f);
    for (std::size_t hit : {12000u, 36000u})
        for (std::size_t i = 0; i < 2000; ++i)
            audio.channels[0][hit + i] = 0.8f * std::exp(-static_cast<float>(i) / 300.0f) * ((i % 20) < 10 ? 1.0f : -1.0f);
    return audio;
}

// The clip starts at 48000, so the bursts lie at 60000 and 84000 on the timeline, both inside the
// requested range. Two cuts leave three pieces, which is where the lower bounds of 2 and 3 come
// from.
TEST(EditCommandsTransients, clips_split_at_each_transient_and_undo_restores) {
    model::Session s = new_session("Hits", 48000);
    const auto t = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Drums");
    test::add_audio_clip(s, t, 48000, hits());
    Engine engine(std::move(s));
    const SessionSnapshot before = engine.session();
    // A string and a number above 1 must be accepted as well and still find both bursts. The undo
    // at the end of each pass gives the next value an unsplit clip.
    for (const Json& sensitivity : {Json(0.5), Json("loud"), Json(3.0)}) {
        const auto result = engine.run_command(
            "edit.separate_at_transients",
            Json{{"tracks", {t}}, {"start", 0}, {"end", 200000}, {"sensitivity", sensitivity}});
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_GE((*result)["separated"].get<std::uint64_t>(), 2u) << sensitivity;
        EXPECT_GE(std::as_const(*engine.session()).track_by_id(t)->active()->clips.size(), 3u);
        ASSERT_TRUE(engine.run_command("edit.undo", Json::object()));
        // Compares the sessions by content, not by snapshot pointer.
        EXPECT_TRUE(*engine.session() == *before);
    }
}

TEST(MidiClipCommandsAudioAsMidi, a_tone_becomes_one_clip_on_the_clipboard) {
    model::Session s = new_session("Tone", 48000);
    const auto vox = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo(), "Vox");
    const auto keys = s.add_track(model::TrackKind::Instrument, model::ChannelFormat::stereo(), "Keys");
    audio_io::AudioBuffer tone = test::level(48000, 0.0f, 2);
    // A 440 Hz sine in both channels, which is MIDI note 69, the pitch expected below.
    for (std::size_t i = 0; i < 48000; ++i) {
        const float v = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / 48000.0f);
        tone.channels[0][i] = v;
        tone.channels[1][i] = v;
    }
    // Bar 3 at 120 bpm.
    test::add_audio_clip(s, vox, 192000, std::move(tone));
    Engine engine(std::move(s));

    const auto result = engine.run_command("edit.copy_audio_as_midi", Json{{"track", vox}, {"start", 192000}, {"end", 240000}});
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ((*result)["length"], 48000);
    EXPECT_GE((*result)["notes"].get<std::uint64_t>(), 1u);
    // The result goes to the clipboard and the session stays as it was, so there is nothing to
    // undo.
    EXPECT_TRUE(engine.undo_stack().empty());
    ASSERT_EQ(engine.clipboard.clips.size(), 1u);
    ASSERT_EQ(engine.clipboard.clips[0].size(), 1u);
    const model::Clip& clip = engine.clipboard.clips[0][0];
    EXPECT_EQ(clip.name, "Audio as MIDI");
    EXPECT_EQ(clip.length, 48000);
    const auto& notes = std::get<model::MidiContent>(clip.content).sequence.notes;
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0].pitch, 69);
    // Detection may place the onset a little late, so only an upper bound is checked.
    EXPECT_LT(notes[0].start, 240);
    EXPECT_EQ(notes[0].release_velocity, 64);

    // The range is not empty here, so the instrument track alone causes the refusal. The next call
    // uses the audio track with equal ends, which isolates the empty range.
    const auto on_keys = engine.run_command("edit.copy_audio_as_midi", Json{{"track", keys}, {"start", 0}, {"end", 100}});
    ASSERT_FALSE(on_keys);
    EXPECT_EQ(on_keys.error().message(), "bad parameters for `edit.copy_audio_as_midi`: select audio on an audio track");
    const auto empty = engine.run_command("edit.copy_audio_as_midi", Json{{"track", vox}, {"start", 100}, {"end", 100}});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "bad parameters for `edit.copy_audio_as_midi`: select some audio first");
}

}  // namespace
}  // namespace wavelark::engine
