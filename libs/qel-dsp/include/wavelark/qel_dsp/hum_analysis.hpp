#pragma once
// Offline helpers of the hum remover: finding the hum frequency in a stretch
// of audio, and a pre-roll of the fitted hum before a channel's first sample
// that lets the notches start in their steady state.

#include <cstddef>
#include <optional>
#include <vector>

namespace wavelark::qel_dsp {

// The hum's fundamental from one transform of up to 1,048,576 samples; none
// under one second of audio, without a prominent peak, or outside 45..65 Hz.
std::optional<float> dehum_fft_analysis(const float* samples, std::size_t count, float sample_rate);

// The least-squares fit of the hum at the channel's start, extended backwards;
// empty when the fit is impossible or ill-conditioned.
std::vector<float> hum_preroll(const float* samples, std::size_t count, float sample_rate, unsigned harmonics,
                               float freq, float q);

}  // namespace wavelark::qel_dsp
