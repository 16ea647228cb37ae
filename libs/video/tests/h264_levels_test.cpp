// A block's levels scaled from the entropy decoders' position lists give
// the coefficients, masks and coded flags of the whole-block scaling.

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "wavelark/video/h264/slicedec.hpp"
#include "h264/slicedec_common.hpp"

namespace {

using namespace wavelark::video::h264;

struct LevelsFixture {
    PictureDecodeState pic = PictureDecodeState::blank(1, 1);
    std::vector<RefPicEntry> none;
    SliceHeader header;
    Pps pps;
    Sps sps;
    DequantTables dq;
    SliceContext ctx;

    explicit LevelsFixture(std::mt19937& rng) {
        // Uneven scales, so a level scaled at the wrong position shows.
        for (auto& list : dq.level4)
            for (auto& m : list)
                for (auto& v : m) v = static_cast<std::int32_t>(16 * (6 + rng() % 60));
        for (auto& list : dq.level8)
            for (auto& m : list)
                for (auto& v : m) v = static_cast<std::int32_t>(16 * (6 + rng() % 60));
        ctx = create_slice_context(header, pps, sps, pic, none, none, dq);
        begin_macroblock(ctx, 0);
    }
    void clear() {
        *ctx.scratch = MacroblockScratch{};
        ctx.cur().coded_4x4 = 0;
    }
};

// count distinct positions from first to size - 1, with levels small, large and damaged.
std::vector<std::pair<std::uint32_t, std::int32_t>> random_levels(std::mt19937& rng, std::uint32_t first,
                                                                   std::uint32_t size) {
    std::vector<std::uint32_t> pos;
    for (std::uint32_t p = first; p < size; ++p) pos.push_back(p);
    std::shuffle(pos.begin(), pos.end(), rng);
    pos.resize(1 + rng() % pos.size());
    std::vector<std::pair<std::uint32_t, std::int32_t>> out;
    for (std::uint32_t p : pos) {
        const std::uint32_t kind = rng() % 8;
        std::int32_t v = kind < 5 ? 1 + static_cast<std::int32_t>(rng() % 3) : kind < 7 ? static_cast<std::int32_t>(rng() % 3000) + 1 : 1 << 30;
        if (rng() % 2) v = -v;
        out.emplace_back(p, v);
    }
    return out;
}

TEST(H264Levels, position_lists_scale_as_the_whole_block_does) {
    std::mt19937 rng(5);
    LevelsFixture f(rng);
    // Every QP of every block kind, inter and intra: each scale row and both
    // sides of the turn from shifting down to shifting up at 24 show.
    for (int round = 0; round < 52 * 8; ++round) {
        const std::int32_t qp = round % 52;
        const bool intra = round >= 52 * 4;
        f.ctx.syn.kind = intra ? MbKind::I4x4 : MbKind::Inter;
        f.ctx.qp = qp;
        f.ctx.cur().qp_cb = f.ctx.cur().qp_cr = static_cast<std::uint8_t>(qp);
        const int shape = (round / 52) % 4;  // 4x4, 4x4 without DC, chroma AC, 8x8
        const std::uint32_t first = shape == 1 || shape == 2 ? 1 : 0;
        const std::uint32_t size = shape == 3 ? 64 : 16;
        const int blk = static_cast<int>(rng() % (shape == 3 ? 4 : shape == 2 ? 4 : 16));
        const int comp = static_cast<int>(rng() % 2);
        auto levels = random_levels(rng, first, size);
        if (first == 0 && round % 7 == 0) levels = {{0, levels[0].second}};  // the first coefficient alone

        f.clear();
        std::array<std::int32_t, 64> dense{};
        for (const auto& [p, v] : levels) dense[p] = v;
        if (shape == 3) dequant_8x8(f.ctx, blk, dense);
        else if (shape == 2) dequant_chroma_ac(f.ctx, comp, blk, std::span<const std::int32_t, 16>(dense.data(), 16));
        else dequant_4x4(f.ctx, blk, std::span<const std::int32_t, 16>(dense.data(), 16), shape == 1);
        const MacroblockScratch want = *f.ctx.scratch;
        const std::uint16_t want_coded = f.ctx.cur().coded_4x4;

        f.clear();
        BlockLevels l;
        std::uint32_t n = 0;
        for (const auto& [p, v] : levels) {
            l.at[n] = static_cast<std::uint8_t>(p - first);
            l.value[n++] = v;
        }
        if (shape == 3) dequant_8x8_levels(f.ctx, blk, l, n);
        else if (shape == 2) dequant_chroma_ac_levels(f.ctx, comp, blk, l, n);
        else dequant_4x4_levels(f.ctx, blk, l, n, first);
        const MacroblockScratch& got = *f.ctx.scratch;
        ASSERT_EQ(got.luma, want.luma) << "round " << round;
        ASSERT_EQ(got.chroma, want.chroma) << "round " << round;
        ASSERT_EQ(got.luma_mask, want.luma_mask) << "round " << round;
        ASSERT_EQ(got.chroma_mask, want.chroma_mask) << "round " << round;
        ASSERT_EQ(f.ctx.cur().coded_4x4, want_coded) << "round " << round;
        // A block left out of the AC masks holds its first coefficient alone.
        const std::int32_t* block = shape == 2 ? got.chroma[static_cast<std::size_t>(comp)][static_cast<std::size_t>(blk)].data()
                                               : got.luma[static_cast<std::size_t>(shape == 3 ? 4 * blk : blk)].data();
        const bool ac = shape == 2 ? ((got.chroma_ac_mask[static_cast<std::size_t>(comp)] >> blk) & 1) != 0
                                   : ((got.luma_ac_mask >> blk) & 1) != 0;
        if (!ac) {
            ASSERT_TRUE(std::all_of(block + 1, block + (shape == 3 ? 64 : 16), [](std::int32_t v) { return v == 0; }))
                << "round " << round;
        }
    }
}

}  // namespace
