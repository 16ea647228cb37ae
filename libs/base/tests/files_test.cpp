#include "wavelark/base/files.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <vector>

namespace wavelark::base {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("wavelark_files_test_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

TEST_F(FilesTest, WholeFileRoundTrip) {
    const fs::path path = dir_ / "a.bin";
    const std::string bytes("x\0y\xFF", 4);
    ASSERT_TRUE(write_file(path, bytes).has_value());
    EXPECT_EQ(read_file_text(path).value(), bytes);
    EXPECT_EQ(read_file_bytes(path).value(), (std::vector<std::uint8_t>{'x', 0, 'y', 0xFF}));
    // Writing again truncates.
    ASSERT_TRUE(write_file(path, "z").has_value());
    EXPECT_EQ(read_file_text(path).value(), "z");
}

// Files larger than a read chunk come back whole, and a file with no size
// to go by (a pseudo-file) is read to its end.
TEST_F(FilesTest, LargeAndUnsizedFilesReadWhole) {
    const fs::path path = dir_ / "large.bin";
    std::string bytes(3 * 65536 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    ASSERT_TRUE(write_file(path, bytes).has_value());
    EXPECT_EQ(read_file_text(path).value(), bytes);
    const auto read = read_file_bytes(path).value();
    EXPECT_TRUE(std::equal(read.begin(), read.end(), bytes.begin(), bytes.end(),
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
#if defined(__linux__)
    EXPECT_FALSE(read_file_text("/proc/self/status").value().empty());
#endif
}

TEST_F(FilesTest, ErrorsNameThePathAndTheSystemText) {
    const fs::path missing = dir_ / "missing.txt";
    auto r = read_file_text(missing);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), missing.string() + ": No such file or directory");

    auto w = write_file(dir_ / "no" / "such" / "folder.txt", "x");
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(w.error().message(), (dir_ / "no" / "such" / "folder.txt").string() + ": No such file or directory");

    auto d = read_file_bytes(dir_);
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error().message(), dir_.string() + ": Is a directory");
}

TEST_F(FilesTest, AtomicWriteReplacesTheTarget) {
    const fs::path target = dir_ / "Song.wlark";
    ASSERT_TRUE(write_file(target, "old").has_value());
    ASSERT_TRUE(write_file_atomic(target, "new", "Song.wlark.tmp").has_value());
    EXPECT_EQ(read_file_text(target).value(), "new");
    EXPECT_FALSE(fs::exists(dir_ / "Song.wlark.tmp"));
    // A target that did not exist yet is created.
    ASSERT_TRUE(write_file_atomic(dir_ / "fresh.wlark", "one", "fresh.wlark.tmp").has_value());
    EXPECT_EQ(read_file_text(dir_ / "fresh.wlark").value(), "one");
}

TEST_F(FilesTest, FailedAtomicWriteLeavesTheOldFileWhole) {
    const fs::path target = dir_ / "Song.wlark";
    ASSERT_TRUE(write_file(target, "old contents").has_value());
    // The temporary name is taken by a folder, so the temporary file cannot be made.
    fs::create_directory(dir_ / "Song.wlark.tmp");
    auto r = write_file_atomic(target, "new contents", "Song.wlark.tmp");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), target.string() + ": Is a directory");
    EXPECT_EQ(read_file_text(target).value(), "old contents");
    EXPECT_TRUE(fs::is_directory(dir_ / "Song.wlark.tmp"));

    // A rename that fails (the target is a non-empty folder) deletes the temporary file.
    const fs::path folder_target = dir_ / "taken";
    fs::create_directories(folder_target / "inside");
    auto r2 = write_file_atomic(folder_target, "x", "taken.tmp");
    ASSERT_FALSE(r2.has_value());
    EXPECT_TRUE(r2.error().message().starts_with(folder_target.string() + ": "));
    EXPECT_FALSE(fs::exists(dir_ / "taken.tmp"));
}

TEST_F(FilesTest, CreateNewFileRefusesAnExistingName) {
    const fs::path path = dir_ / "take.wav";
    ASSERT_TRUE(create_new_file(path, "first").has_value());
    auto again = create_new_file(path, "second");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message(), path.string() + ": File exists");
    EXPECT_EQ(read_file_text(path).value(), "first");

    EXPECT_EQ(try_create_new_file(path, "third").value(), false);
    EXPECT_EQ(try_create_new_file(dir_ / "take_01.wav", "x").value(), true);
    EXPECT_FALSE(try_create_new_file(dir_ / "none" / "x.wav", "x").has_value());
}

// An exclusive writer never takes over a temporary name that exists: that
// file keeps its bytes and survives the failed open.
TEST_F(FilesTest, ExclusiveAtomicWriterRefusesAnExistingTemporaryName) {
    const fs::path target = dir_ / "a.wav";
    ASSERT_TRUE(write_file(dir_ / "a.tmp", "theirs").has_value());
    auto taken = AtomicFileWriter::open_new(target, "a.tmp");
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(taken.error().text, target.string() + ": File exists");
    EXPECT_EQ(read_file_text(dir_ / "a.tmp").value(), "theirs");

    auto writer = AtomicFileWriter::open_new(target, "b.tmp");
    ASSERT_TRUE(writer.has_value());
    ASSERT_TRUE(writer->write("ours").has_value());
    ASSERT_TRUE(writer->commit().has_value());
    EXPECT_EQ(read_file_text(target).value(), "ours");
    EXPECT_FALSE(fs::exists(dir_ / "b.tmp"));
}

TEST_F(FilesTest, HardLinkKeepsTheOldContentAcrossAnAtomicWrite) {
    const fs::path target = dir_ / "Song.wlark";
    const fs::path backup = dir_ / "Song backup 1.wlark";
    ASSERT_TRUE(write_file(target, "v1").has_value());
    ASSERT_TRUE(hard_link(target, backup).has_value());
    ASSERT_TRUE(write_file_atomic(target, "v2", "Song.wlark.tmp").has_value());
    EXPECT_EQ(read_file_text(backup).value(), "v1");
    EXPECT_EQ(read_file_text(target).value(), "v2");

    auto twice = hard_link(target, backup);
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error().message(), backup.string() + ": File exists");
    auto bare = try_hard_link(target, backup);
    ASSERT_FALSE(bare.has_value());
    EXPECT_EQ(bare.error(), std::errc::file_exists);
}

TEST_F(FilesTest, FlushFolder) {
    EXPECT_TRUE(flush_folder(dir_).has_value());
    EXPECT_TRUE(flush_folder("").has_value());
    auto r = flush_folder(dir_ / "missing");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), (dir_ / "missing").string() + ": No such file or directory");
}

// A process that used up its open files still writes a file atomically
// (temporary, rename, folder flush) while it releases the reserve.
TEST_F(FilesTest, TheFileReserveOpensFilesWhenDescriptorsRanOut) {
    const fs::path target = dir_ / "kept.txt";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{.rlim_cur = 64, .rlim_max = 64};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(2);
        hold_file_reserve();
        std::vector<int> used;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) used.push_back(fd);
        if (write_file_atomic(target, "lost", "kept.txt.tmp")) _exit(3);  // no descriptor left
        {
            FileReserveUse reserve;
            if (!write_file_atomic(target, "kept", "kept.txt.tmp")) _exit(4);
        }
        // Taken back: the next use has it again.
        if (::open("/dev/null", O_RDONLY) >= 0) _exit(5);
        FileReserveUse again;
        _exit(write_file_atomic(target, "kept again", "kept.txt.tmp") ? 0 : 6);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file_text(target).value(), "kept again");
}


// Writers in several processes, each with its own finished file, placing at
// the same names: every file gets a name of its own, no name is shared and
// none is written over.
TEST_F(FilesTest, PlacingNewNamesFromManyProcessesGivesEachFileItsOwn) {
    constexpr int writers = 8;
    constexpr int names = 4;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto file = AtomicFileWriter::open_new(dir_ / "doc", private_file_name("w ", ".tmp"));
            if (!file || !file->write("writer " + std::to_string(w)) || !file->finish()) _exit(2);
            char go = 0;
            if (::read(ready[0], &go, 1) != 1) _exit(3);  // all start placing together
            for (int n = 0; n < names; ++n) {
                auto placed = file->place_new(dir_ / ("doc " + std::to_string(n)));
                if (!placed) _exit(4);
                if (*placed) _exit(0);
            }
            _exit(1);  // every name taken
        }
        children.push_back(child);
    }
    for (int w = 0; w < writers; ++w) ASSERT_EQ(::write(ready[1], "g", 1), 1);
    int placed = 0, crowded = 0;
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_LE(WEXITSTATUS(status), 1);
        (WEXITSTATUS(status) == 0 ? placed : crowded) += 1;
    }
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(placed, names);
    EXPECT_EQ(crowded, writers - names);
    std::vector<std::string> held;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("doc ")) held.push_back(read_file_text(entry.path()).value());
    }
    std::sort(held.begin(), held.end());
    EXPECT_EQ(std::unique(held.begin(), held.end()), held.end());
    EXPECT_EQ(held.size(), static_cast<std::size_t>(names));
}

// Another process tells by the lock that the holder still runs, also
// after the file got another name; the lock goes with the holder however it
// ends. A note made with its room overwrites in place on a full disk too
// (here: the same bytes' room, nothing more asked of the file system).
TEST_F(FilesTest, ALockedFileTellsThatItsHolderRuns) {
    const fs::path path = dir_ / "held";
    EXPECT_FALSE(file_locked(path));  // nothing there
    ASSERT_TRUE(write_file(path, "x"));
    EXPECT_FALSE(file_locked(path));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto held = LockedFile::lock(path);
        if (!held) _exit(2);
        std::error_code ec;
        fs::rename(path, dir_ / "renamed", ec);
        if (ec || ::write(ready[1], "l", 1) != 1) _exit(3);
        pause();
        _exit(0);
    }
    char got = 0;
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    EXPECT_TRUE(file_locked(dir_ / "renamed"));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(file_locked(dir_ / "renamed"));
    ::close(ready[0]);
    ::close(ready[1]);

    auto note = LockedFile::create_new(dir_ / "note", std::string(16, ' '));
    ASSERT_TRUE(note);
    EXPECT_FALSE(LockedFile::create_new(dir_ / "note", "again"));
    EXPECT_TRUE(file_locked(dir_ / "note"));
    ASSERT_TRUE(note->overwrite("said"));
    EXPECT_EQ(read_file_text(dir_ / "note").value(), "said" + std::string(12, ' '));
    note->release();
    EXPECT_FALSE(file_locked(dir_ / "note"));
    EXPECT_EQ(file_identity(dir_ / "renamed"), file_identity(dir_ / "renamed"));
    EXPECT_NE(file_identity(dir_ / "renamed"), file_identity(dir_ / "note"));
    EXPECT_FALSE(file_identity(dir_ / "none"));
}

// A lock for one holder alone is had only while nobody else holds one,
// shared or not; while it is held nobody else has one either.
TEST_F(FilesTest, AFileIsLockedAloneOnlyWhileNobodyElseHoldsIt) {
    const fs::path path = dir_ / "copy";
    EXPECT_FALSE(LockedFile::try_lock_alone(path));  // nothing there
    ASSERT_TRUE(write_file(path, "x"));
    auto shared = LockedFile::lock(path);
    ASSERT_TRUE(shared);
    EXPECT_FALSE(LockedFile::try_lock_alone(path));
    shared->release();
    auto alone = LockedFile::try_lock_alone(path);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->identity(), file_identity(path));
    EXPECT_TRUE(file_locked(path));
    EXPECT_FALSE(LockedFile::try_lock_alone(path));
    // A new file put at the name is another file.
    ASSERT_TRUE(write_file(dir_ / "other", "y"));
    fs::rename(dir_ / "other", path);
    EXPECT_NE(alone->identity(), file_identity(path));
    alone->release();
    EXPECT_FALSE(alone->identity());
    EXPECT_FALSE(file_locked(path));
}

}  // namespace
}  // namespace wavelark::base
