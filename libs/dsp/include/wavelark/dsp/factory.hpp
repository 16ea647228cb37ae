#pragma once
// Creation of built-in processors by plug-in id.

#include <memory>
#include <string_view>

#include "wavelark/base/result.hpp"
#include "wavelark/dsp/plugin.hpp"

namespace wavelark::dsp {

// A new instance in its initial state (catalogue defaults, 48000 Hz, no
// channels until prepare). Null, silently, when the id is not a catalogue id
// (compared byte for byte), so the caller goes on to the hosts. A catalogue
// id whose processor this build does not have yet is an error
// "built-in plug-in not available: {id}", never a stand-in processor.
base::Result<std::unique_ptr<PluginInstance>> create_builtin_plugin(std::string_view id);

// Whether create_builtin_plugin builds a processor for this id.
bool builtin_plugin_available(std::string_view id);

}  // namespace wavelark::dsp
