// The vector kernels of the H.264 reconstruction beside their scalar forms,
// bit for bit, on every instruction set this processor has.

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <array>
#include <random>
#include <vector>

#include <wavelark/video/h264/tables.hpp>

#include "h264/deblock_kernels.hpp"
#include "h264/inter_kernels.hpp"
#include "h264/pred_kernels.hpp"
#include "h264/transform_kernels.hpp"

namespace wavelark::video::h264_kernels {
namespace {

// Runs body once per instruction set, then hands dispatch back.
template <typename F>
void on_every_target(F&& body) {
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        body();
    }
    hwy::SetSupportedTargetsForTest(0);
}

// Predictions: random, all 255, all 0 and 0/255 alternating.
std::vector<std::uint8_t> samples(std::mt19937& rng, int fill, std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = fill == 0 ? static_cast<std::uint8_t>(rng()) : fill == 1 ? 255 : fill == 2 ? 0 : (i % 3 ? 255 : 0);
    return v;
}

// Every block width, explicit weights and offsets at their extremes, every
// denominator, and the implicit weights' range; destinations wider than the
// block so a write past it shows. Odd heights reach the single-row tails of
// kernels that make several rows a step.
TEST(H264VectorKernelPrediction, WeightedAndAveragedBlocksMatchTheScalarForms) {
    std::mt19937 rng(11);
    std::vector<BlendWeights> weights;
    for (int lwd = 0; lwd <= 7; ++lwd)
        for (const auto& [w0, w1, o0, o1] : std::vector<std::array<int, 4>>{
                 {-128, -128, -128, -128}, {127, 127, 127, 127}, {127, -128, 0, 127}, {1 << lwd, 1 << lwd, 0, 0},
                 {-7, 33, -50, 90}, {0, 0, 127, 127}}) {
            weights.push_back({w0, w1, 1 << lwd, lwd + 1, (o0 + o1 + 1) >> 1});    // both lists
            weights.push_back({w0, 0, lwd >= 1 ? 1 << (lwd - 1) : 0, lwd, o0});  // one list
        }
    for (int w0 : {-64, 0, 21, 32, 64, 128}) weights.push_back({w0, 64 - w0, 32, 6, 0});  // implicit
    on_every_target([&] {
        for (std::size_t w : {2u, 4u, 8u, 16u})
            for (std::size_t h : {1u, 2u, 3u, 4u, 7u, 8u, 16u})
                for (int fill = 0; fill < 4; ++fill) {
                    const auto a = samples(rng, fill, 16 * h), b = samples(rng, (fill + 1) % 4, 16 * h);
                    for (const auto& k : weights) {
                        std::vector<std::uint8_t> ours(20 * 17, 9), scalar(20 * 17, 9);
                        weighted_block(a.data(), b.data(), 16, k, w, h, ours.data(), 20);
                        weighted_block_scalar(a.data(), b.data(), 16, k, w, h, scalar.data(), 20);
                        ASSERT_EQ(ours, scalar) << w << "x" << h << " fill " << fill << " w0 " << k.w0 << " w1 " << k.w1
                                                << " shift " << k.shift << " offset " << k.offset;
                    }
                    std::vector<std::uint8_t> ours(20 * 17, 9), scalar(20 * 17, 9);
                    average_block(a.data(), b.data(), 16, w, h, ours.data(), 20);
                    average_block_scalar(a.data(), b.data(), 16, w, h, scalar.data(), 20);
                    ASSERT_EQ(ours, scalar) << "average " << w << "x" << h << " fill " << fill;
                }
    });
}

// A prediction read straight from a reference picture beside one made into
// a small block: each with its own row stride, the reference's the wider.
TEST(H264VectorKernelPrediction, PredictionsWithTheirOwnStridesMatchTheScalarForms) {
    std::mt19937 rng(12);
    const std::vector<BlendWeights> weights = {{21, 43, 32, 6, 0}, {128, -64, 32, 6, 0}, {-128, 0, 64, 7, 127},
                                               {127, 127, 1, 1, -128}};
    on_every_target([&] {
        for (std::size_t w : {2u, 4u, 8u, 16u})
            for (std::size_t h : {1u, 2u, 3u, 4u, 7u, 8u, 16u})
                for (int fill = 0; fill < 4; ++fill) {
                    const auto a = samples(rng, fill, 16 * h), b = samples(rng, (fill + 2) % 4, 40 * (h - 1) + w);
                    for (const auto& k : weights) {
                        std::vector<std::uint8_t> ours(20 * 17, 9), scalar(20 * 17, 9);
                        weighted_block(a.data(), 16, b.data(), 40, k, w, h, ours.data(), 20);
                        weighted_block_scalar(a.data(), 16, b.data(), 40, k, w, h, scalar.data(), 20);
                        ASSERT_EQ(ours, scalar) << w << "x" << h << " fill " << fill << " w0 " << k.w0;
                    }
                    std::vector<std::uint8_t> ours(20 * 17, 9), scalar(20 * 17, 9);
                    average_block(b.data(), 40, a.data(), 16, w, h, ours.data(), 20);
                    average_block_scalar(b.data(), 40, a.data(), 16, w, h, scalar.data(), 20);
                    ASSERT_EQ(ours, scalar) << "average " << w << "x" << h << " fill " << fill;
                }
    });
}

// An edge's parameters as the decoder makes them: bS per four luma lines (two
// chroma ones), alpha and beta of an index, tc0 from the table.
DeblockEdge edge_of(const std::array<int, 4>& bs, int index_a, int index_b, bool chroma) {
    DeblockEdge e{};
    e.alpha = static_cast<std::int16_t>(video::h264::tables::deblock_alpha[static_cast<std::size_t>(index_a)]);
    e.beta = static_cast<std::int16_t>(video::h264::tables::deblock_beta[static_cast<std::size_t>(index_b)]);
    e.strong = bs[0] == 4;
    const std::size_t per = chroma ? 2 : 4;
    for (std::size_t i = 0; i < 16; ++i) {
        const int s = bs[std::min<std::size_t>(i / per, 3)];
        e.on[i] = static_cast<std::int16_t>(s == 0 ? 0 : -1);
        e.tc0[i] = static_cast<std::int16_t>(
            s == 0 || s == 4 ? 0 : video::h264::tables::deblock_tc0[static_cast<std::size_t>(index_a)][static_cast<std::size_t>(s - 1)]);
    }
    return e;
}

// Samples across an edge: smooth with a step (most lines filtered), random
// (few), the extremes 0 and 255 on either side (saturation), and a ramp.
std::uint8_t edge_sample(std::mt19937& rng, int fill, int k, std::size_t line) {
    switch (fill) {
        case 0: return static_cast<std::uint8_t>((k < 0 ? 120 : 126) + rng() % 5);
        case 1: return static_cast<std::uint8_t>(rng());
        case 2: return k < 0 ? (rng() % 2 ? 0 : 3) : static_cast<std::uint8_t>(rng() % 2 ? 255 : 252);
        case 3: return k < 0 ? static_cast<std::uint8_t>(252 + rng() % 4) : static_cast<std::uint8_t>(rng() % 4);
        default: return static_cast<std::uint8_t>(100 + 3 * k + static_cast<int>(line % 3));
    }
}

// Every strength pattern (each of bS 0-3 per segment, and 4), alpha and beta
// indices from 0 to 51 and mixed, every fill; along rows and across them, in
// planes exactly as large as the samples the edge may touch.
TEST(H264VectorKernelDeblock, EdgesMatchTheScalarForms) {
    std::mt19937 rng(5);
    std::vector<std::array<int, 4>> strengths = {{4, 4, 4, 4}, {0, 0, 0, 0}, {1, 2, 3, 0}, {0, 3, 0, 1}, {3, 3, 3, 3},
                                                 {2, 2, 1, 1}, {0, 0, 0, 2}};
    for (int r = 0; r < 12; ++r)
        strengths.push_back({static_cast<int>(rng() % 4), static_cast<int>(rng() % 4), static_cast<int>(rng() % 4),
                             static_cast<int>(rng() % 4)});
    const std::vector<std::pair<int, int>> indices = {{0, 0}, {15, 40}, {16, 16}, {30, 30}, {40, 20}, {51, 51}, {51, 0}, {45, 51}};
    on_every_target([&] {
        for (const auto& bs : strengths)
            for (const auto& [ia, ib] : indices)
                for (int fill = 0; fill < 5; ++fill)
                    for (int chroma = 0; chroma < 2; ++chroma) {
                        const DeblockEdge e = edge_of(bs, ia, ib, chroma != 0);
                        const std::size_t lines = chroma ? 8 : 16, span = chroma ? 4 : 8, back = span / 2;
                        // Along rows: sample k of line i at (back + k) * lines + i.
                        std::vector<std::uint8_t> along(span * lines);
                        for (std::size_t k = 0; k < span; ++k)
                            for (std::size_t i = 0; i < lines; ++i)
                                along[k * lines + i] = edge_sample(rng, fill, static_cast<int>(k) - static_cast<int>(back), i);
                        // Across: the same lines as rows of the plane.
                        std::vector<std::uint8_t> across(span * lines);
                        for (std::size_t k = 0; k < span; ++k)
                            for (std::size_t i = 0; i < lines; ++i) across[i * span + k] = along[k * lines + i];
                        auto ours = along, scalar = along;
                        const auto step = static_cast<std::ptrdiff_t>(lines);
                        if (chroma) {
                            deblock_chroma(ours.data() + back * lines, step, e);
                            deblock_chroma_scalar(scalar.data() + back * lines, step, e);
                        } else {
                            deblock_luma(ours.data() + back * lines, step, e);
                            deblock_luma_scalar(scalar.data() + back * lines, step, e);
                        }
                        ASSERT_EQ(ours, scalar) << "along, chroma " << chroma << " fill " << fill << " indices " << ia
                                                << "," << ib << " bS " << bs[0] << bs[1] << bs[2] << bs[3];
                        auto ours_across = across, scalar_across = across;
                        const auto stride = static_cast<std::ptrdiff_t>(span);
                        if (chroma) {
                            deblock_chroma_across(ours_across.data() + back, stride, e);
                            deblock_chroma_across_scalar(scalar_across.data() + back, stride, e);
                        } else {
                            deblock_luma_across(ours_across.data() + back, stride, e);
                            deblock_luma_across_scalar(scalar_across.data() + back, stride, e);
                        }
                        ASSERT_EQ(ours_across, scalar_across) << "across, chroma " << chroma << " fill " << fill;
                        // Both orientations filter the same lines the same way.
                        for (std::size_t k = 0; k < span; ++k)
                            for (std::size_t i = 0; i < lines; ++i)
                                ASSERT_EQ(scalar_across[i * span + k], scalar[k * lines + i]) << "line " << i << " at " << k;
                    }
    });
}

// Cb and Cr as one sixteen-line edge, each plane with strengths of its own
// in its lanes: the vector forms equal the scalar ones, and those equal each
// plane filtered alone.
TEST(H264VectorKernelDeblock, PairedChromaEdgesMatchEachPlaneAlone) {
    std::mt19937 rng(11);
    const std::vector<std::pair<std::array<int, 4>, std::array<int, 4>>> strengths = {
        {{4, 4, 4, 4}, {4, 4, 4, 4}}, {{1, 2, 3, 0}, {3, 0, 2, 1}}, {{0, 0, 0, 0}, {2, 2, 2, 2}},
        {{3, 3, 3, 3}, {0, 0, 0, 0}}, {{2, 1, 0, 3}, {2, 1, 0, 3}}};
    const std::vector<std::pair<int, int>> indices = {{0, 0}, {16, 16}, {30, 30}, {40, 20}, {51, 51}, {45, 51}};
    on_every_target([&] {
        for (const auto& [cb_bs, cr_bs] : strengths)
            for (const auto& [ia, ib] : indices)
                for (int fill = 0; fill < 5; ++fill) {
                    const DeblockEdge cb_edge = edge_of(cb_bs, ia, ib, true), cr_edge = edge_of(cr_bs, ia, ib, true);
                    DeblockEdge e = cb_edge;
                    for (std::size_t i = 0; i < 8; ++i) e.on[8 + i] = cr_edge.on[i], e.tc0[8 + i] = cr_edge.tc0[i];
                    // Along rows: sample k of line i at (2 + k) * 8 + i.
                    std::array<std::vector<std::uint8_t>, 2> along;
                    for (auto& plane : along) {
                        plane.resize(4 * 8);
                        for (std::size_t k = 0; k < 4; ++k)
                            for (std::size_t i = 0; i < 8; ++i) plane[k * 8 + i] = edge_sample(rng, fill, static_cast<int>(k) - 2, i);
                    }
                    auto ours = along, scalar = along, alone = along;
                    deblock_chroma_pair(ours[0].data() + 16, ours[1].data() + 16, 8, e);
                    deblock_chroma_pair_scalar(scalar[0].data() + 16, scalar[1].data() + 16, 8, e);
                    deblock_chroma_scalar(alone[0].data() + 16, 8, cb_edge);
                    deblock_chroma_scalar(alone[1].data() + 16, 8, cr_edge);
                    ASSERT_EQ(ours, scalar) << "along, fill " << fill << " indices " << ia << "," << ib;
                    ASSERT_EQ(scalar, alone) << "along, fill " << fill;
                    // Across: eight rows of the four samples.
                    std::array<std::vector<std::uint8_t>, 2> across;
                    for (auto& plane : across) {
                        plane.resize(8 * 4);
                        for (std::size_t i = 0; i < 8; ++i)
                            for (std::size_t k = 0; k < 4; ++k) plane[i * 4 + k] = edge_sample(rng, fill, static_cast<int>(k) - 2, i);
                    }
                    auto ours_across = across, scalar_across = across, alone_across = across;
                    deblock_chroma_pair_across(ours_across[0].data() + 2, ours_across[1].data() + 2, 4, e);
                    deblock_chroma_pair_across_scalar(scalar_across[0].data() + 2, scalar_across[1].data() + 2, 4, e);
                    deblock_chroma_across_scalar(alone_across[0].data() + 2, 4, cb_edge);
                    deblock_chroma_across_scalar(alone_across[1].data() + 2, 4, cr_edge);
                    ASSERT_EQ(ours_across, scalar_across) << "across, fill " << fill << " indices " << ia << "," << ib;
                    ASSERT_EQ(scalar_across, alone_across) << "across, fill " << fill;
                }
    });
}

// A macroblock's vertical luma edges in one pass: every set of live edges,
// mixed strengths and indices, on blocky rows (each edge sees what the one
// before it wrote) and random ones; no sample outside the four columns before
// the macroblock (read only for the first edge) and its sixteen may change.
TEST(H264VectorKernelDeblock, MacroblockColumnsMatchEdgeByEdge) {
    std::mt19937 rng(17);
    const std::vector<std::pair<int, int>> indices = {{16, 16}, {30, 30}, {40, 20}, {51, 51}, {45, 51}};
    constexpr std::size_t rows = 16;
    on_every_target([&] {
        for (std::uint32_t live = 1; live < 16; ++live)
            for (const auto& [ia, ib] : indices)
                for (int fill = 0; fill < 3; ++fill) {
                    std::array<DeblockEdge, 4> edges;
                    for (std::size_t k = 0; k < 4; ++k) {
                        std::array<int, 4> bs{};
                        for (auto& b : bs) b = static_cast<int>(rng() % 4);
                        if (k == 0 && rng() % 3 == 0) bs = {4, 4, 4, 4};
                        if (k == 1 && fill == 2) bs = {3, 3, 3, 3};
                        edges[k] = edge_of(bs, ia, ib, false);
                    }
                    // Without the first edge the plane starts at the macroblock.
                    const std::size_t first = live & 1 ? 4 : 0, stride = first + 16 + 8;
                    std::vector<std::uint8_t> plane(stride * rows);
                    for (std::size_t y = 0; y < rows; ++y)
                        for (std::size_t x = 0; x < stride; ++x)
                            plane[y * stride + x] = fill == 1 ? static_cast<std::uint8_t>(rng())
                                                              : static_cast<std::uint8_t>(100 + 9 * (x / 4) + 2 * (y / 4) + rng() % 3);
                    auto ours = plane, scalar = plane;
                    const auto step = static_cast<std::ptrdiff_t>(stride);
                    deblock_luma_across_columns(ours.data() + first, step, edges.data(), live);
                    deblock_luma_across_columns_scalar(scalar.data() + first, step, edges.data(), live);
                    ASSERT_EQ(ours, scalar) << "live " << live << " indices " << ia << "," << ib << " fill " << fill;
                    for (std::size_t y = 0; y < rows; ++y)
                        for (std::size_t x = 0; x < stride; ++x)
                            if (x >= first + 16) {
                                ASSERT_EQ(ours[y * stride + x], plane[y * stride + x]) << "outside, row " << y << " column " << x;
                            }
                }
    });
}

// Vectors near the 4-quarter-sample threshold either way, far apart, and at
// the ends of 16 bits (differences past 16 bits must stay far), beside the
// block-by-block comparison.
TEST(H264VectorKernelDeblock, FarBlocksMatchTheScalarForm) {
    std::mt19937 rng(17);
    on_every_target([&] {
        for (int round = 0; round < 500; ++round) {
            std::array<std::array<std::int16_t, 32>, 3> mv;  // the macroblock, its left and upper neighbours
            const auto base = static_cast<std::int16_t>(static_cast<int>(rng() % 64) - 32);
            for (auto& m : mv)
                for (auto& v : m) {
                    const int kind = static_cast<int>(rng() % 4);
                    v = kind == 0   ? static_cast<std::int16_t>(base + static_cast<int>(rng() % 9) - 4)
                        : kind == 1 ? static_cast<std::int16_t>(rng())
                        : kind == 2 ? static_cast<std::int16_t>(rng() % 2 ? 32767 : -32768)
                                    : base;
                }
            const FarBlocks ours = far_blocks(mv[0].data(), mv[1].data(), mv[2].data());
            const FarBlocks scalar = far_blocks_scalar(mv[0].data(), mv[1].data(), mv[2].data());
            ASSERT_EQ(ours.left, scalar.left) << "round " << round;
            ASSERT_EQ(ours.up, scalar.up) << "round " << round;
        }
    });
}

// Random coefficients of every size, the largest ones (beyond 16 bits, so
// the clamp acts), DC alone, and predictions at 0 and 255 so the sum
// saturates both ways; destinations wider than the block.
TEST(H264VectorKernelTransform, Inverse4x4AddMatchesTheScalarForm) {
    std::mt19937 rng(3);
    on_every_target([&] {
        for (int round = 0; round < 400; ++round) {
            std::array<std::int32_t, 16> c{};
            const int kind = round % 5;
            for (std::size_t i = 0; i < 16; ++i) {
                const auto big = static_cast<std::int32_t>(rng() % 2 ? 1 << 20 : -(1 << 20));
                c[i] = kind == 0   ? static_cast<std::int32_t>(rng() % 64) - 32
                       : kind == 1 ? static_cast<std::int32_t>(rng() % 65536) - 32768
                       : kind == 2 ? (rng() % 2 ? 32767 : -32768)
                       : kind == 3 ? big
                                   : (i == 0 ? static_cast<std::int32_t>(rng() % 8192) - 4096 : 0);
            }
            const auto pred = samples(rng, round % 4, 8 * 4);
            auto ours = pred, scalar = pred;
            idct4x4_add(c.data(), ours.data(), 8);
            idct4x4_add_scalar(c.data(), scalar.data(), 8);
            ASSERT_EQ(ours, scalar) << "round " << round;
        }
    });
}

// A grid's coded blocks in one pass, beside each block through the scalar
// form: 4 and 2 blocks a row, blocks of one value (named as such) among
// whole ones, with extreme values and predictions so the sums saturate; the
// coefficients used are left zero and the others kept.
TEST(H264VectorKernelTransform, BlocksOfAGridMatchTheScalarFormBlockByBlock) {
    std::mt19937 rng(5);
    on_every_target([&] {
        for (int round = 0; round < 200; ++round) {
            const std::size_t columns = round % 2 ? 2 : 4, count = columns * columns;
            std::vector<std::int32_t> c(16 * count, 0);
            const auto coded = static_cast<std::uint32_t>(rng()) & ((1u << count) - 1);
            std::uint32_t dc_only = 0;
            for (std::size_t b = 0; b < count; ++b) {
                const bool one_value = rng() % 2 != 0;
                if (one_value) dc_only |= 1u << b;
                for (std::size_t i = 0; i < (one_value ? 1u : 16u); ++i) {
                    const int kind = static_cast<int>(rng() % 3);
                    c[16 * b + i] = kind == 0   ? static_cast<std::int32_t>(rng() % 64) - 32
                                    : kind == 1 ? static_cast<std::int32_t>(rng() % 65536) - 32768
                                                : (rng() % 2 ? 1 << 20 : -(1 << 20));
                }
            }
            const std::size_t stride = 4 * columns + 3;
            const auto pred = samples(rng, round % 4, stride * 4 * columns);
            auto ours = pred, scalar = pred;
            auto ours_c = c, scalar_c = c;
            add_4x4_blocks(ours_c.data(), coded, dc_only, columns, ours.data(), stride);
            for (std::size_t b = 0; b < count; ++b)
                if ((coded >> b) & 1) {
                    idct4x4_add_scalar(scalar_c.data() + 16 * b, scalar.data() + 4 * ((b / columns) * stride + b % columns), stride);
                    std::fill(scalar_c.begin() + static_cast<std::ptrdiff_t>(16 * b),
                              scalar_c.begin() + static_cast<std::ptrdiff_t>(16 * b + 16), 0);
                }
            ASSERT_EQ(ours, scalar) << "round " << round;
            ASSERT_EQ(ours_c, scalar_c) << "round " << round;
            auto alone = pred;
            auto alone_c = c;
            add_4x4_blocks_scalar(alone_c.data(), coded, dc_only, columns, alone.data(), stride);
            ASSERT_EQ(alone, scalar) << "round " << round;
            ASSERT_EQ(alone_c, scalar_c) << "round " << round;
        }
    });
}

// The 8x8 transform the same way: every kind of coefficient block, and
// predictions at both ends so the sum saturates.
TEST(H264VectorKernelTransform, Inverse8x8AddMatchesTheScalarForm) {
    std::mt19937 rng(4);
    on_every_target([&] {
        for (int round = 0; round < 400; ++round) {
            std::array<std::int32_t, 64> c{};
            const int kind = round % 5;
            for (std::size_t i = 0; i < 64; ++i) {
                const auto big = static_cast<std::int32_t>(rng() % 2 ? 1 << 20 : -(1 << 20));
                c[i] = kind == 0   ? static_cast<std::int32_t>(rng() % 64) - 32
                       : kind == 1 ? static_cast<std::int32_t>(rng() % 65536) - 32768
                       : kind == 2 ? (rng() % 2 ? 32767 : -32768)
                       : kind == 3 ? big
                                   : (i == 0 ? static_cast<std::int32_t>(rng() % 8192) - 4096 : 0);
            }
            const auto pred = samples(rng, round % 4, 12 * 8);
            auto ours = pred, scalar = pred;
            idct8x8_add(c.data(), ours.data(), 12);
            idct8x8_add_scalar(c.data(), scalar.data(), 12);
            ASSERT_EQ(ours, scalar) << "round " << round;
        }
    });
}

// Every quarter position of every partition width and height, from windows
// exactly (w + 5) x (h + 5) so nothing past them is read: random samples,
// all 255, and 0/255 stripes either way (the extreme sums of both passes).
TEST(H264VectorKernelInter, LumaBlocksMatchTheScalarFormAtEveryPosition) {
    std::mt19937 rng(13);
    on_every_target([&] {
        for (std::size_t w : {4u, 8u, 16u})
            for (std::size_t h : {4u, 8u, 16u})
                for (int fill = 0; fill < 4; ++fill) {
                    const std::size_t ws = w + 5;
                    std::vector<std::uint8_t> win(ws * (h + 5));
                    for (std::size_t i = 0; i < win.size(); ++i)
                        win[i] = fill == 0   ? static_cast<std::uint8_t>(rng())
                                 : fill == 1 ? 255
                                 : fill == 2 ? ((i % ws) % 2 ? 255 : 0)
                                             : ((i / ws) % 2 ? 255 : 0);
                    for (std::uint32_t f = 0; f < 16; ++f) {
                        std::vector<std::uint8_t> ours(20 * 17, 9), scalar(20 * 17, 9);
                        luma_block(win.data(), ws, f % 4, f / 4, w, h, ours.data(), 20);
                        luma_block_scalar(win.data(), ws, f % 4, f / 4, w, h, scalar.data(), 20);
                        ASSERT_EQ(ours, scalar) << w << "x" << h << " at " << f % 4 << "," << f / 4 << " fill " << fill;
                        // Averaged into a block already there (the second list of a
                        // bi-prediction): rounding up, and nothing outside it written.
                        std::vector<std::uint8_t> prior(20 * 17);
                        for (auto& v : prior) v = static_cast<std::uint8_t>(rng());
                        std::vector<std::uint8_t> averaged = prior, averaged_scalar = prior, want = prior;
                        for (std::size_t y = 0; y < h; ++y)
                            for (std::size_t x = 0; x < w; ++x)
                                want[20 * y + x] = static_cast<std::uint8_t>((prior[20 * y + x] + scalar[20 * y + x] + 1) >> 1);
                        luma_block_average(win.data(), ws, f % 4, f / 4, w, h, averaged.data(), 20);
                        luma_block_average_scalar(win.data(), ws, f % 4, f / 4, w, h, averaged_scalar.data(), 20);
                        ASSERT_EQ(averaged, want) << "averaged " << w << "x" << h << " at " << f % 4 << "," << f / 4;
                        ASSERT_EQ(averaged_scalar, want) << "averaged scalar " << w << "x" << h;
                    }
                }
    });
}

}  // namespace
}  // namespace wavelark::video::h264_kernels
