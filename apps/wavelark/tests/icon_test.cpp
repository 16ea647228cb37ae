/*
 * Checks that the embedded icon decodes to the expected size and that decode_png restores encoded
 * pixels and reports damaged bytes as an error.
 */
#include <gtest/gtest.h>

#include "wavelark/desktop_ui/screenshot.hpp"
#include "wavelark/shell/icon.hpp"

namespace wavelark::shell {
namespace {

TEST(Icon, EmbeddedPngDecodesTo256SquareRgba) {
    auto icon = decode_png(app_icon_png());
    ASSERT_TRUE(icon.has_value()) << icon.error();
    EXPECT_EQ(icon->width, 256u);
    EXPECT_EQ(icon->height, 256u);
    ASSERT_EQ(icon->rgba.size(), 256u * 256u * 4u);
    // Transparent corners around an opaque tile.
    EXPECT_EQ(icon->rgba[3], 0);
    // The alpha byte at row 128, column 128: (128 * 256 + 128) * 4 + 3 = 131587.
    EXPECT_EQ(icon->rgba[(128 * 256 + 128) * 4 + 3], 255);
}

TEST(Icon, PngRoundTripAndDamagedBytes) {
    Image image{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}};
    auto bytes = desktop_ui::encode_png_rgba(image.width, image.height, image.rgba);
    ASSERT_TRUE(bytes.has_value());
    auto back = decode_png(*bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->rgba, image.rgba);
    // Half the bytes keep the start intact but lose the end.
    bytes->resize(bytes->size() / 2);
    EXPECT_FALSE(decode_png(*bytes).has_value());
    EXPECT_FALSE(decode_png({}).has_value());
}

}  // namespace
}  // namespace wavelark::shell
