#pragma once
// Whole-buffer tools that commands run on the caller's thread: gain, peak
// normalisation and sample-rate conversion. No state between calls.

#include <cstdint>
#include <span>
#include <vector>

#include "wavelark/base/result.hpp"
#include "wavelark/dsp/plugin.hpp"

namespace wavelark::dsp {

// Longest channel the resampler makes.
inline constexpr std::uint64_t max_resampled_length = std::uint64_t{1} << 28;

// Multiplies every sample by the gain's factor and returns it. NaN is 0 dB,
// above 96 dB is 96 dB; at or below -144 dB every sample is set to 0 (also
// infinities, which a multiply would turn into NaN).
float apply_gain_db(std::span<std::vector<float>> channels, float gain_db);

// Scales so the largest finite magnitude reaches the target (NaN 0 dB,
// clamped to [-144, 24] dB). Joint mode returns the factor applied, or the
// target amplitude when silent; per-channel mode returns the target amplitude.
float normalize_peak(std::span<std::vector<float>> channels, float target_db, bool per_channel);

// round(length * dst/src), halves away from zero; an error when that exceeds
// max_resampled_length. Equal rates, or a rate of 0, keep the length (a copy).
base::Result<std::uint64_t> resampled_length(std::uint64_t length, std::uint32_t src_rate, std::uint32_t dst_rate);

// One resampled channel per input channel, each at its own converted length;
// a copy when the rates are equal or either is 0. Fails, rather than
// shortening, when a channel's output would exceed max_resampled_length.
base::Result<ChannelBuffers> resample_channels(std::span<const std::vector<float>> channels, std::uint32_t src_rate,
                                               std::uint32_t dst_rate);

// Kaiser-windowed sinc interpolation; every channel gets exactly out_length
// samples (zeros for a ratio that is not positive, finite and normal). Fails
// when out_length exceeds max_resampled_length.
base::Result<ChannelBuffers> resample_to_length(std::span<const std::vector<float>> channels, double ratio,
                                                std::uint64_t out_length);

}  // namespace wavelark::dsp
