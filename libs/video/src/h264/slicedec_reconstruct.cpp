// Reconstruction: intra prediction, residual addition, PCM samples, and
// motion-compensated prediction from the reference frames.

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

#include "h264/inter_kernels.hpp"
#include "h264/kernels.hpp"
#include "h264/pred_kernels.hpp"
#include "h264/transform_kernels.hpp"
#include "read.hpp"
#include "slicedec_common.hpp"
#include "slicedec_helpers.hpp"

namespace wavelark::video::h264 {

using namespace detail;
using namespace slicedec_detail;

// ---------------------------------------------------------------------------
// Reconstruction

namespace {

// Under constrained_intra_pred_flag a neighbour that was not itself intra coded counts as missing,
// so intra prediction then draws on intra macroblocks only. Availability is tested first, because
// the neighbour's address is used for the lookup only after that.
bool intra_usable(const SliceContext& ctx, const Neighbour& n) {
    if (!n.available) return false;
    return !ctx.pps->constrained_intra_pred_flag || is_intra(ctx.mb(n.addr).kind);
}

// Position and size are in units of 4x4 blocks, so x and y run from 0 to 3 within the macroblock.
// Left and upper samples inside the macroblock always count as present, since those blocks come
// earlier in decoding order; only blocks on the top or left edge depend on neighbouring
// macroblocks.
IntraAvailability block_availability(const SliceContext& ctx, int x, int y, int size) {
    const bool ua = intra_usable(ctx, ctx.a), ub = intra_usable(ctx, ctx.b), uc = intra_usable(ctx, ctx.c),
               ud = intra_usable(ctx, ctx.d);
    IntraAvailability a = 0;
    if (x > 0 || ua) a |= intra_left;
    if (y > 0 || ub) a |= intra_upper;
    // The corner sample may belong to any of four macroblocks. At x = 2, y = 0 it lies in the
    // bottom row of the macroblock above; at x = 0, y = 2 in the right column of the one to the
    // left; at 0, 0 in the diagonal one; elsewhere in this macroblock.
    const bool tl = (x > 0 && y > 0) || (x > 0 && y == 0 && ub) || (x == 0 && y > 0 && ua) || (x == 0 && y == 0 && ud);
    if (tl) a |= intra_upper_left;
    const int xr = x + size;  // first 4x4 column right of the block
    bool tr = false;
    // On the top row the samples come from the macroblock above while the column to the right is
    // still inside, and from the above-right one otherwise: x = 3 with size 1 gives xr = 4 and so
    // takes the latter.
    if (y == 0) tr = xr < 4 ? ub : uc;
    else if (xr < 4) {
        // Inside the macroblock the block up and to the right is usable only if it was decoded
        // before this one. For x = 1, y = 1 the raster positions are 2 and 5, which decode as
        // numbers 4 and 3, so the samples do not exist yet. In lower rows with xr at 4 the flag
        // stays false, as the macroblock to the right is still to come.
        const int r = 4 * (y - 1) + xr, me = 4 * y + x;
        tr = raster_blk[static_cast<std::size_t>(r)] < raster_blk[static_cast<std::size_t>(me)];
    }
    if (tr) a |= intra_upper_right;
    return a;
}

Plane luma_plane(SliceContext& ctx) { return {ctx.pic->planes.y, ctx.pic->planes.width}; }

// The span runs from the block's first sample to the end of the plane, not to the end of the
// block, so rows can be reached by stride. A start past the end gives an empty span, which callers
// have to expect.
std::span<std::uint8_t> block_at(std::vector<std::uint8_t>& plane, std::size_t stride, std::size_t x, std::size_t y) {
    const std::size_t off = y * stride + x;
    return off <= plane.size() ? std::span<std::uint8_t>(plane).subspan(off) : std::span<std::uint8_t>{};
}

// The block number here is a raster position, not a decoding-order index: number 6 lies 8 samples
// right and 4 down from the macroblock's corner.
void add_4x4(SliceContext& ctx, int blk) {
    auto& sc = *ctx.scratch;
    const std::size_t stride = ctx.pic->planes.width;
    const std::size_t x = 16 * ctx.mb_x + 4 * static_cast<std::size_t>(blk % 4);
    const std::size_t y = 16 * ctx.mb_y + 4 * static_cast<std::size_t>(blk / 4);
    idct4x4_add(std::span<const std::int32_t, 16>(sc.luma[static_cast<std::size_t>(blk)]), block_at(ctx.pic->planes.y, stride, x, y),
                stride);
    // The transform input is zeroed after use, so the shared scratch block carries nothing over
    // into a later macroblock.
    sc.luma[static_cast<std::size_t>(blk)].fill(0);
}

// Whether a w x h block at (x, y) lies wholly in the plane.
bool block_fits(const std::vector<std::uint8_t>& plane, std::size_t stride, std::size_t x, std::size_t y, std::size_t w,
                std::size_t h) {
    // Both tests are needed: the first stops a block from running over the row end into the next
    // row, the second checks the end of the last row. A 16 x 16 block at x = 16, y = 0 with stride
    // 32 ends at 15 * 32 + 32 = 512, so it fits a plane of exactly 512 bytes. The height must be
    // at least 1.
    return x + w <= stride && (y + h - 1) * stride + x + w <= plane.size();
}

// The macroblock's luma 4x4 blocks named by `blocks`, in one pass where the
// macroblock lies in the plane.
void add_luma_4x4_blocks(SliceContext& ctx, std::uint32_t blocks) {
    auto& sc = *ctx.scratch;
    auto& plane = ctx.pic->planes.y;
    const std::size_t stride = ctx.pic->planes.width, x = 16 * ctx.mb_x, y = 16 * ctx.mb_y;
    if (block_fits(plane, stride, x, y, 16, 16)) {
        // The second mask names the blocks that have no coefficient beyond the first, which are
        // those requested whose bit in luma_ac_mask is clear. With blocks 0b0111 and an AC mask of
        // 0b0010 it is 0b0101. The 4 is the number of blocks in a row of the macroblock.
        h264_kernels::add_4x4_blocks(sc.luma[0].data(), blocks, blocks & ~std::uint32_t{sc.luma_ac_mask}, 4,
                                     plane.data() + y * stride + x, stride);
        return;
    }
    // When the whole macroblock does not fit, each requested block goes alone through a span that
    // knows how much of the plane is left.
    for (int r = 0; r < 16; ++r)
        if ((blocks >> r) & 1) add_4x4(ctx, r);
}

// An 8x8 block's 64 coefficients occupy four consecutive 16-entry scratch blocks, beginning at 4 *
// blk8. In this mode the luma masks hold one bit for each 8x8 quadrant instead of one for each 4x4
// block.
void add_8x8(SliceContext& ctx, int blk8) {
    auto& sc = *ctx.scratch;
    const std::size_t stride = ctx.pic->planes.width;
    const std::size_t x = 16 * ctx.mb_x + 8 * static_cast<std::size_t>(blk8 % 2);
    const std::size_t y = 16 * ctx.mb_y + 8 * static_cast<std::size_t>(blk8 / 2);
    std::int32_t* c = sc.luma[static_cast<std::size_t>(4 * blk8)].data();
    auto& plane = ctx.pic->planes.y;
    // With the AC bit clear, the inverse transform would yield the same value at all 64 positions,
    // so it is skipped. A first coefficient of 100 gives (100 + 32) >> 6 = 2 added to each sample,
    // clamped to 0..255.
    if (((sc.luma_ac_mask >> blk8) & 1) == 0 && block_fits(plane, stride, x, y, 8, 8)) {
        // The first coefficient alone: one value added throughout.
        const std::int32_t v = (clamp16(c[0]) + 32) >> 6;
        // Only the first entry needs clearing on this path, since the clear AC bit says that the
        // other 63 are already zero; the full path below has to wipe all 64.
        c[0] = 0;
        std::uint8_t* at = plane.data() + y * stride + x;
        for (std::size_t k = 0; k < 8; ++k, at += stride)
            for (std::size_t i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(std::clamp(at[i] + v, 0, 255));
        return;
    }
    idct8x8_add(std::span<const std::int32_t, 64>(c, 64), block_at(plane, stride, x, y), stride);
    std::fill(c, c + 64, 0);
}

// Adds the residual of both chroma planes onto samples that must already hold the prediction. It
// consumes the two chroma masks, while the luma masks are left for the callers to clear.
void add_chroma_residual(SliceContext& ctx) {
    auto& sc = *ctx.scratch;
    const std::size_t stride = ctx.pic->planes.chroma_width, x = 8 * ctx.mb_x, y = 8 * ctx.mb_y;
    for (int comp = 0; comp < 2; ++comp) {
        auto& plane = comp == 0 ? ctx.pic->planes.cb : ctx.pic->planes.cr;
        const std::uint8_t mask = sc.chroma_mask[static_cast<std::size_t>(comp)];
        auto& blocks = sc.chroma[static_cast<std::size_t>(comp)];
        // An empty mask falls into the other branch, where the loop finds no bit set and does
        // nothing, so one test covers both an absent residual and a macroblock that does not fit.
        if (mask != 0 && block_fits(plane, stride, x, y, 8, 8)) {
            // Chroma has a 2 x 2 arrangement of 4x4 blocks, hence a row length of 2 where luma
            // passes 4.
            h264_kernels::add_4x4_blocks(blocks[0].data(), mask, mask & ~std::uint32_t{sc.chroma_ac_mask[static_cast<std::size_t>(comp)]},
                                         2, plane.data() + y * stride + x, stride);
        } else {
            for (int i = 0; i < 4; ++i) {
                if (((mask >> i) & 1) == 0) continue;
                auto& c = blocks[static_cast<std::size_t>(i)];
                idct4x4_add(std::span<const std::int32_t, 16>(c),
                            block_at(plane, stride, x + 4 * static_cast<std::size_t>(i % 2), y + 4 * static_cast<std::size_t>(i / 2)),
                            stride);
                c.fill(0);
            }
        }
        // Cleared even if the mask was empty, so that the next macroblock cannot pick up stale
        // bits and add a residual it does not have.
        sc.chroma_mask[static_cast<std::size_t>(comp)] = 0;
        sc.chroma_ac_mask[static_cast<std::size_t>(comp)] = 0;
    }
}

}  // namespace

// Turns the parsed mode remainders into actual prediction modes, stored for each 4x4 block in
// raster order. It has to run before reconstruct_intra_macroblock, which reads them, and blocks
// must be visited in decoding order because each prediction uses modes stored by earlier
// iterations.
void derive_intra_pred_modes(SliceContext& ctx, bool eight) {
    MacroblockInfo& m = ctx.cur();
    auto usable = [&](const Neighbour& n) {
        return n.available && (!ctx.pps->constrained_intra_pred_flag || is_intra(ctx.mb(n.addr).kind));
    };
    // A usable neighbour that has no per-block modes, such as an I16x16 one, stands in with mode 2
    // (DC). This differs from a missing neighbour, which forces the whole prediction to DC.
    auto mode_of = [&](const MacroblockInfo& nb, int bx, int by) -> std::uint8_t {
        return (nb.kind == MbKind::I4x4 || nb.kind == MbKind::I8x8) ? nb.intra_pred_modes[static_cast<std::size_t>(4 * by + bx)]
                                                                     : 2;
    };
    const int n = eight ? 4 : 16;
    for (int k = 0; k < n; ++k) {
        int bx, by;
        if (eight) bx = 2 * (k % 2), by = 2 * (k / 2);
        else bx = blk_raster[static_cast<std::size_t>(k)] % 4, by = blk_raster[static_cast<std::size_t>(k)] / 4;
        // Set when either neighbour is missing. If the left mode is 0 and the upper macroblock is
        // missing, the prediction is 2; if the upper one is usable but I16x16, it is min(0, 2) =
        // 0.
        bool dc = false;
        std::uint8_t ma = 2, mb = 2;
        // Left of column 0 lies column 3 of the left macroblock, and above row 0 lies row 3 of the
        // upper one; elsewhere the neighbour is in this macroblock and has been stored already.
        if (bx > 0) ma = m.intra_pred_modes[static_cast<std::size_t>(4 * by + bx - 1)];
        else if (usable(ctx.a)) ma = mode_of(ctx.mb(ctx.a.addr), 3, by);
        else dc = true;
        if (by > 0) mb = m.intra_pred_modes[static_cast<std::size_t>(4 * (by - 1) + bx)];
        else if (usable(ctx.b)) mb = mode_of(ctx.mb(ctx.b.addr), bx, 3);
        else dc = true;
        const std::uint8_t pred = dc ? 2 : std::min(ma, mb);
        const std::uint8_t rem = ctx.syn.rem_intra_mode[static_cast<std::size_t>(k)];
        // A remainder of 255 marks a block that takes the predicted mode as it is. Otherwise the
        // remainder numbers the modes with the predicted one left out: with a prediction of 4,
        // remainder 3 means mode 3 and remainder 4 means mode 5.
        const std::uint8_t mode = rem == 255 ? pred : rem < pred ? rem : static_cast<std::uint8_t>(rem + 1);
        if (eight) {
            // One 8x8 mode fills its four 4x4 entries, so later lookups can index by 4x4 position
            // without asking which block size was used.
            for (int j = 0; j < 4; ++j)
                m.intra_pred_modes[static_cast<std::size_t>(4 * (by + j / 2) + bx + j % 2)] = mode;
        } else {
            m.intra_pred_modes[static_cast<std::size_t>(4 * by + bx)] = mode;
        }
    }
}

// Expects the prediction modes to be derived and the residual to be waiting in scratch. Luma is
// built first in the manner of the macroblock kind, then chroma in one way for all intra kinds,
// and the luma masks are cleared last.
void reconstruct_intra_macroblock(SliceContext& ctx) {
    MacroblockInfo& m = ctx.cur();
    auto& sc = *ctx.scratch;
    const Plane lp = luma_plane(ctx);
    const std::size_t x0 = 16 * ctx.mb_x, y0 = 16 * ctx.mb_y;
    if (m.kind == MbKind::I4x4) {
        // Prediction and residual must alternate block by block, since the next block predicts
        // from the finished samples of this one. Predicting all sixteen first would feed later
        // blocks samples without their residual.
        for (int k = 0; k < 16; ++k) {
            const int r = blk_raster[static_cast<std::size_t>(k)];
            const int bx = r % 4, by = r / 4;
            const IntraAvailability av = block_availability(ctx, bx, by, 1);
            const std::size_t x = x0 + 4 * static_cast<std::size_t>(bx), y = y0 + 4 * static_cast<std::size_t>(by);
            if (auto refs = gather_intra_refs(lp, x, y, 4, av))
                (void)predict_intra_nxn(m.intra_pred_modes[static_cast<std::size_t>(r)], *refs, 4, av,
                                        block_at(ctx.pic->planes.y, lp.stride, x, y), lp.stride);
            // The mask is indexed by raster position, so the test uses r and not the decoding
            // index k. A single-bit mask adds just this block.
            if ((sc.luma_mask >> r) & 1) add_luma_4x4_blocks(ctx, 1u << r);
        }
    } else if (m.kind == MbKind::I8x8) {
        for (int b8 = 0; b8 < 4; ++b8) {
            const int bx = 2 * (b8 % 2), by = 2 * (b8 / 2);
            IntraAvailability av = block_availability(ctx, bx, by, 2) & ~intra_upper_right;
            // The four quadrants differ: the first looks into the macroblock above, the second
            // into the one above and to the right, the third into the second quadrant, which is
            // already finished, and the fourth into the macroblock to the right, which is not
            // decoded yet.
            const bool tr = b8 == 0 ? intra_usable(ctx, ctx.b) : b8 == 1 ? intra_usable(ctx, ctx.c) : b8 == 2;
            if (tr) av |= intra_upper_right;
            const std::size_t x = x0 + 4 * static_cast<std::size_t>(bx), y = y0 + 4 * static_cast<std::size_t>(by);
            (void)predict_intra_8x8(lp, x, y, m.intra_pred_modes[static_cast<std::size_t>(4 * by + bx)], av);
            // The residual goes in before the next quadrant is predicted, for the same reason as
            // with 4x4 blocks.
            if ((sc.luma_mask >> b8) & 1) add_8x8(ctx, b8);
        }
    } else if (m.kind == MbKind::I16x16) {
        // The whole macroblock is one prediction block, so only neighbouring macroblocks matter,
        // and no upper-right samples are offered.
        IntraAvailability av = 0;
        if (intra_usable(ctx, ctx.a)) av |= intra_left;
        if (intra_usable(ctx, ctx.b)) av |= intra_upper;
        if (intra_usable(ctx, ctx.d)) av |= intra_upper_left;
        (void)predict_intra_16x16(lp, x0, y0, ctx.syn.intra16x16_mode, av);
        // Nothing inside the macroblock predicts from its own samples here, so all residual blocks
        // can be added together after the one prediction.
        if (sc.luma_mask != 0) add_luma_4x4_blocks(ctx, sc.luma_mask);
    }
    // Chroma is predicted as one 8x8 block in each plane, both with the same mode and the same
    // neighbours, and only then receives its residual.
    IntraAvailability cav = 0;
    if (intra_usable(ctx, ctx.a)) cav |= intra_left;
    if (intra_usable(ctx, ctx.b)) cav |= intra_upper;
    if (intra_usable(ctx, ctx.d)) cav |= intra_upper_left;
    const std::size_t cs = ctx.pic->planes.chroma_width;
    (void)predict_intra_chroma({ctx.pic->planes.cb, cs}, 8 * ctx.mb_x, 8 * ctx.mb_y, m.chroma_pred_mode, cav);
    (void)predict_intra_chroma({ctx.pic->planes.cr, cs}, 8 * ctx.mb_x, 8 * ctx.mb_y, m.chroma_pred_mode, cav);
    add_chroma_residual(ctx);
    sc.luma_mask = 0;
    sc.luma_ac_mask = 0;
}

// Must run after the prediction is in the picture, because the residual is added onto the samples
// already there. The transform size decides how luma_mask is read: four quadrant bits or sixteen
// raster bits.
void add_inter_residual(SliceContext& ctx) {
    auto& sc = *ctx.scratch;
    if (ctx.cur().transform_8x8) {
        for (int b8 = 0; b8 < 4; ++b8)
            if ((sc.luma_mask >> b8) & 1) add_8x8(ctx, b8);
    } else if (sc.luma_mask != 0) {
        add_luma_4x4_blocks(ctx, sc.luma_mask);
    }
    add_chroma_residual(ctx);
    // The masks are reset after use so that a following macroblock without coefficients adds
    // nothing.
    sc.luma_mask = 0;
    sc.luma_ac_mask = 0;
}

// The 384 samples are 256 luma in rows of 16, then 64 for each chroma plane in rows of 8. They
// replace the picture's samples outright, with no prediction or transform.
void copy_pcm_samples(SliceContext& ctx, std::span<const std::uint8_t, 384> s) {
    auto& p = ctx.pic->planes;
    const std::size_t ls = p.width, cs = p.chroma_width;
    for (std::size_t y = 0; y < 16; ++y) {
        auto dst = block_at(p.y, ls, 16 * ctx.mb_x, 16 * ctx.mb_y + y);
        // A row that would run past the end of the plane is left out instead of being copied in
        // part.
        if (dst.size() >= 16) std::memcpy(dst.data(), s.data() + 16 * y, 16);
    }
    for (int comp = 0; comp < 2; ++comp)
        for (std::size_t y = 0; y < 8; ++y) {
            auto dst = block_at(comp == 0 ? p.cb : p.cr, cs, 8 * ctx.mb_x, 8 * ctx.mb_y + y);
            // Row 2 of the second chroma plane, for instance, starts at 256 + 64 + 16 = 336.
            if (dst.size() >= 8) std::memcpy(dst.data(), s.data() + 256 + 64 * static_cast<std::size_t>(comp) + 8 * y, 8);
        }
}

// ---------------------------------------------------------------------------
// Motion-compensated prediction

namespace {

// n samples of a row from x on, each position outside 0 .. width - 1 taking
// the nearest edge sample: the left run, the samples inside, the right run.
void clamped_row(const std::uint8_t* row, std::int64_t width, std::int64_t x, std::int64_t n, std::uint8_t* out) {
    // lo counts the samples left of the row and hi marks where the samples inside end. For width
    // 16, x = -3 and n = 9 they are 3 and 9: three copies of the first sample, then samples 0 to
    // 5, and no right run. With x = 20 both are 0 and the last sample fills everything. The width
    // must be at least 1.
    const std::int64_t lo = std::clamp<std::int64_t>(-x, 0, n), hi = std::clamp<std::int64_t>(width - x, 0, n);
    std::memset(out, row[0], static_cast<std::size_t>(lo));
    if (hi > lo) std::memcpy(out + lo, row + x + lo, static_cast<std::size_t>(hi - lo));
    std::memset(out + std::max(lo, hi), row[width - 1], static_cast<std::size_t>(n - std::max(lo, hi)));
}

// The luma (and below, the chroma) of one block (a partition: 4, 8 or 16
// wide, into a destination the caller has checked) from one reference,
// every reference position clamped to the picture. With `average`, the
// block is averaged into what the destination holds (a bi-prediction's
// second list).
void predict_luma_from(const FrameBuffer& ref, Mv mv, std::int64_t x, std::int64_t y, std::size_t w, std::size_t h,
                       std::uint8_t* dst, std::size_t ds, bool average = false) {
    // The stride serves as the picture width in the bounds tests and clamps below, so the right
    // edge is the last stored column.
    const auto rw = static_cast<std::int64_t>(ref.luma_stride()), rh = static_cast<std::int64_t>(16 * ref.height_mbs());
    // Vectors are in quarter samples. The shift rounds toward minus infinity and the mask below
    // keeps the fraction positive, so -5 becomes -2 whole and 3 quarters, which is -1.25. The
    // window starts two samples early because the six-tap filter reads two samples before and
    // three after, hence the 5 extra in each direction.
    const std::int64_t wx = x + (mv.x >> 2) - 2, wy = y + (mv.y >> 2) - 2;
    const auto ww = static_cast<std::int64_t>(w + 5), wh = static_cast<std::int64_t>(h + 5);
    const auto xf = static_cast<std::uint32_t>(mv.x & 3), yf = static_cast<std::uint32_t>(mv.y & 3);
    const std::uint8_t* src = ref.y().data();
    if ((xf | yf) == 0 && !average && wx + 2 >= 0 && wy + 2 >= 0 && wx + 2 + static_cast<std::int64_t>(w) <= rw &&
        wy + 2 + static_cast<std::int64_t>(h) <= rh) {
        // Whole samples read only the block itself, so one at the picture's
        // edge needs no clamped window.
        h264_kernels::copy_block(src + (wy + 2) * rw + wx + 2, static_cast<std::size_t>(rw), w, h, dst, ds);
        return;
    }
    // Big enough for the largest block: 16 + 5 = 21 rows of 21 samples, kept 24 bytes apart.
    std::array<std::uint8_t, 24 * 21> win;
    const std::uint8_t* window = win.data();
    std::size_t window_stride = 24;
    if (wx >= 0 && wy >= 0 && wx + ww <= rw && wy + wh <= rh) {
        // Wholly inside the reference: interpolate from the plane itself.
        window = src + wy * rw + wx;
        window_stride = static_cast<std::size_t>(rw);
    } else {
        // The row is clamped vertically here and the columns inside clamped_row, so a window
        // entirely outside the picture still reads only edge samples.
        for (std::int64_t j = 0; j < wh; ++j)
            clamped_row(src + std::clamp<std::int64_t>(wy + j, 0, rh - 1) * rw, rw, wx, ww, win.data() + j * 24);
    }
    // Averaging is tested before the whole-sample case, because a plain copy would overwrite the
    // first list's prediction instead of combining with it.
    if (average)
        h264_kernels::luma_block_average(window, window_stride, xf, yf, w, h, dst, ds);
    else if ((xf | yf) == 0)
        h264_kernels::copy_block(window + 2 * window_stride + 2, window_stride, w, h, dst, ds);
    else
        h264_kernels::luma_block(window, window_stride, xf, yf, w, h, dst, ds);
}

void predict_chroma_from(const FrameBuffer& ref, Mv mv, std::int64_t x, std::int64_t y, std::size_t w, std::size_t h,
                         std::uint8_t* cb, std::uint8_t* cr, std::size_t ds, bool average = false) {
    const auto cwid = static_cast<std::int64_t>(ref.chroma_stride()), chei = static_cast<std::int64_t>(8 * ref.height_mbs());
    // Chroma has half the luma resolution, so the same vector counts in eighths of a chroma
    // sample: -5 gives -1 whole and 3 eighths.
    const std::int64_t cx = x / 2 + (mv.x >> 3), cy = y / 2 + (mv.y >> 3);
    const std::size_t cw = w / 2, ch = h / 2;
    const auto dx = static_cast<std::uint32_t>(mv.x & 7), dy = static_cast<std::uint32_t>(mv.y & 7);
    // A whole-sample copy reads no column or row past the block (the
    // passes below read one more of each, weighted or not).
    const std::int64_t extra = (dx | dy) == 0 && !average ? 0 : 1;
    const bool inside = cx >= 0 && cy >= 0 && cx + static_cast<std::int64_t>(cw) + extra <= cwid &&
                        cy + static_cast<std::int64_t>(ch) + extra <= chei;
    {
        // The next line of the reference rows this block reads, in all three
        // planes (its luma was made just before): the blocks to the right
        // move alike, and a line fetched only when they read it stalls them.
        const auto rw = static_cast<std::int64_t>(ref.luma_stride()), rh = static_cast<std::int64_t>(16 * ref.height_mbs());
        // Looks 64 bytes beyond the luma window's left edge and stops at the last column, so the
        // hinted address stays in its row. These fetches affect timing only, not the samples
        // produced.
        const std::int64_t lx = std::min<std::int64_t>(std::max<std::int64_t>(x + (mv.x >> 2) - 2, 0) + 64, rw - 1);
        for (std::int64_t j = -2; j < static_cast<std::int64_t>(h) + 3; ++j)
            prefetch_read(ref.y().data() + std::clamp<std::int64_t>(y + (mv.y >> 2) + j, 0, rh - 1) * rw + lx);
        const std::int64_t ax = std::min<std::int64_t>(std::max<std::int64_t>(cx, 0) + 64, cwid - 1);
        for (std::int64_t j = 0; j <= static_cast<std::int64_t>(ch); ++j) {
            const std::int64_t row = std::clamp<std::int64_t>(cy + j, 0, chei - 1) * cwid + ax;
            prefetch_read(ref.cb().data() + row);
            prefetch_read(ref.cr().data() + row);
        }
    }
    // The (cw + 1) x (ch + 1) samples of each plane: the planes themselves,
    // or copies with every position clamped to the picture.
    std::array<std::array<std::uint8_t, 16 * 9>, 2> cwin;
    std::array<const std::uint8_t*, 2> window{};
    std::size_t window_stride = static_cast<std::size_t>(cwid);
    if (inside) {
        window = {ref.cb().data() + cy * cwid + cx, ref.cr().data() + cy * cwid + cx};
    } else {
        for (std::size_t comp = 0; comp < 2; ++comp) {
            const std::uint8_t* plane = comp == 0 ? ref.cb().data() : ref.cr().data();
            for (std::int64_t j = 0; j < static_cast<std::int64_t>(ch + 1); ++j) {
                const std::uint8_t* row = plane + std::clamp<std::int64_t>(cy + j, 0, chei - 1) * cwid;
                // Rows are stored 16 apart, and at most 9 rows of 9 samples are needed for a 16 x
                // 16 luma block. The extra row and column feed the bilinear filter.
                clamped_row(row, cwid, cx, static_cast<std::int64_t>(cw + 1), cwin[comp].data() + j * 16);
            }
            window[comp] = cwin[comp].data();
        }
        // From here on the stride must describe the copied window and no longer the reference
        // plane.
        window_stride = 16;
    }
    if ((dx | dy) == 0 && !average) {
        h264_kernels::copy_block(window[0], window_stride, cw, ch, cb, ds);
        h264_kernels::copy_block(window[1], window_stride, cw, ch, cr, ds);
        return;
    }
    // Both planes share the weights: one pass makes both (whole samples
    // averaged in are the weights {64, 0, 0, 0}).
    const auto weight = [](std::uint32_t v) { return static_cast<std::int16_t>(v); };
    // Bilinear weights for the four surrounding samples, which always add up to 64. With dx = 3
    // and dy = 2 they are 30, 18, 10 and 6.
    const h264_kernels::ChromaWeights k{weight((8 - dx) * (8 - dy)), weight(dx * (8 - dy)), weight((8 - dx) * dy),
                                        weight(dx * dy)};
    if (average)
        h264_kernels::chroma_pair_average(window[0], window[1], window_stride, k, cw, ch, cb, cr, ds);
    else
        h264_kernels::chroma_pair(window[0], window[1], window_stride, k, cw, ch, cb, cr, ds);
}

// Asks for the reference rows a block will read (clamped to the plane), so
// that they arrive while the work before them runs: the chroma of a block
// while its luma is made, the second list's while the first's is.
void prefetch_chroma(const FrameBuffer& ref, Mv mv, std::int64_t x, std::int64_t y, std::size_t h) {
    const auto cwid = static_cast<std::int64_t>(ref.chroma_stride()), chei = static_cast<std::int64_t>(8 * ref.height_mbs());
    const std::int64_t cx = x / 2 + (mv.x >> 3), cy = y / 2 + (mv.y >> 3), n = static_cast<std::int64_t>(h / 2 + 1);
    prefetch_area(ref.cb().data(), cwid, chei, cx, cy, 1, n);
    prefetch_area(ref.cr().data(), cwid, chei, cx, cy, 1, n);
}

// Covers the same h + 5 rows, starting two above the block, that predict_luma_from will read.
void prefetch_luma(const FrameBuffer& ref, Mv mv, std::int64_t x, std::int64_t y, std::size_t h) {
    prefetch_area(ref.y().data(), static_cast<std::int64_t>(ref.luma_stride()), static_cast<std::int64_t>(16 * ref.height_mbs()),
                  x + (mv.x >> 2) - 2, y + (mv.y >> 2) - 2, 1, static_cast<std::int64_t>(h + 5));
}

// Fetches and interpolates one block from one reference into the given
// destinations, clamping every reference position to the picture.
void predict_from_reference(const FrameBuffer& ref, Mv mv, std::int64_t x, std::int64_t y, std::size_t w,
                            std::size_t h, std::uint8_t* luma, std::size_t luma_stride, std::uint8_t* cb,
                            std::uint8_t* cr, std::size_t chroma_stride, bool average = false) {
    prefetch_chroma(ref, mv, x, y, h);
    predict_luma_from(ref, mv, x, y, w, h, luma, luma_stride, average);
    predict_chroma_from(ref, mv, x, y, w, h, cb, cr, chroma_stride, average);
}

// One list's prediction of a block, plane by plane (Y, Cb, Cr), for the
// blend that combines it: where the motion is whole samples and the block
// lies inside the reference, the reference's own samples (no copy); else
// made into the scratch rows.
struct Prediction {
    // These pointers own nothing. They refer either to the reference picture or to the scratch
    // rows, so the blend must finish before either is changed.
    std::array<const std::uint8_t*, 3> at;
    std::array<std::size_t, 3> stride;
};

Prediction predict_for_blend(const FrameBuffer& ref, Mv mv, std::int64_t x, std::int64_t y, std::size_t w, std::size_t h,
                             std::uint8_t* luma, std::uint8_t* cb, std::uint8_t* cr) {
    // Starts out pointing at scratch, with rows 16 apart for luma and 8 for chroma; each part is
    // redirected below only if it can be read straight from the reference.
    Prediction p{{luma, cb, cr}, {16, 8, 8}};
    const auto rw = static_cast<std::int64_t>(ref.luma_stride()), rh = static_cast<std::int64_t>(16 * ref.height_mbs());
    const std::int64_t lx = x + (mv.x >> 2), ly = y + (mv.y >> 2);
    // Luma and chroma are decided separately, since a whole luma step can be a chroma fraction. A
    // horizontal component of 4 is one full luma sample but half a chroma sample, so luma is
    // borrowed while chroma is interpolated into scratch.
    if ((mv.x & 3) == 0 && (mv.y & 3) == 0 && lx >= 0 && ly >= 0 && lx + static_cast<std::int64_t>(w) <= rw &&
        ly + static_cast<std::int64_t>(h) <= rh) {
        p.at[0] = ref.y().data() + ly * rw + lx;
        p.stride[0] = static_cast<std::size_t>(rw);
    } else {
        predict_luma_from(ref, mv, x, y, w, h, luma, 16);
    }
    const auto cwid = static_cast<std::int64_t>(ref.chroma_stride()), chei = static_cast<std::int64_t>(8 * ref.height_mbs());
    const std::int64_t cx = x / 2 + (mv.x >> 3), cy = y / 2 + (mv.y >> 3);
    if ((mv.x & 7) == 0 && (mv.y & 7) == 0 && cx >= 0 && cy >= 0 && cx + static_cast<std::int64_t>(w / 2) <= cwid &&
        cy + static_cast<std::int64_t>(h / 2) <= chei) {
        p.at[1] = ref.cb().data() + cy * cwid + cx;
        p.at[2] = ref.cr().data() + cy * cwid + cx;
        p.stride[1] = p.stride[2] = static_cast<std::size_t>(cwid);
    } else {
        predict_chroma_from(ref, mv, x, y, w, h, cb, cr, 8);
    }
    return p;
}

// Whether list l's explicit weights for reference r are one at their
// denominator with no offsets (as are the weights of a reference past the
// table), which gives the plain prediction exactly.
bool unit_weights(const SliceContext& ctx, std::size_t l, std::size_t r) {
    // A weight of one is written as a power of two: with a denominator exponent of 5 it is 32.
    const std::int32_t luma_one = 1 << ctx.luma_log2_weight_denom, chroma_one = 1 << ctx.chroma_log2_weight_denom;
    if (r < ctx.luma_weights[l].size()) {
        const auto& lw = ctx.luma_weights[l][r];
        if (lw[0] != luma_one || lw[1] != 0) return false;
    }
    if (r < ctx.chroma_weights[l].size()) {
        // The entries come in pairs, weight then offset, one pair for each chroma plane.
        const auto& cw = ctx.chroma_weights[l][r];
        if (cw[0] != chroma_one || cw[1] != 0 || cw[2] != chroma_one || cw[3] != 0) return false;
    }
    return true;
}

// Writes the prediction of one partition into the picture, with position and size in units of 4
// samples. Motion is read from the partition's first block alone, so the caller must pass an area
// whose blocks all share the same vectors and references.
void predict_partition(SliceContext& ctx, int x, int y, int w, int h) {
    const MacroblockInfo& m = ctx.cur();
    // Reference indices are kept for each 8x8 quadrant and vectors for each 4x4 block. At x = 2, y
    // = 1 these are quadrant 1 and block 6.
    const std::size_t b8 = static_cast<std::size_t>((y / 2) * 2 + x / 2), b4 = static_cast<std::size_t>(4 * y + x);
    const std::array<std::int32_t, 2> ref{m.ref_idx[0][b8], m.ref_idx[1][b8]};
    const std::array<const std::vector<RefPicEntry>*, 2> lists{ctx.list0, ctx.list1};
    std::array<const FrameBuffer*, 2> frames{};
    // A negative index means the list is not used. That, or an index past the end of the list,
    // leaves a null frame, and the rest of the function goes by the frames found, not by the
    // indices.
    for (int l = 0; l < 2; ++l)
        if (ref[l] >= 0 && static_cast<std::size_t>(ref[l]) < lists[l]->size())
            frames[l] = (*lists[l])[static_cast<std::size_t>(ref[l])].frame.get();
    const int count = (frames[0] != nullptr) + (frames[1] != nullptr);
    // With no reference at all the picture's samples are left untouched.
    if (count == 0) return;
    auto& p = ctx.pic->planes;
    const std::int64_t lx = static_cast<std::int64_t>(16 * ctx.mb_x) + 4 * x, ly = static_cast<std::int64_t>(16 * ctx.mb_y) + 4 * y;
    const std::size_t pw = 4 * static_cast<std::size_t>(w), ph = 4 * static_cast<std::size_t>(h);
    const std::size_t cs = p.chroma_width;
    auto ldst = block_at(p.y, p.width, static_cast<std::size_t>(lx), static_cast<std::size_t>(ly));
    auto cbdst = block_at(p.cb, cs, static_cast<std::size_t>(lx / 2), static_cast<std::size_t>(ly / 2));
    auto crdst = block_at(p.cr, cs, static_cast<std::size_t>(lx / 2), static_cast<std::size_t>(ly / 2));
    // The blocks lie in the picture (partitions of its macroblocks); the
    // predictions below write them through pointers.
    const auto fits = [&](std::span<std::uint8_t> dst, std::size_t stride, std::size_t bw, std::size_t bh) {
        // The height test comes first because bh - 1 would wrap round for an unsigned zero.
        return bh >= 1 && (bh - 1) * stride + bw <= dst.size();
    };
    if (!fits(ldst, p.width, pw, ph) || !fits(cbdst, cs, pw / 2, ph / 2) || !fits(crdst, cs, pw / 2, ph / 2)) return;
    // One list unweighted, the common case, decided before any weight is gathered.
    if (count == 1) {
        const std::size_t l = frames[0] ? 0 : 1;
        // Implicit weights apply only to blocks with two references, so with one list every mode
        // except the explicit one is a plain prediction.
        if (ctx.weight_mode != WeightMode::Explicit || unit_weights(ctx, l, static_cast<std::size_t>(ref[l]))) {
            predict_from_reference(*frames[l], m.mv[l][b4], lx, ly, pw, ph, ldst.data(), p.width, cbdst.data(),
                                   crdst.data(), cs);
            return;
        }
    }
    SampleWeights lw{}, cw[2]{};
    bool weighted = false;
    if (ctx.weight_mode == WeightMode::Implicit && count == 2) {
        // The table is laid out flat, one run of list 1 references for each list 0 reference: with
        // three in list 1, indices 2 and 1 give entry 7. An entry past the end keeps the equal
        // weights of 32.
        const std::size_t i = static_cast<std::size_t>(ref[0]) * ctx.implicit_l1_count + static_cast<std::size_t>(ref[1]);
        std::array<std::int32_t, 2> w01{32, 32};
        if (i < ctx.implicit_weights.size()) w01 = ctx.implicit_weights[i];
        // Equal weights (a picture midway between its references) are the
        // rounded average exactly.
        weighted = w01[0] != 32 || w01[1] != 32;
        // The exponent 5 fits weights that add up to 64: the two-list blend shifts by one more, 6,
        // which divides by 64. Implicit weighting has no offsets, and chroma uses the same weights
        // as luma.
        lw = {1, 5, w01[0], w01[1], 0, 0};
        cw[0] = cw[1] = lw;
    } else if (ctx.weight_mode == WeightMode::Explicit) {
        weighted = true;
        lw = {1, ctx.luma_log2_weight_denom, 0, 0, 0, 0};
        cw[0] = cw[1] = {1, ctx.chroma_log2_weight_denom, 0, 0, 0, 0};
        for (int l = 0; l < 2; ++l) {
            if (!frames[l]) continue;
            const auto r = static_cast<std::size_t>(ref[l]);
            // The starting values are a weight of one with no offset, so a reference beyond either
            // table behaves as unweighted in those planes.
            std::array<std::int32_t, 2> lwo{1 << ctx.luma_log2_weight_denom, 0};
            std::array<std::int32_t, 4> cwo{1 << ctx.chroma_log2_weight_denom, 0, 1 << ctx.chroma_log2_weight_denom, 0};
            if (r < ctx.luma_weights[l].size()) lwo = ctx.luma_weights[l][r];
            if (r < ctx.chroma_weights[l].size()) cwo = ctx.chroma_weights[l][r];
            (l == 0 ? lw.w0 : lw.w1) = lwo[0];
            (l == 0 ? lw.o0 : lw.o1) = lwo[1];
            // Each chroma plane takes its own weight and offset pair: entries 0 and 1 for the
            // first, 2 and 3 for the second.
            for (int c = 0; c < 2; ++c) {
                (l == 0 ? cw[c].w0 : cw[c].w1) = cwo[static_cast<std::size_t>(2 * c)];
                (l == 0 ? cw[c].o0 : cw[c].o1) = cwo[static_cast<std::size_t>(2 * c + 1)];
            }
        }
        // Weights of one at their denominator and no offsets (the tables of
        // a stream that allows weights but sets none) give the plain
        // prediction exactly: no blend through the scratch blocks.
        const auto unit = [&](const SampleWeights& wt) {
            for (int l = 0; l < 2; ++l)
                if (frames[l] && ((l == 0 ? wt.w0 : wt.w1) != 1 << wt.log_wd || (l == 0 ? wt.o0 : wt.o1) != 0)) return false;
            return true;
        };
        // All three planes must be plain to leave the weighted path. One chroma offset is enough
        // to send the whole partition through the blend.
        weighted = !(unit(lw) && unit(cw[0]) && unit(cw[1]));
    }
    // The default bi-prediction, the common B case: the first list made in
    // place, the second averaged into it as it is made.
    if (count == 2 && !weighted) {
        prefetch_luma(*frames[1], m.mv[1][b4], lx, ly, ph);
        predict_from_reference(*frames[0], m.mv[0][b4], lx, ly, pw, ph, ldst.data(), p.width, cbdst.data(),
                               crdst.data(), cs);
        // This call must come second: it averages into the destination, which has to hold the
        // first list's finished prediction by then.
        predict_from_reference(*frames[1], m.mv[1][b4], lx, ly, pw, ph, ldst.data(), p.width, cbdst.data(),
                               crdst.data(), cs, true);
        return;
    }
    auto& sc = *ctx.scratch;
    // Each list has its own scratch blocks, so making the second prediction does not overwrite the
    // first before they are blended.
    std::array<Prediction, 2> pred{};
    for (std::size_t l = 0; l < 2; ++l)
        if (frames[l])
            pred[l] = predict_for_blend(*frames[l], m.mv[l][b4], lx, ly, pw, ph, sc.pred_luma[l].data(),
                                        sc.pred_chroma[l][0].data(), sc.pred_chroma[l][1].data());
    const std::array<std::span<std::uint8_t>, 3> dst{ldst, cbdst, crdst};
    const std::array<std::size_t, 3> ds{p.width, cs, cs}, bw{pw, pw / 2, pw / 2}, bh{ph, ph / 2, ph / 2};
    const std::array<const SampleWeights*, 3> weights{&lw, &cw[0], &cw[1]};
    for (std::size_t c = 0; c < 3; ++c) {
        if (bh[c] == 0 || (bh[c] - 1) * ds[c] + bw[c] > dst[c].size()) continue;
        const SampleWeights& wt = *weights[c];
        // Keeps the shifts below defined: at most 30 here, and 31 once the two-list case adds one.
        const std::int32_t lwd = std::clamp(wt.log_wd, 0, 30);
        if (count == 2 && !weighted) {
            // The default bi-prediction: a rounded average, the common B case.
            h264_kernels::average_block(pred[0].at[c], pred[0].stride[c], pred[1].at[c], pred[1].stride[c], bw[c], bh[c],
                                        dst[c].data(), ds[c]);
        } else if (count == 2) {
            // Both lists weighted (explicit or implicit).
            const h264_kernels::BlendWeights k{wt.w0, wt.w1, 1 << lwd, lwd + 1, (wt.o0 + wt.o1 + 1) >> 1};
            h264_kernels::weighted_block(pred[0].at[c], pred[0].stride[c], pred[1].at[c], pred[1].stride[c], k, bw[c],
                                         bh[c], dst[c].data(), ds[c]);
        } else {
            // One list, explicitly weighted.
            const std::size_t l = frames[0] ? 0 : 1;
            // The same prediction is passed for both inputs, with a second weight of 0 so that it
            // counts once. The rounding term is half the divisor, and 0 at exponent 0, where there
            // is nothing to round and the shift would be negative. A weight of 40 at exponent 5
            // turns 100 into (4000 + 16) >> 5 = 125.
            const h264_kernels::BlendWeights k{l == 0 ? wt.w0 : wt.w1, 0, lwd >= 1 ? 1 << (lwd - 1) : 0, lwd,
                                               l == 0 ? wt.o0 : wt.o1};
            h264_kernels::weighted_block(pred[l].at[c], pred[l].stride[c], pred[l].at[c], pred[l].stride[c], k, bw[c],
                                         bh[c], dst[c].data(), ds[c]);
        }
    }
}

}  // namespace

// Splits the macroblock into partitions of uniform motion and predicts each straight into the
// picture. The vectors and reference indices must already be stored in the current macroblock, and
// the residual is added afterwards by add_inter_residual.
void predict_inter_macroblock(SliceContext& ctx) {
    // First, before anything is loaded that the call would make stale.
    if (ctx.await_references) [[unlikely]]
        await_motion_rows(ctx);
    {
        // The picture's lines a few macroblocks on, asked for before they
        // are written: each of this macroblock's stores otherwise waits on
        // its line.
        auto& p = ctx.pic->planes;
        const std::size_t lx = 16 * ctx.mb_x + 64, ly = 16 * ctx.mb_y, cx = 8 * ctx.mb_x + 64, cy = 8 * ctx.mb_y;
        // Near the right edge the target column falls outside the row, and the hint is dropped. 64
        // bytes are four macroblocks ahead in luma but eight in chroma, so each plane has its own
        // test.
        if (lx < p.width) {
            std::uint8_t* at = p.y.data() + ly * p.width + lx;
            for (int r = 0; r < 16; ++r, at += p.width) prefetch_write(at);
        }
        if (cx < p.chroma_width) {
            std::uint8_t* b = p.cb.data() + cy * p.chroma_width + cx;
            std::uint8_t* c = p.cr.data() + cy * p.chroma_width + cx;
            for (int r = 0; r < 8; ++r, b += p.chroma_width, c += p.chroma_width) {
                prefetch_write(b);
                prefetch_write(c);
            }
        }
    }
    const MbSyntax& s = ctx.syn;
    const bool inference = ctx.sps->direct_8x8_inference_flag;
    // With direct_8x8_inference_flag set, a direct quadrant has a single motion and can be
    // predicted whole; without it each of its four 4x4 blocks may move differently and needs its
    // own call.
    auto direct_blocks = [&](int b8) {
        const int bx = 2 * (b8 % 2), by = 2 * (b8 / 2);
        if (inference) {
            predict_partition(ctx, bx, by, 2, 2);
        } else {
            for (int k = 0; k < 4; ++k) predict_partition(ctx, bx + k % 2, by + k / 2, 1, 1);
        }
    };
    if (s.kind == MbKind::PSkip) {
        predict_partition(ctx, 0, 0, 4, 4);
        return;
    }
    if (s.kind == MbKind::BSkip || s.kind == MbKind::BDirect16x16) {
        // If all blocks move alike, one 16 x 16 prediction gives the same samples as the separate
        // calls with far less work.
        if (motion_is_uniform(*ctx.pic, ctx.mb_addr)) {
            predict_partition(ctx, 0, 0, 4, 4);
        } else {
            for (int b8 = 0; b8 < 4; ++b8) direct_blocks(b8);
        }
        return;
    }
    // Shape 0 is one 16 x 16 partition, 1 is two 16 x 8 halves one above the other, and 2 is two 8
    // x 16 halves side by side. Any other value goes on to the four sub-macroblocks.
    switch (s.shape) {
        case 0: predict_partition(ctx, 0, 0, 4, 4); return;
        case 1:
            predict_partition(ctx, 0, 0, 4, 2);
            predict_partition(ctx, 0, 2, 4, 2);
            return;
        case 2:
            predict_partition(ctx, 0, 0, 2, 4);
            predict_partition(ctx, 2, 0, 2, 4);
            return;
        default: break;
    }
    for (int sm = 0; sm < 4; ++sm) {
        const SubMb& sub = s.sub[static_cast<std::size_t>(sm)];
        const int bx = 2 * (sm % 2), by = 2 * (sm / 2);
        // Tested before the shape, because a direct sub-macroblock is divided according to the
        // inference flag and not by its own shape.
        if (sub.direct) {
            direct_blocks(sm);
            continue;
        }
        // The same scheme one level down: 0 is a whole 8x8, 1 is two 8 x 4 parts, 2 is two 4 x 8
        // parts, and the rest are four 4x4 blocks.
        switch (sub.shape) {
            case 0: predict_partition(ctx, bx, by, 2, 2); break;
            case 1:
                predict_partition(ctx, bx, by, 2, 1);
                predict_partition(ctx, bx, by + 1, 2, 1);
                break;
            case 2:
                predict_partition(ctx, bx, by, 1, 2);
                predict_partition(ctx, bx + 1, by, 1, 2);
                break;
            default:
                for (int k = 0; k < 4; ++k) predict_partition(ctx, bx + k % 2, by + k / 2, 1, 1);
        }
    }
}

}  // namespace wavelark::video::h264
