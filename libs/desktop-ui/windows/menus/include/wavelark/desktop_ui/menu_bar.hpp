#pragma once
// The menu bar, the context menus and the path-based menu items, as the
// menus family draws them and the app hosts them.

#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// ---- menu-text submenus (submenu_body.cpp) ---------------------------------------------

// The items of an open submenu of the menu texts, by its target: "more:" a
// top menu of the path-based tree, "list:" a generated list, else its children.
void menu_rows_body(const FrameContext& frame, CommandSink& sink, const MenuRow& submenu);

}  // namespace wavelark::desktop_ui
