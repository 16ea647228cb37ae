#pragma once
// The deblocking filter of one line written straight from its formulas: the
// reference the tests and the kernel benchmark hold the filter against.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace wavelark::video::h264 {

// The filter of one line as the standard writes it, with the line's samples
// at s[k * step] for k = -4..3; tc0 is the table's value for bS 1..3.
inline void reference_line(std::uint8_t* s, std::ptrdiff_t step, int bs, int alpha, int beta, int tc0, bool chroma) {
    auto P = [&](int k) -> int { return s[k * step]; };
    auto W = [&](int k, int v) { s[k * step] = static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
    const int p0 = P(-1), p1 = P(-2), q0 = P(0), q1 = P(1);
    if (!(std::abs(p0 - q0) < alpha && std::abs(p1 - p0) < beta && std::abs(q1 - q0) < beta)) return;
    const int d0 = (((q0 - p0) << 2) + (p1 - q1) + 4) >> 3;
    if (chroma) {
        if (bs == 4) {
            W(-1, (2 * p1 + p0 + q1 + 2) >> 2);
            W(0, (2 * q1 + q0 + p1 + 2) >> 2);
        } else {
            const int d = std::clamp(d0, -(tc0 + 1), tc0 + 1);
            W(-1, p0 + d);
            W(0, q0 - d);
        }
        return;
    }
    const int p2 = P(-3), q2 = P(2), p3 = P(-4), q3 = P(3);
    const bool ap = std::abs(p2 - p0) < beta, aq = std::abs(q2 - q0) < beta;
    if (bs == 4) {
        const bool small = std::abs(p0 - q0) < (alpha >> 2) + 2;
        if (ap && small) {
            W(-1, (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
            W(-2, (p2 + p1 + p0 + q0 + 2) >> 2);
            W(-3, (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
        } else {
            W(-1, (2 * p1 + p0 + q1 + 2) >> 2);
        }
        if (aq && small) {
            W(0, (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
            W(1, (p0 + q0 + q1 + q2 + 2) >> 2);
            W(2, (2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
        } else {
            W(0, (2 * q1 + q0 + p1 + 2) >> 2);
        }
        return;
    }
    const int tc = tc0 + ap + aq, d = std::clamp(d0, -tc, tc);
    W(-1, p0 + d);
    W(0, q0 - d);
    if (ap) W(-2, p1 + std::clamp((p2 + ((p0 + q0 + 1) >> 1) - (p1 << 1)) >> 1, -tc0, tc0));
    if (aq) W(1, q1 + std::clamp((q2 + ((p0 + q0 + 1) >> 1) - (q1 << 1)) >> 1, -tc0, tc0));
}

}  // namespace wavelark::video::h264
