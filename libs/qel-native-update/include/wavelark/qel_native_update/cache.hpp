#pragma once
// The update cache: one folder for every file the self-update writes. Before
// a large file goes in, `make_cache_room` removes the subsystem's own files
// older than seven days and refuses a folder with more than 256 entries or
// whose own files and the incoming bytes would pass 6 GiB. Files the
// subsystem did not name are never touched and never counted.
//
// On POSIX the folder must be this user's alone: missing folders are made
// 0700, and a cache folder that is a link, belongs to another user or is
// writable by group or others is refused, since a shared temporary folder
// would let another user plant or swap the files an update runs.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "wavelark/qel_native_update/error.hpp"

namespace wavelark::qel_native_update {

inline constexpr std::size_t cache_entry_limit = 256;
inline constexpr std::uint64_t cache_size_limit = 6442450944;
// Seven days in 100-nanosecond units.
inline constexpr std::uint64_t cache_age_limit = 6048000000000;

// The process-wide number of the cache files this process names
// ("update-{pid}-{n}.msi" and the hand-off's files): 0, 1, 2, …
std::uint64_t next_update_file_number();

// Now, in 100-nanosecond units since 1601-01-01 (the Windows file-time scale).
std::uint64_t file_time_now();

// "update-….msi", "update-helper-….exe", "update-ticket-….json",
// "update-probe-….ps1"; exact and case-sensitive.
bool is_own_cache_name(std::string_view name);

UpdateResult<void> make_cache_room(const std::filesystem::path& folder, std::uint64_t incoming,
                                   std::span<const std::filesystem::path> spare);
// The same with the clock read by the caller.
UpdateResult<void> make_cache_room_at(const std::filesystem::path& folder, std::uint64_t incoming,
                                      std::span<const std::filesystem::path> spare, std::uint64_t now);

}  // namespace wavelark::qel_native_update
