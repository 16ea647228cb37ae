// The drain of the control connection's requests (control_link.hpp).

#include "wavelark/desktop_ui/control_link.hpp"

#include <utility>

namespace wavelark::desktop_ui {

void drain_control_requests(ControlLink& link, FrameHost& host, const ControlHandler& handle) {
    if (!link.requests) return;
    // Held here so a request cannot take the channel away mid-drain.
    const std::shared_ptr<ControlChannel> channel = link.requests;
    std::size_t answered = 0;
    for (; answered < control_requests_per_frame; ++answered) {
        auto request = channel->try_receive();
        if (!request) break;
        // Answered once a presented frame has been captured.
        if (request->method == "ui.screenshot") {
            queue_screenshot(link.pending_screenshots, *request, host);
            continue;
        }
        std::optional<Json> reply = handle(*request);
        if (reply && request->reply) request->reply->send(std::move(*reply));
    }
    // Queued work of the answered requests runs on the frames that follow.
    if (answered > 0) host.request_repaint_after(0.0);
}

bool queue_host_command(ControlLink& link, std::string_view name) {
    for (const HostMenuEntry& c : link.host_commands)
        if (c.id == name) {
            link.host_queue.emplace_back(name);
            return true;
        }
    return false;
}

}  // namespace wavelark::desktop_ui
