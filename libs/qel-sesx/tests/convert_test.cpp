/*
 * Checks the conversion helpers on small literal inputs: effect identification, curve reduction,
 * number and file name search in preset bytes, spline evaluation and sampling, and pan, fade and
 * hue conversion. The tests share no fixture, so they can run in any order. State passes between
 * calls only inside the sampler test, where a point budget goes in by reference and is lowered.
 * Exact results are compared with EXPECT_EQ, while results of real arithmetic get a tolerance.
 * Rejected input shows up as an empty optional, an empty list or a neutral value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "wavelark/qel_sesx/effects.hpp"
#include "wavelark/qel_sesx/pan_fade_colour.hpp"
#include "wavelark/qel_sesx/spline.hpp"

namespace wavelark::qel_sesx {
namespace {

using model::FadeShape;

TEST(SesxReadEffects, IdentificationByIdThenKeyword) {
    // Surrounding spaces and letter case do not matter to the id. Without a display name, the
    // result carries the name that belongs to the id.
    EXPECT_EQ(identify_effect("  8EDCD326-33DE-4A4D-985B-F1BF48ED1427 ", std::nullopt),
              (EffectMatch{EffectKind::Mapped, "eq_7band", "Parametric Equalizer"}));
    // A known id wins over the display name: "x" is passed in, yet the fixed name comes back.
    EXPECT_EQ(identify_effect("3034b5c2-23a7-43b6-a1ef-9c4047f4368d", std::string("x")),
              (EffectMatch{EffectKind::Loudness, "", "Speech Volume Leveler"}));
    EXPECT_EQ(identify_effect("aeb0b5ea-5024-4f02-8097-81f8fd7aba92", std::nullopt).kind, EffectKind::Unsupported);
    // An unknown id falls back to keywords in the display name, whatever their case, and the name
    // is returned as written.
    EXPECT_EQ(identify_effect("x", std::string("My COMPRESSOR")), (EffectMatch{EffectKind::Mapped, "compressor", "My COMPRESSOR"}));
    EXPECT_EQ(identify_effect("x", std::string("Tape Delay")).plugin, "mod_delay");
    EXPECT_EQ(identify_effect("x", std::string("Warm Distortion")).plugin, "saturator");
    EXPECT_EQ(identify_effect("x", std::string("Auto Loudness")).kind, EffectKind::Loudness);
    EXPECT_EQ(identify_effect("x", std::string("Sparkle")), (EffectMatch{EffectKind::Unsupported, "", "Sparkle"}));
    // A VST3 class name stands in for a missing display name.
    EXPECT_EQ(identify_effect("3:5653545a 6e4d434e 756c7469 62616e64", std::nullopt).name, "VSTZnMCNultiband");
    EXPECT_EQ(vst3_class_name("3:5653545a 6e4d434d 756c7469 62616e64"), "VSTZnMCMultiband");
    // Zero bytes add no character, so only 56 and 53 are left, giving "VS".
    EXPECT_EQ(vst3_class_name("3:56530000 00000000 00000000 00000000"), "VS");
    // Three reasons for refusal: a byte outside printable ASCII (ff), 15 bytes in place of 16, and
    // a prefix other than "3:".
    EXPECT_FALSE(vst3_class_name("3:5653545a 6e4d434d 756c7469 6261ff64").has_value());
    EXPECT_FALSE(vst3_class_name("3:5653545a 6e4d434d 756c7469 62616e").has_value());
    EXPECT_FALSE(vst3_class_name("4:5653545a 6e4d434d 756c7469 62616e64").has_value());
    // Bytes outside printable ASCII: the id itself is searched.
    EXPECT_EQ(identify_effect("3:01020304 05060708 090a0b0c 0d0e0f10 delay", std::nullopt).plugin, "mod_delay");
    EXPECT_EQ(thai_plugin_name("compressor"), "คอมเพรสเซอร์/ลิมิตเตอร์");
    EXPECT_EQ(thai_plugin_name("nothing"), "ปลั๊กอิน");
    EXPECT_TRUE(matches_effect_uuid("F14FEE7D-FE5F-4202-B790-F53209E56411"));
    // Unlike identify_effect, this check ignores case but does not trim, so one leading space is
    // enough to fail.
    EXPECT_FALSE(matches_effect_uuid(" f14fee7d-fe5f-4202-b790-f53209e56411"));
}

TEST(SesxReadEffects, CurveAndChunkHelpers) {
    const GraphPoint pts[] = {{0, 0}, {10, 10}, {10, 20}, {30, 20}};
    const auto segs = linear_segments(pts);
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_EQ(segs[0], (LinearSegment{0, 0, 1}));
    // Both points have x = 10. The zero width is replaced by 0.000001, which keeps the slope
    // finite.
    EXPECT_EQ(segs[1].slope, 10 / 0.000001);
    EXPECT_TRUE(linear_segments(std::span<const GraphPoint>(pts, 1)).empty());

    const GraphPoint line[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
    // On a straight line inner points deviate by 0. The answer is then index 1, the lowest of the
    // range.
    EXPECT_EQ(least_significant_point(line, 1, 4, 0, INFINITY), (std::pair<std::size_t, double>{1, 0.0}));
    const GraphPoint bent[] = {{0, 0}, {1, 5}, {2, 0}, {3, 1}, {4, 0}};
    EXPECT_EQ(least_significant_point(bent, 2, 4, 1, 5.0).first, 3u);
    EXPECT_EQ(least_significant_point(bent, 2, 99, 1, 5.0).first, 3u);  // bounds checked

    const std::pair<double, double> pairs[] = {{-3.25, 1.0}, {0, 12.04}};
    // -3.25 is exact in binary, so one decimal is a true tie and goes to the even digit: -3.2.
    EXPECT_EQ(point_pair_texts(pairs), (std::vector<std::string>{"-3.2»1.0", "0.0»12.0"}));

    std::vector<std::uint8_t> chunk(12, 0);
    const float f = 1234.6f, inf = std::numeric_limits<float>::infinity();
    std::memcpy(chunk.data(), &f, 4);
    std::memcpy(chunk.data() + 4, &inf, 4);
    // Offsets 9 and 100 cannot supply four bytes from a chunk of 12, and the infinity at 4 gives
    // no text. That leaves 1234.6, rounded to 1235, and the zero at 8.
    const std::size_t offsets[] = {0, 4, 9, 8, 100};
    EXPECT_EQ(chunk_number_texts(chunk, offsets), (std::vector<std::string>{"1235", "0"}));

    std::vector<std::uint8_t> preset = {1, 2};  // UTF-16 pairs start at even offsets
    for (char c : std::string("D:\\IR\\Hall.wav")) {
        preset.push_back(static_cast<std::uint8_t>(c));
        preset.push_back(0);
    }
    EXPECT_EQ(find_audio_file_name(preset), "Hall.wav");
    // A hex escape takes in as many hex digits as follow it, so the characters after \x01 and \x02
    // must not be hex digits; x and t are not. The control bytes bound the name and the slash cuts
    // off its folder.
    const std::string narrow = "\x01x/room.AIF\x02tail";
    EXPECT_EQ(find_audio_file_name({reinterpret_cast<const std::uint8_t*>(narrow.data()), narrow.size()}), "room.AIF");
    EXPECT_FALSE(find_audio_file_name({}).has_value());
}

std::optional<Spline> spline_of(std::vector<SplineKeyframe> k, std::int64_t start, std::int64_t end) {
    return Spline::create(k, start, end);
}

TEST(SesxReadSpline, CurveThroughEndsNearInnerKeyframes) {
    // Inner keyframes pull the curve without lying on it. At 48000 the value is (0.5 + 4*0 + 1) /
    // 6 = 0.25, the weighting of a uniform cubic B-spline at a knot, not the keyframe's 0.
    const auto s = spline_of({{0, 0.5}, {48000, 0}, {96000, 1}}, 0, 144000);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->segments.size(), 3u);
    EXPECT_EQ(s->knots.size(), 4u);
    EXPECT_NEAR(s->value_at(0), 0.5, 1e-12);
    EXPECT_NEAR(s->value_at(48000), 0.25, 1e-9);
    EXPECT_NEAR(s->value_at(144000), 1.0, 1e-9);
    EXPECT_EQ(s->value_at(-10), 0.5);
    // A spline needs at least two keyframes, strictly rising positions and values that are
    // numbers.
    EXPECT_FALSE(spline_of({{0, 0.5}}, 0, 10).has_value());
    EXPECT_FALSE(spline_of({{0, 0.5}, {0, 0.6}}, 0, 10).has_value());
    EXPECT_FALSE(spline_of({{0, 0.5}, {5, std::nan("")}}, 0, 10).has_value());
    // A keyframe after the end is left out, so positions keep increasing.
    const auto cut = spline_of({{0, 0.2}, {500, 0.9}, {2000, 0.1}}, 0, 1000);
    ASSERT_TRUE(cut.has_value());
    for (std::size_t i = 1; i < cut->knots.size(); ++i) EXPECT_LT(cut->knots[i - 1], cut->knots[i]);
    // The keyframe at 2000 gives no knot, but its value 0.1 is still what the curve reaches at the
    // end.
    EXPECT_NEAR(cut->value_at(1000), 0.1, 1e-9);
}

TEST(SesxReadSpline, CubicRoots) {
    // ASSERT_EQ leaves only this lambda, which must return void. It stops the loop from indexing a
    // list that is too short.
    auto near = [](std::vector<double> got, std::vector<double> want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9);
    };
    // Coefficients run from the cube down to the constant, and roots come back rising. A zero
    // leading coefficient drops to the quadratic, then to the linear case.
    near(cubic_real_roots(1, -6, 11, -6), {1, 2, 3});
    near(cubic_real_roots(1, 0, 0, -8), {2});
    near(cubic_real_roots(0, 1, -3, 2), {1, 2});
    near(cubic_real_roots(0, 0, 2, -1), {0.5});
    near(cubic_real_roots(0, 1, 0, 1), {});
    // With only zeros each x would solve the equation; the answer is an empty list. A triple root,
    // as in the next check, is listed once.
    near(cubic_real_roots(0, 0, 0, 0), {});
    near(cubic_real_roots(1, 0, 0, 0), {0});
    near(cubic_real_roots(std::nan(""), 1, 1, 1), {});
    // Dividing by 1e300 gives the right-hand coefficients. Squaring 1e300 directly would overflow
    // a double.
    near(cubic_real_roots(1e300, 1, 1, 1), cubic_real_roots(1, 1e-300, 1e-300, 1e-300));
}

TEST(SesxReadSpline, SamplerStepsAndBudget) {
    const auto flat = spline_of({{0, 0.5}, {48000, 0.5}}, 0, 48000);
    std::uint64_t budget = 100;
    // A constant curve needs one point, which costs one unit of budget. The spline's 0.5 is pan 0.
    EXPECT_EQ(spline_to_segments(*flat, 0, 48000, 0.0005, budget), (std::vector<PanPoint>{{0, 0}}));
    EXPECT_EQ(budget, 99u);
    budget = 1;
    EXPECT_EQ(spline_to_segments(*flat, 0, 48000, 0.0005, budget).size(), 1u);
    EXPECT_EQ(budget, 0u);
    EXPECT_TRUE(spline_to_segments(*flat, 0, 48000, 0.0005, budget).empty());
    budget = 10;
    EXPECT_TRUE(spline_to_segments(*flat, 10, 10, 0.0005, budget).empty());

    // A jump from the centre to an edge within one block: one step, one sample apart.
    const auto jump = spline_of({{0, 0.5}, {100, 0.5}, {101, 1}, {200000, 1}}, 0, 200000);
    ASSERT_TRUE(jump.has_value());
    budget = 200000;
    const auto pts = spline_to_segments(*jump, 0, 2000, 0.0005, budget);
    ASSERT_GE(pts.size(), 3u);
    EXPECT_EQ(pts[0], (PanPoint{0, 0}));
    EXPECT_EQ(pts[2].position - pts[1].position, 1);
    for (std::size_t i = 1; i < pts.size(); ++i) EXPECT_GT(pts[i].position, pts[i - 1].position);
    EXPECT_EQ(budget, 200000 - pts.size());

    // A slow drift steps each time the value moves by the tolerance.
    const auto drift = spline_of({{0, 0.5}, {480000, 0.6}}, 0, 480000);
    budget = 200000;
    const auto d = spline_to_segments(*drift, 0, 480000, 0.0005, budget);
    // The curve covers 0.1 in steps of 0.0005, about 200 points, well inside these loose bounds.
    EXPECT_GT(d.size(), 100u);
    EXPECT_LT(d.size(), 800u);
    // Pan is (0.5 - value) * 200, so 0.6 gives -20: a rising spline value makes pan fall.
    EXPECT_NEAR(d.back().value, -20.0, 0.5);
    // Budget exhaustion stops with at least a pair left unused.
    budget = 11;
    EXPECT_EQ(spline_to_segments(*drift, 0, 480000, 0.0005, budget).size(), 11u);
    EXPECT_EQ(budget, 0u);
}

TEST(SesxReadPanFadeColour, PanLaws) {
    EXPECT_EQ(pan_from_audition(0, true), 0);
    EXPECT_EQ(pan_from_audition(0, false), 0);
    EXPECT_DOUBLE_EQ(pan_from_audition(100, false), 100);
    EXPECT_NEAR(pan_from_audition(50, false), 40.966, 0.001);
    // This law ends at -115 dB rather than silence, so full pan stays just under 100; the other
    // law reaches 100 exactly.
    EXPECT_DOUBLE_EQ(pan_from_audition(100, true), (1 - std::pow(10.0, -115.0 / 20)) * 100);
    EXPECT_DOUBLE_EQ(pan_from_audition(-30, true), -pan_from_audition(30, true));
    EXPECT_DOUBLE_EQ(pan_from_audition(-30, false), -pan_from_audition(30, false));
    EXPECT_DOUBLE_EQ(pan_from_audition(250, true), pan_from_audition(100, true));
    EXPECT_DOUBLE_EQ(pan_from_audition(-250, false), -100);
    // Attenuation grows with the square of the pan: 61 * 0.3 * 0.3 = 5.49 dB, a result of about
    // 46.9.
    EXPECT_DOUBLE_EQ(pan_from_audition(30, true), (1 - std::pow(10.0, -61 * 0.09 / 20)) * 100);
    // Between 0.95 and 0.99 the decibels are interpolated. 0.97 is half way from -55.525 to
    // -102.861, that is -79.193 dB.
    EXPECT_DOUBLE_EQ(pan_from_audition(97, true),
                     (1 - std::pow(10.0, ((0.97 - 0.95) * (-102.861 + 55.525) / (0.99 - 0.95) - 55.525) / 20)) * 100);
    EXPECT_EQ(pan_from_audition(INFINITY, true), 0);
    EXPECT_EQ(pan_from_audition(std::nan(""), false), 0);
    const PanPoint pts[] = {{5, 80}, {9, -120}};
    // The offset is added before the limit: -120 + 40 = -80. Limiting first would give -60.
    EXPECT_EQ(offset_pan_points(pts, 40), (std::vector<ConvertedPanPoint>{{5, 100.0f}, {9, -80.0f}}));
    EXPECT_EQ(convert_pan_points(pts, false)[1], (ConvertedPanPoint{9, -100.0f}));
}

TEST(SesxReadPanFadeColour, FadeShapes) {
    struct Case {
        std::string_view type;
        double shape;
        FadeFit want;
    };
    // The cosine type ignores the shape number. For "log" the number is limited to 100, NaN counts
    // as linear, and the flag tells a close fit (0.4) from a rough one (3).
    const Case cases[] = {
        {"CoSiNe", 80, {FadeShape::SCurve, true}},
        {"log", 0.4, {FadeShape::Linear, true}},
        {"log", std::nan(""), {FadeShape::Linear, true}},
        {"log", 100, {FadeShape::Logarithmic, true}},
        {"log", 250, {FadeShape::Logarithmic, true}},
        {"log", -100, {FadeShape::Exponential, true}},
        {"log", 3, {FadeShape::Linear, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(nearest_fade_shape(c.type, c.shape), c.want) << c.type << " " << c.shape;
    EXPECT_EQ(nearest_fade_shape("log", 30).shape, FadeShape::EqualPower);
}

TEST(SesxReadPanFadeColour, HueColours) {
    EXPECT_EQ(hue_to_color(0), (model::Rgb{217, 98, 98}));
    EXPECT_EQ(hue_to_color(120), (model::Rgb{98, 217, 98}));
    EXPECT_EQ(hue_to_color(-120), hue_to_color(240));
    EXPECT_EQ(hue_to_color(240), (model::Rgb{98, 98, 217}));
    EXPECT_EQ(hue_to_color(360), hue_to_color(0));
    EXPECT_EQ(hue_to_color(std::nan("")), hue_to_color(0));
    EXPECT_EQ(hue_to_color(60), (model::Rgb{217, 217, 98}));
    EXPECT_EQ(hue_to_color(30), (model::Rgb{217, 157, 98}));
    // Adding 360 to -1e-30 gives exactly 360 in a double, so the wrapped hue itself has to count
    // as 0.
    EXPECT_EQ(hue_to_color(-1e-30), hue_to_color(0));
}

}  // namespace
}  // namespace wavelark::qel_sesx
