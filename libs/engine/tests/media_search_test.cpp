// The media search and `qel.relink_media` on a real engine.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command_test_support.hpp"
#include "media_fixtures.hpp"
#include "wavelark/audio_io/encode.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/media_search.hpp"
#include "wavelark/engine/session_setup.hpp"

namespace wavelark::engine {
namespace {

namespace fs = std::filesystem;
using test::run_err;
using test::run_ok;

// A session whose sources have no audio: (saved path, frames, channels).
struct Missing {
    // The stem also becomes the source name, so "/nowhere/take1.wav" gives a source named "take1".
    std::string path;
    std::uint64_t frames = 4800;
    std::uint16_t channels = 1;
};

// Fills in what a saved session knows about each source but puts no audio in the session, so every
// source counts as missing until a relink loads it. Ids come from the session's own allocator and
// stay distinct.
Engine engine_missing(const std::vector<Missing>& sources) {
    model::Session session = new_session("Gone", 48000);
    for (const Missing& m : sources) {
        model::Source s;
        s.id = session.alloc_id();
        s.name = fs::path(m.path).stem().string();
        s.path = m.path;
        s.frames = m.frames;
        s.channels = m.channels;
        s.sample_rate = 48000;
        session.sources.push_back(s);
    }
    return Engine(std::move(session));
}

// Draws an id from the session but does not add the source to it; the caller must push the result,
// and the order of pushing decides the index used later.
model::Source unloaded(model::Session& s) {
    model::Source source;
    source.id = s.alloc_id();
    source.name = "x";
    return source;
}

// Parent folders are made first, so a test can name a nested path directly. The file is at 48000
// Hz, the rate of the sessions here, so frame counts compare without conversion.
void write_at(const fs::path& path, std::size_t frames, std::size_t channels = 1) {
    fs::create_directories(path.parent_path());
    test::write_wav(path, test::saw(frames, 48000, channels));
}

// Finds a report entry by its exact English text, or gives null when there is no report or no such
// entry. The pointer leads into the engine's report, so look it up again after a command that may
// rewrite the report.
const ImportReportEntry* entry(const Engine& e, std::string_view english) {
    if (!e.sesx_report) return nullptr;
    for (const auto& x : e.sesx_report->entries)
        if (x.item_en == english) return &x;
    return nullptr;
}

TEST(MediaSearchRelink, availability_and_arguments) {
    Engine none = engine_missing({});
    EXPECT_NE(run_err(none, "qel.relink_media", Json{{"dir", "/tmp"}}).find("no media is missing"), std::string::npos);
    // One source must be missing here, otherwise the command would refuse for that reason and the
    // argument check would not show.
    Engine some = engine_missing({{"/nowhere/a.wav"}});
    EXPECT_NE(run_err(some, "qel.relink_media", Json{{"dir", 4}}).find("`dir` required"), std::string::npos);
}

TEST(MediaSearchRelink, two_of_three_found_by_name_and_undo) {
    test::TempFolder folder;
    // Differs from the saved name in case and lies in a subfolder, so a match shows that the
    // search ignores case and descends.
    write_at(folder / "deep" / "TAKE1.WAV", 4800);
    write_at(folder / "b.wav", 4800, 2);
    Engine e = engine_missing({{"/nowhere/take1.wav"}, {"/nowhere/b.wav", 4800, 2}, {"/nowhere/c.wav"}});
    // Read before the command, since the check below is that one relink raises the counter by
    // exactly one.
    const std::uint64_t serial = e.sesx_report_serial;
    const Json r = run_ok(e, "qel.relink_media", Json{{"dir", folder.path().string()}});
    EXPECT_EQ(r, (Json{{"found", 2}, {"missing", {"c.wav"}}}));
    EXPECT_EQ(e.sesx_report_serial, serial + 1);
    ASSERT_TRUE(e.sesx_report);
    EXPECT_EQ(e.sesx_report->media_files, 3u);
    EXPECT_EQ(e.sesx_report->media_found, 2u);
    const auto* found = entry(e, "Media found by file name, somewhere other than where Audition saved it");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->details.size(), 2u);
    // The helper sets no session folder, so the path is kept in full, with the spelling found on
    // disk.
    EXPECT_EQ(e.session()->sources[0].path, (folder / "deep" / "TAKE1.WAV").string());
    EXPECT_EQ(e.session()->sources[1].channels, 2u);

    // A second relink with an empty folder keeps the found entry and replaces
    // the not-found one.
    test::TempFolder empty;
    // Only c.wav is still missing now, so "found" counts this run alone: 0, not the 2 of the run
    // before.
    const Json again = run_ok(e, "qel.relink_media", Json{{"dir", empty.path().string()}});
    EXPECT_EQ(again, (Json{{"found", 0}, {"missing", {"c.wav"}}}));
    ASSERT_NE(entry(e, "Media file not found"), nullptr);
    EXPECT_EQ(entry(e, "Media file not found")->count, 1u);
    EXPECT_NE(entry(e, "Media found by file name, somewhere other than where Audition saved it"), nullptr);
}

TEST(MediaSearchRelink, length_tolerance_and_refusal_entry) {
    test::TempFolder folder;
    // The saved length is 480000 frames. A file 960 frames short (479040, or 20 ms less at 48000
    // Hz) is still accepted; one frame fewer, 479039, is refused.
    write_at(folder / "a" / "ten.wav", 480000 - 960);
    write_at(folder / "b" / "short.wav", 480000 - 961);
    Engine e = engine_missing({{"/nowhere/ten.wav", 480000}, {"/nowhere/short.wav", 480000}});
    const Json r = run_ok(e, "qel.relink_media", Json{{"dir", folder.path().string()}});
    EXPECT_EQ(r, (Json{{"found", 1}, {"missing", {"short.wav"}}}));
    const auto* refused = entry(e, "A file with the same name is too short or has too few channels: not used");
    ASSERT_NE(refused, nullptr);
    ASSERT_EQ(refused->details.size(), 1u);
    // The refused file is listed by its full path, while the command's "missing" list carries only
    // the file name.
    EXPECT_EQ(refused->details[0], (folder / "b" / "short.wav").string());
}

// A file found at another rate comes in at the session's: the next save
// writes it at that rate, so the session opens again with nothing changed.
TEST(MediaSearchRelink, a_file_at_another_rate_is_written_at_the_sessions_by_the_next_save) {
    test::TempFolder folder;
    fs::create_directories(folder / "media");
    // 44100 frames at 44100 Hz last one second, which becomes the 48000 frames the source expects
    // at the session's rate.
    test::write_wav(folder / "media" / "slow.wav", test::saw(44100, 44100, 1));
    Engine e = engine_missing({{"/nowhere/slow.wav", 48000}});
    // Saving first gives the session a folder, which is why the relinked path below is relative to
    // it.
    run_ok(e, "session.save_as", Json{{"path", (folder / "Song").string()}}, false);
    EXPECT_EQ(run_ok(e, "qel.relink_media", Json{{"dir", (folder / "media").string()}})["found"], 1);
    EXPECT_EQ(e.session()->sources[0].path, "media/slow.wav");
    // The audio in memory now differs in rate from the file on disk. This mark goes with the next
    // save writing a new file under "Audio Files" and pointing the source there.
    EXPECT_TRUE(e.session()->sources[0].unsaved);
    run_ok(e, "session.save", Json::object(), false);
    EXPECT_EQ(e.session()->sources[0].path, "Audio Files/slow.wav");
    // A second engine shares no memory with the first, so an empty "missing" list shows that the
    // written file and its stored path suffice.
    Engine reader(model::Session{});
    const Json opened = run_ok(reader, "session.open", Json{{"path", (folder / "Song.wlark").string()}}, false);
    EXPECT_EQ(opened, (Json{{"missing", Json::array()}, {"name", "Song"}, {"tracks", 0}}));
}

TEST(MediaSearchFind, depth_channels_and_stem_fallback) {
    test::TempFolder folder;
    fs::path five = folder.path(), six;
    // Builds d0/d1/d2/d3/d4. The search reaches a file five folders down, but not one in d5, a
    // level deeper.
    for (int i = 0; i < 5; ++i) five /= "d" + std::to_string(i);
    six = five / "d5";
    write_at(five / "five.wav", 4800);
    write_at(six / "six.wav", 4800);
    write_at(folder / "mono.wav", 4800, 1);
    audio_io::EncodeSettings flac;
    flac.format = audio_io::FileFormat::Flac;
    auto flac_bytes = audio_io::encode_audio(test::saw(4800, 48000), flac);
    ASSERT_TRUE(flac_bytes);
    ASSERT_TRUE(base::write_file(folder / "take1.flac", std::string(flac_bytes->begin(), flac_bytes->end())));
    // take2 exists both as a FLAC at the top and as a WAV in a subfolder. The exact name wins over
    // the same stem with another extension, even though it lies deeper.
    write_at(folder / "x" / "take2.wav", 4800);
    ASSERT_TRUE(base::write_file(folder / "take2.flac", std::string(flac_bytes->begin(), flac_bytes->end())));

    model::Session s = new_session("S", 48000);
    for (int i = 0; i < 5; ++i) s.sources.push_back(unloaded(s));
    // Each ref is tied to its source by id and ends with the expected frames and channels.
    // mono.wav asks for 2 channels while its file has 1, so it must stay unloaded.
    const std::vector<MediaRef> refs = {
        {"five.wav", "", "", s.sources[0].id, 4800, 1}, {"six.wav", "", "", s.sources[1].id, 4800, 1},
        {"mono.wav", "", "", s.sources[2].id, 4800, 2}, {"take1.wav", "", "", s.sources[3].id, 4800, 1},
        {"take2.wav", "", "", s.sources[4].id, 4800, 1}};
    ImportReport report;
    // The same folder is given twice, yet the count below stays at 3: five, take1 and take2.
    const std::vector<fs::path> folders = {folder.path(), folder.path()};
    find_sesx_media(s, refs, std::nullopt, folders, report);
    EXPECT_TRUE(s.audio_map.contains(s.sources[0].id));
    EXPECT_FALSE(s.audio_map.contains(s.sources[1].id));
    EXPECT_FALSE(s.audio_map.contains(s.sources[2].id));
    EXPECT_TRUE(s.audio_map.contains(s.sources[3].id));
    EXPECT_EQ(s.sources[3].format, model::FileFormat::Flac);
    EXPECT_EQ(s.sources[4].path, (folder / "x" / "take2.wav").string());
    EXPECT_EQ(report.media_found, 3u);
}

TEST(MediaSearchFind, saved_paths_first_and_network_paths_skipped) {
    test::TempFolder folder;
    write_at(folder / "here.wav", 4800);
    model::Session s = new_session("S", 48000);
    s.sources.push_back(unloaded(s));
    s.sources.push_back(unloaded(s));
    const std::vector<MediaRef> refs = {{"here.wav", (folder / "here.wav").string(), "", s.sources[0].id, 4800, 1},
                                        {"share.wav", "//server/share/share.wav", "", s.sources[1].id, 10, 1}};
    ImportReport report;
    // With no search folders, a source can load only from its saved path. The folder passed here
    // shortens that path to "here.wav".
    find_sesx_media(s, refs, folder.path(), {}, report);
    EXPECT_TRUE(s.audio_map.contains(s.sources[0].id));
    EXPECT_EQ(s.sources[0].path, "here.wav");
    EXPECT_FALSE(s.audio_map.contains(s.sources[1].id));
    // A file loaded from its saved path adds no entry, so the network one is alone in the report.
    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(report.entries[0].item_en, "Media file not found");
    EXPECT_EQ(report.entries[0].details, std::vector<std::string>{"share.wav"});
}

TEST(MediaSearchRelink, thirteen_missing_names_and_a_relative_path_in_the_media_folder) {
    test::TempFolder media;
    write_at(media / "Audio" / "kept.wav", 4800);
    std::vector<Missing> sources = {{"Audio/kept.wav"}};
    for (int i = 0; i < 13; ++i) sources.push_back({"/nowhere/n" + std::to_string(i) + ".wav"});
    Engine e = engine_missing(sources);
    // The relative path "Audio/kept.wav" resolves against this folder. The folder given to the
    // command is empty, so the file can only come from here.
    e.session_mut().session_folder = media.path();
    test::TempFolder empty;
    const Json r = run_ok(e, "qel.relink_media", Json{{"dir", empty.path().string()}});
    EXPECT_EQ(r["found"], 1);
    // The reply stops at 12 names, n0 to n11, while the report entry further down still counts all
    // 13.
    EXPECT_EQ(r["missing"].size(), 12u);
    EXPECT_EQ(r["missing"][11], "n11.wav");
    ASSERT_NE(entry(e, "Media file not found"), nullptr);
    EXPECT_EQ(entry(e, "Media file not found")->count, 13u);
    EXPECT_EQ(entry(e, "Media found by file name, somewhere other than where Audition saved it"), nullptr);
    EXPECT_EQ(e.session()->sources[0].path, "Audio/kept.wav");
}

TEST(MediaSearchFind, a_refusal_is_dropped_when_the_name_was_loaded_elsewhere) {
    test::TempFolder folder;
    // 100 frames fall far short of the 4800 expected, so this one is refused and b/k.wav is loaded
    // instead. The single entry left at the end shows that the refusal went once the name was
    // loaded.
    write_at(folder / "a" / "k.wav", 100);
    write_at(folder / "b" / "k.wav", 4800);
    model::Session s = new_session("S", 48000);
    s.sources.push_back(unloaded(s));
    const std::vector<MediaRef> refs = {{"k.wav", "", "", s.sources[0].id, 4800, 1}};
    ImportReport report;
    const std::vector<fs::path> folders = {folder.path()};
    find_sesx_media(s, refs, std::nullopt, folders, report);
    EXPECT_EQ(s.sources[0].path, (folder / "b" / "k.wav").string());
    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(report.entries[0].item_en, "Media found by file name, somewhere other than where Audition saved it");
}

TEST(MediaSearchFind, names_and_extensions) {
    EXPECT_EQ(lowercase_extension("a/Take.WAV"), "wav");
    // A leading dot starts no extension, so "..", ".hidden" and a name without a dot all give
    // nullopt rather than an empty string.
    EXPECT_EQ(lowercase_extension("a/.."), std::nullopt);
    EXPECT_EQ(lowercase_extension("a/.hidden"), std::nullopt);
    EXPECT_EQ(lowercase_extension("a/none"), std::nullopt);
    EXPECT_EQ(lowercase_stem("Take1.WAV"), "take1");
    // Backslashes turn into slashes and the folder prefix is cut off; a path outside the folder,
    // as below, stays whole.
    EXPECT_EQ(media_display_path("/m/sub\\x.wav", fs::path("/m")), "sub/x.wav");
    EXPECT_EQ(media_display_path("/other/x.wav", fs::path("/m")), "/other/x.wav");
}

}  // namespace
}  // namespace wavelark::engine
