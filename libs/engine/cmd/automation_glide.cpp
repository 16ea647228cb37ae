/*
 * Each chosen parameter's lane is rewritten between two positions so that it meets the value its
 * control holds now, either by a ramp or by shifting the existing shape. Arguments are checked
 * before the session is taken for writing, so a bad track list or an empty range returns an error
 * with nothing changed. Parameters are then picked per track from a read-only view, and the lane
 * is sampled at the range's edges before any point is touched, because the edits would change
 * those readings.
 */
#include "automation_glide.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "wavelark/engine/automation_params.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"

namespace wavelark::engine {

namespace {

using model::AutoParam;
using model::AutomationLane;

bool is_mute_param(const AutoParam& p) {
    return std::holds_alternative<AutoParam::Mute>(p.value) || std::holds_alternative<AutoParam::SendMute>(p.value);
}

std::vector<AutoParam> chosen_params(const model::Track& track, bool pan_only) {
    std::vector<AutoParam> params;
    const auto add = [&](const AutoParam& p) {
        if (std::find(params.begin(), params.end(), p) == params.end()) params.push_back(p);
    };
    for (const AutomationLane& lane : track.automation) {
        if (!lane.enabled) continue;
        // With pan_only just the enabled pan lanes count; otherwise every enabled lane does except
        // mute and send mute.
        if (pan_only ? std::holds_alternative<AutoParam::Pan>(lane.param.value) : !is_mute_param(lane.param))
            params.push_back(lane.param);
    }
    // Pan is processed even when the track has no enabled pan lane, and the second pan only when
    // the mixer has one. The search in add keeps a pan already found among the lanes from being
    // listed twice.
    if (pan_only) {
        add(AutoParam::pan(0));
        if (track.mixer.pan.size() >= 2) add(AutoParam::pan(1));
    }
    return params;
}

}  // namespace

CommandResult automation_glide_or_trim(Engine& engine, const Json& args, bool glide, bool pan_only,
                                       std::string_view command) {
    auto tracks = required_tracks(engine, command, args);
    if (!tracks) return std::unexpected(std::move(tracks.error()));
    auto range = range_arg(engine, command, args);
    if (!range) return std::unexpected(std::move(range.error()));
    if (range->start >= range->end) return bad_params_error(command, "the selection is empty");
    const std::int64_t s = range->start;
    const std::int64_t e = range->end;

    model::Session& session = engine.session_mut();
    std::uint64_t lanes = 0;
    for (const std::uint64_t id : *tracks) {
        const model::Track* read = std::as_const(session).track_by_id(id);
        if (!read) continue;
        const std::vector<AutoParam> params = chosen_params(*read, pan_only);
        if (params.empty()) continue;
        model::Track& track = *session.track_mut(id);
        for (const AutoParam& param : params) {
            const float current = automation_param_value(track, param);
            AutomationLane& lane = track.automation_lane_mut(param);
            const float v = lane.value_at(base::sat_sub(s, 1), current);
            const float r = lane.value_at(s, current);
            const float q = lane.value_at(e, current);
            if (glide) {
                // For a range of 100 to 200 the lane ends up with its old values at 99 and 100,
                // the control's value at 200, and its old value again at 201, so the change stays
                // inside the range.
                lane.remove_range(s, base::sat_add(e, 2));
                if (s >= 1) lane.set_point(s - 1, v);
                lane.set_point(s, r);
                lane.set_point(e, current);
                lane.set_point(base::sat_add(e, 1), q);
            } else {
                // Points at both edges pin the old shape before the shift. If the lane reads -6 at
                // the start and the control holds -3, every point from the start up to but not
                // including the end rises by 3, clamped to the parameter's limits. The point at
                // the end keeps its old value.
                const float before_end = lane.value_at(e - 1, current);
                if (s >= 1) lane.set_point(s - 1, v);
                lane.set_point(s, r);
                lane.set_point(e - 1, before_end);
                lane.set_point(e, q);
                const float lo = param.min_value();
                const float hi = param.max_value();
                for (model::AutomationPoint& p : lane.points)
                    if (p.at >= s && p.at < e) p.value = std::clamp(p.value + current - r, lo, hi);
            }
            ++lanes;
        }
    }
    return Json{{"lanes", lanes}};
}

}  // namespace wavelark::engine
