#pragma once
// Named loudness targets, the loudness request of a command's arguments, a
// full measurement (integrated loudness, true peak, sample peak) and matching
// rendered audio to a target with one gain under a true-peak limiter.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/base/numeric.hpp"
#include "wavelark/base/result.hpp"

namespace wavelark::qel_loudness {

inline constexpr float default_tolerance = 0.5f;
inline constexpr float default_ceiling = -1.0f;

struct LoudnessTarget {
    float target_lufs = -14.0f;
    float true_peak_ceiling = -1.0f;
    float tolerance = 0.5f;

    // Each value finite and in range (-40..-5 LUFS, -12..-0.1 dBTP, 0.1..2 LU).
    static base::Result<LoudnessTarget> make(float target_lufs, float true_peak_ceiling, float tolerance);
    friend bool operator==(const LoudnessTarget&, const LoudnessTarget&) = default;
};

struct LoudnessPreset {
    std::string_view name;
    std::string_view title;
    float target_lufs;
    float true_peak_ceiling;
};

inline constexpr std::array<LoudnessPreset, 5> PRESETS{{
    {"youtube", "YouTube", -14.0f, -1.0f},
    {"podcast", "Podcast", -16.0f, -1.0f},
    {"facebook", "Facebook / Instagram", -14.0f, -1.0f},
    {"ebu_r128", "Broadcast EBU R128", -23.0f, -1.0f},
    {"atsc_a85", "Broadcast ATSC A/85", -24.0f, -2.0f},
}};

// A name, alias or title: trimmed, ASCII lower-cased, space, hyphen and slash
// each turned into an underscore.
const LoudnessPreset* loudness_preset_by_name(std::string_view text);

// No target, a target, or the error text for the bounce's four arguments.
base::Result<std::optional<LoudnessTarget>> loudness_preset_arg(std::optional<std::string_view> loudness,
                                                                std::optional<float> target_lufs,
                                                                std::optional<float> true_peak_ceiling,
                                                                std::optional<float> tolerance);

struct LoudnessMeasurement {
    float lufs = base::silence_db;
    float true_peak_db = base::silence_db;
    float sample_peak_db = base::silence_db;
    friend bool operator==(const LoudnessMeasurement&, const LoudnessMeasurement&) = default;
};

struct LoudnessMatch {
    LoudnessTarget target;
    LoudnessMeasurement before;
    LoudnessMeasurement after;
    float gain_db = 0.0f;
    float limiter_reduction_db = 0.0f;
    std::uint32_t renderings = 0;
    bool unchanged = false;
    bool within_tolerance = false;
};

LoudnessMeasurement measure_loudness(std::span<const std::vector<float>> channels, float sample_rate);

// The largest band-limited (4x) local peak at every sample position of a channel.
std::vector<float> true_peak_envelope(std::span<const float> channel);
// The largest of them, without keeping the envelope.
float true_peak_of(std::span<const float> channel);

// Writes input x gain, limited to the ceiling along the peak envelope, into
// output; returns the largest gain reduction in dB (positive).
float apply_gain_limited(std::span<std::vector<float>> output, std::span<const std::vector<float>> input,
                         std::span<const float> peak_envelope, float gain_db, float ceiling_db, float sample_rate);

// Changes the channels in place; none when the audio is at or below -70 LUFS.
std::optional<LoudnessMatch> analyze_loudness(std::span<std::vector<float>> channels, float sample_rate,
                                              const LoudnessTarget& target);

// The end of the message callers give when matching has nothing to match.
inline constexpr std::string_view no_loudness_text =
    "the audio is silent or shorter than 400 ms, so it has no loudness to match";

}  // namespace wavelark::qel_loudness
