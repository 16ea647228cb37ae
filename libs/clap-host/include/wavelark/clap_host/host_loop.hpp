#pragma once
// The event loop the host lends one plug-in on the interface thread: the
// timers ("clap.timer-support") and file descriptors ("clap.posix-fd-support")
// it registered, run by the editor pump once a frame, and the host extensions
// it asked for that the host does not offer (named when its editor fails).
//
// The plug-in may register from any thread and from inside its own timer or
// descriptor callbacks, so the lists have a mutex of their own that is never
// held while the plug-in is called.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/clap_host/clap_abi.hpp"

namespace wavelark::clap_host {

class HostLoop {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t max_timers = 256;
    static constexpr std::size_t max_fds = 64;
    static constexpr std::size_t max_unanswered = 32;

    // The first call is due a period after `now`.
    bool register_timer(std::uint32_t period_ms, clap_id* timer_id, Clock::time_point now = Clock::now());
    bool unregister_timer(clap_id timer_id);
    bool register_fd(int fd, clap_posix_fd_flags flags);
    bool modify_fd(int fd, clap_posix_fd_flags flags);
    bool unregister_fd(int fd);

    // Fires the timers whose period has passed (once each, however many
    // periods went by) and polls the descriptors without waiting, calling
    // the plug-in for each that is ready.
    void run(const clap_plugin* plugin, Clock::time_point now);
    // Forgets every timer and descriptor (the plug-in is going away).
    void clear();
    std::size_t timer_count() const;
    std::size_t fd_count() const;

    // An extension id the plug-in asked the host for and did not get. Never
    // waits: a call that finds the list busy is dropped.
    void note_unanswered(std::string_view extension_id);
    std::vector<std::string> unanswered() const;

private:
    struct Timer {
        clap_id id;
        std::chrono::milliseconds period;
        Clock::time_point due;
    };
    struct Fd {
        int fd;
        clap_posix_fd_flags flags;
    };

    bool has_timer(clap_id id) const;

    mutable std::mutex mutex_;
    std::vector<Timer> timers_;
    std::vector<Fd> fds_;
    std::vector<std::string> unanswered_;
    clap_id next_timer_id_ = 0;
    // The plug-in's own halves, asked for once (run's thread only).
    const clap_plugin* asked_ = nullptr;
    const clap_plugin_timer_support* on_timer_ = nullptr;
    const clap_plugin_posix_fd_support* on_fd_ = nullptr;
};

// The host's tables for the two extensions.
const clap_host_timer_support* host_timer_support();
const clap_host_posix_fd_support* host_posix_fd_support();

}  // namespace wavelark::clap_host
