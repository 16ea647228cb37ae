/*
 * Parses H.264 sequence and picture parameter sets from RBSP bytes into Sps and Pps, and derives
 * from an Sps whether it can be decoded and how many frames to hold and reorder. Fields are read
 * in strict bitstream order, since each read starts where the last one stopped, and values that
 * later size loops, arrays or indexes are checked first. An SPS has to be parsed before the PPS
 * that names it, because the PPS takes its chroma format and scaling lists from it. Scaling lists
 * are read in scan order, where fallback works, and then converted to raster order for use.
 */
#include <wavelark/video/h264/params.hpp>
#include <wavelark/video/h264/tables.hpp>

#include <algorithm>
#include <climits>

#include "read.hpp"

namespace wavelark::video::h264 {

using namespace detail;

// Every entry is 16, the neutral weight in H.264. As all entries are equal, the result is the same
// in scan and raster order.
ScalingLists ScalingLists::flat() {
    ScalingLists s;
    for (auto& l : s.list4x4) l.fill(16);
    for (auto& l : s.list8x8) l.fill(16);
    return s;
}

namespace {

// Lists the profile_idc values whose SPS carries the chroma format, bit depth and scaling fields.
// A wrong answer here would shift every later field of the SPS.
bool profile_has_chroma_info(std::uint8_t p) {
    switch (p) {
        case 100: case 110: case 122: case 244: case 44: case 83: case 86:
        case 118: case 128: case 138: case 139: case 134: case 135: return true;
        default: return false;
    }
}

// Reads one list into out; returns whether the default list was signalled.
template <std::size_t N>
Result<bool> read_one_list(BitReader& br, std::array<std::uint8_t, N>& out) {
    // Both start at 8, the value the first delta is applied to. A first delta of 8 gives 16, and
    // zeros after it repeat 16.
    int last = 8, next = 8;
    for (std::size_t j = 0; j < N; ++j) {
        // Once next is 0 no more deltas are in the stream, and the rest of the list repeats the
        // last value; reading on would consume bits of the following syntax.
        if (next != 0) {
            std::int32_t delta = 0;
            H264_SE(br, delta);
            if (delta < -128 || delta > 127) return invalid("delta_scale out of range");
            // Wraps modulo 256: 200 with a delta of 100 becomes 44. As last is at least 1 and
            // delta at least -128, adding 256 keeps the left side of % positive.
            next = (last + delta + 256) % 256;
            // A first delta of -8 brings next to 0 at once, the signal for the default list.
            // Nothing has been written to out by then, so the caller must fill it.
            if (j == 0 && next == 0) return true;
        }
        // A zero is never stored: it stands for repeating last, which keeps last at 1 or more.
        out[j] = static_cast<std::uint8_t>(next == 0 ? last : next);
        last = out[j];
    }
    return false;
}

}  // namespace

// Reads up to count lists, 4x4 first and then 8x8, and fills the absent ones by fallback. The
// first list of each kind falls back to base, or to the default tables when base is null; the
// others copy the list before them of the same kind. The result is in scan order.
Result<ScalingLists> read_scaling_lists(BitReader& br, std::uint32_t count, const ScalingLists* base) {
    ScalingLists s;
    // Lists 6 and 7 are visited even when count is 6. No flag is read for them, so they take their
    // fallback and the 8x8 lists are never left unset.
    const std::uint32_t total = std::max<std::uint32_t>(count, 8);
    for (std::uint32_t i = 0; i < total && i < 12; ++i) {
        bool present = false;
        if (i < count) H264_FLAG(br, present);
        if (i < 6) {
            auto& l = s.list4x4[i];
            const auto& def = i < 3 ? tables::default_4x4_intra : tables::default_4x4_inter;
            if (present) {
                bool use_default = false;
                H264_TRY(use_default, read_one_list(br, l));
                if (use_default) std::copy(def.begin(), def.end(), l.begin());
            } else if (i == 0 || i == 3) {
                // Lists 0 and 3 start the intra and inter groups of three, so they have no earlier
                // list to copy. Lists 1, 2, 4 and 5 do, and depend on this ascending order.
                if (base) l = base->list4x4[i];
                else std::copy(def.begin(), def.end(), l.begin());
            } else {
                l = s.list4x4[i - 1];
            }
        } else {
            const std::uint32_t k = i - 6;
            auto& l = s.list8x8[k];
            const auto& def = (k % 2 == 0) ? tables::default_8x8_intra : tables::default_8x8_inter;
            if (present) {
                bool use_default = false;
                H264_TRY(use_default, read_one_list(br, l));
                if (use_default) std::copy(def.begin(), def.end(), l.begin());
            } else if (k < 2) {
                if (base) l = base->list8x8[k];
                else std::copy(def.begin(), def.end(), l.begin());
            } else {
                // The 8x8 lists alternate intra and inter, so the previous one of the same kind is
                // two back.
                l = s.list8x8[k - 2];
            }
        }
    }
    // With no more than eight lists coded, the chroma 8x8 lists are not in the stream; they take
    // the luma lists of their kind so that all six are filled.
    if (count <= 8) {
        s.list8x8[2] = s.list8x8[4] = s.list8x8[0];
        s.list8x8[3] = s.list8x8[5] = s.list8x8[1];
    }
    return s;
}

// The zigzag tables give the raster position of each scan index. Applying this twice would
// scramble the weights, so scan and raster lists are kept in separate fields.
ScalingLists scaling_lists_to_raster(const ScalingLists& scan) {
    ScalingLists r;
    for (std::size_t i = 0; i < 6; ++i)
        for (std::size_t k = 0; k < 16; ++k) r.list4x4[i][tables::zigzag_4x4[k]] = scan.list4x4[i][k];
    for (std::size_t i = 0; i < 6; ++i)
        for (std::size_t k = 0; k < 64; ++k) r.list8x8[i][tables::zigzag_8x8[k]] = scan.list8x8[i][k];
    return r;
}

Result<HrdParameters> parse_hrd(BitReader& br) {
    HrdParameters h;
    std::uint32_t cnt_minus1 = 0;
    H264_UE(br, cnt_minus1);
    // Checked before the loop below, which grows three vectors, so a damaged count cannot ask for
    // more than 32 entries.
    if (cnt_minus1 > 31) return invalid("cpb_cnt_minus1 out of range");
    h.cpb_cnt = cnt_minus1 + 1;
    H264_U(br, h.bit_rate_scale, 4);
    H264_U(br, h.cpb_size_scale, 4);
    for (std::uint32_t i = 0; i < h.cpb_cnt; ++i) {
        std::uint32_t rate = 0, size = 0;
        bool cbr = false;
        H264_UE(br, rate);
        H264_UE(br, size);
        H264_FLAG(br, cbr);
        h.bit_rate_value_minus1.push_back(rate);
        h.cpb_size_value_minus1.push_back(size);
        h.cbr_flag.push_back(cbr);
    }
    std::uint32_t v = 0;
    H264_U(br, v, 5);
    // The three delay lengths are coded minus one: a coded 23 means 24 bits, and the stored range
    // is 1 to 32. time_offset_length is coded directly, so it gets no + 1.
    h.initial_cpb_removal_delay_length = static_cast<std::uint8_t>(v + 1);
    H264_U(br, v, 5);
    h.cpb_removal_delay_length = static_cast<std::uint8_t>(v + 1);
    H264_U(br, v, 5);
    h.dpb_output_delay_length = static_cast<std::uint8_t>(v + 1);
    H264_U(br, h.time_offset_length, 5);
    return h;
}

// The values are stored as read, without range checks; max_dpb_frames and max_reorder_frames cap
// the two frame counts where they use them.
Result<BitstreamRestriction> parse_bitstream_restriction(BitReader& br) {
    BitstreamRestriction b;
    H264_FLAG(br, b.motion_vectors_over_pic_boundaries_flag);
    H264_UE(br, b.max_bytes_per_pic_denom);
    H264_UE(br, b.max_bits_per_mb_denom);
    H264_UE(br, b.log2_max_mv_length_horizontal);
    H264_UE(br, b.log2_max_mv_length_vertical);
    H264_UE(br, b.max_num_reorder_frames);
    H264_UE(br, b.max_dec_frame_buffering);
    return b;
}

// A run of optional groups, each behind its own presence flag. An absent group leaves its fields
// at their initial values or its optional empty, which lets users tell absent from zero.
Result<Vui> parse_vui(BitReader& br) {
    Vui v;
    bool flag = false;
    H264_FLAG(br, flag);
    if (flag) {
        H264_U(br, v.aspect_ratio_idc, 8);
        // 255 is the code for a ratio written out in the stream. Smaller codes index the table,
        // and a code beyond the table leaves the sample aspect ratio unset.
        if (v.aspect_ratio_idc == 255) {
            H264_U(br, v.sar_width, 16);
            H264_U(br, v.sar_height, 16);
        } else if (v.aspect_ratio_idc < tables::sample_aspect_ratio.size()) {
            v.sar_width = tables::sample_aspect_ratio[v.aspect_ratio_idc][0];
            v.sar_height = tables::sample_aspect_ratio[v.aspect_ratio_idc][1];
        }
    }
    H264_FLAG(br, flag);
    if (flag) {
        bool o = false;
        H264_FLAG(br, o);
        v.overscan_appropriate_flag = o;
    }
    H264_FLAG(br, flag);
    if (flag) {
        H264_U(br, v.video_format, 3);
        H264_FLAG(br, v.video_full_range_flag);
        bool colour = false;
        H264_FLAG(br, colour);
        if (colour) {
            H264_U(br, v.colour_primaries, 8);
            H264_U(br, v.transfer_characteristics, 8);
            H264_U(br, v.matrix_coefficients, 8);
        }
    }
    H264_FLAG(br, flag);
    if (flag) {
        // Both locations are read before the optional is set: first the top field's, then the
        // bottom field's.
        std::array<std::uint32_t, 2> loc{};
        H264_UE(br, loc[0]);
        H264_UE(br, loc[1]);
        v.chroma_sample_loc = loc;
    }
    H264_FLAG(br, flag);
    if (flag) {
        VuiTiming t;
        H264_U(br, t.num_units_in_tick, 32);
        H264_U(br, t.time_scale, 32);
        H264_FLAG(br, t.fixed_frame_rate_flag);
        v.timing = t;
    }
    bool nal = false, vcl = false;
    H264_FLAG(br, nal);
    if (nal) H264_TRY(v.nal_hrd, parse_hrd(br));
    H264_FLAG(br, vcl);
    if (vcl) H264_TRY(v.vcl_hrd, parse_hrd(br));
    // This flag is in the stream only if at least one of the two HRD blocks was, so reading it
    // unconditionally would shift what follows.
    if (nal || vcl) H264_FLAG(br, v.low_delay_hrd_flag);
    H264_FLAG(br, v.pic_struct_present_flag);
    // Data that ends exactly here is accepted with no bitstream restriction, and the frame counts
    // then come from the level.
    if (br.remaining() == 0) return v;
    H264_FLAG(br, flag);
    if (flag) {
        // A damaged restriction only loses the restriction.
        if (auto r = parse_bitstream_restriction(br)) v.bitstream_restriction = *r;
    }
    return v;
}

Result<Sps> parse_sps(std::span<const std::uint8_t> rbsp) {
    // The profile, constraint and level bytes are taken directly from the span, so it must start
    // after the NAL unit header and hold at least these three.
    if (rbsp.size() < 3) return bit_fail(BitError::UnexpectedEnd);
    Sps s;
    s.profile_idc = rbsp[0];
    s.constraint_flags = rbsp[1];
    s.level_idc = rbsp[2];
    BitReader br(rbsp);
    // Skips the 24 bits already taken above, leaving the reader at seq_parameter_set_id.
    br.bit_pos = 24;
    H264_UE(br, s.seq_parameter_set_id);
    if (s.seq_parameter_set_id > 31)
        return invalid(fmt::format("seq_parameter_set_id {} out of range", s.seq_parameter_set_id));
    // For other profiles these fields are not in the stream and keep the initial values of Sps.
    if (profile_has_chroma_info(s.profile_idc)) {
        H264_UE(br, s.chroma_format_idc);
        if (s.chroma_format_idc > 3) return invalid("chroma_format_idc out of range");
        if (s.chroma_format_idc == 3) H264_FLAG(br, s.separate_colour_plane_flag);
        std::uint32_t luma = 0, chroma = 0;
        H264_UE(br, luma);
        H264_UE(br, chroma);
        // Bit depths are coded as an offset from 8, so the limit of 6 admits depths up to 14.
        // Whether a depth can be decoded is left to check_supported.
        if (luma > 6 || chroma > 6) return invalid("bit depth out of range");
        s.bit_depth_luma = luma + 8;
        s.bit_depth_chroma = chroma + 8;
        H264_FLAG(br, s.qpprime_y_zero_transform_bypass_flag);
        H264_FLAG(br, s.seq_scaling_matrix_present_flag);
        // 4:4:4 codes all twelve lists, other formats eight. The base is null because an SPS has
        // nothing above it to inherit from and falls back to the default tables.
        if (s.seq_scaling_matrix_present_flag)
            H264_TRY(s.scaling_scan, read_scaling_lists(br, s.chroma_format_idc == 3 ? 12 : 8, nullptr));
    }
    std::uint32_t v = 0;
    H264_UE(br, v);
    // Gives a frame number width of 4 to 16 bits.
    if (v > 12) return invalid("log2_max_frame_num out of range");
    s.log2_max_frame_num = v + 4;
    H264_UE(br, s.pic_order_cnt_type);
    if (s.pic_order_cnt_type > 2) return invalid("pic_order_cnt_type out of range");
    // Type 0 codes the low bits of the order count, type 1 an expected cycle of offsets, and type
    // 2 has no further fields here.
    if (s.pic_order_cnt_type == 0) {
        H264_UE(br, v);
        if (v > 12) return invalid("log2_max_pic_order_cnt_lsb out of range");
        s.log2_max_pic_order_cnt_lsb = v + 4;
    } else if (s.pic_order_cnt_type == 1) {
        H264_FLAG(br, s.delta_pic_order_always_zero_flag);
        H264_SE(br, s.offset_for_non_ref_pic);
        H264_SE(br, s.offset_for_top_to_bottom_field);
        H264_UE(br, v);
        // Bounds the resize below to 255 entries before any memory is taken.
        if (v > 255) return invalid("num_ref_frames_in_pic_order_cnt_cycle out of range");
        s.offset_for_ref_frame.resize(v);
        for (auto& o : s.offset_for_ref_frame) H264_SE(br, o);
    }
    H264_UE(br, s.max_num_ref_frames);
    if (s.max_num_ref_frames > 16) return invalid("max_num_ref_frames out of range");
    H264_FLAG(br, s.gaps_in_frame_num_value_allowed_flag);
    std::uint32_t w = 0, h = 0;
    H264_UE(br, w);
    H264_UE(br, h);
    // Allows 1024 macroblocks a side, or 16384 luma samples, before cropping.
    if (w > 1023 || h > 1023) return invalid("picture too large");
    s.pic_width_in_mbs = w + 1;
    // A map unit is one macroblock row when frame_mbs_only_flag is set and two rows otherwise, so
    // the height in samples needs that flag as well.
    s.pic_height_in_map_units = h + 1;
    H264_FLAG(br, s.frame_mbs_only_flag);
    if (!s.frame_mbs_only_flag) H264_FLAG(br, s.mb_adaptive_frame_field_flag);
    H264_FLAG(br, s.direct_8x8_inference_flag);
    bool cropping = false;
    H264_FLAG(br, cropping);
    if (cropping) {
        // The offsets are kept in crop units, not samples; the size of a unit depends on the
        // chroma format and on frame_mbs_only_flag.
        FrameCropping c;
        H264_UE(br, c.left);
        H264_UE(br, c.right);
        H264_UE(br, c.top);
        H264_UE(br, c.bottom);
        s.frame_cropping = c;
    }
    bool vui = false;
    H264_FLAG(br, vui);
    if (vui) H264_TRY(s.vui, parse_vui(br));
    // Both orders are kept: raster for use, scan as the base from which a PPS inherits single
    // lists.
    s.scaling_raster = s.seq_scaling_matrix_present_flag ? scaling_lists_to_raster(s.scaling_scan)
                                                         : ScalingLists::flat();
    if (s.frame_cropping) {
        const std::uint32_t cat = s.chroma_array_type();
        // Horizontally subsampled chroma makes a unit two luma columns, so that a crop never
        // splits a chroma sample. Rows double for 4:2:0, and again when field coding is possible.
        const std::uint64_t unit_x = (cat == 1 || cat == 2) ? 2 : 1;
        const std::uint64_t field = s.frame_mbs_only_flag ? 1 : 2;
        const std::uint64_t unit_y = (cat == 1 ? 2 : 1) * field;
        const auto& c = *s.frame_cropping;
        // The sums are made in 64 bits because two 32-bit offsets could wrap and pass. With 68 map
        // units (1088 rows) in 4:2:0, a bottom offset of 4 removes 8 rows and leaves 1080; an
        // offset of 544 would remove all 1088 and is refused, as at least one row and column must
        // remain.
        if (unit_x * (std::uint64_t{c.left} + c.right) >= 16ull * s.pic_width_in_mbs ||
            unit_y * (std::uint64_t{c.top} + c.bottom) >= 16ull * field * s.pic_height_in_map_units)
            return invalid("frame cropping exceeds picture size");
    }
    return s;
}

// Kept apart from parse_sps, so a well-formed SPS outside the decoder's abilities still parses and
// can be reported as unsupported rather than invalid.
std::expected<void, H264Error> Sps::check_supported() const {
    if (!frame_mbs_only_flag) return unsupported("interlaced (field / MBAFF) coding");
    if (separate_colour_plane_flag || chroma_format_idc != 1)
        return unsupported(fmt::format("chroma_format_idc {} (only 4:2:0 is implemented)", chroma_format_idc));
    if (bit_depth_luma != 8 || bit_depth_chroma != 8)
        return unsupported(fmt::format("bit depth luma {} chroma {} (only 8-bit is implemented)", bit_depth_luma,
                                       bit_depth_chroma));
    if (qpprime_y_zero_transform_bypass_flag) return unsupported("qpprime_y_zero_transform_bypass (lossless)");
    // Held frames of this size would exhaust memory long before they are shown.
    const std::uint64_t width = 16ull * pic_width_in_mbs;
    // Needs no doubling for field coding, since the first test above has already turned such
    // streams away.
    const std::uint64_t height = 16ull * pic_height_in_map_units;
    if (width * height > max_luma_samples)
        return unsupported(fmt::format("{}x{} is larger than Tovrin Audio decodes", width, height));
    return {};
}

// The number of frames to hold: the stream's own figure if it gives one, otherwise what the
// level's macroblock budget allows, and in either case no less than the reference frames and no
// less than one.
std::uint32_t Sps::max_dpb_frames() const {
    // Levels not listed below keep this value.
    std::uint32_t max_dpb_mbs = 184320;
    switch (level_idc) {
        case 9: case 10: max_dpb_mbs = 396; break;
        case 11: {
            const bool high = profile_idc == 100 || profile_idc == 110 || profile_idc == 122 ||
                              profile_idc == 244 || profile_idc == 44;
            // Level 1b shares level_idc 11 with level 1.1 and is told apart by constraint bit
            // 0x10. In the profiles listed above that bit has another meaning, so they get the
            // full 900.
            max_dpb_mbs = ((constraint_flags & 0x10) && !high) ? 396 : 900;
            break;
        }
        case 12: case 13: case 20: max_dpb_mbs = 2376; break;
        case 21: max_dpb_mbs = 4752; break;
        case 22: case 30: max_dpb_mbs = 8100; break;
        case 31: max_dpb_mbs = 18000; break;
        case 32: max_dpb_mbs = 20480; break;
        case 40: case 41: max_dpb_mbs = 32768; break;
        case 42: max_dpb_mbs = 34816; break;
        case 50: max_dpb_mbs = 110400; break;
        case 51: case 52: max_dpb_mbs = 184320; break;
        case 60: case 61: case 62: max_dpb_mbs = 696320; break;
        default: break;
    }
    // Counted in whole frames, hence the doubling when a map unit is two macroblock rows.
    const std::uint64_t frame_mbs =
        std::uint64_t{pic_width_in_mbs} * pic_height_in_map_units * (frame_mbs_only_flag ? 1 : 2);
    // A level 4 stream of 120 x 68 macroblocks has 8160 per frame, and 32768 / 8160 gives 4
    // frames. A frame larger than the whole budget counts as 1, where the division would give 0.
    std::uint64_t n = 0;
    if (vui && vui->bitstream_restriction)
        n = std::min<std::uint64_t>(vui->bitstream_restriction->max_dec_frame_buffering, 16);
    else
        n = max_dpb_mbs < frame_mbs ? 1 : std::min<std::uint64_t>(max_dpb_mbs / frame_mbs, 16);
    // The reference count wins over a smaller figure from the stream or level, since all
    // references must be held at once.
    n = std::max<std::uint64_t>(n, max_num_ref_frames);
    return n == 0 ? 1 : static_cast<std::uint32_t>(n);
}

// How many frames may have to wait for output order. It never exceeds the capacity, whatever the
// stream declares.
std::uint32_t Sps::max_reorder_frames() const {
    const std::uint32_t capacity = max_dpb_frames();
    if (vui && vui->bitstream_restriction)
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(capacity, vui->bitstream_restriction->max_num_reorder_frames));
    // In these profiles constraint bit 0x10 marks an intra-only stream, where decoding order is
    // output order and no frame has to wait. Without that mark or a declared count, the full
    // capacity is assumed.
    const bool intra_profile = (profile_idc == 44 || profile_idc == 86 || profile_idc == 100 || profile_idc == 110 ||
                                profile_idc == 122 || profile_idc == 244) &&
                               (constraint_flags & 0x10) != 0;
    return intra_profile ? 0 : capacity;
}

// Tells whether syntax remains before the RBSP trailing bits, which are a single 1 bit followed by
// zeros. Trailing zero bytes are passed over first, and data of nothing but zeros has no stop bit
// and so no more syntax.
bool more_rbsp_data(const BitReader& br) {
    std::size_t end = br.data.size();
    while (end > 0 && br.data[end - 1] == 0) --end;
    if (end == 0) return false;
    const std::uint8_t last = br.data[end - 1];
    // The lowest set bit of the last non-zero byte is the stop bit. For 0x80 there are 7 zeros
    // after it, which puts it at the byte's first bit; for 0x01 it is the last. Bits count from
    // the most significant, hence 7 - trailing.
    const int trailing = std::countr_zero(static_cast<unsigned>(last));
    const std::uint64_t stop_bit = (end - 1) * 8ull + (7 - trailing);
    return br.bit_pos < stop_bit;
}

// Needs the SPS in its slot already: the number of scaling lists and their fallback depend on it,
// so a PPS that arrives first is reported as missing its SPS.
Result<Pps> parse_pps(std::span<const std::uint8_t> rbsp, const SpsSlots& slots) {
    Pps p;
    BitReader br(rbsp);
    H264_UE(br, p.pic_parameter_set_id);
    if (p.pic_parameter_set_id > 255) return invalid("pic_parameter_set_id out of range");
    H264_UE(br, p.seq_parameter_set_id);
    if (p.seq_parameter_set_id > 31) return invalid("seq_parameter_set_id out of range");
    // The id has been checked before it is used as an index.
    const Sps* sps = slots[p.seq_parameter_set_id].get();
    if (!sps) return missing(fmt::format("SPS {} for PPS {}", p.seq_parameter_set_id, p.pic_parameter_set_id));
    H264_FLAG(br, p.entropy_coding_mode_flag);
    H264_FLAG(br, p.bottom_field_pic_order_in_frame_present_flag);
    std::uint32_t groups_minus1 = 0;
    H264_UE(br, groups_minus1);
    if (groups_minus1 > 7) return invalid("num_slice_groups out of range");
    p.num_slice_groups = groups_minus1 + 1;
    // Of the slice group syntax just the type and the change rate are kept; the rest is read to
    // reach the fields behind it.
    if (groups_minus1 > 0) {
        H264_UE(br, p.slice_group_map_type);
        std::uint32_t skip = 0;
        switch (p.slice_group_map_type) {
            case 0:
                for (std::uint32_t i = 0; i < p.num_slice_groups; ++i) H264_UE(br, skip);
                break;
            case 2:
                // Type 2 codes two corners for every group but the last, which takes what the
                // rectangles leave over.
                for (std::uint32_t i = 0; i + 1 < p.num_slice_groups; ++i) {
                    H264_UE(br, skip);
                    H264_UE(br, skip);
                }
                break;
            case 3: case 4: case 5: {
                bool dir = false;
                H264_FLAG(br, dir);
                H264_UE(br, skip);
                p.slice_group_change_rate = skip + 1;
                break;
            }
            case 6: {
                std::uint32_t units_minus1 = 0;
                H264_UE(br, units_minus1);
                // The width of one group id: 3 groups give bit_width(2) = 2 bits, and 5 groups
                // give bit_width(4) = 3.
                const std::uint32_t bits = static_cast<std::uint32_t>(std::bit_width(groups_minus1));
                const std::uint64_t need = (std::uint64_t{units_minus1} + 1) * bits;
                // Tested before the position moves, so a huge count fails here instead of carrying
                // the reader past the end. The product is 64-bit and cannot wrap.
                if (need > br.remaining()) return bit_fail(BitError::UnexpectedEnd);
                br.bit_pos += need;
                break;
            }
            default: break;
        }
    }
    std::uint32_t l0 = 0, l1 = 0;
    H264_UE(br, l0);
    H264_UE(br, l1);
    if (l0 > 31 || l1 > 31) return invalid("num_ref_idx_default_active out of range");
    p.num_ref_idx_l0_default_active = l0 + 1;
    p.num_ref_idx_l1_default_active = l1 + 1;
    H264_FLAG(br, p.weighted_pred_flag);
    H264_U(br, p.weighted_bipred_idc, 2);
    std::int32_t qp = 0, qs = 0;
    H264_SE(br, qp);
    H264_SE(br, qs);
    // Not range-checked here (the slice QP test catches a bad value), but a
    // damaged minus26 near the 32-bit limit must not overflow: saturate.
    auto plus26 = [](std::int32_t v) {
        // The lower end needs no clamp, since adding 26 to the smallest 32-bit value still fits.
        return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{v} + 26, INT32_MAX));
    };
    p.pic_init_qp = plus26(qp);
    p.pic_init_qs = plus26(qs);
    H264_SE(br, p.chroma_qp_index_offset);
    if (p.chroma_qp_index_offset < -12 || p.chroma_qp_index_offset > 12)
        return invalid("chroma_qp_index_offset out of range");
    H264_FLAG(br, p.deblocking_filter_control_present_flag);
    H264_FLAG(br, p.constrained_intra_pred_flag);
    H264_FLAG(br, p.redundant_pic_cnt_present_flag);
    // These two assignments stand when the optional tail below is absent, so they must come before
    // it.
    p.scaling_raster = sps->scaling_raster;
    p.second_chroma_qp_index_offset = p.chroma_qp_index_offset;
    if (more_rbsp_data(br)) {
        if (br.remaining() < 2) return bit_fail(BitError::UnexpectedEnd);
        H264_FLAG(br, p.transform_8x8_mode_flag);
        H264_FLAG(br, p.pic_scaling_matrix_present_flag);
        if (p.pic_scaling_matrix_present_flag) {
            // The 8x8 lists are coded only when the 8x8 transform is on, so the transform flag has
            // to be read first. With a count of 6 they come from the fallback.
            const std::uint32_t count = !p.transform_8x8_mode_flag ? 6 : (sps->chroma_format_idc == 3 ? 12 : 8);
            ScalingLists scan;
            // Falls back to the SPS lists if the SPS coded any, otherwise to the default tables.
            // It passes the scan-order lists, as the raster ones would be reordered a second time
            // below.
            H264_TRY(scan, read_scaling_lists(br, count,
                                              sps->seq_scaling_matrix_present_flag ? &sps->scaling_scan : nullptr));
            p.scaling_raster = scaling_lists_to_raster(scan);
        }
        H264_SE(br, p.second_chroma_qp_index_offset);
        if (p.second_chroma_qp_index_offset < -12 || p.second_chroma_qp_index_offset > 12)
            return invalid("second_chroma_qp_index_offset out of range");
    }
    return p;
}

}  // namespace wavelark::video::h264
