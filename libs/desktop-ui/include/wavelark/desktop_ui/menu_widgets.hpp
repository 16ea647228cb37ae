#pragma once
// Small pieces the menu bar, the command search and some tool windows hand to
// the toolkit: the targets the "more" menus leave out, the interface scale's
// percent text, the grids of two list windows, the audio health issue list,
// the product name label and a search row's shortcut label.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/dialog_state.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"
#include "wavelark/desktop_ui/theme.hpp"

namespace wavelark::desktop_ui {

// A menu target and its parameters; equal when both are.
struct MenuTarget {
    std::string target;
    Json params = Json::object();
    friend bool operator==(const MenuTarget&, const MenuTarget&) = default;
};
struct MenuTargetHash {
    std::size_t operator()(const MenuTarget& t) const;
};
using MenuTargetSet = std::unordered_set<MenuTarget, MenuTargetHash>;

// What the menu bar already offers (its leaves, then the new-tracks, bounce
// and clip list items and the ten rulers), built once.
const MenuTargetSet& more_menu_exclusions();
bool more_menu_excludes(std::string_view target, const Json& params);

// One "more" menu drawn with the exclusions, or (`filtered` false) without.
void more_menu_ui(const FrameContext& frame, CommandSink& sink, std::string_view menu_name, bool filtered);

// 1.25 gives "125 %".
std::string scale_percent_text(double value);

// The MIDI event list's grid ("evl", 5 columns) and the shortcuts window's
// ("sc", 3 columns), striped; `rows` fills them.
void midi_event_grid(UiArea area, const std::function<void()>& rows);
// `widths`, when given, are the three columns' widths: the grid is then as
// wide as they make it, at least as wide as the room it has, the last
// column taking what is left, and a wider grid scrolls with its window.
void shortcut_grid(UiArea area, const std::function<void()>& rows, std::span<const float> widths = {});

// One framed group per element of the report's "issues" array; `issue` draws
// each. Any other report draws nothing. The count of boxes drawn.
std::size_t audio_health_issue_list(const Json& report, UiArea area, const std::function<void(const Json&)>& issue);

// "Tovrin Audio" in grey (#6D6D6D).
inline constexpr std::string_view product_name = "Tovrin Audio";
void product_name_label(UiArea area);
// The assistant's entries (the bar's "AI" and Help's "AI Assistant…"), after
// the entry is drawn: one accessibility node, a button named "AI Assistant"
// in every language, enabled as the entry is.
inline constexpr std::string_view assistant_entry_name = "AI Assistant";
void assistant_entry_accessibility(bool enabled);

// The row's shortcut as the active key set writes it (the original set's own
// table, else the command's shortcut), drawn at font size 10 in `color`.
std::string command_shortcut_text(const CommandSearchEntry& row);
void command_shortcut_label(const CommandSearchEntry& row, PackedColor color, UiArea area);

// One check box per track of the group dialog, labelled with its name as stored.
void group_track_checklist(std::span<GroupTrackRow> rows);
// The Essential Sound panel's "Preset:" row: an empty combo box; the panel
// draws it disabled.
void essential_sound_preset_row();

}  // namespace wavelark::desktop_ui
