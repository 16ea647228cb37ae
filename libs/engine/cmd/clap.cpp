// `engine.clap_plugins`: the plug-ins the CLAP host knows, from its cache
// unless a rescan is asked for (only by a JSON true). Without a CLAP host the
// list is empty.

#include <nlohmann/json.hpp>

#include "families.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/model/report.hpp"

namespace wavelark::engine {

namespace {

CommandResult engine_clap_plugins(Engine&, const Json& args, const CommandSpec&) {
    const Json* rescan = arg_member(args, "rescan");
    const auto plugins = mix::clap_plugin_list(rescan && rescan->is_boolean() && rescan->get<bool>());
    return model::to_value(std::span<const model::clap_host::PluginDescription>(plugins));
}

constexpr CommandSpec clap_rows[] = {
    {.name = "engine.clap_plugins", .title = "List CLAP Plugins", .args = "{rescan?: bool} → [{id: \"clap:…\", plugin_id, name, vendor, version, description, features, category, is_instrument, path}]", .check = &always_available, .handler = &engine_clap_plugins},
};

}  // namespace

std::span<const CommandSpec> clap_commands() { return clap_rows; }

}  // namespace wavelark::engine
