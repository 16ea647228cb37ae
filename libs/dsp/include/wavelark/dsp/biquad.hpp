#pragma once
// Second-order filter sections: the one design routine every built-in uses
// (Audio EQ Cookbook second-order kinds, bilinear first-order kinds), the
// per-sample run in transposed direct form II, and magnitude responses for
// drawing equaliser curves without a processor.

#include <array>
#include <functional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/dsp/plugin.hpp"
#include "wavelark/dsp/routines.hpp"

namespace wavelark::dsp {

enum class FilterKind : std::uint8_t {
    LowPass,
    HighPass,
    BandPass,  // 0 dB peak gain
    Notch,
    Peak,
    LowShelf,
    HighShelf,
    FirstOrderLowPass,
    FirstOrderHighPass,
};

// Normalised by a0; the identity is (1, 0, 0, 0, 0).
struct BiquadCoeffs {
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;

    friend bool operator==(const BiquadCoeffs&, const BiquadCoeffs&) = default;
};

inline constexpr BiquadCoeffs identity_section{};

// One channel's section. Replacing the coefficients keeps z1 and z2.
struct BiquadSection {
    BiquadCoeffs c;
    float z1 = 0.0f;
    float z2 = 0.0f;

    // A non-finite output silences that sample and restarts from zero state.
    float run(float x) {
        const float y = c.b0 * x + z1;
        if (!std::isfinite(y)) {
            z1 = 0.0f;
            z2 = 0.0f;
            return 0.0f;
        }
        const float n1 = c.b1 * x - c.a1 * y + z2;
        const float n2 = c.b2 * x - c.a2 * y;
        z1 = flush_state(n1);
        z2 = flush_state(n2);
        return y;
    }
    void clear() { z1 = 0.0f; z2 = 0.0f; }
};

// Designed in double precision; never fails (inputs are clamped or replaced,
// a non-finite second-order design becomes the identity).
BiquadCoeffs design_biquad(FilterKind kind, float freq_hz, float q, float gain_db, float sample_rate);

// Butterworth slopes "6 dB/oct" .. "24 dB/oct" (index 0..3) from two sections;
// kind is LowPass or HighPass.
std::array<BiquadCoeffs, 2> design_slope_pair(int slope_index, FilterKind kind, float freq_hz, float sample_rate);

// Summed magnitude response of the sections in dB (0 dB for none).
float section_response_db(std::span<const BiquadCoeffs> sections, float freq_hz, float sample_rate);

using SectionBuilder = std::function<std::vector<BiquadCoeffs>(std::span<const float> values, float sample_rate)>;

// The curve of a plug-in's sections at the defaults with the overrides
// applied (unknown ids ignored, values clamped like ParamInfo::clamp), plus
// the dB values at the first one or two gain indices; one value per frequency.
std::vector<float> eq_response(std::span<const ParamInfo> params, const SectionBuilder& build_sections,
                               std::span<const std::size_t> gain_indices,
                               std::span<const std::pair<std::string_view, float>> overrides,
                               std::span<const float> freqs, float sample_rate);

}  // namespace wavelark::dsp
