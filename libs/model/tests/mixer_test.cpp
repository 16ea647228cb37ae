/*
 * Checks the mixer made for a channel format, the repair of bad values, the gains worked out from
 * decibels, and the starting state of inserts and sends. Mixer::make sets up ten insert and ten
 * send slots, and sanitize brings a mixer back to that shape with its numbers in range.
 */
#include "wavelark/model/mixer.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "test_values.hpp"

namespace wavelark::model {
namespace {

using test_values::inf;
using test_values::nan;

// Stereo starts with its channels hard left and right, mono in the centre; a surround format has
// no pan entries at all.
TEST(Mixer, MakeForFormats) {
    const Mixer stereo = Mixer::make(ChannelFormat::stereo());
    EXPECT_EQ(stereo.pan, (std::vector<float>{-1.0f, 1.0f}));
    EXPECT_EQ(Mixer::make(ChannelFormat::mono()).pan, (std::vector<float>{0.0f}));
    const Mixer surround = Mixer::make(ChannelFormat::of(ChannelFormat::Kind::Surround51));
    EXPECT_TRUE(surround.pan.empty());
    for (const Mixer& m : {stereo, surround}) {
        EXPECT_EQ(m.inserts.size(), 10u);
        EXPECT_EQ(m.sends.size(), 10u);
        EXPECT_EQ(m.input, Route::none());
        EXPECT_EQ(m.output, Route::main());
        EXPECT_EQ(m.automation_mode, AutomationMode::Read);
        EXPECT_EQ(m.volume_db, 0.0f);
        EXPECT_FALSE(m.vca);
        EXPECT_FALSE(m.surround);
    }
}

TEST(Mixer, SanitizeClampsAndPads) {
    Mixer m = Mixer::make(ChannelFormat::stereo());
    // NaN passes through an ordinary clamp, so it needs a replacement: the volume becomes 0 dB,
    // but a send level becomes the minimum.
    m.volume_db = nan;
    m.trim_db = 30.0f;
    // Values are repaired one by one; the third entry stays although the format is stereo.
    m.pan = {nan, -3.0f, 0.5f};
    m.inserts.assign(12, Insert::make("eq"));
    // The empty slot in the middle keeps its place, so the third send is still found at index 2.
    m.sends = {SendSlot::make(Route::bus(4)), std::nullopt, SendSlot::make(Route::main())};
    m.sends[0]->level_db = nan;
    // An infinite pan goes to the centre, not to the nearer edge.
    m.sends[0]->pan = inf;
    m.sends[0]->surround = SurroundPan{};
    m.sends[0]->surround->z = -0.5f;
    m.sends[2]->level_db = 40.0f;
    m.surround = SurroundPan{};
    m.surround->y = nan;
    m.surround->center = 250.0f;
    m.surround->lfe_db = -inf;
    m.mute = true;
    m.vca = 7;

    m.sanitize();
    EXPECT_EQ(m.volume_db, 0.0f);
    EXPECT_EQ(m.trim_db, 24.0f);
    EXPECT_EQ(m.pan, (std::vector<float>{0.0f, -1.0f, 0.5f}));
    ASSERT_EQ(m.inserts.size(), 10u);
    EXPECT_EQ(m.inserts[9]->plugin, "eq");
    ASSERT_EQ(m.sends.size(), 10u);
    EXPECT_EQ(m.sends[0]->level_db, volume_min_db);
    EXPECT_EQ(m.sends[0]->pan, 0.0f);
    EXPECT_EQ(m.sends[0]->surround->z, 0.0f);
    EXPECT_EQ(m.sends[2]->level_db, 12.0f);
    EXPECT_FALSE(m.sends[9]);
    EXPECT_EQ(m.surround->y, 1.0f);
    EXPECT_EQ(m.surround->center, 100.0f);
    EXPECT_EQ(m.surround->lfe_db, volume_min_db);
    EXPECT_TRUE(m.mute);
    EXPECT_EQ(m.vca, 7u);

    Mixer loud = Mixer::make(ChannelFormat::mono());
    loud.volume_db = 30.0f;
    loud.sanitize();
    EXPECT_EQ(loud.volume_db, 12.0f);
}

// One NaN makes a mixer differ from itself, so comparing mixers to detect a change would report
// one every time.
TEST(Mixer, NanValuesNeverEqual) {
    Mixer a = Mixer::make(ChannelFormat::mono());
    a.volume_db = nan;
    EXPECT_NE(a, a);
}

TEST(Mixer, GainLookups) {
    Mixer m = Mixer::make(ChannelFormat::mono());
    EXPECT_FLOAT_EQ(m.volume_gain(), 1.0f);
    // The minimum level means silence: the gain is exactly zero, not a tiny value from the
    // formula.
    m.volume_db = volume_min_db;
    EXPECT_EQ(m.volume_gain(), 0.0f);
    // Gain is 10^(dB/20), so 20 dB gives 10 and -6 dB gives about 0.501.
    m.trim_db = 20.0f;
    EXPECT_FLOAT_EQ(m.trim_gain(), 10.0f);
    SendSlot s = SendSlot::make(Route::bus(1));
    s.level_db = -6.0f;
    EXPECT_NEAR(s.level_gain(), 0.501187f, 1e-5);
}

TEST(Insert, MakeAndState) {
    Insert i = Insert::make("clap:com.example.synth");
    EXPECT_EQ(i.plugin, "clap:com.example.synth");
    EXPECT_TRUE(i.params.empty());
    EXPECT_FALSE(i.bypass);
    EXPECT_TRUE(i.active);
    EXPECT_TRUE(i.is_processing());
    EXPECT_EQ(i.preset, "<factory default>");
    EXPECT_FALSE(i.state);
    EXPECT_FALSE(i.sample);

    const std::uint8_t bytes[] = {1, 2, 3};
    i.set_state_bytes(bytes);
    // The state is kept as Base64: bytes 1, 2, 3 split into the six-bit groups 0, 16, 8, 3, which
    // are A, Q, I, D.
    EXPECT_EQ(i.state, "AQID");
    // No bytes clear the state instead of storing an empty text.
    i.set_state_bytes({});
    EXPECT_FALSE(i.state);
}

TEST(SendSlot, MakeDefaults) {
    const SendSlot s = SendSlot::make(Route::hardware("Out 3-4"));
    EXPECT_EQ(s.target, Route::hardware("Out 3-4"));
    EXPECT_TRUE(s.follow_main_pan);
    EXPECT_FALSE(s.pre_fader);
    EXPECT_FALSE(s.surround);
    EXPECT_FALSE(s.balance_law);
}

}  // namespace
}  // namespace wavelark::model
