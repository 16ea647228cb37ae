// The CABAC residual: one block's levels, and a macroblock's blocks.

#include <wavelark/video/h264/slicedec.hpp>
#include <wavelark/video/h264/tables.hpp>

#include <algorithm>

#include "cabac_layer.hpp"
#include "slicedec_common.hpp"

namespace wavelark::video::h264 {

using namespace cabac;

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

}  // namespace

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

}  // namespace wavelark::video::h264
