// The second half of the Edit window's pointer editing: while a button is
// held the gesture follows the pointer (the time selection at once, the
// scrub's locate, the previews, auto-scroll past the edges); on the first
// frame without one the record is emptied and the gesture becomes the
// commands of its edit. Each commit is one undo step.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/base/log.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/command_texts.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/edit_gestures.hpp"
#include "wavelark/desktop_ui/edit_rows.hpp"
#include "wavelark/desktop_ui/keyboard_set.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"
#include "wavelark/engine/queries.hpp"
#include "wavelark/model/clip_lookup.hpp"
#include "wavelark/model/tempo_follow.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::desktop_ui {

namespace {

constexpr std::string_view commit_key = "edit-gesture-commit";

Json id_list(std::span<const std::uint64_t> ids) {
    Json out = Json::array();
    for (std::uint64_t id : ids) out.push_back(id);
    return out;
}

std::int64_t position_at(const model::Session& s, const EditLayout& layout, float x) {
    const double px = static_cast<double>(x - layout.timeline.x0) * s.edit.zoom.samples_per_px;
    return base::sat_add(s.edit.zoom.scroll, base::round_to_i64(px));
}

// The clip and its track in session order, active playlists only.
std::optional<std::pair<const model::Track*, const model::Clip*>> find_clip(const model::Session& s, std::uint64_t id) {
    for (const model::Track& t : s.tracks)
        if (const model::Playlist* pl = t.active())
            for (const model::Clip& c : pl->clips)
                if (c.id == id) return std::pair{&t, &c};
    return std::nullopt;
}

// The dragged clips found in the session, in the drag's order.
std::vector<DraggedClip> dragged_clips(const gesture::MoveClips& g, const model::Session& s) {
    const model::ClipLookup lookup(s, g.clips);
    std::vector<DraggedClip> out;
    out.reserve(g.clips.size());
    for (std::uint64_t id : g.clips) {
        const auto at = lookup.place(id);
        if (!at) continue;
        const model::Clip& c = s.tracks[at->track].active()->clips[at->index];
        out.push_back({id, at->track_id, c.start, c.length, std::holds_alternative<model::MidiContent>(c.content),
                       c.time_locked, c.edit_locked || c.time_locked});
    }
    return out;
}

// Clips of several tracks dragged without copying would all land on the
// target: they move in time only.
bool moves_in_time_only(const gesture::MoveClips& g, const model::Session& s) {
    if (g.copy) return false;
    return std::any_of(g.clips.begin(), g.clips.end(), [&](std::uint64_t id) {
        const auto f = find_clip(s, id);
        return f && f->first->id != g.source_track;
    });
}

// Why the drop would be refused: the clips that go to the target track (the
// ones on the source track) would land where they play nothing.
std::optional<std::string> drop_refusal(const gesture::MoveClips& g, const model::Session& s) {
    if (g.target_track == g.source_track || moves_in_time_only(g, s)) return std::nullopt;
    std::vector<std::uint64_t> going;
    for (std::uint64_t id : g.clips)
        if (const auto f = find_clip(s, id); f && f->first->id == g.source_track) going.push_back(id);
    return clip_move_refusal(s, going, g.target_track);
}

void held_step(EditGesture& g, const model::Session& s, const EditLayout& layout, const UiState& ui,
               const GestureInput& in, EditCommands& commands) {
    const ImVec2 pointer = *in.pointer;
    const std::int64_t P = std::max<std::int64_t>(position_at(s, layout, pointer.x), 0);
    const TrackRow* row = hovered_row(layout, pointer.y);
    std::visit(
        [&](auto& v) {
            using G = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<G, gesture::TimeSelect>) {
                const auto anchor = std::find_if(layout.rows.begin(), layout.rows.end(),
                                                 [&](const TrackRow& r) { return r.track == v.anchor_track; });
                if (anchor != layout.rows.end() && row) {
                    const auto a = static_cast<std::size_t>(anchor - layout.rows.begin());
                    const auto b = static_cast<std::size_t>(row - layout.rows.data());
                    v.tracks.clear();
                    for (std::size_t i = std::min(a, b); i <= std::max(a, b); ++i) v.tracks.push_back(layout.rows[i].track);
                }
                // The selection follows the pointer, sent only when it changes.
                const std::int64_t ps = edit_snap(s, P);
                const std::int64_t lo = std::min(v.anchor, ps), hi = std::max(v.anchor, ps);
                if (!(v.tracks == s.edit.selected_tracks && lo == s.edit.selection.start && hi == s.edit.selection.end))
                    (void)commands.run("edit.select", Json{{"tracks", id_list(v.tracks)}, {"start", lo}, {"end", hi}});
            } else if constexpr (std::is_same_v<G, gesture::MoveClips>) {
                const std::int64_t raw = base::sat_sub(P, v.anchor);
                const model::EditMode mode = s.edit.edit_mode;
                if (mode == model::EditMode::Grid || mode == model::EditMode::GridRelative) {
                    std::int64_t reference = v.anchor;
                    if (const model::Track* t = s.track_by_id(v.source_track))
                        if (const model::Clip* c = clip_at_position(*t, v.anchor)) reference = c->start;
                    v.delta = base::sat_sub(edit_snap(s, base::sat_add(reference, raw)), reference);
                } else {
                    v.delta = raw;
                }
                if (mode == model::EditMode::Spot) v.delta = 0;
                if (row && row->track != v.target_track) {
                    v.target_track = row->track;
                    v.refused = drop_refusal(v, s).has_value();
                }
            } else if constexpr (std::is_same_v<G, gesture::TrimStart> || std::is_same_v<G, gesture::TrimEnd>) {
                // The edge goes no further than the trim can take it, so the line shows what the release does.
                v.at = edit_snap(s, P);
                if (const auto limits = trim_edge_limits(s, v.clip, std::is_same_v<G, gesture::TrimStart>))
                    v.at = std::clamp(v.at, limits->first, limits->second);
            } else if constexpr (std::is_same_v<G, gesture::Fade>) {
                v.at = P;
                v.s_curve = in.command_modifier;
            } else if constexpr (std::is_same_v<G, gesture::Scrub>) {
                v.at = P;
                commands.run_direct("transport.locate", Json{{"at", P}});
            } else if constexpr (std::is_same_v<G, gesture::Pencil>) {
                const model::Track* t = s.track_by_id(v.track);
                if (!t) return;
                const auto param = model::AutoParam::parse(t->view);
                if (!param) return;
                const auto r = std::find_if(layout.rows.begin(), layout.rows.end(),
                                            [&](const TrackRow& x) { return x.track == v.track; });
                if (r == layout.rows.end()) return;
                // The row's main lane, without the take and automation lanes below it.
                const float H = main_lane_height(*t, ui.qel_header_mode);
                const float top = r->rect.y0, bottom = top + H;
                const auto [lo, hi] = pencil_range(*t, *param);
                const double spp = s.edit.zoom.samples_per_px;
                if (v.points.empty() ||
                    std::abs(static_cast<double>(P) - static_cast<double>(v.points.back().first)) > 3.0 * spp) {
                    const float k = std::clamp((bottom - 4.0f - pointer.y) / (H - 8.0f), 0.0f, 1.0f);
                    v.points.emplace_back(P, lo + (hi - lo) * k);
                }
            }
        },
        g);
}

void auto_scroll(const EditGesture& g, EditLayout& layout, const GestureInput& in, EditCommands& commands) {
    if (!std::holds_alternative<gesture::TimeSelect>(g) && !std::holds_alternative<gesture::MoveClips>(g)) return;
    const ImVec2 p = *in.pointer;
    const UiRect& t = layout.timeline;
    const float ox = p.x - std::clamp(p.x, t.x0, std::max(t.x0, t.x1));
    const float oy = p.y - std::clamp(p.y, t.y0, std::max(t.y0, t.y1));
    if (ox == 0.0f && oy == 0.0f) return;
    const double k = std::min(in.dt, 0.1) * 12.0;
    if (ox != 0.0f) commands.run_direct("view.scroll", Json{{"by_px", static_cast<double>(ox) * k}});
    const float top = std::max(layout.content_h - (t.y1 - t.y0) + 40.0f, 0.0f);
    layout.scroll_y = std::min(top, std::max(layout.scroll_y + static_cast<float>(oy * k), 0.0f));
    commands.redraw_now();
}

void commit_move(const gesture::MoveClips& g, const model::Session& s, EditCommands& commands) {
    const bool moved_track = g.target_track != g.source_track;
    if (!moved_track && g.delta == 0) return;
    // Refused as a place another clip holds is: nothing moves, and the
    // status line says why (until the next move).
    commands.clear_clip_move_message();
    if (const auto refused = drop_refusal(g, s)) return commands.report(*refused);
    if (!g.copy) {
        const bool in_time_only = moves_in_time_only(g, s);
        // Dropped on another track, they stay on their own: said, whether or not they move in time.
        if (in_time_only && moved_track) commands.report(several_tracks_move_text(g.delta != 0));
        if (in_time_only && g.delta == 0) return;
        Json args{{"clips", id_list(g.clips)}, {"by", g.delta}};
        if (moved_track && !in_time_only) args["track"] = g.target_track;
        // Where the tempo changes, the grabbed clip is the one that moves by
        // the delta; the rest keep their distance from it in musical time.
        if (!model::TempoSegments(s.tempo, s.sample_rate).constant_samples_per_tick())
            args["anchor"] = drag_reference(g, s);
        (void)commands.run("edit.move_clips", std::move(args));
        return;
    }
    // A copy drag: every copy first, from the session as it was, then the
    // pastes as one step; the user's clipboard comes back in every case.
    const engine::Clipboard kept = commands.clipboard();
    struct Paste {
        engine::Clipboard clipboard;
        std::uint64_t track = 0;
        std::int64_t at = 0;
    };
    std::vector<Paste> pastes;
    const std::vector<DraggedClip> dragged = dragged_clips(g, s);
    const std::vector<DragLanding> landings = drag_landings(g, s, dragged);
    for (std::size_t k = 0; k < dragged.size(); ++k) {
        const DraggedClip& c = dragged[k];
        const std::int64_t end = base::sat_add(c.start, c.length);
        if (!commands.run("edit.copy", Json{{"tracks", Json::array({c.track})}, {"start", c.start}, {"end", end}}))
            continue;
        pastes.push_back({commands.clipboard(), landings[k].track, landings[k].start});
    }
    commands.begin_step();
    for (Paste& p : pastes) {
        commands.set_clipboard(std::move(p.clipboard));
        (void)commands.run_step("edit.paste", Json{{"tracks", Json::array({p.track})}, {"at", p.at}});
    }
    commands.end_step();
    commands.set_clipboard(kept);
}

void commit(EditGesture g, const model::Session& s, const EditLayout& layout, const UiState& ui, const GestureInput& in,
            EditCommands& commands) {
    std::visit(
        [&](auto& v) {
            using G = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<G, gesture::MoveClips>) {
                commit_move(v, s, commands);
            } else if constexpr (std::is_same_v<G, gesture::TrimStart>) {
                commit_trim(commands, v.clip, v.track, v.at, true);
            } else if constexpr (std::is_same_v<G, gesture::TrimEnd>) {
                commit_trim(commands, v.clip, v.track, v.at, false);
            } else if constexpr (std::is_same_v<G, gesture::Fade>) {
                const auto found = s.find_clip(v.clip);
                if (!found) return;
                const std::int64_t a = found->clip->start, e = found->clip->end();
                const std::int64_t start = v.fade_in ? a : std::min(std::max(v.at, a), base::sat_sub(e, 1));
                const std::int64_t end = v.fade_in ? std::min(std::max(v.at, base::sat_add(a, 1)), e) : e;
                const bool s_curve = mark_original_key_set(ui.keys) || v.s_curve;
                (void)commands.run("edit.fades_create", Json{{"tracks", Json::array({v.track})},
                                                             {"start", start},
                                                             {"end", end},
                                                             {"shape", s_curve ? "s-curve" : "linear"}});
            } else if constexpr (std::is_same_v<G, gesture::Pencil>) {
                const model::Track* t = s.track_by_id(v.track);
                if (!t) return;
                const auto param = model::AutoParam::parse(t->view);
                if (!param) return;
                const std::string key = command_key(*param);
                // One stroke is one undo step, however many points it drew.
                commands.begin_step();
                for (const auto& [at, value] : v.points)
                    (void)commands.run_step("automation.set_point",
                                            Json{{"track", v.track}, {"param", key}, {"at", at},
                                                 {"value", base::finite_or_null(value)}});
                commands.end_step();
            } else if constexpr (std::is_same_v<G, gesture::Zoom>) {
                if (!in.pointer) return;
                const float xl = std::min(v.anchor_x, in.pointer->x), xh = std::max(v.anchor_x, in.pointer->x);
                const double spp = s.edit.zoom.samples_per_px;
                const std::int64_t rl = base::round_to_i64(static_cast<double>(xl - layout.timeline.x0) * spp);
                const std::int64_t rh = base::round_to_i64(static_cast<double>(xh - layout.timeline.x0) * spp);
                const std::int64_t sl = base::sat_add(s.edit.zoom.scroll, rl), sh = base::sat_add(s.edit.zoom.scroll, rh);
                if (!(sh > sl)) return;
                const double width = static_cast<double>(layout.timeline.x1 - layout.timeline.x0);
                const double zoomed = std::max(static_cast<double>(base::sat_sub(rh, rl)) / width, 0.25);
                (void)commands.run("view.zoom_set", Json{{"samples_per_px", zoomed}});
                (void)commands.run("view.scroll", Json{{"to", sl}});
            }
        },
        g);
}

}  // namespace

std::int64_t drag_reference(const gesture::MoveClips& g, const model::Session& s) {
    if (const model::Track* t = s.track_by_id(g.source_track))
        if (const model::Clip* c = clip_at_position(*t, g.anchor)) return c->start;
    return g.anchor;
}

std::vector<DragLanding> drag_landings(const gesture::MoveClips& g, const model::Session& s,
                                       std::span<const DraggedClip> clips) {
    // Moved from several tracks they keep their tracks; copies of the source
    // track's clips go to the target.
    const bool several = !g.copy && std::any_of(clips.begin(), clips.end(),
                                                [&](const DraggedClip& c) { return c.track != g.source_track; });
    const auto track_of = [&](const DraggedClip& c) {
        return !several && c.track == g.source_track ? g.target_track : c.track;
    };
    const auto on_ticks = [&](std::uint64_t track) {
        const model::Track* t = s.track_by_id(track);
        return t && t->ticks_timebase;
    };
    const auto lands = [&](const model::BlockCarry& block, const DraggedClip& c, std::int64_t start) {
        return block.landing(start, c.length, c.midi, c.time_locked, on_ticks(track_of(c)));
    };
    const model::TempoSegments map(s.tempo, s.sample_rate);
    const std::int64_t reference = drag_reference(g, s);
    model::BlockCarry block(map, reference, base::sat_add(reference, g.delta));
    if (!g.copy) {
        // As the move does it: the block stops where its earliest clip reaches 0.
        std::optional<std::int64_t> earliest;
        bool below = false;
        for (const DraggedClip& c : clips) {
            if (c.locked) continue;
            earliest = std::min(earliest.value_or(c.start), c.start);
            below = below || lands(block, c, c.start).start < 0;
        }
        if (below) block = model::BlockCarry(map, *earliest, 0);
    }
    std::vector<DragLanding> out;
    out.reserve(clips.size());
    for (const DraggedClip& c : clips) {
        model::Range r = lands(block, c, c.start);
        if (g.copy) {
            r.start = std::max<std::int64_t>(r.start, 0);
            r.end = lands(model::BlockCarry(map, c.start, r.start), c, c.start).end;
        }
        out.push_back({c.clip, track_of(c), r.start, r.end});
    }
    return out;
}

std::optional<std::pair<std::int64_t, std::int64_t>> trim_edge_limits(const model::Session& session, std::uint64_t clip,
                                                                      bool start_edge) {
    const auto found = find_clip(session, clip);
    if (!found) return std::nullopt;
    const std::int64_t s = found->second->start, e = found->second->end();
    // A clip grows only as far as its file and its neighbours let it; one
    // without a file of its own (MIDI, video) does not grow by its edge.
    const std::optional<model::Range> reach = engine::clip_fill_reach(session, clip);
    if (start_edge) return std::pair{std::min(reach ? reach->start : s, s), std::max(base::sat_sub(e, 1), s)};
    return std::pair{std::min(base::sat_add(s, 1), e), std::max(reach ? reach->end : e, e)};
}

void commit_trim(EditCommands& commands, std::uint64_t clip, std::uint64_t track, std::int64_t p, bool start_edge) {
    const engine::SessionSnapshot snap = commands.session();
    const model::Range kept = snap->edit.selection;
    const std::vector<std::uint64_t> kept_tracks = snap->edit.selected_tracks;
    if (const auto found = find_clip(*snap, clip)) {
        const std::int64_t s = found->second->start, e = found->second->end();
        const std::optional<model::Range> reach = engine::clip_fill_reach(*snap, clip);
        // The edge stays one sample inside the clip, and only this clip is
        // trimmed: an edge dragged past the other end or over a neighbour
        // never cuts the neighbour. Outward, the fill runs only where the clip
        // can grow: it counts as a change even when it moves nothing, and a
        // drag that changes nothing must leave no undo step. (A trim at a
        // position where the clip does not straddle takes nothing.)
        const Json clips = Json::array({clip});
        if (start_edge && p >= s)
            (void)commands.run("edit.trim_start_to_insertion",
                               Json{{"tracks", Json::array({track})}, {"clips", clips}, {"at", std::min(p, base::sat_sub(e, 1))}});
        else if (start_edge && reach && reach->start < s)
            (void)commands.run("edit.trim_to_fill_selection", Json{{"clips", clips}, {"start", std::min(p, e)}, {"end", std::max(p, e)}});
        else if (!start_edge && p <= e)
            (void)commands.run("edit.trim_end_to_insertion",
                               Json{{"tracks", Json::array({track})}, {"clips", clips}, {"at", std::max(p, base::sat_add(s, 1))}});
        else if (!start_edge && reach && reach->end > e)
            (void)commands.run("edit.trim_to_fill_selection", Json{{"clips", clips}, {"start", std::min(s, p)}, {"end", std::max(s, p)}});
    }
    commands.run_direct("edit.select", Json{{"tracks", id_list(kept_tracks)}, {"start", kept.start}, {"end", kept.end}});
}

void advance_edit_gesture(std::optional<EditGesture>& record, EditLayout& layout, const UiState& ui,
                          const GestureInput& in, EditCommands& commands) {
    if (!record || std::holds_alternative<gesture::HeaderFader>(*record)) return;
    const engine::SessionSnapshot snap = commands.session();
    if (in.held) {
        if (!in.pointer) return;
        held_step(*record, *snap, layout, ui, in, commands);
        auto_scroll(*record, layout, in, commands);
        return;
    }
    EditGesture g = std::move(*record);
    record.reset();
    commit(std::move(g), *snap, layout, ui, in, commands);
}

void update_edit_gesture(EditWindowState& state, const UiState& ui, CommandSink& sink, const AppFacts& live,
                         ImGuiContext* toolkit) {
    if (!state.frame_gesture || !toolkit) return;
    ImGuiContext* before = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(toolkit);
    const ImGuiIO& io = ImGui::GetIO();
    GestureInput in;
    if (ImGui::IsMousePosValid(&io.MousePos)) in.pointer = io.MousePos;
    for (bool down : io.MouseDown) in.held = in.held || down;
    in.command_modifier = io.KeyCtrl;
    in.dt = io.DeltaTime;
    ImGui::SetCurrentContext(before);
    SinkEditCommands commands(sink, live);
    advance_edit_gesture(state.frame_gesture, state.layout, ui, in, commands);
}

// ---- the interface's command ways ------------------------------------------------------

UiResult SinkEditCommands::run(std::string_view name, Json args) { return sink_.run(name, std::move(args)); }

void SinkEditCommands::run_direct(std::string_view name, Json args) { (void)sink_.run_engine(name, args); }

UiResult SinkEditCommands::run_merged(std::string_view name, Json args, std::string_view key) {
    return sink_.run_merged(name, std::move(args), key);
}

void SinkEditCommands::begin_step() {
    sink_.end_gesture();
    const auto stack = live_.undo_stack();
    step_depth_ = stack.size();
    step_top_ = stack.empty() ? nullptr : stack.back().snapshot;
    step_open_ = false;
}

UiResult SinkEditCommands::run_step(std::string_view name, Json args) {
    // The waveform editor's router takes the commands while it shows: they go
    // through the interface's entry as they would from a menu.
    if (waveform_active(live_)) return sink_.run(name, std::move(args));
    engine::CommandResult r = sink_.run_engine(name, args, commit_key);
    if (!r) {
        sink_.report(command_error_text(r.error()));
        base::log_warn("desktop_ui", "{}: {}", name, r.error().message());
        return std::unexpected(r.error().message());
    }
    if (!step_open_) {
        // Until a command has pushed the step, the next one must push its own
        // rather than merge into an older step.
        const auto stack = live_.undo_stack();
        step_open_ = !stack.empty() && (stack.size() != step_depth_ || stack.back().snapshot != step_top_);
        if (!step_open_) sink_.end_gesture();
    }
    return std::move(*r);
}

void SinkEditCommands::end_step() { sink_.end_gesture(); }

engine::SessionSnapshot SinkEditCommands::session() const { return live_.session(); }

std::uint64_t SinkEditCommands::revision() const { return live_.revision(); }

engine::Clipboard SinkEditCommands::clipboard() const { return live_.clipboard(); }

void SinkEditCommands::set_clipboard(engine::Clipboard clipboard) { sink_.request(SetClipboard{std::move(clipboard)}); }

namespace {
thread_local bool redraw_requested = false;
}

bool take_edit_redraw_request() { return std::exchange(redraw_requested, false); }

void SinkEditCommands::report(std::string_view text) { sink_.report(translate(text)); }

void SinkEditCommands::clear_clip_move_message() { desktop_ui::clear_clip_move_message(live_, sink_); }

void SinkEditCommands::redraw_now() { redraw_requested = true; }

void SinkEditCommands::context_menu(std::string_view root, std::uint64_t track) {
    (void)sink_.context_menu(root, ContextTarget{track, std::nullopt, std::nullopt, std::nullopt});
}

}  // namespace wavelark::desktop_ui
