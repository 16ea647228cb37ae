#include <wavelark/video/h264/intra.hpp>

#include <algorithm>
#include <cstring>

namespace wavelark::video::h264 {

namespace {

bool has(IntraAvailability a, IntraAvailability flag) { return (a & flag) != 0; }

// Whether the w x h block at (x, y) lies inside the plane; (x, y) may name
// the neighbour row or column, so they are checked as given.
bool inside(const Plane& p, std::size_t x, std::size_t y, std::size_t w, std::size_t h) {
    if (w == 0 || h == 0) return true;
    if (x + w > p.stride) return false;
    const std::size_t last = (y + h - 1) * p.stride + x + w;
    return y <= p.samples.size() && last <= p.samples.size();
}

std::uint8_t at(const Plane& p, std::size_t x, std::size_t y) { return p.samples[y * p.stride + x]; }

std::uint8_t clip1(std::int32_t v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Reads the upper row and left column of a 16x16 or 8x8 block (0 when not
// available) and the corner (128 when not available).
template <std::size_t N>
bool edges(const Plane& p, std::size_t x, std::size_t y, IntraAvailability a, std::array<std::int32_t, N>& top,
           std::array<std::int32_t, N>& left, std::int32_t& corner, bool want_corner) {
    top.fill(0);
    left.fill(0);
    corner = 128;
    if (has(a, intra_upper)) {
        if (y == 0 || !inside(p, x, y - 1, N, 1)) return false;
        for (std::size_t i = 0; i < N; ++i) top[i] = at(p, x + i, y - 1);
    }
    if (has(a, intra_left)) {
        if (x == 0 || !inside(p, x - 1, y, 1, N)) return false;
        for (std::size_t i = 0; i < N; ++i) left[i] = at(p, x - 1, y + i);
    }
    if (want_corner && has(a, intra_upper_left)) {
        if (x == 0 || y == 0 || !inside(p, x - 1, y - 1, 1, 1)) return false;
        corner = at(p, x - 1, y - 1);
    }
    return true;
}

bool fill_rows(std::span<std::uint8_t> dst, std::size_t stride, std::size_t n, auto&& value) {
    if (n == 0 || (n - 1) * stride + n > dst.size() || stride < n) return false;
    for (std::size_t yy = 0; yy < n; ++yy)
        for (std::size_t xx = 0; xx < n; ++xx) dst[yy * stride + xx] = value(static_cast<int>(xx), static_cast<int>(yy));
    return true;
}

std::span<std::uint8_t> block_at(const Plane& p, std::size_t x, std::size_t y) {
    const std::size_t off = y * p.stride + x;
    return off <= p.samples.size() ? p.samples.subspan(off) : std::span<std::uint8_t>{};
}

}  // namespace

std::optional<IntraRefSamples> gather_intra_refs(const Plane& p, std::size_t x, std::size_t y, std::size_t n,
                                                 IntraAvailability a) {
    if (n != 4 && n != 8) return std::nullopt;
    IntraRefSamples r;
    r.top.fill(128);
    r.left.fill(128);
    r.corner = 128;
    if (has(a, intra_upper)) {
        if (y == 0 || !inside(p, x, y - 1, n, 1)) return std::nullopt;
        for (std::size_t i = 0; i < n; ++i) r.top[i] = at(p, x + i, y - 1);
        if (has(a, intra_upper_right)) {
            if (!inside(p, x + n, y - 1, n, 1)) return std::nullopt;
            for (std::size_t i = 0; i < n; ++i) r.top[n + i] = at(p, x + n + i, y - 1);
        } else {
            for (std::size_t i = 0; i < n; ++i) r.top[n + i] = r.top[n - 1];
        }
    }
    if (has(a, intra_left)) {
        if (x == 0 || !inside(p, x - 1, y, 1, n)) return std::nullopt;
        for (std::size_t i = 0; i < n; ++i) r.left[i] = at(p, x - 1, y + i);
    }
    if (has(a, intra_upper_left)) {
        if (x == 0 || y == 0 || !inside(p, x - 1, y - 1, 1, 1)) return std::nullopt;
        r.corner = at(p, x - 1, y - 1);
    }
    return r;
}

bool predict_intra_nxn(std::uint8_t mode, const IntraRefSamples& r, std::size_t n, IntraAvailability a,
                       std::span<std::uint8_t> dst, std::size_t stride) {
    if (n != 4 && n != 8) return false;
    const int N = static_cast<int>(n);
    // p[x, -1], p[-1, y] and p[-1, -1] of the standard.
    auto P = [&](int x, int y) -> std::int32_t {
        if (y < 0) return x < 0 ? r.corner : r.top[static_cast<std::size_t>(x)];
        return r.left[static_cast<std::size_t>(y)];
    };
    auto t3 = [](std::int32_t a0, std::int32_t a1, std::int32_t a2) {
        return static_cast<std::uint8_t>((a0 + 2 * a1 + a2 + 2) >> 2);
    };
    auto t2 = [](std::int32_t a0, std::int32_t a1) { return static_cast<std::uint8_t>((a0 + a1 + 1) >> 1); };
    switch (mode) {
        case 0: return fill_rows(dst, stride, n, [&](int x, int) { return static_cast<std::uint8_t>(P(x, -1)); });
        case 1: return fill_rows(dst, stride, n, [&](int, int y) { return static_cast<std::uint8_t>(P(-1, y)); });
        case 2: {
            std::int32_t st = 0, sl = 0;
            for (int i = 0; i < N; ++i) st += P(i, -1), sl += P(-1, i);
            const int lg = n == 4 ? 2 : 3;
            std::int32_t dc = 128;
            if (has(a, intra_left) && has(a, intra_upper)) dc = (st + sl + N) >> (lg + 1);
            else if (has(a, intra_left)) dc = (sl + N / 2) >> lg;
            else if (has(a, intra_upper)) dc = (st + N / 2) >> lg;
            return fill_rows(dst, stride, n, [&](int, int) { return static_cast<std::uint8_t>(dc); });
        }
        case 3:
            return fill_rows(dst, stride, n, [&](int x, int y) {
                if (x == N - 1 && y == N - 1)
                    return static_cast<std::uint8_t>((P(2 * N - 2, -1) + 3 * P(2 * N - 1, -1) + 2) >> 2);
                return t3(P(x + y, -1), P(x + y + 1, -1), P(x + y + 2, -1));
            });
        case 4:
            return fill_rows(dst, stride, n, [&](int x, int y) {
                if (x > y) return t3(P(x - y - 2, -1), P(x - y - 1, -1), P(x - y, -1));
                if (x < y) return t3(P(-1, y - x - 2), P(-1, y - x - 1), P(-1, y - x));
                return t3(P(0, -1), P(-1, -1), P(-1, 0));
            });
        case 5:
            return fill_rows(dst, stride, n, [&](int x, int y) {
                const int z = 2 * x - y;
                if (z >= 0 && z % 2 == 0) return t2(P(x - (y >> 1) - 1, -1), P(x - (y >> 1), -1));
                if (z >= 0) return t3(P(x - (y >> 1) - 2, -1), P(x - (y >> 1) - 1, -1), P(x - (y >> 1), -1));
                if (z == -1) return t3(P(-1, 0), P(-1, -1), P(0, -1));
                return t3(P(-1, y - 2 * x - 1), P(-1, y - 2 * x - 2), P(-1, y - 2 * x - 3));
            });
        case 6:
            return fill_rows(dst, stride, n, [&](int x, int y) {
                const int z = 2 * y - x;
                if (z >= 0 && z % 2 == 0) return t2(P(-1, y - (x >> 1) - 1), P(-1, y - (x >> 1)));
                if (z >= 0) return t3(P(-1, y - (x >> 1) - 2), P(-1, y - (x >> 1) - 1), P(-1, y - (x >> 1)));
                if (z == -1) return t3(P(-1, 0), P(-1, -1), P(0, -1));
                return t3(P(x - 2 * y - 1, -1), P(x - 2 * y - 2, -1), P(x - 2 * y - 3, -1));
            });
        case 7:
            return fill_rows(dst, stride, n, [&](int x, int y) {
                const int b = x + (y >> 1);
                if (y % 2 == 0) return t2(P(b, -1), P(b + 1, -1));
                return t3(P(b, -1), P(b + 1, -1), P(b + 2, -1));
            });
        default:
            return fill_rows(dst, stride, n, [&](int x, int y) {
                const int z = x + 2 * y;
                const int b = y + (x >> 1);
                if (z < 2 * N - 3 && z % 2 == 0) return t2(P(-1, b), P(-1, b + 1));
                if (z < 2 * N - 3) return t3(P(-1, b), P(-1, b + 1), P(-1, b + 2));
                if (z == 2 * N - 3) return static_cast<std::uint8_t>((P(-1, N - 2) + 3 * P(-1, N - 1) + 2) >> 2);
                return static_cast<std::uint8_t>(P(-1, N - 1));
            });
    }
}

bool predict_intra_8x8(const Plane& p, std::size_t x, std::size_t y, std::uint8_t mode, IntraAvailability a) {
    auto g = gather_intra_refs(p, x, y, 8, a);
    if (!g) return false;
    const IntraRefSamples& r = *g;
    IntraRefSamples f = r;
    const bool up = has(a, intra_upper), left = has(a, intra_left), ul = has(a, intra_upper_left);
    if (up) {
        f.top[0] = ul ? (r.corner + 2 * r.top[0] + r.top[1] + 2) >> 2 : (3 * r.top[0] + r.top[1] + 2) >> 2;
        for (std::size_t i = 1; i < 15; ++i) f.top[i] = (r.top[i - 1] + 2 * r.top[i] + r.top[i + 1] + 2) >> 2;
        f.top[15] = (r.top[14] + 3 * r.top[15] + 2) >> 2;
    }
    if (ul) {
        if (up && left) f.corner = (r.top[0] + 2 * r.corner + r.left[0] + 2) >> 2;
        else if (up) f.corner = (3 * r.corner + r.top[0] + 2) >> 2;
        else if (left) f.corner = (3 * r.corner + r.left[0] + 2) >> 2;
    }
    if (left) {
        f.left[0] = ul ? (r.corner + 2 * r.left[0] + r.left[1] + 2) >> 2 : (3 * r.left[0] + r.left[1] + 2) >> 2;
        for (std::size_t i = 1; i < 7; ++i) f.left[i] = (r.left[i - 1] + 2 * r.left[i] + r.left[i + 1] + 2) >> 2;
        f.left[7] = (r.left[6] + 3 * r.left[7] + 2) >> 2;
    }
    if (!inside(p, x, y, 8, 8)) return false;
    return predict_intra_nxn(mode, f, 8, a, block_at(p, x, y), p.stride);
}

bool predict_intra_16x16(const Plane& p, std::size_t x, std::size_t y, std::uint8_t mode, IntraAvailability a) {
    std::array<std::int32_t, 16> top, left;
    std::int32_t corner = 128;
    if (!edges<16>(p, x, y, a, top, left, corner, mode >= 3)) return false;
    if (!inside(p, x, y, 16, 16)) return false;
    auto dst = block_at(p, x, y);
    switch (mode) {
        case 0: return fill_rows(dst, p.stride, 16, [&](int xx, int) { return static_cast<std::uint8_t>(top[xx]); });
        case 1: return fill_rows(dst, p.stride, 16, [&](int, int yy) { return static_cast<std::uint8_t>(left[yy]); });
        case 2: {
            std::int32_t st = 0, sl = 0;
            for (std::size_t i = 0; i < 16; ++i) st += top[i], sl += left[i];
            std::int32_t dc = 128;
            if (has(a, intra_upper) && has(a, intra_left)) dc = (st + sl + 16) >> 5;
            else if (has(a, intra_upper)) dc = (st + 8) >> 4;
            else if (has(a, intra_left)) dc = (sl + 8) >> 4;
            return fill_rows(dst, p.stride, 16, [&](int, int) { return static_cast<std::uint8_t>(dc); });
        }
        default: {
            auto T = [&](int i) { return i < 0 ? corner : top[static_cast<std::size_t>(i)]; };
            auto L = [&](int i) { return i < 0 ? corner : left[static_cast<std::size_t>(i)]; };
            std::int32_t h = 0, v = 0;
            for (int i = 0; i < 8; ++i) {
                h += (i + 1) * (T(8 + i) - T(6 - i));
                v += (i + 1) * (L(8 + i) - L(6 - i));
            }
            const std::int32_t b = (5 * h + 32) >> 6, c = (5 * v + 32) >> 6, aa = 16 * (L(15) + T(15));
            return fill_rows(dst, p.stride, 16,
                             [&](int xx, int yy) { return clip1((aa + b * (xx - 7) + c * (yy - 7) + 16) >> 5); });
        }
    }
}

bool predict_intra_chroma(const Plane& p, std::size_t x, std::size_t y, std::uint8_t mode, IntraAvailability a) {
    std::array<std::int32_t, 8> top, left;
    std::int32_t corner = 128;
    if (!edges<8>(p, x, y, a, top, left, corner, mode >= 3)) return false;
    if (!inside(p, x, y, 8, 8)) return false;
    auto dst = block_at(p, x, y);
    const bool up = has(a, intra_upper), lf = has(a, intra_left);
    switch (mode) {
        case 0: {
            const std::int32_t st0 = top[0] + top[1] + top[2] + top[3], st1 = top[4] + top[5] + top[6] + top[7];
            const std::int32_t sl0 = left[0] + left[1] + left[2] + left[3],
                               sl1 = left[4] + left[5] + left[6] + left[7];
            auto both = [&](std::int32_t st, std::int32_t sl) {
                return up && lf ? (st + sl + 4) >> 3 : up ? (st + 2) >> 2 : lf ? (sl + 2) >> 2 : 128;
            };
            const std::int32_t q[4] = {both(st0, sl0), up ? (st1 + 2) >> 2 : lf ? (sl0 + 2) >> 2 : 128,
                                       lf ? (sl1 + 2) >> 2 : up ? (st0 + 2) >> 2 : 128, both(st1, sl1)};
            return fill_rows(dst, p.stride, 8,
                             [&](int xx, int yy) { return static_cast<std::uint8_t>(q[(yy / 4) * 2 + xx / 4]); });
        }
        case 1: return fill_rows(dst, p.stride, 8, [&](int, int yy) { return static_cast<std::uint8_t>(left[yy]); });
        case 2: return fill_rows(dst, p.stride, 8, [&](int xx, int) { return static_cast<std::uint8_t>(top[xx]); });
        default: {
            auto T = [&](int i) { return i < 0 ? corner : top[static_cast<std::size_t>(i)]; };
            auto L = [&](int i) { return i < 0 ? corner : left[static_cast<std::size_t>(i)]; };
            std::int32_t h = 0, v = 0;
            for (int i = 0; i < 4; ++i) {
                h += (i + 1) * (T(4 + i) - T(2 - i));
                v += (i + 1) * (L(4 + i) - L(2 - i));
            }
            const std::int32_t b = (34 * h + 32) >> 6, c = (34 * v + 32) >> 6, aa = 16 * (L(7) + T(7));
            return fill_rows(dst, p.stride, 8,
                             [&](int xx, int yy) { return clip1((aa + b * (xx - 3) + c * (yy - 3) + 16) >> 5); });
        }
    }
}

}  // namespace wavelark::video::h264
