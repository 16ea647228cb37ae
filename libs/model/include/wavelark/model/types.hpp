#pragma once
// Basic quantities of the session model. Positions and lengths are signed
// sample frames at the session's rate; their arithmetic saturates (see
// wavelark/base/numeric.hpp). Musical positions are ticks.

#include <cstdint>

namespace wavelark::model {

using Position = std::int64_t;  // sample frames on the session timeline
using Tick = std::int64_t;      // musical position, TICKS_PER_QUARTER to a quarter note
using Id = std::uint64_t;       // track, clip, source, bus, marker and group ids

inline constexpr std::int64_t TICKS_PER_QUARTER = 960;
inline constexpr std::int64_t TICKS_PER_WHOLE = 4 * TICKS_PER_QUARTER;

}  // namespace wavelark::model
