// The vector form of the H.264 deblocking filter: every line of an edge in
// its own 16-bit lane, all the filter's formulas computed for every lane and
// kept where the line form would have written, so the results are the same.
// Compiled once per instruction set and picked at run time.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "h264/deblock_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "h264/deblock_kernels.hpp"

HWY_BEFORE_NAMESPACE();
namespace wavelark::video::h264_kernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Lines [0, N) a vector at a time: sixteen luma lines are one vector where
// the lanes hold them. `lines` loads sample k of the lines from i on
// (promoted to 16 bits) and stores them back.
template <std::size_t N, bool Chroma, class Lines>
HWY_INLINE void filter_with(const Lines& lines, const DeblockEdge* e) {
    const hn::CappedTag<std::int16_t, N> d;
    const std::size_t lanes = hn::Lanes(d);
    const auto alpha = hn::Set(d, e->alpha), beta = hn::Set(d, e->beta);
    const auto zero = hn::Zero(d), one = hn::Set(d, 1), two = hn::Set(d, 2), four = hn::Set(d, 4);
    const auto small_limit = hn::Add(hn::ShiftRight<2>(alpha), two);
    for (std::size_t i = 0; i < N; i += lanes) {
        const auto on = hn::Ne(hn::LoadU(d, e->on.data() + i), zero);
        if (hn::AllFalse(d, on)) continue;
        const auto load = [&](int k) { return lines.load(d, i, k); };
        const auto store = [&](int k, decltype(zero) v) { lines.store(d, i, k, v); };
        const auto absdiff = [](auto a, auto b) { return hn::Abs(hn::Sub(a, b)); };
        const auto p1 = load(-2), p0 = load(-1), q0 = load(0), q1 = load(1);
        const auto m = hn::And(hn::And(on, hn::Lt(absdiff(p0, q0), alpha)),
                               hn::And(hn::Lt(absdiff(p1, p0), beta), hn::Lt(absdiff(q1, q0), beta)));
        if (hn::AllFalse(d, m)) continue;
        // (2a + b + c + 2) >> 2, the weak strong-edge form of p0 and q0.
        const auto weak = [&](auto a, auto b, auto c) {
            return hn::ShiftRight<2>(hn::Add(hn::Add(hn::Add(a, a), b), hn::Add(c, two)));
        };
        // ((q0 - p0) << 2) + (p1 - q1) + 4) >> 3, before its clip.
        const auto delta0 =
            hn::ShiftRight<3>(hn::Add(hn::Add(hn::ShiftLeft<2>(hn::Sub(q0, p0)), hn::Sub(p1, q1)), four));
        if constexpr (Chroma) {
            if (e->strong) {
                store(-1, hn::IfThenElse(m, weak(p1, p0, q1), p0));
                store(0, hn::IfThenElse(m, weak(q1, q0, p1), q0));
            } else {
                const auto tc = hn::Add(hn::LoadU(d, e->tc0.data() + i), one);
                const auto delta = hn::Min(hn::Max(delta0, hn::Neg(tc)), tc);
                store(-1, hn::IfThenElse(m, hn::Add(p0, delta), p0));
                store(0, hn::IfThenElse(m, hn::Sub(q0, delta), q0));
            }
        } else {
            const auto p2 = load(-3), q2 = load(2);
            const auto ap = hn::Lt(absdiff(p2, p0), beta), aq = hn::Lt(absdiff(q2, q0), beta);
            if (e->strong) {
                const auto p3 = load(-4), q3 = load(3);
                const auto small = hn::Lt(absdiff(p0, q0), small_limit);
                const auto pq = hn::Add(p0, q0);
                // One side: a0 nearest the edge, b1 the other side's second.
                const auto side = [&](auto a0, auto a1, auto a2, auto a3, auto b1, auto near, int dir) {
                    const auto full = hn::And(m, hn::And(near, small));
                    const auto s0 = hn::ShiftRight<3>(
                        hn::Add(hn::Add(a2, hn::ShiftLeft<1>(hn::Add(a1, pq))), hn::Add(b1, four)));
                    const auto s1 = hn::ShiftRight<2>(hn::Add(hn::Add(a2, a1), hn::Add(pq, two)));
                    const auto s2 = hn::ShiftRight<3>(hn::Add(hn::Add(hn::ShiftLeft<1>(a3), hn::Add(hn::Add(a2, a2), a2)),
                                                              hn::Add(hn::Add(a1, pq), four)));
                    const int first = dir < 0 ? -1 : 0;
                    store(first, hn::IfThenElse(full, s0, hn::IfThenElse(m, weak(a1, a0, b1), a0)));
                    store(first + dir, hn::IfThenElse(full, s1, a1));
                    store(first + 2 * dir, hn::IfThenElse(full, s2, a2));
                };
                side(p0, p1, p2, p3, q1, ap, -1);
                side(q0, q1, q2, q3, p1, aq, 1);
                continue;
            }
            const auto tc0 = hn::LoadU(d, e->tc0.data() + i);
            const auto tc = hn::Add(hn::Add(tc0, hn::IfThenElseZero(ap, one)), hn::IfThenElseZero(aq, one));
            const auto delta = hn::Min(hn::Max(delta0, hn::Neg(tc)), tc);
            const auto avg = hn::ShiftRight<1>(hn::Add(hn::Add(p0, q0), one));
            const auto ntc0 = hn::Neg(tc0);
            const auto outer = [&](auto a1, auto a2) {
                const auto t = hn::ShiftRight<1>(hn::Sub(hn::Add(a2, avg), hn::ShiftLeft<1>(a1)));
                return hn::Add(a1, hn::Min(hn::Max(t, ntc0), tc0));
            };
            store(-2, hn::IfThenElse(hn::And(m, ap), outer(p1, p2), p1));
            store(-1, hn::IfThenElse(m, hn::Add(p0, delta), p0));
            store(0, hn::IfThenElse(m, hn::Sub(q0, delta), q0));
            store(1, hn::IfThenElse(hn::And(m, aq), outer(q1, q2), q1));
        }
    }
}

// Lines side by side in memory, line i at q0 + i, sample k step apart.
struct PlainLines {
    std::uint8_t* q0;
    std::ptrdiff_t step;
    template <class D>
    HWY_INLINE hn::Vec<D> load(D d, std::size_t i, int k) const {
        return hn::PromoteTo(d, hn::LoadU(hn::Rebind<std::uint8_t, D>(), q0 + i + k * step));
    }
    template <class D>
    HWY_INLINE void store(D, std::size_t i, int k, hn::Vec<D> v) const {
        const hn::Rebind<std::uint8_t, D> d8;
        hn::StoreU(hn::DemoteTo(d8, v), d8, q0 + i + k * step);
    }
};

template <std::size_t N, bool Chroma>
void filter_lines(std::uint8_t* q0p, std::ptrdiff_t step, const DeblockEdge* e) {
    filter_with<N, Chroma>(PlainLines{q0p, step}, e);
}

// The eight lines of a chroma edge in Cb (lines 0..7) and the same eight in
// Cr (lines 8..15): one vector of sixteen lanes holds both where the
// instruction set has them, else each plane's lines go a vector at a time.
struct PairedLines {
    std::uint8_t* cb;
    std::uint8_t* cr;
    std::ptrdiff_t step;
    template <class D>
    HWY_INLINE hn::Vec<D> load(D d, std::size_t i, int k) const {
        const hn::Rebind<std::uint8_t, D> d8;
#if HWY_TARGET != HWY_SCALAR
        if constexpr (hn::MaxLanes(d) >= 16) {
            const hn::Half<decltype(d8)> h8;
            return hn::PromoteTo(d, hn::Combine(d8, hn::LoadU(h8, cr + k * step), hn::LoadU(h8, cb + k * step)));
        }
#endif
        return hn::PromoteTo(d, hn::LoadU(d8, (i < 8 ? cb + i : cr + (i - 8)) + k * step));
    }
    template <class D>
    HWY_INLINE void store(D d, std::size_t i, int k, hn::Vec<D> v) const {
        const hn::Rebind<std::uint8_t, D> d8;
#if HWY_TARGET != HWY_SCALAR
        if constexpr (hn::MaxLanes(d) >= 16) {
            const hn::Half<decltype(d8)> h8;
            const auto bytes = hn::DemoteTo(d8, v);
            hn::StoreU(hn::LowerHalf(h8, bytes), h8, cb + k * step);
            hn::StoreU(hn::UpperHalf(h8, bytes), h8, cr + k * step);
            return;
        }
#endif
        (void)d;
        hn::StoreU(hn::DemoteTo(d8, v), d8, (i < 8 ? cb + i : cr + (i - 8)) + k * step);
    }
};

void DeblockLuma(std::uint8_t* q0, std::ptrdiff_t step, const DeblockEdge* e) { filter_lines<16, false>(q0, step, e); }

void DeblockChromaPair(std::uint8_t* cb, std::uint8_t* cr, std::ptrdiff_t step, const DeblockEdge* e) {
    filter_with<16, true>(PairedLines{cb, cr, step}, e);
}

// Sixteen lines held in vectors of sixteen bytes, one per sample position
// (-taps .. taps - 1 at pos[0 ..]), for a tag of sixteen lanes.
template <class V8, int taps>
struct TurnedLines {
    V8* pos;
    template <class D>
    HWY_INLINE hn::Vec<D> load(D d, std::size_t, int k) const {
        return hn::PromoteTo(d, pos[k + taps]);
    }
    template <class D>
    HWY_INLINE void store(D, std::size_t, int k, hn::Vec<D> v) const {
        pos[k + taps] = hn::DemoteTo(hn::Rebind<std::uint8_t, D>(), v);
    }
};

// Lines that run along the plane's rows (a vertical edge): sixteen rows of
// eight samples, x - 4 .. x + 3 (row i's first at row_at(i)), turned into
// eight rows of sixteen lanes, filtered, and turned back.
template <class RowAt>
HWY_INLINE void filter_luma_across(const RowAt& row_at, const DeblockEdge* e) {
    alignas(16) std::uint8_t turned[8 * 16];
#if HWY_TARGET == HWY_SCALAR
    for (std::size_t i = 0; i < 16; ++i)
        for (std::size_t k = 0; k < 8; ++k) turned[16 * k + i] = row_at(i)[k];
    filter_lines<16, false>(turned + 4 * 16, 16, e);
    for (std::size_t i = 0; i < 16; ++i)
        for (std::size_t k = 0; k < 8; ++k) row_at(i)[k] = turned[16 * k + i];
#else
    const hn::Full128<std::uint8_t> d8;
    const hn::Full64<std::uint8_t> h8;
    const hn::Repartition<std::uint16_t, decltype(d8)> d16;
    const hn::Repartition<std::uint32_t, decltype(d8)> d32;
    const hn::Repartition<std::uint64_t, decltype(d8)> d64;
    using V = hn::Vec<decltype(d8)>;
    auto row = [&](std::size_t i) { return hn::ZeroExtendVector(d8, hn::LoadU(h8, row_at(i))); };
    auto lo16 = [&](V a, V b) { return hn::BitCast(d8, hn::InterleaveLower(d16, hn::BitCast(d16, a), hn::BitCast(d16, b))); };
    auto hi16 = [&](V a, V b) { return hn::BitCast(d8, hn::InterleaveUpper(d16, hn::BitCast(d16, a), hn::BitCast(d16, b))); };
    auto lo32 = [&](V a, V b) { return hn::BitCast(d8, hn::InterleaveLower(d32, hn::BitCast(d32, a), hn::BitCast(d32, b))); };
    auto hi32 = [&](V a, V b) { return hn::BitCast(d8, hn::InterleaveUpper(d32, hn::BitCast(d32, a), hn::BitCast(d32, b))); };
    auto lo64 = [&](V a, V b) { return hn::BitCast(d8, hn::InterleaveLower(d64, hn::BitCast(d64, a), hn::BitCast(d64, b))); };
    auto hi64 = [&](V a, V b) { return hn::BitCast(d8, hn::InterleaveUpper(d64, hn::BitCast(d64, a), hn::BitCast(d64, b))); };
    // Rows 2j and 2j + 1 byte by byte, then 4 rows, 8 rows, and the two
    // halves: each result holds one sample position of all sixteen rows.
    V t[8];
    for (std::size_t j = 0; j < 8; ++j) t[j] = hn::InterleaveLower(d8, row(2 * j), row(2 * j + 1));
    V u[8];
    for (std::size_t j = 0; j < 4; ++j) {
        u[2 * j] = lo16(t[2 * j], t[2 * j + 1]);      // rows 4j..4j+3, positions 0..3
        u[2 * j + 1] = hi16(t[2 * j], t[2 * j + 1]);  // positions 4..7
    }
    V w[8];
    for (std::size_t h = 0; h < 2; ++h)      // rows 0..7, 8..15
        for (std::size_t c = 0; c < 2; ++c) {  // positions 0..3, 4..7
            const V a = u[4 * h + c], b = u[4 * h + 2 + c];
            w[4 * h + 2 * c] = lo32(a, b);      // positions 4c, 4c + 1 of eight rows
            w[4 * h + 2 * c + 1] = hi32(a, b);  // positions 4c + 2, 4c + 3
        }
    V c[8];
    for (std::size_t k = 0; k < 4; ++k) {
        c[2 * k] = lo64(w[k], w[4 + k]);
        c[2 * k + 1] = hi64(w[k], w[4 + k]);
    }
    if constexpr (hn::MaxLanes(hn::CappedTag<std::int16_t, 16>()) >= 16) {
        // A vector holds all sixteen lines: filtered where they are.
        filter_with<16, false>(TurnedLines<V, 4>{c}, e);
    } else {
        for (std::size_t k = 0; k < 8; ++k) hn::Store(c[k], d8, turned + 16 * k);
        filter_lines<16, false>(turned + 4 * 16, 16, e);
        for (std::size_t k = 0; k < 8; ++k) c[k] = hn::Load(d8, turned + 16 * k);
    }
    // Back: positions k and k + 1 byte by byte give eight rows' pairs (low)
    // and the other eight's (high), and so on up to whole rows of eight.
    V s[8];
    for (std::size_t j = 0; j < 4; ++j) {
        s[2 * j] = hn::InterleaveLower(d8, c[2 * j], c[2 * j + 1]);      // rows 0..7, positions 2j, 2j + 1
        s[2 * j + 1] = hn::InterleaveUpper(d8, c[2 * j], c[2 * j + 1]);  // rows 8..15
    }
    for (std::size_t h = 0; h < 2; ++h) {
        const V a0 = lo16(s[h], s[2 + h]), a1 = hi16(s[h], s[2 + h]);  // rows 8h..8h+3 / +4..+7, positions 0..3
        const V b0 = lo16(s[4 + h], s[6 + h]), b1 = hi16(s[4 + h], s[6 + h]);  // positions 4..7
        const V r[4] = {lo32(a0, b0), hi32(a0, b0), lo32(a1, b1), hi32(a1, b1)};  // two whole rows each
        for (std::size_t q = 0; q < 4; ++q) {
            hn::StoreU(hn::LowerHalf(h8, r[q]), h8, row_at(8 * h + 2 * q));
            hn::StoreU(hn::UpperHalf(h8, r[q]), h8, row_at(8 * h + 2 * q + 1));
        }
    }
#endif
}

void DeblockLumaAcross(std::uint8_t* q0, std::ptrdiff_t stride, const DeblockEdge* e) {
    filter_luma_across([&](std::size_t i) { return q0 - 4 + static_cast<std::ptrdiff_t>(i) * stride; }, e);
}

#if HWY_TARGET != HWY_SCALAR
// Four rows' four samples from p(i) .. p(i + 3), row i's in word i - first.
// Loaded a word each: the filter of the macroblock or edge before may just
// have stored those samples in rows, and a wider load that straddles such
// stores waits for them to reach the cache.
template <class D8, class RowAt>
HWY_INLINE hn::Vec<D8> four_rows(D8 d8, const RowAt& p, std::size_t first) {
    const hn::Repartition<std::uint32_t, D8> d32;
    const hn::Repartition<std::uint64_t, D8> d64;
    const auto word = [&](std::size_t i) {
        std::uint32_t w;
        std::memcpy(&w, p(i), 4);
        return hn::Set(d32, w);
    };
    const auto r01 = hn::InterleaveLower(d32, word(first), word(first + 1));
    const auto r23 = hn::InterleaveLower(d32, word(first + 2), word(first + 3));
    return hn::BitCast(d8, hn::InterleaveLower(d64, hn::BitCast(d64, r01), hn::BitCast(d64, r23)));
}
#endif

// A macroblock's four vertical luma edges (those in `live`, bit e for the
// edge at column 4e) over sixteen rows. The sixteen columns and the four
// before them are turned once and stay in registers from edge to edge: each
// edge reads samples the one before it wrote, which turned one at a time
// through memory would wait on those stores.
void DeblockLumaAcrossColumns(std::uint8_t* q0, std::ptrdiff_t stride, const DeblockEdge* e, std::uint32_t live) {
#if HWY_TARGET == HWY_SCALAR
    for (std::size_t k = 0; k < 4; ++k)
        if ((live >> k) & 1) DeblockLumaAcross(q0 + 4 * static_cast<std::ptrdiff_t>(k), stride, e + k);
#else
    const hn::Full128<std::uint8_t> d8;
    const hn::Repartition<std::uint16_t, decltype(d8)> d16;
    const hn::Repartition<std::uint32_t, decltype(d8)> d32;
    using V = hn::Vec<decltype(d8)>;
    const auto row_at = [&](std::size_t i) { return q0 + static_cast<std::ptrdiff_t>(i) * stride; };
    // Column -4 + k of all sixteen rows in cols[k].
    V cols[20];
    // The four columns before the macroblock: a row's four samples a word,
    // four rows a vector, each turned by bytes and then by words.
    alignas(16) std::uint32_t words[16];
    alignas(16) static constexpr std::uint8_t by_sample[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    const V order = hn::Load(d8, by_sample);
    const auto lo32 = [&](V a, V b) { return hn::BitCast(d8, hn::InterleaveLower(d32, hn::BitCast(d32, a), hn::BitCast(d32, b))); };
    const auto hi32 = [&](V a, V b) { return hn::BitCast(d8, hn::InterleaveUpper(d32, hn::BitCast(d32, a), hn::BitCast(d32, b))); };
    const hn::Repartition<std::uint64_t, decltype(d8)> d64;
    const auto lo64 = [&](V a, V b) { return hn::BitCast(d8, hn::InterleaveLower(d64, hn::BitCast(d64, a), hn::BitCast(d64, b))); };
    const auto hi64 = [&](V a, V b) { return hn::BitCast(d8, hn::InterleaveUpper(d64, hn::BitCast(d64, a), hn::BitCast(d64, b))); };
    // Only the first edge reads them, and without it they may lie outside the plane.
    const bool first_edge = (live & 1) != 0;
    for (std::size_t k = 0; k < 4; ++k) cols[k] = hn::Zero(d8);
    if (first_edge) {
        V g[4];
        const auto before = [&](std::size_t i) { return row_at(i) - 4; };
        for (std::size_t j = 0; j < 4; ++j) g[j] = hn::TableLookupBytes(four_rows(d8, before, 4 * j), order);
        const V a0 = lo32(g[0], g[1]), a1 = hi32(g[0], g[1]), b0 = lo32(g[2], g[3]), b1 = hi32(g[2], g[3]);
        cols[0] = lo64(a0, b0);
        cols[1] = hi64(a0, b0);
        cols[2] = lo64(a1, b1);
        cols[3] = hi64(a1, b1);
    }
    // The macroblock's 16x16 samples: four rounds of pairing vector j with
    // vector j + 8 byte by byte turn rows into columns (each round rotates
    // the bits of a sample's row and column index by one).
    const auto turn = [&](V* v) {
        for (int round = 0; round < 4; ++round) {
            V t[16];
            for (std::size_t j = 0; j < 8; ++j) {
                t[2 * j] = hn::InterleaveLower(d8, v[j], v[j + 8]);
                t[2 * j + 1] = hn::InterleaveUpper(d8, v[j], v[j + 8]);
            }
            for (std::size_t j = 0; j < 16; ++j) v[j] = t[j];
        }
    };
    for (std::size_t i = 0; i < 16; ++i) cols[4 + i] = hn::LoadU(d8, row_at(i));
    turn(cols + 4);
    if constexpr (hn::MaxLanes(hn::CappedTag<std::int16_t, 16>()) >= 16) {
        for (std::size_t k = 0; k < 4; ++k)
            if ((live >> k) & 1) filter_with<16, false>(TurnedLines<V, 4>{cols + 4 * k}, e + k);
    } else {
        alignas(16) std::uint8_t turned[20 * 16];
        for (std::size_t k = 0; k < 20; ++k) hn::Store(cols[k], d8, turned + 16 * k);
        for (std::size_t k = 0; k < 4; ++k)
            if ((live >> k) & 1) filter_lines<16, false>(turned + 16 * (4 + 4 * k), 16, e + k);
        for (std::size_t k = 0; k < 20; ++k) cols[k] = hn::Load(d8, turned + 16 * k);
    }
    turn(cols + 4);
    for (std::size_t i = 0; i < 16; ++i) hn::StoreU(cols[4 + i], d8, row_at(i));
    if (!first_edge) return;
    // Back for the four columns before: samples k and k + 1 of each row
    // side by side, then all four, a row's word at a time.
    const auto lo8 = [&](V a, V b) { return hn::InterleaveLower(d8, a, b); };
    const auto hi8 = [&](V a, V b) { return hn::InterleaveUpper(d8, a, b); };
    const auto lo16 = [&](V a, V b) { return hn::BitCast(d8, hn::InterleaveLower(d16, hn::BitCast(d16, a), hn::BitCast(d16, b))); };
    const auto hi16 = [&](V a, V b) { return hn::BitCast(d8, hn::InterleaveUpper(d16, hn::BitCast(d16, a), hn::BitCast(d16, b))); };
    const V p01_lo = lo8(cols[0], cols[1]), p01_hi = hi8(cols[0], cols[1]);
    const V p23_lo = lo8(cols[2], cols[3]), p23_hi = hi8(cols[2], cols[3]);
    hn::Store(lo16(p01_lo, p23_lo), d8, reinterpret_cast<std::uint8_t*>(words));
    hn::Store(hi16(p01_lo, p23_lo), d8, reinterpret_cast<std::uint8_t*>(words + 4));
    hn::Store(lo16(p01_hi, p23_hi), d8, reinterpret_cast<std::uint8_t*>(words + 8));
    hn::Store(hi16(p01_hi, p23_hi), d8, reinterpret_cast<std::uint8_t*>(words + 12));
    for (std::size_t i = 0; i < 16; ++i) std::memcpy(row_at(i) - 4, &words[i], 4);
#endif
}

// Both chroma planes' vertical edge as one: Cb's eight rows, then Cr's, the
// four samples each reads turned into sixteen lanes and the two it changes
// put back.
void DeblockChromaPairAcross(std::uint8_t* cb, std::uint8_t* cr, std::ptrdiff_t stride, const DeblockEdge* e) {
    alignas(16) std::uint8_t turned[4 * 16];
    const auto row_at = [&](std::size_t i) { return (i < 8 ? cb : cr) + static_cast<std::ptrdiff_t>(i % 8) * stride; };
#if HWY_TARGET == HWY_SCALAR
    for (std::size_t i = 0; i < 16; ++i)
        for (std::size_t k = 0; k < 4; ++k) turned[16 * k + i] = row_at(i)[static_cast<std::ptrdiff_t>(k) - 2];
    filter_lines<16, true>(turned + 2 * 16, 16, e);
    for (std::size_t i = 0; i < 16; ++i) {
        row_at(i)[-1] = turned[16 + i];
        row_at(i)[0] = turned[32 + i];
    }
#else
    const hn::Full128<std::uint8_t> d8;
    const hn::Repartition<std::uint32_t, decltype(d8)> d32;
    const hn::Repartition<std::uint64_t, decltype(d8)> d64;
    using V = hn::Vec<decltype(d8)>;
    // Each row's four samples as one word, four rows a vector.
    // Within each vector, the four rows' sample k together (a 4x4 byte turn) ...
    alignas(16) static constexpr std::uint8_t by_sample[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    const V order = hn::Load(d8, by_sample);
    V g[4];
    const auto from = [&](std::size_t i) { return row_at(i) - 2; };
    for (std::size_t j = 0; j < 4; ++j) g[j] = hn::TableLookupBytes(four_rows(d8, from, 4 * j), order);
    // ... then the four vectors' word k together: sample k of all sixteen rows.
    const auto lo32 = [&](V a, V b) { return hn::BitCast(d8, hn::InterleaveLower(d32, hn::BitCast(d32, a), hn::BitCast(d32, b))); };
    const auto hi32 = [&](V a, V b) { return hn::BitCast(d8, hn::InterleaveUpper(d32, hn::BitCast(d32, a), hn::BitCast(d32, b))); };
    const auto lo64 = [&](V a, V b) { return hn::BitCast(d8, hn::InterleaveLower(d64, hn::BitCast(d64, a), hn::BitCast(d64, b))); };
    const auto hi64 = [&](V a, V b) { return hn::BitCast(d8, hn::InterleaveUpper(d64, hn::BitCast(d64, a), hn::BitCast(d64, b))); };
    const V a0 = lo32(g[0], g[1]), a1 = hi32(g[0], g[1]), b0 = lo32(g[2], g[3]), b1 = hi32(g[2], g[3]);
    V c[4] = {lo64(a0, b0), hi64(a0, b0), lo64(a1, b1), hi64(a1, b1)};
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
    // A vector holds all sixteen lines: filtered where they are.
    (void)turned;
    filter_with<16, true>(TurnedLines<V, 2>{c}, e);
#else
    for (std::size_t k = 0; k < 4; ++k) hn::Store(c[k], d8, turned + 16 * k);
    filter_lines<16, true>(turned + 2 * 16, 16, e);
    for (std::size_t k = 1; k < 3; ++k) c[k] = hn::Load(d8, turned + 16 * k);
#endif
    // p0 and q0 of each row side by side, a row's pair a 16-bit word.
    alignas(16) std::uint16_t pairs[16];
    const V p0 = c[1], q0 = c[2];
    hn::Store(hn::InterleaveLower(d8, p0, q0), d8, reinterpret_cast<std::uint8_t*>(pairs));
    hn::Store(hn::InterleaveUpper(d8, p0, q0), d8, reinterpret_cast<std::uint8_t*>(pairs + 8));
    for (std::size_t i = 0; i < 16; ++i) std::memcpy(row_at(i) - 1, &pairs[i], 2);
#endif
}

void DeblockChroma(std::uint8_t* q0, std::ptrdiff_t step, const DeblockEdge* e) { filter_lines<8, true>(q0, step, e); }

// A vertical chroma edge: the four samples it reads of each of eight rows,
// turned, filtered, and the two it changes put back.
void DeblockChromaAcross(std::uint8_t* q0, std::ptrdiff_t stride, const DeblockEdge* e) {
    alignas(16) std::uint8_t turned[4 * 8];
    for (std::size_t i = 0; i < 8; ++i)
        for (std::size_t k = 0; k < 4; ++k)
            turned[8 * k + i] = q0[static_cast<std::ptrdiff_t>(i) * stride + static_cast<std::ptrdiff_t>(k) - 2];
    filter_lines<8, true>(turned + 2 * 8, 8, e);
    for (std::size_t i = 0; i < 8; ++i) {
        q0[static_cast<std::ptrdiff_t>(i) * stride - 1] = turned[8 + i];
        q0[static_cast<std::ptrdiff_t>(i) * stride] = turned[16 + i];
    }
}

FarBlocks FarBlocksOf(const std::int16_t* mv, const std::int16_t* left_mb, const std::int16_t* up_mb) {
#if HWY_TARGET == HWY_SCALAR
    return far_blocks_scalar(mv, left_mb, up_mb);
#else
    // A row of four blocks a vector, a vector's x and y in two 16-bit lanes
    // of one 32-bit lane.
    const hn::Full128<std::int16_t> d;
    const hn::Full128<std::uint32_t> du;
    using V = hn::Vec<decltype(d)>;
    const V three = hn::Set(d, 3), minus_three = hn::Set(d, -3);
    // Saturated, so a difference past 16 bits stays far.
    const auto far = [&](V a, V b) {
        const V diff = hn::SaturatedSub(a, b);
        const auto either = hn::BitCast(du, hn::VecFromMask(d, hn::Or(hn::Gt(diff, three), hn::Lt(diff, minus_three))));
        std::uint8_t bits[8] = {};
        hn::StoreMaskBits(du, hn::Ne(either, hn::Zero(du)), bits);
        return std::uint32_t{bits[0]} & 15u;
    };
    FarBlocks out{0, 0};
    V above = hn::LoadU(d, up_mb + 24);
    for (std::size_t r = 0; r < 4; ++r) {
        const V row = hn::LoadU(d, mv + 8 * r);
        // The left macroblock's last block of this row, then the row's first three.
        const V before = hn::CombineShiftRightBytes<12>(d, row, hn::LoadU(d, left_mb + 8 * r));
        out.left |= far(row, before) << (4 * r);
        out.up |= far(row, above) << (4 * r);
        above = row;
    }
    return out;
#endif
}

}  // namespace wavelark::video::h264_kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace wavelark::video::h264_kernels {

HWY_EXPORT(DeblockLuma);
HWY_EXPORT(DeblockChroma);
HWY_EXPORT(DeblockLumaAcross);
HWY_EXPORT(DeblockLumaAcrossColumns);
HWY_EXPORT(DeblockChromaAcross);
HWY_EXPORT(DeblockChromaPair);
HWY_EXPORT(DeblockChromaPairAcross);
HWY_EXPORT(FarBlocksOf);

namespace {

int clip3(int lo, int hi, int v) { return std::clamp(v, lo, hi); }

// Line by line: the portable form, and the one the vector form must equal.
void filter_lines_scalar(std::uint8_t* q0p, std::ptrdiff_t step, const DeblockEdge& e, std::size_t lines, bool chroma) {
    const int alpha = e.alpha, beta = e.beta;
    for (std::size_t i = 0; i < lines; ++i) {
        if (e.on[i] == 0) continue;
        std::uint8_t* line = q0p + i;
        auto S = [line, step](int k) -> std::uint8_t& { return line[k * step]; };
        const int p0 = S(-1), p1 = S(-2), q0 = S(0), q1 = S(1);
        if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) continue;
        if (chroma) {
            if (e.strong) {
                S(-1) = static_cast<std::uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
                S(0) = static_cast<std::uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
            } else {
                const int tc = e.tc0[i] + 1;
                const int delta = clip3(-tc, tc, (((q0 - p0) << 2) + (p1 - q1) + 4) >> 3);
                S(-1) = static_cast<std::uint8_t>(clip3(0, 255, p0 + delta));
                S(0) = static_cast<std::uint8_t>(clip3(0, 255, q0 - delta));
            }
            continue;
        }
        const int p2 = S(-3), q2 = S(2);
        const int ap = std::abs(p2 - p0), aq = std::abs(q2 - q0);
        if (e.strong) {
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
        const int tc0 = e.tc0[i];
        const int tc = tc0 + (ap < beta) + (aq < beta);
        const int delta = clip3(-tc, tc, (((q0 - p0) << 2) + (p1 - q1) + 4) >> 3);
        S(-1) = static_cast<std::uint8_t>(clip3(0, 255, p0 + delta));
        S(0) = static_cast<std::uint8_t>(clip3(0, 255, q0 - delta));
        if (ap < beta) S(-2) = static_cast<std::uint8_t>(p1 + clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - (p1 << 1)) >> 1));
        if (aq < beta) S(1) = static_cast<std::uint8_t>(q1 + clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - (q1 << 1)) >> 1));
    }
}

// An edge across rows: the `taps` samples each side of it on `lines` rows,
// turned into columns, filtered as an edge along rows and turned back.
template <std::size_t lines, std::size_t taps, bool chroma>
void filter_across_scalar(std::uint8_t* q0, std::ptrdiff_t stride, const DeblockEdge& e) {
    std::array<std::uint8_t, 2 * taps * lines> turned;
    const auto at = [&](std::size_t i, std::size_t k) -> std::uint8_t& {
        return q0[static_cast<std::ptrdiff_t>(i) * stride + static_cast<std::ptrdiff_t>(k) - static_cast<std::ptrdiff_t>(taps)];
    };
    for (std::size_t i = 0; i < lines; ++i)
        for (std::size_t k = 0; k < 2 * taps; ++k) turned[lines * k + i] = at(i, k);
    filter_lines_scalar(turned.data() + taps * lines, lines, e, lines, chroma);
    for (std::size_t i = 0; i < lines; ++i)
        for (std::size_t k = 0; k < 2 * taps; ++k) at(i, k) = turned[lines * k + i];
}

}  // namespace

void deblock_luma_scalar(std::uint8_t* q0, std::ptrdiff_t step, const DeblockEdge& e) {
    filter_lines_scalar(q0, step, e, 16, false);
}
void deblock_luma(std::uint8_t* q0, std::ptrdiff_t step, const DeblockEdge& e) {
    HWY_DYNAMIC_DISPATCH(DeblockLuma)(q0, step, &e);
}
void deblock_luma_across_scalar(std::uint8_t* q0, std::ptrdiff_t stride, const DeblockEdge& e) {
    filter_across_scalar<16, 4, false>(q0, stride, e);
}
void deblock_luma_across(std::uint8_t* q0, std::ptrdiff_t stride, const DeblockEdge& e) {
    HWY_DYNAMIC_DISPATCH(DeblockLumaAcross)(q0, stride, &e);
}
void deblock_luma_across_columns_scalar(std::uint8_t* q0, std::ptrdiff_t stride, const DeblockEdge* e, std::uint32_t live) {
    for (std::size_t k = 0; k < 4; ++k)
        if ((live >> k) & 1) deblock_luma_across_scalar(q0 + 4 * static_cast<std::ptrdiff_t>(k), stride, e[k]);
}
void deblock_luma_across_columns(std::uint8_t* q0, std::ptrdiff_t stride, const DeblockEdge* e, std::uint32_t live) {
    HWY_DYNAMIC_DISPATCH(DeblockLumaAcrossColumns)(q0, stride, e, live);
}
void deblock_chroma_scalar(std::uint8_t* q0, std::ptrdiff_t step, const DeblockEdge& e) {
    filter_lines_scalar(q0, step, e, 8, true);
}
void deblock_chroma(std::uint8_t* q0, std::ptrdiff_t step, const DeblockEdge& e) {
    HWY_DYNAMIC_DISPATCH(DeblockChroma)(q0, step, &e);
}

void deblock_chroma_across_scalar(std::uint8_t* q0, std::ptrdiff_t stride, const DeblockEdge& e) {
    filter_across_scalar<8, 2, true>(q0, stride, e);
}
void deblock_chroma_across(std::uint8_t* q0, std::ptrdiff_t stride, const DeblockEdge& e) {
    HWY_DYNAMIC_DISPATCH(DeblockChromaAcross)(q0, stride, &e);
}

namespace {
// Cr's lines of a paired edge as an edge of its own.
DeblockEdge upper_lines(const DeblockEdge& e) {
    DeblockEdge cr = e;
    std::copy(e.on.begin() + 8, e.on.end(), cr.on.begin());
    std::copy(e.tc0.begin() + 8, e.tc0.end(), cr.tc0.begin());
    return cr;
}
}  // namespace

void deblock_chroma_pair_scalar(std::uint8_t* cb, std::uint8_t* cr, std::ptrdiff_t step, const DeblockEdge& e) {
    filter_lines_scalar(cb, step, e, 8, true);
    filter_lines_scalar(cr, step, upper_lines(e), 8, true);
}
void deblock_chroma_pair(std::uint8_t* cb, std::uint8_t* cr, std::ptrdiff_t step, const DeblockEdge& e) {
    HWY_DYNAMIC_DISPATCH(DeblockChromaPair)(cb, cr, step, &e);
}
void deblock_chroma_pair_across_scalar(std::uint8_t* cb, std::uint8_t* cr, std::ptrdiff_t stride, const DeblockEdge& e) {
    filter_across_scalar<8, 2, true>(cb, stride, e);
    filter_across_scalar<8, 2, true>(cr, stride, upper_lines(e));
}
void deblock_chroma_pair_across(std::uint8_t* cb, std::uint8_t* cr, std::ptrdiff_t stride, const DeblockEdge& e) {
    HWY_DYNAMIC_DISPATCH(DeblockChromaPairAcross)(cb, cr, stride, &e);
}

FarBlocks far_blocks_scalar(const std::int16_t* mv, const std::int16_t* left_mb, const std::int16_t* up_mb) {
    const auto far = [](const std::int16_t* a, const std::int16_t* b) {
        return std::abs(a[0] - b[0]) >= 4 || std::abs(a[1] - b[1]) >= 4;
    };
    FarBlocks out{0, 0};
    for (std::size_t q = 0; q < 16; ++q) {
        const std::int16_t* before = q % 4 != 0 ? mv + 2 * (q - 1) : left_mb + 2 * (q + 3);
        const std::int16_t* above = q >= 4 ? mv + 2 * (q - 4) : up_mb + 2 * (q + 12);
        out.left |= std::uint32_t{far(mv + 2 * q, before)} << q;
        out.up |= std::uint32_t{far(mv + 2 * q, above)} << q;
    }
    return out;
}
FarBlocks far_blocks(const std::int16_t* mv, const std::int16_t* left_mb, const std::int16_t* up_mb) {
    return HWY_DYNAMIC_DISPATCH(FarBlocksOf)(mv, left_mb, up_mb);
}

}  // namespace wavelark::video::h264_kernels
#endif
