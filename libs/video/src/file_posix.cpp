/*
 * Reads files through POSIX descriptors carried in an intptr_t, reporting failures as IoError with
 * the system's text for errno. Reads name their own offset, so a handle has no position to keep
 * between calls.
 */
#ifndef _WIN32
#include "platform_file.hpp"

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavelark::video::platform {
namespace {

IoError from_errno(int err) { return IoError{IoError::Kind::Other, std::strerror(err)}; }

}  // namespace

std::expected<std::intptr_t, IoError> open_for_reading(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(from_errno(errno));
    return fd;
}

std::expected<std::uint64_t, IoError> file_size(std::intptr_t handle) {
    struct stat st {};
    if (::fstat(static_cast<int>(handle), &st) != 0) return std::unexpected(from_errno(errno));
    return static_cast<std::uint64_t>(st.st_size);
}

std::expected<std::size_t, IoError> read_at(std::intptr_t handle, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    // An offset that off_t cannot hold gives 0 bytes, the same answer as a read at the end.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
    for (;;) {
        const ssize_t n = ::pread(static_cast<int>(handle), buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        // A signal interrupted the read before any data came, so it is tried again.
        if (errno == EINTR) continue;
        return std::unexpected(from_errno(errno));
    }
}

// The leading :: picks the system call; without it this function would call itself.
void close(std::intptr_t handle) { ::close(static_cast<int>(handle)); }

}  // namespace wavelark::video::platform
#endif
