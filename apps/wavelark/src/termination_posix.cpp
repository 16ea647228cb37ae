#include "wavelark/shell/termination.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <utility>

#include "wavelark/base/log.hpp"
#include "wavelark/shell/startup.hpp"

namespace wavelark::shell {
namespace {

// Written by the handler: a lock-free atomic and a non-blocking pipe are all
// it may touch.
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free);
int signal_pipe[2] = {-1, -1};

extern "C" void on_termination_signal(int sig) {
    const int saved_errno = errno;
    int none = 0;
    received.compare_exchange_strong(none, sig);
    if (signal_pipe[1] >= 0) {
        const char byte = 1;
        // A full pipe is already readable; the byte is not needed then.
        (void)!::write(signal_pipe[1], &byte, 1);
    }
    errno = saved_errno;
}

constexpr int handled_signals[] = {SIGTERM, SIGHUP, SIGINT};

// Waits until `fd` is readable; false when `stop` became readable first.
bool wait_readable(int fd, int stop) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (fds[1].revents != 0) return false;
        if (fds[0].revents != 0) return true;
    }
}

}  // namespace

void install_termination_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            signal_pipe[0] = signal_pipe[1] = -1;
            // The loop still sees the signal at its next frame.
            base::log_warn(log_target, "termination signals cannot wake the window: no pipe");
        }
        struct sigaction action {};
        action.sa_handler = on_termination_signal;
        sigfillset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int sig : handled_signals) ::sigaction(sig, &action, nullptr);
    });
}

int termination_signal() { return received.load(); }

int termination_fd() { return signal_pipe[0]; }

TerminationWatch::TerminationWatch(std::function<void()> wake) {
    const int fd = termination_fd();
    if (fd < 0 || ::pipe2(stop_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([fd, stop = stop_[0], wake = std::move(wake)] {
        base::set_current_thread_name("wavelark-signals");
        if (wait_readable(fd, stop) && wake) wake();
    });
}

TerminationWatch::~TerminationWatch() {
    if (thread_.joinable()) {
        const char byte = 1;
        (void)!::write(stop_[1], &byte, 1);
        thread_.join();
    }
    for (int fd : stop_)
        if (fd >= 0) ::close(fd);
}

}  // namespace wavelark::shell
