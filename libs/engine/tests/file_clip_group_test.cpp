// Clip group files written and read through the dispatcher.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command_test_support.hpp"
#include "media_fixtures.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/model/clip_group.hpp"
#include "wavelark/model/clip_ops.hpp"

namespace wavelark::engine {
namespace {

namespace fs = std::filesystem;
using test::run_err;
using test::run_ok;

// Exports clips from one session to a group file, imports that file into another session and
// checks positions, media and refusals. GroupFixture supplies the exporting session, and run_ok
// and run_err send the commands to an engine. The export test parses the written file with
// model::read_group_file, while the import test runs the same export first and then loads it at
// twice the sample rate. The refusal test needs no export: it writes hand-built headers, so it can
// hold contents the exporter would not produce. The accessor here does no bounds check, so callers
// must know that the track index exists.
const model::Playlist& clips_of(const Engine& e, std::size_t index) {
    return *std::as_const(*e.session()).tracks[index].active();
}

// Three tracks; the first and third hold clips playing one mono source.
struct GroupFixture {
    test::TempFolder folder;
    Engine engine{new_session("Grp", 48000)};
    std::uint64_t source = 0;
    // Ids in the order the clips were added, not in track or time order: index 0 starts at 5000,
    // index 1 at 9000 and index 2 at 7000 on track One.
    std::vector<std::uint64_t> clips;

    GroupFixture() {
        model::Session& s = engine.session_mut();
        source = add_audio_source(s, "Kick", test::saw(48000, 48000), std::nullopt, model::FileFormat::Wav);
        const std::uint64_t t1 = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "One");
        s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Two");
        const std::uint64_t t3 = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Three");
        const auto add = [&](std::uint64_t track, std::int64_t start, std::int64_t offset) {
            model::Clip clip = model::Clip::make(s.alloc_id(), "Kick", start, 1000, model::AudioContent{source, offset});
            clip.fade_in.len = 600;
            // The id has to be recorded before the clip is moved away on the next line.
            clips.push_back(clip.id);
            model::clear_under_clip(s, track, std::move(clip));
        };
        add(t3, 5000, 10);
        add(t3, 9000, 20);
        add(t1, 7000, 30);
        s.set_clip_settings(clips[1], model::ClipSettings{{}, true, std::nullopt, 2.0});
    }
};

TEST(ClipGroupFilesExport, lanes_audio_and_header) {
    GroupFixture f;
    // The path has no extension; the export adds .wlgrp to the file but reports the path as it was
    // given.
    const std::string path = (f.folder / "beat").string();
    const Json r = run_ok(f.engine, "file.export_clip_groups", Json{{"path", path}, {"clips", f.clips}}, false);
    EXPECT_EQ(r, (Json{{"path", path}, {"clips", 3}}));

    const auto text = base::read_file_text(path + ".wlgrp");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rfind("{\n  \"format\": \"wavelark.clipgroup\",\n  \"version\": 1,", 0), 0u);
    EXPECT_EQ(text->back(), '}');
    const auto group = model::read_group_file(*text);
    ASSERT_TRUE(group) << group.error();
    // The group runs from the earliest start to the latest end: 5000 to 9000 + 1000, so 5000
    // samples. Starts are stored relative to 5000, which puts the clip at 7000 at 2000.
    EXPECT_EQ(group->length, 5000);
    // Track Two holds none of the clips and gets no lane.
    ASSERT_EQ(group->lanes.size(), 2u);
    ASSERT_EQ(group->lanes[0].size(), 1u);
    EXPECT_EQ(group->lanes[0][0].start, 2000);  // track One comes first
    ASSERT_EQ(group->lanes[1].size(), 2u);
    EXPECT_EQ(group->lanes[1][0].start, 0);
    EXPECT_EQ(group->lanes[1][1].start, 4000);
    ASSERT_EQ(group->audio.size(), 1u);  // one file for the three clips
    const std::string wav = "beat Audio/Kick_" + std::to_string(f.source) + ".wav";
    EXPECT_EQ(group->audio.at(f.source), wav);
    EXPECT_TRUE(fs::is_regular_file(f.folder / wav));
    ASSERT_EQ(group->qel_clip_settings.size(), 1u);
    EXPECT_TRUE(group->qel_clip_settings.at(f.clips[1]).bypass);

    EXPECT_NE(run_err(f.engine, "file.export_clip_groups", Json{{"path", path}, {"clips", {999}}}).find("no clips to export"),
              std::string::npos);
}

TEST(ClipGroupFilesImport, rate_scaling_targets_selection_and_group) {
    GroupFixture f;
    const std::string path = (f.folder / "beat.wlgrp").string();
    run_ok(f.engine, "file.export_clip_groups", Json{{"path", path}, {"clips", f.clips}}, false);

    Engine target(new_session("Into", 96000));
    model::Session& s = target.session_mut();
    s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "A");
    // The import starts on this last track, so the first lane lands on B and the second, with no
    // track left below, gets a new one named "Clip Group".
    const std::uint64_t last = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "B");
    const Json r = run_ok(target, "file.import_clip_groups", Json{{"path", path}, {"track", last}, {"at", 100}});
    ASSERT_EQ(r["clips"].size(), 3u);
    const model::Session& after = *target.session();
    ASSERT_EQ(after.tracks.size(), 3u);
    EXPECT_EQ(after.tracks[2].name, "Clip Group");
    EXPECT_EQ(after.edit.selected_clips, r["clips"].get<std::vector<std::uint64_t>>());

    const model::Clip& lone = clips_of(target, 1).clips.at(0);
    // Group positions double from 48000 to 96000 Hz, while `at` already counts target samples: 100
    // + 2000 * 2 = 4100. Length and source offset double too, and the fade keeps its stored 600.
    EXPECT_EQ(lone.start, 4100);
    EXPECT_EQ(lone.length, 2000);
    EXPECT_EQ(std::get<model::AudioContent>(lone.content).offset, 60);
    EXPECT_EQ(lone.fade_in.len, 600);
    const auto& pair = clips_of(target, 2).clips;
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair[0].start, 100);
    EXPECT_EQ(pair[1].start, 8100);
    EXPECT_EQ(std::get<model::AudioContent>(pair[1].content).offset, 40);
    // One distinct value means that the three clips agree, but three empty optionals would agree
    // as well, hence the has_value check that follows.
    std::set<std::optional<std::uint64_t>> groups = {lone.group, pair[0].group, pair[1].group};
    EXPECT_EQ(groups.size(), 1u);
    EXPECT_TRUE(lone.group.has_value());
    // The bypass was stored under the old id of the clip at 9000, so the import has to carry it
    // over to that clip's new id.
    EXPECT_TRUE(after.clip_settings(pair[1].id).bypass);
    ASSERT_EQ(after.sources.size(), 1u);
    EXPECT_EQ(after.sources[0].frames, 96000u);
}

// A header of `clips` MIDI clips in one lane, with the given audio entries.
std::string header(std::size_t clips, std::map<std::uint64_t, std::string> audio = {},
                   std::string format = "wavelark.clipgroup") {
    model::GroupFile group;
    group.format = std::move(format);
    // The import of 10000 clips at the end succeeds with this version, so the 7 is not what gets
    // the other headers refused.
    group.version = 7;
    group.sample_rate = 48000;
    group.lanes.emplace_back();
    for (std::size_t i = 0; i < clips; ++i)
        group.lanes[0].push_back(model::Clip::make(i + 1, "m", static_cast<std::int64_t>(i) * 10, 10, model::MidiContent{}));
    group.audio = std::move(audio);
    return model::write_group_file(group);
}

TEST(ClipGroupFilesImport, refusals_leave_the_session_alone) {
    test::TempFolder folder;
    Engine engine(new_session("Into", 48000));
    // Each call overwrites the same g.wlgrp, so the returned arguments must be used before the
    // next call.
    const auto file = [&](const std::string& text) {
        const std::string path = (folder / "g.wlgrp").string();
        EXPECT_TRUE(base::write_file(path, text));
        return Json{{"path", path}};
    };
    struct Case {
        std::string text;
        std::string message;
    };
    // Messages are matched as substrings, since some go on with further detail. The `a..b.wav`
    // case shows that two dots are refused even inside a plain file name.
    const std::vector<Case> cases = {
        {header(1, {}, "other"), "not a Tovrin Audio clip group file"},
        {"{\"format\": \"wavelark.clipgroup\"}", "not a clip group file: "},
        {header(10001), "clip group file has too many clips"},
        {header(1, {{1, "../x.wav"}}), "audio path escapes the group folder: ../x.wav"},
        {header(1, {{1, "/tmp/x.wav"}}), "audio path escapes the group folder: /tmp/x.wav"},
        {header(1, {{1, "a..b.wav"}}), "audio path escapes the group folder: a..b.wav"},
        {header(1, {{1, "missing.wav"}}), "missing.wav: "},
    };
    for (const Case& c : cases)
        EXPECT_NE(run_err(engine, "file.import_clip_groups", file(c.text)).find(c.message), std::string::npos)
            << c.message;

    // Video clips are dropped; the lane's MIDI clip stays.
    model::GroupFile mixed;
    mixed.format = "wavelark.clipgroup";
    mixed.sample_rate = 48000;
    mixed.lanes = {{model::Clip::make(1, "v", 0, 10, model::VideoContent{5, 0}),
                    model::Clip::make(2, "m", 20, 10, model::MidiContent{})}};
    // A separate engine keeps this successful import out of `engine`, which must still be empty
    // for the last check.
    Engine other(new_session("Into", 48000));
    const Json kept = run_ok(other, "file.import_clip_groups", file(model::write_group_file(mixed)));
    EXPECT_EQ(kept["clips"].size(), 1u);
    EXPECT_EQ(other.session()->tracks[0].kind, model::TrackKind::Midi);

    // 10000 clips are allowed, a MIDI lane becomes a MIDI track.
    const Json r = run_ok(engine, "file.import_clip_groups", file(header(10000)));
    EXPECT_EQ(r["clips"].size(), 10000u);
    // The only track comes from this import, so the refused files before it added none.
    ASSERT_EQ(engine.session()->tracks.size(), 1u);
    EXPECT_EQ(engine.session()->tracks[0].kind, model::TrackKind::Midi);
}

}  // namespace
}  // namespace wavelark::engine
