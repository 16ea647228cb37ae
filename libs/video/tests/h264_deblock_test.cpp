#include <gtest/gtest.h>

#include <wavelark/video/h264/deblock.hpp>
#include <wavelark/video/h264/tables.hpp>

#include "deblock_reference.hpp"

#include <algorithm>
#include <cstdlib>
#include <random>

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
    // Shared indices, one of them beyond its list.
    mb.ref_idx[0] = {1, 1, 1, 1};
    mb.ref_idx[1] = {5, 5, 5, 5};
    for (const auto& r : partition_ref_pictures(mb, SliceEntry{{7, 8}, {9}, 0, 0, 0})) EXPECT_EQ(r, std::pair(8, -2));
    mb.ref_idx[1] = {0, 0, 0, -1};
    const auto mixed = partition_ref_pictures(mb, SliceEntry{{7, 8}, {9}, 0, 0, 0});
    EXPECT_EQ(mixed[2], std::pair(8, 9));
    EXPECT_EQ(mixed[3], std::pair(8, -1));
}

TEST(H264KernelDeblock, CallerFaults) {
    auto p = stepped();
    EXPECT_EQ(deblock_macroblock(p, 4, 2).error(), DeblockFault::MacroblockAddress);
    EXPECT_EQ(deblock_macroblock(p, 0, 0).error(), DeblockFault::Width);
    p.macroblocks[2].slice_num = 9;
    EXPECT_EQ(deblock_macroblock(p, 2, 2).error(), DeblockFault::SliceNumber);
}

// Every edge of a picture of one slice, each block's strength from intra,
// coded blocks and its own partition's motion.
void reference_picture(PictureDecodeState& p) {
    const auto w = static_cast<std::ptrdiff_t>(p.width_mbs);
    const SliceEntry& sl = p.slices[0];
    auto entry = [&](const MacroblockInfo& m, int blk) {
        const auto b = static_cast<std::size_t>(blk);
        const auto r = partition_ref_pictures(m, sl)[2 * (b / 8) + (b % 4) / 2];
        return MotionEntry{r.first, r.second, m.mv[0][b], m.mv[1][b],
                           static_cast<std::uint8_t>((r.first != -1) + (r.second != -1))};
    };
    for (std::ptrdiff_t a = 0; a < static_cast<std::ptrdiff_t>(p.macroblocks.size()); ++a) {
        const MacroblockInfo& q = p.macroblocks[static_cast<std::size_t>(a)];
        const std::ptrdiff_t mx = a % w, my = a / w;
        std::array<std::array<int, 4>, 2> bs_luma[4];
        for (int dir = 0; dir < 2; ++dir)
            for (int e = 0; e < 4; ++e)
                for (int k = 0; k < 4; ++k) {
                    int& bs = bs_luma[e][dir][k];
                    bs = 0;
                    if ((e == 0 && (dir == 0 ? mx : my) == 0) || (e % 2 == 1 && q.transform_8x8)) continue;
                    const MacroblockInfo& pm = e > 0 ? q : p.macroblocks[static_cast<std::size_t>(dir == 0 ? a - 1 : a - w)];
                    const int qb = dir == 0 ? 4 * k + e : 4 * e + k;
                    const int pb = e > 0 ? (dir == 0 ? qb - 1 : qb - 4) : (dir == 0 ? 4 * k + 3 : 12 + k);
                    if (is_intra(q.kind) || is_intra(pm.kind)) bs = e == 0 ? 4 : 3;
                    else if (((q.coded_4x4 >> qb) & 1) || ((pm.coded_4x4 >> pb) & 1)) bs = 2;
                    else bs = motion_differs(entry(pm, pb), entry(q, qb));
                }
        auto neighbour = [&](int dir) -> const MacroblockInfo& {
            return p.macroblocks[static_cast<std::size_t>(dir == 0 ? a - 1 : a - w)];
        };
        auto edge = [&](std::vector<std::uint8_t>& plane, std::ptrdiff_t stride, std::ptrdiff_t size, int dir, int e,
                        const std::array<int, 4>& bs, int qp_p, int qp_q, bool chroma) {
            const int qpav = (qp_p + qp_q + 1) >> 1;
            const int ia = std::clamp(qpav + sl.filter_offset_a, 0, 51), ib = std::clamp(qpav + sl.filter_offset_b, 0, 51);
            for (std::ptrdiff_t i = 0; i < size; ++i) {
                const int s = bs[static_cast<std::size_t>(i / (size / 4))];
                if (s == 0) continue;
                const std::ptrdiff_t x = mx * size + (dir == 0 ? 4 * e : i), y = my * size + (dir == 0 ? i : 4 * e);
                reference_line(&plane[static_cast<std::size_t>(y * stride + x)], dir == 0 ? 1 : stride, s,
                               tables::deblock_alpha[ia], tables::deblock_beta[ib],
                               s < 4 ? tables::deblock_tc0[ia][s - 1] : 0, chroma);
            }
        };
        for (int dir = 0; dir < 2; ++dir)
            for (int e = 0; e < 4; ++e)
                edge(p.planes.y, 16 * w, 16, dir, e, bs_luma[e][dir], e == 0 && bs_luma[0][dir][0] + bs_luma[0][dir][1] + bs_luma[0][dir][2] + bs_luma[0][dir][3] > 0 ? neighbour(dir).qp : q.qp, q.qp, false);
        for (int plane = 0; plane < 2; ++plane) {
            auto cqp = [&](const MacroblockInfo& m) { return static_cast<int>(plane == 0 ? m.qp_cb : m.qp_cr); };
            for (int dir = 0; dir < 2; ++dir)
                for (int c = 0; c < 2; ++c) {
                    const auto& bs = bs_luma[2 * c][dir];
                    const bool edge_mb = c == 0 && (dir == 0 ? mx : my) > 0;
                    edge(plane == 0 ? p.planes.cb : p.planes.cr, 8 * w, 8, dir, c, bs, edge_mb ? cqp(neighbour(dir)) : cqp(q), cqp(q), true);
                }
        }
    }
}

// Fills the planes with smooth areas of small steps, so that most lines are
// filtered, then checks every macroblock's filter against the line-by-line one.
void filters_like_reference(PictureDecodeState& p, std::mt19937& rng) {
    for (auto* plane : {&p.planes.y, &p.planes.cb, &p.planes.cr})
        for (std::size_t i = 0; i < plane->size(); ++i)
            (*plane)[i] = static_cast<std::uint8_t>(rng() % 8 == 0 ? rng() % 256 : 120 + rng() % 12);
    auto ours = p;
    for (std::uint64_t a = 0; a < ours.macroblocks.size(); ++a) ASSERT_TRUE(deblock_macroblock(ours, a, 6));
    reference_picture(p);
    ASSERT_EQ(ours.planes.y, p.planes.y);
    ASSERT_EQ(ours.planes.cb, p.planes.cb);
    ASSERT_EQ(ours.planes.cr, p.planes.cr);
}

TEST(H264KernelDeblock, RandomPicturesEqualTheLineByLineFilter) {
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        auto p = PictureDecodeState::blank(6, 5);
        const int off = static_cast<int>(rng() % 13) - 6;
        p.slices.push_back({{7}, {}, 0, 2 * off, 2 * (static_cast<int>(rng() % 13) - 6)});
        const int base_qp = 16 + static_cast<int>(rng() % 30);
        for (auto& mb : p.macroblocks) {
            mb.slice_num = 0;
            mb.kind = rng() % 3 == 0 ? MbKind::I4x4 : MbKind::Inter;
            mb.qp = static_cast<std::uint8_t>(std::clamp(base_qp + static_cast<int>(rng() % 9) - 4, 0, 51));
            mb.qp_cb = static_cast<std::uint8_t>(std::clamp(mb.qp + static_cast<int>(rng() % 5) - 2, 0, 51));
            mb.qp_cr = static_cast<std::uint8_t>(std::clamp(mb.qp + static_cast<int>(rng() % 5) - 2, 0, 51));
            mb.transform_8x8 = rng() % 4 == 0;
            // An 8x8 transform marks its four 4x4 blocks together.
            const auto bits = static_cast<std::uint16_t>(rng() & rng());
            mb.coded_4x4 = bits;
            if (mb.transform_8x8)
                for (int b8 = 0; b8 < 4; ++b8) {
                    const std::uint16_t quad = static_cast<std::uint16_t>(0x33u << (8 * (b8 / 2) + 2 * (b8 % 2)));
                    mb.coded_4x4 = static_cast<std::uint16_t>((bits >> b8) & 1 ? mb.coded_4x4 | quad : mb.coded_4x4 & ~quad);
                }
            if (mb.kind == MbKind::Inter) {
                mb.ref_idx[0] = {0, 0, 0, 0};
                for (auto& v : mb.mv[0]) v = {static_cast<std::int16_t>(4 * (rng() % 3) + rng() % 2), 0};
            }
        }
        ASSERT_NO_FATAL_FAILURE(filters_like_reference(p, rng)) << "round " << round;
    }
}

// B pictures: partitions of one or both lists, the same picture in both
// lists, vectors in both directions near the one-sample step, and
// macroblocks whose partitions share their references beside ones that do
// not, so each macroblock pair meets every way its strengths are derived.
TEST(H264KernelDeblock, BiPredictedPicturesEqualTheLineByLineFilter) {
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        auto p = PictureDecodeState::blank(6, 5);
        // Picture 8 is in both lists.
        p.slices.push_back({{7, 8}, {8, 9}, 0, 0, 0});
        for (auto& mb : p.macroblocks) {
            mb.slice_num = 0;
            mb.kind = rng() % 6 == 0 ? MbKind::I16x16 : MbKind::Inter;
            mb.qp = static_cast<std::uint8_t>(26 + rng() % 10);
            mb.qp_cb = mb.qp_cr = mb.qp;
            mb.coded_4x4 = static_cast<std::uint16_t>(rng() & rng() & rng());
            if (mb.kind != MbKind::Inter) continue;
            auto pick = [&] {
                std::array<std::int8_t, 2> r{};
                do {
                    r = {static_cast<std::int8_t>(static_cast<int>(rng() % 3) - 1),
                         static_cast<std::int8_t>(static_cast<int>(rng() % 3) - 1)};
                } while (r[0] < 0 && r[1] < 0);
                return r;
            };
            const bool shared = rng() % 3 != 0;
            const auto one = pick();
            for (std::size_t part = 0; part < 4; ++part) {
                const auto r = shared ? one : pick();
                mb.ref_idx[0][part] = r[0];
                mb.ref_idx[1][part] = r[1];
            }
            const bool still = rng() % 4 == 0;
            for (auto& list : mb.mv)
                for (auto& v : list)
                    v = still ? Mv{} : Mv{static_cast<std::int16_t>(static_cast<int>(rng() % 11) - 5),
                                          static_cast<std::int16_t>(static_cast<int>(rng() % 11) - 5)};
        }
        ASSERT_NO_FATAL_FAILURE(filters_like_reference(p, rng)) << "round " << round;
    }
}

// Mostly macroblocks of one motion without coefficients, as in still or
// evenly moving parts of a picture: each with one vector per list (steps
// about the one-sample limit from its neighbours'), neighbours sharing its
// references or not, the same picture in both lists, a few with
// coefficients on their edges or intra.
TEST(H264KernelDeblock, MacroblocksOfOneMotionEqualTheLineByLineFilter) {
    std::mt19937 rng(23);
    const std::vector<std::array<std::int8_t, 2>> refs = {{0, -1}, {0, 0}, {1, 0}, {-1, 1}, {0, 1}};
    for (int round = 0; round < 60; ++round) {
        auto p = PictureDecodeState::blank(6, 5);
        // Picture 8 is in both lists: {1, 0} names it twice.
        p.slices.push_back({{7, 8}, {8, 9}, 0, 0, 0});
        const auto common = refs[rng() % refs.size()];
        const Mv base{static_cast<std::int16_t>(static_cast<int>(rng() % 40) - 20), static_cast<std::int16_t>(static_cast<int>(rng() % 40) - 20)};
        for (auto& mb : p.macroblocks) {
            mb.slice_num = 0;
            mb.kind = rng() % 12 == 0 ? MbKind::I16x16 : MbKind::Inter;
            mb.qp = static_cast<std::uint8_t>(28 + rng() % 8);
            mb.qp_cb = mb.qp_cr = mb.qp;
            mb.coded_4x4 = rng() % 6 == 0 ? static_cast<std::uint16_t>(rng() & rng()) : 0;
            if (mb.kind != MbKind::Inter) continue;
            const auto r = rng() % 5 == 0 ? refs[rng() % refs.size()] : common;
            mb.ref_idx[0].fill(r[0]);
            mb.ref_idx[1].fill(r[1]);
            for (auto& list : mb.mv) {
                const Mv v{static_cast<std::int16_t>(base.x + static_cast<int>(rng() % 11) - 5),
                           static_cast<std::int16_t>(base.y + static_cast<int>(rng() % 11) - 5)};
                list.fill(v);
            }
            // Now and then one block apart.
            if (rng() % 8 == 0) mb.mv[rng() % 2][rng() % 16].x += 4;
        }
        ASSERT_NO_FATAL_FAILURE(filters_like_reference(p, rng)) << "round " << round;
    }
}

}  // namespace
}  // namespace wavelark::video::h264
