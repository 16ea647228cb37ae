/*
 * Pins down how parameter values are clamped, printed and stored, and how the shared numeric
 * routines behave at their edges. The table tests look a parameter up in the built-in catalogue by
 * plugin and id, then call its clamp or format_value directly. The last test sends values through
 * a live plugin instance and reads them back, which shows that set_param applies the same
 * clamping.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "helpers.hpp"
#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/dsp/factory.hpp"
#include "wavelark/dsp/routines.hpp"
#include "wavelark/base/numeric.hpp"

namespace wavelark::dsp {
namespace {

const ParamInfo& param_of(std::string_view plugin, std::string_view id) {
    const PluginInfo* row = builtin_plugin_info(plugin);
    EXPECT_NE(row, nullptr) << plugin;
    const ParamInfo* p = row->param(id);
    EXPECT_NE(p, nullptr) << id;
    return *p;
}

using testing_helpers::inf;
using testing_helpers::nan;

TEST(ParamInfo, ClampTable) {
    struct Case {
        std::string_view plugin, id;
        float in, out;
    };
    const Case cases[] = {
        {"compressor", "ratio", nan, 4.0f},          // NaN takes the default
        {"compressor", "ratio", 1000.0f, 100.0f},
        {"compressor", "ratio", -inf, 1.0f},
        {"eq_1band", "type", 2.5f, 3.0f},            // choices round half away from zero
        {"eq_1band", "type", -7.0f, 0.0f},
        {"eq_1band", "type", 3.4f, 3.0f},
        {"trim", "invert", 0.5f, 1.0f},
        {"trim", "invert", 0.49f, 0.0f},
        {"qel_dehum", "harmonics", 0.0f, 1.0f},      // range starts at 1
        {"gain", "gain", 12.5f, 12.5f},              // continuous kinds are not rounded
    };
    for (const Case& c : cases) {
        // The trace names the row, since a failed comparison inside the loop would otherwise show
        // just two numbers.
        SCOPED_TRACE(std::string(c.plugin) + "." + std::string(c.id) + " " + std::to_string(c.in));
        EXPECT_EQ(param_of(c.plugin, c.id).clamp(c.in), c.out);
    }
}

TEST(ParamInfo, DisplayTextTable) {
    struct Case {
        std::string_view plugin, id;
        float value;
        std::string_view text;
    };
    // The pairs sit on either side of a switch: -95.9 still prints as silence and -95.8 does not,
    // and 1000 Hz moves to kHz with two decimals. For a choice the value is an index, so dither
    // bits 1 prints the label "20".
    const Case cases[] = {
        {"gain", "gain", -96.0f, "-inf dB"},
        {"gain", "gain", -95.9f, "-inf dB"},
        {"gain", "gain", -95.8f, "-95.8 dB"},
        {"gain", "gain", 6.0f, "6.0 dB"},
        {"eq_1band", "gain", -96.0f, "-24.0 dB"},   // clamped first
        {"eq_1band", "freq", 999.94f, "999.9 Hz"},
        {"eq_1band", "freq", 12000.0f, "12.00 kHz"},
        {"eq_1band", "freq", 1000.0f, "1.00 kHz"},
        {"eq_1band", "q", 1.0f, "1.00"},
        {"compressor", "attack", 10.0f, "10.0 ms"},
        {"compressor", "ratio", 4.0f, "4.0:1"},
        {"compressor", "mix", 25.0f, "25%"},
        {"compressor", "mix", 12.5f, "12%"},        // ties to even
        {"compressor", "mix", 13.5f, "14%"},
        {"pitch_shifter", "semitones", -12.0f, "-12 st"},
        {"pitch_shifter", "cents", 7.0f, "7 ct"},
        {"room_reverb", "decay", 1.2f, "1.20 s"},
        {"trim", "invert", 0.5f, "On"},
        {"trim", "invert", 0.0f, "Off"},
        {"qel_dehum", "harmonics", 5.0f, "5"},
        {"eq_1band", "type", 6.0f, "Band Pass"},
        {"dither", "bits", 1.0f, "20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + "." + std::string(c.id));
        EXPECT_EQ(param_of(c.plugin, c.id).format_value(c.value), c.text);
    }
}

TEST(ParamInfo, ChoiceBeyondItsLabelsPrintsTheShortestNumber) {
    constexpr std::string_view labels[] = {"A", "B"};
    // The range runs to 50 but there are two labels, so index 1 finds "B" and 50 has to fall back
    // to the number itself.
    const ParamInfo p{"x", "X", 0, 50, 0, ParamKind::Choice, ParamTaper::Linear, labels};
    EXPECT_EQ(p.format_value(1.0f), "B");
    EXPECT_EQ(p.format_value(50.0f), "50");
    EXPECT_EQ(shortest_f32_text(12.5f), "12.5");
    EXPECT_EQ(shortest_f32_text(0.1f), "0.1");
}

TEST(Routines, SampleRateCoefficientsAndGain) {
    // Rates that are too low or not finite fall back to 48000, whereas a rate that is too high is
    // capped.
    EXPECT_EQ(sanitize_sample_rate(0.0f), 48000.0f);
    EXPECT_EQ(sanitize_sample_rate(nan), 48000.0f);
    EXPECT_EQ(sanitize_sample_rate(999.0f), 48000.0f);
    EXPECT_EQ(sanitize_sample_rate(-inf), 48000.0f);
    EXPECT_EQ(sanitize_sample_rate(2000000.0f), 1536000.0f);
    EXPECT_EQ(sanitize_sample_rate(44100.0f), 44100.0f);

    EXPECT_EQ(time_constant_coef(0.0f, 48000.0f), 0.0f);
    EXPECT_EQ(time_constant_coef(nan, 48000.0f), 0.0f);
    // 0.02 s at 48000 Hz is 960 samples, and the coefficient is what remains of a distance after
    // one of them.
    EXPECT_FLOAT_EQ(time_constant_coef(0.02f, 48000.0f), std::exp(-1.0f / 960.0f));

    EXPECT_EQ(db_to_gain(base::silence_db), 0.0f);
    EXPECT_EQ(db_to_gain(nan), 0.0f);
    EXPECT_FLOAT_EQ(db_to_gain(-6.0f), 0.5011872f);
    // 10^(1000 / 20) is 10^50, beyond the largest float of about 3.4e38, so the gain has to be
    // limited.
    EXPECT_TRUE(std::isfinite(db_to_gain(1000.0f)));
}

TEST(Routines, SmootherSnapsWithinTolerance) {
    // The start is 5e-7 from the target. A plain step with 0.999 would close a thousandth of that,
    // so landing on 1 shows the snap.
    ParamSmoother s{0.9999995f, 1.0f, 0.999f};
    s.step();
    EXPECT_EQ(s.current, 1.0f);
    ParamSmoother jump{0.0f, 5.0f, 0.0f};
    EXPECT_EQ(jump.step(), 5.0f);
    ParamSmoother glide{0.0f, 1.0f, 0.5f};
    EXPECT_FLOAT_EQ(glide.step(), 0.5f);
}

TEST(Routines, SlowGlidesEndExactlyOnTheirTarget) {
    // Near the target a 20 ms step at 48 kHz or more is too small to move a
    // float; the glide must still end rather than stall short of it.
    for (float rate : {48000.0f, 192000.0f}) {
        for (auto [from, to] : {std::pair{0.5f, 1.0f}, {1000.0f, 20000.0f}, {1.0f, 0.5011872f}}) {
            ParamSmoother s{from, to, time_constant_coef(0.020f, rate)};
            // rate / 1000 is the samples in a millisecond, so the loop allows 200 ms. That is ten
            // time constants of 20 ms, after which e^-10, about 0.00005 of the distance, would
            // remain.
            for (int i = 0; i < 200 * static_cast<int>(rate / 1000) && s.gliding(); ++i) s.step();
            EXPECT_EQ(s.current, to) << rate << " " << from << " to " << to;
        }
    }
}

TEST(SetParam, ClampsNanAndIgnoresUnknownIds) {
    auto made = create_builtin_plugin("eq_1band");
    // Both the result and the pointer inside it are checked before the double dereference below.
    ASSERT_TRUE(made && *made);
    PluginInstance& eq = **made;
    EXPECT_TRUE(eq.set_param("type", 2.5f));
    EXPECT_EQ(eq.param("type"), 3.0f);
    EXPECT_TRUE(eq.set_param("type", -7.0f));
    EXPECT_EQ(eq.param("type"), 0.0f);
    EXPECT_TRUE(eq.set_param("gain", nan));
    EXPECT_EQ(eq.param("gain"), 0.0f);
    // Ids are matched by case; an unknown one is reported by the return value.
    EXPECT_FALSE(eq.set_param("Gain", 3.0f));
    EXPECT_EQ(eq.param("Gain"), std::nullopt);
}

}  // namespace
}  // namespace wavelark::dsp
