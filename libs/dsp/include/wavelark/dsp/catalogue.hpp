#pragma once
// The static catalogue of the 32 built-in plug-ins, in catalogue order: the
// order menus list a category in, the order the plug-in list is reported in,
// and the order builtin_plugin_info searches.

#include <span>
#include <string_view>

#include "wavelark/dsp/plugin.hpp"

namespace wavelark::dsp {

inline constexpr std::size_t builtin_plugin_count = 32;

std::span<const PluginInfo> builtin_catalogue();

// The row whose id equals the argument byte for byte, or null.
const PluginInfo* builtin_plugin_info(std::string_view id);

}  // namespace wavelark::dsp
