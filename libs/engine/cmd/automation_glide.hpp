#pragma once
// The worker of the automation trim and glide commands of the edit family:
// writes each automated parameter's current control value into its lane
// over a range, as a trim (the lane's shape inside the range shifted to
// start at the value) or a glide (a ramp from the lane's value at the start
// to the value at the end). Private to the engine library.

#include <string_view>

#include "wavelark/engine/catalog.hpp"

namespace wavelark::engine {

// {"lanes": the number of lanes processed}. `command` names the errors.
CommandResult automation_glide_or_trim(Engine& engine, const Json& args, bool glide, bool pan_only,
                                       std::string_view command);

}  // namespace wavelark::engine
