#pragma once
// Basic quantities of the session model. Positions and lengths are signed
// sample frames at the session's rate; their arithmetic saturates (see
// wavelark/base/numeric.hpp). Musical positions are ticks.

#include <cstdint>

namespace wavelark::model {

using Position = std::int64_t;  // sample frames on the session timeline
using Tick = std::int64_t;      // musical position, TICKS_PER_QUARTER to a quarter note
using Id = std::uint64_t;       // track, clip, source, bus, marker and group ids

// The farthest position a command names, either side of zero: 2^40 samples,
// about 265 days at 48 kHz. Positions and lengths read from arguments are
// clamped to it.
inline constexpr std::int64_t farthest_position = std::int64_t{1} << 40;

// The longest session: every clip, automation point and memory location a
// session keeps lies within this many samples of zero, the end of a clip as
// long as the farthest position and placed there. It is the one bound of
// the load and of the commands: the load brings in what lies beyond it (a
// document that holds such a position is damaged), and the engine refuses a
// command whose result would lie beyond it, so what a command made comes
// back from a save and an open unmoved. At every session rate, up to
// 768 kHz, it spans more than 30 days.
inline constexpr std::int64_t longest_session = 2 * farthest_position;

inline constexpr std::int64_t TICKS_PER_QUARTER = 960;
inline constexpr std::int64_t TICKS_PER_WHOLE = 4 * TICKS_PER_QUARTER;

}  // namespace wavelark::model
