/*
 * Checks that a mixer strip and an instrument survive being saved as a preset and read again, and
 * that the reader's defaults and error texts hold. Values go through preset_mixer_value or
 * preset_instrument_value, mostly on through JSON text, and then into the matching reader. The
 * tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/model/track_preset.hpp"

namespace wavelark::model {
using nlohmann::json;

namespace {

// Through the file's text, as the preset commands write and read it.
json through_text(const json& v) {
    auto parsed = wavelark::base::parse_json(wavelark::base::write_json(v, wavelark::base::JsonStyle::Pretty));
    EXPECT_TRUE(parsed);
    return *parsed;
}

}  // namespace

TEST(TrackPreset, mixer_and_instrument_round_trip) {
    Mixer m = Mixer::make(ChannelFormat::stereo());
    m.volume_db = 0.1f;
    m.pan = {-0.5f, 0.5f};
    m.inserts[2] = Insert::make("compressor");
    m.inserts[2]->params["ratio"] = 4.0f;
    m.sends[1] = SendSlot::make(Route::hardware("Out 3-4"));
    m.sends[1]->surround = SurroundPan{};
    m.sends[1]->balance_law = 0;
    m.vca = 42;
    m.surround = SurroundPan{0.5f, 0.25f, 0.0f, 0.1f, 80.0f, -20.0f};
    m.automation_mode = AutomationMode::Latch;
    m.input = Route::bus(3);

    const json v = through_text(preset_mixer_value(m));
    // 0.1f is not exactly 0.1. Widened to double it prints as 0.10000000149011612, and narrowing
    // that gives the same float back, which the equality below relies on.
    EXPECT_EQ(wavelark::base::write_json(v["volume_db"], wavelark::base::JsonStyle::Compact), "0.10000000149011612");
    auto back = read_preset_mixer(v);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, m);

    Insert inst = Insert::make("subtractive_synth");
    inst.state = "AAEC";
    auto i = read_preset_instrument(through_text(preset_instrument_value(inst)));
    ASSERT_TRUE(i) << i.error();
    EXPECT_EQ(*i, inst);
    // A preset without an instrument is valid: the read succeeds and the optional inside the
    // result is empty.
    auto none = read_preset_instrument(preset_instrument_value(std::nullopt));
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(none->has_value());
}

// A strip holding a value that is not finite still saves a preset that loads.
TEST(TrackPreset, non_finite_levels_are_saved_as_defaults) {
    Mixer m = Mixer::make(ChannelFormat::mono());
    m.volume_db = std::numeric_limits<float>::quiet_NaN();
    m.sends[0] = SendSlot::make(Route::main());
    m.sends[0]->level_db = std::numeric_limits<float>::infinity();
    m.surround = SurroundPan{};
    m.surround->x = std::numeric_limits<float>::quiet_NaN();
    const json v = through_text(preset_mixer_value(m));
    EXPECT_EQ(v["volume_db"], 0.0);
    // The replacement depends on the field: an infinite send level falls to -144.0, not to the 0.0
    // used for the volume.
    EXPECT_EQ(v["sends"][0]["level_db"], -144.0);
    auto back = read_preset_mixer(v);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->volume_db, 0.0f);
    EXPECT_EQ(back->surround->x, 0.0f);
}

TEST(TrackPreset, reader_rules_and_messages) {
    auto inst = read_preset_instrument(json{{"plugin", "eq"}});
    ASSERT_TRUE(inst) << inst.error();
    // Only "plugin" was given: a missing preset name reads as empty and a missing active flag as
    // true.
    EXPECT_EQ((*inst)->preset, "");
    EXPECT_TRUE((*inst)->active);

    struct Case {
        json value;
        bool mixer;
        const char* message;
    };
    // An array is read by position: "eq" passes as the first field, then 5 fails where a map is
    // expected.
    const Case cases[] = {
        {json("x"), true, "invalid type: string \"x\", expected struct Mixer"},
        {json{{"params", json::object()}}, false, "missing field `plugin`"},
        {json::array({"eq", 5}), false, "invalid type: integer `5`, expected a map"},
    };
    for (const auto& c : cases) {
        // Stays in place when the reader accepts the value, so an unexpected success shows up as a
        // mismatch.
        std::string got = "(read)";
        if (c.mixer) {
            if (auto r = read_preset_mixer(c.value); !r) got = r.error();
        } else if (auto r = read_preset_instrument(c.value); !r) {
            got = r.error();
        }
        EXPECT_EQ(got, c.message) << c.value.dump();
    }
}

}  // namespace wavelark::model
