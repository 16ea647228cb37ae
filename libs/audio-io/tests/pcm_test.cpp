/*
 * Feeds hand-made byte strings to pcm_to_channels and checks the floats, frame counts and error
 * messages that come back. The helper one() reduces a call to a single mono sample, and two byte
 * builders supply float and double input. Layouts are brace-initialised in the order float flag,
 * big-endian flag, unsigned flag, bytes per sample.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <wavelark/audio_io/pcm.hpp>

namespace wavelark::audio_io {
namespace {

using Bytes = std::vector<std::uint8_t>;

// -99 lies outside the values the tests expect, so a failed or empty decode also fails the
// caller's comparison instead of reading a missing sample.
float one(const Bytes& b, PcmLayout layout) {
    auto out = pcm_to_channels(b, layout, 1, 1);
    EXPECT_TRUE(out.has_value());
    return out && !(*out)[0].empty() ? (*out)[0][0] : -99.0f;
}

TEST(PcmToChannels, integer_codes_map_to_full_scale) {
    const PcmLayout u8{false, false, true, 1};
    EXPECT_EQ(one({0x80}, u8), 0.0f);
    EXPECT_EQ(one({0x00}, u8), -1.0f);
    // Unsigned bytes centre on 128: (255 - 128) / 128 = 0.9921875.
    EXPECT_EQ(one({0xFF}, u8), 0.9921875f);
    const PcmLayout s16{false, false, false, 2};
    EXPECT_EQ(one({0x00, 0x80}, s16), -1.0f);
    EXPECT_EQ(one({0xFF, 0x7F}, s16), 0.999969482421875f);
    const PcmLayout s24be{false, true, false, 3};
    EXPECT_EQ(one({0x80, 0x00, 0x00}, s24be), -1.0f);
    EXPECT_EQ(one({0x00, 0x00, 0x01}, s24be), std::ldexp(1.0f, -23));
    const PcmLayout s32{false, false, false, 4};
    // The largest code is (2^31 - 1) / 2^31, which a float's 24-bit significand rounds up to 1.
    EXPECT_EQ(one({0xFF, 0xFF, 0xFF, 0x7F}, s32), 1.0f);
}

Bytes float_bytes(float f) {
    Bytes b(4);
    std::memcpy(b.data(), &f, 4);
    return b;
}
Bytes double_bytes_be(double d) {
    std::uint64_t v;
    std::memcpy(&v, &d, 8);
    Bytes b(8);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
    return b;
}

TEST(PcmToChannels, floats_pass_but_non_finite_become_zero) {
    const PcmLayout f32{true, false, false, 4};
    EXPECT_EQ(one(float_bytes(1.5f), f32), 1.5f);
    EXPECT_EQ(one(float_bytes(std::numeric_limits<float>::quiet_NaN()), f32), 0.0f);
    EXPECT_EQ(one(float_bytes(-std::numeric_limits<float>::infinity()), f32), 0.0f);
    const PcmLayout f64be{true, true, false, 8};
    EXPECT_EQ(one(double_bytes_be(0.25), f64be), 0.25f);
    // 1e300 is finite as a double but overflows a float, so it becomes zero too.
    EXPECT_EQ(one(double_bytes_be(1e300), f64be), 0.0f);
    // A three-byte float layout yields zero, not an error.
    EXPECT_EQ(one(float_bytes(1.0f), PcmLayout{true, false, false, 3}), 0.0f);
}

TEST(PcmToChannels, frames_and_limits) {
    const PcmLayout s16{false, false, false, 2};
    // A frame is 2 channels x 2 bytes, so 7 bytes hold one frame and the 3 left over are dropped.
    auto seven = pcm_to_channels(Bytes(7, 0), s16, 2, ~0ull);
    ASSERT_TRUE(seven);
    EXPECT_EQ(seven->size(), 2u);
    EXPECT_EQ((*seven)[0].size(), 1u);
    auto capped = pcm_to_channels(Bytes(200, 0), s16, 1, 10);
    ASSERT_TRUE(capped);
    EXPECT_EQ((*capped)[0].size(), 10u);
    EXPECT_EQ(pcm_to_channels({}, s16, 0, 0).error().message(), "malformed audio: zero-sized sample frame");
    EXPECT_EQ(pcm_to_channels({}, PcmLayout{false, false, false, 0}, 2, 0).error().message(),
              "malformed audio: zero-sized sample frame");
    // 2 channels x 600,000,000 frames: refused before anything is allocated.
    // The span only claims the size; no byte of it is read.
    static const std::uint8_t dummy = 0;
    const std::span<const std::uint8_t> huge(&dummy, std::size_t{2400000000});
    EXPECT_EQ(pcm_to_channels(huge, s16, 2, ~0ull).error().message(),
              "audio too large: 1200000000 samples exceeds the 1073741824-sample decode limit");
}

}  // namespace
}  // namespace wavelark::audio_io
