// The Edit window's frame: the regions, the rows, wheel and zoom, the empty
// area, the cursors, following the playhead, the gesture overlays and the
// two scroll bars, in the order they paint.

#include <algorithm>
#include <cmath>
#include <utility>

#include <imgui.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/dock_command.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/edit_gestures.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"
#include "wavelark/desktop_ui/qel_editor.hpp"
#include "wavelark/desktop_ui/session_facts.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"
#include "shared_helpers.hpp"
#include "wavelark/desktop_ui/pixel_lines.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::desktop_ui {

namespace {


void fill(ImDrawList* dl, float x0, float y0, float x1, float y1, PackedColor c, float rounding = 0.0f) {
    dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), c, rounding);
}

void vline(ImDrawList* dl, float x, float y0, float y1, PackedColor c, float width = 1.0f) {
    // The default width goes to pixel_column_line; the playhead's 1.5 and the trim line's 2.0 go
    // to AddLine. Comparing exactly works because the widths are literals.
    if (width == 1.0f) pixel_column_line(*dl, x, y0, y1, c);
    else dl->AddLine(ImVec2(x, y0), ImVec2(x, y1), c, width);
}

// The insertion point and track selection the blink was last started for, and the time it started.
// It outlives the frame in a toolkit record, so a change in either can be noticed and restart the
// blink.
struct BlinkMemory {
    std::int64_t at = 0;
    std::vector<std::uint64_t> tracks;
    double changed = 0.0;
};

// A press-and-drag area over a rectangle (nothing for an empty one).
bool area_button(const char* id, float x0, float y0, float x1, float y1) {
    ImGui::SetCursorScreenPos(ImVec2(x0, y0));
    // Each side is at least 1 pixel because ImGui asserts on a zero-sized button. The button
    // becomes ImGui's last item, which the scroll bars' IsItemActive tests refer to, so no other
    // item may come between.
    return ImGui::InvisibleButton(id, ImVec2(std::max(x1 - x0, 1.0f), std::max(y1 - y0, 1.0f)));
}

// Looks the clip up in an index of the active playlists, rebuilt when the session revision
// changes, so a drag of many clips does not walk the session for each one. The pointer leads into
// that index and lasts only until the next rebuild.
const EditLayout::ClipPlace* find_clip(EditLayout& layout, const FrameContext& frame, std::uint64_t clip) {
    if (layout.clip_index_revision != frame.revision || layout.clip_index.empty()) {
        layout.clip_index.clear();
        // If an id occurs twice, try_emplace keeps the first place found. The last field is the
        // combined lock: a time-locked clip counts as locked even without an edit lock.
        for (const model::Track& t : frame.session->tracks)
            if (const model::Playlist* p = t.active())
                for (const model::Clip& c : p->clips)
                    layout.clip_index.try_emplace(
                        c.id, EditLayout::ClipPlace{t.id, c.start, c.length, std::holds_alternative<model::MidiContent>(c.content),
                                                    c.time_locked, c.edit_locked || c.time_locked});
        layout.clip_index_revision = frame.revision;
    }
    const auto it = layout.clip_index.find(clip);
    return it == layout.clip_index.end() ? nullptr : &it->second;
}

// Searches the rows draw_rows laid out, including those scrolled out of view. Null means the track
// has no row, for example because it is hidden.
const TrackRow* find_row(const EditLayout& layout, std::uint64_t track) {
    for (const TrackRow& r : layout.rows)
        if (r.track == track) return &r;
    return nullptr;
}

// Must run after draw_rows, since the outlines and lines take their vertical place from this
// frame's rows. Gesture kinds without a branch below draw nothing here.
void draw_overlays(const FrameContext& frame, EditWindowState& state, const EditMapping& map, ImDrawList* dl) {
    if (!state.gesture) return;
    EditLayout& layout = state.layout;
    const PackedColor white = rgb(255, 255, 255);
    // The row is null whenever the clip is, and also when the clip's track has no row, so callers
    // test both.
    const auto clip_row = [&](std::uint64_t clip) -> std::pair<const EditLayout::ClipPlace*, const TrackRow*> {
        const EditLayout::ClipPlace* c = find_clip(layout, frame, clip);
        return {c, c ? find_row(layout, c->track) : nullptr};
    };
    std::visit(
        [&](const auto& g) {
            using G = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<G, gesture::MoveClips>) {
                const TrackRow* target = find_row(layout, g.target_track);
                // Leaves only the visitor; without a row for the target track no outline is drawn,
                // not even for clips staying on other tracks.
                if (!target) return;
                // Red over a track that would not play the clips: letting go there moves nothing.
                const PackedColor line = g.refused ? error_colour(frame.light) : white;
                // Each clip where the release puts it, at the length it will have
                // there: clips of several tracks keep their tracks unless copied;
                // copies of the source track's clips go to the target.
                std::vector<DraggedClip> dragged;
                // Ids that are no longer in an active playlist drop out here, so the list can be
                // shorter than the gesture's.
                dragged.reserve(g.clips.size());
                for (std::uint64_t id : g.clips)
                    if (const EditLayout::ClipPlace* c = find_clip(layout, frame, id))
                        dragged.push_back({id, c->track, c->start, c->length, c->midi, c->time_locked, c->locked});
                for (const DragLanding& at : drag_landings(g, *frame.session, dragged)) {
                    const TrackRow* row = at.track == g.target_track ? target : find_row(layout, at.track);
                    if (!row) continue;
                    // Inset so that the 2-pixel outline stays within the row and between the
                    // landing's start and end.
                    dl->AddRect(ImVec2(map.x(at.start) + 1.0f, row->rect.y0 + 2.0f),
                                ImVec2(map.x(at.end) - 1.0f, row->rect.y1 - 2.0f), line, 2.0f, 0, 2.0f);
                }
            } else if constexpr (std::is_same_v<G, gesture::TrimStart> || std::is_same_v<G, gesture::TrimEnd>) {
                const auto [c, row] = clip_row(g.clip);
                // Drawn at the gesture's position, not at the clip's stored edge, which the trim
                // has not changed yet.
                if (c && row) vline(dl, map.x(g.at), row->rect.y0, row->rect.y1, white, 2.0f);
            } else if constexpr (std::is_same_v<G, gesture::Fade>) {
                const auto [c, row] = clip_row(g.clip);
                if (!c || !row) return;
                const float top = row->rect.y0 + 2.0f, bottom = row->rect.y1 - 2.0f;
                // A fade-in rises from the clip's start to the dragged point, a fade-out falls
                // from that point to the clip's end. The end is a saturating sum, so a clip
                // reaching past the int64 range does not wrap to the left.
                if (g.fade_in)
                    dl->AddLine(ImVec2(map.x(c->start), bottom), ImVec2(map.x(g.at), top), white, 2.0f);
                else
                    dl->AddLine(ImVec2(map.x(g.at), top), ImVec2(map.x(base::sat_add(c->start, c->length)), bottom), white,
                                2.0f);
            }
        },
        *state.gesture);
}

void scroll_by_pixels(const FrameContext& frame, EditLayout& layout, CommandSink& sink, double px) {
    // Read from the live session and not from frame.session, because zoom_and_wheel may have sent
    // view.zoom_by just before in the same frame.
    const model::ZoomState& zoom = frame.live.session()->edit.zoom;
    const EditMapping map{0.0f, zoom.scroll, zoom.samples_per_px};
    // The remainder lives in the layout, so it lasts from one call to the next. No command goes
    // out when scroll_target gives no position.
    if (const auto to = scroll_target(zoom.scroll, map.spp(), px, layout.scroll_remainder))
        (void)sink.run_engine("view.scroll", Json{{"to", *to}});
}

void insertion_cursor(const FrameContext& frame, EditLayout& layout, const EditMapping& map, ImDrawList* dl) {
    const model::EditState& e = frame.session->edit;
    const DockWidgetId key = ImGui::GetID("insertion_blink");
    BlinkMemory memory;
    if (const std::any* slot = toolkit_record(ImGui::GetCurrentContext(), key, "insertion_blink"))
        if (const auto* m = std::any_cast<BlinkMemory>(slot)) memory = *m;
    // Needed besides the comparison below: with the insertion point at 0 and no tracks selected,
    // the default memory would match and the blink would be timed from 0 instead of from now.
    const bool fresh = !toolkit_record(ImGui::GetCurrentContext(), key, "insertion_blink");
    if (fresh || memory.at != e.selection.start || memory.tracks != e.selected_tracks) {
        memory = BlinkMemory{e.selection.start, e.selected_tracks, frame.input.time};
        set_toolkit_record(ImGui::GetCurrentContext(), key, "insertion_blink", memory);
    }
    const auto [shown, next] = insertion_blink(frame.input.time - memory.changed);
    // Set before the early return, so the hidden half of the blink also asks for the repaint that
    // brings the cursor back.
    layout.repaint_after = next;
    if (!shown) return;
    const float x = map.x(e.selection.start);
    const PackedColor c = detail::light_or_dark(frame.light, rgb(35, 36, 40), rgb(230, 230, 230));
    // One line for each selected track that has a row. The top is held at the timeline's edge so
    // that a partly scrolled row does not draw over the rulers.
    for (std::uint64_t id : e.selected_tracks)
        if (const TrackRow* row = find_row(layout, id))
            vline(dl, x, std::max(row->rect.y0, layout.timeline.y0), row->rect.y1, c);
}

}  // namespace

// The window works on its own copy of the gesture: taken from the frame here, and passed back by
// hand_edit_gesture if it was changed. Clearing the flag means only changes made after this point
// count.
void take_frame_gesture(const FrameContext& frame, EditWindowState& state) {
    if (frame.gesture) state.gesture = *frame.gesture;
    else state.gesture.reset();
    state.gesture_changed = false;
}

void hand_edit_gesture(EditWindowState& state) {
    // Reading the flag also clears it, so a second call does nothing. When nothing changed,
    // frame_gesture keeps its value.
    if (!std::exchange(state.gesture_changed, false)) return;
    state.frame_gesture = std::move(state.gesture);
    // A moved-from optional still holds a value, so it has to be emptied explicitly.
    state.gesture.reset();
}

void draw_edit_window(const FrameContext& frame, EditWindowState& state, CommandSink& sink) {
    // Comes before any drawing, which reads state.gesture; otherwise the overlays would show the
    // previous frame's gesture.
    take_frame_gesture(frame, state);
    const UiRect panel = state.panel;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // At most 40 pixels, and never more than half of a low panel: a height of 200 leaves 160 for
    // the body, a height of 60 leaves 30.
    const float strip = std::min(panel.height() * 0.5f, 40.0f);
    const UiRect body{panel.x0, panel.y0, panel.x1, panel.y1 - strip};
    // The transport strip below is the dock's (it reads the whole interface state).
    if (frame.waveform_active) {
        fill(dl, body.x0, body.y0, body.x1, body.y1, detail::light_or_dark(frame.light, rgb(238, 239, 242), rgb(35, 35, 35)));
        ImGui::SetCursorScreenPos(ImVec2(body.x0 + 8.0f, body.y0 + 8.0f));
        ImGui::TextUnformatted(translate("Waveform").c_str());
        return;
    }
    const auto [min_w, min_h] = edit_minimum_size(*frame.session, frame.ui);
    // The overload below draws into the rectangle that dock_panel_body passes in, which need not
    // equal body.
    dock_panel_body(body, min_w, min_h, [&](UiRect r) { draw_edit_window(frame, state, sink, r); });
}

namespace {

// Zoom and wheel, over the timeline on this window's own layer only.
void zoom_and_wheel(const FrameContext& frame, EditLayout& layout, CommandSink& sink, ImDrawList* dl,
                    const UiRect& tl) {
    const float W = tl.x1 - tl.x0;
    const float V = tl.y1 - tl.y0;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const ImVec2 clip_min = dl->GetClipRectMin(), clip_max = dl->GetClipRectMax();
    // The pointer must be in the part of the timeline that the clip rectangle leaves visible. The
    // hover test alone would also accept the track headers and rulers, and the rectangle alone
    // would accept a point covered by another window.
    const bool over = ImGui::IsMousePosValid(&mouse) && W > 0.0f && V > 0.0f && mouse.x >= std::max(tl.x0, clip_min.x) &&
                      mouse.x < std::min(tl.x1, clip_max.x) && mouse.y >= std::max(tl.y0, clip_min.y) &&
                      mouse.y < std::min(tl.y1, clip_max.y) && ImGui::IsWindowHovered();
    if (!over) return;
    const FrameInput& in = frame.input;
    // The delta is a factor, so 1 means no zoom. The x sent along is in pixels from the timeline's
    // left edge, not in screen coordinates.
    if (in.zoom_delta != 1.0f) {
        const float x = std::clamp(mouse.x - tl.x0, 0.0f, W);
        (void)sink.run_engine("view.zoom_by",
                      Json{{"factor", base::finite_or_null(in.zoom_delta)}, {"x", base::finite_or_null(x)}});
    }
    if (in.scroll_dx != 0.0f || in.scroll_dy != 0.0f) {
        // One axis is chosen for each wheel step and the other delta is dropped, so a slightly
        // slanted swipe does not drift sideways. The totals in the layout carry over between
        // frames.
        if (!scroll_axis_horizontal(layout.scroll_axis_totals, in.scroll_continuing, in.scroll_dx, in.scroll_dy)) {
            // Vertical scroll belongs to this window and changes at once, while horizontal scroll
            // is session state and goes through the engine. The limit uses the content height from
            // the previous frame, as draw_rows has not run yet.
            if (in.scroll_dy != 0.0f)
                layout.scroll_y =
                    std::min(std::max(0.0f, layout.scroll_y - in.scroll_dy), max_scroll_y(layout.content_h, V));
        } else if (in.scroll_dx != 0.0f) {
            // Negated to match the vertical case, where a positive delta also lowers the offset.
            scroll_by_pixels(frame, layout, sink, -in.scroll_dx);
        }
    }
}

// The parts above the rows: the overview strip, the marker row, the time
// ruler and the header-mode bar, and the rulers that are shown.
void draw_above_rows(const FrameContext& frame, EditLayout& layout, CommandSink& sink, const UiRect& area,
                     const UiRect& tl, const std::vector<std::string>& rulers) {
    const model::Session& s = *frame.session;
    // Bands from the top: 36 pixels of overview, 16 of markers and 24 of time ruler, which ends at
    // 76. The header-mode bar fills the header column beside the last two, and optional rulers
    // take what is left down to tl.y0.
    const float L = area.x0, T = area.y0, R = area.x1;
    // The content end walks every clip: the frame's facts keep it per revision.
    layout.content_end = content_end(frame);
    draw_overview(s, frame.shown_position, sink, UiRect{L, T, R, T + 36.0f}, tl, layout.content_end, layout.overview,
                  frame.revision);
    qel_editor::marker_row(frame, sink, UiRect{tl.x0, T + 36.0f, tl.x1, T + 52.0f}, tl);
    qel_editor::time_ruler(frame, sink, UiRect{tl.x0, T + 52.0f, tl.x1, T + 76.0f}, tl);
    draw_header_mode_bar(frame, sink, UiRect{L, T + 36.0f, tl.x0, T + 76.0f});
    // The list has to be the one ruler_area_height measured, or the rulers would not fit the space
    // above tl.y0.
    if (!rulers.empty()) draw_edit_rulers(frame, sink, UiRect{L, T + 76.0f, R, tl.y0}, tl, rulers);
}

// Every shown track gets a row, only those reaching the timeline draw. The
// bottom of the last row.
float draw_rows(const EditBody& body, ImDrawList* dl, float left, const UiRect& tl) {
    const FrameContext& frame = body.frame;
    EditLayout& layout = body.state.layout;
    // Refilled each frame; the insertion cursor and the gesture overlays look their rows up here
    // later.
    layout.rows.clear();
    float y = tl.y0 - layout.scroll_y;
    float content = 0.0f;
    // Each row is followed by a 1-pixel gap. With tl.y0 at 100, no scroll and heights 40 and 60,
    // the rows span 100 to 140 and 141 to 201, the returned bottom is 202 and the content height
    // 102.
    for (const auto& [track, h] : track_row_heights(*frame.session, frame.ui)) {
        const UiRect row{left, y, tl.x1, y + h};
        layout.rows.push_back({track, row});
        y += h + 1.0f;
        content += h + 1.0f;
    }
    // The vertical scroll bar uses this later in the frame, the wheel in the next one.
    layout.content_h = content;
    // A second pass, so that every row is already listed when the first one paints. The painter
    // receives the same state and must not alter layout.rows while this loop walks it.
    for (const TrackRow& r : layout.rows) {
        if (r.rect.y1 < tl.y0 || r.rect.y0 > tl.y1) continue;
        // The row's painter keeps the track area's clip: its separator lies in the gap below it.
        dl->PushClipRect(ImVec2(r.rect.x0, tl.y0), ImVec2(r.rect.x1, tl.y1), true);
        draw_track_row(body, r.track, r.rect, tl);
        dl->PopClipRect();
    }
    return y;
}

// The empty area below the last row: a click selects nothing, a secondary
// click opens the track area's menu.
void empty_area(const FrameContext& frame, CommandSink& sink, float left, float rows_end, const UiRect& tl) {
    const model::EditState& e = frame.session->edit;
    // Rows scrolled far up can end above the timeline, so the area starts no higher than its top
    // edge.
    const float empty_top = std::max(rows_end, tl.y0);
    // With 4 pixels or less left there is neither a button nor a menu. The negated form also turns
    // away NaN.
    if (!(tl.y1 - empty_top > 4.0f)) return;
    if (area_button("empty", left, empty_top, tl.x1, tl.y1)) (void)sink.run("edit.select_none", Json::object());
    (void)context_menu(sink, e.selection.start < e.selection.end ? "Time Selection" : "Track Area");
}

void draw_marker_lines(const model::Session& s, const EditMapping& map, ImDrawList* dl, const UiRect& tl) {
    if (!s.edit.has_flag("view.marker.ruler_lines")) return;
    for (const model::MemoryLocation& m : s.markers) {
        const float x = map.x(m.start);
        // Markers on or beyond the side edges are left out, which keeps lines off the headers and
        // the scroll bar.
        if (!(x > tl.x0 && x < tl.x1)) continue;
        // Colours are premultiplied, so the channels are scaled by the same 0.4 that the alpha of
        // 102 out of 255 stands for.
        const PackedColor c = m.color ? from_premultiplied(premultiply((*m.color)[0], 0.4f), premultiply((*m.color)[1], 0.4f),
                                                           premultiply((*m.color)[2], 0.4f), 102)
                                      : from_premultiplied(64, 55, 18, 70);
        vline(dl, x, tl.y0, tl.y1, c);
    }
}

// The time selection's marks, or the blinking insertion cursor; and the
// stopped position.
void draw_selection_marks(const FrameContext& frame, EditLayout& layout, const EditMapping& map, ImDrawList* dl,
                          float top, const UiRect& tl) {
    const model::EditState& e = frame.session->edit;
    // Equal ends mean there is only an insertion point, so the blinking cursor takes the place of
    // the two marks.
    if (e.selection.start < e.selection.end) {
        const PackedColor c = detail::light_or_dark(frame.light, rgb(62, 116, 180), rgb(45, 140, 235));
        // Both marks point down and lie 38 to 45 pixels below the top, inside the marker row.
        for (std::int64_t at : {e.selection.start, e.selection.end}) {
            const float x = map.x(at);
            dl->AddTriangleFilled(ImVec2(x - 5.0f, top + 38.0f), ImVec2(x + 5.0f, top + 38.0f), ImVec2(x, top + 45.0f), c);
        }
    } else if (!frame.playing) {
        // Reached only when stopped and without a time selection; in other cases repaint_after
        // stays empty and the blink asks for no repaint.
        insertion_cursor(frame, layout, map, dl);
    }
    // Marks the selection's start when stopped, also while a time selection is shown.
    if (!frame.playing) {
        const float x = map.x(e.selection.start);
        if (tl.x0 <= x && x <= tl.x1) vline(dl, x, tl.y0, tl.y1, rgb(214, 30, 30));
    }
}

// The playhead while playing; where the view follows it to, if anywhere.
std::optional<std::int64_t> draw_playhead(const FrameContext& frame, EditLayout& layout, const EditMapping& map,
                                          ImDrawList* dl, float top, const UiRect& tl) {
    if (!frame.playing) return std::nullopt;
    const std::int64_t p = frame.transport_position;
    const float x = map.x(p);
    vline(dl, x, top + 36.0f, tl.y1, detail::light_or_dark(frame.light, rgb(210, 48, 42), rgb(232, 60, 50)), 1.5f);
    // Only works out the target; the caller sends the scroll. This frame is still painted with the
    // mapping it began with.
    return follow_step(layout, map.origin, p, tl.x0 <= x && x <= tl.x1, follow_mode(frame.session->edit.scrolling));
}

PackedColor scroll_bar_colour(bool light) { return detail::light_or_dark(light, rgb(248, 249, 251), rgb(35, 35, 35)); }
PackedColor scroll_thumb_colour(bool light) { return detail::light_or_dark(light, rgb(210, 213, 219), rgb(62, 62, 62)); }

void horizontal_scroll_bar(const FrameContext& frame, EditLayout& layout, CommandSink& sink, const EditMapping& map,
                           ImDrawList* dl, float bottom, const UiRect& tl) {
    const model::Session& s = *frame.session;
    const float W = tl.x1 - tl.x0;
    fill(dl, tl.x0, tl.y1, tl.x1, bottom, scroll_bar_colour(frame.light));
    // Depends on the content end that draw_above_rows stored earlier in the frame.
    const auto [hx0, hx1] = hscroll_thumb(s, tl, layout.content_end);
    fill(dl, hx0, bottom - 11.0f, hx1, bottom - 3.0f, scroll_thumb_colour(frame.light), 3.0f);
    // The whole bar can be grabbed, not just the thumb. Dragging works by mouse movement, so
    // pressing beside the thumb does not make the view jump.
    area_button("hscroll", tl.x0, tl.y1, tl.x1, bottom);
    if (ImGui::IsItemActive() && W > 0.0f) {
        const float dx = ImGui::GetIO().MouseDelta.x;
        // The drag's share of the bar is taken of the extent in samples, then turned into timeline
        // pixels. With an extent of 960000, a width of 800, 600 samples per pixel and a drag of 8,
        // that is 9600 samples or 16 pixels.
        if (dx != 0.0f)
            scroll_by_pixels(frame, layout, sink, hscroll_extent(s, tl, layout.content_end) * (dx / W) / map.spp());
    }
}

void vertical_scroll_bar(const FrameContext& frame, EditLayout& layout, ImDrawList* dl, float right,
                         const UiRect& tl) {
    const float V = tl.y1 - tl.y0;
    fill(dl, tl.x1, tl.y0, right, tl.y1, scroll_bar_colour(frame.light));
    // When all rows fit, the bar stays an empty strip without thumb or drag area.
    if (!(V < layout.content_h)) return;
    // The thumb's share of the bar is the visible share of the content: 300 visible of 900 gives
    // 100 pixels. The floor of 20 keeps it large enough to grab in long sessions.
    const float h = std::max(V * V / layout.content_h, 20.0f);
    const float ty = tl.y0 + layout.scroll_y / layout.content_h * V;
    fill(dl, tl.x1 + 2.0f, ty, right - 2.0f, ty + h, scroll_thumb_colour(frame.light), 3.0f);
    area_button("vscroll", tl.x1, tl.y0, right, tl.y1);
    if (ImGui::IsItemActive()) {
        // The reverse of the thumb's placement: with 300 visible of 900, moving 10 pixels scrolls
        // the rows by 30, so the thumb keeps up with the pointer.
        const float dy = ImGui::GetIO().MouseDelta.y;
        if (dy != 0.0f)
            layout.scroll_y =
                std::min(std::max(0.0f, layout.scroll_y + dy * layout.content_h / V), max_scroll_y(layout.content_h, V));
    }
}

}  // namespace

void draw_edit_window(const FrameContext& frame, EditWindowState& state, CommandSink& sink, UiRect area) {
    const model::Session& s = *frame.session;
    EditLayout& layout = state.layout;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Cleared first, so a repaint time from an earlier frame does not linger once the cursor stops
    // blinking.
    layout.repaint_after.reset();
    fill(dl, area.x0, area.y0, area.x1, area.y1, detail::light_or_dark(frame.light, rgb(238, 239, 242), rgb(35, 35, 35)));

    // The timeline's rectangle and mapping.
    const std::vector<std::string> rulers = visible_rulers(s, frame.ui);
    // What the headers, rulers, vertical bar and the 14-pixel horizontal bar leave over.
    // Everything below places itself by this rectangle.
    const UiRect tl{area.x0 + track_header_width(s), area.y0 + ruler_area_height(rulers), area.x1 - edit_scroll_bar_width,
                    area.y1 - 14.0f};
    layout.timeline = tl;
    // Built once from the frame's session and shared by all painters, so lines and overlays agree
    // even if a zoom or scroll command is sent while drawing.
    const EditMapping map = EditMapping::of(s, tl);

    // Runs before the rows are laid out, so a vertical wheel step already shows in this frame.
    zoom_and_wheel(frame, layout, sink, dl, tl);
    draw_above_rows(frame, layout, sink, area, tl, rulers);
    const float rows_end = draw_rows(EditBody{frame, state, sink}, dl, area.x0, tl);
    empty_area(frame, sink, area.x0, rows_end, tl);
    draw_marker_lines(s, map, dl, tl);
    draw_selection_marks(frame, layout, map, dl, area.y0, tl);
    const std::optional<std::int64_t> follow_to = draw_playhead(frame, layout, map, dl, area.y0, tl);
    // Overlays of the gesture in progress.
    draw_overlays(frame, state, map, dl);
    // Sent before the horizontal bar, whose drag starts from the live scroll position.
    if (follow_to) (void)sink.run_engine("view.scroll", Json{{"to", *follow_to}});
    horizontal_scroll_bar(frame, layout, sink, map, dl, area.y1, tl);
    vertical_scroll_bar(frame, layout, dl, area.x1, tl);
}

}  // namespace wavelark::desktop_ui
