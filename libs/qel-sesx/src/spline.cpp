/*
 * Turns keyframes into a smooth curve, and the curve into stepped pan points. Spline::create()
 * builds a uniform cubic B-spline in which position and value are both cubics of a parameter t, so
 * value_at() must first solve for t with cubic_real_roots(). spline_to_segments() samples the
 * curve every 64 positions, writes a step where the change matters, and takes each point from the
 * caller's budget.
 */
#include "wavelark/qel_sesx/spline.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "wavelark/base/numeric.hpp"

namespace wavelark::qel_sesx {

namespace {

struct P {
    double x, y;
};

double eval(double a, double b, double c, double d, double t) { return ((a * t + b) * t + c) * t + d; }

}  // namespace

std::optional<Spline> Spline::create(std::span<const SplineKeyframe> keyframes, std::int64_t start, std::int64_t end) {
    if (keyframes.size() < 2) return std::nullopt;
    for (std::size_t i = 0; i < keyframes.size(); ++i) {
        if (!std::isfinite(keyframes[i].value)) return std::nullopt;
        if (i > 0 && keyframes[i].position <= keyframes[i - 1].position) return std::nullopt;
    }
    std::vector<P> pts;
    pts.reserve(keyframes.size() + 4);
    if (keyframes.front().position != start) pts.push_back({static_cast<double>(start), keyframes.front().value});
    for (const SplineKeyframe& k : keyframes)
        if (k.position < end) pts.push_back({static_cast<double>(k.position), k.value});
    pts.push_back({static_cast<double>(end), keyframes.back().value});
    if (pts.size() < 2) pts.insert(pts.begin(), {static_cast<double>(start), keyframes.front().value});

    std::vector<P> ext;
    ext.reserve(pts.size() + 2);
    // Each end gets a neighbour mirrored through the end point, which makes the curve begin and
    // finish exactly there. With an end value of 0.5 and 0.9 next to it the mirror is 0.1, and
    // (0.1 + 4 * 0.5 + 0.9) / 6 = 0.5. Inner keyframes are only approached: values 0, 1, 0 give 4
    // / 6 in the middle.
    ext.push_back({2 * pts[0].x - pts[1].x, 2 * pts[0].y - pts[1].y});
    ext.insert(ext.end(), pts.begin(), pts.end());
    const P& pn = pts[pts.size() - 1];
    const P& pm = pts[pts.size() - 2];
    ext.push_back({2 * pn.x - pm.x, 2 * pn.y - pm.y});

    Spline s;
    s.default_value = keyframes.front().value;
    auto coeffs = [](double p0, double p1, double p2, double p3, double* out) {
        out[0] = (-p0 + 3 * p1 - 3 * p2 + p3) / 6;
        out[1] = (3 * p0 - 6 * p1 + 3 * p2) / 6;
        out[2] = (-3 * p0 + 3 * p2) / 6;
        out[3] = (p0 + 4 * p1 + p2) / 6;
    };
    for (std::size_t i = 0; i + 3 < ext.size(); ++i) {
        std::array<double, 8> seg{};
        coeffs(ext[i].x, ext[i + 1].x, ext[i + 2].x, ext[i + 3].x, seg.data());
        coeffs(ext[i].y, ext[i + 1].y, ext[i + 2].y, ext[i + 3].y, seg.data() + 4);
        s.segments.push_back(seg);
    }
    // Knot k is where segment k starts, and the last knot is where the last segment ends: 4 points
    // give 3 segments and 4 knots.
    for (std::size_t k = 0; k + 2 < ext.size(); ++k) s.knots.push_back((ext[k].x + 4 * ext[k + 1].x + ext[k + 2].x) / 6);
    return s;
}

double Spline::value_at(double x) const {
    if (segments.empty() || knots.empty() || x <= knots.front()) return default_value;
    // Past the last knot no interval matches, and the last segment is used.
    std::size_t seg = segments.size() - 1;
    for (std::size_t i = 0; i + 1 < knots.size() && i < segments.size(); ++i)
        if (knots[i] < x && x <= knots[i + 1]) {
            seg = i;
            break;
        }
    const std::array<double, 8>& c = segments[seg];
    const std::vector<double> roots = cubic_real_roots(c[0], c[1], c[2], c[3] - x);
    double t = 0;
    if (!roots.empty()) {
        t = roots.front();
        for (double r : roots)
            if (r >= -1e-12 && r <= 1 + 1e-12) {
                t = r;
                break;
            }
    }
    return eval(c[4], c[5], c[6], c[7], t);
}

std::vector<double> cubic_real_roots(double a, double b, double c, double d) {
    const double f = std::max({std::abs(a), std::abs(b), std::abs(c), std::abs(d)});
    if (f == 0 || !std::isfinite(f)) return {};
    // Scaling keeps the roots and makes the 1e-14 limits below relative to the largest
    // coefficient.
    a /= f;
    b /= f;
    c /= f;
    d /= f;
    std::vector<double> roots;
    // Evenly spaced keyframes lead here: positions 0, 100, 200, 300 give 100t + 100, without cubic
    // or square term.
    if (std::abs(a) < 1e-14) {
        if (std::abs(b) < 1e-14) {
            if (std::abs(c) < 1e-14) return {};
            roots.push_back(-d / c);
        } else {
            const double disc = c * c - 4 * b * d;
            if (disc < 0) return {};
            const double sign = c < 0 ? -1.0 : 1.0;
            // Taking the sign of c avoids subtracting nearly equal numbers; the second root
            // follows from the product of both, d / b.
            const double q = -0.5 * (c + sign * std::sqrt(disc));
            roots.push_back(q / b);
            if (q != 0) roots.push_back(d / q);
        }
    } else {
        const double g = b / a;
        const double p = c / a - g * g / 3;
        const double q = 2 * g * g * g / 27 - (c / a) * g / 3 + d / a;
        const double l = p * p * p / 27 + q * q / 4;
        const double s = -g / 3;
        if (l > 0) {
            const double r = std::sqrt(l);
            roots.push_back(s + std::cbrt(-q / 2 + r) + std::cbrt(-q / 2 - r));
        } else if (p != 0) {
            const double m = 2 * std::sqrt(-p / 3);
            const double theta = std::acos(std::clamp(3 * q / (p * m), -1.0, 1.0)) / 3;
            constexpr double two_pi_3 = 2 * std::numbers::pi / 3;
            roots.push_back(s + m * std::cos(theta));
            roots.push_back(s + m * std::cos(theta - two_pi_3));
            roots.push_back(s + m * std::cos(theta - 2 * two_pi_3));
        } else {
            roots.push_back(s);
        }
    }
    for (double& t : roots) {
        for (int step = 0; step < 3; ++step) {
            const double fv = eval(a, b, c, d, t);
            const double df = (3 * a * t + 2 * b) * t + c;
            if (std::abs(df) < 1e-300) break;
            const double next = t - fv / df;
            // A step above 0.1 % of |t| + 1 is refused, so that polishing cannot run off to
            // another root.
            if (!std::isfinite(next) || std::abs(next - t) > (std::abs(t) + 1) * 0.001) break;
            t = next;
        }
    }
    std::erase_if(roots, [](double t) { return !std::isfinite(t); });
    std::sort(roots.begin(), roots.end());
    return roots;
}

std::vector<PanPoint> spline_to_segments(const Spline& spline, std::int64_t start, std::int64_t end, double tolerance,
                                         std::uint64_t& budget) {
    std::vector<PanPoint> out;
    if (end <= start || budget == 0) return out;
    auto v = [&](std::int64_t x) {
        double r = spline.value_at(static_cast<double>(x));
        if (!std::isfinite(r)) r = spline.default_value;
        return std::clamp(r, 0.0, 1.0);
    };
    auto pan = [](double value) {
        if (!std::isfinite(value)) return 0.0;
        return std::clamp((0.5 - value) * 200, -100.0, 100.0);
    };
    auto u = [](double value) { return 1 - std::abs(2 * (value - 0.5)); };

    // Blocks of 64 from start rounded down (toward minus infinity).
    std::int64_t b = start >= 0 ? start - start % 64 : start - (((start % 64) + 64) % 64);
    // For start 100, b is 64 and the first value is read at 0, one block earlier.
    double g = v(base::sat_sub(b, std::int64_t{64}));
    out.push_back({start, pan(g)});
    --budget;
    for (;;) {
        const std::int64_t c = b;
        b = base::sat_add(b, std::int64_t{64});
        if (b >= end || budget < 2 || b == c) break;
        const double m = v(c);
        const double ratio = std::max(u(m), 0.000001) / std::max(u(g), 0.000001);
        // The ratio catches small moves near a hard side: from 0.01 to 0.011, u goes from 0.02 to
        // 0.022 and the log is 0.095, a step even where the tolerance is larger than 0.001.
        const bool step = std::abs(m - g) >= tolerance || ((m == 0 || m == 1) && m != g) || std::abs(std::log(ratio)) > 0.023;
        if (!step) continue;
        std::int64_t t = 32;
        // The step falls 21 to 43 positions into the block: 21 from centre to hard side, 43 the
        // other way, 32 for equal u.
        if (u(g) + u(m) > 1e-12)
            t = base::round_to_i64(64 * std::clamp((2 * u(m) + u(g)) / (3 * (u(g) + u(m))), 1.0 / 3, 2.0 / 3));
        // Staying 2 past the last point keeps positions strictly rising, as the pair starts one
        // earlier.
        const std::int64_t position = std::max(base::sat_add(c, t), base::sat_add(out.back().position, std::int64_t{2}));
        out.push_back({position - 1, pan(g)});
        out.push_back({position, pan(m)});
        budget -= 2;
        // Only a step moves g, so slow drift adds up until it counts.
        g = m;
    }
    return out;
}

}  // namespace wavelark::qel_sesx
