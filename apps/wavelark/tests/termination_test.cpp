#include "wavelark/shell/termination.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "temp_folder.hpp"
#include "wavelark/shell/documents.hpp"

namespace wavelark::shell {
namespace {

// The handlers and their flag belong to the whole process: every case runs
// in a child of its own (a death test that must end with exit code 0).
// Inside, a failed check ends the child with another code.
#define CHILD_CHECK(cond) \
    do {                   \
        if (!(cond)) {     \
            std::fprintf(stderr, "failed: %s\n", #cond); \
            std::_Exit(2); \
        }                  \
    } while (0)

bool readable_within(int fd, std::chrono::milliseconds bound) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(bound.count())) == 1;
}

class TerminationSignals : public testing::TestWithParam<int> {};

TEST_P(TerminationSignals, AreKeptAndWakeTheWatch) {
    const int sig = GetParam();
    EXPECT_EXIT(
        {
            install_termination_handlers();
            CHILD_CHECK(termination_signal() == 0);
            CHILD_CHECK(!readable_within(termination_fd(), std::chrono::milliseconds(0)));
            std::promise<void> woken;
            auto woke = woken.get_future();
            {
                TerminationWatch watch([&] { woken.set_value(); });
                ::kill(::getpid(), sig);
                // The bound only ends a failure; the wake is the event.
                CHILD_CHECK(woke.wait_for(std::chrono::seconds(60)) == std::future_status::ready);
            }
            CHILD_CHECK(termination_signal() == sig);
            CHILD_CHECK(readable_within(termination_fd(), std::chrono::milliseconds(0)));
            // A later signal of another kind does not replace the first, and
            // the process is still alive to say so.
            ::kill(::getpid(), sig == SIGHUP ? SIGINT : SIGHUP);
            CHILD_CHECK(termination_signal() == sig);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(EachSignal, TerminationSignals, testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "SIGTERM"
                                                : info.param == SIGHUP ? "SIGHUP"
                                                                       : "SIGINT");
                         });

TEST(TerminationSignals, WatchThatSawNoSignalEndsQuietly) {
    EXPECT_EXIT(
        {
            install_termination_handlers();
            bool woke = false;
            { TerminationWatch watch([&] { woke = true; }); }
            CHILD_CHECK(!woke);
            CHILD_CHECK(termination_signal() == 0);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// A dialog left open holds the interface thread in yad's wait: the signal
// ends that wait as a cancel and ends yad too.
TEST(TerminationSignals, LeaveNoFileDialogBehind) {
    test::TempFolder dir;
    EXPECT_EXIT(
        {
            const auto marker = dir / "started";
            const auto script = dir / "yad";
            std::ofstream(script) << "#!/bin/sh\necho $$ > '" << marker.string() << ".part'\nmv '"
                                  << marker.string() << ".part' '" << marker.string() << "'\nexec sleep 600\n";
            std::filesystem::permissions(script, std::filesystem::perms::owner_all);
            const char* path = std::getenv("PATH");
            setenv("PATH", (dir.path().string() + ":" + (path ? path : "")).c_str(), 1);
            install_termination_handlers();
            auto backend = yad_dialog_backend();
            const auto ticket = backend->open(DialogRequest{});
            CHILD_CHECK(ticket.has_value());
            for (int i = 0; i < 60000 && !std::filesystem::exists(marker); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            CHILD_CHECK(std::filesystem::exists(marker));
            ::kill(::getpid(), SIGTERM);
            CHILD_CHECK(termination_signal() == SIGTERM);
            // The frame loop is never held by the chooser: it is still open.
            CHILD_CHECK(!backend->poll(*ticket).has_value());
            const pid_t yad = static_cast<pid_t>(std::stol(test::read_text(marker)));
            // The exit path drops the backend, which ends and reaps the chooser.
            backend.reset();
            CHILD_CHECK(::kill(yad, 0) != 0);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace wavelark::shell
