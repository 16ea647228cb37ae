#pragma once
// The plug-in hosts the mixer asks for ids its built-in factory does not
// know, in the fixed order CLAP, VST3, Audio Units. The registry is empty
// until the hosts are built; each host installs its factory at start-up and
// tests install fakes. Slots are atomic pointers, so the renderer's thread
// reads them without a lock.

#include <cstddef>
#include <memory>
#include <string_view>

#include "wavelark/dsp/plugin.hpp"

namespace wavelark::mix {

enum class PluginHost : std::uint8_t { Clap = 0, Vst3 = 1, AudioUnit = 2 };
inline constexpr std::size_t plugin_host_count = 3;

// A host's create_plugin: an instance for an id it serves, null otherwise
// (a host logs its own load failures).
using HostFactory = std::unique_ptr<dsp::PluginInstance> (*)(std::string_view plugin_id);

// Installs or (with null) removes the factory of one host.
void set_host_factory(PluginHost host, HostFactory factory);
// Asks the installed hosts in order; the first instance wins.
std::unique_ptr<dsp::PluginInstance> create_hosted_plugin(std::string_view plugin_id);

}  // namespace wavelark::mix
