#pragma once
// Audition pan laws, fade curves and hues in the session model's terms.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "wavelark/model/clip.hpp"
#include "wavelark/qel_sesx/spline.hpp"

namespace wavelark::qel_sesx {

struct ConvertedPanPoint {
    std::int64_t position = 0;
    float value = 0;

    friend bool operator==(const ConvertedPanPoint&, const ConvertedPanPoint&) = default;
};

// Audition's cut of the far channel in the logarithmic pan mode, in dB, for
// a pan amount of 0..1.
double log_cut_db(double amount);
// The position (-1..1) of Audition's equal-power pan of p (-100..100).
double equal_power_position(double p);
// The position of our mono panner whose channel ratio is that of Audition's
// equal-power pan of p.
double panner_position(double p);
// One Audition pan value as a Stereo Balance value in percent under the
// logarithmic or the equal-power law.
double pan_from_audition(double value, bool logarithmic);

struct LogPan {
    double position = 0;
    double trim_db = 0;
};
// A mono track's logarithmic pan as our panner's position and a trim that
// keeps the louder channel at Audition's level.
LogPan audition_log_pan(double p);
std::vector<ConvertedPanPoint> convert_pan_points(std::span<const PanPoint> points, bool logarithmic);
// Each value plus the offset, clamped to -100..100.
std::vector<ConvertedPanPoint> offset_pan_points(std::span<const PanPoint> points, double offset);

struct FadeFit {
    model::FadeShape shape = model::FadeShape::Linear;
    bool exact = false;

    friend bool operator==(const FadeFit&, const FadeFit&) = default;
};
FadeFit nearest_fade_shape(std::string_view type, double shape);

model::Rgb hue_to_color(double hue);

}  // namespace wavelark::qel_sesx
