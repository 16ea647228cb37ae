// Audition sessions imported into and opened as the engine's session.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command_test_support.hpp"
#include "media_fixtures.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"

namespace wavelark::engine {
namespace {

using test::write_text;

namespace fs = std::filesystem;
using test::run_err;
using test::run_ok;

// A bus named Reverb, a track sending to it and a track whose
// output names a track the file does not have, one clip on take.wav at
// 48000 samples and one of one sample, and a master.
std::string document(std::uint32_t rate) {
    // The rate goes into the sampleRate attribute alone; the clip positions are sample counts that
    // stay the same. So startPoint 48000 is one second in document(48000), but about 1.09 seconds
    // in document(44100). Output ID 100 is the master, 20 is the bus track, and 77 matches no
    // element.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<sesx version="1.9">
  <session appVersion="25.0" appBuild="7" sampleRate=")" +
           std::to_string(rate) + R"(" bitDepth="24" duration="480000" audioChannelType="stereo">
    <name>Fixture</name>
    <tracks>
      <busTrack index="1" id="20">
        <trackParameters><name>Reverb</name></trackParameters>
        <trackAudioParameters audioChannelType="stereo"><trackOutput outputID="100" type="trackID"/></trackAudioParameters>
      </busTrack>
      <audioTrack index="3" id="1">
        <trackParameters><name>Vox</name></trackParameters>
        <trackAudioParameters audioChannelType="mono"><trackOutput outputID="20" type="trackID"/></trackAudioParameters>
        <audioClip id="1" name="Verse" fileID="1" startPoint="48000" endPoint="96000" sourceInPoint="0" sourceOutPoint="48000"/>
        <audioClip id="2" name="Tick" fileID="1" startPoint="200000" endPoint="200001" sourceInPoint="0" sourceOutPoint="1"/>
      </audioTrack>
      <audioTrack index="4" id="2">
        <trackParameters><name>Lost</name></trackParameters>
        <trackAudioParameters audioChannelType="mono"><trackOutput outputID="77" type="trackID"/></trackAudioParameters>
      </audioTrack>
      <masterTrack index="0" id="100"><trackParameters><name>Main</name></trackParameters></masterTrack>
    </tracks>
  </session>
  <files><file id="1" relativePath="take.wav" absolutePath="/nowhere/take.wav"/></files>
</sesx>
)";
}

// A 44100 Hz session with tracks A, B, Master and a bus named "reverb".
Engine host_engine() {
    // The names are picked to collide with the imported file: Vox is spelled the same there, and
    // reverb differs from its Reverb in case alone. The 44100 Hz rate makes document(48000) need
    // conversion, while document(44100) goes in unscaled.
    model::Session session = new_session("Host", 44100);
    session.add_track(model::TrackKind::Audio, model::ChannelFormat{}, "A");
    session.add_track(model::TrackKind::Audio, model::ChannelFormat{}, "Vox");
    session.add_track(model::TrackKind::Master, model::ChannelFormat{}, "Master");
    session.ensure_bus("reverb", model::ChannelFormat{});
    return Engine(std::move(session));
}

bool has_entry(const Engine& e, std::string_view english) {
    // An engine that has not yet produced a report counts as having no entry. The text must match
    // an entry's English wording exactly, so rewording a report line breaks the tests that look
    // for it.
    if (!e.sesx_report) return false;
    for (const auto& x : e.sesx_report->entries)
        if (x.item_en == english) return true;
    return false;
}

TEST(SesxImport, merges_at_the_session_rate_with_unique_names_and_undoes_exactly) {
    test::TempFolder folder;
    // No take.wav is written in this test and the absolute path in the document leads nowhere, so
    // the import has to succeed with its media missing.
    const fs::path sesx = folder / "Song.sesx";
    write_text(sesx, document(48000));
    Engine e = host_engine();
    // The snapshot is kept across the import and serves as the reference for the new track name,
    // the tempo and the exact undo.
    const SessionSnapshot before = e.session();
    const std::uint64_t serial = e.sesx_report_serial;

    // The negative insertion position adds nothing: the first clip is later found at 44100, its
    // plain converted position, not five samples earlier.
    const Json r = run_ok(e, "file.import_sesx", Json{{"path", sesx.string()}, {"at", -5}});
    EXPECT_EQ(r["missing"], Json::array({"take.wav"}));
    const model::Session& s = *e.session();
    // The three tracks are the bus track, Vox and Lost. The bus track thus arrives both as a track
    // and as a bus, while the file's master is left out of the count.
    ASSERT_EQ(r["tracks"].size(), 3u);
    EXPECT_EQ(s.sample_rate, 44100u);
    // A, Vox, then the imported tracks in their order before the master.
    ASSERT_EQ(s.tracks.size(), 6u);
    EXPECT_EQ(s.tracks[0].name, "A");
    // The reply lists the ids in session order. The host's A and Vox hold indices 0 and 1, so the
    // imported tracks sit at 2, 3 and 4, and the host's master moves from 2 to 5.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(s.tracks[2 + i].id, r["tracks"][i].get<std::uint64_t>());
    EXPECT_EQ(s.tracks[5].kind, model::TrackKind::Master);
    const model::Track& vox = s.tracks[3];
    // The expected name is worked out on the session as it was before the import, so the check
    // follows the model's own numbering rule and does not spell out a suffix.
    EXPECT_EQ(vox.name, before->unique_track_name("Vox"));
    EXPECT_NE(vox.name, "Vox");

    // Reverb beside reverb becomes Reverb 2; the send follows it.
    std::vector<std::string> buses;
    for (const model::Bus& b : s.busses) buses.push_back(b.name);
    EXPECT_EQ(buses, (std::vector<std::string>{"reverb", "Reverb 2"}));
    const model::Bus* reverb2 = s.bus_by_name("Reverb 2");
    ASSERT_NE(reverb2, nullptr);
    EXPECT_EQ(vox.mixer.output, model::Route::bus(reverb2->id));
    // An output to a track the file lacks goes to Main.
    EXPECT_EQ(s.tracks[4].mixer.output, model::Route::main());

    // 48000 samples at 48 kHz is 44100 here; one sample stays one sample.
    const auto& clips = vox.active()->clips;
    ASSERT_EQ(clips.size(), 2u);
    // Start and length are both converted: 48000 * 44100 / 48000 = 44100. The one-sample clip
    // would come to 0.91875 of a sample, and a length cut down to 0 would lose the clip.
    EXPECT_EQ(clips[0].start, 44100);
    EXPECT_EQ(clips[0].length, 44100);
    EXPECT_EQ(clips[1].length, 1);
    const auto& audio = std::get<model::AudioContent>(clips[0].content);
    // A source is created even though its file was not found, and it carries the host session's
    // rate, not the 48000 of the document.
    const model::Source& source = s.sources.back();
    EXPECT_EQ(audio.source, source.id);
    EXPECT_EQ(source.sample_rate, 44100u);
    EXPECT_EQ(s.tempo, before->tempo);

    // The serial goes up by one for the import, which lets an observer tell a new report from one
    // it has already seen.
    EXPECT_EQ(e.sesx_report_serial, serial + 1);
    EXPECT_TRUE(has_entry(e, "The imported session's master is not merged (this session's master is used)"));
    EXPECT_TRUE(has_entry(e, "Media file not found"));

    ASSERT_FALSE(e.undo_stack().empty());
    EXPECT_EQ(e.undo_stack().back().title, "Audition Session...");
    ASSERT_TRUE(e.run_command("edit.undo", Json::object()).has_value());
    // The dereferenced sessions are compared by value, so a leftover bus, source or track from the
    // import would fail here.
    EXPECT_TRUE(*e.session() == *before);
    // The pending report stays after undo.
    EXPECT_TRUE(e.sesx_report.has_value());
}

TEST(SesxImport, finds_media_beside_the_file_and_imports_twice_with_new_ids) {
    test::TempFolder folder;
    const fs::path sesx = folder / "Song.sesx";
    write_text(sesx, document(44100));
    // The file sits beside the session file, where relativePath finds it. Its 48000 samples just
    // cover the first clip's sourceOutPoint.
    test::write_wav(folder / "take.wav", test::saw(48000, 44100));
    Engine e = host_engine();

    const Json first = run_ok(e, "file.import_sesx", Json{{"path", sesx.string()}, {"at", 1000}});
    EXPECT_EQ(first["missing"], Json::array());
    const Json second = run_ok(e, "file.import_sesx", Json{{"path", sesx.string()}});
    EXPECT_NE(first["tracks"], second["tracks"]);

    const model::Session& s = *e.session();
    // Index 1 is Vox, because the bus track comes first in the document and so takes index 0 in
    // the reply.
    const model::Track* vox = s.track_by_id(first["tracks"][1].get<std::uint64_t>());
    ASSERT_NE(vox, nullptr);
    const model::Clip& clip = vox->active()->clips[0];
    // The document and the host share the 44100 Hz rate, so the start is not scaled and `at` is
    // simply added: 48000 + 1000 = 49000.
    EXPECT_EQ(clip.start, 48000 + 1000);
    const auto& audio = std::get<model::AudioContent>(clip.content);
    // Having a source is not enough, since missing media gets one too; an entry in the audio map
    // shows that the samples were loaded.
    EXPECT_TRUE(s.audio_map.contains(audio.source));
    std::vector<std::string> buses;
    for (const model::Bus& b : s.busses) buses.push_back(b.name);
    // The second import finds both reverb and Reverb 2 taken and moves on to 3. It makes its own
    // bus and does not join the one from the first import.
    EXPECT_EQ(buses, (std::vector<std::string>{"reverb", "Reverb 2", "Reverb 3"}));
}

TEST(SesxImport, failures_change_nothing) {
    test::TempFolder folder;
    // This is well-formed XML with the wrong root element, so the refusal comes from the content
    // and not from the XML syntax.
    write_text(folder / "bad.sesx", "<notsesx/>");
    Engine e = host_engine();
    const SessionSnapshot before = e.session();
    struct Case {
        Json args;
        std::string message;
    };
    // The cases go from no path, through a path that is not a string and a file that does not
    // exist, to a file that is no session. For the last two, the expected text stops after the
    // file name and colon, leaving the reason open.
    const std::vector<Case> cases = {
        {Json::object(), "`path` required"},
        {Json{{"path", 3}}, "`path` required"},
        {Json{{"path", (folder / "none.sesx").string()}}, (folder / "none.sesx").string() + ": "},
        {Json{{"path", (folder / "bad.sesx").string()}}, "bad.sesx: "},
    };
    for (const Case& c : cases) {
        const std::string err = run_err(e, "file.import_sesx", c.args);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    // The cases share one engine, so a single check at the end catches a change left by any of
    // them. The snapshots are compared without dereferencing them, unlike the comparison after
    // undo in the merge test.
    EXPECT_TRUE(e.session() == before);
    EXPECT_TRUE(e.undo_stack().empty());
    EXPECT_FALSE(e.sesx_report.has_value());
}

TEST(SesxImport, audio_import_sends_sesx_paths_here) {
    test::TempFolder folder;
    // The upper-case extension checks that the audio import recognises session files whatever the
    // case of their suffix.
    const fs::path sesx = folder / "Song.SESX";
    write_text(sesx, document(44100));
    Engine e = host_engine();
    const Json r = run_ok(e, "file.import_audio", Json{{"paths", {sesx.string(), sesx.string()}}});
    // The same path given twice is imported twice, not merged into one: there are two results,
    // each with its own tracks, and the report serial counts both.
    ASSERT_EQ(r["imported"].size(), 2u);
    EXPECT_EQ(r["imported"][1]["tracks"].size(), 3u);
    EXPECT_EQ(e.sesx_report_serial, 2u);
}

TEST(SesxImport, open_installs_without_a_path_and_keeps_its_rate) {
    test::TempFolder folder;
    fs::create_directories(folder / "Audition");
    fs::create_directories(folder / "media");
    const fs::path sesx = folder / "Audition" / "Song.SESX";
    write_text(sesx, document(44100));
    // At its own rate; long enough for the clips once at 44100 Hz.
    test::write_wav(folder / "media" / "take.wav", test::saw(96000, 48000));
    Engine e = host_engine();
    // A path is set beforehand so that the test can see the open clear it. If it stayed, a later
    // save would go to host.wlark.
    e.path = folder / "host.wlark";

    // Without the media folder the file is missing; with it, found.
    const Json missing = run_ok(e, "session.open", Json{{"path", sesx.string()}}, false);
    EXPECT_EQ(missing["missing"], Json::array({"take.wav"}));
    EXPECT_FALSE(e.path.has_value());
    EXPECT_EQ(e.session()->sample_rate, 44100u);
    // The session folder is set to where the Audition file lies even though the session has no
    // path of its own, which is why the plain save below asks for Save As.
    EXPECT_EQ(e.session()->session_folder, sesx.parent_path());
    EXPECT_TRUE(e.undo_stack().empty());
    EXPECT_NE(run_err(e, "session.save", Json::object()).find("Save As"), std::string::npos);

    const Json found = run_ok(
        e, "session.open", Json{{"path", sesx.string()}, {"media_dir", (folder / "media").string()}}, false);
    EXPECT_EQ(found["missing"], Json::array());
    EXPECT_EQ(e.sesx_report_serial, 2u);
    const model::Session& s = *e.session();
    ASSERT_FALSE(s.sources.empty());
    ASSERT_TRUE(s.audio_map.contains(s.sources[0].id));
    EXPECT_EQ(s.sample_rate, 44100u);
    // The file holds 96000 samples at 48000 Hz, which is two seconds; at the session's 44100 Hz
    // that makes 88200. The audio is converted to the session and the session's rate stays.
    EXPECT_EQ(s.audio_map.find(s.sources[0].id)->second->channels[0].size(), 88200u);
}

TEST(SesxImport, open_refuses_a_file_over_32_mib_and_keeps_the_session) {
    test::TempFolder folder;
    // Spaces after the root element keep the XML well formed, so size is the one thing that
    // separates the two files: 33554432 bytes is exactly 32 MiB, and the other has one byte more.
    const std::string text = document(44100);
    // Padding after the root element: the largest file allowed is read.
    const fs::path fits = folder / "fits.sesx";
    write_text(fits, text + std::string(33554432 - text.size(), ' '));
    const fs::path big = folder / "big.sesx";
    write_text(big, text + std::string(33554433 - text.size(), ' '));
    // Checks that the fixture really is one byte over the limit; a file written short would be
    // accepted and the refusal below would test nothing.
    ASSERT_EQ(fs::file_size(big), 33554433u);

    Engine e = host_engine();
    const SessionSnapshot before = e.session();
    e.path = folder / "host.wlark";
    const std::string err = run_err(e, "session.open", Json{{"path", big.string()}});
    EXPECT_NE(err.find(big.string() + ": file too large for an Audition session"), std::string::npos) << err;
    EXPECT_TRUE(e.session() == before);
    // The refusal must come before the engine gives up its current state, so the path set above is
    // still there along with the session.
    EXPECT_EQ(e.path, folder / "host.wlark");
    EXPECT_FALSE(e.sesx_report.has_value());

    // The file of exactly the limit opens in the same engine, so the limit is inclusive, and this
    // successful open does clear the path.
    run_ok(e, "session.open", Json{{"path", fits.string()}}, false);
    EXPECT_FALSE(e.path.has_value());
}

}  // namespace
}  // namespace wavelark::engine
