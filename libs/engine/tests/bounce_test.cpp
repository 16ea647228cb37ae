// Bounces, stems, track commits, consolidation and clip renders on a real
// engine, files in temporary folders.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include "render_fixtures.hpp"
#include "wavelark/audio_io/decode.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/offline_render.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/mix/offline.hpp"

namespace wavelark::engine {
namespace {

using Kind = model::ChannelFormat::Kind;
using test::shell_output;
using test::second;
// Shared settings for the bounces below. Dither is off, so no noise is added when samples are cut
// to 24 bits.
EncodeOptions wav24() {
    EncodeOptions options;
    options.format = audio_io::FileFormat::Wav;
    options.bit_depth = audio_io::EncodeBitDepth::Int24;
    options.dither = false;
    return options;
}

// The arguments of `bounce` are positional and easy to mix up: after the range and the encoding
// come the normalise flag, a second flag that stays false throughout these tests, the bus to
// bounce instead of the main mix, the loudness target, and the flag that lets the tail run on.
TEST(Bounce, ranges_are_checked_before_rendering) {
    Engine engine(new_session("Long", 48000));
    // 14400 seconds is exactly four hours, so the one extra frame is what breaks the limit.
    const auto over = bounce(engine, 0, 14400 * second + 1, wav24(), false, false, std::nullopt, std::nullopt, false);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "bad parameters for `file.bounce_mix`: bounces are limited to 4 hours");
    // Two hours of stereo at 48 kHz do not fit one render: refused, not cut short.
    const auto cut = bounce(engine, 0, 7200 * second, wav24(), false, false, std::nullopt, std::nullopt, false);
    ASSERT_FALSE(cut);
    // 7200 seconds passes the four-hour check, so this answer comes from a second, lower limit. At
    // 48 kHz the range is 345,600,000 frames, against 268,416,000 for the 5592 seconds the message
    // allows.
    EXPECT_EQ(cut.error().message(), "bad parameters for `file.bounce_mix`: `Long` is too long to bounce (at most 5592 s)");
}

TEST(Bounce, silence_has_no_loudness_to_match_but_normalises_to_the_floor) {
    Engine engine(new_session("Quiet", 48000));
    const auto target = qel_loudness::LoudnessTarget::make(-14.0f, -1.0f, 0.5f);
    ASSERT_TRUE(target);
    // One second is well over the 400 ms a loudness reading needs, so it is the silence that
    // causes the refusal. Matching would need a gain worked out from a loudness that does not
    // exist.
    const auto matched = bounce(engine, 0, second, wav24(), false, false, std::nullopt, *target, false);
    ASSERT_FALSE(matched);
    EXPECT_EQ(matched.error().message(),
              "bad parameters for `file.bounce_mix`: the audio is silent or shorter than 400 ms, so it has no "
              "loudness to match");
    // Normalising silence succeeds, unlike matching it. A peak of zero has no finite decibel
    // value, so the result reports the floor `base::silence_db` and keeps the full length.
    const auto normal = bounce(engine, 0, second, wav24(), true, false, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->peak_db, base::silence_db);
    EXPECT_EQ(normal->frames, second);
}

TEST(Bounce, measures_and_matches_a_tone) {
    model::Session s = new_session("Tone", 48000);
    const auto t = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo(), "Synth");
    test::add_audio_clip(s, t, 0, test::saw(2 * second, 48000, 2, 0.5f));
    Engine engine(std::move(s));
    const auto plain = bounce(engine, 0, 2 * second, wav24(), false, false, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(plain) << plain.error().message();
    // The bounds are wide on purpose of the check: they tell a sounding mix from silence and from
    // full scale, without fixing an exact mix level.
    EXPECT_GT(plain->peak_db, -20.0f);
    EXPECT_LT(plain->peak_db, 0.0f);
    EXPECT_GT(plain->lufs, -40.0f);
    // The loudness report is filled in when a target was given; a plain bounce still measures
    // `lufs` but leaves the report empty.
    EXPECT_FALSE(plain->loudness);
    const auto decoded = audio_io::decode_audio(plain->bytes, "wav");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->audio.channels.size(), 2u);
    EXPECT_EQ(decoded->info.sample_format, audio_io::SampleFormat::Int24);

    // Copies the WAV settings and swaps the container, so bit depth and dither stay the same.
    // Decoding the bytes again proves the format and that no frame was lost or padded.
    EncodeOptions flac = wav24();
    flac.format = audio_io::FileFormat::Flac;
    const auto packed = bounce(engine, 0, second, flac, false, false, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(packed) << packed.error().message();
    const auto unpacked = audio_io::decode_audio(packed->bytes, "flac");
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(unpacked->info.format, audio_io::FileFormat::Flac);
    EXPECT_EQ(unpacked->audio.frames(), static_cast<std::uint64_t>(second));

    const auto target = qel_loudness::LoudnessTarget::make(-23.0f, -1.0f, 0.5f);
    const auto matched = bounce(engine, 0, 2 * second, wav24(), false, false, std::nullopt, *target, false);
    ASSERT_TRUE(matched) << matched.error().message();
    ASSERT_TRUE(matched->loudness);
    EXPECT_NEAR(matched->lufs, -23.0f, 0.6f);
    // Exact equality is right here: `lufs` must be the very figure measured after the gain, not
    // the loudness of the mix before it.
    EXPECT_EQ(matched->lufs, matched->loudness->after.lufs);
}

TEST(Bounce, the_main_mix_tail_runs_on_while_it_sounds_but_a_bus_never_grows) {
    model::Session s = new_session("Tail", 48000);
    const auto t = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Pad");
    const auto bus = s.ensure_bus("Verb", model::ChannelFormat::stereo());
    // The clip lasts three seconds while both bounces below ask for one, so sound is still running
    // when the range ends.
    test::add_audio_clip(s, t, 0, test::level(3 * second, 0.5f));
    Engine engine(std::move(s));
    const auto tail = bounce(engine, 0, second, wav24(), false, false, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(tail) << tail.error().message();
    // The clip sounds for two more seconds; the tail stops in the first
    // chunk that is quiet.
    EXPECT_GE(tail->frames, 3 * second);
    // Counting steps of 8192 frames from the range end at 48000, the clip's end at 144000 falls in
    // the twelfth step. The thirteenth is the first quiet one and ends at 154496, within the bound
    // of 160384.
    EXPECT_LE(tail->frames, 3 * second + 2 * 8192);
    // The tail flag is true again, but naming a bus fixes the length to the range asked for.
    const auto bus_bounce = bounce(engine, 0, second, wav24(), false, false, bus, std::nullopt, true);
    ASSERT_TRUE(bus_bounce);
    EXPECT_EQ(bus_bounce->frames, second);
}

TEST(Bounce, surround_mix_folds_or_keeps_its_speaker_layout) {
    model::Session s = new_session("Wide", 48000);
    // The mix takes its width from the output path, so replacing the outputs with one 5.1 path is
    // what makes the mono track's bounce six channels wide.
    s.outputs = {model::OutputPath{"Out 1-6", 0, model::ChannelFormat::of(Kind::Surround51)}};
    const auto t = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Voice");
    test::add_audio_clip(s, t, 0, test::saw(4800, 48000));
    Engine engine(std::move(s));

    const auto kept = bounce(engine, 0, 4800, wav24(), false, false, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(kept) << kept.error().message();
    const auto wide = bounce_render(*engine.session(), 0, 4800, false, std::nullopt);
    EXPECT_EQ(wide.channels.size(), 6u);
    EXPECT_EQ(wide.label, model::ChannelFormat::of(Kind::Surround51));
    // The fourth argument folds the mix to stereo. The label has to change along with the channel
    // count, because it is what names the speaker layout of the rendered channels.
    const auto narrow = bounce_render(*engine.session(), 0, 4800, true, std::nullopt);
    EXPECT_EQ(narrow.channels.size(), 2u);
    EXPECT_EQ(narrow.label, model::ChannelFormat::stereo());

    test::TempFolder folder;
    const auto path = folder / "wide.wav";
    // The bytes go to disk so that a separate program can read them. The test needs `ffprobe` on
    // the path, and the quotes around the file name keep a folder with spaces in one argument.
    ASSERT_TRUE(base::write_file(path, std::string_view(reinterpret_cast<const char*>(kept->bytes.data()),
                                                          kept->bytes.size())));
    const std::string probe =
        shell_output("ffprobe -v error -show_entries stream=channels,channel_layout -of csv=p=0 '" + path.string() + "'");
    // Both the channel count and the speaker layout must be readable from the file itself, not
    // just from the label held in memory.
    EXPECT_EQ(probe, "6,5.1\n");
}

TEST(Stems, one_file_per_audible_track_and_names_never_collide) {
    model::Session s = new_session("My Song", 48000);
    const auto kick = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Kick");
    const auto bass = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Bass");
    s.add_track(model::TrackKind::Folder, model::ChannelFormat::stereo(), "Group");
    // Of three tracks one stem is left: the muted one is not audible and a folder track gets no
    // file.
    s.track_mut(kick)->mixer.mute = true;
    test::add_audio_clip(s, bass, 0, test::saw(4800, 48000));
    Engine engine(std::move(s));
    test::TempFolder folder;
    const auto out = folder / "stems";
    // The folder `stems` does not exist yet; the call makes it.
    const auto first = bounce_stems(engine, out.string(), 0, 4800, wav24(), false);
    ASSERT_TRUE(first) << first.error().message();
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ((*first)[0], (out / "My Song - Bass.wav").string());
    EXPECT_TRUE(std::filesystem::exists((*first)[0]));

    // Two tracks whose names differ only in case get files of their own.
    engine.session_mut().add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "BASS");
    const auto second_run = bounce_stems(engine, out.string(), 0, 4800, wav24(), false);
    ASSERT_TRUE(second_run);
    // The new track has no clip and still gets a stem, so audible means not muted here, not that
    // something sounds.
    ASSERT_EQ(second_run->size(), 2u);
    // Names are compared without regard to case, since on a file system that ignores case
    // `BASS.wav` would overwrite `Bass.wav`. The later track takes the suffix.
    EXPECT_EQ((*second_run)[1], (out / "My Song - BASS-2.wav").string());

    // A range one render cannot hold is refused before any stem is written.
    const auto too_long = bounce_stems(engine, (folder / "long").string(), 0, 7200 * second, wav24(), false);
    ASSERT_FALSE(too_long);
    // Stems share the length check of the mix bounce, so the message carries that command's name
    // and the session's, not a track's.
    EXPECT_EQ(too_long.error().message(),
              "bad parameters for `file.bounce_mix`: `My Song` is too long to bounce (at most 5592 s)");
    // `is_empty` throws for a missing path, so this also shows that the folder is created before
    // the length is checked.
    EXPECT_TRUE(std::filesystem::is_empty(folder / "long"));

    // An ordinary file stands where a parent folder is needed, so creating the output folder must
    // fail. That is reported as an input/output error, not as bad parameters.
    ASSERT_TRUE(base::write_file(folder / "file", "x"));
    const auto blocked = bounce_stems(engine, (folder / "file" / "sub").string(), 0, 4800, wav24(), false);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().kind, CommandError::Kind::Io);
}

TEST(TrackCommit, renders_two_seconds_past_the_last_clip_in_the_track_format) {
    model::Session s = new_session("Commit", 48000);
    const auto mono = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Gtr");
    const auto wide = s.add_track(model::TrackKind::Audio, model::ChannelFormat::of(Kind::Surround51), "Room");
    const auto notes = s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), "Notes");
    test::add_audio_clip(s, mono, 0, test::saw(10 * second, 48000));
    test::add_audio_clip(s, wide, 0, test::saw(4800, 48000, 6));
    Engine engine(std::move(s));

    // The result has two layers: the outer one fails on an error, the inner one is empty when
    // there was nothing to commit. Both must be tested before the double dereference.
    const auto made = commit_tracks(engine, mono);
    ASSERT_TRUE(made && *made);
    const model::Session& after = *engine.session();
    const model::Track& fresh = *after.track_by_id(**made);
    EXPECT_EQ(fresh.name, "Gtr.cm");
    EXPECT_EQ(fresh.format, model::ChannelFormat::mono());
    // The new track is placed directly after its source, at index 1, not at the end of the list.
    EXPECT_EQ(after.tracks[1].id, fresh.id);
    // Ten seconds of clip plus the two extra make twelve. The clip and the audio source behind it
    // must agree, or the clip would point past its audio or cut it short.
    EXPECT_EQ(fresh.active()->clips[0].length, 12 * second);
    EXPECT_EQ(after.sources.back().frames, static_cast<std::uint64_t>(12 * second));
    // The old track is kept, hidden and inactive, so its sound is not heard twice beside the
    // committed one.
    EXPECT_TRUE(after.track_by_id(mono)->hidden);
    EXPECT_TRUE(after.track_by_id(mono)->inactive);

    const auto surround = commit_tracks(engine, wide);
    ASSERT_TRUE(surround && *surround);
    EXPECT_EQ(engine.session()->track_by_id(**surround)->format, model::ChannelFormat::of(Kind::Surround51));
    // A MIDI track without clips is no error: the call succeeds and returns no track.
    const auto none = commit_tracks(engine, notes);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

// A committed track sounds as it did: the new track keeps what the render
// left out (pan, fader and its automation, mute and its lane, the send, the
// VCA master) and not what it took in (the trim automation), so the mix
// after the commit is the mix before within the renders' rounding. A muted
// VCA master silences the new track as it did the old one, not the render.
TEST(TrackCommit, the_mix_after_a_commit_is_the_mix_before) {
    model::Session s = new_session("Commit", 48000);
    const auto gtr = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo(), "Gtr");
    const auto vox = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Vox");
    // This track is not committed. It plays in both mixes, so the comparison also covers a track
    // the command should leave alone.
    const auto keys = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo(), "Keys");
    const auto vca = s.add_track(model::TrackKind::Vca, model::ChannelFormat::mono(), "V");
    test::add_audio_clip(s, gtr, 0, test::saw(3 * second, 48000, 2));
    test::add_audio_clip(s, vox, 4800, test::saw(2 * second, 48000));
    test::add_audio_clip(s, keys, 0, test::saw(3 * second, 48000, 2));
    {
        model::Track& t = *s.track_mut(gtr);
        // A stereo track has one pan value per channel, and uneven values show up a swap or a
        // reset to the default.
        t.mixer.pan = {-0.48f, 0.52f};
        t.mixer.volume_db = -4.0f;
        t.mixer.sends[0] = model::SendSlot::make(model::Route::main());
        t.mixer.sends[0]->level_db = -10.0f;
        t.mixer.vca = vca;
        t.automation_lane_mut(model::AutoParam::volume()).points = {{0, -20.0f}, {48000, 0.0f}, {96000, -8.0f}};
        // The lane mutes from 72000 to 80000, inside the clip. A commit that lost it would sound
        // there and fail the comparison.
        t.automation_lane_mut(model::AutoParam::mute()).points = {{72000, 1.0f}, {80000, 0.0f}};
        s.track_mut(vca)->mixer.volume_db = -3.0f;
    }
    {
        model::Track& t = *s.track_mut(vox);
        t.mixer.pan = {0.4f};
        t.mixer.trim_db = 2.0f;
        // The trim moves from -6 to 3 dB while the clip plays. Applied a second time after the
        // commit, it would be off by a changing amount, starting at 6 dB too quiet.
        t.automation_lane_mut(model::AutoParam::trim()).points = {{0, -6.0f}, {96000, 3.0f}};
        t.automation_lane_mut(model::AutoParam::pan(0)).points = {{0, -0.5f}, {96000, 0.5f}};
    }
    // The longest clip is three seconds; the fourth second would reveal sound added after the end.
    const std::int64_t end = 4 * second;
    const mix::Channels before = mix::render_mix_range(s, 0, end, 1024);
    // The engine gets a copy, so `s` stays as it was before the commit and can be reused further
    // down.
    Engine engine(s);
    ASSERT_TRUE(engine.run_command("track.commit", Json{{"tracks", {gtr, vox}}}));
    const model::Session& after_session = *engine.session();
    const mix::Channels after = mix::render_mix_range(after_session, 0, end, 1024);
    ASSERT_EQ(after.size(), before.size());
    float worst = 0.0f, loudest = 0.0f;
    // Keeps the largest difference and the loudest sample over every channel and frame, so one
    // wrong sample is enough to fail.
    for (std::size_t c = 0; c < before.size(); ++c)
        for (std::size_t k = 0; k < before[c].size(); ++k) {
            worst = std::max(worst, std::fabs(after[c][k] - before[c][k]));
            loudest = std::max(loudest, std::fabs(before[c][k]));
        }
    // Without this check two silent mixes would match perfectly and the test would prove nothing.
    EXPECT_GT(loudest, 0.1f);
    // A difference of 1e-5 is 100 dB below full scale: room for rounding between two renders, but
    // not for a lost setting.
    EXPECT_LT(worst, 1e-5f);
    // The trim lane went into the render and is not on the new track; the volume lane is.
    ASSERT_TRUE(after_session.track_by_name("Vox.cm") && after_session.track_by_name("Gtr.cm"));
    const model::Track& committed_vox = *after_session.track_by_name("Vox.cm");
    EXPECT_FALSE(committed_vox.automation_lane(model::AutoParam::trim()));
    // The fixed trim of 2 dB is in the rendered audio as well, so the new track has to start from
    // 0 or it would count twice.
    EXPECT_EQ(committed_vox.mixer.trim_db, 0.0f);
    // Pan is applied after the point where the render is taken, so its lane has to move to the new
    // track.
    EXPECT_TRUE(committed_vox.automation_lane(model::AutoParam::pan(0)));
    const model::Track& committed_gtr = *after_session.track_by_name("Gtr.cm");
    EXPECT_EQ(committed_gtr.mixer.pan, (std::vector<float>{-0.48f, 0.52f}));
    EXPECT_EQ(committed_gtr.mixer.vca, vca);
    EXPECT_TRUE(committed_gtr.automation_lane(model::AutoParam::volume()));

    // Committed while its VCA master is muted, the track still renders its sound.
    model::Session muted = s;
    // Starts again from the uncommitted session. If the master's mute reached the render, the new
    // clip would hold silence and unmuting later could not bring the sound back.
    muted.track_mut(vca)->mixer.mute = true;
    Engine second_engine(muted);
    const auto made = commit_tracks(second_engine, gtr);
    ASSERT_TRUE(made && *made);
    const model::Clip& clip = second_engine.session()->track_by_id(**made)->active()->clips[0];
    // The clip holds a source id, not samples; the audio itself is looked up in the session's
    // `audio_map`.
    const auto& rendered = second_engine.session()->audio_map.find(std::get<model::AudioContent>(clip.content).source);
    float peak = 0.0f;
    for (float v : rendered->second->channels[0]) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.1f);
}

TEST(Consolidate, renders_the_range_into_one_clip) {
    model::Session s = new_session("Cons", 48000);
    const auto t = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Gtr");
    const auto v = s.add_track(model::TrackKind::Video, model::ChannelFormat::mono(), "Picture");
    test::add_audio_clip(s, t, 0, test::level(1000, 0.25f));
    // The second clip starts at 2000, which leaves a silent gap from 1000 that the render has to
    // keep.
    test::add_audio_clip(s, t, 2000, test::level(1000, 0.5f));
    {
        const auto id = s.alloc_id();
        // The video track gets a clip across the whole range, so that the refusal below is due to
        // the kind of track and not to an empty one.
        s.track_mut(v)->active()->clips.push_back(model::Clip::make(id, "movie", 0, 3000, model::VideoContent{77, 0}));
    }
    Engine engine(std::move(s));
    const SessionSnapshot before = engine.session();

    // Three cases with nothing to do: an empty range, a video track and an unknown track id. The
    // id 999 is cast because all entries of the list must have the same tuple type.
    for (auto [track, start, end] : {std::tuple{t, 500, 500}, std::tuple{v, 0, 3000}, std::tuple{std::uint64_t{999}, 0, 10}}) {
        const auto nothing = consolidate(engine, "edit.consolidate", track, start, end);
        ASSERT_TRUE(nothing);
        EXPECT_FALSE(*nothing);
    }
    // A call that does nothing must also leave the session as it was, with no change recorded.
    EXPECT_EQ(engine.session(), before);

    // The start lies before the timeline and is pulled up to 0, so the clip is 3000 frames long
    // and not 3100.
    const auto made = consolidate(engine, "edit.consolidate", t, -100, 3000);
    ASSERT_TRUE(made && *made);
    const model::Session& after = *engine.session();
    const auto& clips = after.track_by_id(t)->active()->clips;
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].name, "Gtr_consolidated");
    EXPECT_EQ(clips[0].start, 0);
    EXPECT_EQ(clips[0].length, 3000);
    const auto& audio = *after.audio_map.at(std::get<model::AudioContent>(clips[0].content).source);
    // One sample from each stretch: the first clip, the gap and the second clip. The gap must be
    // true silence, and the second clip must keep its place in time.
    EXPECT_FLOAT_EQ(audio.channels[0][10], 0.25f);
    EXPECT_FLOAT_EQ(audio.channels[0][1500], 0.0f);
    EXPECT_FLOAT_EQ(audio.channels[0][2500], 0.5f);
}

TEST(ClipRender, gain_is_rendered_in_and_fades_stay_on_the_clip) {
    model::Session s = new_session("Render", 48000);
    const auto t = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Gtr");
    const auto id = test::add_audio_clip(s, t, 1000, test::level(4000, 0.5f), "Lead");
    {
        model::Clip& clip = *s.find_clip_mut(id)->clip;
        // -6.0206 dB is a factor of one half, so the level of 0.5 should come out as 0.25.
        clip.gain_db = -6.0206f;
        clip.fade_in = model::Fade{1000, model::FadeShape::Linear};
    }
    Engine engine(std::move(s));
    const auto done = render_clip_effects(engine, "clip.gain_render", id, false);
    ASSERT_TRUE(done && *done);
    const model::Session& after = *engine.session();
    const model::Clip& clip = *after.find_clip(id)->clip;
    // The gain is now in the samples, so the clip must return to 0 dB; otherwise it would be
    // applied twice and play at 0.125.
    EXPECT_EQ(clip.gain_db, 0.0f);
    EXPECT_EQ(clip.fade_in.len, 1000);
    EXPECT_EQ(clip.start, 1000);
    const auto source = std::get<model::AudioContent>(clip.content).source;
    // The render becomes a new source, named after the clip with a suffix for the kind of render.
    EXPECT_EQ(after.sources.back().name, "Lead_gain");
    const auto& audio = *after.audio_map.at(source);
    // The source is as long as the clip, 4000 frames; the clip's start at 1000 on the timeline
    // adds no silence in front.
    ASSERT_EQ(audio.channels[0].size(), 4000u);
    // Unfaded: the fade-in is heard once, from the clip.
    EXPECT_NEAR(audio.channels[0][0], 0.25f, 1e-4f);
    // Frame 3000 lies past the fade, so equal values at the start and here show a flat render with
    // the gain alone.
    EXPECT_NEAR(audio.channels[0][3000], 0.25f, 1e-4f);

    // An unknown clip id counts as nothing to do: the call succeeds with an empty result.
    const auto gone = render_clip_effects(engine, "clip.gain_render", 123456, false);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(*gone);
}

}  // namespace
}  // namespace wavelark::engine
