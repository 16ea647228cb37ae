/*
 * Resolves plug-in ids to descriptions, keeps parameter values within their bounds and builds
 * inserts filled with starting values. The built-in catalogue is asked first; only the general
 * lookup goes on to hosted CLAP and VST3 plug-ins.
 */
#include "plugin_lookup.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/mix/renderer.hpp"

namespace wavelark::engine {

const dsp::PluginInfo* find_plugin_info(std::string_view plugin_id) {
    if (const dsp::PluginInfo* info = dsp::builtin_plugin_info(plugin_id)) return info;
    // Ids with this prefix stop here, so neither host below is asked about them.
    if (plugin_id.starts_with("au:")) return nullptr;
    for (const mix::PluginHost host : {mix::PluginHost::Clap, mix::PluginHost::Vst3})
        if (const dsp::PluginInfo* info = mix::hosted_plugin_info(host, plugin_id)) return info;
    return nullptr;
}

std::expected<float, CommandError> clamp_param(std::string_view command, std::string_view plugin_id,
                                               const dsp::ParamInfo& param, double value) {
    // Tested first because std::clamp has undefined behaviour when the lower bound exceeds the
    // upper.
    if (!std::isfinite(param.min) || !std::isfinite(param.max) || param.min > param.max)
        return std::unexpected(CommandError::internal(
            command, fmt::format("parameter `{}` of `{}` has invalid bounds", param.id, plugin_id)));
    return std::clamp(static_cast<float>(value), param.min, param.max);
}

model::Insert builtin_insert_with_defaults(const dsp::PluginInfo& info) {
    model::Insert insert = model::Insert::make(info.id);
    // A hosted plug-in's name goes with the session, for a machine without it.
    if (mix::is_hosted_plugin_id(info.id) && !info.name.empty()) insert.plugin_name = std::string(info.name);
    // Where the plug-in has each value: a hosted one is sent what is stored.
    for (const dsp::ParamInfo& param : info.params) insert.params[std::string(param.id)] = param.initial();
    return insert;
}

model::Insert builtin_insert_with_defaults(std::string_view plugin_id) {
    // Only the built-in catalogue is consulted. For a hosted id, callers find the description
    // themselves and use the other overload, or the insert starts without parameters.
    if (const dsp::PluginInfo* info = dsp::builtin_plugin_info(plugin_id)) return builtin_insert_with_defaults(*info);
    return model::Insert::make(plugin_id);
}

}  // namespace wavelark::engine
