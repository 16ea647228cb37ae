#pragma once
// The plug-in window's body: the header, the instrument note, the
// equalisers' curve and the parameter grid, as the mix family draws it and
// the app's floating windows host it.

#include <cstdint>
#include <optional>
#include <string>

#include "wavelark/desktop_ui/plugin_presets.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/dsp/plugin.hpp"
#include "wavelark/model/mixer.hpp"

namespace wavelark::desktop_ui {

// A plug-in window's body: instrument or not, the insert, the track and slot.
struct PluginWindowBody {
    bool instrument = false;
    model::Insert insert;
    std::uint64_t track = 0;
    std::uint64_t slot = 0;
    const dsp::PluginInfo* info = nullptr;
};
// The instrument's slot in `plugin_windows`.
inline constexpr std::uint64_t instrument_slot = ~std::uint64_t{0};
// "preset_name.{track}.{slot}".
std::string plugin_window_state_id(std::uint64_t track, std::uint64_t slot);

// The plug-in window's body for the insert `shown` (the host looks it up
// each frame): header, the instrument note, the equalisers' curve, the
// parameter grid. The plug-in's own editor is the frame's
// `plugin_editors`, the presets folder its `presets_folder`.
void draw_plugin_window(const FrameContext& frame, PluginWindowState& state, CommandSink& sink,
                        const PluginWindowBody& shown);
// The parameter grid's columns: every name whole, the controls at least
// `plugin_control_min_width` and wide enough for their longest choice, every
// value the row can show whole.
inline constexpr float plugin_control_min_width = 120.0f;
struct PluginParamColumns {
    float label = 0.0f;
    float control = plugin_control_min_width;
    float value = 0.0f;
};
// Values as the rows show them: a hosted plug-in's own texts where the
// frame's `plugin_editors` gives them.
PluginParamColumns plugin_param_columns(const FrameContext& frame, const PluginWindowBody& body);
// The least width of the window that shows the grid whole (for the host's
// size limits).
float plugin_window_min_width(const FrameContext& frame, const PluginWindowBody& body);
// The value a parameter row sends: only a change the user made, and only one
// larger than the float epsilon (a merely drawn value sends nothing).
std::optional<float> plugin_param_edit(bool user_changed, float current, float edited);

}  // namespace wavelark::desktop_ui
