#pragma once
// Internal: small helpers that several render files share.

#include <algorithm>
#include <cstddef>

#include "wavelark/mix/renderer.hpp"
#include "wavelark/model/track.hpp"

namespace wavelark::mix::detail {

// Aux and folder tracks: the busses, rendered from what other tracks send them.
inline bool is_bus_like(model::TrackKind k) { return k == model::TrackKind::Aux || k == model::TrackKind::Folder; }

// Silences the first `n` samples of every buffer (fewer where a buffer is shorter).
inline void zero_prefix(Buffers& buffers, std::size_t n) {
    for (Buffer& b : buffers) std::fill_n(b.begin(), std::min(b.size(), n), 0.0f);
}

}  // namespace wavelark::mix::detail
