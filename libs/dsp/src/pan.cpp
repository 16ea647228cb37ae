/*
 * Turns pan positions into one gain per speaker. The surround functions work in powers: pan_ring
 * adds shares into a Powers array, several calls may add to the same one, and write_gains takes
 * the square roots at the end. Angles are in degrees, 0 in front and positive to the right.
 * Positions on the pan square are first warped to an angle that suits the layout, and
 * surround_angle_to_position inverts that warp numerically.
 */
#include "wavelark/dsp/pan.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace wavelark::dsp {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double deg = 180.0 / pi;

// Keeps speaker indices within the fixed-size Powers array; speakers beyond the limit get no
// power.
std::span<const SpeakerPosition> first16(std::span<const SpeakerPosition> layout) {
    return layout.first(std::min(layout.size(), max_pan_speakers));
}

bool is_height(const SpeakerPosition& s) { return s.elevation > 1.0f; }

// Into (-180, 180]; non-finite counts as 0.
double reduce_angle(double a) {
    if (!std::isfinite(a)) return 0.0;
    double r = std::fmod(a, 360.0);
    if (r > 180.0) r -= 360.0;
    if (r <= -180.0) r += 360.0;
    return r;
}

// Into [0, 360).
double wrap360(double a) {
    double r = std::fmod(a, 360.0);
    if (r < 0.0) r += 360.0;
    // A tiny negative remainder plus 360 can round to exactly 360, which would break the half-open
    // range.
    if (r >= 360.0) r -= 360.0;
    return r;
}

using Powers = std::array<double, max_pan_speakers>;

// Shares power between the nearest speakers on either side of the azimuth, within one ring and
// without LFE. The cos² and sin² shares sum to 1, so total power is kept: with speakers at -30 and
// 30, azimuth 15 gives f = 45 / 60 = 0.75, hence about 0.15 to the left and 0.85 to the right.
// Returns false, leaving acc untouched, when the ring has no speakers.
bool pan_ring(std::span<const SpeakerPosition> layout, bool height, double azimuth, double power, Powers& acc) {
    std::array<std::size_t, max_pan_speakers> sel{};
    std::size_t count = 0;
    const auto speakers = first16(layout);
    for (std::size_t i = 0; i < speakers.size(); ++i)
        if (!speakers[i].is_lfe && is_height(speakers[i]) == height) sel[count++] = i;
    if (count == 0) return false;
    if (count == 1) {
        acc[sel[0]] += power;
        return true;
    }
    const double a = reduce_angle(azimuth);
    std::size_t cw = sel[0];
    std::size_t ccw = sel[0];
    double best_u = 1e300;
    double best_w = 1e300;
    for (std::size_t k = 0; k < count; ++k) {
        const double s = reduce_angle(speakers[sel[k]].azimuth);
        const double u = wrap360(s - a);
        const double w = wrap360(a - s);
        if (u < best_u) {
            best_u = u;
            cw = sel[k];
        }
        if (w < best_w) {
            best_w = w;
            ccw = sel[k];
        }
    }
    // One speaker is nearest both ways when the source sits exactly on it; the tolerance catches a
    // source a hair before it.
    if (cw == ccw || best_u < 1e-4) {
        acc[cw] += power;
        return true;
    }
    const double f = std::clamp(best_w / std::max(best_u + best_w, 1e-6), 0.0, 1.0);
    const double t = f * pi / 2.0;
    acc[ccw] += power * std::cos(t) * std::cos(t);
    acc[cw] += power * std::sin(t) * std::sin(t);
    return true;
}

void write_gains(const Powers& acc, std::span<float> out) {
    const std::size_t n = std::min(out.size(), max_pan_speakers);
    for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<float>(std::sqrt(std::max(acc[k], 0.0)));
}

bool has_height(std::span<const SpeakerPosition> layout) {
    for (const SpeakerPosition& s : first16(layout))
        if (!s.is_lfe && is_height(s)) return true;
    return false;
}

}  // namespace

std::pair<float, float> stereo_pan_gains(float pan, int law) {
    const double p = std::isnan(pan) ? 0.0 : std::clamp(static_cast<double>(pan), -1.0, 1.0);
    if (law == 3) return {static_cast<float>(std::min(1.0 - p, 1.0)), static_cast<float>(std::min(1.0 + p, 1.0))};
    const double centre_db = law == 1 ? -4.5 : law == 2 ? -6.0 : -3.0;
    // cos(45°) is -3.0103 dB, so raising the curve to this power puts the centre at centre_db: law
    // 2 gives e = 1.993 and 0.7071^e = 0.501, about -6 dB.
    const double e = centre_db / -3.0103;
    const double theta = (p + 1.0) * pi / 4.0;
    const double left = p <= -1.0 ? 1.0 : std::pow(std::max(std::cos(theta), 0.0), e);
    const double right = p >= 1.0 ? 1.0 : std::pow(std::max(std::sin(theta), 0.0), e);
    return {static_cast<float>(left), static_cast<float>(right)};
}

// The square's corner at 45° maps to the front speaker angle, 90° stays put, and 135° maps to the
// widest rear speaker, with straight lines between. With front 30 and rear 110, 67.5° becomes 60°
// and 112.5° becomes 100°. The map never decreases, which the bisection in
// surround_angle_to_position relies on.
float surround_position_to_angle(std::span<const SpeakerPosition> layout, float x_in, float y_in) {
    const double x = std::isfinite(x_in) ? std::clamp(static_cast<double>(x_in), -1.0, 1.0) : 0.0;
    const double y = std::isfinite(y_in) ? std::clamp(static_cast<double>(y_in), -1.0, 1.0) : 1.0;
    if (std::fabs(x) < 1e-9 && std::fabs(y) < 1e-9) return 0.0f;
    double front = 45.0;
    double rear = -1.0;
    for (const SpeakerPosition& s : first16(layout)) {
        if (s.is_lfe || is_height(s) || !(std::fabs(s.elevation) < 1.0f)) continue;
        const double az = std::fabs(static_cast<double>(s.azimuth));
        if (std::fabs(az - 30.0) < 0.5) front = 30.0;
        if (az > 90.5 && az < 179.5) rear = std::max(rear, az);
    }
    if (rear < 0.0) rear = 135.0;
    const double a = std::atan2(x, y) * deg;
    const double o = std::fabs(a);
    double w = 0.0;
    if (o <= 45.0) w = front * o / 45.0;
    else if (o <= 90.0) w = front + (90.0 - front) * (o - 45.0) / 45.0;
    else if (o <= 135.0) w = 90.0 + (rear - 90.0) * (o - 90.0) / 45.0;
    else w = rear + (180.0 - rear) * (o - 135.0) / 45.0;
    return static_cast<float>(std::copysign(w, a));
}

PanPoint surround_angle_to_position(std::span<const SpeakerPosition> layout, float azimuth) {
    const double a = reduce_angle(azimuth);
    const double target = std::fabs(a);
    double lo = 0.0;
    double hi = 180.0;
    double mid = 90.0;
    // Forty halvings narrow 180° to under a billionth of a degree. Only the magnitude is searched;
    // the sign comes back afterwards.
    for (int i = 0; i < 40; ++i) {
        mid = (lo + hi) / 2.0;
        const double r = mid / deg;
        const double got = surround_position_to_angle(layout, static_cast<float>(std::sin(r)),
                                                      static_cast<float>(std::cos(r)));
        if (got < target) lo = mid;
        else hi = mid;
    }
    mid = (lo + hi) / 2.0;
    const double phi = std::copysign(mid, a) / deg;
    const double s = std::sin(phi);
    const double c = std::cos(phi);
    // Dividing by the larger component pushes the point out to the edge of the square: 45° becomes
    // (1, 1), not (0.707, 0.707).
    const double m = std::max({std::fabs(s), std::fabs(c), 1e-6});
    return {static_cast<float>(s / m), static_cast<float>(c / m)};
}

bool surround_pan_gains(std::span<const SpeakerPosition> layout, const SurroundPosition& pos, std::span<float> out) {
    std::fill(out.begin(), out.end(), 0.0f);
    if (layout.empty()) return false;
    Powers acc{};
    const double az = surround_position_to_angle(layout, pos.x, pos.y);
    const double x = std::isfinite(pos.x) ? static_cast<double>(pos.x) : 0.0;
    const double y = std::isfinite(pos.y) ? static_cast<double>(pos.y) : 1.0;
    const double o = std::min(std::max(std::fabs(x), std::fabs(y)), 1.0);
    const double d = std::isfinite(pos.divergence) ? std::clamp(static_cast<double>(pos.divergence), 0.0, 1.0) : 0.0;
    // Spread runs from 0 at the edge to 1 in the middle or at full divergence. It sets an arc of
    // 360 s degrees around az, sampled by n equal sources: s = 0.5 gives 13 sources over 180°.
    const double s = 1.0 - o * (1.0 - d);
    const int n = static_cast<int>(std::round(24.0 * s)) + 1;
    double h = 0.0;
    if (has_height(layout)) h = (std::isfinite(pos.z) ? std::clamp(static_cast<double>(pos.z), 0.0, 1.0) : 0.0) * pi / 2;
    // The two shares sum to 1, so raising z moves power from the ear ring to the height ring
    // without changing the total; h stays 0 when the layout has no height speakers.
    const double ear = std::cos(h) * std::cos(h);
    const double top = std::sin(h) * std::sin(h);
    for (int i = 0; i < n; ++i) {
        const double a = n == 1 ? az : az - 180.0 * s + (i + 0.5) * 360.0 * s / n;
        // A layout with only height speakers gets the ear share on that ring instead of losing it.
        if (ear > 1e-9 && !pan_ring(layout, false, a, ear / n, acc)) pan_ring(layout, true, a, ear / n, acc);
        if (top > 1e-9) pan_ring(layout, true, a, top / n, acc);
    }
    const double c = std::isfinite(pos.center) ? std::clamp(static_cast<double>(pos.center), 0.0, 1.0) : 1.0;
    const auto speakers = first16(layout);
    const auto find = [&](double azimuth, bool centre) -> int {
        for (std::size_t i = 0; i < speakers.size(); ++i) {
            const SpeakerPosition& sp = speakers[i];
            if (centre && (sp.is_lfe || is_height(sp))) continue;
            if (std::fabs(sp.azimuth - azimuth) < 0.5) return static_cast<int>(i);
        }
        return -1;
    };
    bool centre_rule = false;
    const int ci = find(0.0, true);
    const int li = find(-30.0, false);
    const int ri = find(30.0, false);
    // Moves part of the centre's power equally to the speakers at -30 and 30, and only if all
    // three exist. With centre power 1 and c = 0.25, the centre keeps 0.25 (gain 0.5) and each
    // side gains 0.375.
    if (ci >= 0 && li >= 0 && ri >= 0 && c < 1.0) {
        const double moved = acc[static_cast<std::size_t>(ci)] * (1.0 - c);
        acc[static_cast<std::size_t>(ci)] -= moved;
        acc[static_cast<std::size_t>(li)] += moved / 2.0;
        acc[static_cast<std::size_t>(ri)] += moved / 2.0;
        centre_rule = true;
    }
    write_gains(acc, out);
    return centre_rule;
}

void surround_power_gains(std::span<const SpeakerPosition> layout, float azimuth, float elevation,
                          std::span<float> out) {
    Powers acc{};
    if (std::isfinite(elevation) && elevation > 1.0f) {
        // Without height speakers the source falls back to the ear ring at half power, a gain 3 dB
        // lower.
        if (!pan_ring(layout, true, azimuth, 1.0, acc)) pan_ring(layout, false, azimuth, 0.5, acc);
    } else {
        pan_ring(layout, false, azimuth, 1.0, acc);
    }
    write_gains(acc, out);
}

}  // namespace wavelark::dsp
