// Importing audio, Standard MIDI Files and movies into the session.

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <tuple>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include "media_fixtures.hpp"
#include "test_rows.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/media_import.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/midi/smf.hpp"
#include "wavelark_paths.hpp"

namespace wavelark::engine {
namespace {

// The id must belong to a track, as the lookup's result is dereferenced without a check. The
// reference points into the session as it stands at the call, so fetch the track again after a
// further edit or import.
const model::Track& track_of(const Engine& engine, std::uint64_t id) {
    return *std::as_const(*engine.session()).track_by_id(id);
}

// Covers what an import derives from the file name alone when no path is handed over: the names of
// track, source and clip, and the path under "Audio Files/".
TEST(MediaImport, audio_names_hints_and_paths) {
    Engine engine(new_session("Imp", 48000));
    const auto bytes = test::wav_bytes(test::saw(4800, 48000, 2));
    // Just the last extension is dropped, so "take.final.WAV" gives the name "take.final", while
    // the stored path gets a lower-case ".wav". The sound is already at the session's rate, so its
    // 4800 frames stay 4800, and the last argument, 96000, becomes the clip's start.
    const auto first = import_audio_file(engine, "take.final.WAV", bytes, std::nullopt, std::nullopt, 96000);
    ASSERT_TRUE(first) << first.error().message();
    const model::Session& s = *engine.session();
    const model::Track& t = track_of(engine, (*first)["track"].get<std::uint64_t>());
    EXPECT_EQ(t.name, "take.final");
    EXPECT_EQ(t.format, model::ChannelFormat::stereo());
    EXPECT_EQ(s.sources[0].name, "take.final");
    EXPECT_EQ(s.sources[0].path, "Audio Files/take.final.wav");
    ASSERT_EQ(t.active()->clips.size(), 1u);
    EXPECT_EQ(t.active()->clips[0].name, "take.final");
    EXPECT_EQ(t.active()->clips[0].start, 96000);
    EXPECT_EQ(t.active()->clips[0].length, 4800);
    EXPECT_EQ((*first)["frames"], 4800u);
    EXPECT_EQ((*first)["channels"], 2u);
    EXPECT_EQ((*first)["clip"], t.active()->clips[0].id);
    EXPECT_EQ((*first)["source"], s.sources[0].id);

    // A name that is nothing but an extension is kept whole, so the track is called ".wav" instead
    // of getting an empty name.
    const auto dotted = import_audio_file(engine, ".wav", bytes, std::nullopt, std::nullopt, 0);
    ASSERT_TRUE(dotted);
    EXPECT_EQ(track_of(engine, (*dotted)["track"].get<std::uint64_t>()).name, ".wav");

    // Both imports bring the same name, and the second must not share the first one's path. The
    // sources list already holds take.final and .wav at 0 and 1, so the two kicks are at 2 and 3,
    // and the later one gets "-2" before its extension.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(import_audio_file(engine, "kick.wav", bytes, std::nullopt, std::nullopt, 0));
    const auto& sources = engine.session()->sources;
    EXPECT_EQ(sources[2].path, "Audio Files/kick.wav");
    EXPECT_EQ(sources[3].path, "Audio Files/kick-2.wav");
}

// One channel gives a mono track and five give the format for five channels. Ten channels have no
// format of their own here, and the track falls back to stereo although the file is still
// accepted.
TEST(MediaImport, audio_track_format_follows_the_channel_count) {
    Engine engine(new_session("Imp", 48000));
    for (auto [channels, format] : {std::pair{1u, model::ChannelFormat::mono()},
                                    std::pair{5u, model::ChannelFormat::from_channel_count(5)},
                                    std::pair{10u, model::ChannelFormat::stereo()}}) {
        const auto result = import_audio_file(engine, "multi.wav", test::wav_bytes(test::saw(100, 48000, channels)),
                                              std::nullopt, std::nullopt, 0);
        ASSERT_TRUE(result);
        EXPECT_EQ(track_of(engine, (*result)["track"].get<std::uint64_t>()).format, format) << channels;
    }
    // Guards the middle case above: if from_channel_count(5) itself fell back to another format,
    // the comparison in the loop would still pass without proving that five channels are kept.
    EXPECT_EQ(model::ChannelFormat::from_channel_count(5).channel_count(), 5u);
}

// 44100 frames at 44.1 kHz last one second, which is 48000 frames at the session's rate. The
// answer and the stored source both give the converted length, and the path handed in is stored as
// it is, not replaced by one under "Audio Files/".
TEST(MediaImport, audio_is_converted_to_the_session_rate) {
    Engine engine(new_session("Imp", 48000));
    const auto result = import_audio_file(engine, "slow.wav", test::wav_bytes(test::saw(44100, 44100)), "/x/slow.wav",
                                          std::nullopt, 0);
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["frames"], 48000u);
    EXPECT_EQ(engine.session()->sources[0].sample_rate, 48000u);
    EXPECT_EQ(engine.session()->sources[0].frames, 48000u);
    EXPECT_EQ(engine.session()->sources[0].path, "/x/slow.wav");
}

// Each refusal must come before anything is written to the session. One snapshot is taken before
// the first attempt and compared after the last, so a track, source or clip left behind by one of
// the failed imports would show.
TEST(MediaImport, audio_refusals_leave_the_session_untouched) {
    model::Session session = new_session("Imp", 48000);
    // The MIDI track is added before the engine takes the session over, so it is part of the
    // snapshot that the refusals are measured against.
    const std::uint64_t midi = session.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), "Keys");
    Engine engine(std::move(session));
    const SessionSnapshot before = engine.session();
    const auto bytes = test::wav_bytes(test::saw(1000, 48000));
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::optional<std::uint64_t> track;
        std::string message;
    };
    const std::string garbage = "definitely not audio";
    // The first two cases hand over good audio, so the track id alone causes the refusal. The
    // third has a valid WAV header and zero frames, and its message carries the file name because
    // there the file is at fault, not the target.
    const Case cases[] = {
        {"a.wav", bytes, 424242, "no such track"},
        // An audio file on a MIDI track would lie there silent.
        {"a.wav", bytes, midi, "audio clips go on audio tracks"},
        {"silent.wav", test::wav_bytes(test::saw(0, 48000)), std::nullopt, "silent.wav: no audio"},
    };
    for (const Case& c : cases) {
        const auto result = import_audio_file(engine, c.name, c.bytes, std::nullopt, c.track, 0);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().kind, CommandError::Kind::Io);
        EXPECT_EQ(result.error().message(), c.message);
    }
    // Bytes that no decoder accepts get the decoder's own wording after the file name, so the test
    // pins the prefix and leaves the rest free.
    const auto bad = import_audio_file(engine, "x.wav", std::vector<std::uint8_t>(garbage.begin(), garbage.end()),
                                       std::nullopt, std::nullopt, 0);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message().starts_with("x.wav: "));
    EXPECT_EQ(engine.session(), before);
}

TEST(MediaImport, the_size_limit_counts_the_converted_length) {
    // 16 channels of 1000 frames at 1 kHz are 16000 samples in the file but
    // over 2^30 at a 70 MHz session rate.
    model::Session s = new_session("Fast", 70'000'000);
    Engine engine(std::move(s));
    const SessionSnapshot before = engine.session();
    // The file lasts one second, so each channel grows to 70,000,000 frames and the 16 together to
    // 1,120,000,000 samples, just over 2^30 = 1,073,741,824. A check on the 16,000 samples in the
    // file would let it through and then try to allocate the converted sound.
    const auto result = import_audio_file(engine, "wide.wav", test::wav_bytes(test::saw(1000, 1000, 16)),
                                          std::nullopt, std::nullopt, 0);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "wide.wav: file is too large to import");
    EXPECT_EQ(engine.session(), before);
}

// The new clip covers 4000 to 6000 of a clip that runs from 0 to 10000. The old clip is split
// around it, leaving 0 to 4000 and 6000 to 10000, and the three lie in the track in order of
// start.
TEST(MediaImport, audio_onto_a_track_replaces_what_lies_under_it) {
    Engine engine(new_session("Imp", 48000));
    std::uint64_t track = 0;
    {
        // The mutable session is used inside this block alone, so the reference is out of scope
        // once the import edits the session. The track's id outlives the block and is what the
        // later calls use.
        model::Session& s = engine.session_mut();
        track = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Keys");
        // The bed's length is what the test needs. Its content stands at zeros and no source is
        // added for it, since the checks look at positions and names and not at sound.
        s.track_mut(track)->active()->clips.push_back(
            model::Clip::make(s.alloc_id(), "bed", 0, 10000, model::AudioContent{0, 0}));
    }
    ASSERT_TRUE(import_audio_file(engine, "hit.wav", test::wav_bytes(test::saw(2000, 48000)), std::nullopt, track, 4000));
    const auto& clips = track_of(engine, track).active()->clips;
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[0].end(), 4000);
    EXPECT_EQ(clips[1].name, "hit");
    EXPECT_EQ(clips[2].start, 6000);
    EXPECT_EQ(clips[2].end(), 10000);
}

// Wraps marker entries in the smallest XMP packet with a cue track. The template goes through fmt,
// so a literal brace added to it would have to be doubled; braces inside the marker text are
// inserted as they are. The frame rate of f48000 equals the session rate in the test below, so
// marker times arrive as samples without scaling.
std::string sidecar_with(std::string_view marker) {
    return fmt::format(R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
 <rdf:Description><xmpDM:Tracks><rdf:Bag>
  <rdf:li><rdf:Description xmpDM:trackName="CuePoint Markers" xmpDM:trackType="Cue" xmpDM:frameRate="f48000">
   <xmpDM:markers><rdf:Seq>{}</rdf:Seq></xmpDM:markers></rdf:Description></rdf:li>
 </rdf:Bag></xmpDM:Tracks></rdf:Description></rdf:RDF></x:xmpmeta>)",
                       marker);
}

// A sidecar is looked for under two names, the full file name plus ".xmp" and the stem plus
// ".xmp", and the first one wins. Both exist at the start with different markers, so the marker
// names tell which one was read.
TEST(MediaImport, sidecar_markers_land_at_the_import_position) {
    test::TempFolder folder;
    const auto wav = folder / "a.wav";
    test::write_wav(wav, test::saw(4800, 48000));
    ASSERT_TRUE(base::write_file(
        folder / "a.wav.xmp",
        sidecar_with(R"(<rdf:li><rdf:Description xmpDM:startTime="1000" xmpDM:name="Hit" xmpDM:comment="loud"
            xmpDM:duration="500"/></rdf:li><rdf:li><rdf:Description xmpDM:startTime="2000" xmpDM:name="Tail"/></rdf:li>)")));
    // This is the sidecar that must be passed over as long as a.wav.xmp exists. Had both been
    // read, the first import would have left three markers and not two.
    ASSERT_TRUE(base::write_file(folder / "a.xmp",
                                 sidecar_with(R"(<rdf:li><rdf:Description xmpDM:startTime="9" xmpDM:name="Other"/></rdf:li>)")));
    Engine engine(new_session("Imp", 48000));
    const auto bytes = base::read_file_bytes(wav);
    ASSERT_TRUE(bytes);
    // The sidecar can be found only through the path given here, as the name "a.wav" carries no
    // folder. Marker times count from the import position: 48000 + 1000 = 49000 for Hit, and its
    // duration of 500 puts the end at 49500. Tail has no duration, so its end equals its start at
    // 50000.
    ASSERT_TRUE(import_audio_file(engine, "a.wav", *bytes, wav.string(), std::nullopt, 48000));
    const auto& markers = engine.session()->markers;
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].name, "Hit");
    EXPECT_EQ(markers[0].start, 49000);
    EXPECT_EQ(markers[0].end, 49500);
    EXPECT_EQ(markers[0].comments, "loud");
    EXPECT_EQ(markers[1].name, "Tail");
    EXPECT_EQ(markers[1].start, 50000);
    EXPECT_EQ(markers[1].end, 50000);

    // Without the first sidecar the second one is read.
    std::filesystem::remove(folder / "a.wav.xmp");
    // The second import adds to the markers already there. Other sits at 0 + 9, before Hit at
    // 49000, so it comes first in the list although it was added last.
    ASSERT_TRUE(import_audio_file(engine, "a.wav", *bytes, wav.string(), std::nullopt, 0));
    EXPECT_EQ(engine.session()->markers.size(), 3u);
    EXPECT_EQ(engine.session()->markers[0].name, "Other");
}

// Three tracks that differ in what the import has to decide: a named one with notes, a named one
// without notes, and one with notes but no name. A failed write is recorded as a test failure and
// gives back no bytes, so callers still run on.
std::vector<std::uint8_t> midi_file() {
    midi::SmfFile file;
    midi::SmfTrack lead;
    lead.name = "Lead";
    lead.notes = {model::Note{60, 100, 0, 0, 0, 960}, model::Note{64, 100, 0, 1, 960, 960}};
    midi::SmfTrack empty;
    empty.name = "Conductor words";
    midi::SmfTrack drums;
    // These notes carry 9 in their fourth field where the lead's carry 0 and 1, and the test
    // expects this track to get the drum synth. The name is left empty on purpose, so that the
    // import has to make one up.
    drums.notes = {model::Note{36, 100, 0, 9, 0, 240}, model::Note{38, 100, 0, 9, 480, 240}};
    file.tracks = {lead, empty, drums};
    file.tempos = {{0, 2000.0}, {1920, 140.0}};
    auto bytes = midi::smf::write(file);
    EXPECT_TRUE(bytes);
    return bytes.value_or(std::vector<std::uint8_t>{});
}

// Imports the file above four seconds into the session, then checks that the tempo map stays as it
// was when it is not asked for, and that a broken file is refused.
TEST(MediaImport, midi_tracks_names_instruments_and_tempo) {
    Engine engine(new_session("Imp", 48000));
    // Two bars of 4/4 at 120 bpm: tick 7680.
    const std::int64_t at = 192000;
    const auto ids = import_midi_file(engine, midi_file(), at, true);
    ASSERT_TRUE(ids) << ids.error().message();
    // The track without notes gets no track in the session, so two ids come back for three tracks
    // in the file.
    ASSERT_EQ(ids->size(), 2u);
    const model::Track& lead = track_of(engine, (*ids)[0]);
    const model::Track& drums = track_of(engine, (*ids)[1]);
    EXPECT_EQ(lead.name, "Lead");
    // The made-up name counts tracks as they stand in the file, the skipped one included: the
    // drums are third there, though second among the imported ones.
    EXPECT_EQ(drums.name, "MIDI 3");
    EXPECT_EQ(lead.kind, model::TrackKind::Instrument);
    EXPECT_EQ(lead.instrument->plugin, "subtractive_synth");
    EXPECT_EQ(drums.instrument->plugin, "drum_synth");

    const auto& tempos = engine.session()->tempo.tempos;
    ASSERT_EQ(tempos.size(), 2u);
    // The file's tempo change at tick 1920 is moved by the import position. Four seconds at 120
    // bpm are 8 quarters of 960 ticks, so it lands at 7680 + 1920 = 9600.
    EXPECT_EQ(tempos[1].tick, 7680 + 1920);
    EXPECT_NEAR(tempos[1].bpm, 140.0, 1e-3);

    ASSERT_EQ(lead.active()->clips.size(), 1u);
    const model::Clip& clip = lead.active()->clips[0];
    EXPECT_EQ(clip.start, at);
    // 1920 ticks at 120 bpm are one second.
    EXPECT_EQ(clip.length, 48000);
    EXPECT_EQ(std::get<model::MidiContent>(clip.content).sequence.notes.size(), 2u);

    // A fresh engine is used because the first one's tempo map has already been changed by its
    // import.
    Engine plain(new_session("Imp", 48000));
    const model::TempoMap untouched = plain.session()->tempo;
    ASSERT_TRUE(import_midi_file(plain, midi_file(), 0, false));
    EXPECT_EQ(plain.session()->tempo, untouched);

    // The text starts with the right four letters for a MIDI header, so the refusal has to come
    // from reading on and not from a look at the tag alone.
    const std::string junk = "MThd but not really";
    const auto bad = import_midi_file(plain, std::vector<std::uint8_t>(junk.begin(), junk.end()), 0, true);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, CommandError::Kind::Io);
}

// A format-0 file in SMPTE time (25 frames of 40 ticks, 1000 ticks a
// second) with a Set Tempo of 60 bpm, a 3/4 meter and one note from 1.0 s to
// 1.5 s.
std::vector<std::uint8_t> smpte_midi_file() {
    // Times are variable-length numbers of seven bits a byte: 0x87 0x68 is 7 * 128 + 104 = 1000
    // and 0x83 0x74 is 3 * 128 + 116 = 500. The meter's denominator is stored as a power of two,
    // so 0x03 0x02 reads as 3/4.
    const std::vector<std::uint8_t> track = {
        0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,        // 1,000,000 us a quarter
        0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08,  // 3/4
        0x87, 0x68, 0x90, 0x40, 0x5A,                    // 1000 ticks on
        0x83, 0x74, 0x80, 0x40, 0x28,                    // 500 ticks later off
        0x00, 0xFF, 0x2F, 0x00};
    // 0xE7 is -25 as a signed byte, which marks SMPTE time at 25 frames a second, and 0x28 is the
    // 40 ticks in a frame. The track's length, 29 bytes here, goes into the lowest byte of its
    // size field, so the track must stay under 256 bytes.
    std::vector<std::uint8_t> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0xE7, 0x28,
                                       'M', 'T', 'r', 'k', 0, 0, 0, static_cast<std::uint8_t>(track.size())};
    bytes.insert(bytes.end(), track.begin(), track.end());
    return bytes;
}

// Where a MIDI clip's first note sounds, in samples.
std::pair<std::int64_t, std::int64_t> first_note_samples(const Engine& engine, std::uint64_t track) {
    const model::Session& s = *engine.session();
    const model::Clip& clip = track_of(engine, track).active()->clips.at(0);
    const model::Note& note = std::get<model::MidiContent>(clip.content).sequence.notes.at(0);
    const std::int64_t origin = s.tempo.ticks_at_sample(clip.start, s.sample_rate);
    return {s.tempo.samples_at_tick(origin + note.start, s.sample_rate),
            s.tempo.samples_at_tick(origin + note.start + note.length, s.sample_rate)};
}

// The import has to choose ticks that come out at the right time under the session's own tempo, so
// the same file needs different tick values at 97 bpm than at 120 bpm.
TEST(MediaImport, midi_in_smpte_time_keeps_its_times_whatever_the_tempo) {
    // At the session's 120 bpm, at another tempo, with and without the
    // file's tempo map: the note sounds from 1.0 s to 1.5 s after `at`, and
    // the file's Set Tempo, which means nothing in SMPTE time, stays out of
    // the session's map while its meter goes in.
    for (const double bpm : {120.0, 97.0})
        for (const bool tempo_map : {true, false}) {
            // Each combination starts from a new session, or the 3/4 meter brought in by one round
            // would be found in the next.
            Engine engine(new_session("Imp", 48000));
            ASSERT_TRUE(engine.session_mut().tempo.set_tempo_at(0, bpm));
            // Taken after the tempo is set and before the import, so a difference found later can
            // come from the import alone.
            const model::TempoMap before = engine.session()->tempo;
            const std::int64_t at = 24000;
            const auto ids = import_midi_file(engine, smpte_midi_file(), at, tempo_map);
            ASSERT_TRUE(ids) << ids.error().message();
            ASSERT_EQ(ids->size(), 1u);
            const auto [on, off] = first_note_samples(engine, (*ids)[0]);
            // The import is at 24000, so the note is expected on at 24000 + 48000 = 72000 and off
            // at 24000 + 72000 = 96000. One sample of slack allows for rounding on the way from
            // samples to ticks and back.
            EXPECT_NEAR(on, at + 48000, 1) << bpm << " " << tempo_map;
            EXPECT_NEAR(off, at + 72000, 1) << bpm << " " << tempo_map;
            const model::TempoMap& after = engine.session()->tempo;
            // Tempos are compared apart from meters because the file's 3/4 is allowed into the map
            // when the map is asked for. Without it, the whole map must be unchanged, meters
            // included.
            EXPECT_EQ(after.tempos, before.tempos) << bpm << " " << tempo_map;
            if (tempo_map)
                EXPECT_EQ(after.meter_at_tick(after.ticks_at_sample(at, 48000)).numerator, 3u);
            else
                EXPECT_EQ(after, before);
        }
}

// Picture and sound are judged separately, and one of them is enough for the import to succeed.
// When neither can be read, the error holds both reasons and the session stays as it was.
TEST(MediaImport, a_movie_without_pictures_keeps_its_sound_or_fails_whole) {
    Engine engine(new_session("Imp", 48000));
    const SessionSnapshot before = engine.session();
    const std::string junk = "no movie and no sound";
    const auto failed = import_video_file(engine, "/m/clip.mov", std::vector<std::uint8_t>(junk.begin(), junk.end()), 0);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message().starts_with("/m/clip.mov: "));
    EXPECT_NE(failed.error().message().find("; no usable audio stream ("), std::string::npos);
    EXPECT_EQ(engine.session(), before);

    // The log starts capturing after the failed import, so the single record expected below
    // belongs to the second one.
    test::CapturingLog log;
    // A plain WAV handed to the movie import has sound and no picture. The answer then has a null
    // video with a reason beside it, and the source is named after the stem with " audio" added.
    const auto sound = import_video_file(engine, "/m/clip.wav", test::wav_bytes(test::saw(4800, 48000)), 0);
    ASSERT_TRUE(sound) << sound.error().message();
    EXPECT_TRUE((*sound)["video"].is_null());
    EXPECT_TRUE((*sound)["video_error"].is_string());
    EXPECT_EQ((*sound)["audio"]["frames"], 4800u);
    EXPECT_EQ(engine.session()->sources[0].name, "clip audio");
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_TRUE(log.records[0].message.starts_with("clip: imported the audio; no picture ("));
}

// A movie made by ffmpeg from `args`, cached in the build tree; empty when
// ffmpeg here cannot make it.
std::filesystem::path movie(const std::string& extension, const std::string& args) {
    // The arguments are part of the recipe and the recipe names the cached file, so changed
    // arguments make a new file and do not pick up an old one. That name is a hash, which is why
    // tests compare with path.stem() and not with a fixed word. The extension decides the
    // container ffmpeg writes.
    return test::cached_peer_file(WAVELARK_ENGINE_MOVIE_CACHE, extension,
                                  "ffmpeg -hide_banner -loglevel error -nostdin -y " + args + " {out}");
}

// A file that cannot be read is recorded as a failure here, and the import is then run on no
// bytes.
std::vector<std::uint8_t> bytes_of(const std::filesystem::path& path) {
    auto bytes = base::read_file_bytes(path);
    EXPECT_TRUE(bytes);
    return bytes.value_or(std::vector<std::uint8_t>{});
}

// Just the first Video track in the session is considered. If it is taken at the import position,
// a new one is added at the top, even when another Video track further down is empty.
TEST(MediaImport, a_movie_goes_on_the_first_free_video_track_beside_its_sound) {
    const auto path = movie("mov",
                            "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 -f lavfi -i "
                            "sine=frequency=440:sample_rate=48000:duration=2 -ac 2 -c:v mjpeg -pix_fmt yuvj420p "
                            "-c:a pcm_s16le");
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make an MJPEG movie here";
    Engine engine(new_session("Film", 48000));
    std::uint64_t busy = 0;
    std::uint64_t free_later = 0;
    {
        model::Session& s = engine.session_mut();
        s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Dialog");
        busy = s.add_track(model::TrackKind::Video, model::ChannelFormat::mono(), "Picture");
        free_later = s.add_track(model::TrackKind::Video, model::ChannelFormat::mono(), "Spare");
        // This clip runs from 0 to 48000 and the movie is placed from 24000 to 120000, so the two
        // would overlap on the Picture track.
        s.track_mut(busy)->active()->clips.push_back(
            model::Clip::make(s.alloc_id(), "old", 0, 48000, model::VideoContent{0, 0}));
    }
    const std::string where = path.string();
    const auto result = import_video_file(engine, where, bytes_of(path), 24000);
    ASSERT_TRUE(result) << result.error().message();
    const model::Session& s = *engine.session();
    const Json& video = (*result)["video"];
    const auto track_id = video["track"].get<std::uint64_t>();
    EXPECT_NE(track_id, busy);
    EXPECT_NE(track_id, free_later);
    // The new Video track is at the top, named after the file.
    EXPECT_EQ(s.tracks[0].id, track_id);
    EXPECT_EQ(s.tracks[0].name, path.stem().string());
    // Two seconds at the session's 48 kHz, given in samples and not in pictures.
    EXPECT_EQ(video["length"], 96000);
    EXPECT_EQ(video["info"]["codec"], s.videos[0].codec);
    EXPECT_EQ(video["info"]["width"], 64);
    // The video record keeps the full file name with its extension, while the track above and the
    // sound's source below are named after the stem.
    EXPECT_EQ(s.videos[0].name, path.filename().string());
    EXPECT_TRUE((*result)["audio_error"].is_null());
    EXPECT_EQ((*result)["audio"]["channels"], 2u);
    EXPECT_EQ(s.sources[0].name, path.stem().string() + " audio");

    // The first Video track is free at 10 s: the next movie goes there.
    const auto again = import_video_file(engine, where, bytes_of(path), 480000);
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)["video"]["track"], track_id);
}

// The media record of movies ffmpeg makes: a silent QuickTime movie and an
// MPEG-4 one with sound.
TEST(QueryCommandsMediaInfo, records_of_ffmpeg_movies) {
    const struct {
        std::string extension, args;
        bool has_audio, quicktime;
    } cases[] = {
        {"mov", "-f lavfi -i testsrc=size=32x24:rate=25:duration=1 -c:v mjpeg -pix_fmt yuvj420p -an", false, true},
        {"mp4",
         "-f lavfi -i testsrc=size=32x24:rate=25:duration=1 -f lavfi -i sine=sample_rate=48000:duration=1 -c:v mpeg4 "
         "-c:a aac",
         true, false},
    };
    for (const auto& c : cases) {
        const auto path = movie(c.extension, c.args);
        // The skip leaves the whole test, so if the first movie cannot be made, the second is not
        // tried either.
        if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make a ." << c.extension << " movie here";
        Engine engine(new_session("Film", 48000));
        const auto result = import_video_file(engine, path.string(), bytes_of(path), 0);
        ASSERT_TRUE(result) << result.error().message();
        const Json& info = (*result)["video"]["info"];
        EXPECT_EQ(info["has_audio"], c.has_audio) << c.extension;
        EXPECT_EQ(info["quicktime"], c.quicktime) << c.extension;
        EXPECT_EQ(info["width"], 32) << c.extension;
        // The tolerance leaves room for a container that gives a length slightly off the one
        // second asked for.
        EXPECT_NEAR(info["duration"].get<double>(), 1.0, 0.05) << c.extension;
    }
}

// Whether the H.264 pictures can be decoded is left open here, so the test takes both answers and
// expects one notice more when they cannot.
TEST(MediaImport, a_movie_without_sound_or_decodable_pictures_says_so) {
    const auto path = movie("mp4", "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v libx264 -pix_fmt yuv420p -an");
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make an H.264 movie here";
    Engine engine(new_session("Film", 48000));
    test::CapturingLog log;
    const auto result = import_video_file(engine, path.string(), bytes_of(path), 0);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_TRUE((*result)["audio"].is_null());
    EXPECT_EQ((*result)["audio_error"], "the movie has no sound");
    std::vector<std::string> notices;
    for (const auto& r : log.records) notices.push_back(r.message);
    const std::string name = path.stem().string();
    // The notice about the pictures comes before the one about the sound. It is checked and taken
    // off the list, so that the checks after this block are the same in both cases.
    if (!(*result)["video"]["info"]["decodable"].get<bool>()) {
        ASSERT_EQ(notices.size(), 2u);
        EXPECT_TRUE(notices[0].starts_with(name + ": the pictures cannot be shown: ") &&
                    notices[0].ends_with("; the Video track shows the clip only"));
        notices.erase(notices.begin());
    }
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], name + ": no usable audio stream (the movie has no sound)");
    EXPECT_TRUE(engine.session()->sources.empty());
}

// A movie cut without re-encoding is as long as its edit list shows (ffprobe:
// 3.08 s, 77 pictures), not as the media it keeps back to the keyframe before
// (4.40 s); a movie turned by its track matrix has the turned size; one whose
// matrix is no quarter turn says so.
TEST(MediaImport, a_movie_is_imported_as_its_edit_list_and_track_matrix_show_it) {
    // Keyframes are fixed 50 pictures apart, at 0 and 2 s. A cut at 1.32 s without re-encoding
    // must therefore keep the media from 0 on, and the edit list has to hide the 33 pictures
    // before the cut.
    const auto uncut = movie("mp4", "-f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 110 -c:v libx264 -pix_fmt yuv420p "
                                    "-x264-params keyint=50:min-keyint=50:scenecut=0 -an");
    if (uncut.empty()) GTEST_SKIP() << "ffmpeg cannot make an H.264 movie here";
    const auto cut = movie("mp4", "-ss 1.32 -i '" + uncut.string() + "' -c copy");
    // The uncut movie was made, so ffmpeg works here with H.264, and a failure to copy it counts
    // as a failure and not as a reason to skip.
    ASSERT_FALSE(cut.empty());
    {
        Engine engine(new_session("Film", 48000));
        test::CapturingLog log;
        const auto result = import_video_file(engine, cut.string(), bytes_of(cut), 0);
        ASSERT_TRUE(result) << result.error().message();
        const Json& video = (*result)["video"];
        // 110 pictures less the 33 hidden ones leave 77, which at 25 a second are 3.08 s, or 3.08
        // * 48000 = 147840 samples. Ignoring the edit list would give 110 pictures and 4.40 s.
        EXPECT_EQ(video["info"]["frame_count"], 77u);
        EXPECT_NEAR(video["info"]["duration"].get<double>(), 3.08, 1e-9);
        EXPECT_EQ(video["length"], 147840);
        EXPECT_NEAR(engine.session()->videos[0].duration, 3.08, 1e-9);
        EXPECT_TRUE(video["transform_error"].is_null());
        EXPECT_TRUE(video["edit_error"].is_null());
        for (const auto& r : log.records) EXPECT_EQ(r.message.find("transform"), std::string::npos) << r.message;
    }
    {
        // The cut with a second piece appended to its edit list (as an editor
        // cutting by reference writes it): the import says that only the
        // first piece is followed. The movie's header is last, so the boxes
        // holding the list grow without moving the media.
        auto bytes = bytes_of(cut);
        const std::string elst = "elst";
        auto at = std::search(bytes.begin(), bytes.end(), elst.begin(), elst.end());
        ASSERT_NE(at, bytes.end());
        // A box starts with its four-byte size followed by its four-letter type, so the box begins
        // 4 bytes before the letters found. Kept as an index because the insertion below
        // invalidates iterators into the vector.
        const std::size_t list = static_cast<std::size_t>(at - bytes.begin()) - 4;
        // Box fields are big-endian. Both helpers hold the vector by reference and take indices,
        // so they still work after it has grown.
        const auto be32 = [&](std::size_t i) {
            return std::uint32_t{bytes[i]} << 24 | std::uint32_t{bytes[i + 1]} << 16 | std::uint32_t{bytes[i + 2]} << 8 |
                   bytes[i + 3];
        };
        const auto put32 = [&](std::size_t i, std::uint32_t v) {
            for (int k = 0; k < 4; ++k) bytes[i + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
        };
        // Version and flags take the 4 bytes at offset 8 and the entry count the 4 bytes at offset
        // 12. A version 1 list has wider entries that the 12 bytes below would not fit, and the
        // new count of 2 is right only if there was one entry before.
        ASSERT_EQ(bytes[list + 8], 0) << "a version 0 list";
        ASSERT_EQ(be32(list + 12), 1u);
        const std::size_t end = list + be32(list);
        // One version 0 entry: a duration of 0x01F4 = 500 units, the media time to start from, and
        // a rate of 1.0 as 16.16 fixed point.
        const std::uint8_t piece[12] = {0, 0, 0x01, 0xF4, 0, 0, 0, 0, 0, 1, 0, 0};  // 0.5 s of media from 0
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(end), std::begin(piece), std::end(piece));
        put32(list + 12, 2);
        // The list has grown by 12 bytes, so its own size and that of each box around it must grow
        // by 12 too, or a reader would step out of the boxes at the wrong place.
        for (const char* holder : {"elst", "edts", "trak", "moov"}) {
            const std::string type = holder;
            const auto upto = bytes.begin() + static_cast<std::ptrdiff_t>(list) + 8;
            // Looks for the last such type at or before the list's own, which is the box that
            // encloses it. A search from the front could stop at an earlier box of the same type
            // that does not hold the list.
            auto box = std::find_end(bytes.begin(), upto, type.begin(), type.end());
            ASSERT_NE(box, upto) << holder;
            const std::size_t size_at = static_cast<std::size_t>(box - bytes.begin()) - 4;
            put32(size_at, be32(size_at) + 12);
        }
        Engine engine(new_session("Film", 48000));
        test::CapturingLog log;
        const auto result = import_video_file(engine, "pieces.mp4", std::move(bytes), 0);
        ASSERT_TRUE(result) << result.error().message();
        const std::string said =
            "only the first of the movie's edits is followed, so its later pictures are not where the movie shows them";
        EXPECT_EQ((*result)["video"]["edit_error"], said);
        // The second entry adds nothing to the clip: the picture count is the same as for the
        // unchanged cut.
        EXPECT_EQ((*result)["video"]["info"]["frame_count"], 77u);
        // Counted by its text and not by the size of the log, because this movie has no sound and
        // that gives a notice of its own.
        EXPECT_EQ(std::count_if(log.records.begin(), log.records.end(),
                                [&](const auto& r) { return r.message == "pieces: " + said; }),
                  1);
    }
    // A quarter turn swaps 96x64 into 64x96, and a half turn keeps the size. At 45 degrees there
    // is no upright size to swap to, so the stored size stays and the answer says that the
    // transform is left out.
    for (const auto& [turn, width, height] : {std::tuple{"90", 64, 96}, std::tuple{"180", 96, 64},
                                              std::tuple{"45", 96, 64}}) {
        const auto turned = movie("mp4", std::string("-i '") + uncut.string() + "' -c copy -metadata:s:v:0 rotate=" + turn);
        ASSERT_FALSE(turned.empty()) << turn;
        Engine engine(new_session("Film", 48000));
        test::CapturingLog log;
        const auto result = import_video_file(engine, turned.string(), bytes_of(turned), 0);
        ASSERT_TRUE(result) << result.error().message();
        const Json& video = (*result)["video"];
        EXPECT_EQ(video["info"]["width"], width) << turn;
        EXPECT_EQ(video["info"]["height"], height) << turn;
        EXPECT_EQ(engine.session()->videos[0].width, static_cast<std::uint32_t>(width)) << turn;
        EXPECT_EQ(engine.session()->videos[0].height, static_cast<std::uint32_t>(height)) << turn;
        // The angle is a C string, so it is wrapped in a string_view to compare the text; a plain
        // comparison would compare addresses.
        const bool said = std::string_view(turn) == "45";
        const std::string notice = turned.stem().string() + ": the movie's transform is not applied";
        EXPECT_EQ(video["transform_error"],
                  said ? Json("the movie's transform is not applied") : Json(nullptr)) << turn;
        EXPECT_EQ(std::count_if(log.records.begin(), log.records.end(), [&](const auto& r) { return r.message == notice; }),
                  said ? 1 : 0) << turn;
        // Ties the shared wording function to the notice that the import logs, so the two cannot
        // drift apart unseen.
        EXPECT_EQ(transform_not_applied_text(turned.stem().string()), notice);
    }
}

// The answers of imports whose sound cannot be had: the audio decoder's
// reason after the file's name, and for a movie without a sound track, that
// it has none (not what the decoder made of a file without audio).
TEST(MediaImport, answers_say_why_there_is_no_sound) {
    Engine engine(new_session("Imp", 48000));
    // The first stretch of the fixture is 163840 frames at 32 kHz, which is where the 5.12 s in
    // the message come from. The import is refused whole, and the first stretch is not kept on its
    // own.
    const auto changing = import_audio_file(engine, "take.flac", test::flac_changing_rate(), std::nullopt, std::nullopt, 0);
    ASSERT_FALSE(changing);
    EXPECT_EQ(changing.error().message(), "take.flac: unsupported audio: the sample rate changes mid-stream at 5.12 s");
    EXPECT_TRUE(engine.session()->sources.empty());

    const auto silent = movie("mov", "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v mjpeg -pix_fmt yuvj420p -an");
    // The same kind of picture as in the silent movie, now with a sound track in a format that is
    // not decoded. The two must give different reasons, though neither yields sound.
    const auto ac3 = movie("mov",
                           "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -f lavfi -i "
                           "sine=frequency=440:sample_rate=48000:duration=1 -c:v mjpeg -pix_fmt yuvj420p -c:a ac3");
    if (silent.empty() || ac3.empty()) GTEST_SKIP() << "ffmpeg cannot make an MJPEG movie here";
    // The decoder's reason alone: the notice names the movie, not a file "… audio.mp4" there is none of.
    const std::string ac3_reason =
        "unsupported audio: the MP4 file holds ATSC A/52A (AC-3) (ac3) audio, which is not decoded";
    for (const auto& [path, reason] : {std::pair{silent, std::string("the movie has no sound")}, std::pair{ac3, ac3_reason}}) {
        SCOPED_TRACE(path.string());
        test::CapturingLog log;
        const auto result = import_video_file(engine, path.string(), bytes_of(path), 0);
        // The picture is good, so the import as a whole succeeds and the lack of sound is told in
        // the answer and the log.
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_TRUE((*result)["audio"].is_null());
        EXPECT_EQ((*result)["audio_error"], reason);
        const std::string notice = path.stem().string() + ": no usable audio stream (" + reason + ")";
        EXPECT_EQ((*result)["notice"], notice);
        // (A cut M4A also warns where its container ended.)
        EXPECT_EQ(std::count_if(log.records.begin(), log.records.end(), [&](const auto& r) { return r.message == notice; }),
                  1);
    }
}

// An H.264 movie the decoder takes has decodable pictures; one it refuses
// at its sequence parameter set (MBAFF, 4:0:0) is imported as a clip, the
// answer and the notice saying why.
TEST(MediaImport, h264_pictures_are_judged_by_the_decoder_at_import) {
    const std::string h264 = "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v libx264 -an ";
    const auto plain = movie("mp4", h264 + "-pix_fmt yuv420p");
    // The two flags turn on interlaced coding of blocks and motion, which the decoder refuses. The
    // gray movie is refused for having no chroma.
    const auto mbaff = movie("mp4", h264 + "-pix_fmt yuv420p -flags +ildct+ilme -x264opts tff=1");
    const auto gray = movie("mp4", h264 + "-pix_fmt gray");
    if (plain.empty() || mbaff.empty() || gray.empty()) GTEST_SKIP() << "ffmpeg cannot make an H.264 movie here";
    {
        Engine engine(new_session("Film", 48000));
        const auto result = import_video_file(engine, plain.string(), bytes_of(plain), 0);
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_TRUE((*result)["video"]["info"]["decodable"].get<bool>());
        EXPECT_TRUE((*result)["video"]["picture_error"].is_null());
        // The picture's own notice is looked up inside the video part. This movie has no sound,
        // and the notice about that stands at the top level of the answer.
        EXPECT_FALSE((*result)["video"].contains("notice"));
    }
    for (const auto& [path, reason] : {std::pair{mbaff, "H.264 High (interlaced (field / MBAFF) coding)"},
                                       std::pair{gray, "H.264 High (chroma_format_idc 0 (only 4:2:0 is implemented))"}}) {
        Engine engine(new_session("Film", 48000));
        test::CapturingLog log;
        const auto result = import_video_file(engine, path.string(), bytes_of(path), 0);
        ASSERT_TRUE(result) << result.error().message();
        const Json& video = (*result)["video"];
        EXPECT_FALSE(video["info"]["decodable"].get<bool>());
        EXPECT_EQ(video["picture_error"], reason);
        const std::string notice =
            path.stem().string() + ": the pictures cannot be shown: " + reason + "; the Video track shows the clip only";
        EXPECT_EQ(video["notice"], notice);
        // Asserted before the first record is read, as an empty log would make the next line read
        // out of bounds. The picture's notice is expected first, ahead of the one about the
        // missing sound.
        ASSERT_FALSE(log.records.empty());
        EXPECT_EQ(log.records[0].message, notice);
        EXPECT_EQ(engine.session()->videos.size(), 1u);
    }
}

// Where a decode's sound begins: its first sample above a tenth of full scale.
std::size_t onset(std::span<const float> samples, std::size_t stride = 1) {
    std::size_t i = 0;
    while (i < samples.size() && std::abs(samples[i]) <= 0.1f) i += stride;
    return i / stride;
}

// A movie whose sound starts after its picture (its sound track's edit list
// begins with an empty edit, as ffmpeg writes for -itsoffset and for a
// remux from MPEG-TS with sound that starts late) stays in step: imported
// as a movie or as audio, its tone begins within 10 ms of where ffmpeg's
// decode, placed by its time stamps, begins it.
TEST(MediaImport, sound_that_starts_after_its_picture_stays_in_step) {
    const std::string picture = "-f lavfi -i color=c=black:s=64x48:r=25:d=1.5 ";
    const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -map 0 -map 1 ";
    // Two ways to get late sound: here the offset of 0.5 s is written straight into the MP4, and
    // below it goes through an MPEG-TS file whose time stamps are then copied into an MP4.
    const auto late = movie("mp4", picture + "-itsoffset 0.5 " + tone + "-c:v libx264 -pix_fmt yuv420p -c:a aac");
    const auto ts = test::cached_peer_file(WAVELARK_ENGINE_MOVIE_CACHE, "ts",
                                           "ffmpeg -hide_banner -loglevel error -nostdin -y " + picture + "-itsoffset 0.1 " +
                                               tone + "-c:v libx264 -pix_fmt yuv420p -c:a aac -f mpegts {out}");
    if (late.empty() || ts.empty()) GTEST_SKIP() << "ffmpeg cannot make an H.264 movie here";
    const auto remux = movie("mp4", "-i '" + ts.string() + "' -c copy");
    ASSERT_FALSE(remux.empty());
    for (const auto& path : {late, remux}) {
        SCOPED_TRACE(path.string());
        // ffmpeg's decode serves as the yardstick. The resample filter starts the output at time
        // zero and fills the gap before the first sound with silence, so an index into the raw
        // floats is a position in time. The format is named outright because the extension is not
        // one ffmpeg would choose it by.
        const auto peer = test::cached_peer_file(WAVELARK_ENGINE_MOVIE_CACHE, "f32",
                                                 "ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + path.string() +
                                                     "' -map 0:a -af aresample=async=1:first_pts=0 -f f32le {out}");
        ASSERT_FALSE(peer.empty());
        const auto raw = bytes_of(peer);
        std::vector<float> theirs(raw.size() / sizeof(float));
        // Copied byte by byte into floats, which avoids reading a byte buffer through a float
        // pointer. A last partial float would be dropped by the division above.
        std::memcpy(theirs.data(), raw.data(), theirs.size() * sizeof(float));
        const std::size_t their_onset = onset(theirs);
        // 4320 samples are 0.09 s at 48 kHz. Without this check, a movie whose sound began at once
        // would pass the comparison and prove nothing about the delay.
        ASSERT_GT(their_onset, 4320u) << "the sound starts at least 0.09 s late";

        Engine engine(new_session("Film", 48000));
        const auto as_movie = import_video_file(engine, path.string(), bytes_of(path), 0);
        ASSERT_TRUE(as_movie) << as_movie.error().message();
        const auto as_audio = import_audio_file(engine, path.filename().string(), bytes_of(path), path.string(), std::nullopt, 0);
        ASSERT_TRUE(as_audio) << as_audio.error().message();
        // Both imports went into the same session, so each answer's own clip and source ids are
        // used to find its sound.
        for (const Json& audio : {(*as_movie)["audio"], *as_audio}) {
            const model::Session& s = *engine.session();
            const auto source = audio["source"].get<std::uint64_t>();
            const model::Clip* clip = nullptr;
            // The answer gives the clip's id and not its place, so the tracks are searched. The
            // pointer found stays good for the rest of the round, as the session is not edited any
            // more.
            for (const model::Track& t : s.tracks)
                for (const model::Clip& c : t.active()->clips)
                    if (c.id == audio["clip"].get<std::uint64_t>()) clip = &c;
            ASSERT_NE(clip, nullptr);
            const auto& content = std::get<model::AudioContent>(clip->content);
            // Sample n of a source sounds at clip start + n - offset. A clip at 24000 with an
            // offset of 1024 and an onset at 1074 is heard from 24050. The delay may thus sit in
            // the clip's start or in the source, and the sum is the same.
            const double ours = static_cast<double>(clip->start) +
                                static_cast<double>(onset(s.audio_map.at(source)->channels[0])) -
                                static_cast<double>(content.offset);
            EXPECT_NEAR(ours, static_cast<double>(their_onset), 480.0) << "10 ms at 48 kHz";
        }
    }
}

// Sound hours after its picture (an empty edit that long) is placed there,
// as a clip that starts that late; the session holds the sound alone, not
// hours of silence before it, and the import is not refused for them.
TEST(MediaImport, sound_hours_after_its_picture_is_placed_there_not_held_as_silence) {
    // The offset of 25200 s is seven hours, or 1,209,600,000 samples at 48 kHz. Held as silence,
    // that alone would be more than 2^30 samples.
    const auto path = movie("mp4", "-f lavfi -i color=c=black:s=64x48:r=25:d=0.2 -itsoffset 25200 -f lavfi -i "
                                   "sine=frequency=440:sample_rate=48000:duration=0.5 -map 0 -map 1 -c:v libx264 "
                                   "-pix_fmt yuv420p -c:a aac");
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make an H.264 movie here";
    Engine engine(new_session("Film", 48000));
    const auto result = import_video_file(engine, path.string(), bytes_of(path), 480);
    ASSERT_TRUE(result) << result.error().message();
    const Json& audio = (*result)["audio"];
    ASSERT_FALSE(audio.is_null()) << (*result)["audio_error"];
    const model::Session& s = *engine.session();
    // The tone is 24000 samples long. The bound of one second leaves room for what the encoder
    // adds around it, but not for the silence before it.
    EXPECT_LT(s.audio_map.at(audio["source"].get<std::uint64_t>())->channels.at(0).size(), std::size_t{48000});
    const model::Clip* clip = nullptr;
    for (const model::Track& t : s.tracks)
        for (const model::Clip& c : t.active()->clips)
            if (c.id == audio["clip"].get<std::uint64_t>()) clip = &c;
    ASSERT_NE(clip, nullptr);
    // The delay counts from the import position of 480, not from the start of the session.
    EXPECT_NEAR(static_cast<double>(clip->start), 480.0 + 25200.0 * 48000.0, 1440.0) << "30 ms at 48 kHz";
}

// Every sound track of a movie is accounted for: the first that decodes is
// imported (AC-3 before AAC gives the AAC sound, not none), and each other
// one is said in the answer and in a notice, with why.
TEST(MediaImport, every_sound_track_of_a_movie_is_accounted_for) {
    // The two tones come in a fixed order through the maps, so the codec options further down
    // settle which sound track comes first in the file.
    const std::string sources = "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -f lavfi -i "
                                "sine=frequency=440:sample_rate=48000:duration=1 -f lavfi -i "
                                "sine=frequency=880:sample_rate=44100:duration=1 -map 0 -map 1 -map 2 -c:v mjpeg "
                                "-pix_fmt yuvj420p ";
    const auto two = movie("mov", sources + "-c:a aac");
    const auto ac3 = movie("mov", sources + "-c:a:0 ac3 -c:a:1 aac");
    if (two.empty() || ac3.empty()) GTEST_SKIP() << "ffmpeg cannot make an MJPEG movie here";
    const std::string taken_first = "only the first sound track that decodes is imported";
    // The number is that of the track left out, counted from 1 among the sound tracks. With two
    // AAC tracks the second is left out as surplus; with AC-3 first, track 1 is left out because
    // it cannot be decoded and the AAC track is taken.
    for (const auto& [path, number] : {std::pair{two, 2u}, std::pair{ac3, 1u}}) {
        SCOPED_TRACE(path.string());
        const std::string name = path.stem().string();
        Engine engine(new_session("Film", 48000));
        test::CapturingLog log;
        const auto result = import_video_file(engine, path.string(), bytes_of(path), 0);
        ASSERT_TRUE(result) << result.error().message();
        ASSERT_FALSE((*result)["audio"].is_null()) << (*result)["audio_error"];
        const Json& left_out = (*result)["audio"]["left_out"];
        ASSERT_EQ(left_out.size(), 1u);
        EXPECT_EQ(left_out[0]["track"], number);
        const std::string reason = left_out[0]["reason"].get<std::string>();
        // The reason depends on why the track was passed over: a track after the one taken gets
        // the fixed sentence, and a track before it gets the decoder's own words.
        if (number == 2) EXPECT_EQ(reason, taken_first);
        else EXPECT_TRUE(reason.starts_with("unsupported audio: the MP4 file holds ") &&
                         reason.ends_with("(ac3) audio, which is not decoded")) << reason;
        const std::string notice = fmt::format("{}: sound track {} was left out: {}", name, number, reason);
        EXPECT_EQ(left_out[0]["notice"], notice);
        EXPECT_EQ(sound_track_left_out_text(name, number, reason), notice);
        EXPECT_EQ(std::count_if(log.records.begin(), log.records.end(), [&](const auto& r) { return r.message == notice; }),
                  1);
        // As audio alone, the same, said with the file's name.
        const auto audio = import_audio_file(engine, path.filename().string(), bytes_of(path), path.string(), std::nullopt, 0);
        ASSERT_TRUE(audio) << audio.error().message();
        EXPECT_EQ((*audio)["left_out"][0]["notice"],
                  fmt::format("{}: sound track {} was left out: {}", path.filename().string(), number, reason));
    }
}

// A cut MP3 or M4A imports what it holds and says so, as a cut WAV or FLAC
// does: shorter than its header says.
TEST(MediaImport, a_cut_mp3_or_m4a_says_it_is_shorter_than_its_header_says) {
    const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 ";
    const auto mp3 = test::cached_peer_file(WAVELARK_ENGINE_MOVIE_CACHE, "mp3",
                                            "ffmpeg -hide_banner -loglevel error -nostdin -y " + tone + "-c:a libmp3lame {out}");
    // The faststart flag moves the header to the front of the file. Without it the header would be
    // in the half that is cut off, and there would be no length left to compare with.
    const auto m4a = test::cached_peer_file(WAVELARK_ENGINE_MOVIE_CACHE, "m4a",
                                            "ffmpeg -hide_banner -loglevel error -nostdin -y " + tone +
                                                "-c:a aac -movflags +faststart {out}");
    if (mp3.empty() || m4a.empty()) GTEST_SKIP() << "ffmpeg cannot make MP3 and AAC files here";
    for (const auto& [path, name] : {std::pair{mp3, "take.mp3"}, std::pair{m4a, "take.m4a"}}) {
        SCOPED_TRACE(name);
        auto bytes = bytes_of(path);
        // The session runs at the tone's own rate, so no rate conversion comes into play.
        Engine engine(new_session("Imp", 44100));
        // The whole file goes first, to show that the notice comes from the cut and not from a
        // length these formats give imprecisely.
        const auto whole = import_audio_file(engine, name, bytes, std::nullopt, std::nullopt, 0);
        ASSERT_TRUE(whole) << whole.error().message();
        EXPECT_FALSE(whole->contains("notice"));
        bytes.resize(bytes.size() / 2);
        test::CapturingLog log;
        const auto cut = import_audio_file(engine, name, bytes, std::nullopt, std::nullopt, 0);
        ASSERT_TRUE(cut) << cut.error().message();
        // A missing notice becomes an empty string, which fails the check below with a readable
        // message where a direct lookup would not.
        const std::string notice = (*cut).value("notice", std::string());
        // How much of the sound survives in half the bytes depends on the encoder, so that number
        // is left open. The full length of 2 s has to come from the header.
        EXPECT_TRUE(notice.starts_with(std::string(name) + ": shorter than its header says (") && notice.ends_with(" of 2 s)"))
            << notice;
        // (A cut M4A also warns where its container ended.)
        EXPECT_EQ(std::count_if(log.records.begin(), log.records.end(), [&](const auto& r) { return r.message == notice; }),
                  1);
    }
}

}  // namespace
}  // namespace wavelark::engine
