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

#include "wavelark/desktop_ui/app.hpp"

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
    UiApp& app;
    std::uint64_t track;
};
// The plug-in choice of an insert slot, drawn inside an open menu.
void insert_slot_menu(UiApp& app, std::uint64_t track, std::uint64_t slot);
// The display name of an insert's plug-in: the built-in catalogue's, or the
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
                      std::vector<std::uint64_t>& expanded, UiApp& app);

// The named icons the rows use ("triangle_down", "triangle_right",
// "file_session", "file_audio"), scaled into the rectangle.
void paint_icon(ImDrawList& painter, std::string_view name, ImVec2 min, ImVec2 max, ImU32 color);

}  // namespace wavelark::desktop_ui
