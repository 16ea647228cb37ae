#include <imgui.h>

#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/menu_tree.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"

namespace wavelark::desktop_ui {

void spec_submenu_body(UiApp& app, const MenuSpecItem& submenu) {
    const std::string_view target = submenu.target;
    // Prefixes match exactly: "More:" or "lis" draw the children.
    if (target.starts_with("more:")) {
        more_menu_ui(app, target.substr(5));
        return;
    }
    // The generated lists arrive with the menu bar's list bodies; until then
    // their submenus stay disabled and never open.
    if (target.starts_with("list:")) return;
    int index = 0;
    for (const MenuSpecItem& child : submenu.children) {
        ImGui::PushID(index++);
        spec_item_ui(app, child);
        ImGui::PopID();
    }
}

}  // namespace wavelark::desktop_ui
