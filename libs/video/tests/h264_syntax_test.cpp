/*
 * Feeds hand-written bit streams to parse_sps, parse_pps and parse_slice_header, feeds plain
 * structs to compute_pic_order_cnt, and compares values or exact error texts. SpsFields, PpsFields
 * and SliceFields hold coded values, and their rbsp() turns them into bytes through BitWriter.
 * Parsing is layered: a PPS is read against SPS slots and a slice header against a
 * ParameterSetContext holding both, so one_sps and SliceFixture build these in that order. The
 * writers do not check their values, which lets a test change one field of a valid default and see
 * what the parser says. One further test compares a few table entries with text files.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <wavelark/video/h264/params.hpp>
#include <wavelark/video/h264/poc.hpp>
#include <wavelark/video/h264/slice.hpp>
#include <wavelark/video/h264/tables.hpp>

#include "h264_bitwriter.hpp"

namespace wavelark::video::h264 {
namespace {

using testing::BitWriter;

// The fields of an SPS the tests vary; written in stream order.
struct SpsFields {
    // The numbers are the coded ones, which often sit below the real value by a fixed base: width
    // 44 means 45 macroblocks, height 35 means 36 map units, log2_poc_lsb 2 means 6 bits, and a
    // depth of 0 means 8 bits. The defaults form an SPS that parses, and several tests rely on the
    // sizes they give.
    std::uint8_t profile = 100, constraints = 0, level = 31;
    std::uint32_t id = 0, chroma_format = 1, separate_plane = 0, depth_luma = 0, depth_chroma = 0, bypass = 0;
    std::function<void(BitWriter&)> scaling;  // writes the matrix when set
    std::uint32_t log2_frame_num = 0, poc_type = 0, log2_poc_lsb = 2, cycle = 0;
    std::uint32_t refs = 4, width = 44, height = 35, frame_mbs_only = 1;
    bool crop = false;
    std::uint32_t crop_lrtb[4] = {0, 0, 0, 0};
    std::function<void(BitWriter&)> vui;

    // Writes the fields in syntax order, with the conditional parts present under the same
    // conditions the parser applies, since one bit too many or too few shifts all that follows.
    // When bits is given it receives the length before the trailing bits. Passing trailing = false
    // leaves the stop bit out, so a test can end the data exactly where the syntax ends.
    std::vector<std::uint8_t> rbsp(bool trailing = true, std::uint64_t* bits = nullptr) const {
        BitWriter w;
        w.u(profile, 8).u(constraints, 8).u(level, 8).ue(id);
        if (profile == 100 || profile == 122 || profile == 244) {
            w.ue(chroma_format);
            if (chroma_format == 3) w.u(separate_plane, 1);
            w.ue(depth_luma).ue(depth_chroma).u(bypass, 1).u(scaling ? 1 : 0, 1);
            if (scaling) scaling(w);
        }
        w.ue(log2_frame_num).ue(poc_type);
        if (poc_type == 0) w.ue(log2_poc_lsb);
        if (poc_type == 1) {
            // For type 1 this writes delta_pic_order_always_zero_flag, the two fixed offsets and
            // the cycle length, then one offset per frame of the cycle. A cycle of 256 thus writes
            // 256 offsets, although the parser is expected to refuse the count itself.
            w.u(0, 1).se(-2).se(1).ue(cycle);
            for (std::uint32_t i = 0; i < cycle; ++i) w.se(2);
        }
        w.ue(refs).u(0, 1).ue(width).ue(height).u(frame_mbs_only, 1);
        if (!frame_mbs_only) w.u(0, 1);
        w.u(1, 1).u(crop, 1);
        if (crop)
            for (auto c : crop_lrtb) w.ue(c);
        w.u(vui ? 1 : 0, 1);
        if (vui) vui(w);
        if (bits) *bits = w.bits;
        if (trailing) w.trailing();
        return w.bytes;
    }
};

// Maps success to "ok" and failure to the error message, so one case table can hold accepted and
// refused input side by side. The overloads for PPS and slice headers below do the same.
std::string fail_text(const Result<Sps>& r) { return r ? std::string("ok") : r.error().message(); }

// Without the README the whole test is skipped, including the last three checks, which need no
// file.
TEST(H264SyntaxTables, EntriesEqualTheDataFiles) {
    const std::string dir = "/work/shared/reference/video-tables/";
    if (!std::ifstream(dir + "README.md")) GTEST_SKIP() << "the table files are not on this machine";
    // Returns the data line with the given zero-based index, cut at a trailing '#'. Empty lines
    // and lines that start with '#' are not counted, so comments in the files do not move the
    // indices. An index past the last data line gives an empty string.
    auto row = [&](const char* file, int index) {
        std::ifstream in(dir + file);
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            if (n++ == index) return line.substr(0, line.find('#'));
        }
        return std::string();
    };
    auto fields = [](const std::string& s) {
        std::istringstream is(s);
        std::vector<std::string> v;
        for (std::string f; is >> f;) v.push_back(f);
        return v;
    };
    // The column numbers depend on how many leading columns a file has. Here one index column
    // comes before the m and n pairs, so pair 2 starts at 1 + 2 * 2 = 5. The coeff_token file has
    // two leading columns, putting code[3] at 5, while the LPS file has none, putting entry 2 at
    // 2.
    auto mn = fields(row("h264-cabac-init-mn.txt", 400));
    EXPECT_EQ(std::to_string(tables::cabac_init_mn[400][2].m), mn[5]);
    EXPECT_EQ(std::to_string(tables::cabac_init_mn[400][2].n), mn[6]);
    auto ct = fields(row("h264-cavlc-coeff-token.txt", 30));
    EXPECT_EQ(std::string(tables::coeff_token[30].code[3]), ct[5]);
    auto lps = fields(row("h264-cabac-range-tab-lps.txt", 37));
    EXPECT_EQ(std::to_string(tables::range_tab_lps[37][2]), lps[2]);
    auto s8 = fields(row("h264-scan-8x8.txt", 11));
    EXPECT_EQ(std::to_string(tables::zigzag_8x8[11]), s8[3]);
    auto tc = fields(row("h264-deblock-tc0.txt", 45));
    EXPECT_EQ(std::to_string(tables::deblock_tc0[45][2]), tc[3]);
    EXPECT_EQ(tables::chroma_qp[51], 39);
    EXPECT_EQ(tables::deblock_alpha[51], 255);
    EXPECT_EQ(tables::zigzag_8x8[4], 9);
}

TEST(H264SyntaxSps, BaselineDefaultsAndSize) {
    SpsFields f;
    // Profile 66 is outside the list for which rbsp() writes the chroma format, bit depths and
    // scaling flag. The parser has to infer them, so the next checks look for 4:2:0, 8 bits and
    // flat lists.
    f.profile = 66;
    auto sps = parse_sps(f.rbsp());
    ASSERT_TRUE(sps) << fail_text(sps);
    EXPECT_EQ(sps->chroma_format_idc, 1u);
    EXPECT_EQ(sps->bit_depth_luma, 8u);
    EXPECT_EQ(sps->scaling_raster, ScalingLists::flat());
    EXPECT_EQ(sps->pic_width_in_mbs, 45u);
    EXPECT_EQ(sps->pic_height_in_map_units, 36u);
    EXPECT_EQ(sps->log2_max_pic_order_cnt_lsb, 6u);
    EXPECT_TRUE(sps->check_supported());
    // level 31 at 45 x 36: 18000 / 1620 = 11, above max_num_ref_frames 4.
    EXPECT_EQ(sps->max_dpb_frames(), 11u);
}

TEST(H264SyntaxSps, ErrorTexts) {
    struct Case {
        std::function<void(SpsFields&)> change;
        const char* text;
    };
    // Most refused values lie one step past the limit, as with refs 17 or log2_frame_num 13, and
    // width 1023 is the matching accepted one. For the cropping case the picture is 45 * 16 = 720
    // samples wide and a 4:2:0 crop unit is 2 samples, so (200 + 160) * 2 = 720 leaves no column,
    // which is already an error.
    const std::vector<Case> cases = {
        {[](SpsFields& f) { f.id = 32; }, "invalid bitstream: seq_parameter_set_id 32 out of range"},
        {[](SpsFields& f) { f.chroma_format = 4; }, "invalid bitstream: chroma_format_idc out of range"},
        {[](SpsFields& f) { f.depth_chroma = 7; }, "invalid bitstream: bit depth out of range"},
        {[](SpsFields& f) { f.log2_frame_num = 13; }, "invalid bitstream: log2_max_frame_num out of range"},
        {[](SpsFields& f) { f.poc_type = 3; }, "invalid bitstream: pic_order_cnt_type out of range"},
        {[](SpsFields& f) { f.log2_poc_lsb = 13; }, "invalid bitstream: log2_max_pic_order_cnt_lsb out of range"},
        {[](SpsFields& f) { f.poc_type = 1, f.cycle = 256; },
         "invalid bitstream: num_ref_frames_in_pic_order_cnt_cycle out of range"},
        {[](SpsFields& f) { f.refs = 17; }, "invalid bitstream: max_num_ref_frames out of range"},
        {[](SpsFields& f) { f.width = 1024; }, "invalid bitstream: picture too large"},
        {[](SpsFields& f) { f.height = 1024; }, "invalid bitstream: picture too large"},
        {[](SpsFields& f) { f.crop = true, f.crop_lrtb[0] = 200, f.crop_lrtb[1] = 160; },
         "invalid bitstream: frame cropping exceeds picture size"},
        {[](SpsFields& f) {
             // The scale starts at 8. Delta 5 makes it 13, and -128 makes it 13 - 128 + 256 = 141,
             // which is not zero, so the parser goes on to a third delta. That order matters: -128
             // is the lowest legal delta and passes, and a scale of 0 would have ended the list
             // before -129 was read.
             f.scaling = [](BitWriter& w) { w.u(1, 1).se(5).se(-128).se(-129); };
         },
         "invalid bitstream: delta_scale out of range"},
        {[](SpsFields& f) {
             // The five zero bits turn off aspect ratio, overscan, video signal, chroma location
             // and timing. The next bit turns on the NAL HRD parameters, whose first value is
             // cpb_cnt_minus1; 31 is its highest legal value.
             f.vui = [](BitWriter& w) { w.u(0, 5).u(1, 1).ue(32); };
         },
         "invalid bitstream: cpb_cnt_minus1 out of range"},
        {[](SpsFields& f) { f.width = 1023; }, "ok"},
        {[](SpsFields& f) { f.crop = true, f.crop_lrtb[3] = 4; }, "ok"},
    };
    for (const auto& c : cases) {
        SpsFields f;
        c.change(f);
        EXPECT_EQ(fail_text(parse_sps(f.rbsp())), c.text);
    }
    // Two bytes cover the profile and constraint fields and end before the level. Running out of
    // data has its own prefix, "bitstream error", apart from the "invalid bitstream" used for bad
    // values.
    EXPECT_EQ(fail_text(parse_sps(std::vector<std::uint8_t>{100, 0})), "bitstream error: unexpected end of bitstream");
}

TEST(H264SyntaxSps, Unsupported) {
    struct Case {
        std::function<void(SpsFields&)> change;
        const char* text;
    };
    const std::vector<Case> cases = {
        {[](SpsFields& f) { f.frame_mbs_only = 0; }, "unsupported: interlaced (field / MBAFF) coding"},
        {[](SpsFields& f) { f.profile = 122, f.chroma_format = 2; },
         "unsupported: chroma_format_idc 2 (only 4:2:0 is implemented)"},
        {[](SpsFields& f) { f.profile = 244, f.chroma_format = 3, f.separate_plane = 1; },
         "unsupported: chroma_format_idc 3 (only 4:2:0 is implemented)"},
        {[](SpsFields& f) { f.depth_luma = 2; }, "unsupported: bit depth luma 10 chroma 8 (only 8-bit is implemented)"},
        {[](SpsFields& f) { f.bypass = 1; }, "unsupported: qpprime_y_zero_transform_bypass (lossless)"},
        // 512 x 512 macroblocks is exactly the limit; one more row is not.
        {[](SpsFields& f) { f.width = 511, f.height = 511; }, "ok"},
        {[](SpsFields& f) { f.width = 511, f.height = 512; },
         "unsupported: 8192x8208 is larger than Tovrin Audio decodes"},
    };
    // Parsing and the support check are separate steps. parse_sps has to accept these streams, as
    // they are legal H.264, and only check_supported turns them down, so a failure at the ASSERT
    // means the parser has become too strict.
    for (const auto& c : cases) {
        SpsFields f;
        c.change(f);
        auto sps = parse_sps(f.rbsp());
        ASSERT_TRUE(sps) << fail_text(sps);
        auto r = sps->check_supported();
        EXPECT_EQ(r ? std::string("ok") : r.error().message(), c.text);
    }
}

TEST(H264SyntaxSps, VuiEndsAndRestriction) {
    // Ends right after pic_struct_present_flag: no restriction.
    SpsFields f;
    f.refs = 1;
    // Pick a width and overscan field that end the VUI on a byte boundary.
    std::uint64_t bits = 1;
    // The code for width 0 to 7 takes 1, 3, 5 or 7 bits and the overscan choice adds one more, so
    // the 16 tries reach all remainders modulo 8. With the current defaults only the last one
    // fits: 56 fixed bits, 7 for width 7 and 9 for the VUI make 72. The loop leaves f at the
    // setting that fits, and fewer tries would fail the ASSERT below.
    for (int k = 0; bits % 8 != 0 && k < 16; ++k) {
        const bool overscan = k & 1;
        f.width = static_cast<std::uint32_t>(k / 2);
        f.vui = [overscan](BitWriter& w) {
            w.u(0, 1).u(overscan, 1);
            if (overscan) w.u(1, 1);
            w.u(0, 6);
        };
        f.rbsp(false, &bits);
    }
    ASSERT_EQ(bits % 8, 0u);
    // No trailing bits are written, so the data stops where bitstream_restriction_flag would be.
    // The parser must take the missing flag as 0 and still keep the VUI, with colour_primaries at
    // its inferred value 2.
    auto rbsp = f.rbsp(false);
    auto sps = parse_sps(rbsp);
    ASSERT_TRUE(sps) << fail_text(sps);
    ASSERT_TRUE(sps->vui);
    EXPECT_FALSE(sps->vui->bitstream_restriction);
    EXPECT_EQ(sps->vui->colour_primaries, 2);
    // Restriction with max_dec_frame_buffering 1 and 4 reference frames: 4.
    f.refs = 4;
    f.vui = [](BitWriter& w) {
        w.u(1, 1).u(255, 8).u(4, 16).u(3, 16);  // Extended_SAR 4:3
        w.u(0, 7).u(1, 1);                       // ... pic_struct, restriction flag
        w.u(1, 1).ue(2).ue(1).ue(16).ue(16).ue(0).ue(1);
    };
    sps = parse_sps(f.rbsp());
    ASSERT_TRUE(sps) << fail_text(sps);
    EXPECT_EQ(sps->vui->sar_width, 4);
    ASSERT_TRUE(sps->vui->bitstream_restriction);
    EXPECT_EQ(sps->max_dpb_frames(), 4u);
    // A restriction cut short is dropped and keeps the rest.
    f.vui = [](BitWriter& w) { w.u(1, 1).u(2, 8).u(0, 7).u(1, 1).u(1, 1).ue(2); };
    // The stream ends after the first number of the restriction, again with no trailing bits. The
    // parse must still succeed, losing only the part that was cut.
    rbsp = f.rbsp(false);
    sps = parse_sps(rbsp);
    ASSERT_TRUE(sps) << fail_text(sps);
    // aspect_ratio_idc 2 stands for 12:11, so this width comes from the parser's ratio table and
    // not from the stream.
    EXPECT_EQ(sps->vui->sar_width, 12);
    EXPECT_FALSE(sps->vui->bitstream_restriction);
}

TEST(H264SyntaxSps, ScalingListFallBack) {
    SpsFields f;
    // List 0 signals the default, list 1 repeats its last value after nextScale 0,
    // the rest are absent (rule A).
    f.scaling = [](BitWriter& w) {
        // A first delta of -8 brings the starting scale 8 to 0 at entry 0, which selects the
        // default list. In list 1 the scale becomes 8 + 2 = 10 and then 10 - 10 = 0, so 10 fills
        // the rest. The six zero flags complete the eight lists that 4:2:0 signals: six 4x4 and
        // two 8x8.
        w.u(1, 1).se(-8);
        w.u(1, 1).se(2).se(-10);
        w.u(0, 6);
    };
    auto sps = parse_sps(f.rbsp());
    ASSERT_TRUE(sps) << fail_text(sps);
    const auto& s = sps->scaling_scan;
    EXPECT_TRUE(std::equal(s.list4x4[0].begin(), s.list4x4[0].end(), tables::default_4x4_intra.begin()));
    EXPECT_EQ(s.list4x4[1][0], 10);
    EXPECT_EQ(s.list4x4[1][15], 10);
    EXPECT_EQ(s.list4x4[2], s.list4x4[1]);
    EXPECT_TRUE(std::equal(s.list4x4[3].begin(), s.list4x4[3].end(), tables::default_4x4_inter.begin()));
    EXPECT_TRUE(std::equal(s.list8x8[1].begin(), s.list8x8[1].end(), tables::default_8x8_inter.begin()));
    // Only 8x8 lists 0 and 1 are signalled for 4:2:0, yet the others are filled as well, the inter
    // ones from list 1.
    EXPECT_EQ(s.list8x8[5], s.list8x8[1]);
    // Raster order through the zig-zag scan: scan entry 2 is raster 4.
    EXPECT_EQ(sps->scaling_raster.list4x4[0][4], tables::default_4x4_intra[2]);
}

struct PpsFields {
    std::uint32_t id = 0, sps_id = 0, groups = 0, map_type = 0, change_rate_minus1 = 0, l0 = 0, l1 = 0, bipred = 0;
    std::int32_t chroma_offset = 0, init_qp_minus26 = 0;
    bool cabac = false, weighted = false, deblock_ctl = true, bottom_poc = false, redundant = false;
    bool extra = false, t8x8 = false;
    std::function<void(BitWriter&)> scaling;
    std::int32_t second_offset = 0;

    // Writes the PPS in syntax order. Of the slice group types, only 3 to 6 get extra data here.
    // The part under extra is optional in the syntax and has no flag of its own: the parser must
    // find out whether data remains before the trailing bits.
    std::vector<std::uint8_t> rbsp() const {
        BitWriter w;
        w.ue(id).ue(sps_id).u(cabac, 1).u(bottom_poc, 1).ue(groups);
        if (groups > 0) {
            w.ue(map_type);
            if (map_type >= 3 && map_type <= 5) w.u(0, 1).ue(change_rate_minus1);
            if (map_type == 6) {
                // This codes 9 + 1 = 10 map units. With groups = 3 there are four slice groups, so
                // an id takes 2 bits and the ten ids take 20. A group count that needs another id
                // width would not match these 20 bits.
                w.ue(9);
                w.u(0, 20);
            }
        }
        w.ue(l0).ue(l1).u(weighted, 1).u(bipred, 2).se(init_qp_minus26).se(0).se(chroma_offset);
        w.u(deblock_ctl, 1).u(0, 1).u(redundant, 1);
        if (extra) {
            w.u(t8x8, 1).u(scaling ? 1 : 0, 1);
            if (scaling) scaling(w);
            w.se(second_offset);
        }
        w.trailing();
        return w.bytes;
    }
};

// Parses f and stores the result in the slot named by its id; the other slots stay empty. The
// result is dereferenced without a test, so f must describe an SPS that parses.
SpsSlots one_sps(const SpsFields& f = {}) {
    SpsSlots slots;
    slots[f.id] = std::make_shared<const Sps>(*parse_sps(f.rbsp()));
    return slots;
}

std::string fail_text(const Result<Pps>& r) { return r ? std::string("ok") : r.error().message(); }

TEST(H264SyntaxPps, ErrorTexts) {
    struct Case {
        std::function<void(PpsFields&)> change;
        const char* text;
    };
    const std::vector<Case> cases = {
        {[](PpsFields& f) { f.id = 256; }, "invalid bitstream: pic_parameter_set_id out of range"},
        {[](PpsFields& f) { f.sps_id = 32; }, "invalid bitstream: seq_parameter_set_id out of range"},
        {[](PpsFields& f) { f.sps_id = 1, f.id = 7; }, "missing parameter set: SPS 1 for PPS 7"},
        {[](PpsFields& f) { f.groups = 8; }, "invalid bitstream: num_slice_groups out of range"},
        {[](PpsFields& f) { f.l1 = 32; }, "invalid bitstream: num_ref_idx_default_active out of range"},
        {[](PpsFields& f) { f.chroma_offset = -13; }, "invalid bitstream: chroma_qp_index_offset out of range"},
        {[](PpsFields& f) { f.extra = true, f.second_offset = 13; },
         "invalid bitstream: second_chroma_qp_index_offset out of range"},
        {[](PpsFields& f) { f.groups = 3, f.map_type = 6; }, "ok"},
        {[](PpsFields& f) { f.bipred = 3; }, "ok"},
    };
    // Only slot 0 is filled. That is why sps_id 1, though in range, gives "missing parameter set",
    // while 32 is refused as a number before it can serve as an index.
    const SpsSlots slots = one_sps();
    for (const auto& c : cases) {
        PpsFields f;
        c.change(f);
        EXPECT_EQ(fail_text(parse_pps(f.rbsp(), slots)), c.text);
    }
}

TEST(H264SyntaxPps, MoreDataAndScalingRules) {
    const SpsSlots plain = one_sps();
    PpsFields f;
    f.chroma_offset = 3;
    auto pps = parse_pps(f.rbsp(), plain);
    ASSERT_TRUE(pps) << fail_text(pps);
    EXPECT_FALSE(pps->transform_8x8_mode_flag);
    // Without the optional tail, the second chroma offset takes the value of the first.
    EXPECT_EQ(pps->second_chroma_qp_index_offset, 3);

    f.extra = true;
    f.t8x8 = true;
    f.second_offset = -2;
    // Eight zero flags stand for six 4x4 and two 8x8 lists. The two 8x8 flags exist only because
    // t8x8 is set; without it the parser would expect six flags and read the last two as part of
    // second_offset.
    f.scaling = [](BitWriter& w) { w.u(0, 8); };
    pps = parse_pps(f.rbsp(), plain);
    ASSERT_TRUE(pps) << fail_text(pps);
    EXPECT_TRUE(pps->transform_8x8_mode_flag);
    EXPECT_EQ(pps->second_chroma_qp_index_offset, -2);
    // Rule A: the defaults, not the flat lists.
    EXPECT_EQ(pps->scaling_raster.list4x4[0][0], tables::default_4x4_intra[0]);
    EXPECT_EQ(pps->scaling_raster.list8x8[1][63], tables::default_8x8_inter[63]);

    // Rule B: under an SPS with a matrix, the SPS's lists.
    SpsFields sf;
    sf.scaling = [](BitWriter& w) { w.u(1, 1).se(4).se(-12).u(0, 7); };  // list 0 is all 12
    const SpsSlots with_matrix = one_sps(sf);
    pps = parse_pps(f.rbsp(), with_matrix);
    ASSERT_TRUE(pps) << fail_text(pps);
    EXPECT_EQ(pps->scaling_raster.list4x4[0][5], 12);
    // The PPS signals no list, so list 0 falls back to the SPS list of 12s, and lists 1 and 2 each
    // copy the one before. List 3 begins the inter group and falls back to the SPS list 3, which
    // was itself absent and therefore holds the default.
    EXPECT_EQ(pps->scaling_raster.list4x4[2][5], 12);
    EXPECT_EQ(pps->scaling_raster.list4x4[3][0], tables::default_4x4_inter[0]);
}

// Slice headers against one SPS (frame_num 4 bits, POC lsb 6 bits) and PPS.
struct SliceFixture {
    ParameterSetContext ctx;
    explicit SliceFixture(PpsFields pf = {}, SpsFields sf = {}) {
        // The SPS slots must be filled first, because parse_pps looks up the SPS that the PPS
        // names. Both results are dereferenced unchecked, so pf and sf must be valid and pf.sps_id
        // must equal sf.id.
        ctx.sps = one_sps(sf);
        ctx.pps[pf.id] = std::make_shared<const Pps>(*parse_pps(pf.rbsp(), ctx.sps));
    }
};

// The writer does not look at the parameter sets, so the two must agree. It uses 4 bits for
// frame_num and 6 for the POC lsb. It also assumes a PPS with deblocking control on and with
// CABAC, bottom-field POC and redundant pictures off. Weights must be set exactly when the PPS
// makes the parser expect them.
struct SliceFields {
    std::uint32_t first_mb = 0, type = 0, pps = 0;
    std::uint32_t frame_num = 1, poc_lsb = 4;
    bool override_refs = false;
    std::uint32_t l0 = 0, l1 = 0;
    std::uint32_t mods = 0;  // entries written into list 0
    std::uint32_t mmcos = 0;
    std::int32_t qp_delta = 0;
    std::uint32_t deblock_idc = 0;
    std::int32_t alpha = 0, beta = 0;
    std::function<void(BitWriter&)> weights;
    std::uint8_t nal_ref_idc = 1, nal_type = 1;

    std::vector<std::uint8_t> rbsp(bool trailing = true, std::uint64_t* bits = nullptr) const {
        BitWriter w;
        w.ue(first_mb).ue(type).ue(pps).u(frame_num, 4);
        if (nal_type == 5) w.ue(0);
        w.u(poc_lsb, 6);
        // Types 5 to 9 mean the same kinds as 0 to 4, so the remainder decides which fields
        // follow: 0 is P, 1 is B and 2 is I.
        const std::uint32_t k = type % 5;
        if (k == 1) w.u(1, 1);
        if (k == 0 || k == 1 || k == 3) {
            w.u(override_refs, 1);
            if (override_refs) {
                w.ue(l0);
                if (k == 1) w.ue(l1);
            }
            w.u(mods > 0, 1);
            if (mods > 0) {
                for (std::uint32_t i = 0; i < mods; ++i) w.ue(0).ue(0);
                w.ue(3);
            }
            if (k == 1) w.u(0, 1);
        }
        if (weights) weights(w);
        if (nal_ref_idc) {
            // An IDR slice carries two flags here, while other reference slices carry the adaptive
            // flag and, if it is set, a list of operations closed by 0. The same nal_ref_idc and
            // nal_type must be passed to parse_slice_header, or it will look for different fields
            // than were written.
            if (nal_type == 5) w.u(0, 2);
            else {
                w.u(mmcos > 0, 1);
                if (mmcos > 0) {
                    for (std::uint32_t i = 0; i < mmcos; ++i) w.ue(1).ue(0);
                    w.ue(0);
                }
            }
        }
        w.se(qp_delta).ue(deblock_idc);
        if (deblock_idc != 1) w.se(alpha).se(beta);
        if (bits) *bits = w.bits;
        if (trailing) w.trailing();
        return w.bytes;
    }
};

std::string fail_text(const Result<SliceHeader>& r) { return r ? std::string("ok") : r.error().message(); }

TEST(H264SyntaxSlice, ErrorTexts) {
    struct Case {
        std::function<void(SliceFields&)> change;
        const char* text;
    };
    // The coded counts are one below the real ones, so l0 = 16 asks for 17 references where 16 is
    // the limit. Slice QP is 26 plus the delta: 26 + 26 = 52 and 26 - 27 = -1 are the first values
    // outside 0 to 51.
    const std::vector<Case> cases = {
        {[](SliceFields& f) { f.type = 10; }, "invalid bitstream: slice_type out of range"},
        {[](SliceFields& f) { f.pps = 256; }, "invalid bitstream: pic_parameter_set_id out of range"},
        {[](SliceFields& f) { f.pps = 3; }, "missing parameter set: PPS 3"},
        {[](SliceFields& f) { f.override_refs = true, f.l0 = 16; },
         "invalid bitstream: num_ref_idx_active out of range"},
        {[](SliceFields& f) { f.type = 1, f.override_refs = true, f.l1 = 16; },
         "invalid bitstream: num_ref_idx_active out of range"},
        {[](SliceFields& f) { f.mods = 66; }, "ok"},
        {[](SliceFields& f) { f.mods = 67; }, "invalid bitstream: too many ref_pic_list_modification entries"},
        {[](SliceFields& f) { f.mmcos = 66; }, "ok"},
        {[](SliceFields& f) { f.mmcos = 67; }, "invalid bitstream: too many MMCOs"},
        {[](SliceFields& f) { f.qp_delta = 26; }, "invalid bitstream: slice QP 52 out of range"},
        {[](SliceFields& f) { f.qp_delta = -27; }, "invalid bitstream: slice QP -1 out of range"},
        {[](SliceFields& f) { f.deblock_idc = 3; }, "invalid bitstream: disable_deblocking_filter_idc out of range"},
        {[](SliceFields& f) { f.alpha = -6, f.beta = 6; }, "ok"},
        {[](SliceFields& f) { f.beta = 7; }, "invalid bitstream: deblocking offsets out of range"},
        {[](SliceFields& f) { f.nal_type = 20; }, "invalid bitstream: MVC slices are not supported"},
    };
    for (const auto& c : cases) {
        SliceFixture fx;
        SliceFields f;
        c.change(f);
        EXPECT_EQ(fail_text(parse_slice_header(f.rbsp(), f.nal_ref_idc, f.nal_type, fx.ctx)), c.text);
    }
    // A PPS naming an empty SPS slot.
    SliceFixture fx;
    // parse_pps refuses a PPS whose SPS is missing, so this state has to be made by hand. The
    // stored object is const, hence the edited copy that replaces it.
    auto pps = std::make_shared<Pps>(*fx.ctx.pps[0]);
    pps->seq_parameter_set_id = 5;
    fx.ctx.pps[0] = pps;
    EXPECT_EQ(fail_text(parse_slice_header(SliceFields{}.rbsp(), 1, 1, fx.ctx)), "missing parameter set: SPS 5");
}

TEST(H264SyntaxSlice, HugeInitialQpSaturatesAndFailsTheSliceQp) {
    PpsFields pf;
    pf.init_qp_minus26 = INT32_MAX;
    SliceFixture fx(pf);
    // Adding 26 to INT32_MAX would overflow a 32-bit integer, so the sum is held at INT32_MAX. The
    // PPS itself is accepted. The slice then computes 2147483647 - 100 = 2147483547 and refuses
    // that.
    EXPECT_EQ(fx.ctx.pps[0]->pic_init_qp, INT32_MAX);
    SliceFields f;
    f.qp_delta = -100;
    EXPECT_EQ(fail_text(parse_slice_header(f.rbsp(), 1, 1, fx.ctx)),
              "invalid bitstream: slice QP 2147483547 out of range");
}

TEST(H264SyntaxSlice, PSliceIgnoresListOneDefault) {
    PpsFields pf;
    pf.l1 = 19;  // list-1 default 20
    SliceFixture fx(pf);
    SliceFields f;
    auto h = parse_slice_header(f.rbsp(), 1, 1, fx.ctx);
    ASSERT_TRUE(h) << fail_text(h);
    // A default of 20 is over the limit of 16, but a P slice has no list 1, so the default must
    // not be checked and the count is 0. A B slice that does not override it does use it.
    EXPECT_EQ(h->num_ref_idx_l0_active, 1u);
    EXPECT_EQ(h->num_ref_idx_l1_active, 0u);
    // A B slice with the same default is refused.
    f.type = 1;
    EXPECT_EQ(fail_text(parse_slice_header(f.rbsp(), 1, 1, fx.ctx)),
              "invalid bitstream: num_ref_idx_active out of range");
}

TEST(H264SyntaxSlice, KindsCountsWeightsAndLength) {
    SliceFixture fx;
    SliceFields f;
    f.type = 7;
    auto h = parse_slice_header(f.rbsp(), 1, 1, fx.ctx);
    ASSERT_TRUE(h) << fail_text(h);
    EXPECT_EQ(h->kind, SliceType::I);
    // kind is the reduced type (7 becomes I), while slice_type keeps the coded number. Parsing
    // also records the parameter sets in use in ctx.active, here the same PPS object as in the
    // slot.
    EXPECT_EQ(h->slice_type, 7u);
    EXPECT_EQ(h->num_ref_idx_l0_active, 0u);
    EXPECT_EQ(fx.ctx.active.first, fx.ctx.pps[0]);

    // A non-reference slice reads no marking.
    f.nal_ref_idc = 0;
    h = parse_slice_header(f.rbsp(), 0, 1, fx.ctx);
    ASSERT_TRUE(h) << fail_text(h);
    EXPECT_FALSE(h->adaptive_ref_pic_marking_mode_flag);

    // Weighted P slice with three references.
    PpsFields pf;
    pf.weighted = true;
    SliceFixture wx(pf);
    SliceFields p;
    p.override_refs = true;
    p.l0 = 2;
    p.weights = [](BitWriter& bw) {
        // Denominators 5 and 3 give default weights of 1 << 5 = 32 for luma and 1 << 3 = 8 for
        // chroma, used where a reference's flag is 0. Reference 0 sends only luma, reference 1
        // only chroma, as a weight and offset for Cb and then Cr, and reference 2 sends neither.
        bw.ue(5).ue(3);
        bw.u(1, 1).se(40).se(-3).u(0, 1);
        bw.u(0, 1).u(1, 1).se(7).se(1).se(9).se(-1);
        bw.u(0, 1).u(0, 1);
    };
    h = parse_slice_header(p.rbsp(), 1, 1, wx.ctx);
    ASSERT_TRUE(h) << fail_text(h);
    ASSERT_TRUE(h->pred_weight_table);
    const auto& t = *h->pred_weight_table;
    ASSERT_EQ(t.l0.size(), 3u);
    EXPECT_EQ(t.l0[0].luma_weight, 40);
    EXPECT_EQ(t.l0[0].chroma_weight[0], 8);
    EXPECT_EQ(t.l0[1].luma_weight, 32);
    EXPECT_EQ(t.l0[1].chroma_weight[1], 9);
    EXPECT_EQ(t.l0[2].luma_offset, 0);
    // The weight 1 is legal; the offset 128 is one above the highest legal value, and both share
    // one error text.
    p.weights = [](BitWriter& bw) { bw.ue(5).ue(3).u(1, 1).se(1).se(128); };
    EXPECT_EQ(fail_text(parse_slice_header(p.rbsp(), 1, 1, wx.ctx)), "invalid bitstream: luma weight out of range");
}

TEST(H264SyntaxSlice, HeaderLengthAtEnd) {
    SliceFixture fx;
    SliceFields f;
    f.type = 2;
    f.deblock_idc = 1;
    // Every header of a whole number of bytes ends at the RBSP's last bit.
    int whole = 0;
    // First_mb varies the length in steps of two bits and nal_ref_idc adds one, so some headers
    // fill whole bytes. For first_mb 3 to 6 in a reference slice the length is 5 + 3 + 1 + 4 + 6 +
    // 1 + 1 + 3 = 24. With no trailing bits, a parser that looked past the header would run out of
    // data.
    for (int k = 0; k < 32; ++k) {
        f.first_mb = static_cast<std::uint32_t>(k / 2);
        f.nal_ref_idc = static_cast<std::uint8_t>(k & 1);
        std::uint64_t bits = 0;
        auto bytes = f.rbsp(false, &bits);
        auto h = parse_slice_header(bytes, f.nal_ref_idc, 1, fx.ctx);
        ASSERT_TRUE(h) << fail_text(h);
        EXPECT_EQ(h->header_bits, bits);
        if (bits % 8 == 0) {
            ++whole;
            EXPECT_EQ(h->header_bits, bytes.size() * 8);
        }
    }
    // Without a header of whole bytes, the check inside the loop would never run and the test
    // would prove nothing.
    EXPECT_GT(whole, 0);
}

TEST(H264SyntaxSlice, SliceGroupChangeCycleLength) {
    // 12 x 149 = 1788 map units at a change rate of 7: 1788 / 7 + 1 is about
    // 256.4, so the cycle takes 9 bits (a truncating division would give 8).
    SpsFields sf;
    sf.width = 11;
    sf.height = 148;
    PpsFields pf;
    pf.groups = 1;
    pf.map_type = 4;
    pf.change_rate_minus1 = 6;
    SliceFixture fx(pf, sf);
    SliceFields f;
    std::uint64_t bits = 0;
    BitWriter w;
    // Taking over both the bytes and the bit count lets the writer go on right after the last
    // header bit, not at the next byte. Nine one-bits make a wrong width visible, as an 8-bit read
    // would give 0xFF.
    w.bytes = f.rbsp(false, &bits);
    w.bits = bits;
    w.u(0x1FF, 9).trailing();
    auto h = parse_slice_header(w.bytes, 1, 1, fx.ctx);
    ASSERT_TRUE(h) << fail_text(h);
    EXPECT_EQ(h->slice_group_change_cycle, 0x1FFu);
    EXPECT_EQ(h->header_bits, bits + 9);
}

TEST(H264SyntaxPoc, Types) {
    Sps sps;
    sps.log2_max_pic_order_cnt_lsb = 4;
    sps.log2_max_frame_num = 4;
    SliceHeader h;
    h.nal_ref_idc = 1;
    struct Case {
        std::int32_t prev_lsb;
        std::uint32_t lsb;
        std::int32_t msb;
    };
    // With 4 lsb bits the range is 16 and half of it is 8. From 14 to 2 the lsb drops by 12, so it
    // wrapped and the msb rises to 116; from 2 to 14 it rises by 12, so the msb falls to 84. From
    // 2 to 10 the step is exactly 8, which does not count as a wrap.
    for (const Case& c : {Case{14, 2, 116}, Case{2, 14, 84}, Case{2, 10, 100}}) {
        h.pic_order_cnt_lsb = c.lsb;
        const PicOrderCnt r = compute_pic_order_cnt({100, c.prev_lsb, 0, 0}, h, sps);
        EXPECT_EQ(r.pic_order_cnt_msb, c.msb);
        EXPECT_EQ(r.top_field_order_cnt, c.msb + static_cast<std::int32_t>(c.lsb));
    }
    h.idr = true;
    h.pic_order_cnt_lsb = 0;
    // An IDR picture ignores the previous state, so the 100 and 7 have no effect.
    EXPECT_EQ(compute_pic_order_cnt({100, 7, 0, 0}, h, sps), PicOrderCnt{});

    sps.pic_order_cnt_type = 2;
    h.idr = false;
    h.frame_num = 3;
    // Type 2 gives twice the frame number for a reference picture, 2 * 3 = 6, and one less for a
    // non-reference picture. The last initializer value is the previous frame_num.
    EXPECT_EQ(compute_pic_order_cnt({0, 0, 0, 2}, h, sps).top_field_order_cnt, 6);
    h.nal_ref_idc = 0;
    EXPECT_EQ(compute_pic_order_cnt({0, 0, 0, 2}, h, sps).top_field_order_cnt, 5);
    h.nal_ref_idc = 1;
    h.frame_num = 1;
    // frame_num fell from 15 to 1, so it wrapped and the offset grows by 16: 2 * (16 + 1) = 34.
    const PicOrderCnt wrapped = compute_pic_order_cnt({0, 0, 0, 15}, h, sps);
    EXPECT_EQ(wrapped.frame_num_offset, 16);
    EXPECT_EQ(wrapped.top_field_order_cnt, 34);

    sps.pic_order_cnt_type = 1;
    sps.offset_for_non_ref_pic = -5;
    h.nal_ref_idc = 0;
    h.delta_pic_order_cnt[0] = 2;
    // With no offsets in the cycle the expected count is 0, which leaves -5 for a non-reference
    // picture plus the slice delta 2.
    EXPECT_EQ(compute_pic_order_cnt({}, h, sps).top_field_order_cnt, -3);
    sps.offset_for_ref_frame = {2, 4};
    sps.offset_for_top_to_bottom_field = 1;
    h.nal_ref_idc = 1;
    h.frame_num = 3;  // absFrameNum 3: one cycle (6) + offset[0] (2)
    const PicOrderCnt t1 = compute_pic_order_cnt({}, h, sps);
    // The slice delta of 2 set above still applies, so 6 + 2 + 2 = 10, and the bottom field adds
    // 1. The -5 is left out because this is a reference picture.
    EXPECT_EQ(t1.top_field_order_cnt, 10);
    EXPECT_EQ(t1.bottom_field_order_cnt, 11);
}

}  // namespace
}  // namespace wavelark::video::h264
