#pragma once
// The workers of the special edit commands (the second edit table and the
// clear and special cut rows of the first) that more than one row runs.
// Private to the engine library.

#include <cstdint>
#include <span>
#include <string_view>

#include "edit_family.hpp"
#include "wavelark/engine/catalog.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

// tracks_then_range, refusing an empty range: "the selection is empty".
std::expected<TracksAndRange, CommandError> tracks_and_selection(const Engine& engine, std::string_view name,
                                                                 const Json& args);

// Which lanes an automation copy takes: every lane, pan lanes, plug-in lanes.
enum class AutomationCopyKind : std::uint8_t { All = 0, Pan = 1, Plugin = 2 };

// Replaces the clipboard with the target tracks' automation over the range
// (and one empty clip list per track); with `cut` the copied points leave
// the lanes, guard points keeping each lane's curve outside the range.
// {"lanes", "length"}.
CommandResult copy_automation_special(Engine& engine, const Json& args, AutomationCopyKind kind, bool cut,
                                      std::string_view command);

// Copies one clip's clip-effect settings to the clipboard and/or removes the
// target clips' settings. A cut removes only what it copied. {"clips",
// "copied", "removed"}.
CommandResult copy_clip_effects_special(Engine& engine, const Json& args, bool copy, bool remove,
                                        std::string_view command);

// The handler of `edit.copy_clip_gain`, also run first by `edit.cut_clip_gain`.
CommandResult copy_clip_gain(Engine& engine, const Json& args, const CommandSpec& spec);

// The own handlers of the second edit table that live beside the workers.
CommandResult edit_paste_clip_gain(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult edit_paste_clip_effects(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult edit_paste_to_current_automation(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult edit_coalesce_volume_to_clip_gain(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult edit_coalesce_clip_gain_to_volume(Engine& engine, const Json& args, const CommandSpec& spec);

}  // namespace wavelark::engine
