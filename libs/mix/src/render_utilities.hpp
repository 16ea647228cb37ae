#pragma once
// Internal: small helpers that several render files share.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "wavelark/mix/renderer.hpp"
#include "wavelark/model/track.hpp"

namespace wavelark::mix::detail {

// Aux and folder tracks: the busses, rendered from what other tracks send them.
inline bool is_bus_like(model::TrackKind k) { return k == model::TrackKind::Aux || k == model::TrackKind::Folder; }

// A track's fader level at the first and last position of a block: the
// volume lane it hears, else the fader.
struct LevelSpan {
    float first = 0.0f;
    float last = 0.0f;
};
inline LevelSpan volume_span(const model::Track& track, std::int64_t first, std::int64_t last) {
    const float fader = track.mixer.volume_db;
    const auto* lane = track.played_lane(model::AutoParam::volume());
    if (!lane) return {fader, fader};
    return {lane->value_at(first, fader), lane->value_at(last, fader)};
}

// Silences the first `n` samples of every buffer (fewer where a buffer is shorter).
inline void zero_prefix(Buffers& buffers, std::size_t n) {
    for (Buffer& b : buffers) std::fill_n(b.begin(), std::min(b.size(), n), 0.0f);
}

}  // namespace wavelark::mix::detail
