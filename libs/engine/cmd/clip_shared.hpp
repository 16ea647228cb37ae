#pragma once
// What the two clip tables share. Private to the engine library.

#include <cstdint>

#include "wavelark/engine/engine.hpp"
#include "wavelark/model/clip_lookup.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

// A fresh clip-group id from the session's id counter (0 read as 1).
inline std::uint64_t new_group_id(model::Session& session) { return session.alloc_id(); }

// The target clips of a command, looked up once: each id names the first
// clip with that id on the active playlists, tracks in session order
// (model/clip_lookup.hpp), at a cost that does not grow with the session.
using model::ClipLookup;

// Handlers of the placing and stretch rows (cmd/clip_stretch.cpp).
CommandResult clip_place_source(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult clip_capture(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult clip_elastic_properties(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult clip_remove_warp(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult clip_remove_pitch_shift(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult clip_conform_to_tempo(Engine& engine, const Json& args, const CommandSpec& spec);

}  // namespace wavelark::engine
