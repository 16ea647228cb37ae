// The Edit window's track header as a whole: background, stripe, the height
// edge, the click and context menu, the compact form, the row height and
// the areas by header mode; and the envelope lane drawn under a track.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "header_parts.hpp"
#include "wavelark/desktop_ui/automation_write.hpp"
#include "wavelark/desktop_ui/edit_rows.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"
#include "wavelark/desktop_ui/editor_controls.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/meter_bank.hpp"
#include "wavelark/desktop_ui/qel_editor.hpp"
#include "wavelark/desktop_ui/rect.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"
#include "wavelark/desktop_ui/window_body.hpp"

namespace wavelark::desktop_ui {

using model::TrackKind;

// ---- rules ------------------------------------------------------------------------------

float db_to_knob(float v) {
    // Positive infinity is full deflection. NaN fails this test and the next one and ends at 0
    // through the check on line three of the chain, as do negative infinity and levels of -80 dB
    // or less.
    if (!std::isfinite(v) && v > 0.0f) return 1.0f;
    // The upper half of the knob is linear and stops at +12 dB: 0 dB gives 0.5, +6 dB gives 0.75,
    // and +12 dB or more gives 1.0.
    if (v >= 0.0f) return 0.5f + std::min(v, 12.0f) / 24.0f;
    float q = 0.0f;
    // Below 0 dB three straight pieces meet at -40 dB (q = 0.1) and -20 dB (q = 0.3) and reach q =
    // 1 at 0 dB, so the halved result joins the upper half at 0.5 without a jump. For -10 dB, q is
    // 0.5 * 0.7 + 0.3 = 0.65 and the knob stands at 0.325. Moving one breakpoint means changing
    // the offset of its neighbour too.
    if (!std::isfinite(v) || v <= -80.0f) q = 0.0f;
    else if (v < -40.0f) q = (v + 80.0f) / 40.0f * 0.1f;
    else if (v < -20.0f) q = (v + 40.0f) / 20.0f * 0.2f + 0.1f;
    else q = (v + 20.0f) / 20.0f * 0.7f + 0.3f;
    return 0.5f * q;
}

// A selected header mixes 12 % of the track colour over the unselected grey: 33.44 is 88 % of 38.
// A channel of 0 gives 33, 38 stays 38 and 255 gives 64, so the text drawn on top meets a dark
// ground for any track colour.
std::array<std::uint8_t, 3> header_fill(const std::array<std::uint8_t, 3>& colour, bool selected) {
    if (!selected) return {38, 38, 38};
    std::array<std::uint8_t, 3> out{};
    for (std::size_t c = 0; c < 3; ++c)
        out[c] = static_cast<std::uint8_t>(std::clamp(std::round(colour[c] * 0.12 + 33.44), 0.0, 255.0));
    return out;
}

// Distances are compared in whole tenths of a pixel with a strict "less than", so a tie keeps the
// smaller preset: a height of 20 lies 4 px from both 16 and 24 and gives Micro.
model::TrackHeight nearest_track_height(float h) {
    using H = model::TrackHeight;
    constexpr std::pair<float, H> presets[] = {{16, H::Micro}, {24, H::Mini},    {46, H::Small},  {88, H::Medium},
                                               {132, H::Large}, {220, H::Jumbo}, {440, H::Extreme}};
    // Non-finite heights, positive infinity included, count as 10 and so end at Micro.
    const double at = std::isfinite(h) ? std::max(h, 10.0f) : 10.0;
    H best = H::Micro;
    std::int64_t nearest = -1;
    for (const auto& [p, name] : presets) {
        // The cap keeps the conversion to a 64-bit integer in range for huge heights.
        const auto d = static_cast<std::int64_t>(std::min(std::fabs(p - at) * 10.0, 1e15));
        if (nearest < 0 || d < nearest) nearest = d, best = name;
    }
    return best;
}

// Unknown or empty modes fall back to "io". The result may point into the argument's own text, so
// that text must outlive it. Applying the function twice changes nothing, which lets
// header_body_rows normalise a mode that already went through here.
std::string_view header_mode_of(std::string_view stored) {
    if (stored == "sends" || stored == "eq" || stored == "fx") return stored;
    return "io";
}

// Sends take two rows for each occupied slot, with room for one when none is occupied. Effects
// count the slots, empty ones included, between 2 and 10, plus one more row: 5 slots give 6 rows,
// 12 slots give 11.
int header_body_rows(const model::Track& track, std::string_view mode) {
    mode = header_mode_of(mode);
    const model::Mixer& m = track.mixer;
    if (mode == "sends") {
        if (m.sends.empty()) return 2;
        const auto used = std::ranges::count_if(m.sends, [](const auto& s) { return s.has_value(); });
        return 2 * static_cast<int>(std::max<std::ptrdiff_t>(used, 1));
    }
    if (mode == "fx") return static_cast<int>(std::clamp<std::size_t>(m.inserts.size(), 2, 10)) + 1;
    if (mode == "eq") return 2;
    switch (track.kind) {
        case TrackKind::Audio:
        case TrackKind::Midi:
        case TrackKind::Instrument: return 2;
        case TrackKind::Aux:
        case TrackKind::Master:
        case TrackKind::Folder: return 1;
        default: return 0;
    }
}

// 25 px are set aside and the rest is shared by the body rows plus two. An audio track in "io"
// mode at 132 px gets 107 / 4 = 26.75; at 88 px the share of 15.75 is raised to 21. The divisor is
// at least 2, so a non-finite share can come only from the height.
float header_row_height(const model::Track& track, std::string_view mode, float height) {
    const float r = (height - 25.0f) / static_cast<float>(header_body_rows(track, mode) + 2);
    return std::isfinite(r) ? std::clamp(r, 21.0f, 28.0f) : 21.0f;
}

// Buttons are 18 px wide with 7 px between them and 8 px to the right edge: three of them start at
// x1 - 76. Zero needs its own answer, because the gap term would turn positive and shift the
// result right.
float header_buttons_left(float x1, int n) {
    if (n <= 0) return x1 - 8.0f;
    return x1 - 8.0f - 18.0f * static_cast<float>(n) - 7.0f * static_cast<float>(n - 1);
}

// The result is an index into session.tracks as it stands once the dragged track has been taken
// out, or nothing when the drop would leave the order unchanged. A pointer below the middle of the
// last row means the end of the list.
std::optional<std::size_t> header_reorder_target(const model::Session& session, std::span<const TrackRow> rows,
                                                 std::uint64_t track, float y) {
    const auto index_of = [&](std::uint64_t id) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < session.tracks.size(); ++i)
            if (session.tracks[i].id == id) return i;
        return std::nullopt;
    };
    std::size_t target = session.tracks.size();
    for (const TrackRow& row : rows)
        if ((row.rect.y0 + row.rect.y1) * 0.5f > y) {
            // The row's place is looked up in the session rather than taken from its position in
            // rows, since the two need not match one to one.
            target = index_of(row.track).value_or(session.tracks.size());
            break;
        }
    const std::size_t current = index_of(track).value_or(0);
    // Removing the track moves those behind it up by one. With A B C D, dropping A between C and D
    // finds D at 3 and returns 2; dropping B just above C finds 2, becomes 1 and counts as no
    // move.
    if (current < target) --target;
    if (target == current) return std::nullopt;
    return target;
}

// Candidates are the top edge of each row and the bottom of the last one. Ties keep the earlier
// edge, and with no rows or a non-finite y the input comes back unchanged.
float header_reorder_line(std::span<const TrackRow> rows, float y) {
    if (rows.empty() || !std::isfinite(y)) return y;
    float best = rows.front().rect.y0;
    auto nearest = static_cast<std::int64_t>(std::min(std::fabs(best - y) * 10.0f, 1e15f));
    const auto consider = [&](float at) {
        const auto d = static_cast<std::int64_t>(std::min(std::fabs(at - y) * 10.0f, 1e15f));
        if (d < nearest) nearest = d, best = at;
    };
    for (const TrackRow& row : rows) consider(row.rect.y0);
    consider(rows.back().rect.y1);
    return best;
}

// The first matching slot wins when a track holds several equalisers; empty slots are skipped.
std::optional<std::size_t> track_eq_slot(const model::Track& track) {
    for (std::size_t i = 0; i < track.mixer.inserts.size(); ++i)
        if (const auto& insert = track.mixer.inserts[i]; insert && (insert->plugin == "eq_7band" || insert->plugin == "eq_1band"))
            return i;
    return std::nullopt;
}

// ---- shared parts -----------------------------------------------------------------------

namespace header {

// The seed depends on ImGui's current ID stack, so an ID computed here matches a later one only
// under the same pushed IDs. The full 64-bit track id is hashed in, which avoids narrowing it to
// an int.
ImGuiID id(std::string_view literal, std::uint64_t track) {
    const ImGuiID seed = ImGui::GetID(literal.data(), literal.data() + literal.size());
    return ImHashData(&track, sizeof track, seed);
}

ImGuiID id(std::string_view literal, std::uint64_t track, std::uint64_t third) {
    return ImHashData(&third, sizeof third, id(literal, track));
}

ImGuiID id(std::string_view literal, std::uint64_t track, std::string_view third) {
    return ImHashStr(third.data(), third.size(), id(literal, track));
}

// cy is the vertical centre of the text, not its top, and a null font means the current one.
void text(ImDrawList& dl, float size, float x, float cy, ImU32 colour, std::string_view s, const ImVec4* clip, ImFont* font) {
    if (!font) font = ImGui::GetFont();
    if (!font || s.empty()) return;
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size());
    dl.AddText(font, size, ImVec2(x, cy - extent.y * 0.5f), colour, s.data(), s.data() + s.size(), 0.0f, clip);
}

void icon(ImDrawList& dl, ImVec2 min, ImVec2 max, std::string_view name, ImU32 colour) {
    DrawListPainter painter(dl);
    paint_editor_icon(painter, min, max, name, colour);
}

void mode_box(ImDrawList& dl, ImVec2 min, ImVec2 max) {
    if (max.y <= min.y || max.x <= min.x) return;
    dl.AddRectFilled(min, max, grey(29), 2.0f);
    // The half-pixel inset puts the 1 px border on pixel centres, so it stays sharp and inside the
    // filled box.
    dl.AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f), grey(52), 2.0f, 0, 1.0f);
}

WidgetResponse hover_area(ImGuiID id, ImVec2 min, ImVec2 max, std::string_view tooltip) {
    const WidgetResponse r = sense_hover(id, min, max);
    if (r.hovered && !tooltip.empty()) item_tooltip(tooltip_text(tooltip).c_str());
    return r;
}

// Movement to the right or up is positive. A flag in the window's state storage remembers that the
// drag has begun, so this must also be called in frames without a drag, or the flag stays set and
// the next drag loses its first step.
float drag_amount(const WidgetResponse& r) {
    ImGuiStorage& started = *ImGui::GetStateStorage();
    const ImGuiID key = ImHashStr("drag-started", 0, r.id);
    if (!r.dragged) {
        if (started.GetBool(key)) started.SetBool(key, false);
        return 0.0f;
    }
    const ImGuiIO& io = ImGui::GetIO();
    if (!started.GetBool(key)) {
        started.SetBool(key, true);
        // The first dragged frame is measured from the press point, so travel made before the drag
        // was recognised is not lost: from (100, 100) to (104, 97) gives 4 + 3 = 7.
        const ImVec2 from = io.MouseClickedPos[ImGuiMouseButton_Left];
        return (io.MousePos.x - from.x) - (io.MousePos.y - from.y);
    }
    return r.drag_delta.x - r.drag_delta.y;
}

bool fine_modifier() {
    const ImGuiIO& io = ImGui::GetIO();
    return io.ConfigMacOSXBehaviors ? io.KeySuper : io.KeyCtrl;
}

}  // namespace header

// ---- the header -------------------------------------------------------------------------

namespace {

// Fit shares the name "medium" with Medium through the default; nearest_track_height never returns
// Fit.
std::string_view height_name(model::TrackHeight h) {
    switch (h) {
        case model::TrackHeight::Micro: return "micro";
        case model::TrackHeight::Mini: return "mini";
        case model::TrackHeight::Small: return "small";
        case model::TrackHeight::Large: return "large";
        case model::TrackHeight::Jumbo: return "jumbo";
        case model::TrackHeight::Extreme: return "extreme";
        default: return "medium";
    }
}

// was_held has to be read before the widget is sensed in this frame, because sensing the release
// clears the active ID. The threshold test keeps a plain click from counting as a drag.
bool drag_ended(const WidgetResponse& r, bool was_held) {
    return was_held && ImGui::GetActiveID() != r.id && ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left);
}

// Expects a mode from header_mode_of, since any other text is treated as routing and accepted for
// all kinds.
bool mode_area_kind(TrackKind kind, std::string_view mode) {
    if (mode == "sends")
        return kind == TrackKind::Audio || kind == TrackKind::Aux || kind == TrackKind::Instrument || kind == TrackKind::Folder;
    if (mode == "eq" || mode == "fx")
        return kind == TrackKind::Audio || kind == TrackKind::Aux || kind == TrackKind::Master ||
               kind == TrackKind::Instrument || kind == TrackKind::Folder;
    return true;
}

void height_edge(header::Frame& f) {
    const ImGuiID edge = header::id("hedge", f.track.id);
    const bool was_held = ImGui::GetActiveID() == edge;
    const WidgetResponse r = sense_rect(edge, ImVec2(f.x0, f.y1 - 4.0f), ImVec2(f.x1, f.y1 + 2.0f));
    // The held case keeps the resize cursor when the pointer runs ahead of the narrow band during
    // a drag.
    if (r.hovered || was_held) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    if (!drag_ended(r, was_held)) return;
    const ImVec2 at = ImGui::GetIO().MousePos;
    // An unknown pointer position cancels the drag.
    if (!ImGui::IsMousePosValid(&at)) return;
    const model::TrackHeight wanted = nearest_track_height(at.y - f.y0);
    // Dragging back to the present preset sends no command.
    if (wanted == f.track.height) return;
    (void)f.body.sink.run("track.height",
                           Json{{"tracks", Json::array({f.track.id})}, {"height", height_name(wanted)}});
}

void header_click(header::Frame& f) {
    const ImGuiID area = header::id("hdr", f.track.id);
    const WidgetResponse r = sense_rect(area, ImVec2(f.x0, f.y0), ImVec2(f.x1, f.y1));
    if (r.clicked) {
        const ImGuiIO& io = ImGui::GetIO();
        select_track_by_click(f.body.frame.live, f.body.sink, f.track.id, ClickModifiers{header::fine_modifier(), io.KeyShift});
    }
    // The popup ID is derived from the area's ID, so each track has its own menu. OpenPopupEx and
    // BeginPopupEx both take it as it is, without the ID stack, and must be given the same value.
    const ImGuiID popup = ImHashStr("menu", 0, area);
    if (r.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopupEx(popup);
    if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                       ImGuiWindowFlags_NoSavedSettings)) {
        CommandSink& sink = f.body.sink;
        track_name_menu(f.body.frame.live, sink, f.track.id);
        ImGui::EndPopup();
    }
}

}  // namespace

void draw_track_header(const EditBody& body, const model::Track& track, const UiRect& rect, bool selected) {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    // Held in a local so that the session stays alive until the last control has been drawn, even
    // if a control's command replaces the live one.
    const engine::SessionSnapshot session = body.frame.live.session();
    // The mode is copied: a header's own "ui.set" replaces the interface state.
    const std::string mode(header_mode_of(body.frame.ui.qel_header_mode));
    header::Frame f{body, *session, track, dl, rect.x0, rect.y0, rect.x1, rect.y1, mode, selected};
    const float H = rect.y1 - rect.y0;

    // Background and stripe.
    const auto fill = header_fill(track.color, selected);
    dl.AddRectFilled(ImVec2(f.x0, f.y0), ImVec2(f.x1, f.y1), IM_COL32(fill[0], fill[1], fill[2], 255));
    dl.AddRectFilled(ImVec2(f.x0, f.y0), ImVec2(f.x0 + 6.0f, f.y1),
                     IM_COL32(track.color[0], track.color[1], track.color[2], 255));

    // The height edge, before everything it overlaps so it takes the pointer.
    ImGui::PushID("qel-header");
    height_edge(f);

    // The top row, in every height.
    header::top_row(f);

    // The body of a full header.
    if (H >= 50.0f) {
        // These three values must be set before the parts below run. At H = 132 with r = 26.75,
        // the first row ends 49.75 px below the top and the bottom row starts at 104.25.
        f.r = header_row_height(track, f.mode, H);
        f.row1_bottom = f.y0 + 23.0f + f.r;
        f.yb = f.y1 - f.r - 1.0f;
        header::volume_pan_meter(f);
        // The mode's area needs nearly one free row between the two. With r = 21 that takes a
        // header of 86 px; a lower one keeps just the first and bottom rows.
        if (f.yb - f.row1_bottom >= f.r - 1.0f && mode_area_kind(track.kind, f.mode)) {
            if (f.mode == "sends") header::send_rows(f);
            else if (f.mode == "eq") header::eq_rows(f);
            else if (f.mode == "fx") header::effects_rows(f);
            else header::routing_rows(f);
        }
        if (track.kind == TrackKind::Instrument) header::instrument_row(f);
        header::lane_row(f);
    }

    // The click under every control: sensed last, so the controls take the pointer first.
    header_click(f);
    ImGui::PopID();
}

// The caller must have reserved the space: draw_track_row comes here when automation_lane_reserve
// gave 96 px and passes rectangles at the bottom of the row.
void draw_track_lanes(const EditBody& body, const model::Track& track, const UiRect& header, const UiRect& lane) {
    draw_envelope_lane(body.frame, body.sink, track, header, lane, body.state.layout.timeline);
}

}  // namespace wavelark::desktop_ui
