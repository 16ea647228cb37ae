#pragma once
// The built-in menu layout and how its items find their commands.
//
// `menu_paths` is the whole text of the path-based menu bar: 512 lines, one
// menu item each, the menu names from the top down and the item's label
// joined with " > ". `menu_path_to_command` resolves one path through the
// built-in aliases, then the caller's, then the catalogue row whose menu
// list and title spell the path; `parity_report` resolves every path and
// tells how much of the layout the commands cover (`engine.parity`).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "wavelark/engine/error.hpp"

namespace wavelark::engine {

// A (menu path, command name) pair.
using MenuAlias = std::pair<std::string_view, std::string_view>;

// The 512 menu paths, each line ended by a line feed.
extern const std::string_view menu_paths;

// Items whose label is not the command's title, or that share a command.
std::span<const MenuAlias> menu_aliases();
// The 34 "Track > Change Track Width > …" items, all `track.change_width`.
std::span<const MenuAlias> track_width_aliases();

// The command an item runs, or nothing.
std::optional<std::string> menu_path_to_command(std::string_view path, std::span<const MenuAlias> extra_aliases = {});

// {"total", "implemented", "percent", "per_menu", "missing"} over every path.
Json parity_report(std::span<const MenuAlias> extra_aliases = {});

}  // namespace wavelark::engine
