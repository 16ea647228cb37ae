// resample_channels converts integer rates through a polyphase bank of the
// kernel; resample_to_length computes every output from its own rounded
// position. The two agree within the kernel's own rounding.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "helpers.hpp"
#include "wavelark/dsp/offline.hpp"

namespace wavelark::dsp {
namespace {

std::vector<float> noise(std::size_t n, std::uint64_t seed) {
    std::vector<float> v(n);
    std::uint64_t x = seed | 1;
    for (auto& s : v) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        s = static_cast<float>(static_cast<double>(x >> 11) * 0x1p-52 - 1.0);
    }
    return v;
}

// Largest difference between the bank's outputs and the per-output path.
double largest_difference(const std::vector<float>& in, std::uint32_t src, std::uint32_t dst) {
    const auto banked = resample_channels(ChannelBuffers{in}, src, dst);
    const auto length = resampled_length(in.size(), src, dst);
    const auto plain = resample_to_length(ChannelBuffers{in}, static_cast<double>(dst) / src, *length);
    EXPECT_TRUE(banked && plain);
    EXPECT_EQ((*banked)[0].size(), (*plain)[0].size());
    double worst = 0;
    for (std::size_t i = 0; i < (*plain)[0].size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>((*banked)[0][i]) - (*plain)[0][i]));
    return worst;
}

TEST(ResampleBank, AgreesWithThePerOutputPathWithinTheKernelsRounding) {
    const std::pair<std::uint32_t, std::uint32_t> rates[] = {{44100, 48000}, {48000, 44100}, {48000, 96000},
                                                             {96000, 44100}, {22050, 48000}, {8000, 44100},
                                                             {48000, 8000},  {44100, 88200}};
    for (auto [src, dst] : rates) {
        // Full-scale noise is the worst case for the rounding of the sums; a
        // sine at full scale for the weights. Long enough that positions grow
        // large, where i / ratio rounds most.
        const double n = largest_difference(noise(200000, src), src, dst);
        const double s = largest_difference(testing_helpers::sine(200000, 997, src, 1.0), src, dst);
        EXPECT_LT(n, 2e-6) << src << " -> " << dst;
        EXPECT_LT(s, 2e-6) << src << " -> " << dst;
    }
}

TEST(ResampleBank, EndsAndShortChannelsTakeThePerOutputPath) {
    // Channels shorter than the kernel never reach the bank, and the tapered
    // ends are computed as before: equal to the last bit.
    for (std::size_t len : {0u, 1u, 2u, 50u, 300u}) {
        const auto in = noise(len, len + 7);
        const auto banked = resample_channels(ChannelBuffers{in}, 44100, 48000);
        const auto plain = resample_to_length(ChannelBuffers{in}, 48000.0 / 44100.0, *resampled_length(len, 44100, 48000));
        ASSERT_TRUE(banked && plain);
        const auto& b = (*banked)[0];
        const auto& p = (*plain)[0];
        ASSERT_EQ(b.size(), p.size());
        for (std::size_t i = 0; i < std::min<std::size_t>(b.size(), 30); ++i) EXPECT_EQ(b[i], p[i]) << len << " " << i;
        for (std::size_t i = b.size() > 30 ? b.size() - 30 : 0; i < b.size(); ++i) EXPECT_EQ(b[i], p[i]) << len << " " << i;
    }
    // Channels of one call keep their own lengths through the shared bank.
    const auto two = resample_channels(ChannelBuffers{noise(1000, 1), noise(10, 2)}, 48000, 44100);
    ASSERT_TRUE(two);
    EXPECT_EQ((*two)[0].size(), 919u);
    EXPECT_EQ((*two)[1].size(), 9u);
}

TEST(ResampleBank, NonFiniteSamplesSpreadAsBefore) {
    auto in = noise(5000, 3);
    in[2500] = std::numeric_limits<float>::infinity();
    const auto banked = resample_channels(ChannelBuffers{in}, 44100, 48000);
    const auto plain = resample_to_length(ChannelBuffers{in}, 48000.0 / 44100.0, *resampled_length(in.size(), 44100, 48000));
    for (std::size_t i = 0; i < (*plain)[0].size(); ++i)
        EXPECT_EQ(std::isfinite((*banked)[0][i]), std::isfinite((*plain)[0][i])) << i;
}

}  // namespace
}  // namespace wavelark::dsp
