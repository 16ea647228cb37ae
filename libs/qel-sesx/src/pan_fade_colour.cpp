#include "wavelark/qel_sesx/pan_fade_colour.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "wavelark/base/text.hpp"

namespace wavelark::qel_sesx {

double pan_from_audition(double v, bool logarithmic) {
    if (logarithmic) {
        if (v == 0 || !std::isfinite(v)) return 0;
        const double g = std::min(std::abs(v) / 100, 1.0);
        double db = 0;
        if (g <= 0.9) {
            db = -61 * g * g;
        } else {
            struct Knee {
                double g, db;
            };
            constexpr Knee knees[] = {{0.9, -49.41}, {0.95, -55.525}, {0.99, -102.861}, {1, -115}};
            std::size_t k = 0;
            while (k + 2 < std::size(knees) && g > knees[k + 1].g) ++k;
            const Knee a = knees[k], b = knees[k + 1];
            db = (g - a.g) * (b.db - a.db) / (b.g - a.g) + a.db;
        }
        const double w = std::pow(10.0, db / 20);
        const double r = (1 - w) * 100;
        return v < 0 ? -r : r;
    }
    if (!std::isfinite(v)) return 0;
    const double h = std::clamp(v / 100, -1.0, 1.0);
    if (h == 0) return 0;
    const double r = std::clamp(std::atan2(1.0, 1 - std::abs(h)) / (std::numbers::pi / 4) - 1, 0.0, 1.0) * 100;
    return h < 0 ? -r : r;
}

std::vector<ConvertedPanPoint> convert_pan_points(std::span<const PanPoint> points, bool logarithmic) {
    std::vector<ConvertedPanPoint> out;
    out.reserve(points.size());
    for (const PanPoint& p : points) out.push_back({p.position, static_cast<float>(pan_from_audition(p.value, logarithmic))});
    return out;
}

std::vector<ConvertedPanPoint> offset_pan_points(std::span<const PanPoint> points, double offset) {
    std::vector<ConvertedPanPoint> out;
    out.reserve(points.size());
    for (const PanPoint& p : points) {
        double v = p.value + offset;
        v = std::isnan(v) ? 0.0 : std::clamp(v, -100.0, 100.0);
        out.push_back({p.position, static_cast<float>(v)});
    }
    return out;
}

FadeFit nearest_fade_shape(std::string_view type, double shape) {
    using model::FadeShape;
    if (base::eq_ignore_ascii_case(type, "cosine")) return {FadeShape::SCurve, true};
    const double d = std::isfinite(shape) ? std::clamp(shape, -100.0, 100.0) : 0.0;
    if (std::abs(d) < 0.5) return {FadeShape::Linear, true};
    const double p = 1 + std::abs(d) / 50;
    constexpr std::array<FadeShape, 5> order = {FadeShape::Linear, FadeShape::EqualPower, FadeShape::SCurve,
                                                FadeShape::Exponential, FadeShape::Logarithmic};
    FadeShape best = FadeShape::Linear;
    double best_error = INFINITY;
    for (FadeShape candidate : order) {
        double error = 0;
        for (int i = 0; i < 32; ++i) {
            const double t = i / 32.0;
            const double f = d > 0 ? 1 - std::pow(1 - t, p) : std::pow(t, p);
            const double s = model::fade_curve(candidate, std::min(static_cast<float>(t), 1.0f));
            error += (f - s) * (f - s);
        }
        if (error < best_error) {
            best_error = error;
            best = candidate;
        }
    }
    return {best, best_error < 0.0001};
}

model::Rgb hue_to_color(double hue) {
    double h = 0;
    if (std::isfinite(hue)) {
        h = std::fmod(hue, 360.0);
        if (h < 0) h += 360;
    }
    const double a = h / 60;
    constexpr double c = 0.4675;
    const double x = c * (1 - std::abs(std::fmod(a, 2.0) - 1));
    const int sextant = static_cast<int>(a);
    double r = 0, g = 0, b = 0;
    switch (sextant) {
        case 0: r = c, g = x, b = 0; break;
        case 1: r = x, g = c, b = 0; break;
        case 2: r = 0, g = c, b = x; break;
        case 3: r = 0, g = x, b = c; break;
        case 4: r = x, g = 0, b = c; break;
        default: r = c, g = 0, b = x; break;
    }
    const double m = 0.85 - 0.4675;
    auto channel = [m](double part) {
        const double v = std::round((part + m) * 255);
        return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    };
    return {channel(r), channel(g), channel(b)};
}

}  // namespace wavelark::qel_sesx
