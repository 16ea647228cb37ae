// The special edit table: Cut, Copy, Clear and Paste Special for automation,
// clip gain and clip effects (their handlers are in edit_special.cpp), the
// merge pastes, timeline play, duplicate and extend, folder members, marker
// ruler lanes, clip spacing and snapping, copying and moving to other
// playlists, time compression to the timeline, and the automation coalesce,
// trim and glide rows.
//
// Handlers read their arguments first, so a bad argument changes nothing;
// a failure found after the session was taken for change is undone by the
// dispatcher.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "automation_glide.hpp"
#include "edit_special.hpp"
#include "families.hpp"
#include "edit_family.hpp"
#include "family_utilities.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/clipboard.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/queries.hpp"
#include "wavelark/model/clip_ops.hpp"
#include "wavelark/model/tempo_follow.hpp"

namespace wavelark::engine {

using model::Clip;
using model::Range;
using model::Session;

namespace {

using base::i64_max;

// The paste position: `at`, else the edit selection's start; not below 0.
std::expected<std::int64_t, CommandError> paste_position(const Engine& engine, std::string_view name,
                                                         const Json& args) {
    // position_arg answers on two levels: an error for a bad argument, which goes straight back to
    // the caller, and an empty optional when `at` was not given. Only the empty case falls back to
    // the selection's start. An `at` of -500 gives 0.
    const auto at = position_arg(engine, name, args, "at");
    if (!at) return std::unexpected(at.error());
    return std::max<std::int64_t>(at->value_or(engine.session()->edit.selection.start), 0);
}

// ---- the four clipboard checks -------------------------------------------------------

std::optional<std::string_view> has_copied_clip_gain(const Engine& engine) {
    // Each of these checks returns the reason why a row cannot run, or nullopt when it can. They
    // only read the clipboard, so asking changes nothing.
    if (engine.clipboard.clip_gain.empty()) return "no clip gain has been copied";
    return std::nullopt;
}

std::optional<std::string_view> has_copied_clip_effects(const Engine& engine) {
    if (engine.clipboard.clip_effects.empty()) return "no clip effects have been copied";
    return std::nullopt;
}

std::optional<std::string_view> has_copied_markers(const Engine& engine) {
    if (engine.clipboard.markers.empty()) return "no markers on the clipboard";
    return std::nullopt;
}

std::optional<std::string_view> has_copied_automation(const Engine& engine) {
    // A clipboard that holds lanes is not enough, since lanes may be stored without a single
    // point. The search ends at the first lane with a point; one lane list per track with only
    // empty lanes in them still counts as nothing copied.
    for (const auto& lanes : engine.clipboard.automation)
        for (const model::AutomationLane& lane : lanes)
            if (!lane.points.empty()) return std::nullopt;
    return "no automation has been copied";
}

// ---- marker ruler lanes ------------------------------------------------------------------

double stored_lane(const model::EditState& e, const std::string& key, double fallback) {
    // A missing key and a stored NaN or infinity both give the fallback. The caller casts the
    // result to int, and a NaN would pass through std::clamp unchanged into that cast, which is
    // undefined.
    const auto it = e.values.find(key);
    return it != e.values.end() && std::isfinite(it->second) ? it->second : fallback;
}

Json marker_lane_selection(Engine& engine, int direction, bool extend) {
    Session& m = engine.session_mut();
    const double top = stored_lane(m.edit, "selection.marker_lane.top", 1.0);
    // Without a stored bottom the range is the single top lane, so the first ever call starts from
    // lane 1 alone.
    const double bottom = stored_lane(m.edit, "selection.marker_lane.bottom", top);
    // The values are doubles in a general map, so they are brought into 1..5 before the cast. A
    // stored 2.7 counts as lane 2 and a stored 9 as lane 5.
    const auto lane = [](double v) { return static_cast<int>(std::trunc(std::clamp(v, 1.0, 5.0))); };
    const int t = lane(top);
    const int b = lane(bottom);
    // The larger of the two is taken as the lower edge, so a stored bottom above the top cannot
    // give an inverted range: top 3 with bottom 1 is handled as lane 3 alone.
    const int x = std::max(t, b);
    int new_top = 0;
    int new_bottom = 0;
    // A move collapses the range to one lane next to the edge it moves towards, while an extension
    // keeps the opposite edge. At lane 1 going up and at lane 5 going down the edge stays where it
    // is; the command still succeeds.
    if (direction < 0) {
        new_top = std::max(t - 1, 1);
        new_bottom = extend ? x : new_top;
    } else {
        new_bottom = std::min(x + 1, 5);
        new_top = extend ? t : new_bottom;
    }
    // Both edges are written back under the keys they were read from, so repeated calls continue
    // from here. The list of markers is only reported and is not stored with them.
    m.edit.values.insert_or_assign("selection.marker_lane.top", static_cast<double>(new_top));
    m.edit.values.insert_or_assign("selection.marker_lane.bottom", static_cast<double>(new_bottom));
    const std::vector<std::uint32_t> markers =
        marker_numbers_in_range(std::as_const(m).markers.value(), static_cast<std::uint8_t>(new_top),
                                static_cast<std::uint8_t>(new_bottom), m.edit.selection);
    return Json{{"lanes", Json::array({new_top, new_bottom})}, {"markers", markers}};
}

// ---- folder members ------------------------------------------------------------------------

Json extend_to_members(Engine& engine, bool up) {
    Session& m = engine.session_mut();
    const Session& s = m;
    // The set does two jobs: it collects the result, and the success of an insert tells whether a
    // track was met before. That second use is what keeps a folder from being pushed again when it
    // is reached by another path.
    std::set<std::uint64_t> chosen(s.edit.selected_tracks.begin(), s.edit.selected_tracks.end());
    std::vector<std::uint64_t> stack;
    // Going up, the parent of each selected track joins the set and is queued, so that its members
    // are added below. Going down, a selected folder is queued itself. With A selected in folder
    // F, which also holds folder G with track B, going up gives F, A, G and B; the parent of F is
    // not added.
    for (std::uint64_t id : s.edit.selected_tracks) {
        const model::Track* track = s.track_by_id(id);
        if (!track) continue;
        if (up && track->folder) {
            chosen.insert(*track->folder);
            stack.push_back(*track->folder);
        } else if (!up && track->kind == model::TrackKind::Folder) {
            stack.push_back(id);
        }
    }
    // Membership read from a file may loop; the pops are bounded all the same.
    const std::size_t limit = 2 * s.tracks.size() + 8;
    // Each selected track queues at most one folder here, and the walk queues a track once at
    // most, when it first enters `chosen`. A selection without repeated ids therefore stays within
    // twice the track count and does not reach the limit; with 3 tracks the limit is 14.
    std::size_t pops = 0;
    while (!stack.empty()) {
        const std::uint64_t folder = stack.back();
        stack.pop_back();
        if (++pops > limit) break;
        // The order of the conditions matters. The insert must run for each member, folder or not,
        // and the test of the kind only decides whether to descend further. A track outside any
        // folder has an empty `folder`, which never equals an id. A folder queued twice by two of
        // its members is scanned twice but adds nothing the second time.
        for (const model::Track& t : s.tracks)
            if (t.folder == folder && chosen.insert(t.id).second && t.kind == model::TrackKind::Folder)
                stack.push_back(t.id);
    }
    // The new selection is built from the finished set and not in the order the walk met the
    // tracks, with track_ids_in_set turning the set back into a list for this session.
    m.edit.selected_tracks = track_ids_in_set(s, chosen);
    return Json{{"tracks", m.edit.selected_tracks}};
}

// ---- snapping -----------------------------------------------------------------------------------

Json snap_clips(Engine& engine, const Json& args, bool next) {
    // The targets are resolved before the session is taken for change.
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    Session& m = engine.session_mut();
    auto starts = clip_starts_by_id(m, ids);
    // Clips are handled from the far end of the movement backwards, so that a selected neighbour
    // has already moved when a clip looks for it. With A at 0..10, B at 20..30 and C starting at
    // 50, and A and B snapped to the next clip at unchanged length, B goes to 40..50 first and A
    // then to 30..40. In the other order A would stop at 20 and a gap would open behind it.
    std::stable_sort(starts.begin(), starts.end(), [next](const auto& a, const auto& b) {
        return next ? a.second > b.second : a.second < b.second;
    });
    std::uint64_t moved = 0;
    for (const auto& [id, _] : starts) {
        // The clip is looked up anew on each pass, because the moves made before may have changed
        // the lists it lives in. An id that no longer leads to a clip is skipped.
        const auto found = std::as_const(m).find_clip(id);
        if (!found) continue;
        // A copy is kept, since move_clips changes the session that `found` points into.
        const Clip clip = *found->clip;
        const model::Playlist* pl = std::as_const(m).track_by_id(found->track)->active();
        std::optional<std::int64_t> target;
        // Only clips lying wholly on the wanted side can be a target, so one that overlaps this
        // clip is passed over. The nearest wins: for a clip at 100..200 with others starting at
        // 250 and 400, the target is 250. The extreme starting values make the first candidate win
        // its comparison.
        for (const Clip& other : pl->clips) {
            if (other.id == id) continue;
            if (next && other.start >= clip.end()) target = std::min(target.value_or(i64_max), other.start);
            if (!next && other.end() <= clip.start)
                target = std::max(target.value_or(std::numeric_limits<std::int64_t>::min()), other.end());
        }
        // This is the edge that has to meet the target. If it is already there, the clip stays: a
        // clip that touches its neighbour does not jump over it to the one beyond.
        const std::int64_t from = next ? clip.end() : clip.start;
        if (!target || *target == from) continue;
        // To the next clip, the end lands there, at the length the clip has there.
        const model::TempoSegments map(m.tempo, m.sample_rate);
        const bool on_ticks = std::as_const(m).track_by_id(found->track)->ticks_timebase;
        // Snapping to the previous clip gives the new start directly, but snapping to the next one
        // fixes the end, and the start must be worked out from it. For a clip that keeps a length
        // of 100, an end at 250 means a start at 150.
        const std::int64_t start = next ? model::start_to_end_at(clip, *target, map, on_ticks) : *target;
        const std::uint64_t one[] = {id};
        // move_clips takes a distance and not a position, hence the difference from the old start.
        // The total adds up what it reports as moved, not the number of clips asked for.
        moved += model::move_clips(m, one, base::sat_sub(start, clip.start), std::nullopt).moved;
    }
    return Json{{"moved", moved}};
}

// ---- playlists --------------------------------------------------------------------------------

enum class PlaylistDestination : std::uint8_t { Target = 0, New = 1, Duplicate = 2 };

// For each track that holds clips, this picks a destination playlist, lays copies of the main
// playlist's range over it and restores the main playlist as the active one. With `move`, the
// range is then cleared from the main playlist. New and Duplicate append a playlist, while Target
// uses the designated one.
CommandResult copy_to_playlist(Engine& engine, const Json& args, PlaylistDestination destination, bool move,
                               std::string_view command) {
    const auto target = tracks_and_selection(engine, command, args);
    if (!target) return std::unexpected(target.error());
    const auto [s, e] = target->range;
    // Read before the session is taken for change. It matters only for a move, where clear_range
    // is told whether the gap in the main playlist should close, as in Shuffle mode.
    const bool ripple = engine.session()->edit.edit_mode == model::EditMode::Shuffle;
    Session& m = engine.session_mut();
    const bool settings = session_has_clip_settings(m);
    // Copies need ids of their own, because the clips they come from still exist when they land.
    // The id is forked from the old one only if the session has clip settings at all; otherwise a
    // plain new id does.
    const auto fresh_id = [&](std::uint64_t id) { return settings ? m.fork_clip_id(id) : m.alloc_id(); };
    const auto before = [](const Clip& a, const Clip& b) { return a.start != b.start ? a.start < b.start : a.id < b.id; };
    Json result = Json::array();
    for (std::uint64_t t : target->tracks) {
        const model::Track* read = std::as_const(m).track_by_id(t);
        // Tracks that cannot hold clips are left out without an error and get no entry in the
        // result.
        if (!read || !model::holds_clips(read->kind)) continue;
        // Remembered because active_playlist is switched to the destination below and must be put
        // back before the next step works on the main playlist.
        const std::uint64_t main = read->active_playlist;
        std::size_t d = 0;
        // What the destination holds before the copies land (held here, so
        // it outlives the track being taken for change).
        model::SharedVector<Clip> held;
        const bool duplicate = destination == PlaylistDestination::Duplicate;
        if (destination == PlaylistDestination::Target) {
            // With the main playlist as its own target, a move would clear the very range it had
            // just filled. Both refusals can come after earlier tracks in the loop were already
            // changed, so they depend on the dispatcher's undo.
            const std::optional<std::size_t> index = target_playlist(m, t);
            if (!index) return bad_params_error(command, "designate a target playlist first (Track › Designate as Target Playlist)");
            if (*index == main) return bad_params_error(command, "the target playlist is the main playlist");
            d = *index;
            held = read->playlists[d].clips;
        } else {
            // For a duplicate the content is taken before the new playlist is appended, since
            // appending may relocate the list that active() points into. The new playlist itself
            // stays empty until its clips are written at the end. For a new one `held` stays empty
            // too.
            if (duplicate && read->active()) held = read->active()->clips;
            model::Playlist added;
            // The number is the count including the new playlist, with at least two digits: a
            // track named Bass with one playlist gets Bass.02.
            added.name = fmt::format("{}.{:02}", read->name, read->playlists.size() + 1);
            model::Track& track = *m.track_mut(t);
            track.playlists.push_back(std::move(added));
            d = track.playlists.size() - 1;
        }
        // The copies land inside the range, so only the destination's clips
        // from the first that reaches into it up to the range's end (the
        // rest lie wholly before or after it) take part in placing them; the
        // list is sorted by start, so that stretch is one run of it.
        std::vector<Clip> out = held.value();
        // The duplicate's clips would otherwise share their ids with the originals, which stay in
        // the main playlist, and a lookup by id could not tell them apart.
        if (duplicate)
            for (Clip& c : out) c.id = fresh_id(c.id);
        // The binary search works because the starts are in order. Ends need not be, so the first
        // clip reaching past the range's start is searched linearly. For the range 100..200 and
        // clips at 0..50, 80..120, 130..150 and 250..300, the stretch holds the second and third
        // clips, so `at` is 1 and `count` is 2.
        const auto tail = std::partition_point(out.begin(), out.end(), [e](const Clip& c) { return c.start < e; });
        const auto lo = std::find_if(out.begin(), tail, [s](const Clip& c) { return c.end() > s; });
        std::vector<Clip> set_aside;
        std::vector<Clip> under;
        // When clips overlap, one that starts later can still end before the range: after 0..150,
        // a clip at 20..60 lies in the stretch but does not reach 100. Such clips are set aside so
        // that placing the copies does not deal with them. The slots in `out` are left moved-from
        // and must be overwritten or erased before the list is used.
        for (auto it = lo; it != tail; ++it) (it->end() <= s ? set_aside : under).push_back(std::move(*it));
        const auto at = lo - out.begin();
        const auto count = tail - lo;
        // The copies are taken while the main playlist is still active; after the switch below the
        // destination would be read instead.
        const std::vector<Clip> copies = model::copy_range(m, t, s, e);
        model::Track* track = m.track_mut(t);
        // The destination briefly holds only the clips under the range, and is made active because
        // clear_under_clip is given a track but no playlist. This keeps the work small when the
        // playlist is long.
        track->playlists[d].clips = std::move(under);
        track->active_playlist = d;
        for (Clip copy : copies) {
            copy.id = fresh_id(copy.id);
            // Copied clips start relative to the range. One that stood at 130 in a range from 100
            // has a start of 30 here and returns to 130.
            copy.start = base::sat_add(copy.start, s);
            model::clear_under_clip(m, t, std::move(copy));
        }
        // The track is fetched again after the calls that changed the session, so that no earlier
        // pointer is relied on.
        track = m.track_mut(t);
        const std::vector<Clip>& placed = std::as_const(*track).playlists[d].clips.value();
        std::vector<Clip> stretch;
        stretch.reserve(set_aside.size() + placed.size());
        // Both inputs must follow the order given by `before`, as std::merge requires. Clips set
        // aside are moved, while the placed ones are copied because they are read through a const
        // view of the playlist.
        std::merge(std::make_move_iterator(set_aside.begin()), std::make_move_iterator(set_aside.end()), placed.begin(),
                   placed.end(), std::back_inserter(stretch), before);
        // Most often the stretch keeps its size and goes back in place.
        if (static_cast<std::ptrdiff_t>(stretch.size()) == count) {
            std::move(stretch.begin(), stretch.end(), out.begin() + at);
        } else {
            // The moved-from slots go out as a whole and the new stretch takes their place. If
            // copies split one clip into two outer parts around them, a stretch of 1 can grow to
            // 3, for example. Clips before `at` and after the stretch are not altered.
            out.erase(out.begin() + at, out.begin() + at + count);
            out.insert(out.begin() + at, std::make_move_iterator(stretch.begin()), std::make_move_iterator(stretch.end()));
        }
        track->playlists[d].clips = std::move(out);
        // This must come before clear_range, which like copy_range is given no playlist. With the
        // destination still active, a move would delete the copies and leave the originals.
        track->active_playlist = main;
        if (move) model::clear_range(m, t, s, e, ripple);
        // The playlist is reported by its index in the track, with 0 as the first.
        result.push_back(Json{{"track", t}, {"playlist", d}});
    }
    return Json{{"tracks", std::move(result)}};
}

// ---- forwarding rows -------------------------------------------------------------------------

CommandResult edit_cut_pan_automation(Engine& engine, const Json& args, const CommandSpec&) {
    // The forwarding rows differ only in the fixed arguments they pass on. The command name is
    // repeated as text because the shared worker needs it for its error messages, and the spec is
    // not used.
    return copy_automation_special(engine, args, AutomationCopyKind::Pan, true, "edit.cut_pan_automation");
}
CommandResult edit_cut_plugin_automation(Engine& engine, const Json& args, const CommandSpec&) {
    return copy_automation_special(engine, args, AutomationCopyKind::Plugin, true, "edit.cut_plugin_automation");
}
CommandResult edit_copy_all_automation(Engine& engine, const Json& args, const CommandSpec&) {
    return copy_automation_special(engine, args, AutomationCopyKind::All, false, "edit.copy_all_automation");
}
CommandResult edit_copy_pan_automation(Engine& engine, const Json& args, const CommandSpec&) {
    return copy_automation_special(engine, args, AutomationCopyKind::Pan, false, "edit.copy_pan_automation");
}
CommandResult edit_copy_plugin_automation(Engine& engine, const Json& args, const CommandSpec&) {
    return copy_automation_special(engine, args, AutomationCopyKind::Plugin, false, "edit.copy_plugin_automation");
}
CommandResult edit_copy_clip_effects(Engine& engine, const Json& args, const CommandSpec&) {
    return copy_clip_effects_special(engine, args, true, false, "edit.copy_clip_effects");
}
CommandResult edit_cut_clip_effects(Engine& engine, const Json& args, const CommandSpec&) {
    // Cutting is copy and remove in one call, while the rows above and below set just one of the
    // two flags.
    return copy_clip_effects_special(engine, args, true, true, "edit.cut_clip_effects");
}
CommandResult edit_clear_clip_effects(Engine& engine, const Json& args, const CommandSpec&) {
    return copy_clip_effects_special(engine, args, false, true, "edit.clear_clip_effects");
}
CommandResult edit_extend_up_to_members(Engine& engine, const Json&, const CommandSpec&) {
    // The member and marker lane rows have no failure path of their own: the helper returns plain
    // Json, which converts to a successful result.
    return extend_to_members(engine, true);
}
CommandResult edit_extend_down_to_members(Engine& engine, const Json&, const CommandSpec&) {
    return extend_to_members(engine, false);
}
CommandResult edit_marker_lane_move_up(Engine& engine, const Json&, const CommandSpec&) {
    return marker_lane_selection(engine, -1, false);
}
CommandResult edit_marker_lane_move_down(Engine& engine, const Json&, const CommandSpec&) {
    return marker_lane_selection(engine, 1, false);
}
CommandResult edit_marker_lane_extend_up(Engine& engine, const Json&, const CommandSpec&) {
    return marker_lane_selection(engine, -1, true);
}
CommandResult edit_marker_lane_extend_down(Engine& engine, const Json&, const CommandSpec&) {
    return marker_lane_selection(engine, 1, true);
}
CommandResult edit_snap_next(Engine& engine, const Json& args, const CommandSpec&) {
    return snap_clips(engine, args, true);
}
CommandResult edit_snap_previous(Engine& engine, const Json& args, const CommandSpec&) {
    return snap_clips(engine, args, false);
}
CommandResult edit_copy_to_target_playlist(Engine& engine, const Json& args, const CommandSpec&) {
    // The flag after the destination separates a copy from a move; everything else about the two
    // is the same code.
    return copy_to_playlist(engine, args, PlaylistDestination::Target, false, "edit.copy_to_target_playlist");
}
CommandResult edit_copy_to_duplicate_playlist(Engine& engine, const Json& args, const CommandSpec&) {
    return copy_to_playlist(engine, args, PlaylistDestination::Duplicate, false, "edit.copy_to_duplicate_playlist");
}
CommandResult edit_move_to_target_playlist(Engine& engine, const Json& args, const CommandSpec&) {
    return copy_to_playlist(engine, args, PlaylistDestination::Target, true, "edit.move_to_target_playlist");
}
CommandResult edit_move_to_new_playlist(Engine& engine, const Json& args, const CommandSpec&) {
    return copy_to_playlist(engine, args, PlaylistDestination::New, true, "edit.move_to_new_playlist");
}
CommandResult edit_move_to_duplicate_playlist(Engine& engine, const Json& args, const CommandSpec&) {
    return copy_to_playlist(engine, args, PlaylistDestination::Duplicate, true, "edit.move_to_duplicate_playlist");
}
CommandResult edit_automation_trim_to_all(Engine& engine, const Json& args, const CommandSpec&) {
    // Seen across these three rows, the first flag chooses gliding over trimming and the second
    // limits the work to pan.
    return automation_glide_or_trim(engine, args, false, false, "edit.automation_trim_to_all");
}
CommandResult edit_automation_glide_to_all(Engine& engine, const Json& args, const CommandSpec&) {
    return automation_glide_or_trim(engine, args, true, false, "edit.automation_glide_to_all");
}
CommandResult edit_automation_glide_pan(Engine& engine, const Json& args, const CommandSpec&) {
    return automation_glide_or_trim(engine, args, true, true, "edit.automation_glide_pan");
}

// ---- own handlers ---------------------------------------------------------------------------

CommandResult edit_paste_merge_midi(Engine& engine, const Json& args, const CommandSpec&) {
    // Each copied clip takes one of two paths. A MIDI clip that lands inside an existing MIDI clip
    // has its notes and controller events added to that clip; anything else is placed as a clip of
    // its own, clearing what lies under it.
    constexpr std::string_view name = "edit.paste_merge_midi";
    const auto tracks = required_tracks(engine, name, args);
    if (!tracks) return std::unexpected(tracks.error());
    const auto at = paste_position(engine, name, args);
    if (!at) return std::unexpected(at.error());
    const Clipboard board = engine.clipboard;
    // The refusal is asked for on the unchanged session, before it is taken for change.
    if (const auto refused = paste_refusal(*engine.session(), *tracks, board.clips))
        return bad_params_error(name, *refused);
    Session& m = engine.session_mut();
    // The clips come as one block from where they were copied.
    const model::TempoSegments now(m.tempo, m.sample_rate);
    // Two tempo maps are needed because the tempo may have changed since the copy. Without a
    // stored origin, both maps are the present one and the origin is the paste position itself, so
    // the block is not shifted.
    const model::TempoSegments then(board.origin ? board.origin->tempo : m.tempo, m.sample_rate);
    const std::int64_t origin = board.origin ? board.origin->start : *at;
    const model::BlockCarry block(then, origin, now, *at);
    std::uint64_t merged = 0;
    std::uint64_t placed = 0;
    // Shared with `place` by reference and set anew for each target track, so it must be assigned
    // before `place` is called for that track.
    bool on_ticks = false;
    const auto place = [&](std::uint64_t t, const Clip& from, bool settings) {
        Clip copy = from;
        copy.id = m.alloc_id();
        // Clip starts on the clipboard are relative to the copied range, so adding the origin
        // gives where the clip stood. A start of 200 copied from 1000 means 1200; pasted at 5000
        // under the same steady tempo it lands at 5200.
        block.carry(m, copy, base::sat_add(origin, from.start), on_ticks);
        if (settings) {
            // The settings on the clipboard are filed under the id of the copied clip, so the
            // search uses the old id and the result is stored under the new one. This has to
            // happen before the copy is moved away below.
            const auto it = std::find_if(board.clip_settings.begin(), board.clip_settings.end(),
                                         [&](const auto& entry) { return entry.first == from.id; });
            if (it != board.clip_settings.end()) m.set_clip_settings(copy.id, it->second);
        }
        model::clear_under_clip(m, t, std::move(copy));
        ++placed;
    };
    // The test for an empty clipboard also protects the remainder below from a division by zero.
    // When there are more target tracks than copied lists, the lists repeat: two lists on three
    // tracks are used as 0, 1, 0.
    for (std::size_t i = 0; i < tracks->size() && !board.clips.empty(); ++i) {
        const std::uint64_t t = (*tracks)[i];
        const model::Track* onto = std::as_const(m).track_by_id(t);
        on_ticks = onto && onto->ticks_timebase;
        for (const Clip& from : board.clips[i % board.clips.size()]) {
            const model::Range lands = block.landing(from, base::sat_add(origin, from.start), on_ticks);
            const std::int64_t f = lands.start;
            const auto* notes = std::get_if<model::MidiContent>(&from.content);
            if (!notes) {
                place(t, from, true);
                continue;
            }
            // Read again for each clip, since the one before may have changed this playlist. A
            // MIDI clip placed earlier in this same paste can therefore receive a later one.
            const model::Track* read = std::as_const(m).track_by_id(t);
            const model::Playlist* pl = read ? read->active() : nullptr;
            const auto contains_f = [f](const Clip& c) {
                // The end is exclusive: a clip landing at 200 does not merge into one at 100..200
                // but is placed after it.
                return std::holds_alternative<model::MidiContent>(c.content) && c.start <= f && f < c.end();
            };
            // Without a playlist the iterator is only a placeholder. The condition below tests
            // `pl` first, so the placeholder is never compared.
            const auto target = pl ? std::find_if(pl->clips.begin(), pl->clips.end(), contains_f)
                                   : model::SharedVector<Clip>::const_iterator{};
            if (!pl || target == pl->clips.end()) {
                place(t, from, false);
                continue;
            }
            // The index, the next start and the tick offset are all worked out before the list is
            // taken for change, because `target` belongs to the read-only view and may not point
            // into the list that mut() returns.
            const std::size_t index = static_cast<std::size_t>(target - pl->clips.begin());
            const std::int64_t next = model::next_clip_start(pl->clips.value(), *target, i64_max);
            // Notes are stored in ticks from their clip's start, so they shift by the distance
            // between the two starts, measured in ticks. If the paste lands at tick 3840 in a clip
            // starting at tick 1920, a note at 240 goes to 2160.
            const std::int64_t d = base::sat_sub(m.tempo.ticks_at_sample(f, m.sample_rate),
                                                 m.tempo.ticks_at_sample(target->start, m.sample_rate));
            Clip& into = m.track_mut(t)->active()->clips.mut()[index];
            model::Sequence& sequence = std::get<model::MidiContent>(into.content).sequence;
            // The pasted events join those already there; nothing in the target is removed or
            // replaced. They are appended at the end, so the sequence has to be sorted afterwards.
            for (model::Note note : notes->sequence.notes) {
                note.start = base::sat_add(note.start, d);
                sequence.notes.push_back(note);
            }
            for (model::CtrlEvent event : notes->sequence.ctrls) {
                event.tick = base::sat_add(event.tick, d);
                sequence.ctrls.push_back(event);
            }
            sequence.sort();
            // The target grows only if the pasted clip reaches past its end, and then no further
            // than the next clip. With the target ending at 300, the paste ending at 500 and the
            // next clip at 400, the new end is 400.
            if (lands.end > into.end()) into.set_end(std::min(lands.end, next));
            ++merged;
        }
    }
    return Json{{"merged", merged}, {"placed", placed}};
}

CommandResult edit_paste_merge_markers(Engine& engine, const Json& args, const CommandSpec&) {
    constexpr std::string_view name = "edit.paste_merge_markers";
    if (engine.clipboard.markers.empty())
        return bad_params_error(name, "no markers on the clipboard (copy a range that contains markers)");
    const auto at = paste_position(engine, name, args);
    if (!at) return std::unexpected(at.error());
    // The clipboard's marker starts are offsets to the paste position: 1200 pasted at 48000
    // becomes 49200.
    const std::vector<model::MemoryLocation> copied = engine.clipboard.markers;
    Session& m = engine.session_mut();
    std::uint64_t added = 0;
    for (const model::MemoryLocation& marker : copied) {
        const std::int64_t start = base::sat_add(*at, marker.start);
        // The list is fetched on each pass so that it includes the markers just added. Two equal
        // markers on the clipboard thus give one, and repeating the paste at the same position
        // adds nothing.
        const auto& list = std::as_const(m).markers;
        const bool there = std::any_of(list.begin(), list.end(), [&](const model::MemoryLocation& x) {
            // A marker counts as present only if start, name and ruler all agree; a different
            // colour, comment or end does not make it a new one.
            return x.start == start && x.name == marker.name && x.ruler == marker.ruler;
        });
        if (there) continue;
        // The end is moved by keeping the marker's length, so 1200..1500 pasted at 48000 becomes
        // 49200..49500.
        const std::uint64_t id = m.add_marker(marker.name, marker.kind, start,
                                              base::sat_add(start, base::sat_sub(marker.end, marker.start)));
        // add_marker takes only the name, kind and range. The remaining fields are filled in by
        // looking for the new id, so nothing depends on where in the list the marker was inserted.
        for (model::MemoryLocation& x : m.markers.mut())
            if (x.id == id) {
                x.comments = marker.comments;
                x.color = marker.color;
                x.ruler = marker.ruler;
            }
        ++added;
    }
    return Json{{"added", added}};
}

CommandResult edit_play_timeline(Engine& engine, const Json&, const CommandSpec&) {
    const model::EditState& e = engine.session()->edit;
    // An empty timeline selection falls back to the edit selection. That one may be empty as well,
    // in which case its start still serves as the position to play from.
    const Range r = e.timeline_selection.end > e.timeline_selection.start ? e.timeline_selection : e.selection;
    // The locate must be queued ahead of the play, or playback would begin at the old position.
    engine.queue_transport(TransportCode::Locate, r.start);
    engine.queue_transport(TransportCode::Play);
    return range_json(r);
}

CommandResult edit_duplicate_extend(Engine& engine, const Json& args, const CommandSpec&) {
    const auto target = tracks_and_selection(engine, "edit.duplicate_extend", args);
    if (!target) return std::unexpected(target.error());
    const std::int64_t end = target->range.end;
    Session& m = engine.session_mut();
    const Duplicated copy = duplicate_after_range(m, target->tracks, target->range);
    // The selection now runs from the end of the old range to the end of the copy: duplicating
    // 1000..3000 with a copy ending at 5000 selects 3000..5000. Running the command again then
    // continues from there.
    m.edit.selection = ordered(end, copy.end);
    // With the two selections linked, the timeline selection has to follow or they would drift
    // apart.
    if (m.edit.link_timeline_edit) m.edit.timeline_selection = m.edit.selection;
    return Json{{"clips", copy.clips}, {"selection", range_json(m.edit.selection)}};
}

CommandResult edit_space_clips(Engine& engine, const Json& args, const CommandSpec&) {
    constexpr std::string_view name = "edit.space_clips";
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    const auto gap_arg = position_arg(engine, name, args, "gap");
    if (!gap_arg) return std::unexpected(gap_arg.error());
    const std::int64_t gap = gap_arg->value_or(0);
    // A missing mode means end_to_start, and an unknown one is refused before anything is changed.
    bool start_to_start = false;
    if (const std::optional<std::string> mode = arg_str(args, "mode")) {
        if (*mode == "start_to_start")
            start_to_start = true;
        else if (*mode != "end_to_start")
            return bad_params_error(name, fmt::format("unknown mode `{}`", *mode));
    }
    // This counts clips over the whole session, while spacing is done track by track. Two clips on
    // different tracks pass here, but neither track has a pair to space, and the result reports 0
    // clips.
    if (ids.size() < 2) return bad_params_error(name, "select two or more clips");
    Session& m = engine.session_mut();
    std::uint64_t placed = 0;
    for (std::size_t i = 0; i < m.tracks.size(); ++i) {
        const model::Track& read = std::as_const(m.tracks)[i];
        const model::Playlist* pl = read.active();
        if (!pl) continue;
        // Copies are needed because the clips leave the playlist and are put back one at a time.
        // Locked clips are not among them and stay in the playlist.
        std::vector<Clip> copies = unlocked_clip_copies(pl->clips.value(), ids);
        if (copies.size() < 2) continue;
        std::sort(copies.begin(), copies.end(),
                  [](const Clip& a, const Clip& b) { return a.start != b.start ? a.start < b.start : a.id < b.id; });
        // The id and timebase are read out before the track is taken for change, so `read` is not
        // needed after that.
        const std::uint64_t t = read.id;
        const bool on_ticks = read.ticks_timebase;
        std::set<std::uint64_t> spaced;
        for (const Clip& c : copies) spaced.insert(c.id);
        // The clips are all removed before the first is placed. If they stayed, clear_under_clip
        // would cut into neighbours that are still waiting for their new position.
        m.tracks.mut(i).active()->clips.erase_if([&](const Clip& c) { return spaced.contains(c.id); });
        // The earliest clip is the anchor and keeps its start; the others line up after it.
        std::int64_t p = copies.front().start;
        const model::TempoSegments map(m.tempo, m.sample_rate);
        for (Clip& c : copies) {
            // A negative gap could push the position below 0, so it is held at 0.
            model::carry_clip(m, c, c.start, std::max<std::int64_t>(p, 0), map, on_ticks);
            // The next position comes from the clip as it now lies, so this must come before the
            // clip is moved away. With clips at 0..100 and 150..250 and a gap of 200, the second
            // starts at 300 from end to start and at 200 from start to start.
            p = base::sat_add(start_to_start ? c.start : c.end(), gap);
            model::clear_under_clip(m, t, std::move(c));
            ++placed;
        }
    }
    return Json{{"clips", placed}, {"gap", gap}};
}

// Scaled by the ratio, rounded half away from zero, within 0..length.
std::int64_t scaled_within(std::int64_t v, double ratio, std::int64_t length) {
    // The clamp also handles values that lay beyond the old clip. It needs a length that is not
    // negative, which the caller has ensured by refusing an empty range.
    return std::clamp<std::int64_t>(base::round_to_i64(static_cast<double>(v) * ratio), 0, length);
}

CommandResult edit_tce_to_timeline(Engine& engine, const Json& args, const CommandSpec&) {
    constexpr std::string_view name = "edit.tce_to_timeline";
    const auto start = position_arg(engine, name, args, "start");
    if (!start) return std::unexpected(start.error());
    const auto end = position_arg(engine, name, args, "end");
    if (!end) return std::unexpected(end.error());
    const Session& s = *engine.session();
    // The arguments count only as a pair; with just one of them the timeline selection is used.
    // ordered() accepts the two in either sequence.
    const Range r = *start && *end ? ordered(**start, **end) : s.edit.timeline_selection;
    if (r.end <= r.start || r.start < 0) return bad_params_error(name, "make a timeline selection first");
    const std::int64_t length = base::sat_sub(r.end, r.start);
    std::optional<Session::FoundClip> chosen;
    // The first audio clip among the targets is the one stretched. Clips with other content and
    // ids without a clip are passed over, and the rest of the targets are ignored.
    for (std::uint64_t id : target_clips(engine, args)) {
        const auto found = s.find_clip(id);
        if (found && std::holds_alternative<model::AudioContent>(found->clip->content)) {
            chosen = found;
            break;
        }
    }
    if (!chosen) return bad_params_error(name, "select an audio clip");
    // The clip is copied because the session it is read from is changed below, while its old
    // length and fades are still needed.
    const Clip clip = *chosen->clip;
    if (clip.edit_locked || clip.time_locked) return bad_params_error(name, "the clip is locked");
    Session& m = engine.session_mut();
    // The result has two levels: an error from the stretching itself, and an empty value when the
    // clip's audio is not loaded. Both come after the session was taken for change.
    const auto source = stretch_clip_audio(m, name, clip, length);
    if (!source) return std::unexpected(source.error());
    if (!*source) return bad_params_error(name, "the clip's audio is not loaded");
    // A clip length of 0 is counted as 1, so the division is defined. Stretching 48000 samples to
    // 72000 gives a ratio of 1.5.
    const double ratio = static_cast<double>(length) / static_cast<double>(std::max<std::int64_t>(clip.length, 1));
    Clip replacement = clip;
    replacement.content = model::AudioContent{**source, 0};
    replacement.start = r.start;
    replacement.length = length;
    // The new source already has the stretched length and is read from its beginning, so an
    // earlier stretch factor must not be applied to it a second time.
    replacement.stretch = 1.0;
    // Positions inside the clip must follow the sound. At a ratio of 1.5 a gain point at 12000
    // goes to 18000, and a fade of 4800 becomes 7200 long. Only the fades and the sync point are
    // limited to the new length.
    for (model::GainPoint& g : replacement.gain_env)
        g.offset = base::round_to_i64(static_cast<double>(g.offset) * ratio);
    replacement.fade_in.len = scaled_within(clip.fade_in.len, ratio, length);
    replacement.fade_out.len = scaled_within(clip.fade_out.len, ratio, length);
    replacement.sync_point = scaled_within(clip.sync_point, ratio, length);
    // The replacement keeps the old id, since it started as a copy of the clip, so anything that
    // refers to the clip by id still finds it.
    m.replace_clip(chosen->track, clip.id, std::move(replacement));
    m.edit.selected_clips = {clip.id};
    // JSON has no notation for infinity or NaN, hence the ratio goes through finite_or_null.
    return Json{{"clip", clip.id}, {"source", **source}, {"ratio", finite_or_null(ratio)}};
}

// ---- the table ---------------------------------------------------------------------------

constexpr CommandSpec edit_special_rows[] = {
    {.name = "edit.cut_pan_automation", .title = "Pan Automation", .menu = "Edit > Cut Special", .args = "{tracks?, start?, end?} — cuts pan automation only to the clipboard", .check = &needs_edit_selection, .handler = &edit_cut_pan_automation, .journal = true, .undoable = true},
    {.name = "edit.cut_plugin_automation", .title = "Plugin Automation", .menu = "Edit > Cut Special", .args = "{tracks?, start?, end?} — cuts plug-in automation only", .check = &needs_edit_selection, .handler = &edit_cut_plugin_automation, .journal = true, .undoable = true},
    {.name = "edit.copy_all_automation", .title = "All Automation", .menu = "Edit > Copy Special", .args = "{tracks?, start?, end?} — copies automation only (no clips)", .check = &needs_edit_selection, .handler = &edit_copy_all_automation, .journal = true},
    {.name = "edit.copy_pan_automation", .title = "Pan Automation", .menu = "Edit > Copy Special", .args = "{tracks?, start?, end?}", .check = &needs_edit_selection, .handler = &edit_copy_pan_automation, .journal = true},
    {.name = "edit.copy_plugin_automation", .title = "Plugin Automation", .menu = "Edit > Copy Special", .args = "{tracks?, start?, end?}", .check = &needs_edit_selection, .handler = &edit_copy_plugin_automation, .journal = true},
    {.name = "edit.copy_clip_gain", .title = "Clip Gain", .menu = "Edit > Copy Special", .args = "{tracks?, start?, end?} — copies the clip gain curve under the selection", .check = &needs_edit_selection, .handler = &copy_clip_gain, .journal = true},
    {.name = "edit.paste_clip_gain", .title = "Paste Clip Gain", .args = "{tracks?, at?} — pastes copied clip gain onto the clips under the paste range", .check = &has_copied_clip_gain, .handler = &edit_paste_clip_gain, .journal = true, .undoable = true},
    {.name = "edit.copy_clip_effects", .title = "Clip Effects", .menu = "Edit > Copy Special", .args = "{clips?} — copies the first clip's clip-effect settings", .check = &needs_selection, .handler = &edit_copy_clip_effects, .journal = true},
    {.name = "edit.cut_clip_effects", .title = "Clip Effects", .menu = "Edit > Cut Special", .args = "{clips?} — copies then removes clip-effect settings", .check = &needs_selection, .handler = &edit_cut_clip_effects, .journal = true, .undoable = true},
    {.name = "edit.clear_clip_effects", .title = "Clip Effects", .menu = "Edit > Clear Special", .args = "{clips?} — removes clip-effect settings (and bypass)", .check = &needs_selection, .handler = &edit_clear_clip_effects, .journal = true, .undoable = true},
    {.name = "edit.paste_clip_effects", .title = "Paste Clip Effects", .args = "{clips?}", .check = &has_copied_clip_effects, .handler = &edit_paste_clip_effects, .journal = true, .undoable = true},
    {.name = "edit.paste_merge_midi", .title = "Merge MIDI", .menu = "Edit > Paste Special", .args = "{tracks?, at?} — merges copied MIDI notes into existing MIDI clips instead of replacing them", .check = &needs_clipboard, .handler = &edit_paste_merge_midi, .journal = true, .undoable = true},
    {.name = "edit.paste_merge_markers", .title = "Merge Markers", .menu = "Edit > Paste Special", .args = "{at?} — adds the copied markers at the insertion point, skipping any that already exist there", .check = &has_copied_markers, .handler = &edit_paste_merge_markers, .journal = true, .undoable = true},
    {.name = "edit.paste_to_current_automation", .title = "To Current Automation Type", .menu = "Edit > Paste Special", .args = "{tracks?, at?, param?} — pastes copied automation into the shown lane (track view) or `param`, rescaled to its range", .check = &has_copied_automation, .handler = &edit_paste_to_current_automation, .journal = true, .undoable = true},
    {.name = "edit.play_timeline", .title = "Play Timeline", .menu = "Edit > Selection", .args = "{} — plays the timeline selection", .check = &always_available, .handler = &edit_play_timeline, .journal = true},
    {.name = "edit.duplicate_extend", .title = "Duplicate and Extend Edit", .menu = "Edit > Selection", .args = "{tracks?, start?, end?} — duplicates the selection and extends the selection over the copy", .check = &needs_edit_selection, .handler = &edit_duplicate_extend, .journal = true, .undoable = true},
    {.name = "edit.extend_up_to_members", .title = "Extend Edit Up to Members", .menu = "Edit > Selection", .args = "{} — adds the parent folder of each selected member and its members", .check = &needs_selection, .handler = &edit_extend_up_to_members, .journal = true},
    {.name = "edit.extend_down_to_members", .title = "Extend Edit Down to Members", .menu = "Edit > Selection", .args = "{} — adds the members of selected folder tracks (recursively)", .check = &needs_selection, .handler = &edit_extend_down_to_members, .journal = true},
    {.name = "edit.marker_lane_move_up", .title = "Move Edit Selection To Marker Lane Above", .menu = "Edit > Selection", .args = "{} — the selection's marker ruler lane (1..5) moves up", .check = &always_available, .handler = &edit_marker_lane_move_up, .journal = true},
    {.name = "edit.marker_lane_move_down", .title = "Move Edit Selection To Marker Lane Below", .menu = "Edit > Selection", .args = "{}", .check = &always_available, .handler = &edit_marker_lane_move_down, .journal = true},
    {.name = "edit.marker_lane_extend_up", .title = "Extend Edit Selection To Marker Lane Above", .menu = "Edit > Selection", .args = "{} — adds the marker ruler lane above to the selection", .check = &always_available, .handler = &edit_marker_lane_extend_up, .journal = true},
    {.name = "edit.marker_lane_extend_down", .title = "Extend Edit Selection To Marker Lane Below", .menu = "Edit > Selection", .args = "{}", .check = &always_available, .handler = &edit_marker_lane_extend_down, .journal = true},
    {.name = "edit.space_clips", .title = "Space Clips…", .menu = "Edit", .args = "{clips?, gap?: samples|{seconds} (default 0), mode?: end_to_start|start_to_start}", .check = &needs_selection, .handler = &edit_space_clips, .journal = true, .undoable = true},
    {.name = "edit.snap_next", .title = "Next", .menu = "Edit > Snap to", .args = "{clips?} — moves each clip so its end meets the start of the next clip", .check = &needs_selection, .handler = &edit_snap_next, .journal = true, .undoable = true},
    {.name = "edit.snap_previous", .title = "Previous", .menu = "Edit > Snap to", .args = "{clips?} — moves each clip so its start meets the end of the previous clip", .check = &needs_selection, .handler = &edit_snap_previous, .journal = true, .undoable = true},
    {.name = "edit.copy_to_target_playlist", .title = "Target Playlist", .menu = "Edit > Copy Selection to...", .args = "{tracks?, start?, end?} — copies the selection into each track's target playlist", .check = &needs_edit_selection, .handler = &edit_copy_to_target_playlist, .journal = true, .undoable = true},
    {.name = "edit.copy_to_duplicate_playlist", .title = "Duplicate of Main Playlist", .menu = "Edit > Copy Selection to...", .args = "{tracks?, start?, end?}", .check = &needs_edit_selection, .handler = &edit_copy_to_duplicate_playlist, .journal = true, .undoable = true},
    {.name = "edit.move_to_target_playlist", .title = "Target Playlist", .menu = "Edit > Move Selection to...", .args = "{tracks?, start?, end?} — copies to the target playlist and clears it from the main", .check = &needs_edit_selection, .handler = &edit_move_to_target_playlist, .journal = true, .undoable = true},
    {.name = "edit.move_to_new_playlist", .title = "New Playlist", .menu = "Edit > Move Selection to...", .args = "{tracks?, start?, end?}", .check = &needs_edit_selection, .handler = &edit_move_to_new_playlist, .journal = true, .undoable = true},
    {.name = "edit.move_to_duplicate_playlist", .title = "Duplicate of Main Playlist", .menu = "Edit > Move Selection to...", .args = "{tracks?, start?, end?}", .check = &needs_edit_selection, .handler = &edit_move_to_duplicate_playlist, .journal = true, .undoable = true},
    {.name = "edit.tce_to_timeline", .title = "TCE Edit to Timeline Selection", .menu = "Edit", .args = "{clip?, start?, end?} — time-stretches the clip to fill the timeline selection (pitch preserved)", .check = &needs_selection, .handler = &edit_tce_to_timeline, .journal = true, .undoable = true},
    {.name = "edit.automation_coalesce_volume_to_clip_gain", .title = "Coalesce Volume Automation to Clip Gain", .menu = "Edit > Automation", .args = "{tracks?} — folds the whole volume curve into clip gain; the fader goes to 0 dB", .check = &needs_selection, .handler = &edit_coalesce_volume_to_clip_gain, .journal = true, .undoable = true},
    {.name = "edit.automation_coalesce_clip_gain_to_volume", .title = "Coalesce Clip Gain to Volume Automation", .menu = "Edit > Automation", .args = "{tracks?} — folds all clip gain into volume automation", .check = &needs_selection, .handler = &edit_coalesce_clip_gain_to_volume, .journal = true, .undoable = true},
    {.name = "edit.automation_trim_to_all", .title = "Trim to All Enabled", .menu = "Edit > Automation", .args = "{tracks?, start?, end?} — offsets every enabled lane in the selection so it starts at the current control value", .check = &needs_edit_selection, .handler = &edit_automation_trim_to_all, .journal = true, .undoable = true},
    {.name = "edit.automation_glide_to_all", .title = "Glide to All Enabled", .menu = "Edit > Automation", .args = "{tracks?, start?, end?} — ramps every enabled lane from its value at the start to the current value at the end", .check = &needs_edit_selection, .handler = &edit_automation_glide_to_all, .journal = true, .undoable = true},
    {.name = "edit.automation_glide_pan", .title = "Glide Pan Only", .menu = "Edit > Automation", .args = "{tracks?, start?, end?}", .check = &needs_edit_selection, .handler = &edit_automation_glide_pan, .journal = true, .undoable = true},
};

// The count is fixed on purpose: adding or removing a row fails to compile until this number is
// changed with it.
static_assert(std::size(edit_special_rows) == 36);

}  // namespace

// The rows have internal linkage, so other source files reach them through this function. The span
// stays valid for the whole run because the array has static storage.
std::span<const CommandSpec> edit_special_commands() { return edit_special_rows; }

}  // namespace wavelark::engine
