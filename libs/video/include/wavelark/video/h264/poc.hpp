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

}  // namespace wavelark::video::h264
