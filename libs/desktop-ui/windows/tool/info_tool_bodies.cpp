// Which tool window frames the information and settings bodies fill.

#include "wavelark/desktop_ui/info_windows.hpp"

namespace wavelark::desktop_ui {

namespace {

void automation_body(InfoToolParts& parts) { write_automation_window(parts.sink); }
void configurations_body(InfoToolParts& parts) {
    parts.restore_configuration = window_configurations_window(parts.ui, parts.run);
}
void playback_engine_body(InfoToolParts& parts) {
    playback_engine_window(PlaybackEngineParts{parts.links, parts.run, parts.transport, parts.audio_file, parts.sink});
}

struct InfoToolRow {
    std::string_view title;
    InfoToolBody body;
};
constexpr InfoToolRow info_tool_rows[] = {
    {"Automation", &automation_body},
    {"Window Configurations", &configurations_body},
    {"Playback Engine", &playback_engine_body},
};

}  // namespace

void draw_color_palette(const FrameContext&, ColorPaletteState&, CommandSink& sink) { color_palette_window(sink); }

InfoToolBody info_tool_body(std::string_view title) {
    for (const InfoToolRow& row : info_tool_rows)
        if (row.title == title) return row.body;
    return nullptr;
}

}  // namespace wavelark::desktop_ui
