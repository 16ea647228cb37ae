#pragma once
// What the per-frame passes need of the window's toolkit beyond what one
// frame's input says: a repaint after a delay (callable from any thread),
// the system's theme, and window commands. The shell implements FrameHost
// over its toolkit; tests fake it.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace wavelark::desktop_ui {

class FrameHost {
public:
    virtual ~FrameHost() = default;
    // Asks for one more frame after `seconds`; any thread may call it.
    virtual void request_repaint_after(double seconds) = 0;
    // Whether the system's theme is dark (for the "system" theme mode).
    virtual bool system_prefers_dark() const = 0;
    // Hands the toolkit a dark or light look.
    virtual void apply_theme(bool light) = 0;
    // Makes the toolkit forget the remembered places of floating areas.
    virtual void forget_window_places() = 0;
};

// One frame's input as the toolkit reports it.
struct FrameInput {
    // The toolkit's clock in seconds.
    double time = 0.0;
    // The five pointer buttons.
    std::array<bool, 5> buttons{};
    // A widget holds the keyboard focus.
    bool keyboard_focus = false;
    // The toolkit's own frame interval estimate, added to repaint delays.
    double frame_interval = 0.0;
    // The toolkit's screen rectangle size in points.
    float screen_width = 0.0f;
    float screen_height = 0.0f;
    // The toolkit will not show this frame; the pass ends at once.
    bool skip = false;

    bool any_button_held() const {
        for (bool b : buttons)
            if (b) return true;
        return false;
    }
};

// ---- video views: named textures, the frame clock, a repaint from any thread
// The window frame implements ToolkitContext beside FrameHost (OpenGL
// textures there; fakes in tests). VideoFrameCache is its only user so far.

// A texture of the toolkit: what ImGui's draw commands carry as ImTextureID
// (an OpenGL texture name). 0 is none.
using TextureId = std::uint64_t;

// Straight (not premultiplied) RGBA rows, top to bottom, no padding:
// width × height × 4 bytes.
struct TextureImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

struct TextureOptions {
    bool linear = true;    // linear filtering for magnification and minification
    bool clamp = true;     // clamp at the edges instead of repeating
    bool mipmaps = false;
};

class ToolkitContext {
public:
    virtual ~ToolkitContext() = default;
    // The toolkit's frame clock: seconds since start.
    virtual double frame_clock() const = 0;
    // Makes a texture from the image; `name` is a label for the toolkit's
    // own bookkeeping.
    virtual TextureId load_texture(std::string_view name, const TextureImage& image, TextureOptions options) = 0;
    // Replaces a texture's image in place (the size may change).
    virtual void replace_texture(TextureId texture, const TextureImage& image, TextureOptions options) = 0;
    // The texture may still be drawn by this frame's draw lists: the frame
    // frees it once the frame has been rendered.
    virtual void free_texture(TextureId texture) = 0;
    // A repaint request that any thread may call for as long as it holds the
    // function, also after the window has gone (then it does nothing). It
    // must not wait for the interface thread: the interface joins the
    // decode thread that calls it.
    virtual std::function<void()> repaint_request() = 0;
};
// ---- end of the video views' block

}  // namespace wavelark::desktop_ui
