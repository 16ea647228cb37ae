// Dequantisation of the residual levels into transform coefficients.

#include <wavelark/video/h264/slicedec.hpp>

#include <wavelark/video/h264/deblock.hpp>
#include <wavelark/video/h264/inter.hpp>
#include <wavelark/video/h264/intra.hpp>
#include <wavelark/video/h264/tables.hpp>
#include <wavelark/video/h264/transform.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "dequant_levels.hpp"
#include "read.hpp"
#include "slicedec_common.hpp"
#include "slicedec_helpers.hpp"

namespace wavelark::video::h264 {

using namespace detail;
using namespace slicedec_detail;

// ---------------------------------------------------------------------------
// Dequantisation

namespace {

// Chooses which half of the scaling tables applies: level4 entries 0 to 2 serve luma, Cb and Cr of
// an intra macroblock and 3 to 5 those of an inter one, while level8 has 0 for intra and 1 for
// inter. It reads the kind in ctx.syn, so that must be set before any residual is scaled.
bool intra_list(const SliceContext& ctx) { return is_intra(ctx.syn.kind); }

}  // namespace

// Puts the sixteen DC levels from scan order into a 4x4 matrix, transforms it in place and hands
// each result to coefficient 0 of its block. The table is the intra luma one without a test, since
// only Intra16x16 macroblocks have a separate luma DC block.
void dequant_luma_dc(SliceContext& ctx, std::span<const std::int32_t, 16> levels) {
    std::array<std::int32_t, 16> c{};
    for (std::size_t i = 0; i < 16; ++i) c[tables::zigzag_4x4[i]] = levels[i];
    const std::int32_t qp = ctx.qp;
    idct_luma_dc_16x16(c, qp, ctx.dequant->level4[0][static_cast<std::size_t>(qp % 6)][0]);
    auto& sc = *ctx.scratch;
    for (std::size_t i = 0; i < 16; ++i) {
        sc.luma[i][0] = c[i];
        // Only luma_mask is set: a block with nothing but a DC stays out of luma_ac_mask and
        // coded_4x4, which dequant_4x4 and its kin fill.
        if (c[i] != 0) sc.luma_mask |= static_cast<std::uint16_t>(1u << i);
    }
}

void dequant_chroma_dc(SliceContext& ctx, int comp, std::span<const std::int32_t, 4> c) {
    const std::int32_t qpc = comp == 0 ? ctx.cur().qp_cb : ctx.cur().qp_cr;
    const std::size_t list = (intra_list(ctx) ? 1 : 4) + static_cast<std::size_t>(comp);
    const std::int64_t ls = ctx.dequant->level4[list][static_cast<std::size_t>(qpc % 6)][0];
    // The 2x2 transform written out, in 64 bits so that neither the sums nor the scaling below
    // overflow 32 bits.
    const std::int64_t f[4] = {std::int64_t{c[0]} + c[1] + c[2] + c[3], std::int64_t{c[0]} - c[1] + c[2] - c[3],
                               std::int64_t{c[0]} + c[1] - c[2] - c[3], std::int64_t{c[0]} - c[1] - c[2] + c[3]};
    auto& sc = *ctx.scratch;
    for (std::size_t i = 0; i < 4; ++i) {
        // With c = {4, 0, 0, 0} each f is 4; for qpc 12 and ls 160 that gives ((4 * 160) << 2) >>
        // 5 = 80 in all four blocks.
        const std::int32_t v = clamp16(((f[i] * ls) << (qpc / 6)) >> 5);
        sc.chroma[static_cast<std::size_t>(comp)][i][0] = v;
        if (v != 0) sc.chroma_mask[static_cast<std::size_t>(comp)] |= static_cast<std::uint8_t>(1u << i);
    }
}

// blk is the raster number of the block, as the bits of coded_4x4 are. levels is indexed by scan
// position even with ac_only, so entry 0 is then ignored.
void dequant_4x4(SliceContext& ctx, int blk, std::span<const std::int32_t, 16> levels, bool ac_only) {
    const std::int32_t qp = ctx.qp;
    const auto& ls = ctx.dequant->level4[intra_list(ctx) ? 0 : 3][static_cast<std::size_t>(qp % 6)];
    auto& out = ctx.scratch->luma[static_cast<std::size_t>(blk)];
    // Every level scaled, zeros too (they stay zero, and the block's
    // coefficients are zero until its levels come), without a branch per level.
    const Scale4 scale(qp);
    std::int32_t any = 0;
    // Starting at 1 keeps the DC that dequant_luma_dc stores in out[0]; a start at 0 would
    // overwrite it.
    for (std::size_t i = ac_only ? 1 : 0; i < 16; ++i) {
        const std::size_t pos = tables::zigzag_4x4[i];
        out[pos] = scale(levels[i], ls[pos]);
        any |= out[pos];
    }
    const bool nz = any != 0;
    if (nz) {
        ctx.scratch->luma_mask |= static_cast<std::uint16_t>(1u << blk);
        ctx.scratch->luma_ac_mask |= static_cast<std::uint16_t>(1u << blk);
        ctx.cur().coded_4x4 |= static_cast<std::uint16_t>(1u << blk);
    }
}

void dequant_8x8(SliceContext& ctx, int blk8, std::span<const std::int32_t, 64> levels) {
    const std::int32_t qp = ctx.qp;
    const auto& ls = ctx.dequant->level8[intra_list(ctx) ? 0 : 1][static_cast<std::size_t>(qp % 6)];
    // Four 4x4 blocks of scratch storage hold one 8x8 block.
    std::int32_t* out = ctx.scratch->luma[static_cast<std::size_t>(4 * blk8)].data();
    bool nz = false;
    for (std::size_t i = 0; i < 64; ++i) {
        // Skipped positions are not written, so this relies on the scratch coefficients being zero
        // beforehand.
        if (levels[i] == 0) continue;
        const std::size_t pos = tables::zigzag_8x8[i];
        const std::int64_t v = std::int64_t{levels[i]} * ls[pos];
        // From qp 36 on, qp / 6 is at least 6 and the rounding shift would have a negative count,
        // hence the second form. With v = 960, qp 24 gives (960 + 2) >> 2 = 240 and qp 42 gives
        // 960 * 2 = 1920.
        const std::int32_t d = qp < 36 ? clamp16((v + (std::int64_t{1} << (5 - qp / 6))) >> (6 - qp / 6))
                                       : clamp16(v * (std::int64_t{1} << (qp / 6 - 6)));
        out[pos] = d;
        // Tests the scaled value, not the level: level 1 with ls 18 at qp 0 gives (18 + 32) >> 6 =
        // 0 and marks nothing.
        nz = nz || d != 0;
    }
    if (nz) {
        // For 8x8 blocks the scratch masks have one bit per quarter (0 to 3), whereas coded_4x4
        // gets the raster bits of all four 4x4 blocks covered: blk8 3 has bx = by = 2 and sets
        // bits 10, 11, 14 and 15.
        ctx.scratch->luma_mask |= static_cast<std::uint16_t>(1u << blk8);
        ctx.scratch->luma_ac_mask |= static_cast<std::uint16_t>(1u << blk8);
        const int bx = 2 * (blk8 % 2), by = 2 * (blk8 / 2);
        ctx.cur().coded_4x4 |= static_cast<std::uint16_t>((1u << (4 * by + bx)) | (1u << (4 * by + bx + 1)) |
                                                          (1u << (4 * by + bx + 4)) | (1u << (4 * by + bx + 5)));
    }
}

void dequant_4x4_levels(SliceContext& ctx, int blk, const BlockLevels& l, std::uint32_t count, std::uint32_t first) {
    const LevelScale4 scale(ctx.dequant->level4[intra_list(ctx) ? 0 : 3], ctx.qp);
    if (scale.place(ctx.scratch->luma[static_cast<std::size_t>(blk)].data(), l, count, first) != 0)
        mark_luma_4x4(*ctx.scratch, ctx.cur(), blk, l, count, first);
}

// Reads just the first count entries of l; with a count of 0 neither the coefficients nor the
// masks change.
void dequant_8x8_levels(SliceContext& ctx, int blk8, const BlockLevels& l, std::uint32_t count) {
    const std::int32_t qp = ctx.qp;
    const auto& ls = ctx.dequant->level8[intra_list(ctx) ? 0 : 1][static_cast<std::size_t>(qp % 6)];
    std::int32_t* out = ctx.scratch->luma[static_cast<std::size_t>(4 * blk8)].data();
    // One scaling for the block, as in dequant_8x8.
    const bool down = qp < 36;
    // For example, qp 30 shifts down by 1 with round 1, and qp 48 shifts up by 2 with round 0.
    const int shift = down ? 6 - qp / 6 : qp / 6 - 6;
    const std::int64_t round = down ? std::int64_t{1} << (5 - qp / 6) : 0;
    std::int32_t any = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        // at holds bytes, so the mask keeps the index inside the 64-entry scan table.
        const std::size_t pos = tables::zigzag_8x8[l.at[k] & 63];
        const std::int64_t v = std::int64_t{l.value[k]} * ls[pos];
        const std::int32_t d = down ? clamp16((v + round) >> shift)
                                    : clamp16(static_cast<std::int64_t>(static_cast<std::uint64_t>(v) << shift));
        out[pos] = d;
        any |= d;
    }
    if (any != 0) {
        ctx.scratch->luma_mask |= static_cast<std::uint16_t>(1u << blk8);
        // A lone level at scan position 0 is a pure DC block and leaves the AC bit clear; two or
        // more levels, or one elsewhere, set it.
        if (count != 1 || (l.at[0] & 63) != 0) ctx.scratch->luma_ac_mask |= static_cast<std::uint16_t>(1u << blk8);
        const int bx = 2 * (blk8 % 2), by = 2 * (blk8 / 2);
        ctx.cur().coded_4x4 |= static_cast<std::uint16_t>((1u << (4 * by + bx)) | (1u << (4 * by + bx + 1)) |
                                                          (1u << (4 * by + bx + 4)) | (1u << (4 * by + bx + 5)));
    }
}

void dequant_chroma_ac_levels(SliceContext& ctx, int comp, int blk, const BlockLevels& l, std::uint32_t count) {
    const std::int32_t qpc = comp == 0 ? ctx.cur().qp_cb : ctx.cur().qp_cr;
    const LevelScale4 scale(ctx.dequant->level4[(intra_list(ctx) ? 1 : 4) + static_cast<std::size_t>(comp)], qpc);
    auto& out = ctx.scratch->chroma[static_cast<std::size_t>(comp)][static_cast<std::size_t>(blk)];
    // Placement starts at scan position 1, because coefficient 0 belongs to dequant_chroma_dc.
    if (scale.place(out.data(), l, count, 1) != 0) mark_chroma_ac(*ctx.scratch, comp, blk);
}

void dequant_chroma_ac(SliceContext& ctx, int comp, int blk, std::span<const std::int32_t, 16> levels) {
    const std::int32_t qpc = comp == 0 ? ctx.cur().qp_cb : ctx.cur().qp_cr;
    const std::size_t list = (intra_list(ctx) ? 1 : 4) + static_cast<std::size_t>(comp);
    const auto& ls = ctx.dequant->level4[list][static_cast<std::size_t>(qpc % 6)];
    auto& out = ctx.scratch->chroma[static_cast<std::size_t>(comp)][static_cast<std::size_t>(blk)];
    const Scale4 scale(qpc);
    // Gathers the bits of every scaled coefficient, so it ends non-zero if at least one of them
    // is, whatever their signs.
    std::int32_t any = 0;
    for (std::size_t i = 1; i < 16; ++i) {
        const std::size_t pos = tables::zigzag_4x4[i];
        out[pos] = scale(levels[i], ls[pos]);
        any |= out[pos];
    }
    if (any != 0) {
        // chroma_mask is shared with dequant_chroma_dc; as both only OR bits in and write
        // different coefficients, neither undoes the other.
        ctx.scratch->chroma_mask[static_cast<std::size_t>(comp)] |= static_cast<std::uint8_t>(1u << blk);
        ctx.scratch->chroma_ac_mask[static_cast<std::size_t>(comp)] |= static_cast<std::uint8_t>(1u << blk);
    }
}

}  // namespace wavelark::video::h264
