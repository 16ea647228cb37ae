#pragma once
// The trim lane of a track: its automation lane of the plug-in parameter
// "trim" in slot 255, a relative volume trim in dB.

#include <algorithm>

#include "wavelark/engine/queries.hpp"
#include "wavelark/model/track.hpp"

namespace wavelark::engine {

inline model::AutoParam trim_param() { return model::AutoParam::plugin(255, "trim"); }

inline bool has_trim_lane(const model::Track& t) {
    return std::any_of(t.automation.begin(), t.automation.end(),
                       [](const model::AutomationLane& lane) { return is_trim_param(lane.param); });
}

}  // namespace wavelark::engine
