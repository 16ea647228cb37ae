#pragma once
// What the hand-off and the apply step take from the operating system:
// processes (piped, plain, waited for, ended by force, let go), the own
// executable and arguments, canonical paths, file identities, the
// environment and the clocks. `Platform`'s own members are the POSIX side
// (posix_spawn, waitpid, SIGKILL, /proc/self/exe, st_dev/st_ino); a test
// overrides what it plays itself, the clock above all, so that waits of 30
// seconds take none.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/qel_native_update/error.hpp"

namespace wavelark::qel_native_update {

// A started process: its pid on POSIX.
using ProcessHandle = std::int64_t;

struct ProcessCommand {
    std::filesystem::path program;
    std::vector<std::string> args;
    // Set on top of the program's own environment.
    std::vector<std::pair<std::string, std::string>> env;
};

// Standard output and error as the reading ends of two pipes; -1 when absent.
struct PipedProcess {
    ProcessHandle process = 0;
    int out = -1;
    int err = -1;
};

// The file's volume and number (st_dev and st_ino).
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

class Platform {
public:
    virtual ~Platform() = default;

    virtual std::optional<std::string> env(std::string_view name) const;

    // Standard input inherited, output and error piped.
    virtual UpdateResult<PipedProcess> start_piped(const ProcessCommand& command);
    // The standard handles and the working folder inherited.
    virtual UpdateResult<ProcessHandle> start(const ProcessCommand& command);
    // The exit code once ended, without waiting; none while it runs.
    virtual UpdateResult<std::optional<int>> try_wait(ProcessHandle process);
    virtual UpdateResult<int> wait(ProcessHandle process);
    // Forced end, then waited for.
    virtual void terminate(ProcessHandle process);
    // Not waited for by the caller (on POSIX a thread of its own reaps it).
    virtual void release(ProcessHandle process);

    virtual UpdateResult<std::filesystem::path> own_executable();
    // The process's command-line arguments after the program name.
    virtual std::vector<std::string> own_arguments();
    virtual std::uint32_t own_pid();

    virtual UpdateResult<std::filesystem::path> canonical(const std::filesystem::path& path);
    virtual UpdateResult<FileIdentity> identity(int fd);
    virtual UpdateResult<FileIdentity> identity(const std::filesystem::path& path);

    virtual std::chrono::steady_clock::time_point monotonic_now();
    virtual void sleep(std::chrono::milliseconds duration);
    // Whole seconds since 1970 (UTC); none when the clock is before it.
    virtual std::optional<std::uint64_t> unix_now();
};

// A POSIX exit status keeps only the low 8 bits of a Windows exit code, so
// the installer's codes that mean something (1602, 1603, 1618, 1619, 1620,
// 1638, 1639, 1641, 3010) are known there by their low byte and widened
// back; other codes, and codes above 255, pass unchanged.
int widen_installer_exit_code(int status);

// The process's platform.
Platform& system_platform();

// "second time provided was later than self": the clock before 1970.
inline constexpr std::string_view clock_before_1970 = "second time provided was later than self";

// The current time, or the message of a clock set before 1970.
UpdateResult<std::uint64_t> unix_seconds(Platform& platform);

}  // namespace wavelark::qel_native_update
