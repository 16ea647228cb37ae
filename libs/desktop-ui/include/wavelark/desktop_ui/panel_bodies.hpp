#pragma once
// Bodies of small panels: the folder browser's rows (the Workspace window)
// and a plug-in insert's presets menu.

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

// ---- the clip effects window ------------------------------------------------------

// One effect of a clip from an Audition session: active and not bypassed is on.
struct ClipEffect {
    std::string plugin;
    bool on = true;
};
// "{n}. {name}", the built-in plug-in's name or the id as typed, then "Off" when not on.
std::string audition_effect_text(std::size_t row, std::string_view plugin_id, bool on);
void audition_effect_row(std::size_t row, std::string_view plugin_id, bool on);
// "clip_fx.{clip}.gain" of the edit state's values in dB, 0 when absent.
float clip_effects_gain(const model::Session& session, std::uint64_t clip);
// "clip.effects_set" merged per clip, so one drag is one undo step.
void set_clip_effects_gain(CommandSink& sink, std::uint64_t clip, float gain);
void clip_effects_body(UiArea area, std::span<const ClipEffect> effects, std::uint64_t clip, CommandSink& sink);
// The clip the window shows: the first selected clip, else the first audio
// clip under the selection start on a selected track, tracks in session order.
std::optional<std::uint64_t> clip_effects_clip(const model::Session& session);
// "clip_fx.{clip}.{key}" of the edit state's values, `fallback` when absent.
float clip_effect_value(const model::Session& session, std::uint64_t clip, std::string_view key, float fallback);
// "clip.effects_set" merged under "cfx:{clip}:{key}": one drag, one undo step.
void set_clip_effect_value(CommandSink& sink, std::uint64_t clip, std::string_view key, float value);
// The EQ and Dynamics columns of the open two-column table.
void clip_effects_blocks(std::uint64_t clip, CommandSink& sink);
// The clip's name, then Bypass, Render and Clear.
void clip_effects_row(std::string_view name, bool bypassed, CommandSink& sink, std::uint64_t clip);
// The Clip Effects window keeps nothing between frames: it shows the clip
// the session names each time.
// The Clip Effects window's contents for that clip, read from the session as
// the sink leaves it.
void draw_clip_effects(const FrameContext& frame, CommandSink& sink);

// ---- the main counter's format menu ------------------------------------------------

struct CounterFormatItem {
    std::string_view label;
    std::string_view value;
};
// The five formats; while the waveform editor is active only "samples" and "min_secs".
std::vector<CounterFormatItem> counter_format_items(bool waveform);
// The marked format: the waveform editor's own counter while it is the active
// editor, else the session's main counter.
std::string_view counter_format_current(const FrameContext& frame);
// Drawn inside the counter's context menu: a click sends "view.main_counter".
void counter_format_menu(const FrameContext& frame, CommandSink& sink);

}  // namespace wavelark::desktop_ui
