#pragma once
// Pointer shapes the toolkit has no name for, numbered after its own: the
// shell draws them from images (zoom-in, grab) or the system's crosshair.

#include <imgui.h>

namespace wavelark::desktop_ui {

inline constexpr ImGuiMouseCursor edit_cursor_zoom_in = ImGuiMouseCursor_COUNT;
inline constexpr ImGuiMouseCursor edit_cursor_grab = ImGuiMouseCursor_COUNT + 1;
inline constexpr ImGuiMouseCursor edit_cursor_crosshair = ImGuiMouseCursor_COUNT + 2;
inline constexpr int edit_cursor_count = ImGuiMouseCursor_COUNT + 3;

}  // namespace wavelark::desktop_ui
