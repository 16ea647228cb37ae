// Session save, backups, load, autosave and the session file commands, all
// in temporary folders.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../cmd/families.hpp"
#include "media_fixtures.hpp"
#include "test_rows.hpp"
#include "wavelark/audio_io/decode.hpp"
#include "wavelark/audio_io/wav.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/autosave.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/offline_render.hpp"
#include "wavelark/engine/session_io.hpp"
#include "wavelark/engine/session_setup.hpp"

namespace wavelark::engine {
namespace {

using test::TempFolder;

namespace fs = std::filesystem;

audio_io::AudioBuffer ramp_audio(std::size_t frames, float step, std::uint32_t rate = 48000, std::size_t channels = 1) {
    audio_io::AudioBuffer buffer;
    buffer.sample_rate = rate;
    buffer.channels.assign(channels, std::vector<float>(frames));
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < frames; ++i) buffer.channels[c][i] = step * static_cast<float>((i + c) % 50) - 0.5f;
    return buffer;
}

void put_clip(model::Session& session, std::uint64_t track_id, std::uint64_t source, std::int64_t start) {
    model::Track* track = session.track_by_id(track_id);
    const std::uint64_t id = session.alloc_id();
    track->playlists.at(track->active_playlist)
        .clips.push_back(model::Clip::make(id, "clip", start, 1000, model::AudioContent{source, 0}));
}

// A session with one track and one in-memory source named `source_name`.
model::Session session_with_audio(std::string_view name, std::string_view source_name, float step) {
    model::Session s = new_session(name, 48000);
    const auto track = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Vox");
    const auto source = add_audio_source(s, source_name, ramp_audio(2000, step), std::nullopt, model::FileFormat::Wav);
    put_clip(s, track, source, 0);
    return s;
}

std::string file_text(const fs::path& path) {
    auto text = base::read_file_text(path);
    return text ? *text : std::string("<unreadable>");
}

std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Engine file_engine(model::Session session = new_session("Untitled", 48000)) {
    return Engine(std::move(session), file_commands());
}

// ---- path rules ---------------------------------------------------------------------

TEST(SessionPath, ExtensionRule) {
    TempFolder dir;
    fs::create_directory(dir / "Mix");
    std::ofstream(dir / "Plain") << "x";
    struct Case {
        fs::path given, expected;
    };
    const Case cases[] = {
        {dir / "Song", dir / "Song.wlark"},          {dir / "Mix.json", dir / "Mix.json"},
        {dir / "Mix", dir / "Mix.wlark"},            {dir / "Plain", dir / "Plain"},
        {dir / ".hidden", dir / ".hidden.wlark"},    {dir / "a.b.c", dir / "a.b.c"},
    };
    for (const Case& c : cases) EXPECT_EQ(session_path_with_extension(c.given), c.expected) << c.given;
    EXPECT_EQ(temporary_session_path(dir / "Song.wlark"), dir / "Song.wlark.tmp");
    EXPECT_EQ(temporary_session_path(dir / "Mix.json"), dir / "Mix.wlark.tmp");
}

TEST(SessionPath, NumberedFileIndex) {
    EXPECT_EQ(numbered_file_index("Song backup 3.wlark", "Song backup ", ".wlark"), 3u);
    EXPECT_EQ(numbered_file_index("Song backup x.wlark", "Song backup ", ".wlark"), std::nullopt);
    EXPECT_EQ(numbered_file_index("Song backup 99999999999.wlark", "Song backup ", ".wlark"), std::nullopt);
    EXPECT_EQ(numbered_file_index("Song backup .wlark", "Song backup ", ".wlark"), std::nullopt);
    EXPECT_EQ(numbered_file_index("Song backup +3.wlark", "Song backup ", ".wlark"), std::nullopt);
}

// ---- backups ------------------------------------------------------------------------------

std::vector<std::uint32_t> sorted_backups(const fs::path& folder, std::string_view prefix, std::string_view suffix) {
    auto numbers = used_file_numbers(folder / "Backups", prefix, suffix);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

TEST(SessionSave, TwelveChangedSavesKeepTheTenNewestBackups) {
    TempFolder dir;
    model::Session s = new_session("Song", 48000);
    ASSERT_TRUE(save_session_files(s, dir / "Song", false));  // nothing to back up yet
    EXPECT_TRUE(sorted_backups(dir.path(), "Song backup ", ".wlark").empty());

    std::string previous = file_text(dir / "Song.wlark");
    for (int i = 1; i <= 12; ++i) {
        s.comments = "version " + std::to_string(i);
        ASSERT_TRUE(save_session_files(s, dir / "Song", false));
        // Each backup is the version the save replaced.
        EXPECT_EQ(file_text(dir / "Backups" / ("Song backup " + std::to_string(i) + ".wlark")), previous);
        previous = file_text(dir / "Song.wlark");
    }
    const std::vector<std::uint32_t> expected = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(sorted_backups(dir.path(), "Song backup ", ".wlark"), expected);

    // An unchanged save adds none.
    ASSERT_TRUE(save_session_files(s, dir / "Song", false));
    EXPECT_EQ(sorted_backups(dir.path(), "Song backup ", ".wlark"), expected);
    EXPECT_FALSE(fs::exists(dir / "Song.wlark.tmp"));
}

// The backup compares size, then content: a change that keeps the size is
// still a change.
TEST(SessionSave, ChangeOfTheSameSizeIsBackedUp) {
    TempFolder dir;
    model::Session s = new_session("Song", 48000);
    s.comments = "version a";
    ASSERT_TRUE(save_session_files(s, dir / "Song", false));
    const std::string first = file_text(dir / "Song.wlark");
    s.comments = "version b";
    ASSERT_TRUE(save_session_files(s, dir / "Song", false));
    EXPECT_EQ(file_text(dir / "Song.wlark").size(), first.size());
    EXPECT_EQ(file_text(dir / "Backups" / "Song backup 1.wlark"), first);
    ASSERT_TRUE(save_session_files(s, dir / "Song", false));
    EXPECT_FALSE(fs::exists(dir / "Backups" / "Song backup 2.wlark"));
    // A document beyond one read piece, changed in its last bytes only.
    s.comments.assign(3 << 20, 'x');
    ASSERT_TRUE(save_session_files(s, dir / "Song", false));
    s.comments.back() = 'y';
    ASSERT_TRUE(save_session_files(s, dir / "Song", false));
    EXPECT_TRUE(fs::exists(dir / "Backups" / "Song backup 3.wlark"));
    ASSERT_TRUE(save_session_files(s, dir / "Song", false));
    EXPECT_FALSE(fs::exists(dir / "Backups" / "Song backup 4.wlark"));
    EXPECT_EQ(file_text(dir / "Song.wlark"), *save_session_files(s, dir / "Song", false)->session.to_json_pretty());
}

TEST(SessionSave, BackupsKeepTheDocumentsExtensionAndAutosavesMakeNone) {
    TempFolder dir;
    model::Session s = new_session("Mix", 48000);
    ASSERT_TRUE(save_session_files(s, dir / "Mix.json", false));
    s.comments = "changed";
    ASSERT_TRUE(save_session_files(s, dir / "Mix.json", false));
    EXPECT_TRUE(fs::exists(dir / "Backups" / "Mix backup 1.json"));
    s.comments = "changed again";
    ASSERT_TRUE(save_session_files(s, dir / "Mix.json", true));
    EXPECT_FALSE(fs::exists(dir / "Backups" / "Mix backup 2.json"));
}

TEST(SessionSave, BackupFailureIsLoggedAndTheSaveGoesOn) {
    TempFolder dir;
    model::Session s = new_session("Song", 48000);
    ASSERT_TRUE(save_session_files(s, dir / "Song", false));
    std::ofstream(dir / "Backups") << "a file where the folder should be";
    test::CapturingLog log;
    s.comments = "changed";
    ASSERT_TRUE(save_session_files(s, dir / "Song", false));
    EXPECT_NE(file_text(dir / "Song.wlark").find("changed"), std::string::npos);
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].target, "wavelark_engine::io");
    EXPECT_TRUE(log.records[0].message.starts_with("no backup of " + (dir / "Song.wlark").string() + ": "));
}

// The file behind a name, to tell two names of one file from two files.
std::pair<dev_t, ino_t> file_id(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {0, 0};
    return {st.st_dev, st.st_ino};
}

// At most ten backups, each a version of its own.
void expect_backup_rule(const fs::path& dir, std::string_view what) {
    const std::vector<std::uint32_t> numbers = sorted_backups(dir, "Song backup ", ".wlark");
    EXPECT_LE(numbers.size(), 10u) << what;
    std::set<std::pair<dev_t, ino_t>> files;
    for (const std::uint32_t n : numbers)
        files.insert(file_id(dir / "Backups" / fmt::format("Song backup {}.wlark", n)));
    EXPECT_EQ(files.size(), numbers.size()) << what << ": two backups are one file";
}

// What a save ended by a kill between the steps of the backup rotation may
// leave (and what the save after such a kill made before this was mended):
// the next save leaves at most ten backups, one file per version, and keeps
// the document it replaces.
TEST(SessionSave, EveryInterruptedBackupRotationEndsInTenDistinctBackups) {
    struct Case {
        std::string_view left;
        std::vector<std::uint32_t> numbers;
        // Backups that are one file; 0 stands for the session file itself.
        std::vector<std::vector<std::uint32_t>> shared;
        std::vector<std::uint32_t> expected;
    };
    const Case cases[] = {
        {"a kill after the link, before the old backups went and before the rename",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {{0, 11}}, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"a kill after the link, before the rename", {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {{0, 11}},
         {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"the next save linked the same document again", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {{10, 11}},
         {3, 4, 5, 6, 7, 8, 9, 11, 12}},
        {"eleven, two pairs of them one file", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {{4, 5}, {0, 10, 11}},
         {2, 3, 5, 6, 7, 8, 9, 11}},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        model::Session s = new_session("Song", 48000);
        s.comments = "the document on disk";
        ASSERT_TRUE(save_session_files(s, dir / "Song", true));
        const fs::path target = dir / "Song.wlark";
        const std::string old_document = file_text(target);
        fs::create_directories(dir / "Backups");
        const auto backup = [&](std::uint32_t n) { return dir / "Backups" / fmt::format("Song backup {}.wlark", n); };
        for (const std::uint32_t n : c.numbers) std::ofstream(backup(n)) << "version " << n;
        for (const auto& group : c.shared) {
            const fs::path first = group.front() == 0 ? target : backup(group.front());
            for (std::size_t i = 1; i < group.size(); ++i) {
                const fs::path other = group[i] == 0 ? target : backup(group[i]);
                fs::remove(other);
                fs::create_hard_link(first, other);
            }
        }

        s.comments = "the new document";
        ASSERT_TRUE(save_session_files(s, dir / "Song", false)) << c.left;
        EXPECT_EQ(sorted_backups(dir.path(), "Song backup ", ".wlark"), c.expected) << c.left;
        expect_backup_rule(dir.path(), c.left);
        const std::uint32_t newest = c.expected.back();
        EXPECT_EQ(file_text(backup(newest)), old_document) << c.left;
        // And so on from there.
        for (int i = 0; i < 12; ++i) {
            s.comments = fmt::format("later {}", i);
            ASSERT_TRUE(save_session_files(s, dir / "Song", false));
            expect_backup_rule(dir.path(), c.left);
        }
        const std::vector<std::uint32_t> numbers = sorted_backups(dir.path(), "Song backup ", ".wlark");
        ASSERT_EQ(numbers.size(), 10u) << c.left;
        EXPECT_EQ(numbers.back() - numbers.front(), 9u) << c.left;
    }
}

// Killed at any instant of saves that each make a backup, the folder holds
// at most ten backups, each a file of its own, and the next save keeps it so.
TEST(SessionSave, KilledDuringBackupRotationsNeverLeavesElevenOrTwoNamesOfOneFile) {
    TempFolder dir;
    model::Session s = new_session("Song", 48000);
    ASSERT_TRUE(save_session_files(s, dir / "Song", false));
    std::mt19937 random(20240612);
    for (int round = 0; round < 60; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            model::Session changing = s;
            for (int v = round * 100000;; ++v) {
                changing.comments = std::to_string(v);
                (void)save_session_files(changing, dir / "Song", false);
            }
        }
        usleep(std::uniform_int_distribution<int>(0, 30000)(random));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        expect_backup_rule(dir.path(), fmt::format("after kill {}", round));
        fs::remove(dir / "Song.wlark.tmp");
    }
    s.comments = "after the kills";
    ASSERT_TRUE(save_session_files(s, dir / "Song", false));
    expect_backup_rule(dir.path(), "the save after the kills");
    EXPECT_EQ(sorted_backups(dir.path(), "Song backup ", ".wlark").size(), 10u);
}

// A name up to the 255 bytes a file name may have saves, with its temporary
// file and its backups named within the limit, and its backup opens.
TEST(SessionSave, ALongNameSavesWithItsTemporaryFileAndBackups) {
    TempFolder dir;
    std::string stem;
    for (int i = 0; i < 83; ++i) stem += "\u0e01";  // 249 bytes: Song.wlark at 255
    const fs::path target = dir / (stem + ".wlark");
    ASSERT_EQ(target.filename().string().size(), 255u);
    EXPECT_LE(temporary_session_path(target).filename().string().size(), 255u);
    model::Session s = session_with_audio(stem, "Kick", 0.01f);
    auto first = save_session_files(s, target, false);
    ASSERT_TRUE(first) << first.error().message();
    s = first->session;
    for (int i = 0; i < 2; ++i) {
        s.comments = fmt::format("version {}", i);
        auto saved = save_session_files(s, target, false);
        ASSERT_TRUE(saved) << saved.error().message();
    }
    const std::vector<std::string> backups = folder_names(dir / "Backups");
    ASSERT_EQ(backups.size(), 2u);
    for (const std::string& name : backups) {
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(base::is_valid_utf8(name));
    }
    // Another long name that begins alike has backups of its own.
    std::string other = stem.substr(0, stem.size() - 3) + "\u0e02";
    for (int i = 0; i < 2; ++i) {
        s.comments = fmt::format("other {}", i);
        ASSERT_TRUE(save_session_files(s, dir / (other + ".wlark"), false));
    }
    EXPECT_EQ(folder_names(dir / "Backups").size(), 3u);
    Engine reader = file_engine();
    auto missing = open_session_file(reader, dir / "Backups" / backups.front());
    ASSERT_TRUE(missing) << missing.error().message();
    EXPECT_TRUE(missing->empty());
    EXPECT_FALSE(fs::exists(temporary_session_path(target)));
}

// The folder the user typed is named when it cannot be made, not the
// "Audio Files" inside it.
TEST(SessionSave, AFolderThatCannotBeMadeIsNamedAsTyped) {
    TempFolder dir;
    std::ofstream(dir / "Plain") << "a file, not a folder";
    Engine engine = file_engine(session_with_audio("Song", "Kick", 0.01f));
    const fs::path typed = dir / "Plain" / "Sessions";
    auto saved = engine.run_command("session.save_as", {{"path", (typed / "Song").string()}});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, CommandError::Kind::Io);
    EXPECT_TRUE(saved.error().message().starts_with(typed.string() + ": ")) << saved.error().message();
    EXPECT_EQ(saved.error().message().find("Audio Files"), std::string::npos) << saved.error().message();
}

// ---- failed writes keep the old file ----------------------------------------------------------

TEST(SessionSave, TemporaryNameTakenByAFolderLeavesTheOldFile) {
    TempFolder dir;
    Engine engine = file_engine(session_with_audio("Song", "Kick", 0.01f));
    ASSERT_TRUE(engine.run_command("session.save_as", {{"path", (dir / "Song").string()}}));
    const std::string before = file_text(dir / "Song.wlark");
    fs::create_directories(dir / "Song.wlark.tmp" / "inside");

    engine.session_mut().comments = "new text";
    auto saved = engine.run_command("session.save", Json::object());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, CommandError::Kind::Io);
    EXPECT_TRUE(saved.error().message().starts_with((dir / "Song.wlark").string() + ": "));
    EXPECT_EQ(file_text(dir / "Song.wlark"), before);
    Engine reader = file_engine();
    EXPECT_TRUE(reader.run_command("session.open", {{"path", (dir / "Song.wlark").string()}}));
    EXPECT_TRUE(engine.has_unsaved_changes());
}

// A real write error: the child process may not grow any file past a limit
// smaller than the new document.
TEST(SessionSave, LeftoverTemporaryLinkChangesNothingElse) {
    TempFolder dir;
    std::ofstream(dir / "precious.txt") << "precious";
    for (const bool symbolic : {true, false}) {
        const fs::path temp = dir / "Song.wlark.tmp";
        if (symbolic) {
            fs::create_symlink(dir / "precious.txt", temp);
        } else {
            fs::create_hard_link(dir / "precious.txt", temp);
        }
        auto written = write_file_atomically(temp, dir / "Song.wlark", "document");
        ASSERT_TRUE(written) << written.error().message();
        EXPECT_EQ(file_text(dir / "precious.txt"), "precious") << symbolic;
        EXPECT_EQ(file_text(dir / "Song.wlark"), "document");
        EXPECT_FALSE(fs::is_symlink(dir / "Song.wlark"));
        EXPECT_FALSE(fs::exists(temp));
    }
}

TEST(SessionSave, WriteErrorLeavesTheOldFileWholeAndNoTemporary) {
    TempFolder dir;
    model::Session small = new_session("Song", 48000);
    ASSERT_TRUE(save_session_files(small, dir / "Song", false));
    const std::string before = file_text(dir / "Song.wlark");

    model::Session big = small;
    big.comments.assign(1 << 20, 'x');
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{.rlim_cur = 64 * 1024, .rlim_max = 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        auto saved = save_session_files(big, dir / "Song", false);
        const bool names_target =
            !saved && saved.error().message().starts_with((dir / "Song.wlark").string() + ": ");
        _exit(names_target ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(file_text(dir / "Song.wlark"), before);
    EXPECT_FALSE(fs::exists(dir / "Song.wlark.tmp"));
    EXPECT_TRUE(model::Session::from_json(file_text(dir / "Song.wlark")));
}

// The file on disk is always the old or the new session, whenever the
// saving process dies.
TEST(SessionSave, KilledDuringSaveLeavesOldOrNewNeverTorn) {
    TempFolder dir;
    model::Session a = new_session("Song", 48000);
    for (int t = 0; t < 100; ++t) {
        const auto track = a.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
        for (int c = 0; c < 40; ++c) put_clip(a, track, 1, c * 2000);
    }
    model::Session b = a;
    b.comments = "second version";
    const fs::path target = dir / "Song.wlark";
    ASSERT_TRUE(save_session_files(b, target, true));
    const std::string text_b = file_text(target);
    ASSERT_TRUE(save_session_files(a, target, true));
    const std::string text_a = file_text(target);
    ASSERT_GT(text_a.size(), 1u << 20);

    std::mt19937 random(12345);
    for (int round = 0; round < 6; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) (void)save_session_files(i % 2 ? a : b, target, true);
        }
        usleep(std::uniform_int_distribution<int>(2000, 60000)(random));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string on_disk = file_text(target);
        EXPECT_TRUE(on_disk == text_a || on_disk == text_b) << "round " << round << ": " << on_disk.size() << " bytes";
        fs::remove(dir / "Song.wlark.tmp");
    }
}

// ---- audio held in memory ------------------------------------------------------------------

TEST(SessionSave, InMemoryAudioGoesToAudioFilesOnceAndIsShared) {
    TempFolder dir;
    model::Session s = session_with_audio("Song", "Kick", 0.01f);
    const auto same = add_audio_source(s, "Kick", ramp_audio(2000, 0.01f), std::nullopt, model::FileFormat::Wav);
    const auto other = add_audio_source(s, "Kick", ramp_audio(2000, 0.02f), std::nullopt, model::FileFormat::Aiff);

    auto saved = save_session_files(s, dir / "Song", false);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(saved->audio_files_written, 2u);
    ASSERT_EQ(saved->session.sources.size(), 3u);
    EXPECT_EQ(saved->session.sources[0].path, "Audio Files/Kick.wav");
    EXPECT_EQ(saved->session.sources[1].path, "Audio Files/Kick.wav");
    EXPECT_EQ(saved->session.sources[2].path, "Audio Files/Kick_01.wav");
    EXPECT_EQ(saved->session.sources[2].format, model::FileFormat::Wav);
    for (const model::Source& source : saved->session.sources) EXPECT_FALSE(source.unsaved);
    EXPECT_EQ(saved->session.name, "Song");
    EXPECT_EQ(saved->session.session_folder, dir.path());
    // The given session is untouched.
    EXPECT_TRUE(s.sources[0].unsaved);
    EXPECT_EQ(s.sources[0].path, "Audio Files/Kick.wav");

    // 32-bit float WAV.
    auto wav = base::read_file_bytes(dir / "Audio Files" / "Kick_01.wav");
    ASSERT_TRUE(wav);
    const audio_io::ParseOutcome parsed = audio_io::parse_wav(*wav);
    const auto* pcm = parsed.pcm();
    ASSERT_NE(pcm, nullptr);
    EXPECT_TRUE(pcm->layout.is_float);
    EXPECT_EQ(pcm->layout.bytes_per_sample, 4u);

    auto again = save_session_files(saved->session, dir / "Song", false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->audio_files_written, 0u);
    EXPECT_EQ(again->session.sources, saved->session.sources);
    (void)same;
    (void)other;
}

TEST(SessionSave, SaveAsElsewhereCopiesAudioAndMissingSourcesPointBack) {
    TempFolder dir;
    model::Session s = session_with_audio("Song", "Kick", 0.01f);
    model::Source lost;
    lost.id = s.alloc_id();
    lost.name = "Lost";
    lost.path = "Audio Files/Lost.wav";
    s.sources.push_back(lost);
    auto first = save_session_files(s, dir / "A" / "Song", false);
    ASSERT_TRUE(first);
    auto second = save_session_files(first->session, dir / "B" / "Song", false);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->audio_files_written, 1u);
    EXPECT_TRUE(fs::exists(dir / "B" / "Audio Files" / "Kick.wav"));
    EXPECT_EQ(second->session.sources[0].path, "Audio Files/Kick.wav");
    EXPECT_EQ(fs::path(second->session.sources[1].path), dir / "A" / "Audio Files" / "Lost.wav");
}

TEST(SessionSave, DuplicatesAreJudgedByThePathsBeforeTheSave) {
    // A source that is rewritten onto an existing file's path does not make
    // the source that already named that file a duplicate.
    TempFolder dir;
    model::Session s = new_session("Song", 48000);
    const auto kick = add_audio_source(s, "Kick", ramp_audio(2000, 0.01f), std::nullopt, model::FileFormat::Wav);
    const auto snare = add_audio_source(s, "Snare", ramp_audio(2000, 0.02f), std::nullopt, model::FileFormat::Wav);
    audio_io::AudioBuffer kick_audio{.channels = s.audio_map.at(kick)->channels, .sample_rate = 48000};
    auto kick_wav = audio_io::encode_wav(kick_audio, {.bits = 32, .float_samples = true, .keep_float_range = true});
    ASSERT_TRUE(kick_wav);
    fs::create_directories(dir / "Audio Files");
    ASSERT_TRUE(base::write_file(dir / "Audio Files" / "Kick.wav",
                                 std::string_view(reinterpret_cast<const char*>(kick_wav->data()), kick_wav->size())));
    s.session_folder = dir.path();
    s.sources[0].path = "gone.wav";
    s.sources[0].unsaved = false;
    s.sources[1].path = "Audio Files/Kick.wav";
    s.sources[1].unsaved = false;

    auto saved = save_session_files(s, dir / "Song", false);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(saved->audio_files_written, 0u);
    EXPECT_EQ(saved->session.sources[0].path, "Audio Files/Kick.wav");
    EXPECT_EQ(saved->session.sources[1].path, "Audio Files/Kick.wav");
    EXPECT_FALSE(fs::exists(dir / "Audio Files" / "Snare.wav"));
    (void)snare;
}

// ---- loading ---------------------------------------------------------------------------------

TEST(SessionOpen, SaveThenOpenGivesAnEqualSession) {
    TempFolder dir;
    model::Session s = session_with_audio("Song", "Kick", 0.01f);
    add_audio_source(s, "Snare", ramp_audio(3000, 0.03f, 48000, 2), std::nullopt, model::FileFormat::Wav);
    s.add_marker("Verse", model::MarkerKind::Marker, 4800, 4800);
    s.comments = "notes";
    Engine engine = file_engine(s);
    auto saved = engine.run_command("session.save_as", {{"path", (dir / "Song").string()}});
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ((*saved)["path"], (dir / "Song.wlark").string());
    EXPECT_EQ((*saved)["audio_files_written"], 2);
    EXPECT_FALSE(engine.has_unsaved_changes());
    EXPECT_EQ(engine.path, dir / "Song.wlark");

    Engine reader = file_engine();
    auto opened = reader.run_command("session.open", {{"path", (dir / "Song.wlark").string()}});
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(*opened, (Json{{"missing", Json::array()}, {"name", "Song"}, {"tracks", 1}}));
    EXPECT_TRUE(*reader.session() == *engine.session());
    EXPECT_FALSE(reader.has_unsaved_changes());
    EXPECT_TRUE(reader.undo_stack().empty());
}

TEST(SessionOpen, NewerFormatVersionIsRefused) {
    TempFolder dir;
    ASSERT_TRUE(save_session_files(new_session("Song", 48000), dir / "Song", false));
    Json document = Json::parse(file_text(dir / "Song.wlark"));
    document["format_version"] = 2;
    std::ofstream(dir / "Song.wlark", std::ios::trunc) << document.dump();
    Engine engine = file_engine();
    auto opened = engine.run_command("session.open", {{"path", (dir / "Song.wlark").string()}});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, CommandError::Kind::Io);
    EXPECT_EQ(opened.error().message(), "session file version 2 is newer than this Tovrin Audio supports");
    EXPECT_FALSE(engine.path);
}

TEST(SessionOpen, UnreadableFileNamesThePath) {
    TempFolder dir;
    Engine engine = file_engine();
    auto opened = open_session_file(engine, dir / "none.wlark");
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().message().starts_with((dir / "none.wlark").string() + ": "));
}

TEST(SessionOpen, MissingMediaAndMovedMoviesAndRateConversion) {
    TempFolder dir;
    model::Session s = new_session("Song", 48000);
    // A 44.1 kHz file comes in at 48 kHz.
    auto wav = audio_io::encode_wav(ramp_audio(44100, 0.01f, 44100), {.bits = 16});
    ASSERT_TRUE(wav);
    fs::create_directories(dir / "media");
    std::ofstream(dir / "media" / "slow.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav->data()), static_cast<std::streamsize>(wav->size()));
    std::ofstream(dir / "broken.wav") << "not audio";
    fs::create_directories(dir / "Video Files");
    std::ofstream(dir / "Video Files" / "film.mp4") << "movie";

    auto source = [&](std::string path) {
        model::Source out;
        out.id = s.alloc_id();
        out.name = path;
        out.path = std::move(path);
        s.sources.push_back(out);
        return out.id;
    };
    const auto slow = source("media/slow.wav");
    source("gone.wav");
    source("broken.wav");
    source("/dev/zero");  // never ends: not read at all
    auto video = [&](std::string name, std::string path) {
        model::VideoSource out;
        out.id = s.alloc_id();
        out.name = std::move(name);
        out.path = std::move(path);
        s.videos.push_back(out);
    };
    video("film", "/elsewhere/film.mp4");
    video("lost", "lost.mp4");
    ASSERT_TRUE(base::write_file(dir / "Song.wlark", *s.to_json_pretty()));

    test::CapturingLog log;
    Engine engine = file_engine();
    auto missing = open_session_file(engine, dir / "Song.wlark");
    ASSERT_TRUE(missing) << missing.error().message();
    ASSERT_EQ(missing->size(), 4u);
    EXPECT_EQ((*missing)[0], (dir / "gone.wav").string());
    EXPECT_TRUE((*missing)[1].starts_with((dir / "broken.wav").string() + ": "));
    EXPECT_EQ((*missing)[2], "/dev/zero");
    EXPECT_EQ((*missing)[3], (dir / "lost.mp4").string() + " (video)");
    int notices = 0;
    for (const auto& record : log.records) notices += record.message.starts_with("missing media: ");
    EXPECT_EQ(notices, 4);

    const model::Session& loaded = *engine.session();
    EXPECT_EQ(fs::path(loaded.videos[0].path), dir / "Video Files" / "film.mp4");
    ASSERT_EQ(loaded.audio_map.count(slow), 1u);
    EXPECT_EQ(loaded.audio_map.at(slow)->channels.at(0).size(), 48000u);
    EXPECT_EQ(loaded.audio_map.at(slow)->peaks.size(), 1u);
    EXPECT_EQ(loaded.sources[0].path, "media/slow.wav");

    // The same reading for another session's source.
    auto audio = load_source_audio(dir.path(), loaded.sources[0], 48000);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->sample_rate, 48000u);
    EXPECT_FALSE(load_source_audio(dir.path(), loaded.sources[1], 48000));
    EXPECT_FALSE(load_source_audio(dir.path(), loaded.sources[3], 48000));
}

TEST(SessionSave, LengthLimitAndOutputFiles) {
    model::Session s = new_session("S", 48000);
    EXPECT_TRUE(check_length_limit(s, "file.export_clips", "Kick", "export", 96000, 96000));
    EXPECT_TRUE(check_length_limit(s, "file.export_clips", "Kick", "export", 1 << 30, -1));
    EXPECT_EQ(check_length_limit(s, "file.export_clips", "Kick", "export", 96001, 96000).error().message(),
              "bad parameters for `file.export_clips`: `Kick` is too long to export (at most 2 s)");
    TempFolder dir;
    EXPECT_TRUE(write_output_file(dir / "out.txt", "abc"));
    EXPECT_EQ(file_text(dir / "out.txt"), "abc");
    EXPECT_TRUE(write_output_file(dir / "no" / "out.txt", "abc").error().message().starts_with((dir / "no" / "out.txt").string() + ": "));
}

TEST(SessionOpen, ExtensionHint) {
    EXPECT_EQ(audio_extension_hint("a/take.1.WAV"), "WAV");
    EXPECT_EQ(audio_extension_hint("a/noext"), std::nullopt);
    EXPECT_EQ(audio_extension_hint("a/.hidden"), std::nullopt);
    EXPECT_EQ(audio_extension_hint(".."), std::nullopt);
}

// ---- the file commands -------------------------------------------------------------------------

TEST(FileCommands, NewSession) {
    Engine engine = file_engine();
    engine.path = "/somewhere/old.wlark";
    auto made = engine.run_command("session.new", Json::object());
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, (Json{{"name", "Untitled"}, {"sample_rate", 48000}}));
    EXPECT_EQ(engine.session()->edit.pre_roll, 96000);
    EXPECT_EQ(engine.session()->bit_depth, model::BitDepthSetting::Int24);
    EXPECT_FALSE(engine.path);

    struct RateCase {
        Json rate;
        std::optional<std::uint32_t> expected;
        std::string error;
    };
    const RateCase rates[] = {
        {7999, std::nullopt, "invalid sample rate 7999"}, {768001, std::nullopt, "invalid sample rate 768001"},
        {-1, std::nullopt, "invalid sample rate 0"},      {8000, 8000u, ""},
        {768000, 768000u, ""},                            {44100.5, 44101u, ""},
        {"96000", 48000u, ""},
    };
    for (const RateCase& c : rates) {
        auto result = engine.run_command("session.new", {{"sample_rate", c.rate}});
        if (c.expected) {
            ASSERT_TRUE(result) << c.rate;
            EXPECT_EQ(engine.session()->sample_rate, *c.expected);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message(), "bad parameters for `session.new`: " + c.error);
        }
    }
    const std::pair<Json, model::BitDepthSetting> depths[] = {
        {"32f", model::BitDepthSetting::Float32}, {32, model::BitDepthSetting::Float32},
        {"32", model::BitDepthSetting::Float32},  {24, model::BitDepthSetting::Int24},
        {20, model::BitDepthSetting::Int24},      {16.0, model::BitDepthSetting::Int24},
        {16, model::BitDepthSetting::Int16},      {"16", model::BitDepthSetting::Int16},
        {std::string("16\xff"), model::BitDepthSetting::Int24},  // not valid text: no throw
    };
    for (const auto& [depth, expected] : depths) {
        ASSERT_TRUE(engine.run_command("session.new", {{"bit_depth", depth}, {"name", ""}, {"template", "blank"}}));
        EXPECT_EQ(engine.session()->bit_depth, expected) << depth;
        EXPECT_EQ(engine.session()->name, "");
    }
}

// Every save answers with the file it wrote, with or without the extension given, and that
// file opens.
TEST(FileCommands, SaveAnswersThePathItWrote) {
    TempFolder dir;
    Engine engine = file_engine(session_with_audio("Song", "Kick", 0.01f));
    struct Case {
        const char* command;
        std::string given;
        std::string written;
    };
    const Case cases[] = {
        {"session.save_as", (dir / "first").string(), (dir / "first.wlark").string()},
        {"session.save_as", (dir / "second.wlark").string(), (dir / "second.wlark").string()},
        {"session.save", "", (dir / "second.wlark").string()},
        {"session.save_copy", (dir / "copy").string(), (dir / "copy.wlark").string()},
        {"session.save_copy", (dir / "copy2.wlark").string(), (dir / "copy2.wlark").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.given);
        Json args = Json::object();
        if (!c.given.empty()) args["path"] = c.given;
        auto saved = engine.run_command(c.command, args);
        ASSERT_TRUE(saved) << saved.error().message();
        EXPECT_EQ((*saved)["path"], c.written);
        Engine reader = file_engine();
        auto opened = reader.run_command("session.open", {{"path", (*saved)["path"]}});
        EXPECT_TRUE(opened) << opened.error().message();
    }
    EXPECT_EQ(engine.path, dir / "second.wlark");
}

TEST(FileCommands, SavePathRulesAndReplaceGuard) {
    TempFolder dir;
    Engine engine = file_engine();
    auto no_path = engine.run_command("session.save", Json::object());
    ASSERT_FALSE(no_path);
    EXPECT_EQ(no_path.error().message(), "bad parameters for `session.save`: no path yet: pass `path` (Save As)");
    EXPECT_EQ(engine.run_command("session.save_as", Json::object()).error().message(),
              "bad parameters for `session.save_as`: `path` required");

    auto saved = engine.run_command("session.save_as", {{"path", (dir / "Mix").string()}});
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["path"], (dir / "Mix.wlark").string());
    EXPECT_TRUE(fs::exists(dir / "Mix.wlark"));
    EXPECT_EQ(engine.session()->name, "Mix");
    engine.session_mut().comments = "more";
    EXPECT_TRUE(engine.run_command("session.save", Json::object()));  // its own file: no replace needed
    EXPECT_TRUE(fs::exists(dir / "Backups" / "Mix backup 1.wlark"));

    std::ofstream(dir / "Other.wlark") << "{}";
    const std::string exists = (dir / "Other.wlark").string() + " already exists: pass `replace: true` to replace it";
    for (const Json& replace : {Json(false), Json("true"), Json(1)}) {
        auto refused = engine.run_command("session.save_as", {{"path", (dir / "Other").string()}, {"replace", replace}});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "bad parameters for `session.save_as`: " + exists);
    }
    EXPECT_TRUE(save_needs_replace(engine, "session.save_as", dir / "Other.wlark"));
    EXPECT_FALSE(save_needs_replace(engine, "session.save", dir / "Mix.wlark"));
    EXPECT_TRUE(save_needs_replace(engine, "session.save_template", dir / "Mix.wlark"));
    EXPECT_FALSE(save_needs_replace(engine, "session.save", dir / "Nothing.wlark"));
    EXPECT_TRUE(engine.run_command("session.save_as", {{"path", (dir / "Other").string()}, {"replace", true}}));
    EXPECT_EQ(engine.path, dir / "Other.wlark");
}

// A path with characters beyond U+FFFF is saved where it says; one holding
// U+FFFD (what a lossy conversion leaves) is refused, and no folder is made.
TEST(FileCommands, SavePathKeepsEveryCharacterAndRefusesALostOne) {
    TempFolder dir;
    Engine engine = file_engine();
    const fs::path kept = dir / "\xE0\xB9\x80\xE0\xB8\x9E\xE0\xB8\xA5\xE0\xB8\x87 \xF0\x9F\x8E\xB5" / "Song \xF0\x9F\xA5\x81";
    ASSERT_TRUE(engine.run_command("session.save_as", {{"path", kept.string()}}));
    EXPECT_TRUE(fs::is_regular_file(fs::path(kept.string() + ".wlark")));
    const fs::path lost = dir / "Songs \xEF\xBF\xBD" / "Mix";
    for (const char* command : {"session.save_as", "session.save_copy", "session.save_template"}) {
        auto refused = engine.run_command(command, {{"path", lost.string()}});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(),
                  fmt::format("bad parameters for `{}`: {}: the path holds U+FFFD (\xEF\xBF\xBD), the mark of a lost "
                              "character; nothing was saved",
                              command, lost.string()));
    }
    EXPECT_FALSE(fs::exists(lost.parent_path()));
}

TEST(FileCommands, CopyAndTemplateLeaveTheEngineAlone) {
    TempFolder dir;
    Engine engine = file_engine(session_with_audio("Song", "Kick", 0.01f));
    ASSERT_TRUE(engine.run_command("session.save_as", {{"path", (dir / "Song").string()}}));
    engine.session_mut().comments = "unsaved";
    const auto revision = engine.revision();

    auto copy = engine.run_command("session.save_copy", {{"path", (dir / "Copy" / "Song").string()}});
    ASSERT_TRUE(copy) << copy.error().message();
    EXPECT_EQ((*copy)["audio_files_written"], 1);
    EXPECT_TRUE(fs::exists(dir / "Copy" / "Audio Files" / "Kick.wav"));

    auto own = engine.run_command("session.save_template", {{"path", (dir / "Song").string()}});
    ASSERT_FALSE(own);
    auto tpl = engine.run_command("session.save_template", {{"path", (dir / "Template").string()}});
    ASSERT_TRUE(tpl);
    EXPECT_EQ(*tpl, (Json{{"path", (dir / "Template.wlark").string()}}));
    auto tpl_session = model::Session::from_json(file_text(dir / "Template.wlark"));
    ASSERT_TRUE(tpl_session);
    EXPECT_TRUE(tpl_session->sources.empty());
    EXPECT_EQ(tpl_session->tracks.size(), 1u);
    EXPECT_TRUE(tpl_session->tracks[0].playlists[0].clips.empty());
    EXPECT_FALSE(fs::exists(dir / "Backups" / "Template backup 1.wlark"));

    EXPECT_EQ(engine.path, dir / "Song.wlark");
    EXPECT_TRUE(engine.has_unsaved_changes());
    EXPECT_EQ(engine.revision(), revision);
    EXPECT_EQ(engine.session()->sources[0].path, "Audio Files/Kick.wav");
}

TEST(FileCommands, RevertCloseAndQuit) {
    TempFolder dir;
    Engine engine = file_engine();
    for (const Json& args : {Json::object(), Json{{"track", 1}}}) {
        auto refused = engine.run_command("session.revert", args);
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().message().find("the session has not been saved"), std::string::npos);
    }
    ASSERT_TRUE(engine.run_command("session.save_as", {{"path", (dir / "Song").string()}}));
    engine.session_mut().comments = "to be dropped";
    ASSERT_TRUE(engine.run_command("session.revert", Json::object()));
    EXPECT_EQ(engine.session()->comments, "");
    EXPECT_FALSE(engine.has_unsaved_changes());

    engine.session_mut().comments = "kept";
    auto quit = engine.run_command("app.quit", Json::object());
    ASSERT_TRUE(quit);
    EXPECT_EQ(*quit, (Json{{"quit", true}}));
    EXPECT_TRUE(engine.has_unsaved_changes());
    EXPECT_EQ(engine.path, dir / "Song.wlark");

    EXPECT_EQ(*engine.run_command("session.close", Json::object()), Json::object());
    EXPECT_FALSE(engine.path);
    EXPECT_EQ(engine.session()->name, "Untitled");
    EXPECT_EQ(engine.history.size(), 4u);  // the refused reverts are not journaled
}

// ---- backups open as the session they back up ------------------------------------------------

TEST(SessionLoad, ANumberedBackupOpensWithItsAudioAndBouncesAsTheSessionDid) {
    TempFolder dir;
    Engine engine = file_engine(session_with_audio("Song", "Vox", 0.01f));
    ASSERT_TRUE(engine.run_command("session.save_as", {{"path", (dir / "Song").string()}}));
    EncodeOptions wav;
    wav.format = audio_io::FileFormat::Wav;
    wav.bit_depth = audio_io::EncodeBitDepth::Float32;
    wav.dither = false;
    const auto mix = [&](Engine& e) {
        auto bounced = bounce(e, 0, 1000, wav, false, false, std::nullopt, std::nullopt, false);
        EXPECT_TRUE(bounced) << bounced.error().message();
        return bounced ? bounced->bytes : std::vector<std::uint8_t>{};
    };
    const auto as_saved = mix(engine);

    // The next save keeps the first version as backup 1.
    const std::uint64_t track = engine.session()->tracks[0].id;
    engine.session_mut().track_by_id(track)->playlists[0].clips.mut()[0].gain_db = -6.0f;
    ASSERT_TRUE(engine.run_command("session.save", Json::object()));
    ASSERT_NE(mix(engine), as_saved);
    const fs::path backup = dir / "Backups" / "Song backup 1.wlark";
    ASSERT_TRUE(fs::exists(backup));

    Engine reader = file_engine();
    auto missing = open_session_file(reader, backup);
    ASSERT_TRUE(missing) << missing.error().message();
    EXPECT_TRUE(missing->empty()) << missing->front();
    EXPECT_EQ(mix(reader), as_saved);
    // Its sources name the session's own files, so a save elsewhere finds them.
    EXPECT_EQ(reader.session()->sources[0].path, (dir / "Audio Files" / "Vox.wav").string());
    ASSERT_TRUE(reader.run_command("session.save_as", {{"path", (dir / "Elsewhere" / "Old").string()}}));
    Engine again = file_engine();
    auto reopened = open_session_file(again, dir / "Elsewhere" / "Old.wlark");
    ASSERT_TRUE(reopened && reopened->empty());
    EXPECT_EQ(mix(again), as_saved);

    // A document that only looks like one elsewhere resolves beside itself.
    fs::create_directories(dir / "Other");
    fs::copy_file(backup, dir / "Other" / "Song backup 1.wlark");
    Engine plain = file_engine();
    auto elsewhere = open_session_file(plain, dir / "Other" / "Song backup 1.wlark");
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(*elsewhere, std::vector<std::string>{(dir / "Other" / "Audio Files" / "Vox.wav").string()});
}

// ---- ids of a document from outside ------------------------------------------------------------

// A document whose counter sits at 2^64 - 1 gave every new track that id, so
// that a rename reached only the first and the save wrote them twice.
TEST(SessionLoad, IdsAtTheLimitOrTwiceAreRenumberedWithAMessage) {
    TempFolder dir;
    model::Session s = new_session("Ids", 48000);
    s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "First");
    s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Second");
    s.tracks.mut(1).id = s.tracks[0].id;
    s.next_id = std::numeric_limits<std::uint64_t>::max();
    ASSERT_TRUE(save_session_files(s, dir / "Ids", false));

    Engine engine(model::Session{});
    auto opened = engine.run_command("session.open", {{"path", (dir / "Ids.wlark").string()}});
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ((*opened)["missing"], Json::array());
    EXPECT_EQ((*opened)["repaired"],
              (Json{"track `Second` had the id 1 of an earlier track; it now has the id 2",
                    "the next id 18446744073709551615 was above the largest id 9223372036854775807; new ids "
                    "continue from 3"}));
    ASSERT_TRUE(engine.run_command("track.new", {{"count", 2}}));
    std::set<std::uint64_t> ids;
    for (const model::Track& t : engine.session()->tracks) ids.insert(t.id);
    EXPECT_EQ(ids.size(), 4u);
    ASSERT_TRUE(engine.run_command("track.rename", {{"track", 2}, {"name", "Renamed"}}));
    EXPECT_EQ(engine.session()->tracks[1].name, "Renamed");
    EXPECT_EQ(engine.session()->tracks[0].name, "First");
}

// A counter at 2^63 opened without a word, and two clips separated there
// took one id; at 2^63 - 1 one id is left, and the next ones are free ids.
TEST(SessionLoad, ACounterAtTheEndOfTheIdsGivesSeparatedPiecesTheirOwnIds) {
    struct Case {
        std::uint64_t next_id;
        std::vector<std::string> repaired;
    };
    const Case cases[] = {
        {model::largest_valid_id + 1,
         {"the next id 9223372036854775808 was above the largest id 9223372036854775807; new ids continue from 5"}},
        {model::largest_valid_id, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next_id);
        TempFolder dir;
        model::Session s = session_with_audio("Ids", "Kick", 0.01f);
        const std::uint64_t track = s.tracks[0].id;
        const std::uint64_t source = s.sources[0].id;
        put_clip(s, track, source, 500);  // over the first clip's second half
        s.next_id = c.next_id;
        ASSERT_TRUE(save_session_files(s, dir / "Ids", false));

        Engine engine(model::Session{});
        auto opened = engine.run_command("session.open", {{"path", (dir / "Ids.wlark").string()}});
        ASSERT_TRUE(opened) << opened.error().message();
        EXPECT_EQ((*opened)["missing"], Json::array());
        EXPECT_EQ(opened->value("repaired", Json::array()), Json(c.repaired));
        auto separated = engine.run_command("edit.separate", {{"tracks", {track}}, {"at", 700}});
        ASSERT_TRUE(separated) << separated.error().message();
        EXPECT_EQ((*separated)["separated"], 2);
        std::set<std::uint64_t> ids = {track, source};
        for (const model::Clip& clip : engine.session()->tracks[0].active()->clips) {
            EXPECT_TRUE(ids.insert(clip.id).second) << "id " << clip.id << " given twice";
            ASSERT_TRUE(engine.run_command("clip.gain", {{"clips", {clip.id}}, {"db", -static_cast<double>(ids.size())}}));
        }
        for (const model::Clip& clip : engine.session()->tracks[0].active()->clips)
            EXPECT_EQ(engine.session()->find_clip(clip.id)->clip->gain_db, clip.gain_db);
        std::set<float> gains;
        for (const model::Clip& clip : engine.session()->tracks[0].active()->clips) gains.insert(clip.gain_db);
        EXPECT_EQ(gains.size(), 4u);
    }
}

// A sample rate no session runs at: the sources' rate, said; the files that
// are there are not called missing.
TEST(SessionLoad, ASampleRateOutOfRangeIsRepairedAndTheMediaLoad) {
    TempFolder dir;
    Engine saver = file_engine(session_with_audio("Rate", "Kick", 0.01f));
    ASSERT_TRUE(saver.run_command("session.save_as", {{"path", (dir / "Rate").string()}}));
    Json document = Json::parse(file_text(dir / "Rate.wlark"));
    for (const std::uint64_t rate : {std::uint64_t{4294967295}, std::uint64_t{0}, std::uint64_t{7999}}) {
        SCOPED_TRACE(rate);
        document["sample_rate"] = rate;
        ASSERT_TRUE(base::write_file(dir / "Rate.wlark", document.dump()));
        Engine engine = file_engine();
        auto opened = engine.run_command("session.open", {{"path", (dir / "Rate.wlark").string()}});
        ASSERT_TRUE(opened) << opened.error().message();
        EXPECT_EQ((*opened)["missing"], Json::array());
        EXPECT_EQ((*opened)["repaired"],
                  Json::array({fmt::format("the sample rate {} Hz lay outside 8000 to 768000 Hz: the session runs at "
                                           "48000 Hz, the rate of its audio files",
                                           rate)}));
        EXPECT_FALSE(opened->contains("changed"));
        EXPECT_EQ(engine.session()->sample_rate, 48000u);
        EXPECT_EQ(engine.session()->audio_map.size(), 1u);
    }
    // Without audio files to go by, the default rate.
    document["sources"] = Json::array();
    document["tracks"][0]["playlists"][0]["clips"] = Json::array();
    document["sample_rate"] = 0;
    ASSERT_TRUE(base::write_file(dir / "Rate.wlark", document.dump()));
    Engine engine = file_engine();
    auto opened = engine.run_command("session.open", {{"path", (dir / "Rate.wlark").string()}});
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ((*opened)["repaired"],
              Json::array({"the sample rate 0 Hz lay outside 8000 to 768000 Hz: the session runs at 48000 Hz"}));
}

// An empty or random file is said to be no session, the parser's words after ours.
TEST(SessionOpen, AFileThatIsNoSessionIsSaidToBeNone) {
    TempFolder dir;
    struct Case {
        std::string bytes, message;
    };
    const Case cases[] = {
        {"", "not a Tovrin Audio session: the file is empty"},
        {" \n\t", "not a Tovrin Audio session: the file is empty"},
        {"\x89PNG\r\n", "not a Tovrin Audio session: the file is not a session document or is damaged (expected "
                        "value at line 1 column 1)"},
        {"{\"format_version\": 1, \"name\": \"Cut", "not a Tovrin Audio session: the file is not a session document "
                                                   "or is damaged (EOF while parsing a string at line 1 column 34)"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(base::write_file(dir / "X.wlark", c.bytes));
        Engine engine = file_engine();
        auto opened = engine.run_command("session.open", {{"path", (dir / "X.wlark").string()}});
        ASSERT_FALSE(opened) << c.bytes;
        EXPECT_EQ(opened.error().message(), c.message);
        EXPECT_FALSE(engine.path);
    }
}

// ---- audio changed on disk ----------------------------------------------------------------------

// A saved session's WAV cut short or replaced by another file opened with
// nothing said, the old length reported as loaded and the bounce silent
// after the cut: every difference is named, the record says what the file
// now holds, and the source is marked.
TEST(SessionOpen, AudioCutOrReplacedOnDiskIsNamed) {
    const auto wav = [](std::size_t frames, std::uint32_t rate, std::size_t channels) {
        auto bytes = audio_io::encode_wav(ramp_audio(frames, 0.01f, rate, channels), {.bits = 16});
        EXPECT_TRUE(bytes);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    };
    struct Case {
        std::string name;
        std::function<std::string(const std::string& saved)> file;
        std::vector<std::string> said;
        std::uint64_t frames;
        std::uint16_t channels;
    };
    const Case cases[] = {
        {"cut", [](const std::string& saved) { return saved.substr(0, saved.size() - 36000 * 4); },
         {"shorter than the session says (0.25 s of 1 s)"}, 12000, 1},
        {"one sample short", [&](const std::string&) { return wav(47999, 48000, 1); },
         {"shorter than the session says (47999 samples of 48000 samples)"}, 47999, 1},
        {"longer", [&](const std::string&) { return wav(96000, 48000, 1); },
         {"longer than the session says (2 s of 1 s)"}, 96000, 1},
        {"another rate", [&](const std::string&) { return wav(44100, 44100, 1); },
         {"at 44100 Hz, not 48000 Hz as the session says"}, 48000, 1},
        {"stereo and shorter", [&](const std::string&) { return wav(24000, 48000, 2); },
         {"2 channels, not 1 as the session says", "shorter than the session says (0.5 s of 1 s)"}, 24000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        model::Session made = new_session("Song", 48000);
        const auto track = made.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Vox");
        const auto source = add_audio_source(made, "Kick", ramp_audio(48000, 0.01f), std::nullopt, model::FileFormat::Wav);
        put_clip(made, track, source, 0);
        Engine saver = file_engine(made);
        ASSERT_TRUE(saver.run_command("session.save_as", {{"path", (dir / "Song").string()}}));
        const fs::path file = dir / "Audio Files" / "Kick.wav";
        ASSERT_TRUE(base::write_file(file, c.file(file_text(file))));

        test::CapturingLog log;
        Engine engine = file_engine();
        auto opened = engine.run_command("session.open", {{"path", (dir / "Song.wlark").string()}});
        ASSERT_TRUE(opened) << opened.error().message();
        EXPECT_EQ((*opened)["missing"], Json::array());
        Json said = Json::array();
        for (const std::string& text : c.said) said.push_back(file.string() + ": " + text);
        EXPECT_EQ((*opened)["changed"], said);
        int notices = 0;
        for (const auto& record : log.records) notices += record.message.starts_with("changed media: " + file.string());
        EXPECT_EQ(notices, static_cast<int>(c.said.size()));

        // Recorded as loaded, and marked.
        const model::Session& loaded = *engine.session();
        ASSERT_EQ(loaded.sources.size(), 1u);
        EXPECT_EQ(loaded.sources[0].frames, c.frames);
        EXPECT_EQ(loaded.sources[0].channels, c.channels);
        EXPECT_EQ(loaded.audio_map.at(source)->channels.at(0).size(), c.frames);
        EXPECT_EQ(loaded.changed_sources, std::set<std::uint64_t>{source});
        EXPECT_FALSE(engine.has_unsaved_changes());
        const std::vector<std::string> texts = (*opened)["changed"].get<std::vector<std::string>>();
        EXPECT_EQ(changed_media_status(loaded, texts),
                  c.said.size() == 1 ? "Audio changed on disk: Kick: " + c.said[0] + " (marked Changed in the Files panel)"
                                     : std::string("Audio changed on disk: Kick (marked Changed in the Files panel)"));

        // Saved as it now is, it opens with nothing said; a file at another
        // rate is written at the session's.
        ASSERT_TRUE(engine.run_command("session.save", Json::object()));
        EXPECT_TRUE(engine.session()->changed_sources.empty());
        Engine again = file_engine();
        auto reopened = again.run_command("session.open", {{"path", (dir / "Song.wlark").string()}});
        ASSERT_TRUE(reopened) << reopened.error().message();
        EXPECT_EQ(*reopened, (Json{{"missing", Json::array()}, {"name", "Song"}, {"tracks", 1}}));
        EXPECT_TRUE(again.session()->changed_sources.empty());
    }

    // An import not yet written points at its own file, at the rate it came
    // in at: that is no change.
    TempFolder dir;
    ASSERT_TRUE(base::write_file(dir / "slow.wav", wav(44100, 44100, 2)));
    Engine importer = file_engine();
    ASSERT_TRUE(importer.run_command("file.import_audio", {{"path", (dir / "slow.wav").string()}}));
    ASSERT_TRUE(importer.session()->sources[0].unsaved);
    ASSERT_TRUE(base::write_file(dir / "Song.wlark", *importer.session()->to_json_pretty()));
    Engine engine = file_engine();
    auto opened = engine.run_command("session.open", {{"path", (dir / "Song.wlark").string()}});
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_FALSE(opened->contains("changed")) << *opened;
    EXPECT_EQ((*opened)["missing"], Json::array());
}

// The mark says how the file stood at the open, not a step of the edit: a
// save clears it for good, so undo and redo past the save neither bring it
// back nor count it as a change.
TEST(SessionOpen, ChangedMarkStaysClearedAcrossUndoAndRedo) {
    TempFolder dir;
    const model::Session made = session_with_audio("Song", "Kick", 0.01f);
    const std::uint64_t track = made.tracks[0].id;
    const std::uint64_t source = made.sources[0].id;
    Engine saver = file_engine(made);
    ASSERT_TRUE(saver.run_command("session.save_as", {{"path", (dir / "Song").string()}}));
    const fs::path file = dir / "Audio Files" / "Kick.wav";
    const std::string saved = file_text(file);
    ASSERT_TRUE(base::write_file(file, saved.substr(0, saved.size() - 400)));

    Engine engine = file_engine();
    ASSERT_TRUE(engine.run_command("session.open", {{"path", (dir / "Song.wlark").string()}}));
    ASSERT_EQ(engine.session()->changed_sources, std::set<std::uint64_t>{source});
    ASSERT_TRUE(engine.run_command("track.rename", {{"track", track}, {"name", "Lead"}}));
    ASSERT_TRUE(engine.run_command("session.save", Json::object()));
    ASSERT_FALSE(engine.has_unsaved_changes());

    ASSERT_TRUE(engine.run_command("edit.undo", Json::object()));
    EXPECT_TRUE(engine.session()->changed_sources.empty());
    EXPECT_TRUE(engine.has_unsaved_changes());
    ASSERT_TRUE(engine.run_command("edit.redo", Json::object()));
    EXPECT_TRUE(engine.session()->changed_sources.empty());
    EXPECT_EQ(engine.session()->tracks[0].name, "Lead");
    EXPECT_FALSE(engine.has_unsaved_changes());

    // Undone and made again by hand: the session is its file once more.
    ASSERT_TRUE(engine.run_command("edit.undo", Json::object()));
    ASSERT_TRUE(engine.run_command("track.rename", {{"track", track}, {"name", "Lead"}}));
    EXPECT_TRUE(engine.session()->changed_sources.empty());
    EXPECT_FALSE(engine.has_unsaved_changes());
}

// A plug-in that changed its own state (no record says so) leaves the
// session changed, as an edit would, but is no edit: no undo step, no new
// revision. The record may compare equal to the file (an edit undone) and the
// mark still holds; a save, or another session installed, clears it, and the
// next change marks it again.
TEST(FileCommands, PluginStateChangeCountsUntilSavedOrReplaced) {
    TempFolder dir;
    Engine engine = file_engine(test::small_session());
    ASSERT_TRUE(engine.run_command("session.save_as", {{"path", (dir / "Song").string()}}));
    const std::string path = (dir / "Song.wlark").string();
    const std::uint64_t bass = engine.session()->tracks[0].id;
    struct Case {
        const char* command;
        Json args;
    };
    const Case clearing[] = {
        {"session.save", Json::object()},
        {"session.save_as", {{"path", path}}},
        {"session.revert", Json::object()},
        {"session.open", {{"path", path}}},
        {"session.new", Json::object()},
    };
    for (const Case& c : clearing) {
        SCOPED_TRACE(c.command);
        if (!engine.path) ASSERT_TRUE(engine.run_command("session.save_as", {{"path", path}}));
        ASSERT_FALSE(engine.has_unsaved_changes());
        const std::uint64_t revision = engine.revision();
        const std::size_t steps = engine.undo_stack().size();
        engine.mark_plugin_state_changed();
        EXPECT_TRUE(engine.has_unsaved_changes());
        EXPECT_EQ(engine.revision(), revision);
        EXPECT_EQ(engine.undo_stack().size(), steps);
        EXPECT_EQ(engine.session(), engine.saved_session());

        // An edit undone: the record is the file's again, the plug-in's change is not.
        if (!engine.session()->tracks.empty()) {
            ASSERT_TRUE(engine.run_command("track.rename", {{"track", bass}, {"name", "Low"}}));
            ASSERT_TRUE(engine.run_command("edit.undo", Json::object()));
            EXPECT_EQ(*engine.session(), *engine.saved_session());
            EXPECT_TRUE(engine.has_unsaved_changes());
        }
        // Commands that save a copy elsewhere keep it.
        ASSERT_TRUE(engine.run_command("session.save_copy", {{"path", (dir / "Copy").string()}, {"replace", true}}));
        EXPECT_TRUE(engine.has_unsaved_changes());

        ASSERT_TRUE(engine.run_command(c.command, c.args));
        EXPECT_FALSE(engine.has_unsaved_changes());
        EXPECT_FALSE(engine.plugin_state_changed());
    }
}

// ---- autosave ---------------------------------------------------------------------------------

struct FakeClock {
    std::chrono::steady_clock::time_point now{};
    Autosaver::Clock clock() {
        return [this] { return now; };
    }
};

// New audio for a source, every sample `value`.
std::shared_ptr<const model::SourceAudio> level_audio(float value, std::size_t frames = 2000,
                                                       std::size_t channels = 1) {
    auto audio = std::make_shared<model::SourceAudio>();
    audio->channels.assign(channels, std::vector<float>(frames, value));
    audio->peaks = model::build_channel_peaks(audio->channels);
    return audio;
}

TEST(Autosave, RunsTwoMinutesApartOnlyWithUnsavedChangesAndNoRecording) {
    TempFolder dir;
    FakeClock time;
    Autosaver autosaver(dir.path(), time.clock());
    Engine engine = file_engine(session_with_audio("My Song", "Vox", 0.01f));

    time.now += std::chrono::seconds(200);
    EXPECT_FALSE(autosaver.tick(engine));  // nothing unsaved
    engine.session_mut().comments = "changed";
    time.now = std::chrono::steady_clock::time_point{} + std::chrono::seconds(119);
    EXPECT_FALSE(autosaver.tick(engine));
    time.now += std::chrono::seconds(1);
    engine.recording = true;
    EXPECT_FALSE(autosaver.tick(engine));
    engine.recording = false;

    auto first = autosaver.tick(engine);
    ASSERT_TRUE(first && *first);
    const fs::path folder = dir / "Autosave";
    EXPECT_EQ(**first, folder / "My Song.wlark");
    const std::uint64_t vox = engine.session()->sources[0].id;
    const std::string vox_file = "Vox_" + std::to_string(vox) + ".wav";
    EXPECT_EQ(folder_names(folder / "Audio Files"), std::vector<std::string>{vox_file});
    EXPECT_EQ(file_text(folder / "My Song.origin"), "");  // never saved: no file of its own
    EXPECT_FALSE(engine.path);
    EXPECT_TRUE(engine.has_unsaved_changes());
    EXPECT_TRUE(engine.session()->sources[0].unsaved);

    time.now += std::chrono::seconds(60);
    engine.session_mut().comments = "changed again";
    EXPECT_FALSE(autosaver.tick(engine));
    time.now += std::chrono::seconds(60);
    const auto written_before = fs::last_write_time(folder / "Audio Files" / vox_file);
    auto second = autosaver.tick(engine);
    ASSERT_TRUE(second && *second);
    EXPECT_EQ(**second, **first);
    auto reread = model::Session::from_json(file_text(**second));
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->comments, "changed again");
    EXPECT_EQ(reread->name, "My Song");
    // The unchanged audio is not written again.
    EXPECT_EQ(fs::last_write_time(folder / "Audio Files" / vox_file), written_before);

    // New audio under the same source id goes to a new file; the old one
    // goes once the new copy is in place.
    const auto fresh = level_audio(0.25f);
    engine.session_mut().audio_map[vox] = fresh;
    time.now += std::chrono::seconds(120);
    auto third = autosaver.tick(engine);
    ASSERT_TRUE(third && *third);
    EXPECT_EQ(folder_names(folder / "Audio Files"), std::vector<std::string>{"Vox_" + std::to_string(vox) + "_01.wav"});
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"Audio Files", "My Song.origin", "My Song.wlark"}));
    Engine reader = file_engine();
    ASSERT_TRUE(open_session_file(reader, **third));
    EXPECT_EQ(reader.session()->audio_map.at(vox)->channels, fresh->channels);
}

// A plug-in's own change is unsaved work for the autosave: it is due by it
// alone, and a copy made before a change is no copy of it.
TEST(Autosave, APluginStateChangeIsDueAndNewsAfterTheLastCopy) {
    TempFolder dir;
    FakeClock time;
    Autosaver autosaver(dir.path(), time.clock());
    Engine engine = file_engine(session_with_audio("Song", "Vox", 0.01f));
    ASSERT_TRUE(engine.run_command("session.save_as", {{"path", (dir / "Song").string()}}));
    time.now += std::chrono::seconds(120);
    EXPECT_FALSE(autosaver.tick(engine));

    engine.mark_plugin_state_changed();
    auto first = autosaver.tick(engine);
    ASSERT_TRUE(first && *first);
    EXPECT_FALSE(autosaver.save_now(engine));  // the copy holds it
    engine.mark_plugin_state_changed();
    auto again = autosaver.save_now(engine);
    ASSERT_TRUE(again && *again);
    EXPECT_EQ(**again, **first);
}

// The program ending on a signal keeps the changes at once, even mid-interval
// or while recording, and writes nothing that is already kept.
TEST(Autosave, SaveNowIgnoresTheIntervalButNotTheChanges) {
    TempFolder dir;
    FakeClock time;
    Autosaver autosaver(dir.path(), time.clock());
    Engine engine = file_engine(session_with_audio("Song", "Vox", 0.01f));
    EXPECT_FALSE(autosaver.save_now(engine));  // nothing unsaved

    engine.session_mut().comments = "kept at once";
    engine.recording = true;
    auto saved = autosaver.save_now(engine);
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ(**saved, dir / "Autosave" / "Song.wlark");
    Engine reader = file_engine();
    ASSERT_TRUE(open_session_file(reader, **saved));
    EXPECT_EQ(reader.session()->comments, "kept at once");
    EXPECT_TRUE(engine.has_unsaved_changes());
    EXPECT_FALSE(autosaver.save_now(engine));  // the file holds this revision

    // The periodic autosave still waits its interval from construction.
    engine.recording = false;
    engine.session_mut().comments = "later";
    EXPECT_FALSE(autosaver.tick(engine));
    time.now += std::chrono::seconds(120);
    auto periodic = autosaver.tick(engine);
    ASSERT_TRUE(periodic && *periodic);
}

// A run that ended before its work was saved left a copy, which the next
// start offers. That run reopens the session's own file and autosaves it:
// the offered copy is neither replaced nor taken away at the normal end, and
// is offered again; once the session's file is saved over it, it is the
// session's copy again.
TEST(Autosave, ACopyOfferedAtStartIsKeptBesideTheSessionsNextCopies) {
    TempFolder dir;
    FakeClock time;
    const fs::path folder = dir / "settings" / "Autosave";
    const fs::path song = dir / "Song.wlark";
    {
        Engine crashed = file_engine(session_with_audio("Song", "Vox", 0.01f));
        ASSERT_TRUE(crashed.run_command("session.save_as", {{"path", song.string()}}));
        Autosaver saver(dir / "settings", time.clock());
        crashed.session_mut().comments = "the crashed run's work";
        auto copy = saver.save_now(crashed);
        ASSERT_TRUE(copy && *copy);
        EXPECT_EQ(**copy, folder / "Song.wlark");
        // Written after the file, whatever the clock's steps.
        fs::last_write_time(**copy, fs::last_write_time(song) + std::chrono::seconds(2));
    }  // no normal end
    const auto comments_of = [](const fs::path& path) {
        Engine reader = file_engine();
        auto missing = open_session_file(reader, path);
        EXPECT_TRUE(missing && missing->empty()) << path;
        return reader.session()->comments;
    };
    ASSERT_EQ(Autosaver::copies_to_offer(dir / "settings").size(), 1u);

    Engine next = file_engine();
    ASSERT_TRUE(open_session_file(next, song));
    Autosaver saver(dir / "settings", time.clock());
    next.session_mut().comments = "the next run's work";
    auto copy = saver.save_now(next);
    ASSERT_TRUE(copy && *copy);
    EXPECT_EQ(**copy, folder / "Song 2.wlark");
    next.session_mut().comments = "the next run's later work";
    copy = saver.save_now(next);
    ASSERT_TRUE(copy && *copy);
    EXPECT_EQ(**copy, folder / "Song 2.wlark");
    EXPECT_EQ(comments_of(folder / "Song.wlark"), "the crashed run's work");
    saver.remove_own_copies();
    EXPECT_FALSE(fs::exists(folder / "Song 2.wlark"));
    const auto offered = Autosaver::copies_to_offer(dir / "settings");
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].document, folder / "Song.wlark");
    EXPECT_EQ(comments_of(folder / "Song.wlark"), "the crashed run's work");

    // Saved over with the next run's work: the crashed run's work is still
    // in no file but its copy, which stays offered beside the session's next
    // copies.
    ASSERT_TRUE(next.run_command("session.save", {}));
    fs::last_write_time(song, fs::last_write_time(folder / "Song.wlark") + std::chrono::seconds(1));
    Autosaver after(dir / "settings", time.clock());
    next.session_mut().comments = "after the save";
    copy = after.save_now(next);
    ASSERT_TRUE(copy && *copy);
    EXPECT_EQ(**copy, folder / "Song 2.wlark");
    EXPECT_EQ(comments_of(folder / "Song.wlark"), "the crashed run's work");
    const auto still = Autosaver::copies_to_offer(dir / "settings");
    ASSERT_EQ(still.size(), 2u);
    EXPECT_TRUE(still[0].document == folder / "Song.wlark" || still[1].document == folder / "Song.wlark");
}

// One copy per session: the runs of the program one after another replace
// the copy of a saved session whose work reached its file, each with new
// audio; a session of the same name from elsewhere (never saved, or another
// file) keeps a copy of its own beside it, and a run that ends normally takes
// its own copies away.
TEST(Autosave, OneCopyPerSessionReplacedByTheNext) {
    TempFolder dir;
    FakeClock time;
    const fs::path folder = dir / "settings" / "Autosave";
    Engine saved = file_engine(session_with_audio("Song", "Vox", 0.01f));
    ASSERT_TRUE(saved.run_command("session.save_as", {{"path", (dir / "Song").string()}}));
    const auto vox = saved.session()->sources[0].id;
    for (int run = 1; run <= 3; ++run) {
        Autosaver saver(dir / "settings", time.clock());  // each run of the program has its own
        if (run > 1) {
            ASSERT_TRUE(saved.run_command("session.save", {}));  // the last run's work is in the file
        }
        saved.session_mut().comments = "run " + std::to_string(run);
        saved.session_mut().audio_map[vox] = level_audio(static_cast<float>(run));
        // New audio in memory: the save writes it, so the file holds it.
        saved.session_mut().sources.mut()[0].unsaved = true;
        auto copy = saver.save_now(saved);
        ASSERT_TRUE(copy && *copy);
        EXPECT_EQ(**copy, folder / "Song.wlark");
        EXPECT_EQ(folder_names(folder / "Audio Files").size(), 1u) << run;
    }
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"Audio Files", "Song.origin", "Song.wlark"}));

    // Two runs of a session of that name that was never saved.
    std::vector<fs::path> others;
    for (int run = 4; run <= 5; ++run) {
        Autosaver saver(dir / "settings", time.clock());
        Engine never = file_engine(session_with_audio("Song", "Vox", 0.02f));
        never.session_mut().comments = "never saved " + std::to_string(run);
        auto copy = saver.save_now(never);
        ASSERT_TRUE(copy && *copy);
        others.push_back(**copy);
        // Within the run a new session of that name takes its place.
        ASSERT_TRUE(never.run_command("session.new", {{"name", "Song"}}));
        never.session_mut().comments = "newer " + std::to_string(run);
        auto next = saver.save_now(never);
        ASSERT_TRUE(next && *next);
        EXPECT_EQ(**next, **copy);
    }
    EXPECT_EQ(others, (std::vector<fs::path>{folder / "Song 2.wlark", folder / "Song 3.wlark"}));
    for (const auto& [path, comment] : {std::pair{folder / "Song.wlark", "run 3"},
                                        std::pair{folder / "Song 2.wlark", "newer 4"},
                                        std::pair{folder / "Song 3.wlark", "newer 5"}}) {
        Engine reader = file_engine();
        auto missing = open_session_file(reader, path);
        ASSERT_TRUE(missing && missing->empty()) << path;
        EXPECT_EQ(reader.session()->comments, comment);
    }

    // A normal end: this run's copy goes with its audio, the others stay.
    Autosaver last(dir / "settings", time.clock());
    ASSERT_TRUE(saved.run_command("session.save", {}));
    saved.session_mut().comments = "run 6";
    ASSERT_TRUE(last.save_now(saved));
    Engine other = file_engine(session_with_audio("Other", "Vox", 0.03f));
    other.session_mut().comments = "other";
    ASSERT_TRUE(last.save_now(other));
    last.remove_own_copies();
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"Audio Files", "Song 2.origin", "Song 2.wlark",
                                                              "Song 3.origin", "Song 3.wlark"}));
    Engine reader = file_engine();
    auto missing = open_session_file(reader, folder / "Song 3.wlark");
    ASSERT_TRUE(missing && missing->empty());
}

TEST(Autosave, FailedAutosaveLeavesThePreviousOneWhole) {
    TempFolder dir;
    FakeClock time;
    Autosaver autosaver(dir.path(), time.clock());
    Engine engine = file_engine(session_with_audio("Song", "Vox", 0.01f));
    const std::uint64_t vox = engine.session()->sources[0].id;
    const auto old_audio = engine.session()->audio_map.at(vox)->channels;
    engine.session_mut().comments = "first";
    time.now += std::chrono::seconds(120);
    auto first = autosaver.tick(engine);
    ASSERT_TRUE(first && *first);

    // Changed audio, and a document that cannot be replaced.
    const auto fresh = level_audio(0.5f);
    engine.session_mut().audio_map[vox] = fresh;
    fs::create_directories(temporary_session_path(**first));
    time.now += std::chrono::seconds(120);
    auto failed = autosaver.tick(engine);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(*failed);

    Engine reader = file_engine();
    auto missing = open_session_file(reader, **first);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->empty());
    EXPECT_EQ(reader.session()->comments, "first");
    EXPECT_EQ(reader.session()->audio_map.at(vox)->channels, old_audio);

    // Once the way is clear the next autosave writes the new audio.
    fs::remove(temporary_session_path(**first));
    time.now += std::chrono::seconds(120);
    auto again = autosaver.tick(engine);
    ASSERT_TRUE(again && *again);
    Engine second_reader = file_engine();
    ASSERT_TRUE(open_session_file(second_reader, **again));
    EXPECT_EQ(second_reader.session()->audio_map.at(vox)->channels, fresh->channels);
    EXPECT_EQ(folder_names((**again).parent_path() / "Audio Files").size(), 1u);
}

// A saved session's audio is on disk already: the copy names those files and
// writes only what is held in memory alone. A 60-minute session with one
// change then costs its document (the benchmark bench_autosave measures it).
TEST(Autosave, TheCopyOfASavedSessionNamesItsAudioOnDisk) {
    TempFolder dir;
    FakeClock time;
    constexpr std::uint32_t rate = 8000;  // 60 minutes that the test machine holds lightly
    model::Session s = new_session("Long", rate);
    const auto track = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Take");
    const auto take = add_audio_source(s, "Take", ramp_audio(std::size_t{60} * 60 * rate, 0.001f, rate),
                                       std::nullopt, model::FileFormat::Wav);
    put_clip(s, track, take, 0);
    Engine engine = file_engine(std::move(s));
    ASSERT_TRUE(engine.run_command("session.save_as", {{"path", (dir / "Song" / "Long").string()}}));

    // One unsaved change: an edit, and a short new source held in memory.
    engine.session_mut().comments = "one change";
    const auto added = add_audio_source(engine.session_mut(), "Added", ramp_audio(800, 0.01f, rate), std::nullopt,
                                        model::FileFormat::Wav);
    Autosaver autosaver(dir / "settings", time.clock());
    const auto started = std::chrono::steady_clock::now();
    auto copy = autosaver.save_now(engine);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(copy && *copy);
    EXPECT_LT(took, std::chrono::seconds(20));  // generous: the benchmark measures it

    const fs::path audio = dir / "settings" / "Autosave" / "Audio Files";
    EXPECT_EQ(folder_names(audio), std::vector<std::string>{"Added_" + std::to_string(added) + ".wav"});
    auto document = model::Session::from_json(file_text(**copy));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->sources[0].path, (dir / "Song" / "Audio Files" / "Take.wav").string());
    EXPECT_EQ(file_text(dir / "settings" / "Autosave" / "Long.origin"), (dir / "Song" / "Long.wlark").string());

    Engine reader = file_engine();
    auto missing = open_session_file(reader, **copy);
    ASSERT_TRUE(missing && missing->empty());
    EXPECT_EQ(reader.session()->comments, "one change");
    EXPECT_EQ(reader.session()->audio_map.at(take)->channels, engine.session()->audio_map.at(take)->channels);
    EXPECT_EQ(reader.session()->audio_map.at(added)->channels, engine.session()->audio_map.at(added)->channels);
}

// Killed at any instant of an autosave whose source audio changed, the copy
// left behind is whole: the old version with its audio, or the new one with
// its own. Each run of the killed program starts anew, as a restart does.
TEST(Autosave, KilledDuringAnAutosaveAfterASourceChangeLeavesACopyWhole) {
    TempFolder dir;
    const fs::path document = dir / "Autosave" / "Kill Test.wlark";
    constexpr int rounds = 320;
    constexpr std::size_t frames = 24000;
    // A saved session (every run is the same session) with a second source
    // that stays as it is on disk.
    const fs::path session_file = dir / "Song" / "Kill Test.wlark";
    std::uint64_t vox = 0;
    {
        model::Session s = new_session("Kill Test", 48000);
        const auto track = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo(), "Vox");
        vox = add_audio_source(s, "Vox", ramp_audio(frames, 0.01f, 48000, 2), std::nullopt, model::FileFormat::Wav);
        put_clip(s, track, vox, 0);
        const auto kept = add_audio_source(s, "Kept", ramp_audio(frames, 0.0f, 48000, 2), std::nullopt,
                                           model::FileFormat::Wav);
        put_clip(s, track, kept, 30000);
        ASSERT_TRUE(save_session_files(s, session_file, false));
    }
    std::mt19937 random(20240611);
    int found_old = 0, found_new = 0, none = 0;
    std::string last_version;
    for (int round = 0; round < rounds; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Engine engine = file_engine();
            if (!open_session_file(engine, session_file)) _exit(1);
            Autosaver saver(dir.path());
            for (int v = round * 1000 + 1;; ++v) {
                model::Session& m = engine.session_mut();
                m.comments = std::to_string(v);
                m.audio_map[vox] = level_audio(static_cast<float>(v), frames, 2);
                (void)saver.save_now(engine);
            }
        }
        usleep(std::uniform_int_distribution<int>(0, 40000)(random));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);

        if (!fs::exists(document)) {
            ++none;
            EXPECT_TRUE(last_version.empty()) << "round " << round << ": the copy is gone";
            continue;
        }
        Engine reader = file_engine();
        auto missing = open_session_file(reader, document);
        ASSERT_TRUE(missing) << "round " << round << ": " << missing.error().message();
        EXPECT_TRUE(missing->empty()) << "round " << round << ": missing " << missing->front();
        const std::string version = reader.session()->comments;
        const float value = std::stof(version);
        ASSERT_EQ(reader.session()->audio_map.size(), 2u);
        for (const auto& channel : reader.session()->audio_map.at(vox)->channels)
            ASSERT_TRUE(std::all_of(channel.begin(), channel.end(), [&](float x) { return x == value; }))
                << "round " << round << ": the copy of version " << version << " holds other audio";
        (version == last_version ? found_old : found_new) += 1;
        last_version = version;
    }
    std::printf("%d kills: %d left the previous copy, %d a newer one, %d none yet\n", rounds, found_old, found_new,
                none);
    EXPECT_GT(found_new, 0);
}

// The three runs of a recovery: the first ends on a signal with its work in
// a copy; the second opens that copy, changes it and saves; the third opens
// the original session, works past an autosave and quits. The work saved in
// the second run stays in the file the user chose, and no save writes into
// the autosave folder.
TEST(Autosave, WorkSavedFromARecoveredCopyStaysWhereTheUserSavedIt) {
    TempFolder dir;
    const fs::path settings = dir / "settings";
    const fs::path folder = settings / "Autosave";
    const fs::path original = dir / "Song" / "Song.wlark";
    const auto run_engine = [&](model::Session session) {
        Engine engine = file_engine(std::move(session));
        engine.autosave_folder = folder;
        return engine;
    };

    // Run 1: a saved session, changed, and the exit copy.
    Engine first = run_engine(session_with_audio("Song", "Vox", 0.01f));
    ASSERT_TRUE(first.run_command("session.save_as", {{"path", original.string()}}));
    first.session_mut().comments = "work of run 1";
    auto copy = Autosaver(settings).save_now(first);
    ASSERT_TRUE(copy && *copy);
    ASSERT_EQ(**copy, folder / "Song.wlark");
    const std::string kept_copy = file_text(**copy);

    // Run 2: the offered copy opens as a recovered copy, with no path.
    Autosaver second_saver(settings);
    Engine second = run_engine(new_session("Untitled", 48000));
    auto opened = second.run_command("session.open", {{"path", (**copy).string()}});
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(opened->at("recovered_from"), original.string());
    EXPECT_FALSE(second.path);
    ASSERT_TRUE(second.recovered);
    EXPECT_EQ(second.recovered->document, **copy);
    second_saver.keep(**copy);
    EXPECT_EQ(second.session()->comments, "work of run 1");
    second.session_mut().comments = "work saved in run 2";

    auto plain = second.run_command("session.save", Json::object());
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().message(), fmt::format("bad parameters for `session.save`: an autosaved copy is saved "
                                                   "with Save As: pass `path` (it came from {})",
                                                   original.string()));
    const Json tracks = Json::array({second.session()->tracks[0].id});
    for (const auto& [command, path] : {std::pair{"session.save", **copy}, std::pair{"session.save_as", **copy},
                                        std::pair{"session.save_as", folder / "Other"},
                                        std::pair{"session.save_copy", folder / "Sub" / "Copy"},
                                        std::pair{"session.save_template", folder / "Template"},
                                        std::pair{"file.export_selected_tracks_as_session", folder / "Tracks"}}) {
        auto refused = second.run_command(command, {{"path", path.string()}, {"replace", true}, {"tracks", tracks}});
        ASSERT_FALSE(refused) << command;
        EXPECT_NE(refused.error().message().find("is in the Autosave folder"), std::string::npos)
            << refused.error().message();
    }
    const auto documents = [&] {
        std::vector<std::string> names = folder_names(folder);
        std::erase_if(names, [](const std::string& n) { return !n.ends_with(".wlark"); });
        return names;
    };
    EXPECT_EQ(documents(), std::vector<std::string>{"Song.wlark"});
    EXPECT_EQ(file_text(**copy), kept_copy);

    // An autosave of the recovered session goes beside the copy.
    auto beside = second_saver.save_now(second);
    ASSERT_TRUE(beside && *beside);
    EXPECT_NE(**beside, **copy);
    const fs::path chosen = dir / "Chosen" / "Song.wlark";
    ASSERT_TRUE(second.run_command("session.save_as", {{"path", chosen.string()}}));
    EXPECT_EQ(second.path, chosen);
    EXPECT_FALSE(second.recovered);
    // The copy now belongs to the file saved, which holds its work: offered no more.
    EXPECT_EQ(file_text(folder / "Song.origin"), chosen.string());
    for (const AutosaveCopy& offered : Autosaver::copies_to_offer(settings)) EXPECT_NE(offered.document, **copy);
    second_saver.remove_own_copies();
    EXPECT_TRUE(fs::exists(**copy));
    EXPECT_FALSE(fs::exists(**beside));
    EXPECT_TRUE(Autosaver::copies_to_offer(settings).empty());

    // Run 3: the original session, worked on past an autosave, then a normal end.
    Autosaver third_saver(settings);
    Engine third = run_engine(new_session("Untitled", 48000));
    ASSERT_TRUE(third.run_command("session.open", {{"path", original.string()}}));
    EXPECT_TRUE(third.path);
    third.session_mut().comments = "work of run 3";
    ASSERT_TRUE(third_saver.save_now(third));
    third_saver.remove_own_copies();

    Engine reader = file_engine();
    ASSERT_TRUE(open_session_file(reader, chosen));
    EXPECT_EQ(reader.session()->comments, "work saved in run 2");
    EXPECT_EQ(reader.session()->audio_map.size(), 1u);
    EXPECT_EQ(file_text(**copy), kept_copy);
}

// Within one run: a copy the user opened is neither replaced by the next
// autosave of the session it came from nor removed by a normal end.
TEST(Autosave, ACopyTheUserOpenedStaysThroughTheRun) {
    TempFolder dir;
    const fs::path settings = dir / "settings";
    Engine engine = file_engine(session_with_audio("Song", "Vox", 0.01f));
    engine.autosave_folder = settings / "Autosave";
    ASSERT_TRUE(engine.run_command("session.save_as", {{"path", (dir / "Song.wlark").string()}}));
    engine.session_mut().comments = "kept";
    Autosaver saver(settings);
    auto copy = saver.save_now(engine);
    ASSERT_TRUE(copy && *copy);
    const std::string kept = file_text(**copy);

    Engine other = file_engine();
    other.autosave_folder = settings / "Autosave";
    ASSERT_TRUE(other.run_command("session.open", {{"path", (**copy).string()}}));
    saver.keep((**copy).parent_path() / "." / (**copy).filename());  // however the path was spelt
    engine.session_mut().comments = "later";
    auto next = saver.save_now(engine);
    ASSERT_TRUE(next && *next);
    EXPECT_NE(**next, **copy);
    saver.remove_own_copies();
    EXPECT_EQ(file_text(**copy), kept);
    EXPECT_FALSE(fs::exists(**next));
}

// A copy that was never written leaves no note of its session behind.
TEST(Autosave, AFailedFirstCopyLeavesNoOriginNote) {
    TempFolder dir;
    Autosaver saver(dir.path());
    Engine engine = file_engine(session_with_audio("Song", "Vox", 0.01f));
    engine.session_mut().comments = "changed";
    fs::create_directories(dir / "Autosave");
    std::ofstream(dir / "Autosave" / "Audio Files") << "a file where the folder should be";
    auto failed = saver.save_now(engine);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(*failed);
    EXPECT_EQ(folder_names(dir / "Autosave"), std::vector<std::string>{"Audio Files"});
}

// A session whose name is too long for a file name in bytes (100 Thai
// letters are 300) still gets its copy, under a name cut at whole letters,
// and the copy opens with its audio.
TEST(Autosave, ASessionWithALongThaiNameGetsItsCopy) {
    TempFolder dir;
    std::string name;
    for (int i = 0; i < 100; ++i) name += i % 4 == 1 ? "\u0e49" : "\u0e40";  // with tone marks among them
    Engine engine = file_engine(session_with_audio(name, name, 0.01f));
    engine.session_mut().comments = "kept";
    Autosaver saver(dir.path());
    auto copy = saver.save_now(engine);
    ASSERT_TRUE(copy && *copy) << (copy ? copy->error().message() : "not due");
    EXPECT_LE((**copy).filename().string().size(), 255u);
    EXPECT_TRUE(name.starts_with((**copy).stem().string()));
    Engine reader = file_engine();
    auto missing = open_session_file(reader, **copy);
    ASSERT_TRUE(missing && missing->empty());
    EXPECT_EQ(reader.session()->name, name);
    EXPECT_EQ(reader.session()->audio_map.size(), 1u);
}

TEST(Autosave, CopiesNewerThanTheirSessionsFileAreOffered) {
    TempFolder dir;
    Engine saved = file_engine(session_with_audio("Saved", "Vox", 0.01f));
    ASSERT_TRUE(saved.run_command("session.save_as", {{"path", (dir / "Saved").string()}}));
    Engine never = file_engine(session_with_audio("Never", "Vox", 0.01f));
    Autosaver autosaver(dir / "settings");
    EXPECT_TRUE(Autosaver::copies_to_offer(dir / "settings").empty());

    saved.session_mut().comments = "unsaved";
    never.session_mut().comments = "unsaved";
    ASSERT_TRUE(autosaver.save_now(saved));
    ASSERT_TRUE(autosaver.save_now(never));
    // Newest first; the session with no file is offered too.
    fs::last_write_time(dir / "settings" / "Autosave" / "Never.wlark",
                        fs::last_write_time(dir / "Saved.wlark") + std::chrono::seconds(5));
    fs::last_write_time(dir / "settings" / "Autosave" / "Saved.wlark",
                        fs::last_write_time(dir / "Saved.wlark") + std::chrono::seconds(2));
    auto offered = Autosaver::copies_to_offer(dir / "settings");
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].document, dir / "settings" / "Autosave" / "Never.wlark");
    EXPECT_FALSE(offered[0].origin);
    EXPECT_EQ(offered[1].origin, dir / "Saved.wlark");

    // Saved after the copy was written: nothing to recover there.
    ASSERT_TRUE(saved.run_command("session.save", Json::object()));
    fs::last_write_time(dir / "Saved.wlark",
                        fs::last_write_time(dir / "settings" / "Autosave" / "Saved.wlark") + std::chrono::seconds(1));
    offered = Autosaver::copies_to_offer(dir / "settings");
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].document, dir / "settings" / "Autosave" / "Never.wlark");
}


// The comments of the session document at `path`, or what went wrong.
std::string read_document_comments(const fs::path& path) {
    auto text = base::read_file_text(path);
    if (!text) return "unreadable: " + path.string();
    auto session = model::Session::from_json(*text);
    return session ? session->comments : "not a session: " + path.string();
}

// The exit copies of `programs` programs (forked), each with the engine
// `make` gives it (none: that program fails), written into `settings` at one
// instant: the copy each program answered, by program.
void exit_copies_at_once(const fs::path& settings, int programs, const std::function<std::optional<Engine>(int)>& make,
                         std::map<int, fs::path>& answered) {
    int go[2], said[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(said), 0);
    std::vector<pid_t> children;
    for (int program = 0; program < programs; ++program) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::optional<Engine> engine = make(program);
            if (!engine) _exit(2);
            Autosaver saver(settings);
            char byte = 0;
            if (::read(go[0], &byte, 1) != 1) _exit(3);
            auto copy = saver.exit_copy(*engine);
            if (!copy || !*copy) _exit(4);
            const std::string line = fmt::format("{}\t{}\n", program, (**copy).string());
            _exit(::write(said[1], line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 5);
        }
        children.push_back(child);
    }
    ASSERT_EQ(::write(go[1], std::string(programs, 'g').data(), programs), programs);
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    ::close(said[1]);
    std::string lines;
    char buffer[4096];
    for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;) lines.append(buffer, static_cast<std::size_t>(n));
    ::close(said[0]);
    ::close(go[0]);
    ::close(go[1]);
    for (std::size_t at = 0; at < lines.size();) {
        const auto tab = lines.find('\t', at), end = lines.find('\n', at);
        answered[std::stoi(lines.substr(at, tab - at))] = lines.substr(tab + 1, end - tab - 1);
        at = end + 1;
    }
}

// Two programs for one user, each with a changed session of the same name
// (never saved, or one saved file open in both), write their copies at the
// same instant, round after round: every program's work is in a copy of its
// own, the copy its autosave answered, and no temporary file is left.
TEST(Autosave, TwoProgramsWritingAtOnceKeepEachTheirWork) {
    TempFolder dir;
    const fs::path song = dir / "Song.wlark";
    {
        Engine maker = file_engine(session_with_audio("Song", "Vox", 0.01f));
        ASSERT_TRUE(maker.run_command("session.save_as", {{"path", song.string()}}));
    }
    constexpr int rounds = 24;
    for (int round = 0; round < rounds; ++round) {
        const fs::path settings = dir / fmt::format("settings {}", round);
        const bool saved = round % 2 == 1;
        std::map<int, fs::path> answered;
        ASSERT_NO_FATAL_FAILURE(exit_copies_at_once(settings, 2, [&](int program) -> std::optional<Engine> {
            Engine engine = file_engine(session_with_audio("Song", "Vox", 0.01f * static_cast<float>(program + 1)));
            if (saved && !open_session_file(engine, song)) return std::nullopt;
            engine.session_mut().comments = fmt::format("program {}", program);
            const std::uint64_t vox = engine.session()->sources[0].id;
            engine.session_mut().audio_map[vox] = level_audio(static_cast<float>(program + 1));
            engine.session_mut().sources.mut()[0].unsaved = true;
            return engine;
        }, answered)) << "round " << round;
        std::set<fs::path> distinct;
        for (const auto& [program, copy] : answered) {
            distinct.insert(copy);
            Engine reader = file_engine();
            auto missing = open_session_file(reader, copy);
            ASSERT_TRUE(missing && missing->empty()) << "round " << round << ": " << copy;
            EXPECT_EQ(reader.session()->comments, fmt::format("program {}", program)) << "round " << round;
            for (const auto& channel : reader.session()->audio_map.begin()->second->channels)
                EXPECT_EQ(channel.front(), static_cast<float>(program + 1)) << "round " << round;
        }
        EXPECT_EQ(answered.size(), 2u) << "round " << round;
        EXPECT_EQ(distinct.size(), 2u) << "round " << round;
        std::vector<std::string> left = folder_names(settings / "Autosave");
        std::erase_if(left, [](const std::string& n) { return !n.ends_with(".wlark") && !n.ends_with(".tmp"); });
        EXPECT_EQ(left.size(), 2u) << "round " << round;
        EXPECT_EQ(Autosaver::copies_to_offer(settings).size(), 2u) << "round " << round;
    }
}

// An ended run's copy whose work the session's file holds gives its name to
// the session's next copy, to one program only: programs of that session
// ended at once (one logout) never take away a copy another has just put in
// its place, and each answers the copy that holds its work.
TEST(Autosave, ACopyThatGivesWayGoesToOneOfManyProgramsEndedAtOnce) {
    TempFolder dir;
    const fs::path song = dir / "Song.wlark";
    {
        Engine maker = file_engine(session_with_audio("Song", "Vox", 0.01f));
        ASSERT_TRUE(maker.run_command("session.save_as", {{"path", song.string()}}));
    }
    constexpr int rounds = 24;
    constexpr int programs = 8;
    for (int round = 0; round < rounds; ++round) {
        const fs::path settings = dir / fmt::format("settings {}", round);
        {
            // A run that ended after its copy reached the file.
            Engine ended = file_engine();
            ASSERT_TRUE(open_session_file(ended, song));
            ended.session_mut().comments = fmt::format("saved in round {}", round);
            Autosaver saver(settings);
            auto copy = saver.save_now(ended);
            ASSERT_TRUE(copy && *copy);
            ASSERT_TRUE(ended.run_command("session.save", Json::object()));
            fs::last_write_time(song, fs::last_write_time(**copy) + std::chrono::seconds(1));
        }
        ASSERT_TRUE(Autosaver::copies_to_offer(settings).empty());
        std::map<int, fs::path> answered;
        ASSERT_NO_FATAL_FAILURE(exit_copies_at_once(settings, programs, [&](int program) -> std::optional<Engine> {
            Engine engine = file_engine();
            if (!open_session_file(engine, song)) return std::nullopt;
            engine.session_mut().comments = fmt::format("program {}", program);
            return engine;
        }, answered)) << "round " << round;
        std::set<fs::path> distinct;
        for (const auto& [program, copy] : answered) {
            distinct.insert(copy);
            EXPECT_EQ(fmt::format("program {}", program), read_document_comments(copy)) << "round " << round;
        }
        EXPECT_EQ(answered.size(), std::size_t(programs)) << "round " << round;
        EXPECT_EQ(distinct.size(), std::size_t(programs)) << "round " << round;
        EXPECT_EQ(Autosaver::copies_to_offer(settings).size(), std::size_t(programs)) << "round " << round;
    }
}

// A user save of the session this run copied: the file holds the copy's
// work, so the copy goes at once (a start offers nothing of it), while a
// copy of another session of the run stays.
TEST(Autosave, AUserSaveTakesTheRunsCopyOfThatSessionAway) {
    TempFolder dir;
    const fs::path settings = dir / "settings";
    Autosaver saver(settings);
    Engine other = file_engine(session_with_audio("Other", "Vox", 0.02f));
    other.session_mut().comments = "never saved";
    ASSERT_TRUE(saver.save_now(other));

    Engine engine = file_engine(session_with_audio("Song", "Vox", 0.01f));
    ASSERT_TRUE(engine.run_command("session.save_as", {{"path", (dir / "Song").string()}}));
    engine.session_mut().comments = "copied";
    auto copy = saver.save_now(engine);
    ASSERT_TRUE(copy && *copy);
    saver.follow(engine);
    EXPECT_TRUE(fs::exists(**copy));
    ASSERT_TRUE(engine.run_command("session.save", Json::object()));
    saver.follow(engine);
    EXPECT_FALSE(fs::exists(**copy));
    EXPECT_FALSE(fs::exists(fs::path(**copy).replace_extension(".origin")));
    const auto offered = Autosaver::copies_to_offer(settings);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].document, settings / "Autosave" / "Other.wlark");
    // Another session installed and saved: what the run copied before stays.
    engine.session_mut().comments = "copied again";
    ASSERT_TRUE(saver.save_now(engine));
    ASSERT_TRUE(engine.run_command("session.open", {{"path", (dir / "Song.wlark").string()}}));
    ASSERT_TRUE(engine.run_command("session.save", Json::object()));
    saver.follow(engine);
    EXPECT_EQ(Autosaver::copies_to_offer(settings).size(), 2u);
}

// The run's copy of `engine` (changed), then its exit copy, which fails: its
// audio changed and a file where "Audio Files" should be. `also` (another
// program) follows the engine between the two. The earlier copy, and the
// failure's text.
void fail_the_exit_copy_after_a_copy(Autosaver& saver, Engine& engine, const fs::path& settings, fs::path& earlier,
                                     std::string& error, Autosaver* also = nullptr) {
    engine.session_mut().comments = "kept";
    auto copy = saver.save_now(engine);
    ASSERT_TRUE(copy && *copy);
    earlier = **copy;
    if (also) also->follow(engine);
    engine.session_mut().audio_map[engine.session()->sources[0].id] = level_audio(0.5f);
    fs::remove_all(settings / "Autosave" / "Audio Files");
    std::ofstream(settings / "Autosave" / "Audio Files") << "a file where the folder should be";
    auto failed = saver.exit_copy(engine);
    ASSERT_TRUE(failed && !*failed);
    error = failed->error().message();
}

// The exit copy that fails (here the folder for its audio is a file) is
// said by the next start, once, naming the session and the reason, and the
// copy that the run made before; an exit copy that succeeds leaves nothing
// to say. A program still running keeps its note to itself.
TEST(Autosave, AFailedExitCopyIsSaidAtTheNextStart) {
    TempFolder dir;
    const fs::path settings = dir / "settings";
    {
        Autosaver saver(settings);
        EXPECT_TRUE(saver.start_run().failed_exit_copies.empty());
        Engine engine = file_engine(session_with_audio("Song", "Vox", 0.01f));
        Autosaver running(settings);  // another program, still running
        (void)running.start_run();
        fs::path earlier;
        std::string error;
        ASSERT_NO_FATAL_FAILURE(fail_the_exit_copy_after_a_copy(saver, engine, settings, earlier, error, &running));
        Autosaver next(settings);
        const StartFindings found = next.start_run();
        ASSERT_EQ(found.failed_exit_copies.size(), 1u);
        EXPECT_EQ(found.failed_exit_copies[0].session, "Song");
        EXPECT_EQ(found.failed_exit_copies[0].error, error);
        EXPECT_EQ(found.failed_exit_copies[0].earlier, earlier);
        ASSERT_EQ(found.copies.size(), 1u);
        EXPECT_EQ(found.copies[0].document, earlier);
    }
    Autosaver again(settings);
    EXPECT_TRUE(again.start_run().failed_exit_copies.empty());

    // A successful exit copy, and an exit with nothing to keep.
    fs::remove(settings / "Autosave" / "Audio Files");
    {
        Engine engine = file_engine(session_with_audio("Kept", "Vox", 0.01f));
        engine.session_mut().comments = "kept";
        Autosaver saver(settings);
        (void)saver.start_run();
        auto kept = saver.exit_copy(engine);
        ASSERT_TRUE(kept && *kept);
        Engine clean = file_engine();
        Autosaver quiet(settings);
        (void)quiet.start_run();
        EXPECT_FALSE(quiet.exit_copy(clean));
    }
    Autosaver last(settings);
    EXPECT_TRUE(last.start_run().failed_exit_copies.empty());
}


// The note of a failed exit copy has a fixed room: a session named longer
// than it (New takes any name) is still said, its name cut to fit, with the
// copy that holds its work as of its last autosave.
TEST(Autosave, AFailedExitCopyOfALongNamedSessionIsSaidToo) {
    TempFolder dir;
    const fs::path settings = dir / "settings";
    std::string name;
    for (int i = 0; i < 1500; ++i) name += "\u0e40";  // 4,500 bytes
    fs::path earlier;
    {
        Autosaver saver(settings);
        (void)saver.start_run();
        Engine engine = file_engine(session_with_audio(name, "Vox", 0.01f));
        std::string error;
        ASSERT_NO_FATAL_FAILURE(fail_the_exit_copy_after_a_copy(saver, engine, settings, earlier, error));
    }
    Autosaver next(settings);
    const StartFindings found = next.start_run();
    ASSERT_EQ(found.failed_exit_copies.size(), 1u);
    const FailedExitCopy& said = found.failed_exit_copies[0];
    EXPECT_FALSE(said.session.empty());
    EXPECT_TRUE(name.starts_with(said.session));
    EXPECT_TRUE(base::is_valid_utf8(said.session));
    EXPECT_FALSE(said.error.empty());
    EXPECT_EQ(said.earlier, earlier);
}

// A take as the recorder leaves it when its program is killed: a header
// that says `said` frames, then `frames` frames of float samples (each the
// frame's number), then `stray` bytes of a frame cut short.
void write_take(const fs::path& path, std::uint64_t channels, std::uint64_t said, std::uint64_t frames,
                std::size_t stray = 0) {
    auto header = audio_io::wav_header(channels, 48000, 32, true, std::nullopt, std::nullopt, said);
    ASSERT_TRUE(header);
    std::string bytes(header->begin(), header->end());
    for (std::uint64_t f = 0; f < frames; ++f)
        for (std::uint64_t c = 0; c < channels; ++c) {
            const float value = static_cast<float>(f) / 65536.0f;
            bytes.append(reinterpret_cast<const char*>(&value), 4);
        }
    bytes.append(stray, '\x7f');
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(base::write_file(path, bytes));
}

std::uint64_t decoded_frames(const fs::path& path) {
    auto bytes = base::read_file_bytes(path);
    if (!bytes) return 0;
    auto decoded = audio_io::decode_audio(*bytes, "wav");
    return decoded ? decoded->audio.frames() : 0;
}

// The header is made to say every whole frame that follows it; the bytes
// of a frame cut short go; a header that already says it is left as it is;
// past 4 GiB it becomes RF64. Anything but a WAV is refused by name.
TEST(Autosave, TakeHeadersAreMendedToTheirSamples) {
    TempFolder dir;
    struct Case {
        const char* name;
        std::uint64_t channels, said, frames;
        std::size_t stray;
    };
    const Case cases[] = {
        {"lagging a second", 1, 48000, 96000 + 480, 0},
        {"a frame cut short", 2, 100, 4000, 5},
        {"written to its end", 2, 64, 64, 0},
        {"nothing after the header", 1, 0, 0, 3},
    };
    for (const Case& c : cases) {
        const fs::path take = dir / fmt::format("{}.wav", c.name);
        write_take(take, c.channels, c.said, c.frames, c.stray);
        const auto before = file_text(take);
        auto mended = mend_take_header(take);
        ASSERT_TRUE(mended) << c.name << ": " << mended.error();
        EXPECT_EQ(*mended, c.frames) << c.name;
        EXPECT_EQ(decoded_frames(take), c.frames) << c.name;
        EXPECT_EQ(fs::file_size(take), before.size() - c.stray) << c.name;
        if (c.said == c.frames && c.stray == 0) EXPECT_EQ(file_text(take), before) << c.name;
        // Mending again changes nothing.
        const auto once = file_text(take);
        ASSERT_TRUE(mend_take_header(take));
        EXPECT_EQ(file_text(take), once) << c.name;
    }

    // Past 4 GiB (a sparse file: only the header is written).
    const fs::path long_take = dir / "long.wav";
    write_take(long_take, 1, 0, 0);
    const std::uint64_t header = fs::file_size(long_take);
    const std::uint64_t frames = (std::uint64_t{1} << 30) + 7;
    fs::resize_file(long_take, header + frames * 4);
    auto mended = mend_take_header(long_take);
    ASSERT_TRUE(mended) << mended.error();
    EXPECT_EQ(*mended, frames);
    std::string head(static_cast<std::size_t>(header), '\0');
    std::ifstream(long_take, std::ios::binary).read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head.substr(0, 4), "RF64");
    EXPECT_EQ(head.substr(12, 4), "ds64");
    std::uint64_t data_size = 0;
    std::memcpy(&data_size, head.data() + 28, 8);
    EXPECT_EQ(data_size, frames * 4);
    fs::remove(long_take);

    std::ofstream(dir / "note.txt") << "not a take";
    auto refused = mend_take_header(dir / "note.txt");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (dir / "note.txt").string() + ": not a WAV file");
}

// A program killed while recording: the next start mends the takes it left
// (the decoder, reading any WAV, takes only what a header says) and offers
// them with every frame, removes a take that received nothing, and keeps
// offering them until a copy or a save holds them. The copy names the take
// where it is rather than writing it again.
TEST(Autosave, TheTakesOfARecordingThatNeverEndedAreOfferedWithAllTheirFrames) {
    TempFolder dir;
    const fs::path settings = dir / "settings";
    const fs::path takes = settings / "Autosave" / "Untitled" / "Audio Files";
    const fs::path take = takes / "Audio 1_01.wav";
    const fs::path empty = takes / "Audio 2_01.wav";
    write_take(take, 2, 48000, 48000 + 22500, 3);
    write_take(empty, 1, 0, 0);
    {
        Autosaver killed(settings);
        (void)killed.start_run();
        killed.recording_started({{take, 2, 48000}, {empty, 1, 48000}});
        Autosaver other(settings);  // started while the recording runs: nothing to offer yet
        EXPECT_TRUE(other.start_run().takes.empty());
    }  // no stop, no normal end
    EXPECT_EQ(decoded_frames(take), 48000u);

    StartFindings found;
    {
        Autosaver next(settings);
        found = next.start_run();
    }
    ASSERT_EQ(found.takes.size(), 1u);
    EXPECT_EQ(found.takes[0].path, take);
    EXPECT_EQ(found.takes[0].frames, 48000u + 22500u);
    EXPECT_EQ(found.takes[0].sample_rate, 48000u);
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_EQ(decoded_frames(take), 48000u + 22500u);

    Autosaver run(settings);
    ASSERT_EQ(run.start_run().takes.size(), 1u);  // not held anywhere yet
    Engine engine = file_engine();
    ASSERT_TRUE(engine.run_command("file.import_audio", {{"path", take.string()}}));
    auto copy = run.save_now(engine);
    ASSERT_TRUE(copy && *copy);
    auto document = model::Session::from_json(file_text(**copy));
    ASSERT_TRUE(document);
    ASSERT_EQ(document->sources.size(), 1u);
    EXPECT_EQ(document->sources[0].path, take.string());
    EXPECT_FALSE(fs::exists(settings / "Autosave" / "Audio Files"));
    Autosaver after(settings);
    EXPECT_TRUE(after.start_run().takes.empty());
    EXPECT_FALSE(fs::exists(take.string() + ".recording"));

    // A take of this run that a user save of the session holds.
    const fs::path second = takes / "Audio 1_02.wav";
    write_take(second, 1, 48000, 48000);
    after.recording_started({{second, 1, 48000}});
    Engine saving = file_engine();
    ASSERT_TRUE(saving.run_command("file.import_audio", {{"path", second.string()}}));
    after.follow(saving);
    EXPECT_TRUE(fs::exists(second.string() + ".recording"));
    ASSERT_TRUE(saving.run_command("session.save_as", {{"path", (dir / "Song").string()}}));
    after.follow(saving);
    EXPECT_FALSE(fs::exists(second.string() + ".recording"));
}

// A killed recording's takes on a disk that is not there at the next start
// (unplugged; here its folder moved away): they are offered at the first
// start that finds them again, not forgotten.
TEST(Autosave, TakesOnADiskThatIsAwayAtTheNextStartAreOfferedWhenItIsBack) {
    TempFolder dir;
    const fs::path settings = dir / "settings";
    const fs::path disk = dir / "disk";
    const fs::path take = disk / "Song" / "Audio Files" / "Vox_01.wav";
    write_take(take, 1, 0, 4800);
    {
        Autosaver killed(settings);
        (void)killed.start_run();
        killed.recording_started({{take, 1, 48000}});
    }  // no stop, no normal end
    fs::rename(disk, dir / "away");
    {
        Autosaver without(settings);
        EXPECT_TRUE(without.start_run().takes.empty());
    }
    fs::rename(dir / "away", disk);
    Autosaver back(settings);
    const StartFindings found = back.start_run();
    ASSERT_EQ(found.takes.size(), 1u);
    EXPECT_EQ(found.takes[0].path, take);
    EXPECT_EQ(found.takes[0].frames, 4800u);

    // A mark whose takes' folder is there but not the mark (removed by hand)
    // is not looked for again.
    back.remove_own_copies();
    fs::remove(take.string() + ".recording");
    Autosaver later(settings);
    EXPECT_TRUE(later.start_run().takes.empty());
    EXPECT_EQ(folder_names(settings / "Autosave"), std::vector<std::string>{});
}

}  // namespace
}  // namespace wavelark::engine
