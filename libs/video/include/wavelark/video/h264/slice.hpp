/*
 * Turns the RBSP of a slice NAL unit into a SliceHeader that carries its own references to the
 * parameter sets it was read with. The slots of a ParameterSetContext must hold those sets before
 * a slice that names them is parsed, because the fields present in a header depend on them. Lists,
 * marking operations and weights are kept as coded syntax, for later stages to apply.
 */
#pragma once
// The H.264 slice header, read against the shared parameter sets.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <wavelark/video/h264/params.hpp>

namespace wavelark::video::h264 {

// The standard codes these types as 0 to 4 and repeats them as 5 to 9, so a coded 7 is I (7 - 5 =
// 2).
enum class SliceType : std::uint8_t { P = 0, B = 1, I = 2, SP = 3, SI = 4 };

// The idc decides how value is read: for 0 and 1 a picture number difference minus 1, for 2 a
// long-term picture number.
struct RefPicListModification {
    std::uint32_t modification_of_pic_nums_idc = 0;
    std::uint32_t value = 0;
    friend bool operator==(const RefPicListModification&, const RefPicListModification&) = default;
};

struct Mmco {
    std::uint32_t operation = 0;
    std::uint32_t difference_of_pic_nums_minus1 = 0;
    std::uint32_t long_term_pic_num = 0;
    std::uint32_t long_term_frame_idx = 0;
    std::uint32_t max_long_term_frame_idx_plus1 = 0;
    friend bool operator==(const Mmco&, const Mmco&) = default;
};

struct PredWeight {
    std::int32_t luma_weight = 0;
    std::int32_t luma_offset = 0;
    std::array<std::int32_t, 2> chroma_weight{};
    std::array<std::int32_t, 2> chroma_offset{};
    bool luma_weight_flag = false;
    bool chroma_weight_flag = false;
};

struct PredWeightTable {
    std::vector<PredWeight> l0;
    std::vector<PredWeight> l1;
    // Weights are fixed point with this many fraction bits: with 5, a weight of 32 scales by one.
    std::uint32_t luma_log2_weight_denom = 0;
    std::uint32_t chroma_log2_weight_denom = 0;
};

inline constexpr std::size_t max_list_entries = 66;

struct SliceHeader {
    std::vector<RefPicListModification> ref_pic_list_modification_l0;
    std::vector<RefPicListModification> ref_pic_list_modification_l1;
    std::vector<Mmco> mmcos;
    std::optional<PredWeightTable> pred_weight_table;
    std::array<std::int32_t, 2> delta_pic_order_cnt{};
    std::uint32_t num_ref_idx_l0_active = 0;
    std::uint32_t num_ref_idx_l1_active = 0;
    std::uint64_t header_bits = 0;
    std::uint32_t first_mb_in_slice = 0;
    std::uint32_t slice_type = 0;
    std::uint32_t pic_parameter_set_id = 0;
    std::uint32_t colour_plane_id = 0;
    std::uint32_t frame_num = 0;
    std::uint32_t idr_pic_id = 0;
    std::uint32_t pic_order_cnt_lsb = 0;
    std::uint32_t redundant_pic_cnt = 0;
    std::int32_t delta_pic_order_cnt_bottom = 0;
    std::uint32_t cabac_init_idc = 0;
    std::int32_t slice_qp_delta = 0;
    std::int32_t slice_qs_delta = 0;
    std::uint32_t disable_deblocking_filter_idc = 0;
    // Held at half scale, as coded: 3 here means a filter offset of 6.
    std::int32_t slice_alpha_c0_offset_div2 = 0;
    std::int32_t slice_beta_offset_div2 = 0;
    std::uint32_t slice_group_change_cycle = 0;
    bool idr = false;
    bool field_pic_flag = false;
    bool bottom_field_flag = false;
    bool direct_spatial_mv_pred_flag = false;
    bool no_output_of_prior_pics_flag = false;
    bool long_term_reference_flag = false;
    bool adaptive_ref_pic_marking_mode_flag = false;
    bool sp_for_switch_flag = false;
    SliceType kind = SliceType::P;
    std::uint8_t nal_ref_idc = 0;
    std::uint8_t nal_unit_type = 0;
    // Shared ownership keeps both sets alive for this header even after their slots in the context
    // are replaced.
    std::shared_ptr<const Pps> pps;
    std::shared_ptr<const Sps> sps;

    // Needs pps set, which a default-constructed header lacks. The sum is not clamped: 26 with a
    // delta of -4 gives 22.
    std::int32_t slice_qp() const { return pps->pic_init_qp + slice_qp_delta; }
};

struct ParameterSetContext {
    PpsSlots pps;
    SpsSlots sps;
    // The pair the last slice header found, kept even when the header fails.
    std::pair<std::shared_ptr<const Pps>, std::shared_ptr<const Sps>> active;
};

// The context is taken by non-const reference because parsing records the pair it found in active.
Result<SliceHeader> parse_slice_header(std::span<const std::uint8_t> rbsp, std::uint8_t nal_ref_idc,
                                       std::uint8_t nal_unit_type, ParameterSetContext& ctx);
// The same into a header kept between slices, its lists' room reused; a
// slice without a weight table leaves that room in `room`, the next takes it.
Result<void> parse_slice_header_into(std::span<const std::uint8_t> rbsp, std::uint8_t nal_ref_idc,
                                     std::uint8_t nal_unit_type, ParameterSetContext& ctx, SliceHeader& h,
                                     PredWeightTable* room);

}  // namespace wavelark::video::h264
