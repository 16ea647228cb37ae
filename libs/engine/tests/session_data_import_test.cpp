// `file.import_session_data` from a session file beside WAV files made by sox
// (one at 44.1 kHz, one missing): what is copied, renamed, reused and
// reported, as one undo step; failures change nothing.

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "command_test_support.hpp"
#include "media_fixtures.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/model/session.hpp"
#include "wavelark_paths.hpp"

namespace wavelark::engine {
namespace {

namespace fs = std::filesystem;
using model::ChannelFormat;
using model::TrackKind;

// Runs the import command against a session file written to a temporary folder and checks the
// engine's session afterwards. The fixture writes the other session and its audio first; a test
// then builds a current engine, sends the command through the test helpers and compares names, ids
// and links. Hand-picked ids in the other session are what show that copied records get new ids
// and that links between them follow.
constexpr std::string_view command = "file.import_session_data";

// Builds a record half a second long, to match the WAV files made below: 24000 frames at 48000,
// 22050 at 44100. The name is taken from the path before the path is moved away.
model::Source source(std::uint64_t id, std::string path, std::uint16_t channels, std::uint32_t rate) {
    model::Source s;
    s.id = id;
    s.name = fs::path(path).stem().string();
    s.path = std::move(path);
    s.channels = channels;
    s.frames = rate / 2;
    s.sample_rate = rate;
    return s;
}

// "Other": Vox plays a.wav (48 kHz) and, in a second playlist, b.wav
// (44.1 kHz); Gtr plays gone.wav (no file) and goes to the bus "FX"; then a
// master.
class SessionDataImport : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string sox = "sox -n -b 16 ";
        const fs::path a = test::cached_peer_file(WAVELARK_ENGINE_WAVE_CACHE, "wav", sox + "-c 1 -r 48000 {out} synth 0.5 sine 440");
        const fs::path b = test::cached_peer_file(WAVELARK_ENGINE_WAVE_CACHE, "wav", sox + "-c 2 -r 44100 {out} synth 0.5 sine 330");
        // A skip inside SetUp also keeps the test body from running, so no test goes on without
        // its audio.
        if (a.empty() || b.empty()) GTEST_SKIP() << "sox is missing";
        // The session stores relative paths, so the audio has to lie in this folder next to the
        // session file for the import to find it.
        fs::create_directories(dir / "Audio Files");
        fs::copy_file(a, dir / "Audio Files" / "a.wav");
        fs::copy_file(b, dir / "Audio Files" / "b.wav");

        model::Session s = model::new_session("Other", 48000);
        // The ids written by hand below run from 11 to 23. Starting the counter at 500 keeps ids
        // given to the bus and the tracks clear of them.
        s.next_id = 500;
        s.sources.push_back(source(11, "Audio Files/a.wav", 1, 48000));
        s.sources.push_back(source(12, "Audio Files/b.wav", 2, 44100));
        // No file is copied for this one, yet its record still claims 24000 frames at 48000.
        s.sources.push_back(source(13, "Audio Files/gone.wav", 1, 48000));
        const auto fx = s.ensure_bus("FX", ChannelFormat::stereo());
        const auto vox = s.add_track(TrackKind::Audio, ChannelFormat::mono(), "Vox");
        const auto gtr = s.add_track(TrackKind::Audio, ChannelFormat::mono(), "Gtr");
        s.add_track(TrackKind::Master, ChannelFormat::stereo(), "Master");
        model::Track& v = *s.track_mut(vox);
        v.active()->clips.push_back(model::Clip::make(21, "a", 0, 24000, model::AudioContent{11, 0}));
        v.playlists.push_back(model::Playlist{"Vox.alt", {}});
        v.playlists.back().clips.push_back(model::Clip::make(22, "b", 0, 20000, model::AudioContent{12, 0}));
        model::ClipSettings settings;
        settings.bpm = 90.0;
        // Settings are kept in the session under the clip's id, not inside the clip. When the
        // import gives the clip a new id, the settings must move to that id or they are lost.
        s.set_clip_settings(21, settings);
        model::Track& g = *s.track_mut(gtr);
        g.active()->clips.push_back(model::Clip::make(23, "gone", 0, 1000, model::AudioContent{13, 0}));
        g.mixer.output = model::Route::bus(fx);
        // Nothing in this fixture is given the id 77, and the copy is expected to arrive with no
        // vca at all.
        g.mixer.vca = 77;
        auto text = s.to_json_pretty();
        ASSERT_TRUE(text);
        ASSERT_TRUE(base::write_file(file, *text));
    }

    // "Current": its own Vox and a master.
    static Engine current() {
        model::Session s = model::new_session("Current", 48000);
        s.add_track(TrackKind::Audio, ChannelFormat::mono(), "Vox");
        // The name reads back as "Master 1", which is why the expected lists below use that form.
        s.add_track(TrackKind::Master, ChannelFormat::stereo(), "Master");
        return Engine(std::move(s));
    }

    // Returns the names in track order, so one comparison checks both the renaming and the place
    // where tracks were inserted.
    std::vector<std::string> names(const Engine& e) const {
        std::vector<std::string> out;
        for (const model::Track& t : e.session()->tracks) out.push_back(t.name);
        return out;
    }

    // Must stay declared before `file`, whose initialiser uses it; members are built in
    // declaration order.
    test::TempFolder dir;
    fs::path file = dir / "other.wlark";
};

TEST_F(SessionDataImport, TracksBeforeTheMasterWithTheirSources) {
    Engine e = current();
    const Json r = test::run_ok(e, command, {{"path", file.string()}});
    const model::Session& s = *e.session();
    // With no `tracks` parameter the other master stays behind. Vox becomes "Vox 1" because the
    // name is taken, while Gtr is free and keeps its name.
    EXPECT_EQ(names(e), (std::vector<std::string>{"Vox", "Vox 1", "Gtr", "Master 1"}));
    ASSERT_EQ(r["tracks"].size(), 2u);
    EXPECT_EQ(r["tracks"][0], s.tracks[1].id);
    EXPECT_EQ(r["tracks"][1], s.tracks[2].id);
    EXPECT_EQ(s.edit.selected_tracks, (std::vector<std::uint64_t>{s.tracks[1].id, s.tracks[2].id}));
    // The missing file counts too: its record is copied although there is no audio for it.
    EXPECT_EQ(r["sources"], 3);
    const std::string gone = (dir / "Audio Files/gone.wav").string();
    EXPECT_EQ(r["missing"], Json::array({gone}));

    // Sources in id order: the two decoded ones are held at this rate.
    ASSERT_EQ(s.sources.size(), 3u);
    const model::Source& a = s.sources[0];
    const model::Source& b = s.sources[1];
    const model::Source& c = s.sources[2];
    EXPECT_EQ(a.path, (dir / "Audio Files/a.wav").string());
    // Only sources whose audio was decoded into memory are marked unsaved; the missing one has
    // nothing to save.
    EXPECT_TRUE(a.unsaved && b.unsaved);
    EXPECT_FALSE(c.unsaved);
    EXPECT_EQ(a.frames, 24000u);
    EXPECT_EQ(b.sample_rate, 48000u);
    EXPECT_EQ(b.channels, 2u);
    // The file's 22050 frames at 44100 become 22050 * 48000 / 44100 = 24000 at the session rate.
    // The margin of 2 leaves room for rounding at the ends.
    EXPECT_NEAR(static_cast<double>(b.frames), 24000.0, 2.0);
    // With no file to read, length and rate come from the other session's record.
    EXPECT_EQ(c.frames, 24000u);
    EXPECT_EQ(c.sample_rate, 48000u);
    EXPECT_TRUE(s.audio_map.contains(a.id) && s.audio_map.contains(b.id));
    EXPECT_FALSE(s.audio_map.contains(c.id));

    // Clips of every playlist point at the copies, with new ids and their settings.
    const model::Track& vox = s.tracks[1];
    ASSERT_EQ(vox.playlists.size(), 2u);
    const model::Clip& first = vox.playlists[0].clips[0];
    EXPECT_EQ(std::get<model::AudioContent>(first.content).source, a.id);
    EXPECT_EQ(std::get<model::AudioContent>(vox.playlists[1].clips[0].content).source, b.id);
    EXPECT_NE(first.id, 21u);
    // 90 was stored under clip 21, so finding it here shows the settings were carried over to the
    // new id.
    EXPECT_EQ(s.clip_settings(first.id).bpm, 90.0);
    const model::Track& gtr = s.tracks[2];
    EXPECT_EQ(std::get<model::AudioContent>(gtr.playlists[0].clips[0].content).source, c.id);
    EXPECT_FALSE(gtr.mixer.vca);
    ASSERT_EQ(s.busses.size(), 1u);
    // The current session had no bus, so FX is created and the route is pointed at its id in this
    // session.
    EXPECT_EQ(gtr.mixer.output, model::Route::bus(s.busses[0].id));

    // The health report names the clip whose audio is missing.
    const Json health = test::ok(e, "session.audio_health");
    ASSERT_EQ(health["issue_count"], 1);
    EXPECT_EQ(health["issues"][0]["code"], "unavailable_audio");
    EXPECT_EQ(health["issues"][0]["track"], "Gtr");

    // One undo takes the tracks, sources, bus and audio away.
    test::ok(e, "edit.undo");
    EXPECT_EQ(names(e), (std::vector<std::string>{"Vox", "Master 1"}));
    EXPECT_TRUE(e.session()->sources.empty() && e.session()->busses.empty() && e.session()->audio_map.empty());
}

TEST_F(SessionDataImport, TwiceRenamesAndReusesTheBus) {
    Engine e = current();
    // Names match without regard to case, and the number 3 is passed over without an error. Tracks
    // arrive in the order asked for, Gtr before Vox, not in the file's order.
    const Json first = test::run_ok(e, command, {{"path", file.string()}, {"tracks", {"gtr", 3, "Vox"}}});
    const Json second = test::run_ok(e, command, {{"path", file.string()}, {"tracks", {"Gtr", "Vox"}}});
    EXPECT_EQ(names(e), (std::vector<std::string>{"Vox", "Gtr", "Vox 1", "Gtr 1", "Vox 2", "Master 1"}));
    const model::Session& s = *e.session();
    EXPECT_EQ(s.busses.size(), 1u);
    EXPECT_EQ(s.tracks[1].mixer.output, s.tracks[3].mixer.output);
    // Unlike the bus, sources are not shared between imports: 3 records from each run make 6.
    EXPECT_EQ(s.sources.size(), 6u);
    EXPECT_NE(first["tracks"], second["tracks"]);
    const auto ids = s.all_clip_ids();
    // Clips in every playlist count: a, b and gone, twice over.
    EXPECT_EQ(ids.size(), 6u);
}

TEST_F(SessionDataImport, FailuresChangeNothing) {
    // One engine serves the whole test, so a track left behind by a failed call would show up in
    // the names compared at the end.
    Engine e = current();
    const std::string path = file.string();
    const std::string bad = "bad parameters for `file.import_session_data`: ";
    EXPECT_EQ(test::run_err(e, command, {{"path", "  "}}), bad + "`path` required");
    EXPECT_EQ(test::run_err(e, command, {{"path", 3}}), bad + "`path` required");
    // Vox exists, but one unknown name rejects the whole request.
    EXPECT_EQ(test::run_err(e, command, {{"path", path}, {"tracks", {"Vox", "Nope"}}}),
              bad + "`" + path + "` has no track named `Nope`");
    // An empty list differs from leaving `tracks` out: it selects nothing, where leaving it out
    // takes all but the master.
    EXPECT_EQ(test::run_err(e, command, {{"path", path}, {"tracks", Json::array()}}), bad + "nothing to import");
    const std::string absent = (dir / "absent.wlark").string();
    // Only the path and colon are compared, as the rest of the message is not fixed here.
    EXPECT_TRUE(test::run_err(e, command, {{"path", absent}}).starts_with(absent + ": "));
    const fs::path wav = dir / "Audio Files" / "a.wav";
    EXPECT_TRUE(test::run_err(e, command, {{"path", wav.string()}}).starts_with(wav.string() + ": not a Tovrin Audio session"));
    EXPECT_TRUE(test::run_err(e, command, {{"path", dir.path().string()}}).starts_with(dir.path().string() + ": "));

    // A session holding only a master has nothing to give.
    const fs::path lone = dir / "lone.wlark";
    model::Session only = model::new_session("Lone", 48000);
    only.add_track(TrackKind::Master, ChannelFormat::stereo(), "Master");
    ASSERT_TRUE(base::write_file(lone, *only.to_json_pretty()));
    EXPECT_EQ(test::run_err(e, command, {{"path", lone.string()}}), bad + "nothing to import");
    // ... unless its master is named.
    test::run_ok(e, command, {{"path", lone.string()}, {"tracks", {"MASTER 1"}}});
    EXPECT_EQ(names(e), (std::vector<std::string>{"Vox", "Master 1 1", "Master 1"}));
}

// A clip whose source the other session lacks names no source here (id 0),
// and the instrument's sample is cleared; a video clip brings its movie record
// with a new id, once for both clips.
TEST_F(SessionDataImport, DanglingSourcesAndVideoClips) {
    model::Session o = model::new_session("Odd", 48000);
    // Keeps allocated ids above the hand-written ones, so 98 and 99 really name nothing in this
    // session.
    o.next_id = 900;
    model::VideoSource movie;
    movie.id = 31;
    movie.name = "m.mov";
    movie.path = "Video Files/m.mov";
    o.videos.push_back(movie);
    const auto film = o.add_track(TrackKind::Video, ChannelFormat::mono(), "Film");
    // A reference into the track, so its three clips are added before the next add_track, which
    // could move the track.
    auto& clips = o.track_mut(film)->active()->clips;
    clips.push_back(model::Clip::make(41, "v1", 0, 100, model::VideoContent{31, 0}));
    clips.push_back(model::Clip::make(42, "v2", 200, 100, model::VideoContent{31, 5}));
    clips.push_back(model::Clip::make(43, "lost", 400, 100, model::AudioContent{99, 0}));
    const auto inst = o.add_track(TrackKind::Instrument, ChannelFormat::stereo(), "Sampler");
    model::Insert sampler = model::Insert::make("sampler");
    sampler.sample = 98;
    o.track_mut(inst)->instrument = sampler;
    const fs::path odd = dir / "odd.wlark";
    ASSERT_TRUE(base::write_file(odd, *o.to_json_pretty()));

    Engine e = current();
    {
        model::Session& s = e.session_mut();
        s.next_id = 99;  // so that 99 would name a record of this session
    }
    const Json r = test::run_ok(e, command, {{"path", odd.string()}});
    EXPECT_EQ(r["sources"], 0);
    // The movie file was never written either, yet it is not listed, and neither are the ids 98
    // and 99 that have no record.
    EXPECT_EQ(r["missing"], Json::array());
    const model::Session& s = *e.session();
    ASSERT_EQ(s.videos.size(), 1u);
    EXPECT_NE(s.videos[0].id, 31u);
    EXPECT_EQ(s.videos[0].path, (dir / "Video Files/m.mov").string());
    const model::Track& copy = s.tracks[1];
    ASSERT_EQ(copy.playlists[0].clips.size(), 3u);
    EXPECT_EQ(std::get<model::VideoContent>(copy.playlists[0].clips[0].content).source, s.videos[0].id);
    EXPECT_EQ(std::get<model::VideoContent>(copy.playlists[0].clips[1].content).source, s.videos[0].id);
    // Had 99 been kept, the clip could have pointed at an unrelated record that was given this id
    // during the import.
    EXPECT_EQ(std::get<model::AudioContent>(copy.playlists[0].clips[2].content).source, 0u);
    ASSERT_TRUE(s.tracks[2].instrument);
    // Only the sample link is dropped; the instrument itself is still on the track.
    EXPECT_FALSE(s.tracks[2].instrument->sample);
}

}  // namespace
}  // namespace wavelark::engine
