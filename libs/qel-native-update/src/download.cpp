#include "wavelark/qel_native_update/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "wavelark/base/files.hpp"
#include "wavelark/net/http.hpp"
#include "wavelark/qel_native_update/cache.hpp"

namespace wavelark::qel_native_update {

namespace fs = std::filesystem;

namespace {

std::string io_text(const fs::path& path, int err) {
    return base::file_error(path, std::error_code(err, std::generic_category())).message();
}

// The running checks of one package: the count against the signed size,
// the first 8 bytes and the SHA-256, fed piece by piece in order.
class PackageCheck {
public:
    explicit PackageCheck(const VerifiedUpdate& update) : update_(update) {}

    std::uint64_t received() const { return received_; }

    UpdateResult<void> add(std::span<const std::uint8_t> piece) {
        if (received_ > UINT64_MAX - piece.size()) return update_failure("Update size overflow");
        received_ += piece.size();
        if (received_ > update_.manifest.size) return update_failure("Update package exceeds its signed size");
        for (std::size_t i = 0; lead_size_ < lead_.size() && i < piece.size(); ++i) lead_[lead_size_++] = piece[i];
        hash_.update(piece);
        return {};
    }

    // Size and digest before the signature, so that a short file of the
    // wrong kind reports the size.
    UpdateResult<void> finish() {
        const net::Sha256Digest digest = hash_.finish();
        if (received_ != update_.manifest.size || digest != update_.digest)
            return update_failure("Update package hash or size does not match its signed manifest");
        if (lead_size_ < lead_.size() || lead_ != compound_file_signature)
            return update_failure("Update package is not an MSI compound file");
        return {};
    }

private:
    const VerifiedUpdate& update_;
    std::uint64_t received_ = 0;
    std::array<std::uint8_t, 8> lead_{};
    std::size_t lead_size_ = 0;
    net::Sha256 hash_;
};

// The package file being written; deleted unless kept.
class NewPackage {
public:
    ~NewPackage() {
        if (fd_ >= 0) ::close(fd_);
        if (!kept_ && !path_.empty()) ::unlink(path_.c_str());
    }

    UpdateResult<void> create(fs::path path) {
        // O_EXCL: never an existing file, nor a link planted under the name.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return std::unexpected(UpdateError::from_io(io_text(path, errno)));
        fd_ = fd;
        path_ = std::move(path);
        return {};
    }
    bool open() const { return fd_ >= 0; }
    const fs::path& path() const { return path_; }

    UpdateResult<void> write(std::span<const std::uint8_t> piece) {
        while (!piece.empty()) {
            const ssize_t n = ::write(fd_, piece.data(), piece.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::unexpected(UpdateError::from_io(io_text(path_, errno)));
            piece = piece.subspan(static_cast<std::size_t>(n));
        }
        return {};
    }

    UpdateResult<void> flush_and_keep() {
        if (::fsync(fd_) != 0) return std::unexpected(UpdateError::from_io(io_text(path_, errno)));
        const int rc = ::close(fd_);
        fd_ = -1;
        if (rc != 0) return std::unexpected(UpdateError::from_io(io_text(path_, errno)));
        kept_ = true;
        return {};
    }

private:
    int fd_ = -1;
    fs::path path_;
    bool kept_ = false;
};

UpdateResult<void> check_stream(PackageFile& file, const VerifiedUpdate& update, const std::atomic<bool>& cancel) {
    PackageCheck check(update);
    std::vector<std::uint8_t> buffer(package_piece);
    for (;;) {
        if (cancel.load()) return update_failure("Update cancelled");
        auto n = file.read(buffer);
        if (!n) return std::unexpected(UpdateError::from_io(n.error().message()));
        if (*n == 0) break;
        if (auto added = check.add(std::span(buffer.data(), *n)); !added) return added;
    }
    return check.finish();
}

}  // namespace

UpdateResult<DownloadedUpdate> download_package(const VerifiedUpdate& update, const fs::path& cache,
                                                const std::atomic<bool>& cancel, const ProgressSink& progress,
                                                const UpdateTransport& transport) {
    const Manifest& m = update.manifest;
    if (auto url = check_update_url(m.url); !url) return std::unexpected(url.error());
    if (cancel.load()) return update_failure("Update cancelled");

    net::HttpSettings settings;
    settings.connect = std::chrono::seconds(120);
    settings.head = std::chrono::seconds(120);
    settings.stall = std::chrono::seconds(120);
    settings.max_redirects = 0;
    settings.user_agent = transport.user_agent;
    settings.extra_root_pem = transport.extra_root_pem;

    std::optional<UpdateError> failure;
    NewPackage file;
    PackageCheck check(update);
    net::HttpSink sink;
    sink.on_head = [&](const net::HttpHead& head) {
        if (head.status != 200) {
            failure = UpdateError::fixed("Update server did not return the package");
            return false;
        }
        if (auto room = make_cache_room(cache, m.size, {}); !room) {
            failure = room.error();
            return false;
        }
        const std::string name =
            "update-" + std::to_string(::getpid()) + "-" + std::to_string(next_update_file_number()) + ".msi";
        if (auto made = file.create(cache / name); !made) {
            failure = made.error();
            return false;
        }
        return true;
    };
    sink.on_body = [&](std::span<const std::uint8_t> piece) {
        if (!file.open()) return false;  // a body without a head never comes; be safe
        if (cancel.load()) {
            failure = UpdateError::fixed("Update cancelled");
            return false;
        }
        if (auto added = check.add(piece); !added) {
            failure = added.error();
            return false;
        }
        if (auto written = file.write(piece); !written) {
            failure = written.error();
            return false;
        }
        if (progress) progress(DownloadProgress{check.received(), m.size});
        return true;
    };

    net::HttpClient client;
    auto head = client.get(m.url, settings, sink);
    if (failure) return std::unexpected(std::move(*failure));
    if (!head) return std::unexpected(UpdateError::from_text(head.error().message()));
    if (!file.open()) return update_failure("Update server did not return the package");
    if (auto done = check.finish(); !done) return std::unexpected(done.error());
    if (auto kept = file.flush_and_keep(); !kept) return std::unexpected(kept.error());
    return DownloadedUpdate{file.path(), update};
}

PackageFile::PackageFile(PackageFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

PackageFile::~PackageFile() {
    if (fd_ >= 0) ::close(fd_);
}

base::Result<std::size_t> PackageFile::read(std::span<std::uint8_t> out) {
    for (;;) {
        const ssize_t n = ::read(fd_, out.data(), out.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(base::Error{io_text(path_, errno)});
    }
}

base::Result<PackageFile> open_for_reading(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(base::Error{io_text(path, errno)});
    return PackageFile(fd, path);
}

UpdateResult<void> verify_package_file(const DownloadedUpdate& downloaded, const std::atomic<bool>& cancel) {
    auto file = open_for_reading(downloaded.path);
    if (!file) return std::unexpected(UpdateError::from_io(file.error().message()));
    return check_stream(*file, downloaded.update, cancel);
}

UpdateResult<void> verify_open_package(PackageFile& file, const VerifiedUpdate& update,
                                       const std::atomic<bool>& cancel) {
    return check_stream(file, update, cancel);
}

}  // namespace wavelark::qel_native_update
