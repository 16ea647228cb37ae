#pragma once
// Internal: the toolkit's key press as the library's widgets read it.

#include <imgui.h>

namespace wavelark::desktop_ui::detail {

// Whether the key went down this frame; held-key repeats and unmapped keys do not count.
inline bool key_pressed(ImGuiKey key) {
    const int index = ImGui::GetKeyIndex(key);
    return index >= 0 && ImGui::IsKeyPressed(index, false);
}

}  // namespace wavelark::desktop_ui::detail
