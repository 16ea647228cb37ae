#pragma once
// The menu bar and the edit area's context menus, written as two texts of
// one line format and parsed once into trees that the menus draw from.
//
// Line format: "#" lines and blank lines are skipped; two leading spaces are
// one level of depth (tabs are not indentation); the rest splits at TAB into
// label, target, params (a JSON value) and keys, later fields optional. A
// label that begins with "+" is an item of our own; "----" is a separator.
// A line is the child of the nearest preceding line of smaller depth.

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"

namespace wavelark::desktop_ui {

using base::Json;

struct MenuRow {
    // Views into the parsed text.
    std::string_view label;
    bool extra = false;
    bool separator = false;
    // Empty for submenus and separators; "-" for an item not built yet.
    std::string_view target;
    // Any JSON value; {} when absent or unreadable.
    Json params = Json::object();
    std::string_view keys;
    std::vector<MenuRow> children;

    bool submenu() const { return !children.empty(); }
};

// The top-level items of one text; the items view `text`, which must outlive them.
std::vector<MenuRow> parse_menu_text(std::string_view text);

extern const std::string_view menu_bar_text;
extern const std::string_view context_menu_text;

// Parsed on first use (safe against concurrent first use), then shared read-only.
const std::vector<MenuRow>& menu_bar_rows();
const std::vector<MenuRow>& context_menu_rows();

// The root of the context-menu text with this label, or none.
const MenuRow* context_menu_root(std::string_view label);

// What a target does, by its prefix.
enum class MenuTargetKind { None, Disabled, Command, Action, Dock, Host, More, List };
MenuTargetKind menu_target_kind(std::string_view target);
// The text after the kind's prefix ("@", "dock:", "host:", "more:", "list:").
std::string_view menu_target_name(std::string_view target);

// The hover text of a "-" item, in the current language.
inline constexpr std::string_view not_built_yet_text = "Not in Tovrin Audio yet";

}  // namespace wavelark::desktop_ui
