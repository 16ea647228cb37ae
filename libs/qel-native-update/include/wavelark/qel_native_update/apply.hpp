#pragma once
// The apply step: the second run of the program, started from the helper
// copy as "--qel-apply-update <ticket>" before anything else in the
// process. It checks the ticket and all it names again, waits until the
// program that wrote it has gone, runs the Windows Installer on the held
// package, records the outcome beside the ticket and starts the program
// again: the new version after an install, the unchanged previous one after
// a failure in the install phase. Because the helper runs from its copy in
// the cache, the installer may replace the program's own executable.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "wavelark/qel_native_update/config.hpp"
#include "wavelark/qel_native_update/error.hpp"
#include "wavelark/qel_native_update/platform.hpp"
#include "wavelark/qel_native_update/probe.hpp"
#include "wavelark/qel_native_update/status.hpp"

namespace wavelark::qel_native_update {

struct ApplyLimits {
    std::chrono::milliseconds exit_wait{30000};
    std::chrono::milliseconds exit_poll{200};
    ProbeLimits probe;
};

// None: not an apply run, the start-up goes on. Otherwise the process's
// exit code: 0, or 1 when the apply step could not record its outcome.
std::optional<int> run_update_helper(Platform& platform, const UpdateResult<UpdateConfig>& config,
                                     std::span<const std::string> args, const ApplyLimits& limits = {});

// The whole apply step for one ticket, without writing the status file.
UpdateOutcome apply_update(Platform& platform, const UpdateResult<UpdateConfig>& config,
                           const std::filesystem::path& ticket_path, const ApplyLimits& limits = {});

// Success once the task list no longer shows the process.
UpdateResult<void> wait_for_exit(Platform& platform, std::uint32_t pid, const ApplyLimits& limits = {});

// 64 lower-case hexadecimal digits.
UpdateResult<std::string> hash_file_sha256(const std::filesystem::path& path);

// The installer's exit codes that mean success with a restart of Windows
// to come: 3010 (a restart is required) and 1641 (one was started).
inline constexpr int installer_reboot_required = 3010;
inline constexpr int installer_reboot_started = 1641;

}  // namespace wavelark::qel_native_update
