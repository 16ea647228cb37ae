#pragma once
// The menu bar, the context menus and the path-based menu items, as the
// menus family draws them and the app hosts them.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"
#include "wavelark/desktop_ui/menu_paths.hpp"
#include "wavelark/desktop_ui/window_body.hpp"

namespace wavelark::desktop_ui {

struct MenuRow;

// The menu bar keeps nothing between frames beyond the toolkit's own (the
// open menu).
// The "menu_bar" panel along the top of `root` (22 points, the bar's light
// colours in either theme); returns its height.
float draw_menu_bar(const FrameContext& frame, CommandSink& sink, UiArea root);
// Runs a menu item's target ("@" actions, "dock:", "host:", commands).
void run_menu_target(const FrameContext& frame, CommandSink& sink, std::string_view target, const Json& params);
// An open context menu: the entries of the context-menu text's root `root`,
// acting on the subject the host set when the menu opened.
struct ContextMenuState {
    std::string root;
};
void draw_context_menu(const FrameContext& frame, ContextMenuState& state, CommandSink& sink);
// A context menu is attached to the last item by CommandSink::context_menu:
// its host opens it on a secondary click that makes `target` the subject of
// its actions, and draws it in three steps: begin (true while open, `subject`
// set to `target` by the click), draw_context_menu, then end. The popup is
// salted by the item's own id, so every widget keeps its own menu.
bool begin_context_menu(ContextTarget& subject, const ContextTarget& target);
void end_context_menu();
// One top menu of the path-based menu (the "more:" submenus), drawn inside an
// open menu.
void more_menu_ui(const FrameContext& frame, CommandSink& sink, std::string_view menu_name);
// One "more" menu drawn with the exclusions, or (`filtered` false) without.
void more_menu_ui(const FrameContext& frame, CommandSink& sink, std::string_view menu_name, bool filtered);

// ---- path menu items ----------------------------------------------------------

struct MenuItemState {
    bool enabled = false;
    bool checked = false;
    friend bool operator==(const MenuItemState&, const MenuItemState&) = default;
};
MenuItemState menu_item_state(const FrameContext& frame, std::string_view path, std::optional<std::string_view> command);
// "Undo {}" / "Can't Undo" and "Redo {}" / "Can't Redo"; none for other commands.
std::optional<std::string> undo_redo_label(const AppFacts& live, std::string_view command);
// The label as drawn: the live undo label or the translated label, "✔ {}" when checked.
std::string path_menu_item_label(const AppFacts& live, const PathMenuNode& node,
                                 std::optional<std::string_view> command, bool checked);
void path_menu_item_ui(const FrameContext& frame, CommandSink& sink, const PathMenuNode& node,
                       std::span<const MenuBinding> bindings);

// ---- menu-text items ------------------------------------------------------------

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
// (command, arguments) that the menu-bar text offers, with four extras.
const std::vector<std::pair<std::string, Json>>& menu_row_commands();
// Whether a node of the path tree leads to a command the bar does not offer.
bool path_node_offers_new_command(const PathMenuNode& node);
// A command item the bar shows: the menus above it (labels as the texts
// write them, outermost first), its command and arguments, and for a leaf of
// a "more:" submenu the path menus' own path of it (empty for an item of the
// menu-bar text).
struct BarItem {
    std::vector<std::string> menus;
    std::string command;
    Json params;
    std::string path;
};
// Every command item the bar draws: the menu-bar text's in text order, then
// the leaves of its "more:" submenus as they are drawn. Built once: what the
// bar offers is data.
const std::vector<BarItem>& bar_command_items();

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
// Ends the frame's record of drawn menus (the drawing pass calls it last).
void finish_menus_frame();
// The last frame's menus as {"bar": [...], "open": [[...], ...]}.
const MenusShown& menus_shown();
Json menus_shown_json();

// ---- menu-text submenus (submenu_body.cpp) ---------------------------------------------

// The items of an open submenu of the menu texts, by its target: "more:" a
// top menu of the path-based tree, "list:" a generated list, else its children.
void menu_rows_body(const FrameContext& frame, CommandSink& sink, const MenuRow& submenu);

}  // namespace wavelark::desktop_ui
