#pragma once
// Commands that move gain into or out of a track's volume lane (clip gain
// to volume automation and back, trim and VCA coalescing) exist to keep the
// sound. A track does not hear its volume lane in every automation mode
// (model::mode_plays: not in Off, not in Write); there such a move would
// change what is heard, so it is refused by name before the session is
// taken for change, and the command changes nothing. Private to the engine
// library.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "wavelark/engine/error.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

class Engine;

// Why gain cannot move through the track's volume lane: "the volume lane is
// not played in automation mode Off" (with `named`, "the volume lane of
// `Bass` is ..."); none when its mode plays the lane.
std::optional<std::string> volume_lane_unplayed(const model::Track& track, bool named);

// One conversion between clip gain and the volume lane.
struct VolumeMove {
    // Whether converting the track moves any gain, read before the change.
    std::function<bool(const model::Track&)> moves;
    // Converts one target on the session being changed (a target that no
    // longer exists is passed over here); its count for the answer.
    std::function<std::uint64_t(model::Session&, std::uint64_t track)> convert;
};

// The clip gain conversions of both command families: refuses with the
// bad-parameters error of `command` when a target that would move gain does
// not hear its volume lane (naming the track when there are several);
// otherwise takes the session for change and converts every target in
// order. The counts added up.
std::expected<std::uint64_t, CommandError> move_volume_gain(Engine& engine, std::string_view command,
                                                            std::span<const std::uint64_t> targets,
                                                            const VolumeMove& move);

}  // namespace wavelark::engine
