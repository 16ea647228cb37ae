#pragma once
// The view group's handlers and the audio health report (rows written in the
// catalogue module), and the display toggle table. Private to the engine
// library.

#include <span>

#include "wavelark/engine/catalog.hpp"

namespace wavelark::engine {

// view.cpp: the handlers of the view group (catalogue group 1).
CommandResult view_zoom_in(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult view_zoom_out(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult view_zoom_by(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult view_zoom_set(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult view_zoom_preset(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult view_zoom_to_selection(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult view_zoom_fit(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult view_scroll(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult view_waveform_zoom(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult view_ruler(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult view_main_counter(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult view_sub_counter(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult view_grid(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult view_grid_lines(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult view_nudge(Engine& engine, const Json& args, const CommandSpec& spec);

// view_toggles.cpp: the 80 display toggle, ruler and flag listing rows, in
// catalogue order.
std::span<const CommandSpec> view_toggle_commands();

// health.cpp: `session.audio_health` (catalogue group 4).
CommandResult session_audio_health(Engine& engine, const Json& args, const CommandSpec& spec);
}  // namespace wavelark::engine
