/*
 * Removes hum by running each channel through notch biquads in series. set() stores derived values
 * and design() turns them into coefficients shared by the channels, while process_channel() keeps
 * separate memory per channel. A redesign leaves that memory alone, so audio runs on through a
 * settings change; reset() clears the memory and keeps the design.
 */
#include "wavelark/qel_dsp/dehum.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace wavelark::qel_dsp {

double dehum_sample_rate(double rate) {
    if (!std::isfinite(rate) || rate < 1000.0) return 48000.0;
    return std::min(rate, 768000.0);
}

DehumSettings derive_dehum_settings(float freq, float harmonics, float q, float hum_only) {
    DehumSettings s;
    s.freq = std::isfinite(freq) ? std::clamp(freq, 20.0f, 1000.0f) : 50.0f;
    const float r = std::round(harmonics);  // halves away from zero
    // Comparing before the cast keeps it defined: NaN fails both tests and gives 1, infinity gives
    // 10.
    s.harmonics = r >= 10.0f ? 10u : (r >= 1.0f ? static_cast<unsigned>(r) : 1u);
    s.q = std::isfinite(q) ? std::clamp(q, 1.0f, 500.0f) : 30.0f;
    s.hum_only = hum_only >= 0.5f;
    return s;
}

DehumFilter::DehumFilter(double sample_rate, std::size_t channels)
    : state_(std::clamp<std::size_t>(channels, 1, dehum_max_channels), State{}), rate_(dehum_sample_rate(sample_rate)) {
    // Needed here because set() returns early for settings equal to the defaults, which would
    // leave every section inactive.
    design();
}

void DehumFilter::set(const DehumSettings& s) {
    if (s == settings_) return;
    settings_ = s;
    design();
}

std::size_t DehumFilter::active_sections() const {
    return static_cast<std::size_t>(std::count_if(sections_.begin(), sections_.end(), [](const Section& s) { return s.active; }));
}

void DehumFilter::design() {
    const double q = settings_.q;
    for (std::size_t i = 0; i < dehum_max_harmonics; ++i) {
        Section& sec = sections_[i];
        sec = Section{};
        if (!std::isfinite(q) || !(q > 0.0)) continue;
        const double k = double(i + 1);
        const double fk = k * double(settings_.freq);
        // At 8000 Hz the limit is 3920 Hz, so a 1000 Hz hum gets three notches however many are
        // asked for.
        if (i + 1 > settings_.harmonics || !std::isfinite(fk) || !(fk > 0.0) || !(fk < 0.49 * rate_) ||
            !std::isfinite(rate_))
            continue;
        const double w = 2.0 * std::numbers::pi * fk / rate_;
        const double alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        sec.active = true;
        // Zeros on the unit circle null fk exactly, with unity gain at DC and Nyquist.
        sec.b0 = sec.b2 = 1.0 / a0;
        sec.b1 = sec.a1 = -2.0 * std::cos(w) / a0;
        sec.a2 = (1.0 - alpha) / a0;
    }
}

void DehumFilter::process_channel(std::size_t channel, float* samples, std::size_t count) {
    if (channel >= state_.size() || count == 0) return;
    State& st = state_[channel];
    // Active sections, packed once per call so the loop skips no flags.
    std::array<std::size_t, dehum_max_harmonics> on{};
    std::size_t active = 0;
    for (std::size_t i = 0; i < dehum_max_harmonics; ++i)
        if (sections_[i].active) on[active++] = i;
    const bool hum_only = settings_.hum_only;
    for (std::size_t n = 0; n < count; ++n) {
        // A NaN let in here would stay in the recursive state until reset().
        const double x = std::isfinite(samples[n]) ? double(samples[n]) : 0.0;
        double y = x;
        for (std::size_t j = 0; j < active; ++j) {
            const Section& c = sections_[on[j]];
            auto& s = st[on[j]];
            const double out = c.b0 * y + s[0];
            double s1 = c.b1 * y - c.a1 * out + s[1];
            double s2 = c.b2 * y - c.a2 * out;
            // Flushes decaying tails before they become denormals, which are slow on many
            // processors.
            if (std::fabs(s1) < 1e-30) s1 = 0.0;
            if (std::fabs(s2) < 1e-30) s2 = 0.0;
            s[0] = s1;
            s[1] = s2;
            y = out;
        }
        samples[n] = static_cast<float>(hum_only ? x - y : y);
    }
}

void DehumFilter::reset() {
    for (State& s : state_) s = State{};
}

}  // namespace wavelark::qel_dsp
