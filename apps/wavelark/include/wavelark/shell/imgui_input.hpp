#pragma once
// Writing one frame's raw input into the current ImGui context. The
// toolkit's key slots are our key table's indices (io.KeysDown[int(key)]),
// so interface code asks ImGui about a Key by its index.

#include <array>
#include <cstddef>
#include <set>

#include "wavelark/desktop_ui/input.hpp"
#include "wavelark/shell/frame.hpp"

namespace wavelark::shell {

// Keys and buttons pressed and released within one frame stay down for that
// frame and are released at the start of the next.
struct HeldInput {
    std::set<int> keys_to_release;
    std::set<int> buttons_to_release;
    bool pending() const { return !keys_to_release.empty() || !buttons_to_release.empty(); }
};

// The modifiers are those of the frame's last event that carries them (a
// synthetic chord brings its own), else `keyboard`, the window's own.
void feed_imgui(const RawInput& in, HeldInput& held, desktop_ui::Modifiers keyboard);

// The toolkit tells a double-click by frame time, so while frames are slow
// (a loaded machine, a heavy redraw) two quick clicks land frames apart. The
// double-click window is the usual 0.3 s plus two of the slowest recent
// frames' own work (never the idle wait between frames).
class DoubleClickWindow {
public:
    static constexpr float base_seconds = 0.30f;
    void frame_took(double seconds);
    float seconds() const;

private:
    std::array<float, 4> recent_{};
    std::size_t next_ = 0;
};

// A mouse wheel's notches (dx right, dy away from the user) as the interface
// reads them: with Ctrl (Cmd on macOS) the zoom gesture, a factor above 1
// for a turn away; with Shift a horizontal scroll; otherwise a line scroll.
desktop_ui::RawEvent wheel_event(float dx, float dy, desktop_ui::Modifiers modifiers);

// Points ImGui's navigation keys at our key table's slots.
void map_imgui_keys();

}  // namespace wavelark::shell
