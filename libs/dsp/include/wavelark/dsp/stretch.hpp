#pragma once
// Offline time stretch (waveform-similarity overlap-add on frame positions
// shared by all channels), pitch shift (stretch, then resample back to the
// input length) and audio to notes (YIN pitch per frame). No state.

#include <cstdint>
#include <span>
#include <vector>

#include "wavelark/base/result.hpp"
#include "wavelark/dsp/plugin.hpp"

namespace wavelark::dsp {

// Longest channel the stretch makes.
inline constexpr std::uint64_t max_stretched_length = std::uint64_t{1} << 28;

// Factor (output / input duration) 1 when not finite, else clamped to 0.1..10.
// Every channel comes back round(M x factor) long, M the longest input; fails
// rather than shortening when that exceeds max_stretched_length.
base::Result<ChannelBuffers> time_stretch(std::span<const std::vector<float>> channels, double factor,
                                          float sample_rate);

// Semitones 0 when not finite, else clamped to +-48; every channel keeps its
// length. A shift beyond what one stretch can reach runs as two half shifts.
base::Result<ChannelBuffers> pitch_shift(std::span<const std::vector<float>> channels, float semitones,
                                         float sample_rate);

struct PitchFrame {
    std::uint64_t start = 0;
    bool voiced = false;
    std::uint8_t key = 0;
    float rms = 0.0f;
};

struct DetectedNote {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // exclusive
    std::uint8_t key = 0;
    std::uint8_t velocity = 1;
    friend bool operator==(const DetectedNote&, const DetectedNote&) = default;
};

// YIN; the frequency in Hz, or 0 when no pitch was found.
struct YinResult {
    bool found = false;
    float frequency = 0.0f;
};
YinResult yin_pitch(std::span<const float> frame, float sample_rate, float lowest, float highest, float threshold);

// Notes of a monophonic melody: runs of at least three voiced frames on one key.
std::vector<DetectedNote> audio_to_notes(std::span<const float> samples, float sample_rate);

}  // namespace wavelark::dsp
