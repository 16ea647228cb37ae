#pragma once
// Picture order count of a frame (types 0 to 2) from its first slice header.

#include <cstdint>

#include <wavelark/video/h264/slice.hpp>

namespace wavelark::video::h264 {

struct PrevPicOrderState {
    std::int32_t prev_pic_order_cnt_msb = 0;
    std::int32_t prev_pic_order_cnt_lsb = 0;
    std::int32_t prev_frame_num_offset = 0;
    std::uint32_t prev_frame_num = 0;
};

struct PicOrderCnt {
    std::int32_t top_field_order_cnt = 0;
    std::int32_t bottom_field_order_cnt = 0;
    std::int32_t pic_order_cnt_msb = 0;
    std::int32_t frame_num_offset = 0;
    friend bool operator==(const PicOrderCnt&, const PicOrderCnt&) = default;
};

PicOrderCnt compute_pic_order_cnt(const PrevPicOrderState& prev, const SliceHeader& h, const Sps& sps);

// Whether the picture's reference marking holds operation 5, which empties
// the buffer and starts its order counts again from 0.
bool has_mmco5(const SliceHeader& h);
// The order count the picture is output by: of its first field, 0 after operation 5.
std::int32_t frame_order_cnt(const PicOrderCnt& poc, const SliceHeader& h);
// The state the next picture's order count is reckoned from, once the
// picture of first slice `h` and order count `poc` is decoded.
void advance_pic_order_state(PrevPicOrderState& prev, const SliceHeader& h, const PicOrderCnt& poc);

}  // namespace wavelark::video::h264
