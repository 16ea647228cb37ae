#pragma once
// The command families' plug-in helpers beside the public lookup
// (wavelark/engine/plugin_lookup.hpp). Private to the engine library.

#include <expected>
#include <string_view>

#include "wavelark/dsp/plugin.hpp"
#include "wavelark/engine/error.hpp"
#include "wavelark/engine/plugin_lookup.hpp"
#include "wavelark/model/mixer.hpp"

namespace wavelark::engine {

// The value as a 32-bit float clamped into the parameter's range. Bounds
// that are reversed or not finite (a host's bad description) cannot be
// clamped: the internal error of `command`.
std::expected<float, CommandError> clamp_param(std::string_view command, std::string_view plugin_id,
                                               const dsp::ParamInfo& param, double value);

// A new insert of the id with every parameter of its built-in catalogue row
// at its default, in the row's order; an id that is no built-in keeps an
// empty parameter map. The one way the commands, the chains and the demo
// session make an insert at its defaults.
model::Insert builtin_insert_with_defaults(std::string_view plugin_id);
// The same from a description already found (a hosted plug-in's too).
model::Insert builtin_insert_with_defaults(const dsp::PluginInfo& info);

}  // namespace wavelark::engine
