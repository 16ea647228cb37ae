#pragma once
// Internal: the menus drawn in this frame, entry by entry, and those of the
// last frame, which `ui.inspect` reports. The menu bar starts and ends the
// record; every menu that draws entries adds to it.

#include <cstddef>
#include <string>
#include <vector>

#include "wavelark/desktop_ui/menu_items.hpp"

namespace wavelark::desktop_ui {

// This thread's record of the frame being drawn, of the last one drawn, and
// the indexes into the first's open menus around the current entry.
MenusShown& menus_being_drawn();
MenusShown& menus_last_drawn();
std::vector<std::size_t>& open_menu_stack();

// Adds the last item as an entry; `opened` when that item is a menu button
// whose menu has just begun.
void record_entry(std::string label, std::string shortcut, bool enabled, bool checked, bool opened = false);
// A menu opens around the entries that follow, until it is left.
void enter_menu();
void leave_menu();

}  // namespace wavelark::desktop_ui
