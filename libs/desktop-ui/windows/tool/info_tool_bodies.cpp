// The Write Automation and Color Palette windows' shaped bodies.

#include "wavelark/desktop_ui/info_windows.hpp"

namespace wavelark::desktop_ui {

void draw_color_palette(const FrameContext&, CommandSink& sink) { color_palette_window(sink); }

void draw_write_automation(const FrameContext& frame, CommandSink& sink) {
    write_automation_window(frame.live, sink);
}

}  // namespace wavelark::desktop_ui
