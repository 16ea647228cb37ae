/*
 * Checks the clean-up of the update cache on a real temporary folder: which names it owns, what it
 * deletes for age, how the size and entry limits count, and which folders it refuses. Each test
 * gets a fresh private folder. The `room` helper passes a fixed `now`, so ages do not depend on
 * the clock, and sparse files stand for gigabytes without filling the disk.
 */
#include "wavelark/qel_native_update/cache.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace wavelark::qel_native_update {
namespace {

namespace fs = std::filesystem;

// A file-time instant well inside the range a file system keeps.
constexpr std::uint64_t now = 133'000'000'000'000'000;
// The start of 1970 in file time, which counts steps of 100 nanoseconds from 1601.
constexpr std::uint64_t unix_epoch = 116444736000000000;

class UpdateCache : public ::testing::Test {
protected:
    // The process id keeps test programs running side by side apart; tests within one process
    // share the folder, so SetUp empties it first.
    fs::path root = fs::temp_directory_path() / ("wavelark-cache-" + std::to_string(::getpid()));
    fs::path cache = root / "updates";

    void SetUp() override {
        fs::remove_all(root);
        fs::create_directories(cache);
        // Set explicitly because the umask may leave new folders writable for the group, and such
        // a cache is refused.
        fs::permissions(root, fs::perms::owner_all);
        fs::permissions(cache, fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(root); }

    // A file of `size` bytes (sparse) last written at `written` (file time).
    fs::path file(const std::string& name, std::uint64_t size, std::uint64_t written = now) {
        const fs::path p = cache / name;
        std::ofstream(p).close();
        fs::resize_file(p, size);
        // Has to come last, since resizing the file sets a new write time.
        set_time(p, written);
        return p;
    }
    static void set_time(const fs::path& p, std::uint64_t written) {
        // `written` must not lie before 1970, or the unsigned difference wraps. A difference of
        // 15,000,000 units gives 1 second and 500,000,000 nanoseconds.
        const std::uint64_t units = written - unix_epoch;
        const timespec t{static_cast<time_t>(units / 10000000), static_cast<long>(units % 10000000 * 100)};
        const timespec times[2] = {t, t};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
    }
    // Gives "ok" or the error message, so that one comparison checks both success and wording.
    std::string room(std::uint64_t incoming, std::span<const fs::path> spare = {}) {
        auto r = make_cache_room_at(cache, incoming, spare, now);
        return r ? std::string("ok") : r.error().message();
    }
};

TEST_F(UpdateCache, OwnNames) {
    const std::pair<const char*, bool> names[] = {
        {"update-7-0.msi", true},         {"update-helper-7-1.exe", true},
        {"update-ticket-7-3.json", true}, {"update-ticket-7-3.status.json", true},
        {"update-probe-7-2.ps1", true},   {"update.msi", false},
        {"Update-1-0.msi", false},        {"notes.txt", false},
        {"update-ticket-7-3.txt", false}, {"update-ticket-7-3.msi.log", false},
    };
    // Own names are matched with their letter case and ending. The installer log of a ticket is
    // not among them, so the clean-up leaves logs alone.
    for (const auto& [name, own] : names) EXPECT_EQ(is_own_cache_name(name), own) << name;
}

TEST_F(UpdateCache, AgeSpareAndSize) {
    const std::string full = "Update cache is full; clear old updater downloads and try again";
    // A file exactly at the age limit stays; the next one is a single unit older and goes.
    const fs::path seven_days = file("update-1-0.msi", 1000, now - cache_age_limit);
    const fs::path older = file("update-1-1.msi", 1000, now - cache_age_limit - 1);
    // Written one second after `now`. Its age must not wrap round to a huge value, which would
    // delete it.
    const fs::path future = file("update-1-2.msi", 1000, now + 10000000);
    const fs::path spared = file("update-helper-1-3.exe", 1000, now - 2 * cache_age_limit);
    // Larger than the whole limit and old, yet neither counted nor deleted, because its name is
    // foreign.
    const fs::path foreign = file("notes.txt", 1'000'000'000'000, now - 2 * cache_age_limit);
    const fs::path log = file("update-ticket-1-4.msi.log", 5, now - 2 * cache_age_limit);
    const fs::path spare[] = {spared};
    // Kept: three files of 1000 bytes; the foreign files count nothing.
    EXPECT_EQ(room(cache_size_limit - 3000, spare), "ok");
    EXPECT_TRUE(fs::exists(seven_days));
    EXPECT_FALSE(fs::exists(older));
    EXPECT_TRUE(fs::exists(future));
    EXPECT_TRUE(fs::exists(spared));
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_TRUE(fs::exists(log));
    // The three kept files and the incoming bytes filled the limit exactly above, so one more byte
    // is refused.
    EXPECT_EQ(room(cache_size_limit - 3000 + 1, spare), full);
    // Not spared any more, and older than seven days: deleted, room for it.
    EXPECT_EQ(room(cache_size_limit - 2000), "ok");
    EXPECT_FALSE(fs::exists(spared));

    file("update-2-0.msi", cache_size_limit);  // 6 GiB, sparse
    EXPECT_EQ(room(cache_size_limit - 3000 + 1), full);
    EXPECT_EQ(room(UINT64_MAX), full);
}

TEST_F(UpdateCache, EntryLimitAndWhatIsNotAFile) {
    for (int i = 0; i < 255; ++i) file("foreign-" + std::to_string(i), 0);
    // A folder with an own name is not deleted, but it counts as an entry: 255 files and this one
    // make 256.
    fs::create_directory(cache / "update-9-9.msi");
    EXPECT_EQ(room(0), "ok");  // 256 entries
    // A link with an own name is neither followed, deleted nor counted.
    const fs::path target = root / "elsewhere.msi";
    std::ofstream(target).close();
    // As large as the whole limit: if the link were followed and counted, the full-size request
    // below could not succeed.
    fs::resize_file(target, cache_size_limit);
    // Makes way for the link, so the folder stays at 256 entries.
    fs::remove(cache / "foreign-0");
    fs::create_symlink(target, cache / "update-9-8.msi");
    EXPECT_EQ(room(cache_size_limit), "ok");
    EXPECT_TRUE(fs::exists(cache / "update-9-9.msi"));
    // The 257th entry. Foreign files add nothing to the size but do count towards the number of
    // entries.
    file("foreign-0", 0);
    EXPECT_EQ(room(0), "Update cache has too many files; clear old updater downloads and try again");
}

TEST_F(UpdateCache, MissingFoldersAreMadePrivate) {
    const fs::path deep = root / "a" / "b" / "updates";
    ASSERT_TRUE(make_cache_room(deep, cache_size_limit, {}));
    struct stat st{};
    ASSERT_EQ(::stat(deep.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Folders created on the way are private too, not just the last one.
    ASSERT_EQ(::stat((root / "a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The cache is still empty, so a request above the limit fails by itself.
    EXPECT_EQ(make_cache_room(deep, cache_size_limit + 1, {}).error().message(),
              "Update cache is full; clear old updater downloads and try again");
}

// A folder others may write to, or a link put in its place, is refused.
TEST_F(UpdateCache, SharedOrLinkedFolderIsRefused) {
    const std::string refused = "Update cache folder must be private to this user";
    fs::permissions(cache, fs::perms::owner_all | fs::perms::others_write | fs::perms::others_exec);
    EXPECT_EQ(room(0), refused);
    fs::permissions(cache, fs::perms::owner_all | fs::perms::group_write | fs::perms::group_exec);
    EXPECT_EQ(room(0), refused);
    // Reading by others is allowed; only write access for the group or others leads to refusal.
    fs::permissions(cache, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(room(0), "ok");
    const fs::path link = root / "linked";
    // Points to the folder that was accepted just before, so being a link is the only reason left
    // to refuse it.
    fs::create_directory_symlink(cache, link);
    EXPECT_EQ(make_cache_room_at(link, 0, {}, now).error().message(), refused);
}

}  // namespace
}  // namespace wavelark::qel_native_update
