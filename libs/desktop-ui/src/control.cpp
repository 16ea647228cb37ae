/*
 * Passes requests between threads through a mutex-guarded first-in, first-out queue and returns
 * each answer through a slot that keeps its first value and that the asking side waits on with a
 * timeout.
 */
#include "wavelark/desktop_ui/control.hpp"

#include <nlohmann/json.hpp>

namespace wavelark::desktop_ui {

void ReplySlot::send(Json value) {
    {
        std::lock_guard lock(mutex_);
        if (value_) return;  // one reply per request
        value_ = std::move(value);
    }
    ready_.notify_all();
}

std::optional<Json> ReplySlot::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // A reply sent before the wait began satisfies the predicate at once; after a timeout the
    // value is still empty.
    ready_.wait_for(lock, timeout, [&] { return value_.has_value(); });
    return value_;
}

void ControlChannel::send(ControlRequest request) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(request));
}

std::optional<ControlRequest> ControlChannel::try_receive() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    ControlRequest r = std::move(queue_.front());
    queue_.pop_front();
    return r;
}

Json control_ok(Json result) { return Json{{"ok", true}, {"result", std::move(result)}}; }
Json control_error(std::string_view error) { return control_error(std::string(error)); }

}  // namespace wavelark::desktop_ui
