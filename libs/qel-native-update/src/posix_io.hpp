#pragma once
// The file-descriptor helpers of the self-update's POSIX side, with the
// errors in the subsystem's form ("{path}: {system text}").

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "wavelark/base/files.hpp"
#include "wavelark/qel_native_update/error.hpp"

namespace wavelark::qel_native_update::posix_io {

// An open directory listing, closed when it goes out of scope.
struct Folder {
    DIR* dir = nullptr;
    ~Folder() {
        if (dir) ::closedir(dir);
    }
};

inline std::string io_text(const std::filesystem::path& path, int err) {
    return base::file_error(path, std::error_code(err, std::generic_category())).message();
}

inline std::unexpected<UpdateError> io_failure(const std::filesystem::path& path, int err) {
    return std::unexpected(UpdateError::from_io(io_text(path, err)));
}

inline UpdateResult<void> write_all(int fd, const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_failure(path, errno);
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

// Flushed to disk, then closed; the descriptor is closed either way.
inline UpdateResult<void> flush_and_close(int fd, const std::filesystem::path& path) {
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return io_failure(path, err);
    }
    if (::close(fd) != 0) return io_failure(path, errno);
    return {};
}

// Up to `limit` bytes, fewer at the end; the descriptor stays open. A
// failure names `path` when one is given.
inline UpdateResult<std::string> read_up_to(int fd, std::size_t limit, const std::filesystem::path& path = {}) {
    std::string out;
    char buffer[16384];
    while (out.size() < limit) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && !path.empty()) return io_failure(path, errno);
        if (n < 0) return std::unexpected(UpdateError::from_io(std::strerror(errno)));
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace wavelark::qel_native_update::posix_io
