/*
 * Checks CABAC start-up and the macroblock type tables against values worked out by hand. The
 * first two tests build a decoder from bytes, a start position, a QP and a table choice, then look
 * at its contexts and its first window of bits. The last one needs no bitstream and looks up type
 * numbers directly, including the first number past each table.
 */
#include <gtest/gtest.h>

#include <vector>

#include <wavelark/video/h264/cabac.hpp>

namespace wavelark::video::h264 {
namespace {

TEST(H264SyntaxCabac, ContextsAtQp) {
    const std::vector<std::uint8_t> data{0x12, 0x34, 0x56, 0x78};
    auto d = cabac_init_contexts(data, 0, 26, 3);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->ctx[0], 92);  // (20, -15) at 26: preCtxState 17, pStateIdx 46
    // A context packs pStateIdx above its MPS bit, so 62 << 1 is state 62 with MPS 0.
    for (std::size_t i = 11; i < 60; ++i) EXPECT_EQ(d->ctx[i], 62 << 1) << i;
    EXPECT_EQ(d->ctx[276], 62 << 1);
    // QP outside 0..51 is clipped.
    EXPECT_EQ(cabac_init_contexts(data, 0, -5, 1)->ctx, cabac_init_contexts(data, 0, 0, 1)->ctx);
    EXPECT_EQ(cabac_init_contexts(data, 0, 60, 2)->ctx, cabac_init_contexts(data, 0, 51, 2)->ctx);
    EXPECT_NE(cabac_init_contexts(data, 0, 30, 0)->ctx, cabac_init_contexts(data, 0, 30, 1)->ctx);
    EXPECT_EQ(d->range, 510u);
    // The window loads 32 bits and the first 9 form the initial offset, leaving 23 unread.
    EXPECT_EQ(d->bits, 23u);
    EXPECT_EQ(d->offset, 0x12345678u);
    EXPECT_EQ(d->pos, 4u);
}

TEST(H264SyntaxCabac, FirstWindow) {
    // From byte 1 the first nine bits are all ones: 511, not below the range of 510, so init must
    // fail.
    const std::vector<std::uint8_t> ff{0x00, 0xFF, 0x80};
    auto bad = cabac_init_contexts(ff, 1, 26, 3);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "invalid bitstream: invalid CABAC offset at init");
    // Here the first nine bits are 111111101, or 509, the largest offset init accepts.
    const std::vector<std::uint8_t> fe{0xFE, 0xFF};
    auto ok = cabac_init_contexts(fe, 0, 26, 3);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->offset, 0xFEFF0000u);  // two bytes left: the low 16 bits are zero
    EXPECT_TRUE(cabac_init_contexts(fe, 9, 26, 3));  // start past the end reads zeros
}

TEST(H264SyntaxCabac, MbTypeTables) {
    // Types 1 to 24 count prediction mode fastest, then chroma, then luma: 12 - 1 = 11 = 3 + 4 * 2
    // gives mode 3, chroma 2, no luma. Type 13 wraps to mode 0, chroma 0, luma 15.
    auto i12 = i_mb_type_info(12);
    ASSERT_TRUE(i12);
    EXPECT_EQ(i12->kind, MbTypeKind::I16x16);
    EXPECT_EQ(i12->intra16x16_pred_mode, 3);
    EXPECT_EQ(i12->coded_block_pattern, 2 << 4);
    auto i13 = i_mb_type_info(13);
    EXPECT_EQ(i13->intra16x16_pred_mode, 0);
    EXPECT_EQ(i13->coded_block_pattern, 15);
    EXPECT_EQ(i_mb_type_info(0)->kind, MbTypeKind::INxN);
    EXPECT_EQ(i_mb_type_info(25)->kind, MbTypeKind::IPCM);
    EXPECT_FALSE(i_mb_type_info(26));
    auto b11 = b_mb_type_info(11);
    ASSERT_TRUE(b11);
    EXPECT_EQ(b11->shape, PartShape::P8x16);
    EXPECT_EQ(b11->pred, (std::array<PredMode, 2>{PredMode::L1, PredMode::L0}));
    EXPECT_EQ(b_mb_type_info(0)->kind, MbTypeKind::BDirect16x16);
    EXPECT_EQ(b_mb_type_info(3)->pred[0], PredMode::Bi);
    EXPECT_EQ(b_mb_type_info(20)->shape, PartShape::P16x8);
    EXPECT_EQ(b_mb_type_info(22)->kind, MbTypeKind::B8x8);
    EXPECT_FALSE(b_mb_type_info(23));
}

}  // namespace
}  // namespace wavelark::video::h264
