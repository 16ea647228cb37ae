/*
 * Draws hand-painted icon buttons, knobs and dropdown buttons in the current ImGui window and
 * reports what the pointer did to them. Each control follows one path: sense its rectangle under
 * the given id, paint into the window's draw list, add an accessibility node, then show a tooltip
 * if hovered. They keep no value of their own: the caller passes in the state to show and applies
 * the returned response. Calls therefore belong inside an ImGui window, once per frame for each
 * visible control.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include <imgui_internal.h>

#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/editor_controls.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/theme.hpp"

namespace wavelark::desktop_ui {

namespace {

// `IM_COL32` shifts without masking, so `v` must stay within 0 to 255.
constexpr ImU32 grey(int v) { return IM_COL32(v, v, v, 255); }


// A disabled control is still sensed for hovering, so its tooltip can appear.
WidgetResponse sense_control(ImGuiID id, ImVec2 min, ImVec2 max, bool enabled) {
    return enabled ? sense_rect(id, min, max) : sense_hover(id, min, max);
}

void show_tooltip(const WidgetResponse& r, const std::string& text) {
    if (r.hovered && !text.empty()) item_tooltip(text.c_str());
}

}  // namespace

// The role is "button" for knobs and dropdowns too. The rectangle is the one used for sensing, so
// the reported place matches what the pointer hits.
void report_access_button(ImGuiID id, std::string label, bool enabled, ImVec2 min, ImVec2 max, std::string state) {
    DockAccessNode node;
    node.id = id;
    node.name = std::move(label);
    node.role = "button";
    node.enabled = enabled;
    node.state = std::move(state);
    node.x0 = min.x;
    node.y0 = min.y;
    node.x1 = max.x;
    node.y1 = max.y;
    add_access_node(std::move(node));
}

// `tooltip` also serves as the accessible name, there in translation alone; the hover text goes
// through `tooltip_text` and may hold the source as well.
WidgetResponse icon_button(ImVec2 min, ImVec2 max, ImGuiID id, std::string_view icon, bool active, bool enabled,
                           std::string_view tooltip) {
    const WidgetResponse r = sense_control(id, min, max, enabled);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    if (enabled && r.hovered && !active)
        dl.AddRectFilled(min, max, light_theme() ? IM_COL32(210, 213, 219, 255) : grey(62), 2.0f);
    if (active) {
        dl.AddRectFilled(min, max, IM_COL32(28, 50, 76, 255), 2.0f);
        dl.AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f), IM_COL32(45, 140, 235, 255),
                   2.0f, 0, 1.0f);
    }
    const ImU32 colour = !enabled ? grey(80) : active ? IM_COL32(45, 140, 235, 255) : grey(150);
    // The margin is taken from the width for both directions: a button 20 wide gets 3.6 on each
    // side.
    const float inset = 0.18f * (max.x - min.x);
    DrawListPainter painter(dl);
    paint_editor_icon(painter, ImVec2(min.x + inset, min.y + inset), ImVec2(max.x - inset, max.y - inset), icon,
                      colour);
    report_access_button(id, translate(tooltip), enabled, min, max, active ? "on" : "");
    if (r.hovered) {
        std::string text = tooltip_text(tooltip);
        if (!enabled) text += "\n" + translate("Not in Tovrin Audio yet");
        show_tooltip(r, text);
    }
    WidgetResponse out = r;
    // Callers can act on `clicked` without testing `enabled` again. `hovered` is left as sensed.
    if (!enabled) out.clicked = out.double_clicked = out.dragged = false;
    return out;
}

// Maps 0 to 1 onto three quarters of a turn. With y growing downward, 0 points to the lower left
// (135 degrees), 0.5 straight up (270) and 1 to the lower right (405). A non-finite value is drawn
// as 0.
float knob_angle(float v) {
    const float clamped = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    return (0.75f + 1.5f * clamped) * std::numbers::pi_v<float>;
}

// Draws `v` but does not change it; the caller turns `drag` into a new value. Moving right or up
// counts as positive, so a movement of 3, -5 gives 8.
KnobResult rotary_knob(ImVec2 min, ImVec2 max, ImGuiID id, float v, bool enabled, std::string_view tooltip) {
    KnobResult out;
    out.response = sense_control(id, min, max, enabled);
    const WidgetResponse& r = out.response;
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    const float radius = 0.42f * (max.x - min.x);
    const ImU32 ring = enabled ? grey(160) : grey(80);
    dl.AddCircleFilled(c, radius, grey(30));
    dl.AddCircle(c, radius, ring, 0, 1.6f);
    const float a = knob_angle(v);
    const float ca = std::cos(a), sa = std::sin(a);
    dl.AddLine(ImVec2(c.x + 0.25f * radius * ca, c.y + 0.25f * radius * sa),
               ImVec2(c.x + 0.95f * radius * ca, c.y + 0.95f * radius * sa), ring, 1.6f);
    // When disabled, `drag` and `double_clicked` keep their defaults, so the caller sees no
    // change.
    if (enabled) {
        // The toolkit's movement is in points already, whatever the layer's scale.
        if (r.dragged) out.drag = r.drag_delta.x - r.drag_delta.y;
        out.double_clicked = r.double_clicked;
        if (r.hovered || r.dragged) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    }
    report_access_button(id, translate(tooltip), enabled, min, max);
    if (r.hovered) show_tooltip(r, tooltip_text(tooltip));
    return out;
}

// Follows the button height within readable bounds: 16 gives 9.92, 12 is raised to 9, and 24 is
// held at 12.5.
float dropdown_label_size(float h) { return std::clamp(0.62f * h, 9.0f, 12.5f); }

// `down` merely picks the chevron; opening the list is up to the caller. There is no disabled
// form.
WidgetResponse dropdown_button(ImVec2 min, ImVec2 max, ImGuiID id, std::string_view label, bool down,
                               std::string_view tooltip) {
    const WidgetResponse r = sense_rect(id, min, max);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const float h = max.y - min.y, yc = (min.y + max.y) * 0.5f;
    dl.AddRectFilled(min, max, r.hovered ? grey(40) : grey(29), 2.0f);
    dl.AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f), grey(52), 2.0f, 0, 1.0f);
    const float side = 0.6f * h, cx = max.x - 0.55f * h;
    const ImVec2 chevron_min(cx - side * 0.5f, yc - side * 0.5f);
    DrawListPainter painter(dl);
    paint_editor_icon(painter, chevron_min, ImVec2(cx + side * 0.5f, yc + side * 0.5f),
                      down ? "chevron_down" : "chevron_right", grey(150));
    // The end pointer is passed each time because a `string_view` need not end in a zero byte.
    if (ImFont* font = ImGui::GetFont(); font != nullptr && !label.empty()) {
        const float size = dropdown_label_size(h);
        const float text_h = font->CalcTextSizeA(size, FLT_MAX, 0.0f, label.data(), label.data() + label.size()).y;
        // Cuts a long label 2 before the chevron, so the two don't overlap.
        const ImVec4 clip(min.x, min.y, std::min(chevron_min.x - 2.0f, max.x), max.y);
        dl.AddText(font, size, ImVec2(min.x + 7.0f, yc - text_h * 0.5f), grey(214), label.data(),
                   label.data() + label.size(), 0.0f, &clip);
    }
    report_access_button(id, translate(tooltip), true, min, max);
    if (r.hovered) show_tooltip(r, tooltip_text(tooltip));
    return r;
}

// In Thai the source text follows on a second line. If the translation equals the source, it
// appears once.
std::string tooltip_text(std::string_view source) {
    std::string translated = translate(source);
    if (current_language() != Language::Thai || translated == source) return translated;
    translated += '\n';
    translated += source;
    return translated;
}

}  // namespace wavelark::desktop_ui
