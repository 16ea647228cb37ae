#pragma once
// The trim lane of a track: its automation lane of the plug-in parameter
// "trim" in slot 255, a relative volume trim in dB.

#include <algorithm>

#include "wavelark/engine/queries.hpp"
#include "wavelark/model/track.hpp"

namespace wavelark::engine {

inline bool has_trim_lane(const model::Track& t) {
    return std::any_of(t.automation.begin(), t.automation.end(),
                       [](const model::AutomationLane& lane) { return lane.param.is_trim(); });
}

}  // namespace wavelark::engine
