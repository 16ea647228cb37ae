#pragma once
// The in-loop deblocking filter of one macroblock: its left, top and
// internal edges in Y, Cb and Cr, in place.

#include <array>
#include <cstdint>
#include <expected>
#include <utility>

#include <wavelark/video/h264/picture_state.hpp>

namespace wavelark::video::h264 {

// A reference identity is -1 for an unused list and -2 for an index beyond
// the slice's list.
struct MotionEntry {
    std::int32_t ref_id_l0 = -1;
    std::int32_t ref_id_l1 = -1;
    Mv mv_l0, mv_l1;
    std::uint8_t mv_count = 0;
};

std::array<std::pair<std::int32_t, std::int32_t>, 4> partition_ref_pictures(const MacroblockInfo& mb,
                                                                           const SliceEntry& slice);
bool motion_differs(const MotionEntry& p, const MotionEntry& q);

enum class DeblockFault { MacroblockAddress, SliceNumber, Width };

// Fails only on a broken caller contract (address, slice number or width).
std::expected<void, DeblockFault> deblock_macroblock(PictureDecodeState& pic, std::uint64_t mb_addr,
                                                     std::uint64_t width_in_mbs);

}  // namespace wavelark::video::h264
