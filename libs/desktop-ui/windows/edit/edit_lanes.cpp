/*
 * Draws the automation lane of one track in the Edit window and turns input on it into commands.
 * The lane state is read from the frame, and changes leave through the command sink, so a new
 * point or lane choice is not written to the track here. The header part comes first, with the
 * lane menu and keyframe buttons; the curve and the clickable area follow only if the lane's key
 * parses as a parameter. Widget ids are hashed from a name and the track id, which keeps the same
 * control on two tracks apart.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <imgui_internal.h>

#include "wavelark/desktop_ui/edit_rows.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"
#include "wavelark/desktop_ui/editor_controls.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/qel_editor.hpp"
#include "wavelark/desktop_ui/rect.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::desktop_ui {

namespace {

constexpr ImU32 curve_colour = IM_COL32(232, 224, 60, 255);

// Chains the hashes, each seeding the next. The empty check matters because ImHashStr takes a
// length of 0 to mean zero-terminated text, and a default string_view holds a null pointer.
ImGuiID lane_id(std::string_view what, std::uint64_t track, std::string_view extra = {}) {
    ImGuiID id = ImHashStr(what.data(), what.size());
    id = ImHashData(&track, sizeof track, id);
    return extra.empty() ? id : ImHashStr(extra.data(), extra.size(), id);
}

Json number_or_null(float v) { return base::finite_or_null(v); }

void set_point(CommandSink& sink, std::uint64_t track, const std::string& key, std::int64_t at, float value) {
    // Errors show in the status line through the command entry.
    (void)sink.run("automation.set_point",
                   Json{{"track", track}, {"param", key}, {"at", at}, {"value", number_or_null(value)}});
}

// The lane's points as a line across the area, held flat beyond the ends.
void paint_curve(ImDrawList& dl, const model::AutomationLane& lane, const UiRect& area, const EditMapping& map,
                 ValueRange range) {
    // The front() and back() calls below need at least one point.
    if (lane.points.empty()) return;
    // Leaves 4 px free at the top and bottom; an area under 8 px tall gives a flat line.
    const float span = std::max(area.height() - 8.0f, 0.0f);
    const auto y_of = [&](float v) {
        // A range with no width maps to the bottom instead of dividing by zero. With range 0 to 1
        // and an area from y 100 to 196, span is 88 and the value 0.5 lands at 196 - 4 - 44 = 148.
        const float t = range.upper > range.lower ? std::clamp((v - range.lower) / (range.upper - range.lower), 0.0f, 1.0f)
                                                  : 0.0f;
        return area.y1 - 4.0f - t * span;
    };
    const bool stepped = lane.param.is_stepped();
    std::vector<ImVec2> pts;
    // Room for two entries per point, as a stepped lane needs, plus the two ends.
    pts.reserve(lane.points.size() * 2 + 2);
    pts.emplace_back(area.x0, y_of(lane.points.front().value));
    for (const model::AutomationPoint& p : lane.points) {
        const float x = std::clamp(map.x(p.at), area.x0, area.x1);
        // A stepped value holds until the next point, so the line first runs level to the new x
        // and then jumps.
        if (stepped && !pts.empty()) pts.emplace_back(x, pts.back().y);
        pts.emplace_back(x, y_of(p.value));
    }
    pts.emplace_back(area.x1, pts.back().y);
    dl.AddPolyline(pts.data(), static_cast<int>(pts.size()), curve_colour, ImDrawFlags_None, 1.5f);
}

}  // namespace

// The command carries the full list, so a caller must pass the entries of other tracks along with
// its own change.
void set_shown_lanes(CommandSink& sink, const std::vector<LaneRef>& lanes) {
    Json list = Json::array();
    for (const LaneRef& l : lanes) list.push_back(Json::array({l.track, l.lane}));
    (void)sink.run("ui.set", Json{{"qel_lanes", std::move(list)}});
}

void draw_envelope_lane(const FrameContext& frame, CommandSink& sink, const model::Track& track, const UiRect& header,
                        const UiRect& area, const UiRect& timeline) {
    const std::vector<LaneRef>& shown = frame.ui.qel_lanes;
    const auto entry = std::ranges::find_if(shown, [&](const LaneRef& l) { return l.track == track.id; });
    if (entry == shown.end()) return;
    // Taken by value, so later uses do not depend on the list entry staying in place once a
    // command has run.
    const std::string key = entry->lane;
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    dl.AddRectFilled(ImVec2(header.x0, header.y0), ImVec2(header.x1, header.y1), IM_COL32(38, 38, 38, 255));
    dl.AddRectFilled(ImVec2(header.x0, header.y0), ImVec2(header.x0 + 6, header.y1),
                     IM_COL32(track.color[0], track.color[1], track.color[2], 255));
    dl.AddRectFilled(ImVec2(area.x0, area.y0), ImVec2(area.x1, area.y1), IM_COL32(76, 76, 76, 255));

    const float x0 = header.x0, y0 = header.y0;
    const ImGuiID menu = lane_id("qel-lane-menu", track.id);
    const WidgetResponse show = dropdown_button(ImVec2(x0 + 44, y0 + 4), ImVec2(header.x1 - 32, y0 + 24),
                                                lane_id("qel-lane-show", track.id), translate("Show Envelopes"), false,
                                                "Show Envelopes");
    {
        const std::string select = translate("Select:");
        ImFont* font = ImGui::GetFont();
        const ImVec2 extent = font->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, select.c_str());
        // Right-aligned to end at x0 + 106, and centred on y0 + 40, the middle of the selector
        // beside it.
        dl.AddText(font, 12.0f, ImVec2(x0 + 106 - extent.x, y0 + 40 - extent.y * 0.5f), IM_COL32(150, 150, 150, 255),
                   select.c_str());
    }
    std::vector<LaneChoice> choices = lane_parameter_choices(track);
    // A lane key missing from the choices is still shown, with the key itself as its label.
    const auto chosen = std::ranges::find_if(choices, [&](const LaneChoice& c) { return c.key == key; });
    const WidgetResponse selected = dropdown_button(
        ImVec2(x0 + 112, y0 + 30), ImVec2(header.x1 - 32, y0 + 50), lane_id("qel-lane-sel", track.id),
        translate_label(chosen != choices.end() ? chosen->label : key), true, "Select");
    // Both buttons open the one menu. The position applies to the next window begun, which is the
    // popup below, so it is set just before opening.
    if (show.clicked || selected.clicked) {
        ImGui::SetNextWindowPos(ImVec2(x0 + 112, y0 + 50));
        ImGui::OpenPopupEx(menu);
    }
    if (ImGui::BeginPopupEx(menu, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                      ImGuiWindowFlags_NoSavedSettings)) {
        for (const LaneChoice& c : choices)
            if (ImGui::Selectable(translate_label(c.label).c_str(), c.key == key)) {
                // The entry may have moved while the menu was open: look it up again.
                std::vector<LaneRef> changed = frame.ui.qel_lanes;
                // Changes the first entry of this track, the same one the lookup at the top finds.
                for (LaneRef& l : changed)
                    if (l.track == track.id) {
                        l.lane = c.key;
                        break;
                    }
                set_shown_lanes(sink, changed);
            }
        ImGui::EndPopup();
    }

    const std::int64_t k = current_position(frame);
    const KeyframeNeighbours around = keyframe_neighbours(track, key, k);
    struct Button {
        std::string_view icon;
        std::string_view tooltip;
        std::optional<std::int64_t> at;
    };
    // The order counts: the click handling below takes index 1 as the add button. A neighbour
    // without a value leaves its button disabled, while add always has the current position.
    const std::array<Button, 3> buttons{{{"kf_prev", "Previous Keyframe", around.previous},
                                         {"kf_add", "Add Keyframe", k},
                                         {"kf_next", "Next Keyframe", around.next}}};
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const Button& b = buttons[i];
        // Centres are 26 px apart, at x0 + 66, 92 and 118, which leaves 8 px between the 18 px
        // buttons.
        const ImVec2 c(x0 + 66 + 26 * static_cast<float>(i), y0 + 70);
        const bool clicked = icon_button(ImVec2(c.x - 9, c.y - 9), ImVec2(c.x + 9, c.y + 9),
                                         lane_id("qel-kf", track.id, b.icon), b.icon, false, b.at.has_value(), b.tooltip)
                                 .clicked;
        if (!clicked || !b.at) continue;
        // Add keys the lane's own value at the current position; the other two only move the
        // transport.
        if (i == 1)
            set_point(sink, track.id, key, k, lane_value_at(track, key, k));
        else
            (void)sink.run("transport.locate", Json{{"at", *b.at}});
    }

    const std::optional<model::AutoParam> param = model::AutoParam::parse(key);
    if (!param) return;
    // The snapshot is kept in a local because view refers into it until the end of the function.
    const engine::SessionSnapshot session = frame.live.session();
    const model::ZoomState& view = session->edit.zoom;
    const ValueRange range = lane_value_range(track, key);
    // A track may have no lane for this parameter yet. Then no curve is drawn, but a click below
    // still asks for a point. Curve and click share one range.
    if (const model::AutomationLane* lane = track.automation_lane(*param))
        paint_curve(dl, *lane, area, EditMapping{timeline.x0, view.scroll, view.samples_per_px}, range);
    const WidgetResponse r = sense_rect(lane_id("qel-lane-area", track.id), ImVec2(area.x0, area.y0), ImVec2(area.x1, area.y1));
    if (r.clicked)
        set_point(sink, track.id, key, timeline_position_at(timeline, view, r.pointer.x),
                  lane_click_value(area.y0, area.y1, r.pointer.y, range));
    if (r.hovered) {
        const std::string tip = tooltip_text("Click to add a keyframe");
        item_tooltip(tip.c_str());
    }
}

}  // namespace wavelark::desktop_ui
