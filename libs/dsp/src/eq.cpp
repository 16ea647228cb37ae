// The parametric equalisers' section builders and curves; the processor is in
// parametric_eq.hpp.

#include "wavelark/dsp/eq.hpp"

#include <cmath>

#include "parametric_eq.hpp"
#include "wavelark/dsp/catalogue.hpp"

namespace wavelark::dsp {

namespace {

// Indexed by the first parameter's value, so the order is part of the parameter's meaning, and the
// 0 to 6 range in eq_1band_section must match the length.
constexpr FilterKind eq_1band_kinds[] = {
    FilterKind::Peak,     FilterKind::LowShelf, FilterKind::HighShelf, FilterKind::HighPass,
    FilterKind::LowPass,  FilterKind::Notch,    FilterKind::BandPass,
};

// The shortest value lists the builders accept; with fewer values they return identity sections
// instead of reading past the end.
constexpr std::size_t eq_1band_param_count = 5;
constexpr std::size_t eq_7band_param_count = 23;

// The finite test comes first because converting NaN or infinity to int is undefined. With a range
// of 0 to 6, 2.6 gives 3 and 9 gives 6.
int whole(float v, int lo, int hi) {
    if (!std::isfinite(v)) return lo;
    return std::clamp(static_cast<int>(std::round(v)), lo, hi);
}

}  // namespace

BiquadCoeffs eq_1band_section(std::span<const float> v, float sample_rate) {
    if (v.size() < eq_1band_param_count) return identity_section;
    const FilterKind kind = eq_1band_kinds[whole(v[0], 0, 6)];
    // Only a peak is skipped at zero gain; pass and notch kinds shape the signal whatever the gain
    // says.
    if (kind == FilterKind::Peak && std::fabs(v[2]) < 1e-4f) return identity_section;
    return design_biquad(kind, v[1], v[3], v[2], sample_rate);
}

// Positions are fixed: 0 and 1 high-pass, 2 to 6 the bands, 7 and 8 low-pass. A part that is off
// stays an identity section, so the others never move.
std::array<BiquadCoeffs, eq_7band_section_count> eq_7band_sections(std::span<const float> v, float sample_rate) {
    std::array<BiquadCoeffs, eq_7band_section_count> s;
    s.fill(identity_section);
    if (v.size() < eq_7band_param_count) return s;
    if (v[1] >= 0.5f) {
        const auto pair = design_slope_pair(whole(v[3], 0, 3), FilterKind::HighPass, v[2], sample_rate);
        s[0] = pair[0];
        s[1] = pair[1];
    }
    // Each band reads three consecutive values: frequency, gain, then Q. The peak at 7 therefore
    // uses 7, 8 and 9, and a gain within 0.0001 dB of zero leaves its section as identity.
    const auto band = [&](std::size_t at, FilterKind kind, std::size_t freq) {
        if (std::fabs(v[freq + 1]) > 1e-4f) s[at] = design_biquad(kind, v[freq], v[freq + 2], v[freq + 1], sample_rate);
    };
    band(2, FilterKind::LowShelf, 4);
    band(3, FilterKind::Peak, 7);
    band(4, FilterKind::Peak, 10);
    band(5, FilterKind::Peak, 13);
    band(6, FilterKind::HighShelf, 16);
    if (v[19] >= 0.5f) {
        const auto pair = design_slope_pair(whole(v[21], 0, 3), FilterKind::LowPass, v[20], sample_rate);
        s[7] = pair[0];
        s[8] = pair[1];
    }
    return s;
}

// Gives nullopt both for an unknown id and for a built-in that is not one of these two equalisers.
std::optional<std::vector<float>> builtin_eq_response(std::string_view plugin_id,
                                                      std::span<const std::pair<std::string_view, float>> overrides,
                                                      std::span<const float> freqs, float sample_rate) {
    const PluginInfo* row = builtin_plugin_info(plugin_id);
    if (row == nullptr) return std::nullopt;
    if (plugin_id == "eq_1band") {
        static constexpr std::size_t gains[] = {4};
        return eq_response(
            row->params,
            [](std::span<const float> v, float rate) { return std::vector<BiquadCoeffs>{eq_1band_section(v, rate)}; },
            gains, overrides, freqs, sample_rate);
    }
    if (plugin_id == "eq_7band") {
        // The two parameters that eq_7band_sections does not read; they are passed on separately
        // as gains.
        static constexpr std::size_t gains[] = {0, 22};
        return eq_response(
            row->params,
            [](std::span<const float> v, float rate) {
                const auto s = eq_7band_sections(v, rate);
                return std::vector<BiquadCoeffs>(s.begin(), s.end());
            },
            gains, overrides, freqs, sample_rate);
    }
    return std::nullopt;
}

namespace detail {

// The flag selects the seven-band form.
std::unique_ptr<PluginInstance> make_eq_1band(const PluginInfo& row) { return std::make_unique<ParametricEq>(row, false); }
std::unique_ptr<PluginInstance> make_eq_7band(const PluginInfo& row) { return std::make_unique<ParametricEq>(row, true); }

}  // namespace detail

}  // namespace wavelark::dsp
