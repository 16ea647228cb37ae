// The text buttons of the transport and toolbar rows.

#include <string>

#include <imgui.h>

#include "wavelark/desktop_ui/painted_buttons.hpp"
#include "wavelark/desktop_ui/theme.hpp"

namespace wavelark::desktop_ui {

painted::ButtonLook toolbar_button_look(bool light) {
    // The icon buttons' look exactly, so text and icon buttons sit together.
    painted::ButtonLook look = painted::icon_button_look(light);
    look.pressable = false;
    return look;
}

WidgetResponse toolbar_button(float width, float height, bool on, std::string_view text) {
    const painted::ButtonLook look = toolbar_button_look(light_theme());
    const WidgetResponse r = painted::fixed_size_button(
        {.label = text, .width = width, .height = height, .look = &look, .selected = on}, text);
    if (r.hovered && !text.empty()) item_tooltip(std::string(text).c_str());
    return r;
}

}  // namespace wavelark::desktop_ui
