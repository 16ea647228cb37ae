// The import rows of the file table through the dispatcher.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command_test_support.hpp"
#include "media_fixtures.hpp"
#include "test_rows.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/midi/smf.hpp"
#include "wavelark_paths.hpp"

namespace wavelark::engine {
namespace {

using test::run_err;
using test::run_ok;

// Runs audio, MIDI and video imports through the engine's command dispatcher and checks the
// replies, the error texts and the resulting session. Helpers make the input: XMP text with a
// single marker, a WAV that carries such text, a temporary folder of generated WAVs, and files
// encoded by ffmpeg. Each test builds its own fixture, so nothing carries over between tests; the
// sidecar test also starts further engines over the same folder. Input files have to be on disk
// before the command runs, and where a test looks at a new track's clip, it finds the track by the
// id in the reply.
std::string xmp_with(std::string_view name, std::string_view start, std::string_view duration = "") {
    // With no duration the whole attribute is left out, rather than written with an empty value,
    // so the marker is a plain position without a length.
    const std::string length = duration.empty() ? std::string() : fmt::format(R"( xmpDM:duration="{}")", duration);
    return fmt::format(R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
 <rdf:Description><xmpDM:Tracks><rdf:Bag>
  <rdf:li><rdf:Description xmpDM:trackName="CuePoint Markers" xmpDM:trackType="Cue" xmpDM:frameRate="f48000">
   <xmpDM:markers><rdf:Seq><rdf:li><rdf:Description xmpDM:startTime="{}" xmpDM:name="{}"{}/></rdf:li></rdf:Seq></xmpDM:markers></rdf:Description></rdf:li>
 </rdf:Bag></xmpDM:Tracks></rdf:Description></rdf:RDF></x:xmpmeta>)",
                       start, name, length);
}

// A WAV file with an XMP packet in a "_PMX" chunk after its data.
std::vector<std::uint8_t> wav_with_packet(std::string_view packet) {
    // 4,800 frames at 48 kHz, so a marker at 4800 in the packet sits exactly at the end of the
    // sound.
    std::vector<std::uint8_t> bytes = test::wav_bytes(test::saw(4800, 48000));
    // RIFF sizes are little-endian, so the lowest byte goes first whatever the host's byte order.
    // It overwrites four bytes that must already exist.
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    const std::size_t chunk = bytes.size();
    // The size field goes in as four zeros and is filled in below; `chunk` keeps the offset of the
    // tag, since the insert may move the buffer.
    bytes.insert(bytes.end(), {'_', 'P', 'M', 'X', 0, 0, 0, 0});
    put32(chunk + 4, static_cast<std::uint32_t>(packet.size()));
    bytes.insert(bytes.end(), packet.begin(), packet.end());
    // RIFF chunks are padded to an even length, but the pad byte is not counted in the chunk's own
    // size, which was written before it.
    if (packet.size() % 2) bytes.push_back(0);
    // The RIFF size covers everything after its own eight-byte header, so it can be written only
    // once the packet and its padding are in place.
    put32(4, static_cast<std::uint32_t>(bytes.size() - 8));
    return bytes;
}

// Pairs a temporary folder with an engine on an empty 48 kHz session. Members are destroyed in
// reverse order, so the engine goes before the folder whose files it imported.
struct ImportFixture {
    test::TempFolder folder;
    Engine engine{new_session("Imp", 48000)};

    // Writes a saw at the session's rate and returns the full path as text, ready for a command's
    // JSON. At 48 kHz no conversion takes place, so frame counts in a reply can be compared with
    // `frames` directly.
    std::string wav(std::string_view name, std::size_t frames = 4800) {
        test::write_wav(folder / name, test::saw(frames, 48000));
        return (folder / name).string();
    }
};

// Reads the clip through a const session. The track must exist, since the lookup is not checked
// here; a track without clips makes `at(0)` throw. The reference is good only while the engine
// keeps that session.
const model::Clip& first_clip_on(const Engine& engine, std::uint64_t track) {
    return std::as_const(*engine.session()).track_by_id(track)->active()->clips.at(0);
}

TEST(ImportCommandsAudio, paths_then_path_in_order_and_negative_at) {
    ImportFixture f;
    const std::string a = f.wav("a.wav"), b = f.wav("b.wav", 2400), c = f.wav("c.wav", 1200);
    // The number 5 is skipped without an error, and `path` is taken after the entries of `paths`,
    // which gives the order a, b, c.
    const Json r = run_ok(f.engine, "file.import_audio", Json{{"paths", {a, 5, b}}, {"path", c}, {"at", -500}});
    ASSERT_EQ(r["imported"].size(), 3u);
    const std::vector<std::uint64_t> frames = {4800, 2400, 1200};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r["imported"][i]["frames"], frames[i]);
        const model::Clip& clip = first_clip_on(f.engine, r["imported"][i]["track"].get<std::uint64_t>());
        // The position of -500 is raised to 0, and each file starts there because each has a track
        // of its own.
        EXPECT_EQ(clip.start, 0);
    }
    EXPECT_EQ(f.engine.session()->tracks.size(), 3u);

    // Once the numbers are skipped nothing is left to import, which is reported like a missing
    // argument.
    EXPECT_NE(run_err(f.engine, "file.import_audio", Json{{"paths", {1, 2}}}).find("`path` or `paths` required"),
              std::string::npos);
}

TEST(ImportCommandsAudio, a_failing_file_imports_none) {
    ImportFixture f;
    const std::string a = f.wav("a.wav"), c = f.wav("c.wav");
    // The bad file stands between two good ones, so an importer that added tracks as it went would
    // leave a.wav behind.
    ASSERT_TRUE(base::write_file(f.folder / "b.wav", "not audio at all"));
    run_err(f.engine, "file.import_audio", Json{{"paths", {a, (f.folder / "b.wav").string(), c}}});
    EXPECT_TRUE(f.engine.session()->tracks.empty());
    const std::string missing = (f.folder / "gone.wav").string();
    // `rfind(text, 0) == 0` tests for a prefix: the message has to begin with the full path of the
    // file that could not be read.
    EXPECT_EQ(run_err(f.engine, "file.import_audio", Json{{"paths", {a, missing}}}).rfind(missing + ": ", 0), 0u);
}

TEST(ImportCommandsAudio, a_file_cut_short_imports_what_it_holds_and_says_so) {
    ImportFixture f;
    // 30 s of 44.1 kHz 16-bit stereo declared, 1,000 bytes of samples present.
    std::vector<std::uint8_t> bytes = test::wav_bytes(test::saw(250, 44100, 2));
    const auto data = std::search(bytes.begin(), bytes.end(), std::begin("data"), std::begin("data") + 4);
    ASSERT_NE(data, bytes.end());
    // Four bytes a frame, for two channels of 16 bits: 30 * 44100 * 4 = 5,292,000 bytes.
    const std::uint32_t declared = 30u * 44100u * 4u;
    // The chunk size follows the four-letter tag, lowest byte first. Only this field changes; the
    // samples stay as they were.
    for (int i = 0; i < 4; ++i) data[4 + i] = static_cast<std::uint8_t>(declared >> (8 * i));
    ASSERT_TRUE(base::write_file(f.folder / "cut.wav", std::string(bytes.begin(), bytes.end())));
    const std::string whole = f.wav("whole.wav");

    const Json r = run_ok(f.engine, "file.import_audio", Json{{"paths", {(f.folder / "cut.wav").string(), whole}}});
    ASSERT_EQ(r["imported"].size(), 2u);
    // 250 frames at 44.1 kHz last 0.00567 s, shown as 0.006.
    EXPECT_EQ(r["imported"][0]["notice"], "cut.wav: shorter than its header says (0.006 s of 30 s)");
    // The reply counts frames at the session's rate: 250 * 48000 / 44100 = 272.1, kept as 272.
    EXPECT_EQ(r["imported"][0]["frames"], 272u);  // 250 frames at 48 kHz
    // The notice belongs to a single file, so a complete file in the same command has none.
    EXPECT_FALSE(r["imported"][1].contains("notice"));
    EXPECT_EQ(first_clip_on(f.engine, r["imported"][0]["track"].get<std::uint64_t>()).length, 272);
}

// A file ffmpeg makes from `args`, cached in the build tree; empty when ffmpeg here cannot make it.
std::filesystem::path peer_movie(const std::string& extension, const std::string& args) {
    // `{out}` is passed on as it stands, for the cache helper to replace with the output path;
    // this is plain concatenation, not a format call. `-nostdin` keeps ffmpeg from waiting for
    // input during a test run.
    return test::cached_peer_file(WAVELARK_ENGINE_MOVIE_CACHE, extension,
                                  "ffmpeg -hide_banner -loglevel error -nostdin -y " + args + " {out}");
}

TEST(ImportCommandsAudio, a_movie_imported_as_audio_says_its_picture_was_left_out) {
    const auto movie = peer_movie("mp4",
                                  "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -f lavfi -i "
                                  "sine=frequency=440:sample_rate=48000:duration=1 -c:v libx264 -pix_fmt yuv420p "
                                  "-c:a aac");
    const auto sound = peer_movie("m4a", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -c:a aac");
    // An ffmpeg built without these encoders skips the test instead of failing it.
    if (movie.empty() || sound.empty()) GTEST_SKIP() << "ffmpeg cannot make an H.264 movie or an M4A file here";
    ImportFixture f;
    const std::string wav = f.wav("tone.wav");
    // The log capture has to be in place before the command, because the notice is counted in its
    // records below.
    test::CapturingLog log;
    const Json r = run_ok(f.engine, "file.import_audio", Json{{"paths", {movie.string(), sound.string(), wav}}});
    ASSERT_EQ(r["imported"].size(), 3u);
    EXPECT_EQ(r["imported"][0]["notice"],
              movie.filename().string() + ": the picture was left out; import it with File \u203A Import \u203A Video\u2026");
    // One second is 48,000 frames, but AAC encoding may change the exact length, so only a lower
    // bound is checked.
    EXPECT_GT(r["imported"][0]["frames"], 40000u);
    // A file of sound alone, in the same container or another, has no picture to leave out.
    EXPECT_FALSE(r["imported"][1].contains("notice"));
    EXPECT_FALSE(r["imported"][2].contains("notice"));
    // Only audio was made: no Video track, no video source.
    EXPECT_TRUE(f.engine.session()->videos.empty());
    // The notice is also logged, once for the movie and not at all for the two files of sound.
    EXPECT_EQ(std::ranges::count_if(log.records, [](const auto& r) { return r.message.find("left out") != std::string::npos; }),
              1);
}

TEST(ImportCommandsAudio, files_sent_to_one_track_follow_each_other) {
    ImportFixture f;
    const std::string a = f.wav("a.wav"), b = f.wav("b.wav", 2400);
    const std::uint64_t track =
        f.engine.session_mut().add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Dest");
    // A named `track` outweighs `new_tracks: true`: both files go to Dest and no track is added.
    const Json r = run_ok(f.engine, "file.import_audio",
                          Json{{"paths", {a, b}}, {"track", "Dest"}, {"new_tracks", true}, {"at", 100}});
    ASSERT_EQ(r["imported"].size(), 2u);
    const auto& clips = std::as_const(*f.engine.session()).track_by_id(track)->active()->clips;
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].start, 100);
    // The second clip starts where the first ends: 100 + 4800 = 4900.
    EXPECT_EQ(clips[1].start, 4900);
    EXPECT_EQ(f.engine.session()->tracks.size(), 1u);
}

TEST(ImportCommandsAudio, new_tracks_false_takes_the_first_selected_audio_track) {
    ImportFixture f;
    const std::string a = f.wav("a.wav");
    model::Session& s = f.engine.session_mut();
    const std::uint64_t midi = s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), "Keys");
    const std::uint64_t audio = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Vox");
    // With only a MIDI track selected there is no audio track to fall back on, so the command
    // fails rather than adding a track.
    s.edit.selected_tracks = {midi};
    EXPECT_NE(run_err(f.engine, "file.import_audio", Json{{"path", a}, {"new_tracks", false}})
                  .find("`new_tracks: false` needs `track` or a selected audio track"),
              std::string::npos);
    // The MIDI track comes first in the selection, which shows that the search passes over it to
    // the first audio track.
    f.engine.session_mut().edit.selected_tracks = {midi, audio};
    const Json r = run_ok(f.engine, "file.import_audio", Json{{"path", a}, {"new_tracks", false}});
    EXPECT_EQ(r["imported"][0]["track"], audio);
    EXPECT_EQ(f.engine.session()->tracks.size(), 2u);
}

// Audio sent to a MIDI track is a bad argument, as a move or a paste there
// is, and nothing comes in.
TEST(ImportCommandsAudio, audio_for_a_midi_track_is_refused_as_a_bad_argument) {
    ImportFixture f;
    const std::string a = f.wav("a.wav");
    f.engine.session_mut().add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), "Keys");
    const SessionSnapshot before = f.engine.session();
    // Called directly rather than through `run_err`, because the kind of the error is checked as
    // well as its text.
    const auto result = f.engine.run_command("file.import_audio", Json{{"path", a}, {"track", "Keys"}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, CommandError::Kind::BadParams);
    EXPECT_EQ(result.error().message(), "bad parameters for `file.import_audio`: audio clips go on audio tracks");
    // Comparing with the snapshot taken beforehand covers the whole session, not just its track
    // list.
    EXPECT_EQ(f.engine.session(), before);
}

TEST(ImportCommandsAudio, an_audition_session_in_capitals_is_not_decoded_as_audio) {
    ImportFixture f;
    // The content is a valid WAV, so it would import if the content decided; the extension does,
    // in either case of letters.
    const std::string sesx = f.wav("MIX.SESX");
    const std::string message = run_err(f.engine, "file.import_audio", Json{{"path", sesx}});
    // Read as an Audition session, which a WAV file is not.
    EXPECT_EQ(message.rfind("MIX.SESX: ", 0), 0u) << message;
    EXPECT_TRUE(f.engine.session()->sources.empty());
}

TEST(ImportCommandsMarkers, sidecar_precedence_and_positions) {
    ImportFixture f;
    const std::string a = f.wav("a.wav");
    // Both sidecars exist, and the one named after the full file name, a.wav.xmp, is preferred to
    // a.xmp.
    ASSERT_TRUE(base::write_file(f.folder / "a.wav.xmp", xmp_with("Long", "48000", "24000")));
    ASSERT_TRUE(base::write_file(f.folder / "a.xmp", xmp_with("Stem", "0")));
    run_ok(f.engine, "file.import_audio", Json{{"path", a}, {"at", 480000}});
    ASSERT_EQ(f.engine.session()->markers.size(), 1u);
    EXPECT_EQ(f.engine.session()->markers[0].name, "Long");
    // Marker times count from the start of the clip: 480000 + 48000 = 528000, and the duration of
    // 24000 puts the end at 552000. The marker is kept although the clip is only 4,800 frames
    // long.
    EXPECT_EQ(f.engine.session()->markers[0].start, 528000);
    EXPECT_EQ(f.engine.session()->markers[0].end, 552000);

    // An oversized first sidecar gives way to the second.
    std::string big = xmp_with("Big", "0");
    // Padding with spaces to 9 MiB leaves the marker text whole at the front, so size alone is the
    // reason for passing this sidecar over.
    big.resize(9u << 20, ' ');
    ASSERT_TRUE(base::write_file(f.folder / "a.wav.xmp", big));
    // A new engine, so that the marker from the first import is not counted again.
    Engine second(new_session("Imp", 48000));
    run_ok(second, "file.import_audio", Json{{"path", a}});
    ASSERT_EQ(second.session()->markers.size(), 1u);
    EXPECT_EQ(second.session()->markers[0].name, "Stem");

    // A packet in the file wins over both sidecars.
    const auto own = wav_with_packet(xmp_with("Own", "4800"));
    ASSERT_TRUE(base::write_file(f.folder / "b.wav", std::string(own.begin(), own.end())));
    ASSERT_TRUE(base::write_file(f.folder / "b.wav.xmp", xmp_with("Side", "0")));
    ASSERT_TRUE(base::write_file(f.folder / "b.xmp", xmp_with("Stem", "0")));
    Engine third(new_session("Imp", 48000));
    run_ok(third, "file.import_audio", Json{{"path", (f.folder / "b.wav").string()}});
    ASSERT_EQ(third.session()->markers.size(), 1u);
    EXPECT_EQ(third.session()->markers[0].name, "Own");
    EXPECT_EQ(third.session()->markers[0].start, 4800);
}

TEST(ImportCommandsMidiVideo, tempo_map_follows_the_unlisted_argument) {
    ImportFixture f;
    midi::SmfFile file;
    midi::SmfTrack lead;
    lead.notes = {model::Note{60, 100, 0, 0, 0, 960}};
    file.tracks = {lead};
    // 90 bpm differs from the tempo of a new session, so an imported tempo map shows up as a
    // change.
    file.tempos = {{0, 90.0}};
    auto bytes = midi::smf::write(file);
    ASSERT_TRUE(bytes);
    const std::string path = (f.folder / "song.mid").string();
    ASSERT_TRUE(base::write_file(path, std::string(bytes->begin(), bytes->end())));

    const auto before = test::tempos(f.engine);
    const Json kept = run_ok(f.engine, "file.import_midi", Json{{"path", path}, {"tempo_map", false}});
    EXPECT_EQ(kept["tracks"].size(), 1u);
    EXPECT_EQ(test::tempos(f.engine), before);
    // Only a real `false` turns the tempo map off. The text "no" is not a boolean, so the default
    // applies and the tempo is imported.
    run_ok(f.engine, "file.import_midi", Json{{"path", path}, {"tempo_map", "no"}});
    EXPECT_NE(test::tempos(f.engine), before);
}

TEST(ImportCommandsMidiVideo, required_paths_and_read_errors) {
    ImportFixture f;
    for (const char* name : {"file.import_midi", "file.import_video"}) {
        // A path of the wrong type is reported as if it were missing, in the same words for both
        // commands.
        EXPECT_NE(run_err(f.engine, name, Json{{"path", 3}}).find("`path` required"), std::string::npos) << name;
        const std::string missing = (f.folder / "none.bin").string();
        EXPECT_EQ(run_err(f.engine, name, Json{{"path", missing}}).rfind(missing + ": ", 0), 0u) << name;
    }
}

}  // namespace
}  // namespace wavelark::engine
