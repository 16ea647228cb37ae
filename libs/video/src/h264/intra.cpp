/*
 * Predicts intra blocks from samples already present in the same plane and writes the result back
 * into that plane or, for the n x n form, into a given span. Small blocks go in two steps:
 * gather_intra_refs copies the neighbours out, then predict_intra_nxn builds the block from the
 * copy; predict_intra_8x8 filters the copy in between. The 16x16 and chroma forms read their edges
 * directly and end in a flat, copied or sloped block. The availability flags decide which
 * neighbours are read, and a flag that points outside the plane makes the call fail before it
 * writes.
 */
#include <wavelark/video/h264/intra.hpp>

#include <algorithm>
#include <cstring>

#include "h264/intra_kernels.hpp"

namespace wavelark::video::h264 {

namespace {

bool has(IntraAvailability a, IntraAvailability flag) { return (a & flag) != 0; }

// Whether the w x h block at (x, y) lies inside the plane; (x, y) may name
// the neighbour row or column, so they are checked as given.
bool inside(const Plane& p, std::size_t x, std::size_t y, std::size_t w, std::size_t h) {
    // An empty block fits anywhere; leaving here also keeps y + h - 1 from wrapping when both are
    // 0.
    if (w == 0 || h == 0) return true;
    // A block may not run past the row's end, since the index would then continue into the start
    // of the next row.
    if (x + w > p.stride) return false;
    // Index one past the block's last sample. The last row need not be a full stride long.
    const std::size_t last = (y + h - 1) * p.stride + x + w;
    return y <= p.samples.size() && last <= p.samples.size();
}

std::uint8_t sample_at(const Plane& p, std::size_t x, std::size_t y) { return p.samples[y * p.stride + x]; }

// Reads the upper row and left column of a 16x16 or 8x8 block (0 when not
// available) and the corner (128 when not available).
template <std::size_t N>
bool edges(const Plane& p, std::size_t x, std::size_t y, IntraAvailability a, std::array<std::int32_t, N>& top,
           std::array<std::int32_t, N>& left, std::int32_t& corner, bool want_corner) {
    // Missing sides stay 0. The DC modes leave them out of their sums by testing the flags, but
    // the plane modes use these values as they are.
    top.fill(0);
    left.fill(0);
    corner = 128;
    if (has(a, intra_upper)) {
        // The test for y == 0 comes first, because y - 1 would wrap to a huge row number.
        if (y == 0 || !inside(p, x, y - 1, N, 1)) return false;
        for (std::size_t i = 0; i < N; ++i) top[i] = sample_at(p, x + i, y - 1);
    }
    if (has(a, intra_left)) {
        if (x == 0 || !inside(p, x - 1, y, 1, N)) return false;
        for (std::size_t i = 0; i < N; ++i) left[i] = sample_at(p, x - 1, y + i);
    }
    // Only the plane modes use the corner, so other modes do not fail over an upper-left sample
    // they never read.
    if (want_corner && has(a, intra_upper_left)) {
        if (x == 0 || y == 0 || !inside(p, x - 1, y - 1, 1, 1)) return false;
        corner = sample_at(p, x - 1, y - 1);
    }
    return true;
}

std::span<std::uint8_t> block_at(const Plane& p, std::size_t x, std::size_t y) {
    const std::size_t off = y * p.stride + x;
    // The span runs to the end of the plane, not of the block, so callers check inside() for the
    // full block before they write through it.
    return off <= p.samples.size() ? p.samples.subspan(off) : std::span<std::uint8_t>{};
}

}  // namespace

std::optional<IntraRefSamples> gather_intra_refs(const Plane& p, std::size_t x, std::size_t y, std::size_t n,
                                                 IntraAvailability a) {
    if (n != 4 && n != 8) return std::nullopt;
    IntraRefSamples r;
    // Missing neighbours read as 128, mid-grey for 8-bit samples, so the directional modes have
    // defined input whatever the flags say.
    r.top.fill(128);
    r.left.fill(128);
    r.corner = 128;
    if (has(a, intra_upper)) {
        if (y == 0 || !inside(p, x, y - 1, n, 1)) return std::nullopt;
        for (std::size_t i = 0; i < n; ++i) r.top[i] = sample_at(p, x + i, y - 1);
        // The upper-right flag counts only when the upper row is present too; otherwise all of top
        // stays at 128.
        if (has(a, intra_upper_right)) {
            if (!inside(p, x + n, y - 1, n, 1)) return std::nullopt;
            for (std::size_t i = 0; i < n; ++i) r.top[n + i] = sample_at(p, x + n + i, y - 1);
        } else {
            // Repeats the last upper sample: for n = 4, a row of 10 20 30 40 continues as 40 40 40
            // 40.
            for (std::size_t i = 0; i < n; ++i) r.top[n + i] = r.top[n - 1];
        }
    }
    if (has(a, intra_left)) {
        if (x == 0 || !inside(p, x - 1, y, 1, n)) return std::nullopt;
        for (std::size_t i = 0; i < n; ++i) r.left[i] = sample_at(p, x - 1, y + i);
    }
    if (has(a, intra_upper_left)) {
        if (x == 0 || y == 0 || !inside(p, x - 1, y - 1, 1, 1)) return std::nullopt;
        r.corner = sample_at(p, x - 1, y - 1);
    }
    return r;
}

namespace {

// The references of an n x n block in one line, left column bottom to top,
// then the corner, then the upper row and the upper-right run:
// p[-1, y] at n - 1 - y, p[-1, -1] at n, p[x, -1] at n + 1 + x.
struct EdgeLine {
    // Sized for n = 8. With n = 4 only the first 13 entries are set: left at 3..0, corner at 4,
    // top at 5..12.
    std::array<std::uint8_t, 3 * 8 + 1> e;
    std::size_t n;
};

EdgeLine edge_line(const IntraRefSamples& r, std::size_t n) {
    EdgeLine l;
    l.n = n;
    // The left column is stored reversed, so that neighbours in the array are also neighbours
    // along the block's edge and one filter can run round the corner.
    for (std::size_t i = 0; i < n; ++i) l.e[n - 1 - i] = static_cast<std::uint8_t>(r.left[i]);
    l.e[n] = static_cast<std::uint8_t>(r.corner);
    for (std::size_t i = 0; i < 2 * n; ++i) l.e[n + 1 + i] = static_cast<std::uint8_t>(r.top[i]);
    return l;
}

}  // namespace

// The directional modes read the references through two filters of the
// edge line: s3, the three-tap (a + 2b + c + 2) >> 2 centred on each sample,
// and s2, the two-tap (a + b + 1) >> 1 of each sample and the next. Each
// prediction sample is one of them (or a fixed end value), so a mode is an
// index pattern into them, and diagonal modes copy whole rows.
bool predict_intra_nxn(std::uint8_t mode, const IntraRefSamples& r, std::size_t n, IntraAvailability a,
                       std::span<std::uint8_t> dst, std::size_t stride) {
    if (n != 4 && n != 8) return false;
    // dst must reach the end of the last row, and rows must not overlap.
    if ((n - 1) * stride + n > dst.size() || stride < n) return false;
    std::uint8_t* out = dst.data();
    const int N = static_cast<int>(n);
    switch (mode) {
        case 0: {
            std::array<std::uint8_t, 8> row;
            // n is 4 or 8; the bound says so to a compiler that cannot see it through a unity batch.
            for (std::size_t x = 0; x < n && x < row.size(); ++x) row[x] = static_cast<std::uint8_t>(r.top[x]);
            for (std::size_t y = 0; y < n; ++y) std::memcpy(out + y * stride, row.data(), n);
            return true;
        }
        case 1:
            for (std::size_t y = 0; y < n; ++y) std::memset(out + y * stride, r.left[y], n);
            return true;
        case 2: {
            std::int32_t st = 0, sl = 0;
            for (std::size_t i = 0; i < n; ++i) st += r.top[i], sl += r.left[i];
            // lg is log2 of n, so one side divides by n and both sides by 2n. For n = 4 with top
            // all 100 and left all 60, dc is (400 + 240 + 4) >> 3 = 80; with no neighbours it
            // stays 128.
            const int lg = n == 4 ? 2 : 3;
            std::int32_t dc = 128;
            if (has(a, intra_left) && has(a, intra_upper)) dc = (st + sl + N) >> (lg + 1);
            else if (has(a, intra_left)) dc = (sl + N / 2) >> lg;
            else if (has(a, intra_upper)) dc = (st + N / 2) >> lg;
            for (std::size_t y = 0; y < n; ++y) std::memset(out + y * stride, dc, n);
            return true;
        }
        default: break;
    }
    // Modes above 8 are treated as 8, so each value of mode yields a block.
    if (mode > 8) mode = 8;
    const EdgeLine line = edge_line(r, n);
    const std::uint8_t* e = line.e.data();
    // Bounds the filters to the entries edge_line has set, 13 for n = 4 and 25 for n = 8.
    const std::size_t len = 3 * n + 1;
    std::array<std::uint8_t, 3 * 8 + 1> s3{}, s2{};
    h264_kernels::smooth3(e, len, s3.data());
    for (std::size_t k = 0; k + 1 < len; ++k) s2[k] = static_cast<std::uint8_t>((e[k] + e[k + 1] + 1) >> 1);
    // The last upper-right sample has no right neighbour: it counts three times.
    s3[3 * n] = static_cast<std::uint8_t>((e[3 * n - 1] + 3 * e[3 * n] + 2) >> 2);
    switch (mode) {
        case 3:
            // Down-left: sample (x, y) is centred on top[x + y + 1], index n + 2 + x + y. The
            // bottom right sample lands on 3n, the end value set just above.
            for (int y = 0; y < N; ++y) std::memcpy(out + y * stride, &s3[static_cast<std::size_t>(N + 2 + y)], n);
            return true;
        case 4:
            // Down-right: each row starts one entry earlier, so samples with x == y are centred on
            // the corner at index n. The lowest index used is 1.
            for (int y = 0; y < N; ++y) std::memcpy(out + y * stride, &s3[static_cast<std::size_t>(N - y)], n);
            return true;
        case 7:
            for (int y = 0; y < N; ++y) {
                // Two rows share one step along the top: even rows take the two-tap value, odd
                // rows the three-tap one. For y = 3, x = 0 the centre is index n + 3, which is
                // top[2].
                const auto b = static_cast<std::size_t>(y >> 1);
                std::memcpy(out + y * stride, y % 2 ? &s3[n + 2 + b] : &s2[n + 1 + b], n);
            }
            return true;
        default: break;
    }
    auto at = [](const std::array<std::uint8_t, 25>& t, int k) { return t[static_cast<std::size_t>(k)]; };
    for (int y = 0; y < N; ++y) {
        std::uint8_t* o = out + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < N; ++x) {
            std::uint8_t v;
            if (mode == 5) {
                // Vertical-right: z tells which edge the sample projects onto. From 0 up it is the
                // upper row, with even z between two samples and odd z centred on one; below that
                // it falls on the corner or the left column. For x = 0, y = 2, z is -2 and index n
                // - 1 is left[0].
                const int z = 2 * x - y;
                if (z >= 0) v = z % 2 == 0 ? at(s2, N + x - (y >> 1)) : at(s3, N + x - (y >> 1));
                else v = z == -1 ? at(s3, N) : at(s3, N + 1 + 2 * x - y);
            } else if (mode == 6) {
                // The mirror image of mode 5, with x and y exchanged and the index running down
                // the left column. For x = 2, y = 0, z is -2 and index n + 1 is top[0].
                const int z = 2 * y - x;
                if (z >= 0) v = z % 2 == 0 ? at(s2, N - 1 - y + (x >> 1)) : at(s3, N - y + (x >> 1));
                else v = z == -1 ? at(s3, N) : at(s3, N - 1 + x - 2 * y);
            } else {
                // Horizontal-up reads only the left column, downwards, so indices fall as b grows.
                // Past its lowest sample e[0] there is nothing to read: for n = 4, z = 5 weights
                // e[0] three times and larger z repeats it.
                const int z = x + 2 * y, b = y + (x >> 1);
                if (z < 2 * N - 3) v = z % 2 == 0 ? at(s2, N - 2 - b) : at(s3, N - 2 - b);
                else if (z == 2 * N - 3) v = static_cast<std::uint8_t>((e[1] + 3 * e[0] + 2) >> 2);
                else v = e[0];
            }
            o[x] = v;
        }
    }
    return true;
}

bool predict_intra_8x8(const Plane& p, std::size_t x, std::size_t y, std::uint8_t mode, IntraAvailability a) {
    // The neighbours are copied before anything is written, so prediction into the same plane
    // cannot disturb its own input.
    auto g = gather_intra_refs(p, x, y, 8, a);
    if (!g) return false;
    const IntraRefSamples& r = *g;
    // The reference filter is the three-tap along the edge line; only the
    // ends of each run and the corner differ when a neighbour is missing.
    const EdgeLine line = edge_line(r, 8);
    std::array<std::uint8_t, 25> s3{};
    h264_kernels::smooth3(line.e.data(), 25, s3.data());
    // The filtered set starts as a copy, so entries of missing sides keep their 128. All filters
    // read r or the line made from it, never f, so no value is filtered twice.
    IntraRefSamples f = r;
    const bool up = has(a, intra_upper), left = has(a, intra_left), ul = has(a, intra_upper_left);
    if (up) {
        for (std::size_t i = 0; i < 15; ++i) f.top[i] = s3[9 + i];
        // Without a corner the line holds 128 there, which must not leak in. With top 100, 104 the
        // result is (300 + 104 + 2) >> 2 = 101, where the plain three-tap would give 108.
        if (!ul) f.top[0] = (3 * r.top[0] + r.top[1] + 2) >> 2;
        f.top[15] = (r.top[14] + 3 * r.top[15] + 2) >> 2;
    }
    // The corner takes the full three-tap only when both sides exist; with one side it counts
    // three times itself, and with none it stays unfiltered.
    if (ul) {
        if (up && left) f.corner = s3[8];
        else if (up) f.corner = (3 * r.corner + r.top[0] + 2) >> 2;
        else if (left) f.corner = (3 * r.corner + r.left[0] + 2) >> 2;
    }
    if (left) {
        // left[i] sits at 7 - i on the line. The run stops at left[6], because left[7] is the end
        // of the line and has no neighbour below.
        for (std::size_t i = 0; i < 7; ++i) f.left[i] = s3[7 - i];
        if (!ul) f.left[0] = (3 * r.left[0] + r.left[1] + 2) >> 2;
        f.left[7] = (r.left[6] + 3 * r.left[7] + 2) >> 2;
    }
    // Gathering checked only the neighbours, so the block itself must be checked before its span
    // is taken.
    if (!inside(p, x, y, 8, 8)) return false;
    return predict_intra_nxn(mode, f, 8, a, block_at(p, x, y), p.stride);
}

namespace {

// Narrows the row to bytes once and then copies it to each line. n may be at most 16, the size of
// the buffer.
void copy_top(std::uint8_t* out, std::size_t stride, std::size_t n, const std::int32_t* top) {
    std::array<std::uint8_t, 16> row;
    for (std::size_t x = 0; x < n; ++x) row[x] = static_cast<std::uint8_t>(top[x]);
    for (std::size_t y = 0; y < n; ++y) std::memcpy(out + y * stride, row.data(), n);
}

void copy_left(std::uint8_t* out, std::size_t stride, std::size_t n, const std::int32_t* left) {
    for (std::size_t y = 0; y < n; ++y) std::memset(out + y * stride, left[y], n);
}

}  // namespace

bool predict_intra_16x16(const Plane& p, std::size_t x, std::size_t y, std::uint8_t mode, IntraAvailability a) {
    std::array<std::int32_t, 16> top, left;
    std::int32_t corner = 128;
    if (!edges<16>(p, x, y, a, top, left, corner, mode >= 3)) return false;
    if (!inside(p, x, y, 16, 16)) return false;
    std::uint8_t* out = block_at(p, x, y).data();
    switch (mode) {
        case 0: copy_top(out, p.stride, 16, top.data()); return true;
        case 1: copy_left(out, p.stride, 16, left.data()); return true;
        case 2: {
            std::int32_t st = 0, sl = 0;
            for (std::size_t i = 0; i < 16; ++i) st += top[i], sl += left[i];
            std::int32_t dc = 128;
            // Both sides add 32 samples, hence >> 5; one side alone adds 16, hence >> 4.
            if (has(a, intra_upper) && has(a, intra_left)) dc = (st + sl + 16) >> 5;
            else if (has(a, intra_upper)) dc = (st + 8) >> 4;
            else if (has(a, intra_left)) dc = (sl + 8) >> 4;
            for (std::size_t yy = 0; yy < 16; ++yy) std::memset(out + yy * p.stride, dc, 16);
            return true;
        }
        default: {
            // Index -1 stands for the corner on both edges; the last step of the sums below needs
            // it, as 6 - 7 is -1.
            auto T = [&](int i) { return i < 0 ? corner : top[static_cast<std::size_t>(i)]; };
            auto L = [&](int i) { return i < 0 ? corner : left[static_cast<std::size_t>(i)]; };
            std::int32_t h = 0, v = 0;
            for (int i = 0; i < 8; ++i) {
                h += (i + 1) * (T(8 + i) - T(6 - i));
                v += (i + 1) * (L(8 + i) - L(6 - i));
            }
            // b and c are slopes in 1/32 of a sample step. For a top row 10, 12, 14 and so on with
            // corner 8, h is 816 and b is (4080 + 32) >> 6 = 64, a rise of 2 per sample. aa is the
            // mean of the two far end samples at the same scale.
            const std::int32_t b = (5 * h + 32) >> 6, c = (5 * v + 32) >> 6, aa = 16 * (L(15) + T(15));
            h264_kernels::plane_block(aa, b, c, 16, out, p.stride);
            return true;
        }
    }
}

bool predict_intra_chroma(const Plane& p, std::size_t x, std::size_t y, std::uint8_t mode, IntraAvailability a) {
    std::array<std::int32_t, 8> top, left;
    std::int32_t corner = 128;
    // Mode numbers differ from the 16x16 form: here 0 is DC, 1 copies the left column and 2 the
    // upper row. From 3 up both use the plane.
    if (!edges<8>(p, x, y, a, top, left, corner, mode >= 3)) return false;
    if (!inside(p, x, y, 8, 8)) return false;
    std::uint8_t* out = block_at(p, x, y).data();
    const bool up = has(a, intra_upper), lf = has(a, intra_left);
    switch (mode) {
        case 0: {
            const std::int32_t st0 = top[0] + top[1] + top[2] + top[3], st1 = top[4] + top[5] + top[6] + top[7];
            const std::int32_t sl0 = left[0] + left[1] + left[2] + left[3],
                               sl1 = left[4] + left[5] + left[6] + left[7];
            auto both = [&](std::int32_t st, std::int32_t sl) {
                return up && lf ? (st + sl + 4) >> 3 : up ? (st + 2) >> 2 : lf ? (sl + 2) >> 2 : 128;
            };
            // One mean per 4x4 quarter, in the order top left, top right, bottom left, bottom
            // right. The top right prefers the upper row and the bottom left the left column, each
            // falling back to the other side. With top all 80 and left all 40 the means are 60,
            // 80, 40 and 60.
            const std::int32_t q[4] = {both(st0, sl0), up ? (st1 + 2) >> 2 : lf ? (sl0 + 2) >> 2 : 128,
                                       lf ? (sl1 + 2) >> 2 : up ? (st0 + 2) >> 2 : 128, both(st1, sl1)};
            for (std::size_t yy = 0; yy < 8; ++yy) {
                // yy / 4 picks the upper or lower pair of means: rows 0..3 use q[0] and q[1], rows
                // 4..7 use q[2] and q[3].
                std::memset(out + yy * p.stride, q[(yy / 4) * 2], 4);
                std::memset(out + yy * p.stride + 4, q[(yy / 4) * 2 + 1], 4);
            }
            return true;
        }
        case 1: copy_left(out, p.stride, 8, left.data()); return true;
        case 2: copy_top(out, p.stride, 8, top.data()); return true;
        default: {
            auto T = [&](int i) { return i < 0 ? corner : top[static_cast<std::size_t>(i)]; };
            auto L = [&](int i) { return i < 0 ? corner : left[static_cast<std::size_t>(i)]; };
            std::int32_t h = 0, v = 0;
            for (int i = 0; i < 4; ++i) {
                h += (i + 1) * (T(4 + i) - T(2 - i));
                v += (i + 1) * (L(4 + i) - L(2 - i));
            }
            // The factor 34 replaces 5 because only four differences are summed. The ramp 10, 12,
            // 14 with corner 8 gives h = 120, and 34 * 120 = 4080 leads to the same slope of 64 as
            // in the 16x16 form.
            const std::int32_t b = (34 * h + 32) >> 6, c = (34 * v + 32) >> 6, aa = 16 * (L(7) + T(7));
            h264_kernels::plane_block(aa, b, c, 8, out, p.stride);
            return true;
        }
    }
}

}  // namespace wavelark::video::h264
