#include <gtest/gtest.h>

#include <wavelark/video/h264/deblock.hpp>

namespace wavelark::video::h264 {
namespace {

// A 2 x 2 macroblock picture, one slice, every macroblock intra at QP 30,
// luma rising by 2 every four columns and rows so that every edge has a step.
PictureDecodeState stepped(MbKind kind = MbKind::I4x4, int qp = 30, int step_x = 2, int step_y = 2) {
    auto p = PictureDecodeState::blank(2, 2);
    p.slices.push_back({{7, 8}, {9}, 0, 0, 0});
    for (auto& mb : p.macroblocks) {
        mb.slice_num = 0;
        mb.kind = kind;
        mb.qp = static_cast<std::uint8_t>(qp);
        mb.qp_cb = mb.qp_cr = static_cast<std::uint8_t>(qp);
    }
    for (std::size_t y = 0; y < 32; ++y)
        for (std::size_t x = 0; x < 32; ++x) p.planes.y[y * 32 + x] = static_cast<std::uint8_t>(80 + step_x * (x / 4) + step_y * (y / 4));
    for (std::size_t i = 0; i < p.planes.cb.size(); ++i) p.planes.cb[i] = p.planes.cr[i] = static_cast<std::uint8_t>(100 + 3 * ((i % 16) / 4));
    return p;
}

// Whether any luma sample in the column range [x0, x1) changed.
bool columns_changed(const PictureDecodeState& a, const PictureDecodeState& b, std::size_t x0, std::size_t x1,
                     std::size_t y0 = 0, std::size_t y1 = 32) {
    for (std::size_t y = y0; y < y1; ++y)
        for (std::size_t x = x0; x < x1; ++x)
            if (a.planes.y[y * 32 + x] != b.planes.y[y * 32 + x]) return true;
    return false;
}

TEST(H264KernelDeblock, PictureBorderAndMacroblockEdges) {
    // Steps across x only: only vertical edges change samples. The picture's
    // left border is no edge, so columns 0 and 1 keep their values.
    auto p = stepped(MbKind::I4x4, 30, 2, 0);
    auto before = p;
    ASSERT_TRUE(deblock_macroblock(p, 0, 2));
    EXPECT_FALSE(columns_changed(before, p, 0, 2));
    EXPECT_TRUE(columns_changed(before, p, 2, 6, 0, 16));
    // Steps across y only: rows 0 and 1 keep theirs.
    auto t = stepped(MbKind::I4x4, 30, 0, 2);
    const auto t_before = t;
    ASSERT_TRUE(deblock_macroblock(t, 0, 2));
    EXPECT_FALSE(columns_changed(t_before, t, 0, 32, 0, 2));
    EXPECT_TRUE(columns_changed(t_before, t, 0, 16, 2, 6));
    p = stepped();
    // The left edge of macroblock 1 is filtered from macroblock 1.
    auto q = p;
    ASSERT_TRUE(deblock_macroblock(q, 1, 2));
    EXPECT_TRUE(columns_changed(p, q, 13, 16, 0, 16));
}

TEST(H264KernelDeblock, DisabledAndUndecoded) {
    auto p = stepped();
    p.slices[0].disable_deblocking_filter_idc = 1;
    auto before = p;
    ASSERT_TRUE(deblock_macroblock(p, 1, 2));
    EXPECT_EQ(p.planes.y, before.planes.y);
    EXPECT_EQ(p.planes.cb, before.planes.cb);
    // idc 2: the edge to another slice stays, internal edges are filtered
    // (steps across x only, so horizontal edges change nothing).
    p = stepped(MbKind::I4x4, 30, 2, 0);
    p.slices.push_back(p.slices[0]);
    p.slices[1].disable_deblocking_filter_idc = 2;
    p.macroblocks[1].slice_num = 1;
    before = p;
    ASSERT_TRUE(deblock_macroblock(p, 1, 2));
    EXPECT_FALSE(columns_changed(before, p, 14, 18, 0, 16));
    EXPECT_TRUE(columns_changed(before, p, 18, 22, 0, 16));
    // A neighbour never decoded keeps the shared edge unfiltered.
    p = stepped(MbKind::I4x4, 30, 2, 0);
    p.macroblocks[0].slice_num = slice_not_decoded;
    before = p;
    ASSERT_TRUE(deblock_macroblock(p, 0, 2));
    EXPECT_EQ(p.planes.y, before.planes.y);
    ASSERT_TRUE(deblock_macroblock(p, 1, 2));
    EXPECT_FALSE(columns_changed(before, p, 14, 18, 0, 16));
}

TEST(H264KernelDeblock, Transform8x8AndOffsets) {
    auto p = stepped();
    p.macroblocks[0].transform_8x8 = 1;
    auto before = p;
    ASSERT_TRUE(deblock_macroblock(p, 0, 2));
    EXPECT_FALSE(columns_changed(before, p, 1, 6, 0, 1));   // edge 1 (x = 4) of row 0 untouched
    EXPECT_FALSE(columns_changed(before, p, 10, 14, 0, 1)); // edge 3 (x = 12)
    EXPECT_TRUE(columns_changed(before, p, 5, 11, 0, 1));   // edge 2 (x = 8)
    EXPECT_NE(p.planes.cb, before.planes.cb);               // chroma internal edge still filtered
    // FilterOffsetA -12 at qPav 27: indexA 15, nothing changes.
    p = stepped(MbKind::I4x4, 27);
    p.slices[0].filter_offset_a = -12;
    before = p;
    ASSERT_TRUE(deblock_macroblock(p, 3, 2));
    EXPECT_EQ(p.planes.y, before.planes.y);
}

TEST(H264KernelDeblock, MotionDiffers) {
    MotionEntry a{5, -1, {8, 0}, {}, 1}, b{-1, 5, {}, {8, 0}, 1};
    EXPECT_FALSE(motion_differs(a, b));  // one frame through list 0 and list 1
    b.mv_l1 = {11, 0};
    EXPECT_FALSE(motion_differs(a, b));  // 3 quarter samples
    b.mv_l1 = {12, 0};
    EXPECT_TRUE(motion_differs(a, b));   // 4
    MotionEntry bi{5, 5, {0, 0}, {20, 0}, 2}, swapped{5, 5, {20, 0}, {0, 0}, 2};
    EXPECT_FALSE(motion_differs(bi, swapped));
    MotionEntry moved{5, 5, {4, 0}, {24, 0}, 2};
    EXPECT_TRUE(motion_differs(bi, moved));
    MotionEntry two{5, 6, {0, 0}, {0, 0}, 2}, other{6, 5, {0, 0}, {0, 0}, 2};
    EXPECT_FALSE(motion_differs(two, other));
    EXPECT_TRUE(motion_differs(two, MotionEntry{5, -1, {}, {}, 1}));
    // Reference indices beyond their lists share the identity -2.
    MacroblockInfo mb;
    mb.ref_idx[0] = {0, 1, 5, -1};
    const auto refs = partition_ref_pictures(mb, SliceEntry{{7, 8}, {}, 0, 0, 0});
    EXPECT_EQ(refs[0].first, 7);
    EXPECT_EQ(refs[1].first, 8);
    EXPECT_EQ(refs[2].first, -2);
    EXPECT_EQ(refs[3].first, -1);
}

TEST(H264KernelDeblock, CallerFaults) {
    auto p = stepped();
    EXPECT_EQ(deblock_macroblock(p, 4, 2).error(), DeblockFault::MacroblockAddress);
    EXPECT_EQ(deblock_macroblock(p, 0, 0).error(), DeblockFault::Width);
    p.macroblocks[2].slice_num = 9;
    EXPECT_EQ(deblock_macroblock(p, 2, 2).error(), DeblockFault::SliceNumber);
}

}  // namespace
}  // namespace wavelark::video::h264
