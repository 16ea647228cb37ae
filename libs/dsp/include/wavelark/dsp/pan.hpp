#pragma once
// Pan laws: pure functions from a pan setting to per-speaker linear gains.
// No state, no allocation, any thread. Surround panning works in power and
// takes square roots at the end.

#include <cstddef>
#include <span>
#include <utility>

namespace wavelark::dsp {

struct SpeakerPosition {
    float azimuth = 0.0f;    // degrees, 0 ahead, negative left
    float elevation = 0.0f;  // above 1 degree: the height layer
    bool is_lfe = false;     // never receives panned signal
};

// Layouts longer than this are cut to their first entries.
inline constexpr std::size_t max_pan_speakers = 16;

struct SurroundPosition {
    float x = 0.0f;           // -1 left .. +1 right
    float y = 0.0f;           // -1 back .. +1 front
    float z = 0.0f;           // 0 ear level .. 1 top
    float divergence = 0.0f;  // 0 point source .. 1 all round
    float center = 1.0f;      // share of the centre speaker kept in the centre (0..1)
};

struct PanPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// (left, right) for p in [-1, 1] under law 0 (-3 dB), 1 (-4.5 dB), 2 (-6 dB)
// or 3 (balance, 0 dB). Laws outside 0..3 act as law 0.
std::pair<float, float> stereo_pan_gains(float pan, int law);

// Azimuth in (-180, 180] of a panner position, warped to the layout's speakers.
float surround_position_to_angle(std::span<const SpeakerPosition> layout, float x, float y);
// The point on the square panner's edge whose angle is the azimuth.
PanPoint surround_angle_to_position(std::span<const SpeakerPosition> layout, float azimuth);

// Fills out with speaker gains; returns whether the centre rule applied.
bool surround_pan_gains(std::span<const SpeakerPosition> layout, const SurroundPosition& position,
                        std::span<float> out);
// Gains that place one point source at an azimuth and elevation.
void surround_power_gains(std::span<const SpeakerPosition> layout, float azimuth, float elevation,
                          std::span<float> out);

}  // namespace wavelark::dsp
