#pragma once
// The edit table's handlers that live outside edit.cpp (the clear and special
// cut rows in edit_special.cpp, the render rows in edit_render.cpp) and the
// helpers the edit files share. Private to the engine library.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "wavelark/engine/catalog.hpp"
#include "wavelark/model/session.hpp"
#include "wavelark/model/tempo_follow.hpp"

namespace wavelark::engine {

// The target tracks (`required_tracks`), then the range (`range_arg`).
struct TracksAndRange {
    std::vector<std::uint64_t> tracks;
    model::Range range;
};
std::expected<TracksAndRange, CommandError> tracks_then_range(const Engine& engine, std::string_view name,
                                                              const Json& args);
// Whether any clip has settings stored in the edit state; without any, a
// clip's new id needs none copied.
bool session_has_clip_settings(const model::Session& session);
// Copies the range of each track to just after it, clips and automation
// points; answers the number of clips placed and where the copy ends (on a
// tick track the range is as long in ticks there). `edit.duplicate` and
// `edit.duplicate_extend` share it.
struct Duplicated {
    std::uint64_t clips = 0;
    std::int64_t end = 0;
};
Duplicated duplicate_after_range(model::Session& session, std::span<const std::uint64_t> tracks, model::Range range);
// Where the end `end` of material carried as `block` lands: the furthest over
// the target tracks, each by its timebase.
std::int64_t carried_block_end(const model::Session& session, std::span<const std::uint64_t> tracks,
                               const model::BlockCarry& block, std::int64_t end);
// Why the clipboard's entries may not be pasted on the target tracks (entry
// i % entries on track i): the first placement refusal; none when every
// track plays what lands on it.
std::optional<std::string_view> paste_refusal(const model::Session& session, std::span<const std::uint64_t> tracks,
                                              std::span<const std::vector<model::Clip>> entries);

// edit_special.cpp: the clear and special cut rows.
CommandResult edit_clear(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult edit_clear_clip_gain(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult edit_cut_clip_gain(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult edit_cut_all_automation(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult edit_clear_all_automation(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult edit_clear_pan_automation(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult edit_clear_plugin_automation(Engine& engine, const Json& args, const CommandSpec& spec);

// edit_render.cpp: the consolidate, strip silence, insert silence, mute and
// new playlist rows.
CommandResult edit_consolidate(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult edit_strip_silence(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult edit_insert_silence(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult edit_mute_clips(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult edit_copy_to_new_playlist(Engine& engine, const Json& args, const CommandSpec& spec);

}  // namespace wavelark::engine
