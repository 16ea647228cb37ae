// The settings windows' bodies: Renderer and Appearance.

#include "wavelark/desktop_ui/tool_windows.hpp"

namespace wavelark::desktop_ui {

// The Renderer and Appearance bodies are drawn by the tool windows as they arrive.
void draw_renderer(const FrameContext&, RendererState&, CommandSink&) {}
void draw_appearance(const FrameContext&, AppearanceState&, CommandSink&) {}

}  // namespace wavelark::desktop_ui
