#pragma once
// What the entries of the two menu texts show and do: their live state
// (check mark, enabled, shortcut), the targets they run, the menu and
// context-menu actions, the generated lists, the older path menus that the
// bar keeps reachable, and the record of what the menus drew this frame
// (`ui.inspect`'s "menus").
//
// Everything here runs on the interface thread inside the frame and reads
// the state afresh each time: the menus cache nothing between frames.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/menu_paths.hpp"
#include "wavelark/desktop_ui/menu_tree.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui {

class AppFacts;
class CommandSink;
class WindowStates;
struct ContextTarget;
struct FrameContext;
struct UiState;
using base::Json;

// ---- item state ----------------------------------------------------------------

// `session` as the commands left it, `context` the subject of the last context menu.
bool menu_row_checked(const model::Session& session, const UiState& ui, const ContextTarget& context,
                       const MenuRow& item);
// Whether the docking layout holds the panel named after "dock:".
bool dock_panel_shown(const UiState& ui, std::string_view panel);
bool menu_target_enabled(const FrameContext& frame, const MenuRow& item);
// Empty for no shortcut; `apple` on macOS and iOS.
std::string menu_row_shortcut_text(const MenuRow& item, bool apple);
// The entry's text for `edit.undo` and `edit.redo` ("Undo {}" or "Undo"), the
// waveform document's history while that editor is active; none otherwise.
std::optional<std::string> menu_undo_redo_label(const AppFacts& live, std::string_view target);

// ---- targets and actions --------------------------------------------------------

// The waveform editor's Amplify and Normalize dialogs instead of the menu
// entry; true when it took the target (opened the dialog or refused).
bool waveform_dialog_intercept(const FrameContext& frame, CommandSink& sink, std::string_view target,
                               const Json& params);
// The menus' own actions; false when the name is not one of them.
bool run_menu_action(const FrameContext& frame, CommandSink& sink, std::string_view name, const Json& params);
// The actions on the subject of the last context menu.
bool mix_and_markers_menu(const FrameContext& frame, CommandSink& sink, std::string_view name, const Json& params);
// The context track and slot when that slot holds an effect.
std::optional<std::pair<std::uint64_t, std::uint64_t>> context_insert_slot(const model::Session& session,
                                                                           const ContextTarget& context);
bool status_part_shown(const UiState& ui, std::string_view part);
// `@marker_cue`'s steps: delete the range marker, then add a point marker
// at its start. The add runs only after the delete went through, and a
// failed add calls `undo_delete`, so the marker is never doubled or lost.
void cue_range_marker(const model::MemoryLocation& marker, const std::function<bool(std::string_view, Json)>& run,
                      const std::function<void()>& undo_delete);
// Every leaf of the tree, depth first in text order.
void menu_leaf_rows(std::span<const MenuRow> items, std::vector<const MenuRow*>& out);
// (command, arguments) that the menu-bar text offers, with four extras.
const std::vector<std::pair<std::string, Json>>& menu_row_commands();
// Whether a node of the path tree leads to a command the bar does not offer.
bool path_node_offers_new_command(const PathMenuNode& node);

// ---- drawing (inside an open menu of the current toolkit frame) -------------------

// The entries of a menu-text submenu; separators that would lead or repeat are dropped.
void menu_rows_submenu_ui(const FrameContext& frame, CommandSink& sink, std::span<const MenuRow> items);
void menu_row_ui(const FrameContext& frame, CommandSink& sink, std::span<const MenuRow> items);
// The entries of a "list:" submenu; an unknown name draws none.
void list_menu_ui(const FrameContext& frame, CommandSink& sink, std::string_view name);
// The texts the grid lists compare with `GridValue::label`: "1/4." gives
// "1/4 note dotted", seconds "0.010 sec", frames "1 frame", samples "100 samples".
std::string musical_grid_label(std::string_view name);
std::string time_grid_label(std::string_view unit, double amount);
// A ruler chosen in the rulers list: shown rulers toggle it; hidden ones are
// shown, and the ruler is added when it was not listed.
void choose_ruler(const FrameContext& frame, CommandSink& sink, std::string_view rule);
// The bar's light style, for every menu drawn between the two calls.
void push_menu_style();
void pop_menu_style();
// A menu's padding around its rows, for menus opened where it is pushed away (the dock's windows).
inline constexpr float menu_window_padding = 8.0f;
// Ends the frame's record of drawn menus (the drawing pass calls it last).
void finish_menus_frame();
// Adds the last drawn item to the frame's record of menus.
void record_menu_entry(std::string label, std::string shortcut, bool enabled, bool checked);
// A pop-up of its own in the record: the entries between the two calls are
// one open menu.
void begin_menu_record();
void end_menu_record();

// ---- what the menus drew ----------------------------------------------------------

struct MenuEntryShown {
    std::string label;
    std::string shortcut;
    bool enabled = true;
    bool checked = false;
    // x, y, width, height in points.
    float rect[4] = {0, 0, 0, 0};
};
struct MenusShown {
    std::vector<MenuEntryShown> bar;
    // One list per open menu, outermost first.
    std::vector<std::vector<MenuEntryShown>> open;
};
// The last frame's menus as {"bar": [...], "open": [[...], ...]}.
const MenusShown& menus_shown();
Json menus_shown_json();

// ---- command search ----------------------------------------------------------------

struct CommandSearchEntry {
    std::string id;
    std::string label;
    // " › "-joined; empty when in no menu.
    std::string path;
    std::string shortcut;
};
std::vector<CommandSearchEntry> build_command_search_index();
// None when the entry does not match; the query is trimmed here.
std::optional<std::int32_t> score_search_entry(const CommandSearchEntry& entry, std::string_view query);
// The same with the label as the current language writes it.
std::optional<std::int32_t> score_search_entry(const CommandSearchEntry& entry, std::string_view query,
                                               std::string_view translated_label);
// The first `limit` matches, best first: equal scores by label, and with
// `live`, among equal labels the commands that can run now first (the
// waveform editor's "Undo" comes before the session's only while it has a
// document to undo in).
std::vector<CommandSearchEntry> command_search_results(std::string_view query, std::size_t limit = 14,
                                                       const AppFacts* live = nullptr);
inline constexpr std::string_view command_search_window_id = "command_search";
struct CommandSearchState {
    std::string query;
    std::size_t selected = 0;
    bool was_open = false;
    // The query field held the keyboard on the last frame drawn.
    bool field_active = false;
};
// The "Search" window, drawn while `show_search` is set; its host keeps the
// state under command_search_window_id and drops it once the flag is off.
// A choice or Escape closes it ("ui.set"), then a choice runs as its menu
// item would.
void draw_command_search(const FrameContext& frame, CommandSearchState& state, CommandSink& sink);

}  // namespace wavelark::desktop_ui
