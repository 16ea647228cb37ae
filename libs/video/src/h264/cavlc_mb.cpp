// The CAVLC slice data loop and macroblock layer.

#include <wavelark/video/h264/cavlc.hpp>
#include <wavelark/video/h264/slice_tables.hpp>
#include <wavelark/video/h264/slicedec.hpp>
#include <wavelark/video/h264/tables.hpp>

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "cavlc_block.hpp"
#include "dequant_levels.hpp"
#include "read.hpp"
#include "slicedec_common.hpp"

namespace wavelark::video::h264 {

using namespace detail;

namespace {

#if defined(__GNUC__)
#define CAVLC_MB_INLINE [[gnu::always_inline]] inline
#else
#define CAVLC_MB_INLINE inline
#endif

// Exp-Golomb codes and flags read from one look at the data where it
// allows (a macroblock's header codes are a few bits each, and the
// reader's own read costs three calls); near the end of the data, or for a
// code of more than 24 leading zeros, the reader's read with its errors.
// True with the code's value where the look holds it.
CAVLC_MB_INLINE bool quick_ue(BitReader& br, std::uint32_t& value) {
    const std::uint64_t byte = br.bit_pos >> 3;
    // The look loads eight bytes at once, so all of them must lie in the data. A false return
    // leaves bit_pos alone, and the fallback reads the same code from its start.
    if (byte + 8 > br.data.size()) [[unlikely]]
        return false;
    std::uint64_t w = 0;
    std::memcpy(&w, br.data.data() + byte, 8);
    if constexpr (std::endian::native == std::endian::little) w = std::byteswap(w);
    // At least 57 bits are in the look, and a code of 24 zeros is 49.
    w <<= br.bit_pos & 7;
    const auto zeros = static_cast<std::uint32_t>(std::countl_zero(w));
    if (zeros > 24) [[unlikely]]
        return false;
    // For bits 00101 there are 2 zeros and len is 5; the top five bits are 5, and less one the
    // value is 4.
    const std::uint32_t len = 2 * zeros + 1;
    br.bit_pos += len;
    value = static_cast<std::uint32_t>((w >> (64 - len)) - 1);
    return true;
}

CAVLC_MB_INLINE std::expected<std::uint32_t, BitError> ue(BitReader& br) {
    std::uint32_t v = 0;
    if (quick_ue(br, v)) [[likely]]
        return v;
    return br.read_ue();
}

CAVLC_MB_INLINE std::expected<std::int32_t, BitError> se(BitReader& br) {
    std::uint32_t k = 0;
    // Quick codes are below 2^25, so the mapping never saturates.
    if (quick_ue(br, k)) [[likely]]
        return (k & 1) ? static_cast<std::int32_t>((k + 1) >> 1) : -static_cast<std::int32_t>(k >> 1);
    return br.read_se();
}

CAVLC_MB_INLINE std::expected<bool, BitError> flag(BitReader& br) {
    const std::uint64_t byte = br.bit_pos >> 3;
    if (byte < br.data.size()) [[likely]] {
        // Bits count from the top of each byte: position 10 is byte 1 shifted down by 5.
        const bool bit = (br.data[byte] >> (7 - (br.bit_pos & 7))) & 1;
        ++br.bit_pos;
        return bit;
    }
    return br.read_bit();
}

// nC from the left and upper blocks' TotalCoeff, -1 where unavailable.
CAVLC_MB_INLINE constexpr std::int32_t nc_of(std::int32_t na, std::int32_t nb) {
    // The mean is rounded up, so 3 and 4 give 4.
    if (na >= 0 && nb >= 0) return (na + nb + 1) >> 1;
    // With one neighbour missing its -1 loses to the other's count, and with both missing the 0
    // wins.
    return std::max({na, nb, 0});
}

// coeff_token's table by the left and upper TotalCoeff (-1 to 16, so
// offset by one): nC and its table in one look.
inline constexpr std::array<std::array<std::uint8_t, 18>, 18> token_table_of_edges = [] {
    // Edges 3 and 4 give nC 4 and so table 2; edges -1 and 5 give nC 5, also table 2. The largest
    // pair, 16 and 16, gives 16, still inside token_table_of_nc.
    std::array<std::array<std::uint8_t, 18>, 18> t{};
    for (std::int32_t a = -1; a <= 16; ++a)
        for (std::int32_t b = -1; b <= 16; ++b)
            t[static_cast<std::size_t>(a + 1)][static_cast<std::size_t>(b + 1)] =
                static_cast<std::uint8_t>(cavlc_detail::token_table(nc_of(a, b)));
    return t;
}();

// The TotalCoeff that nC reads next: for each column the block above the
// next one in it, for each row the block left of the next one, -1 where
// that is outside the slice. Taken from the neighbours once, then set as
// each block decodes: the decoding order keeps both right.
template <std::size_t N>
struct NcEdges {
    std::array<std::int32_t, N> top, left;

    // Must follow the block's own table look: the call overwrites the two counts that look reads,
    // and leaves this block as the one above for its column and the one to the left for its row.
    void set(std::size_t x, std::size_t y, std::int32_t total_coeff) { top[x] = left[y] = total_coeff; }
    std::size_t table(std::size_t x, std::size_t y) const {
        return token_table_of_edges[static_cast<std::size_t>(left[y] + 1)][static_cast<std::size_t>(top[x] + 1)];
    }
};

// Counts are stored in raster order, so the macroblock above gives its bottom row, 12 to 15, and
// the one to the left its right column, 3, 7, 11 and 15.
NcEdges<4> luma_edges(const SliceContext& ctx) {
    NcEdges<4> e;
    e.top.fill(-1);
    e.left.fill(-1);
    if (ctx.b.available)
        for (std::size_t k = 0; k < 4; ++k) e.top[k] = ctx.mb(ctx.b.addr).total_coeff[12 + k];
    if (ctx.a.available)
        for (std::size_t k = 0; k < 4; ++k) e.left[k] = ctx.mb(ctx.a.addr).total_coeff[4 * k + 3];
    return e;
}

// Each component has its own 2x2 counts: the bottom row is 2 and 3, the right column 1 and 3.
NcEdges<2> chroma_edges(const SliceContext& ctx, std::size_t comp) {
    NcEdges<2> e;
    e.top.fill(-1);
    e.left.fill(-1);
    if (ctx.b.available)
        for (std::size_t k = 0; k < 2; ++k) e.top[k] = ctx.mb(ctx.b.addr).total_coeff_chroma[comp][2 + k];
    if (ctx.a.available)
        for (std::size_t k = 0; k < 2; ++k) e.left[k] = ctx.mb(ctx.a.addr).total_coeff_chroma[comp][2 * k + 1];
    return e;
}

// range is the number of active references. With one there is nothing to choose, so no bit is
// read; with two a single inverted bit does, a 1 meaning index 0.
Result<std::int32_t> read_te(BitReader& br, std::uint32_t range) {
    if (range <= 1) return 0;
    if (range == 2) {
        bool bit = false;
        H264_READ(bit, flag(br));
        return bit ? 0 : 1;
    }
    std::uint32_t v = 0;
    H264_READ(v, ue(br));
    // The callers store the index in an int8_t, where 200 would turn into -56; the cap keeps it
    // from going negative.
    return static_cast<std::int32_t>(std::min<std::uint32_t>(v, 127));
}

Result<void> read_mvd(BitReader& br, Mv& mv) {
    std::int32_t x = 0, y = 0;
    H264_READ(x, se(br));
    H264_READ(y, se(br));
    mv = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    return {};
}

// The most bits a macroblock's residual can take, by the blocks its coded
// block pattern gives it (a luma DC block, four luma blocks per coded 8x8,
// two chroma DC and eight chroma AC blocks), with room for a refill's load
// past them.
std::uint64_t roomy_residual_bits(const MbSyntax& s) {
    // For I16x16 with cbp 0x2F this is 1 + 16 + 2 + 8 = 27 blocks.
    const std::uint64_t blocks = (s.kind == MbKind::I16x16 ? 1 : 0) +
                                 4 * static_cast<std::uint64_t>(std::popcount(static_cast<unsigned>(s.cbp & 15))) +
                                 ((s.cbp >> 4) >= 1 ? 2 : 0) + ((s.cbp >> 4) == 2 ? 8 : 0);
    // The refill's room is added once for the whole residual, not per block: 27 blocks need 27 *
    // 950 + 128 = 25778 bits. With no blocks the 128 remain, since setting up an unchecked cache
    // already loads eight bytes.
    return blocks * cavlc_detail::most_block_bits + (cavlc_detail::roomy_block_bits - cavlc_detail::most_block_bits);
}

// A block's levels; near the end of the data a block still takes the
// unchecked way while it must end well before the data does.
template <bool Checked>
CAVLC_MB_INLINE std::int32_t read_block(cavlc_detail::BlockBits<Checked>& bits, const CavlcTables& t,
                                        BlockLevels& out, std::uint32_t end_idx, std::uint32_t max_num_coeff,
                                        std::size_t table) {
    using namespace cavlc_detail;
    if constexpr (Checked) {
        if (bits.left() >= roomy_block_bits) {
            BlockBits<false> fast(bits);
            const std::int32_t tc = block_levels(fast, t, out, 0, end_idx, max_num_coeff, table);
            // Copied back after a fault too: the next block starts from this position, and the
            // caller reports a failure at it.
            bits = BlockBits<true>(fast);
            return tc;
        }
    }
    return block_levels(bits, t, out, 0, end_idx, max_num_coeff, table);
}

// The residual's blocks read through one bit cache; unchecked where the
// residual must end well before the data does. The position reaches the
// caller's reader on every way out, as each read would have moved it.
template <bool Checked>
Result<void> residual_blocks(SliceContext& ctx, BitReader& br) {
    using namespace cavlc_detail;
    const CavlcTables& t = cavlc_tables();
    // From here the cache holds the position and br lags behind until it is written back, so
    // nothing may read through br in between.
    BlockBits<Checked> bits(br);
    MacroblockInfo& m = ctx.cur();
    const MbSyntax& s = ctx.syn;
    const bool i16 = s.kind == MbKind::I16x16;
    BlockLevels levels, levels8;
    // Takes the position, not the bits: a cache whose address escapes to
    // the cold path would live in memory through every block.
    const auto fail = [&br](std::int32_t fault, std::uint64_t pos) -> Result<void> {
        br.bit_pos = pos;
        return block_fault(fault);
    };
    NcEdges<4> edges = luma_edges(ctx);
    if (i16) {
        // The DC block borrows the nC of luma block 0. Its own count goes neither into edges nor
        // into total_coeff, because neighbours look at the counts of the 4x4 blocks only.
        const std::int32_t tc = read_block(bits, t, levels, 15, 16, edges.table(0, 0));
        if (tc < 0) return fail(tc, bits.pos());
        if (tc > 0) {
            std::array<std::int32_t, 16> dc{};
            // Only positions with a level are written, so dc has to start as zeros.
            for (std::size_t k = 0; k < static_cast<std::size_t>(tc); ++k) dc[levels.at[k]] = levels.value[k];
            dequant_luma_dc(ctx, dc);
        }
    }
    const bool t8 = m.transform_8x8 != 0;
    MacroblockScratch& sc = *ctx.scratch;
    const bool intra = is_intra(s.kind);
    // Scaling lists 0 to 2 serve intra and 3 to 5 inter, in the order luma, Cb, Cr; the chroma
    // loop below picks from the same six.
    const LevelScale4 luma_scale(ctx.dequant->level4[intra ? 0 : 3], ctx.qp);
    // An I16x16 luma block carries 15 coefficients, as its DC came in the block above. Its
    // positions are still read from 0, to 14, and first goes to place and mark_luma_4x4 to account
    // for the missing one.
    const std::uint32_t first = i16 ? 1 : 0;
    const std::uint32_t luma_end = i16 ? 14 : 15, luma_max = i16 ? 15 : 16;
    for (int b8 = 0; b8 < 4; ++b8) {
        // An uncoded 8x8 has no bits, but its blocks count as 0 for those after them, not as
        // unavailable.
        if (((s.cbp >> b8) & 1) == 0) {
            // Two steps along the diagonal cover both columns and both rows: for b8 = 3 they set
            // top and left at 2 and at 3.
            for (std::size_t k = 0; k < 2; ++k)
                edges.set(2 * static_cast<std::size_t>(b8 % 2) + k, 2 * static_cast<std::size_t>(b8 / 2) + k, 0);
            continue;
        }
        // An 8x8 transform gathers its four blocks' levels, interleaved.
        std::uint32_t n8 = 0;
        for (int k = 0; k < 4; ++k) {
            // Blocks come in coding order, four to each 8x8, while r is the raster index: b8 = 1
            // with k = 2 gives bx 2, by 1 and r 6.
            const int bx = 2 * (b8 % 2) + k % 2, by = 2 * (b8 / 2) + k / 2;
            const int r = 4 * by + bx;
            const std::size_t table = edges.table(static_cast<std::size_t>(bx), static_cast<std::size_t>(by));
            const std::int32_t tc = read_block(bits, t, levels, luma_end, luma_max, table);
            if (tc < 0) return fail(tc, bits.pos());
            // Kept beyond this macroblock: luma_edges reads it when the ones to the right and
            // below are decoded.
            m.total_coeff[static_cast<std::size_t>(r)] = static_cast<std::uint8_t>(tc);
            edges.set(static_cast<std::size_t>(bx), static_cast<std::size_t>(by), tc);
            if (t8) {
                for (std::size_t i = 0; i < static_cast<std::size_t>(tc); ++i) {
                    // Block k owns every fourth position of the 64: position 5 of block 2 becomes
                    // 22, and the last, 15 of block 3, becomes 63. The list runs block by block,
                    // so its positions are not in order, and it can grow to 64 entries.
                    levels8.at[n8] = static_cast<std::uint8_t>(4 * levels.at[i] + static_cast<std::uint32_t>(k));
                    levels8.value[n8++] = levels.value[i];
                }
            } else if (tc > 0) {
                const auto count = static_cast<std::uint32_t>(tc);
                if (luma_scale.place(sc.luma[static_cast<std::size_t>(r)].data(), levels, count, first) != 0)
                    mark_luma_4x4(sc, m, r, levels, count, first);
            }
        }
        // Waits for all four blocks, since each holds a quarter of the same transform's
        // coefficients.
        if (t8 && n8 > 0) dequant_8x8_levels(ctx, b8, levels8, n8);
    }
    // 0 means no chroma residual, 1 the DC blocks alone, 2 both DC and AC.
    const std::uint8_t chroma = s.cbp >> 4;
    if (chroma >= 1) {
        // Both components' DC blocks come before any AC block, hence two separate loops. Their
        // token table is fixed, so no neighbour counts are needed.
        for (int comp = 0; comp < 2; ++comp) {
            const std::int32_t tc = read_block(bits, t, levels, 3, 4, token_table(-1));
            if (tc < 0) return fail(tc, bits.pos());
            if (tc > 0) {
                std::array<std::int32_t, 4> dc{};
                for (std::size_t k = 0; k < static_cast<std::size_t>(tc); ++k) dc[levels.at[k]] = levels.value[k];
                dequant_chroma_dc(ctx, comp, dc);
            }
        }
    }
    if (chroma == 2) {
        for (int comp = 0; comp < 2; ++comp) {
            // nC for chroma looks only at blocks of the same component, so the edges are taken
            // afresh for Cb and for Cr.
            NcEdges<2> ce = chroma_edges(ctx, static_cast<std::size_t>(comp));
            const LevelScale4 scale(ctx.dequant->level4[(intra ? 1 : 4) + static_cast<std::size_t>(comp)],
                                    comp == 0 ? m.qp_cb : m.qp_cr);
            auto& out = sc.chroma[static_cast<std::size_t>(comp)];
            for (int blk = 0; blk < 4; ++blk) {
                const auto x = static_cast<std::size_t>(blk % 2), y = static_cast<std::size_t>(blk / 2);
                // As with I16x16 luma, the DC is already read: 15 coefficients at positions 0 to
                // 14, with 1 passed to place as the first.
                const std::int32_t tc = read_block(bits, t, levels, 14, 15, ce.table(x, y));
                if (tc < 0) return fail(tc, bits.pos());
                ce.set(x, y, tc);
                m.total_coeff_chroma[static_cast<std::size_t>(comp)][static_cast<std::size_t>(blk)] =
                    static_cast<std::uint8_t>(tc);
                if (tc > 0 && scale.place(out[static_cast<std::size_t>(blk)].data(), levels, static_cast<std::uint32_t>(tc), 1) != 0)
                    mark_chroma_ac(sc, comp, blk);
            }
        }
    }
    br.bit_pos = bits.pos();
    return {};
}

Result<void> cavlc_residual(SliceContext& ctx, BitReader& br) {
    // Needs kind and cbp in ctx.syn to be final, as the bound is worked out from them. One test
    // here spares the end tests in every block; if it fails, read_block still tries block by
    // block.
    if (br.remaining() >= roomy_residual_bits(ctx.syn)) [[likely]]
        return residual_blocks<false>(ctx, br);
    return residual_blocks<true>(ctx, br);
}

Result<void> cavlc_macroblock(SliceContext& ctx, BitReader& br) {
    // The branches below fill in only what the stream codes, so values of the macroblock before
    // must be gone first.
    clear_syntax(ctx.syn);
    MbSyntax& s = ctx.syn;
    MacroblockInfo& m = ctx.cur();
    std::uint32_t mb_type = 0;
    H264_READ(mb_type, ue(br));
    // P and B slices put their own types ahead of the 26 intra ones: 5 + 25 = 30 and 23 + 25 = 48.
    const std::uint32_t max = ctx.slice_type == SliceType::I ? 25 : ctx.slice_type == SliceType::P ? 30 : 48;
    if (mb_type > max) return invalid(fmt::format("mb_type {} out of range", mb_type));
    std::int32_t itype = -1;
    if (ctx.slice_type == SliceType::I) {
        itype = static_cast<std::int32_t>(mb_type);
    } else if (ctx.slice_type == SliceType::P) {
        if (mb_type >= 5) itype = static_cast<std::int32_t>(mb_type - 5);
        else set_p_mb_type(s, mb_type);
    } else if (mb_type >= 23) {
        itype = static_cast<std::int32_t>(mb_type - 23);
    } else {
        set_b_mb_type(s, mb_type);
    }
    if (itype >= 0) set_i_mb_type(s, static_cast<std::uint32_t>(itype));

    if (s.kind == MbKind::IPcm) {
        // The samples start on a byte boundary: position 13 moves up to 16, and 16 stays.
        br.bit_pos = (br.bit_pos + 7) & ~std::uint64_t{7};
        const std::uint64_t byte = br.bit_pos / 8;
        // The first test keeps the subtraction in the second from wrapping below zero.
        if (byte > br.data.size() || br.data.size() - byte < 384) return invalid("truncated I_PCM macroblock");
        finish_pcm_macroblock(ctx, br.data.subspan(byte).first<384>());
        // 384 bytes of 8 bits. The macroblock ends here: no prediction modes, coded block pattern,
        // QP delta or residual follow.
        br.bit_pos += 3072;
        return {};
    }
    // Has to come before the prediction modes, because it decides whether 4 or 16 of them follow.
    if (s.kind == MbKind::I4x4 && ctx.pps->transform_8x8_mode_flag) {
        bool t8 = false;
        H264_READ(t8, flag(br));
        if (t8) s.kind = MbKind::I8x8;
    }
    m.kind = s.kind;
    // An inter macroblock starts at 0 here; its own flag comes only after the coded block pattern.
    m.transform_8x8 = s.kind == MbKind::I8x8 ? 1 : 0;
    const bool intra = is_intra(s.kind);
    if (s.kind == MbKind::I4x4 || s.kind == MbKind::I8x8) {
        const int n = s.kind == MbKind::I8x8 ? 4 : 16;
        for (int k = 0; k < n; ++k) {
            bool prev = false;
            H264_READ(prev, flag(br));
            // 255 marks a block that takes the predicted mode; a coded remainder has 3 bits and
            // stops at 7, so the two cannot be confused.
            std::uint32_t rem = 255;
            if (!prev) H264_U(br, rem, 3);
            s.rem_intra_mode[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(rem);
        }
        derive_intra_pred_modes(ctx, s.kind == MbKind::I8x8);
    }
    if (intra) {
        std::uint32_t cpm = 0;
        H264_READ(cpm, ue(br));
        if (cpm > 3) return invalid("intra_chroma_pred_mode out of range");
        m.chroma_pred_mode = static_cast<std::uint8_t>(cpm);
    } else if (s.kind == MbKind::Inter && s.shape != 3) {
        // Shape 0 is one partition, 1 and 2 are two; shape 3, four sub-macroblocks, has its own
        // branch below.
        const int parts = s.shape == 0 ? 1 : 2;
        for (int l = 0; l < 2; ++l) {
            const std::uint32_t range = l == 0 ? ctx.header->num_ref_idx_l0_active : ctx.header->num_ref_idx_l1_active;
            for (int p = 0; p < parts; ++p) {
                // Bit l of pred says whether the partition uses list l, so a pred of 3 has an
                // index and a vector difference in both.
                if (((s.pred[static_cast<std::size_t>(p)] >> l) & 1) == 0) continue;
                std::int32_t v = 0;
                H264_TRY(v, read_te(br, range));
                s.ref_idx[static_cast<std::size_t>(l)][static_cast<std::size_t>(p)] = static_cast<std::int8_t>(v);
            }
        }
        // A second pass, as the vector differences follow the reference indices of both lists.
        for (int l = 0; l < 2; ++l)
            for (int p = 0; p < parts; ++p) {
                if (((s.pred[static_cast<std::size_t>(p)] >> l) & 1) == 0) continue;
                if (auto r = read_mvd(br, s.mvd[static_cast<std::size_t>(l)][static_cast<std::size_t>(p)][0]); !r)
                    return r;
            }
    } else if (s.kind == MbKind::Inter) {
        // All four types come first: the passes below need each one's pred, shape and direct to
        // know what is coded.
        for (int sm = 0; sm < 4; ++sm) {
            std::uint32_t t = 0;
            H264_READ(t, ue(br));
            if (!set_sub_mb_type(s, sm, t, ctx.slice_type == SliceType::B))
                return invalid(fmt::format("sub_mb_type {} out of range", t));
        }
        for (int l = 0; l < 2; ++l) {
            const std::uint32_t range = l == 0 ? ctx.header->num_ref_idx_l0_active : ctx.header->num_ref_idx_l1_active;
            for (int sm = 0; sm < 4; ++sm) {
                const SubMb& sub = s.sub[static_cast<std::size_t>(sm)];
                if (sub.direct || ((sub.pred >> l) & 1) == 0) continue;
                std::int32_t v = 0;
                // With p8x8ref0 the list 0 indices are not in the stream; v stays 0 and is stored
                // as such.
                if (!(l == 0 && s.p8x8ref0)) H264_TRY(v, read_te(br, range));
                s.ref_idx[static_cast<std::size_t>(l)][static_cast<std::size_t>(sm)] = static_cast<std::int8_t>(v);
            }
        }
        for (int l = 0; l < 2; ++l)
            for (int sm = 0; sm < 4; ++sm) {
                const SubMb& sub = s.sub[static_cast<std::size_t>(sm)];
                if (sub.direct || ((sub.pred >> l) & 1) == 0) continue;
                // One reference index serves the whole sub-macroblock, but each of its parts has
                // its own vector difference.
                const int n = sub_part_count(sub.shape);
                for (int k = 0; k < n; ++k)
                    if (auto r = read_mvd(br, s.mvd[static_cast<std::size_t>(l)][static_cast<std::size_t>(sm)]
                                                   [static_cast<std::size_t>(k)]);
                        !r)
                        return r;
            }
    }
    if (s.kind == MbKind::I16x16) {
        // For I16x16 the pattern is part of mb_type, so no code for it is read.
        s.cbp = s.implied_cbp;
    } else {
        std::uint32_t code = 0;
        H264_READ(code, ue(br));
        if (code > 47) return invalid("coded_block_pattern out of range");
        // The same code means different patterns for intra and inter, hence two tables; the test
        // above keeps the index within 0 to 47.
        s.cbp = intra ? tables::cbp_intra[code] : tables::cbp_inter[code];
    }
    m.cbp = s.cbp;
    // Intra macroblocks settled their transform size before the prediction modes, so only inter
    // ones may have the flag here.
    if (!intra) {
        if (transform_8x8_allowed(ctx)) {
            bool t8 = false;
            H264_READ(t8, flag(br));
            m.transform_8x8 = t8 ? 1 : 0;
        }
        if (auto r = derive_inter_motion(ctx); !r) return r;
    }
    // I16x16 has a delta even when cbp is 0, because its luma DC block is always coded.
    if (s.cbp != 0 || s.kind == MbKind::I16x16) {
        std::int32_t dq = 0;
        H264_READ(dq, se(br));
        if (dq < -26 || dq > 25) return invalid(fmt::format("mb_qp_delta {} out of range", dq));
        // The QP carries over from macroblock to macroblock and wraps within 0 to 51: 50 with a
        // delta of 5 gives 107 % 52 = 3. Adding 52 keeps the sum positive for the lowest delta,
        // -26.
        ctx.qp = (ctx.qp + dq + 52) % 52;
    }
    // Comes before the residual, which scales its levels with ctx.qp, m.qp_cb and m.qp_cr while it
    // reads them.
    set_macroblock_qp(ctx);
    if (auto r = cavlc_residual(ctx, br); !r) return r;
    finish_macroblock(ctx);
    return {};
}

}  // namespace

Result<void> decode_slice_data(SliceContext& ctx, BitReader& br) {
    const std::uint64_t size = ctx.width_mbs * ctx.height_mbs;
    std::uint64_t addr = ctx.header->first_mb_in_slice;
    if (addr >= size) return invalid(fmt::format("macroblock address {} out of range", addr));
    const bool is_i = ctx.slice_type == SliceType::I;
    // The stop bit that more_rbsp_data looks for, found once for the slice
    // rather than at each macroblock.
    std::uint64_t stop = 0;
    {
        // Zero bytes at the end cannot hold the stop bit. If nothing else is there, stop stays 0
        // and more_data is false from the start.
        std::size_t end = br.data.size();
        while (end > 0 && br.data[end - 1] == 0) --end;
        if (end > 0) {
            // The stop bit is the lowest 1 of the last non-zero byte: 0x90 has four zeros below
            // it, so it is bit 3 of that byte counted from the top.
            const auto trailing = static_cast<std::uint64_t>(std::countr_zero(static_cast<unsigned>(br.data[end - 1])));
            stop = (end - 1) * 8ull + (7 - trailing);
        }
    }
    const auto more_data = [&] { return br.bit_pos < stop; };
    for (;;) {
        if (!is_i) {
            std::uint32_t run = 0;
            H264_READ(run, ue(br));
            // Tested before any of the run is decoded. Reaching size exactly is allowed, since
            // skipped macroblocks may end the picture.
            if (addr + run > size) return invalid("mb_skip_run out of range");
            for (std::uint32_t k = 0; k < run; ++k) {
                begin_macroblock(ctx, addr);
                if (auto r = decode_skipped_macroblock(ctx); !r) return r;
                complete_macroblock(ctx);
                ++addr;
            }
            // A slice may end on a run of skips. After a run of 0 a coded macroblock always
            // follows, so the test is left out.
            if (run > 0 && !more_data()) return {};
        }
        // Catches data that goes on after the last macroblock, whether a run or a coded one took
        // the address there.
        if (addr >= size) return invalid(fmt::format("macroblock address {} out of range", addr));
        begin_macroblock(ctx, addr);
        if (auto r = cavlc_macroblock(ctx, br); !r) return r;
        complete_macroblock(ctx);
        ++addr;
        // The end of the data ends the slice, even short of the picture's last macroblock.
        if (!more_data()) return {};
    }
}

}  // namespace wavelark::video::h264

#undef CAVLC_MB_INLINE
