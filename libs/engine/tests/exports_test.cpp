// MIDI file and clip exports.

#include <gtest/gtest.h>

#include "render_fixtures.hpp"
#include "wavelark/audio_io/decode.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/exports.hpp"
#include "wavelark/midi/smf.hpp"

namespace wavelark::engine {
namespace {

// Fills sessions in memory, moves each into an Engine and checks what the MIDI file export and the
// WAV clip export produce. MIDI bytes are parsed again with midi::smf::read and a WAV file with
// audio_io::decode_audio, so the checks look at file contents. Tracks, clips and ids are set up
// before the move, because the Engine holds the session afterwards. The helper puts a MIDI clip
// straight onto a track that must already exist; clip starts count samples, while note starts
// count ticks from the clip's start.
std::uint64_t add_midi_clip(model::Session& s, std::uint64_t track, std::int64_t start,
                            std::vector<model::Note> notes) {
    model::MidiContent content;
    content.sequence.notes = std::move(notes);
    const auto id = s.alloc_id();
    s.track_mut(track)->active()->clips.push_back(model::Clip::make(id, "m", start, 96000, std::move(content)));
    s.track_mut(track)->active()->sort_clips();
    return id;
}

TEST(MidiExport, clips_land_at_their_session_ticks_in_start_order) {
    model::Session s = new_session("Song", 48000);
    const auto keys = s.add_track(model::TrackKind::Instrument, model::ChannelFormat::stereo(), "Keys");
    const auto audio = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Vox");
    add_midi_clip(s, keys, 192000, {model::Note{60, 90, 0, 0, 0, 480}, model::Note{62, 90, 0, 0, 960, 480}});
    // This clip starts inside the first one's 96000 samples, so pitch 70 at tick 8160 falls
    // between 60 at 7680 and 62 at 8640. Notes written clip by clip would read back as 60, 62, 70.
    add_midi_clip(s, keys, 192000 + 12000, {model::Note{70, 90, 0, 0, 0, 240}});
    s.add_marker("Verse", model::MarkerKind::Marker, 96000, 96000);
    Engine engine(std::move(s));

    const auto bytes = export_midi_file(engine, std::nullopt);
    ASSERT_TRUE(bytes) << bytes.error().message();
    const auto file = midi::smf::read(*bytes);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->tracks.size(), 1u);
    EXPECT_EQ(file->tracks[0].name, "Keys");
    ASSERT_EQ(file->tracks[0].notes.size(), 3u);
    // Bar 3 of 4/4 at 120 bpm is tick 7680; 12000 samples later is 480 ticks on.
    EXPECT_EQ(file->tracks[0].notes[0].start, 7680);
    EXPECT_EQ(file->tracks[0].notes[1].start, 7680 + 480);
    EXPECT_EQ(file->tracks[0].notes[1].pitch, 70);
    EXPECT_EQ(file->tracks[0].notes[2].start, 7680 + 960);
    ASSERT_EQ(file->markers.size(), 1u);
    // 96000 samples are 2 s, or four beats at 120 bpm; with 960 ticks to a beat that is 3840.
    EXPECT_EQ(file->markers[0].tick, 3840);

    const std::uint64_t only_audio[] = {audio};
    const auto refused = export_midi_file(engine, std::span<const std::uint64_t>(only_audio));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "bad parameters for `file.export_midi`: none of the requested tracks hold MIDI");

    Engine empty(new_session("Empty", 48000));
    const auto bare = export_midi_file(empty, std::nullopt);
    ASSERT_TRUE(bare);
    const auto read_back = midi::smf::read(*bare);
    ASSERT_TRUE(read_back);
    // A file without tracks and one whose first track has no notes both pass; empty() is tested
    // first, so index 0 is not read on an empty list.
    EXPECT_TRUE(read_back->tracks.empty() || read_back->tracks[0].notes.empty());
}

TEST(ClipExport, names_never_overwrite_and_gain_is_rendered) {
    model::Session s = new_session("Song", 48000);
    const auto t = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Drums");
    const auto kick = test::add_audio_clip(s, t, 4800, test::level(4800, 0.5f), "Kick");
    s.find_clip_mut(kick)->clip->gain_db = -6.0206f;
    // The clip's -6.0206 dB halves 0.5 to the 0.25 expected below. This fader would cut that to
    // 0.025, so the check also proves that the track volume stays out of the export.
    s.track_mut(t)->mixer.volume_db = -20.0f;
    Engine engine(std::move(s));
    test::TempFolder folder;
    const auto out = folder / "clips";
    // 987654 matches no clip, so a count of 1 shows that an unknown id is passed over without
    // failing the export.
    const std::uint64_t ids[] = {kick, 987654};
    for (int run = 0; run < 2; ++run) {
        const auto count = export_clips(engine, ids, out.string());
        ASSERT_TRUE(count) << count.error().message();
        EXPECT_EQ(*count, 1u);
    }
    EXPECT_TRUE(std::filesystem::exists(out / "Kick.wav"));
    ASSERT_TRUE(std::filesystem::exists(out / "Kick-2.wav"));
    const auto bytes = base::read_file_bytes(out / "Kick-2.wav");
    ASSERT_TRUE(bytes);
    const auto decoded = audio_io::decode_audio(*bytes, "wav");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->info.sample_format, audio_io::SampleFormat::Int24);
    ASSERT_EQ(decoded->audio.frames(), 4800u);
    EXPECT_NEAR(decoded->audio.channels[0][100], 0.25f, 1e-3f);
}

TEST(ClipExport, a_clip_longer_than_one_render_is_refused_not_cut_short) {
    model::Session s = new_session("Song", 48000);
    const auto t = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo(), "Room");
    const auto id = s.alloc_id();
    // The length is one sample past 2^28; 268435456 / 48000 is 5592.4, which the message gives as
    // 5592 s.
    s.track_mut(t)->active()->clips.push_back(
        model::Clip::make(id, "Ambience", 0, (std::int64_t{1} << 28) + 1, model::AudioContent{0, 0}));
    Engine engine(std::move(s));
    test::TempFolder folder;
    const std::uint64_t ids[] = {id};
    const auto result = export_clips(engine, ids, folder.path().string());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "bad parameters for `file.export_clips`: `Ambience` is too long to export (at most 5592 s)");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
}  // namespace wavelark::engine
