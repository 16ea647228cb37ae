// The clear and special cut rows of the edit table, and the clip gain, clip
// effects and automation halves of the special edit table: their copies,
// pastes, clears and the two coalesce commands.
//
// Every handler reads its arguments and builds any new clipboard before it
// takes the session for change, and installs the clipboard last, so a
// failure leaves both the session and the clipboard as they were.

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "edit_special.hpp"
#include "families.hpp"
#include "edit_family.hpp"
#include "volume_moves.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/clipboard.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/queries.hpp"
#include "wavelark/model/clip_ops.hpp"
#include "wavelark/model/clip_lookup.hpp"

namespace wavelark::engine {

using model::AutomationLane;
using model::AutoParam;
using model::Clip;
using model::ClipLookup;
using model::GainPoint;
using model::Range;
using model::Session;

namespace {

// The two narrow kinds return from the switch; All leaves it and takes the return at the end,
// which also gives the function a value on that path.
LaneFilter lane_filter(AutomationCopyKind kind) {
    switch (kind) {
        case AutomationCopyKind::Pan: return LaneFilter::Pan;
        case AutomationCopyKind::Plugin: return LaneFilter::Plugin;
        case AutomationCopyKind::All: break;
    }
    return LaneFilter::All;
}

// Relies on the lane's points being sorted by position: the binary search finds the first point at
// or after the start, and only that one needs testing against the end. The range is half open, so
// for 100..200 a point at 200 does not count.
bool has_point_in(const AutomationLane& lane, Range r) {
    const auto it = std::lower_bound(lane.points.begin(), lane.points.end(), r.start,
                                     [](const model::AutomationPoint& p, std::int64_t at) { return p.at < at; });
    return it != lane.points.end() && it->at < r.end;
}

// Uses the same half-open bounds as has_point_in, so the count is above zero exactly when that
// test succeeds on a sorted lane.
std::uint64_t points_in(const AutomationLane& lane, Range r) {
    std::uint64_t n = 0;
    for (const model::AutomationPoint& p : lane.points)
        if (p.at >= r.start && p.at < r.end) ++n;
    return n;
}

// Removes the points of the range from every matching lane of the found
// target tracks; guard points keep each lane's curve outside the range.
// Answers the number of points removed.
std::uint64_t clear_lanes_in_range(Session& m, std::span<const std::uint64_t> tracks, LaneFilter filter, Range r) {
    std::uint64_t removed = 0;
    // An empty or reversed range removes nothing and returns before a track is opened for change.
    if (r.start >= r.end) return 0;
    for (std::uint64_t t : tracks) {
        const model::Track* read = std::as_const(m).track_by_id(t);
        if (!read) continue;
        // The lanes are first tested through the const track, so a track without a matching point
        // in the range is never asked for its mutable form.
        const bool any = std::any_of(read->automation.begin(), read->automation.end(), [&](const AutomationLane& l) {
            return lane_filter_matches(filter, l.param) && has_point_in(l, r);
        });
        if (!any) continue;
        for (AutomationLane& lane : m.track_mut(t)->automation.mut()) {
            if (!lane_filter_matches(filter, lane.param) || !has_point_in(lane, r)) continue;
            // Counted before the removal, while the points are still there. The guard points that
            // the removal adds are not part of the answer.
            removed += points_in(lane, r);
            model::remove_lane_points_keeping_edges(lane, r.start, r.end);
        }
    }
    return removed;
}

// ---- clip gain ------------------------------------------------------------------------

float total_gain(const Clip& clip, std::int64_t offset) { return clip.gain_db_at(offset).total_db; }

// What a copy of clip gain reads: one list for each target track, in target order, with positions
// counted from the start of the range. A track that is missing or has no active playlist keeps an
// empty list, so the list index still matches the track index.
struct ClipGainCopy {
    std::vector<std::vector<ClipGainPoint>> lists;
    // (track, clip id) of every clip a point was taken from.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> sources;
    // The length of the selected range, not the span of the points found. The paste uses it as the
    // width of the window it overwrites.
    std::int64_t length = 0;
};

// Samples the total gain of the clips that overlap the selection and changes nothing, so both the
// copy and the cut can start with it.
std::expected<ClipGainCopy, CommandError> read_clip_gain(const Engine& engine, const Json& args,
                                                         std::string_view name) {
    const auto target = tracks_and_selection(engine, name, args);
    if (!target) return std::unexpected(target.error());
    const auto [start, end] = target->range;
    const Session& s = *engine.session();
    ClipGainCopy copy;
    copy.length = base::sat_sub(end, start);
    for (std::uint64_t t : target->tracks) {
        std::vector<ClipGainPoint>& list = copy.lists.emplace_back();
        const model::Track* track = s.track_by_id(t);
        const model::Playlist* pl = track ? track->active() : nullptr;
        if (!pl) continue;
        for (const Clip& c : pl->clips) {
            // The overlap of clip and range. For a clip at 1000..2000 and a range of 1500..3000 it
            // is 1500..2000, which gives end points at positions 0 and 499 of the list.
            const std::int64_t s0 = std::max(c.start, start);
            const std::int64_t e1 = std::min(c.end(), end);
            if (s0 >= e1) continue;
            // The overlap's end is exclusive, so the closing point sits on the last sample inside
            // it. That leaves the next position free for a clip that follows directly.
            const std::int64_t last = base::sat_sub(e1, 1);
            list.push_back({base::sat_sub(s0, start), total_gain(c, base::sat_sub(s0, c.start))});
            for (const GainPoint& g : c.gain_env) {
                const std::int64_t p = base::sat_add(c.start, g.offset);
                // Only envelope points strictly inside are taken, because the first and last
                // samples get points of their own. An overlap of one sample yields the same
                // position twice, and the unique step below reduces it to one.
                if (p > s0 && p < last) list.push_back({base::sat_sub(p, start), total_gain(c, g.offset)});
            }
            list.push_back({base::sat_sub(last, start), total_gain(c, base::sat_sub(last, c.start))});
            copy.sources.emplace_back(t, c.id);
        }
        // Where two clips give one position, the one earlier in the playlist wins.
        std::stable_sort(list.begin(), list.end(),
                         [](const ClipGainPoint& a, const ClipGainPoint& b) { return a.position < b.position; });
        list.erase(std::unique(list.begin(), list.end(),
                               [](const ClipGainPoint& a, const ClipGainPoint& b) { return a.position == b.position; }),
                   list.end());
    }
    return copy;
}

// Moves the lists out of the copy, so a caller must not read them afterwards; sources and length
// stay usable. Answers the number of points, counted before the move.
std::uint64_t install_clip_gain(Engine& engine, ClipGainCopy& copy) {
    std::uint64_t points = 0;
    for (const auto& list : copy.lists) points += list.size();
    // Starts from a fresh clipboard, so content of another kind from an earlier copy does not stay
    // beside the new gain lists.
    Clipboard board;
    board.clip_gain = std::move(copy.lists);
    board.length = copy.length;
    engine.clipboard = std::move(board);
    return points;
}

// The static gain and the envelope both go, since either one alone would still leave the clip with
// gain.
void reset_clip_gain(Clip& clip) {
    clip.gain_db = 0.0f;
    clip.gain_env.clear();
}

// ---- clip effects ---------------------------------------------------------------------

std::string clip_fx_prefix(std::uint64_t id) { return fmt::format("clip_fx.{}.", id); }

// Removes the clip's "clip_fx.{id}." values; answers how many.
std::uint64_t erase_clip_fx_values(Session& m, std::uint64_t id) {
    // The dot that ends the prefix keeps ids apart: "clip_fx.1." does not match the values of clip
    // 12, which begin with "clip_fx.12.".
    const std::string prefix = clip_fx_prefix(id);
    return m.edit.values.erase_if([&](const auto& entry) { return entry.first.starts_with(prefix); });
}

// ---- automation paste -------------------------------------------------------------------

bool same_param(const AutoParam& a, const AutoParam& b) { return a == b; }

bool is_plugin(const AutoParam& p) { return std::holds_alternative<AutoParam::Plugin>(p.value); }

// Maps a value linearly from one parameter's range to the other's: 0.25 in a range of 0..1 becomes
// -0.5 in a range of -1..1. Equal parameters need no change, and values from or to a plugin
// parameter pass as they are.
float rescaled(float v, const AutoParam& from, const AutoParam& to) {
    if (same_param(from, to) || is_plugin(from) || is_plugin(to)) return v;
    const float smin = from.min_value();
    const float smax = from.max_value();
    const float tmin = to.min_value();
    const float tmax = to.max_value();
    // A source range without width would divide by zero. The negated test also catches a NaN
    // limit.
    if (!(smax > smin)) return v;
    return tmin + (v - smin) / (smax - smin) * (tmax - tmin);
}

// Clears s..e of the lane for new points; the curve outside stays as it was,
// also where no old point lay inside the range.
void open_lane_range(AutomationLane& lane, std::int64_t s, std::int64_t e) {
    // A lane without points has no curve to preserve, so it gets no guard points.
    if (s >= e || lane.points.empty()) return;
    if (has_point_in(lane, {s, e})) {
        model::remove_lane_points_keeping_edges(lane, s, e);
        return;
    }
    // No point lies inside the range, but the line between its neighbours runs through it, and new
    // points would bend that line outside the range too. The values just before the range and at
    // its end are read first and then fixed as points: for 400..600 at 399 and 600.
    const float before = lane.value_at(base::sat_sub(s, 1), 0.0f);
    const float after = lane.value_at(e, 0.0f);
    lane.set_point(base::sat_sub(s, 1), before);
    lane.set_point(e, after);
}

// ---- coalescing ----------------------------------------------------------------------------

// The volume a track plays at a position: the Volume lane it hears, else
// the fader.
struct VolumeCurve {
    // A copy, not a pointer, because the coalesce commands change or erase the track's lane while
    // they still read this curve.
    std::optional<AutomationLane> lane;
    float fader = 0.0f;
    // The fader also serves as the lane's default value, for when the lane has nothing of its own
    // to answer.
    float at(std::int64_t p) const { return lane ? lane->value_at(p, fader) : fader; }
};

VolumeCurve volume_curve(const model::Track& track) {
    VolumeCurve v;
    v.fader = track.mixer.volume_db;
    if (const AutomationLane* lane = track.played_lane(AutoParam::volume())) v.lane = *lane;
    return v;
}

// The active playlist is part of the test, so code that runs after it may use active() without a
// null check.
bool coalesces_volume(const model::Track& t) {
    return (t.kind == model::TrackKind::Audio || t.kind == model::TrackKind::Video) && t.active();
}

// Asks for the stored lane rather than the one volume_curve reads through played_lane, so this
// tells whether points exist, not whether they are heard.
bool has_volume_points(const model::Track& t) {
    const AutomationLane* lane = t.automation_lane(AutoParam::volume());
    return lane && !lane->points.empty();
}

// The sort has to come first, since unique drops only neighbouring duplicates.
void sort_unique(std::vector<std::int64_t>& positions) {
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
}

// The integer positions on both sides of where the straight line from
// (a, va) to (b, vb) crosses `level`, strictly between a and b.
void add_crossing(std::vector<std::int64_t>& out, std::int64_t a, float va, std::int64_t b, float vb, float level) {
    // Positions less than 2 apart have no integer strictly between them. The comparisons are
    // strict, so a line that only touches the level at an end adds nothing, and va and vb always
    // differ in the division below.
    if (b - a < 2 || !((va < level && vb > level) || (va > level && vb < level))) return;
    // With a = 100, va = 6, b = 110, vb = 20 and a level of 12, x is 100 + 6 / 14 * 10, about
    // 104.3, so 104 and 105 are added.
    const double x = static_cast<double>(a) +
                     (static_cast<double>(level) - va) / (static_cast<double>(vb) - va) * static_cast<double>(b - a);
    const auto lo = static_cast<std::int64_t>(std::floor(x));
    // A crossing right beside an end can round onto that end, which is already among the caller's
    // positions, so it is left out here.
    for (std::int64_t p : {lo, lo + 1})
        if (p > a && p < b) out.push_back(p);
}

}  // namespace

// ---- workers and handlers -----------------------------------------------------------------

std::expected<TracksAndRange, CommandError> tracks_and_selection(const Engine& engine, std::string_view name,
                                                                 const Json& args) {
    // Errors of tracks_then_range pass through unchanged. Callers that get a value can rely on
    // start lying before end.
    auto target = tracks_then_range(engine, name, args);
    if (target && target->range.start >= target->range.end) return bad_params_error(name, "the selection is empty");
    return target;
}

// Copies the matching automation of each target track, with one clipboard entry per track in
// target order. A cut clears the same lanes over the same range afterwards.
CommandResult copy_automation_special(Engine& engine, const Json& args, AutomationCopyKind kind, bool cut,
                                      std::string_view command) {
    const auto target = tracks_and_selection(engine, command, args);
    if (!target) return std::unexpected(target.error());
    const auto& [tracks, range] = *target;
    const LaneFilter filter = lane_filter(kind);
    const Session& s = *engine.session();
    Clipboard board;
    std::uint64_t lanes = 0;
    for (std::uint64_t t : tracks) {
        // An empty clip list goes in beside each lane list, so clips and automation have equally
        // many entries and one index means the same track in both.
        board.clips.emplace_back();
        const model::Track* track = s.track_by_id(t);
        std::vector<AutomationLane> copies =
            track ? automation_clipboard_lane(filter, track->automation.value(), range) : std::vector<AutomationLane>{};
        lanes += copies.size();
        board.automation.push_back(std::move(copies));
    }
    board.length = base::sat_sub(range.end, range.start);
    // Runs only when the lanes of the last track have been copied; clearing earlier would take
    // points away before they were read.
    if (cut) clear_lanes_in_range(engine.session_mut(), tracks, filter, range);
    engine.clipboard = std::move(board);
    // The length is read back from the engine's clipboard, since board has been moved from by
    // then.
    return Json{{"lanes", lanes}, {"length", engine.clipboard.length}};
}

CommandResult copy_clip_gain(Engine& engine, const Json& args, const CommandSpec&) {
    auto copy = read_clip_gain(engine, args, "edit.copy_clip_gain");
    if (!copy) return std::unexpected(copy.error());
    const std::int64_t length = copy->length;
    return Json{{"points", install_clip_gain(engine, *copy)}, {"length", length}};
}

CommandResult edit_clear_clip_gain(Engine& engine, const Json& args, const CommandSpec&) {
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    const ClipLookup lookup(*engine.session(), ids);
    Session& m = engine.session_mut();
    for (std::uint64_t id : ids)
        if (const auto found = lookup.find(m, id)) {
            const Clip& c = *found->clip;
            // Clips that have no gain are left alone, and the mutable lookup is made only for
            // those that change. The result still counts every id asked for.
            if (c.gain_db != 0.0f || !c.gain_env.empty()) reset_clip_gain(*lookup.find_mut(m, id));
        }
    return Json{{"clips", ids.size()}};
}

// The clear resets exactly the clips the copy read, whatever the clip
// arguments or selection name: a cut never loses gain it did not copy.
CommandResult edit_cut_clip_gain(Engine& engine, const Json& args, const CommandSpec&) {
    auto copy = read_clip_gain(engine, args, "edit.copy_clip_gain");
    if (!copy) return std::unexpected(copy.error());
    // Grouped by track, so each track is opened once, and a clip listed twice is reset once. The
    // sources come only from tracks that had an active playlist, which is why the loop below
    // dereferences track_mut and active without a test.
    std::map<std::uint64_t, std::set<std::uint64_t>> by_track;
    for (const auto& [t, id] : copy->sources) by_track[t].insert(id);
    Session& m = engine.session_mut();
    for (const auto& [t, ids] : by_track)
        for (Clip& c : m.track_mut(t)->active()->clips.mut())
            if (ids.contains(c.id)) reset_clip_gain(c);
    // Counts the clips the copy read from, one for each source entry, not the points placed on the
    // clipboard.
    const std::size_t cleared = copy->sources.size();
    install_clip_gain(engine, *copy);
    return Json{{"clips", cleared}};
}

// Overwrites the gain of the clips under the pasted window and keeps their gain elsewhere. Clips
// are only changed in gain, never added or moved.
CommandResult edit_paste_clip_gain(Engine& engine, const Json& args, const CommandSpec&) {
    constexpr std::string_view name = "edit.paste_clip_gain";
    const auto tracks = required_tracks(engine, name, args);
    if (!tracks) return std::unexpected(tracks.error());
    const auto at = position_arg(engine, name, args, "at");
    if (!at) return std::unexpected(at.error());
    // Without an "at" argument the paste starts at the start of the edit selection.
    const std::int64_t p = at->value_or(engine.session()->edit.selection.start);
    const std::vector<std::vector<ClipGainPoint>> lists = engine.clipboard.clip_gain;
    // The window is at least one sample wide, so a clipboard length of 0 still gives an end after
    // p.
    const std::int64_t end = base::sat_add(p, std::max<std::int64_t>(engine.clipboard.length, 1));
    Session& m = engine.session_mut();
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < tracks->size() && !lists.empty(); ++i) {
        const std::uint64_t t = (*tracks)[i];
        // The lists repeat over the tracks: with two lists and three tracks the third track gets
        // the first list again.
        const std::vector<ClipGainPoint>& list = lists[i % lists.size()];
        const model::Track* read = std::as_const(m).track_by_id(t);
        const model::Playlist* pl = read ? read->active() : nullptr;
        if (!pl) continue;
        // The overlap is tested on the const playlist first, so a track with no clip under the
        // window is not opened for change.
        const bool any = std::any_of(pl->clips.begin(), pl->clips.end(),
                                     [&](const Clip& c) { return c.start < end && c.end() > p; });
        if (!any) continue;
        for (Clip& c : m.track_mut(t)->active()->clips.mut()) {
            if (!(c.start < end && c.end() > p)) continue;
            // The window in offsets of this clip, cut to its ends. For a clip at 1000..2000 and a
            // paste of 300 samples at 1500, n is 500 and mm is 800.
            const std::int64_t n = base::sat_sub(std::max(p, c.start), c.start);
            const std::int64_t mm = base::sat_sub(std::min(end, c.end()), c.start);
            // The present envelope as total gains, the form the clipboard's points have too.
            // Points at 0 and at the clip's length are added so that the gain at both ends
            // survives the rebuild even when the envelope was empty.
            std::vector<GainPoint> old;
            for (const GainPoint& g : c.gain_env) old.push_back({g.offset, total_gain(c, g.offset)});
            old.push_back({0, total_gain(c, 0)});
            old.push_back({c.length, total_gain(c, c.length)});
            std::vector<GainPoint> points;
            for (const GainPoint& g : old)
                if (g.offset < n) points.push_back(g);
            for (const GainPoint& g : old)
                if (g.offset > mm) points.push_back(g);
            // Guard points with the old gain just before the window and at its end, at 499 and 800
            // in the example, keep the pasted values from bending the curve outside. There is none
            // where the window begins at offset 0 or reaches the clip's end.
            if (n >= 1) points.push_back({n - 1, total_gain(c, n - 1)});
            if (mm < c.length) points.push_back({mm, total_gain(c, mm)});
            for (const ClipGainPoint& g : list) {
                // From a position in the copied range to an offset in the clip: position 100
                // pasted at 1500 in a clip starting at 1000 gives 600. Points that fall outside
                // n..mm belong to other clips or to gaps and are dropped.
                const std::int64_t q = base::sat_sub(base::sat_add(g.position, p), c.start);
                if (n <= q && q < mm) points.push_back({q, g.gain_db});
            }
            // The points arrive unsorted (before, after, guards, pasted) and an offset may occur
            // twice, so set_gain_envelope must go on accepting them in that form.
            c.set_gain_envelope(std::move(points));
            ++count;
        }
    }
    return Json{{"clips", count}};
}

// One worker for three commands: copy alone copies, copy with remove cuts, and remove alone
// clears. Copy and cut work on the first target clip only, while the clear goes through all of
// them.
CommandResult copy_clip_effects_special(Engine& engine, const Json& args, bool copy, bool remove,
                                        std::string_view command) {
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    if (ids.empty()) return bad_params_error(command, "select a clip");
    std::vector<std::pair<std::string, double>> settings;
    if (copy) {
        settings = numeric_settings_with_prefix(*engine.session(), clip_fx_prefix(ids.front()));
        // Refused before anything changes, so copying from a clip without settings does not
        // replace the clipboard.
        if (settings.empty()) return bad_params_error(command, "the clip has no clip effects");
    }
    // When nothing is copied, this reports the number of settings the clipboard already holds.
    const std::size_t copied = copy ? settings.size() : engine.clipboard.clip_effects.size();
    std::uint64_t removed = 0;
    if (remove) {
        const ClipLookup lookup(*engine.session(), ids);
        Session& m = engine.session_mut();
        if (copy) {
            // A cut takes away what is now on the clipboard and nothing else:
            // the first clip's settings, not its inserts or bypass.
            removed = erase_clip_fx_values(m, ids.front());
        } else {
            for (std::uint64_t id : ids) {
                removed += erase_clip_fx_values(m, id);
                // The bypass flag is kept apart from the numeric values, so it needs its own
                // erase. It is not added to the removed count, unlike the values and the inserts.
                m.edit.flags.erase(fmt::format("clip_fx.bypass.{}", id));
                const auto found = lookup.find(m, id);
                if (!found || found->clip->fx.empty()) continue;
                Clip& c = *lookup.find_mut(m, id);
                removed += c.fx.size();
                c.fx.clear();
            }
        }
    }
    if (copy) {
        Clipboard board;
        board.clip_effects = std::move(settings);
        engine.clipboard = std::move(board);
    }
    return Json{{"clips", ids.size()}, {"copied", copied}, {"removed", removed}};
}

CommandResult edit_paste_clip_effects(Engine& engine, const Json& args, const CommandSpec&) {
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    if (ids.empty()) return bad_params_error("edit.paste_clip_effects", "select a clip");
    const std::vector<std::pair<std::string, double>> settings = engine.clipboard.clip_effects;
    Session& m = engine.session_mut();
    for (std::uint64_t id : ids) {
        // The old values go first, so the clipboard's settings replace them; a setting the
        // clipboard lacks would otherwise survive from before.
        erase_clip_fx_values(m, id);
        const std::string prefix = clip_fx_prefix(id);
        // The clipboard's keys carry no clip id, so each target's own prefix is put in front: a
        // key "x" pasted on clip 7 is stored as "clip_fx.7.x".
        for (const auto& [key, value] : settings) m.edit.values.insert_or_assign(prefix + key, value);
    }
    return Json{{"clips", ids.size()}};
}

// Pastes one lane per track, whichever parameter it was copied from, into the parameter named by
// "param" or shown on the track, converting the values on the way.
CommandResult edit_paste_to_current_automation(Engine& engine, const Json& args, const CommandSpec&) {
    constexpr std::string_view name = "edit.paste_to_current_automation";
    const auto tracks = required_tracks(engine, name, args);
    if (!tracks) return std::unexpected(tracks.error());
    const auto at = position_arg(engine, name, args, "at");
    if (!at) return std::unexpected(at.error());
    const std::int64_t p = std::max<std::int64_t>(at->value_or(engine.session()->edit.selection.start), 0);
    std::optional<AutoParam> param;
    // An unknown name is refused here, before the session is taken for change. An absent one
    // leaves the choice to each track below.
    if (const std::optional<std::string> text = arg_str(args, "param")) {
        param = AutoParam::parse(*text);
        if (!param) return bad_params_error(name, fmt::format("unknown automation param `{}`", *text));
    }
    const std::vector<std::vector<AutomationLane>> lists = engine.clipboard.automation;
    const std::int64_t end = base::sat_add(p, engine.clipboard.length);
    Session& m = engine.session_mut();
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < tracks->size() && !lists.empty(); ++i) {
        const std::vector<AutomationLane>& list = lists[i % lists.size()];
        if (list.empty()) continue;
        // Picks the lane with the most points. The comparison accepts equality, so the later lane
        // wins a tie: with 3, 5 and 5 points it is the third.
        const AutomationLane* source = &list.front();
        for (const AutomationLane& lane : list)
            if (lane.points.size() >= source->points.size()) source = &lane;
        const model::Track* read = std::as_const(m).track_by_id((*tracks)[i]);
        if (source->points.empty() || !read) continue;
        // The named parameter comes first, then the one the track's view stands for, and volume
        // when the view names no parameter. Without "param" the target can thus differ from track
        // to track.
        const AutoParam target = param ? *param : AutoParam::parse(read->view).value_or(AutoParam::volume());
        AutomationLane& lane = m.track_mut((*tracks)[i])->automation_lane_mut(target);
        // Must come before the new points are set: old points inside the window would otherwise
        // remain among them, and the curve outside would bend.
        open_lane_range(lane, p, end);
        for (const model::AutomationPoint& pt : source->points) {
            // The copied points count from the start of their range, so one at 100 pasted at 48000
            // lands on 48100.
            lane.set_point(base::sat_add(p, pt.at), rescaled(pt.value, source->param, target));
            ++count;
        }
    }
    return Json{{"points", count}};
}

// Adds the volume each track plays to the gain of its audio clips, then takes the volume off the
// track, so the level of those clips stays while the gain changes its place.
CommandResult edit_coalesce_volume_to_clip_gain(Engine& engine, const Json& args, const CommandSpec& spec) {
    const auto tracks = required_tracks(engine, spec.name, args);
    if (!tracks) return std::unexpected(tracks.error());
    // Without points the fader alone goes into the clips, which every mode plays.
    const auto moves = [](const model::Track& t) { return coalesces_volume(t) && has_volume_points(t); };
    const auto convert = [](Session& m, std::uint64_t t) -> std::uint64_t {
        const model::Track* read = std::as_const(m).track_by_id(t);
        if (!read || !coalesces_volume(*read)) return 0;
        // Has to be taken before the track changes, because the lane is erased and the fader set
        // to 0 further down.
        const VolumeCurve volume = volume_curve(*read);
        model::Track& track = *m.track_mut(t);
        std::uint64_t count = 0;
        for (Clip& c : track.active()->clips.mut()) {
            if (!std::holds_alternative<model::AudioContent>(c.content)) continue;
            // The sum of two curves made of straight lines can bend only where one of them does. A
            // clip at 1000 with length 500, a gain point at 200 and a volume point at 1300 needs
            // the offsets 0, 200, 300 and 500.
            std::vector<std::int64_t> offsets{0, c.length};
            for (const GainPoint& g : c.gain_env) offsets.push_back(g.offset);
            if (volume.lane)
                for (const model::AutomationPoint& pt : volume.lane->points)
                    if (pt.at >= c.start && pt.at < c.end()) offsets.push_back(base::sat_sub(pt.at, c.start));
            sort_unique(offsets);
            // Gains in dB add: a clip at -2 dB under a volume of -4 dB gets a point of -6 dB.
            std::vector<GainPoint> points;
            points.reserve(offsets.size());
            for (std::int64_t x : offsets)
                points.push_back({x, total_gain(c, x) + volume.at(base::sat_add(c.start, x))});
            c.set_gain_envelope(std::move(points));
            ++count;
        }
        // Only after the clips have taken the volume over may the lanes go. A lane left in place
        // would apply the same volume a second time, and so would the fader.
        track.automation.erase_if(
            [](const AutomationLane& lane) { return std::holds_alternative<AutoParam::Volume>(lane.param.value); });
        track.mixer.volume_db = 0.0f;
        return count;
    };
    const auto count = move_volume_gain(engine, spec.name, *tracks, {moves, convert});
    if (!count) return std::unexpected(count.error());
    return Json{{"clips", *count}};
}

// The lane takes what the clips' gain added, so the track plays every sample
// at the gain it had: guard points hold the old curve just outside each clip,
// and what the lane cannot reach (above +12 dB, below -144 dB) stays in the
// clip.
CommandResult edit_coalesce_clip_gain_to_volume(Engine& engine, const Json& args, const CommandSpec& spec) {
    const auto tracks = required_tracks(engine, spec.name, args);
    if (!tracks) return std::unexpected(tracks.error());
    const auto moves = [](const model::Track& t) {
        const model::Playlist* pl = t.active();
        return pl && !audio_clips_with_gain(pl->clips.value()).empty();
    };
    const auto convert = [](Session& m, std::uint64_t t) -> std::uint64_t {
        const model::Track* read = std::as_const(m).track_by_id(t);
        const model::Playlist* pl = read ? read->active() : nullptr;
        if (!pl) return 0;
        // Copies of the clips, taken before the track changes. The lambdas below read them,
        // clip_at returns pointers into this vector, and the index into rest is worked out from
        // those pointers.
        const std::vector<Clip> gain = audio_clips_with_gain(pl->clips.value());
        if (gain.empty()) return 0;
        const VolumeCurve volume = volume_curve(*read);
        std::uint64_t count = 0;
        // Answers the first listed clip over the position, or null. The end is exclusive, so where
        // two clips touch, the position belongs to the later one.
        const auto clip_at = [&](std::int64_t p) -> const Clip* {
            for (const Clip& c : gain)
                if (c.start <= p && p < c.end()) return &c;
            return nullptr;
        };
        // The level heard at a position: the volume alone outside the listed clips, the volume
        // plus the clip's total gain inside one.
        const auto total_at = [&](std::int64_t p) {
            const Clip* c = clip_at(p);
            const float v = volume.at(p);
            return c ? v + total_gain(*c, base::sat_sub(p, c->start)) : v;
        };

        std::vector<std::int64_t> positions;
        if (volume.lane)
            for (const model::AutomationPoint& pt : volume.lane->points) positions.push_back(pt.at);
        for (const Clip& c : gain) {
            // Four positions frame each clip: 999, 1000, 1999 and 2000 for a clip at 1000..2000.
            // The step in level at either edge is thereby held between two neighbouring samples.
            positions.push_back(base::sat_sub(c.start, 1));
            positions.push_back(c.start);
            for (const GainPoint& g : c.gain_env) positions.push_back(base::sat_add(c.start, g.offset));
            positions.push_back(base::sat_sub(c.end(), 1));
            positions.push_back(c.end());
        }
        // The timeline starts at 0: what lies before it collapses onto 0.
        for (std::int64_t& p : positions) p = std::max<std::int64_t>(p, 0);
        // Sorted here because the loop below works on neighbouring pairs, and again after the
        // bends are added at the end.
        sort_unique(positions);
        // Inside a clip the sum is straight between neighbouring positions;
        // where it leaves the lane's range the lane bends, so it gets points
        // there too.
        std::vector<std::int64_t> bends;
        for (std::size_t k = 1; k < positions.size(); ++k) {
            const std::int64_t a = positions[k - 1];
            const std::int64_t b = positions[k];
            const Clip* c = clip_at(a);
            // A pair counts only when both ends lie in the same clip. Across a clip's edge the
            // positions are one sample apart, or there is no listed clip at the first of them.
            if (!c || c != clip_at(b)) continue;
            const float va = total_at(a);
            const float vb = total_at(b);
            // Both limits are tested, since one steep line can pass the upper and the lower one
            // between the same two positions.
            add_crossing(bends, a, va, b, vb, model::volume_max_db);
            add_crossing(bends, a, va, b, vb, model::volume_min_db);
        }
        positions.insert(positions.end(), bends.begin(), bends.end());
        sort_unique(positions);

        AutomationLane curve{AutoParam::volume(), {}, true};
        if (const AutomationLane* lane = read->automation_lane(AutoParam::volume())) curve.enabled = lane->enabled;
        // One list for each entry of gain, with the same index, holding the part of the gain that
        // stays in that clip.
        std::vector<std::vector<GainPoint>> rest(gain.size());
        for (std::int64_t p : positions) {
            const float total = total_at(p);
            // The value is read back after the append, because the lane may have limited it. A
            // total of 15 dB leaves 12 in the lane and 3 in the clip; a total of -150 dB leaves
            // -144 and -6.
            curve.append_point(p, total);
            if (const Clip* c = clip_at(p))
                rest[static_cast<std::size_t>(c - gain.data())].push_back(
                    {base::sat_sub(p, c->start), total - curve.points.back().value});
        }

        model::Track& track = *m.track_mut(t);
        // Replaces the lane's points as a whole. Nothing of the old curve is lost, since its
        // positions were collected above and its values are part of the totals.
        track.automation_lane_mut(AutoParam::volume()).points = std::move(curve.points);
        for (Clip& c : track.active()->clips.mut())
            for (std::size_t k = 0; k < gain.size(); ++k)
                if (c.id == gain[k].id && c.start == gain[k].start) {
                    // The remainder takes the place of the clip's former gain, which the lane now
                    // carries; within the lane's range it is 0 dB. Clips are matched by id and
                    // start, as the copies in gain are separate objects.
                    c.set_gain_envelope(rest[k]);
                    ++count;
                    break;
                }
        return count;
    };
    const auto count = move_volume_gain(engine, spec.name, *tracks, {moves, convert});
    if (!count) return std::unexpected(count.error());
    return Json{{"clips", *count}};
}

// ---- the clear rows of the edit table ----------------------------------------------------

CommandResult edit_clear(Engine& engine, const Json& args, const CommandSpec&) {
    const auto target = tracks_then_range(engine, "edit.clear", args);
    if (!target) return std::unexpected(target.error());
    const auto& [tracks, range] = *target;
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    // Shuffle mode is passed on to remove_range as its ripple argument. The removal of whole clips
    // below does not use it.
    const bool ripple = engine.session()->edit.edit_mode == model::EditMode::Shuffle;
    Session& m = engine.session_mut();
    std::uint64_t removed = 0;
    // Two ways to clear: with an empty range and listed clips the whole clips go, otherwise the
    // material inside the range does. A real range thus takes precedence over selected clips.
    if (range.start >= range.end && !ids.empty()) {
        const std::set<std::uint64_t> wanted(ids.begin(), ids.end());
        const auto listed = [&](const Clip& c) { return wanted.contains(c.id); };
        // Searches the active playlists of all tracks, not only the target tracks, because a
        // listed clip may lie on any of them. Tracks without a listed clip are passed over before
        // the mutable access.
        for (std::size_t i = 0; i < m.tracks.size(); ++i) {
            const model::Playlist* pl = std::as_const(m.tracks)[i].active();
            if (!pl || std::none_of(pl->clips.begin(), pl->clips.end(), listed)) continue;
            removed += m.tracks.mut(i).active()->clips.erase_if(listed);
        }
        // The selection would otherwise go on naming clips that have just been removed.
        m.edit.selected_clips.clear();
    } else {
        for (std::uint64_t t : tracks) removed += model::remove_range(m, t, range.start, range.end, ripple).size();
    }
    return Json{{"removed", removed}};
}

// Shares its worker with the special copy and cut rows; the true argument makes it clear the range
// once it is copied.
CommandResult edit_cut_all_automation(Engine& engine, const Json& args, const CommandSpec&) {
    return copy_automation_special(engine, args, AutomationCopyKind::All, true, "edit.cut_all_automation");
}

namespace {

// The three clear rows differ only in their filter. Unlike the cut, this accepts an empty range
// and then answers 0 points removed, and it leaves the clipboard untouched.
CommandResult clear_automation(Engine& engine, const Json& args, LaneFilter filter) {
    const auto target = tracks_then_range(engine, "edit.clear_automation", args);
    if (!target) return std::unexpected(target.error());
    return Json{{"points_removed", clear_lanes_in_range(engine.session_mut(), target->tracks, filter, target->range)}};
}

}  // namespace

CommandResult edit_clear_all_automation(Engine& engine, const Json& args, const CommandSpec&) {
    return clear_automation(engine, args, LaneFilter::All);
}

CommandResult edit_clear_pan_automation(Engine& engine, const Json& args, const CommandSpec&) {
    return clear_automation(engine, args, LaneFilter::Pan);
}

CommandResult edit_clear_plugin_automation(Engine& engine, const Json& args, const CommandSpec&) {
    return clear_automation(engine, args, LaneFilter::Plugin);
}

}  // namespace wavelark::engine
