/*
 * Answers control requests for a picture of the window, which takes several frames. A request is
 * queued with its own id, the frame pass later asks the host to capture under that id, and a
 * following frame's input brings the image back. The pass then replies with a PNG, written to a
 * file or sent as base64, or with an error once the request has waited too long. Requests are
 * served just from within frames, so both steps keep asking the host to repaint.
 */
#include "wavelark/desktop_ui/screenshot.hpp"

#include <atomic>
#include <utility>

#include <png.h>
#include <nlohmann/json.hpp>

#include "wavelark/base/base64.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/desktop_ui/frame.hpp"
#include "wavelark/engine/args.hpp"

namespace wavelark::desktop_ui {
namespace {

// Ties a captured image to its request. Relaxed order is enough for the increment, as the ids must
// differ but guard no other data.
std::atomic<std::uint64_t> next_screenshot_id{1};

Json capture_reply(const ScreenshotRequest& request, const CapturedImage& image) {
    auto png = encode_png_rgba(image.width, image.height, image.rgba);
    if (!png) return control_error(png.error());
    Json result{{"height", image.height}, {"width", image.width}};
    if (request.path) {
        // Encoded first, so a failed encoding leaves the file alone.
        const std::filesystem::path path(*request.path);
        // For `shot.png` the temporary name is `shot.png.tmp`.
        const std::string temp = path.filename().string() + ".tmp";
        const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
        if (auto written = base::write_file_atomic(path, bytes, temp); !written)
            return control_error(written.error().message());
        result["path"] = *request.path;
    } else {
        result["png_base64"] = screenshot_base64(*png);
    }
    return control_ok(std::move(result));
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgba(std::uint32_t width, std::uint32_t height,
                                                                     std::span<const std::uint8_t> rgba) {
    // Checked before libpng reads the pixels, as it trusts width and height. A 2 by 3 image needs
    // 24 bytes. Widening first matters: 65536 by 65536 would wrap to 0 in 32 bits.
    if (static_cast<std::uint64_t>(width) * height * 4 != rgba.size()) return std::unexpected("bad image size");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first call measures, the second writes.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return std::unexpected(std::move(message));
    }
    std::vector<std::uint8_t> out(size);
    // `size` goes in as the buffer's capacity and comes out as the bytes written, hence the resize
    // below. The stride of 0 means tightly packed rows.
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return std::unexpected(std::move(message));
    }
    out.resize(size);
    return out;
}

std::string screenshot_base64(std::span<const std::uint8_t> bytes) { return base::base64_encode(bytes); }

void queue_screenshot(std::vector<ScreenshotRequest>& pending, const ControlRequest& request, FrameHost& host) {
    // The commands' own rule: a path cut at a NUL would name another file.
    if (const auto key = engine::path_arg_with_nul(request.params)) {
        if (request.reply) request.reply->send(control_error(engine::nul_path_message(*key)));
        return;
    }
    ScreenshotRequest r;
    r.reply = request.reply;
    // A missing path, or one that is not a string, leaves `r.path` empty, and the picture is then
    // returned as base64.
    if (request.params.is_object())
        if (auto it = request.params.find("path"); it != request.params.end() && it->is_string())
            r.path = it->get<std::string>();
    r.id = next_screenshot_id.fetch_add(1, std::memory_order_relaxed);
    pending.push_back(std::move(r));
    host.request_repaint_after(0.0);
}

void answer_screenshot_requests(std::vector<ScreenshotRequest>& queue, const FrameInput& input, FrameHost& host) {
    if (queue.empty()) return;
    // Taken out whole, so a request queued during the loop cannot invalidate the iteration.
    std::vector<ScreenshotRequest> pending = std::exchange(queue, {});
    std::vector<ScreenshotRequest> kept;
    for (ScreenshotRequest& r : pending) {
        const CapturedImage* image = nullptr;
        for (const CapturedImage& c : input.screenshots)
            if (c.id == r.id) image = &c;
        // Looked up before the waiting is counted, so an image arriving on the last permitted
        // frame is still delivered.
        if (image) {
            if (r.reply) r.reply->send(capture_reply(r, *image));
            continue;
        }
        ++r.frames_waited;
        if (r.frames_waited >= screenshot_capture_frame && !r.capture_requested) {
            host.request_capture(r.id);
            r.capture_requested = true;
        }
        // With a limit of 10, passes 1 to 10 keep the request and the 11th answers with the error.
        if (r.frames_waited > r.frame_limit) {
            if (r.reply) r.reply->send(control_error(no_frame_presented));
            continue;
        }
        kept.push_back(std::move(r));
    }
    // Requests queued while this pass ran stay behind the kept ones.
    for (ScreenshotRequest& r : queue) kept.push_back(std::move(r));
    queue = std::move(kept);
    // Waiting is counted in frames, so without repaints an idle window would never capture or time
    // out.
    host.request_repaint_after(0.0);
}

}  // namespace wavelark::desktop_ui
