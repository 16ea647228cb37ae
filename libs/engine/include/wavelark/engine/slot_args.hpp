#pragma once
// Readers of insert and send slot references: a number 0..9, or a text that
// is trimmed and lowered and then names a letter a..j or decimal digits with
// an optional leading "+" (the strip shows the slots as A..J).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "wavelark/engine/error.hpp"

namespace wavelark::engine {

class Engine;

// The slot a trimmed, lowered text names, or none.
std::optional<std::size_t> slot_text_index(std::string_view text);

// The slot under `key`: a non-negative integer below 10 or a slot text; none
// for every other value and when the key is absent.
std::optional<std::size_t> slot_arg(const Json& args, std::string_view key);

struct TrackSlot {
    std::uint64_t track = 0;
    std::size_t slot = 0;
};

// The first target track (required_tracks) and `slot_arg` of "slot"; no slot
// fails with "`slot` must be 0..9 or a..j".
std::expected<TrackSlot, CommandError> track_slot_arg(const Engine& engine, std::string_view command,
                                                      const Json& args);

}  // namespace wavelark::engine
