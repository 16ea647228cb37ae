#pragma once
// The large session the engine benchmarks share: 200 audio tracks of 500
// clips each, a second apart, on top of whatever `s` already holds.

#include <cstdint>
#include <span>

#include "wavelark/model/session.hpp"

namespace wavelark::engine::bench {

// Clip c of track t plays sources[(t + c) % sources.size()]; `sources` must
// not be empty.
inline void add_large_tracks(model::Session& s, std::span<const std::uint64_t> sources) {
    for (int t = 0; t < 200; ++t) {
        const auto track_id = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
        auto& clips = s.track_mut(track_id)->active()->clips;
        clips.reserve(500);
        for (int c = 0; c < 500; ++c) {
            const auto id = s.alloc_id();
            const auto source = sources[static_cast<std::size_t>(t + c) % sources.size()];
            clips.push_back(model::Clip::make(id, "Clip", c * 48000LL, 40000, model::AudioContent{source, 0}));
        }
    }
}

}  // namespace wavelark::engine::bench
