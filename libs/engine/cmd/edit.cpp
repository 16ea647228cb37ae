// The edit family: undo and redo, the clipboard (cut, copy, paste, repeat to
// fill), the edit selection, separate, heal and trims, fades, duplicate,
// repeat, shift, nudge, clip moves, and the edit mode and tool.
//
// Handlers read their arguments first, so a bad argument changes nothing;
// then a changing handler takes the session once through session_mut. The
// selection commands are journaled and never undoable: the selection lives
// in the session, so a later edit's undo step brings it back anyway.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "families.hpp"
#include "edit_family.hpp"
#include "family_utilities.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/clipboard.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/queries.hpp"
#include "wavelark/engine/track_analysis.hpp"
#include "wavelark/dsp/stretch.hpp"
#include "wavelark/mix/offline.hpp"
#include "wavelark/model/clip_lookup.hpp"
#include "wavelark/model/clip_ops.hpp"
#include "wavelark/model/describe.hpp"
#include "wavelark/model/tempo_follow.hpp"

namespace wavelark::engine {

using model::Clip;
using model::Range;
using model::Session;

namespace {
// Carries out edit commands on the session, the engine's clipboard and the edit selection, and
// hands out the command tables as spans. A typical handler resolves tracks, positions and range
// from its arguments, refuses what cannot be done, takes the writable session, lets model
// functions do the work per track and replies with counts. Cut, copy and audio as MIDI fill the
// clipboard, and the two paste commands read it. Clips there start relative to the copied range,
// while the origin keeps the range's place and tempo so that a block can be carried by samples or
// by ticks.
const std::string& key_of(const std::string& key) { return key; }
template <class V>
const std::string& key_of(const std::pair<const std::string, V>& entry) { return entry.first; }
}  // namespace

bool session_has_clip_settings(const Session& session) {
    // Every clip setting is kept under a key beginning with "clip"; without
    // one, every clip has the default settings.
    const auto has_clip_key = [](const auto& keys) {
        // The keys are sorted, so if some key begins with "clip" the first one not below "clip"
        // does too. With "bus" and "clip_fx.bypass.7" the search lands on the second and succeeds;
        // with "bus" and "cloud" it lands on "cloud" and fails. One lookup replaces a walk over
        // the keys.
        const auto it = keys.lower_bound("clip");
        return it != keys.end() && std::string_view(key_of(*it)).starts_with("clip");
    };
    // Settings are split over values and flags, so a key in either store is enough.
    return has_clip_key(session.edit.values.value()) || has_clip_key(session.edit.flags.value());
}

void store_clipboard_clip_settings(Clipboard& clipboard, const Session& session) {
    // The check is made once for the session; without clip keys each copied clip gets default
    // settings and no lookup by id is needed.
    const bool any = session_has_clip_settings(session);
    std::vector<std::pair<std::uint64_t, model::ClipSettings>> settings;
    std::size_t count = 0;
    for (const auto& entry : clipboard.clips) count += entry.size();
    settings.reserve(count);
    // The settings are stored under the id of the copied clip, which write_stored_settings later
    // uses to find them. The session passed in must therefore still hold the clips as they were
    // copied.
    for (const auto& entry : clipboard.clips)
        for (const Clip& clip : entry)
            settings.emplace_back(clip.id, any ? session.clip_settings(clip.id) : model::ClipSettings{});
    clipboard.clip_settings = std::move(settings);
}

std::int64_t carried_block_end(const Session& session, std::span<const std::uint64_t> tracks,
                               const model::BlockCarry& block, std::int64_t end) {
    // Tracks may carry the same block to different ends, because a tick track keeps its length in
    // ticks and the others in samples. The furthest end wins, so a selection made from it covers
    // the longest copy. Unknown tracks are skipped, and with none left the sample position is
    // used.
    std::optional<std::int64_t> furthest;
    for (std::uint64_t t : tracks)
        if (const model::Track* track = session.track_by_id(t))
            furthest = std::max(furthest.value_or(base::i64_min), block.position(end, track->ticks_timebase));
    return furthest.value_or(block.position(end, false));
}

Duplicated duplicate_after_range(Session& m, std::span<const std::uint64_t> tracks, Range range) {
    const auto [s, e] = range;
    const std::int64_t len = base::sat_sub(e, s);
    // The copies go back into the same session, so the origin is simply the range's start with the
    // current tempo map.
    const model::PasteOrigin origin{s, m.tempo};
    const model::TempoSegments map(m.tempo, m.sample_rate);
    std::uint64_t count = 0;
    for (std::uint64_t t : tracks) {
        const std::vector<Clip> copies = model::copy_range(m, t, s, e);
        // The copies are placed at the range's end without ripple, so later material is not pushed
        // along.
        count += model::paste_clips(m, t, e, copies, len, false, &origin).size();
        const model::Track* read = std::as_const(m).track_by_id(t);
        if (!read || read->automation.empty()) continue;
        for (model::AutomationLane& lane : m.track_mut(t)->automation.mut()) {
            // The points are gathered first because set_point changes the very list being read.
            // The range is half open: with 1000 to 3000, a point at 1500 is copied to 3500, and
            // one at 3000 is not copied.
            std::vector<model::AutomationPoint> inside;
            for (const auto& pt : lane.points)
                if (pt.at >= s && pt.at < e) inside.push_back(pt);
            for (const auto& pt : inside) lane.set_point(base::sat_add(pt.at, len), pt.value);
        }
    }
    return {count, carried_block_end(m, tracks, model::BlockCarry(map, s, e), e)};
}

std::optional<std::string_view> paste_refusal(const Session& session, std::span<const std::uint64_t> tracks,
                                              std::span<const std::vector<Clip>> entries) {
    // An empty clipboard gives nothing to refuse. The return here also keeps the remainder below
    // from dividing by zero.
    if (entries.empty()) return std::nullopt;
    // Lists are dealt out in turn, exactly as the paste handlers do it: two lists on five tracks
    // are used as 0, 1, 0, 1, 0. The check has to follow the same rule, or it would judge a track
    // by clips it is not going to receive.
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (auto refused = placement_refusal(session, tracks[i], entries[i % entries.size()])) return refused;
    return std::nullopt;
}

namespace {

using base::i64_max;
using base::i64_min;

// The clipboard's stored settings of a copied clip, written to its paste.
void write_stored_settings(Session& session, const Clipboard& board, std::span<const Clip> list,
                           std::span<const std::uint64_t> fresh) {
    // `list` and `fresh` run in parallel: the clip at j was pasted under the id at j. The shorter
    // length bounds the loop, and a clip without stored settings is left as the paste made it.
    for (std::size_t j = 0; j < std::min(list.size(), fresh.size()); ++j) {
        const auto it = std::find_if(board.clip_settings.begin(), board.clip_settings.end(),
                                     [&](const auto& e) { return e.first == list[j].id; });
        if (it != board.clip_settings.end()) session.set_clip_settings(fresh[j], it->second);
    }
}

// ---- undo, redo, mode, tool ---------------------------------------------------------

CommandResult edit_undo(Engine& engine, const Json&, const CommandSpec&) { return Json{{"undone", engine.undo()}}; }

CommandResult edit_redo(Engine& engine, const Json&, const CommandSpec&) { return Json{{"redone", engine.redo()}}; }

CommandResult edit_mode(Engine& engine, const Json& args, const CommandSpec&) {
    const std::optional<std::string> text = arg_str(args, "mode");
    // A missing argument and an unknown name both end up empty and give the same error, before the
    // session is touched.
    const std::optional<model::EditMode> mode = text ? model::parse_edit_mode(*text) : std::nullopt;
    if (!mode) return bad_params_error("edit.mode", "mode must be shuffle|slip|spot|grid|relative_grid");
    engine.session_mut().edit.edit_mode = *mode;
    // The reply's name is taken by the enum's numeric value, so the name table must keep the
    // enum's order.
    return Json{{"mode", std::string(model::fields::edit_mode_names[static_cast<std::size_t>(*mode)])}};
}

CommandResult edit_tool(Engine& engine, const Json& args, const CommandSpec&) {
    const std::optional<std::string> text = arg_str(args, "tool");
    const std::optional<model::Tool> tool = text ? model::parse_tool(*text) : std::nullopt;
    if (!tool) return bad_params_error("edit.tool", "unknown tool");
    engine.session_mut().edit.tool = *tool;
    return Json{{"tool", std::string(model::fields::tool_names[static_cast<std::size_t>(*tool)])}};
}

// ---- clipboard ------------------------------------------------------------------------

CommandResult cut_or_copy(Engine& engine, const Json& args, bool cut, std::string_view name) {
    const auto tracks = required_tracks(engine, name, args);
    if (!tracks) return std::unexpected(tracks.error());
    const auto range = range_arg(engine, name, args);
    if (!range) return std::unexpected(range.error());
    // A reversed range is refused here together with an empty one, so the length below is above
    // zero.
    if (range->start >= range->end) return bad_params_error(name, "selection is empty");
    // The clipboard is read from the session as it was; a cut changes the
    // engine's copy track by track right after reading each, while its clips
    // are still in the cache.
    const SessionSnapshot before = engine.session();
    const Session& s = *before;
    const std::int64_t length = base::sat_sub(range->end, range->start);
    const bool ripple = s.edit.edit_mode == model::EditMode::Shuffle;
    const bool follows = s.edit.automation_follows_edit;
    // Null means copy: the loop then only reads, and the session is never taken for change.
    Session* m = cut ? &engine.session_mut() : nullptr;
    Clipboard board;
    for (std::uint64_t t : *tracks) {
        // One entry is added per track, even for a track with nothing in the range, so that the
        // entry's index tells which of the copied tracks it came from.
        board.clips.push_back(model::copy_range(s, t, range->start, range->end));
        const model::Track* track = s.track_by_id(t);
        // The automation list gets an entry for an unknown track as well, to stay in step with the
        // clip list.
        board.automation.push_back(track ? model::copy_lanes_in_range(track->automation.value(), range->start,
                                                                      range->end)
                                         : std::vector<model::AutomationLane>{});
        // Everything below belongs to the cut and comes after this track was read into the
        // clipboard.
        if (!m) continue;
        model::clear_range(*m, t, range->start, range->end, ripple);
        const model::Track* read = std::as_const(*m).track_by_id(t);
        if (!follows || !read || read->automation.empty()) continue;
        for (model::AutomationLane& lane : m->track_mut(t)->automation.mut()) {
            model::remove_lane_points_keeping_edges(lane, range->start, range->end);
            // Points inside the range must be gone before the later ones move back. With 1000 to
            // 3000 cut in shuffle mode, a point at 5000 moves to 3000; shifting first would bring
            // later points into the range and the removal would take them.
            if (ripple) lane.shift_from(range->end, base::sat_sub(0, length));
        }
    }
    board.markers = markers_in_range(s.markers.value(), *range);
    // The settings come from the snapshot taken before the cut, where the copied ids still exist.
    store_clipboard_clip_settings(board, s);
    board.length = length;
    board.origin = model::PasteOrigin{range->start, s.tempo};
    std::uint64_t count = 0;
    for (const auto& entry : board.clips) count += entry.size();
    // After a cut the selection shrinks to an insertion point where the material was; a copy
    // leaves it as it is.
    if (m) m->edit.selection = Range{range->start, range->start};
    // The clipboard is replaced only once the new one is complete, so an earlier error return
    // leaves the old content in place.
    engine.clipboard = std::move(board);
    return Json{{"clips", count}, {"length", engine.clipboard.length}};
}

CommandResult edit_cut(Engine& engine, const Json& args, const CommandSpec&) {
    return cut_or_copy(engine, args, true, "edit.cut");
}

CommandResult edit_copy(Engine& engine, const Json& args, const CommandSpec&) {
    return cut_or_copy(engine, args, false, "edit.copy");
}

CommandResult edit_paste(Engine& engine, const Json& args, const CommandSpec&) {
    constexpr std::string_view name = "edit.paste";
    const auto tracks = required_tracks(engine, name, args);
    if (!tracks) return std::unexpected(tracks.error());
    const auto at = position_arg(engine, name, args, "at");
    if (!at) return std::unexpected(at.error());
    // Without `at` the paste goes to the start of the edit selection.
    const std::int64_t p = at->value_or(engine.session()->edit.selection.start);
    // The handler works on its own copy of the clipboard, and pasting does not consume it.
    const Clipboard board = engine.clipboard;
    const std::size_t k = board.clips.size();
    const std::size_t a = board.automation.size();
    const std::int64_t len = board.length;
    const bool follows = engine.session()->edit.automation_follows_edit;
    const bool ripple = engine.session()->edit.edit_mode == model::EditMode::Shuffle;
    // The refusal is tested for the whole set of tracks before the session is taken, so a paste is
    // not left half done because a later track rejects its clips.
    if (const auto refused = paste_refusal(*engine.session(), *tracks, board.clips))
        return bad_params_error(name, *refused);
    Session& m = engine.session_mut();
    const model::PasteOrigin* origin = board.origin ? &*board.origin : nullptr;
    std::uint64_t count = 0;
    // With an empty clipboard k is 0; the second condition then skips the loop and so keeps the
    // remainder below valid.
    for (std::size_t i = 0; i < tracks->size() && k > 0; ++i) {
        const std::uint64_t t = (*tracks)[i];
        const std::vector<Clip>& list = board.clips[i % k];
        const std::vector<std::uint64_t> fresh = model::paste_clips(m, t, p, list, len, ripple, origin);
        // Pasted clips have new ids, so the settings stored under the copied ids must be written
        // to them separately.
        write_stored_settings(m, board, list, fresh);
        if (follows && a > 0 && std::as_const(m).track_by_id(t)) {
            model::Track& track = *m.track_mut(t);
            // Automation lists are dealt to the tracks with the same turn rule as the clips. A
            // clipboard without any, such as one filled by audio as MIDI, is skipped by the test
            // above.
            for (const model::AutomationLane& lane : board.automation[i % a]) {
                model::AutomationLane& target = track.automation_lane_mut(lane.param);
                if (lane.points.empty()) continue;
                // The old points in the target span are removed first, so the pasted curve does
                // not mix with them. Stored points are relative to the range's start: one at 500
                // pasted at 8000 lands at 8500.
                model::remove_lane_points_keeping_edges(target, p, base::sat_add(p, len));
                for (const model::AutomationPoint& pt : lane.points)
                    target.set_point(base::sat_add(p, pt.at), pt.value);
            }
        }
        count += fresh.size();
    }
    // The selection covers what was pasted, as long in ticks on a tick track.
    const model::TempoSegments now(m.tempo, m.sample_rate);
    // The block is measured with the tempo it was copied under and placed with the current one.
    // Without an origin both maps are equal and the block starts at p, so it is carried onto
    // itself.
    const model::TempoSegments then(origin ? origin->tempo : m.tempo, m.sample_rate);
    const std::int64_t from = origin ? origin->start : p;
    const model::BlockCarry block(then, from, now, p);
    // The end comes from the longest carried block among the tracks, so a tick track under a
    // changed tempo is covered too.
    m.edit.selection = ordered(p, carried_block_end(m, *tracks, block, base::sat_add(from, len)));
    return Json{{"pasted", count}};
}

CommandResult edit_paste_repeat_to_fill(Engine& engine, const Json& args, const CommandSpec&) {
    constexpr std::string_view name = "edit.paste_repeat_to_fill";
    const auto range = range_arg(engine, name, args);
    if (!range) return std::unexpected(range.error());
    const auto tracks = required_tracks(engine, name, args);
    if (!tracks) return std::unexpected(tracks.error());
    const Clipboard board = engine.clipboard;
    const std::size_t k = board.clips.size();
    if (const auto refused = paste_refusal(*engine.session(), *tracks, board.clips))
        return bad_params_error(name, *refused);
    Session& m = engine.session_mut();
    // An empty or one sample block still advances by 1, so the fill always moves forward.
    const std::int64_t step = board.length < 2 ? 1 : board.length;
    // Each repeat is a block carried from where the clips were copied; on a
    // tick track the next begins where this one ends in ticks.
    const model::TempoSegments now(m.tempo, m.sample_rate);
    const model::TempoSegments then(board.origin ? board.origin->tempo : m.tempo, m.sample_rate);
    // Each track keeps its own next position, because repeats on tick tracks and sample tracks can
    // drift apart. The vector stays empty when there are no clips, which selects the counting
    // branch below.
    std::vector<std::int64_t> at(k > 0 ? tracks->size() : 0, range->start);
    std::vector<bool> on_ticks;
    for (std::size_t i = 0; i < at.size(); ++i) {
        const model::Track* read = std::as_const(m).track_by_id((*tracks)[i]);
        on_ticks.push_back(read && read->ticks_timebase);
    }
    std::int64_t p = range->start;
    std::uint64_t repeats = 0;
    // The cap ends the fill for a tiny block in a huge range. Otherwise, with a block of 1000 and
    // a range from 0 to 2500, repeats start at 0, 1000 and 2000; the fourth pass places nothing
    // and the count stays at 3.
    while (repeats < 10000) {
        bool placed = false;
        for (std::size_t i = 0; i < at.size(); ++i) {
            // A track that has reached the end waits while the others go on; the loop stops when
            // no track had room.
            if (at[i] >= range->end) continue;
            placed = true;
            const std::int64_t from = board.origin ? board.origin->start : at[i];
            const model::BlockCarry block(then, from, now, at[i]);
            // What lands at or after the range's end is left out; what
            // reaches past it ends there.
            std::vector<Clip> copied;
            std::vector<std::uint64_t> fresh;
            for (const Clip& c : board.clips[i % k]) {
                // Clipboard clips start relative to the copied range, so adding the origin gives
                // the place the clip had when it was copied.
                const std::int64_t was = base::sat_add(from, c.start);
                // The landing place is tested before an id is made and the clip inserted, so a
                // clip that falls outside leaves no trace.
                if (block.landing(c, was, on_ticks[i]).start >= range->end) continue;
                Clip copy = c;
                copy.id = m.fork_clip_id(c.id);
                block.carry(m, copy, was, on_ticks[i]);
                // In the example above the third repeat runs from 2000 to 3000 and a clip filling
                // it is cut to end at 2500.
                if (copy.end() > range->end) copy.set_end(range->end);
                // The copied clip and its new id are noted together, since clips left out of this
                // repeat would otherwise shift the pairing. The id has to be read before the copy
                // is moved away below.
                copied.push_back(c);
                fresh.push_back(copy.id);
                model::clear_under_clip(m, (*tracks)[i], std::move(copy));
            }
            write_stored_settings(m, board, copied, fresh);
            // The next start is the carried end of this block, but at least one sample on, so a
            // block that shrinks to nothing under the tempo map cannot stall the loop.
            at[i] = std::max(base::sat_add(at[i], 1), block.position(base::sat_add(from, step), on_ticks[i]));
        }
        // Without a track to fill, the count of repeats the range holds.
        if (at.empty()) {
            if (p >= range->end) break;
            p = base::sat_add(p, step);
        } else if (!placed) {
            break;
        }
        ++repeats;
    }
    return Json{{"repeats", repeats}};
}

// ---- selection ------------------------------------------------------------------------

CommandResult edit_select(Engine& engine, const Json& args, const CommandSpec&) {
    constexpr std::string_view name = "edit.select";
    std::optional<std::vector<std::uint64_t>> tracks;
    // Leaving out both arguments keeps the selected tracks; the optional stays empty so that "not
    // given" differs from an empty list.
    if (arg_member(args, "tracks") || arg_member(args, "track")) {
        auto given = target_tracks(engine, name, args);
        if (!given) return std::unexpected(given.error());
        tracks = std::move(*given);
    }
    const auto start = position_arg(engine, name, args, "start");
    if (!start) return std::unexpected(start.error());
    const auto end = position_arg(engine, name, args, "end");
    if (!end) return std::unexpected(end.error());
    const Json* clips_arg = arg_member(args, "clips");
    const Json* sources_arg = arg_member(args, "sources");
    // An argument that is not an array counts as not given, so the selected clips are left alone.
    const std::optional<std::vector<std::uint64_t>> clips =
        clips_arg && clips_arg->is_array() ? std::optional(json_ids(*clips_arg)) : std::nullopt;
    const std::optional<std::vector<std::uint64_t>> sources =
        sources_arg && sources_arg->is_array() ? std::optional(json_ids(*sources_arg)) : std::nullopt;
    const Json* exact_arg = arg_member(args, "exact");
    const bool exact = exact_arg && exact_arg->is_boolean() && exact_arg->get<bool>();

    const Session& s = *engine.session();
    // The new state is built on a copy and compared at the end, so a command that changes nothing
    // does not take the session for change.
    model::EditState e = s.edit;
    if (tracks) {
        std::vector<std::uint64_t> list = *tracks;
        if (!exact) {
            // Picking one member of an active edit group selects the whole group. The groups are
            // walked once in their stored order while the list grows: with track 3 picked and the
            // groups {3, 5} and then {5, 8}, the result is 3, 5 and 8.
            for (const model::Group& g : s.groups) {
                if (!g.edit || !g.active) continue;
                const bool hit = std::any_of(g.members.begin(), g.members.end(), [&](std::uint64_t id) {
                    return std::find(list.begin(), list.end(), id) != list.end();
                });
                if (!hit) continue;
                for (std::uint64_t id : g.members)
                    if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
            }
            std::map<std::uint64_t, std::size_t> position;
            for (std::size_t i = 0; i < s.tracks.size(); ++i) position.emplace(s.tracks[i].id, i);
            const auto key = [&](std::uint64_t id) {
                const auto it = position.find(id);
                // Ids that are not in the session sort after all known tracks, and the stable sort
                // keeps them in the order given.
                return it == position.end() ? s.tracks.size() : it->second;
            };
            std::stable_sort(list.begin(), list.end(), [&](std::uint64_t x, std::uint64_t y) { return key(x) < key(y); });
        }
        e.selected_tracks = std::move(list);
    }
    // `end` has an effect only together with `start`. A start alone makes an insertion point,
    // negative positions become 0, and the pair is put in order if it was given backwards.
    if (*start) {
        const std::int64_t s0 = std::max<std::int64_t>(**start, 0);
        e.selection = *end ? ordered(s0, std::max<std::int64_t>(**end, 0)) : Range{s0, s0};
    }
    if (clips) {
        // One walk over the active playlists finds all the wanted clips, so the loop over ids does
        // not search the session again. Clips on inactive playlists are not found.
        std::map<std::uint64_t, std::pair<std::uint64_t, const Clip*>> found_by_id;
        const std::set<std::uint64_t> wanted(clips->begin(), clips->end());
        for (const model::Track& t : s.tracks)
            if (const model::Playlist* pl = t.active())
                for (const Clip& c : pl->clips)
                    if (wanted.contains(c.id)) found_by_id.emplace(c.id, std::pair{t.id, &c});
        std::vector<std::uint64_t> holding;
        std::int64_t lo = i64_max;
        std::int64_t hi = i64_min;
        for (std::uint64_t id : *clips) {
            const auto it = found_by_id.find(id);
            if (it == found_by_id.end()) continue;
            const auto [track, clip] = it->second;
            if (std::find(holding.begin(), holding.end(), track) == holding.end()) holding.push_back(track);
            lo = std::min(lo, clip->start);
            hi = std::max(hi, clip->end());
        }
        // Clips that were found override the tracks and range set above: the selection becomes
        // their hull. Clips at 1000 to 2000 and 5000 to 6000 give 1000 to 6000. If none is found,
        // tracks and range stay as they are.
        if (!holding.empty()) {
            e.selected_tracks = std::move(holding);
            e.selection = Range{lo, hi};
        }
        // The id list is stored as given, including ids that were not found.
        e.selected_clips = *clips;
    }
    // Selecting clips or a range clears the selected sources unless new ones are given with it. A
    // call that names only tracks leaves them as they were.
    if (clips || sources || *start) {
        std::vector<std::uint64_t> kept;
        for (std::uint64_t id : sources.value_or(std::vector<std::uint64_t>{})) {
            // Unknown sources and repeated ids are dropped, while the order given is kept.
            const bool known = std::any_of(s.sources.begin(), s.sources.end(),
                                           [id](const model::Source& src) { return src.id == id; });
            if (known && std::find(kept.begin(), kept.end(), id) == kept.end()) kept.push_back(id);
        }
        e.selected_sources = std::move(kept);
    }
    if (e.link_timeline_edit) e.timeline_selection = e.selection;
    // The reply must be built before the state is moved into the session below.
    Json result{{"selection", range_json(e.selection)},
                {"tracks", e.selected_tracks},
                {"clips", e.selected_clips},
                {"sources", e.selected_sources}};
    if (!(e == s.edit)) engine.session_mut().edit = std::move(e);
    return result;
}

CommandResult edit_select_all(Engine& engine, const Json&, const CommandSpec&) {
    Session& m = engine.session_mut();
    // Hidden tracks stay out of the selection, though the range still runs to the end of the
    // session's content.
    m.edit.selected_tracks = visible_track_ids(m);
    const std::int64_t end = m.content_end();
    m.edit.selection = ordered(0, end);
    return Json{{"end", end}, {"tracks", m.edit.selected_tracks.size()}};
}

CommandResult edit_select_none(Engine& engine, const Json&, const CommandSpec&) {
    model::EditState& e = engine.session_mut().edit;
    e.selected_tracks.clear();
    e.selected_clips.clear();
    e.selected_sources.clear();
    // The insertion point survives: the range closes onto its start instead of going back to 0.
    e.selection.end = e.selection.start;
    return Json::object();
}

// Where a stop leaves the insertion when it follows playback: the selection
// becomes the point `at`; the selected tracks, clips and sources stay.
CommandResult edit_collapse_selection(Engine& engine, const Json& args, const CommandSpec& spec) {
    const auto at = position_arg(engine, spec.name, args, "at");
    if (!at) return std::unexpected(at.error());
    if (!*at) return bad_params_error(spec.name, "`at` required");
    const std::int64_t p = std::max<std::int64_t>(**at, 0);
    // The session is taken for change only if the point differs, so repeated stops at the same
    // place cost no change.
    if (!(engine.session()->edit.selection == Range{p, p})) engine.session_mut().edit.selection = Range{p, p};
    return Json{{"at", p}};
}

CommandResult edit_selection_to_timeline(Engine& engine, const Json&, const CommandSpec&) {
    model::EditState& e = engine.session_mut().edit;
    e.timeline_selection = e.selection;
    return Json::object();
}

CommandResult edit_timeline_to_selection(Engine& engine, const Json&, const CommandSpec&) {
    model::EditState& e = engine.session_mut().edit;
    e.selection = e.timeline_selection;
    return Json::object();
}

// Both ends moved by `distance`; a start below 0 moves the whole range up to 0.
Range moved_range(Range r, std::int64_t distance) {
    r.start = base::sat_add(r.start, distance);
    r.end = base::sat_add(r.end, distance);
    // The length is kept when the start is stopped at 0: 100 to 600 moved by -300 gives -200 to
    // 300 and then 0 to 500.
    if (r.start < 0) {
        r.end = base::sat_add(r.end, base::sat_sub(0, r.start));
        r.start = 0;
    }
    return r;
}

CommandResult move_selection(Engine& engine, std::int64_t direction) {
    Range& r = engine.session_mut().edit.selection;
    const std::int64_t len = base::sat_sub(r.end, r.start);
    // The selection moves by its own length, so repeated calls step through adjoining ranges: 1000
    // to 3000 moves right to 3000 to 5000. An insertion point moves by one sample.
    r = moved_range(r, direction * (len < 2 ? 1 : len));
    return Json{{"selection", range_json(r)}};
}

CommandResult edit_move_selection_left(Engine& engine, const Json&, const CommandSpec&) {
    return move_selection(engine, -1);
}

CommandResult edit_move_selection_right(Engine& engine, const Json&, const CommandSpec&) {
    return move_selection(engine, 1);
}

CommandResult scale_selection(Engine& engine, double factor) {
    Range& r = engine.session_mut().edit.selection;
    // Only the end moves. Halving 1000 to 3000 gives 1000 to 2000, doubling gives 1000 to 5000,
    // and an empty selection stays empty.
    const double len = static_cast<double>(base::sat_sub(r.end, r.start)) * factor;
    r.end = base::sat_add(r.start, base::round_to_i64(len));
    return Json{{"selection", range_json(r)}};
}

CommandResult edit_halve_selection(Engine& engine, const Json&, const CommandSpec&) {
    return scale_selection(engine, 0.5);
}

CommandResult edit_double_selection(Engine& engine, const Json&, const CommandSpec&) {
    return scale_selection(engine, 2.0);
}

CommandResult extend_selection(Engine& engine, int direction) {
    Session& m = engine.session_mut();
    std::vector<std::uint64_t>& selected = m.edit.selected_tracks;
    const std::vector<std::size_t> found = track_indices(m, selected);
    const std::size_t n = m.tracks.size();
    // With no selected track found in the session, either direction starts with the first track;
    // in an empty session nothing happens.
    if (found.empty()) {
        if (n > 0) selected.push_back(m.tracks[0].id);
    } else if (direction < 0) {
        // The neighbour is sought from the topmost selected track, not from the list's first
        // entry. Inserting it at the front keeps the list in track order, which the two remove
        // commands rely on when they drop the first or last entry.
        const std::size_t lo = *std::min_element(found.begin(), found.end());
        if (lo > 0) selected.insert(selected.begin(), std::as_const(m.tracks)[lo - 1].id);
    } else {
        const std::size_t hi = *std::max_element(found.begin(), found.end());
        // At the last track there is no neighbour and the selection stays as it is.
        if (hi + 1 < n) selected.push_back(std::as_const(m.tracks)[hi + 1].id);
    }
    return Json{{"tracks", selected}};
}

CommandResult edit_extend_selection_up(Engine& engine, const Json&, const CommandSpec&) {
    return extend_selection(engine, -1);
}

CommandResult edit_extend_selection_down(Engine& engine, const Json&, const CommandSpec&) {
    return extend_selection(engine, 1);
}

CommandResult edit_remove_selection_top(Engine& engine, const Json&, const CommandSpec&) {
    // The top is the first entry of the list, and removing from an empty list does nothing.
    auto& list = engine.session_mut().edit.selected_tracks;
    if (!list.empty()) list.erase(list.begin());
    return Json::object();
}

CommandResult edit_remove_selection_bottom(Engine& engine, const Json&, const CommandSpec&) {
    auto& list = engine.session_mut().edit.selected_tracks;
    if (!list.empty()) list.pop_back();
    return Json::object();
}

CommandResult edit_restore_last_selection(Engine& engine, const Json&, const CommandSpec&) {
    return Json{{"selection", range_json(engine.session()->edit.selection)}};
}

// ---- separate, heal, trims ------------------------------------------------------------------

}  // namespace

std::expected<TracksAndRange, CommandError> tracks_then_range(const Engine& engine, std::string_view name,
                                                              const Json& args) {
    // Tracks are resolved before the range, so when both are bad the caller hears about the
    // tracks.
    auto tracks = required_tracks(engine, name, args);
    if (!tracks) return std::unexpected(tracks.error());
    const auto range = range_arg(engine, name, args);
    if (!range) return std::unexpected(range.error());
    return TracksAndRange{std::move(*tracks), *range};
}

namespace {

// Takes the session for change and sums op(session, track, start, end) over
// the tracks: the count of clips each command reports.
template <class Op>
std::uint64_t count_over_tracks(Engine& engine, std::span<const std::uint64_t> tracks, Range range, Op op) {
    Session& m = engine.session_mut();
    std::uint64_t n = 0;
    for (std::uint64_t t : tracks) n += op(m, t, range.start, range.end);
    return n;
}

CommandResult split_tracks_at(Engine& engine, std::span<const std::uint64_t> tracks,
                              std::span<const std::int64_t> positions) {
    // The session is taken even if no position hits a clip; the reply counts the splits that
    // model::split_clips_at reports.
    Session& m = engine.session_mut();
    std::uint64_t n = 0;
    for (std::uint64_t t : tracks)
        for (std::int64_t p : positions) n += model::split_clips_at(m, t, p);
    return Json{{"separated", n}};
}

CommandResult edit_separate(Engine& engine, const Json& args, const CommandSpec&) {
    constexpr std::string_view name = "edit.separate";
    const auto tracks = required_tracks(engine, name, args);
    if (!tracks) return std::unexpected(tracks.error());
    const auto at = position_arg(engine, name, args, "at");
    if (!at) return std::unexpected(at.error());
    std::vector<std::int64_t> positions;
    // An explicit `at` wins, and then the range is not read at all.
    if (*at) {
        positions.push_back(**at);
    } else {
        const auto range = range_arg(engine, name, args);
        if (!range) return std::unexpected(range.error());
        positions.push_back(range->start);
        // A collapsed selection gives one cut, not two at the same place.
        if (range->end > range->start) positions.push_back(range->end);
    }
    return split_tracks_at(engine, *tracks, positions);
}

CommandResult edit_separate_on_grid(Engine& engine, const Json& args, const CommandSpec&) {
    const auto target = tracks_then_range(engine, "edit.separate_on_grid", args);
    if (!target) return std::unexpected(target.error());
    const Session& s = *engine.session();
    // The grid lines are worked out before the session is taken for change, and one list serves
    // all the tracks.
    const std::vector<std::int64_t> lines = s.edit.grid.lines_between(target->range.start, target->range.end,
                                                                      s.sample_rate, s.tempo, s.frame_rate, 10000);
    return split_tracks_at(engine, target->tracks, lines);
}

CommandResult edit_separate_at_transients(Engine& engine, const Json& args, const CommandSpec&) {
    const auto target = tracks_then_range(engine, "edit.separate_at_transients", args);
    if (!target) return std::unexpected(target.error());
    float sensitivity = 0.5f;
    if (const auto it = args.find("sensitivity"); it != args.end() && it->is_number())
        sensitivity = static_cast<float>(it->get<double>());
    // Clamping does not remove a NaN, because comparisons with it are false, so it is replaced by
    // the default first.
    sensitivity = std::isnan(sensitivity) ? 0.5f : std::clamp(sensitivity, 0.0f, 1.0f);
    Session& m = engine.session_mut();
    std::uint64_t n = 0;
    // Each track's transients are found on the session as the tracks before
    // it left it.
    for (std::uint64_t t : target->tracks)
        for (std::int64_t p : track_transients(m, t, target->range.start, target->range.end, sensitivity))
            n += model::split_clips_at(m, t, p);
    return Json{{"separated", n}};
}

CommandResult edit_heal(Engine& engine, const Json& args, const CommandSpec&) {
    const auto target = tracks_then_range(engine, "edit.heal", args);
    if (!target) return std::unexpected(target.error());
    Range w = target->range;
    // An insertion point is widened by one sample on each side, so that 5000 becomes 4999 to 5001
    // and takes in a separation exactly at 5000.
    if (w.start >= w.end) w = Range{base::sat_sub(w.start, 1), base::sat_add(w.start, 1)};
    return Json{{"healed", count_over_tracks(engine, target->tracks, w, model::heal)}};
}

CommandResult edit_trim_to_selection(Engine& engine, const Json& args, const CommandSpec&) {
    const auto target = tracks_then_range(engine, "edit.trim_to_selection", args);
    if (!target) return std::unexpected(target.error());
    return Json{{"trimmed", count_over_tracks(engine, target->tracks, target->range, model::trim_to_range)}};
}

CommandResult edit_trim_to_insertion(Engine& engine, const Json& args, const CommandSpec& spec) {
    // Both trim commands share this handler and report argument errors under this common name.
    constexpr std::string_view name = "edit.trim";
    const auto tracks = required_tracks(engine, name, args);
    if (!tracks) return std::unexpected(tracks.error());
    const auto at = position_arg(engine, name, args, "at");
    if (!at) return std::unexpected(at.error());
    const std::int64_t p = at->value_or(engine.session()->edit.selection.start);
    // The row's command name picks the side; any name other than this one trims the end.
    const bool start = spec.name == "edit.trim_start_to_insertion";
    if (const Json* list = arg_member(args, "clips"); list && list->is_array()) {
        // Only the named clips: a neighbour across p keeps its edges.
        const std::vector<std::uint64_t> only = target_clips(engine, args);
        const auto wanted = [&](const Clip& c) {
            // The point must lie strictly inside the clip, so either trim leaves at least one
            // sample and a clip that only touches p is not changed.
            return c.start < p && p < c.end() && std::find(only.begin(), only.end(), c.id) != only.end();
        };
        std::uint64_t n = 0;
        for (std::uint64_t t : *tracks) {
            const model::Track* read = engine.session()->track_by_id(t);
            const model::Playlist* pl = read ? read->active() : nullptr;
            // The session is taken for change only on reaching a track that has a wanted clip, so
            // a call that hits nothing leaves it alone.
            if (!pl || std::none_of(pl->clips.begin(), pl->clips.end(), wanted)) continue;
            Session& m = engine.session_mut();
            const model::TempoMap tempo = m.tempo;
            const std::uint32_t rate = m.sample_rate;
            model::Playlist* w = m.track_mut(t)->active();
            for (Clip& c : w->clips.mut()) {
                if (!wanted(c)) continue;
                if (start) {
                    model::trim_clip_start(c, p, tempo, rate);
                } else {
                    // A clip from 1000 to 5000 trimmed at 3000 keeps a length of 2000. Its fades
                    // are then clamped, as they could be longer than what is left.
                    c.length = std::max<std::int64_t>(base::sat_sub(p, c.start), 1);
                    c.clamp_fades();
                }
                ++n;
            }
            // Trimming a start moves the clip's position, so the playlist's order is restored once
            // its clips are done.
            w->sort_clips();
        }
        return Json{{"trimmed", n}};
    }
    Session& m = engine.session_mut();
    std::uint64_t n = 0;
    for (std::uint64_t t : *tracks) n += start ? model::trim_starts_to(m, t, p) : model::trim_ends_to(m, t, p);
    return Json{{"trimmed", n}};
}

// Grows or cuts each target clip to its file, within its neighbours and,
// when given, the range. A clip wholly outside the range is left alone.
std::uint64_t trim_clips_to_file(Engine& engine, std::span<const std::uint64_t> ids, std::optional<Range> range) {
    // The lookup is built for the given ids before the session is taken, and then serves both the
    // reading and the writing access in the loop.
    const model::ClipLookup lookup(*engine.session(), ids);
    Session& m = engine.session_mut();
    std::uint64_t n = 0;
    for (std::uint64_t id : ids) {
        const auto found = lookup.find(m, id);
        if (!found) continue;
        const std::optional<Range> reach =
            clip_fill_reach(m, *std::as_const(m).track_by_id(found->track)->active(), *found->clip);
        // A clip for which clip_fill_reach gives no reach is skipped and not counted.
        if (!reach) continue;
        const Clip& read = *found->clip;
        if (range && (read.end() <= range->start || read.start >= range->end)) continue;
        std::int64_t new_start = reach->start;
        std::int64_t new_end = reach->end;
        // The reach is cut to the range, so a clip that extends past the range is shortened to it,
        // not only grown into it.
        if (range) {
            new_start = std::max(new_start, range->start);
            new_end = std::min(new_end, range->end);
        }
        Clip& c = *lookup.find_mut(m, id);
        model::trim_clip_start(c, new_start, m.tempo, m.sample_rate);
        // The length is measured from where the start really ended up, not from the one asked for.
        // A start of 1000 and an end of 4000 give 3000; an end at or before the start still gives
        // 1.
        c.length = std::max<std::int64_t>(base::sat_sub(std::max(new_end, base::sat_add(c.start, 1)), c.start), 1);
        c.clamp_fades();
        ++n;
    }
    // Starts may have moved, so order by start and then id is checked after the loop. The check
    // reads through const access, and only a playlist out of order is taken for change.
    for (std::size_t i = 0; i < m.tracks.size(); ++i) {
        const model::Playlist* pl = std::as_const(m.tracks)[i].active();
        if (pl && !std::is_sorted(pl->clips.begin(), pl->clips.end(), [](const Clip& a, const Clip& b) {
                return a.start != b.start ? a.start < b.start : a.id < b.id;
            }))
            m.tracks.mut(i).active()->sort_clips();
    }
    return n;
}

CommandResult edit_trim_to_file_boundaries(Engine& engine, const Json& args, const CommandSpec&) {
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    return Json{{"trimmed", trim_clips_to_file(engine, ids, std::nullopt)}};
}

CommandResult edit_trim_to_fill_selection(Engine& engine, const Json& args, const CommandSpec&) {
    const auto range = range_arg(engine, "edit.trim_to_fill_selection", args);
    if (!range) return std::unexpected(range.error());
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    return Json{{"trimmed", trim_clips_to_file(engine, ids, *range)}};
}

// ---- fades ------------------------------------------------------------------------------

CommandResult edit_fades_create(Engine& engine, const Json& args, const CommandSpec&) {
    constexpr std::string_view name = "edit.fades_create";
    const auto target = tracks_then_range(engine, name, args);
    if (!target) return std::unexpected(target.error());
    model::FadeShape shape = model::FadeShape::EqualPower;
    // The shape is optional, but a name that does not parse is an error and does not fall back to
    // equal power.
    if (const std::optional<std::string> text = arg_str(args, "shape")) {
        const auto parsed = model::parse_fade_shape(*text);
        if (!parsed) return bad_params_error(name, "unknown fade shape");
        shape = *parsed;
    }
    const std::uint64_t n = count_over_tracks(
        engine, target->tracks, target->range,
        [shape](Session& m, std::uint64_t t, std::int64_t s, std::int64_t e) { return model::create_fades(m, t, s, e, shape); });
    // Unlike deleting fades, creating none is an error, which tells the user that the range
    // touched no clip edge.
    if (n == 0) return bad_params_error(name, "the selection must cover a clip start, end or the boundary between two clips");
    return Json{{"fades", n}};
}

CommandResult edit_fades_delete(Engine& engine, const Json& args, const CommandSpec&) {
    const auto target = tracks_then_range(engine, "edit.fades_delete", args);
    if (!target) return std::unexpected(target.error());
    return Json{{"deleted", count_over_tracks(engine, target->tracks, target->range, model::delete_fades)}};
}

CommandResult edit_fade_to(Engine& engine, const Json& args, const CommandSpec& spec) {
    const auto tracks = required_tracks(engine, "edit.fade_to", args);
    if (!tracks) return std::unexpected(tracks.error());
    const bool to_start = spec.name == "edit.fade_to_start";
    const std::int64_t p = engine.session()->edit.selection.start;
    Session& m = engine.session_mut();
    std::uint64_t n = 0;
    for (std::uint64_t t : *tracks) {
        const model::Track* track = std::as_const(m).track_by_id(t);
        const model::Playlist* pl = track ? track->active() : nullptr;
        if (!pl) continue;
        // The clip's end is exclusive, so at a boundary between two clips the later one is chosen.
        // A track with no clip under the point is skipped.
        const auto it = std::find_if(pl->clips.begin(), pl->clips.end(),
                                     [p](const Clip& c) { return c.start <= p && p < c.end(); });
        if (it == pl->clips.end()) continue;
        // For a clip from 1000 to 5000 and a point at 2000, the fade covers 1000 to 2000 towards
        // the start or 2000 to 5000 towards the end. The range is held by value, since
        // create_fades changes the playlist that the iterator points into.
        const Range r = to_start ? Range{it->start, p} : Range{p, it->end()};
        n += model::create_fades(m, t, r.start, r.end, model::FadeShape::EqualPower);
    }
    return Json{{"fades", n}};
}

// ---- duplicate, repeat, moves ------------------------------------------------------------

CommandResult edit_duplicate(Engine& engine, const Json& args, const CommandSpec&) {
    constexpr std::string_view name = "edit.duplicate";
    const auto target = tracks_then_range(engine, name, args);
    if (!target) return std::unexpected(target.error());
    const auto [s, e] = target->range;
    if (e <= s) return bad_params_error(name, "selection is empty");
    const std::int64_t len = base::sat_sub(e, s);
    Session& m = engine.session_mut();
    const Duplicated copy = duplicate_after_range(m, target->tracks, target->range);
    // The selection moves onto the copy, so giving the command again appends another one after it.
    m.edit.selection = Range{base::sat_add(s, len), copy.end};
    return Json{{"clips", copy.clips}};
}

CommandResult edit_repeat(Engine& engine, const Json& args, const CommandSpec&) {
    constexpr std::string_view name = "edit.repeat";
    // Counts outside 1 to 999 are brought inside it without an error; a count of 0 still makes one
    // repeat.
    const std::int64_t count = std::clamp<std::int64_t>(arg_i64_or(args, "count", 1), 1, 999);
    const auto target = tracks_then_range(engine, name, args);
    if (!target) return std::unexpected(target.error());
    const auto [s, e] = target->range;
    if (e <= s) return bad_params_error(name, "selection is empty");
    Session& m = engine.session_mut();
    const model::TempoSegments map(m.tempo, m.sample_rate);
    for (std::uint64_t t : target->tracks) {
        // The source is copied once, before the first repeat is placed, so each repeat comes from
        // the same clips.
        const std::vector<Clip> copies = model::copy_range(m, t, s, e);
        const model::Track* read = std::as_const(m).track_by_id(t);
        const bool on_ticks = read && read->ticks_timebase;
        // Each repeat begins where the one before ends: on a tick track, as
        // long in ticks as the range.
        std::int64_t at = e;
        for (std::int64_t j = 1; j <= count; ++j) {
            const model::BlockCarry block(map, s, at);
            for (const Clip& c : copies) {
                Clip copy = c;
                // Each placed copy needs an id of its own, since the same source clip is used for
                // each repeat.
                copy.id = m.fork_clip_id(c.id);
                block.carry(m, copy, base::sat_add(s, c.start), on_ticks);
                model::clear_under_clip(m, t, std::move(copy));
            }
            // The range's end carried through this block is where the next one starts. On a sample
            // track, 1000 to 3000 repeated twice is placed at 3000 and at 5000.
            at = block.position(e, on_ticks);
        }
    }
    return Json{{"repeats", count}};
}

CommandResult edit_shift(Engine& engine, const Json& args, const CommandSpec&) {
    constexpr std::string_view name = "edit.shift";
    const auto by = position_arg(engine, name, args, "by");
    if (!by) return std::unexpected(by.error());
    if (!*by) return bad_params_error(name, "`by` is required");
    const bool later = arg_bool_or(args, "later", true);
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    // Saturating subtraction is used for the sign because plain negation of the smallest 64-bit
    // value would overflow.
    const std::int64_t distance = later ? **by : base::sat_sub(0, **by);
    const model::MoveResult moved = model::move_clips(engine.session_mut(), ids, distance, std::nullopt);
    return Json{{"moved", moved.moved}};
}

CommandResult edit_nudge(Engine& engine, const Json& args, const CommandSpec&) {
    const std::int64_t direction = arg_i64_or(args, "direction", 1);
    // Only the sign of `direction` counts: -5 moves as far as -1, and 0 counts as forward. The
    // number of steps comes from `count`.
    const std::int64_t sign = direction < 0 ? -1 : 1;
    const std::int64_t count = std::clamp<std::int64_t>(arg_i64_or(args, "count", 1), 1, 1000);
    const Session& s = *engine.session();
    const std::int64_t step =
        s.edit.nudge.length_samples(s.edit.selection.start, s.sample_rate, s.tempo, s.frame_rate);
    // The step is measured at the selection's start, since a musical nudge value can differ in
    // samples from place to place. Saturation keeps a large step times the count from wrapping
    // round.
    const std::int64_t distance = base::sat_mul(base::sat_mul(step, count), sign);
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    Session& m = engine.session_mut();
    const model::MoveResult moved = model::move_clips(m, ids, distance, std::nullopt);
    // The selection follows by the distance asked for and stops at 0 by its own rule, while the
    // reply's `by` is the offset move_clips reports.
    m.edit.selection = moved_range(m.edit.selection, distance);
    return Json{{"moved", moved.moved}, {"by", moved.offset}};
}

CommandResult edit_move_clips(Engine& engine, const Json& args, const CommandSpec&) {
    constexpr std::string_view name = "edit.move_clips";
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    if (ids.empty()) return bad_params_error(name, "no clips");
    const auto track = track_arg(engine, name, args, "track");
    if (!track) return std::unexpected(track.error());
    const Session& s = *engine.session();
    // One walk over the active playlists, not one search per id.
    const std::set<std::uint64_t> wanted(ids.begin(), ids.end());
    // The earliest start among the wanted clips is the reference for `to` when no anchor is given.
    // If none is found on an active playlist the reference becomes 0.
    std::optional<std::int64_t> first;
    for (const model::Track& t : s.tracks)
        if (const model::Playlist* pl = t.active())
            for (const Clip& c : pl->clips)
                if (wanted.contains(c.id)) first = std::min(first.value_or(i64_max), c.start);
    const std::int64_t earliest = first.value_or(0);
    const auto by = position_arg(engine, name, args, "by");
    if (!by) return std::unexpected(by.error());
    const auto to = position_arg(engine, name, args, "to");
    if (!to) return std::unexpected(to.error());
    // The position that moves by the distance; the rest keep their distance
    // from it, in ticks on a tick track.
    const auto anchor = position_arg(engine, name, args, "anchor");
    if (!anchor) return std::unexpected(anchor.error());
    const std::int64_t reference = anchor->value_or(earliest);
    // `by` wins over `to`. With a reference at 1000, moving to 5000 gives a distance of 4000; with
    // neither argument the distance is 0, which still allows a pure change of track.
    std::int64_t distance = *by ? **by : *to ? base::sat_sub(**to, reference) : 0;
    const bool grid = s.edit.edit_mode == model::EditMode::Grid || s.edit.edit_mode == model::EditMode::GridRelative;
    // In both grid modes a move with `to` snaps the place where the reference lands, not the
    // distance, so a reference that began off the grid ends on it. A move given only as `by` is
    // left exact.
    if (grid && arg_member(args, "to")) {
        const std::int64_t snapped =
            s.edit.grid.snap(base::sat_add(reference, distance), s.sample_rate, s.tempo, s.frame_rate);
        distance = base::sat_sub(snapped, reference);
    }
    // A clip on a track that does not play its kind would fall silent there.
    if (*track)
        if (const auto refused = engine::move_refusal(s, ids, **track)) return bad_params_error(name, *refused);
    Session& m = engine.session_mut();
    const model::MoveResult moved = model::move_clips(m, ids, distance, *track, *anchor);
    // The moved clips become the clip selection, whatever was selected before.
    m.edit.selected_clips = ids;
    return Json{{"moved", moved.moved}, {"by", moved.offset}};
}

// ---- the table ---------------------------------------------------------------------------

constexpr CommandSpec edit_rows[] = {
    {.shortcut = "Cmd+Z", .name = "edit.undo", .title = "Undo", .menu = "Edit", .args = "{}", .check = &can_undo, .handler = &edit_undo, .journal = true},
    {.shortcut = "Cmd+Shift+Z", .name = "edit.redo", .title = "Redo", .menu = "Edit", .args = "{}", .check = &can_redo, .handler = &edit_redo, .journal = true},
    {.shortcut = "Cmd+Alt+Z", .name = "edit.restore_last_selection", .title = "Restore Last Selection", .menu = "Edit", .args = "{}", .check = &always_available, .handler = &edit_restore_last_selection, .journal = true, .undoable = true},
    {.shortcut = "Cmd+X", .name = "edit.cut", .title = "Cut", .menu = "Edit", .args = "{tracks?, start?, end?}", .check = &needs_edit_selection, .handler = &edit_cut, .journal = true, .undoable = true},
    {.shortcut = "Cmd+C", .name = "edit.copy", .title = "Copy", .menu = "Edit", .args = "{tracks?, start?, end?}", .check = &needs_edit_selection, .handler = &edit_copy, .journal = true},
    {.shortcut = "Cmd+V", .name = "edit.paste", .title = "Paste", .menu = "Edit", .args = "{tracks?, at?}", .check = &needs_clipboard, .handler = &edit_paste, .journal = true, .undoable = true},
    {.shortcut = "Cmd+B", .name = "edit.clear", .title = "Clear", .menu = "Edit", .args = "{tracks?, start?, end?}", .check = &needs_edit_selection, .handler = &edit_clear, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Ctrl+X", .name = "edit.cut_clip_gain", .title = "Clip Gain", .menu = "Edit > Cut Special", .args = "{}", .check = &needs_edit_selection, .handler = &edit_cut_clip_gain, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Ctrl+B", .name = "edit.clear_clip_gain", .title = "Clip Gain", .menu = "Edit > Clear Special", .args = "{}", .check = &needs_edit_selection, .handler = &edit_clear_clip_gain, .journal = true, .undoable = true},
    {.name = "edit.cut_all_automation", .title = "All Automation", .menu = "Edit > Cut Special", .args = "{tracks?, start?, end?}", .check = &needs_edit_selection, .handler = &edit_cut_all_automation, .journal = true, .undoable = true},
    {.name = "edit.clear_all_automation", .title = "All Automation", .menu = "Edit > Clear Special", .args = "{}", .check = &needs_edit_selection, .handler = &edit_clear_all_automation, .journal = true, .undoable = true},
    {.name = "edit.clear_pan_automation", .title = "Pan Automation", .menu = "Edit > Clear Special", .args = "{}", .check = &needs_edit_selection, .handler = &edit_clear_pan_automation, .journal = true, .undoable = true},
    {.name = "edit.clear_plugin_automation", .title = "Plugin Automation", .menu = "Edit > Clear Special", .args = "{}", .check = &needs_edit_selection, .handler = &edit_clear_plugin_automation, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Alt+V", .name = "edit.paste_repeat_to_fill", .title = "Repeat to Fill Selection", .menu = "Edit > Paste Special", .args = "{}", .check = &needs_clipboard, .handler = &edit_paste_repeat_to_fill, .journal = true, .undoable = true},
    {.shortcut = "Cmd+A", .name = "edit.select_all", .title = "Select All", .menu = "Edit", .args = "{}", .check = &always_available, .handler = &edit_select_all, .journal = true},
    {.name = "edit.select", .title = "Set Edit Selection", .args = "{tracks?: [id|name], start?, end?, clips?: [id], sources?: [id] (Clip List files), exact?: bool (ignore edit groups)}", .check = &always_available, .handler = &edit_select, .journal = true},
    {.name = "edit.select_none", .title = "Deselect All", .args = "{}", .check = &always_available, .handler = &edit_select_none, .journal = true},
    {.name = "edit.collapse_selection", .title = "Collapse Selection", .args = "{at: position}", .check = &always_available, .handler = &edit_collapse_selection, .journal = true},
    {.shortcut = "Alt+Shift+5", .name = "edit.selection_to_timeline", .title = "Change Timeline to Match Edit", .menu = "Edit > Selection", .args = "{}", .check = &always_available, .handler = &edit_selection_to_timeline, .journal = true},
    {.shortcut = "Alt+Shift+6", .name = "edit.timeline_to_selection", .title = "Change Edit to Match Timeline", .menu = "Edit > Selection", .args = "{}", .check = &always_available, .handler = &edit_timeline_to_selection, .journal = true},
    {.shortcut = "Cmd+Alt+L", .name = "edit.move_selection_left", .title = "Move Edit Left", .menu = "Edit > Selection", .args = "{}", .check = &always_available, .handler = &edit_move_selection_left, .journal = true},
    {.shortcut = "Cmd+Alt+'", .name = "edit.move_selection_right", .title = "Move Edit Right", .menu = "Edit > Selection", .args = "{}", .check = &always_available, .handler = &edit_move_selection_right, .journal = true},
    {.name = "edit.halve_selection", .title = "Halve Edit", .menu = "Edit > Selection", .args = "{}", .check = &always_available, .handler = &edit_halve_selection, .journal = true},
    {.name = "edit.double_selection", .title = "Double Edit", .menu = "Edit > Selection", .args = "{}", .check = &always_available, .handler = &edit_double_selection, .journal = true},
    {.name = "edit.extend_selection_up", .title = "Extend Edit Up", .menu = "Edit > Selection", .args = "{}", .check = &needs_tracks, .handler = &edit_extend_selection_up, .journal = true},
    {.name = "edit.extend_selection_down", .title = "Extend Edit Down", .menu = "Edit > Selection", .args = "{}", .check = &needs_tracks, .handler = &edit_extend_selection_down, .journal = true},
    {.name = "edit.remove_selection_top", .title = "Remove Edit from Top", .menu = "Edit > Selection", .args = "{}", .check = &needs_tracks, .handler = &edit_remove_selection_top, .journal = true},
    {.name = "edit.remove_selection_bottom", .title = "Remove Edit from Bottom", .menu = "Edit > Selection", .args = "{}", .check = &needs_tracks, .handler = &edit_remove_selection_bottom, .journal = true},
    {.shortcut = "Cmd+D", .name = "edit.duplicate", .title = "Duplicate", .menu = "Edit", .args = "{tracks?, start?, end?}", .check = &needs_edit_selection, .handler = &edit_duplicate, .journal = true, .undoable = true},
    {.shortcut = "Alt+R", .name = "edit.repeat", .title = "Repeat...", .menu = "Edit", .args = "{count: n}", .check = &needs_edit_selection, .handler = &edit_repeat, .journal = true, .undoable = true},
    {.shortcut = "Alt+H", .name = "edit.shift", .title = "Shift...", .menu = "Edit", .args = "{by: samples|{seconds}, later?: bool}", .check = &needs_edit_selection, .handler = &edit_shift, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Shift+E", .name = "edit.insert_silence", .title = "Insert Silence", .menu = "Edit", .args = "{tracks?, start?, end?}", .check = &needs_edit_selection, .handler = &edit_insert_silence, .journal = true, .undoable = true},
    {.shortcut = "Cmd+E", .name = "edit.separate", .title = "At Selection", .menu = "Edit > Separate", .args = "{tracks?, at?|start/end}", .check = &needs_selection, .handler = &edit_separate, .journal = true, .undoable = true},
    {.name = "edit.separate_on_grid", .title = "On Grid", .menu = "Edit > Separate", .args = "{tracks?, start?, end?}", .check = &needs_edit_selection, .handler = &edit_separate_on_grid, .journal = true, .undoable = true},
    {.name = "edit.separate_at_transients", .title = "At Transients", .menu = "Edit > Separate", .args = "{sensitivity?: 0..1}", .check = &needs_edit_selection, .handler = &edit_separate_at_transients, .journal = true, .undoable = true},
    {.shortcut = "Cmd+H", .name = "edit.heal", .title = "Heal Separation", .menu = "Edit", .args = "{tracks?, start?, end?}", .check = &needs_selection, .handler = &edit_heal, .journal = true, .undoable = true},
    {.shortcut = "Cmd+T", .name = "edit.trim_to_selection", .title = "To Selection", .menu = "Edit > Trim", .args = "{tracks?, start?, end?}", .check = &needs_edit_selection, .handler = &edit_trim_to_selection, .journal = true, .undoable = true},
    {.shortcut = "Alt+Shift+7", .name = "edit.trim_start_to_insertion", .title = "Start to Insertion", .menu = "Edit > Trim", .args = "{tracks?, clips?, at?}", .check = &needs_selection, .handler = &edit_trim_to_insertion, .journal = true, .undoable = true},
    {.shortcut = "Alt+Shift+8", .name = "edit.trim_end_to_insertion", .title = "End to Insertion", .menu = "Edit > Trim", .args = "{tracks?, clips?, at?}", .check = &needs_selection, .handler = &edit_trim_to_insertion, .journal = true, .undoable = true},
    {.name = "edit.trim_to_file_boundaries", .title = "To File Boundaries", .menu = "Edit > Trim", .args = "{clips?}", .check = &needs_selection, .handler = &edit_trim_to_file_boundaries, .journal = true, .undoable = true},
    {.name = "edit.trim_to_fill_selection", .title = "To Fill Selection", .menu = "Edit > Trim", .args = "{}", .check = &needs_edit_selection, .handler = &edit_trim_to_fill_selection, .journal = true, .undoable = true},
    {.shortcut = "Cmd+M", .name = "edit.mute_clips", .title = "Mute", .menu = "Edit", .args = "{clips?}", .check = &needs_selection, .handler = &edit_mute_clips, .journal = true, .undoable = true},
    {.name = "edit.copy_to_new_playlist", .title = "New Playlist", .menu = "Edit > Copy Selection to...", .args = "{}", .check = &needs_edit_selection, .handler = &edit_copy_to_new_playlist, .journal = true, .undoable = true},
    {.shortcut = "Cmd+U", .name = "edit.strip_silence", .title = "Strip Silence", .menu = "Edit", .args = "{threshold_db?: -48, min_length_ms?: 50, pad_before_ms?: 5, pad_after_ms?: 20}", .check = &needs_edit_selection, .handler = &edit_strip_silence, .journal = true, .undoable = true},
    {.shortcut = "Cmd+F", .name = "edit.fades_create", .title = "Create...", .menu = "Edit > Fades", .args = "{shape?: linear|equal power|s-curve|exponential|logarithmic, tracks?, start?, end?}", .check = &needs_edit_selection, .handler = &edit_fades_create, .journal = true, .undoable = true},
    {.name = "edit.fades_delete", .title = "Delete", .menu = "Edit > Fades", .args = "{tracks?, start?, end?}", .check = &needs_selection, .handler = &edit_fades_delete, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Ctrl+D", .name = "edit.fade_to_start", .title = "Fade to Start", .menu = "Edit > Fades", .args = "{}", .check = &needs_selection, .handler = &edit_fade_to, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Ctrl+G", .name = "edit.fade_to_end", .title = "Fade to End", .menu = "Edit > Fades", .args = "{}", .check = &needs_selection, .handler = &edit_fade_to, .journal = true, .undoable = true},
    {.shortcut = "Plus/Minus", .name = "edit.nudge", .title = "Nudge", .args = "{direction: 1|-1, count?: n}", .check = &needs_selection, .handler = &edit_nudge, .journal = true, .undoable = true},
    {.shortcut = "F1-F4", .name = "edit.mode", .title = "Edit Mode", .args = "{mode: shuffle|slip|spot|grid|relative_grid}", .check = &always_available, .handler = &edit_mode, .journal = true},
    {.shortcut = "F5-F10", .name = "edit.tool", .title = "Edit Tool", .args = "{tool: zoom|trim|selector|grabber|scrubber|pencil|smart}", .check = &always_available, .handler = &edit_tool, .journal = true},
    {.name = "edit.move_clips", .title = "Move Clips", .args = "{clips?: [id], by?: samples, to?: position (first clip start, or the anchor's), track?: target, anchor?: position (what moves by `by`; the rest keep their distance from it, in ticks on a tick track)}", .check = &needs_selection, .handler = &edit_move_clips, .journal = true, .undoable = true},
    {.shortcut = "Alt+Shift+3", .name = "edit.consolidate", .title = "Consolidate", .menu = "Edit", .args = "{tracks?, start?, end?}", .check = &needs_edit_selection, .handler = &edit_consolidate, .journal = true, .undoable = true},
};

// This fails the build when the number of rows changes, so adding or removing a command means
// updating the count here on purpose.
static_assert(std::size(edit_rows) == 53);

}  // namespace

// The table has static storage, so the returned span stays valid for the whole run.
std::span<const CommandSpec> edit_commands() { return edit_rows; }

namespace {

CommandResult edit_copy_audio_as_midi(Engine& engine, const Json& args, const CommandSpec&) {
    constexpr std::string_view name = "edit.copy_audio_as_midi";
    const auto tracks = required_tracks(engine, name, args);
    if (!tracks) return std::unexpected(tracks.error());
    if (tracks->empty()) return bad_params_error(name, "no track");
    const auto range = range_arg(engine, name, args);
    if (!range) return std::unexpected(range.error());
    if (range->start >= range->end) return bad_params_error(name, "select some audio first");
    const SessionSnapshot snapshot = engine.session();
    const Session& s = *snapshot;
    // Only the first of the resolved tracks is used, and it must be an audio track.
    const model::Track* track = s.track_by_id(tracks->front());
    if (!track || track->kind != model::TrackKind::Audio)
        return bad_params_error(name, "select audio on an audio track");

    // The range is narrowed to the track's content before rendering. The clamped start and end,
    // not the selected ones, also set the clip's length and its origin below.
    const auto [start, end] = clamp_range_to_track_content(s, track->id, range->start, range->end);
    const std::vector<std::vector<float>> channels = mix::render_track_range(s, track->id, start, end);
    std::vector<float> mono(channels.empty() ? 0 : channels.front().size(), 0.0f);
    // The channels are averaged into one signal, as the note detection takes a single channel. The
    // floor of 1 keeps the division valid when nothing was rendered.
    const float share = 1.0f / static_cast<float>(std::max<std::size_t>(channels.size(), 1));
    for (const auto& channel : channels)
        for (std::size_t i = 0; i < std::min(mono.size(), channel.size()); ++i) mono[i] += channel[i];
    for (float& v : mono) v *= share;

    const std::int64_t origin = s.tempo.ticks_at_sample(start, s.sample_rate);
    model::MidiContent content;
    for (const dsp::DetectedNote& found : dsp::audio_to_notes(mono, static_cast<float>(s.sample_rate))) {
        // Turns a sample offset within the audio into session ticks. The unsigned offset is capped
        // first, because a value above the signed maximum would turn negative in the cast.
        const auto at = [&](std::uint64_t offset) {
            const auto capped = static_cast<std::int64_t>(
                std::min<std::uint64_t>(offset, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
            return s.tempo.ticks_at_sample(base::sat_add(start, capped), s.sample_rate);
        };
        const std::int64_t first = at(found.start);
        model::Note note;
        note.pitch = found.key;
        note.velocity = found.velocity;
        note.release_velocity = 64;
        note.channel = 0;
        // Note times are ticks from the clip's start: with the origin at tick 9600, a note from
        // 10080 to 10320 starts at 480 and lasts 240. Both ends go through the tempo map
        // separately, so a tempo change within the note is counted.
        note.start = std::max<std::int64_t>(0, base::sat_sub(first, origin));
        // A very short note could have both ends on one tick; it still gets a length of 1.
        note.length = std::max<std::int64_t>(1, base::sat_sub(at(found.end), first));
        content.sequence.notes.push_back(note);
    }
    content.sequence.sort();
    // The count is taken before the content is moved into the clip below.
    const std::uint64_t notes = content.sequence.notes.size();
    const std::int64_t length = base::sat_sub(end, start);

    Clipboard clipboard;
    // The clip starts at 0, since clipboard clips are relative to the copied range, and its id 0
    // is only a placeholder. No settings or automation are stored, and the paste commands accept
    // that.
    clipboard.clips.push_back({model::Clip::make(0, "Audio as MIDI", 0, length, std::move(content))});
    clipboard.length = length;
    clipboard.origin = model::PasteOrigin{start, s.tempo};
    engine.clipboard = std::move(clipboard);
    return Json{{"length", length}, {"notes", notes}};
}

// The command is journaled but not undoable, like the plain copy: it fills the clipboard and
// leaves the session unchanged.
constexpr CommandSpec audio_as_midi_rows[] = {
    {.name = "edit.copy_audio_as_midi", .title = "Audio as MIDI", .menu = "Edit > Copy Special", .args = "{track?, start?, end?} — monophonic pitch tracking of the selected audio", .check = &needs_edit_selection, .handler = &edit_copy_audio_as_midi, .journal = true},
};

}  // namespace

std::span<const CommandSpec> audio_as_midi_commands() { return audio_as_midi_rows; }

}  // namespace wavelark::engine
