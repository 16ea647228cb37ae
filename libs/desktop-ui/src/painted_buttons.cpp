// The painted dot and icon buttons: one frame painter, two contents.

#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "wavelark/desktop_ui/painted_buttons.hpp"
#include "wavelark/desktop_ui/theme.hpp"

namespace wavelark::desktop_ui::painted {

namespace {

// Paints buttons of a caller-given size in a Dear ImGui window and reports the labelled ones as
// access nodes. Each public button hands painted_button a lambda; painted_button reserves the
// item, adds the node, picks the colours for the current state, draws fill and stroke, runs the
// lambda and puts the focus ring on top. The two look functions build colour sets for a light or a
// dark theme, and the button's look pointer selects the set in use. One size test comes before all
// drawing, so the painting code works with finite, positive extents.
constexpr ImU32 hex(std::uint32_t v) { return IM_COL32((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff, 255); }

// A rounded rectangle's outline path with a radius per corner (TL, TR, BR, BL),
// each limited to half the smaller side.
void corner_path(ImDrawList& dl, ImVec2 a, ImVec2 b, const std::array<std::uint8_t, 4>& radius) {
    // The limit keeps neighbouring arcs from overlapping: a 20 by 10 box allows at most 5, so a
    // radius of 8 becomes 5. A box turned inside out gives 0.
    const float most = std::max(0.0f, std::min(b.x - a.x, b.y - a.y) * 0.5f);
    const auto r = [&](int i) { return std::min(static_cast<float>(radius[static_cast<std::size_t>(i)]), most); };
    const float pi = IM_PI;
    const auto corner = [&](ImVec2 c, float rr, float from) {
        // With a radius of 0 the centre lies on the corner itself, so a single point makes a
        // square corner.
        if (rr > 0.0f) dl.PathArcTo(c, rr, from, from + pi * 0.5f);
        else dl.PathLineTo(c);
    };
    // Angles grow clockwise because y points down: pi is left and 1.5 pi is up. Taking the corners
    // in this order keeps the outline convex, which PathFillConvex needs.
    corner(ImVec2(a.x + r(0), a.y + r(0)), r(0), pi);
    corner(ImVec2(b.x - r(1), a.y + r(1)), r(1), pi * 1.5f);
    corner(ImVec2(b.x - r(2), b.y - r(2)), r(2), 0.0f);
    corner(ImVec2(a.x + r(3), b.y - r(3)), r(3), pi * 0.5f);
}

void fill_rounded(ImDrawList& dl, ImVec2 a, ImVec2 b, const std::array<std::uint8_t, 4>& radius, ImU32 colour) {
    corner_path(dl, a, b, radius);
    dl.PathFillConvex(colour);
}

void stroke_rounded(ImDrawList& dl, ImVec2 a, ImVec2 b, const std::array<std::uint8_t, 4>& radius, ImU32 colour,
                    float width) {
    // Inside the edge: the path runs half the width in.
    const float h = width * 0.5f;
    corner_path(dl, ImVec2(a.x + h, a.y + h), ImVec2(b.x - h, b.y - h), radius);
    // The closed flag joins the last corner to the first. The call also empties the path, so the
    // next shape starts afresh.
    dl.PathStroke(colour, ImDrawFlags_Closed, width);
}

bool positive(float v) { return std::isfinite(v) && v > 0.0f; }

// The shared part of both buttons; `content` paints inside once the frame is drawn.
template <class Content>
WidgetResponse painted_button(const PaintedButton& b, Content&& content) {
    const bool usable = painted_button_size_usable(b.width, b.height);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (!usable) {
        // An unusable size reserves no item, so the layout does not move. A labelled button is
        // still reported, disabled and with an empty rectangle at the cursor.
        if (!b.label.empty()) add_access_node(button_accessibility_node(b, false, window->DC.CursorPos, window->DC.CursorPos));
        return {};
    }
    const WidgetResponse r = allocate_and_sense(ImVec2(b.width, b.height));
    const bool enabled = !(GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled);
    // Stands before the visibility test so that a button scrolled out of view is still reported,
    // and directly after the item is submitted because the node reads the last item's id.
    if (!b.label.empty()) add_access_node(button_accessibility_node(b, enabled, r.min, r.max));
    if (!b.look || !ImGui::IsItemVisible()) return r;
    const ButtonLook& look = *b.look;
    // ActiveId is 0 while nothing is active, so an id of 0 must not count as held.
    const bool held = r.id != 0 && GImGui->ActiveId == r.id && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    const ButtonStateLook& state = button_state_look(look, b.selected, held, r.hovered);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const float stroke = button_stroke_width(b.width, b.height, state.stroke_width);
    if (b.framed) {
        fill_rounded(dl, r.min, r.max, look.corner_radius, state.fill);
        if (positive(stroke)) stroke_rounded(dl, r.min, r.max, look.corner_radius, state.stroke, stroke);
    } else {
        // Without a frame, a packed colour of 0 means that this layer is left out.
        if (state.fill != 0) fill_rounded(dl, r.min, r.max, look.corner_radius, state.fill);
        if (positive(stroke) && state.stroke != 0) stroke_rounded(dl, r.min, r.max, look.corner_radius, state.stroke, stroke);
    }
    content(dl, r, state.content);
    // The ring runs 2 pixels inside each edge, so a side of 4 or less has no room for it. A 10 by
    // 6 button leaves 6 by 2, which limits the ring to 1 pixel.
    if (r.has_focus && b.width > 4.0f && b.height > 4.0f && positive(look.focus_width) && look.focus_colour != 0) {
        const ImVec2 a(r.min.x + 2.0f, r.min.y + 2.0f), z(r.max.x - 2.0f, r.max.y - 2.0f);
        const float w = std::min(look.focus_width, std::min(z.x - a.x, z.y - a.y) * 0.5f);
        if (positive(w)) stroke_rounded(dl, a, z, look.corner_radius, look.focus_colour, w);
    }
    return r;
}

}  // namespace

bool painted_button_size_usable(float width, float height) {
    // NaN, infinity, 0 and negative values fail; 4096 itself passes.
    const auto ok = [](float v) { return std::isfinite(v) && v > 0.0f && v <= 4096.0f; };
    return ok(width) && ok(height);
}

const ButtonStateLook& button_state_look(const ButtonLook& look, bool selected, bool held, bool hovered) {
    // The order is the precedence: a selected button shows neither press nor hover, and a held one
    // that is not pressable falls through to hovered or idle.
    if (selected) return look.selected;
    if (look.pressable && held) return look.pressed;
    return hovered ? look.hovered : look.idle;
}

float button_stroke_width(float width, float height, float stroke) {
    if (!positive(stroke)) return 0.0f;
    // A 20 by 6 button with a stroke of 5 gets 3, so the inset path in stroke_rounded cannot cross
    // over itself.
    return std::min(stroke, std::min(width, height) * 0.5f);
}

DockAccessNode button_accessibility_node(const PaintedButton& b, bool enabled, ImVec2 min, ImVec2 max) {
    DockAccessNode node;
    node.id = ImGui::GetItemID();
    node.name = std::string(b.label);
    node.role = "button";
    node.enabled = enabled && painted_button_size_usable(b.width, b.height);
    node.state = b.selected ? "selected" : "";
    node.x0 = min.x;
    node.y0 = min.y;
    node.x1 = max.x;
    node.y1 = max.y;
    return node;
}

ButtonLook dot_button_look(bool light) {
    const ImU32 stroke = hex(light ? 0xafb3bb : 0x161616);
    ButtonLook look;
    look.idle = {1.0f, stroke, hex(light ? 0xe0e2e6 : 0x303030), hex(0xbebebe)};
    look.hovered = {1.0f, stroke, hex(light ? 0xd2d5db : 0x3e3e3e), hex(0xbebebe)};
    // A press shows the hover colours, even if the pointer has left the held button.
    look.pressed = look.hovered;
    look.selected = {1.0f, stroke, hex(light ? 0xbe2a26 : 0xd6342e), hex(0xffffff)};
    look.corner_radius = {2, 2, 2, 2};
    look.focus_width = 1.0f;
    look.focus_colour = hex(light ? 0x3e74b4 : 0x2d8ceb);
    return look;
}

ButtonLook icon_button_look(bool light) {
    const ImU32 stroke = hex(light ? 0xafb3bb : 0x161616);
    const ImU32 ink = hex(light ? 0x232428 : 0xc6c6c6);
    ButtonLook look;
    look.idle = {1.0f, stroke, hex(light ? 0xe0e2e6 : 0x303030), ink};
    look.hovered = {1.0f, stroke, hex(light ? 0xd2d5db : 0x3e3e3e), ink};
    look.pressed = look.hovered;
    look.selected = {1.0f, stroke, hex(light ? 0x3e74b4 : 0x2d8ceb), hex(0xffffff)};
    look.corner_radius = {3, 3, 3, 3};
    look.focus_width = 1.0f;
    look.focus_colour = hex(light ? 0x3e74b4 : 0x2d8ceb);
    return look;
}

WidgetResponse dot_button(const PaintedButton& button, float dot_size) {
    return painted_button(button, [&](ImDrawList& dl, const WidgetResponse& r, ImU32 colour) {
        // The dot depends on dot_size alone, not on the button: a dot_size of 10 gives a radius of
        // 2.4.
        dl.AddCircleFilled(ImVec2((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f), 0.24f * dot_size, colour);
    });
}

WidgetResponse icon_button(const PaintedButton& button, std::string_view icon) {
    return painted_button(button, [&](ImDrawList& dl, const WidgetResponse& r, ImU32 colour) {
        // The icon's square follows the smaller side: a 30 by 20 button gives 15.6, centred both
        // ways.
        const float side = 0.78f * std::min(r.max.x - r.min.x, r.max.y - r.min.y);
        const ImVec2 c((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f);
        paint_icon(dl, ImVec2(c.x - side * 0.5f, c.y - side * 0.5f), ImVec2(c.x + side * 0.5f, c.y + side * 0.5f), icon, colour);
    });
}

WidgetResponse fixed_size_button(const PaintedButton& button, std::string_view text) {
    return painted_button(button, [&](ImDrawList& dl, const WidgetResponse& r, ImU32 colour) {
        if (text.empty()) return;
        ImFont* font = ImGui::GetFont();
        const float size = ImGui::GetFontSize();
        // A string_view need not end in a zero byte, so the end pointer is passed here and to
        // AddText. FLT_MAX turns off the width limit, keeping the text on one line.
        const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
        // Rounding puts the text on whole pixels. With edges at 10 and 50 and a width of 24, x is
        // 18; a wider text overhangs both sides equally.
        const ImVec2 at(std::round((r.min.x + r.max.x - extent.x) * 0.5f), std::round((r.min.y + r.max.y - extent.y) * 0.5f));
        // A text wider than the button is cut at its edges, never spills.
        dl.PushClipRect(r.min, r.max, true);
        dl.AddText(font, size, at, colour, text.data(), text.data() + text.size());
        dl.PopClipRect();
    });
}

}  // namespace wavelark::desktop_ui::painted
