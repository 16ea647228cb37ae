#pragma once
// Building test sessions. Tracks are changed in one place, so that a change
// in how the session holds its parts touches only this helper.

#include <memory>
#include <vector>

#include "wavelark/model/session.hpp"

namespace wavelark::mix::test {

inline model::Track& edit_track(model::Session& s, std::uint64_t id) { return *s.track_by_id(id); }

inline std::uint64_t add_source(model::Session& s, std::vector<std::vector<float>> channels) {
    const std::uint64_t id = s.alloc_id();
    auto audio = std::make_shared<model::SourceAudio>();
    audio->channels = std::move(channels);
    s.audio_map[id] = std::move(audio);
    return id;
}

inline model::Clip& add_audio_clip(model::Session& s, std::uint64_t track, std::uint64_t source,
                                   std::int64_t start, std::int64_t length, std::int64_t offset = 0) {
    auto& clips = edit_track(s, track).playlists.at(0).clips;
    clips.push_back(model::Clip::make(s.alloc_id(), "clip", start, length, model::AudioContent{source, offset}));
    return clips.back();
}

inline std::vector<float> ramp(std::size_t n, float step = 1.0f) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i) * step;
    return v;
}

}  // namespace wavelark::mix::test
