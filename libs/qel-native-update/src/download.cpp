#include "wavelark/qel_native_update/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "posix_io.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/net/http.hpp"
#include "wavelark/qel_native_update/cache.hpp"

namespace wavelark::qel_native_update {

namespace fs = std::filesystem;

namespace {

using posix_io::io_text;

// The size rules of one package and its first 8 bytes, fed piece by piece
// in order; the SHA-256 is fed beside it.
class PackageCheck {
public:
    explicit PackageCheck(const VerifiedUpdate& update) : update_(update) {}

    std::uint64_t received() const { return received_; }

    UpdateResult<void> count(std::span<const std::uint8_t> piece) {
        if (received_ > UINT64_MAX - piece.size()) return update_failure("Update size overflow");
        received_ += piece.size();
        if (received_ > update_.manifest.size) return update_failure("Update package exceeds its signed size");
        for (std::size_t i = 0; lead_size_ < lead_.size() && i < piece.size(); ++i) lead_[lead_size_++] = piece[i];
        return {};
    }

    // Size and digest before the signature, so that a short file of the
    // wrong kind reports the size.
    UpdateResult<void> finish(const net::Sha256Digest& digest) const {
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
};

// Runs `work` on each piece, in order, on a thread of its own, so that the
// receiving thread only receives while the pieces before are hashed and
// written. Pieces are copied; at most `depth` of them (8 MiB) wait, which
// rides out the moments the worker is not scheduled.
class PieceWorker {
public:
    using Work = std::function<UpdateResult<void>(std::span<const std::uint8_t>)>;

    explicit PieceWorker(Work work) : work_(std::move(work)), thread_([this] { loop(); }) {}
    ~PieceWorker() { (void)finish(); }

    // False once a piece has failed; `finish` tells how.
    bool push(std::span<const std::uint8_t> piece) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return queue_.size() < depth || failure_; });
        if (failure_) return false;
        std::vector<std::uint8_t> buffer;
        if (!spare_.empty()) {
            buffer = std::move(spare_.back());
            spare_.pop_back();
        }
        buffer.assign(piece.begin(), piece.end());
        queue_.push_back(std::move(buffer));
        changed_.notify_all();
        return true;
    }

    // Waits for every piece; the first failure, if any.
    UpdateResult<void> finish() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
        if (failure_) return std::unexpected(*failure_);
        return {};
    }

private:
    static constexpr std::size_t depth = 128;

    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return done_ || !queue_.empty(); });
            if (queue_.empty() || failure_) return;
            std::vector<std::uint8_t> piece = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            auto done = work_(piece);
            lock.lock();
            if (!done) failure_ = done.error();
            spare_.push_back(std::move(piece));
            changed_.notify_all();
        }
    }

    Work work_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> queue_;
    std::vector<std::vector<std::uint8_t>> spare_;
    std::optional<UpdateError> failure_;
    bool done_ = false;
    std::thread thread_;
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
        if (auto w = posix_io::write_all(fd_, path_, piece); !w) return w;
        written_ += piece.size();
#if defined(__linux__)
        // Start the disk writes as the file grows, so that the flush at the
        // end waits for the last few megabytes rather than the whole package.
        if (written_ - writeback_from_ >= writeback_step) {
            ::sync_file_range(fd_, static_cast<off_t>(writeback_from_), static_cast<off_t>(written_ - writeback_from_),
                              SYNC_FILE_RANGE_WRITE);
            writeback_from_ = written_;
        }
#endif
        return {};
    }

    UpdateResult<void> flush_and_keep() {
        auto done = posix_io::flush_and_close(std::exchange(fd_, -1), path_);
        if (done) kept_ = true;
        return done;
    }

private:
    static constexpr std::uint64_t writeback_step = 8 << 20;

    int fd_ = -1;
    fs::path path_;
    bool kept_ = false;
    std::uint64_t written_ = 0;
    std::uint64_t writeback_from_ = 0;
};

UpdateResult<void> check_stream(PackageFile& file, const VerifiedUpdate& update, const std::atomic<bool>& cancel) {
    PackageCheck check(update);
    net::Sha256 hash;
    std::vector<std::uint8_t> buffer(package_piece);
    for (;;) {
        if (cancel.load()) return update_failure("Update cancelled");
        auto n = file.read(buffer);
        if (!n) return std::unexpected(UpdateError::from_io(n.error().message()));
        if (*n == 0) break;
        const std::span piece(buffer.data(), *n);
        if (auto counted = check.count(piece); !counted) return counted;
        hash.update(piece);
    }
    return check.finish(hash.finish());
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
    net::Sha256 hash;
    // Declared after the file and the hash, so that it ends before them.
    PieceWorker worker([&](std::span<const std::uint8_t> piece) {
        hash.update(piece);
        return file.write(piece);
    });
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
        if (auto counted = check.count(piece); !counted) {
            failure = counted.error();
            return false;
        }
        if (!worker.push(piece)) return false;  // `finish` below has the reason
        if (progress) progress(DownloadProgress{check.received(), m.size});
        return true;
    };

    net::HttpClient client;
    auto head = client.get(m.url, settings, sink);
    const auto written = worker.finish();
    if (failure) return std::unexpected(std::move(*failure));
    if (!written) return std::unexpected(written.error());
    if (!head) return std::unexpected(UpdateError::from_text(head.error().message()));
    if (!file.open()) return update_failure("Update server did not return the package");
    if (auto done = check.finish(hash.finish()); !done) return std::unexpected(done.error());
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
