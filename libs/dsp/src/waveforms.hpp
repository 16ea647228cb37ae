#pragma once
// Internal: what the oscillators and LFOs of the built-ins share.

#include <numbers>

namespace wavelark::dsp::detail {

inline constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

// Polynomial band-limited step: the correction of a naive saw or square near
// its jump, for phase t in [0, 1) and phase step dt (none when dt <= 0).
inline float blep(float t, float dt) {
    if (dt <= 0.0f) return 0.0f;
    if (t < dt) {
        const float x = t / dt;
        return 2.0f * x - x * x - 1.0f;
    }
    if (t > 1.0f - dt) {
        const float x = (t - 1.0f) / dt;
        return x * x + 2.0f * x + 1.0f;
    }
    return 0.0f;
}

}  // namespace wavelark::dsp::detail
