#pragma once
// The CLAP registry: the scanned rows and the descriptors built per id.

#include <memory>
#include <vector>

#include "wavelark/clap_host/host.hpp"
#include "wavelark/plugin_scan/registry.hpp"

namespace wavelark::clap_host {

// A descriptor with the storage its views point into.
struct OwnedInfo {
    TextStore store;
    std::vector<dsp::ParamInfo> params;
    dsp::PluginInfo info;
};

using ClapRegistry = plugin_scan::PluginRegistry<PluginDescription, OwnedInfo>;

// The process-wide CLAP registry, created empty on first use.
ClapRegistry& registry();

}  // namespace wavelark::clap_host
