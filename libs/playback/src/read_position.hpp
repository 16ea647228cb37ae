#pragma once
// Internal: the frame a fractional read position lies in, for the players
// that step through audio at a rate of their own.

#include <cstdint>

#include "wavelark/base/numeric.hpp"

namespace wavelark::playback::detail {

// Truncation is the floor here: a negative or NaN position reads frame 0.
inline std::uint64_t floor_u64(double v) { return base::trunc_to_unsigned<std::uint64_t>(v); }

}  // namespace wavelark::playback::detail
