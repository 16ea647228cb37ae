#pragma once
// Argument routines of the view commands: the grid or nudge value in its JSON
// and text forms, and the anchored zoom of the timeline.

#include <optional>

#include "wavelark/engine/error.hpp"
#include "wavelark/model/grid.hpp"

namespace wavelark::engine {

class Engine;

// The grid or nudge step under `value`: {seconds} (clamped to 0.00001..3600,
// nothing when not finite), else {frames} (1..100000), else {samples}
// (1..4294967295), frames and samples only as JSON integers; or a note text
// such as "1/8t", "1/4.", "1/16 triplet", "1/4 dotted", "1 bar". Nothing for
// anything else ("1/3", "quarter", a number). Never fails; the caller words
// its own error.
std::optional<model::GridValue> grid_value_arg(const Json& args);

// Multiplies the timeline's samples per pixel by `factor` (kept within
// 0.25..1,000,000) and holds the sample under the anchor pixel in place; with
// no anchor the insertion point is held while it is on screen (pixels
// 0..4000), else the scroll stays. Changes only the view (Engine::view_mut).
// Answers {"samples_per_px" (null when not finite), "scroll"}.
Json zoom_by(Engine& engine, double factor, std::optional<double> anchor);

}  // namespace wavelark::engine
