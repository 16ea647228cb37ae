#pragma once
// File helpers. Errors read "{path}: {system error text}", the path as
// path.string() shows it. The POSIX calls stay behind these functions.

#include <cstdint>
#include <filesystem>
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

}  // namespace wavelark::base
