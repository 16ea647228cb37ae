// The pointer on one track lane of the Edit window: the cursor by tool, the
// hit tests of the fade handles and the clip gain controls, the drag starts
// that fill the gesture record, and the clicks that run commands at once.

#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/automation_write.hpp"
#include "wavelark/desktop_ui/edit_gestures.hpp"
#include "wavelark/desktop_ui/edit_cursors.hpp"
#include "wavelark/desktop_ui/edit_rows.hpp"
#include "wavelark/desktop_ui/keyboard_set.hpp"
#include "wavelark/desktop_ui/editor_controls.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"
#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/engine/queries.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::desktop_ui {

namespace {

// These are the two modes in which `edit_snap` moves a position; in the others it passes through
// unchanged.
bool grid_mode(const model::EditState& e) {
    return e.edit_mode == model::EditMode::Grid || e.edit_mode == model::EditMode::GridRelative;
}

bool contains(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// All four edges count as inside, so boxes that touch or overlap can both hold a point, and the
// order of the tests in the caller decides.
bool in_box(ImVec2 p, float x0, float y0, float x1, float y1) { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }

// A press and drag of the lane's widget that began this frame: the drag's
// first frame is remembered in the toolkit's storage under the lane's id.
bool drag_began(ImGuiID id, bool active, int button) {
    // The flag outlives the frame. Each call rewrites it, so a call with the lane idle, or with a
    // new press still under the threshold, arms it for the next drag.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImHashStr("drag", 0, id);
    // The threshold test looks only at the distance since the last press, not at whether the
    // button is down, so `active` has to gate it.
    const bool dragging = active && ImGui::IsMouseDragPastThreshold(button);
    const bool before = storage->GetBool(key, false);
    storage->SetBool(key, dragging);
    return dragging && !before;
}

enum class Tool { Zoom, Trim, Selector, Grabber, Scrubber, Pencil };

Tool tool_of(model::Tool t) {
    switch (t) {
        case model::Tool::Zoom: return Tool::Zoom;
        case model::Tool::Trim: return Tool::Trim;
        case model::Tool::Selector: return Tool::Selector;
        case model::Tool::Grabber: return Tool::Grabber;
        case model::Tool::Scrubber: return Tool::Scrubber;
        case model::Tool::Pencil: return Tool::Pencil;
        // Smart starts out as the Selector, which is what it stays over an empty part of the lane;
        // `effective_tool` refines it over a clip.
        case model::Tool::Smart: return Tool::Selector;
    }
    return Tool::Selector;
}

// Holds the clip by value, so it does not depend on a pointer into the playlist.
struct FadeTarget {
    model::Clip clip;
    bool fade_in = true;
};

}  // namespace

// ---- shared rules ------------------------------------------------------------------------

std::string command_key(const model::AutoParam& param) {
    // Slots 0 to 25 become "a" to "z"; from 26 on the number itself is written, so slot 26 gives
    // "26".
    const auto slot = [](std::uint8_t s) {
        return s < 26 ? std::string(1, static_cast<char>('a' + s)) : std::to_string(s);
    };
    // There is no catch-all overload, so a new kind of parameter does not compile until it gets a
    // key here. The struct borrows the lambda above and must not leave this function.
    struct Visit {
        decltype(slot)& letter;
        std::string operator()(const model::AutoParam::Volume&) const { return "volume"; }
        // Index 0 is "pan" and every other index is "pan2".
        std::string operator()(const model::AutoParam::Pan& p) const { return p.index == 0 ? "pan" : "pan2"; }
        std::string operator()(const model::AutoParam::Mute&) const { return "mute"; }
        std::string operator()(const model::AutoParam::SendLevel& s) const { return "send_" + letter(s.slot) + "_level"; }
        std::string operator()(const model::AutoParam::SendPan& s) const { return "send_" + letter(s.slot) + "_pan"; }
        std::string operator()(const model::AutoParam::SendMute& s) const { return "send_" + letter(s.slot) + "_mute"; }
        // Slot 1 with the parameter "mix" gives "plugin:b:mix".
        std::string operator()(const model::AutoParam::Plugin& p) const { return "plugin:" + letter(p.slot) + ":" + p.param; }
    };
    return std::visit(Visit{slot}, param.value);
}

// Clips are half open and the later start wins an overlap: with clips 100 to 200 and 150 to 250,
// position 160 gives the second, 200 still the second and 250 none. The pointer leads into the
// track's playlist and is good only as long as that is.
const model::Clip* clip_at_position(const model::Track& track, std::int64_t at) {
    const model::Playlist* pl = track.active();
    if (!pl) return nullptr;
    const model::Clip* found = nullptr;
    for (const model::Clip& c : pl->clips) {
        // The early stop relies on the playlist's order; in an unsorted list it would miss clips
        // that come later.
        if (c.start > at) break;  // sorted by start
        if (at < c.end()) found = &c;
    }
    return found;
}

// Falls back to 0 to 1 whenever the lookup fails: another kind of parameter, a slot past the end
// or empty, a plug-in that is not built in, or a parameter name the plug-in does not have.
std::pair<float, float> plugin_param_range(std::span<const std::optional<model::Insert>> inserts,
                                           const model::AutoParam& param) {
    const auto* p = std::get_if<model::AutoParam::Plugin>(&param.value);
    if (!p || p->slot >= inserts.size() || !inserts[p->slot]) return {0.0f, 1.0f};
    for (const dsp::PluginInfo& info : dsp::builtin_catalogue()) {
        if (info.id != inserts[p->slot]->plugin) continue;
        if (const dsp::ParamInfo* pi = info.param(p->param)) return {pi->min, pi->max};
        break;
    }
    return {0.0f, 1.0f};
}

// The lower and upper ends of the lane, in the parameter's own unit: dB for levels, -1 to 1 for
// pans, 0 to 1 for mutes. `lane_click` interpolates between them.
std::pair<float, float> pencil_range(const model::Track& track, const model::AutoParam& param) {
    using P = model::AutoParam;
    if (std::holds_alternative<P::Volume>(param.value) || std::holds_alternative<P::SendLevel>(param.value))
        return {-60.0f, 12.0f};
    if (std::holds_alternative<P::Pan>(param.value) || std::holds_alternative<P::SendPan>(param.value)) return {-1.0f, 1.0f};
    if (std::holds_alternative<P::Mute>(param.value) || std::holds_alternative<P::SendMute>(param.value)) return {0.0f, 1.0f};
    return plugin_param_range(track.mixer.inserts, param);
}

std::int64_t edit_snap(const model::Session& s, std::int64_t at) {
    if (!grid_mode(s.edit)) return at;
    return s.edit.grid.snap(at, s.sample_rate, s.tempo, s.frame_rate);
}

// Gives the nearest row even when the pointer lies in a gap or outside the timeline, and null only
// when there are no rows. The pointer is into `layout.rows`, so rebuilding the rows invalidates
// it.
const TrackRow* hovered_row(const EditLayout& layout, float y) {
    // `std::clamp` needs its lower bound not above its upper one; the inner `max` keeps that true
    // for a timeline with no height or a negative one.
    const float cy = std::clamp(y, layout.timeline.y0, std::max(layout.timeline.y0, layout.timeline.y1));
    const TrackRow* best = nullptr;
    float best_d = 0.0f;
    for (const TrackRow& r : layout.rows) {
        // The distance is 0 inside a row. With rows 0 to 40 and 40 to 80, y = 40 is 0 from both,
        // and the strict comparison below keeps the first.
        const float d = std::max({r.rect.y0 - cy, cy - r.rect.y1, 0.0f});
        if (!best || d < best_d) {
            best = &r;
            best_d = d;
        }
    }
    return best;
}

// ---- the lane's hit tests --------------------------------------------------------------

std::int64_t LaneContext::sample(float px) const {
    const double spp = session.edit.zoom.samples_per_px;
    // With the left edge at 100, 50 samples per point and a scroll of 10000, x = 120 gives 20 × 50
    // + 10000 = 11000. The addition saturates, so a far scroll cannot wrap round.
    const std::int64_t v = base::sat_add(base::round_to_i64(static_cast<double>(px - left) * spp), session.edit.zoom.scroll);
    // A pointer left of the lane's origin can come out before the session's start; it counts as 0.
    return std::max<std::int64_t>(v, 0);
}

float LaneContext::x(std::int64_t s) const {
    // The lower bound keeps the division below from dividing by zero.
    const double spp = std::max(session.edit.zoom.samples_per_px, 0.01);
    // The inverse of `sample`: 11000 goes back to 100 + 1000 / 50 = 120. The subtraction is done
    // in double and narrowed last, because a float cannot hold large sample positions exactly.
    return static_cast<float>(static_cast<double>(left) +
                              (static_cast<double>(s) - static_cast<double>(session.edit.zoom.scroll)) / spp);
}

const model::Clip* LaneContext::clip_at(std::int64_t s) const { return clip_at_position(track, s); }

// The left edges of the fade-in and fade-out handles, shared by the hit test and the drawing so
// that both agree. A clip drawn from 100 to 300 without fades gives 102 and 285.
std::pair<float, float> fade_handle_lefts(const LaneContext& lane, const model::Clip& c) {
    const float sx = lane.x(c.start);
    const float ex = std::max(lane.x(c.end()), sx + 1.0f);
    // The fade-in handle follows the fade's end but leaves 30 points for both handles: in a clip
    // from 100 to 300, a fade 190 points long would put it at 292, and it stops at 270.
    const float L = std::max(std::min(lane.x(base::sat_add(c.start, c.fade_in.len)) + 2.0f, ex - 30.0f), sx + 2.0f);
    // The fade-out handle stays at least 15 points right of the other, 285 in that example, and
    // never passes the clip's end.
    const float R = std::min(std::max(lane.x(base::sat_sub(c.end(), c.fade_out.len)) - 15.0f, L + 15.0f), ex - 15.0f);
    return {L, R};
}

// Returns a copy of the clip and true for the fade-in handle, false for the fade-out. Lanes under
// 40 points high and clips 40 points wide or less have none; `draw_hovered_fade_handles` applies
// the same limits and must change with this.
std::optional<std::pair<model::Clip, bool>> fade_handle_at(const LaneContext& lane, ImVec2 p) {
    if (!lane.clip_lane || lane.lane.height() < 40.0f) return std::nullopt;
    const model::Playlist* pl = lane.track.active();
    if (!pl) return std::nullopt;
    const float top = lane.lane.y0;
    // Walks from the back so that the later clip wins where handles overlap, as in
    // `clip_at_position`.
    for (auto it = pl->clips.end(); it != pl->clips.begin();) {
        const model::Clip& c = *--it;
        if (!(lane.x(c.end()) - lane.x(c.start) > 40.0f)) continue;
        const auto [L, R] = fade_handle_lefts(lane, c);
        // The box is the drawn 13-point handle with 2 points added on every side. When the handles
        // stand 15 points apart the two boxes overlap a little, and the fade-in wins.
        if (in_box(p, L - 2.0f, top + 16.0f, L + 15.0f, top + 33.0f)) return std::pair{c, true};
        if (in_box(p, R - 2.0f, top + 16.0f, R + 15.0f, top + 33.0f)) return std::pair{c, false};
    }
    return std::nullopt;
}

std::optional<model::Clip> clip_gain_button_at(const LaneContext& lane, ImVec2 p) {
    if (!lane.clip_lane) return std::nullopt;
    const model::Clip* c = lane.clip_at(lane.sample(p.x));
    if (!c || !std::holds_alternative<model::AudioContent>(c->content)) return std::nullopt;
    // The clip is cut to the visible lane first, so the button stays reachable when the clip's
    // start is scrolled away: a clip from -200 to 400 in a lane starting at 100 has its button
    // from 104 to 115.
    const float l = std::max(lane.x(c->start), lane.lane.x0), r = std::min(lane.x(c->end()), lane.lane.x1);
    if (r - l < 48.0f || lane.lane.height() < 30.0f) return std::nullopt;
    if (!in_box(p, l + 4.0f, lane.lane.y1 - 16.0f, l + 15.0f, lane.lane.y1 - 4.0f)) return std::nullopt;
    return *c;
}

std::optional<model::Clip> gain_line_at(const LaneContext& lane, ImVec2 p) {
    const model::EditState& e = lane.session.edit;
    if (!lane.clip_lane || !e.has_flag("view.clip.gain_line")) return std::nullopt;
    const model::Clip* c = lane.clip_at(lane.sample(p.x));
    // A clip with a gain envelope has no single level to grab, so the line is offered only while
    // the envelope is empty.
    if (!c || !std::holds_alternative<model::AudioContent>(c->content) || !c->gain_env.empty()) return std::nullopt;
    // The clip's name takes 14 points off the top when it is shown and the lane is high enough,
    // which moves the line down with the body.
    const float h = e.has_flag("view.clip.name") && lane.lane.height() >= 40.0f ? 14.0f : 0.0f;
    const float top = lane.lane.y0 + 1.0f + h, bottom = lane.lane.y1 - 1.0f;
    if (!(bottom - top > 24.0f)) return std::nullopt;
    // The body spans -27 to +15 dB, 42 dB in all; levels beyond that sit at the ends.
    const float g = std::clamp(c->gain_db, -27.0f, 15.0f);
    const float n = std::clamp((g + 27.0f) / 42.0f, 0.0f, 1.0f);
    // In a lane from 0 to 100 without the name, top is 1 and bottom 99; 0 dB gives n = 27 / 42,
    // about 0.643, and y = 96 - 92 × 0.643, about 36.9. Presses up to 4 points above or below it
    // hit.
    const float y = bottom - 3.0f - (bottom - top - 6.0f) * n;
    if (!(std::abs(p.y - y) <= 4.0f)) return std::nullopt;
    return *c;
}

// Dragging a selected clip takes the whole selection along; any other clip moves alone and the
// selection is left as it is. With clips 4 and 7 selected, a drag on 7 carries both and a drag on
// 9 only 9.
gesture::MoveClips move_gesture_for(const model::Session& s, const model::Clip& c, std::uint64_t track,
                                    std::int64_t anchor, bool copy) {
    gesture::MoveClips g;
    g.clips = contains(s.edit.selected_clips, c.id) ? s.edit.selected_clips : std::vector<std::uint64_t>{c.id};
    g.anchor = anchor;
    g.source_track = track;
    g.target_track = track;
    g.copy = copy;
    return g;
}

EditGesture trim_gesture_for(const LaneContext& lane, const model::Clip& c, float px, std::int64_t at) {
    const bool near_end = std::abs(px - lane.x(c.end())) < 6.0f;
    const bool near_start = std::abs(px - lane.x(c.start)) < 6.0f;
    // A press near the end alone trims the end. Otherwise the nearer edge in samples decides,
    // which also settles clips so narrow that both edges are near. For a clip from 1000 to 2000,
    // 1400 trims the start, and the exact middle, 1500, the end.
    if ((near_end && !near_start) || !(base::sat_sub(at, c.start) < base::sat_sub(c.end(), at)))
        return gesture::TrimEnd{c.id, lane.track.id, c.end()};
    return gesture::TrimStart{c.id, lane.track.id, c.start};
}

// ---- clicks ---------------------------------------------------------------------------

void place_insertion_point(EditCommands& commands, const model::Session& s, std::uint64_t track, std::int64_t sample,
                           bool extend) {
    const model::EditState& e = s.edit;
    // Snapped before the comparisons below, so that the selection's new edge lies on the grid in
    // the grid modes.
    const std::int64_t at = edit_snap(s, sample);
    Json args;
    // On a track already selected, the click moves one edge: with 1000 to 2000 selected, 1500
    // gives 1000 to 1500, and 500 gives 500 to 2000. No track list is sent.
    if (extend && contains(e.selected_tracks, track)) {
        const bool after = at >= e.selection.start;
        args = Json{{"start", after ? e.selection.start : std::min(at, e.selection.end)},
                    {"end", after ? at : e.selection.end}};
    } else if (extend && !e.selected_tracks.empty()) {
        // On another track, that track joins the selected ones and the range only grows: a click
        // at 1500 keeps 1000 to 2000, and one at 2500 makes it 1000 to 2500.
        Json tracks = Json::array();
        for (std::uint64_t t : e.selected_tracks) tracks.push_back(t);
        tracks.push_back(track);
        args = Json{{"tracks", std::move(tracks)}, {"start", std::min(at, e.selection.start)},
                    {"end", std::max(at, e.selection.end)}};
    } else {
        // A plain click sends only a start, as does an extending click while no track is selected.
        args = Json{{"tracks", Json::array({track})}, {"start", at}};
    }
    // Read before the command runs, so that a redraw is asked for only if the revision moved.
    const std::uint64_t before = commands.revision();
    (void)commands.run("edit.select", std::move(args));
    // The insertion point shows in this frame's place, not a frame late.
    if (commands.revision() != before) commands.redraw_now();
}

// ---- the lane ------------------------------------------------------------------------------

namespace {

// The lane's widget as the toolkit saw it this frame.
struct LaneWidget {
    // The lane reacts to both mouse buttons, so `released` alone does not tell which one was let
    // go. `button` names the one that holds the lane and reads 0 while it is idle, so it means
    // something only together with `active`.
    ImGuiID id = 0;
    bool hovered = false;
    bool held = false;
    bool released = false;
    bool active = false;
    int button = 0;
    bool secondary_click = false;
};

// The widget over the visible part of the lane; none when no part shows.
std::optional<LaneWidget> lane_widget(ImDrawList* dl, const model::Track& track, const UiRect& lane_rect) {
    // Only the visible part takes the pointer; the hit tests go on using the lane's full
    // rectangle.
    const UiRect area = clipped_to_painter(dl, lane_rect);
    if (area.x1 <= area.x0 || area.y1 <= area.y0) return std::nullopt;
    ImGui::PushID("lane");
    ImGui::PushID(static_cast<int>(track.id));
    LaneWidget w;
    // Taken while both pushed ids are on the stack, which gives each track's lane its own id for
    // the widget and the stored drag flag.
    w.id = ImGui::GetCurrentWindow()->GetID("lane");
    ImGui::PopID();
    ImGui::PopID();
    ImGui::SetCursorScreenPos(ImVec2(area.x0, area.y0));
    const ImRect bb(ImVec2(area.x0, area.y0), ImVec2(area.x1, area.y1));
    ImGui::ItemSize(bb.GetSize());
    if (!ImGui::ItemAdd(bb, w.id)) return std::nullopt;
    w.released = ImGui::ButtonBehavior(bb, w.id, &w.hovered, &w.held,
                                       ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // Read after `ButtonBehavior`, which takes and gives up the active id. On the frame of the
    // release it is already false, so clicks are judged by `released`.
    w.active = g.ActiveId == w.id;
    w.button = w.active ? g.ActiveIdMouseButton : 0;
    // A right drag moves clips, so the right button counts as a menu click only when it did not
    // travel past the drag threshold.
    w.secondary_click = w.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right) &&
                        !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Right);
    return w;
}

// The pointer over the lane: where the press began (P) and where it is now
// (Q), their samples, the clip under P, the effective tool there and the
// modifiers.
struct LanePress {
    // P differs from Q only on the frame a drag begins, when it is the press position; on every
    // other frame both are the pointer. What a drag needs from its start must therefore go into
    // the gesture record on that frame. The references and `C` point into the snapshot, so this
    // must not outlive the call that built it.
    const model::Session& s;
    const model::EditState& e;
    const LaneContext& lane;
    ImVec2 Q;
    ImVec2 P;
    bool began;
    std::int64_t S;
    std::int64_t Sp;
    const model::Clip* C;
    Tool tool;
    bool smart;
    bool alt, ctrl, shift;
    // The Command modifier is Ctrl here.
    bool command;
    bool default_set;
};

// The Smart tool trims near a clip's edges, selects in its upper half and grabs below.
Tool effective_tool(const model::EditState& e, const LaneContext& lane, const model::Clip* C, ImVec2 P,
                    const UiRect& lane_rect) {
    Tool tool = tool_of(e.tool);
    if (e.tool == model::Tool::Smart && C) {
        // For a clip drawn from 100 to 300 in a lane from 0 to 80, x = 104 trims; x = 200 selects
        // at y = 20 and grabs from y = 40 down. The 6 points match those in `trim_gesture_for`.
        if (std::abs(P.x - lane.x(C->start)) < 6.0f || std::abs(P.x - lane.x(C->end())) < 6.0f) tool = Tool::Trim;
        else tool = P.y < (lane_rect.y0 + lane_rect.y1) * 0.5f ? Tool::Selector : Tool::Grabber;
    }
    return tool;
}

void set_tool_cursor(Tool tool) {
    switch (tool) {
        case Tool::Zoom: ImGui::SetMouseCursor(edit_cursor_zoom_in); break;
        case Tool::Trim: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW); break;
        case Tool::Selector: ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput); break;
        case Tool::Grabber: ImGui::SetMouseCursor(edit_cursor_grab); break;
        case Tool::Scrubber: ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow); break;
        case Tool::Pencil: ImGui::SetMouseCursor(edit_cursor_crosshair); break;
    }
}

// A fade handle at P, or with the Smart tool the top corners of the clip under it.
std::optional<FadeTarget> fade_target_at(const LanePress& at, const UiRect& lane_rect) {
    // A real handle counts with every tool and is tried first; the corners below are an addition
    // of the Smart tool.
    if (auto h = fade_handle_at(at.lane, at.P)) return FadeTarget{std::move(h->first), h->second};
    // The corners take the top 28 % of the lane, 28 points of 100, and 14 points inward from each
    // edge. They work in lanes too low for handles, and win over the trim that the Smart tool
    // would give there.
    if (!(at.smart && at.C && at.P.y < lane_rect.y0 + 0.28f * lane_rect.height())) return std::nullopt;
    if (const float d = at.P.x - at.lane.x(at.C->start); d > 0.0f && d < 14.0f) return FadeTarget{*at.C, true};
    if (const float d2 = at.lane.x(at.C->end()) - at.P.x; d2 > 0.0f && d2 < 14.0f) return FadeTarget{*at.C, false};
    return std::nullopt;
}

// The fade handles of the clip under the pointer.
void draw_hovered_fade_handles(ImDrawList* dl, const LanePress& at, const UiRect& lane_rect) {
    if (!at.lane.clip_lane || !(lane_rect.height() >= 40.0f)) return;
    // Goes by the pointer's present sample, not the press, so the handles shown belong to the clip
    // the pointer is over now.
    const model::Clip* under = at.lane.clip_at(at.S);
    if (!under || !(at.lane.x(under->end()) - at.lane.x(under->start) > 40.0f)) return;
    const auto [L, R] = fade_handle_lefts(at.lane, *under);
    const float top = lane_rect.y0 + 18.0f;
    // Intersected with the clip rectangle already set, so the handles stay inside the lane and
    // inside what is visible. The pop below has to match it.
    dl->PushClipRect(ImVec2(lane_rect.x0, lane_rect.y0), ImVec2(lane_rect.x1, lane_rect.y1), true);
    DrawListPainter painter(*dl);
    paint_fade_handle(painter, ImVec2(L, top), ImVec2(L + 13.0f, top + 13.0f), true);
    paint_fade_handle(painter, ImVec2(R, top), ImVec2(R + 13.0f, top + 13.0f), false);
    dl->PopClipRect();
}

// The gesture record a drag starts with, by what lies under its press.
void start_lane_gesture(EditCommands& commands, std::optional<EditGesture>& record, const LanePress& at,
                        const model::Track& track, bool razor, int button, const std::optional<FadeTarget>& fade,
                        const std::optional<model::Clip>& gain_hit_p) {
    const ImGuiIO& io = ImGui::GetIO();
    const model::Clip* C = at.C;
    // The order is the precedence: fade, clip gain, right button, razor, then the tool. A Smart
    // press in a clip's corner would otherwise start a trim.
    if (fade) {
        record = gesture::Fade{fade->clip.id, track.id, at.S, fade->fade_in, at.command};
    } else if (gain_hit_p) {
        // With nothing selected the clip is selected first; an existing selection of tracks or
        // clips is left alone.
        if (at.e.selected_tracks.empty() && at.e.selected_clips.empty())
            commands.run_direct("edit.select", Json{{"clips", Json::array({gain_hit_p->id})}});
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        record = start_clip_gain_fader(*gain_hit_p, track.id, at.P, at.ctrl || io.KeySuper,
                                       UiRect{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y});
    } else if (at.default_set && button == ImGuiMouseButton_Right) {
        // With the default key set a right drag moves the clip, or copies it when the tool is the
        // Grabber. With the other set it falls through to the tool, like a left drag.
        if (C) record = move_gesture_for(at.s, *C, track.id, at.Sp, at.tool == Tool::Grabber);
        else record.reset();
    } else if (at.default_set && razor) {
        // The razor only splits.
    } else {
        switch (at.tool) {
            case Tool::Zoom: record = gesture::Zoom{at.P.x}; break;
            case Tool::Trim:
                // Without a clip under the press the record is cleared, so that no earlier gesture
                // carries on under this drag.
                if (C) record = trim_gesture_for(at.lane, *C, at.P.x, at.Sp);
                else record.reset();
                break;
            case Tool::Grabber:
                // Alt makes the drag a copy only with the default key set.
                if (C) record = move_gesture_for(at.s, *C, track.id, at.Sp, at.default_set && at.alt);
                else record.reset();
                break;
            case Tool::Scrubber: record = gesture::Scrub{at.S}; break;
            case Tool::Pencil: record = gesture::Pencil{{}, track.id}; break;
            case Tool::Selector: {
                gesture::TimeSelect t;
                t.tracks = {track.id};
                t.anchor_track = track.id;
                // Anchored at the press rather than the pointer, which has already travelled the
                // drag threshold by now.
                t.anchor = edit_snap(at.s, at.Sp);
                record = std::move(t);
                break;
            }
        }
    }
}

// The razor splits at the click: the lane's track, or with Shift every clip track.
void razor_click(EditCommands& commands, const LanePress& at, const model::Track& track) {
    Json tracks = Json::array();
    // All tracks go into one command with one snapped position, so every split falls on the same
    // sample.
    if (at.shift) for (std::uint64_t t : engine::clip_track_ids(at.s)) tracks.push_back(t);
    else tracks.push_back(track.id);
    (void)commands.run("edit.separate", Json{{"tracks", std::move(tracks)}, {"at", edit_snap(at.s, at.S)}});
}

// A click without a drag, by tool.
void lane_click(EditCommands& commands, const LanePress& at, const model::Track& track, const UiRect& lane_rect,
                bool selector_takes) {
    switch (at.tool) {
        case Tool::Zoom: (void)commands.run(at.alt ? "view.zoom_out" : "view.zoom_in", Json::object()); break;
        case Tool::Grabber:
            if (at.C) {
                Json clips = Json::array();
                if (at.command) {
                    // Ctrl adds the clip to the selection, or takes it out, as on a track's name.
                    for (std::uint64_t c : at.e.selected_clips)
                        if (c != at.C->id) clips.push_back(c);
                    // Equal counts mean the loop left nothing out, so the clip was not selected
                    // and is added.
                    if (clips.size() == at.e.selected_clips.size()) clips.push_back(at.C->id);
                } else {
                    if (at.shift) for (std::uint64_t c : at.e.selected_clips) clips.push_back(c);
                    clips.push_back(at.C->id);
                }
                (void)commands.run("edit.select", Json{{"clips", std::move(clips)}});
            }
            break;
        case Tool::Pencil:
            // The Pencil sets points only while the track shows a parameter; on a lane showing
            // clips the click does nothing.
            if (const auto param = model::AutoParam::parse(track.view)) {
                const auto [lo, hi] = pencil_range(track, *param);
                // The range is drawn 4 points in from the top and bottom. In a lane from 0 to 108,
                // y = 29 gives (104 - 29) / 100 = 0.75, which for volume is -60 + 72 × 0.75 = -6
                // dB.
                const float t =
                    std::clamp((lane_rect.y1 - 4.0f - at.Q.y) / (lane_rect.height() - 8.0f), 0.0f, 1.0f);
                const float v = lo + (hi - lo) * t;
                (void)commands.run("automation.set_point",
                                   Json{{"track", track.id}, {"param", command_key(*param)}, {"at", at.S},
                                        {"value", base::finite_or_null(v)}});
            }
            break;
        case Tool::Selector:
            // Placing it again on release would run the command twice for one click. Over a fade
            // handle or a gain control the press placed nothing, so the click does it through the
            // case below, which also serves the Trim and Scrubber tools.
            if (selector_takes) break;  // placed on the press
            [[fallthrough]];
        default: place_insertion_point(commands, at.s, track.id, at.S, at.shift); break;
    }
}

}  // namespace

// Runs one lane for one frame. The result is true when a drag began or the gain fader was stepped,
// which tells the caller to hand the gesture record back; clicks run their commands here and leave
// it false.
bool lane_interaction(EditCommands& commands, std::optional<EditGesture>& record, const UiState& ui, bool razor,
                      const model::Track& track, const UiRect& lane_rect, const UiRect& timeline) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImGuiIO& io = ImGui::GetIO();
    const std::optional<LaneWidget> widget = lane_widget(dl, track, lane_rect);
    if (!widget) return false;
    const LaneWidget& w = *widget;
    lane_menu_and_drop(commands, track, lane_rect, timeline, w.id, w.secondary_click);

    // The snapshot, the modifiers and the key set.
    const engine::SessionSnapshot snap = commands.session();
    // The lane, `C` and `at` all refer into this session, so `snap` has to stay in scope until the
    // end of the function.
    const model::Session& s = *snap;
    const bool default_set = !mark_original_key_set(ui.keys);
    // The lane shows clips exactly when the track's view does not parse as a parameter; the fade
    // handles and gain controls depend on this.
    const LaneContext lane{s, track, lane_rect, timeline.x0, !model::AutoParam::parse(track.view).has_value()};
    // No pointer for this lane: only a held fader goes on drawing.
    if (!ImGui::IsMousePosValid(&io.MousePos) || (!w.active && !w.hovered)) return false;
    const ImVec2 Q = io.MousePos;
    const bool began = drag_began(w.id, w.active, w.button);
    const ImVec2 P = began ? io.MouseClickedPos[w.button] : Q;
    const std::int64_t Sp = lane.sample(P.x);
    const model::Clip* C = lane.clip_at(Sp);
    const LanePress at{.s = s,
                       .e = s.edit,
                       .lane = lane,
                       .Q = Q,
                       .P = P,
                       .began = began,
                       .S = lane.sample(Q.x),
                       .Sp = Sp,
                       .C = C,
                       .tool = effective_tool(s.edit, lane, C, P, lane_rect),
                       .smart = s.edit.tool == model::Tool::Smart,
                       .alt = io.KeyAlt,
                       .ctrl = io.KeyCtrl,
                       .shift = io.KeyShift,
                       .command = io.KeyCtrl,
                       .default_set = default_set};

    // The last cursor set in a frame wins, so the tool's goes first and the handles, gain controls
    // and razor replace it further down.
    if (w.hovered) set_tool_cursor(at.tool);
    const std::optional<FadeTarget> fade = fade_target_at(at, lane_rect);
    const bool handle_under_q = fade_handle_at(lane, Q).has_value();
    if (w.hovered && (fade || handle_under_q)) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE);
    if (w.hovered) draw_hovered_fade_handles(dl, at, lane_rect);

    // The clip gain controls under the pointer.
    if (w.hovered && lane.clip_lane) {
        // A fade handle keeps its own cursor over the gain line, but not over the gain button.
        if (clip_gain_button_at(lane, Q) || (!handle_under_q && gain_line_at(lane, Q)))
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    }
    const std::optional<model::Clip> gain_hit_p = [&]() -> std::optional<model::Clip> {
        // The button is tried before the line, so it wins where the two overlap.
        if (auto b = clip_gain_button_at(lane, P)) return b;
        return gain_line_at(lane, P);
    }();

    // A Selector press places the insertion point at once.
    const bool selector_takes = at.tool == Tool::Selector && !fade && !gain_hit_p;
    // The right button activates the lane too, so the left click is tested separately.
    if (selector_takes && ImGui::IsItemActivated() && io.MouseClicked[0])
        place_insertion_point(commands, s, track.id, at.S, at.shift);

    bool changed = began;
    if (began) start_lane_gesture(commands, record, at, track, razor, w.button, fade, gain_hit_p);

    // The clip gain fader follows its lane's drag.
    if (record && w.active && w.held)
        if (auto* f = std::get_if<gesture::ClipGainFader>(&*record); f && f->track == track.id) {
            // Every lane runs this pass with the same record; the track comparison above lets only
            // the fader's own lane move it.
            step_clip_gain_fader(*f, commands, Q, at.ctrl || io.KeySuper);
            changed = true;
        }

    // The drag distance is still valid on the frame of the release, so this separates a click from
    // the end of a drag.
    const bool click = w.released && io.MouseReleased[0] && !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left);
    if (default_set && razor) {
        if (w.hovered) ImGui::SetMouseCursor(edit_cursor_crosshair);
        if (click) razor_click(commands, at, track);
        // Leaves before the tool's click and the double click, so that one click does not split
        // and also select or zoom.
        return changed;
    }
    if (click) lane_click(commands, at, track, lane_rect, selector_takes);
    // Comes after the press has been handled, so on a double click the clip's selection is the
    // last command sent. The Pencil is left out because its clicks set points.
    if (w.hovered && io.MouseDoubleClicked[0] && at.tool != Tool::Pencil && C)
        (void)commands.run("edit.select", Json{{"clips", Json::array({C->id})}});
    return changed;
}

void row_lane_interaction(const EditBody& body, const model::Track& track, const UiRect& lane, const UiRect& timeline) {
    SinkEditCommands commands(body.sink, body.frame.live);
    EditWindowState& state = body.state;
    // The flag is only ever raised here, so a lane with nothing to report does not undo what
    // another lane set in the same frame.
    if (lane_interaction(commands, state.gesture, body.frame.ui, body.frame.ui.razor, track, lane, timeline))
        state.gesture_changed = true;
}

}  // namespace wavelark::desktop_ui
