#pragma once
// Writing one frame's raw input into the current ImGui context. The
// toolkit's key slots are our key table's indices (io.KeysDown[int(key)]),
// so interface code asks ImGui about a Key by its index.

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

// Points ImGui's navigation keys at our key table's slots.
void map_imgui_keys();

}  // namespace wavelark::shell
