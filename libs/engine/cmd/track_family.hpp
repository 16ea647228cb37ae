/*
 * Declares a set of free functions that share one signature, so a single function pointer type can
 * refer to any of them and a caller can pick one at run time without knowing which operation it
 * runs. Each call gets the engine to act on, the JSON arguments and the command's spec, and hands
 * its outcome back by value.
 */
#pragma once
// The track table's property and state handlers, in track_state.cpp.
// Private to the engine library.

#include "wavelark/engine/catalog.hpp"

namespace wavelark::engine {

// The engine reference is non-const, so a handler can change engine state in place, while args and
// spec are read-only through these references. None may be null.
CommandResult track_rename(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_comments(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_color(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_height(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_enlarge_default_heights(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_view(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_change_width(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_move(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_make_inactive(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_hide(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_pin(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_freeze(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_timebase(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_set_record_to_input_only(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_scroll_to(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_clear_clip_indicators(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_clear_trim_automation(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_folder_toggle(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_vca(Engine& engine, const Json& args, const CommandSpec& spec);
// Parameter lists here must match the definitions exactly: a differing one declares a separate
// overload, which shows up as an unresolved symbol at link time.
CommandResult track_elastic(Engine& engine, const Json& args, const CommandSpec& spec);

}  // namespace wavelark::engine
