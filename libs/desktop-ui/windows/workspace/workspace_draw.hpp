/*
 * Gives the workspace panels shared ways to pick theme colours, place text by its measured size,
 * make widget ids and read the mouse. Callers derive an id from a parent with child_id, pass it
 * with a rectangle to sense, and hand the response to hover_text, which shows a tooltip only while
 * hovered. The text functions paint into a draw list the caller passes in, while sense reads the
 * clip rectangle of the current ImGui window, so it must be called while that window is being
 * built.
 */
#pragma once
// Small painting and sensing helpers the workspace panels share.

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "wavelark/desktop_ui/command_texts.hpp"
#include "wavelark/desktop_ui/editor_controls.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/rect.hpp"
#include "wavelark/desktop_ui/strip_widgets.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/desktop_ui/window_body.hpp"

namespace wavelark::desktop_ui::workspace {

constexpr ImU32 col(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

inline bool light(const FrameContext& frame) { return frame.light || light_theme(); }
inline ImU32 themed(bool is_light, ImU32 light_colour, ImU32 dark_colour) {
    return is_light ? light_colour : dark_colour;
}

inline constexpr ImU32 accent = col(45, 140, 235);
inline constexpr ImU32 unavailable = col(78, 78, 78);
inline constexpr std::string_view not_yet = "Not in Tovrin Audio yet";

// Snaps to steps of 1/32: 10.02 * 32 = 320.64 rounds to 321, giving 10.03125.
inline float round32(float v) { return std::round(v * 32.0f) / 32.0f; }
inline UiRect rounded(UiRect r) { return {round32(r.x0), round32(r.y0), round32(r.x1), round32(r.y1)}; }

// Passing both ends lets the text be a view without a terminating zero. FLT_MAX and 0 mean no
// width limit and no wrapping.
inline ImVec2 text_size(float size, std::string_view text) {
    return ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}
// Text with its left edge at x and its vertical centre at y.
inline float text_left(ImDrawList* dl, float x, float y, float size, std::string_view text, ImU32 colour) {
    const ImVec2 s = text_size(size, text);
    dl->AddText(ImGui::GetFont(), size, ImVec2(x, y - s.y * 0.5f), colour, text.data(), text.data() + text.size());
    return s.x;
}
// Text with its right edge at x and its vertical centre at y; its width.
inline float text_right(ImDrawList* dl, float x, float y, float size, std::string_view text, ImU32 colour) {
    const ImVec2 s = text_size(size, text);
    dl->AddText(ImGui::GetFont(), size, ImVec2(x - s.x, y - s.y * 0.5f), colour, text.data(),
                text.data() + text.size());
    return s.x;
}
inline void text_centred(ImDrawList* dl, float x, float y, float size, std::string_view text, ImU32 colour) {
    const ImVec2 s = text_size(size, text);
    dl->AddText(ImGui::GetFont(), size, ImVec2(x - s.x * 0.5f, y - s.y * 0.5f), colour, text.data(),
                text.data() + text.size());
}

inline WidgetResponse sense(ImGuiID id, ImVec2 min, ImVec2 max, bool enabled) {
    // Limited to the clip rectangle, as a person can only reach what shows.
    const ImVec2 cmin = ImGui::GetWindowDrawList()->GetClipRectMin(), cmax = ImGui::GetWindowDrawList()->GetClipRectMax();
    const ImVec2 a(std::max(min.x, cmin.x), std::max(min.y, cmin.y)), b(std::min(max.x, cmax.x), std::min(max.y, cmax.y));
    // Nothing of the widget shows, so neither sensing call is made; the response still carries the
    // id, with the rest at its defaults.
    if (b.x <= a.x || b.y <= a.y) {
        WidgetResponse r;
        r.id = id;
        return r;
    }
    return enabled ? sense_rect(id, a, b) : sense_hover(id, a, b);
}
inline void hover_text(const WidgetResponse& r, const std::string& text) {
    if (r.hovered && !text.empty()) item_tooltip(text.c_str());
}
inline std::string with_not_yet(std::string_view text) { return std::string(text) + "\n" + translate(not_yet); }

inline ImGuiID child_id(ImGuiID parent, std::string_view key) {
    return ImHashStr(key.data(), key.size(), parent);
}
// Hashes the group into the parent first and the item into that, so the same item name under two
// groups gets different ids.
inline ImGuiID child_id(ImGuiID parent, std::string_view key, std::string_view item) {
    return ImHashStr(item.data(), item.size(), child_id(parent, key));
}

}  // namespace wavelark::desktop_ui::workspace
