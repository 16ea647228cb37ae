#pragma once
// Mains hum removal: a cascade of up to ten notches, one per harmonic of the
// hum frequency, in double precision per channel.

#include <array>
#include <cstddef>
#include <vector>

namespace wavelark::qel_dsp {

inline constexpr std::size_t dehum_max_harmonics = 10;
inline constexpr std::size_t dehum_max_channels = 64;

// Not finite or below 1000 Hz: 48000; above 768000 Hz: 768000.
double dehum_sample_rate(double rate);

// The filter's values as derived from the processor's stored parameters.
struct DehumSettings {
    float freq = 50.0f;
    unsigned harmonics = 5;
    float q = 30.0f;
    bool hum_only = false;

    friend bool operator==(const DehumSettings&, const DehumSettings&) = default;
};
// freq to 20..1000 (50 when not finite), harmonics rounded to 1..10, q to
// 1..500 (30 when not finite), hum_only from 0.5 up.
DehumSettings derive_dehum_settings(float freq, float harmonics, float q, float hum_only);

class DehumFilter {
public:
    DehumFilter(double sample_rate, std::size_t channels);

    // Takes derived values; redesigns only when one of them differs.
    void set(const DehumSettings& settings);
    const DehumSettings& settings() const { return settings_; }
    double sample_rate() const { return rate_; }
    std::size_t channels() const { return state_.size(); }
    std::size_t active_sections() const;

    // In place; a channel at or beyond channels() is left as it is.
    void process_channel(std::size_t channel, float* samples, std::size_t count);
    void reset();

private:
    struct Section {
        bool active = false;
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };
    using State = std::array<std::array<double, 2>, dehum_max_harmonics>;
    void design();

    std::array<Section, dehum_max_harmonics> sections_{};
    std::vector<State> state_;
    DehumSettings settings_;
    double rate_;
};

}  // namespace wavelark::qel_dsp
