#pragma once
// The painted push buttons of the channel strips, the track panels and the
// dialogs: a frame by state and a content of either a dot (`dot_button`) or
// a named icon (`icon_button`). They live in `painted`, apart from the
// workspace's own icon button (desktop_ui::icon_button, editor_controls.hpp),
// which has its own look; the strip's dot_button(width, height, style, on)
// paints through painted::dot_button.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <imgui.h>

#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/strip_widgets.hpp"

namespace wavelark::desktop_ui::painted {

struct ButtonStateLook {
    float stroke_width = 1.0f;
    ImU32 stroke = 0;
    ImU32 fill = 0;
    ImU32 content = 0;
};

struct ButtonLook {
    // False: holding the button down never shows the pressed look.
    bool pressable = false;
    ButtonStateLook pressed;
    ButtonStateLook idle;
    ButtonStateLook hovered;
    ButtonStateLook selected;
    // Top-left, top-right, bottom-right, bottom-left.
    std::array<std::uint8_t, 4> corner_radius{};
    float focus_width = 1.0f;
    ImU32 focus_colour = 0;
};

// What a caller passes: the label is for accessibility only (translated by the caller).
struct PaintedButton {
    std::string_view label;
    float width = 0.0f;
    float height = 0.0f;
    const ButtonLook* look = nullptr;
    bool selected = false;
    bool framed = true;
};

// The looks both callers use, by theme: the dot button's (red when
// selected) and the icon button's (accent when selected).
ButtonLook dot_button_look(bool light);
ButtonLook icon_button_look(bool light);

// A size is usable when positive, finite and at most 4096.
bool painted_button_size_usable(float width, float height);
// The state look: selected, else pressed (pressable and held), else hovered, else idle.
const ButtonStateLook& button_state_look(const ButtonLook& look, bool selected, bool held, bool hovered);
// The stroke the frame draws with: the state's width up to half the smaller side.
float button_stroke_width(float width, float height, float stroke);
// The accessibility node of a button: its label, enabled, selected.
DockAccessNode button_accessibility_node(const PaintedButton& button, bool enabled, ImVec2 min, ImVec2 max);

// At the layout cursor of the current window; a dot of radius 0.24 × dot_size.
WidgetResponse dot_button(const PaintedButton& button, float dot_size);
// The icon in a square of 0.78 × the smaller side, centred.
WidgetResponse icon_button(const PaintedButton& button, std::string_view icon);
// A text centred in the button's content colour, cut at the button's edges.
WidgetResponse fixed_size_button(const PaintedButton& button, std::string_view text);

}  // namespace wavelark::desktop_ui::painted

namespace wavelark::desktop_ui {

// The transport and toolbar buttons' look by theme: grey frames, the accent
// fill while on, corner radius 3, never a pressed look.
painted::ButtonLook toolbar_button_look(bool light);
// A text button of `width` × `height` at the layout cursor in that look for
// the current theme, with the text (already translated) as its tooltip and
// accessible label.
WidgetResponse toolbar_button(float width, float height, bool on, std::string_view text);

}  // namespace wavelark::desktop_ui
