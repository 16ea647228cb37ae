// Which tool window frames the information and settings bodies fill.

#include "wavelark/desktop_ui/info_windows.hpp"
#include "wavelark/desktop_ui/drawing.hpp"

namespace wavelark::desktop_ui {

namespace {

// Maps a tool window's title to the function that draws its body, with this wrapper giving the
// shortcuts window the single-argument form the table needs.
void shortcuts_body(UiApp& app) { shortcuts_window(app, platform_is_macos); }

struct InfoToolRow {
    std::string_view title;
    InfoToolBody body;
};
constexpr InfoToolRow info_tool_rows[] = {
    {"Automation", &write_automation_window},
    {"Color Palette", &color_palette_window},
    {"Window Configurations", &window_configurations_window},
    {"Keyboard Shortcuts", &shortcuts_body},
    {"I/O Setup", &io_setup_window},
    {"Playback Engine", &playback_engine_window},
    {"Task Manager", &task_manager_window},
    {"System Usage", &system_usage_window},
    {"Disk Usage", &disk_usage_window},
};

}  // namespace

// Titles must match exactly, including case and spaces. An unknown title gives nullptr, so callers
// have to test the result before calling it.
InfoToolBody info_tool_body(std::string_view title) {
    for (const InfoToolRow& row : info_tool_rows)
        if (row.title == title) return row.body;
    return nullptr;
}

}  // namespace wavelark::desktop_ui
