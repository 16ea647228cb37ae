/*
 * Reads files whole or in pieces, writes them in place or through a temporary file, locks them
 * between processes and keeps spare descriptors for saving. An atomic write fills and flushes the
 * temporary, renames it over the target, then flushes the folder. AtomicFileWriter spreads those
 * steps over separate calls, with fd_ telling whether the temporary is still open and placed_
 * whether it is still to be removed. System errors travel inside as error codes, and the public
 * functions mostly return them as an Error that names the path.
 */
#include "wavelark/base/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "wavelark/base/large_buffer.hpp"

namespace wavelark::base {

namespace {

// The POSIX layer: every system call of this file goes through these few
// functions, so another platform replaces only them.

std::error_code last_error() { return {errno, std::generic_category()}; }

// Owns one descriptor and closes it at the end of the scope; a negative value means there is none.
// The destructor drops the result of the close, so code that has written data calls close()
// itself.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // Hands the descriptor to a longer-lived owner. LockedFile depends on this, because a close
    // here would also drop the lock.
    int release() { return std::exchange(fd_, -1); }
    // Closing reports the last write-back errors on some file systems.
    std::error_code close() {
        const int fd = fd_;
        // Cleared before the close, even if that fails: a second close from the destructor could
        // hit a number that another thread has since been given.
        fd_ = -1;
        if (::close(fd) != 0) return last_error();
        return {};
    }

private:
    int fd_;
};

int open_retry(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor out of programs started by exec, where an inherited copy
        // would also keep a flock held.
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::error_code write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        // A write may take fewer bytes than it was offered, so the next one goes on from where it
        // stopped.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

std::error_code sync_fd(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return last_error();
    }
    return {};
}

template <class Buffer>
std::error_code read_all(const std::filesystem::path& path, Buffer& out) {
    Fd fd(open_retry(path.c_str(), O_RDONLY));
    if (!fd.ok()) return last_error();
    struct stat st {};
    std::size_t expected = 0;
    // The size is only a hint. Pipes and files that report size 0 skip this and are read wholly
    // through the chunk loop, and a failed fstat is no error.
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        expected = static_cast<std::size_t>(st.st_size);
        out.reserve(expected);
        // A large document or media file fills fresh memory: huge pages
        // spare most of the first-write faults.
        if (out.capacity() >= large_buffer_bytes) advise_huge_pages(out.data(), out.capacity());
    }
    // The size the file had is read straight into place; only what it grew
    // by since goes through the chunk.
    if (expected > 0) {
        // Stays within the reserved capacity, so the memory that was just advised is not
        // reallocated.
        out.resize(expected);
        std::size_t got = 0;
        while (got < expected) {
            const ssize_t n = ::read(fd.get(), out.data() + got, expected - got);
            if (n < 0) {
                if (errno == EINTR) continue;
                out.clear();
                return last_error();
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        // Cuts off the zeros past the data when the file shrank: with 100 bytes expected and 60
        // read, 60 remain, and the end has already been seen.
        out.resize(got);
        if (got < expected) return {};
    }
    char chunk[65536];
    for (;;) {
        // A file that kept its size still comes here once; the read that returns 0 confirms the
        // end.
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (n == 0) break;
        out.insert(out.end(), chunk, chunk + n);
    }
    return {};
}

// Writes a whole file: created or truncated, or created new with O_EXCL.
// With `sync` the bytes are flushed to the disk before the file is closed.
std::error_code write_whole(const std::filesystem::path& path, std::string_view bytes, bool exclusive,
                            bool sync) {
    // O_TRUNC empties an existing file at the open, so a later failure has already lost the old
    // contents. O_EXCL fails instead and leaves an existing file alone.
    const int flags = O_WRONLY | O_CREAT | (exclusive ? O_EXCL : O_TRUNC);
    Fd fd(open_retry(path.c_str(), flags, 0666));
    if (!fd.ok()) return last_error();
    if (auto ec = write_all(fd.get(), bytes)) return ec;
    if (sync) {
        if (auto ec = sync_fd(fd.get())) return ec;
    }
    return fd.close();
}

void remove_quietly(const std::filesystem::path& path) { ::unlink(path.c_str()); }

// A bare temporary name stands beside the target; one with a folder part is
// the path itself.
std::filesystem::path temp_path_beside(const std::filesystem::path& path, std::string_view temp_name) {
    const std::filesystem::path name(temp_name);
    // For the target "/a/b.txt", the name "b.tmp" gives "/a/b.tmp", while "/t/b.tmp" is used as it
    // stands. The rename that follows works only within one file system.
    return name.has_parent_path() ? name : path.parent_path() / name;
}

std::error_code rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
}

std::error_code sync_folder(const std::filesystem::path& folder) {
    // A path without a folder part has an empty parent, which open would refuse; it means the
    // current folder.
    const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
    Fd fd(open_retry(dir.c_str(), O_RDONLY | O_DIRECTORY));
    if (!fd.ok()) return last_error();
    return sync_fd(fd.get());
}

// Unlike rename, link fails when the new name exists; place_new relies on that.
std::error_code link_file(const std::filesystem::path& existing, const std::filesystem::path& link) {
    if (::link(existing.c_str(), link.c_str()) != 0) return last_error();
    return {};
}

}  // namespace

Error file_error(const std::filesystem::path& path, std::string_view detail) {
    std::string text = path.string();
    text += ": ";
    text += detail;
    return Error{std::move(text)};
}

Error file_error(const std::filesystem::path& path, std::error_code code) {
    return file_error(path, code.message());
}

Result<std::string> read_file_text(const std::filesystem::path& path) {
    std::string out;
    if (auto ec = read_all(path, out)) return std::unexpected(file_error(path, ec));
    return out;
}

Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
    std::vector<std::uint8_t> out;
    if (auto ec = read_all(path, out)) return std::unexpected(file_error(path, ec));
    return out;
}

// Writes straight into the target without a flush, so a failure midway leaves a partial file
// there.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
    if (auto ec = write_whole(path, bytes, false, false)) return std::unexpected(file_error(path, ec));
    return {};
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               std::string_view temp_name) {
    const std::filesystem::path temp = temp_path_beside(path, temp_name);
    // The flush comes before the rename; otherwise a crash could leave the target's name on a file
    // whose data never reached the disk.
    std::error_code ec = write_whole(temp, bytes, false, true);
    if (!ec) ec = rename_over(temp, path);
    if (ec) {
        // The error was stored in ec beforehand, so whatever unlink does to errno cannot change
        // the report, which names the target and not the temporary.
        remove_quietly(temp);
        return std::unexpected(file_error(path, ec));
    }
    // The rename is done; a folder that cannot be flushed loses nothing now.
    (void)sync_folder(path.parent_path());
    return {};
}

Result<AtomicFileWriter> AtomicFileWriter::open(const std::filesystem::path& path, std::string_view temp_name) {
    std::filesystem::path temp = temp_path_beside(path, temp_name);
    // A leftover temporary of the same name is emptied and reused here, whereas open_new refuses
    // it through O_EXCL.
    const int fd = open_retry(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return std::unexpected(file_error(path, last_error()));
    return AtomicFileWriter(path, std::move(temp), fd);
}

Result<AtomicFileWriter> AtomicFileWriter::open_new(const std::filesystem::path& path, std::string_view temp_name) {
    std::filesystem::path temp = temp_path_beside(path, temp_name);
    const int fd = open_retry(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return std::unexpected(file_error(path, last_error()));
    return AtomicFileWriter(path, std::move(temp), fd);
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target, std::filesystem::path temp, int fd)
    : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), fd_(other.fd_), placed_(other.placed_) {
    other.fd_ = -1;
    // The temporary now belongs to the new object; without this the destructor of the moved-from
    // one would delete it.
    other.placed_ = true;
}

AtomicFileWriter::~AtomicFileWriter() {
    if (fd_ >= 0) ::close(fd_);
    // A writer dropped before commit or place_new succeeded leaves the target untouched and no
    // temporary behind.
    if (!placed_) remove_quietly(temp_);
}

// Ends the writer after an error: the descriptor is closed, the temporary removed, and later calls
// report bad_file_descriptor.
Error AtomicFileWriter::fail(std::error_code code) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!placed_) remove_quietly(temp_);
    // Here it means that nothing is left to remove, not that the target was written.
    placed_ = true;
    return file_error(target_, code);
}

Result<void> AtomicFileWriter::write(std::string_view bytes) {
    if (fd_ < 0) return std::unexpected(file_error(target_, std::make_error_code(std::errc::bad_file_descriptor)));
    if (auto ec = write_all(fd_, bytes)) return std::unexpected(fail(ec));
    return {};
}

// Flushes and closes the temporary but leaves placed_ false, so the complete file waits for commit
// or place_new. A second call fails, as fd_ is gone.
Result<void> AtomicFileWriter::finish() {
    if (fd_ < 0) return std::unexpected(file_error(target_, std::make_error_code(std::errc::bad_file_descriptor)));
    if (auto ec = sync_fd(fd_)) return std::unexpected(fail(ec));
    Fd closing(fd_);
    // The local Fd owns the descriptor from here on, so fail() below cannot close it a second
    // time.
    fd_ = -1;
    if (auto ec = closing.close()) return std::unexpected(fail(ec));
    return {};
}

Result<void> AtomicFileWriter::commit() {
    if (fd_ >= 0) {
        if (auto done = finish(); !done) return done;
    }
    // True after an earlier success and after fail(), so the rename is tried only while there is a
    // temporary to move.
    if (placed_) return std::unexpected(file_error(target_, std::make_error_code(std::errc::bad_file_descriptor)));
    if (auto ec = rename_over(temp_, target_)) return std::unexpected(fail(ec));
    placed_ = true;
    // The rename is done; a folder that cannot be flushed loses nothing now.
    (void)sync_folder(target_.parent_path());
    return {};
}

// Gives the finished file a name without ever replacing another file, and returns false when the
// name is taken. The temporary and placed_ then stay as they were, so the caller can try again
// with another name.
Result<bool> AtomicFileWriter::place_new(const std::filesystem::path& name) {
    if (fd_ >= 0) {
        if (auto done = finish(); !done) return std::unexpected(file_error(name, done.error().message()));
    }
    if (placed_) return std::unexpected(file_error(name, std::make_error_code(std::errc::bad_file_descriptor)));
    // Testing for the name and creating it are one step, so two processes cannot both get it.
    if (auto ec = link_file(temp_, name)) {
        if (ec == std::errc::file_exists) return false;
        // These codes say that a link cannot be made here, not that the name is bad. Across
        // devices the rename below fails as well, and the claim is removed again.
        const bool no_links = ec == std::errc::operation_not_permitted || ec == std::errc::not_supported ||
                              ec == std::errc::operation_not_supported || ec == std::errc::cross_device_link ||
                              ec == std::errc::function_not_supported || ec == std::errc::too_many_links;
        // Does not go through fail(), so the temporary survives for another attempt.
        if (!no_links) return std::unexpected(file_error(name, ec));
        // A file system without hard links: the name is taken by creating
        // it, then the finished file is moved over it.
        Fd claim(open_retry(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666));
        if (!claim.ok()) {
            if (errno == EEXIST) return false;
            return std::unexpected(file_error(name, last_error()));
        }
        (void)claim.close();
        if (auto moved = rename_over(temp_, name)) {
            // Takes away the empty claim, which would otherwise keep the name occupied.
            remove_quietly(name);
            return std::unexpected(file_error(name, moved));
        }
        placed_ = true;
        (void)sync_folder(name.parent_path());
        return true;
    }
    // The file has two names after the link; dropping the temporary one leaves the data under the
    // new name.
    remove_quietly(temp_);
    placed_ = true;
    (void)sync_folder(name.parent_path());
    return true;
}

Result<void> read_file_pieces(const std::filesystem::path& path,
                              const std::function<void(std::string_view)>& piece) {
    Fd fd(open_retry(path.c_str(), O_RDONLY));
    if (!fd.ok()) return std::unexpected(file_error(path, last_error()));
    // Pieces hold up to 1 MiB (1 << 20 bytes) and end wherever a read ends, possibly inside a
    // character.
    std::vector<char> chunk(std::size_t{1} << 20);
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(file_error(path, last_error()));
        }
        if (n == 0) return {};
        // The view points into the chunk, which the next read overwrites, so the callback must
        // copy what it wants to keep.
        piece(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
    }
}

// Returns false only when the path already exists. The bytes are written under the final name, so
// others can see the file before it is complete.
Result<bool> try_create_new_file(const std::filesystem::path& path, std::string_view bytes) {
    Fd fd(open_retry(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666));
    if (!fd.ok()) {
        if (errno == EEXIST) return false;
        return std::unexpected(file_error(path, last_error()));
    }
    std::error_code ec = write_all(fd.get(), bytes);
    if (!ec) ec = sync_fd(fd.get());
    if (!ec) ec = fd.close();
    if (ec) {
        // O_EXCL succeeded, so the file removed here is the one this call created.
        remove_quietly(path);
        return std::unexpected(file_error(path, ec));
    }
    return true;
}

Result<void> create_new_file(const std::filesystem::path& path, std::string_view bytes) {
    auto created = try_create_new_file(path, bytes);
    if (!created) return std::unexpected(std::move(created.error()));
    // Turns the quiet false into an error, for callers to whom an existing file is a failure.
    if (!*created) return std::unexpected(file_error(path, std::make_error_code(std::errc::file_exists)));
    return {};
}

// Returns the bare code instead of text, so that the caller can tell the reasons apart.
Result<void, std::error_code> try_hard_link(const std::filesystem::path& existing,
                                            const std::filesystem::path& link) {
    if (auto ec = link_file(existing, link)) return std::unexpected(ec);
    return {};
}

Result<void> hard_link(const std::filesystem::path& existing, const std::filesystem::path& link) {
    if (auto ec = link_file(existing, link)) return std::unexpected(file_error(link, ec));
    return {};
}

Result<void> flush_folder(const std::filesystem::path& folder) {
    if (auto ec = sync_folder(folder)) {
        return std::unexpected(file_error(folder.empty() ? std::filesystem::path(".") : folder, ec));
    }
    return {};
}

// Device and inode together name the file itself, so two hard links compare equal; stat also
// follows symbolic links. Any failure, not just a missing file, gives nullopt.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::string private_file_name(std::string_view prefix, std::string_view suffix) {
    static std::atomic<std::uint64_t> counter{0};
    std::string name(prefix);
    name += std::to_string(::getpid());
    name += '-';
    // The process id separates running processes and the atomic counter separates calls within
    // one: prefix "x", process 1200 and suffix ".tmp" give "x1200-1.tmp" on the first call.
    name += std::to_string(++counter);
    name += suffix;
    return name;
}

namespace {

// With LOCK_NB a lock held elsewhere comes back as an error at once; without it the call waits.
std::error_code lock_fd(int fd, int operation) {
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR) return last_error();
    }
    return {};
}

// Opened for writing where it may be: over NFS a lock for one holder alone
// is granted only to a writer (a reader's attempt fails as if unlockable).
int open_to_lock_alone(const std::filesystem::path& path) {
    const int fd = open_retry(path.c_str(), O_RDWR);
    // Only a refusal of write access leads to the read-only attempt. Other failures return with
    // errno intact, which file_locked reads.
    if (fd >= 0 || (errno != EACCES && errno != EROFS && errno != ETXTBSY)) return fd;
    return open_retry(path.c_str(), O_RDONLY);
}

}  // namespace

// Takes a shared lock, so several holders can coexist, and waits while someone holds the file
// alone. The lock lasts as long as the descriptor stays open.
Result<LockedFile> LockedFile::lock(const std::filesystem::path& path) {
    Fd fd(open_retry(path.c_str(), O_RDONLY));
    if (!fd.ok()) return std::unexpected(file_error(path, last_error()));
    if (auto ec = lock_fd(fd.get(), LOCK_SH)) return std::unexpected(file_error(path, ec));
    return LockedFile(fd.release(), path);
}

std::optional<LockedFile> LockedFile::try_lock_alone(const std::filesystem::path& path) {
    Fd fd(open_to_lock_alone(path));
    // An error code tests true on failure, so a busy lock and a file that cannot be opened both
    // give nullopt.
    if (!fd.ok() || lock_fd(fd.get(), LOCK_EX | LOCK_NB)) return std::nullopt;
    return LockedFile(fd.release(), path);
}

std::optional<FileIdentity> LockedFile::identity() const {
    struct stat st {};
    // Asks the descriptor and not the path, so the answer is the locked file even after the path
    // was renamed or replaced.
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

Result<LockedFile> LockedFile::create_new(const std::filesystem::path& path, std::string_view bytes) {
    Fd fd(open_retry(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666));
    if (!fd.ok()) return std::unexpected(file_error(path, last_error()));
    // Locked before the first byte is written, so try_lock_alone elsewhere fails while the file is
    // being filled.
    std::error_code ec = lock_fd(fd.get(), LOCK_SH);
    if (!ec) ec = write_all(fd.get(), bytes);
    if (!ec) ec = sync_fd(fd.get());
    if (ec) {
        remove_quietly(path);
        return std::unexpected(file_error(path, ec));
    }
    return LockedFile(fd.release(), path);
}

LockedFile::LockedFile(LockedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
    if (this != &other) {
        // Gives up the lock held so far, which would otherwise stay with a descriptor nobody owns.
        // The self-move test above keeps this from closing the very file being moved.
        release();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

LockedFile::~LockedFile() { release(); }

void LockedFile::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Rewrites from offset 0 in the same file, because a renamed replacement would not carry the lock.
// Nothing is truncated: 4 bytes over a file of 10 leave the last 6. The descriptor must be
// writable, which the one from lock() is not.
Result<void> LockedFile::overwrite(std::string_view bytes) {
    if (fd_ < 0) return std::unexpected(file_error(path_, std::make_error_code(std::errc::bad_file_descriptor)));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as an I/O error, since retrying it could loop forever.
        if (n <= 0)
            return std::unexpected(file_error(path_, n < 0 ? last_error() : std::make_error_code(std::errc::io_error)));
        done += static_cast<std::size_t>(n);
    }
    if (auto ec = sync_fd(fd_)) return std::unexpected(file_error(path_, ec));
    return {};
}

// Finds out by briefly taking the lock for itself, so shared holders count as well. The answer
// holds only for that moment.
bool file_locked(const std::filesystem::path& path) {
    Fd fd(open_to_lock_alone(path));
    // A missing file is not locked; one that cannot be opened for another reason is reported as
    // locked.
    if (!fd.ok()) return errno != ENOENT;
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK;
    }
    (void)::flock(fd.get(), LOCK_UN);
    return false;
}

DescriptorReserve::DescriptorReserve(int count) : count_(count) { refill(); }

DescriptorReserve::~DescriptorReserve() { release(); }

void DescriptorReserve::release() {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
}

void DescriptorReserve::refill() {
    while (held() < count_) {
        const int fd = open_retry("/dev/null", O_RDONLY);
        // Stops without an error when no descriptor can be had; a later refill makes up the
        // number.
        if (fd < 0) return;
        fds_.push_back(fd);
    }
}

namespace {

// The mutex guards both other fields; users counts the FileReserveUse objects alive.
struct FileReserve {
    std::mutex mutex;
    std::optional<DescriptorReserve> reserve;
    int users = 0;
};

FileReserve& file_reserve() {
    static FileReserve* reserve = new FileReserve;  // outlives every static that may save at exit
    return *reserve;
}

}  // namespace

void hold_file_reserve() {
    FileReserve& r = file_reserve();
    std::lock_guard lock(r.mutex);
    // Later calls change nothing once the reserve exists.
    if (!r.reserve) r.reserve.emplace(file_reserve_descriptors);
}

FileReserveUse::FileReserveUse() {
    FileReserve& r = file_reserve();
    std::lock_guard lock(r.mutex);
    // The first user frees the spare descriptors, so files can be opened even when the process is
    // at its limit. With two overlapping uses the count goes 0, 1, 2, 1, 0: only the first step
    // releases and only the last refills.
    if (r.users++ == 0 && r.reserve) r.reserve->release();
}

FileReserveUse::~FileReserveUse() {
    FileReserve& r = file_reserve();
    std::lock_guard lock(r.mutex);
    if (--r.users == 0 && r.reserve) r.reserve->refill();
}

}  // namespace wavelark::base
