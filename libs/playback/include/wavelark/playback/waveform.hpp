#pragma once
// The waveform editor's audition: one shared audio buffer played on the
// audio thread instead of the session. It is made on the interface thread,
// owned by the audio thread from SetAudition on, and sent back when it is
// replaced, so its buffer is never freed on the audio thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "wavelark/audio_io/audio_buffer.hpp"
#include "wavelark/base/result.hpp"

namespace wavelark::playback {

struct WaveformAudition {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> loop_range;
    std::shared_ptr<const audio_io::AudioBuffer> buffer;
    double position = 0.0;
    std::uint64_t end = 0;
    bool playing = false;

    // Refuses anything but a mono or stereo buffer of equal, finite channels.
    static base::Result<WaveformAudition> create(std::shared_ptr<const audio_io::AudioBuffer> buffer);

    std::uint64_t length() const;
    // The Play command in waveform mode.
    void start(std::int64_t start, std::optional<std::int64_t> stop,
               std::optional<std::pair<std::int64_t, std::int64_t>> loop);
    // The Locate command in waveform mode.
    void locate(std::int64_t position);
    // Fills `output` (interleaved, `channels` per frame); returns the peaks.
    // Realtime-safe.
    std::pair<float, float> render(std::span<float> output, double device_rate, std::uint64_t channels);
};

}  // namespace wavelark::playback
