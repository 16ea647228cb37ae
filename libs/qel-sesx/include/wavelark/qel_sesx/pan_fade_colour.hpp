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

// One Audition pan value in percent under its logarithmic or other law.
double pan_from_audition(double value, bool logarithmic);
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
