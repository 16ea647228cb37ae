// The clip family: locks, layering, rating, groups, name, colour and clip
// gain, and loops.
//
// Every handler resolves its target clips before it takes the session; a
// target id names the first clip with that id on the active playlists, in
// track order, and ids that name no clip are skipped. Argument errors come
// before session_mut, so a failed command changes nothing.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "clip_shared.hpp"
#include "families.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/offline_render.hpp"
#include "wavelark/model/clip_ops.hpp"
#include "wavelark/model/tempo_follow.hpp"

namespace wavelark::engine {

using model::Clip;
using model::Session;

namespace {

// ---- locks, layers, rating ------------------------------------------------------------

CommandResult toggle_clip_flag(Engine& engine, const Json& args, bool Clip::*flag) {
    // Without a boolean `value` this toggles the targets as one: if any is unset all become set,
    // and they are cleared only when every one is set. With three clips of which one is locked,
    // the first call locks all three and the second unlocks all three.
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    const ClipLookup lookup(*engine.session(), ids);
    const Json* given = arg_member(args, "value");
    bool value = false;
    if (given && given->is_boolean()) {
        value = given->get<bool>();
    } else {
        const Session& s = *engine.session();
        value = std::any_of(ids.begin(), ids.end(), [&](std::uint64_t id) {
            const auto found = lookup.find(s, id);
            return !found || !(found->clip->*flag);
        });
    }
    Session& m = engine.session_mut();
    for (std::uint64_t id : ids)
        if (Clip* c = lookup.find_mut(m, id)) c->*flag = value;
    // The count is of target ids, not of clips whose flag changed.
    return Json{{"clips", ids.size()}, {"value", value}};
}

CommandResult clip_edit_lock(Engine& engine, const Json& args, const CommandSpec&) {
    return toggle_clip_flag(engine, args, &Clip::edit_locked);
}

CommandResult clip_time_lock(Engine& engine, const Json& args, const CommandSpec&) {
    return toggle_clip_flag(engine, args, &Clip::time_locked);
}

// A clip's place in the playlist's vector is its layer, with the front at the end. The partitions
// are stable, so targets and the rest each keep their own order: for clips 1 2 3 4 with targets 1
// and 3, to front gives 2 4 1 3 and to back gives 1 3 2 4.
CommandResult reorder_clip_layers(Engine& engine, const Json& args, bool to_front) {
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    const std::set<std::uint64_t> wanted(ids.begin(), ids.end());
    Session& m = engine.session_mut();
    for (std::size_t i = 0; i < m.tracks.size(); ++i) {
        // The const view lets the playlist be examined without asking for a writable copy; mut is
        // called only once a target is known to be there.
        const model::Playlist* read = std::as_const(m.tracks)[i].active();
        if (!read) continue;
        const auto is_target = [&](const Clip& c) { return wanted.contains(c.id); };
        // Only a playlist holding a target changes order; the others keep
        // theirs, so they are left shared.
        if (std::none_of(read->clips.begin(), read->clips.end(), is_target)) continue;
        std::vector<Clip>& clips = m.tracks.mut(i).active()->clips.mut();
        if (to_front)
            std::stable_partition(clips.begin(), clips.end(), [&](const Clip& c) { return !is_target(c); });
        else
            std::stable_partition(clips.begin(), clips.end(), is_target);
    }
    return Json::object();
}

CommandResult clip_send_to_back(Engine& engine, const Json& args, const CommandSpec&) {
    return reorder_clip_layers(engine, args, false);
}

CommandResult clip_bring_to_front(Engine& engine, const Json& args, const CommandSpec&) {
    return reorder_clip_layers(engine, args, true);
}

CommandResult clip_rating(Engine& engine, const Json& args, const CommandSpec&) {
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    // The clamp comes before the narrowing to eight bits, so 300 becomes 5 rather than wrapping to
    // 44. A missing rating is 0.
    const auto rating = static_cast<std::uint8_t>(std::clamp<std::int64_t>(arg_i64_or(args, "rating", 0), 0, 5));
    const ClipLookup lookup(*engine.session(), ids);
    Session& m = engine.session_mut();
    for (std::uint64_t id : ids)
        if (Clip* c = lookup.find_mut(m, id)) c->rating = rating;
    return Json{{"rating", rating}};
}

// ---- groups -----------------------------------------------------------------------------

CommandResult clip_group(Engine& engine, const Json& args, const CommandSpec&) {
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    // Checked before session_mut, so a selection too small to group leaves the session untouched.
    if (ids.size() < 2) return bad_params_error("clip.group", "select two or more clips");
    const ClipLookup lookup(*engine.session(), ids);
    Session& m = engine.session_mut();
    // One fresh id is shared by all the targets. A clip holds a single group, so this replaces any
    // group it was in before.
    const std::uint64_t group = new_group_id(m);
    for (std::uint64_t id : ids)
        if (Clip* c = lookup.find_mut(m, id)) c->group = group;
    return Json{{"group", group}};
}

CommandResult clip_ungroup(Engine& engine, const Json& args, const CommandSpec&) {
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    const ClipLookup lookup(*engine.session(), ids);
    Session& m = engine.session_mut();
    // Only the targets lose their group; other clips carrying the same group id keep it.
    for (std::uint64_t id : ids)
        if (Clip* c = lookup.find_mut(m, id)) c->group.reset();
    return Json::object();
}

CommandResult clip_ungroup_all(Engine& engine, const Json&, const CommandSpec&) {
    Session& m = engine.session_mut();
    for (std::size_t i = 0; i < m.tracks.size(); ++i) {
        const model::Track& read = std::as_const(m.tracks)[i];
        // Goes through all playlists of the track, not just the active one, so no group survives
        // on an alternate playlist. Playlists without grouped clips are skipped before mut is
        // called.
        for (std::size_t p = 0; p < read.playlists.size(); ++p) {
            const auto& clips = read.playlists[p].clips;
            if (std::none_of(clips.begin(), clips.end(), [](const Clip& c) { return c.group.has_value(); }))
                continue;
            for (Clip& c : m.tracks.mut(i).playlists[p].clips.mut()) c.group.reset();
        }
    }
    return Json::object();
}

// ---- name, colour, gain -----------------------------------------------------------------

CommandResult clip_rename(Engine& engine, const Json& args, const CommandSpec&) {
    const std::optional<std::string> text = arg_str(args, "name");
    // A name made only of whitespace trims to nothing and is refused just like a missing one. The
    // check precedes session_mut, and the trimmed text is what the clips get.
    const std::string_view name = text ? base::trim_unicode(*text) : std::string_view{};
    if (name.empty()) return bad_params_error("clip.rename", "`name` required");
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    const ClipLookup lookup(*engine.session(), ids);
    Session& m = engine.session_mut();
    for (std::uint64_t id : ids)
        if (Clip* c = lookup.find_mut(m, id)) c->name = std::string(name);
    return Json{{"clips", ids.size()}};
}

CommandResult clip_color(Engine& engine, const Json& args, const CommandSpec&) {
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    // Stays empty when `color` is missing, null or not an array, and assigning the empty value
    // below removes the clips' own colour.
    std::optional<model::Rgb> color;
    if (const Json* v = arg_member(args, "color"); v && v->is_array()) {
        // Missing, negative, fractional and non-numeric components become 0, and large ones 255,
        // so [300, -5] gives 255, 0, 0.
        const auto component = [v](std::size_t i) -> std::uint8_t {
            if (i >= v->size()) return 0;
            const Json& item = (*v)[i];
            // Unsigned numbers are handled first because is_number_integer is true for them as
            // well, and one above the signed 64-bit range would not survive being read as signed.
            if (item.is_number_unsigned()) return static_cast<std::uint8_t>(std::min<std::uint64_t>(item.get<std::uint64_t>(), 255));
            if (item.is_number_integer() && item.get<std::int64_t>() >= 0)
                return static_cast<std::uint8_t>(std::min<std::int64_t>(item.get<std::int64_t>(), 255));
            return 0;
        };
        color = model::Rgb{component(0), component(1), component(2)};
    }
    const ClipLookup lookup(*engine.session(), ids);
    Session& m = engine.session_mut();
    for (std::uint64_t id : ids)
        if (Clip* c = lookup.find_mut(m, id)) c->color = color;
    return Json::object();
}

// The caller must supply at least one of the two values, since delta_db is dereferenced without a
// check when db is empty. When both are given db wins and the delta is ignored.
CommandResult set_clip_gain(Engine& engine, std::span<const std::uint64_t> ids, std::optional<double> db,
                            std::optional<double> delta_db) {
    const ClipLookup lookup(*engine.session(), ids);
    Session& m = engine.session_mut();
    for (std::uint64_t id : ids) {
        Clip* c = lookup.find_mut(m, id);
        if (!c) continue;
        const double gain = db ? *db : static_cast<double>(c->gain_db) + *delta_db;
        // A sum that is not finite leaves that clip's gain as it was, and the loop goes on with
        // the remaining clips.
        if (!std::isfinite(gain)) continue;
        c->set_gain_db(static_cast<float>(gain));
    }
    return Json{{"clips", ids.size()}};
}

// A value of another JSON type counts as missing, so clip.gain given only a string for `db`
// reports that a number is required instead of converting the text.
std::optional<double> number_arg(const Json& args, std::string_view key) {
    const Json* v = arg_member(args, key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

CommandResult clip_gain(Engine& engine, const Json& args, const CommandSpec&) {
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    const std::optional<double> db = number_arg(args, "db");
    const std::optional<double> delta = number_arg(args, "delta_db");
    if (!db && !delta) return bad_params_error("clip.gain", "`db` or `delta_db` required");
    return set_clip_gain(engine, ids, db, delta);
}

CommandResult clip_gain_nudge_up(Engine& engine, const Json& args, const CommandSpec&) {
    // Passing no absolute value makes the change relative: each clip moves by 1 dB from its own
    // gain, so clips at -6 and -2 dB go to -5 and -1.
    return set_clip_gain(engine, target_clips(engine, args), std::nullopt, 1.0);
}

CommandResult clip_gain_nudge_down(Engine& engine, const Json& args, const CommandSpec&) {
    return set_clip_gain(engine, target_clips(engine, args), std::nullopt, -1.0);
}

CommandResult clip_gain_bypass(Engine& engine, const Json& args, const CommandSpec&) {
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    const ClipLookup lookup(*engine.session(), ids);
    Session& m = engine.session_mut();
    for (std::uint64_t id : ids)
        if (Clip* c = lookup.find_mut(m, id)) {
            // Both parts of the clip gain go: the static gain returns to 0 dB and the envelope is
            // emptied. The clip keeps no copy of the old settings.
            c->gain_db = 0.0f;
            c->gain_env.clear();
        }
    return Json::object();
}

CommandResult clip_gain_render(Engine& engine, const Json& args, const CommandSpec&) {
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    std::uint64_t rendered = 0;
    for (std::uint64_t id : ids) {
        // The result has two levels: an error ends the command and is passed on, while a false
        // value means success without a render and is simply not counted.
        const auto made = render_clip_effects(engine, "clip.gain_render", id, false);
        if (!made) return std::unexpected(made.error());
        if (*made) ++rendered;
    }
    return Json{{"rendered", rendered}};
}

// ---- sync points ------------------------------------------------------------------------

CommandResult clip_identify_sync_point(Engine& engine, const Json& args, const CommandSpec&) {
    const auto at = position_arg(engine, "clip.identify_sync_point", args, "at");
    if (!at) return std::unexpected(at.error());
    // The outer result carries a parse error and the inner optional says whether `at` was given;
    // without it the start of the edit selection is used.
    const std::int64_t position = at->value_or(engine.session()->edit.selection.start);
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    const ClipLookup lookup(*engine.session(), ids);
    Session& m = engine.session_mut();
    // The sync point is stored relative to the clip's start and kept within the clip. For a clip
    // at 1000 with length 500, position 1200 stores 200, position 900 stores 0 and position 1800
    // stores 500.
    for (std::uint64_t id : ids)
        if (Clip* c = lookup.find_mut(m, id))
            c->sync_point = std::clamp<std::int64_t>(base::sat_sub(position, c->start), 0, c->length);
    return Json::object();
}

// ---- quantize ---------------------------------------------------------------------------

// The distance that puts the clip's sync point on the nearest grid line; a
// tie goes to the earlier line.
std::int64_t quantize_distance(const Session& s, const Clip& clip) {
    const model::GridValue& grid = s.edit.grid;
    const std::int64_t n = base::sat_add(clip.start, clip.sync_point);
    const std::int64_t o = grid.floor(n, s.sample_rate, s.tempo, s.frame_rate);
    const std::int64_t p = base::sat_add(o, grid.length_samples(o, s.sample_rate, s.tempo, s.frame_rate));
    // Stepping one grid length from the earlier line may overshoot the next line where the spacing
    // changes, so the step's end is floored to a line again. If that only leads back to the
    // earlier line, the step's end itself is used.
    const std::int64_t line = grid.floor(p, s.sample_rate, s.tempo, s.frame_rate);
    const std::int64_t q = line > o ? line : p;
    const std::int64_t target = base::sat_sub(q, n) < base::sat_sub(n, o) ? q : o;
    return base::sat_sub(target, n);
}

CommandResult clip_quantize_to_grid(Engine& engine, const Json& args, const CommandSpec&) {
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    // Where each moving clip sits (track, index in its active playlist) and
    // how far it moves, all measured before any clip moves.
    struct Move {
        std::uint64_t track;
        std::size_t index;
        std::int64_t distance;
    };
    std::vector<Move> moves;
    {
        // This scope ends the read-only references before the session is taken for writing. What
        // is carried out of it is track ids, indexes and distances, not pointers to clips.
        const Session& s = *engine.session();
        const ClipLookup lookup(s, ids);
        moves.reserve(ids.size());
        for (const std::uint64_t id : ids)
            if (const auto at = lookup.place(id)) {
                const model::Track& t = s.tracks[at->track];
                moves.push_back({t.id, at->index, quantize_distance(s, t.active()->clips[at->index])});
            }
    }
    // Sorting by track id and then by index is required below: the main loop takes each track as
    // one consecutive run, and the gap-closing pass walks the indexes in ascending order.
    const auto in_place_order = [](const Move& a, const Move& b) {
        return a.track != b.track ? a.track < b.track : a.index < b.index;
    };
    // Targets usually come in timeline order already.
    if (!std::is_sorted(moves.begin(), moves.end(), in_place_order))
        std::sort(moves.begin(), moves.end(), in_place_order);
    // An id named twice moves once.
    moves.erase(std::unique(moves.begin(), moves.end(),
                            [](const Move& a, const Move& b) { return a.track == b.track && a.index == b.index; }),
                moves.end());
    // Taken after duplicates are dropped, so it counts distinct clips found, including those
    // already on a grid line whose distance is 0.
    const std::size_t count = moves.size();

    Session& m = engine.session_mut();
    const model::TempoSegments map(m.tempo, m.sample_rate);
    // Every moved clip leaves its track before any lands, and the moved clips
    // land together: each cuts only the clips that stay, never another moved
    // one, whatever the order of the targets.
    for (std::size_t first = 0; first < moves.size();) {
        const std::uint64_t track = moves[first].track;
        std::size_t last = first;
        while (last < moves.size() && moves[last].track == track) ++last;
        const std::span<const Move> here(moves.data() + first, last - first);
        // Advanced before the work on this track, so that the early continue below still moves on
        // to the next one.
        first = last;

        const bool on_ticks = std::as_const(m).track_by_id(track)->ticks_timebase;
        // The stored indexes still hold here, because each track is handled in one run and its
        // list is neither reordered nor shortened until all its moving clips have been carried.
        std::vector<Clip>& list = m.track_mut(track)->active()->clips.mut();
        for (const Move& mv : here) {
            Clip& c = list[mv.index];
            model::carry_clip(m, c, c.start, std::max<std::int64_t>(base::sat_add(c.start, mv.distance), 0), map, on_ticks);
        }
        if (here.size() == list.size()) {
            // Nothing stays on this track, so nothing is cut.
            m.track_mut(track)->active()->sort_clips();
            continue;
        }
        std::vector<Clip> landing;
        landing.reserve(here.size());
        std::vector<model::Range> spans;
        spans.reserve(here.size());
        // Each span is recorded before its clip is moved out of the list, and it reflects the
        // clip's place after the carry. The emptied entries stay in the list for now so that the
        // other indexes remain right.
        for (const Move& mv : here) {
            spans.push_back({list[mv.index].start, list[mv.index].end()});
            landing.push_back(std::move(list[mv.index]));
        }
        // Close the gaps the moved clips left, keeping the order of the rest.
        std::size_t kept = 0, next = 0;
        // With five clips of which 1 and 3 moved, clip 0 stays, clip 2 shifts to index 1 and clip
        // 4 to index 2, and the last two entries are erased. The test against kept avoids moving a
        // clip onto itself.
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (next < here.size() && here[next].index == i) {
                ++next;
                continue;
            }
            if (kept != i) list[kept] = std::move(list[i]);
            ++kept;
        }
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
        // Cut the staying clips under the union of the landing spans.
        std::sort(spans.begin(), spans.end(), [](const auto& x, const auto& y) { return x.start < y.start; });
        // Overlapping or touching spans become one, which works in a single pass because they are
        // sorted by start: 0-100, 50-150, 150-200 and 300-400 give 0-200 and 300-400.
        std::vector<model::Range> merged;
        for (const model::Range& r : spans)
            if (!merged.empty() && r.start <= merged.back().end)
                merged.back().end = std::max(merged.back().end, r.end);
            else
                merged.push_back(r);
        // The moved clips are held in landing at this point, so the playlist contains only staying
        // clips and the cut cannot reach a moved one. Adding them back before this step would cut
        // them under their own spans.
        for (const model::Range& r : merged) model::remove_range(m, track, r.start, r.end, false);
        // The playlist is fetched again because remove_range has edited the session since the
        // earlier reference was taken. The landing clips are appended at the end, so a sort has to
        // follow.
        model::Playlist* playlist = m.track_mut(track)->active();
        for (Clip& c : landing) playlist->clips.push_back(std::move(c));
        playlist->sort_clips();
    }
    return Json{{"clips", count}};
}

// ---- loops ------------------------------------------------------------------------------

constexpr std::uint64_t max_loop_copies = 1000;

CommandResult clip_loop(Engine& engine, const Json& args, const CommandSpec&) {
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    // The count includes the original clip, so the default of 4 adds three copies.
    const std::int64_t repeats = std::clamp<std::int64_t>(arg_i64_or(args, "count", 4), 1, 512);
    const auto length = position_arg(engine, "clip.loop", args, "length");
    if (!length) return std::unexpected(length.error());
    const ClipLookup lookup(*engine.session(), ids);
    Session& m = engine.session_mut();
    const model::TempoSegments map(m.tempo, m.sample_rate);
    std::uint64_t loops = 0;
    for (std::uint64_t id : ids) {
        const auto found = lookup.find(m, id);
        if (!found) continue;
        // Taken by value because the pastes below change the playlist that the found clip lives
        // in.
        Clip copy = *found->clip;
        const std::uint64_t track = found->track;
        const bool on_ticks = std::as_const(m).track_by_id(track)->ticks_timebase;
        // At least 1, so that a clip of zero length neither divides by zero below nor leaves every
        // copy at the same position.
        const std::int64_t len = std::max<std::int64_t>(copy.length, 1);
        const std::int64_t start = copy.start;
        // A given length overrides the count and is rounded down to whole clips: 1000 over a clip
        // of 300 gives 3 in total, so two copies, and a length shorter than the clip gives none.
        // The cap on copies matters only here, since a count of at most 512 yields no more than
        // 511.
        const std::int64_t total = *length ? std::max<std::int64_t>(**length / len, 1) : repeats;
        const auto copies = std::min<std::uint64_t>(static_cast<std::uint64_t>(total - 1), max_loop_copies);
        // The start is zeroed so that the paste position alone places each copy; the original
        // start is kept in origin together with the tempo it belongs to.
        copy.start = 0;
        const model::PasteOrigin origin{start, m.tempo};
        // Each copy begins where the one before ends: a MIDI clip's copies on
        // a tick track each as long in ticks as the clip.
        std::int64_t at = base::sat_add(start, len);
        for (std::uint64_t k = 1; k <= copies; ++k) {
            model::paste_clips(m, track, at, std::span<const Clip>(&copy, 1), 0, false, &origin);
            at = model::BlockCarry(map, start, at).landing(copy, start, on_ticks).end;
            ++loops;
        }
    }
    return Json{{"loops", loops}};
}

// ---- the tables -------------------------------------------------------------------------

constexpr CommandSpec clip_rows[] = {
    {.shortcut = "Cmd+L", .name = "clip.edit_lock", .title = "Edit Lock/Unlock", .menu = "Clip", .args = "{clips?}", .check = &needs_selection, .handler = &clip_edit_lock, .journal = true, .undoable = true},
    {.shortcut = "Ctrl+Alt+L", .name = "clip.time_lock", .title = "Time Lock/Unlock", .menu = "Clip", .args = "{clips?}", .check = &needs_selection, .handler = &clip_time_lock, .journal = true, .undoable = true},
    {.shortcut = "Alt+Shift+B", .name = "clip.send_to_back", .title = "Send to Back", .menu = "Clip", .args = "{clips?}", .check = &needs_selection, .handler = &clip_send_to_back, .journal = true, .undoable = true},
    {.shortcut = "Alt+Shift+F", .name = "clip.bring_to_front", .title = "Bring to Front", .menu = "Clip", .args = "{clips?}", .check = &needs_selection, .handler = &clip_bring_to_front, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Alt+0-5", .name = "clip.rating", .title = "Rating", .menu = "Clip > Rating", .args = "{clips?, rating: 0..5}", .check = &needs_selection, .handler = &clip_rating, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Alt+G", .name = "clip.group", .title = "Group", .menu = "Clip", .args = "{clips?}", .check = &needs_selection, .handler = &clip_group, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Alt+U", .name = "clip.ungroup", .title = "Ungroup", .menu = "Clip", .args = "{clips?}", .check = &needs_selection, .handler = &clip_ungroup, .journal = true, .undoable = true},
    {.name = "clip.ungroup_all", .title = "Ungroup All", .menu = "Clip", .args = "{}", .check = &always_available, .handler = &clip_ungroup_all, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Alt+L", .name = "clip.loop", .title = "Loop...", .menu = "Clip", .args = "{clips?, count?: n, length?: samples}", .check = &needs_selection, .handler = &clip_loop, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Alt+Shift+R", .name = "clip.rename", .title = "Rename...", .menu = "Clip", .args = "{clip?, name}", .check = &needs_selection, .handler = &clip_rename, .journal = true, .undoable = true},
    {.name = "clip.gain", .title = "Clip Gain", .args = "{clips?, db | delta_db}", .check = &needs_selection, .handler = &clip_gain, .journal = true, .undoable = true},
    {.shortcut = "Ctrl+Shift+Up", .name = "clip.gain_nudge_up", .title = "Nudge Clip Gain Up", .args = "{clips?}", .check = &needs_selection, .handler = &clip_gain_nudge_up, .journal = true, .undoable = true},
    {.shortcut = "Ctrl+Shift+Down", .name = "clip.gain_nudge_down", .title = "Nudge Clip Gain Down", .args = "{clips?}", .check = &needs_selection, .handler = &clip_gain_nudge_down, .journal = true, .undoable = true},
    {.name = "clip.gain_render", .title = "Render", .menu = "Clip > Clip Gain", .args = "{clips?}", .check = &needs_selection, .handler = &clip_gain_render, .journal = true, .undoable = true},
    {.name = "clip.gain_bypass", .title = "Bypass", .menu = "Clip > Clip Gain", .args = "{clips?}", .check = &needs_selection, .handler = &clip_gain_bypass, .journal = true, .undoable = true},
    {.shortcut = "Cmd+,", .name = "clip.identify_sync_point", .title = "Identify Sync Point", .menu = "Clip", .args = "{clip?, at?}", .check = &needs_selection, .handler = &clip_identify_sync_point, .journal = true, .undoable = true},
    {.shortcut = "Cmd+0", .name = "clip.quantize_to_grid", .title = "Quantize to Grid", .menu = "Clip", .args = "{clips?}", .check = &needs_selection, .handler = &clip_quantize_to_grid, .journal = true, .undoable = true},
    {.name = "clip.color", .title = "Clip Color", .args = "{clips?, color: [r,g,b] | null}", .check = &needs_selection, .handler = &clip_color, .journal = true, .undoable = true},
    {.shortcut = "Alt+5", .name = "clip.elastic_properties", .title = "Elastic Properties", .menu = "Clip", .args = "{clips?, ratio?: 1.0} — on Rozidur Ezivi tracks (polyphonic/rhythmic/monophonic/x-form) the stretch is rendered pitch-preserving; elsewhere it is varispeed", .check = &needs_selection, .handler = &clip_elastic_properties, .journal = true, .undoable = true},
    {.name = "clip.remove_warp", .title = "Remove Warp", .menu = "Clip", .args = "{clips?}", .check = &needs_selection, .handler = &clip_remove_warp, .journal = true, .undoable = true},
    {.name = "clip.place_source", .title = "Place Audio File", .args = "{source: id, track?: id|name (default: a new track), at?: position}", .check = &always_available, .handler = &clip_place_source, .journal = true, .undoable = true},
    {.shortcut = "Cmd+R", .name = "clip.capture", .title = "Capture...", .menu = "Clip", .args = "{name?}", .check = &needs_edit_selection, .handler = &clip_capture, .journal = true, .undoable = true},
};
// Ties the table to its expected size, so adding or removing a command stops the build until this
// number is changed as well.
static_assert(std::size(clip_rows) == 22);

}  // namespace

// The span refers to a constant table with static storage, so callers may keep it for as long as
// the program runs.
std::span<const CommandSpec> clip_commands() { return clip_rows; }

}  // namespace wavelark::engine
