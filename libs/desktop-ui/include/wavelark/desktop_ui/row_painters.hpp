#pragma once
// Row painters of the multitrack workspace's panels: the Effects Rack's
// insert slots of one track and the Files panel's session, file and clip rows.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>

#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui {

// RGBA bytes.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    ImU32 packed() const { return IM_COL32(r, g, b, a); }
    friend bool operator==(const Rgba&, const Rgba&) = default;
};
inline constexpr Rgba accent_color{45, 140, 235, 255};
inline constexpr Rgba inactive_grey{78, 78, 78, 255};

inline constexpr float rack_row_height = 22.0f;
inline constexpr std::size_t rack_min_rows = 10;

struct EffectsRackInput {
    std::span<const std::optional<model::Insert>> inserts;
    Rgba name_color;
    Rgba secondary_color;
    Rgba hover_fill;
    Rgba slot_fill;
    // The commands, and the plug-in window a slot opens.
    CommandSink& sink;
    std::uint64_t track;
};
// The display name of an insert's plug-in: the built-in catalogue's or a host's, or the
// id itself, translated.
std::string insert_display_name(std::string_view plugin_id);
void effects_rack_slots(const EffectsRackInput& input);

struct FilesPanelRow {
    enum class Kind : std::uint8_t { Session = 0, AudioFile = 1, Clip = 2 };
    std::string name;
    std::string second;
    std::string third;
    std::uint64_t id = 0;
    bool selected = false;
    Kind kind = Kind::Session;
    std::array<std::uint8_t, 3> color{};
};
// Expands or collapses a file: every occurrence of the id goes, or it is appended.
void toggle_expanded(std::vector<std::uint64_t>& expanded, std::uint64_t id);
void files_panel_rows(std::span<const FilesPanelRow> rows, Rgba text_color, Rgba secondary_color, Rgba selection_fill,
                      std::vector<std::uint64_t>& expanded, CommandSink& sink);

// The workspace's own icons ("file_session", "file_audio"); every other name
// goes to the shared `paint_icon`.
void paint_workspace_icon(ImDrawList& painter, ImVec2 min, ImVec2 max, std::string_view name, ImU32 color);

}  // namespace wavelark::desktop_ui
