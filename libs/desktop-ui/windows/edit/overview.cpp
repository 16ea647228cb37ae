/*
 * Draws a miniature of the session's clips with a box over the visible span, and turns presses,
 * drags and clicks on it into zoom and scroll commands. One geometry is computed per draw from the
 * session's zoom, scroll and content length, and the drawing, hit tests and gesture maths all read
 * it, so they agree on where a sample lies. The part of the box that was pressed is kept in a
 * toolkit record, because the drag that needs it can arrive in later frames. Clip rectangles are
 * kept by the caller and rebuilt when the revision, the mapped length or the strip changes.
 */
#include <algorithm>
#include <any>
#include <cmath>

#include <imgui_internal.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/dock_command.hpp"
#include "wavelark/desktop_ui/editor_controls.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/qel_editor.hpp"
#include "wavelark/desktop_ui/rect.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/engine/engine.hpp"

namespace wavelark::desktop_ui {

namespace {

// Pixels on either side of a box edge that still count as grabbing that edge.
constexpr float edge_reach = 6.0f;
// Smallest width of the box in pixels; the edge drags also use it, so a drag cannot shrink the
// visible span below what the box can show.
constexpr float min_viewport = 8.0f;

// NaN becomes sample 0 before the conversion, since it has no integer value.
base::Json scroll_to(double to) { return base::Json{{"to", base::trunc_to_i64(std::isnan(to) ? 0.0 : to)}}; }
// JSON has no NaN or infinity, so such a zoom is sent as null.
base::Json zoom_to(double spp) {
    return base::Json{{"samples_per_px", std::isfinite(spp) ? base::Json(spp) : base::Json(nullptr)}};
}

bool overview_kind(model::TrackKind kind) {
    using model::TrackKind;
    return kind == TrackKind::Audio || kind == TrackKind::Midi || kind == TrackKind::Instrument ||
           kind == TrackKind::Video;
}

// The rasterizer's snapping of an edge, with room to spare: a pixel centre
// nearer an edge than this counts as on either side of it.
constexpr float centre_margin = 0.125f;

// No pixel centre lies between `from` and `to` (from < to), nor near either:
// filling the gap paints no pixel more.
bool no_centre_between(float from, float to) {
    // Finds the first pixel centre not clearly left of the gap. From 10.7 to 11.2 it is 11.5, past
    // 11.325, so the gap paints nothing; with the gap ending at 11.4 the limit is 11.525 and the
    // centre is too near.
    const float first = std::ceil(from - centre_margin - 0.5f) + 0.5f;
    return first >= to + centre_margin;
}

// Muting wins over the clip's own colour. Own colours are darkened to 42 percent, so a channel of
// 200 becomes 84.
ImU32 clip_colour(const model::Clip& clip) {
    if (clip.muted) return IM_COL32(44, 44, 44, 255);
    if (!clip.color) return IM_COL32(17, 87, 64, 255);
    const auto dim = [](std::uint8_t c) { return static_cast<int>(std::clamp(std::round(c * 0.42), 0.0, 255.0)); };
    return IM_COL32(dim((*clip.color)[0]), dim((*clip.color)[1]), dim((*clip.color)[2]), 255);
}


}  // namespace

// Linear and unclamped: a position beyond total lands to the right of the strip, so callers must
// limit the result themselves.
float OverviewGeometry::x(double position) const {
    return static_cast<float>(strip_min.x + position / total * strip_width());
}

OverviewGeometry overview_geometry(const model::Session& session, const UiRect& band, const UiRect& timeline) {
    return overview_geometry(session, band, timeline, session.content_end());
}

// Taking content_end as an argument lets a caller that already knows it avoid asking the session
// again.
OverviewGeometry overview_geometry(const model::Session& session, const UiRect& band, const UiRect& timeline,
                                   std::int64_t content_end) {
    OverviewGeometry g;
    // NaN is tested first because std::max would return it: every comparison with NaN is false.
    const double spp = std::isnan(session.edit.zoom.samples_per_px) ? 0.01 : std::max(session.edit.zoom.samples_per_px, 0.01);
    g.timeline_width = std::max(timeline.width(), 1.0f);
    g.scroll = session.edit.zoom.scroll;
    g.visible = spp * g.timeline_width;
    // Two seconds of room after the content, 96000 samples at 48 kHz. The sum is kept at 1 or more
    // because x() divides by total.
    const std::int64_t margin = base::round_to_i64(2.0 * session.sample_rate);
    const double content = static_cast<double>(std::max<std::int64_t>(base::sat_add(content_end, margin), 1));
    // When the view reaches past the content, the mapped length grows with it, so the visible span
    // still falls within the strip.
    g.total = std::max(static_cast<double>(g.scroll) + g.visible, content);
    g.strip_min = ImVec2(band.x0 + 4, band.y0 + 4);
    g.strip_max = ImVec2(band.x1 - 45, band.y1 - 4);
    const float cy = (band.y0 + band.y1) * 0.5f;
    g.button_min = ImVec2(band.x1 - 33, cy - 11);
    g.button_max = ImVec2(band.x1 - 11, cy + 11);
    // Samples per strip pixel, the inverse of the slope in x(), used to turn pointer movement back
    // into samples. A strip without width gives 0 instead of a division by zero.
    g.k = g.strip_width() > 0.0f ? g.total / g.strip_width() : 0.0;
    g.n = g.x(static_cast<double>(g.scroll));
    // Needs n to be set already. The minimum width is applied after the limit at the strip's end,
    // so it wins when the two conflict.
    g.o = std::max(std::min(g.x(static_cast<double>(g.scroll) + g.visible), g.strip_max.x), g.n + min_viewport);
    return g;
}

// Gives nullopt both when nothing was recorded and when the record holds another type, as any_cast
// on a pointer then yields null.
std::optional<OverviewGrab> overview_grab(ImGuiContext& ctx, ImGuiID overview) {
    const std::any* slot = toolkit_record(&ctx, overview, "grab");
    const OverviewGrab* grab = slot ? std::any_cast<OverviewGrab>(slot) : nullptr;
    if (!grab) return std::nullopt;
    return *grab;
}

void overview_grab(ImGuiContext& ctx, ImGuiID overview, OverviewGrab grab) {
    set_toolkit_record(&ctx, overview, "grab", grab);
}

// Edges are tested before the body, and without regard to y. On a box of the minimum 8 px the two
// edge zones cover everything: a press 5 px in takes the left edge, one 7 px in the right.
OverviewGrab overview_grab_at(const OverviewGeometry& g, ImVec2 press) {
    if (std::fabs(press.x - g.n) < edge_reach) return OverviewGrab::left_edge;
    if (std::fabs(press.x - g.o) < edge_reach) return OverviewGrab::right_edge;
    if (press.x >= g.n && press.x <= g.o && press.y >= g.strip_min.y && press.y <= g.strip_max.y)
        return OverviewGrab::body;
    return OverviewGrab::none;
}

std::vector<OverviewRow> overview_rows(const model::Session& session, const OverviewGeometry& g) {
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < session.tracks.size(); ++i)
        if (!session.tracks[i].hidden && overview_kind(session.tracks[i].kind)) shown.push_back(i);
    // With a strip 30 px high and 16 tracks, each row is 24 / 16 = 1.5 px on a 2.5 px pitch. Ten
    // rows fit before the bottom margin and the loop below stops there, so later tracks get no
    // row.
    const float h = std::clamp((g.strip_max.y - g.strip_min.y - 6.0f) / static_cast<float>(std::max<std::size_t>(shown.size(), 1)),
                               1.0f, 2.0f);
    std::vector<OverviewRow> rows;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const float top = g.strip_min.y + 3.0f + static_cast<float>(i) * (h + 1.0f);
        if (top + h > g.strip_max.y - 2.0f) break;
        rows.push_back({shown[i], top, top + h});
    }
    return rows;
}

// Movement is added to the scroll and extent held in g, so dx must count from the state g was
// built from.
std::vector<ViewCommand> overview_drag(const OverviewGeometry& g, OverviewGrab grab, float dx) {
    const double delta = static_cast<double>(dx) * g.k;
    const double scroll = static_cast<double>(g.scroll);
    const double end = scroll + g.visible;
    switch (grab) {
    case OverviewGrab::left_edge: {
        // The right end stays fixed while the start moves. With k 100, scroll 10000, visible 20000
        // and a width of 1000, dragging 50 px right gives a start of 15000 and a zoom of 15
        // instead of 20. The start stops 800 samples before the end.
        const double to = std::clamp(scroll + delta, 0.0, std::max(0.0, end - min_viewport * g.k));
        return {{"view.zoom_set", zoom_to(std::max((end - to) / g.timeline_width, 0.01))},
                {"view.scroll", scroll_to(to)}};
    }
    case OverviewGrab::right_edge: {
        const double new_end = std::max(end + delta, scroll + min_viewport * g.k);
        // The start is sent again after the zoom, though unchanged, so that it is set explicitly
        // at the new zoom.
        return {{"view.zoom_set", zoom_to(std::max((new_end - scroll) / g.timeline_width, 0.01))},
                {"view.scroll", scroll_to(scroll)}};
    }
    case OverviewGrab::body: return {{"view.scroll", scroll_to(std::max(0.0, scroll + delta))}};
    case OverviewGrab::none: break;
    }
    return {};
}

// A click inside the box does nothing. Elsewhere the view is centred on the clicked sample: 60 px
// in, with k 100 and 4000 visible, scrolls to 6000 - 2000 = 4000; near the left end the result
// stops at 0.
std::optional<ViewCommand> overview_click(const OverviewGeometry& g, ImVec2 at) {
    if (at.x >= g.n && at.x <= g.o && at.y >= g.strip_min.y && at.y <= g.strip_max.y) return std::nullopt;
    return ViewCommand{"view.scroll",
                       scroll_to(std::max(0.0, g.k * (at.x - g.strip_min.x) - g.visible / 2.0))};
}

void build_overview_blocks(OverviewBlocks& kept, const model::Session& session, const OverviewGeometry& g,
                           std::uint64_t revision) {
    const float strip[4] = {g.strip_min.x, g.strip_min.y, g.strip_max.x, g.strip_max.y};
    // Blocks depend on scroll and zoom only through total, so ordinary scrolling reuses them.
    // Revision 0 always rebuilds.
    if (revision != 0 && kept.revision == revision && kept.total == g.total && std::ranges::equal(kept.strip, strip))
        return;
    kept.revision = revision;
    kept.total = g.total;
    std::ranges::copy(strip, kept.strip);
    kept.blocks.clear();
    for (const OverviewRow& row : overview_rows(session, g)) {
        const model::Track& track = session.tracks[row.track];
        if (track.active_playlist >= track.playlists.size()) continue;
        // Marks where this row's blocks begin, so a clip is never merged into the row above.
        const std::size_t first = kept.blocks.size();
        for (const model::Clip& clip : track.playlists[track.active_playlist].clips) {
            const float x0 = g.x(static_cast<double>(clip.start));
            const float x1 = std::max(g.x(static_cast<double>(base::sat_add(clip.start, clip.length))), x0 + 1.0f);
            const ImU32 colour = clip_colour(clip);
            if (kept.blocks.size() > first) {
                OverviewBlocks::Block& last = kept.blocks.back();
                // Merging keeps dense tracks to few rectangles. Only the row's last block may
                // grow, and only rightwards in the same colour, so clips of other colours keep
                // their painting order.
                if (last.colour == colour && x0 >= last.x0 && (x0 <= last.x1 || no_centre_between(last.x1, x0))) {
                    last.x1 = std::max(last.x1, x1);
                    continue;
                }
            }
            kept.blocks.push_back({x0, x1, row.top, row.bottom, colour});
        }
    }
}

void draw_overview(const model::Session& session, std::int64_t position, CommandSink& sink, const UiRect& band,
                   const UiRect& timeline, std::int64_t content_end, OverviewBlocks& kept, std::uint64_t revision) {
    const OverviewGeometry g = overview_geometry(session, band, timeline, content_end);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    dl.AddRectFilled(ImVec2(band.x0, band.y0), ImVec2(band.x1, band.y1),
                     light_theme() ? IM_COL32(248, 249, 251, 255) : IM_COL32(35, 35, 35, 255));
    // Too narrow to be useful: only the background is painted, and neither the strip nor the
    // button takes input.
    if (g.strip_width() < 40.0f) return;
    dl.AddRectFilled(g.strip_min, g.strip_max, IM_COL32(0, 0, 0, 255));
    build_overview_blocks(kept, session, g, revision);
    for (const OverviewBlocks::Block& b : kept.blocks)
        dl.AddRectFilled(ImVec2(b.x0, b.top), ImVec2(b.x1, b.bottom), b.colour);
    dl.AddRectFilled(ImVec2(g.n + 1, g.strip_min.y + 1), ImVec2(g.o - 1, g.strip_max.y - 1), from_premultiplied(39, 39, 39, 215));
    dl.AddRect(ImVec2(g.n + 1, g.strip_min.y + 1), ImVec2(g.o - 1, g.strip_max.y - 1), IM_COL32(99, 99, 99, 255), 2.0f,
               0, 2.0f);
    for (const float grip : {g.n + 3.0f, g.o - 3.0f})
        dl.AddLine(ImVec2(grip, g.strip_min.y + 5), ImVec2(grip, g.strip_max.y - 5), IM_COL32(110, 110, 110, 255), 2.0f);
    const float at = g.x(static_cast<double>(position));
    if (at >= g.strip_min.x && at <= g.strip_max.x)
        dl.AddLine(ImVec2(at, g.strip_min.y), ImVec2(at, g.strip_max.y), IM_COL32(191, 0, 0, 255), 1.0f);

    const ImGuiID id = ImHashStr("qel-overview");
    const WidgetResponse r = sense_rect(id, g.strip_min, g.strip_max);
    ImGuiContext& ctx = *ImGui::GetCurrentContext();
    const ImGuiIO& io = ImGui::GetIO();
    // Must run before the drag below, which reads the record. The press position is used because
    // the pointer may have moved since.
    if (r.hovered && io.MouseClicked[0]) overview_grab(ctx, id, overview_grab_at(g, io.MouseClickedPos[0]));
    if (r.hovered && (std::fabs(io.MousePos.x - g.n) < edge_reach || std::fabs(io.MousePos.x - g.o) < edge_reach))
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    // Without a recorded grab this falls back to none, which yields no commands. Both commands of
    // an edge drag are computed before the first one runs.
    if (r.dragged && r.drag_delta.x != 0.0f)
        for (const ViewCommand& c : overview_drag(g, overview_grab(ctx, id).value_or(OverviewGrab::none), r.drag_delta.x))
            (void)sink.run_engine(c.name, c.args);
    if (r.clicked)
        if (const std::optional<ViewCommand> c = overview_click(g, r.pointer)) (void)sink.run_engine(c->name, c->args);
    if (r.double_clicked) {
        if (const std::optional<ViewCommand> c = overview_click(g, r.pointer)) (void)sink.run_engine(c->name, c->args);
        (void)sink.run("view.zoom_fit", base::Json::object());
    }
    if (r.hovered) {
        const std::string tip = tooltip_text("Zoom Navigator");
        item_tooltip(tip.c_str());
    }
    if (icon_button(g.button_min, g.button_max, ImHashStr("qel-overview-zoom"), "zoom_nav", false, true,
                    "Zoom Out Full (All Axes)")
            .clicked)
        (void)sink.run("view.zoom_fit", base::Json::object());
}

}  // namespace wavelark::desktop_ui
