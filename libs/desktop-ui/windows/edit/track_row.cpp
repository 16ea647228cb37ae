// One track's row of the Edit window: the header cells, the header, the
// main lane with its grid, clips, video and automation curve, the
// automation lane below, the time-selection tint and the take lanes.

#include <algorithm>
#include <cmath>
#include <span>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/edit_gestures.hpp"
#include "wavelark/desktop_ui/edit_rows.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/qel_editor.hpp"
#include "wavelark/desktop_ui/session_facts.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"
#include "wavelark/desktop_ui/video_lane.hpp"
#include "shared_helpers.hpp"
#include "wavelark/desktop_ui/pixel_lines.hpp"

namespace wavelark::desktop_ui {

namespace {


// Draws a track's row in layers, back to front, and handles clicks on its take lanes.
// draw_track_row derives the main lane's height, the automation reserve, the visible sample span
// and the sample-to-pixel mapping first, and the later steps share them. Grid, clips, video and
// curve are drawn inside a clip rectangle, and the lane's pointer handling follows once that is
// popped. The take lanes are stacked from the bottom of the main lane and appear when the track's
// view is "playlists". Edits leave through the command sink; the session itself is only read.
bool plays(model::TrackKind k) {
    return k == model::TrackKind::Audio || k == model::TrackKind::Midi || k == model::TrackKind::Instrument;
}

// closest is the spacing in pixels that lines must exceed to be drawn at all, and most is the
// limit handed to lines_between. The spacing is judged by the step at lo alone, not along the
// whole span.
void grid_lines(ImDrawList* dl, const model::Session& s, const model::GridValue& grid, const EditMapping& map,
                std::int64_t lo, std::int64_t hi, const UiRect& M, float closest, std::size_t most, PackedColor colour) {
    const double step = static_cast<double>(grid.length_samples(lo, s.sample_rate, s.tempo, s.frame_rate));
    // Written as a negated comparison so that a NaN spacing is rejected too. A step of 24000
    // samples at 4000 samples per pixel is 6 px, which does not exceed a closest of 6, so nothing
    // is drawn.
    if (!(step / map.spp() > closest)) return;
    for (std::int64_t at : grid.lines_between(lo, hi, s.sample_rate, s.tempo, s.frame_rate, most)) {
        const float x = map.x(at);
        dl->AddLine(ImVec2(x, M.y0), ImVec2(x, M.y1), colour);
    }
}

// Channels are scaled to 45 % and rounded, so 255 becomes 115. That equals the alpha, and a
// premultiplied colour may not have a channel above its alpha; raising the factor means raising
// the alpha with it.
PackedColor take_colour(const model::Rgb& c) {
    const auto k = [](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::clamp(static_cast<float>(v) * 0.45f + 0.5f, 0.0f, 255.0f));
    };
    return from_premultiplied(k(c[0]), k(c[1]), k(c[2]), 115);
}

void take_lanes(const FrameContext& frame, CommandSink& sink, const model::Track& track, const UiRect& row,
                const UiRect& timeline, float H, const EditMapping& map) {
    const model::EditState& e = frame.session->edit;
    const bool light = frame.light;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const PackedColor colour = take_colour(track.color);
    ImFont* font = ImGui::GetFont();
    const auto text = [&](float size, float x, float cy, PackedColor c, std::string_view s) {
        const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size());
        dl->AddText(font, size, ImVec2(x, cy - extent.y * 0.5f), c, s.data(), s.data() + s.size());
    };
    // k counts the lanes laid out while i stays the playlist's index, which the command needs.
    // With three playlists and the second one active, playlists 0 and 2 sit at H and H + 46.
    std::size_t k = 0;
    for (std::size_t i = 0; i < track.playlists.size(); ++i) {
        if (i == track.active_playlist) continue;
        const model::Playlist& take = track.playlists[i];
        const UiRect lane{timeline.x0, row.y0 + H + 46.0f * static_cast<float>(k), timeline.x1,
                          row.y0 + H + 46.0f * static_cast<float>(k + 1)};
        ++k;
        dl->AddRectFilled(ImVec2(lane.x0, lane.y0), ImVec2(lane.x1, lane.y1), detail::light_or_dark(light, rgb(232, 234, 238), rgb(31, 31, 31)));
        // Drawn before the clip rectangle is pushed, because the name stands in the header column,
        // outside the lane.
        text(10.5f, row.x0 + 16.0f, (lane.y0 + lane.y1) * 0.5f, detail::light_or_dark(light, rgb(95, 98, 106), rgb(138, 138, 138)), take.name);
        dl->PushClipRect(ImVec2(lane.x0, lane.y0), ImVec2(lane.x1, lane.y1), true);
        for (const model::Clip& c : take.clips) {
            const float xa = map.x(c.start), xb = map.x(c.end());
            if (xb < lane.x0 || xa > lane.x1) continue;
            dl->AddRectFilled(ImVec2(xa, lane.y0 + 3.0f), ImVec2(xb, lane.y1 - 3.0f), colour, 2.0f);
            dl->AddRect(ImVec2(xa, lane.y0 + 3.0f), ImVec2(xb, lane.y1 - 3.0f), rgb(0, 0, 0), 2.0f);
            text(9.5f, xa + 4.0f, lane.y0 + 10.0f, detail::light_or_dark(light, rgb(35, 36, 40), rgb(198, 198, 198)), c.name);
        }
        dl->PopClipRect();
        // The button covers just the visible part of the lane. A lane scrolled out of view gives
        // an empty area and is skipped, since InvisibleButton does not accept a zero size.
        const UiRect area = clipped_to_painter(dl, lane);
        if (area.x1 <= area.x0 || area.y1 <= area.y0) continue;
        ImGui::PushID("pl_lane");
        ImGui::PushID(static_cast<int>(track.id));
        // The playlist index keeps the buttons of one track's takes apart, as they share the label
        // "take".
        ImGui::PushID(static_cast<int>(i));
        ImGui::SetCursorScreenPos(ImVec2(area.x0, area.y0));
        const bool clicked = ImGui::InvisibleButton("take", ImVec2(area.width(), area.height()));
        ImGui::PopID();
        ImGui::PopID();
        ImGui::PopID();
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", translate("Click a take (or the selection) to promote it to the main playlist").c_str());
        if (!clicked) continue;
        // The pointer's x picks the time; a click on empty space outside the selection yields no
        // range and sends nothing.
        if (const auto range = take_promote_range(e, take, map.sample_at(ImGui::GetIO().MousePos.x)))
            (void)sink.run("track.playlist_promote",
                           Json{{"track", track.id}, {"playlist", i}, {"start", range->first}, {"end", range->second}});
    }
}

}  // namespace

// The pixel sizes match the presets in nearest_track_height, so a height picked by dragging the
// edge and the lane drawn for it agree. The three smallest return at once and are not subject to
// the minimum at the end.
float main_lane_height(const model::Track& track, std::string_view header_mode) {
    float h = 88.0f;
    switch (track.height) {
        case model::TrackHeight::Micro: return 16.0f;
        case model::TrackHeight::Mini: return 24.0f;
        case model::TrackHeight::Small: return 46.0f;
        case model::TrackHeight::Medium: h = 88.0f; break;
        case model::TrackHeight::Large: h = 132.0f; break;
        case model::TrackHeight::Jumbo: h = 220.0f; break;
        case model::TrackHeight::Extreme: h = 440.0f; break;
        case model::TrackHeight::Fit: h = 88.0f; break;
    }
    // Defined by exclusion, so an unknown or empty stored mode counts as "io", just as
    // header_mode_of treats it.
    const bool io = header_mode != "sends" && header_mode != "fx" && header_mode != "eq";
    // 109 px is what two body rows need at the smallest row height: (109 - 25) / 4 = 21 in
    // header_row_height. A Medium audio track therefore grows from 88 to 109 in "io" mode, while
    // Large stays at 132.
    return io && plays(track.kind) ? std::max(h, 109.0f) : h;
}

// draw_track_row compares the result with exactly 96 and places the lane with the same number, so
// a new height must be changed in both places. Folder and video tracks get no lane even if the
// interface state lists one for them.
float automation_lane_reserve(const model::Track& track, const UiState& ui) {
    if (track.kind == model::TrackKind::Folder || track.kind == model::TrackKind::Video) return 0.0f;
    return std::any_of(ui.qel_lanes.begin(), ui.qel_lanes.end(), [&](const LaneRef& l) { return l.track == track.id; })
               ? 96.0f
               : 0.0f;
}

// Without any overlap the result has its edges reversed, so callers have to test for an empty area
// before using its size, as take_lanes does.
UiRect clipped_to_painter(ImDrawList* painter, const UiRect& r) {
    const ImVec2 lo = painter->GetClipRectMin(), hi = painter->GetClipRectMax();
    return {std::max(r.x0, lo.x), std::max(r.y0, lo.y), std::min(r.x1, hi.x), std::min(r.y1, hi.y)};
}

// The pair comes back in ascending order. A scroll of 48000 at 100 samples per pixel over 800 px
// gives 48000 to 128000. A NaN zoom counts as 0 samples per pixel.
std::pair<std::int64_t, std::int64_t> visible_span(const model::ZoomState& zoom, float width) {
    const double spp = std::isnan(zoom.samples_per_px) ? 0.0 : zoom.samples_per_px;
    const std::int64_t pl = std::max<std::int64_t>(zoom.scroll, 0);
    // The saturating sum keeps an extreme zoom or scroll from overflowing.
    const std::int64_t pr = base::sat_add(zoom.scroll, base::round_to_i64(static_cast<double>(width) * spp));
    // A negative scroll is raised to 0 for the left end but not for the right, so the right end
    // can come out smaller; ordering them here covers that.
    return {std::min(pl, pr), std::max(pl, pr)};
}

// A clip counts as selected if it is listed by id, or if its track is selected and a non-empty
// time selection covers it completely. Partial cover is not enough.
bool clip_drawn_selected(const model::EditState& edit, const model::Clip& clip, bool track_selected) {
    if (std::find(edit.selected_clips.begin(), edit.selected_clips.end(), clip.id) != edit.selected_clips.end()) return true;
    const model::Range& sel = edit.selection;
    return track_selected && sel.start < sel.end && sel.start <= clip.start && clip.end() <= sel.end;
}

// Ranges are half-open, so a click at sample 2000 misses a clip from 1000 to 2000. A time
// selection under the pointer wins over the clip there, and it is returned whole even where the
// take has no clip.
std::optional<std::pair<std::int64_t, std::int64_t>> take_promote_range(const model::EditState& edit,
                                                                        const model::Playlist& take, std::int64_t p) {
    const model::Range& sel = edit.selection;
    if (sel.start < sel.end && sel.start <= p && p < sel.end) return std::pair{sel.start, sel.end};
    for (const model::Clip& c : take.clips)
        if (c.start <= p && p < c.end()) return std::pair{c.start, c.end()};
    return std::nullopt;
}

// R is the whole row, including the take and automation lanes, and T gives the horizontal extent
// of the timeline. An id that is not in the session draws nothing.
void draw_track_row(const EditBody& body, std::uint64_t id, const UiRect& R, const UiRect& T) {
    const FrameContext& frame = body.frame;
    CommandSink& sink = body.sink;
    // Look-up.
    const model::Session& s = *frame.session;
    const model::Track* found = s.track_by_id(id);
    if (!found) return;
    const model::Track& track = *found;
    const model::EditState& e = s.edit;
    const bool light = frame.light;
    ImDrawList* dl = ImGui::GetWindowDrawList();

    // Header cells.
    draw_header_cells(frame, sink, track, R);

    // Measures.
    const float H = main_lane_height(track, frame.ui.qel_header_mode);
    const float A = automation_lane_reserve(track, frame.ui);
    const UiRect M{T.x0, R.y0, T.x1, R.y0 + H};
    const bool selected = std::find(e.selected_tracks.begin(), e.selected_tracks.end(), id) != e.selected_tracks.end();
    const EditMapping map = EditMapping::of(s, T);
    const auto [lo, hi] = visible_span(e.zoom, T.x1 - T.x0);
    // Empty when the view is not an automation parameter. It decides whether the curve is drawn,
    // and clips are told about it so they can be painted accordingly.
    const std::optional<model::AutoParam> auto_view = model::AutoParam::parse(track.view);

    // Separator and header.
    pixel_row_line(*dl, R.x0, T.x1, R.y1 + 0.5f, detail::light_or_dark(light, rgb(190, 193, 200), rgb(22, 22, 22)));
    // The header spans the row less the automation reserve, so its height edge sits above that
    // lane, not at the bottom of the row.
    draw_track_header(body, track, UiRect{R.x0, R.y0, R.x0 + 276.0f, R.y1 - A}, selected);

    // The lane, clipped to M.
    dl->PushClipRect(ImVec2(M.x0, M.y0), ImVec2(M.x1, M.y1), true);
    dl->AddRectFilled(ImVec2(M.x0, M.y0), ImVec2(M.x1, M.y1), selected ? rgb(76, 76, 76) : rgb(29, 29, 29));

    // Bar and grid lines.
    grid_lines(dl, s, model::GridValue::note(model::NoteValue::Bar, false, false), map, lo, hi, M, 6.0f, 600,
               detail::light_or_dark(light, rgb(185, 189, 197), rgb(54, 54, 54)));
    if (e.grid_lines) grid_lines(dl, s, e.grid, map, lo, hi, M, 7.0f, 2000, detail::light_or_dark(light, rgb(210, 213, 219), rgb(44, 44, 44)));

    // Clips of the active playlist that overlap the span, in order.
    const model::Playlist* active = track.active();
    const ClipViewFlags clip_flags = ClipViewFlags::of(e);
    // Also used to rebuild the paint of an earlier clip for its fades. The right edge is at least
    // 1 px from the left, so a very short clip remains visible when zoomed out.
    const auto paint = [&](const model::Clip& c) {
        const float x0 = map.x(c.start);
        return ClipPaint{s,  track, c, clip_flags, M, T, x0, std::max(map.x(c.end()), x0 + 1.0f),
                         clip_drawn_selected(e, c, selected), auto_view.has_value(), body.state.waveform};
    };
    // The clip drawn so far that reaches furthest: its fade-out under the
    // next clip is drawn again over that clip's body.
    const model::Clip* reaching = nullptr;
    if (active)
        // The clips before the first that reaches into the span end before it.
        for (const model::Clip& c : std::span(active->clips).subspan(first_clip_reaching(frame, track, lo))) {
            if (c.start >= hi) break;  // sorted by start: the rest lie beyond the span
            // Still needed after the skip above: behind the first clip that reaches into the span,
            // a shorter one may end before it.
            if (c.end() <= lo) continue;
            const ClipPaint drawn = paint(c);
            draw_clip(dl, drawn);
            // Must follow draw_clip, or the new body would cover the fade again. It starts at the
            // new clip's left edge, where the overlap begins.
            if (reaching && reaching->end() > c.start) draw_fades_over(dl, paint(*reaching), drawn.x0);
            // Comparing ends rather than taking the previous clip matters for nested clips. With A
            // 0 to 1000, B 200 to 400 and C from 600, A is still the one reaching under C.
            if (!reaching || c.end() > reaching->end()) reaching = &c;
        }

    // Video.
    if (frame.video_frames && frame.textures)
        video_lane(*frame.video_frames, *frame.textures, *dl, s, track, T.x0, UiRect{M.x0, M.y0, M.x1, M.y1});

    // The automation view's curve.
    if (auto_view)
        paint_automation_lane(dl, s, track, *auto_view, T.x0, M, detail::light_or_dark(light, rgb(40, 42, 48), rgb(240, 240, 240)), light);
    dl->PopClipRect();

    // The lane's pointer handling, over what it drew.
    row_lane_interaction(body, track, M, T);

    // The automation lane.
    if (A == 96.0f)
        draw_track_lanes(body, track, UiRect{R.x0, R.y1 - 96.0f, R.x0 + 276.0f, R.y1}, UiRect{T.x0, R.y1 - 95.0f, T.x1, R.y1});

    // Time-selection tint.
    if (selected && e.selection.start < e.selection.end && e.selected_clips.empty()) {
        // The lane's clip rectangle is already popped, so the tint is limited to the timeline by
        // hand; a selection entirely off screen leaves xb at or below xa and draws nothing.
        const float xa = std::max(map.x(e.selection.start), T.x0), xb = std::min(map.x(e.selection.end), T.x1);
        if (xb > xa)
            dl->AddRectFilled(ImVec2(xa, M.y0), ImVec2(xb, M.y1),
                              light ? from_premultiplied(100, 145, 205, 90) : from_premultiplied(30, 62, 104, 110));
    }

    // Take lanes.
    if (track.view == "playlists") take_lanes(frame, sink, track, R, T, H, map);
}

}  // namespace wavelark::desktop_ui
