// The targets of keyboard rows and menu items, and the interface actions
// they name. Actions turn into commands through the interface command entry,
// so the waveform router and the interface's own commands see them as they
// see menu commands.

#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shared_helpers.hpp"
#include "wavelark/base/log.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/command_texts.hpp"
#include "wavelark/desktop_ui/keyboard_set.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/menu_paths.hpp"
#include "wavelark/desktop_ui/shared_routines.hpp"
#include "wavelark/desktop_ui/track_selection.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/catalog.hpp"
#include "wavelark/engine/queries.hpp"
#include "wavelark/model/clip_lookup.hpp"
#include "wavelark/model/tempo_follow.hpp"

namespace wavelark::desktop_ui {
namespace {

constexpr std::string_view razor_hint = "Razor tool: click a clip to split it (Shift: all tracks)";
constexpr std::string_view group_hint = "Select two or more clips to group them";
constexpr std::string_view not_moved = "The clip was not moved: that track already has a clip there";
constexpr std::string_view touches = "The clip was not nudged: it already touches the clip next to it";
constexpr std::string_view up_to_neighbour = "The clip was nudged only up to the clip next to it";
constexpr std::string_view at_start = "The clip was not nudged: it is already at the session start";
constexpr std::string_view up_to_start = "The clip was nudged only up to the session start";
// Clips of several tracks dragged onto another track move in time only.
constexpr std::string_view several_not_moved = "The clips were not moved: clips of several tracks keep their own tracks";
constexpr std::string_view several_in_time =
    "The clips were moved in time only: clips of several tracks keep their own tracks";
// clear_clip_move_message recognises a fixed text only if it is listed here. A new clip move
// message left out of this list would stay in the status line after the next move.
constexpr std::array<std::string_view, 7> clip_move_messages = {not_moved,   touches,           up_to_neighbour,
                                                                at_start,    up_to_start,       several_not_moved,
                                                                several_in_time};

// The move of `clips` clips refused for a placement rule of the engine's.
std::string refused_move_text(std::string_view rule, std::size_t clips = 1) {
    // The format string is chosen at run time, hence fmt::runtime. The result is untranslated, and
    // the finished sentence, rule included, is what gets looked up for translation.
    return fmt::format(fmt::runtime(clips == 1 ? "The clip was not moved: {}" : "The clips were not moved: {}"), rule);
}

// Whether the status line shows one of the clip move messages, in the
// language it was shown in.
bool is_clip_move_message(const std::string& status) {
    if (status.empty()) return false;
    for (std::string_view m : clip_move_messages)
        if (status == translate(m)) return true;
    // Refusals are built from the engine's rules, so they are rebuilt for comparison. One and two
    // clips cover the singular and plural wording, the only two forms there are.
    for (std::string_view rule : engine::placement_rules())
        for (const std::size_t clips : {1, 2})
            if (status == translate(refused_move_text(rule, clips))) return true;
    return false;
}

using detail::clips_of;
using detail::is_timeline;
using detail::run_entry;

// What an action acts on, lent for one call: the frame as the action starts
// and the command entry.
struct ActionParts {
    const FrameContext& frame;
    CommandSink& sink;
};

// Translates here, so callers pass the untranslated text. Passing a translated one would look it
// up a second time.
void show(const ActionParts& p, std::string_view text) { p.sink.report(translate(text)); }

Json ids(std::span<const std::uint64_t> list) { return Json(std::vector<std::uint64_t>(list.begin(), list.end())); }

// Hands the range on as given. A caller whose edges may have crossed orders them first, as
// adjust_selection does.
Json select_range(std::span<const std::uint64_t> tracks, std::int64_t start, std::int64_t end) {
    return Json{{"tracks", ids(tracks)}, {"start", start}, {"end", end}, {"exact", true}};
}

// The pointer leads into the session, so it must not be used after the snapshot that holds the
// session is released. Null means that no track has this id.
const model::Track* track_by_id(const model::Session& s, std::uint64_t id) {
    for (const model::Track& t : s.tracks)
        if (t.id == id) return &t;
    return nullptr;
}

// `clip` points into the session it was found in and is valid only as long as that session.
struct Placed {
    std::uint64_t track = 0;
    const model::Clip* clip = nullptr;
};

// The first track, in session order, whose current playlist holds the clip.
std::optional<Placed> find_placed_clip(const model::Session& s, std::uint64_t id) {
    for (const model::Track& t : s.tracks)
        for (const model::Clip& c : clips_of(t))
            if (c.id == id) return Placed{t.id, &c};
    return std::nullopt;
}

// Each listed clip placed as `find_placed_clip` places it, in one walk of
// the session however many there are (a selection may hold every clip).
std::vector<std::optional<Placed>> placed_clips(const model::Session& s, std::span<const std::uint64_t> ids) {
    const model::ClipLookup lookup(s, ids);
    // The result has one element per id, in the same order. A clip that is not found leaves an
    // empty element, and the callers test for it.
    std::vector<std::optional<Placed>> out;
    out.reserve(ids.size());
    for (const std::uint64_t id : ids) {
        const auto found = lookup.find(s, id);
        out.push_back(found ? std::optional<Placed>(Placed{found->track, found->clip}) : std::nullopt);
    }
    return out;
}

// The selected tracks, else every track, as tracks of the session.
std::vector<const model::Track*> target_tracks_or_all(const model::Session& s) {
    // Selected ids that match no track are skipped. If none matches, the result is empty: the
    // fallback to every track applies only to an empty selection.
    std::vector<const model::Track*> out;
    if (s.edit.selected_tracks.empty()) {
        for (const model::Track& t : s.tracks) out.push_back(&t);
    } else {
        for (std::uint64_t id : s.edit.selected_tracks)
            if (const model::Track* t = track_by_id(s, id)) out.push_back(t);
    }
    return out;
}

bool contains_id(std::span<const std::uint64_t> list, std::uint64_t id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

void action_go(const ActionParts& p, const Json& params) {
    const auto& sel = p.frame.session->edit.selection;
    run_entry(p.sink, "transport.locate", Json{{"at", action_edge(params) == "end" ? sel.end : sel.start}});
}

// Moves to the nearest edge strictly before or after the current position. The edges are those of
// the selection, the markers and the clips of the target tracks, plus the session start. With
// edges at 0, 100 and 250 and the position at 100, back goes to 0 and forward to 250.
void action_to_edge(const ActionParts& parts, const Json& params) {
    const model::Session& s = *parts.frame.session;
    std::vector<std::int64_t> candidates = {s.edit.selection.start, s.edit.selection.end, 0};
    for (const model::MemoryLocation& m : s.markers) {
        candidates.push_back(m.start);
        candidates.push_back(m.end);
    }
    for (const model::Track* t : target_tracks_or_all(s))
        for (const model::Clip& c : clips_of(*t)) {
            candidates.push_back(c.start);
            candidates.push_back(c.end());
        }
    const std::int64_t p = current_position(parts.frame);
    std::optional<std::int64_t> found;
    for (std::int64_t c : candidates) {
        // The strict comparison keeps repeated presses moving: an edge at the position itself
        // would otherwise be found again and again. A direction of 0 searches forward.
        if (action_dir(params) < 0) {
            if (c < p && (!found || c > *found)) found = c;
        } else if (c > p && (!found || c < *found)) {
            found = c;
        }
    }
    // With no edge on that side, nothing is sent and the position stays.
    if (found) run_entry(parts.sink, "transport.locate", Json{{"at", *found}});
}

void action_snap(const ActionParts& p) {
    using M = model::EditMode;
    const M mode = p.frame.session->edit.edit_mode;
    // Both grid modes switch to slip, and any other mode switches to grid. From Shuffle, two
    // presses therefore end in slip, not back in Shuffle.
    const bool grid = mode == M::Grid || mode == M::GridRelative;
    run_entry(p.sink, "edit.mode", Json{{"mode", grid ? "slip" : "grid"}});
}

void action_group(const ActionParts& p) {
    const model::Session& s = *p.frame.session;
    const auto& selected = s.edit.selected_clips;
    // Must come before the test below, because all_of is true for an empty range and would choose
    // to ungroup nothing.
    if (selected.empty()) return show(p, group_hint);
    // Ungroups only when every selected clip is found and has a group. With two of three clips
    // grouped, the three are sent to clip.group. A clip that is not found counts as ungrouped.
    const bool all_grouped = std::ranges::all_of(placed_clips(s, selected), [](const std::optional<Placed>& placed) {
        return placed && placed->clip->group.has_value();
    });
    std::string_view command = "clip.ungroup";
    if (!all_grouped) {
        if (selected.size() == 1) return show(p, group_hint);
        command = "clip.group";
    }
    if (command_enabled(p.frame.live, command)) run_entry(p.sink, command, Json::object());
}

void action_split(const ActionParts& p) {
    const model::Session& s = *p.frame.session;
    // Selected tracks are used as they are, while the fallback for an empty selection takes only
    // timeline tracks.
    std::vector<std::uint64_t> tracks = s.edit.selected_tracks;
    if (tracks.empty())
        for (const model::Track& t : s.tracks)
            if (is_timeline(t)) tracks.push_back(t.id);
    const std::int64_t at = current_position(p.frame);
    run_entry(p.sink, "edit.separate", Json{{"tracks", ids(tracks)}, {"at", at}});
}

// Sets one edge of the selection to the current position and keeps the other. If that would cross
// them, both collapse to the position: with 100 to 200, an end at 50 gives 50 to 50, while a start
// at 150 gives 150 to 200.
void action_in_out(const ActionParts& parts, const Json& params) {
    const model::Session& s = *parts.frame.session;
    const std::int64_t p = current_position(parts.frame);
    auto [start, end] = std::pair{s.edit.selection.start, s.edit.selection.end};
    if (action_edge(params) == "end") {
        if (p >= start) end = p;
        else start = end = p;
    } else {
        if (end >= p) start = p;
        else start = end = p;
    }
    const std::vector<std::uint64_t> tracks = s.edit.selected_tracks;
    run_entry(parts.sink, "edit.select", select_range(tracks, start, end));
}

// Past the interface's entry, on the engine itself: one undo step.
void action_ripple(const ActionParts& p) {
    // Plain numbers instead of clip pointers, because the loop below works through sessions that
    // its own commands have changed.
    struct Entry {
        std::uint64_t track;
        std::int64_t start, end;
    };
    std::vector<Entry> entries;
    {
        const model::Session& s = *p.frame.session;
        for (const std::optional<Placed>& placed : placed_clips(s, s.edit.selected_clips))
            if (placed) entries.push_back({placed->track, placed->clip->start, placed->clip->end()});
    }
    if (entries.empty()) return;
    // Latest first, so that closing one gap does not move the clips still to be cleared. With
    // clips at 0 to 100 and 200 to 300 on one track, clearing the first one first would pull the
    // second back to 100, and its recorded range would no longer fit.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.start > b.start; });
    for (const Entry& e : entries) {
        auto cleared = p.sink.run_engine(
            "edit.clear", Json{{"tracks", Json::array({e.track})}, {"start", e.start}, {"end", e.end}}, ripple_merge_key);
        // A failed clear ends the loop, but the clips already cleared stay cleared, and the
        // gesture is still closed and the selection emptied below.
        if (!cleared) {
            p.sink.report(cleared.error().message());
            break;
        }
        std::vector<std::uint64_t> later;
        bool one_tempo = true;
        {
            // Read from the live session, since the frame's session is the one from before the
            // clear. The inner block releases this snapshot before the next command runs.
            const engine::SessionSnapshot after = p.frame.live.session();
            const model::Session& s = *after;
            // Shuffle closes the gap by itself.
            if (s.edit.edit_mode == model::EditMode::Shuffle) continue;
            // Only clips that start at or after the old end move back, and only on the track that
            // was cleared.
            if (const model::Track* t = track_by_id(s, e.track))
                for (const model::Clip& c : clips_of(*t))
                    if (c.start >= e.end) later.push_back(c.id);
            one_tempo = model::TempoSegments(s.tempo, s.sample_rate).constant_samples_per_tick().has_value();
        }
        // As Shuffle closes it: what lay after the gap comes back from its end to its start.
        Json move{{"clips", ids(later)}, {"by", base::sat_sub(e.start, e.end)}};
        // Without a constant number of samples per tick, the move is also given the point from
        // which the block is carried: the end of the gap.
        if (!one_tempo) move["anchor"] = e.end;
        if (!later.empty()) (void)p.sink.run_engine("edit.move_clips", move, ripple_merge_key);
    }
    // Closes the run of commands that share ripple_merge_key. It comes after the loop so that
    // every clear and move falls into the same undo step, and before select_none, which is not
    // part of it.
    p.sink.end_gesture();
    (void)p.sink.run_engine("edit.select_none", Json::object());
}

// A negative direction rewinds whether or not anything plays. Otherwise the first press starts
// playback, and a press during playback winds forward.
void action_shuttle(const ActionParts& p, const Json& params) {
    if (action_dir(params) < 0) return run_entry(p.sink, "transport.rewind", Json::object());
    // The waveform editor plays on its own.
    const bool playing = p.frame.waveform_active ? p.frame.waveform_playing : p.frame.playing;
    run_entry(p.sink, playing ? "transport.fast_forward" : "transport.play", Json::object());
}

void action_next_clip(const ActionParts& p) {
    const model::Session& s = *p.frame.session;
    const auto found = next_clip_search(s.edit.selection.start, s.edit.selected_clips, s.edit.selected_tracks, s);
    // When the search finds no clip, the selection stays as it is.
    if (found) run_entry(p.sink, "edit.select", Json{{"clips", Json::array({found->clip})}});
}

// Moves the selected clips one track up or down without changing their time. The track of the
// first selected clip is the starting point, and all the clips are sent to the one target track.
// An earlier clip move message is cleared first, even if the action then does nothing.
void action_clip_track(const ActionParts& p, const Json& params) {
    clear_clip_move_message(p.frame.live, p.sink);
    const model::Session& s = *p.frame.session;
    const std::vector<std::uint64_t> selected = s.edit.selected_clips;
    if (selected.empty()) return;
    const auto home = find_placed_clip(s, selected.front());
    if (!home) return;
    std::vector<const model::Track*> eligible;
    // Hidden tracks and tracks off the timeline are left out, so a step passes over them. If the
    // starting track is itself left out, the action stops.
    for (const model::Track& t : s.tracks)
        if (is_timeline(t) && !t.hidden) eligible.push_back(&t);
    const auto at = std::ranges::find_if(eligible, [&](const model::Track* t) { return t->id == home->track; });
    if (at == eligible.end()) return;
    const std::int64_t index = (at - eligible.begin()) + action_dir(params);
    // Past the first or last eligible track nothing happens. The index does not wrap around.
    if (index < 0 || index >= static_cast<std::int64_t>(eligible.size())) return;
    const model::Track& target = *eligible[static_cast<std::size_t>(index)];
    // The engine's own rules are asked before the overlap test, so their more exact text is shown
    // when both would refuse.
    if (const auto refused = clip_move_refusal(s, selected, target.id)) return show(p, *refused);
    const std::unordered_set<std::uint64_t> chosen(selected.begin(), selected.end());
    const std::vector<std::optional<Placed>> moving = placed_clips(s, selected);
    // Ranges are half-open, so clips may touch: a moving clip at 100 to 200 fits before one that
    // starts at 200, but not beside one at 150 to 250. Selected clips already on the target do not
    // block the move.
    for (const model::Clip& other : clips_of(target)) {
        if (chosen.contains(other.id)) continue;
        for (const std::optional<Placed>& m : moving)
            if (m && other.start < m->clip->end() && m->clip->start < other.end()) return show(p, not_moved);
    }
    run_entry(p.sink, "edit.move_clips", Json{{"clips", ids(selected)}, {"by", 0}, {"track", target.id}});
}

// Moves only the first of the selected tracks. The index counts every track, hidden ones too, so a
// step past a hidden track may show no change.
void action_track_move(const ActionParts& p, const Json& params) {
    const model::Session& s = *p.frame.session;
    if (s.edit.selected_tracks.empty()) return;
    const std::uint64_t id = s.edit.selected_tracks.front();
    std::optional<std::int64_t> index;
    std::int64_t i = 0;
    for (const model::Track& t : s.tracks) {
        if (t.id == id) index = i;
        ++i;
    }
    if (!index) return;
    const std::int64_t last = static_cast<std::int64_t>(s.tracks.size()) - 1;
    // At either end the clamp gives the track's own index, so the command is still sent.
    run_entry(p.sink, "track.move", Json{{"track", id}, {"to", std::clamp(*index + action_dir(params), std::int64_t{0}, last)}});
}

// Leaves an empty range at the current position and keeps the track selection, so later commands
// still have their tracks.
void action_clear_selection(const ActionParts& parts) {
    const std::int64_t p = current_position(parts.frame);
    const std::vector<std::uint64_t> tracks = parts.frame.session->edit.selected_tracks;
    run_entry(parts.sink, "edit.select", select_range(tracks, p, p));
}

// The smallest gap from a moving clip to a clip that stays on its track, in
// the direction of travel: per track, the staying clips' starts (or ends)
// sorted once and each moving clip's neighbour found by a binary search.
std::optional<std::int64_t> nearest_gap(std::span<const std::pair<const model::Track*, const model::Clip*>> moving,
                                        const std::unordered_set<std::uint64_t>& moving_ids, std::int64_t d) {
    // Grouping by track lets the edges be sorted once per track. The map's order does not matter,
    // since only the smallest gap is kept.
    std::unordered_map<const model::Track*, std::vector<const model::Clip*>> by_track;
    for (const auto& [track, clip] : moving) by_track[track].push_back(clip);
    std::optional<std::int64_t> gap;
    std::vector<std::int64_t> edges;
    for (const auto& [track, clips] : by_track) {
        edges.clear();
        // Other moving clips are no obstacle, because they travel the same way. Going forward, the
        // starts of the staying clips count; going back, their ends.
        for (const model::Clip& other : clips_of(*track))
            if (!moving_ids.contains(other.id)) edges.push_back(d > 0 ? other.start : other.end());
        std::sort(edges.begin(), edges.end());
        for (const model::Clip* c : clips) {
            std::optional<std::int64_t> g;
            if (d > 0) {
                // The first start at or after the clip's end. A clip ending at 200 with starts at
                // 250 and 400 has a gap of 50, and a start at exactly 200 gives 0. A staying clip
                // that already overlaps the moving one starts earlier and sets no limit.
                const auto next = std::lower_bound(edges.begin(), edges.end(), c->end());
                if (next != edges.end()) g = base::sat_sub(*next, c->end());
            } else {
                // upper_bound gives the first end past the clip's start, so the one before it is
                // the last end at or before that start. For a start at 100 and ends at 40 and 100,
                // the gap is 0.
                const auto after = std::upper_bound(edges.begin(), edges.end(), c->start);
                if (after != edges.begin()) g = base::sat_sub(c->start, *(after - 1));
            }
            if (g && *g >= 0 && (!gap || *g < *gap)) gap = g;
        }
    }
    return gap;
}

// How far, up to `limit`, the moving clips go by `d` before one of them
// meets a clip that stays on its track or the session start, measured on
// where the move lands them: where the tempo changes, a MIDI clip on a tick
// track changes its length on the way. The move's block is anchored at the
// earliest moving clip.
std::int64_t clear_distance(const model::Session& s,
                            std::span<const std::pair<const model::Track*, const model::Clip*>> moving,
                            const std::unordered_set<std::uint64_t>& moving_ids, std::int64_t d, std::int64_t limit) {
    // The range in which a moving clip must land. The defaults mean no limit on that side.
    struct Bounds {
        std::int64_t lo = std::numeric_limits<std::int64_t>::min();
        std::int64_t hi = std::numeric_limits<std::int64_t>::max();
    };
    // Each moving clip's room: the nearest staying clip ending before it and starting after it.
    std::unordered_map<const model::Track*, std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>>> edges;
    std::vector<Bounds> room;
    room.reserve(moving.size());
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    for (const auto& [track, clip] : moving) {
        // The edges of a track are gathered and sorted when its first moving clip comes up, then
        // reused for its other clips.
        auto [it, fresh] = edges.try_emplace(track);
        if (fresh) {
            for (const model::Clip& other : clips_of(*track))
                if (!moving_ids.contains(other.id)) {
                    it->second.first.push_back(other.end());
                    it->second.second.push_back(other.start);
                }
            std::sort(it->second.first.begin(), it->second.first.end());
            std::sort(it->second.second.begin(), it->second.second.end());
        }
        const auto& [ends, starts] = it->second;
        Bounds b;
        // The session start bounds every clip, even where no staying clip lies before it.
        b.lo = 0;
        if (const auto before = std::upper_bound(ends.begin(), ends.end(), clip->start); before != ends.begin())
            b.lo = std::max(b.lo, *(before - 1));
        if (const auto after = std::lower_bound(starts.begin(), starts.end(), clip->end()); after != starts.end())
            b.hi = *after;
        room.push_back(b);
        earliest = std::min(earliest, clip->start);
    }
    const model::TempoSegments map(s.tempo, s.sample_rate);
    // Tells whether all the moving clips keep to their room after a move by `f`. It tests where
    // they land, not their present range plus `f`, because a clip's length may differ there.
    const auto clear = [&](std::int64_t f) {
        const model::BlockCarry block(map, earliest, base::sat_add(earliest, base::sat_mul(d, f)));
        for (std::size_t k = 0; k < moving.size(); ++k) {
            const auto& [track, clip] = moving[k];
            const model::Range r = block.landing(*clip, clip->start, track->ticks_timebase);
            if (r.start < room[k].lo || r.end > room[k].hi) return false;
        }
        return true;
    };
    // Tried first, since a free move then costs one test. The search below also relies on the full
    // distance being blocked.
    if (clear(limit)) return limit;
    std::int64_t lo = 0, hi = limit;  // clear at lo, not at hi
    // Halves the interval until the last clear distance stands next to a blocked one. With a limit
    // of 100 and room for 37, it tries 50, 25, 37, 43, 40 and 38 and ends at 37. It takes a
    // distance of 0 as clear without testing it, and expects that once a distance is blocked,
    // longer ones are too.
    while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        (clear(mid) ? lo : hi) = mid;
    }
    return lo;
}

}  // namespace

// Reduces "dir" to -1, 0 or 1. A missing value, or one that is not an integer, means forward, and
// so does a fraction such as -1.5.
std::int64_t action_dir(const Json& params) {
    if (!params.is_object()) return 1;
    auto it = params.find("dir");
    if (it == params.end() || !it->is_number_integer()) return 1;
    // Unsigned values are handled apart, because one above the signed range could turn negative in
    // the conversion below and reverse the direction.
    if (it->is_number_unsigned()) return it->get<std::uint64_t>() == 0 ? 0 : 1;
    const std::int64_t v = it->get<std::int64_t>();
    return (v > 0) - (v < 0);
}

// The returned view points into `params`, so it must not outlive them. Any text is passed through
// unchecked, and the actions treat a value they do not know as the start.
std::string_view action_edge(const Json& params) {
    if (!params.is_object()) return "start";
    auto it = params.find("edge");
    if (it == params.end() || !it->is_string()) return "start";
    return it->get_ref<const std::string&>();
}

// Three sources in order of precedence: the waveform editor when active, the transport while it
// plays, else the start of the selection.
std::int64_t current_position(const FrameContext& frame) {
    // The shown position is the waveform editor's playhead while it is active.
    if (frame.waveform_active) return frame.shown_position;
    if (frame.playing) return frame.transport_position;
    return frame.session->edit.selection.start;
}

std::int64_t nudge_length(const model::Session& s) {
    // Measured at the selection start, since a length in musical time depends on the tempo there.
    return s.edit.nudge.length_samples(s.edit.selection.start, s.sample_rate, s.tempo, s.frame_rate);
}

// The text is untranslated, ready for `show`. No value means that no placement rule of the engine
// forbids the move; overlaps are tested by the caller.
std::optional<std::string> clip_move_refusal(const model::Session& session, std::span<const std::uint64_t> clips,
                                             std::uint64_t track) {
    const std::optional<std::string_view> rule = engine::move_refusal(session, clips, track);
    if (!rule) return std::nullopt;
    return refused_move_text(*rule, clips.size());
}

std::string_view several_tracks_move_text(bool moved_in_time) { return moved_in_time ? several_in_time : several_not_moved; }

void clear_clip_move_message(std::string& status) {
    if (is_clip_move_message(status)) status.clear();
}

// Reports an empty text only when a clip move message is showing, so other messages stay in the
// status line.
void clear_clip_move_message(const AppFacts& live, CommandSink& sink) {
    if (is_clip_move_message(live.status())) sink.report({});
}

std::string_view razor_hint_text() { return razor_hint; }

// The waveform editor answers first. If it has no answer, the application's decides, and a command
// unknown to both counts as enabled.
bool command_enabled(const AppFacts& live, std::string_view command) {
    if (auto answer = live.waveform_command_enabled(command)) return *answer;
    return live.command_available(command).value_or(true);
}

bool waveform_active(const AppFacts& live) {
    const engine::WaveformEditor* editor = live.waveform();
    return editor && editor->visible;
}

// Sends a target to the first handler that fits: waveform file commands, actions marked with "@",
// dock panels, the nudge, and last the plain command entry. The order matters, because the entry
// at the end takes whatever is left.
void run_target(const FrameContext& frame, CommandSink& sink, std::string_view target, const Json& params) {
    if (waveform_file_command(sink, target, params)) return;
    if (target.starts_with('@')) return run_key_action(frame, sink, target.substr(1), params);
    // The panel a menu's dock: entry opens.
    if (target.starts_with("dock:")) return sink.request(OpenDockPanel{std::string(target.substr(5))});
    // The nudge takes its own way because key_move_clips stops the clips at their neighbours. An
    // unsigned direction, even 0, counts as forward, so a huge value cannot turn negative.
    if (target == "edit.nudge") {
        std::int64_t direction = 1;
        if (params.is_object())
            if (auto it = params.find("direction"); it != params.end() && it->is_number_integer())
                direction = it->is_number_unsigned() ? 1 : it->get<std::int64_t>();
        return key_move_clips(frame, sink, direction);
    }
    const bool has_args = params.is_object() && !params.empty();
    // A target without arguments is checked for availability and may open a dialog that asks for
    // them. One that brings arguments skips both steps and runs directly.
    if (!has_args) {
        if (!command_enabled(frame.live, target)) return;
        if (run_command_with_dialog(frame, sink, target)) return;
    }
    run_entry(sink, target, params);
}

// Expects the name without its "@". An unknown name is logged and otherwise ignored, so a stale
// key row does no harm to the session.
void run_key_action(const FrameContext& frame, CommandSink& sink, std::string_view name, const Json& params) {
    const ActionParts p{frame, sink};
    if (name == "go") return action_go(p, params);
    if (name == "edge") return action_to_edge(p, params);
    if (name == "snap") return action_snap(p);
    if (name == "track") return select_adjacent_track(frame.live, sink, action_dir(params));
    if (name == "group") return action_group(p);
    if (name == "split") return action_split(p);
    if (name == "razor") {
        (void)sink.run("ui.set", Json{{"razor", true}});
        return show(p, razor_hint);
    }
    if (name == "in_out") return action_in_out(p, params);
    if (name == "ripple") return action_ripple(p);
    if (name == "adjust") return adjust_selection(frame.live, sink, action_edge(params), action_dir(params));
    if (name == "shuttle") return action_shuttle(p, params);
    if (name == "next_clip") return action_next_clip(p);
    if (name == "clip_track") return action_clip_track(p, params);
    if (name == "track_move") return action_track_move(p, params);
    if (name == "clear_selection") return action_clear_selection(p);
    // The context track's rack: all off when any is on, else all on.
    if (name == "fx_rack_power") {
        (void)mix_and_markers_menu(frame, sink, name, params);
        return;
    }
    if (name == "zoom_at") return zoom_in_at_edge(frame.live, sink, frame.lane_width, action_edge(params) == "end");
    base::log_warn(key_actions_log_target, "qel keys: unknown action @{}", name);
}

const DialogState& frame_dialogs(const FrameContext& frame) {
    // One shared empty state stands in for a frame without dialogs, so the returned reference is
    // valid either way.
    static const DialogState none;
    return frame.dialogs ? *frame.dialogs : none;
}

// Steps from the first visible selected track and leaves one track selected, with the time range
// unchanged. With visible tracks A, B and C and both B and C selected, a step of 1 selects C and a
// step of -1 selects A. With no visible track selected, nothing happens.
void select_adjacent_track(const AppFacts& live, CommandSink& sink, std::int64_t step) {
    const engine::SessionSnapshot snapshot = live.session();
    const model::Session& s = *snapshot;
    std::vector<std::uint64_t> visible;
    for (const model::Track& t : s.tracks)
        if (!t.hidden) visible.push_back(t.id);
    const auto first = std::ranges::find_if(visible, [&](std::uint64_t id) { return contains_id(s.edit.selected_tracks, id); });
    if (first == visible.end()) return;
    const std::int64_t last = static_cast<std::int64_t>(visible.size()) - 1;
    // The clamp keeps the step inside the list, so at the last track a further step selects that
    // track again.
    const std::int64_t index = std::clamp(base::sat_add(first - visible.begin(), step), std::int64_t{0}, last);
    const std::array<std::uint64_t, 1> pick = {visible[static_cast<std::size_t>(index)]};
    run_entry(sink, "edit.select", select_range(pick, s.edit.selection.start, s.edit.selection.end));
}

void adjust_selection(const AppFacts& live, CommandSink& sink, std::string_view edge, std::int64_t dir) {
    const engine::SessionSnapshot snapshot = live.session();
    const model::Session& s = *snapshot;
    // At least one sample, so that a nudge length of 0 still moves the edge.
    const std::int64_t f = std::max<std::int64_t>(nudge_length(s), 1);
    std::int64_t g = base::sat_mul(dir, f);
    std::int64_t start = s.edit.selection.start;
    std::int64_t end = s.edit.selection.end;
    if (edge == "both") {
        // A positive direction shrinks the range from both sides, by at most half its length so
        // that the edges do not cross. With 100 to 200 and a nudge of 80, `g` becomes 50 and the
        // range 150 to 150. A negative direction widens it to 20 to 280.
        const std::int64_t h = base::sat_sub(end, start) / 2;
        if (dir > 0 && h < g) g = h;
        end = base::sat_sub(end, g);
        start = base::sat_add(start, g);
    } else if (edge == "end") {
        end = base::sat_add(end, g);
    } else {
        start = base::sat_add(start, g);
    }
    start = std::max<std::int64_t>(start, 0);
    end = std::max<std::int64_t>(end, 0);
    // A single edge may pass the other: with 100 to 120, moving the end back by 50 gives 70, and
    // the swap turns the range into 70 to 100.
    if (end < start) std::swap(start, end);
    const std::vector<std::uint64_t> tracks = s.edit.selected_tracks;
    run_entry(sink, "edit.select", select_range(tracks, start, end));
}

// Nudges the target clips, but stops them at the nearest staying clip or the session start and
// says which it was. If the full distance is free, the engine's own nudge does the work; otherwise
// the clips are moved by the distance measured here.
void key_move_clips(const FrameContext& frame, CommandSink& sink, std::int64_t direction) {
    const ActionParts p{frame, sink};
    const std::int64_t d = direction < 0 ? -1 : 1;
    if (!command_enabled(p.frame.live, "edit.nudge")) return;
    clear_clip_move_message(p.frame.live, p.sink);
    const model::Session& s = *p.frame.session;
    const std::int64_t n = nudge_length(s);

    const std::vector<std::uint64_t> targets = engine::target_clips(s, Json::object());
    const model::ClipLookup lookup(s, targets);
    std::vector<std::pair<const model::Track*, const model::Clip*>> moving;
    std::vector<std::uint64_t> moving_ids;
    for (std::uint64_t id : targets) {
        const auto at = lookup.place(id);
        if (!at) continue;
        const model::Track& track = s.tracks[at->track];
        const model::Clip& clip = clips_of(track)[at->index];
        // A locked clip is not in the moving set, so the measuring below treats it as an obstacle
        // like any other staying clip.
        if (clip.edit_locked || clip.time_locked) continue;
        moving.emplace_back(&track, &clip);
        moving_ids.push_back(id);
    }

    const std::unordered_set<std::uint64_t> moving_set(moving_ids.begin(), moving_ids.end());
    // This gap holds for a constant tempo. If the tempo changes, the branch below replaces it.
    std::optional<std::int64_t> f = nearest_gap(moving, moving_set, d);
    bool limited = f.has_value();
    bool stopped_by_start = false;
    if (!moving.empty() && !model::TempoSegments(s.tempo, s.sample_rate).constant_samples_per_tick()) {
        // Where the tempo changes the room is measured where the clips land.
        const std::int64_t reach = clear_distance(s, moving, moving_set, d, std::max<std::int64_t>(n, 0));
        std::int64_t first = std::numeric_limits<std::int64_t>::max();
        for (const auto& m : moving) first = std::min(first, m.second->start);
        limited = reach < n;
        f = reach;
        // Going back by at least the start of the earliest clip means that the session start was
        // reached, not a neighbour.
        stopped_by_start = limited && d < 0 && reach >= first;
    } else if (d < 0 && !moving.empty()) {
        std::int64_t first = std::numeric_limits<std::int64_t>::max();
        for (const auto& m : moving) first = std::min(first, std::max<std::int64_t>(m.second->start, 0));
        // On equal distances the session start wins.
        if (!(limited && *f < first)) {
            // The start is `first` samples away. With first at 50, a neighbour 50 away still
            // reports the start, while one 30 away keeps its own gap and message.
            f = first;
            stopped_by_start = true;
        }
        limited = true;
    }

    // A gap equal to the nudge is enough for a full nudge. With no movable clip nothing limits the
    // move either, and the engine decides what the nudge does.
    if (!limited || *f >= n) return run_entry(p.sink, "edit.nudge", Json{{"direction", d}});
    // No room at all: only the message appears and no command is sent.
    if (*f < 1) return show(p, stopped_by_start ? at_start : touches);

    const std::int64_t by = d * *f;
    // The selection is noted before the move and set again after it. Selected clips are selected
    // again as clips; otherwise the time range follows by the same distance, held at 0 or later.
    const std::vector<std::uint64_t> selected_clips = s.edit.selected_clips;
    const std::vector<std::uint64_t> selected_tracks = s.edit.selected_tracks;
    const model::Range old = s.edit.selection;
    // Locked clips stay where they are: only the clips measured move.
    if (!p.sink.run("edit.move_clips", Json{{"clips", ids(moving_ids)}, {"by", by}})) return;
    if (!selected_clips.empty()) {
        run_entry(p.sink, "edit.select", Json{{"clips", ids(selected_clips)}});
    } else {
        run_entry(p.sink, "edit.select",
              select_range(selected_tracks, std::max<std::int64_t>(base::sat_add(old.start, by), 0),
                           std::max<std::int64_t>(base::sat_add(old.end, by), 0)));
    }
    // Reached only when the move succeeded, since a failed one returns above.
    show(p, stopped_by_start ? up_to_start : up_to_neighbour);
}

void zoom_in_at_edge(const AppFacts& live, CommandSink& sink, double lane_width, bool at_end) {
    std::int64_t edge = 0;
    {
        const engine::SessionSnapshot before = live.session();
        // The edge is taken before zooming, but the samples per pixel after it, because the scroll
        // must fit the new zoom level.
        edge = at_end ? before->edit.selection.end : before->edit.selection.start;
    }
    (void)sink.run("view.zoom_in", Json::object());
    const double spp = live.session()->edit.zoom.samples_per_px;
    (void)sink.run("view.scroll", Json{{"to", zoom_edge_scroll(edge, spp, lane_width)}});
}

void run_track_toggle(const FrameContext& frame, CommandSink& sink, const Modifiers& modifiers,
                      std::string_view command, std::uint64_t track, bool current) {
    // Outside the original key set, command and shift together set all the tracks to one value,
    // the opposite of the clicked track's. Tracks that differed before are then alike, which
    // toggling each one would not achieve.
    const bool original = mark_original_key_set(frame.ui.keys);
    if (!original && modifiers.command && modifiers.shift) {
        const bool timeline_only = command == "mix.record_arm" || command == "mix.input_monitor";
        std::vector<std::uint64_t> tracks;
        for (const model::Track& t : frame.live.session()->tracks)
            if (timeline_only ? is_timeline(t) : t.kind != model::TrackKind::Master) tracks.push_back(t.id);
        run_entry(sink, command, Json{{"tracks", ids(tracks)}, {"value", !current}});
        return;
    }
    // Without a "value" in the arguments, only the clicked track is named and its new state is
    // left to the command.
    run_entry(sink, command, Json{{"track", track}});
}

// Gives the scroll position that puts the edge in the middle of the lane. For an edge at 48000,
// 100 samples per pixel and a width of 600, it is 48000 - 30000 = 18000. An edge at 10000 would
// give a negative position and yields 0.
std::int64_t zoom_edge_scroll(std::int64_t edge, double samples_per_px, double width) {
    const double to = static_cast<double>(edge) - samples_per_px * std::max(width, 1.0) * 0.5;
    // NaN needs its own test, as comparing it with 0 is false and it would reach the conversion to
    // an integer.
    if (std::isnan(to) || to <= 0.0) return 0;
    return base::trunc_to_i64(to);
}

namespace {

bool notated_kind(model::TrackKind kind) {
    return kind == model::TrackKind::Midi || kind == model::TrackKind::Instrument;
}

bool listed(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// Looks for a clip in three steps: a selected clip that is not audio, then a clip at the time
// selection on a selected MIDI or instrument track, then the first clip on such a track wherever
// it lies. Within a step, the first match in order wins.
std::optional<std::uint64_t> selected_midi_clip(const model::Session& s) {
    // One walk for the whole selection, which may hold every clip.
    const model::ClipLookup lookup(s, s.edit.selected_clips);
    for (const std::uint64_t id : s.edit.selected_clips) {
        const auto found = lookup.find(s, id);
        if (found && !std::holds_alternative<model::AudioContent>(found->clip->content)) return id;
    }
    const model::Range sel = s.edit.selection;
    for (const model::Track& track : s.tracks) {
        if (!notated_kind(track.kind) || !listed(s.edit.selected_tracks, track.id)) continue;
        const model::Playlist* playlist = track.active();
        if (!playlist) continue;
        for (const model::Clip& clip : playlist->clips) {
            const std::int64_t end = base::sat_add(clip.start, clip.length);
            // The first half is needed for an empty selection: at 100 to 100, a clip at 100 to 200
            // passes it but fails the overlap test in the second half. A clip that ends at 100
            // matches neither.
            if ((clip.start <= sel.start && sel.start < end) || (sel.start < end && clip.start < sel.end)) return clip.id;
        }
    }
    for (const model::Track& track : s.tracks) {
        if (!notated_kind(track.kind) || !listed(s.edit.selected_tracks, track.id)) continue;
        const model::Playlist* playlist = track.active();
        if (playlist && !playlist->clips.empty()) return playlist->clips.front().id;
    }
    return std::nullopt;
}

// Returns the new selection and leaves the given one untouched. Command toggles the clicked track
// and takes precedence over shift, shift extends the selection to it, and a plain click selects it
// alone.
std::vector<std::uint64_t> select_track_by_click(std::span<const std::uint64_t> order,
                                                 std::span<const std::uint64_t> selected, std::uint64_t clicked,
                                                 ClickModifiers modifiers) {
    std::vector<std::uint64_t> out(selected.begin(), selected.end());
    if (modifiers.command) {
        if (std::ranges::find(out, clicked) != out.end())
            std::erase(out, clicked);
        else
            out.push_back(clicked);
        return out;
    }
    const auto position = [&](std::uint64_t id) -> std::optional<std::size_t> {
        const auto it = std::ranges::find(order, id);
        if (it == order.end()) return std::nullopt;
        return static_cast<std::size_t>(it - order.begin());
    };
    if (modifiers.shift) {
        const std::optional<std::size_t> k = position(clicked);
        std::optional<std::size_t> anchor;
        if (k)
            for (const std::uint64_t id : selected) {
                const std::optional<std::size_t> p = position(id);
                if (!p) continue;
                // Subtracts the smaller from the larger, since the indexes are unsigned and would
                // wrap below zero.
                const auto distance = [&](std::size_t q) { return q > *k ? q - *k : *k - q; };
                // On equal distances the track listed first in `selected` stays the anchor. With
                // tracks 1 to 5 in order, 1 and 5 selected and 3 clicked, the anchor is 1 and the
                // result is 1, 5, 2, 3.
                if (!anchor || distance(*p) < distance(*anchor)) anchor = p;
            }
        if (k && anchor) {
            for (std::size_t q = std::min(*k, *anchor); q <= std::max(*k, *anchor); ++q)
                if (std::ranges::find(out, order[q]) == out.end()) out.push_back(order[q]);
            return out;
        }
    }
    // Also the result of a shift click that has no anchor, because nothing selected is in `order`
    // or the clicked track itself is not.
    return {clicked};
}

}  // namespace wavelark::desktop_ui
