// The automation commands: breakpoints, flat writes, clearing and thinning
// lanes, writing the current values, moving volume automation into clip gain
// and back, and copying volume automation to a send.
//
// Every handler reads all of its arguments before it takes the session for
// change; nothing fails after that.

#include "wavelark/engine/automation_params.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "families.hpp"
#include "family_utilities.hpp"
#include "volume_moves.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/slot_args.hpp"
#include "wavelark/engine/values.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/json_number.hpp"
#include "../src/shared_helpers.hpp"

namespace wavelark::engine {

using model::AutomationLane;
using model::AutomationPoint;
using model::AutoParam;
using model::Clip;
using model::GainPoint;
using model::Session;
using model::Track;

// ---- shared helpers ----------------------------------------------------------------------

std::expected<AutoParam, CommandError> param_arg(std::string_view command, const Json& args) {
    const std::optional<std::string> text = arg_str(args, "param");
    // A missing param means volume, while text that does not parse is an error and does not fall
    // back.
    if (!text) return AutoParam::volume();
    if (auto param = AutoParam::parse(*text)) return *param;
    return bad_params_error(command, fmt::format("unknown automation param `{}`", *text));
}

// Reads what the mixer itself holds for a parameter, in the form the lanes store: decibels for
// levels, 1 or 0 for mutes. It cannot fail. Something absent gets a neutral value instead: a
// missing send reads as volume_min_db, pan 0 and not muted, and a missing pan, insert or plugin
// parameter reads as 0.
float automation_param_value(const Track& track, const AutoParam& param) {
    const model::Mixer& m = track.mixer;
    // Returns null both for a slot past the end and for an empty one. The bounds test has to come
    // first, since the second test indexes the list.
    const auto send = [&](std::uint8_t slot) -> const model::SendSlot* {
        return slot < m.sends.size() && m.sends[slot] ? &*m.sends[slot] : nullptr;
    };
    // A local struct cannot capture, so the mixer and the lookup are handed in as references.
    // std::visit needs an overload for each alternative, so a new kind of parameter will not
    // compile until it is handled here.
    struct Visit {
        const model::Mixer& m;
        decltype(send)& send_of;
        float operator()(const AutoParam::Volume&) const { return m.volume_db; }
        float operator()(const AutoParam::Pan& p) const { return p.index < m.pan.size() ? m.pan[p.index] : 0.0f; }
        float operator()(const AutoParam::Mute&) const { return m.mute ? 1.0f : 0.0f; }
        float operator()(const AutoParam::SendLevel& s) const {
            const auto* slot = send_of(s.slot);
            return slot ? slot->level_db : model::volume_min_db;
        }
        float operator()(const AutoParam::SendPan& s) const {
            const auto* slot = send_of(s.slot);
            return slot ? slot->pan : 0.0f;
        }
        float operator()(const AutoParam::SendMute& s) const {
            const auto* slot = send_of(s.slot);
            return slot && slot->mute ? 1.0f : 0.0f;
        }
        float operator()(const AutoParam::Plugin& p) const {
            // An insert slot can lie past the end or be empty, and the plugin may have no entry
            // for this id; all three cases read as 0.
            if (p.slot >= m.inserts.size() || !m.inserts[p.slot]) return 0.0f;
            const auto& params = m.inserts[p.slot]->params;
            const auto it = params.find(p.param);
            return it == params.end() ? 0.0f : it->second;
        }
    };
    return std::visit(Visit{m, send}, param.value);
}

// Picks the old envelope points that survive when the part from rel_start to rel_end is rewritten.
// Note the mixed units: rel_start and rel_end are offsets in the clip, overlap_end is a timeline
// position. For a clip at 1000 of length 500 and a range of 1100 to 1200, offsets up to 98 stay,
// 99 to 200 go, and 201 onwards stay.
std::vector<GainPoint> clip_gain_point_filter(std::span<const GainPoint> points, std::int64_t rel_start,
                                              std::int64_t overlap_end, const Clip& clip, std::int64_t rel_end) {
    // The offset just before the range is dropped too, because the caller writes its own guard
    // point there. The subtraction saturates, so an extreme offset cannot wrap round.
    const std::int64_t low = base::sat_sub(rel_start, 1);
    std::vector<GainPoint> kept;
    for (const GainPoint& point : points) {
        if (point.offset < low) {
            kept.push_back(point);
            continue;
        }
        const std::int64_t clip_end = base::sat_add(clip.start, clip.length);
        // Later points matter only if the clip goes on past the overlap. When the overlap reaches
        // the clip's end, points beyond it are dropped.
        if (overlap_end < clip_end && point.offset > rel_end) kept.push_back(point);
    }
    return kept;
}

namespace {

// Parameter order: the variant, then its index, slot and id.
bool param_before(const AutoParam& a, const AutoParam& b) {
    // Turns a parameter into a tuple that compares field by field. Parameters without a number or
    // an id use 0 and an empty string, so two volumes give equal keys and end up side by side
    // after a sort.
    const auto key = [](const AutoParam& p) {
        struct Visit {
            std::tuple<int, std::string> operator()(const AutoParam::Volume&) const { return {0, ""}; }
            std::tuple<int, std::string> operator()(const AutoParam::Pan& v) const { return {v.index, ""}; }
            std::tuple<int, std::string> operator()(const AutoParam::Mute&) const { return {0, ""}; }
            std::tuple<int, std::string> operator()(const AutoParam::SendLevel& v) const { return {v.slot, ""}; }
            std::tuple<int, std::string> operator()(const AutoParam::SendPan& v) const { return {v.slot, ""}; }
            std::tuple<int, std::string> operator()(const AutoParam::SendMute& v) const { return {v.slot, ""}; }
            std::tuple<int, std::string> operator()(const AutoParam::Plugin& v) const { return {v.slot, v.param}; }
        };
        auto [n, id] = std::visit(Visit{}, p.value);
        // The variant's index leads, so pan 1 and send level 1 never tie although both carry the
        // number 1. The resulting order follows the order in which the alternatives are declared.
        return std::tuple<std::size_t, int, std::string>{p.value.index(), n, std::move(id)};
    };
    return key(a) < key(b);
}

// A stable sort by offset. The lists are short, and an insertion sort
// needs no buffer (a hundred thousand clips would each allocate one).
void stable_sort_by_offset(std::vector<GainPoint>& points) {
    const auto before = [](const GainPoint& a, const GainPoint& b) { return a.offset < b.offset; };
    // Points with equal offsets must keep the order they were added in, because the
    // volume-to-clip-gain conversion then keeps the last of each group. Both branches ensure this.
    // At 32 points the insertion sort needs at most 496 comparisons.
    if (points.size() > 32) {
        std::stable_sort(points.begin(), points.end(), before);
        return;
    }
    // The comparison is strictly less-than, so a point stops behind an equal one and never passes
    // it.
    for (std::size_t i = 1; i < points.size(); ++i)
        for (std::size_t k = i; k > 0 && before(points[k], points[k - 1]); --k) std::swap(points[k], points[k - 1]);
}

// Whether the clip overlaps [start, end): it starts before the end and ends
// after the start.
using detail::overlaps;

}  // namespace

// ---- breakpoints, flat writes, clearing, thinning ---------------------------------------

namespace {

CommandResult automation_set_point(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return fail_with(targets);
    auto param = param_arg(spec.name, args);
    if (!param) return fail_with(param);
    auto at_arg = position_arg(engine, spec.name, args, "at");
    if (!at_arg) return fail_with(at_arg);
    // Without `at` the point goes to the start of the edit selection. Negative positions are
    // raised to 0 in either case.
    const std::int64_t at = std::max<std::int64_t>(at_arg->value_or(engine.session()->edit.selection.start), 0);
    auto from = position_arg(engine, spec.name, args, "from");
    if (!from) return fail_with(from);
    const std::optional<double> given = finite_number(args, "value");
    if (!given) return bad_params_error(spec.name, "`value` required");
    const auto value = static_cast<float>(*given);

    Session& s = engine.session_mut();
    for (const std::uint64_t id : *targets) {
        // The lookup goes through a const reference first, so an id with no track is skipped
        // before track_mut is called and the other targets are still written.
        if (!std::as_const(s).track_by_id(id)) continue;
        AutomationLane& lane = s.track_mut(id)->automation_lane_mut(*param);
        // With `from`, the points strictly between it and `at` are erased, so the lane runs
        // straight from one to the other. For from 100 and at 200, a point at 150 goes and one at
        // 100 stays. If `from` is at or after `at`, nothing is erased.
        if (*from && **from < at) {
            const std::int64_t low = **from;
            std::erase_if(lane.points, [&](const AutomationPoint& p) { return p.at > low && p.at < at; });
        }
        lane.set_point(at, value);
    }
    return Json{{"at", at}, {"value", base::finite_or_null(value)}};
}

CommandResult automation_write_range(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return fail_with(targets);
    auto param = param_arg(spec.name, args);
    if (!param) return fail_with(param);
    auto range = range_arg(engine, spec.name, args);
    if (!range) return fail_with(range);
    const std::optional<double> given = finite_number(args, "value");
    if (!given) return bad_params_error(spec.name, "`value` required");
    const auto value = static_cast<float>(*given);

    Session& s = engine.session_mut();
    for (const std::uint64_t id : *targets) {
        if (!std::as_const(s).track_by_id(id)) continue;
        Track& t = *s.track_mut(id);
        // Read per track, because the targets can have different mixer values. It is taken before
        // the lane is asked for change.
        const float fallback = automation_param_value(t, *param);
        t.automation_lane_mut(*param).write_range(range->start, range->end, value, fallback);
    }
    return Json::object();
}

// Works in two passes. The first only counts on the unchanged session and notes which tracks have
// something to lose; the second removes it. When the count is zero the command replies without
// taking the session for change.
CommandResult automation_clear(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return fail_with(targets);
    std::optional<AutoParam> only;
    if (auto text = arg_str(args, "param")) only = AutoParam::parse(*text);
    auto range = range_arg(engine, spec.name, args);
    if (!range) return fail_with(range);
    const auto [start, end] = *range;
    const auto matches = [&](const AutomationLane& lane) { return !only || lane.param == *only; };
    const auto removable = [&](const AutomationLane& lane) -> std::uint64_t {
        // An empty range stands for the whole lane. The removal pass below makes the same test,
        // and the two must agree or the reported number would be wrong.
        if (start >= end) return lane.points.size();
        // The range includes its start and excludes its end: with points at 100, 200 and 300, the
        // range 100 to 300 counts two.
        return static_cast<std::uint64_t>(std::count_if(lane.points.begin(), lane.points.end(),
                                                        [&](const AutomationPoint& p) { return p.at >= start && p.at < end; }));
    };

    std::uint64_t removed = 0;
    std::vector<std::uint64_t> changes;
    for (const std::uint64_t id : *targets) {
        const Track* t = engine.session()->track_by_id(id);
        if (!t) continue;
        std::uint64_t here = 0;
        for (const AutomationLane& lane : t->automation)
            if (matches(lane)) here += removable(lane);
        // A track named twice among the targets is counted once; otherwise its points would be
        // added to the total again.
        if (here == 0 || std::find(changes.begin(), changes.end(), id) != changes.end()) continue;
        removed += here;
        changes.push_back(id);
    }
    if (changes.empty()) return Json{{"removed", 0}};
    Session& s = engine.session_mut();
    for (const std::uint64_t id : changes) {
        for (AutomationLane& lane : s.track_mut(id)->automation.mut()) {
            if (!matches(lane)) continue;
            if (start >= end) lane.points.clear();
            else lane.remove_range(start, end);
        }
    }
    return Json{{"removed", removed}};
}

CommandResult thin_tracks(Engine& engine, const Json& args, const std::vector<std::uint64_t>& targets) {
    // Tolerance defaults to 0.1 and is held between 0 and 100, so out-of-range requests are
    // adjusted, not refused.
    const double tolerance = std::clamp(arg_f64_or(args, "tolerance", 0.1), 0.0, 100.0);
    Session& s = engine.session_mut();
    std::uint64_t removed = 0;
    for (const std::uint64_t id : targets) {
        const Track* t = std::as_const(s).track_by_id(id);
        // A track is passed over, before its lanes are taken for change, when none of them has at
        // least three points. Once one lane qualifies, thin runs on all lanes of that track, the
        // short ones included.
        if (!t || std::none_of(t->automation.begin(), t->automation.end(),
                               [](const AutomationLane& lane) { return lane.points.size() >= 3; }))
            continue;
        for (AutomationLane& lane : s.track_mut(id)->automation.mut())
            removed += lane.thin(static_cast<float>(tolerance));
    }
    return Json{{"removed", removed}};
}

CommandResult automation_thin(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return fail_with(targets);
    return thin_tracks(engine, args, *targets);
}

CommandResult automation_thin_all(Engine& engine, const Json& args, const CommandSpec&) {
    // The ids are gathered first, so the track list is no longer being walked when thin_tracks
    // takes the session for change.
    std::vector<std::uint64_t> all;
    for (const Track& t : engine.session()->tracks) all.push_back(t.id);
    return thin_tracks(engine, args, all);
}

// ---- writing the current values -----------------------------------------------------------

CommandResult write_current_values(Engine& engine, const Json& args, std::string_view command, bool all) {
    // Shared by both write commands. For each track it first builds a separate list of parameters
    // and only then writes the lanes, because writing can add lanes to the list it was built from.
    auto targets = required_tracks(engine, command, args);
    if (!targets) return fail_with(targets);
    auto range = range_arg(engine, command, args);
    if (!range) return fail_with(range);

    Session& s = engine.session_mut();
    for (const std::uint64_t id : *targets) {
        const Track* found = std::as_const(s).track_by_id(id);
        if (!found) continue;
        std::vector<AutoParam> params;
        if (all) {
            // Volume, the first pan and mute are written even where the track has no lane for them
            // yet; parameters that already have a lane join them.
            params = {AutoParam::volume(), AutoParam::pan(0), AutoParam::mute()};
            for (const AutomationLane& lane : found->automation) params.push_back(lane.param);
            std::sort(params.begin(), params.end(), param_before);
            // std::unique drops only adjacent repeats, which is why the sort comes first. A track
            // with a volume lane lists volume twice up to this point.
            params.erase(std::unique(params.begin(), params.end()), params.end());
        } else {
            // The single-parameter command follows what the track is showing. A view that does not
            // name an automation parameter falls back to volume.
            params = {AutoParam::parse(found->view).value_or(AutoParam::volume())};
        }
        // From here on `found` is not used again; the values are read through the changeable
        // track.
        Track& t = *s.track_mut(id);
        for (const AutoParam& param : params) {
            const float v = automation_param_value(t, param);
            // The mixer's value is passed both as the value to write and as the fallback.
            t.automation_lane_mut(param).write_range(range->start, range->end, v, v);
        }
    }
    return Json::object();
}

CommandResult automation_write_to_current(Engine& engine, const Json& args, const CommandSpec& spec) {
    return write_current_values(engine, args, spec.name, false);
}

CommandResult automation_write_to_all(Engine& engine, const Json& args, const CommandSpec& spec) {
    return write_current_values(engine, args, spec.name, true);
}

// ---- volume automation and clip gain --------------------------------------------------------

// Over each clip under the range the lane takes the difference the
// automation made to the fader; the lane then follows the fader there.
CommandResult automation_volume_to_clip_gain(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return fail_with(targets);
    auto range = range_arg(engine, spec.name, args);
    if (!range) return fail_with(range);
    const auto [S, T] = *range;

    // Tells whether a track has anything to convert: a range that is not empty and a volume lane
    // with points. It goes to move_volume_gain together with convert, which does the work for one
    // track.
    const auto moves = [S, T](const Track& t) {
        const AutomationLane* volume = t.automation_lane(AutoParam::volume());
        return S < T && volume && !volume->points.empty();
    };
    const auto convert = [S, T](Session& s, std::uint64_t id) -> std::uint64_t {
        // Nothing lies under an empty range; the lane is left alone too.
        if (S >= T) return 0;
        const Track* found = std::as_const(s).track_by_id(id);
        if (!found) return 0;
        const AutomationLane* volume = found->played_lane(AutoParam::volume());
        if (!volume) return 0;
        // The lane as it was before the command; L is read on it throughout.
        const AutomationLane old = *volume;
        const float M = found->mixer.volume_db;
        // The old volume curve at a timeline position, with the fader value M as the fallback. It
        // reads the copy, so it still gives the old values after the lane has been rewritten
        // below.
        const auto L = [&](std::int64_t p) { return old.value_at(p, M); };
        const model::Playlist* active = found->active();

        // True when all old points and all clips of the active playlist lie within the range. The
        // old curve is then needed nowhere else, and the lane can be left without guard points.
        bool all_inside = std::all_of(old.points.begin(), old.points.end(),
                                      [&](const AutomationPoint& p) { return p.at >= S && p.at < T; });
        if (active)
            for (const Clip& clip : active->clips)
                if (clip.start < S || clip.end() > T) all_inside = false;
        // Whether any clip lies under the range, so that the clip list is
        // taken for change only when one does.
        const bool any_under = active && std::any_of(active->clips.begin(), active->clips.end(), [&](const Clip& c) {
            return std::max(S, c.start) < std::min(T, c.end());
        });

        Track& t = *s.track_mut(id);
        if (any_under) {
            for (Clip& clip : t.active()->clips.mut()) {
                const std::int64_t C = clip.start;
                const std::int64_t D = clip.end();
                // lo and hi bound the overlap on the timeline; rs and re are the same bounds as
                // offsets in the clip. For a range of 1000 to 2000 and a clip from 1500 to 2500
                // they are 1500, 2000, 0 and 500.
                const std::int64_t lo = std::max(S, C);
                const std::int64_t hi = std::min(T, D);
                if (lo >= hi) continue;
                const std::int64_t rs = lo - C;
                const std::int64_t re = hi - C;
                // E reads the old envelope, which is replaced only at the end.
                const auto E = [&](std::int64_t x) { return clip.envelope_db_at(x); };
                std::vector<GainPoint> points = clip_gain_point_filter(clip.gain_env, rs, hi, clip, re);
                points.reserve(points.size() + clip.gain_env.size() + 6);
                // This guard holds the old envelope up to the last sample before the range, so the
                // change happens within one sample. When the overlap begins at the clip's start
                // there is no such sample.
                if (rs >= 1) points.push_back({rs - 1, E(rs - 1)});
                // The lane will follow the fader M here, so the clip has to take up the
                // difference. With an envelope of -2, a lane at -9 and a fader at -6, the point
                // becomes -5. Then -5 - 6 equals the former -2 - 9, and the level is unchanged.
                points.push_back({rs, E(rs) + L(lo) - M});
                // Finds the first lane point strictly after lo; the value at lo itself has just
                // been written.
                const auto first = std::upper_bound(old.points.begin(), old.points.end(), lo,
                                                    [](std::int64_t p, const AutomationPoint& pt) { return p < pt.at; });
                // The combined curve can bend wherever either source bends, so the lane's points
                // and, in the next loop, the envelope's own points each get a breakpoint. Where
                // both fall on one offset, the two entries hold the same sum.
                for (auto it = first; it != old.points.end() && it->at < hi; ++it)
                    points.push_back({it->at - C, E(it->at - C) + L(it->at) - M});
                for (const GainPoint& g : clip.gain_env)
                    if (g.offset > rs && g.offset < re)
                        points.push_back({g.offset, E(g.offset) + L(base::sat_add(C, g.offset)) - M});
                // The last sample under the range still gets the combined value. An overlap of one
                // sample skips this, since lo already covers it.
                if (lo < hi - 1) points.push_back({hi - 1 - C, E(hi - 1 - C) + L(hi - 1) - M});
                // If the clip runs on, its old envelope resumes at the first sample after the
                // range.
                if (hi < D) points.push_back({re, E(re)});
                stable_sort_by_offset(points);
                // The last point of each offset stays.
                std::size_t kept = 0;
                // Compacts in place. `kept` never passes k, so no unread point is overwritten.
                // Offsets 0, 5, 5, 9 become 0, the second 5, and 9.
                for (std::size_t k = 0; k < points.size(); ++k) {
                    if (kept > 0 && points[kept - 1].offset == points[k].offset) points[kept - 1] = points[k];
                    else points[kept++] = points[k];
                }
                points.resize(kept);
                // This must come last for the clip, because E reads clip.gain_env for every value
                // computed above.
                clip.gain_env = std::move(points);
            }
        }
        AutomationLane& lane = t.automation_lane_mut(AutoParam::volume());
        lane.remove_range(S, T);
        if (!all_inside) {
            // The guards confine the change to the range. For 1000 to 2000 the lane gets the old
            // value at 999, the fader value at 1000 and 1999, and the old value at 2000. A range
            // starting at 0 has no sample before it, and a range of one sample needs only one
            // fader point.
            if (S > 0) lane.set_point(S - 1, L(S - 1));
            lane.set_point(S, M);
            if (S < T - 1) lane.set_point(T - 1, M);
            lane.set_point(T, L(T));
        }
        return 0;
    };
    // The result is looked at only for failure; a failed move becomes the command's own error.
    if (auto moved = move_volume_gain(engine, spec.name, *targets, {moves, convert}); !moved) return fail_with(moved);
    return Json::object();
}

// The gain of every clip under the range moves into the volume automation.
// The sound stays: over each converted clip the volume becomes the old curve
// plus the clip's gain, and guard points keep the old curve beside it.
CommandResult automation_clip_gain_to_volume(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return fail_with(targets);
    auto range = range_arg(engine, spec.name, args);
    if (!range) return fail_with(range);
    const auto [S, T] = *range;

    // A track takes part when at least one clip of its active playlist overlaps the range, whether
    // or not that clip has any gain set.
    const auto moves = [S, T](const Track& t) {
        const model::Playlist* active = t.active();
        return active && std::any_of(active->clips.begin(), active->clips.end(),
                                     [&](const Clip& clip) { return overlaps(clip, S, T); });
    };
    const auto convert = [S, T](Session& s, std::uint64_t id) -> std::uint64_t {
        const Track* found = std::as_const(s).track_by_id(id);
        if (!found) return 0;
        const float M = found->mixer.volume_db;
        const AutomationLane* volume = found->played_lane(AutoParam::volume());
        // A track without a played volume lane gets an empty one here, so the code below needs no
        // separate path; the fader value M is passed along for it.
        const AutomationLane old = volume ? *volume : AutomationLane{AutoParam::volume(), {}, true};

        // Holds copies of the overlapping clips along with their places in the clip list. The
        // places stay valid for the later loop because no clip is added or removed in between.
        std::vector<Clip> converted;
        std::vector<std::size_t> indices;
        if (const model::Playlist* active = found->active()) {
            for (std::size_t i = 0; i < active->clips.size(); ++i) {
                const Clip& clip = active->clips[i];
                if (!overlaps(clip, S, T)) continue;
                converted.push_back(clip);
                indices.push_back(i);
            }
        }
        std::vector<std::int64_t> positions;
        // Collects the positions where the new volume curve needs a point. They span the whole
        // clip even when the range covers only part of it, because the clip's gain is cleared as a
        // whole further down.
        for (const Clip& clip : converted) {
            const std::int64_t C = clip.start;
            const std::int64_t last = base::sat_sub(clip.end(), 1);
            // Guards sit just outside the clip and full values on its first and last samples. A
            // clip from 1000 to 2000 yields 999, 1000, 1999 and 2000. A clip at 0 has no position
            // before it.
            if (C > 0) positions.push_back(C - 1);
            positions.push_back(C);
            for (const GainPoint& g : clip.gain_env) {
                const std::int64_t p = base::sat_add(C, g.offset);
                if (p > C && p < last) positions.push_back(p);
            }
            for (const AutomationPoint& p : old.points)
                if (p.at > C && p.at < last) positions.push_back(p.at);
            positions.push_back(last);
            positions.push_back(clip.end());
        }
        std::sort(positions.begin(), positions.end());
        // Neighbouring clips share positions, since one's end can be the other's start, and a clip
        // of one sample lists that sample twice. After this each position is written once.
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        // All values are worked out from the old lane and the copied clips before anything is
        // changed; computing them later would read gains that are already cleared.
        const auto values = lane_values_at(&old, M, converted, positions);

        Track& t = *s.track_mut(id);
        if (!indices.empty()) {
            auto& clips = t.active()->clips.mut();
            for (const std::size_t i : indices) {
                // Both the clip's fixed gain and its envelope have to go, or the gain now held by
                // the lane would be applied twice.
                clips[i].gain_db = 0;
                clips[i].gain_env.clear();
            }
        }
        AutomationLane& lane = t.automation_lane_mut(AutoParam::volume());
        for (const auto& [p, v] : values) lane.set_point(p, v);
        return 0;
    };
    if (auto moved = move_volume_gain(engine, spec.name, *targets, {moves, convert}); !moved) return fail_with(moved);
    return Json::object();
}

// ---- copy to a send -----------------------------------------------------------------------------

CommandResult automation_copy_to_send(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return fail_with(targets);
    // Without `send`, the first slot is used.
    const auto slot = static_cast<std::uint8_t>(slot_arg(args, "send").value_or(0));

    Session& s = engine.session_mut();
    for (const std::uint64_t id : *targets) {
        const Track* found = std::as_const(s).track_by_id(id);
        if (!found) continue;
        const AutomationLane* volume = found->automation_lane(AutoParam::volume());
        // The points are copied because asking for the send lane can change the lane list that
        // `volume` points into.
        const std::vector<AutomationPoint> points = volume ? volume->points : std::vector<AutomationPoint>{};
        Track& t = *s.track_mut(id);
        AutomationLane& send = t.automation_lane_mut(AutoParam::send_level(slot));
        // With no volume points to copy, the send gets one point at 0 with the fader's level.
        if (points.empty()) send.set_point(0, t.mixer.volume_db);
        // Points are set one by one and the send lane is not cleared first.
        for (const AutomationPoint& p : points) send.set_point(p.at, p.value);
    }
    return Json::object();
}

// `automation.enable_kind` and `automation.disable_kind`: one handler, the
// row's name says which. A kind already as asked changes nothing.
CommandResult automation_set_kind_enabled(Engine& engine, const Json& args, const CommandSpec& spec) {
    const std::optional<std::string> kind = arg_str(args, "kind");
    if (!kind) return bad_params_error(spec.name, "`kind` required");
    // The kind is checked against the known list before it is made into a flag name, so a misspelt
    // kind cannot leave a stray flag in the session.
    if (std::ranges::find(automation_kinds, *kind) == automation_kinds.end())
        return std::unexpected(
            CommandError::bad_params_owned(spec.name, fmt::format("unknown automation kind `{}`", *kind)));
    // Any row name other than this one means disable, so renaming the row without changing this
    // text would turn enabling into disabling.
    const bool enable = spec.name == "automation.enable_kind";
    const std::string flag = automation_kind_flag(*kind);
    // The flag means off, so its presence is the opposite of enabled. Enabling with no flag set
    // compares false with true: they differ, so the kind is already as asked and the session is
    // not taken for change.
    if (engine.session()->edit.has_flag(flag) != enable) return Json{{"changed", false}};
    auto& flags = engine.session_mut().edit.flags;
    if (enable) {
        if (const auto it = flags.find(flag); it != flags.end()) flags.erase(it);
    } else {
        flags.insert(flag);
    }
    return Json{{"changed", true}};
}

// Ties command names to handlers. All rows are journalled and undoable. The two kind rows have no
// check, as they work on the session's flags and not on tracks or a selection. Designated
// initialisers must follow the order of CommandSpec's fields, so a new entry cannot be put just
// anywhere in a row.
constexpr CommandSpec automation_rows[] = {
    {.name = "automation.set_point", .title = "Add Automation Breakpoint", .args = "{track?, param: volume|pan|mute|send_a_level|plugin:a:<id>, at, value, from?}", .check = &needs_selection, .handler = &automation_set_point, .journal = true, .undoable = true},
    {.name = "automation.write_range", .title = "Write Automation", .args = "{track?, param, start?, end?, value}", .check = &needs_selection, .handler = &automation_write_range, .journal = true, .undoable = true},
    {.name = "automation.clear", .title = "Clear Automation", .args = "{track?, param?, start?, end?}", .check = &needs_selection, .handler = &automation_clear, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Alt+T", .name = "automation.thin", .title = "Thin", .menu = "Edit > Automation", .args = "{tracks?, tolerance?: 0.1}", .check = &needs_selection, .handler = &automation_thin, .journal = true, .undoable = true},
    {.name = "automation.thin_all", .title = "Thin All", .menu = "Edit > Automation", .args = "{tolerance?: 0.1}", .check = &needs_tracks, .handler = &automation_thin_all, .journal = true, .undoable = true},
    {.shortcut = "Cmd+/", .name = "automation.write_to_current", .title = "Write to Current", .menu = "Edit > Automation", .args = "{tracks?}", .check = &needs_edit_selection, .handler = &automation_write_to_current, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Alt+/", .name = "automation.write_to_all", .title = "Write to All Enabled", .menu = "Edit > Automation", .args = "{tracks?}", .check = &needs_edit_selection, .handler = &automation_write_to_all, .journal = true, .undoable = true},
    {.name = "automation.volume_to_clip_gain", .title = "Convert Volume Automation to Clip Gain", .menu = "Edit > Automation", .args = "{tracks?}", .check = &needs_edit_selection, .handler = &automation_volume_to_clip_gain, .journal = true, .undoable = true},
    {.name = "automation.clip_gain_to_volume", .title = "Convert Clip Gain to Volume Automation", .menu = "Edit > Automation", .args = "{tracks?}", .check = &needs_edit_selection, .handler = &automation_clip_gain_to_volume, .journal = true, .undoable = true},
    {.shortcut = "Cmd+Alt+H", .name = "automation.copy_to_send", .title = "Copy to Send...", .menu = "Edit > Automation", .args = "{tracks?, send: slot}", .check = &needs_selection, .handler = &automation_copy_to_send, .journal = true, .undoable = true},
    {.name = "automation.enable_kind", .title = "Enable Automation Parameter", .args = "{kind: volume|pan|mute|send level|send pan|send mute|plugin}", .handler = &automation_set_kind_enabled, .journal = true, .undoable = true},
    {.name = "automation.disable_kind", .title = "Disable Automation Parameter", .args = "{kind: volume|pan|mute|send level|send pan|send mute|plugin}", .handler = &automation_set_kind_enabled, .journal = true, .undoable = true},
};

}  // namespace

// The returned span stays valid for the whole run, because the table has static storage.
std::span<const CommandSpec> automation_commands() { return automation_rows; }

// Builds the name of the flag that switches a kind off: `send level` gives
// `automation.enable.send_level.off`. It accepts any text; the kind is checked by the handler
// above.
std::string automation_kind_flag(std::string_view kind) {
    std::string word(kind);
    std::ranges::replace(word, ' ', '_');
    return fmt::format("automation.enable.{}.off", word);
}

}  // namespace wavelark::engine
