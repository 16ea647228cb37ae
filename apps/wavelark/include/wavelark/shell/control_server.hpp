#pragma once
// The control server: one JSON request per line on TCP connections to
// 127.0.0.1, each handed to the interface thread with a reply slot of its
// own, answered with one compact line with sorted keys and the request's
// `id`.
//
// The listener and every connection run on threads of their own that are
// never joined; they share only the request channel (held weakly, so a
// closed interface ends them) and the repaint request.
//
// No client can starve the program: at most 64 connections are open at once
// (the next is answered with an error line and closed), and all of them
// together hold at most 64 MiB of unfinished request lines (a line that
// would pass that is refused the same way). When the process runs out of
// descriptors the listener refuses the waiting connections through a spare
// one and then waits, instead of retrying at once; it keeps no more
// connections than it then had until descriptors were free for a while.
//
// The server is reachable by any local program, web pages in a browser
// included, so it answers only what looks like ours: a connection whose
// socket belongs to another account of the machine is closed before its
// first line is read (and logged), one that opens with an HTTP request line
// is closed unanswered, and one bad line (not JSON, or over 8 MiB) is
// answered and then the connection is closed. Refusals of other accounts
// are logged at most about once a second, each line with the count since
// the one before, so a flood of them cannot fill the log.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "wavelark/desktop_ui/control.hpp"
#include "wavelark/shell/control_line.hpp"

namespace wavelark::shell {

inline constexpr std::string_view control_log_target = "wavelark::control_server";
inline constexpr std::size_t control_line_limit = 8 * 1024 * 1024;
inline constexpr std::size_t control_connection_limit = 64;
inline constexpr std::size_t control_buffered_limit = 64 * 1024 * 1024;

struct ControlServerOptions {
    // How long a connection waits for the interface's answer.
    std::chrono::milliseconds timeout = std::chrono::seconds(90);
    std::size_t line_limit = control_line_limit;
    std::size_t max_connections = control_connection_limit;
    // Room for unfinished lines, all connections together.
    std::size_t buffered_limit = control_buffered_limit;
    // Receives "WAVELARK_CONTROL_PORT={port}"; standard output (flushed) when empty.
    std::function<void(std::string_view)> port_line;
};

// The log lines of refused connections, at most one per `interval`: the
// first refusal after a quiet interval is logged at once as it is, later
// ones are counted and the next line names the last of them with the count
// of refusals since the line before. Used by the listener's thread alone.
class RefusalLog {
public:
    using Clock = std::chrono::steady_clock;
    using Write = std::function<void(std::string_view)>;
    explicit RefusalLog(Write write, Clock::duration interval = std::chrono::seconds(1))
        : write_(std::move(write)), interval_(interval) {}

    void refused(std::string line, Clock::time_point now);
    // Writes what was counted once the interval since the last line is over.
    void flush(Clock::time_point now);

private:
    Write write_;
    Clock::duration interval_;
    std::optional<Clock::time_point> last_written_;
    std::string last_line_;
    std::size_t pending_ = 0;
};

// Wakes an idle interface so that it polls its requests; any thread may call it.
using RepaintRequest = std::function<void()>;

// The request channel's receiving end, even when the port could not be
// bound (it then never yields a request).
std::shared_ptr<desktop_ui::ControlChannel> control_server_start(std::uint16_t port, RepaintRequest repaint,
                                                                 ControlServerOptions options = {});

// For the program's end, once the interface that answers is gone: waits
// until every request handed to it has its answer written (app.quit's
// among them: its connection may not have run since it was answered) or
// cannot be, a dropped request's "timeout" included. False when `bound`
// passed first (a client that does not read holds its write).
bool control_server_finish(std::chrono::milliseconds bound);

}  // namespace wavelark::shell
