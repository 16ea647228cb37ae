// The syntax elements, the macroblock layer and the slice data loop of
// CABAC slices.

#include <wavelark/video/h264/slice_tables.hpp>
#include <wavelark/video/h264/slicedec.hpp>
#include <wavelark/video/h264/tables.hpp>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "cabac_layer.hpp"
#include "read.hpp"
#include "slicedec_common.hpp"

namespace wavelark::video::h264 {

using namespace detail;
using namespace cabac;

// These three run straight on the decoder, with no Engine copy to write back.
std::uint32_t cabac_decision(CabacDecoder& d, std::uint32_t idx) { return decide(d, idx); }

std::uint32_t cabac_bypass(CabacDecoder& d) { return bypass(d); }

std::uint32_t cabac_terminate(CabacDecoder& d) { return terminate(d); }

namespace {

// Null stands for an unavailable neighbour; the context rules below test for it before reading the
// macroblock.
const MacroblockInfo* neighbour_mb(const SliceContext& ctx, const Neighbour& n) {
    return n.available ? &ctx.mb(n.addr) : nullptr;
}

bool skipped(MbKind k) { return k == MbKind::PSkip || k == MbKind::BSkip; }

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
    // I_PCM is signalled by a terminating bin, because raw samples follow and arithmetic decoding
    // must stop there.
    if (terminate(e)) return 25;
    const bool prefix = offset != 3;
    const std::uint32_t luma = decide(e, d, prefix ? offset + 1 : 6);
    std::uint32_t chroma = decide(e, d, prefix ? offset + 2 : 7);
    // A second bin follows only a first one of 1, so chroma is 0, 1 or 2. The suffix form reuses
    // one context for both bins.
    if (chroma) chroma += decide(e, d, prefix ? offset + 2 : 8);
    std::uint32_t mode = decide(e, d, prefix ? offset + 3 : 9) << 1;
    mode |= decide(e, d, prefix ? offset + 3 : 10);
    // Luma 1, chroma 2 and mode 3 give 1 + 3 + 8 + 12 = 24, the largest I_16x16 type.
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
        // chroma_pred_mode is looked at for these three kinds alone; inter, skipped and I_PCM
        // neighbours count as 0.
        return m && (m->kind == MbKind::I4x4 || m->kind == MbKind::I8x8 || m->kind == MbKind::I16x16) &&
                       m->chroma_pred_mode != 0
                   ? 1u
                   : 0u;
    };
    // A unary code cut off at three: bins 0, 10, 110 and 111 stand for 0 to 3.
    if (!decide(e, d, 64 + cond(ctx.a) + cond(ctx.b))) return 0;
    if (!decide(e, d, 67)) return 1;
    return decide(e, d, 67) ? 3 : 2;
}

// x and y count 4x4 blocks inside the macroblock, while reference indices are kept per 8x8 block.
// The value is unary, and its first bin's context depends on whether the left and upper blocks use
// an index above 0.
HOT_INLINE std::uint32_t ref_idx(const SliceContext& ctx, Engine& e, CabacDecoder& d, int list, int x, int y) {
    const MacroblockInfo& cur = ctx.mb(ctx.mb_addr);
    auto cond = [&](const MacroblockInfo* m, int b8) -> std::uint32_t {
        if (!m) return 0;
        if (static_cast<std::uint8_t>(m->kind) >= 1 && static_cast<std::uint8_t>(m->kind) <= 6) return 0;
        // A direct block's index is inferred and not coded, so it counts as 0 whatever is stored.
        if ((m->direct_8x8 >> b8) & 1) return 0;
        return m->ref_idx[static_cast<std::size_t>(list)][static_cast<std::size_t>(b8)] > 0 ? 1 : 0;
    };
    // Inside the macroblock the neighbour is one of its own blocks: for x 2, y 2 the left one is
    // 8x8 block 2 and the upper one block 1. On an edge it is the facing block of the next
    // macroblock, right column or bottom row.
    const std::uint32_t ca = x > 0 ? cond(&cur, (y / 2) * 2 + (x - 1) / 2) : cond(neighbour_mb(ctx, ctx.a), (y / 2) * 2 + 1);
    const std::uint32_t cb = y > 0 ? cond(&cur, ((y - 1) / 2) * 2 + x / 2) : cond(neighbour_mb(ctx, ctx.b), 2 + x / 2);
    if (!decide(e, d, 54 + ca + 2 * cb)) return 0;
    if (!decide(e, d, 58)) return 1;
    // The limit ends the run on data that keeps giving ones.
    std::uint32_t v = 2;
    while (v < 33 && decide(e, d, 59)) ++v;
    return v;
}

// One component of a motion vector difference: a prefix of up to nine context-coded ones, a bypass
// suffix if the prefix is full, then a sign. The first bin's context comes from the magnitudes
// stored for the left and upper 4x4 blocks, so write_abs_mvd must have run for the partitions
// before this one.
HOT_INLINE std::int32_t mvd(const SliceContext& ctx, Engine& e, CabacDecoder& d, int list, int comp, int x, int y) {
    const MacroblockInfo& cur = ctx.mb(ctx.mb_addr);
    const auto l = static_cast<std::size_t>(list), k = static_cast<std::size_t>(comp);
    std::uint32_t sum = 0;
    if (x > 0) sum += cur.abs_mvd[l][static_cast<std::size_t>(4 * y + x - 1)][k];
    else if (const MacroblockInfo* a = neighbour_mb(ctx, ctx.a)) sum += a->abs_mvd[l][static_cast<std::size_t>(4 * y + 3)][k];
    if (y > 0) sum += cur.abs_mvd[l][static_cast<std::size_t>(4 * (y - 1) + x)][k];
    else if (const MacroblockInfo* b = neighbour_mb(ctx, ctx.b)) sum += b->abs_mvd[l][static_cast<std::size_t>(12 + x)][k];
    // Each component has seven contexts, 40 to 46 or 47 to 53. The neighbours' sum picks one of
    // the first three: below 3 the first, 3 to 32 the second, above 32 the third. The other four
    // serve the later prefix bins.
    const std::uint32_t base = comp == 0 ? 40 : 47;
    // Counted, not chosen: the compiler's jumps on the sum mispredict.
    const std::uint32_t inc = static_cast<std::uint32_t>(sum >= 3) + static_cast<std::uint32_t>(sum > 32);
    std::uint8_t* const c = d.ctx.data() + base;
    // Zero has no sign bin, so nothing more may be read.
    if (!decide_ctx(e, c[inc])) return 0;
    std::uint32_t prefix = 1;
    while (prefix < 4 && decide_ctx(e, c[prefix + 2])) ++prefix;
    if (prefix == 4) {
        // The later prefix bins share one context, kept in a register.
        std::uint8_t state = c[6];
        while (prefix < 9 && decide_ctx(e, state)) ++prefix;
        // Without this store the adaptation made in the loop would be lost to the next difference.
        c[6] = state;
    }
    std::uint32_t value = prefix;
    // A full prefix of nine is followed by an Exp-Golomb suffix of order 3: bypass bins 0 and then
    // 101 add 5, giving 14.
    if (prefix == 9) [[unlikely]] {
        Engine far = e;
        value += bypass_exp_golomb(far, 3);
        // The suffix was read on a copy; unless e takes its state back, the sign would be read
        // from bins already used.
        e = far;
    }
    const auto v = static_cast<std::int32_t>(std::min<std::uint32_t>(value, 1u << 30));
    return bypass_sign(e, v);
}

}  // namespace

// The exported readers run the inlined forms above on a local Engine, whose state on_engine writes
// back at the end. Context bytes are not part of that copy: they change in d at once.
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

HOT_INLINE std::uint8_t cbp_bins(const SliceContext& ctx, Engine& e, CabacDecoder& d) {
    const MacroblockInfo* a = neighbour_mb(ctx, ctx.a);
    const MacroblockInfo* b = neighbour_mb(ctx, ctx.b);
    std::uint8_t luma = 0;
    // Here a clear bit counts as 1: the contexts ask whether the neighbouring block has no
    // coefficients. An unavailable or I_PCM neighbour counts as 0.
    auto cond_luma = [](const MacroblockInfo* m, int b8) -> std::uint32_t {
        if (!m || m->kind == MbKind::IPcm) return 0;
        return ((m->cbp >> b8) & 1) ? 0 : 1;
    };
    for (int b8 = 0; b8 < 4; ++b8) {
        // Neighbours inside the macroblock are bits decoded a moment ago, so the blocks must go in
        // order: block 3 looks at bit 2 on its left and bit 1 above. Block 0 looks at block 1 of
        // the left macroblock and block 2 of the upper one.
        const std::uint32_t ca = b8 % 2 ? (((luma >> (b8 - 1)) & 1) ? 0u : 1u) : cond_luma(a, b8 + 1);
        const std::uint32_t cb = b8 / 2 ? (((luma >> (b8 - 2)) & 1) ? 0u : 1u) : cond_luma(b, b8 + 2);
        if (decide(e, d, 73 + ca + 2 * cb)) luma |= static_cast<std::uint8_t>(1u << b8);
    }
    // Chroma asks the opposite of luma: coefficients present count as 1, and I_PCM counts as
    // having them. min is 1 for the first bin and 2 for the second.
    auto cond_chroma = [](const MacroblockInfo* m, int min) -> std::uint32_t {
        if (!m) return 0;
        if (m->kind == MbKind::IPcm) return 1;
        return !skipped(m->kind) && (m->cbp >> 4) >= min ? 1 : 0;
    };
    std::uint8_t chroma = 0;
    if (decide(e, d, 77 + cond_chroma(a, 1) + 2 * cond_chroma(b, 1)))
        chroma = decide(e, d, 81 + cond_chroma(a, 2) + 2 * cond_chroma(b, 2)) ? 2 : 1;
    // Luma blocks 0 and 3 with chroma 1 give 9 + 16 = 25.
    return static_cast<std::uint8_t>(luma | chroma << 4);
}

// Bins 1, 00, 011 and 010 stand for types 0, 1, 2 and 3; the last two are not in numeric order.
HOT_INLINE std::uint32_t p_sub_mb_type_bins(Engine& e, CabacDecoder& d) {
    if (decide(e, d, 21)) return 0;
    if (!decide(e, d, 22)) return 1;
    return decide(e, d, 23) ? 2 : 3;
}

// A 0 is type 0, 10 and one bin give 1 or 2, and 110 and two bins 3 to 6. After 111, a 0 and two
// bins give 7 to 10, a 1 and one bin 11 or 12. So 111010 is 7 + 2 = 9.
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
    // Four bins are in hand. Values 0 to 7 are types 3 to 10, and 13 to 15 have meanings of their
    // own: the intra prefix, type 11 and type 22. The remaining 8 to 12 take a fifth bin and
    // become 12 to 21: 9 followed by a 1 is 19 - 4 = 15.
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
    // Capped to fit a byte. This cannot change a context, since a capped 127 alone already puts
    // the sum above 32.
    const std::array<std::uint8_t, 2> v{static_cast<std::uint8_t>(std::min(std::abs(int{mvd.x}), 127)),
                                        static_cast<std::uint8_t>(std::min(std::abs(int{mvd.y}), 127))};
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx) m.abs_mvd[static_cast<std::size_t>(list)][static_cast<std::size_t>(4 * yy + xx)] = v;
}

// The rectangle is in 4x4 blocks but the indices are per 8x8 block, hence the steps of two: x 2, y
// 0, w 2, h 4 sets entries 1 and 3.
void write_ref(SliceContext& ctx, int list, int x, int y, int w, int h, std::int8_t ref) {
    MacroblockInfo& m = ctx.cur();
    for (int yy = y; yy < y + h; yy += 2)
        for (int xx = x; xx < x + w; xx += 2)
            m.ref_idx[static_cast<std::size_t>(list)][static_cast<std::size_t>((yy / 2) * 2 + xx / 2)] = ref;
}

// Reads the horizontal difference, then the vertical, on one engine copy, and records the
// magnitudes before returning because the next partition's contexts use them.
Mv read_mvd_pair(SliceContext& ctx, CabacDecoder& d, int list, int x, int y, int w, int h) {
    Engine e(d);
    const std::int32_t mx = mvd(ctx, e, d, list, 0, x, y);
    const std::int32_t my = mvd(ctx, e, d, list, 1, x, y);
    e.put(d);
    const Mv mvd{static_cast<std::int16_t>(mx), static_cast<std::int16_t>(my)};
    // The magnitudes come from clamped values while the returned vector keeps the low 16 bits: a
    // difference of 65536 returns 0 but still counts as large for the contexts.
    const Mv clipped{static_cast<std::int16_t>(std::clamp(mx, -32768, 32767)),
                     static_cast<std::int16_t>(std::clamp(my, -32768, 32767))};
    write_abs_mvd(ctx, list, x, y, w, h, clipped);
    return mvd;
}

}  // namespace

namespace {

// mb_type, by the slice's type, into the syntax.
HOT_INLINE Result<void> read_mb_type(SliceContext& ctx, CabacDecoder& d) {
    MbSyntax& s = ctx.syn;
    if (ctx.slice_type == SliceType::I) {
        set_i_mb_type(s, cabac_intra_mb_type(ctx, d, 3));
    } else if (ctx.slice_type == SliceType::P) {
        // 32 and up: 32 + the I mb_type after the intra prefix.
        const std::uint32_t t = on_engine(d, [&](Engine& e) -> std::uint32_t {
            // A first bin of 1 is the intra prefix. After a 0, two more bins give the P type: 00
            // is 0, 01 is 3, 11 is 1 and 10 is 2.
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
            // The lookup serves as a range check here; its result is not kept.
            if (!b_mb_type_info(t)) return invalid("invalid CABAC mb_type");
            set_b_mb_type(s, t);
        }
    }
    return {};
}

// An I_PCM macroblock's samples from the next byte on; the engine starts
// again after them.
Result<void> read_pcm_macroblock(SliceContext& ctx, CabacDecoder& d) {
    // pos counts the bytes loaded and bits those loaded but not yet used. Just after a start at
    // byte 0 that is 32 - 23 = 9 bits used, so the samples would begin at byte 2.
    const std::uint64_t consumed = 8 * d.pos - d.bits;
    const std::uint64_t start = (consumed + 7) / 8;
    // start is compared first so that the subtraction cannot wrap.
    if (start > d.data.size() || d.data.size() - start < 384) return invalid("truncated I_PCM macroblock");
    finish_pcm_macroblock(ctx, d.data.subspan(start).first<384>());
    std::uint32_t word = 0;
    for (std::uint64_t k = 0; k < 4; ++k) {
        const std::uint64_t at = start + 384 + k;
        word = word << 8 | (at < d.data.size() ? d.data[at] : 0u);
    }
    // The engine restarts as at the head of a slice, four bytes loaded after the samples, but the
    // contexts keep what they have learned.
    d.offset = word;
    d.pos = start + 388;
    d.bits = 23;
    d.range = 510;
    // The top nine bits are the new offset and must lie below the range of 510.
    if ((word >> 23) >= 510) return invalid("invalid CABAC offset at init");
    return {};
}

// The predicted luma modes of an I4x4 or I8x8 macroblock's blocks, then the modes.
HOT_INLINE void read_intra_modes(SliceContext& ctx, CabacDecoder& d) {
    MbSyntax& s = ctx.syn;
    const int n = s.kind == MbKind::I8x8 ? 4 : 16;
    Engine e(d);
    for (int k = 0; k < n; ++k) {
        // 255 marks a block that takes its predicted mode. Otherwise three bins give the
        // remainder, lowest bit first: 1, 1, 0 is 3.
        std::uint8_t rem = 255;
        if (!decide(e, d, 68)) {
            rem = static_cast<std::uint8_t>(decide(e, d, 69));
            rem |= static_cast<std::uint8_t>(decide(e, d, 69) << 1);
            rem |= static_cast<std::uint8_t>(decide(e, d, 69) << 2);
        }
        s.rem_intra_mode[static_cast<std::size_t>(k)] = rem;
    }
    e.put(d);
    // No bin's context depends on the modes, so they can be derived after the whole set is parsed.
    derive_intra_pred_modes(ctx, s.kind == MbKind::I8x8);
}

std::uint32_t active_refs(const SliceContext& ctx, int list) {
    return list == 0 ? ctx.header->num_ref_idx_l0_active : ctx.header->num_ref_idx_l1_active;
}

// ref_idx of every list, then mvd, of a macroblock's one or two partitions.
HOT_INLINE void read_partition_motion(SliceContext& ctx, CabacDecoder& d) {
    MbSyntax& s = ctx.syn;
    const int parts = s.shape == 0 ? 1 : 2;
    // Partition p in 4x4 blocks. Shape 1 stacks two halves and shape 2 sets them side by side:
    // shape 1 with p 1 is x 0, y 2, w 4, h 2.
    auto rect = [&](int p, int& x, int& y, int& w, int& h) {
        x = 0, y = 0, w = 4, h = 4;
        if (s.shape == 1) y = 2 * p, h = 2;
        if (s.shape == 2) x = 2 * p, w = 2;
    };
    for (int l = 0; l < 2; ++l) {
        const std::uint32_t active = active_refs(ctx, l);
        for (int p = 0; p < parts; ++p) {
            // Bit l of pred tells whether the partition uses list l; an unused list has no syntax.
            if (((s.pred[static_cast<std::size_t>(p)] >> l) & 1) == 0) continue;
            int x, y, w, h;
            rect(p, x, y, w, h);
            // With one active reference the index is not coded and is 0; reading a bin here would
            // put the parse out of step.
            const auto v = static_cast<std::int8_t>(active > 1 ? cabac_ref_idx(ctx, d, l, x, y) : 0);
            s.ref_idx[static_cast<std::size_t>(l)][static_cast<std::size_t>(p)] = v;
            // Stored at once, since the second partition's context may look at the first.
            write_ref(ctx, l, x, y, w, h, v);
        }
    }
    // The differences of both lists come after the last reference index in the stream, hence a
    // second pass.
    for (int l = 0; l < 2; ++l)
        for (int p = 0; p < parts; ++p) {
            if (((s.pred[static_cast<std::size_t>(p)] >> l) & 1) == 0) continue;
            int x, y, w, h;
            rect(p, x, y, w, h);
            s.mvd[static_cast<std::size_t>(l)][static_cast<std::size_t>(p)][0] = read_mvd_pair(ctx, d, l, x, y, w, h);
        }
}

// sub_mb_type of the four 8x8 blocks, then their ref_idx of every list,
// then their mvd.
HOT_INLINE void read_sub_macroblock_motion(SliceContext& ctx, CabacDecoder& d) {
    MbSyntax& s = ctx.syn;
    MacroblockInfo& m = ctx.cur();
    const bool b = ctx.slice_type == SliceType::B;
    for (int sm = 0; sm < 4; ++sm) {
        set_sub_mb_type(s, sm, b ? b_sub_mb_type(d) : p_sub_mb_type(d), b);
        // The bit must be set before the indices below are read: ref_idx consults it for blocks of
        // this same macroblock.
        if (s.sub[static_cast<std::size_t>(sm)].direct) m.direct_8x8 |= static_cast<std::uint8_t>(1u << sm);
    }
    for (int l = 0; l < 2; ++l) {
        const std::uint32_t active = active_refs(ctx, l);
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
            // A block splits into one, two or four parts, in 4x4 units. Block 3 with shape 3 has
            // its part 1 at x 3, y 2, with w and h 1.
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

// mb_qp_delta where the macroblock has residual, applied to the running QP.
HOT_INLINE Result<void> read_qp_delta(SliceContext& ctx, CabacDecoder& d) {
    const MbSyntax& s = ctx.syn;
    // Without residual no delta is coded, and the flag is cleared so that the next macroblock's
    // first bin uses context 60. I_16x16 carries a delta even when its pattern is 0.
    if (s.cbp == 0 && s.kind != MbKind::I16x16) {
        ctx.prev_qp_delta_nonzero = 0;
        return {};
    }
    std::uint32_t k = 0;
    Engine e(d);
    if (decide(e, d, 60 + (ctx.prev_qp_delta_nonzero ? 1u : 0u))) {
        k = 1;
        while (decide(e, d, k == 1 ? 62 : 63)) {
            // Bounds the unary run on damaged data.
            if (++k > 128) return invalid("mb_qp_delta too large");
        }
    }
    e.put(d);
    // Codes alternate in sign: 1, 2, 3 and 4 stand for 1, -1, 2 and -2.
    const std::int32_t dq = k % 2 ? static_cast<std::int32_t>((k + 1) / 2) : -static_cast<std::int32_t>(k / 2);
    if (dq < -26 || dq > 25) return invalid(fmt::format("mb_qp_delta {} out of range", dq));
    // QP wraps within 0 to 51, and the added 52 keeps the sum from going negative: 3 with a delta
    // of -5 becomes 50.
    ctx.qp = (ctx.qp + dq + 52) % 52;
    ctx.prev_qp_delta_nonzero = dq != 0;
    return {};
}

}  // namespace

// Parses one macroblock that is not skipped, in the order of the bitstream, and reconstructs it.
// Values go into m as they are parsed, because the contexts of later elements and of later
// macroblocks read them there.
Result<void> cabac_macroblock(SliceContext& ctx, CabacDecoder& d) {
    clear_syntax(ctx.syn);
    MbSyntax& s = ctx.syn;
    MacroblockInfo& m = ctx.cur();
    if (auto r = read_mb_type(ctx, d); !r) return r;
    if (s.kind == MbKind::IPcm) return read_pcm_macroblock(ctx, d);
    // For intra this flag comes before the prediction modes, as it decides whether 4 or 16 of them
    // follow. The tests before the call matter: the bin exists only if they hold.
    if (s.kind == MbKind::I4x4 && ctx.pps->transform_8x8_mode_flag && cabac_transform_size_8x8_flag(ctx, d))
        s.kind = MbKind::I8x8;
    // Set before any motion is read, since ref_idx looks at the kind of the current macroblock
    // too.
    m.kind = s.kind;
    m.transform_8x8 = s.kind == MbKind::I8x8 ? 1 : 0;
    const bool intra = is_intra(s.kind);
    if (s.kind == MbKind::I4x4 || s.kind == MbKind::I8x8) read_intra_modes(ctx, d);
    if (intra) m.chroma_pred_mode = static_cast<std::uint8_t>(cabac_intra_chroma_pred_mode(ctx, d));
    else if (s.kind == MbKind::BDirect16x16) m.direct_8x8 = 15;
    else if (s.shape != 3) read_partition_motion(ctx, d);
    else read_sub_macroblock_motion(ctx, d);
    // An I_16x16 type already contains its pattern, so no bins are read for it.
    s.cbp = s.kind == MbKind::I16x16 ? s.implied_cbp : coded_block_pattern(ctx, d);
    m.cbp = s.cbp;
    if (!intra) {
        // For inter macroblocks the flag follows the coded block pattern, and it is read just
        // where an 8x8 transform is allowed.
        if (transform_8x8_allowed(ctx)) m.transform_8x8 = static_cast<std::uint8_t>(cabac_transform_size_8x8_flag(ctx, d));
        if (auto r = derive_inter_motion(ctx); !r) return r;
    }
    if (auto r = read_qp_delta(ctx, d); !r) return r;
    // The QP must be settled before the residual, whose levels are scaled as they are read.
    set_macroblock_qp(ctx);
    cabac_residual(ctx, d);
    finish_macroblock(ctx);
    return {};
}

// Decodes macroblocks in address order from the slice's first one until the end-of-slice bin, an
// error or the end of the picture.
Result<void> decode_slice_data_cabac(SliceContext& ctx, std::span<const std::uint8_t> rbsp) {
    const SliceHeader& h = *ctx.header;
    // CABAC data starts on a byte boundary: a header of 13 bits puts it at byte 2.
    const std::uint64_t start = (h.header_bits + 7) / 8;
    const std::uint32_t init_type = ctx.slice_type == SliceType::I || ctx.slice_type == SliceType::SI ? 3 : h.cabac_init_idc;
    CabacDecoder d;
    H264_TRY(d, cabac_init_contexts(rbsp, start, h.slice_qp(), init_type));
    const std::uint64_t size = ctx.width_mbs * ctx.height_mbs;
    std::uint64_t n = h.first_mb_in_slice;
    if (n >= size) return invalid(fmt::format("macroblock address {} out of range", n));
    const bool is_i = ctx.slice_type == SliceType::I;
    // Three contexts per slice type, 11 to 13 or 24 to 26, picked by how many of the two
    // neighbours are available and not skipped.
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
        // Loading past the end supplies zeros and still advances pos, so this is what stops a
        // slice that has run out of data. The 16 bytes of slack leave room for words loaded ahead.
        if (d.pos > d.data.size() + 16) return invalid("CABAC read past end of slice data");
        // The end-of-slice bin follows skipped macroblocks too.
        if (terminate(d)) return {};
        // The slice goes on but the picture has no macroblock left, so the address is refused
        // before it is used.
        if (n + 1 == size) return invalid(fmt::format("macroblock address {} out of range", size));
        ++n;
    }
}

}  // namespace wavelark::video::h264
