#pragma once
// Small numeric routines shared by the built-in processors: rate sanitising,
// one-pole coefficients, dB to gain, gliding parameters, the parameter values
// list, the DC blocker and the noise generator. All are realtime-safe.

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "wavelark/dsp/plugin.hpp"

namespace wavelark::dsp {

inline constexpr std::size_t max_channels = 64;
inline constexpr float default_sample_rate = 48000.0f;

// Not finite or below 1000 Hz: 48000; above 1,536,000 Hz: 1,536,000.
float sanitize_sample_rate(float rate);

// exp(-1/t) with t = seconds * rate samples; 0 when t < 0.001 (or not finite).
float time_constant_coef(float seconds, float rate);

// 0 for NaN or <= -144 dB, else 10^(min(dB, 200)/20).
float db_to_gain(float db);

// One glide step towards target with factor k, snapping onto the target
// within (|target| + 1) * 1e-6. Near the target a step of a slow glide can be
// too small to change a float at all (at 48 kHz and 20 ms this happens some
// 500 ulps away, far outside the tolerance); such a step also snaps, or the
// glide would stop short of its target and never end.
inline float glide_step(float current, float target, float k) {
    const float next = (current - target) * k + target;
    if (next == current || std::fabs(next - target) <= (std::fabs(target) + 1.0f) * 1e-6f) return target;
    return next;
}

// A value gliding towards its target by a one-pole step. A coefficient of 0
// jumps on the next step.
struct ParamSmoother {
    float current = 0.0f;
    float target = 0.0f;
    float coef = 0.0f;

    float step() {
        if (current != target) current = glide_step(current, target, coef);
        return current;
    }
    void settle() { current = target; }
    bool gliding() const { return current != target; }
};

// The last values set through set_param (after clamping), one per parameter of
// the static descriptor list, in its order.
struct ParamValues {
    std::span<const ParamInfo> infos;
    std::vector<float> values;

    explicit ParamValues(std::span<const ParamInfo> params);

    // Index of the first parameter with this id, or -1.
    int index_of(std::string_view id) const;
    std::optional<float> lookup(std::string_view id) const;
    float operator[](std::size_t i) const { return values[i]; }
};

// Stores the clamped value by id; false (nothing changes) for an unknown id.
bool set_param_value(ParamValues& values, std::string_view id, float value);

// One-pole DC blocker y = R*y1 + (x - x1), flushing tiny and non-finite output.
struct DcBlocker {
    float r = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;

    float step(float x) {
        float y = r * y1 + (x - x1);
        x1 = x;
        if (!std::isfinite(y) || std::fabs(y) <= 1e-25f) y = 0.0f;
        y1 = y;
        return y;
    }
    void reset() { x1 = 0.0f; y1 = 0.0f; }
};

// R for a corner frequency f at rate r: exp(-2*pi*f/r).
float dc_blocker_coef(float corner_hz, float rate);

struct Xorshift32 {
    std::uint32_t state;

    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Uniform in [-1, 1).
    float uniform() { return static_cast<float>(next() >> 8) * 0x1p-23f - 1.0f; }
};

// Non-finite samples count as 0 on input.
inline float finite_or_zero(float x) { return std::isfinite(x) ? x : 0.0f; }

// Flushes a state word that is not finite or whose magnitude is <= 1e-25.
// Both tests are taken without a branch (NaN fails both), since the word
// usually sits on a filter's recursive chain.
inline float flush_state(float s) {
    const float a = std::fabs(s);
    return static_cast<bool>(static_cast<int>(a > 1e-25f) & static_cast<int>(a <= std::numeric_limits<float>::max())) ? s : 0.0f;
}

}  // namespace wavelark::dsp
