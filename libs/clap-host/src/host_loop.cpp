// Timers and descriptors lent to a plug-in, and the extensions it missed.

#include "wavelark/clap_host/host_loop.hpp"

#include <poll.h>

#include <algorithm>

#include "wavelark/clap_host/ffi.hpp"

namespace wavelark::clap_host {

namespace {

// Longer ids are not recorded by note_unanswered, which bounds the memory a plug-in's queries can
// take up.
constexpr std::size_t max_extension_id = 128;
// A bit outside this mask makes register_fd and modify_fd refuse the call.
constexpr clap_posix_fd_flags known_fd_flags = CLAP_POSIX_FD_READ | CLAP_POSIX_FD_WRITE | CLAP_POSIX_FD_ERROR;

// Finds the loop behind the host pointer that the plug-in passes back. It gives null when the host
// or its host_data is null, and the table entries below turn that into false.
HostLoop* loop_of(const ::clap_host* host) {
    auto* shared = host ? static_cast<ClapHostShared*>(host->host_data) : nullptr;
    return shared ? &shared->loop : nullptr;
}

// One table serves all instances. The lambdas capture nothing, as they must to convert to C
// function pointers, so the host argument is their sole way to the right loop.
const clap_host_timer_support timer_table{
    [](const ::clap_host* host, std::uint32_t period_ms, clap_id* timer_id) {
        HostLoop* loop = loop_of(host);
        return loop && loop->register_timer(period_ms, timer_id);
    },
    [](const ::clap_host* host, clap_id timer_id) {
        HostLoop* loop = loop_of(host);
        return loop && loop->unregister_timer(timer_id);
    },
};

const clap_host_posix_fd_support fd_table{
    [](const ::clap_host* host, int fd, clap_posix_fd_flags flags) {
        HostLoop* loop = loop_of(host);
        return loop && loop->register_fd(fd, flags);
    },
    [](const ::clap_host* host, int fd, clap_posix_fd_flags flags) {
        HostLoop* loop = loop_of(host);
        return loop && loop->modify_fd(fd, flags);
    },
    [](const ::clap_host* host, int fd) {
        HostLoop* loop = loop_of(host);
        return loop && loop->unregister_fd(fd);
    },
};

// The error flag has no counterpart here, since poll reports errors unasked. A descriptor
// registered for errors alone is watched with an event mask of 0.
short poll_events(clap_posix_fd_flags flags) {
    short events = 0;
    if (flags & CLAP_POSIX_FD_READ) events |= POLLIN;
    if (flags & CLAP_POSIX_FD_WRITE) events |= POLLOUT;
    return events;
}

clap_posix_fd_flags ready_flags(short revents, clap_posix_fd_flags wanted) {
    clap_posix_fd_flags out = 0;
    // A hang-up counts as readable, so that the plug-in reads on and meets the end of the stream.
    if ((revents & (POLLIN | POLLHUP)) && (wanted & CLAP_POSIX_FD_READ)) out |= CLAP_POSIX_FD_READ;
    if ((revents & POLLOUT) && (wanted & CLAP_POSIX_FD_WRITE)) out |= CLAP_POSIX_FD_WRITE;
    // poll reports errors whatever was asked; the plug-in hears them when it asked.
    if ((revents & (POLLERR | POLLNVAL)) && (wanted & CLAP_POSIX_FD_ERROR)) out |= CLAP_POSIX_FD_ERROR;
    return out;
}

}  // namespace

const clap_host_timer_support* host_timer_support() { return &timer_table; }
const clap_host_posix_fd_support* host_posix_fd_support() { return &fd_table; }

// Refuses a null timer_id and a full table. The first firing comes one period after now, not at
// once.
bool HostLoop::register_timer(std::uint32_t period_ms, clap_id* timer_id, Clock::time_point now) {
    if (!timer_id) return false;
    std::lock_guard lock(mutex_);
    if (timers_.size() >= max_timers) return false;
    // Ids are not reused while a timer holds them; CLAP_INVALID_ID is never handed out.
    do {
        // The step is taken before the test, so the counter wraps to 0 in place of
        // CLAP_INVALID_ID. The loop then goes on past ids that are still held, which matters once
        // the counter has wrapped.
        if (++next_timer_id_ == CLAP_INVALID_ID) next_timer_id_ = 0;
    } while (std::ranges::any_of(timers_, [&](const Timer& t) { return t.id == next_timer_id_; }));
    const std::chrono::milliseconds period(period_ms);
    timers_.push_back(Timer{next_timer_id_, period, now + period});
    *timer_id = next_timer_id_;
    return true;
}

bool HostLoop::unregister_timer(clap_id timer_id) {
    std::lock_guard lock(mutex_);
    // Erasing tells whether the id was there, so a second unregistration of the same timer returns
    // false.
    return std::erase_if(timers_, [&](const Timer& t) { return t.id == timer_id; }) > 0;
}

// A descriptor may be registered once. The other methods find an entry by its number, so a
// duplicate would make it unclear whose flags count. Changing the flags goes through modify_fd.
bool HostLoop::register_fd(int fd, clap_posix_fd_flags flags) {
    if (fd < 0 || (flags & ~known_fd_flags)) return false;
    std::lock_guard lock(mutex_);
    if (fds_.size() >= max_fds || std::ranges::any_of(fds_, [&](const Fd& f) { return f.fd == fd; })) return false;
    fds_.push_back(Fd{fd, flags});
    return true;
}

bool HostLoop::modify_fd(int fd, clap_posix_fd_flags flags) {
    if (flags & ~known_fd_flags) return false;
    std::lock_guard lock(mutex_);
    for (Fd& f : fds_)
        if (f.fd == fd) {
            f.flags = flags;
            return true;
        }
    return false;
}

bool HostLoop::unregister_fd(int fd) {
    std::lock_guard lock(mutex_);
    return std::erase_if(fds_, [&](const Fd& f) { return f.fd == fd; }) > 0;
}

// Takes mutex_ itself, so it must be called without the lock, as run does between callbacks.
bool HostLoop::has_timer(clap_id id) const {
    std::lock_guard lock(mutex_);
    return std::ranges::any_of(timers_, [&](const Timer& t) { return t.id == id; });
}

// Works in two phases. Under the lock it collects the due timers and the descriptors to watch;
// then it releases the lock and calls the plug-in. Callbacks may register and unregister through
// the host tables, which take the same mutex, so holding it here would block them.
void HostLoop::run(const clap_plugin* plugin, Clock::time_point now) {
    if (!plugin) return;
    std::vector<clap_id> due;
    std::vector<pollfd> watched;
    {
        std::lock_guard lock(mutex_);
        for (Timer& t : timers_) {
            if (t.due > now) continue;
            due.push_back(t.id);
            // A late frame fires a timer once, not once per missed period.
            t.due += t.period;
            // With a period of 10, a timer due at 100 that runs at 104 is next due at 110 and
            // keeps its rhythm. If it runs at 135, then 110 has passed too, so it is next due at
            // 145. A period of 0 is due again on the next run.
            if (t.due <= now) t.due = now + t.period;
        }
        for (const Fd& f : fds_) watched.push_back(pollfd{f.fd, poll_events(f.flags), 0});
    }
    if (due.empty() && watched.empty()) return;
    // The extensions are asked for once per plug-in pointer, and not before there is a timer or
    // descriptor to serve.
    if (asked_ != plugin) {
        asked_ = plugin;
        auto ext = [&](const char* id) { return plugin->get_extension ? plugin->get_extension(plugin, id) : nullptr; };
        on_timer_ = static_cast<const clap_plugin_timer_support*>(ext(CLAP_EXT_TIMER_SUPPORT));
        on_fd_ = static_cast<const clap_plugin_posix_fd_support*>(ext(CLAP_EXT_POSIX_FD_SUPPORT));
    }
    if (on_timer_ && on_timer_->on_timer)
        for (const clap_id id : due)
            if (has_timer(id)) on_timer_->on_timer(plugin, id);
    if (watched.empty() || !on_fd_ || !on_fd_->on_fd) return;
    // A timeout of 0 makes poll return at once. Nothing ready and a failed poll both end the run
    // here.
    if (::poll(watched.data(), static_cast<nfds_t>(watched.size()), 0) <= 0) return;
    for (const pollfd& p : watched) {
        if (p.revents == 0) continue;
        clap_posix_fd_flags wanted = 0;
        {
            std::lock_guard lock(mutex_);
            const auto it = std::ranges::find_if(fds_, [&](const Fd& f) { return f.fd == p.fd; });
            if (it == fds_.end()) continue;  // unregistered by an earlier callback
            // The flags are read afresh because an earlier callback may have changed them since
            // the poll set was built. The lock ends with this block, before on_fd is called.
            wanted = it->flags;
        }
        // When none of the reported events is still wanted, the plug-in is not called.
        if (const clap_posix_fd_flags ready = ready_flags(p.revents, wanted)) on_fd_->on_fd(plugin, p.fd, ready);
    }
}

// The id counter is not reset, so timers registered afterwards continue the numbering.
void HostLoop::clear() {
    std::lock_guard lock(mutex_);
    timers_.clear();
    fds_.clear();
}

std::size_t HostLoop::timer_count() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

std::size_t HostLoop::fd_count() const {
    std::lock_guard lock(mutex_);
    return fds_.size();
}

void HostLoop::note_unanswered(std::string_view extension_id) {
    if (extension_id.empty() || extension_id.size() > max_extension_id) return;
    // Gives up at once when the lock is taken, so a plug-in's query does not wait for the loop.
    // The id then goes unrecorded unless it is noted again later.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || unanswered_.size() >= max_unanswered) return;
    // A plug-in may ask for the same extension many times; it is listed once.
    if (std::ranges::find(unanswered_, extension_id) != unanswered_.end()) return;
    unanswered_.emplace_back(extension_id);
}

std::vector<std::string> HostLoop::unanswered() const {
    std::lock_guard lock(mutex_);
    return unanswered_;
}

}  // namespace wavelark::clap_host
