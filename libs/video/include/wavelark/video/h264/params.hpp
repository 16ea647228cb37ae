#pragma once
// H.264 sequence and picture parameter sets with their VUI, and the scaling
// lists in the two orders the decoder uses. Records are immutable once built
// and shared by reference count.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <wavelark/video/bitstream.hpp>
#include <wavelark/video/errors.hpp>

namespace wavelark::video::h264 {

template <class T>
using Result = std::expected<T, H264Error>;

// Lists 0..5 are 4x4 (Y, Cb, Cr intra, then inter); 6..11 are 8x8 (Y intra,
// Y inter, Cb intra, Cb inter, Cr intra, Cr inter).
struct ScalingLists {
    std::array<std::array<std::uint8_t, 16>, 6> list4x4{};
    std::array<std::array<std::uint8_t, 64>, 6> list8x8{};

    static ScalingLists flat();
    friend bool operator==(const ScalingLists&, const ScalingLists&) = default;
};

struct HrdParameters {
    std::vector<std::uint32_t> bit_rate_value_minus1;
    std::vector<std::uint32_t> cpb_size_value_minus1;
    std::vector<bool> cbr_flag;
    std::uint32_t cpb_cnt = 1;
    std::uint8_t bit_rate_scale = 0;
    std::uint8_t cpb_size_scale = 0;
    std::uint8_t initial_cpb_removal_delay_length = 0;
    std::uint8_t cpb_removal_delay_length = 0;
    std::uint8_t dpb_output_delay_length = 0;
    std::uint8_t time_offset_length = 0;
};

struct BitstreamRestriction {
    bool motion_vectors_over_pic_boundaries_flag = false;
    std::uint32_t max_bytes_per_pic_denom = 0;
    std::uint32_t max_bits_per_mb_denom = 0;
    std::uint32_t log2_max_mv_length_horizontal = 0;
    std::uint32_t log2_max_mv_length_vertical = 0;
    std::uint32_t max_num_reorder_frames = 0;
    std::uint32_t max_dec_frame_buffering = 0;
};

struct VuiTiming {
    std::uint32_t num_units_in_tick = 0;
    std::uint32_t time_scale = 0;
    bool fixed_frame_rate_flag = false;
};

struct Vui {
    std::uint8_t aspect_ratio_idc = 0;
    std::uint16_t sar_width = 0;
    std::uint16_t sar_height = 0;
    std::optional<bool> overscan_appropriate_flag;
    std::uint8_t video_format = 5;
    bool video_full_range_flag = false;
    std::uint8_t colour_primaries = 2;
    std::uint8_t transfer_characteristics = 2;
    std::uint8_t matrix_coefficients = 2;
    // chroma_sample_loc_type_top_field and _bottom_field
    std::optional<std::array<std::uint32_t, 2>> chroma_sample_loc;
    std::optional<VuiTiming> timing;
    std::optional<HrdParameters> nal_hrd;
    std::optional<HrdParameters> vcl_hrd;
    bool low_delay_hrd_flag = false;
    bool pic_struct_present_flag = false;
    std::optional<BitstreamRestriction> bitstream_restriction;
};

struct FrameCropping {
    std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
};

// The movie front's limit on decoded picture size, in luma samples.
inline constexpr std::uint64_t max_luma_samples = 67'108'864;

struct Sps {
    std::uint8_t profile_idc = 0;
    std::uint8_t constraint_flags = 0;
    std::uint8_t level_idc = 0;
    std::uint32_t seq_parameter_set_id = 0;
    std::uint32_t chroma_format_idc = 1;
    bool separate_colour_plane_flag = false;
    std::uint32_t bit_depth_luma = 8;
    std::uint32_t bit_depth_chroma = 8;
    bool qpprime_y_zero_transform_bypass_flag = false;
    bool seq_scaling_matrix_present_flag = false;
    ScalingLists scaling_scan = ScalingLists::flat();
    ScalingLists scaling_raster = ScalingLists::flat();
    std::uint32_t log2_max_frame_num = 4;
    std::uint32_t pic_order_cnt_type = 0;
    std::uint32_t log2_max_pic_order_cnt_lsb = 0;
    bool delta_pic_order_always_zero_flag = false;
    std::int32_t offset_for_non_ref_pic = 0;
    std::int32_t offset_for_top_to_bottom_field = 0;
    std::vector<std::int32_t> offset_for_ref_frame;
    std::uint32_t max_num_ref_frames = 0;
    bool gaps_in_frame_num_value_allowed_flag = false;
    std::uint32_t pic_width_in_mbs = 1;
    std::uint32_t pic_height_in_map_units = 1;
    bool frame_mbs_only_flag = true;
    bool mb_adaptive_frame_field_flag = false;
    bool direct_8x8_inference_flag = false;
    std::optional<FrameCropping> frame_cropping;
    std::optional<Vui> vui;

    std::uint32_t chroma_array_type() const {
        return separate_colour_plane_flag ? 0 : chroma_format_idc;
    }
    // Refuses what the decoder does not implement, and pictures above the
    // movie front's size limit.
    std::expected<void, H264Error> check_supported() const;
    std::uint32_t max_dpb_frames() const;
    // How many decoded pictures may wait for later ones to be output before
    // them (0: pictures are output in decoding order).
    std::uint32_t max_reorder_frames() const;
};

struct Pps {
    ScalingLists scaling_raster = ScalingLists::flat();
    std::uint32_t pic_parameter_set_id = 0;
    std::uint32_t seq_parameter_set_id = 0;
    std::uint32_t num_slice_groups = 1;
    std::uint32_t slice_group_map_type = 0;
    std::uint32_t slice_group_change_rate = 1;
    std::uint32_t num_ref_idx_l0_default_active = 1;
    std::uint32_t num_ref_idx_l1_default_active = 1;
    std::uint32_t weighted_bipred_idc = 0;
    std::int32_t pic_init_qp = 26;
    std::int32_t pic_init_qs = 26;
    std::int32_t chroma_qp_index_offset = 0;
    std::int32_t second_chroma_qp_index_offset = 0;
    bool entropy_coding_mode_flag = false;
    bool bottom_field_pic_order_in_frame_present_flag = false;
    bool weighted_pred_flag = false;
    bool deblocking_filter_control_present_flag = false;
    bool constrained_intra_pred_flag = false;
    bool redundant_pic_cnt_present_flag = false;
    bool transform_8x8_mode_flag = false;
    bool pic_scaling_matrix_present_flag = false;
};

using SpsSlots = std::array<std::shared_ptr<const Sps>, 32>;
using PpsSlots = std::array<std::shared_ptr<const Pps>, 256>;

Result<Sps> parse_sps(std::span<const std::uint8_t> rbsp);
Result<Pps> parse_pps(std::span<const std::uint8_t> rbsp, const SpsSlots& sps);
Result<ScalingLists> read_scaling_lists(BitReader& br, std::uint32_t count, const ScalingLists* base);
ScalingLists scaling_lists_to_raster(const ScalingLists& scan);
Result<Vui> parse_vui(BitReader& br);
Result<HrdParameters> parse_hrd(BitReader& br);
Result<BitstreamRestriction> parse_bitstream_restriction(BitReader& br);
// more_rbsp_data of the standard: is the position before the stop bit?
bool more_rbsp_data(const BitReader& br);

}  // namespace wavelark::video::h264
