#pragma once
// File helpers. Errors read "{path}: {system error text}", the path as
// path.string() shows it. The POSIX calls stay behind these functions.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "wavelark/base/result.hpp"

namespace wavelark::base {

// "{path}: {detail}"
Error file_error(const std::filesystem::path& path, std::string_view detail);
// "{path}: {text of the error code}"
Error file_error(const std::filesystem::path& path, std::error_code code);

Result<std::string> read_file_text(const std::filesystem::path& path);
Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

// Writes directly (truncating).
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);

// Writes the bytes to `temp_name` beside the target (a bare file name such as
// "Song.wlark.tmp"; a name with a folder part is used as the path itself),
// flushes it, renames it over the target and flushes the folder: the target
// is always either the old file or the new one, never torn. On failure the
// temporary file is deleted and the error names the target; a failing
// folder flush after the rename is ignored.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               std::string_view temp_name);

// `write_file_atomic` in pieces: `open` creates or truncates the temporary
// file (named alike), `write` appends to it, `finish` flushes and closes it,
// `commit` renames it over the target and flushes the folder. A writer
// destroyed before its commit, or after a failure, deletes the temporary
// file. Errors name the target.
class AtomicFileWriter {
public:
    static Result<AtomicFileWriter> open(const std::filesystem::path& path, std::string_view temp_name);
    // As `open`, but the temporary file must not exist yet: a name someone
    // else already holds is an error and that file is left alone.
    static Result<AtomicFileWriter> open_new(const std::filesystem::path& path, std::string_view temp_name);
    AtomicFileWriter(AtomicFileWriter&& other) noexcept;
    AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
    ~AtomicFileWriter();

    Result<void> write(std::string_view bytes);
    Result<void> finish();
    Result<void> commit();
    // Instead of `commit`: links the finished temporary file to `name` unless
    // something already has that name (false: the temporary file stays for
    // another name), then removes the temporary name. No file is ever
    // replaced; of two writers placing at one name, exactly one succeeds.
    // Errors name `name`.
    Result<bool> place_new(const std::filesystem::path& name);
    const std::filesystem::path& temp_path() const { return temp_; }

private:
    AtomicFileWriter(std::filesystem::path target, std::filesystem::path temp, int fd);
    Error fail(std::error_code code);

    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    bool placed_ = false;
};

// Reads the file in pieces of up to 1 MiB, handing each to `piece`.
Result<void> read_file_pieces(const std::filesystem::path& path,
                              const std::function<void(std::string_view)>& piece);

// Creates the file (failing when it already exists), writes and flushes the
// bytes; a failed write or flush deletes the new file.
Result<void> create_new_file(const std::filesystem::path& path, std::string_view bytes);
// The same, but a name that already exists is no error: false, nothing written.
Result<bool> try_create_new_file(const std::filesystem::path& path, std::string_view bytes);

// The error names the link.
Result<void> hard_link(const std::filesystem::path& existing, const std::filesystem::path& link);
// The same with the bare system error, for callers that word the message
// themselves ("no backup of {}: {}").
Result<void, std::error_code> try_hard_link(const std::filesystem::path& existing,
                                            const std::filesystem::path& link);
// Flushes a folder's entries to the disk (an empty path means ".").
Result<void> flush_folder(const std::filesystem::path& folder);

// What tells one file from another on its file system, whatever names it has.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// The identity of the file a path names (links followed); none when there is
// no such file or it cannot be read.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// A file name no other process uses: the prefix, this process's id, a number
// counted up within the process, and the suffix ("autosave 4711-3.tmp").
std::string private_file_name(std::string_view prefix, std::string_view suffix);

// A file held open with a lock on it (flock) for as long as this lives: other
// processes tell by `file_locked` that its holder still runs, and the lock
// goes with the process however it ends. The lock is on the file itself, so
// it stays through renames and further links of it.
class LockedFile {
public:
    LockedFile() = default;
    // Locks an existing file (shared: several holders may lock one file).
    static Result<LockedFile> lock(const std::filesystem::path& path);
    // Locks an existing file for this holder alone, without waiting: none
    // when anyone else holds a lock on it (shared or not) or it cannot be
    // opened. Of several processes trying at once, at most one has it.
    static std::optional<LockedFile> try_lock_alone(const std::filesystem::path& path);
    // Creates the file (failing when the name exists) holding `bytes`, flushed
    // to the disk, and locks it: a note that `overwrite` can change in place
    // later without the file system giving it more room.
    static Result<LockedFile> create_new(const std::filesystem::path& path, std::string_view bytes);
    LockedFile(LockedFile&& other) noexcept;
    LockedFile& operator=(LockedFile&& other) noexcept;
    ~LockedFile();

    bool held() const { return fd_ >= 0; }
    // The identity of the file held, whatever names it has now.
    std::optional<FileIdentity> identity() const;
    // Writes `bytes` from the file's start and flushes them (created files only).
    Result<void> overwrite(std::string_view bytes);
    void release();

private:
    explicit LockedFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
};

// Whether a lock is held on the file (its holder runs): true also when the
// file exists but cannot be opened to find out; false when it does not exist.
bool file_locked(const std::filesystem::path& path);

// Descriptors held open (on the null device) to be given back when the
// process has used up its limit of open files: whoever then must open a file
// releases them first. Where the system sets no such limit it holds nothing.
class DescriptorReserve {
public:
    explicit DescriptorReserve(int count);
    ~DescriptorReserve();
    DescriptorReserve(const DescriptorReserve&) = delete;
    DescriptorReserve& operator=(const DescriptorReserve&) = delete;

    int held() const { return static_cast<int>(fds_.size()); }
    void release();
    // Takes back as many as it can, up to its count.
    void refill();

private:
    int count_;
    std::vector<int> fds_;
};

// The process's reserve for writing sessions (a save, the exit copy), held
// from the call on; later calls do nothing. Until it is called a
// FileReserveUse releases nothing.
inline constexpr int file_reserve_descriptors = 8;
void hold_file_reserve();

// Releases the file reserve while it lives (nested uses share one release)
// and takes it back afterwards. Any thread.
class FileReserveUse {
public:
    FileReserveUse();
    ~FileReserveUse();
    FileReserveUse(const FileReserveUse&) = delete;
    FileReserveUse& operator=(const FileReserveUse&) = delete;
};

}  // namespace wavelark::base
