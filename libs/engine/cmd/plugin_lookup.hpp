#pragma once
// The one plug-in lookup of the command families: built-ins first, then the
// CLAP and VST3 hosts through the mixer's host registry. Private to the
// engine library.

#include <expected>
#include <string_view>

#include "wavelark/dsp/plugin.hpp"
#include "wavelark/engine/error.hpp"
#include "wavelark/model/mixer.hpp"

namespace wavelark::engine {

// The description of a plug-in id (exact, case-sensitive), or null. "au:"
// ids are never found: no Audio Units host describes its plug-ins here.
const dsp::PluginInfo* find_plugin_info(std::string_view plugin_id);

// The value as a 32-bit float clamped into the parameter's range. Bounds
// that are reversed or not finite (a host's bad description) cannot be
// clamped: the internal error of `command`.
std::expected<float, CommandError> clamp_param(std::string_view command, std::string_view plugin_id,
                                               const dsp::ParamInfo& param, double value);

// `Insert::new` of the id with every parameter of its built-in catalogue row
// at its default, in the row's order; an id that is no built-in keeps an
// empty parameter map. The one way the commands, the chains and the demo
// session make an insert at its defaults.
model::Insert builtin_insert_with_defaults(std::string_view plugin_id);
// The same from a description already found (a hosted plug-in's too).
model::Insert builtin_insert_with_defaults(const dsp::PluginInfo& info);

}  // namespace wavelark::engine
