// `engine.vst3_plugins`: the classes the VST3 host knows, from its cache
// unless a rescan is asked for. Without a VST3 host the list is empty.

#include <nlohmann/json.hpp>

#include "families.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/model/report.hpp"

namespace wavelark::engine {

namespace {

CommandResult engine_vst3_plugins(Engine&, const Json& args, const CommandSpec&) {
    const Json* rescan = arg_member(args, "rescan");
    const auto plugins = mix::vst3_plugin_list(rescan && rescan->is_boolean() && rescan->get<bool>());
    return model::to_value(std::span<const model::vst3_host::PluginDescription>(plugins));
}

constexpr CommandSpec vst3_rows[] = {
    {.name = "engine.vst3_plugins", .title = "List VST3 Plugins", .args = "{rescan?: bool} → [{id: \"vst3:<class id hex>\", class_id, name, vendor, version, sdk_version, sub_categories, category, is_instrument, path}]", .check = &always_available, .handler = &engine_vst3_plugins},
};

}  // namespace

std::span<const CommandSpec> vst3_commands() { return vst3_rows; }

}  // namespace wavelark::engine
