/*
 * Tests the choice of colour matrix, the conversion from YUV to RGBA and the reduction of RGBA
 * pictures. Hand-picked cases pin single values, while reference_pixel and plain_reduction
 * recompute whole pictures in a slow, direct way for comparison with the library's output. The
 * generated input comes from fixed seeds, so a failure repeats on every run.
 */
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "wavelark/video/picture.hpp"

namespace wavelark::video {
namespace {

// The factors are scaled by 65536, which the shifts by 16 in reference_pixel undo: 91881 / 65536
// is about 1.402.
constexpr ColourCoefficients bt601{91881, 22553, 46802, 116130, false};
constexpr ColourCoefficients bt709{103206, 12276, 30679, 121609, false};

TEST(Colour, matrix_choice_by_code_and_height) {
    struct Case {
        std::uint8_t code;
        std::uint32_t height;
        ColourCoefficients expected;
    };
    // Codes 1 and 9 give bt709 and codes 5 and 6 give bt601 at the heights tried, even against
    // what the height suggests. Code 2 leaves the choice to the height, and the pair 599 and 600
    // pins the boundary.
    const Case cases[] = {
        {1, 480, bt709}, {2, 480, bt601}, {2, 1080, bt709}, {2, 599, bt601}, {2, 600, bt709},
        {5, 2160, bt601}, {6, 1080, bt601}, {9, 1080, bt709}, {0, 100, bt601},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colour_coefficients(c.code, c.height, false), c.expected) << int(c.code) << " " << c.height;
    }
    EXPECT_TRUE(colour_coefficients(1, 1080, true).full_range);
}

// Converts a single pixel with the matrix for code 1, so one-sample planes with a stride of 1 are
// enough.
std::array<std::uint8_t, 4> convert_one(std::uint8_t y, std::uint8_t cb, std::uint8_t cr, bool full) {
    const std::uint8_t luma[1] = {y};
    const std::uint8_t u[1] = {cb};
    const std::uint8_t v[1] = {cr};
    YuvPlanes p;
    p.width = p.height = 1;
    p.luma = luma;
    p.luma_stride = 1;
    p.cb = u;
    p.cr = v;
    p.chroma_stride = 1;
    p.coefficients = colour_coefficients(1, 1080, full);
    const auto out = yuv_to_rgba(p);
    return {out[0], out[1], out[2], out[3]};
}

// The integer formulas written out plainly, for checking the fast loops.
std::array<std::uint8_t, 4> reference_pixel(int y, int cb, int cr, const ColourCoefficients& k) {
    int ys, cbp = cb - 128, crp = cr - 128;
    if (k.full_range) {
        ys = y * 65536;
    } else {
        // Luma 16 maps to 0, since 76309 × 16 = 1220944, and 235 maps to 255 after rounding.
        // Chroma is widened and shifted down before the matrix is applied; doing it in one step
        // would round differently. The shift rounds towards minus infinity, so a cbp of -1 becomes
        // -2.
        ys = 76309 * y - 1220944;
        cbp = (74606 * cbp) >> 16;
        crp = (74606 * crp) >> 16;
    }
    auto clamp = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    // Adding 32768, half of 65536, makes the shift round to nearest. Clamping comes last, as the
    // sums can leave the byte range on both sides.
    return {clamp((ys + k.cr_r * crp + 32768) >> 16), clamp((ys - k.cb_g * cbp - k.cr_g * crp + 32768) >> 16),
            clamp((ys + k.cb_b * cbp + 32768) >> 16), 255};
}

TEST(Colour, range_ends_and_clamps) {
    using Px = std::array<std::uint8_t, 4>;
    EXPECT_EQ(convert_one(16, 128, 128, false), (Px{0, 0, 0, 255}));
    EXPECT_EQ(convert_one(235, 128, 128, false), (Px{255, 255, 255, 255}));
    EXPECT_EQ(convert_one(255, 128, 128, true), (Px{255, 255, 255, 255}));
    EXPECT_EQ(convert_one(0, 128, 128, false), (Px{0, 0, 0, 255}));
    // The red sum comes to about 482 here, so the result shows the upper clamp.
    EXPECT_EQ(convert_one(235, 128, 255, false)[0], 255);
}

TEST(Colour, every_byte_matches_the_formulas_with_subsampling_and_short_planes) {
    // Odd sizes make the chroma planes round up: at a factor of 2 they are 19 × 12 samples.
    const std::uint32_t w = 37, h = 23;
    for (const std::uint32_t fx : {1u, 2u}) {
        for (const std::uint32_t fy : {1u, 2u}) {
            for (const bool full : {false, true}) {
                const std::size_t cw = (w + fx - 1) / fx, ch = (h + fy - 1) / fy;
                std::vector<std::uint8_t> luma(w * h), cb(cw * ch), cr(cw * ch);
                std::uint32_t seed = 12345;
                auto next = [&] { seed = seed * 1103515245u + 12345u; return static_cast<std::uint8_t>(seed >> 16); };
                for (auto& v : luma) v = next();
                for (auto& v : cb) v = next();
                for (auto& v : cr) v = next();
                // The last rows are missing from every plane: they read as
                // black luma and neutral chroma.
                luma.resize(luma.size() - w * 2 - 3);
                // Cb loses one sample more than Cr, so for one chroma position the first is
                // missing while the second is still there. This catches code that tests only one
                // plane's length.
                cb.resize(cb.size() - cw - 1);
                cr.resize(cr.size() - cw);
                YuvPlanes p{w, h, luma, w, cb, cr, cw, fx, fy, colour_coefficients(2, h, full)};
                const auto out = yuv_to_rgba(p);
                ASSERT_EQ(out.size(), w * h * 4);
                for (std::uint32_t y = 0; y < h; ++y) {
                    for (std::uint32_t x = 0; x < w; ++x) {
                        const std::size_t li = y * w + x, ci = (y / fy) * cw + x / fx;
                        // Each plane is tested by its own index, and the fallback values are the
                        // same in limited and full range.
                        const int Y = li < luma.size() ? luma[li] : 16;
                        const int U = ci < cb.size() ? cb[ci] : 128;
                        const int V = ci < cr.size() ? cr[ci] : 128;
                        const auto want = reference_pixel(Y, U, V, p.coefficients);
                        for (int c = 0; c < 4; ++c) {
                            ASSERT_EQ(out[(y * w + x) * 4 + c], want[c]) << x << "," << y << " fx" << fx << " fy" << fy;
                        }
                    }
                }
            }
        }
    }
}

TEST(Colour, chroma_sample_positions) {
    // 4:2:0: the block (2,2)..(3,3) uses chroma (1,1); 4:2:2: row 3 uses chroma row 3.
    const std::uint32_t w = 4, h = 4;
    std::vector<std::uint8_t> luma(w * h, 128);
    std::vector<std::uint8_t> cr420(4, 128);
    // Index 3 is row 1, column 1 of the 2 × 2 plane. Its red clamps to 255 while the neutral
    // samples give 130, so a threshold of 200 separates them clearly. The same plane serves as Cb,
    // which does not enter the red sum.
    cr420[3] = 250;
    YuvPlanes p{w, h, luma, w, cr420, cr420, 2, 2, 2, bt601};
    auto out = yuv_to_rgba(p);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const bool strong = x >= 2 && y >= 2;
            EXPECT_EQ(out[(y * w + x) * 4] > 200, strong) << x << "," << y;
        }
    }
    std::vector<std::uint8_t> cr422(8, 128);
    // Row 3, column 0 of a plane two samples wide and four rows high. Row 2 must stay neutral,
    // which fails if rows share chroma as in 4:2:0.
    cr422[3 * 2 + 0] = 250;
    YuvPlanes q{w, h, luma, w, cr422, cr422, 2, 2, 1, bt601};
    out = yuv_to_rgba(q);
    EXPECT_GT(out[(3 * w + 0) * 4], 200);
    EXPECT_LT(out[(2 * w + 0) * 4], 200);
}

TEST(Colour, reduction_footprints_and_empty_sources) {
    // 1920 × 1080 to 192 × 108: each 10 × 10 footprint is sampled at rows and
    // columns 0, 3, 6, 9.
    const std::uint32_t w = 1920, h = 1080;
    std::vector<std::uint8_t> src(std::size_t{w} * h * 4, 0);
    for (std::uint32_t y : {0u, 3u, 6u, 9u}) {
        // Only the 16 sampled places hold 160, so the average is 160 only if no other pixel of the
        // footprint is read.
        for (std::uint32_t x : {0u, 3u, 6u, 9u}) src[(y * w + x) * 4] = 160;
    }
    src[(1 * w + 1) * 4] = 255;  // not sampled
    auto out = scale_rgba(src, w, h, 192, 108);
    ASSERT_EQ(out.size(), 192u * 108 * 4);
    EXPECT_EQ(out[0], 160);
    EXPECT_EQ(out[4], 0);

    // 3 × 1 to 2 × 1: columns [0,1) and [1,3).
    const std::vector<std::uint8_t> row = {10, 0, 0, 255, 20, 0, 0, 255, 41, 0, 0, 255};
    // The second pixel averages 20 and 41 to 30.5, which is cut down to 30.
    out = scale_rgba(row, 3, 1, 2, 1);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[4], 30);
    EXPECT_EQ(out[7], 255);

    // An empty source still gives a picture of the requested size, 4 × 3 × 4 = 48 zero bytes.
    EXPECT_EQ(scale_rgba({}, 0, 0, 4, 3), std::vector<std::uint8_t>(48, 0));
    const std::vector<std::uint8_t> short_by_one(2 * 2 * 4 - 1, 200);
    // A source one byte too short gives zeros and none of its 200s. The target height of 0 counts
    // as 1, hence four bytes.
    EXPECT_EQ(scale_rgba(short_by_one, 2, 2, 1, 0), std::vector<std::uint8_t>(4, 0));
}

// The reduction as its steps read, one footprint at a time.
std::vector<std::uint8_t> plain_reduction(const std::vector<std::uint8_t>& src, std::uint64_t sw, std::uint64_t sh,
                                          std::uint64_t w, std::uint64_t h) {
    // Needs a non-empty source with all its bytes, because it checks no bounds and count would
    // otherwise be 0 in the division.
    std::vector<std::uint8_t> out(w * h * 4, 0);
    for (std::uint64_t j = 0; j < h; ++j) {
        // Neighbouring footprints meet without a gap when reducing, and r0 + 1 keeps at least one
        // row in each. The step is a quarter of the height rounded up, so at most four rows are
        // read: 10 rows give a step of 3, and 5 rows a step of 2.
        const std::uint64_t r0 = sh * j / h, r1 = std::min(sh, std::max(sh * (j + 1) / h, r0 + 1));
        const std::uint64_t sr = std::max<std::uint64_t>(1, (r1 - r0 + 3) / 4);
        for (std::uint64_t i = 0; i < w; ++i) {
            const std::uint64_t c0 = sw * i / w, c1 = std::min(sw, std::max(sw * (i + 1) / w, c0 + 1));
            const std::uint64_t sc = std::max<std::uint64_t>(1, (c1 - c0 + 3) / 4);
            std::uint32_t sum[4] = {}, count = 0;
            for (std::uint64_t r = r0; r < r1; r += sr)
                for (std::uint64_t c = c0; c < c1; c += sc, ++count)
                    for (int k = 0; k < 4; ++k) sum[k] += src[(r * sw + c) * 4 + k];
            for (int k = 0; k < 4; ++k) out[(j * w + i) * 4 + k] = static_cast<std::uint8_t>(sum[k] / count);
        }
    }
    return out;
}

TEST(Colour, reduction_matches_its_steps_on_every_size) {
    // The state must not start at 0, since these shifts and xors would then return 0 forever.
    std::uint32_t x = 12345;
    const auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    struct Size {
        std::uint32_t sw, sh, w, h;
    };
    // The sizes mix whole ratios, such as 640 to 64, with uneven ones, such as 240 to 85, where
    // footprint widths vary within a row. The 5 × 5 case keeps its size.
    for (const Size z : {Size{80, 60, 64, 48}, Size{240, 135, 85, 48}, Size{640, 480, 64, 48}, Size{7, 5, 3, 2},
                         Size{1920, 1080, 192, 108}, Size{33, 17, 32, 16}, Size{5, 5, 5, 5}, Size{100, 3, 7, 1}}) {
        std::vector<std::uint8_t> src(std::size_t{z.sw} * z.sh * 4);
        for (auto& b : src) b = static_cast<std::uint8_t>(next() % 7 == 0 ? 255 : next());
        EXPECT_EQ(scale_rgba(src, z.sw, z.sh, z.w, z.h), plain_reduction(src, z.sw, z.sh, z.w, z.h))
            << z.sw << "x" << z.sh << " to " << z.w << "x" << z.h;
    }
}

}  // namespace
}  // namespace wavelark::video
