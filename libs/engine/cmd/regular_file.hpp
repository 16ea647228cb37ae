#pragma once
// The check every command runs before it reads a file named by its
// arguments whole: a FIFO, a device or a folder would hang the interface or
// exhaust memory, so only a regular file (a link to one counts) is read.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>

#include "wavelark/base/files.hpp"
#include "wavelark/engine/error.hpp"

namespace wavelark::engine {

// Nothing for a regular file, and nothing for a path that cannot be looked
// at (the read then reports the system's error). Otherwise the error
// "{path}: not a regular file".
inline std::optional<CommandError> not_regular_file(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || status.type() == std::filesystem::file_type::not_found) return std::nullopt;
    if (status.type() == std::filesystem::file_type::regular) return std::nullopt;
    return CommandError::io(base::file_error(path, "not a regular file").message());
}

// The size of a regular file, when it can be read.
inline std::optional<std::uintmax_t> regular_file_size(const std::filesystem::path& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    return size;
}

}  // namespace wavelark::engine
