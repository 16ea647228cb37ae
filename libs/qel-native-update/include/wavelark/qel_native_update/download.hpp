#pragma once
// The installer package: streamed into a new file in the update cache and
// checked while it streams (the signed size as a hard limit, the SHA-256,
// the compound-file signature of an MSI), ending with one verified file or
// none at all. `verify_package_file` repeats the checks each time the file
// is about to be used again.
//
// The package request bounds the connection and the wait for the answer's
// head (120 s each) and fails the body only when no byte comes for 120 s,
// so a slow link finishes a large package while a dead one fails.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "wavelark/base/result.hpp"
#include "wavelark/net/sha256.hpp"
#include "wavelark/qel_native_update/error.hpp"
#include "wavelark/qel_native_update/manifest.hpp"

namespace wavelark::qel_native_update {

struct DownloadedUpdate {
    std::filesystem::path path;
    VerifiedUpdate update;
};

struct DownloadProgress {
    std::uint64_t received = 0;
    std::uint64_t size = 0;
};

// Gets a report after each piece; an empty function drops them.
using ProgressSink = std::function<void(const DownloadProgress&)>;

inline constexpr std::size_t package_piece = 65536;
inline constexpr std::array<std::uint8_t, 8> compound_file_signature = {0xD0, 0xCF, 0x11, 0xE0,
                                                                        0xA1, 0xB1, 0x1A, 0xE1};

UpdateResult<DownloadedUpdate> download_package(const VerifiedUpdate& update, const std::filesystem::path& cache,
                                                const std::atomic<bool>& cancel, const ProgressSink& progress,
                                                const UpdateTransport& transport = {});

// A file open for reading; others may read, write and delete it meanwhile.
class PackageFile {
public:
    PackageFile(PackageFile&& other) noexcept;
    PackageFile& operator=(PackageFile&&) = delete;
    ~PackageFile();

    // Up to `out.size()` bytes; 0 at the end.
    base::Result<std::size_t> read(std::span<std::uint8_t> out);
    int fd() const { return fd_; }

private:
    friend base::Result<PackageFile> open_for_reading(const std::filesystem::path& path);
    PackageFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
};

base::Result<PackageFile> open_for_reading(const std::filesystem::path& path);

UpdateResult<void> verify_package_file(const DownloadedUpdate& downloaded, const std::atomic<bool>& cancel);
// The same checks from the file's current position to its end; the file stays open.
UpdateResult<void> verify_open_package(PackageFile& file, const VerifiedUpdate& update,
                                       const std::atomic<bool>& cancel);

}  // namespace wavelark::qel_native_update
