// Slice data decoding, the per-slice part: the slice context, the start and
// end of each macroblock, and the steps of the macroblock layer that the
// CAVLC and CABAC paths share. The work on a macroblock's samples lives
// beside this file, one stage to a file: motion vectors (slicedec_motion),
// dequantisation (slicedec_dequant), reconstruction and motion-compensated
// prediction (slicedec_reconstruct), and the completion of picture rows,
// which deblocks and publishes them as they fill (slicedec_rows).

#include <wavelark/video/h264/slicedec.hpp>

#include <wavelark/video/h264/deblock.hpp>
#include <wavelark/video/h264/inter.hpp>
#include <wavelark/video/h264/intra.hpp>
#include <wavelark/video/h264/tables.hpp>
#include <wavelark/video/h264/transform.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "read.hpp"
#include "slicedec_common.hpp"
#include "slicedec_helpers.hpp"

namespace wavelark::video::h264 {

using namespace detail;
using namespace slicedec_detail;

// Starts from an empty context; reset_slice_context is the form to use where one context serves
// slice after slice.
SliceContext create_slice_context(const SliceHeader& h, const Pps& pps, const Sps& sps, PictureDecodeState& pic,
                                  const std::vector<RefPicEntry>& list0, const std::vector<RefPicEntry>& list1,
                                  const DequantTables& dequant) {
    SliceContext ctx;
    reset_slice_context(ctx, h, pps, sps, pic, list0, list1, dequant);
    return ctx;
}

// Runs once per slice, before its first begin_macroblock. It adds the slice's entry to the picture
// and works out the weights and distance factors per reference, so that macroblocks need only look
// them up.
void reset_slice_context(SliceContext& ctx, const SliceHeader& h, const Pps& pps, const Sps& sps,
                         PictureDecodeState& pic, const std::vector<RefPicEntry>& list0,
                         const std::vector<RefPicEntry>& list1, const DequantTables& dequant) {
    {
        // A fresh context that keeps the lists' room and the scratch block.
        SliceContext old = std::move(ctx);
        ctx = SliceContext{};
        for (int l = 0; l < 2; ++l) {
            ctx.luma_weights[l] = std::move(old.luma_weights[l]);
            ctx.chroma_weights[l] = std::move(old.chroma_weights[l]);
            ctx.luma_weights[l].clear();
            ctx.chroma_weights[l].clear();
        }
        ctx.implicit_weights = std::move(old.implicit_weights);
        ctx.dist_scale_factor = std::move(old.dist_scale_factor);
        ctx.dist_unscaled = std::move(old.dist_unscaled);
        ctx.implicit_weights.clear();
        ctx.dist_scale_factor.clear();
        ctx.dist_unscaled.clear();
        if (old.scratch) {
            ctx.scratch = std::move(old.scratch);
            *ctx.scratch = MacroblockScratch{};
        } else {
            ctx.scratch = std::make_unique<MacroblockScratch>();
        }
    }
    SliceEntry entry;
    // A spare entry brings its vectors' capacity along, so its old ids are cleared rather than the
    // entry built anew.
    if (!pic.spare_slices.empty()) {
        entry = std::move(pic.spare_slices.back());
        pic.spare_slices.pop_back();
        entry.ref_ids_l0.clear();
        entry.ref_ids_l1.clear();
    }
    // The ids tell which frame an index means in this slice; the same ref_idx may name another
    // frame in the next one.
    for (const auto& e : list0) entry.ref_ids_l0.push_back(frame_id(e));
    for (const auto& e : list1) entry.ref_ids_l1.push_back(frame_id(e));
    entry.disable_deblocking_filter_idc = h.disable_deblocking_filter_idc;
    // The header holds half the offset: its range of -6 to 6 becomes -12 to 12.
    entry.filter_offset_a = 2 * h.slice_alpha_c0_offset_div2;
    entry.filter_offset_b = 2 * h.slice_beta_offset_div2;
    // Taken before the push, so it is the index of this slice's entry. Macroblock records carry it
    // too, and begin_macroblock compares it to tell which neighbours belong to the slice.
    ctx.slice_num = static_cast<std::uint32_t>(pic.slices.size());
    pic.slices.push_back(std::move(entry));

    // The context keeps addresses, not copies: the header, parameter sets, picture, both lists and
    // dequantisation tables must stay in place for as long as it is used.
    ctx.header = &h;
    ctx.pps = &pps;
    ctx.sps = &sps;
    ctx.pic = &pic;
    ctx.list0 = &list0;
    ctx.list1 = &list1;
    ctx.dequant = &dequant;
    ctx.slice_type = h.kind;
    ctx.width_mbs = pic.width_mbs;
    ctx.height_mbs = pic.height_mbs;
    ctx.chroma_qp_index_offset = pps.chroma_qp_index_offset;
    ctx.second_chroma_qp_index_offset = pps.second_chroma_qp_index_offset;

    const bool is_b = h.kind == SliceType::B;
    const bool is_p = h.kind == SliceType::P || h.kind == SliceType::SP;
    if (((pps.weighted_pred_flag && is_p) || (pps.weighted_bipred_idc == 1 && is_b)) && h.pred_weight_table) {
        const auto& t = *h.pred_weight_table;
        ctx.weight_mode = WeightMode::Explicit;
        ctx.luma_log2_weight_denom = static_cast<std::int32_t>(t.luma_log2_weight_denom);
        ctx.chroma_log2_weight_denom = static_cast<std::int32_t>(t.chroma_log2_weight_denom);
        for (int l = 0; l < 2; ++l)
            for (const auto& w : l == 0 ? t.l0 : t.l1) {
                ctx.luma_weights[l].push_back({w.luma_weight, w.luma_offset});
                ctx.chroma_weights[l].push_back(
                    {w.chroma_weight[0], w.chroma_offset[0], w.chroma_weight[1], w.chroma_offset[1]});
            }
    } else if (pps.weighted_bipred_idc == 2 && is_b) {
        ctx.weight_mode = WeightMode::Implicit;
        // The pairs are stored row by row, so entry i0 of list 0 with entry i1 of list 1 is at i0
        // * implicit_l1_count + i1. Each pair must therefore push exactly one element, the equal
        // weights included.
        ctx.implicit_l1_count = list1.size();
        ctx.implicit_weights.reserve(list0.size() * list1.size());
        for (const auto& e0 : list0)
            for (const auto& e1 : list1) {
                const std::int32_t poc0 = frame_poc(e0), poc1 = frame_poc(e1);
                // Equal order counts are settled before anything divides by their difference.
                if (poc0 == poc1 || e0.long_term || e1.long_term) {
                    ctx.implicit_weights.push_back({32, 32});
                    continue;
                }
                // The scale factor counts 256 as 1, and the shift brings it to weights that add up
                // to 64. A factor of 64 gives w1 = 16 and w0 = 48; a picture midway has 128 and so
                // 32 and 32. Outside -64 to 128 the weights fall back to equal.
                const std::int32_t w1 = dist_scale(pic.poc, poc0, poc1) >> 2;
                if (w1 < -64 || w1 > 128) ctx.implicit_weights.push_back({32, 32});
                else ctx.implicit_weights.push_back({64 - w1, w1});
            }
    }
    // Temporal direct prediction scales the co-located vector by the distance between a list 0
    // entry and the first entry of list 1, so one factor per list 0 entry is enough.
    if (is_b && !h.direct_spatial_mv_pred_flag && !list1.empty()) {
        const std::int32_t poc1 = frame_poc(list1[0]);
        for (const auto& e0 : list0) {
            const std::int32_t poc0 = frame_poc(e0);
            if (e0.long_term || poc0 == poc1) {
                // The 0 only keeps both arrays in step with list0; the mark beside it says that no
                // scaling applies, as the distance is zero or the reference is long-term.
                ctx.dist_scale_factor.push_back(0);
                ctx.dist_unscaled.push_back(1);
            } else {
                ctx.dist_scale_factor.push_back(dist_scale(pic.poc, poc0, poc1));
                ctx.dist_unscaled.push_back(0);
            }
        }
    }
    for (int l = 0; l < 2; ++l) {
        const auto& list = l == 0 ? list0 : list1;
        std::uint32_t clean = 0;
        // Bit i stands for entry i, and the mask has room for 32. An entry without a frame leaves
        // its bit clear.
        for (std::size_t i = 0; i < std::min<std::size_t>(list.size(), 32); ++i) {
            const FrameBuffer* f = list[i].frame.get();
            if (!f) continue;
            // A frame still being decoded has no final quality yet.
            const bool known = !pic.beside_references || f->finished();
            // Makes begin_macroblock call await_colocated_row for every macroblock of this slice.
            if (!known) ctx.await_references = true;
            // known stands before quality() so that a frame still being decoded is not asked for
            // it.
            if (!list[i].absent && known && f->quality() == FrameQuality::Intact) clean |= 1u << i;
        }
        ctx.clean[static_cast<std::size_t>(l)] = clean;
    }
    // True unless the first entry of both lists is clean: masks 11 and 10 share no bit 0, so the
    // result is true. An empty list has mask 0 and counts as unclean.
    ctx.direct_unclean = is_b && ((ctx.clean[0] & ctx.clean[1] & 1u) == 0);
    // The header parser has tested this sum to lie in 0 to 51.
    ctx.qp = pps.pic_init_qp + h.slice_qp_delta;
}

// Sets the position and the neighbours and resets the macroblock's record, so it must run before
// any syntax of the macroblock is stored.
void begin_macroblock(SliceContext& ctx, std::uint64_t addr) {
    // Macroblocks mostly come one after the other: a division per
    // macroblock is a long stall.
    if (addr == ctx.mb_addr + 1) {
        // In a picture 120 macroblocks wide, going from address 119 to 120 raises mb_x to 120,
        // which wraps to 0 and moves mb_y down a row.
        if (++ctx.mb_x == ctx.width_mbs) {
            ctx.mb_x = 0;
            ++ctx.mb_y;
        }
    } else {
        ctx.mb_x = addr % ctx.width_mbs;
        ctx.mb_y = addr / ctx.width_mbs;
    }
    ctx.mb_addr = addr;
    if (ctx.mb_y < ctx.pic->published_rows) ctx.pic->decoded_after_publish = true;
    // A neighbour in another slice counts as unavailable, just like one outside the picture.
    const auto has = [&](std::uint64_t a) { return ctx.pic->macroblocks[a].slice_num == ctx.slice_num; };
    const std::uint64_t w = ctx.width_mbs;
    // The position tests must stand first: at the left or top edge the unsigned address wraps, and
    // && keeps it from being used as an index. The wrapped address is still stored, so it may be
    // used only when the flag is true.
    ctx.a = {ctx.mb_x > 0 && has(addr - 1), addr - 1};
    ctx.b = {ctx.mb_y > 0 && has(addr - w), addr - w};
    // The macroblock above and to the right does not exist in the last column, where addr - w + 1
    // would be the first one of the current row.
    ctx.c = {ctx.mb_y > 0 && ctx.mb_x + 1 < w && has(addr - w + 1), addr - w + 1};
    ctx.d = {ctx.mb_y > 0 && ctx.mb_x > 0 && has(addr - w - 1), addr - w - 1};
    ctx.motion_set = 0;
    // The next macroblock's co-located motion, which direct prediction reads
    // first thing: its record is otherwise a cache miss in every B macroblock.
    if (ctx.slice_type == SliceType::B && !ctx.list1->empty()) {
        const FrameBuffer* f = (*ctx.list1)[0].frame.get();
        // The last macroblock of the picture has no next record to fetch.
        if (f && addr + 1 < f->mb_count()) {
            const auto* next = reinterpret_cast<const std::uint8_t*>(&f->motion(addr + 1));
            for (std::size_t at = 0; at < sizeof(MbMotion); at += 64) prefetch_read(next + at);
            // Records are not line-aligned: the last line, with the intra flag read first, too.
            prefetch_read(next + sizeof(MbMotion) - 1);
        }
    }
    // Copied from one fresh record: building a temporary each time costs a
    // string store and a stall on every macroblock.
    // CAVLC never reads the vector differences' sizes, and CABAC reads only
    // its own slice's: a CAVLC slice leaves them, a cache line per macroblock.
    static const MacroblockInfo fresh{};
    MacroblockInfo& m = ctx.cur();
    auto* const to = reinterpret_cast<std::uint8_t*>(&m);
    const auto* const from = reinterpret_cast<const std::uint8_t*>(&fresh);
    // The record is copied in three parts around abs_mvd. This relies on intra_pred_modes coming
    // right after abs_mvd: a field put between them would not be reset in CAVLC slices.
    constexpr std::size_t mvd_at = offsetof(MacroblockInfo, abs_mvd), mvd_end = offsetof(MacroblockInfo, intra_pred_modes);
    std::memcpy(to, from, mvd_at);
    if (ctx.pps->entropy_coding_mode_flag) std::memcpy(to + mvd_at, from + mvd_at, mvd_end - mvd_at);
    std::memcpy(to + mvd_end, from + mvd_end, sizeof(MacroblockInfo) - mvd_end);
    // After the copy, which has just overwritten it. From here on, later macroblocks of the slice
    // can find this one as a neighbour.
    m.slice_num = ctx.slice_num;
    // The next record, about to be written the same way: fetched for writing
    // while this macroblock decodes.
#if defined(__GNUC__)
    if (addr + 1 < ctx.pic->macroblocks.size()) {
        const auto* next = reinterpret_cast<const std::uint8_t*>(&ctx.pic->macroblocks[addr + 1]);
        for (std::size_t at = 0; at < sizeof(MacroblockInfo); at += 64) prefetch_write(next + at);
        prefetch_write(next + sizeof(MacroblockInfo) - 1);
    }
#endif
    // Last, so that nothing loaded above is loaded again after the call.
    if (ctx.await_references) [[unlikely]]
        await_colocated_row(ctx);
}

// Counts a decoded macroblock towards its row and moves the front of complete rows on when the row
// fills. It belongs after the macroblock's samples are done, since finish_rows works on the rows
// it reports.
void complete_macroblock(SliceContext& ctx) {
    PictureDecodeState& pic = *ctx.pic;
    ++pic.decoded_count;
    const std::uint64_t row = ctx.mb_y;
    if (row >= pic.row_counts.size()) return;
    ++pic.row_counts[row];
    // Rows may fill out of order, and the front moves only when the first incomplete row fills. It
    // then also passes rows that were full already: with rows 0 and 2 full, filling row 1 takes
    // complete_rows from 1 to 3.
    if (pic.row_counts[row] >= ctx.width_mbs && row == pic.complete_rows) {
        while (pic.complete_rows < pic.height_mbs && pic.row_counts[pic.complete_rows] >= ctx.width_mbs)
            ++pic.complete_rows;
        finish_rows(pic, false);
    }
}

// True if each list has one reference index and one vector across the whole macroblock. Both lists
// are compared, a list that is not used included.
bool motion_is_uniform(const PictureDecodeState& pic, std::uint64_t addr) {
    const MacroblockInfo& m = pic.macroblocks[addr];
    // Compared as words: four references in one, vectors two at a time.
    for (std::size_t l = 0; l < 2; ++l) {
        std::uint32_t refs = 0;
        std::memcpy(&refs, m.ref_idx[l].data(), 4);
        // The multiplication repeats the low byte in all four places: 01 gives 01010101, and FF,
        // an index of -1, gives FFFFFFFF. Equality thus means four equal indices.
        if (refs != (refs & 0xFFu) * 0x01010101u) return false;
        std::uint32_t first = 0;
        std::memcpy(&first, static_cast<const void*>(m.mv[l].data()), 4);
        // Puts the first vector in both halves of the word: 0x00020004 becomes 0x0002000400020004.
        const std::uint64_t two = std::uint64_t{first} * 0x100000001ull;
        std::uint64_t differ = 0;
        for (std::size_t k = 0; k < 16; k += 2) {
            std::uint64_t w = 0;
            std::memcpy(&w, static_cast<const void*>(m.mv[l].data() + k), 8);
            // Differences gather here without a branch in the loop; one test after it covers all
            // 16 vectors.
            differ |= w ^ two;
        }
        if (differ != 0) return false;
    }
    return true;
}


void set_i_mb_type(MbSyntax& s, std::uint32_t t) {
    s.shape = 0;
    if (t == 0) {
        s.kind = MbKind::I4x4;
    } else if (t == 25) {
        s.kind = MbKind::IPcm;
    } else {
        s.kind = MbKind::I16x16;
        s.intra16x16_mode = static_cast<std::uint8_t>((t - 1) % 4);
        // Chroma goes to bits 4 and 5, luma to the low four. For t = 18, 17 % 4 gives mode 1, (17
        // / 4) % 3 gives chroma 1, and t >= 13 sets all luma bits: 0x1F.
        s.implied_cbp = static_cast<std::uint8_t>((((t - 1) / 4) % 3) << 4 | (t >= 13 ? 15 : 0));
    }
}

void set_p_mb_type(MbSyntax& s, std::uint32_t t) {
    s.kind = MbKind::Inter;
    // Types 3 and 4 are both the split into 8x8 blocks, shape 3; they differ in that type 4
    // implies reference index 0 for all four, which p8x8ref0 records.
    s.shape = static_cast<std::uint8_t>(t >= 3 ? 3 : t);
    // Prediction flags are bits: 1 is list 0, 2 is list 1 and 3 is both. A P macroblock has list 0
    // alone.
    s.pred = {1, 1};
    s.p8x8ref0 = t == 4 ? 1 : 0;
}

void set_b_mb_type(MbSyntax& s, std::uint32_t t) {
    const auto info = b_mb_type_info(t);
    // A type without a table entry is handled as direct too.
    if (!info || info->kind == MbTypeKind::BDirect16x16) {
        s.kind = MbKind::BDirect16x16;
        s.pred = {3, 3};
        return;
    }
    s.kind = MbKind::Inter;
    if (info->kind == MbTypeKind::B8x8) {
        // pred is left alone, since each 8x8 block gets its own flags from set_sub_mb_type.
        s.shape = 3;
        return;
    }
    s.shape = static_cast<std::uint8_t>(info->shape);
    s.pred = {static_cast<std::uint8_t>(info->pred[0]), static_cast<std::uint8_t>(info->pred[1])};
}

// Returns false, with the entry untouched, if v is out of range for the slice kind. sub must be 0
// to 3.
bool set_sub_mb_type(MbSyntax& s, int sub, std::uint32_t v, bool b_slice) {
    SubMb& m = s.sub[static_cast<std::size_t>(sub)];
    if (!b_slice) {
        if (v >= 4) return false;
        m = {0, static_cast<std::uint8_t>(v), 1};
        return true;
    }
    if (v >= 13) return false;
    // Table 7-18: (shape, prediction flags) of B sub-macroblock types 1 to 12.
    static constexpr std::array<std::array<std::uint8_t, 2>, 13> b_sub = {{
        {0, 3}, {0, 1}, {0, 2}, {0, 3}, {1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}, {3, 1}, {3, 2}, {3, 3},
    }};
    // Type 0 is direct and is known by the first field, not by its shape. Type 5 gives {0, 2, 1}:
    // not direct, shape 2, list 0.
    m = {static_cast<std::uint8_t>(v == 0 ? 1 : 0), b_sub[v][0], b_sub[v][1]};
    return true;
}

// Tells whether an inter macroblock may use the 8x8 transform: it needs coded luma, the PPS switch
// and no motion partition smaller than 8x8. The coded block pattern, shape and sub-macroblock
// types must be set before the call.
bool transform_8x8_allowed(const SliceContext& ctx) {
    const MbSyntax& s = ctx.syn;
    if ((s.cbp & 15) == 0 || !ctx.pps->transform_8x8_mode_flag) return false;
    const bool inference = ctx.sps->direct_8x8_inference_flag;
    // With the inference flag direct motion is uniform within each 8x8 block; without it each 4x4
    // block may have its own vector.
    if (s.kind == MbKind::BDirect16x16) return inference;
    if (s.shape != 3) return true;
    // Only shape 3 has sub-macroblocks: a direct one depends on the inference flag, any other must
    // be undivided, shape 0.
    for (const SubMb& sub : s.sub)
        if (sub.direct ? !inference : sub.shape != 0) return false;
    return true;
}

// Copies the running QP into the record, so it must come after the macroblock's QP delta is
// applied. Cb and Cr have offsets of their own and may differ.
void set_macroblock_qp(SliceContext& ctx) {
    MacroblockInfo& m = ctx.cur();
    m.qp = static_cast<std::uint8_t>(ctx.qp);
    m.qp_cb = chroma_qp_of(ctx.qp, ctx.chroma_qp_index_offset);
    m.qp_cr = chroma_qp_of(ctx.qp, ctx.second_chroma_qp_index_offset);
}

// Takes 256 luma and 2 * 64 chroma samples. No coefficients are coded, yet the record is filled as
// if every block had them, because later macroblocks derive their coding contexts from it.
void finish_pcm_macroblock(SliceContext& ctx, std::span<const std::uint8_t, 384> samples) {
    MacroblockInfo& m = ctx.cur();
    m.kind = MbKind::IPcm;
    // Only the record gets QP 0. ctx.qp is left alone, so the next macroblock's delta counts from
    // the QP before this one.
    m.qp = 0;
    m.qp_cb = chroma_qp_of(0, ctx.chroma_qp_index_offset);
    m.qp_cr = chroma_qp_of(0, ctx.second_chroma_qp_index_offset);
    m.total_coeff.fill(16);
    for (auto& c : m.total_coeff_chroma) c.fill(16);
    m.dc_coded = 7;
    m.coded_4x4 = 0xFFFF;
    // Luma 15 with chroma 2 in the bits above: 2 << 4 | 15 = 0x2F.
    m.cbp = 0x2F;
    for (auto& r : m.ref_idx) r.fill(-1);
    copy_pcm_samples(ctx, samples);
    // CABAC picks the context of the next QP delta by this, and a PCM macroblock counts as having
    // had none.
    ctx.prev_qp_delta_nonzero = 0;
}

// Inter prediction fills the whole macroblock first and the residual is added onto it, so those
// two calls cannot be swapped. Intra is a single step, as a block may predict from the finished
// samples of the block before it.
void finish_macroblock(SliceContext& ctx) {
    if (is_intra(ctx.syn.kind)) {
        reconstruct_intra_macroblock(ctx);
    } else {
        predict_inter_macroblock(ctx);
        add_inter_residual(ctx);
    }
}

}  // namespace wavelark::video::h264
