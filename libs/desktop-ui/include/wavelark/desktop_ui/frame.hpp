#pragma once
// What the per-frame passes need of the window's toolkit beyond what one
// frame's input says: a repaint after a delay (callable from any thread),
// the system's theme, and window commands. The shell implements FrameHost
// over its toolkit; tests fake it.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/screenshot.hpp"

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
    // Takes the fonts built on the first frame; the shell rebuilds the
    // toolkit's atlas from them before the next frame (build_font_atlas).
    virtual void install_fonts(FontDefinitions definitions) { (void)definitions; }
    // The frame being built is not shown (its fonts were replaced under it,
    // so its texts would show missing glyphs); a repaint builds the next.
    virtual void discard_frame() {}
    // Asks for the next presented frame's pixels, handed back in a later
    // frame's FrameInput::screenshots under `id`. Hosts that cannot capture
    // ignore it.
    virtual void request_capture(std::uint64_t id) { (void)id; }
    // Puts `text` on the system clipboard; hosts without one ignore it.
    virtual void set_clipboard(std::string_view text) { (void)text; }
    // Opens `url` in a new browser tab; hosts without a browser ignore it.
    virtual void open_url(std::string_view url) { (void)url; }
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
    // The frame's wheel movement in points (y up positive), whether it
    // continues the scroll gesture of earlier frames, and the zoom gesture's
    // factor (1 without one). The drawing pass fills them from its events.
    float scroll_dx = 0.0f;
    float scroll_dy = 0.0f;
    bool scroll_continuing = false;
    float zoom_delta = 1.0f;
    // Captures asked for with FrameHost::request_capture that arrived.
    std::vector<CapturedImage> screenshots;

    bool any_button_held() const {
        for (bool b : buttons)
            if (b) return true;
        return false;
    }
};

}  // namespace wavelark::desktop_ui
