#pragma once
// Audition's spline automation as the session model's straight segments: a
// uniform cubic B-spline through the keyframes, sampled every 64 samples and
// written as short steps wherever the value has moved enough to be heard.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace wavelark::qel_sesx {

struct SplineKeyframe {
    std::int64_t position = 0;
    double value = 0;
};

struct Spline {
    // x(t) coefficients for t^3, t^2, t, 1, then those of y(t), t in 0..1.
    std::vector<std::array<double, 8>> segments;
    // One more than the segments: where each starts, the last where it ends.
    std::vector<double> knots;
    double default_value = 0;

    // None for fewer than 2 keyframes, positions not strictly increasing or
    // a value that is not finite. Keyframes at or after `end` are left out
    // of the curve, so its positions keep increasing.
    static std::optional<Spline> create(std::span<const SplineKeyframe> keyframes, std::int64_t start, std::int64_t end);
    double value_at(double x) const;
};

// Real roots of a t^3 + b t^2 + c t + d, ascending.
std::vector<double> cubic_real_roots(double a, double b, double c, double d);

struct PanPoint {
    std::int64_t position = 0;
    double value = 0;

    friend bool operator==(const PanPoint&, const PanPoint&) = default;
};

// Pan points in percent from start to end; `budget` is lowered by the points made.
std::vector<PanPoint> spline_to_segments(const Spline& spline, std::int64_t start, std::int64_t end, double tolerance,
                                         std::uint64_t& budget);

}  // namespace wavelark::qel_sesx
