/*
 * Checks the probe code by running real child processes and comparing what comes back, output or
 * error message, as one text. Shell scripts written to a temporary folder take the place of the
 * Windows tools, so the tests need a POSIX machine. Path lookup runs on a fake platform that
 * supplies SystemRoot, limits and exit codes on the system platform, and the deadline on a
 * platform whose clock waits for the script.
 */
#include "wavelark/qel_native_update/probe.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "fake_platform.hpp"
#include "result_text.hpp"
#include "wavelark/base/base64.hpp"

namespace wavelark::qel_native_update {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;
using testing::message;

// A folder of its own with sh scripts that stand in for the probes.
class UpdateProbe : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path script(const std::string& name, const std::string& body) {
        const fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        // The unnamed stream closes at the end of this statement, so the script is complete before
        // it runs; Linux refuses to execute a file that is still open for writing.
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        ::chmod(p.c_str(), 0755);
        return p;
    }
    UpdateResult<std::string> run(const std::string& body, ProbeLimits limits = {}) {
        return run_probe_process(system_platform(), {script("probe.sh", body), {}, {}}, limits);
    }

    fs::path dir = fs::temp_directory_path() / ("wavelark-probe-" + std::to_string(::getpid()));
};

TEST_F(UpdateProbe, ToolPathsComeFromTheSystemRootOnly) {
    // Only the text is compared, so no file has to exist. The separator follows the root:
    // backslashes after C:\Windows, slashes after /sys-root.
    EXPECT_EQ(system_tool_location("C:\\Windows", "powershell.exe")->string(),
              "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    EXPECT_EQ(system_tool_location("/sys-root", "msiexec.exe")->string(), "/sys-root/System32/msiexec.exe");

    struct Case {
        std::optional<std::string> root;
        std::string name;
        std::string expected;
    };
    testing::make_system_root(dir / "root");
    // A folder bearing the tool's name: the path exists but is no file, so the lookup has to
    // report the tool as missing.
    fs::create_directories(dir / "folder" / "System32" / "tasklist.exe");
    const Case cases[] = {
        // Unset: C:\Windows, which this machine has not.
        {std::nullopt, "powershell.exe", "Required Windows system tool is missing"},
        // The root is judged before the name.
        {"Windows", "cmd.exe", "Windows system directory is not absolute"},
        {"", "msiexec.exe", "Windows system directory is not absolute"},
        {(dir / "root").string(), "cmd.exe", "Unknown Windows system tool"},
        {(dir / "root").string(), "MSIEXEC.EXE", "Unknown Windows system tool"},
        {(dir / "folder").string(), "tasklist.exe", "Required Windows system tool is missing"},
        {(dir / "root").string(), "tasklist.exe", "ok: " + (dir / "root" / "System32" / "tasklist.exe").string()},
    };
    for (const Case& c : cases) {
        FakePlatform platform;
        // nullopt leaves the variable unset, which falls back to a default root; "" sets it to an
        // empty text, which is refused as not absolute.
        if (c.root) platform.vars["SystemRoot"] = *c.root;
        auto r = system_tool_path(platform, c.name);
        EXPECT_EQ(r ? "ok: " + r->string() : r.error().message(), c.expected) << c.name;
    }
}

TEST_F(UpdateProbe, OutputLimitsAndExitCodes) {
    struct Case {
        std::string body;
        std::string expected;
    };
    // On either stream 16384 bytes is the last size accepted and 16385 the first refused. The last
    // case shows that output already printed is dropped when the exit code is not 0.
    const Case cases[] = {
        {"head -c 16384 /dev/zero | tr '\\0' a", "ok: " + std::string(16384, 'a')},
        {"head -c 16385 /dev/zero | tr '\\0' a", "Windows update metadata is too large"},
        // The error stream's bytes count against their own limit and are dropped.
        {"head -c 16384 /dev/zero >&2; printf small", "ok: small"},
        {"head -c 16385 /dev/zero >&2; printf small", "Windows update metadata is too large"},
        {"printf partial; exit 3", "Windows could not read update metadata"},
    };
    for (const Case& c : cases) EXPECT_EQ(message(run(c.body)), c.expected) << c.body;
}

// Real processes on a clock that stands still until the probe has done its
// part (the file `ready` exists), so the deadline never overtakes a probe the
// machine is slow to run. 60 s of real waiting move it on regardless.
class ClockAfterReady : public Platform {
public:
    explicit ClockAfterReady(fs::path ready) : ready_(std::move(ready)) {}
    std::chrono::steady_clock::time_point monotonic_now() override { return now_; }
    void sleep(std::chrono::milliseconds d) override {
        // Taken from the real clock, because now_ stands still inside the loop and could never end
        // it.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(ready_) && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Adds the time asked for, not the time really waited: 200 ms are used up after eight
        // sleeps of 25 ms, however slowly the script started.
        now_ += d;
    }

private:
    fs::path ready_;
    std::chrono::steady_clock::time_point now_{};
};

TEST_F(UpdateProbe, DeadlineEndsTheProcessAndSizeIsReportedFirst) {
    const ProbeLimits short_deadline{16384, std::chrono::milliseconds(200), std::chrono::milliseconds(25)};
    const fs::path pid_file = dir / "pid";
    const fs::path ready = dir / "ready";
    auto run_until_ready = [&](const std::string& body) {
        // A file left by the run before would let the clock move at once, before the new script
        // has done its part.
        fs::remove(ready);
        ClockAfterReady platform(ready);
        return run_probe_process(platform, {script("probe.sh", body), {}, {}}, short_deadline);
    };
    // exec: the pid written is the one that is ended.
    EXPECT_EQ(message(run_until_ready("echo $$ > '" + pid_file.string() + "'; : > '" + ready.string() +
                                      "'; exec sleep 30")),
              "Windows update metadata query timed out");
    std::ifstream in(pid_file);
    // Stays 0 when no number can be read; the check below then ends the test before kill(0, 0),
    // which would address the test's own process group.
    pid_t pid = 0;
    in >> pid;
    ASSERT_GT(pid, 0);
    // Signal 0 only asks whether the process exists. A killed child still exists until it is
    // waited for, so the call must have reaped it too.
    EXPECT_NE(::kill(pid, 0), 0) << "the probe outlived the call";

    // All 20000 bytes are in the pipe before the deadline passes.
    EXPECT_EQ(message(run_until_ready("head -c 20000 /dev/zero; : > '" + ready.string() + "'; exec sleep 30")),
              "Windows update metadata is too large");
}

TEST_F(UpdateProbe, PowerShellGetsThePathOnlyThroughItsVariable) {
    const fs::path root = dir / "root";
    script("root/System32/WindowsPowerShell/v1.0/powershell.exe",
           "printf '%s\\n' \"$1\" \"$2\" \"$3\" \"$4\" \"$QEL_UPDATE_PROBE_PATH\"");
    FakePlatform platform;
    platform.real_clock = true;
    platform.vars["SystemRoot"] = root.string();
    // Spaces, both quotes, a dollar name and backticks would be changed or split if the path
    // passed through any command text; it has to arrive byte for byte.
    const fs::path odd = "/tmp/a b/it's \"quoted\" $HOME `x`.msi";
    auto out = run_powershell_probe(platform, odd, "Write-Output 'é'");
    ASSERT_TRUE(out) << out.error().message();
    const std::string encoded = encoded_powershell_command("Write-Output 'é'");
    EXPECT_EQ(*out, "-NoProfile\n-NonInteractive\n-EncodedCommand\n" + encoded + "\n" + odd.string() + "\n");

    // UTF-16LE without a byte-order mark: "$Path=…", a lone line feed, the script.
    const auto bytes = base::base64_decode_strict(encoded).value();
    const std::string text = "$Path=$env:QEL_UPDATE_PROBE_PATH\nWrite-Output '";
    // The text before é has 47 characters; é and the closing quote make 49 units, or 98 bytes.
    // Widening the two UTF-8 bytes of é one by one would give 100. The size check also keeps the
    // indexes below in range.
    ASSERT_EQ(bytes.size(), (text.size() + 2) * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        EXPECT_EQ(bytes[2 * i], static_cast<std::uint8_t>(text[i]));
        EXPECT_EQ(bytes[2 * i + 1], 0);
    }
    EXPECT_EQ(bytes[2 * text.size()], 0xE9);

    // Prints the single byte 0xFF, which occurs in no valid UTF-8 text: the call must fail
    // although the script exits with 0.
    script("root/System32/WindowsPowerShell/v1.0/powershell.exe", "printf '\\377'");
    EXPECT_FALSE(run_powershell_probe(platform, odd, "x"));
}

}  // namespace
}  // namespace wavelark::qel_native_update
