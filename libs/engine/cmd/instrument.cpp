// The instrument of an Instrument track: choosing it (built-in, CLAP or VST3)
// and setting one parameter of a built-in one.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "families.hpp"
#include "plugin_lookup.hpp"
#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"

namespace wavelark::engine {

namespace {

// Both handlers check their arguments against the read-only session first and call session_mut as
// the last step, so a refused command changes nothing. Each acts on the first resolved track
// alone, even when several are given. mix_instrument stores a fresh insert with the plug-in's
// default values. mix_instrument_param then overwrites single entries in that insert's parameter
// map, so it needs an instrument already in place. The table at the end ties the handlers to their
// command names, and instrument_commands hands it out.
CommandResult mix_instrument(Engine& engine, const Json& args, const CommandSpec& spec) {
    const std::optional<std::string> plugin = arg_str(args, "plugin");
    if (!plugin) return bad_params_error(spec.name, "`plugin` required");
    // The plug-in is checked before the targets: an unknown one is reported
    // whatever the targets are.
    const dsp::PluginInfo* info = find_plugin_info(*plugin);
    if (!info) return bad_params_error(spec.name, fmt::format("unknown plugin `{}`", *plugin));
    // The lookup also knows plug-ins that are not instruments, and those must not land in the
    // instrument field.
    if (!info->is_instrument) return bad_params_error(spec.name, fmt::format("`{}` is not an instrument", *plugin));
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    const std::uint64_t id = targets->front();
    const model::Track* t = engine.session()->track_by_id(id);
    // The instrument field exists on a track of any kind, so the kind has to be tested here.
    if (!t || t->kind != model::TrackKind::Instrument)
        return bad_params_error(spec.name, "only instrument tracks have an instrument");

    // Assigning the whole insert drops the previous instrument together with its parameter values
    // and stored state.
    engine.session_mut().track_mut(id)->instrument = builtin_insert_with_defaults(*info);
    return Json{{"plugin", std::string(info->id)}, {"track", id}};
}

CommandResult mix_instrument_param(Engine& engine, const Json& args, const CommandSpec& spec) {
    const std::optional<std::string> param = arg_str(args, "param");
    if (!param) return bad_params_error(spec.name, "`param` required");
    const Json* given = arg_member(args, "value");
    if (!given || !given->is_number() || !std::isfinite(given->get<double>()))
        return bad_params_error(spec.name, "`value` must be a number");
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    const std::uint64_t id = targets->front();
    const model::Track* t = engine.session()->track_by_id(id);
    // This test also covers the dereferences of t->instrument below.
    if (!t || !t->instrument) return bad_params_error(spec.name, "the track has no instrument");
    const std::string& plugin = t->instrument->plugin;
    // Unlike mix_instrument, this consults the built-in catalogue alone, so a track that holds a
    // CLAP or VST3 instrument ends in the error below.
    const dsp::PluginInfo* info = dsp::builtin_plugin_info(plugin);
    if (!info) return bad_params_error(spec.name, fmt::format("`{}` is not a built-in instrument", plugin));
    const dsp::ParamInfo* p = info->param(*param);
    if (!p) return bad_params_error(spec.name, fmt::format("`{}` has no parameter `{}`", plugin, *param));
    // An out-of-range value is clamped, not refused: with a range of 0 to 1, a request for 3
    // stores 1. The reply carries the stored value, so the caller can see the difference.
    const float value = p->clamp(static_cast<float>(given->get<double>()));

    // The name was checked against the plug-in's parameter list above, so no unknown key enters
    // the map.
    engine.session_mut().track_mut(id)->instrument->params[*param] = value;
    return Json{{"param", *param}, {"track", id}, {"value", value}};
}

constexpr CommandSpec instrument_rows[] = {
    {.name = "mix.instrument", .title = "Set Instrument", .args = "{track?, plugin: id} — an instrument track's instrument: built-in, `clap:`, `vst3:` or `au:` id", .check = &needs_selection, .handler = &mix_instrument, .journal = true, .undoable = true},
    {.name = "mix.instrument_param", .title = "Set Instrument Parameter", .args = "{track?, param, value}: one parameter of an instrument track's built-in instrument (clamped into range)", .check = &needs_selection, .handler = &mix_instrument_param, .journal = true, .undoable = true},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run of the program.
std::span<const CommandSpec> instrument_commands() { return instrument_rows; }

}  // namespace wavelark::engine
