#pragma once
// Screenshots for the control connection: a `ui.screenshot` request waits
// for a frame the window really presented. The logic pass asks the frame
// host to capture one (on the request's third frame) and answers when the
// image comes back with a later frame's input, or gives up after 600 frames.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wavelark/desktop_ui/control.hpp"

namespace wavelark::desktop_ui {

class FrameHost;
struct FrameInput;

// The viewport as presented: physical pixels, 8-bit RGBA, row by row from the top.
struct CapturedImage {
    // The number of the request the capture was asked for.
    std::uint64_t id = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

struct ScreenshotRequest {
    std::shared_ptr<ReplySlot> reply;
    // None for a reply with the picture inline.
    std::optional<std::string> path;
    std::uint64_t id = 0;
    std::uint32_t frames_waited = 0;
    std::uint32_t frame_limit = 600;
    bool capture_requested = false;
};

inline constexpr std::uint32_t screenshot_capture_frame = 3;
inline constexpr std::string_view no_frame_presented = "no frame was presented (is the window visible?)";

// Queues a request (`path` is used when it is a text) and asks for a repaint.
void queue_screenshot(std::vector<ScreenshotRequest>& pending, const ControlRequest& request, FrameHost& host);
// Once a frame, at the very end of the logic pass.
void answer_screenshot_requests(std::vector<ScreenshotRequest>& pending, const FrameInput& input, FrameHost& host);

// A PNG file of an 8-bit RGBA image; the encoder's message on failure
// ("bad image size" when the pixels do not fill width × height).
std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgba(std::uint32_t width, std::uint32_t height,
                                                                     std::span<const std::uint8_t> rgba);
std::string screenshot_base64(std::span<const std::uint8_t> bytes);

}  // namespace wavelark::desktop_ui
