/*
 * Decodes still JPEG fixtures to RGBA and checks the pixels against stored reference bytes, then
 * checks the size limit and the error for damaged input.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "picture_fixtures.hpp"
#include "wavelark/video/jpeg.hpp"

namespace wavelark::video {
namespace {

using testing::fixture;
using testing::read_all;

TEST(MotionJpeg, pictures_match_ffmpeg_rgba) {
    for (const std::string tag : {"jpeg", "mjpa"}) {
        const auto sample = fixture("mjpeg_" + tag + ".jpg");
        const auto rgba = fixture("mjpeg_" + tag + ".rgba");
        const auto picture = decode_jpeg_rgba(read_all(sample), 67'108'864);
        ASSERT_TRUE(picture) << picture.error().text;
        EXPECT_EQ(picture->width, 62u);
        EXPECT_EQ(picture->height, 46u);
        const auto reference = read_all(rgba);
        // Asserted before the loop, which indexes both buffers by the reference's length.
        ASSERT_EQ(reference.size(), picture->rgba.size());
        double error = 0;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            const double d = double(picture->rgba[i]) - reference[i];
            error += d * d;
        }
        const double mse = error / static_cast<double>(reference.size());
        // Equal pictures have an mse of 0, which must not be divided by, so 200 stands in.
        // Otherwise 30 dB allows an mse up to 65025 / 1000, about 65, over all four channels.
        EXPECT_GE(mse == 0 ? 200.0 : 10 * std::log10(255.0 * 255.0 / mse), 30.0) << tag;
    }
}

TEST(MotionJpeg, size_is_checked_before_decoding_and_damage_is_an_error) {
    const auto sample = fixture("small.jpg");
    const auto bytes = read_all(sample);
    // The limit counts pixels and is inclusive: 3071 refuses this picture, 3072 takes it.
    const auto refused = decode_jpeg_rgba(bytes, 64 * 48 - 1);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().too_large);
    EXPECT_TRUE(decode_jpeg_rgba(bytes, 64 * 48));
    // Lacks the FF D8 that starts a JPEG.
    const std::vector<std::uint8_t> junk(100, 0x42);
    const auto bad = decode_jpeg_rgba(junk, 1 << 20);
    ASSERT_FALSE(bad);
    EXPECT_FALSE(bad.error().too_large);
    EXPECT_FALSE(bad.error().text.empty());
}

}  // namespace
}  // namespace wavelark::video
