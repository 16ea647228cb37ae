#pragma once
// A plug-in insert's presets menu and the preset files behind it, and the
// plug-in window's memory that the menu keeps its half-typed name in.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/dsp/plugin.hpp"
#include "wavelark/model/mixer.hpp"

namespace wavelark::desktop_ui {

// A plug-in window's memory: the presets menu's half-typed name, none until
// the menu first shows. The host keeps it under the insert's
// `plugin_window_state_id` and never drops it, so each insert keeps its own
// half-typed name between frames, also across closing its window.
// A presets menu's save row: name, plug-in, insert, folder, sink, track, slot.
using PresetSaveRow = std::function<void(std::string& name, const dsp::PluginInfo& info, const model::Insert& insert,
                                         const std::filesystem::path& folder, CommandSink& sink, std::uint64_t track,
                                         std::uint64_t slot)>;
struct PluginWindowState {
    std::optional<std::string> preset_name;
    // The save row lent in its place; none draws plugin_preset_save_row.
    PresetSaveRow save_row;
};

// ---- the plug-in presets menu ----------------------------------------------------

// The plug-in's folder name: every character but ASCII letters, digits, "-"
// and "." becomes "_".
std::string preset_folder_name(std::string_view plugin_id);
// The stored presets' names (file stems, valid UTF-8), in byte order; none
// when the folder cannot be read.
std::vector<std::string> user_preset_names(const std::filesystem::path& folder);
// An insert's preset name as shown: "<factory default>" in the interface's
// language, a user's own name as it is.
std::string shown_preset_name(std::string_view preset);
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

// The compact preset file text: "format", "params" (the stored values),
// "plugin", keys sorted.
std::string plugin_preset_document(const dsp::PluginInfo& info, const model::Insert& insert);
// Writes "{safe name}.json" into `folder`, then names the insert's preset;
// "Could not save the preset" in the status line on a file error.
void save_plugin_preset(CommandSink& sink, std::string_view name, const dsp::PluginInfo& info, const model::Insert& insert,
                        const std::filesystem::path& folder, std::uint64_t track, std::uint64_t slot);
// The last row of the presets menu: the name field and "Save".
void plugin_preset_save_row(std::string& name, const dsp::PluginInfo& info, const model::Insert& insert,
                            const std::filesystem::path& folder, CommandSink& sink, std::uint64_t track,
                            std::uint64_t slot);

}  // namespace wavelark::desktop_ui
