/*
 * Parses an H.264 slice header into a SliceHeader and resolves the PPS it names and, through that,
 * the SPS. Fields carry no markers: whether one is present and how wide it is depends on the
 * parameter sets and on fields read earlier, so the order of the reads is the syntax itself and
 * must not change. Helpers read the list modifications and the weight tables, and values that size
 * or index something are tested before that use. A failed parse leaves the header partly filled.
 */
#include <wavelark/video/h264/slice.hpp>

#include <algorithm>

#include "read.hpp"

namespace wavelark::video::h264 {

using namespace detail;

namespace {

// Entries run up to the end code 3, which is not stored. A clear flag means no modifications, and
// the list is then left empty.
Result<void> read_modifications(BitReader& br, std::vector<RefPicListModification>& list) {
    list.clear();
    bool flag = false;
    H264_FLAG(br, flag);
    if (!flag) return {};
    for (;;) {
        RefPicListModification m;
        H264_UE(br, m.modification_of_pic_nums_idc);
        if (m.modification_of_pic_nums_idc > 5) return invalid("modification_of_pic_nums_idc out of range");
        if (m.modification_of_pic_nums_idc == 3) break;
        H264_UE(br, m.value);
        // Bounds the list for a stream that sends no end code; a full list followed by the end
        // code still passes.
        if (list.size() == max_list_entries) return invalid("too many ref_pic_list_modification entries");
        list.push_back(m);
    }
    return {};
}

Result<void> read_weights(BitReader& br, std::uint32_t count, const PredWeightTable& t, bool chroma,
                          std::vector<PredWeight>& list) {
    list.assign(count, PredWeight{});
    for (auto& w : list) {
        // Without its flag an entry keeps the weight that stands for 1.0: a denominator of 5 gives
        // 1 << 5 = 32. A denominator of 7 gives 128, beyond the coded range of -128 to 127, which
        // is why the range test covers coded weights only.
        w.luma_weight = 1 << t.luma_log2_weight_denom;
        w.chroma_weight = {1 << t.chroma_log2_weight_denom, 1 << t.chroma_log2_weight_denom};
        H264_FLAG(br, w.luma_weight_flag);
        if (w.luma_weight_flag) {
            H264_SE(br, w.luma_weight);
            H264_SE(br, w.luma_offset);
            if (w.luma_weight < -128 || w.luma_weight > 127 || w.luma_offset < -128 || w.luma_offset > 127)
                return invalid("luma weight out of range");
        }
        if (chroma) {
            H264_FLAG(br, w.chroma_weight_flag);
            if (w.chroma_weight_flag) {
                for (int c = 0; c < 2; ++c) {
                    H264_SE(br, w.chroma_weight[c]);
                    H264_SE(br, w.chroma_offset[c]);
                    if (w.chroma_weight[c] < -128 || w.chroma_weight[c] > 127 || w.chroma_offset[c] < -128 ||
                        w.chroma_offset[c] > 127)
                        return invalid("chroma weight out of range");
                }
            }
        }
    }
    return {};
}

}  // namespace

Result<SliceHeader> parse_slice_header(std::span<const std::uint8_t> rbsp, std::uint8_t nal_ref_idc,
                                       std::uint8_t nal_unit_type, ParameterSetContext& ctx) {
    SliceHeader h;
    if (auto r = parse_slice_header_into(rbsp, nal_ref_idc, nal_unit_type, ctx, h, nullptr); !r)
        return std::unexpected(r.error());
    return h;
}

// Parses into an h that may be reused from slice to slice. room, if not null, holds the weight
// table's vectors while h has no table: they are taken from h or from room at the start and go
// back to room at the end if this slice has no weights. After an error, h must not be used.
Result<void> parse_slice_header_into(std::span<const std::uint8_t> rbsp, std::uint8_t nal_ref_idc,
                                     std::uint8_t nal_unit_type, ParameterSetContext& ctx, SliceHeader& h,
                                     PredWeightTable* room) {
    // A fresh header that keeps its lists' room.
    auto l0 = std::move(h.ref_pic_list_modification_l0), l1 = std::move(h.ref_pic_list_modification_l1);
    auto mmcos = std::move(h.mmcos);
    PredWeightTable t;
    if (h.pred_weight_table) t = std::move(*h.pred_weight_table);
    else if (room) t = std::move(*room);
    h = SliceHeader{};
    h.ref_pic_list_modification_l0 = std::move(l0);
    h.ref_pic_list_modification_l1 = std::move(l1);
    h.mmcos = std::move(mmcos);
    // The moved vectors still hold the previous slice's entries; clear drops these and keeps the
    // capacity.
    h.ref_pic_list_modification_l0.clear();
    h.ref_pic_list_modification_l1.clear();
    h.mmcos.clear();
    h.nal_ref_idc = nal_ref_idc;
    h.nal_unit_type = nal_unit_type;
    h.idr = nal_unit_type == 5;
    BitReader br(rbsp);
    H264_UE(br, h.first_mb_in_slice);
    H264_UE(br, h.slice_type);
    if (h.slice_type > 9) return invalid("slice_type out of range");
    h.kind = static_cast<SliceType>(h.slice_type % 5);
    H264_UE(br, h.pic_parameter_set_id);
    if (h.pic_parameter_set_id > 255) return invalid("pic_parameter_set_id out of range");
    h.pps = ctx.pps[h.pic_parameter_set_id];
    if (!h.pps) return missing(fmt::format("PPS {}", h.pic_parameter_set_id));
    h.sps = ctx.sps[h.pps->seq_parameter_set_id];
    if (!h.sps) return missing(fmt::format("SPS {}", h.pps->seq_parameter_set_id));
    // Set as soon as both sets are known, so it has changed even if a later field fails.
    ctx.active = {h.pps, h.sps};
    const Sps& sps = *h.sps;
    const Pps& pps = *h.pps;
    const bool is_b = h.kind == SliceType::B;
    const bool is_p = h.kind == SliceType::P || h.kind == SliceType::SP;
    const bool is_intra = h.kind == SliceType::I || h.kind == SliceType::SI;

    if (sps.separate_colour_plane_flag) H264_U(br, h.colour_plane_id, 2);
    H264_U(br, h.frame_num, sps.log2_max_frame_num);
    if (!sps.frame_mbs_only_flag) {
        H264_FLAG(br, h.field_pic_flag);
        if (h.field_pic_flag) H264_FLAG(br, h.bottom_field_flag);
    }
    if (h.idr) H264_UE(br, h.idr_pic_id);
    // A field has a single order count; only a frame can carry a separate delta for its bottom
    // field.
    const bool bottom_delta = pps.bottom_field_pic_order_in_frame_present_flag && !h.field_pic_flag;
    if (sps.pic_order_cnt_type == 0) {
        H264_U(br, h.pic_order_cnt_lsb, sps.log2_max_pic_order_cnt_lsb);
        if (bottom_delta) H264_SE(br, h.delta_pic_order_cnt_bottom);
    } else if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
        H264_SE(br, h.delta_pic_order_cnt[0]);
        if (bottom_delta) H264_SE(br, h.delta_pic_order_cnt[1]);
    }
    if (pps.redundant_pic_cnt_present_flag) H264_UE(br, h.redundant_pic_cnt);
    if (is_b) H264_FLAG(br, h.direct_spatial_mv_pred_flag);

    // The PPS defaults stand unless the slice overrides them. Counts of lists that the slice type
    // does not use are zeroed further down.
    h.num_ref_idx_l0_active = pps.num_ref_idx_l0_default_active;
    h.num_ref_idx_l1_active = pps.num_ref_idx_l1_default_active;
    if (is_p || is_b) {
        bool override_flag = false;
        H264_FLAG(br, override_flag);
        if (override_flag) {
            std::uint32_t v = 0;
            H264_UE(br, v);
            h.num_ref_idx_l0_active = v + 1;  // v < 2^32 - 1, so no wrap past the test below
            if (is_b) {
                H264_UE(br, v);
                h.num_ref_idx_l1_active = v + 1;
            }
        }
        // A P slice never uses list 1, so its PPS default for list 1 is not tested.
        const std::uint32_t limit = h.field_pic_flag ? 32 : 16;
        // A frame gives two fields, hence up to 32 entries for a field slice against 16. This must
        // come before the weight tables, which are sized by these counts.
        if (h.num_ref_idx_l0_active == 0 || h.num_ref_idx_l0_active > limit ||
            (is_b && (h.num_ref_idx_l1_active == 0 || h.num_ref_idx_l1_active > limit)))
            return invalid("num_ref_idx_active out of range");
    }
    if (!is_b) h.num_ref_idx_l1_active = 0;
    if (is_intra) h.num_ref_idx_l0_active = 0;

    // Tested at this point because such slices would carry a different list modification syntax
    // from here on.
    if (nal_unit_type == 20 || nal_unit_type == 21) return invalid("MVC slices are not supported");
    if (!is_intra)
        if (auto r = read_modifications(br, h.ref_pic_list_modification_l0); !r) return std::unexpected(r.error());
    if (is_b)
        if (auto r = read_modifications(br, h.ref_pic_list_modification_l1); !r) return std::unexpected(r.error());

    // Only explicit weighting sends a table. With weighted_bipred_idc 2 the weights are derived
    // from order counts in reset_slice_context.
    if ((pps.weighted_pred_flag && is_p) || (pps.weighted_bipred_idc == 1 && is_b)) {
        // t may hold an earlier slice's table. Without the reset a stream without chroma would
        // keep an old chroma denominator, and a P slice an old list 1.
        t.luma_log2_weight_denom = t.chroma_log2_weight_denom = 0;
        t.l0.clear();
        t.l1.clear();
        H264_UE(br, t.luma_log2_weight_denom);
        if (t.luma_log2_weight_denom > 7) return invalid("luma_log2_weight_denom out of range");
        const bool chroma = sps.chroma_array_type() != 0;
        if (chroma) {
            H264_UE(br, t.chroma_log2_weight_denom);
            if (t.chroma_log2_weight_denom > 7) return invalid("chroma_log2_weight_denom out of range");
        }
        if (auto r = read_weights(br, h.num_ref_idx_l0_active, t, chroma, t.l0); !r) return std::unexpected(r.error());
        if (is_b)
            if (auto r = read_weights(br, h.num_ref_idx_l1_active, t, chroma, t.l1); !r)
                return std::unexpected(r.error());
        h.pred_weight_table = std::move(t);
    }

    // Marking commands exist only for reference pictures; an IDR picture has two flags in place of
    // the command list.
    if (nal_ref_idc != 0) {
        if (h.idr) {
            H264_FLAG(br, h.no_output_of_prior_pics_flag);
            H264_FLAG(br, h.long_term_reference_flag);
        } else {
            H264_FLAG(br, h.adaptive_ref_pic_marking_mode_flag);
            if (h.adaptive_ref_pic_marking_mode_flag) {
                for (;;) {
                    Mmco m;
                    H264_UE(br, m.operation);
                    if (m.operation > 6) return invalid("memory_management_control_operation out of range");
                    if (m.operation == 0) break;
                    // The operands follow in this order: operation 3 reads the picture number
                    // difference and then the frame index, while operation 5 has none.
                    if (m.operation == 1 || m.operation == 3) H264_UE(br, m.difference_of_pic_nums_minus1);
                    if (m.operation == 2) H264_UE(br, m.long_term_pic_num);
                    if (m.operation == 3 || m.operation == 6) H264_UE(br, m.long_term_frame_idx);
                    if (m.operation == 4) H264_UE(br, m.max_long_term_frame_idx_plus1);
                    if (h.mmcos.size() == max_list_entries) return invalid("too many MMCOs");
                    h.mmcos.push_back(m);
                }
            }
        }
    }
    if (pps.entropy_coding_mode_flag && !is_intra) {
        H264_UE(br, h.cabac_init_idc);
        if (h.cabac_init_idc > 2) return invalid("cabac_init_idc out of range");
    }
    H264_SE(br, h.slice_qp_delta);
    // Added in 64 bits, as the delta can be any signed 32-bit value and the sum could overflow. An
    // initial QP of 26 with a delta of -6 gives 20.
    const std::int64_t qp = std::int64_t{pps.pic_init_qp} + h.slice_qp_delta;
    if (qp < 0 || qp > 51) return invalid(fmt::format("slice QP {} out of range", qp));
    if (h.kind == SliceType::SP) H264_FLAG(br, h.sp_for_switch_flag);
    if (h.kind == SliceType::SP || h.kind == SliceType::SI) H264_SE(br, h.slice_qs_delta);
    if (pps.deblocking_filter_control_present_flag) {
        H264_UE(br, h.disable_deblocking_filter_idc);
        if (h.disable_deblocking_filter_idc > 2) return invalid("disable_deblocking_filter_idc out of range");
        // A value of 1 switches the filter off, and the offsets are then not in the stream.
        if (h.disable_deblocking_filter_idc != 1) {
            H264_SE(br, h.slice_alpha_c0_offset_div2);
            H264_SE(br, h.slice_beta_offset_div2);
            if (h.slice_alpha_c0_offset_div2 < -6 || h.slice_alpha_c0_offset_div2 > 6 ||
                h.slice_beta_offset_div2 < -6 || h.slice_beta_offset_div2 > 6)
                return invalid("deblocking offsets out of range");
        }
    }
    if (pps.num_slice_groups > 1 && pps.slice_group_map_type >= 3 && pps.slice_group_map_type <= 5) {
        // Ceil(Log2(PicSizeInMapUnits / SliceGroupChangeRate + 1)) with exact division:
        // the least b with 2^b * rate >= units + rate.
        const std::uint64_t units = std::uint64_t{sps.pic_width_in_mbs} * sps.pic_height_in_map_units;
        // With a rate of 0 the shifted value would stay 0 and the loop below would not end.
        const std::uint64_t rate = std::max<std::uint32_t>(pps.slice_group_change_rate, 1);
        // For 99 map units at a rate of 10 the target is 109: 10 << 3 = 80 falls short and 10 << 4
        // = 160 reaches it, so the field has 4 bits.
        std::uint32_t bits = 0;
        while ((rate << bits) < units + rate) ++bits;
        H264_U(br, h.slice_group_change_cycle, bits);
    }
    // The slice data starts here, counted in bits of the unescaped payload.
    h.header_bits = br.bit_pos;
    // t was not moved into the header, so its vectors wait in room for a later weighted slice.
    if (!h.pred_weight_table && room) *room = std::move(t);
    return {};
}

}  // namespace wavelark::video::h264
