#pragma once
// The few file calls the file source needs, behind one small interface so
// that another platform supplies its own (positioned reads and the size).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include <wavelark/video/errors.hpp>

namespace wavelark::video::platform {

std::expected<std::intptr_t, IoError> open_for_reading(const std::filesystem::path& path);
std::expected<std::uint64_t, IoError> file_size(std::intptr_t handle);
// One positioned read; end of file is a read of 0 bytes.
std::expected<std::size_t, IoError> read_at(std::intptr_t handle, std::uint64_t offset, std::span<std::uint8_t> buffer);
void close(std::intptr_t handle);

}  // namespace wavelark::video::platform
