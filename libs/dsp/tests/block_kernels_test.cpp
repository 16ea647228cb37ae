// The vector forms of the built-ins' sines, octave sweeps and tangents give
// the C library's float functions to the bit, over the arguments the
// processors pass them, every vector width's tail included.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "block_kernels.hpp"

namespace wavelark::dsp::detail {
namespace {

template <class Kernel, class Library>
void expect_like_library(const char* name, float lo, float hi, Kernel kernel, Library library) {
    constexpr std::size_t count = 300001;  // not a multiple of any vector width
    std::vector<float> x(count);
    for (std::size_t i = 0; i < count; ++i) x[i] = lo + (hi - lo) * static_cast<float>(i) / static_cast<float>(count);
    std::vector<float> ours = x;
    kernel(ours.data(), ours.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (std::bit_cast<std::uint32_t>(ours[i]) != std::bit_cast<std::uint32_t>(library(x[i])) && differ++ < 3)
            ADD_FAILURE() << name << "(" << x[i] << "): " << ours[i] << ", the library " << library(x[i]);
    EXPECT_EQ(differ, 0u) << name;
}

TEST(BlockKernels, SinesSweepsAndTangentsAreTheLibrarysToTheBit) {
    // The LFOs' 2π × phase and the cross-fade's π × phase.
    expect_like_library("sin", 0.0f, 6.2831855f, block_kernels::sines, [](float v) { return std::sin(v); });
    // The phaser's ±2 octaves and the pitch shifter's ±2 octaves and a bit.
    expect_like_library("exp2", -2.5f, 2.5f, block_kernels::exp2s, [](float v) { return std::exp2(v); });
    // The phaser's π × frequency / rate, up to 0.45 π.
    expect_like_library("tan", 0.0f, 1.4137167f, block_kernels::tangents, [](float v) { return std::tan(v); });
}

}  // namespace
}  // namespace wavelark::dsp::detail
