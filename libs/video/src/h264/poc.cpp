/*
 * Works out a picture's top and bottom order counts from its slice header, the sequence parameters
 * and state carried over from earlier pictures. compute_pic_order_cnt only reads that state;
 * advance_pic_order_state then rewrites it from the same header and the computed result, so it has
 * to run after the computation and before the next picture's. Type 0 depends on the carried msb
 * and lsb, the other types on the carried frame_num and its offset.
 */
#include <wavelark/video/h264/poc.hpp>

#include <algorithm>

namespace wavelark::video::h264 {

namespace {

// 32-bit two's complement arithmetic without signed overflow.
std::int32_t wrap(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }
std::int32_t add(std::int32_t a, std::int32_t b) { return wrap(std::int64_t{a} + b); }

std::int32_t frame_num_offset(const PrevPicOrderState& prev, const SliceHeader& h, const Sps& sps) {
    if (h.idr) return 0;
    std::int32_t off = prev.prev_frame_num_offset;
    // frame_num has wrapped when it falls: with log2_max_frame_num 4, going from 15 to 0 adds 16
    // to the offset.
    if (prev.prev_frame_num > h.frame_num) off = add(off, wrap(std::int64_t{1} << sps.log2_max_frame_num));
    return off;
}

}  // namespace

PicOrderCnt compute_pic_order_cnt(const PrevPicOrderState& prev, const SliceHeader& h, const Sps& sps) {
    PicOrderCnt r;
    if (sps.pic_order_cnt_type == 0) {
        const std::int64_t prev_msb = h.idr ? 0 : prev.prev_pic_order_cnt_msb;
        const std::int64_t prev_lsb = h.idr ? 0 : prev.prev_pic_order_cnt_lsb;
        const std::int64_t max_lsb = std::int64_t{1} << sps.log2_max_pic_order_cnt_lsb;
        const std::int64_t lsb = h.pic_order_cnt_lsb;
        std::int64_t msb = prev_msb;
        // The lsb is taken to have wrapped when it jumps by half its range. With max_lsb 16, 14
        // followed by 2 drops by 12, so msb rises by 16 and the count is 18.
        if (lsb < prev_lsb && prev_lsb - lsb >= max_lsb / 2) msb = prev_msb + max_lsb;
        else if (lsb > prev_lsb && lsb - prev_lsb > max_lsb / 2) msb = prev_msb - max_lsb;
        r.pic_order_cnt_msb = wrap(msb);
        r.top_field_order_cnt = wrap(std::int64_t{r.pic_order_cnt_msb} + lsb);
        r.bottom_field_order_cnt = add(r.top_field_order_cnt, h.delta_pic_order_cnt_bottom);
        return r;
    }
    r.frame_num_offset = frame_num_offset(prev, h, sps);
    if (sps.pic_order_cnt_type == 1) {
        const auto& cycle = sps.offset_for_ref_frame;
        // An empty cycle forces 0, which also keeps the division by n below from being reached
        // with n = 0.
        std::int32_t abs_frame_num = cycle.empty() ? 0 : wrap(std::int64_t{r.frame_num_offset} + h.frame_num);
        if (h.nal_ref_idc == 0 && abs_frame_num > 0) abs_frame_num -= 1;
        std::int32_t expected_delta = 0;
        for (std::int32_t o : cycle) expected_delta = add(expected_delta, o);
        std::int32_t expected = 0;
        // Whole cycles plus the part of the current one: for cycle {2, 4} and abs_frame_num 3, one
        // full cycle gives 6 and in_cycle 0 adds 2, making 8.
        if (abs_frame_num > 0) {
            const auto n = static_cast<std::int32_t>(cycle.size());
            const std::int32_t cycle_cnt = (abs_frame_num - 1) / n;
            const std::int32_t in_cycle = (abs_frame_num - 1) % n;
            expected = wrap(std::int64_t{cycle_cnt} * expected_delta);
            for (std::int32_t i = 0; i <= in_cycle; ++i) expected = add(expected, cycle[i]);
        }
        if (h.nal_ref_idc == 0) expected = add(expected, sps.offset_for_non_ref_pic);
        r.top_field_order_cnt = add(expected, h.delta_pic_order_cnt[0]);
        r.bottom_field_order_cnt =
            add(add(r.top_field_order_cnt, sps.offset_for_top_to_bottom_field), h.delta_pic_order_cnt[1]);
        return r;
    }
    if (h.idr) return PicOrderCnt{};
    std::int32_t temp = wrap(2 * (std::int64_t{r.frame_num_offset} + h.frame_num));
    if (h.nal_ref_idc == 0) temp = add(temp, -1);
    r.top_field_order_cnt = r.bottom_field_order_cnt = temp;
    return r;
}

bool has_mmco5(const SliceHeader& h) {
    return std::any_of(h.mmcos.begin(), h.mmcos.end(), [](const Mmco& m) { return m.operation == 5; });
}

std::int32_t frame_order_cnt(const PicOrderCnt& poc, const SliceHeader& h) {
    return has_mmco5(h) ? 0 : std::min(poc.top_field_order_cnt, poc.bottom_field_order_cnt);
}

void advance_pic_order_state(PrevPicOrderState& prev, const SliceHeader& h, const PicOrderCnt& poc) {
    const bool reference = h.nal_ref_idc != 0;
    if (has_mmco5(h)) {
        if (reference) {
            prev.prev_pic_order_cnt_msb = 0;
            // After mmco5 the counts restart relative to the smaller field: top 20 and bottom 18
            // leave an lsb of 2.
            prev.prev_pic_order_cnt_lsb = poc.top_field_order_cnt - std::min(poc.top_field_order_cnt, poc.bottom_field_order_cnt);
        }
        prev.prev_frame_num_offset = 0;
        prev.prev_frame_num = 0;
        return;
    }
    // Non-reference pictures leave msb and lsb alone, yet still move the frame_num state below.
    if (reference) {
        prev.prev_pic_order_cnt_msb = poc.pic_order_cnt_msb;
        prev.prev_pic_order_cnt_lsb = static_cast<std::int32_t>(h.pic_order_cnt_lsb);
    }
    prev.prev_frame_num_offset = poc.frame_num_offset;
    prev.prev_frame_num = h.frame_num;
}

}  // namespace wavelark::video::h264
