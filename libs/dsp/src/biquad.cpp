/*
 * Designs second-order filter sections from user-level settings and evaluates the decibel curve of
 * a cascade of them. Design works in double precision and narrows to float only at the end, with
 * the coefficients scaled so that a0 is 1. The response code relies on that scaling when it puts
 * 1.0 in the denominator. eq_response ties the two halves together: it turns parameter values into
 * sections through the caller's builder, then sums their response at each frequency. Nothing is
 * kept between calls.
 */
#include "wavelark/dsp/biquad.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace wavelark::dsp {

namespace {

bool all_finite(const BiquadCoeffs& c) {
    return std::isfinite(c.b0) && std::isfinite(c.b1) && std::isfinite(c.b2) && std::isfinite(c.a1) &&
           std::isfinite(c.a2);
}

}  // namespace

// Every input is made valid first, so odd settings still give a usable section. First-order kinds
// leave early; the rest fill b0..a2 in the switch and share one division by a0.
BiquadCoeffs design_biquad(FilterKind kind, float freq_hz, float q, float gain_db, float sample_rate) {
    const double rate = sanitize_sample_rate(sample_rate);
    // The upper limit stays below half the rate (23520 Hz at 48000), because the tangent used by
    // the first-order kinds grows without bound there.
    const double f = std::isfinite(freq_hz) ? std::clamp(static_cast<double>(freq_hz), 1.0, 0.49 * rate) : 1000.0;
    const double qq = std::isfinite(q) ? std::clamp(static_cast<double>(q), 0.025, 100.0) : std::numbers::sqrt2 / 2.0;
    const double g = std::isfinite(gain_db) ? std::clamp(static_cast<double>(gain_db), -48.0, 48.0) : 0.0;

    const double w0 = 2.0 * std::numbers::pi * f / rate;
    if (kind == FilterKind::FirstOrderLowPass || kind == FilterKind::FirstOrderHighPass) {
        const double t = std::tan(w0 / 2.0);
        const double n = 1.0 / (1.0 + t);
        BiquadCoeffs c;
        c.a1 = static_cast<float>((t - 1.0) * n);
        c.b2 = 0.0f;
        c.a2 = 0.0f;
        if (kind == FilterKind::FirstOrderLowPass) {
            c.b0 = static_cast<float>(t * n);
            c.b1 = c.b0;
        } else {
            c.b0 = static_cast<float>(n);
            c.b1 = static_cast<float>(-n);
        }
        return c;
    }

    const double cs = std::cos(w0);
    const double sn = std::sin(w0);
    const double alpha = sn / (2.0 * qq);
    // The exponent is g/40, not g/20, because peaks and shelves reach a gain of A squared. For +12
    // dB, A is about 1.995 and the full boost about 3.98.
    const double A = std::pow(10.0, g / 40.0);
    // These denominator values serve the low-pass, high-pass, band-pass and notch; peak and
    // shelves replace what differs.
    double b0 = 1, b1 = 0, b2 = 0, a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
    switch (kind) {
        case FilterKind::LowPass:
            b0 = b2 = (1 - cs) / 2;
            b1 = 1 - cs;
            break;
        case FilterKind::HighPass:
            b0 = b2 = (1 + cs) / 2;
            b1 = -(1 + cs);
            break;
        case FilterKind::BandPass:
            b0 = alpha;
            b1 = 0;
            b2 = -alpha;
            break;
        case FilterKind::Notch:
            b0 = b2 = 1;
            b1 = -2 * cs;
            break;
        case FilterKind::Peak:
            b0 = 1 + alpha * A;
            b1 = -2 * cs;
            b2 = 1 - alpha * A;
            a0 = 1 + alpha / A;
            a2 = 1 - alpha / A;
            break;
        case FilterKind::LowShelf: {
            const double s = 2 * std::sqrt(A) * alpha;
            b0 = A * ((A + 1) - (A - 1) * cs + s);
            b1 = 2 * A * ((A - 1) - (A + 1) * cs);
            b2 = A * ((A + 1) - (A - 1) * cs - s);
            a0 = (A + 1) + (A - 1) * cs + s;
            a1 = -2 * ((A - 1) + (A + 1) * cs);
            a2 = (A + 1) + (A - 1) * cs - s;
            break;
        }
        case FilterKind::HighShelf: {
            const double s = 2 * std::sqrt(A) * alpha;
            b0 = A * ((A + 1) + (A - 1) * cs + s);
            b1 = -2 * A * ((A - 1) + (A + 1) * cs);
            b2 = A * ((A + 1) + (A - 1) * cs - s);
            a0 = (A + 1) - (A - 1) * cs + s;
            a1 = 2 * ((A - 1) - (A + 1) * cs);
            a2 = (A + 1) - (A - 1) * cs - s;
            break;
        }
        case FilterKind::FirstOrderLowPass:
        case FilterKind::FirstOrderHighPass: break;
    }
    const BiquadCoeffs c{static_cast<float>(b0 / a0), static_cast<float>(b1 / a0), static_cast<float>(b2 / a0),
                         static_cast<float>(a1 / a0), static_cast<float>(a2 / a0)};
    // One non-finite coefficient discards the whole set, so a partly valid section is never
    // returned.
    return all_finite(c) ? c : identity_section;
}

// Slope indices 0 to 3 give filters of order 1 to 4, always as two sections, with identity_section
// filling an unused place. The Q values make each a Butterworth response, about -3 dB at the
// corner: for index 3, 0.5412 * 1.3066 = 0.7071.
std::array<BiquadCoeffs, 2> design_slope_pair(int slope_index, FilterKind kind, float freq_hz, float sample_rate) {
    // Any kind other than HighPass is built as a low-pass.
    const bool low = kind != FilterKind::HighPass;
    const FilterKind second = low ? FilterKind::LowPass : FilterKind::HighPass;
    const FilterKind first = low ? FilterKind::FirstOrderLowPass : FilterKind::FirstOrderHighPass;
    switch (std::clamp(slope_index, 0, 3)) {
        // The Q of 0 has no effect, since first-order designs never use it.
        case 0: return {design_biquad(first, freq_hz, 0.0f, 0.0f, sample_rate), identity_section};
        case 1: return {design_biquad(second, freq_hz, 0.70710677f, 0.0f, sample_rate), identity_section};
        case 2:
            return {design_biquad(first, freq_hz, 0.0f, 0.0f, sample_rate),
                    design_biquad(second, freq_hz, 1.0f, 0.0f, sample_rate)};
        default:
            return {design_biquad(second, freq_hz, 0.5411961f, 0.0f, sample_rate),
                    design_biquad(second, freq_hz, 1.306563f, 0.0f, sample_rate)};
    }
}

float section_response_db(std::span<const BiquadCoeffs> sections, float freq_hz, float sample_rate) {
    const double rate = sanitize_sample_rate(sample_rate);
    double w = 0.0;
    // A non-finite frequency is evaluated at 0 Hz, and one above half the rate at half the rate.
    if (std::isfinite(freq_hz)) w = 2.0 * std::numbers::pi * std::clamp(static_cast<double>(freq_hz), 0.0, rate / 2) / rate;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = std::polar(1.0, -2.0 * w);
    // Negative zero leaves every added value unchanged, including a zero's sign.
    float sum = -0.0f;
    for (const BiquadCoeffs& c : sections) {
        const std::complex<double> n = double(c.b0) + double(c.b1) * z1 + double(c.b2) * z2;
        const std::complex<double> d = 1.0 + double(c.a1) * z1 + double(c.a2) * z2;
        // std::norm is the squared magnitude, hence 10 rather than 20 in the logarithm. The floors
        // prevent division by zero and log of zero, so a perfect null reads -300 dB.
        const double r = std::norm(n) / std::max(std::norm(d), 1e-30);
        sum += static_cast<float>(std::max(10.0 * std::log10(std::max(r, 1e-30)), -300.0));
    }
    return sum;
}

std::vector<float> eq_response(std::span<const ParamInfo> params, const SectionBuilder& build_sections,
                               std::span<const std::size_t> gain_indices,
                               std::span<const std::pair<std::string_view, float>> overrides,
                               std::span<const float> freqs, float sample_rate) {
    std::vector<float> values;
    values.reserve(params.size());
    for (const ParamInfo& p : params) values.push_back(p.default_value);
    // Unknown ids are ignored, and when an id is repeated the last override wins.
    for (const auto& [id, value] : overrides) {
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (params[i].id == id) {
                values[i] = params[i].clamp(value);
                break;
            }
        }
    }
    const std::vector<BiquadCoeffs> sections = build_sections ? build_sections(values, sample_rate)
                                                              : std::vector<BiquadCoeffs>{};
    // At most two gain parameters shift the whole curve; an index past the values adds nothing.
    float offset = 0.0f;
    if (!gain_indices.empty() && gain_indices[0] < values.size()) offset = values[gain_indices[0]];
    if (gain_indices.size() >= 2 && gain_indices[1] < values.size()) offset += values[gain_indices[1]];

    std::vector<float> out;
    out.reserve(freqs.size());
    for (float f : freqs) out.push_back(offset + section_response_db(sections, f, sample_rate));
    return out;
}

}  // namespace wavelark::dsp
