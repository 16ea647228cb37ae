#pragma once
// A plug-in insert's presets menu and the preset files behind it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/desktop_ui/dialog_host.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/dsp/plugin.hpp"
#include "wavelark/model/mixer.hpp"

namespace wavelark::desktop_ui {

// ---- the plug-in presets menu ----------------------------------------------------

// The plug-in's folder name: every character but ASCII letters, digits, "-"
// and "." becomes "_".
std::string preset_folder_name(std::string_view plugin_id);
// The stored presets' names (file stems, valid UTF-8), in byte order; none
// when the folder cannot be read.
std::vector<std::string> user_preset_names(const std::filesystem::path& folder);
// "mix.insert_params" with the defaults of every parameter ("<factory default>").
Json factory_default_params(const dsp::PluginInfo& info);
// Loads "{name}.json" of `folder` into the insert; false when it cannot be read or parsed.
bool load_user_preset(CommandSink& sink, std::uint64_t track, std::uint64_t slot, const std::filesystem::path& folder,
                      std::string_view name);
// The presets menu of one insert, drawn inside an open menu; the save row's
// name is `state`'s (and the row itself when it lends one), the folder
// `frame.presets_folder`.
void plugin_preset_menu(const FrameContext& frame, PluginWindowState& state, CommandSink& sink, std::uint64_t track,
                        std::uint64_t slot, const dsp::PluginInfo& info, const model::Insert& insert);

}  // namespace wavelark::desktop_ui
