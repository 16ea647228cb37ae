#pragma once
// The window frame and the application object it drives.
//
// The frame owns the native window, the GPU context and the toolkit
// context. Each frame it collects the window's input into our own raw-input
// list, lets the application's `raw_input_hook` edit that list, and only
// then writes it into the toolkit: the toolkit never polls the real mouse or
// keyboard, so what the hook removes (real pointer input while synthetic
// input plays) is truly gone. Between frames the frame sleeps until input
// arrives, a repaint deadline passes or another thread pushes a repaint.
//
// A capture (FrameHost::request_capture: a screenshot of the presented
// frame) is read back with glReadPixels after the frame is drawn and arrives
// in the next frame's FrameInput::screenshots.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/desktop_ui/frame.hpp"
#include "wavelark/desktop_ui/input.hpp"
#include "wavelark/shell/graphics.hpp"

struct ImFontAtlas;

namespace wavelark::shell {

// An RGBA picture, rows from the top.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// An item dropped on (or hovering over) the window; none when it has no path.
struct DroppedFile {
    std::optional<std::filesystem::path> path;
};

struct RawInput {
    std::vector<desktop_ui::RawEvent> events;
    std::vector<DroppedFile> dropped_files;
    std::vector<DroppedFile> hovered_files;
};

struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// What the application sees of the frame during one frame. FrameHost's
// repaint request may be called from any thread; everything else only from
// the interface thread.
class FrameContext : public desktop_ui::FrameHost {
public:
    // This frame's input after the raw-input step.
    virtual const RawInput& raw_input() const = 0;
    // The toolkit's view of this frame for the interface's logic pass.
    virtual desktop_ui::FrameInput frame_input() const = 0;
    // The user asked to close the window in this frame.
    virtual bool close_requested() const = 0;
    // Closes the window after this frame.
    virtual void send_close() = 0;
    // Keeps the window open despite this frame's close request.
    virtual void cancel_close() = 0;
    virtual void set_title(std::string_view title) = 0;
    // None when the frame cannot tell.
    virtual std::optional<Rect> inner_rect() const = 0;
    virtual std::optional<bool> maximized() const = 0;
    // Logical points per toolkit point.
    virtual float zoom_factor() const = 0;
    // A repaint request that stays safe to call from other threads after
    // the window has closed (it then does nothing).
    virtual std::function<void()> repaint_handle() = 0;
};

// The table of operations the frame calls, in this order of slots.
class FrameApp {
public:
    virtual ~FrameApp() = default;
    virtual void frame_logic(FrameContext& context) = 0;
    virtual void frame_ui(FrameContext& context) = 0;
    // Periodic save of the frame's storage (the toolkit's memory is separate).
    virtual void save() {}
    virtual void on_exit(FrameContext& context) = 0;
    // A termination signal ends the loop without a close request: keep what
    // must not be lost before on_exit runs. Nothing here may ask the user.
    virtual void on_termination(FrameContext& /*context*/) {}
    virtual std::chrono::seconds auto_save_interval() const { return std::chrono::seconds(30); }
    virtual std::array<float, 4> clear_colour() const = 0;
    // Whether the toolkit's own memory (window places) is kept between runs.
    virtual bool persist_memory() const = 0;
    virtual void raw_input_hook(FrameContext& context, RawInput& input) = 0;
    // After the window built a new font atlas, before it uploads it: glyphs
    // of the app's own go in here.
    virtual void fonts_built(ImFontAtlas& /*atlas*/) {}
};

struct WindowOptions {
    std::string app_name;
    std::string title;
    std::string app_id;
    float width = 1600.0f;
    float height = 1000.0f;
    float min_width = 960.0f;
    float min_height = 600.0f;
    bool maximized = false;
    bool drag_and_drop = true;
    std::optional<Image> icon;
    // Where the toolkit keeps its memory; none keeps it in memory only
    // (never in the working folder).
    std::optional<std::filesystem::path> memory_folder;
    GpuOptions gpu;
};

using CreateApp = std::function<std::unique_ptr<FrameApp>(FrameContext& context)>;

// Opens the window and runs its event loop until it closes; the error text
// of the window system, the GPU layer or the event loop.
std::expected<void, std::string> run_window(const WindowOptions& options, const CreateApp& create);

}  // namespace wavelark::shell
