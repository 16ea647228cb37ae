// The CABAC engine, the syntax element decoders, the macroblock layer and
// the slice data loop of CABAC slices.

#include <wavelark/video/h264/slice_tables.hpp>
#include <wavelark/video/h264/slicedec.hpp>
#include <wavelark/video/h264/tables.hpp>

#include <algorithm>
#include <bit>
#include <cstdlib>

#include <fmt/format.h>

#include "read.hpp"
#include "slicedec_common.hpp"

namespace wavelark::video::h264 {

using namespace detail;

namespace {

// The next context byte after an MPS (even index) or an LPS (odd index).
constexpr std::array<std::uint8_t, 256> make_transitions() {
    std::array<std::uint8_t, 256> t{};
    for (std::uint32_t c = 0; c < 128; ++c) {
        const std::uint32_t state = c >> 1, mps = c & 1;
        t[2 * c] = static_cast<std::uint8_t>(tables::trans_idx_mps[state] << 1 | mps);
        const std::uint32_t lmps = state == 0 ? 1 - mps : mps;
        t[2 * c + 1] = static_cast<std::uint8_t>(tables::trans_idx_lps[state] << 1 | lmps);
    }
    return t;
}
constexpr std::array<std::uint8_t, 256> transitions = make_transitions();

#if defined(__GNUC__)
#define HOT_INLINE [[gnu::always_inline]] inline
// A condition either way as often: the compiler is told so, and then
// prefers a select to a branch.
#define COIN_TOSS(c) __builtin_expect_with_probability((c), 1, 0.5)
#else
#define HOT_INLINE inline
#define COIN_TOSS(c) (c)
#endif

// The shift that brings a range (never 0) back to 9 bits. countl_zero's
// answer for 0 costs a branch on processors without lzcnt.
HOT_INLINE std::uint32_t norm_shift(std::uint32_t range) {
#if defined(__GNUC__)
    return static_cast<std::uint32_t>(__builtin_clz(range)) - 23;
#else
    return static_cast<std::uint32_t>(std::countl_zero(range)) - 23;
#endif
}

// The arithmetic decoder's state alone, copied into locals for a run of
// bins: the context bytes written between bins may alias anything, so
// fields read through the decoder would be reloaded after every bin. The
// functions below take either this or the decoder itself.
// The data is a plain pointer and size: a span member keeps the compiler
// from holding the copy in registers.
struct Engine {
    const std::uint8_t* bytes;
    std::size_t size;
    std::uint64_t pos;
    std::uint64_t offset;
    std::uint32_t range;
    std::uint32_t bits;

    explicit Engine(const CabacDecoder& d)
        : bytes(d.data.data()), size(d.data.size()), pos(d.pos), offset(d.offset), range(d.range), bits(d.bits) {}
    void put(CabacDecoder& d) const {
        d.pos = pos;
        d.offset = offset;
        d.range = range;
        d.bits = bits;
    }
};

HOT_INLINE const std::uint8_t* bytes_of(const CabacDecoder& d) { return d.data.data(); }
HOT_INLINE std::size_t size_of(const CabacDecoder& d) { return d.data.size(); }
HOT_INLINE const std::uint8_t* bytes_of(const Engine& e) { return e.bytes; }
HOT_INLINE std::size_t size_of(const Engine& e) { return e.size; }

// An element's bins on one copy of the engine, written back once.
template <class Bins>
HOT_INLINE auto on_engine(CabacDecoder& d, Bins&& bins) {
    Engine e(d);
    const auto v = bins(e);
    e.put(d);
    return v;
}

// 32 more bits into the window (zeros past the end of the data).
template <class E>
HOT_INLINE void load(E& d) {
    std::uint32_t word = 0;
    const std::size_t size = size_of(d);
    const std::uint8_t* const bytes = bytes_of(d);
    if (d.pos + 4 <= size) [[likely]] {
        const std::uint8_t* p = bytes + d.pos;
        word = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    } else {
        for (std::uint64_t k = 0; k < 4; ++k)
            if (d.pos + k < size) word |= std::uint32_t{bytes[d.pos + k]} << (24 - 8 * k);
    }
    d.pos += 4;
    d.offset = (d.offset << 32) | word;
    d.bits += 32;
}

template <class E>
HOT_INLINE void renorm(E& d) {
    const std::uint32_t shift = norm_shift(d.range);
    d.range <<= shift;
    if (d.bits < shift) load(d);
    d.bits -= shift;
}

// rangeTabLPS by context byte, eight bytes a row, indexed in the row by
// range >> 6: range stays within 256..510 between bins, so only the upper
// half of a row is read, and the row's address is known before the range.
constexpr std::array<std::uint8_t, 1024> make_lps_rows() {
    std::array<std::uint8_t, 1024> t{};
    for (std::uint32_t c = 0; c < 128; ++c)
        for (std::uint32_t q = 4; q < 8; ++q) t[c << 3 | q] = tables::range_tab_lps[c >> 1][q & 3];
    return t;
}
constexpr std::array<std::uint8_t, 1024> lps_rows = make_lps_rows();

// The LPS range already renormalised, with its shift above it (range | shift
// << 16), at the same index as lps_rows.
constexpr std::array<std::uint32_t, 1024> make_lps_renorm() {
    std::array<std::uint32_t, 1024> t{};
    for (std::uint32_t c = 0; c < 1024; ++c) {
        const std::uint32_t rlps = lps_rows[c];
        if (rlps == 0) continue;
        const std::uint32_t shift = static_cast<std::uint32_t>(std::countl_zero(rlps)) - 23;
        t[c] = rlps << shift | shift << 16;
    }
    return t;
}
constexpr std::array<std::uint32_t, 1024> lps_renorm = make_lps_renorm();

// Every bin of the layer goes through here, so it is inlined at each use.
// The two outcomes take separate paths: the more probable one leaves a
// range of at least 128, so it renormalises by at most one bit, read from
// the range's ninth bit instead of a count of leading zeros; that keeps the
// common path's chain from one bin's range to the next short. (Written as a
// compare, the compiler makes that one bit a branch, which mispredicts.)
template <class E>
HOT_INLINE std::uint32_t decide_ctx(E& d, std::uint8_t& c) {
    const std::uint32_t state = c & 0x7Fu;
    const std::uint8_t* const row = lps_rows.data() + 8 * state;
    const std::uint32_t rlps = row[d.range >> 6];
    const std::uint32_t rmps = d.range - rlps;
    const std::uint64_t scaled = std::uint64_t{rmps} << d.bits;
    if (d.offset < scaled) {
        c = transitions[2u * state];
        const std::uint32_t shift = 1u ^ (rmps >> 8);
        // A select, not the shift by shift: one step less from this bin's
        // range to the next bin's.
        d.range = COIN_TOSS((rmps & 0x100u) != 0) ? rmps : rmps << 1;
        if (d.bits < shift) [[unlikely]]
            load(d);
        d.bits -= shift;
        return state & 1u;
    }
    d.offset -= scaled;
    c = transitions[2u * state + 1];
    // From the table, not a count of leading zeros: bsr is slow on some cores.
    const std::uint32_t range_shift = lps_renorm[8 * state + (d.range >> 6)];
    const std::uint32_t shift = range_shift >> 16;
    d.range = range_shift & 0xFFFFu;
    if (d.bits < shift) [[unlikely]]
        load(d);
    d.bits -= shift;
    return (state & 1u) ^ 1u;
}

// a when flag (0 or 1) is set, else b, never through a jump: the compiler
// turns selects on a coin toss into branches, which mispredict.
HOT_INLINE std::uint32_t pick_flag(std::uint32_t flag, std::uint32_t a, std::uint32_t b) {
#if defined(__GNUC__) && defined(__x86_64__)
    asm("test %1, %1\n\tcmovnz %2, %0" : "+r"(b) : "r"(flag), "r"(a) : "cc");
    return b;
#else
    return b ^ ((a ^ b) & (0u - flag));
#endif
}

HOT_INLINE std::uint32_t decide(CabacDecoder& d, std::uint32_t idx) { return decide_ctx(d, d.ctx[idx & 1023]); }
// The same on a copy of the engine, the contexts still the decoder's.
HOT_INLINE std::uint32_t decide(Engine& e, CabacDecoder& d, std::uint32_t idx) { return decide_ctx(e, d.ctx[idx & 1023]); }

template <class E>
HOT_INLINE std::uint32_t bypass(E& d) {
    if (d.bits == 0) load(d);
    d.bits -= 1;
    const std::uint64_t scaled = std::uint64_t{d.range} << d.bits;
    const std::uint32_t bin = d.offset >= scaled ? 1u : 0u;
    d.offset -= scaled & (0 - std::uint64_t{bin});
    return bin;
}

// v negated when the next bypass bin is 1. A sign is a coin toss, so it
// is taken from the difference's sign bit, never through a compare the
// compiler could turn into a branch. The window holds under 48 bits, so
// the difference's top bit is its sign.
template <class E>
HOT_INLINE std::int32_t bypass_sign(E& d, std::int32_t v) {
    if (d.bits == 0) load(d);
    d.bits -= 1;
    const std::uint64_t scaled = std::uint64_t{d.range} << d.bits;
    const std::uint64_t keep = static_cast<std::uint64_t>(static_cast<std::int64_t>(d.offset - scaled) >> 63);
    d.offset -= scaled & ~keep;
    const auto negate = static_cast<std::int32_t>(~keep);
    return (v ^ negate) - negate;
}

// n bypass bins at once (n at most 16), the first in the top bit. n bins
// are the long division of the window's next n bits, over codIOffset, by
// the range: the quotient is the bins and the remainder the new offset.
template <class E>
std::uint32_t bypass_bits(E& d, std::uint32_t n) {
    if (d.bits < n) load(d);
    const std::uint32_t below = d.bits - n;
    const std::uint64_t q = (d.offset >> below) / d.range;
    d.offset -= (q * d.range) << below;
    d.bits = below;
    return static_cast<std::uint32_t>(q);
}

}  // namespace

std::uint32_t cabac_decision(CabacDecoder& d, std::uint32_t idx) { return decide(d, idx); }

std::uint32_t cabac_bypass(CabacDecoder& d) { return bypass(d); }

namespace {

template <class E>
HOT_INLINE std::uint32_t terminate(E& d) {
    d.range -= 2;
    if (d.offset >= (std::uint64_t{d.range} << d.bits)) return 1;
    // The range was at least 256, so it lacks at most one bit now.
    const std::uint32_t shift = 1u ^ (d.range >> 8);
    d.range <<= shift;
    if (d.bits < shift) [[unlikely]]
        load(d);
    d.bits -= shift;
    return 0;
}

}  // namespace

std::uint32_t cabac_terminate(CabacDecoder& d) { return terminate(d); }

namespace {

// Exp-Golomb suffix of order k in bypass bins, at most 25 ones; the k
// bits after the unary part are read in bulk.
template <class E>
std::uint32_t bypass_exp_golomb(E& d, std::uint32_t k) {
    std::uint32_t value = 0;
    while (k < 25 && bypass(d)) {
        value += 1u << k;
        ++k;
    }
    std::uint32_t bits = 0;
    for (std::uint32_t left = k; left > 0;) {
        const std::uint32_t n = std::min<std::uint32_t>(left, 16);
        bits = bits << n | bypass_bits(d, n);
        left -= n;
    }
    return value + bits;
}

const MacroblockInfo* neighbour_mb(const SliceContext& ctx, const Neighbour& n) {
    return n.available ? &ctx.mb(n.addr) : nullptr;
}

bool skipped(MbKind k) { return k == MbKind::PSkip || k == MbKind::BSkip; }

}  // namespace

namespace {

HOT_INLINE std::uint32_t intra_mb_type(const SliceContext& ctx, Engine& e, CabacDecoder& d, std::uint32_t offset) {
    std::uint32_t first = offset;
    if (offset == 3) {
        auto cond = [&](const Neighbour& n) {
            const MacroblockInfo* m = neighbour_mb(ctx, n);
            return m && m->kind != MbKind::I4x4 && m->kind != MbKind::I8x8 ? 1u : 0u;
        };
        first = 3 + cond(ctx.a) + cond(ctx.b);
    }
    if (!decide(e, d, first)) return 0;
    if (terminate(e)) return 25;
    const bool prefix = offset != 3;
    const std::uint32_t luma = decide(e, d, prefix ? offset + 1 : 6);
    std::uint32_t chroma = decide(e, d, prefix ? offset + 2 : 7);
    if (chroma) chroma += decide(e, d, prefix ? offset + 2 : 8);
    std::uint32_t mode = decide(e, d, prefix ? offset + 3 : 9) << 1;
    mode |= decide(e, d, prefix ? offset + 3 : 10);
    return 1 + mode + 4 * chroma + 12 * luma;
}

HOT_INLINE std::uint32_t transform_size_8x8_flag(const SliceContext& ctx, Engine& e, CabacDecoder& d) {
    auto cond = [&](const Neighbour& n) {
        const MacroblockInfo* m = neighbour_mb(ctx, n);
        return m && m->transform_8x8 ? 1u : 0u;
    };
    return decide(e, d, 399 + cond(ctx.a) + cond(ctx.b));
}

HOT_INLINE std::uint32_t intra_chroma_pred_mode(const SliceContext& ctx, Engine& e, CabacDecoder& d) {
    auto cond = [&](const Neighbour& n) {
        const MacroblockInfo* m = neighbour_mb(ctx, n);
        return m && (m->kind == MbKind::I4x4 || m->kind == MbKind::I8x8 || m->kind == MbKind::I16x16) &&
                       m->chroma_pred_mode != 0
                   ? 1u
                   : 0u;
    };
    if (!decide(e, d, 64 + cond(ctx.a) + cond(ctx.b))) return 0;
    if (!decide(e, d, 67)) return 1;
    return decide(e, d, 67) ? 3 : 2;
}

HOT_INLINE std::uint32_t ref_idx(const SliceContext& ctx, Engine& e, CabacDecoder& d, int list, int x, int y) {
    const MacroblockInfo& cur = ctx.mb(ctx.mb_addr);
    auto cond = [&](const MacroblockInfo* m, int b8) -> std::uint32_t {
        if (!m) return 0;
        if (static_cast<std::uint8_t>(m->kind) >= 1 && static_cast<std::uint8_t>(m->kind) <= 6) return 0;
        if ((m->direct_8x8 >> b8) & 1) return 0;
        return m->ref_idx[static_cast<std::size_t>(list)][static_cast<std::size_t>(b8)] > 0 ? 1 : 0;
    };
    const std::uint32_t ca = x > 0 ? cond(&cur, (y / 2) * 2 + (x - 1) / 2) : cond(neighbour_mb(ctx, ctx.a), (y / 2) * 2 + 1);
    const std::uint32_t cb = y > 0 ? cond(&cur, ((y - 1) / 2) * 2 + x / 2) : cond(neighbour_mb(ctx, ctx.b), 2 + x / 2);
    if (!decide(e, d, 54 + ca + 2 * cb)) return 0;
    if (!decide(e, d, 58)) return 1;
    std::uint32_t v = 2;
    while (v < 33 && decide(e, d, 59)) ++v;
    return v;
}

HOT_INLINE std::int32_t mvd(const SliceContext& ctx, Engine& e, CabacDecoder& d, int list, int comp, int x, int y) {
    const MacroblockInfo& cur = ctx.mb(ctx.mb_addr);
    const auto l = static_cast<std::size_t>(list), k = static_cast<std::size_t>(comp);
    std::uint32_t sum = 0;
    if (x > 0) sum += cur.abs_mvd[l][static_cast<std::size_t>(4 * y + x - 1)][k];
    else if (const MacroblockInfo* a = neighbour_mb(ctx, ctx.a)) sum += a->abs_mvd[l][static_cast<std::size_t>(4 * y + 3)][k];
    if (y > 0) sum += cur.abs_mvd[l][static_cast<std::size_t>(4 * (y - 1) + x)][k];
    else if (const MacroblockInfo* b = neighbour_mb(ctx, ctx.b)) sum += b->abs_mvd[l][static_cast<std::size_t>(12 + x)][k];
    const std::uint32_t base = comp == 0 ? 40 : 47;
    // Counted, not chosen: the compiler's jumps on the sum mispredict.
    const std::uint32_t inc = static_cast<std::uint32_t>(sum >= 3) + static_cast<std::uint32_t>(sum > 32);
    std::uint8_t* const c = d.ctx.data() + base;
    if (!decide_ctx(e, c[inc])) return 0;
    std::uint32_t prefix = 1;
    while (prefix < 4 && decide_ctx(e, c[prefix + 2])) ++prefix;
    if (prefix == 4) {
        // The later prefix bins share one context, kept in a register.
        std::uint8_t state = c[6];
        while (prefix < 9 && decide_ctx(e, state)) ++prefix;
        c[6] = state;
    }
    std::uint32_t value = prefix;
    if (prefix == 9) [[unlikely]] {
        Engine far = e;
        value += bypass_exp_golomb(far, 3);
        e = far;
    }
    const auto v = static_cast<std::int32_t>(std::min<std::uint32_t>(value, 1u << 30));
    return bypass_sign(e, v);
}

}  // namespace

std::uint32_t cabac_intra_mb_type(const SliceContext& ctx, CabacDecoder& d, std::uint32_t offset) {
    return on_engine(d, [&](Engine& e) { return intra_mb_type(ctx, e, d, offset); });
}

std::uint32_t cabac_transform_size_8x8_flag(const SliceContext& ctx, CabacDecoder& d) {
    return on_engine(d, [&](Engine& e) { return transform_size_8x8_flag(ctx, e, d); });
}

std::uint32_t cabac_intra_chroma_pred_mode(const SliceContext& ctx, CabacDecoder& d) {
    return on_engine(d, [&](Engine& e) { return intra_chroma_pred_mode(ctx, e, d); });
}

std::uint32_t cabac_ref_idx(const SliceContext& ctx, CabacDecoder& d, int list, int x, int y) {
    return on_engine(d, [&](Engine& e) { return ref_idx(ctx, e, d, list, x, y); });
}

std::int32_t cabac_mvd(const SliceContext& ctx, CabacDecoder& d, int list, int comp, int x, int y) {
    return on_engine(d, [&](Engine& e) { return mvd(ctx, e, d, list, comp, x, y); });
}

namespace {

constexpr std::array<std::uint16_t, 5> cbf_offset = {0, 4, 8, 12, 16};
constexpr std::array<std::uint16_t, 5> sig_offset = {0, 15, 29, 44, 47};
constexpr std::array<std::uint16_t, 5> abs_offset = {0, 10, 20, 30, 39};

// The context increments of significant_coeff_flag and last_significant_
// coeff_flag by scan position, per block category (frame coding).
constexpr std::array<std::uint8_t, 64> sig_incs(std::uint32_t cat) {
    std::array<std::uint8_t, 64> t{};
    for (std::uint32_t i = 0; i < 63; ++i)
        t[i] = static_cast<std::uint8_t>(cat == 5 ? tables::sig_inc_8x8[i] : cat == 3 ? std::min<std::uint32_t>(i, 2) : i);
    return t;
}
constexpr std::array<std::uint8_t, 64> last_incs(std::uint32_t cat) {
    std::array<std::uint8_t, 64> t{};
    for (std::uint32_t i = 0; i < 63; ++i)
        t[i] = static_cast<std::uint8_t>(cat == 5 ? tables::last_inc_8x8[i] : cat == 3 ? std::min<std::uint32_t>(i, 2) : i);
    return t;
}

// One category's block, its contexts fixed at compile time. The
// significance map keeps the scan positions of the levels, so the levels
// (read last to first) touch only those. Inlined where a run of blocks
// keeps one copy of the engine.
template <std::uint32_t Cat>
HOT_INLINE std::uint32_t block_bins(Engine& e, std::uint8_t* const contexts, BlockLevels& out,
                                    std::uint32_t max_num_coeff, std::uint32_t cbf_inc) {
    static constexpr std::array<std::uint8_t, 64> sinc_table = sig_incs(Cat), linc_table = last_incs(Cat);
    // Outside the 8x8 and chroma DC blocks the increment is the position itself.
    const auto sinc = [](std::uint32_t i) -> std::uint32_t {
        if constexpr (Cat == 3 || Cat == 5) return sinc_table[i];
        else return i;
    };
    const auto linc = [](std::uint32_t i) -> std::uint32_t {
        if constexpr (Cat == 3 || Cat == 5) return linc_table[i];
        else return i;
    };
    if constexpr (Cat != 5)
        if (!decide_ctx(e, contexts[85u + cbf_offset[Cat] + cbf_inc])) return 0;
    std::uint8_t* const sig_ctx = contexts + (Cat == 5 ? 402 : 105u + sig_offset[Cat]);
    std::uint8_t* const last_ctx = contexts + (Cat == 5 ? 417 : 166u + sig_offset[Cat]);
    std::uint8_t* const abs_ctx = contexts + (Cat == 5 ? 426 : 227u + abs_offset[Cat]);
    std::uint8_t* const at = out.at.data();
    std::uint32_t count = 0;
    const std::uint32_t last = max_num_coeff - 1;
    // 8x8 blocks share contexts between neighbouring positions; their map
    // stays on branches, which measured faster there. Chroma DC blocks
    // past 4:2:0's four levels would share too.
    if (Cat == 5 || (Cat == 3 && max_num_coeff > 4) || last == 0) {
        std::uint32_t i = 0;
        for (; i < last; ++i) {
            if (!decide_ctx(e, sig_ctx[sinc(i)])) continue;
            at[count++] = static_cast<std::uint8_t>(i);
            if (decide_ctx(e, last_ctx[linc(i)])) break;
        }
        if (i == last) at[count++] = static_cast<std::uint8_t>(last);
    } else {
        // The map as one walk over its bins, the significance of position i
        // then its last flag if set, without a branch on any bin: both next
        // contexts (the significance of i + 1, the last flag of i) are
        // loaded before the bin is known, and every choice the bin makes
        // is a select taken from the one subtraction that decides it.
        // The walk branches only where it ends.
        constexpr std::ptrdiff_t to_last = 166 - 105;  // last_ctx - sig_ctx
        std::uint32_t i = 0;
        std::uint32_t on_sig = 1;  // 1 at a significance bin, 0 at a last flag
        std::uint32_t c = sig_ctx[0] & 0x7Fu;
        for (;;) {
            const std::uint32_t next_sig = sig_ctx[i + 1] & 0x7Fu, this_last = sig_ctx[i + to_last] & 0x7Fu;
            const std::uint32_t row = 8 * c + (e.range >> 6);
            const std::uint32_t rlps = lps_rows[row];
            const std::uint32_t rmps = e.range - rlps;
            const std::uint64_t scaled = std::uint64_t{rmps} << e.bits;
            const std::uint32_t mps = c & 1u;
            // stay: the bin is a set significance, so the last flag of the
            // same position follows. Each choice is worked out for both
            // outcomes, packed in pairs to keep them in registers: the range
            // and its shift, the next context and stay.
            const std::uint32_t stay_mps = on_sig & mps, stay_lps = on_sig & (mps ^ 1u);
            std::uint64_t offset = e.offset;
            [[maybe_unused]] std::uint64_t rest = offset;
            std::uint32_t range_shift = ((rmps & 0x100u) != 0 ? rmps : rmps << 1) | (1u ^ (rmps >> 8)) << 16;
            std::uint32_t next_stay = pick_flag(stay_mps, this_last, next_sig) | stay_mps << 8;
            const std::uint32_t lps_range_shift = lps_renorm[row];
            const std::uint32_t lps_next_stay = pick_flag(stay_lps, this_last, next_sig) | stay_lps << 8;
            std::uint32_t mps_mask;
#if defined(__GNUC__) && defined(__x86_64__)
            asm("sub %[scaled], %[rest]\n\t"
                "cmovae %[rest], %[offset]\n\t"
                "cmovae %[lps_range_shift], %[range_shift]\n\t"
                "cmovae %[lps_next_stay], %[next_stay]\n\t"
                "sbb %[mps_mask], %[mps_mask]"
                : [rest] "+r"(rest), [offset] "+r"(offset), [range_shift] "+r"(range_shift),
                  [next_stay] "+r"(next_stay), [mps_mask] "=r"(mps_mask)
                : [scaled] "r"(scaled), [lps_range_shift] "r"(lps_range_shift), [lps_next_stay] "r"(lps_next_stay)
                : "cc");
#else
            mps_mask = offset < scaled ? ~0u : 0u;
            // Widened before the complement: the window's upper half must be kept too.
            offset -= scaled & ~static_cast<std::uint64_t>(static_cast<std::int32_t>(mps_mask));
            range_shift = pick_flag(mps_mask + 1, lps_range_shift, range_shift);
            next_stay = pick_flag(mps_mask + 1, lps_next_stay, next_stay);
#endif
            const std::uint32_t lps = mps_mask + 1;
            const std::uint32_t shift = range_shift >> 16, stay = next_stay >> 8;
            e.offset = offset;
            e.range = range_shift & 0xFFFFu;
            if (e.bits < shift) [[unlikely]]
                load(e);
            e.bits -= shift;
            sig_ctx[i + (to_last & -static_cast<std::ptrdiff_t>(on_sig ^ 1u))] = transitions[2 * c + lps];
            at[count] = static_cast<std::uint8_t>(i);
            count += stay;
            if (((mps ^ lps) & ~on_sig) != 0) break;  // a last flag of 1
            on_sig = stay ^ 1u;
            i += on_sig;
            c = next_stay & 0xFFu;
            if (i == last) {
                at[count++] = static_cast<std::uint8_t>(last);
                break;
            }
        }
    }

    // The first bin's context: 1 + the levels of 1 so far (at most 4), or 0
    // once one level was larger; the later bins' 5 + the larger ones (capped).
    // Both kept as the context index itself: first drops to 0 for good
    // after a larger level, else counts up to 4; second counts up to its cap.
    constexpr std::uint32_t second_cap = Cat == 3 ? 8 : 9;
    std::uint32_t first = 1, second = 5;
    // The two contexts in use stay in registers while their indices stay:
    // a byte stored and loaded again by the next level's bin would wait on
    // the store.
    std::uint8_t first_state = abs_ctx[1], second_state = abs_ctx[5];
    for (std::uint32_t k = count; k-- > 0;) {
        std::uint32_t level = 1;
        if (decide_ctx(e, first_state)) {
            std::uint32_t prefix = 1;
            while (prefix < 14 && decide_ctx(e, second_state)) ++prefix;
            level = prefix + 1;
            if (prefix == 14) [[unlikely]] {
                // Through a copy: the engine whose address the call takes
                // would be kept in memory, and stored after every bin.
                Engine far = e;
                level = std::min<std::uint32_t>(level + bypass_exp_golomb(far, 0), 1u << 30);
                e = far;
            }
            if (first != 0) {
                abs_ctx[first] = first_state;
                first = 0;
                first_state = abs_ctx[0];
            }
            if (second < second_cap) {
                abs_ctx[second] = second_state;
                ++second;
                second_state = abs_ctx[second];
            }
        } else if (first - 1 < 3) {
            abs_ctx[first] = first_state;
            ++first;
            first_state = abs_ctx[first];
        }
        const auto v = static_cast<std::int32_t>(level);
        out.value[k] = bypass_sign(e, v);
    }
    abs_ctx[first] = first_state;
    abs_ctx[second] = second_state;
    return count;
}

template <std::uint32_t Cat>
std::uint32_t residual_block(CabacDecoder& d, BlockLevels& out, std::uint32_t max_num_coeff, std::uint32_t cbf_inc) {
    return on_engine(d, [&](Engine& e) { return block_bins<Cat>(e, d.ctx.data(), out, max_num_coeff, cbf_inc); });
}

}  // namespace

std::uint32_t cabac_residual_block(CabacDecoder& d, std::span<std::int32_t> coeff, std::uint32_t cat,
                                   std::uint32_t max_num_coeff, std::uint32_t cbf_inc) {
    if (cat > 5 || max_num_coeff == 0 || max_num_coeff > coeff.size() || max_num_coeff > 64) return 0;
    BlockLevels l;
    std::uint32_t n = 0;
    switch (cat) {
    case 0: n = residual_block<0>(d, l, max_num_coeff, cbf_inc); break;
    case 1: n = residual_block<1>(d, l, max_num_coeff, cbf_inc); break;
    case 2: n = residual_block<2>(d, l, max_num_coeff, cbf_inc); break;
    case 3: n = residual_block<3>(d, l, max_num_coeff, cbf_inc); break;
    case 4: n = residual_block<4>(d, l, max_num_coeff, cbf_inc); break;
    default: n = residual_block<5>(d, l, max_num_coeff, cbf_inc); break;
    }
    for (std::uint32_t k = 0; k < n; ++k) coeff[l.at[k]] = l.value[k];
    return n;
}

namespace {

// coded_block_flag of a block in a neighbouring macroblock; count is the
// block's count (or DC bit) when the macroblock is there and not I_PCM.
std::uint32_t cbf_neighbour(const SliceContext& ctx, const Neighbour& n, auto&& count) {
    if (!n.available) return is_intra(ctx.syn.kind) ? 1 : 0;
    const MacroblockInfo& m = ctx.mb(n.addr);
    if (m.kind == MbKind::IPcm) return 1;
    return count(m) ? 1 : 0;
}

std::uint32_t dc_cbf_inc(const SliceContext& ctx, int bit) {
    auto has = [&](const MacroblockInfo& m) { return ((m.dc_coded >> bit) & 1) != 0; };
    return cbf_neighbour(ctx, ctx.a, has) + 2 * cbf_neighbour(ctx, ctx.b, has);
}

HOT_INLINE std::uint8_t cbp_bins(const SliceContext& ctx, Engine& e, CabacDecoder& d) {
    const MacroblockInfo* a = neighbour_mb(ctx, ctx.a);
    const MacroblockInfo* b = neighbour_mb(ctx, ctx.b);
    std::uint8_t luma = 0;
    auto cond_luma = [](const MacroblockInfo* m, int b8) -> std::uint32_t {
        if (!m || m->kind == MbKind::IPcm) return 0;
        return ((m->cbp >> b8) & 1) ? 0 : 1;
    };
    for (int b8 = 0; b8 < 4; ++b8) {
        const std::uint32_t ca = b8 % 2 ? (((luma >> (b8 - 1)) & 1) ? 0u : 1u) : cond_luma(a, b8 + 1);
        const std::uint32_t cb = b8 / 2 ? (((luma >> (b8 - 2)) & 1) ? 0u : 1u) : cond_luma(b, b8 + 2);
        if (decide(e, d, 73 + ca + 2 * cb)) luma |= static_cast<std::uint8_t>(1u << b8);
    }
    auto cond_chroma = [](const MacroblockInfo* m, int min) -> std::uint32_t {
        if (!m) return 0;
        if (m->kind == MbKind::IPcm) return 1;
        return !skipped(m->kind) && (m->cbp >> 4) >= min ? 1 : 0;
    };
    std::uint8_t chroma = 0;
    if (decide(e, d, 77 + cond_chroma(a, 1) + 2 * cond_chroma(b, 1)))
        chroma = decide(e, d, 81 + cond_chroma(a, 2) + 2 * cond_chroma(b, 2)) ? 2 : 1;
    return static_cast<std::uint8_t>(luma | chroma << 4);
}

HOT_INLINE std::uint32_t p_sub_mb_type_bins(Engine& e, CabacDecoder& d) {
    if (decide(e, d, 21)) return 0;
    if (!decide(e, d, 22)) return 1;
    return decide(e, d, 23) ? 2 : 3;
}

HOT_INLINE std::uint32_t b_sub_mb_type_bins(Engine& e, CabacDecoder& d) {
    if (!decide(e, d, 36)) return 0;
    if (!decide(e, d, 37)) return 1 + decide(e, d, 39);
    if (decide(e, d, 38)) {
        if (decide(e, d, 39)) return 11 + decide(e, d, 39);
        std::uint32_t v = decide(e, d, 39) << 1;
        v |= decide(e, d, 39);
        return 7 + v;
    }
    std::uint32_t v = decide(e, d, 39) << 1;
    v |= decide(e, d, 39);
    return 3 + v;
}

// B mb_type, or 23 + the I mb_type after the intra prefix.
HOT_INLINE std::uint32_t b_mb_type_bins(const SliceContext& ctx, Engine& e, CabacDecoder& d) {
    auto cond = [&](const Neighbour& n) {
        const MacroblockInfo* m = neighbour_mb(ctx, n);
        return m && m->kind != MbKind::BSkip && m->kind != MbKind::BDirect16x16 ? 1u : 0u;
    };
    if (!decide(e, d, 27 + cond(ctx.a) + cond(ctx.b))) return 0;
    if (!decide(e, d, 30)) return 1 + decide(e, d, 32);
    std::uint32_t bits = decide(e, d, 31) << 3;
    bits |= decide(e, d, 32) << 2;
    bits |= decide(e, d, 32) << 1;
    bits |= decide(e, d, 32);
    if (bits < 8) return bits + 3;
    if (bits == 13) return 23 + intra_mb_type(ctx, e, d, 32);
    if (bits == 14) return 11;
    if (bits == 15) return 22;
    bits = bits << 1 | decide(e, d, 32);
    return bits - 4;
}

std::uint8_t coded_block_pattern(const SliceContext& ctx, CabacDecoder& d) {
    return on_engine(d, [&](Engine& e) { return cbp_bins(ctx, e, d); });
}

std::uint32_t p_sub_mb_type(CabacDecoder& d) {
    return on_engine(d, [&](Engine& e) { return p_sub_mb_type_bins(e, d); });
}

std::uint32_t b_sub_mb_type(CabacDecoder& d) {
    return on_engine(d, [&](Engine& e) { return b_sub_mb_type_bins(e, d); });
}

std::uint32_t b_mb_type(const SliceContext& ctx, CabacDecoder& d) {
    return on_engine(d, [&](Engine& e) { return b_mb_type_bins(ctx, e, d); });
}

void write_abs_mvd(SliceContext& ctx, int list, int x, int y, int w, int h, Mv mvd) {
    MacroblockInfo& m = ctx.cur();
    const std::array<std::uint8_t, 2> v{static_cast<std::uint8_t>(std::min(std::abs(int{mvd.x}), 127)),
                                        static_cast<std::uint8_t>(std::min(std::abs(int{mvd.y}), 127))};
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx) m.abs_mvd[static_cast<std::size_t>(list)][static_cast<std::size_t>(4 * yy + xx)] = v;
}

void write_ref(SliceContext& ctx, int list, int x, int y, int w, int h, std::int8_t ref) {
    MacroblockInfo& m = ctx.cur();
    for (int yy = y; yy < y + h; yy += 2)
        for (int xx = x; xx < x + w; xx += 2)
            m.ref_idx[static_cast<std::size_t>(list)][static_cast<std::size_t>((yy / 2) * 2 + xx / 2)] = ref;
}

Mv read_mvd_pair(SliceContext& ctx, CabacDecoder& d, int list, int x, int y, int w, int h) {
    Engine e(d);
    const std::int32_t mx = mvd(ctx, e, d, list, 0, x, y);
    const std::int32_t my = mvd(ctx, e, d, list, 1, x, y);
    e.put(d);
    const Mv mvd{static_cast<std::int16_t>(mx), static_cast<std::int16_t>(my)};
    const Mv clipped{static_cast<std::int16_t>(std::clamp(mx, -32768, 32767)),
                     static_cast<std::int16_t>(std::clamp(my, -32768, 32767))};
    write_abs_mvd(ctx, list, x, y, w, h, clipped);
    return mvd;
}

// The coded-block flags beside the current macroblock, bit k for the k-th
// block of the edge: left's right column by row, top's bottom row by
// column. Read once per macroblock, not once per block.
struct EdgeFlags {
    std::uint32_t left = 0, top = 0;
};

template <class Coded>
EdgeFlags edge_flags(const SliceContext& ctx, std::uint32_t count, Coded&& coded) {
    const std::uint32_t absent = is_intra(ctx.syn.kind) ? (1u << count) - 1 : 0;
    EdgeFlags f{absent, absent};
    auto side = [&](const Neighbour& n, bool left) -> std::uint32_t {
        if (!n.available) return absent;
        const MacroblockInfo& m = ctx.mb(n.addr);
        if (m.kind == MbKind::IPcm) return (1u << count) - 1;
        std::uint32_t bits = 0;
        for (std::uint32_t k = 0; k < count; ++k) bits |= (coded(m, left, k) ? 1u : 0u) << k;
        return bits;
    };
    f.left = side(ctx.a, true);
    f.top = side(ctx.b, false);
    return f;
}

void cabac_residual(SliceContext& ctx, CabacDecoder& d) {
    MacroblockInfo& m = ctx.cur();
    const MbSyntax& s = ctx.syn;
    const bool i16 = s.kind == MbKind::I16x16;
    std::array<std::int32_t, 16> lev{};
    if (i16) {
        if (cabac_residual_block(d, lev, 0, 16, dc_cbf_inc(ctx, 0)) > 0) {
            m.dc_coded |= 1;
            dequant_luma_dc(ctx, lev);
        }
    }
    const bool t8 = m.transform_8x8 != 0;
    BlockLevels levels;
    // One copy of the engine through each run of blocks: the calls between
    // blocks cannot reach it, so it stays out of memory.
    std::uint8_t* const contexts = d.ctx.data();
    EdgeFlags luma_edge;
    if (!t8 && (s.cbp & 15) != 0)
        luma_edge = edge_flags(ctx, 4, [](const MacroblockInfo& n, bool left, std::uint32_t k) {
            return n.total_coeff[left ? 4 * k + 3 : 12 + k] != 0;
        });
    std::uint32_t coded = 0;  // the current macroblock's blocks with levels, raster order
    Engine e(d);
    for (int b8 = 0; b8 < 4; ++b8) {
        if (((s.cbp >> b8) & 1) == 0) continue;
        const int x8 = 2 * (b8 % 2), y8 = 2 * (b8 / 2);
        if (t8) {
            const std::uint32_t n = block_bins<5>(e, contexts, levels, 64, 0);
            for (int k = 0; k < 4; ++k) m.total_coeff[static_cast<std::size_t>(4 * (y8 + k / 2) + x8 + k % 2)] = 1;
            if (n > 0) dequant_8x8_levels(ctx, b8, levels, n);
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            const int bx = x8 + k % 2, by = y8 + k / 2;
            const int r = 4 * by + bx;
            const std::uint32_t a = bx > 0 ? coded >> (r - 1) : luma_edge.left >> by;
            const std::uint32_t b = by > 0 ? coded >> (r - 4) : luma_edge.top >> bx;
            const std::uint32_t inc = (a & 1) + 2 * (b & 1);
            const std::uint32_t n =
                i16 ? block_bins<1>(e, contexts, levels, 15, inc) : block_bins<2>(e, contexts, levels, 16, inc);
            m.total_coeff[static_cast<std::size_t>(r)] = static_cast<std::uint8_t>(n);
            coded |= (n > 0 ? 1u : 0u) << r;
            if (n > 0) dequant_4x4_levels(ctx, r, levels, n, i16 ? 1 : 0);
        }
    }
    e.put(d);
    const std::uint8_t chroma = s.cbp >> 4;
    if (chroma == 0) return;
    Engine c(d);
    for (int comp = 0; comp < 2; ++comp) {
        const std::uint32_t n = block_bins<3>(c, contexts, levels, 4, dc_cbf_inc(ctx, 1 + comp));
        if (n == 0) continue;
        std::array<std::int32_t, 4> dc{};
        for (std::uint32_t k = 0; k < n; ++k) dc[levels.at[k] & 3] = levels.value[k];
        m.dc_coded |= static_cast<std::uint8_t>(2u << comp);
        dequant_chroma_dc(ctx, comp, dc);
    }
    if (chroma == 2) {
        // Both components' edges in one mask each: Cb in bits 0-1, Cr in 2-3.
        const EdgeFlags edge = edge_flags(ctx, 4, [](const MacroblockInfo& n, bool left, std::uint32_t k) {
            return n.total_coeff_chroma[k >> 1][left ? 2 * (k & 1) + 1 : 2 + (k & 1)] != 0;
        });
        for (int comp = 0; comp < 2; ++comp) {
            std::uint32_t done = 0;
            for (int blk = 0; blk < 4; ++blk) {
                const std::uint32_t a = blk % 2 ? done >> (blk - 1) : edge.left >> (2 * comp + blk / 2);
                const std::uint32_t b = blk / 2 ? done >> (blk - 2) : edge.top >> (2 * comp + blk % 2);
                const std::uint32_t n = block_bins<4>(c, contexts, levels, 15, (a & 1) + 2 * (b & 1));
                m.total_coeff_chroma[static_cast<std::size_t>(comp)][static_cast<std::size_t>(blk)] =
                    static_cast<std::uint8_t>(n);
                done |= (n > 0 ? 1u : 0u) << blk;
                if (n > 0) dequant_chroma_ac_levels(ctx, comp, blk, levels, n);
            }
        }
    }
    c.put(d);
}

}  // namespace

Result<void> cabac_macroblock(SliceContext& ctx, CabacDecoder& d) {
    clear_syntax(ctx.syn);
    MbSyntax& s = ctx.syn;
    MacroblockInfo& m = ctx.cur();
    if (ctx.slice_type == SliceType::I) {
        set_i_mb_type(s, cabac_intra_mb_type(ctx, d, 3));
    } else if (ctx.slice_type == SliceType::P) {
        // 32 and up: 32 + the I mb_type after the intra prefix.
        const std::uint32_t t = on_engine(d, [&](Engine& e) -> std::uint32_t {
            if (decide(e, d, 14)) return 32 + intra_mb_type(ctx, e, d, 17);
            if (!decide(e, d, 15)) return decide(e, d, 16) ? 3 : 0;
            return decide(e, d, 17) ? 1 : 2;
        });
        if (t >= 32) set_i_mb_type(s, t - 32);
        else set_p_mb_type(s, t);
    } else {
        const std::uint32_t t = b_mb_type(ctx, d);
        if (t >= 23) {
            if (t - 23 > 25) return invalid("invalid CABAC mb_type");
            set_i_mb_type(s, t - 23);
        } else {
            if (!b_mb_type_info(t)) return invalid("invalid CABAC mb_type");
            set_b_mb_type(s, t);
        }
    }

    if (s.kind == MbKind::IPcm) {
        const std::uint64_t consumed = 8 * d.pos - d.bits;
        const std::uint64_t start = (consumed + 7) / 8;
        if (start > d.data.size() || d.data.size() - start < 384) return invalid("truncated I_PCM macroblock");
        finish_pcm_macroblock(ctx, d.data.subspan(start).first<384>());
        std::uint32_t word = 0;
        for (std::uint64_t k = 0; k < 4; ++k) {
            const std::uint64_t at = start + 384 + k;
            word = word << 8 | (at < d.data.size() ? d.data[at] : 0u);
        }
        d.offset = word;
        d.pos = start + 388;
        d.bits = 23;
        d.range = 510;
        if ((word >> 23) >= 510) return invalid("invalid CABAC offset at init");
        return {};
    }
    if (s.kind == MbKind::I4x4 && ctx.pps->transform_8x8_mode_flag && cabac_transform_size_8x8_flag(ctx, d))
        s.kind = MbKind::I8x8;
    m.kind = s.kind;
    m.transform_8x8 = s.kind == MbKind::I8x8 ? 1 : 0;
    const bool intra = is_intra(s.kind);
    if (s.kind == MbKind::I4x4 || s.kind == MbKind::I8x8) {
        const int n = s.kind == MbKind::I8x8 ? 4 : 16;
        Engine e(d);
        for (int k = 0; k < n; ++k) {
            std::uint8_t rem = 255;
            if (!decide(e, d, 68)) {
                rem = static_cast<std::uint8_t>(decide(e, d, 69));
                rem |= static_cast<std::uint8_t>(decide(e, d, 69) << 1);
                rem |= static_cast<std::uint8_t>(decide(e, d, 69) << 2);
            }
            s.rem_intra_mode[static_cast<std::size_t>(k)] = rem;
        }
        e.put(d);
        derive_intra_pred_modes(ctx, s.kind == MbKind::I8x8);
    }
    if (intra) {
        m.chroma_pred_mode = static_cast<std::uint8_t>(cabac_intra_chroma_pred_mode(ctx, d));
    } else if (s.kind == MbKind::BDirect16x16) {
        m.direct_8x8 = 15;
    } else if (s.shape != 3) {
        const int parts = s.shape == 0 ? 1 : 2;
        auto rect = [&](int p, int& x, int& y, int& w, int& h) {
            x = 0, y = 0, w = 4, h = 4;
            if (s.shape == 1) y = 2 * p, h = 2;
            if (s.shape == 2) x = 2 * p, w = 2;
        };
        for (int l = 0; l < 2; ++l) {
            const std::uint32_t active = l == 0 ? ctx.header->num_ref_idx_l0_active : ctx.header->num_ref_idx_l1_active;
            for (int p = 0; p < parts; ++p) {
                if (((s.pred[static_cast<std::size_t>(p)] >> l) & 1) == 0) continue;
                int x, y, w, h;
                rect(p, x, y, w, h);
                const auto v = static_cast<std::int8_t>(active > 1 ? cabac_ref_idx(ctx, d, l, x, y) : 0);
                s.ref_idx[static_cast<std::size_t>(l)][static_cast<std::size_t>(p)] = v;
                write_ref(ctx, l, x, y, w, h, v);
            }
        }
        for (int l = 0; l < 2; ++l)
            for (int p = 0; p < parts; ++p) {
                if (((s.pred[static_cast<std::size_t>(p)] >> l) & 1) == 0) continue;
                int x, y, w, h;
                rect(p, x, y, w, h);
                s.mvd[static_cast<std::size_t>(l)][static_cast<std::size_t>(p)][0] = read_mvd_pair(ctx, d, l, x, y, w, h);
            }
    } else {
        const bool b = ctx.slice_type == SliceType::B;
        for (int sm = 0; sm < 4; ++sm) {
            set_sub_mb_type(s, sm, b ? b_sub_mb_type(d) : p_sub_mb_type(d), b);
            if (s.sub[static_cast<std::size_t>(sm)].direct) m.direct_8x8 |= static_cast<std::uint8_t>(1u << sm);
        }
        for (int l = 0; l < 2; ++l) {
            const std::uint32_t active = l == 0 ? ctx.header->num_ref_idx_l0_active : ctx.header->num_ref_idx_l1_active;
            for (int sm = 0; sm < 4; ++sm) {
                const SubMb& sub = s.sub[static_cast<std::size_t>(sm)];
                if (sub.direct || ((sub.pred >> l) & 1) == 0) continue;
                const int x = 2 * (sm % 2), y = 2 * (sm / 2);
                const auto v = static_cast<std::int8_t>(active > 1 ? cabac_ref_idx(ctx, d, l, x, y) : 0);
                s.ref_idx[static_cast<std::size_t>(l)][static_cast<std::size_t>(sm)] = v;
                write_ref(ctx, l, x, y, 2, 2, v);
            }
        }
        for (int l = 0; l < 2; ++l)
            for (int sm = 0; sm < 4; ++sm) {
                const SubMb& sub = s.sub[static_cast<std::size_t>(sm)];
                if (sub.direct || ((sub.pred >> l) & 1) == 0) continue;
                const int n = sub_part_count(sub.shape);
                for (int k = 0; k < n; ++k) {
                    int x = 2 * (sm % 2), y = 2 * (sm / 2), w = 2, h = 2;
                    if (sub.shape == 1) y += k, h = 1;
                    if (sub.shape == 2) x += k, w = 1;
                    if (sub.shape == 3) x += k % 2, y += k / 2, w = h = 1;
                    s.mvd[static_cast<std::size_t>(l)][static_cast<std::size_t>(sm)][static_cast<std::size_t>(k)] =
                        read_mvd_pair(ctx, d, l, x, y, w, h);
                }
            }
    }
    s.cbp = s.kind == MbKind::I16x16 ? s.implied_cbp : coded_block_pattern(ctx, d);
    m.cbp = s.cbp;
    if (!intra) {
        if (transform_8x8_allowed(ctx)) m.transform_8x8 = static_cast<std::uint8_t>(cabac_transform_size_8x8_flag(ctx, d));
        if (auto r = derive_inter_motion(ctx); !r) return r;
    }
    if (s.cbp != 0 || s.kind == MbKind::I16x16) {
        std::uint32_t k = 0;
        Engine e(d);
        if (decide(e, d, 60 + (ctx.prev_qp_delta_nonzero ? 1u : 0u))) {
            k = 1;
            while (decide(e, d, k == 1 ? 62 : 63)) {
                if (++k > 128) return invalid("mb_qp_delta too large");
            }
        }
        e.put(d);
        const std::int32_t dq = k % 2 ? static_cast<std::int32_t>((k + 1) / 2) : -static_cast<std::int32_t>(k / 2);
        if (dq < -26 || dq > 25) return invalid(fmt::format("mb_qp_delta {} out of range", dq));
        ctx.qp = (ctx.qp + dq + 52) % 52;
        ctx.prev_qp_delta_nonzero = dq != 0;
    } else {
        ctx.prev_qp_delta_nonzero = 0;
    }
    set_macroblock_qp(ctx);
    cabac_residual(ctx, d);
    finish_macroblock(ctx);
    return {};
}

Result<void> decode_slice_data_cabac(SliceContext& ctx, std::span<const std::uint8_t> rbsp) {
    const SliceHeader& h = *ctx.header;
    const std::uint64_t start = (h.header_bits + 7) / 8;
    const std::uint32_t init_type = ctx.slice_type == SliceType::I || ctx.slice_type == SliceType::SI ? 3 : h.cabac_init_idc;
    CabacDecoder d;
    H264_TRY(d, cabac_init_contexts(rbsp, start, h.slice_qp(), init_type));
    const std::uint64_t size = ctx.width_mbs * ctx.height_mbs;
    std::uint64_t n = h.first_mb_in_slice;
    if (n >= size) return invalid(fmt::format("macroblock address {} out of range", n));
    const bool is_i = ctx.slice_type == SliceType::I;
    const std::uint32_t skip_base = ctx.slice_type == SliceType::B ? 24 : 11;
    for (;;) {
        begin_macroblock(ctx, n);
        bool skip = false;
        if (!is_i) {
            auto cond = [&](const Neighbour& nb) {
                return nb.available && !skipped(ctx.mb(nb.addr).kind) ? 1u : 0u;
            };
            skip = decide(d, skip_base + cond(ctx.a) + cond(ctx.b)) != 0;
        }
        if (skip) {
            if (auto r = decode_skipped_macroblock(ctx); !r) return r;
        } else {
            if (auto r = cabac_macroblock(ctx, d); !r) return r;
        }
        complete_macroblock(ctx);
        if (d.pos > d.data.size() + 16) return invalid("CABAC read past end of slice data");
        if (terminate(d)) return {};
        if (n + 1 == size) return invalid(fmt::format("macroblock address {} out of range", size));
        ++n;
    }
}

}  // namespace wavelark::video::h264

#undef HOT_INLINE
#undef COIN_TOSS
