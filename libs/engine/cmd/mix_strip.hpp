#pragma once
// Channel strip helpers shared by the mix, surround and automation families.
// Private to the engine library.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "wavelark/engine/error.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

// The track, then the members (in member order, each once) of every active
// mix group that holds the track and has `attribute` among its attributes.
// Membership does not chain through a shared member.
std::vector<std::uint64_t> linked_tracks(const model::Session& session, std::uint64_t track,
                                         std::string_view attribute);

// A boolean `value` is the new state; otherwise on unless every target (not
// its group members) already has the flag on.
bool toggle_strip_flag(const model::Session& session, std::span<const std::uint64_t> targets,
                       bool model::Mixer::*flag, const Json& args);

// The track's strip taken for change, with all ten insert and send slots; null
// when the track does not exist.
model::Mixer* strip_mut(model::Session& session, std::uint64_t id);

}  // namespace wavelark::engine
