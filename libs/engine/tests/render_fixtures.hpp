#pragma once
// Sessions with audio in memory for the render, silence and export tests.

#include <cstdint>
#include <string>
#include <utility>

#include "media_fixtures.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine::test {

// One second at the test sessions' rate.
inline constexpr std::int64_t second = 48000;

// Adds an in-memory source and a clip playing it from `start`.
inline std::uint64_t add_audio_clip(model::Session& s, std::uint64_t track, std::int64_t start,
                                    audio_io::AudioBuffer audio, std::string name = "clip") {
    const std::int64_t frames = static_cast<std::int64_t>(audio.frames());
    const std::uint64_t source = add_audio_source(s, name, std::move(audio), std::nullopt, model::FileFormat::Wav);
    const std::uint64_t id = s.alloc_id();
    model::Playlist* playlist = s.track_mut(track)->active();
    playlist->clips.push_back(model::Clip::make(id, std::move(name), start, frames, model::AudioContent{source, 0}));
    playlist->sort_clips();
    return id;
}

// A constant level in every channel.
inline audio_io::AudioBuffer level(std::size_t frames, float value, std::size_t channels = 1,
                                   std::uint32_t rate = 48000) {
    audio_io::AudioBuffer buffer;
    buffer.sample_rate = rate;
    buffer.channels.assign(channels, std::vector<float>(frames, value));
    return buffer;
}

}  // namespace wavelark::engine::test
