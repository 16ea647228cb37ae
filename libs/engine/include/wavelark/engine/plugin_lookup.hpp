#pragma once
// The one plug-in lookup: built-ins first, then the CLAP and VST3 hosts
// through the mixer's host registry. The command families and the
// interface's slot labels and menus all ask here.

#include <string_view>

#include "wavelark/dsp/plugin.hpp"

namespace wavelark::engine {

// The description of a plug-in id (exact, case-sensitive), or null. "au:"
// ids are never found: no Audio Units host describes its plug-ins here.
const dsp::PluginInfo* find_plugin_info(std::string_view plugin_id);

}  // namespace wavelark::engine
