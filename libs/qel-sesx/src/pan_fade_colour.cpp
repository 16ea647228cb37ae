/*
 * Translates Audition's pan values, fade curves and hues into this program's own. Pan comes in as
 * a percentage from -100 to 100 and takes one of two routes: an arctangent position curve, or a
 * decibel cut applied to the side being panned away from. Fades are matched by sampling the source
 * curve and keeping the closest built-in shape, and a hue becomes a colour of fixed strength.
 */
#include "wavelark/qel_sesx/pan_fade_colour.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/base/level.hpp"

namespace wavelark::qel_sesx {

namespace {

constexpr double quarter_pi = std::numbers::pi / 4;
// The exponent that maps Audition's equal-power curve onto our panner's.
constexpr double panner_k = 1.0034333333333334;
// The reciprocal of panner_k, so the two must change together.
constexpr double panner_inverse_k = 0.9965784141115503;

double with_sign_of(double magnitude, double sign) { return sign < 0 ? -magnitude : magnitude; }

}  // namespace

double log_cut_db(double l) {
    // The parabola gives -49.41 at 0.9, exactly the first knee, so the curve has no jump there.
    if (l <= 0.9) return -61 * l * l;
    struct Knee {
        double l, db;
    };
    constexpr Knee knees[] = {{0.9, -49.41}, {0.95, -55.525}, {0.99, -102.861}, {1, -115}};
    // Stops at the last segment at the latest, so k + 1 stays inside the table. For l = 0.97 the
    // segment from 0.95 to 0.99 gives -55.525 - 23.668 = -79.193 dB.
    std::size_t k = 0;
    while (k + 2 < std::size(knees) && l > knees[k + 1].l) ++k;
    const Knee a = knees[k], b = knees[k + 1];
    return a.db + (l - a.l) * (b.db - a.db) / (b.l - a.l);
}

double equal_power_position(double p) {
    if (!std::isfinite(p)) return 0;
    const double v = std::clamp(p / 100, -1.0, 1.0);
    if (v == 0) return 0;
    // Works on the magnitude and restores the sign, which keeps both sides symmetric. For p = 50,
    // atan2(1, 0.5) is about 63.4 degrees; divided by 45, less 1, that is about 0.41.
    return with_sign_of(std::clamp(std::atan2(1.0, 1 - std::abs(v)) / quarter_pi - 1, 0.0, 1.0), v);
}

double panner_position(double p) {
    const double q = equal_power_position(p);
    // Centre and full pan are fixed points of the curve, and returning here avoids taking the
    // tangent at 90 degrees.
    if (q == 0 || std::abs(q) == 1) return q;
    const double t = std::pow(std::tan((std::abs(q) + 1) * quarter_pi), panner_k);
    return with_sign_of(std::clamp(std::atan(t) / quarter_pi - 1, 0.0, 1.0), q);
}

double pan_from_audition(double v, bool logarithmic) {
    if (logarithmic) {
        if (v == 0 || !std::isfinite(v)) return 0;
        // The result is the share of gain lost on the far side, so a deeper cut lands nearer 100.
        const double w = base::db_gain(log_cut_db(std::min(std::abs(v) / 100, 1.0)));
        return with_sign_of((1 - w) * 100, v);
    }
    return 100 * equal_power_position(v);
}

// Finds the panner position whose ratio between the sides matches the log pan, plus the trim in dB
// that restores the level. At centre a = b = 1, so position is 0 and gl about 0.708, leaving a
// ratio of about 1.41 to make up.
LogPan audition_log_pan(double p) {
    double a = 1, b = 1;
    if (std::isfinite(p)) {
        const double t = std::clamp(p / 100, -1.0, 1.0);
        const double far = base::db_gain(log_cut_db(std::abs(t)));
        if (t > 0) a = far;
        if (t < 0) b = far;
    }
    const double theta = std::atan2(std::pow(b, panner_k), std::pow(a, panner_k));
    const double position = std::clamp(theta / quarter_pi - 1, -1.0, 1.0);
    double gl = std::max(std::pow(std::max(std::cos(theta), 0.0), panner_inverse_k), 1e-9);
    double gr = std::max(std::pow(std::max(std::sin(theta), 0.0), panner_inverse_k), 1e-9);
    if (position == -1) gl = 1;
    if (position == 1) gr = 1;
    // Measured on the louder side, because the other gain may be close to zero.
    const double trim = a >= b ? base::gain_to_db(a / gl) : base::gain_to_db(b / gr);
    return {position, trim};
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
        // std::clamp would let NaN through, so it is caught first; infinities end at the limits.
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
    // The exponent runs from just above 1 to 3. At shape 100 the midpoint is 1 - 0.5^3 = 0.875,
    // and at -100 it is 0.125.
    const double p = 1 + std::abs(d) / 50;
    // Audition's curve once, then each candidate against it.
    std::array<double, 32> curve{};
    for (int i = 0; i < 32; ++i) {
        const double t = i / 32.0;
        curve[static_cast<std::size_t>(i)] = d > 0 ? 1 - std::pow(1 - t, p) : std::pow(t, p);
    }
    constexpr std::array<FadeShape, 5> order = {FadeShape::Linear, FadeShape::EqualPower, FadeShape::SCurve,
                                                FadeShape::Exponential, FadeShape::Logarithmic};
    FadeShape best = FadeShape::Linear;
    double best_error = INFINITY;
    for (FadeShape candidate : order) {
        double error = 0;
        for (int i = 0; i < 32; ++i) {
            const double t = i / 32.0;
            const double f = curve[static_cast<std::size_t>(i)];
            const double s = model::fade_curve(candidate, std::min(static_cast<float>(t), 1.0f));
            error += (f - s) * (f - s);
        }
        // On equal error the shape earlier in order is kept.
        if (error < best_error) {
            best_error = error;
            best = candidate;
        }
    }
    // The flag reports a near-exact fit: the squared error summed over all 32 samples must stay
    // below 0.0001.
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
        // Also takes sextant 6, which arises when a tiny negative hue rounds up to 360; x is then
        // 0, giving the same red as hue 0.
        default: r = c, g = 0, b = x; break;
    }
    // Lifts the strongest channel to 0.85, so the subtracted number must equal c. Hue 90 gives x =
    // 0.23375 and the bytes 157, 217, 98.
    const double m = 0.85 - 0.4675;
    auto channel = [m](double part) {
        const double v = std::round((part + m) * 255);
        return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    };
    return {channel(r), channel(g), channel(b)};
}

}  // namespace wavelark::qel_sesx
