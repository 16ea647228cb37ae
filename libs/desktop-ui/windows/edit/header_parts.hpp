#pragma once
// What the parts of one track header share while it draws: the header's
// geometry and rows, the ids made from a literal and the track id, and the
// small painters and pop-ups of its rows.

#include <cstdint>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "wavelark/desktop_ui/strip_widgets.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui {

struct EditBody;

namespace header {

struct Frame {
    const EditBody& body;
    const model::Session& session;
    const model::Track& track;
    ImDrawList& dl;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::string_view mode;  // "io", "sends", "eq" or "fx"
    bool selected = false;
    float r = 21.0f;            // the row height
    float row1_bottom = 0.0f;   // y0 + 23 + r
    float yb = 0.0f;            // y1 - r - 1, the body's bottom
};

constexpr ImU32 grey(int v) { return IM_COL32(v, v, v, 255); }
inline constexpr ImU32 accent = IM_COL32(45, 140, 235, 255);
inline constexpr ImU32 icon_grey = grey(150);
inline constexpr ImU32 off_grey = grey(80);
inline constexpr ImU32 value_blue = IM_COL32(64, 158, 255, 255);

// The id of an element: a literal, the track id and, for repeated ones, a third value.
ImGuiID id(std::string_view literal, std::uint64_t track);
ImGuiID id(std::string_view literal, std::uint64_t track, std::uint64_t third);
ImGuiID id(std::string_view literal, std::uint64_t track, std::string_view third);

// Text left-aligned at x, centred on cy, clipped to `clip` when given.
void text(ImDrawList& dl, float size, float x, float cy, ImU32 colour, std::string_view s, const ImVec4* clip = nullptr,
          ImFont* font = nullptr);
void icon(ImDrawList& dl, ImVec2 min, ImVec2 max, std::string_view name, ImU32 colour);
// The mode area's box.
void mode_box(ImDrawList& dl, ImVec2 min, ImVec2 max);
// A hover-only area with a tooltip.
WidgetResponse hover_area(ImGuiID id, ImVec2 min, ImVec2 max, std::string_view tooltip);
// A drag's movement this frame, right and up positive; the frame a drag
// passes the toolkit's threshold also takes the way from the press there.
float drag_amount(const WidgetResponse& r);
// Ctrl, or the command key where the platform has one.
bool fine_modifier();

// A pop-up under `opener`, opened by its click; `body` runs while it is open.
template <class Body>
void popup_below(ImGuiID popup, const WidgetResponse& opener, Body&& body) {
    if (opener.clicked) ImGui::OpenPopupEx(popup);
    ImGui::SetNextWindowPos(ImVec2(opener.min.x, opener.max.y), ImGuiCond_Appearing);
    if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                       ImGuiWindowFlags_NoSavedSettings)) {
        body();
        ImGui::EndPopup();
    }
}

// The areas, each drawn under the rules of its mode.
void top_row(Frame& f);
void volume_pan_meter(Frame& f);
void routing_rows(Frame& f);
void send_rows(Frame& f);
void eq_rows(Frame& f);
void effects_rows(Frame& f);
void instrument_row(Frame& f);
void lane_row(Frame& f);

}  // namespace header
}  // namespace wavelark::desktop_ui
