/*
 * Runs the update helper against a prepared hand-off on disk, with the platform and the Windows
 * tools played by a fake. The constructor prepares one valid ticket; each test then bends the
 * ticket, a tool's answer or the installer's code and reads the status file left beside the
 * ticket. The tool handlers look at the fixture's members when they are called, so a test may
 * change them between runs. Runs add up in `platform.started`, which is why tests with several
 * runs clear it.
 */
#include "wavelark/qel_native_update/apply.hpp"

#include <gtest/gtest.h>

#include "handoff_fixture.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/qel_native_update/handoff.hpp"
#include "wavelark/qel_native_update/package_checks.hpp"

namespace wavelark::qel_native_update {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;
using testing::ToolRun;

// A prepared hand-off and the Windows tools played by the fake: the task
// list shows the first run while `listed` says so, PowerShell answers for
// the package and the installed program, the installer exits with `code`.
class UpdateApply : public ::testing::Test {
protected:
    UpdateApply() : scene("wavelark-apply") {
        scene.use(platform);
        testing::make_system_root(scene.root / "Windows");
        platform.vars["SystemRoot"] = (scene.root / "Windows").string();
        // Both answers exit with 0, so only the text tells whether process 4242 is still there.
        // The decision follows the fake's own clock, so no test really waits.
        platform.tools["tasklist.exe"] = [this](const ProcessCommand&) {
            if (listed(platform.elapsed)) return ToolRun{"\"wavelark.exe\",\"4242\",\"Console\",\"1\",\"90,000 K\"\r\n", "", 0};
            return ToolRun{"INFO: No tasks are running which match the specified criteria.\r\n", "", 0};
        };
        platform.tools["powershell.exe"] = [this](const ProcessCommand& c) {
            // Two different scripts go through PowerShell; the encoded script in the fourth
            // argument tells the package query from the query for the installed version.
            if (c.args.at(3) == encoded_powershell_command(msi_info_script))
                return ToolRun{R"({"product":"Tovrin Audio","version":"0.6.14.0","template":"x64;1033"})", "", 0};
            return ToolRun{installed_version, "", 0};
        };
        platform.tools["msiexec.exe"] = [this](const ProcessCommand& c) {
            if (during_install) during_install(c);
            return ToolRun{"", "", code};
        };
        const std::atomic<bool> cancel{false};
        handoff.emplace(prepare_update_handoff(platform, scene.downloaded, cancel).value());
        handoff->started = true;  // the helper owns the files now
        ticket = handoff->ticket_path;
        // Forgets anything started during preparation, so that the tests count only what the
        // helper starts.
        platform.started.clear();
    }

    UpdateResult<UpdateConfig> config() const { return fixture::config_for(scene.signer); }
    std::optional<int> helper(std::vector<std::string> args) {
        return run_update_helper(platform, config(), args);
    }
    // Runs the helper and gives the recorded outcome as debug text. An empty result also differs
    // from 0 and gives "exit none". A failed update still exits with 0, so the failure has to be
    // read from the status file.
    std::string outcome() {
        const auto r = helper({"--qel-apply-update", ticket.string()});
        if (r != 0) return "exit " + (r ? std::to_string(*r) : "none");
        return outcome_debug_text(read_status_json(base::read_file_text(status_path_for(ticket)).value()).value());
    }
    Ticket read_ticket() const { return read_ticket_json(base::read_file_text(ticket).value()).value(); }
    void write_ticket(const Ticket& t, std::size_t pad_to = 0) {
        std::string bytes = write_ticket_json(t).value();
        // Blanks after the record are allowed, so padding changes the ticket's size without
        // changing its meaning.
        if (bytes.size() < pad_to) bytes.resize(pad_to, ' ');
        ASSERT_TRUE(base::write_file(ticket, bytes));
    }
    std::size_t app_starts() const { return platform.runs_of("wavelark.exe").size(); }
    fs::path log() const {
        // Replaces the ".json" of the ticket, so the log shares the ticket's name and ends in
        // ".msi.log".
        fs::path p = ticket;
        p.replace_extension("msi.log");
        return p;
    }

    testing::HandoffScene scene;
    FakePlatform platform;
    std::optional<UpdateHandoff> handoff;
    fs::path ticket;
    // By default the first run is already gone, so the helper need not wait for it.
    std::function<bool(std::chrono::steady_clock::duration)> listed = [](auto) { return false; };
    std::string installed_version = "0.6.14\r\n";
    // Called while the fake installer runs, to let a test change the files in the middle of an
    // update.
    std::function<void(const ProcessCommand&)> during_install;
    int code = 0;
};

// No value means the arguments are not for the helper, which includes a switch in other letter
// case. With the exact switch but a wrong number of arguments the run is taken by the helper and
// ends with 0, having started and recorded nothing.
TEST_F(UpdateApply, OnlyTheSwitchWithOneTicketApplies) {
    EXPECT_EQ(helper({}), std::nullopt);
    EXPECT_EQ(helper({"song.wlark"}), std::nullopt);
    EXPECT_EQ(helper({"--QEL-apply-update", ticket.string()}), std::nullopt);
    EXPECT_EQ(helper({"--qel-apply-update"}), 0);
    EXPECT_EQ(helper({"--qel-apply-update", ticket.string(), "x"}), 0);
    EXPECT_TRUE(platform.started.empty());
    EXPECT_FALSE(fs::exists(status_path_for(ticket)));
}

TEST_F(UpdateApply, InstallsAndRestartsTheNewVersion) {
    EXPECT_EQ(outcome(), "InstalledRestartLaunched");
    const auto installs = platform.runs_of("msiexec.exe");
    ASSERT_EQ(installs.size(), 1u);
    EXPECT_EQ(installs[0].args, (std::vector<std::string>{"/i", fs::canonical(scene.downloaded.path).string(),
                                                          "/passive", "/norestart", "/L*V", log().string()}));
    const auto tasks = platform.runs_of("tasklist.exe");
    ASSERT_FALSE(tasks.empty());
    EXPECT_EQ(tasks[0].args, (std::vector<std::string>{"/FI", "PID eq 4242", "/FO", "CSV", "/NH"}));
    const auto apps = platform.runs_of("wavelark.exe");
    ASSERT_EQ(apps.size(), 1u);
    // The arguments of the first run must come back unchanged, including a character outside the
    // 16-bit range.
    EXPECT_EQ(apps[0].args, (std::vector<std::string>{"--control", "9000", "Söng 𝄞.wlark"}));
    // The fake installer's handler writes no log, so its presence does not come from there.
    EXPECT_TRUE(fs::exists(log()));
}

TEST_F(UpdateApply, InstallerExitCodes) {
    const std::string log_text = log().string();
    struct Case {
        int code;
        std::string expected;
        // How often the application is started afterwards: not at all when Windows is to restart,
        // once when the previous version is brought back.
        std::size_t starts;
    };
    const Case cases[] = {
        {3010, "InstalledRebootRequired", 0},
        // Installed, and Windows restarts by itself: not a failure.
        {1641, "InstalledRebootRequired", 0},
        {1603,
         "FailedPreviousAppRestartLaunched(\"Windows Installer returned 1603; automatic restart was skipped. Log: " +
             log_text + "\")",
         1},
        {-1, "FailedPreviousAppRestartLaunched(\"Windows Installer returned -1; automatic restart was skipped. Log: " +
                 log_text + "\")",
         1},
    };
    for (const Case& c : cases) {
        // Each run leaves a log, and a log that already exists would stop the next run before the
        // installer.
        fs::remove(log());
        platform.started.clear();
        code = c.code;
        EXPECT_EQ(outcome(), c.expected) << c.code;
        EXPECT_EQ(app_starts(), c.starts) << c.code;
    }
    // A POSIX exit status holds the low byte of the installer's code.
    const std::pair<int, int> widened[] = {{67, 1603}, {194, 3010}, {105, 1641}, {0, 0}, {1, 1}, {1603, 1603}};
    // For example 1603 is 6 * 256 + 67, so status 67 stands for 1603; likewise 3010 leaves 194 and
    // 1641 leaves 105. Codes that arrive whole, and small ones such as 1, stay as they are.
    for (const auto& [status, windows] : widened) EXPECT_EQ(widen_installer_exit_code(status), windows) << status;

    // Installed, but the program's version is not the signed one.
    code = 0;
    // The installer reports success here, yet 0.6.13 is not the 0.6.14 of the package. The default
    // answer ends in a line break and is accepted, so this failure comes from the number.
    installed_version = "0.6.13";
    fs::remove(log());
    EXPECT_EQ(outcome(),
              "FailedPreviousAppRestartLaunched(\"Installed application version does not match the signed update\")");
}

// These failures come before the helper touches anything: the outcome is a plain Failed, and
// neither a tool nor the application is started.
TEST_F(UpdateApply, CheckPhaseFailuresStartNothing) {
    const Ticket good = read_ticket();
    struct Case {
        std::function<void(Ticket&)> change;
        std::string expected;
    };
    const fs::path sub = scene.cache / "sub";
    const Case cases[] = {
        {[](Ticket& t) { t.parent_pid = 0; }, "Update package is outside its cache directory"},
        {[&](Ticket& t) {
             fs::create_directories(sub);
             // An exact copy of the good package, one folder too deep, so only its place can be
             // the reason for the refusal.
             fs::copy_file(scene.downloaded.path, sub / "update-1-0.msi", fs::copy_options::overwrite_existing);
             t.package = (sub / "update-1-0.msi").string();
         },
         "Update package is outside its cache directory"},
        {[](Ticket& t) {
             // Only the letter case changes, which shows that the hash is compared as exact text.
             for (char& ch : t.previous_hash) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         },
         "Installed application changed while the update was pending"},
        {[](Ticket& t) { t.envelope.back() = ' '; }, ""},
    };
    for (const Case& c : cases) {
        // Every case starts from the untouched ticket, so changes do not add up.
        Ticket t = good;
        c.change(t);
        write_ticket(t);
        const std::string got = outcome();
        // An empty expectation means the wording is left open and only the kind of outcome is
        // checked.
        if (!c.expected.empty()) EXPECT_EQ(got, "Failed(\"" + c.expected + "\")");
        else EXPECT_TRUE(got.starts_with("Failed(")) << got;
        EXPECT_TRUE(platform.started.empty()) << got;
    }

    // 1048576 bytes are read; one more is too many.
    write_ticket(good, ticket_limit);
    EXPECT_EQ(outcome(), "InstalledRestartLaunched");
    // The successful run just above left its log, which has to go before another run.
    fs::remove(log());
    platform.started.clear();
    write_ticket(good, ticket_limit + 1);
    EXPECT_EQ(outcome(), "Failed(\"Update ticket is too large\")");
    EXPECT_TRUE(platform.started.empty());

    write_ticket(good);
    // A broken configuration is still reported through the status file, and the run itself ends
    // with 0.
    EXPECT_EQ(run_update_helper(platform, update_failure("Updates are not configured for this build"),
                                std::vector<std::string>{"--qel-apply-update", ticket.string()}),
              0);
    EXPECT_EQ(base::read_file_text(status_path_for(ticket)).value(),
              R"({"Failed":"Updates are not configured for this build"})");
}

TEST_F(UpdateApply, AFirstRunThatStaysIsWaitedForTwice) {
    const std::string gone = "Application did not close; update was not installed";
    // Listed through the first wait only: the previous program is started again.
    listed = [](auto t) { return t < std::chrono::seconds(31); };
    EXPECT_EQ(outcome(), "FailedPreviousAppRestartLaunched(\"" + gone + "\")");
    EXPECT_EQ(app_starts(), 1u);
    EXPECT_TRUE(platform.runs_of("msiexec.exe").empty());

    platform.started.clear();
    // Sets the fake clock back, so the second run begins its waits at zero like the first.
    platform.elapsed = {};
    listed = [](auto) { return true; };
    EXPECT_EQ(outcome(), "Failed(\"" + gone + "\")");
    // The first run never left the list, so no second copy is started beside it.
    EXPECT_EQ(app_starts(), 0u);
}

// An existing log is neither overwritten nor appended to. The error comes after the application
// has closed but before the installer runs, so the previous version is started again.
TEST_F(UpdateApply, ALeftLogFileGoesToTheRecovery) {
    std::ofstream(log()) << "earlier";
    EXPECT_EQ(outcome(), "FailedPreviousAppRestartLaunched(\"" + log().string() + ": File exists\")");
    EXPECT_TRUE(platform.runs_of("msiexec.exe").empty());
    EXPECT_EQ(app_starts(), 1u);
}

TEST_F(UpdateApply, AnOutcomeThatCannotBeRecordedFailsTheRun) {
    // Without its ticket the outcome has nowhere to go: write_update_status answers NoTicket, and
    // the exit code 1 is the only sign left.
    during_install = [&](const ProcessCommand&) { fs::remove(ticket); };
    EXPECT_EQ(helper({"--qel-apply-update", ticket.string()}), 1);
    EXPECT_FALSE(fs::exists(status_path_for(ticket)));
}

}  // namespace
}  // namespace wavelark::qel_native_update
