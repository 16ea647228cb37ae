#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include <wavelark/audio_io/pcm.hpp>

namespace wavelark::audio_io {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Just over the 2 MiB a channel needs to be kept, and not a whole number of
// conversion blocks, so the loops' tails are met in reused memory too.
constexpr std::size_t frames = (std::size_t{2} << 20) / sizeof(float) + 37;
// Stereo channels of 16 MiB in all and more: the vector loops store them
// past the caches, from the first aligned frame on.
constexpr std::size_t large_frames = (std::size_t{16} << 20) / (2 * sizeof(float)) + 37;

// The pool is the process's: each test starts and ends with it empty.
struct ChannelPool : testing::Test {
    void SetUp() override { set_channel_pool_limit(0), set_channel_pool_limit(default_channel_pool_limit); }
    void TearDown() override { SetUp(); }
};

Bytes pcm_bytes(std::size_t n, std::uint64_t seed) {
    Bytes b(n);
    for (auto& x : b) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        x = static_cast<std::uint8_t>(seed >> 56);
    }
    return b;
}

// Channels of `n` samples of a value no read gives, so a sample left
// unwritten shows.
std::vector<std::vector<float>> stale(std::size_t channels, std::size_t n) {
    return std::vector<std::vector<float>>(channels, std::vector<float>(n, 7.0f));
}

bool same_bits(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t c = 0; c < a.size(); ++c) {
        if (a[c].size() != b[c].size()) return false;
        for (std::size_t i = 0; i < a[c].size(); ++i)
            if (std::bit_cast<std::uint32_t>(a[c][i]) != std::bit_cast<std::uint32_t>(b[c][i])) return false;
    }
    return true;
}

// Layouts with vector loops (16- and 24-bit, either order) and without
// (floats, three channels), each read into fresh memory and then into
// channels given back with stale samples: the same bits, every sample
// written, the kept memory taken.
TEST_F(ChannelPool, reused_channels_read_as_fresh_ones) {
    struct Case {
        PcmLayout layout;
        std::uint16_t channels;
        std::size_t n = frames;
    };
    const Case cases[] = {{{false, false, false, 2}, 2},
                          {{false, true, false, 2}, 1},
                          {{false, false, false, 3}, 2},
                          {{false, true, false, 3}, 1},
                          {{true, false, false, 4}, 2},
                          {{false, false, false, 2}, 3},
                          {{false, false, false, 2}, 2, large_frames},
                          {{false, true, false, 2}, 1, 2 * large_frames},
                          {{false, true, false, 3}, 2, large_frames},
                          {{false, false, false, 3}, 1, 2 * large_frames}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layout.bytes_per_sample << " bytes, "
                                        << (c.layout.big_endian ? "big" : "little") << " endian, " << c.channels
                                        << " channels, " << c.n << " frames");
        Bytes bytes = pcm_bytes(c.n * c.channels * c.layout.bytes_per_sample, c.channels * 10 + c.layout.bytes_per_sample);
        if (c.layout.is_float)  // finite samples, so fresh and reused reads compare bit for bit
            for (std::size_t i = 3; i < bytes.size(); i += 4) bytes[i] &= 0x3F;
        const auto fresh = pcm_to_channels(bytes, c.layout, c.channels, ~0ull);
        ASSERT_TRUE(fresh);
        ASSERT_EQ(channel_pool_bytes(), 0u);
        give_back_channels(stale(c.channels, c.n + 1000));
        ASSERT_GT(channel_pool_bytes(), 0u);
        const auto reused = pcm_to_channels(bytes, c.layout, c.channels, ~0ull);
        ASSERT_TRUE(reused);
        EXPECT_EQ(channel_pool_bytes(), 0u);
        EXPECT_TRUE(same_bits(*fresh, *reused));
    }
}

// Kept only what is worth keeping, taken only what fits: small channels
// and channels over the limit are freed; a read whose frames a kept channel
// does not hold, or holds less than half of, leaves the pool as it was.
TEST_F(ChannelPool, keeps_and_takes_within_bounds) {
    give_back_channels(stale(2, 1000));
    EXPECT_EQ(channel_pool_bytes(), 0u);

    set_channel_pool_limit(frames * sizeof(float) + 4096);
    give_back_channels(stale(2, frames));  // room for one
    const std::size_t one = channel_pool_bytes();
    EXPECT_GE(one, frames * sizeof(float));
    EXPECT_LT(one, 2 * frames * sizeof(float));

    const PcmLayout s16{false, false, false, 2};
    const Bytes stereo = pcm_bytes(frames * 4, 1);
    ASSERT_TRUE(pcm_to_channels(stereo, s16, 2, ~0ull));  // two channels wanted, one kept
    EXPECT_EQ(channel_pool_bytes(), one);
    const Bytes longer = pcm_bytes((frames + 1) * 2, 2);
    ASSERT_TRUE(pcm_to_channels(longer, s16, 1, ~0ull));
    EXPECT_EQ(channel_pool_bytes(), one);

    set_channel_pool_limit(default_channel_pool_limit);
    give_back_channels(stale(1, 3 * frames));
    const std::size_t both = channel_pool_bytes();
    const auto small = pcm_to_channels(pcm_bytes(frames * 2, 3), s16, 1, ~0ull);  // takes the one that fits
    ASSERT_TRUE(small);
    EXPECT_EQ(channel_pool_bytes(), both - one);

    set_channel_pool_limit(0);
    EXPECT_EQ(channel_pool_bytes(), 0u);
}

}  // namespace
}  // namespace wavelark::audio_io
