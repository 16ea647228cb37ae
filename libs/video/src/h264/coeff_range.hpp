#pragma once
// The range that transform coefficients are held to between the decoding steps.

#include <algorithm>
#include <cstdint>

namespace wavelark::video::h264::detail {

inline std::int32_t clamp16(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }

}  // namespace wavelark::video::h264::detail
