#pragma once
// Section builders of the two equalisers, shared by the processor and by the
// curves the interface draws.

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/dsp/biquad.hpp"

namespace wavelark::dsp {

inline constexpr std::size_t eq_7band_section_count = 9;

// values: type, freq, gain, q, output_gain.
BiquadCoeffs eq_1band_section(std::span<const float> values, float sample_rate);
// values: the 23 eq_7band parameters in catalogue order.
std::array<BiquadCoeffs, eq_7band_section_count> eq_7band_sections(std::span<const float> values, float sample_rate);

// eq_response of "eq_1band" or "eq_7band" with their builders and gain
// indices; none for any other id.
std::optional<std::vector<float>> builtin_eq_response(std::string_view plugin_id,
                                                      std::span<const std::pair<std::string_view, float>> overrides,
                                                      std::span<const float> freqs, float sample_rate);

}  // namespace wavelark::dsp
