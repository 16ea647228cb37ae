// The motion a reference frame keeps for later pictures, also where a
// damaged stream decodes a macroblock twice or never.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "wavelark/video/h264/frame.hpp"
#include "wavelark/video/h264/slicedec.hpp"

namespace wavelark::video::h264 {
namespace {

struct RowsFixture {
    PictureDecodeState pic;
    std::shared_ptr<FrameBuffer> frame = std::make_shared<FrameBuffer>(3, 2, 9, 0);
    std::vector<RefPicEntry> list0{{std::make_shared<FrameBuffer>(3, 2, 4, 0), false},
                                   {std::make_shared<FrameBuffer>(3, 2, 6, 0), false}};
    std::vector<RefPicEntry> list1;
    SliceHeader header;
    Pps pps;
    Sps sps;
    DequantTables dq;
    SliceContext ctx;

    RowsFixture() {
        header.kind = SliceType::P;
        prepare_picture_state(pic, frame);
        pic.skip_deblocking = true;
        ctx = create_slice_context(header, pps, sps, pic, list0, list1, dq);
    }

    // Macroblock addr decoded as one partition of reference ref (intra where ref < 0).
    void decode(std::uint64_t addr, std::int8_t ref, Mv mv) {
        begin_macroblock(ctx, addr);
        MacroblockInfo& m = ctx.cur();
        m.kind = ref < 0 ? MbKind::I16x16 : MbKind::Inter;
        if (ref >= 0) set_partition_motion(ctx, 0, 0, 4, 4, {ref, -1}, {mv, Mv{}});
        complete_macroblock(ctx);
    }
};

struct Step {
    std::uint64_t addr;
    std::int8_t ref;
    Mv mv;
};

// Each macroblock's kept motion: its last decode's, with the reference's
// identity; intra and never-decoded macroblocks keep none.
TEST(H264MotionStore, a_finished_frame_keeps_the_motion_each_macroblock_ended_with) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::int32_t expect_id[6];  // -2: intra or not decoded
        Mv expect_mv[6];
    };
    const Case cases[] = {
        {"each once",
         {{0, 0, {4, -4}}, {1, 1, {8, 2}}, {2, -1, {}}, {3, 1, {-6, 0}}, {4, 0, {0, 0}}, {5, 0, {2, 2}}},
         {4, 6, -2, 6, 4, 4},
         {{4, -4}, {8, 2}, {}, {-6, 0}, {0, 0}, {2, 2}}},
        // An overlapping slice decodes macroblock 1 again and never reaches 2.
        // Row 0 is complete and filtered once row 1 is; the overlapping
        // slice then changes macroblock 1 before row 0 is set.
        {"decoded again after its row's motion was kept",
         {{0, 0, {4, -4}}, {1, 1, {8, 2}}, {2, -1, {}}, {3, 1, {-6, 0}}, {4, 0, {0, 0}}, {5, 0, {2, 2}}, {1, 0, {-2, 10}}},
         {4, 4, -2, 6, 4, 4},
         {{4, -4}, {-2, 10}, {}, {-6, 0}, {0, 0}, {2, 2}}},
        {"one twice, one never",
         {{0, 0, {4, -4}}, {1, 1, {8, 2}}, {1, 0, {-2, 10}}, {3, 1, {-6, 0}}, {4, 0, {0, 0}}, {5, 0, {2, 2}}},
         {4, 4, -2, 6, 4, 4},
         {{4, -4}, {-2, 10}, {}, {-6, 0}, {0, 0}, {2, 2}}},
    };
    for (const Case& c : cases) {
        RowsFixture f;
        for (const Step& s : c.steps) f.decode(s.addr, s.ref, s.mv);
        finish_rows(f.pic, true);
        ASSERT_TRUE(f.frame->complete()) << c.what;
        for (std::uint64_t addr = 0; addr < 6; ++addr) {
            const MbMotion& m = f.frame->motion(addr);
            if (c.expect_id[addr] == -2) {
                EXPECT_EQ(m.intra, 1) << c.what << " mb " << addr;
                EXPECT_EQ(m.ref_idx[0][0], -1) << c.what << " mb " << addr;
                continue;
            }
            EXPECT_EQ(m.intra, 0) << c.what << " mb " << addr;
            for (std::size_t k = 0; k < 4; ++k) {
                EXPECT_EQ(m.ref_id[0][k], c.expect_id[addr]) << c.what << " mb " << addr;
                EXPECT_EQ(m.ref_id[1][k], -1) << c.what << " mb " << addr;
            }
            EXPECT_TRUE(std::all_of(m.mv[0].begin(), m.mv[0].end(), [&](Mv v) { return v == c.expect_mv[addr]; }))
                << c.what << " mb " << addr;
        }
    }
}

}  // namespace
}  // namespace wavelark::video::h264
