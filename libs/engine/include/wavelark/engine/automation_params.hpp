#pragma once
// Automation helpers shared by the automation commands and the special edit
// commands that trim and glide automation: the `param` argument, a
// parameter's static value on a track, the clip gain point filter, and the
// kinds the Write Automation window enables.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/engine/error.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

// `param_arg`: "param" absent or not a text gives Volume; a text that names
// no parameter fails with "unknown automation param `{}`".
std::expected<model::AutoParam, CommandError> param_arg(std::string_view command, const Json& args);

// `automation_param_value`: the value the parameter has on the track when
// no automation plays (an empty or missing slot gives the neutral value:
// -144 dB for a send level, 0 otherwise).
float automation_param_value(const model::Track& track, const model::AutoParam& param);

// `clip_gain_point_filter`: the points of a clip's gain envelope that the
// conversion of volume automation into clip gain keeps as they are, in input
// order. Dropped are the points from rel_start - 1 up to rel_end (both
// included), and every point after rel_end unless the overlap ends before
// the clip does. Pure; all bounds saturate.
std::vector<model::GainPoint> clip_gain_point_filter(std::span<const model::GainPoint> points, std::int64_t rel_start,
                                                     std::int64_t overlap_end, const model::Clip& clip,
                                                     std::int64_t rel_end);

// The parameter kinds that automation may be enabled for, in the window's
// order. A kind is enabled while the edit state's flags lack its flag, so a
// new session has them all.
inline constexpr std::array<std::string_view, 7> automation_kinds = {
    "volume", "pan", "mute", "send level", "send pan", "send mute", "plugin"};
// The flag of a disabled kind: "automation.enable.send_level.off" for "send level".
std::string automation_kind_flag(std::string_view kind);

}  // namespace wavelark::engine
