#pragma once
// Termination signals: SIGTERM, SIGHUP and SIGINT (a logout, a service
// manager, `kill`, Ctrl+C in the terminal) end the program through its own
// exit path instead of the default action or the save prompt.
//
// The handler only records the signal and writes one byte to a pipe; both
// are async-signal-safe. The pipe's read end is never drained, so once a
// signal came it stays readable: the window loop is woken through it (a
// TerminationWatch) and anything that waits on the interface thread (a file
// dialog's child process) polls it beside what it waits for and gives up.
// The loop then keeps the unsaved session as an autosave and leaves as a
// closed window does, without asking.

#include <functional>
#include <thread>

namespace wavelark::shell {

// Installs the handlers; later calls do nothing. Interrupted system calls
// of other threads restart (SA_RESTART): a wait that must end polls
// termination_fd() instead.
void install_termination_handlers();

// The first termination signal that came, 0 while none did. Any thread.
int termination_signal();

// Readable from the first termination signal on; -1 before the handlers
// are installed or when the pipe could not be made.
int termination_fd();

// Calls `wake` once, from a thread of its own, when a termination signal
// comes while it lives.
class TerminationWatch {
public:
    explicit TerminationWatch(std::function<void()> wake);
    ~TerminationWatch();
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

private:
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace wavelark::shell
