// Which tool window frames the information and settings bodies fill.

#include "wavelark/desktop_ui/info_windows.hpp"
#include "wavelark/desktop_ui/drawing.hpp"

namespace wavelark::desktop_ui {

namespace {

void automation_body(InfoToolParts& parts) { write_automation_window(parts.sink); }
void color_palette_body(InfoToolParts& parts) { color_palette_window(parts.sink); }
void configurations_body(InfoToolParts& parts) {
    parts.restore_configuration = window_configurations_window(parts.ui, parts.run);
}
void shortcuts_body(InfoToolParts& parts) { shortcuts_window(parts.ui, parts.control, parts.sink, platform_is_macos); }
void playback_engine_body(InfoToolParts& parts) {
    playback_engine_window(PlaybackEngineParts{parts.links, parts.run, parts.transport, parts.audio_file, parts.sink});
}

struct InfoToolRow {
    std::string_view title;
    InfoToolBody body;
};
constexpr InfoToolRow info_tool_rows[] = {
    {"Automation", &automation_body},
    {"Color Palette", &color_palette_body},
    {"Window Configurations", &configurations_body},
    {"Keyboard Shortcuts", &shortcuts_body},
    {"Playback Engine", &playback_engine_body},
    {"Task Manager", &task_manager_window},
    {"System Usage", &system_usage_window},
    {"Disk Usage", &disk_usage_window},
};

}  // namespace

InfoToolBody info_tool_body(std::string_view title) {
    for (const InfoToolRow& row : info_tool_rows)
        if (row.title == title) return row.body;
    return nullptr;
}

}  // namespace wavelark::desktop_ui
