// The vector kernels of the H.264 reconstruction beside their scalar forms,
// bit for bit, on every instruction set this processor has.

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <array>
#include <random>
#include <vector>

#include "h264/pred_kernels.hpp"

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
// block so a write past it shows.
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
            for (std::size_t h : {2u, 4u, 8u, 16u})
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

}  // namespace
}  // namespace wavelark::video::h264_kernels
