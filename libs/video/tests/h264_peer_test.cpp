// Parameter sets and slice headers of x264 streams against what ffmpeg's
// trace_headers filter prints of the same NAL units: every field we keep
// must carry the traced value, and a slice header must end where the trace
// says slice data begins.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <wavelark/video/bitstream.hpp>
#include <wavelark/video/h264/params.hpp>
#include <wavelark/video/h264/slice.hpp>

#include "picture_fixtures.hpp"
#include "wavelark_paths.hpp"

namespace wavelark::video::h264 {
namespace {

// One syntax element of the trace. pos and width are in bits, with pos counted from the start of
// the NAL unit including its header byte, so pos + width is where the next element begins.
struct TraceField {
    std::uint64_t pos = 0, width = 0;
    std::string name;
    std::int64_t value = 0;
};
// A title line and the field lines that follow it, in trace order; the test relies on that order
// to find where a slice header ends.
struct TraceUnit {
    std::string title;
    std::vector<TraceField> fields;
};

// The traced units from the first packet on (the extradata repeats the sets).
std::vector<TraceUnit> read_trace(const std::filesystem::path& path) {
    // A file that cannot be opened yields no units rather than an error here; the test then fails
    // at its first bounds check on the trace.
    std::ifstream in(path);
    std::vector<TraceUnit> units;
    bool started = false;
    for (std::string line; std::getline(in, line);) {
        // Lines before the first packet are dropped. Later packet lines only get skipped, so units
        // of all packets end up in one flat list.
        if (line.starts_with("Packet:")) {
            started = true;
            continue;
        }
        if (!started || line.empty()) continue;
        // Field lines begin with their position, so a line that begins with anything else is taken
        // as the title of a new unit. The cast is needed because isdigit is undefined for negative
        // char values.
        if (!std::isdigit(static_cast<unsigned char>(line[0]))) {
            units.push_back({line, {}});
            continue;
        }
        // A field line ahead of any title has no unit to join, and units.back() on an empty vector
        // would be undefined.
        if (units.empty()) continue;
        std::istringstream is(line);
        TraceField f;
        // bits is kept as text because its length matters, and eq just swallows the equals sign. A
        // line "40 x 00101 = 4" gives pos 40, name x, width 5 and value 4.
        std::string bits, eq;
        is >> f.pos >> f.name >> bits >> eq >> f.value;
        f.width = bits.size();
        units.back().fields.push_back(f);
    }
    return units;
}

using Values = std::map<std::string, std::int64_t>;

// Turns a parsed set back into the numbers as coded, keyed by the trace's spelling: a bit depth of
// 8 becomes 0 under its minus8 name. Keys must match the trace exactly, even where the member is
// named differently, because compare passes over names it does not find.
Values sps_values(const Sps& s) {
    Values v{{"profile_idc", s.profile_idc},
             {"level_idc", s.level_idc},
             {"seq_parameter_set_id", s.seq_parameter_set_id},
             {"chroma_format_idc", s.chroma_format_idc},
             {"bit_depth_luma_minus8", s.bit_depth_luma - 8},
             {"bit_depth_chroma_minus8", s.bit_depth_chroma - 8},
             {"qpprime_y_zero_transform_bypass_flag", s.qpprime_y_zero_transform_bypass_flag},
             {"seq_scaling_matrix_present_flag", s.seq_scaling_matrix_present_flag},
             {"log2_max_frame_num_minus4", s.log2_max_frame_num - 4},
             {"pic_order_cnt_type", s.pic_order_cnt_type},
             {"max_num_ref_frames", s.max_num_ref_frames},
             {"gaps_in_frame_num_allowed_flag", s.gaps_in_frame_num_value_allowed_flag},
             {"pic_width_in_mbs_minus1", s.pic_width_in_mbs - 1},
             {"pic_height_in_map_units_minus1", s.pic_height_in_map_units - 1},
             {"frame_mbs_only_flag", s.frame_mbs_only_flag},
             {"mb_adaptive_frame_field_flag", s.mb_adaptive_frame_field_flag},
             {"direct_8x8_inference_flag", s.direct_8x8_inference_flag},
             {"frame_cropping_flag", s.frame_cropping.has_value()},
             {"vui_parameters_present_flag", s.vui.has_value()}};
    // The syntax carries this field for order count type 0 alone, so for other types there is no
    // coded value to rebuild.
    if (s.pic_order_cnt_type == 0) v["log2_max_pic_order_cnt_lsb_minus4"] = s.log2_max_pic_order_cnt_lsb - 4;
    if (s.frame_cropping) {
        v["frame_crop_left_offset"] = s.frame_cropping->left;
        v["frame_crop_right_offset"] = s.frame_cropping->right;
        v["frame_crop_top_offset"] = s.frame_cropping->top;
        v["frame_crop_bottom_offset"] = s.frame_cropping->bottom;
    }
    // Presence flags here and above are rebuilt from whether the optional holds a value, so a
    // block parsed by mistake or missed shows up as a flag mismatch.
    if (s.vui) {
        const Vui& u = *s.vui;
        v["aspect_ratio_idc"] = u.aspect_ratio_idc;
        v["video_format"] = u.video_format;
        v["video_full_range_flag"] = u.video_full_range_flag;
        v["colour_primaries"] = u.colour_primaries;
        v["transfer_characteristics"] = u.transfer_characteristics;
        v["matrix_coefficients"] = u.matrix_coefficients;
        v["pic_struct_present_flag"] = u.pic_struct_present_flag;
        v["bitstream_restriction_flag"] = u.bitstream_restriction.has_value();
        if (u.timing) {
            v["num_units_in_tick"] = u.timing->num_units_in_tick;
            v["time_scale"] = u.timing->time_scale;
            v["fixed_frame_rate_flag"] = u.timing->fixed_frame_rate_flag;
        }
        if (u.bitstream_restriction) {
            const auto& r = *u.bitstream_restriction;
            v["motion_vectors_over_pic_boundaries_flag"] = r.motion_vectors_over_pic_boundaries_flag;
            v["log2_max_mv_length_horizontal"] = r.log2_max_mv_length_horizontal;
            v["log2_max_mv_length_vertical"] = r.log2_max_mv_length_vertical;
            v["max_num_reorder_frames"] = r.max_num_reorder_frames;
            v["max_dec_frame_buffering"] = r.max_dec_frame_buffering;
        }
    }
    return v;
}

// Works as sps_values does, undoing the offsets the parser applied: an initial QP of 23 goes in as
// -3, and one slice group as 0. The set ids also occur in other units' maps, which does no harm
// since a unit is compared with its own map alone.
Values pps_values(const Pps& p) {
    return {{"pic_parameter_set_id", p.pic_parameter_set_id},
            {"seq_parameter_set_id", p.seq_parameter_set_id},
            {"entropy_coding_mode_flag", p.entropy_coding_mode_flag},
            {"bottom_field_pic_order_in_frame_present_flag", p.bottom_field_pic_order_in_frame_present_flag},
            {"num_slice_groups_minus1", p.num_slice_groups - 1},
            {"num_ref_idx_l0_default_active_minus1", p.num_ref_idx_l0_default_active - 1},
            {"num_ref_idx_l1_default_active_minus1", p.num_ref_idx_l1_default_active - 1},
            {"weighted_pred_flag", p.weighted_pred_flag},
            {"weighted_bipred_idc", p.weighted_bipred_idc},
            {"pic_init_qp_minus26", p.pic_init_qp - 26},
            {"pic_init_qs_minus26", p.pic_init_qs - 26},
            {"chroma_qp_index_offset", p.chroma_qp_index_offset},
            {"deblocking_filter_control_present_flag", p.deblocking_filter_control_present_flag},
            {"constrained_intra_pred_flag", p.constrained_intra_pred_flag},
            {"redundant_pic_cnt_present_flag", p.redundant_pic_cnt_present_flag},
            {"transform_8x8_mode_flag", p.transform_8x8_mode_flag},
            {"pic_scaling_matrix_present_flag", p.pic_scaling_matrix_present_flag},
            {"second_chroma_qp_index_offset", p.second_chroma_qp_index_offset}};
}

// Fields that a given slice does not carry, such as idr_pic_id outside IDR slices, may stay in the
// map: compare walks the traced fields, so surplus entries are not looked at. The list
// modification flags are derived from whether any modification was parsed.
Values slice_values(const SliceHeader& h) {
    Values v{{"first_mb_in_slice", h.first_mb_in_slice},
             {"slice_type", h.slice_type},
             {"pic_parameter_set_id", h.pic_parameter_set_id},
             {"frame_num", h.frame_num},
             {"field_pic_flag", h.field_pic_flag},
             {"bottom_field_flag", h.bottom_field_flag},
             {"idr_pic_id", h.idr_pic_id},
             {"pic_order_cnt_lsb", h.pic_order_cnt_lsb},
             {"delta_pic_order_cnt_bottom", h.delta_pic_order_cnt_bottom},
             {"direct_spatial_mv_pred_flag", h.direct_spatial_mv_pred_flag},
             {"ref_pic_list_modification_flag_l0", !h.ref_pic_list_modification_l0.empty()},
             {"ref_pic_list_modification_flag_l1", !h.ref_pic_list_modification_l1.empty()},
             {"no_output_of_prior_pics_flag", h.no_output_of_prior_pics_flag},
             {"long_term_reference_flag", h.long_term_reference_flag},
             {"adaptive_ref_pic_marking_mode_flag", h.adaptive_ref_pic_marking_mode_flag},
             {"cabac_init_idc", h.cabac_init_idc},
             {"slice_qp_delta", h.slice_qp_delta},
             {"disable_deblocking_filter_idc", h.disable_deblocking_filter_idc},
             {"slice_alpha_c0_offset_div2", h.slice_alpha_c0_offset_div2},
             {"slice_beta_offset_div2", h.slice_beta_offset_div2}};
    // A count of 0 means the list is unused and has no minus1 form; three active references go in
    // as 2.
    if (h.num_ref_idx_l0_active) v["num_ref_idx_l0_active_minus1"] = h.num_ref_idx_l0_active - 1;
    if (h.num_ref_idx_l1_active) v["num_ref_idx_l1_active_minus1"] = h.num_ref_idx_l1_active - 1;
    if (h.pred_weight_table) {
        const auto& t = *h.pred_weight_table;
        v["luma_log2_weight_denom"] = t.luma_log2_weight_denom;
        v["chroma_log2_weight_denom"] = t.chroma_log2_weight_denom;
        // l chooses the list and also supplies the digit in the key, so list 1, entry 0 gives
        // luma_weight_l1_flag[0].
        for (int l = 0; l < 2; ++l) {
            const auto& list = l == 0 ? t.l0 : t.l1;
            for (std::size_t i = 0; i < list.size(); ++i) {
                const auto& w = list[i];
                v[fmt::format("luma_weight_l{}_flag[{}]", l, i)] = w.luma_weight_flag;
                v[fmt::format("chroma_weight_l{}_flag[{}]", l, i)] = w.chroma_weight_flag;
                // With the flag clear the stream carries neither weight nor offset, so nothing
                // coded exists to compare.
                if (w.luma_weight_flag) {
                    v[fmt::format("luma_weight_l{}[{}]", l, i)] = w.luma_weight;
                    v[fmt::format("luma_offset_l{}[{}]", l, i)] = w.luma_offset;
                }
                if (w.chroma_weight_flag)
                    for (int c = 0; c < 2; ++c) {
                        // The last index is the chroma plane, 0 for Cb and 1 for Cr, after the
                        // reference index: chroma_weight_l0[2][1] is the Cr weight of entry 2.
                        v[fmt::format("chroma_weight_l{}[{}][{}]", l, i, c)] = w.chroma_weight[c];
                        v[fmt::format("chroma_offset_l{}[{}][{}]", l, i, c)] = w.chroma_offset[c];
                    }
            }
        }
    }
    return v;
}

// Compares every traced field we keep; returns how many were compared.
int compare(const TraceUnit& unit, const Values& ours, const std::string& where) {
    // Mismatches are counted too, and EXPECT_EQ lets the loop go on, so one run reports all
    // differing fields of a unit. A name missing from our map is no failure; it just leaves the
    // count lower, which the caller checks in total.
    int compared = 0;
    for (const auto& f : unit.fields) {
        auto it = ours.find(f.name);
        if (it == ours.end()) continue;
        EXPECT_EQ(it->second, f.value) << where << " " << f.name;
        ++compared;
    }
    return compared;
}

class H264SyntaxPeer : public ::testing::TestWithParam<const char*> {};

// Walks the stream's NAL units and the traced units in step, one of each per turn. Parameter sets
// are parsed, compared and then stored, so that later units can be parsed against them.
TEST_P(H264SyntaxPeer, HeadersMatchTraceHeaders) {
    const std::filesystem::path dir = WAVELARK_VIDEO_FIXTURES;
    const std::string name = GetParam();
    const auto stream = testing::read_all(dir / (name + ".h264"));
    ASSERT_FALSE(stream.empty()) << name;
    std::vector<TraceUnit> trace;
    for (auto& u : read_trace(dir / (name + ".trace")))
        if (u.title == "Sequence Parameter Set" || u.title == "Picture Parameter Set" || u.title == "Slice Header")
            trace.push_back(std::move(u));

    // Holds the sets seen so far. Parsing a picture set needs the sequence sets, and a slice
    // header needs both, so units must be handled in stream order.
    ParameterSetContext ctx;
    std::size_t next = 0;
    int slices = 0, compared = 0;
    for (const auto nal : split_nal_units(stream)) {
        if (nal.empty()) continue;
        // The low five bits are the NAL unit type: 0x67 & 31 is 7, a sequence parameter set.
        const int type = nal[0] & 31;
        // These types, slices (1 and 5) and parameter sets (7 and 8), correspond to the three
        // titles kept from the trace. Changing one selection without the other would shift the
        // pairing from there on.
        if (type != 1 && type != 5 && type != 7 && type != 8) continue;
        // Has to be an ASSERT: it leaves the test before trace[next] reads past the end.
        ASSERT_LT(next, trace.size()) << name;
        const TraceUnit& unit = trace[next++];
        // The header byte is cut off and emulation prevention bytes are removed before parsing, so
        // the parser's bit count starts one byte later than the trace's.
        const auto rbsp = unescape_rbsp(nal.subspan(1));
        const std::string where = fmt::format("{} unit {} ({})", name, next, unit.title);
        if (type == 7) {
            ASSERT_EQ(unit.title, "Sequence Parameter Set") << where;
            auto sps = parse_sps(rbsp);
            ASSERT_TRUE(sps) << where << ": " << sps.error().message();
            compared += compare(unit, sps_values(*sps), where);
            // Comparison comes before this line because the set is moved from here. A later set
            // with the same id takes the place of the earlier one.
            ctx.sps[sps->seq_parameter_set_id] = std::make_shared<const Sps>(std::move(*sps));
        } else if (type == 8) {
            ASSERT_EQ(unit.title, "Picture Parameter Set") << where;
            auto pps = parse_pps(rbsp, ctx.sps);
            ASSERT_TRUE(pps) << where << ": " << pps.error().message();
            compared += compare(unit, pps_values(*pps), where);
            ctx.pps[pps->pic_parameter_set_id] = std::make_shared<const Pps>(std::move(*pps));
        } else {
            ASSERT_EQ(unit.title, "Slice Header") << where;
            // The two bits above the type are nal_ref_idc: 0x65 gives 3 here, with type 5.
            auto h = parse_slice_header(rbsp, static_cast<std::uint8_t>(nal[0] >> 5 & 3),
                                        static_cast<std::uint8_t>(type), ctx);
            ASSERT_TRUE(h) << where << ": " << h.error().message();
            compared += compare(unit, slice_values(*h), where);
            // The trace counts the NAL header byte; alignment bits are slice data.
            std::uint64_t end = 0;
            // The last field that is not an alignment bit decides the end. If it sits at 30 and is
            // 3 bits wide, end is 33 and header_bits must be 25.
            for (const auto& f : unit.fields)
                if (f.name != "cabac_alignment_one_bit") end = f.pos + f.width;
            EXPECT_EQ(h->header_bits + 8, end) << where;
            ++slices;
        }
    }
    // Traced units left over mean that the stream gave fewer matching NAL units than the trace
    // lists.
    EXPECT_EQ(next, trace.size()) << name;
    EXPECT_GT(slices, 0) << name;
    // Guards against a hollow pass: if the keys stopped matching the trace's names, compare would
    // skip the fields without failing.
    EXPECT_GT(compared, 100) << name;
}

// Each name runs as its own test and needs both a .h264 and a .trace file in the fixture
// directory.
INSTANTIATE_TEST_SUITE_P(X264, H264SyntaxPeer,
                         ::testing::Values("baseline", "main_cavlc", "main_cabac", "high_8x8", "weighted", "cqm_jvt",
                                           "four_slices", "constrained_intra", "mbaff"));

}  // namespace
}  // namespace wavelark::video::h264
