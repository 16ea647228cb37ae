#pragma once
// A platform for the hand-off and apply tests: its own environment and
// clocks (a sleep moves the clock on at once), its own executable, pid and
// arguments, and Windows tools played in process: a tool's run gives the
// output and exit code its handler says, through real pipes. Programs
// without a handler are recorded and not run, unless `run_others` is set.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "wavelark/qel_native_update/platform.hpp"

namespace wavelark::qel_native_update::testing {

struct ToolRun {
    std::string out;
    std::string err;
    int code = 0;
};

class FakePlatform : public Platform {
public:
    using Tool = std::function<ToolRun(const ProcessCommand&)>;

    std::map<std::string, std::string, std::less<>> vars;
    std::map<std::string, Tool, std::less<>> tools;  // by the program's file name
    std::vector<ProcessCommand> started;             // every start, played or recorded
    std::optional<std::filesystem::path> exe;
    std::vector<std::string> args;
    std::uint32_t pid = 4242;
    std::optional<std::uint64_t> unix_time = 1'800'000'000;
    std::chrono::steady_clock::duration elapsed{};
    bool run_others = false;
    // Real processes need real time to end: the monotonic clock and sleep as they are.
    bool real_clock = false;
    std::function<UpdateResult<ProcessHandle>(const ProcessCommand&)> start_override;

    std::optional<std::string> env(std::string_view name) const override {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    }

    UpdateResult<PipedProcess> start_piped(const ProcessCommand& command) override {
        record(command);
        const Tool* tool = tool_for(command);
        if (!tool) return Platform::start_piped(command);
        const ToolRun run = (*tool)(command);
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) std::abort();
        // Small outputs fit the pipes' buffers; the tests keep them so.
        write_all(out[1], run.out);
        write_all(err[1], run.err);
        ::close(out[1]);
        ::close(err[1]);
        return PipedProcess{played(run.code), out[0], err[0]};
    }

    UpdateResult<ProcessHandle> start(const ProcessCommand& command) override {
        record(command);
        if (start_override) return start_override(command);
        if (const Tool* tool = tool_for(command)) return played((*tool)(command).code);
        if (run_others) return Platform::start(command);
        return played(0);
    }

    UpdateResult<std::optional<int>> try_wait(ProcessHandle p) override {
        if (p < 0) return std::optional<int>{codes_.at(p)};
        return Platform::try_wait(p);
    }
    UpdateResult<int> wait(ProcessHandle p) override {
        if (p < 0) return codes_.at(p);
        return Platform::wait(p);
    }
    void terminate(ProcessHandle p) override {
        if (p >= 0) Platform::terminate(p);
    }
    void release(ProcessHandle p) override {
        if (p >= 0) Platform::release(p);
    }

    UpdateResult<std::filesystem::path> own_executable() override {
        if (exe) return *exe;
        return Platform::own_executable();
    }
    std::vector<std::string> own_arguments() override { return args; }
    std::uint32_t own_pid() override { return pid; }

    std::chrono::steady_clock::time_point monotonic_now() override {
        if (real_clock) return Platform::monotonic_now();
        return std::chrono::steady_clock::time_point{} + elapsed;
    }
    void sleep(std::chrono::milliseconds d) override {
        if (real_clock) return Platform::sleep(d);
        elapsed += d;
        std::this_thread::yield();
    }
    std::optional<std::uint64_t> unix_now() override { return unix_time; }

    // The started commands whose program has this file name.
    std::vector<ProcessCommand> runs_of(std::string_view name) const {
        std::lock_guard lock(mutex_);
        std::vector<ProcessCommand> out;
        for (const auto& c : started)
            if (c.program.filename() == name) out.push_back(c);
        return out;
    }

private:
    const Tool* tool_for(const ProcessCommand& c) const {
        auto it = tools.find(c.program.filename().string());
        return it == tools.end() ? nullptr : &it->second;
    }
    void record(const ProcessCommand& c) {
        std::lock_guard lock(mutex_);
        started.push_back(c);
    }
    ProcessHandle played(int code) {
        std::lock_guard lock(mutex_);
        const ProcessHandle h = -static_cast<ProcessHandle>(codes_.size() + 1);
        codes_[h] = code;
        return h;
    }
    static void write_all(int fd, const std::string& s) {
        std::size_t done = 0;
        while (done < s.size()) {
            const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
    }

    mutable std::mutex mutex_;
    std::map<ProcessHandle, int> codes_;
};

// An empty file at `path`, folders made (a tool that must exist).
inline void touch(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path).put('\0');
}

// The three tool paths under `root`, as files.
inline void make_system_root(const std::filesystem::path& root) {
    touch(root / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe");
    touch(root / "System32" / "tasklist.exe");
    touch(root / "System32" / "msiexec.exe");
}

}  // namespace wavelark::qel_native_update::testing
