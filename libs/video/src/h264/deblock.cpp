#include <wavelark/video/h264/deblock.hpp>
#include <wavelark/video/h264/tables.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "h264/deblock_kernels.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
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

using PartitionRefs = std::array<std::pair<std::int32_t, std::int32_t>, 4>;

// Both lists' four indices as one word: the arrays' own comparison calls
// memcmp per list.
bool same_indices(const MacroblockInfo& a, const MacroblockInfo& b) {
    std::uint64_t x, y;
    static_assert(sizeof a.ref_idx == sizeof x);
    std::memcpy(&x, a.ref_idx.data(), sizeof x);
    std::memcpy(&y, b.ref_idx.data(), sizeof y);
    return x == y;
}

// The motion of 4x4 block i, given its macroblock's partition references.
MotionEntry motion_entry(const MacroblockInfo& mb, const PartitionRefs& refs, std::size_t i) {
    const auto& r = refs[2 * ((i / 8) % 2) + (i / 2) % 2];
    MotionEntry e;
    e.ref_id_l0 = r.first;
    e.ref_id_l1 = r.second;
    e.mv_l0 = mb.mv[0][i];
    e.mv_l1 = mb.mv[1][i];
    e.mv_count = static_cast<std::uint8_t>((r.first != -1) + (r.second != -1));
    return e;
}

// Whether all sixteen blocks share one motion vector per list: each list
// equal to itself shifted by one block.
bool uniform_vectors(const MacroblockInfo& mb) {
#if defined(__SSE2__)
    // Straight from the record: copied out first, the compiler makes the
    // copy a slow string move.
    const auto* v = reinterpret_cast<const __m128i*>(mb.mv.data());
    __m128i differ = _mm_setzero_si128();
    for (std::size_t l = 0; l < 2; ++l) {
        const __m128i first = _mm_shuffle_epi32(_mm_loadu_si128(v + 4 * l), 0);
        for (std::size_t j = 0; j < 4; ++j) differ = _mm_or_si128(differ, _mm_xor_si128(_mm_loadu_si128(v + 4 * l + j), first));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) == 0xFFFF;
#else
    // As words, so the compiler compares them a vector at a time.
    std::array<std::uint32_t, 32> w;
    std::memcpy(w.data(), mb.mv.data(), sizeof w);
    std::uint32_t differ = 0;
    for (std::size_t i = 0; i < 16; ++i) differ |= (w[i] ^ w[0]) | (w[16 + i] ^ w[16]);
    return differ == 0;
#endif
}

// A component differs by 4 or more quarter samples: d + 3 outside 0 .. 6.
bool far(Mv a, Mv b) {
    return static_cast<unsigned>(a.x - b.x + 3) > 6u || static_cast<unsigned>(a.y - b.y + 3) > 6u;
}

// Bit k: line k of a macroblock's left edge (in `left`) or top edge (`up`)
// where the neighbour's vector of a list in use is far from the
// macroblock's one vector of that list (all its blocks share it).
struct EdgeLines {
    std::uint32_t left, up;
};
[[gnu::always_inline]] inline EdgeLines far_from_one(const MacroblockInfo& cur, const MacroblockInfo& left, const MacroblockInfo& up, bool use0,
                       bool use1) {
#if defined(__SSE2__)
    // Both lists and both edges in four vectors: a line's x and y in one
    // 32-bit lane, the differences saturated so a large one stays far.
    const auto word = [](const Mv& v) {
        std::int32_t w;
        std::memcpy(&w, &v, 4);
        return w;
    };
    const __m128i three = _mm_set1_epi16(3), minus_three = _mm_set1_epi16(-3);
    __m128i far_left = _mm_setzero_si128(), far_up = far_left;
    for (std::size_t l = 0; l < 2; ++l) {
        if (!(l == 0 ? use0 : use1)) continue;
        const __m128i one = _mm_set1_epi32(word(cur.mv[l][0]));
        const auto far = [&](__m128i a) {
            const __m128i d = _mm_subs_epi16(a, one);
            return _mm_or_si128(_mm_cmpgt_epi16(d, three), _mm_cmplt_epi16(d, minus_three));
        };
        far_left = _mm_or_si128(far_left, far(_mm_setr_epi32(word(left.mv[l][3]), word(left.mv[l][7]), word(left.mv[l][11]),
                                                             word(left.mv[l][15]))));
        far_up = _mm_or_si128(far_up, far(_mm_loadu_si128(reinterpret_cast<const __m128i*>(up.mv[l].data() + 12))));
    }
    // Lane k's sign bits (bytes 4k .. 4k + 3) to bit k.
    const auto lines = [](__m128i m) {
        auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(m));
        bits = (bits | bits >> 2) & 0x1111u;
        bits = (bits | bits >> 3) & 0x0303u;
        return (bits | bits >> 6) & 0xFu;
    };
    return {lines(far_left), lines(far_up)};
#else
    EdgeLines out{0, 0};
    for (std::size_t l = 0; l < 2; ++l) {
        if (!(l == 0 ? use0 : use1)) continue;
        for (std::size_t k = 0; k < 4; ++k) {
            out.left |= std::uint32_t{far(left.mv[l][4 * k + 3], cur.mv[l][0])} << k;
            out.up |= std::uint32_t{far(up.mv[l][12 + k], cur.mv[l][0])} << k;
        }
    }
    return out;
#endif
}

// The four lines of an edge out of a mask over the sixteen blocks (raster):
// column e's blocks e, e + 4, e + 8, e + 12 (a vertical edge), or row e's.
std::uint32_t column_lines(std::uint32_t blocks, std::size_t e) {
    std::uint32_t x = (blocks >> e) & 0x1111u;
    x = (x | (x >> 3)) & 0x0303u;
    return (x | (x >> 6)) & 0xFu;
}
std::uint32_t row_lines(std::uint32_t blocks, std::size_t e) { return (blocks >> (4 * e)) & 0xFu; }

// Whether the four partitions name one pair of references, and the pair is
// two different pictures or one (where the lists cannot be swapped).
bool shared_references(const PartitionRefs& r) {
    return r[1] == r[0] && r[2] == r[0] && r[3] == r[0] && r[0].first != r[0].second;
}

// An edge's four strengths, byte k for lines 4k .. 4k + 3 (chroma 2k ..
// 2k + 1): made and read as one word, so reading them back never waits on
// four separate byte stores.
using EdgeStrengths = std::uint32_t;
constexpr EdgeStrengths all_strengths(std::uint8_t s) { return 0x01010101u * s; }
std::uint8_t strength_at(EdgeStrengths bs, std::size_t k) { return static_cast<std::uint8_t>(bs >> (8 * k)); }

// Line masks (bit k: line k) spread to a byte a line.
constexpr std::array<EdgeStrengths, 16> line_bytes = [] {
    std::array<EdgeStrengths, 16> t{};
    for (std::uint32_t m = 0; m < 16; ++m)
        for (std::uint32_t k = 0; k < 4; ++k)
            if ((m >> k) & 1) t[m] |= EdgeStrengths{1} << (8 * k);
    return t;
}();
// The strengths of an edge from the lines with coefficients on either side
// (bS 2) and those whose motion differs (bS 1 where no coefficient decides).
EdgeStrengths edge_strengths(std::uint32_t coded, std::uint32_t moved) {
    return 2 * line_bytes[coded & 15] | line_bytes[moved & ~coded & 15];
}

// A macroblock without coefficients and of one motion (one pair of reference
// indices and one vector per list, naming two different pictures or one)
// whose inter neighbours share its indices: the bulk of a picture's still or
// evenly moving parts. Its inner edges are all bS 0, and its first ones
// differ only by the neighbours' coefficients and vectors. False where the
// general derivation is needed.
bool one_motion_strengths(const MacroblockInfo& cur, const SliceEntry& slice, const MacroblockInfo* left,
                          const MacroblockInfo* top, EdgeStrengths& left_bs, EdgeStrengths& top_bs) {
    if (cur.coded_4x4 != 0) return false;
    std::uint32_t l0 = 0, l1 = 0;
    std::memcpy(&l0, cur.ref_idx[0].data(), 4);
    std::memcpy(&l1, cur.ref_idx[1].data(), 4);
    if (l0 != 0x01010101u * static_cast<std::uint8_t>(cur.ref_idx[0][0]) ||
        l1 != 0x01010101u * static_cast<std::uint8_t>(cur.ref_idx[1][0]))
        return false;
    const auto plain = [&](const MacroblockInfo* n) {
        return !n || is_intra(n->kind) || (n->slice_num == cur.slice_num && same_indices(*n, cur));
    };
    if (!plain(left) || !plain(top)) return false;
    const std::int32_t id0 = identity(cur.ref_idx[0][0], slice.ref_ids_l0), id1 = identity(cur.ref_idx[1][0], slice.ref_ids_l1);
    if (id0 == id1 || !uniform_vectors(cur)) return false;
    const EdgeLines far = far_from_one(cur, left ? *left : cur, top ? *top : cur, id0 != -1, id1 != -1);
    if (left) left_bs = is_intra(left->kind) ? all_strengths(4) : edge_strengths(column_lines(left->coded_4x4, 3), far.left);
    if (top) top_bs = is_intra(top->kind) ? all_strengths(4) : edge_strengths(row_lines(top->coded_4x4, 3), far.up);
    return true;
}

// What an edge's average quantiser and the slice's offsets give: alpha,
// beta and the tc0 row, with tc0 spread over bytes where vectors take them.
// Closed where alpha or beta is 0, so no line can change.
struct EdgeLimits {
    bool open = false;
    std::int16_t alpha = 0, beta = 0;
    std::array<std::uint8_t, 3> tc0{};
#if defined(__SSE2__)
    __m128i tc0_bytes[3]{};
#endif
};

EdgeLimits limits_of(int qpav, int off_a, int off_b) {
    EdgeLimits l;
    if (qpav + off_a < 16 || qpav + off_b < 16) return l;
    const int index_a = std::clamp(qpav + off_a, 0, 51), index_b = std::clamp(qpav + off_b, 0, 51);
    l.open = true;
    l.alpha = static_cast<std::int16_t>(tables::deblock_alpha[index_a]);
    l.beta = static_cast<std::int16_t>(tables::deblock_beta[index_b]);
    l.tc0 = tables::deblock_tc0[index_a];
#if defined(__SSE2__)
    for (std::size_t k = 0; k < 3; ++k) l.tc0_bytes[k] = _mm_set1_epi8(static_cast<char>(l.tc0[k]));
#endif
    return l;
}

// The filter parameters of one edge, or false where no line of it can change
// (every bS 0, or the limits closed). A chroma edge repeats its eight lines'
// values for the eight after them (Cr's, where Cb and Cr go as one).
bool edge_params(EdgeStrengths bs, const EdgeLimits& lim, bool chroma, h264_kernels::DeblockEdge& e) {
    if (bs == 0 || !lim.open) return false;
    e.alpha = lim.alpha;
    e.beta = lim.beta;
    e.strong = strength_at(bs, 0) == 4;
#if defined(__SSE2__)
    // A byte a line from the four strengths (four luma lines a strength, or
    // two chroma), then tc0 by bS (none for 0 and 4) and whether a line
    // filters at all, widened to the kernel's 16-bit lanes.
    __m128i b = _mm_cvtsi32_si128(static_cast<int>(bs));
    b = _mm_unpacklo_epi8(b, b);
    b = chroma ? _mm_unpacklo_epi64(b, b) : _mm_unpacklo_epi16(b, b);
    const __m128i tc0 = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8(1)), lim.tc0_bytes[0]),
                                                  _mm_and_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8(2)), lim.tc0_bytes[1])),
                                     _mm_and_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8(3)), lim.tc0_bytes[2]));
    const __m128i zero = _mm_setzero_si128();
    const __m128i on = _mm_xor_si128(_mm_cmpeq_epi8(b, zero), _mm_set1_epi8(-1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(e.tc0.data()), _mm_unpacklo_epi8(tc0, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(e.tc0.data() + 8), _mm_unpackhi_epi8(tc0, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(e.on.data()), _mm_unpacklo_epi8(on, on));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(e.on.data() + 8), _mm_unpackhi_epi8(on, on));
#else
    // tc0 by bS (none for 0 and 4), and whether a line filters at all, each
    // repeated over the four luma lines (or two chroma) a strength covers.
    constexpr std::uint64_t spread = 0x0001000100010001;
    const std::array<std::uint64_t, 5> tc0_of{0, lim.tc0[0] * spread, lim.tc0[1] * spread, lim.tc0[2] * spread, 0};
    for (std::size_t k = 0; k < 4; ++k) {
        const std::uint8_t s = std::min<std::uint8_t>(strength_at(bs, k), 4);
        const std::uint64_t on = s == 0 ? 0 : ~std::uint64_t{0};
        const std::uint64_t tc0 = tc0_of[s];
        if (chroma) {
            const auto on2 = static_cast<std::uint32_t>(on), tc2 = static_cast<std::uint32_t>(tc0);
            for (std::size_t half = 0; half < 16; half += 8) {
                std::memcpy(e.on.data() + half + 2 * k, &on2, 4);
                std::memcpy(e.tc0.data() + half + 2 * k, &tc2, 4);
            }
        } else {
            std::memcpy(e.on.data() + 4 * k, &on, 8);
            std::memcpy(e.tc0.data() + 4 * k, &tc0, 8);
        }
    }
#endif
    return true;
}

// Limits by average quantiser, the last one kept: a macroblock's inner edges
// share theirs, and mostly its neighbours' quantiser is its own.
class LimitsCache {
public:
    LimitsCache(int off_a, int off_b) : off_a_(off_a), off_b_(off_b) {}
    const EdgeLimits& at(int qpav) {
        if (qpav != qpav_) {
            limits_ = limits_of(qpav, off_a_, off_b_);
            qpav_ = qpav;
        }
        return limits_;
    }

private:
    int off_a_, off_b_;
    int qpav_ = -1;
    EdgeLimits limits_;
};

}  // namespace

std::array<std::pair<std::int32_t, std::int32_t>, 4> partition_ref_pictures(const MacroblockInfo& mb,
                                                                           const SliceEntry& slice) {
    std::array<std::pair<std::int32_t, std::int32_t>, 4> r;
    // Mostly the four partitions share their indices: one lookup per list.
    std::uint32_t l0 = 0, l1 = 0;
    std::memcpy(&l0, mb.ref_idx[0].data(), 4);
    std::memcpy(&l1, mb.ref_idx[1].data(), 4);
    if (l0 == 0x01010101u * static_cast<std::uint8_t>(mb.ref_idx[0][0]) &&
        l1 == 0x01010101u * static_cast<std::uint8_t>(mb.ref_idx[1][0])) {
        r.fill({identity(mb.ref_idx[0][0], slice.ref_ids_l0), identity(mb.ref_idx[1][0], slice.ref_ids_l1)});
        return r;
    }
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

namespace {

#if defined(__GNUC__)
#define DEBLOCK_STEP [[gnu::always_inline]] inline
#else
#define DEBLOCK_STEP inline
#endif

// The strengths of a macroblock's edges: vertical ones left to right,
// horizontal ones top down, edge 0 the one with the neighbour.
struct MacroblockStrengths {
    std::array<EdgeStrengths, 4> v{}, h{};
    std::array<EdgeStrengths, 4>& of(int dir) { return dir == 0 ? v : h; }
    const std::array<EdgeStrengths, 4>& of(int dir) const { return dir == 0 ? v : h; }
    bool none() const { return (v[0] | v[1] | v[2] | v[3] | h[0] | h[1] | h[2] | h[3]) == 0; }
};

// The neighbours whose shared edge is filtered (left for dir 0, top for 1).
struct EdgeNeighbours {
    const MacroblockInfo* left;
    const MacroblockInfo* top;
    const MacroblockInfo* of(int dir) const { return dir == 0 ? left : top; }
};

DEBLOCK_STEP EdgeNeighbours filtered_neighbours(const PictureDecodeState& pic, const MacroblockInfo& cur,
                                                const SliceEntry& slice, std::uint64_t mb_addr, std::uint64_t width_in_mbs) {
    const auto neighbour = [&](bool exists, std::uint64_t addr) -> const MacroblockInfo* {
        if (!exists) return nullptr;
        const MacroblockInfo& n = pic.macroblocks[addr];
        if (n.slice_num == slice_not_decoded) return nullptr;
        if (slice.disable_deblocking_filter_idc == 2 && n.slice_num != cur.slice_num) return nullptr;
        return &n;
    };
    return {neighbour(mb_addr % width_in_mbs > 0, mb_addr - 1), neighbour(mb_addr >= width_in_mbs, mb_addr - width_in_mbs)};
}

DEBLOCK_STEP void intra_strengths(const MacroblockInfo& cur, const EdgeNeighbours& n, MacroblockStrengths& bs) {
    if (n.left) bs.v[0] = all_strengths(4);
    if (n.top) bs.h[0] = all_strengths(4);
    for (std::size_t e = 1; e < 4; ++e)
        if (!cur.transform_8x8 || e == 2) bs.v[e] = bs.h[e] = all_strengths(3);
}

// An edge's four lines out of a mask over the sixteen blocks: a column's for
// a vertical edge (dir 0), a row's for a horizontal one.
DEBLOCK_STEP std::uint32_t edge_lines(int dir, std::uint32_t blocks, std::size_t e) {
    return dir == 0 ? column_lines(blocks, e) : row_lines(blocks, e);
}

// The general derivation of an inter macroblock's strengths: what its edges
// are compared with, worked out once for all of them.
class InterStrengths {
public:
    DEBLOCK_STEP InterStrengths(const MacroblockInfo& cur, const SliceEntry& slice, const EdgeNeighbours& n)
        : cur_(cur), cur_refs_(partition_ref_pictures(cur, slice)) {
        // Inner edges are all bS 0 without coefficients and with one motion:
        // the vectors are compared only where no coefficient decides first.
        uniform_ = cur.coded_4x4 == 0;
        for (std::size_t k = 1; k < 4; ++k)
            uniform_ = uniform_ && cur.ref_idx[0][k] == cur.ref_idx[0][0] && cur.ref_idx[1][k] == cur.ref_idx[1][0];
        uniform_ = uniform_ && uniform_vectors(cur);
        // Mostly every partition of a macroblock predicts from the same two
        // different pictures (or one): then blocks without coefficients
        // differ only by the vectors of the lists in use, compared for all
        // edges at once.
        cur_shared_ = shared_references(cur_refs_);
        const bool use0 = cur_refs_[0].first != -1, use1 = cur_refs_[0].second != -1;
        // Then the vectors of the lists in use, compared block by block for
        // both directions at once (the first column and row with the
        // neighbours', used only where those share the references).
        far_known_ = cur_shared_ && !uniform_;
        if (far_known_)
            for (std::size_t l = 0; l < 2; ++l) {
                if (!(l == 0 ? use0 : use1)) continue;
                const auto words = [l](const MacroblockInfo* m) { return &m->mv[l][0].x; };
                const auto f = h264_kernels::far_blocks(words(&cur), words(n.left ? n.left : &cur), words(n.top ? n.top : &cur));
                far_blocks_.left |= f.left;
                far_blocks_.up |= f.up;
            }
        // One vector per list (the common case): the first edges' lines
        // against the neighbours' vectors, both at once.
        if (uniform_ && cur_shared_) one_far_ = far_from_one(cur, n.left ? *n.left : cur, n.top ? *n.top : cur, use0, use1);
    }

    // Where the inner edges are all bS 0.
    bool uniform() const { return uniform_; }

    // The strengths of the edge with inter neighbour n; false where its
    // slice is not the picture's.
    DEBLOCK_STEP bool neighbour_edge(const PictureDecodeState& pic, int dir, const MacroblockInfo& n, EdgeStrengths& bs) const {
        if (n.slice_num >= pic.slices.size()) return false;
        // A neighbour of the same slice with the same indices names the same pictures.
        const PartitionRefs n_refs = n.slice_num == cur_.slice_num && same_indices(n, cur_)
                                         ? cur_refs_
                                         : partition_ref_pictures(n, pic.slices[n.slice_num]);
        const bool both_shared = cur_shared_ && shared_references(n_refs);
        const bool fast = both_shared && n_refs[0] == cur_refs_[0];
        // Other pictures (not the same two in the other lists) differ on every line.
        const bool other =
            both_shared && !fast && !(n_refs[0].first == cur_refs_[0].second && n_refs[0].second == cur_refs_[0].first);
        const std::uint32_t coded = edge_lines(dir, n.coded_4x4, 3) | edge_lines(dir, cur_.coded_4x4, 0);
        std::uint32_t moved = 0;
        if (other) {
            moved = 15;
        } else if (!fast) {
            moved = moved_lines(n, n_refs, dir == 0 ? 3 : 12, 0, step(dir), coded);
        } else if (far_known_) {
            moved = edge_lines(dir, dir == 0 ? far_blocks_.left : far_blocks_.up, 0);
        } else {
            // Not far_known with both sharing: the macroblock's vectors are uniform.
            moved = dir == 0 ? one_far_.left : one_far_.up;
        }
        bs = edge_strengths(coded, moved);
        return true;
    }

    DEBLOCK_STEP void inner_edges(int dir, std::array<EdgeStrengths, 4>& bs) const {
        // Bit q: block q or the block before it has coefficients (or,
        // below, their vectors differ).
        const std::uint32_t c = cur_.coded_4x4;
        const std::uint32_t coded_blocks = dir == 0 ? c | c << 1 : c | c << 4;
        const std::uint32_t moved_blocks = dir == 0 ? far_blocks_.left : far_blocks_.up;
        for (std::size_t e = 1; e < 4; ++e) {
            if (cur_.transform_8x8 && e != 2) continue;
            const std::uint32_t coded = edge_lines(dir, coded_blocks, e);
            const std::size_t qb0 = dir == 0 ? e : 4 * e;
            const std::uint32_t moved = cur_shared_ ? edge_lines(dir, moved_blocks, e)
                                                    : moved_lines(cur_, cur_refs_, qb0 - across(dir), qb0, step(dir), coded);
            bs[e] = edge_strengths(coded, moved);
        }
    }

private:
    // Blocks along an edge: down a column (vertical edge) or along a row.
    static std::size_t step(int dir) { return dir == 0 ? 4 : 1; }
    // From a block to the one before it across an edge.
    static std::size_t across(int dir) { return dir == 0 ? 1 : 4; }

    // Whether block pb of pm and block qb of the macroblock differ in
    // motion; looked at only where neither has coefficients.
    DEBLOCK_STEP std::uint32_t strength(const MacroblockInfo& pm, const PartitionRefs& pm_refs, std::size_t pb,
                                        std::size_t qb) const {
        const bool same = pm.mv[0][pb] == cur_.mv[0][qb] && pm.mv[1][pb] == cur_.mv[1][qb] &&
                          pm_refs[2 * ((pb / 8) % 2) + (pb / 2) % 2] == cur_refs_[2 * ((qb / 8) % 2) + (qb / 2) % 2];
        if (same) return 0;
        return motion_differs(motion_entry(pm, pm_refs, pb), motion_entry(cur_, cur_refs_, qb));
    }

    // The lines of an edge whose motion differs, block by block, past the
    // lines coefficients decide.
    DEBLOCK_STEP std::uint32_t moved_lines(const MacroblockInfo& pm, const PartitionRefs& pm_refs, std::size_t pb0,
                                           std::size_t qb0, std::size_t stride, std::uint32_t coded) const {
        std::uint32_t moved = 0;
        for (std::size_t k = 0; k < 4; ++k)
            if (((coded >> k) & 1) == 0) moved |= strength(pm, pm_refs, pb0 + k * stride, qb0 + k * stride) << k;
        return moved;
    }

    const MacroblockInfo& cur_;
    const PartitionRefs cur_refs_;
    bool uniform_ = false, cur_shared_ = false, far_known_ = false;
    h264_kernels::FarBlocks far_blocks_{0, 0};
    EdgeLines one_far_{0, 0};
};

DEBLOCK_STEP std::expected<void, DeblockFault> inter_strengths(const PictureDecodeState& pic, const MacroblockInfo& cur,
                                                               const SliceEntry& slice, const EdgeNeighbours& n,
                                                               MacroblockStrengths& bs) {
    if (one_motion_strengths(cur, slice, n.left, n.top, bs.v[0], bs.h[0])) return {};
    const InterStrengths inter(cur, slice, n);
    for (int dir = 0; dir < 2; ++dir) {
        if (const MacroblockInfo* m = n.of(dir)) {
            if (is_intra(m->kind)) bs.of(dir)[0] = all_strengths(4);
            else if (!inter.neighbour_edge(pic, dir, *m, bs.of(dir)[0])) return std::unexpected(DeblockFault::SliceNumber);
        }
        if (!inter.uniform()) inter.inner_edges(dir, bs.of(dir));
    }
    return {};
}

int luma_qp(const MacroblockInfo& m) { return m.kind == MbKind::IPcm ? 0 : static_cast<int>(m.qp); }

// Where a macroblock's samples lie in the planes, and whether they and the
// four columns or rows before them fit there (a neighbour exists only
// where they do).
struct MacroblockPlace {
    std::ptrdiff_t lw, cw, x0, y0, cx0, cy0;
    bool luma_fits, chroma_fits;
};

DEBLOCK_STEP MacroblockPlace place_of(const PictureDecodeState& pic, std::uint64_t mb_addr, std::uint64_t width_in_mbs) {
    MacroblockPlace p;
    p.lw = static_cast<std::ptrdiff_t>(pic.planes.width);
    p.cw = static_cast<std::ptrdiff_t>(pic.planes.chroma_width);
    p.x0 = static_cast<std::ptrdiff_t>(16 * (mb_addr % width_in_mbs));
    p.y0 = static_cast<std::ptrdiff_t>(16 * (mb_addr / width_in_mbs));
    p.cx0 = p.x0 / 2;
    p.cy0 = p.y0 / 2;
    p.luma_fits = p.x0 + 16 <= p.lw && (p.y0 + 16) * p.lw <= static_cast<std::ptrdiff_t>(pic.planes.y.size());
    p.chroma_fits = p.cx0 + 8 <= p.cw && (p.cy0 + 8) * p.cw <= static_cast<std::ptrdiff_t>(pic.planes.cb.size()) &&
                    (p.cy0 + 8) * p.cw <= static_cast<std::ptrdiff_t>(pic.planes.cr.size());
    return p;
}

// Vertical edges first, left to right, then horizontal ones, top down.
DEBLOCK_STEP void filter_luma(PictureDecodeState& pic, const MacroblockInfo& cur, const EdgeNeighbours& n,
                              const MacroblockStrengths& bs, const MacroblockPlace& at, LimitsCache& limits) {
    h264_kernels::DeblockEdge edges[2][4];
    bool live[2][4]{};
    for (int dir = 0; dir < 2; ++dir) {
        const MacroblockInfo* m = n.of(dir);
        for (std::size_t e = 0; e < 4; ++e) {
            const int qpp = e == 0 ? (m ? luma_qp(*m) : 0) : luma_qp(cur);
            const EdgeStrengths s = bs.of(dir)[e];
            live[dir][e] = at.luma_fits && s != 0 && edge_params(s, limits.at((qpp + luma_qp(cur) + 1) >> 1), false, edges[dir][e]);
        }
    }
    std::uint8_t* const y = pic.planes.y.data() + at.y0 * at.lw + at.x0;
    // Two or more vertical edges in one pass that turns the macroblock's columns once.
    const std::uint32_t live_v = live[0][0] | live[0][1] << 1 | live[0][2] << 2 | live[0][3] << 3;
    if ((live_v & (live_v - 1)) != 0)
        h264_kernels::deblock_luma_across_columns(y, at.lw, edges[0], live_v);
    else
        for (std::size_t e = 0; e < 4; ++e)
            if (live[0][e]) h264_kernels::deblock_luma_across(y + static_cast<std::ptrdiff_t>(4 * e), at.lw, edges[0][e]);
    for (std::size_t e = 0; e < 4; ++e)
        if (live[1][e]) h264_kernels::deblock_luma(y + static_cast<std::ptrdiff_t>(4 * e) * at.lw, at.lw, edges[1][e]);
}

// A chroma edge is every other luma edge (0 and 2), at the quantiser `qp`
// gives a macroblock for the plane.
template <class Qp>
DEBLOCK_STEP void chroma_edges(const MacroblockInfo& cur, const EdgeNeighbours& n, const MacroblockStrengths& bs,
                               const MacroblockPlace& at, LimitsCache& limits, const Qp& qp,
                               h264_kernels::DeblockEdge (&edges)[2][2], bool (&live)[2][2]) {
    for (int dir = 0; dir < 2; ++dir) {
        const MacroblockInfo* m = n.of(dir);
        for (std::size_t c = 0; c < 2; ++c) {
            const int qpp = c == 0 ? (m ? qp(*m) : 0) : qp(cur);
            const EdgeStrengths s = bs.of(dir)[2 * c];
            live[dir][c] = at.chroma_fits && s != 0 && edge_params(s, limits.at((qpp + qp(cur) + 1) >> 1), true, edges[dir][c]);
        }
    }
}

// Cb and Cr of one quantiser: each edge filters Cb's lines and Cr's as one,
// Cr's taking the same strengths.
DEBLOCK_STEP void filter_chroma_together(PictureDecodeState& pic, const MacroblockInfo& cur, const EdgeNeighbours& n,
                                         const MacroblockStrengths& bs, const MacroblockPlace& at, LimitsCache& limits) {
    h264_kernels::DeblockEdge edges[2][2];
    bool live[2][2]{};
    chroma_edges(cur, n, bs, at, limits, [](const MacroblockInfo& m) { return static_cast<int>(m.qp_cb); }, edges, live);
    const auto cb_at = [&](std::ptrdiff_t x, std::ptrdiff_t y) { return pic.planes.cb.data() + (at.cy0 + y) * at.cw + at.cx0 + x; };
    const auto cr_at = [&](std::ptrdiff_t x, std::ptrdiff_t y) { return pic.planes.cr.data() + (at.cy0 + y) * at.cw + at.cx0 + x; };
    for (std::size_t c = 0; c < 2; ++c)
        if (live[0][c]) {
            const auto x = static_cast<std::ptrdiff_t>(4 * c);
            h264_kernels::deblock_chroma_pair_across(cb_at(x, 0), cr_at(x, 0), at.cw, edges[0][c]);
        }
    for (std::size_t c = 0; c < 2; ++c)
        if (live[1][c]) {
            const auto y = static_cast<std::ptrdiff_t>(4 * c);
            h264_kernels::deblock_chroma_pair(cb_at(0, y), cr_at(0, y), at.cw, edges[1][c]);
        }
}

// Cb and Cr of different quantisers: a plane at a time.
DEBLOCK_STEP void filter_chroma_apart(PictureDecodeState& pic, const MacroblockInfo& cur, const EdgeNeighbours& n,
                                      const MacroblockStrengths& bs, const MacroblockPlace& at, LimitsCache& limits) {
    for (int plane = 0; plane < 2; ++plane) {
        h264_kernels::DeblockEdge edges[2][2];
        bool live[2][2]{};
        chroma_edges(cur, n, bs, at, limits,
                     [plane](const MacroblockInfo& m) { return static_cast<int>(plane == 0 ? m.qp_cb : m.qp_cr); }, edges,
                     live);
        std::uint8_t* const samples = (plane == 0 ? pic.planes.cb : pic.planes.cr).data() + at.cy0 * at.cw + at.cx0;
        for (std::size_t c = 0; c < 2; ++c)
            if (live[0][c]) h264_kernels::deblock_chroma_across(samples + static_cast<std::ptrdiff_t>(4 * c), at.cw, edges[0][c]);
        for (std::size_t c = 0; c < 2; ++c)
            if (live[1][c]) h264_kernels::deblock_chroma(samples + static_cast<std::ptrdiff_t>(4 * c) * at.cw, at.cw, edges[1][c]);
    }
}

}  // namespace

std::expected<void, DeblockFault> deblock_macroblock(PictureDecodeState& pic, std::uint64_t mb_addr,
                                                     std::uint64_t width_in_mbs) {
    if (width_in_mbs == 0) return std::unexpected(DeblockFault::Width);
    if (mb_addr >= pic.macroblocks.size()) return std::unexpected(DeblockFault::MacroblockAddress);
    const MacroblockInfo& cur = pic.macroblocks[mb_addr];
    if (cur.slice_num == slice_not_decoded) return {};
    if (cur.slice_num >= pic.slices.size()) return std::unexpected(DeblockFault::SliceNumber);
    const SliceEntry& slice = pic.slices[cur.slice_num];
    if (slice.disable_deblocking_filter_idc == 1) return {};
    const EdgeNeighbours n = filtered_neighbours(pic, cur, slice, mb_addr, width_in_mbs);

    MacroblockStrengths bs;
    if (is_intra(cur.kind)) intra_strengths(cur, n, bs);
    else if (auto r = inter_strengths(pic, cur, slice, n, bs); !r) return r;
    // Mostly so in still or evenly moving parts of a picture: nothing to filter.
    if (bs.none()) return {};

    const MacroblockPlace at = place_of(pic, mb_addr, width_in_mbs);
    LimitsCache limits(slice.filter_offset_a, slice.filter_offset_b);
    filter_luma(pic, cur, n, bs, at, limits);
    // Cb and Cr mostly share their quantiser, and then their edges.
    const auto same_qp = [](const MacroblockInfo* m) { return !m || m->qp_cb == m->qp_cr; };
    LimitsCache chroma_limits(slice.filter_offset_a, slice.filter_offset_b);
    if (same_qp(&cur) && same_qp(n.left) && same_qp(n.top)) filter_chroma_together(pic, cur, n, bs, at, chroma_limits);
    else filter_chroma_apart(pic, cur, n, bs, at, chroma_limits);
    return {};
}

}  // namespace wavelark::video::h264
