/*
 * Prepares the private folder that holds downloaded packages, tickets and helper files.
 * make_cache_room_at creates the folder, checks its owner and mode through an open handle, lists
 * it through that handle, deletes outdated files of the updater's own names and refuses when the
 * rest plus the incoming file is too large. File ages are compared in 100-nanosecond units since
 * 1601, the scale that both file_time and file_time_now return.
 */
#include "wavelark/qel_native_update/cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "posix_io.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/base/text.hpp"

namespace wavelark::qel_native_update {

namespace fs = std::filesystem;

namespace {

// 1601-01-01 to 1970-01-01 in 100-nanosecond units.
constexpr std::uint64_t unix_epoch_in_file_time = 116444736000000000;

// Starts at 0 in each process, so a number is unique within the process only.
std::atomic<std::uint64_t> file_counter{0};

using posix_io::Folder;
using posix_io::io_failure;

std::unexpected<UpdateError> not_private() {
    return update_failure("Update cache folder must be private to this user");
}

// One second and 500 ns after 1970 gives 10000005 units plus the offset. Times before 1601 become
// 0, as the result is unsigned.
std::uint64_t file_time(const timespec& t) {
    const std::int64_t units = static_cast<std::int64_t>(t.tv_sec) * 10000000 + t.tv_nsec / 100;
    const std::int64_t since_1601 = units + static_cast<std::int64_t>(unix_epoch_in_file_time);
    return since_1601 < 0 ? 0 : static_cast<std::uint64_t>(since_1601);
}

// Creates the missing folders of `folder`, each private.
UpdateResult<void> create_private_folders(const fs::path& folder) {
    fs::path built;
    for (const auto& part : folder) {
        built /= part;
        // For /a/b this tries "/", "/a" and "/a/b". An existing entry is accepted with whatever
        // mode it has; the caller checks the last folder itself.
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return io_failure(built, errno);
    }
    return {};
}

}  // namespace

std::uint64_t next_update_file_number() { return file_counter.fetch_add(1); }

std::uint64_t file_time_now() {
    const auto since_1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return static_cast<std::uint64_t>(since_1970.count() / 100) + unix_epoch_in_file_time;
}

// Only such names are counted or deleted. A status file, "update-ticket-7-0.status.json", fits the
// ticket pattern too.
bool is_own_cache_name(std::string_view name) {
    auto framed = [&](std::string_view head, std::string_view tail) {
        return name.starts_with(head) && name.ends_with(tail);
    };
    return framed("update-", ".msi") || framed("update-helper-", ".exe") || framed("update-ticket-", ".json") ||
           framed("update-probe-", ".ps1");
}

UpdateResult<void> make_cache_room(const fs::path& folder, std::uint64_t incoming, std::span<const fs::path> spare) {
    return make_cache_room_at(folder, incoming, spare, file_time_now());
}

UpdateResult<void> make_cache_room_at(const fs::path& folder, std::uint64_t incoming,
                                      std::span<const fs::path> spare, std::uint64_t now) {
    if (auto made = create_private_folders(folder); !made) return made;

    // The folder is opened without following a link and checked through
    // that handle, so what is checked is what is listed.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Kept because lstat may overwrite errno. The lstat tells a link, refused as not private,
        // from other open errors.
        const int err = errno;
        struct stat link{};
        if (::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) return not_private();
        return io_failure(folder, err);
    }
    struct stat own{};
    if (::fstat(fd, &own) != 0) {
        const int err = errno;
        ::close(fd);
        return io_failure(folder, err);
    }
    // Others may read but not write: 0755 passes, 0775 is refused.
    if (own.st_uid != ::geteuid() || (own.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        return not_private();
    }
    // On success the descriptor belongs to the directory stream, so the later returns do not close
    // it; on failure it is still ours to close.
    Folder listing{::fdopendir(fd)};
    if (!listing.dir) {
        const int err = errno;
        ::close(fd);
        return io_failure(folder, err);
    }

    std::size_t seen = 0;
    std::uint64_t kept = 0;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno, cleared beforehand,
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(listing.dir);
        if (!entry) {
            if (errno != 0) return io_failure(folder, errno);
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Counted before the name check, so foreign files use up the limit as well.
        if (seen == cache_entry_limit)
            return update_failure("Update cache has too many files; clear old updater downloads and try again");
        ++seen;
        if (!base::is_valid_utf8(name) || !is_own_cache_name(name)) continue;
        struct stat st{};
        if (::fstatat(::dirfd(listing.dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return io_failure(folder / name, errno);
        if (!S_ISREG(st.st_mode)) continue;
        const std::uint64_t written = file_time(st.st_mtim);
        const fs::path path = folder / name;
        bool spared = false;
        // Compared as path text, so a spare path must be spelled with the same `folder`. A spared
        // file still counts towards the size.
        for (const auto& s : spare) spared = spared || s == path;
        // The first comparison keeps a file dated in the future from wrapping the unsigned
        // difference into a huge age and being deleted.
        if (now >= written && now - written > cache_age_limit && !spared) {
            if (::unlinkat(::dirfd(listing.dir), entry->d_name, 0) != 0) return io_failure(path, errno);
            continue;
        }
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (kept > UINT64_MAX - size) return update_failure("Update cache size overflow");
        kept += size;
    }
    // Reaching the limit exactly is allowed. Files deleted above stay deleted even when this
    // refuses.
    if (kept > UINT64_MAX - incoming || kept + incoming > cache_size_limit)
        return update_failure("Update cache is full; clear old updater downloads and try again");
    return {};
}

}  // namespace wavelark::qel_native_update
