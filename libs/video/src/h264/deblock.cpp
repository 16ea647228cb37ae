#include <wavelark/video/h264/deblock.hpp>
#include <wavelark/video/h264/tables.hpp>

#include <algorithm>
#include <cstdlib>
#include <span>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define WAVELARK_DEBLOCK_SSE2 1
#endif

namespace wavelark::video::h264 {

PictureDecodeState PictureDecodeState::blank(std::uint64_t width_mbs, std::uint64_t height_mbs) {
    PictureDecodeState s;
    s.width_mbs = width_mbs;
    s.height_mbs = height_mbs;
    s.planes.width = 16 * width_mbs;
    s.planes.chroma_width = 8 * width_mbs;
    s.planes.y.assign(256 * width_mbs * height_mbs, 128);
    s.planes.cb.assign(64 * width_mbs * height_mbs, 128);
    s.planes.cr.assign(64 * width_mbs * height_mbs, 128);
    s.macroblocks.resize(width_mbs * height_mbs);
    s.row_counts.assign(height_mbs, 0);
    return s;
}

namespace {

std::int32_t identity(std::int8_t idx, const std::vector<std::int32_t>& ids) {
    if (idx < 0) return -1;
    return static_cast<std::size_t>(idx) < ids.size() ? ids[static_cast<std::size_t>(idx)] : -2;
}

std::array<MotionEntry, 16> motion_entries(const MacroblockInfo& mb, const SliceEntry& slice) {
    const auto refs = partition_ref_pictures(mb, slice);
    std::array<MotionEntry, 16> e;
    for (std::size_t i = 0; i < 16; ++i) {
        const auto& r = refs[2 * ((i / 8) % 2) + (i / 2) % 2];
        e[i].ref_id_l0 = r.first;
        e[i].ref_id_l1 = r.second;
        e[i].mv_l0 = mb.mv[0][i];
        e[i].mv_l1 = mb.mv[1][i];
        e[i].mv_count = static_cast<std::uint8_t>((r.first != -1) + (r.second != -1));
    }
    return e;
}

bool far(Mv a, Mv b) { return std::abs(a.x - b.x) >= 4 || std::abs(a.y - b.y) >= 4; }

// One edge of one plane: n lines, sample k (-4..3) of line i at
// base + i * line_step + k * across.
struct Edge {
    std::span<std::uint8_t> plane;
    std::int64_t base, line_step, across;
    std::size_t lines;

    bool inside() const {
        for (std::size_t i = 0; i < lines; i += lines - 1) {
            const std::int64_t o = base + static_cast<std::int64_t>(i) * line_step;
            const std::int64_t lo = std::min(o - 4 * across, o + 3 * across);
            const std::int64_t hi = std::max(o - 4 * across, o + 3 * across);
            if (lo < 0 || hi >= static_cast<std::int64_t>(plane.size())) return false;
            if (lines == 1) break;
        }
        return true;
    }
};

int clip3(int lo, int hi, int v) { return std::clamp(v, lo, hi); }

// Line by line: the portable form, and the one the vector form must equal.
[[maybe_unused]] void filter_lines(const Edge& e, const std::array<std::uint8_t, 4>& bs, int index_a, int alpha, int beta,
                                   bool chroma) {
    const bool strong = bs[0] == 4;
    const std::size_t per_segment = e.lines / 4;
    for (std::size_t i = 0; i < e.lines; ++i) {
        const int s = bs[i / per_segment];
        if (s == 0) continue;
        // The line's samples: k = -4..3 at line + k * across (inside() checked the ends).
        std::uint8_t* line = e.plane.data() + e.base + static_cast<std::int64_t>(i) * e.line_step;
        const std::ptrdiff_t across = e.across;
        auto S = [line, across](int k) -> std::uint8_t& { return line[k * across]; };
        const int p0 = S(-1), p1 = S(-2), q0 = S(0), q1 = S(1);
        if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) continue;
        if (chroma) {
            if (strong) {
                S(-1) = static_cast<std::uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
                S(0) = static_cast<std::uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
            } else {
                const int tc = tables::deblock_tc0[index_a][s - 1] + 1;
                const int delta = clip3(-tc, tc, (((q0 - p0) << 2) + (p1 - q1) + 4) >> 3);
                S(-1) = static_cast<std::uint8_t>(clip3(0, 255, p0 + delta));
                S(0) = static_cast<std::uint8_t>(clip3(0, 255, q0 - delta));
            }
            continue;
        }
        const int p2 = S(-3), q2 = S(2);
        const int ap = std::abs(p2 - p0), aq = std::abs(q2 - q0);
        if (strong) {
            const int p3 = S(-4), q3 = S(3);
            const bool small = std::abs(p0 - q0) < (alpha >> 2) + 2;
            if (ap < beta && small) {
                S(-1) = static_cast<std::uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
                S(-2) = static_cast<std::uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
                S(-3) = static_cast<std::uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
            } else {
                S(-1) = static_cast<std::uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
            }
            if (aq < beta && small) {
                S(0) = static_cast<std::uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
                S(1) = static_cast<std::uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
                S(2) = static_cast<std::uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
            } else {
                S(0) = static_cast<std::uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
            }
            continue;
        }
        const int tc0 = tables::deblock_tc0[index_a][s - 1];
        const int tc = tc0 + (ap < beta) + (aq < beta);
        const int delta = clip3(-tc, tc, (((q0 - p0) << 2) + (p1 - q1) + 4) >> 3);
        S(-1) = static_cast<std::uint8_t>(clip3(0, 255, p0 + delta));
        S(0) = static_cast<std::uint8_t>(clip3(0, 255, q0 - delta));
        if (ap < beta) S(-2) = static_cast<std::uint8_t>(p1 + clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - (p1 << 1)) >> 1));
        if (aq < beta) S(1) = static_cast<std::uint8_t>(q1 + clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - (q1 << 1)) >> 1));
    }
}


#ifdef WAVELARK_DEBLOCK_SSE2
// Eight lines at once, one 16-bit lane per line: rows p3 p2 p1 p0 q0 q1 q2 q3.
// Every formula is the line form's, computed for all lanes and kept where the
// line form would have written, so the results are the same.
struct Rows {
    __m128i r[8];
};

inline __m128i absdiff(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a)); }
inline __m128i pick(__m128i m, __m128i a, __m128i b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
inline __m128i widen(const std::uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}
inline void narrow(std::uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v)); }

struct LaneParams {
    __m128i alpha, beta, tc0, on;
};

void filter_rows(Rows& x, const LaneParams& lp, bool strong, bool chroma) {
    const __m128i p3 = x.r[0], p2 = x.r[1], p1 = x.r[2], p0 = x.r[3], q0 = x.r[4], q1 = x.r[5], q2 = x.r[6], q3 = x.r[7];
    const __m128i two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);
    __m128i m = _mm_and_si128(lp.on, _mm_cmpgt_epi16(lp.alpha, absdiff(p0, q0)));
    m = _mm_and_si128(m, _mm_cmpgt_epi16(lp.beta, absdiff(p1, p0)));
    m = _mm_and_si128(m, _mm_cmpgt_epi16(lp.beta, absdiff(q1, q0)));
    if (_mm_movemask_epi8(m) == 0) return;
    // (2a + b + c + 2) >> 2, the weak strong-edge form of p0 and q0.
    auto weak = [&](__m128i a, __m128i b, __m128i c) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(a, 1), b), _mm_add_epi16(c, two)), 2);
    };
    const __m128i delta0 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1)), four), 3);
    if (chroma) {
        if (strong) {
            x.r[3] = pick(m, weak(p1, p0, q1), p0);
            x.r[4] = pick(m, weak(q1, q0, p1), q0);
        } else {
            const __m128i tc = _mm_add_epi16(lp.tc0, _mm_set1_epi16(1));
            const __m128i d = _mm_max_epi16(_mm_sub_epi16(_mm_setzero_si128(), tc), _mm_min_epi16(tc, delta0));
            x.r[3] = pick(m, _mm_add_epi16(p0, d), p0);
            x.r[4] = pick(m, _mm_sub_epi16(q0, d), q0);
        }
        return;
    }
    const __m128i ap = _mm_cmpgt_epi16(lp.beta, absdiff(p2, p0)), aq = _mm_cmpgt_epi16(lp.beta, absdiff(q2, q0));
    if (strong) {
        const __m128i small = _mm_cmpgt_epi16(_mm_add_epi16(_mm_srli_epi16(lp.alpha, 2), two), absdiff(p0, q0));
        const __m128i pq = _mm_add_epi16(p0, q0);
        auto side = [&](__m128i a0, __m128i a1, __m128i a2, __m128i a3, __m128i b1, __m128i near, int at) {
            const __m128i full = _mm_and_si128(m, _mm_and_si128(near, small));
            // (a2 + 2a1 + 2(a0 + b0) + b1 + 4) >> 3, (a2 + a1 + a0 + b0 + 2) >> 2, (2a3 + 3a2 + a1 + a0 + b0 + 4) >> 3
            const __m128i s0 = _mm_srli_epi16(
                _mm_add_epi16(_mm_add_epi16(a2, _mm_slli_epi16(_mm_add_epi16(a1, pq), 1)), _mm_add_epi16(b1, four)), 3);
            const __m128i s1 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a2, a1), _mm_add_epi16(pq, two)), 2);
            const __m128i s2 = _mm_srli_epi16(
                _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(a3, 1), _mm_add_epi16(_mm_slli_epi16(a2, 1), a2)),
                              _mm_add_epi16(_mm_add_epi16(a1, pq), four)),
                3);
            const int dir = at < 4 ? -1 : 1;
            x.r[at] = pick(full, s0, pick(m, weak(a1, a0, b1), a0));
            x.r[at + dir] = pick(full, s1, a1);
            x.r[at + 2 * dir] = pick(full, s2, a2);
        };
        side(p0, p1, p2, p3, q1, ap, 3);
        side(q0, q1, q2, q3, p1, aq, 4);
        return;
    }
    // ap and aq are -1 where set, so subtracting them adds one.
    const __m128i tc = _mm_sub_epi16(_mm_sub_epi16(lp.tc0, ap), aq);
    const __m128i d = _mm_max_epi16(_mm_sub_epi16(_mm_setzero_si128(), tc), _mm_min_epi16(tc, delta0));
    const __m128i avg = _mm_avg_epu16(p0, q0);
    const __m128i ntc0 = _mm_sub_epi16(_mm_setzero_si128(), lp.tc0);
    auto outer = [&](__m128i a1, __m128i a2) {
        const __m128i t = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(a2, avg), _mm_slli_epi16(a1, 1)), 1);
        return _mm_add_epi16(a1, _mm_max_epi16(ntc0, _mm_min_epi16(lp.tc0, t)));
    };
    x.r[3] = pick(m, _mm_add_epi16(p0, d), p0);
    x.r[4] = pick(m, _mm_sub_epi16(q0, d), q0);
    x.r[2] = pick(_mm_and_si128(m, ap), outer(p1, p2), p1);
    x.r[5] = pick(_mm_and_si128(m, aq), outer(q1, q2), q1);
}

// Lines whose samples lie along a row of the plane: eight lines of eight
// samples, turned so each row of `x` holds one sample position of every line.
void load_across(const std::uint8_t* first, std::ptrdiff_t line_step, Rows& x) {
    __m128i a[8];
    for (int i = 0; i < 8; ++i) a[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(first + i * line_step));
    const __m128i t0 = _mm_unpacklo_epi8(a[0], a[1]), t1 = _mm_unpacklo_epi8(a[2], a[3]);
    const __m128i t2 = _mm_unpacklo_epi8(a[4], a[5]), t3 = _mm_unpacklo_epi8(a[6], a[7]);
    const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
    const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
    const __m128i v[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2), _mm_unpacklo_epi32(u1, u3),
                          _mm_unpackhi_epi32(u1, u3)};
    const __m128i z = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
        x.r[2 * k] = _mm_unpacklo_epi8(v[k], z);
        x.r[2 * k + 1] = _mm_unpackhi_epi8(v[k], z);
    }
}

void store_across(std::uint8_t* first, std::ptrdiff_t line_step, const Rows& x) {
    __m128i t[4];
    for (int k = 0; k < 4; ++k) {
        const __m128i w = _mm_packus_epi16(x.r[2 * k], x.r[2 * k + 1]);
        t[k] = _mm_unpacklo_epi8(w, _mm_srli_si128(w, 8));
    }
    const __m128i u0 = _mm_unpacklo_epi16(t[0], t[1]), u1 = _mm_unpackhi_epi16(t[0], t[1]);
    const __m128i u2 = _mm_unpacklo_epi16(t[2], t[3]), u3 = _mm_unpackhi_epi16(t[2], t[3]);
    const __m128i v[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2), _mm_unpacklo_epi32(u1, u3),
                          _mm_unpackhi_epi32(u1, u3)};
    for (int k = 0; k < 4; ++k) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(first + 2 * k * line_step), v[k]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(first + (2 * k + 1) * line_step), _mm_srli_si128(v[k], 8));
    }
}

// Eight lines starting at line `from`, with their lanes' tc0 and on/off.
void filter_eight(const Edge& e, std::size_t from, const LaneParams& lp, bool strong, bool chroma) {
    std::uint8_t* first = e.plane.data() + e.base + static_cast<std::int64_t>(from) * e.line_step;
    Rows x;
    if (e.across == 1) {
        load_across(first - 4, e.line_step, x);
        filter_rows(x, lp, strong, chroma);
        store_across(first - 4, e.line_step, x);
        return;
    }
    // Lines run along the plane's rows: each sample position is one load.
    for (int k = 0; k < 8; ++k) x.r[k] = widen(first + (k - 4) * e.across);
    filter_rows(x, lp, strong, chroma);
    const int lo = chroma ? 2 : 1, hi = chroma ? 6 : 7;
    for (int k = lo; k < hi; ++k) narrow(first + (k - 4) * e.across, x.r[k]);
}
#endif

void filter_edge(const Edge& e, const std::array<std::uint8_t, 4>& bs, int qpav, int off_a, int off_b, bool chroma) {
    if ((bs[0] | bs[1] | bs[2] | bs[3]) == 0) return;
    if (qpav + off_a < 16 || qpav + off_b < 16) return;
    if (!e.inside()) return;
    const int index_a = clip3(0, 51, qpav + off_a), index_b = clip3(0, 51, qpav + off_b);
    const int alpha = tables::deblock_alpha[index_a], beta = tables::deblock_beta[index_b];
#ifdef WAVELARK_DEBLOCK_SSE2
    std::array<std::int16_t, 4> tc0{}, on{};
    for (std::size_t k = 0; k < 4; ++k) {
        on[k] = static_cast<std::int16_t>(bs[k] == 0 ? 0 : -1);
        tc0[k] = static_cast<std::int16_t>(bs[k] == 0 || bs[k] == 4 ? 0 : tables::deblock_tc0[index_a][bs[k] - 1]);
    }
    const __m128i alpha_v = _mm_set1_epi16(static_cast<std::int16_t>(alpha));
    const __m128i beta_v = _mm_set1_epi16(static_cast<std::int16_t>(beta));
    const bool strong = bs[0] == 4;
    if (chroma) {
        // Eight lines, two per strength.
        const LaneParams lp{alpha_v, beta_v, _mm_setr_epi16(tc0[0], tc0[0], tc0[1], tc0[1], tc0[2], tc0[2], tc0[3], tc0[3]),
                            _mm_setr_epi16(on[0], on[0], on[1], on[1], on[2], on[2], on[3], on[3])};
        filter_eight(e, 0, lp, strong, true);
        return;
    }
    // Sixteen lines, four per strength, in two groups of eight.
    for (std::size_t g = 0; g < 2; ++g) {
        const std::size_t a = 2 * g, b = 2 * g + 1;
        if ((bs[a] | bs[b]) == 0) continue;
        const LaneParams lp{alpha_v, beta_v,
                            _mm_setr_epi16(tc0[a], tc0[a], tc0[a], tc0[a], tc0[b], tc0[b], tc0[b], tc0[b]),
                            _mm_setr_epi16(on[a], on[a], on[a], on[a], on[b], on[b], on[b], on[b])};
        filter_eight(e, 8 * g, lp, strong, false);
    }
#else
    filter_lines(e, bs, index_a, alpha, beta, chroma);
#endif
}

}  // namespace

std::array<std::pair<std::int32_t, std::int32_t>, 4> partition_ref_pictures(const MacroblockInfo& mb,
                                                                           const SliceEntry& slice) {
    std::array<std::pair<std::int32_t, std::int32_t>, 4> r;
    for (std::size_t p = 0; p < 4; ++p)
        r[p] = {identity(mb.ref_idx[0][p], slice.ref_ids_l0), identity(mb.ref_idx[1][p], slice.ref_ids_l1)};
    return r;
}

bool motion_differs(const MotionEntry& p, const MotionEntry& q) {
    if (p.ref_id_l0 == q.ref_id_l0 && p.ref_id_l1 == q.ref_id_l1 && p.mv_l0 == q.mv_l0 && p.mv_l1 == q.mv_l1)
        return false;
    if (p.mv_count != q.mv_count) return true;
    if (p.mv_count == 0) return false;
    if (p.mv_count == 1) {
        const bool p0 = p.ref_id_l0 != -1, q0 = q.ref_id_l0 != -1;
        if ((p0 ? p.ref_id_l0 : p.ref_id_l1) != (q0 ? q.ref_id_l0 : q.ref_id_l1)) return true;
        return far(p0 ? p.mv_l0 : p.mv_l1, q0 ? q.mv_l0 : q.mv_l1);
    }
    if (p.ref_id_l0 == q.ref_id_l0) {
        if (q.ref_id_l1 != p.ref_id_l1) return true;
        if (p.ref_id_l0 != p.ref_id_l1) return far(p.mv_l0, q.mv_l0) || far(p.mv_l1, q.mv_l1);
        const bool straight = !far(p.mv_l0, q.mv_l0) && !far(p.mv_l1, q.mv_l1);
        const bool crossed = !far(p.mv_l0, q.mv_l1) && !far(p.mv_l1, q.mv_l0);
        return !(straight || crossed);
    }
    if (p.ref_id_l0 != q.ref_id_l1 || p.ref_id_l1 != q.ref_id_l0) return true;
    return far(p.mv_l0, q.mv_l1) || far(p.mv_l1, q.mv_l0);
}

std::expected<void, DeblockFault> deblock_macroblock(PictureDecodeState& pic, std::uint64_t mb_addr,
                                                     std::uint64_t width_in_mbs) {
    if (width_in_mbs == 0) return std::unexpected(DeblockFault::Width);
    if (mb_addr >= pic.macroblocks.size()) return std::unexpected(DeblockFault::MacroblockAddress);
    const MacroblockInfo& cur = pic.macroblocks[mb_addr];
    if (cur.slice_num == slice_not_decoded) return {};
    if (cur.slice_num >= pic.slices.size()) return std::unexpected(DeblockFault::SliceNumber);
    const SliceEntry& slice = pic.slices[cur.slice_num];
    if (slice.disable_deblocking_filter_idc == 1) return {};
    const std::uint64_t mbx = mb_addr % width_in_mbs, mby = mb_addr / width_in_mbs;
    auto edge_neighbour = [&](bool exists, std::uint64_t addr) -> const MacroblockInfo* {
        if (!exists) return nullptr;
        const MacroblockInfo& n = pic.macroblocks[addr];
        if (n.slice_num == slice_not_decoded) return nullptr;
        if (slice.disable_deblocking_filter_idc == 2 && n.slice_num != cur.slice_num) return nullptr;
        return &n;
    };
    const MacroblockInfo* left = edge_neighbour(mbx > 0, mb_addr - 1);
    const MacroblockInfo* top = edge_neighbour(mb_addr >= width_in_mbs, mb_addr - width_in_mbs);

    std::array<std::array<std::uint8_t, 4>, 4> bs_v{}, bs_h{};
    const bool t8 = cur.transform_8x8 != 0;
    if (is_intra(cur.kind)) {
        if (left) bs_v[0].fill(4);
        if (top) bs_h[0].fill(4);
        for (std::size_t e = 1; e < 4; ++e)
            if (!t8 || e == 2) bs_v[e].fill(3), bs_h[e].fill(3);
    } else {
        const auto me = motion_entries(cur, slice);
        bool uniform = true;
        for (std::size_t k = 1; k < 4; ++k)
            uniform = uniform && cur.ref_idx[0][k] == cur.ref_idx[0][0] && cur.ref_idx[1][k] == cur.ref_idx[1][0];
        for (std::size_t i = 1; i < 16; ++i)
            uniform = uniform && cur.mv[0][i] == cur.mv[0][0] && cur.mv[1][i] == cur.mv[1][0];
        auto coded = [](const MacroblockInfo& m, std::size_t blk) { return (m.coded_4x4 >> blk) & 1; };
        auto strength = [&](const MacroblockInfo& pm, const MotionEntry& pe, std::size_t pb, std::size_t qb) {
            if (coded(pm, pb) || coded(cur, qb)) return std::uint8_t{2};
            return static_cast<std::uint8_t>(motion_differs(pe, me[qb]) ? 1 : 0);
        };
        for (int dir = 0; dir < 2; ++dir) {
            const MacroblockInfo* n = dir == 0 ? left : top;
            auto& bs = dir == 0 ? bs_v : bs_h;
            if (n) {
                if (is_intra(n->kind)) {
                    bs[0].fill(4);
                } else {
                    if (n->slice_num >= pic.slices.size()) return std::unexpected(DeblockFault::SliceNumber);
                    const auto ne = motion_entries(*n, pic.slices[n->slice_num]);
                    for (std::size_t k = 0; k < 4; ++k) {
                        const std::size_t pb = dir == 0 ? 4 * k + 3 : 12 + k, qb = dir == 0 ? 4 * k : k;
                        bs[0][k] = strength(*n, ne[pb], pb, qb);
                    }
                }
            }
            if (uniform && cur.coded_4x4 == 0) continue;
            for (std::size_t e = 1; e < 4; ++e) {
                if (t8 && e != 2) continue;
                for (std::size_t k = 0; k < 4; ++k) {
                    const std::size_t pb = dir == 0 ? 4 * k + e - 1 : 4 * (e - 1) + k;
                    const std::size_t qb = dir == 0 ? 4 * k + e : 4 * e + k;
                    bs[e][k] = strength(cur, me[pb], pb, qb);
                }
            }
        }
    }

    auto qp_of = [](const MacroblockInfo& m) { return m.kind == MbKind::IPcm ? 0 : static_cast<int>(m.qp); };
    const int off_a = slice.filter_offset_a, off_b = slice.filter_offset_b;
    const auto lw = static_cast<std::int64_t>(pic.planes.width), cw = static_cast<std::int64_t>(pic.planes.chroma_width);
    const auto x0 = static_cast<std::int64_t>(16 * mbx), y0 = static_cast<std::int64_t>(16 * mby);
    for (int dir = 0; dir < 2; ++dir) {
        const MacroblockInfo* n = dir == 0 ? left : top;
        const auto& bs = dir == 0 ? bs_v : bs_h;
        for (std::size_t e = 0; e < 4; ++e) {
            const int qpp = e == 0 ? (n ? qp_of(*n) : 0) : qp_of(cur);
            const int qpav = (qpp + qp_of(cur) + 1) >> 1;
            const auto off = static_cast<std::int64_t>(4 * e);
            const Edge edge = dir == 0 ? Edge{pic.planes.y, y0 * lw + x0 + off, lw, 1, 16}
                                       : Edge{pic.planes.y, (y0 + off) * lw + x0, 1, lw, 16};
            filter_edge(edge, bs[e], qpav, off_a, off_b, false);
        }
    }
    const auto cx0 = static_cast<std::int64_t>(8 * mbx), cy0 = static_cast<std::int64_t>(8 * mby);
    for (int plane = 0; plane < 2; ++plane) {
        auto& samples = plane == 0 ? pic.planes.cb : pic.planes.cr;
        auto cqp = [&](const MacroblockInfo& m) { return static_cast<int>(plane == 0 ? m.qp_cb : m.qp_cr); };
        for (int dir = 0; dir < 2; ++dir) {
            const MacroblockInfo* n = dir == 0 ? left : top;
            const auto& bs = dir == 0 ? bs_v : bs_h;
            for (std::size_t c = 0; c < 2; ++c) {
                const int qpp = c == 0 ? (n ? cqp(*n) : 0) : cqp(cur);
                const int qpav = (qpp + cqp(cur) + 1) >> 1;
                const auto off = static_cast<std::int64_t>(4 * c);
                const Edge edge = dir == 0 ? Edge{samples, cy0 * cw + cx0 + off, cw, 1, 8}
                                           : Edge{samples, (cy0 + off) * cw + cx0, 1, cw, 8};
                filter_edge(edge, bs[2 * c], qpav, off_a, off_b, true);
            }
        }
    }
    return {};
}

}  // namespace wavelark::video::h264
