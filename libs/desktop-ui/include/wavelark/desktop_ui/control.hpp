#pragma once
// Control requests: each connection thread hands a request over one shared
// channel to the interface thread, with a reply channel of its own on which
// the interface sends exactly one JSON value.

#include <chrono>
#include <concepts>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"

namespace wavelark::desktop_ui {

using base::Json;

// A one-value channel from the interface thread back to a connection thread.
class ReplySlot {
public:
    void send(Json value);
    // The reply, or none when nothing came within `timeout`.
    std::optional<Json> wait_for(std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<Json> value_;
};

struct ControlRequest {
    // Empty when the request had no string `method`.
    std::string method;
    // {} when absent.
    Json params;
    std::shared_ptr<ReplySlot> reply;
};

// Many senders (connection threads), one receiver (the interface thread).
class ControlChannel {
public:
    void send(ControlRequest request);
    std::optional<ControlRequest> try_receive();

private:
    std::mutex mutex_;
    std::deque<ControlRequest> queue_;
};

// Replies are {"ok": true, "result": …} or {"ok": false, "error": …}.
Json control_ok(Json result);
// The error reply takes a message it is given to keep; a borrowed one is copied.
template <class Text>
    requires std::same_as<Text, std::string>
Json control_error(Text&& error);
Json control_error(std::string_view error);
inline Json control_error_str(std::string_view error) { return control_error(error); }

// details
template <class Text>
    requires std::same_as<Text, std::string>
Json control_error(Text&& error) {
    return Json{{"ok", false}, {"error", std::move(error)}};
}

}  // namespace wavelark::desktop_ui
