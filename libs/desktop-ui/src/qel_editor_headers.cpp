// The Edit window's track header and automation lane as the row draws them:
// the name and the selecting "hdr" area, and the shown lane's curve.

#include <algorithm>

#include <imgui.h>

#include "wavelark/desktop_ui/edit_rows.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/qel_editor.hpp"
#include "wavelark/desktop_ui/rect.hpp"
#include "wavelark/desktop_ui/window_body.hpp"

namespace wavelark::desktop_ui::qel_editor {

namespace {

PackedColor themed(bool light, PackedColor l, PackedColor d) { return light ? l : d; }

// Draws text centred vertically on cy: with a text height of 12 and cy at 20, its top lies at 14.
// Both ends of the text are passed because a string_view need not end in a null character.
void text_left(ImDrawList* dl, float size, float x, float cy, PackedColor colour, std::string_view s) {
    ImFont* font = ImGui::GetFont();
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size());
    dl->AddText(font, size, ImVec2(x, cy - extent.y * 0.5f), colour, s.data(), s.data() + s.size());
}

}  // namespace

// Paints the background, the colour strip and the name, then lays an invisible button over the
// visible part. Painting comes first, so a partly hidden header is still drawn even when nothing
// of it can be clicked.
void track_headers(const FrameContext& frame, CommandSink& sink, const model::Track& track, const UiRect& header,
                   bool selected) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const bool light = frame.light;
    dl->AddRectFilled(ImVec2(header.x0, header.y0), ImVec2(header.x1, header.y1),
                      selected ? themed(light, rgb(214, 226, 242), rgb(48, 56, 66)) : themed(light, rgb(244, 245, 247), rgb(38, 38, 38)));
    dl->AddRectFilled(ImVec2(header.x0, header.y0), ImVec2(header.x0 + 4.0f, header.y1),
                      rgb(track.color[0], track.color[1], track.color[2]));
    // A long track name is cut at the header's edge instead of running into the lane.
    dl->PushClipRect(ImVec2(header.x0, header.y0), ImVec2(header.x1, header.y1), true);
    // The name is centred 12 pixels below the top, or at half height in headers lower than 24
    // pixels, so a 16-pixel header centres it at 8.
    text_left(dl, 12.0f, header.x0 + 12.0f, header.y0 + std::min(12.0f, header.height() * 0.5f),
              themed(light, rgb(35, 36, 40), rgb(220, 220, 220)), track.name);
    dl->PopClipRect();
    // The button covers only what is visible, so clicks outside the clip area do not select the
    // track. The early return matters too, because ImGui asserts on an invisible button of zero
    // size.
    const UiRect area = clipped_to_painter(dl, header);
    if (area.x1 <= area.x0 || area.y1 <= area.y0) return;
    ImGui::PushID("hdr");
    // Every header uses the same button label, so the track id is what keeps their ImGui ids
    // apart.
    ImGui::PushID(static_cast<int>(track.id));
    ImGui::SetCursorScreenPos(ImVec2(area.x0, area.y0));
    const bool clicked = ImGui::InvisibleButton("hdr", ImVec2(area.width(), area.height()));
    ImGui::PopID();
    ImGui::PopID();
    if (!clicked) return;
    const ImGuiIO& io = ImGui::GetIO();
    const model::Session& s = *sink.session();
    const std::vector<std::uint64_t> order = shown_track_order(s);
    Json tracks = Json::array();
    // Works from the order of the shown tracks, the current selection and the held Ctrl and Shift
    // keys. The command carries the complete resulting selection, not just the clicked track.
    for (std::uint64_t t : select_track_by_click(order, s.edit.selected_tracks, track.id, {io.KeyCtrl, io.KeyShift}))
        tracks.push_back(t);
    // A failure reports itself in the status line.
    (void)sink.run("edit.select", Json{{"tracks", std::move(tracks)}});
}

// Draws nothing for a track without an entry in qel_lanes; with several entries, the first one
// found is shown.
void lanes(const FrameContext& frame, CommandSink&, const model::Track& track, const UiRect& header, const UiRect& lane) {
    const auto ref = std::find_if(frame.ui.qel_lanes.begin(), frame.ui.qel_lanes.end(),
                                  [&](const LaneRef& l) { return l.track == track.id; });
    if (ref == frame.ui.qel_lanes.end()) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const bool light = frame.light;
    dl->AddRectFilled(ImVec2(header.x0, header.y0), ImVec2(header.x1, header.y1), themed(light, rgb(236, 238, 241), rgb(33, 33, 33)));
    dl->AddRectFilled(ImVec2(lane.x0, lane.y0), ImVec2(lane.x1, lane.y1), themed(light, rgb(244, 245, 247), rgb(26, 26, 26)));
    // Lane text that does not parse still gets its backgrounds and its own text as the label, but
    // no curve.
    const std::optional<model::AutoParam> param = model::AutoParam::parse(ref->lane);
    text_left(dl, 10.0f, header.x0 + 12.0f, header.y0 + 12.0f, themed(light, rgb(95, 98, 106), rgb(138, 138, 138)),
              translate_label(param ? param->key() : ref->lane));
    if (!param) return;
    // Keeps the curve inside the lane's rectangle. The pop after painting has to match, or later
    // drawing in this window would stay clipped.
    dl->PushClipRect(ImVec2(lane.x0, lane.y0), ImVec2(lane.x1, lane.y1), true);
    paint_automation_lane(dl, *frame.session, track, *param, lane.x0, lane,
                          rgb(232, 224, 60), light);
    dl->PopClipRect();
}

}  // namespace wavelark::desktop_ui::qel_editor
