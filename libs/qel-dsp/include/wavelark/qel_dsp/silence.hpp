#pragma once
// Pauses in a mono speech signal, turned into the stretches to cut out, each
// leaving a short natural pause; and a coarse level overview for display.

#include <cstddef>
#include <utility>
#include <vector>

namespace wavelark::qel_dsp {

struct SilenceOptions {
    double min_silence = 0.6;  // seconds
    double keep_pause = 0.3;
    double margin = 0.04;
    double min_sound = 0.025;
    float threshold_db = -45.0f;
};

struct LevelEnvelope {
    std::vector<float> levels_db;  // one per 1 ms frame; -200 without energy
    double sample_rate = 48000.0;
    std::size_t hop = 1;
    std::size_t half_window = 1;
    std::size_t length = 0;
};

struct SilenceResult {
    LevelEnvelope envelope;
    std::vector<std::pair<std::size_t, std::size_t>> cuts;  // [start, end)
};

SilenceResult find_silence(const float* samples, std::size_t length, float sample_rate, const SilenceOptions& options);

// points levels in dB, each the loudest of its frames; empty for 0 points or no frames.
std::vector<float> level_overview(const LevelEnvelope& envelope, std::size_t points);

}  // namespace wavelark::qel_dsp
