/*
 * Draws the contents of one submenu: the kind of its target picks a "more" menu, a list menu or,
 * failing both, the entry's own child rows, and the frame and command sink are handed on
 * unchanged.
 */
#include <imgui.h>

#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/menu_bar.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"
#include "wavelark/desktop_ui/menu_tree.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"

namespace wavelark::desktop_ui {

void menu_rows_body(const FrameContext& frame, CommandSink& sink, const MenuRow& submenu) {
    // Prefixes match exactly: "More:" or "lis" draw the children.
    switch (menu_target_kind(submenu.target)) {
        case MenuTargetKind::More: more_menu_ui(frame, sink, menu_target_name(submenu.target)); break;
        case MenuTargetKind::List: list_menu_ui(frame, sink, menu_target_name(submenu.target)); break;
        default: menu_rows_submenu_ui(frame, sink, submenu.children); break;
    }
}

}  // namespace wavelark::desktop_ui
