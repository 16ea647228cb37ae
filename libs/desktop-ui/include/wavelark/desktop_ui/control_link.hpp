#pragma once
// The interface's side of the control connection: the requests waiting for
// the next frame, the input they queued, the screenshots waiting for a
// presented frame, and what the shell must do (host commands, quitting).

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/desktop_ui/control.hpp"
#include "wavelark/desktop_ui/frame.hpp"
#include "wavelark/desktop_ui/input.hpp"
#include "wavelark/desktop_ui/screenshot.hpp"

namespace wavelark::desktop_ui {

// A menu entry the shell registers ("help.updates", "Updates..."); the menus
// show a `host:` entry only while its id is registered, under this label.
struct HostMenuEntry {
    std::string id;
    std::string label;
    friend bool operator==(const HostMenuEntry&, const HostMenuEntry&) = default;
};

struct ControlLink {
    std::shared_ptr<ControlChannel> requests;
    // Queued by the input methods of the control connection (`pending_input`
    // and `synthetic_hold_frames`); fed into frames by the raw-input step.
    SyntheticInput synthetic_input;
    // `ui.screenshot` requests waiting for a presented frame, in arrival order.
    std::vector<ScreenshotRequest> pending_screenshots;
    // The commands the shell runs itself, and those asked for since it last looked.
    std::vector<HostMenuEntry> host_commands;
    std::vector<std::string> host_queue;
    bool quit_requested = false;
    // Set by the shell while its update or report window is open or asked
    // for: the shortcut keys stay with that window.
    bool shell_window_open = false;
    // The shell's own windows in `ui.inspect` ("shell"); null while unset.
    std::function<Json()> shell_report;
    // Requests whose command needs the plug-in lists, held while a plug-in
    // scan runs and answered after it, in arrival order.
    std::vector<ControlRequest> waiting_for_scan;
};

inline constexpr std::size_t control_requests_per_frame = 65;

// Answers one request (every method but "ui.screenshot"); none when the
// handler keeps the request to answer it later.
using ControlHandler = std::function<std::optional<Json>(ControlRequest& request)>;

// Takes at most control_requests_per_frame requests: screenshots wait for a
// presented frame, the others are answered by `handle` at once.
void drain_control_requests(ControlLink& link, FrameHost& host, const ControlHandler& handle);
// Appends a registered host command's name to host_queue.
bool queue_host_command(ControlLink& link, std::string_view name);

}  // namespace wavelark::desktop_ui
