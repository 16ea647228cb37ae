#pragma once
// The Windows tools the apply step runs, and short-lived probe processes.
// The tools come only from fixed places under the system folder, never
// through the search path. A probe has both output streams drained at once
// by two threads up to a limit, a deadline, and must exit with 0; whatever
// fails, the process is ended before the call returns, so no probe outlives
// it. PowerShell scripts get their file path through an environment
// variable, never through the command line or the script's text.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "wavelark/qel_native_update/error.hpp"
#include "wavelark/qel_native_update/platform.hpp"

namespace wavelark::qel_native_update {

struct ProbeLimits {
    std::size_t output = 16384;
    std::chrono::milliseconds deadline{10000};
    std::chrono::milliseconds poll{25};
};

// "powershell.exe", "tasklist.exe" or "msiexec.exe" under `SystemRoot`
// (else "C:\Windows"), which must be absolute.
UpdateResult<std::filesystem::path> system_tool_path(Platform& platform, std::string_view name);
// The same path without looking at the file.
UpdateResult<std::filesystem::path> system_tool_location(std::string_view root, std::string_view name);

// Standard output of a process that exited with 0; its error output is dropped.
UpdateResult<std::string> run_probe_process(Platform& platform, const ProcessCommand& command,
                                            const ProbeLimits& limits = {});

// Reads up to `limit` bytes, then closes the pipe.
UpdateResult<std::string> read_probe_stream(int fd, std::size_t limit);

// "$Path=$env:QEL_UPDATE_PROBE_PATH", a line feed and the script, as
// UTF-16LE in base64: PowerShell's -EncodedCommand text.
std::string encoded_powershell_command(std::string_view script);

// The script's output, which must be UTF-8.
UpdateResult<std::string> run_powershell_probe(Platform& platform, const std::filesystem::path& file,
                                               std::string_view script, const ProbeLimits& limits = {});

inline constexpr std::string_view probe_path_variable = "QEL_UPDATE_PROBE_PATH";

}  // namespace wavelark::qel_native_update
