/*
 * Checks stereo and surround pan gains against known levels, angles and sums of squares. The
 * stereo tests call one function with a pan position and a law number from 0 to 3. The surround
 * tests convert between panner positions and angles on a given speaker layout, then check the
 * gains written into the caller's array. No test leaves state behind for another, so their order
 * does not matter.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "wavelark/dsp/pan.hpp"

namespace wavelark::dsp {
namespace {

TEST(StereoPan, CentreLevelsOfEachLaw) {
    // In decibels these are -3, -4.5, -6 and 0; for example 10^(-4.5 / 20) = 0.5956621. Law 3
    // leaves both sides at full level in the centre.
    const float centre[] = {0.7079458f, 0.5956621f, 0.5011872f, 1.0f};
    for (int law = 0; law < 4; ++law) {
        const auto [l, r] = stereo_pan_gains(0.0f, law);
        EXPECT_NEAR(l, centre[law], 1e-7) << law;
        EXPECT_NEAR(r, centre[law], 1e-7) << law;
    }
}

TEST(StereoPan, ExtremesBalanceAndNan) {
    for (int law = 0; law < 3; ++law) {
        EXPECT_EQ(stereo_pan_gains(-1.0f, law), std::make_pair(1.0f, 0.0f)) << law;
        // cos(pi/2) is not exactly 0 in floating point: the far side is below -300 dB.
        EXPECT_LT(stereo_pan_gains(1.0f, law).first, 1e-15f) << law;
        EXPECT_EQ(stereo_pan_gains(1.0f, law).second, 1.0f) << law;
        EXPECT_EQ(stereo_pan_gains(-5.0f, law), std::make_pair(1.0f, 0.0f)) << law;
    }
    // Law 3 turns down just the side panned away from: at 0.5 the right stays at 1 and the left
    // drops to 1 - 0.5.
    EXPECT_EQ(stereo_pan_gains(0.5f, 3), std::make_pair(0.5f, 1.0f));
    EXPECT_EQ(stereo_pan_gains(std::numeric_limits<float>::quiet_NaN(), 2), stereo_pan_gains(0.0f, 2));
    // Law 0 keeps constant power across the range.
    const auto [l, r] = stereo_pan_gains(0.3f, 0);
    // The sum of squares is a power, so 20 * log10 is halved to get decibels. The centre gain
    // already gives 2 * 0.7079458^2 = 1.0024, about 0.01 dB, so an exact 0 cannot be expected.
    EXPECT_NEAR(20 * std::log10(l * l + r * r) / 2, 0.0, 0.02);
}

constexpr SpeakerPosition five_one[] = {
    {-30, 0, false}, {30, 0, false}, {0, 0, false}, {0, 0, true}, {-110, 0, false}, {110, 0, false},
};

TEST(SurroundPan, PositionsWarpOntoTheLayout) {
    struct Case {
        float x, y, angle;
    };
    // By plain geometry (1, 1) is 45 degrees and (1, -1) is 135; here they land on the speakers at
    // 30 and 110. (0, 0) has no direction and reads as 0.
    const Case cases[] = {{1, 1, 30}, {1, 0, 90}, {1, -1, 110}, {0, -1, 180}, {-1, 1, -30}, {0, 0, 0}, {0, 1, 0}};
    for (const Case& c : cases) EXPECT_NEAR(surround_position_to_angle(five_one, c.x, c.y), c.angle, 1e-4) << c.x << "," << c.y;
    // Without 30-degree speakers the front corners land on 45.
    constexpr SpeakerPosition quad[] = {{-45, 0, false}, {45, 0, false}, {-135, 0, false}, {135, 0, false}};
    EXPECT_NEAR(surround_position_to_angle(quad, 1, 1), 45.0f, 1e-4);

    const PanPoint front = surround_angle_to_position(five_one, 30.0f);
    EXPECT_NEAR(front.x, 1.0f, 1e-4);
    EXPECT_NEAR(front.y, 1.0f, 1e-4);
    const PanPoint back = surround_angle_to_position(five_one, 180.0f);
    EXPECT_NEAR(back.x, 0.0f, 1e-4);
    EXPECT_NEAR(back.y, -1.0f, 1e-4);
}

constexpr SpeakerPosition lcr[] = {{-30, 0, false}, {0, 0, false}, {30, 0, false}};

TEST(SurroundPan, CentreSourceAndCentreRule) {
    std::array<float, 3> g{};
    EXPECT_FALSE(surround_pan_gains(lcr, {0, 1, 0, 0, 1}, g));
    EXPECT_NEAR(g[0], 0.0f, 1e-6);
    EXPECT_NEAR(g[1], 1.0f, 1e-6);
    EXPECT_NEAR(g[2], 0.0f, 1e-6);
    // With 0 as the last value the centre speaker stays silent and its neighbours share the
    // source: 2 * 0.7071068^2 = 1.
    EXPECT_TRUE(surround_pan_gains(lcr, {0, 1, 0, 0, 0}, g));
    EXPECT_NEAR(g[0], 0.7071068f, 1e-6);
    EXPECT_NEAR(g[1], 0.0f, 1e-6);
    EXPECT_NEAR(g[2], 0.7071068f, 1e-6);
}

TEST(SurroundPan, PowerIsConservedAndTheCentreSpreadsAllRound) {
    std::array<float, 6> g{};
    surround_pan_gains(five_one, {0, 0, 0, 0, 1}, g);  // centre of the panner: 25 sources round the ring
    float power = 0;
    for (float v : g) power += v * v;
    EXPECT_NEAR(power, 1.0f, 1e-5);
    EXPECT_EQ(g[3], 0.0f);  // LFE gets nothing
    for (int i : {0, 1, 2, 4, 5}) EXPECT_GT(g[static_cast<std::size_t>(i)], 0.1f) << i;
}

TEST(SurroundPan, PointSourcesAndHeight) {
    std::array<float, 6> ear{};
    std::array<float, 6> high{};
    surround_power_gains(five_one, 15.0f, 0.0f, ear);
    surround_power_gains(five_one, 15.0f, 30.0f, high);  // no height layer: half the power at ear level
    EXPECT_NEAR(ear[2] * ear[2] + ear[1] * ear[1], 1.0f, 1e-6);
    EXPECT_NEAR(ear[2], ear[1], 1e-6);  // halfway between C (0) and R (30)
    for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(high[k], ear[k] * 0.70710678f, 1e-6);
}

TEST(SurroundPan, OnlyTheFirstSixteenSpeakersReceiveSignal) {
    std::array<SpeakerPosition, 20> layout{};
    for (std::size_t i = 0; i < layout.size(); ++i) layout[i] = {static_cast<float>(i) * 18.0f - 171.0f, 0, false};
    std::array<float, 20> g{};
    // A non-zero fill proves that the last four gains are written as 0 and not just left alone.
    g.fill(9.0f);
    surround_pan_gains(layout, {0, 0, 0, 1, 1}, g);
    float power = 0;
    for (std::size_t k = 0; k < 16; ++k) power += g[k] * g[k];
    EXPECT_NEAR(power, 1.0f, 1e-5);
    for (std::size_t k = 16; k < 20; ++k) EXPECT_EQ(g[k], 0.0f);
}

}  // namespace
}  // namespace wavelark::dsp
