#pragma once
// File helpers. Errors read "{path}: {system error text}".

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/base/result.hpp"

namespace wavelark::base {

// "{path}: {detail}"
Error file_error(const std::filesystem::path& path, std::string_view detail);

Result<std::string> read_file_text(const std::filesystem::path& path);
Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

// Writes directly (truncating).
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);

// Writes the bytes to `temp_name` beside the target, flushes it, renames it
// over the target and flushes the folder: the target is always either the
// old file or the new one, never torn.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               std::string_view temp_name);

// Fails when the file already exists.
Result<void> create_new_file(const std::filesystem::path& path, std::string_view bytes);

Result<void> hard_link(const std::filesystem::path& existing, const std::filesystem::path& link);
Result<void> flush_folder(const std::filesystem::path& folder);

}  // namespace wavelark::base
