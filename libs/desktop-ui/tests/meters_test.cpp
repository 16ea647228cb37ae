/*
 * Drives the meter code against a fake playback side and checks how the displayed level, peak hold
 * and clip mark change over time. The rig owns the clock: each simulated frame advances the time
 * first and then updates the bank, so results depend on frame counts and not on real time. Some
 * tests bypass the rig and call the record update or the decay directly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "alloc_counter.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/meter_bank.hpp"

namespace wavelark::desktop_ui {
namespace {

using test::FakePlayback;

constexpr double frame = 1.0 / 60.0;

// The meter records as the logic pass keeps them, read from a fake playback
// side at the frame's toolkit time; `mix` is the Mix window being shown.
struct MeterBankRig {
    MeterBank meters;
    FakePlayback link;
    double now = 0.0;
    bool mix = false;

    // The elapsed time passed is one frame even when a test has moved `now` by more.
    void update() { update_meters(meters, &link, now, mix, frame); }
    // Runs frames with the given raw level on track 1.
    void run(float level, double seconds) {
        link.levels.tracks[1] = {level, level, 0.0f};
        link.levels.master_left = link.levels.master_right = level;
        // The new level is read on the next frame whatever the read interval.
        meters.last_read = -INFINITY;
        // Rounding keeps the frame count exact: 1.9 s gives 114 frames, where truncation could
        // lose one.
        for (int i = 0; i < static_cast<int>(std::lround(seconds / frame)); ++i) {
            now += frame;
            update();
        }
    }
};

TEST(Meters, RiseAtOnceAndFall26DecibelsPerSecond) {
    MeterBankRig rig;
    rig.run(0.5f, frame);
    EXPECT_FLOAT_EQ(rig.meters.display[1].level[0], 0.5f);
    rig.run(1.0f, frame);
    rig.run(0.0f, 1.0);
    // -26 dB is a factor of 0.0501.
    EXPECT_NEAR(rig.meters.display[1].level[0], 0.0501, 0.002);
    EXPECT_NEAR(rig.meters.master.level[1], 0.0501, 0.002);
}

TEST(Meters, PeakHoldsTwoSecondsThenFollows) {
    MeterBankRig rig;
    rig.run(0.8f, frame);
    // 114 silent frames stay inside the hold; the 12 below bring the silence to 2.1 s, past it.
    rig.run(0.0f, 1.9);
    EXPECT_FLOAT_EQ(rig.meters.display[1].hold[0], 0.8f);
    rig.run(0.0f, 0.2);
    EXPECT_FLOAT_EQ(rig.meters.display[1].hold[0], rig.meters.display[1].level[0]);
    EXPECT_LT(rig.meters.display[1].hold[0], 0.8f);
}

TEST(Meters, ClipLatchesAtFullScaleOnly) {
    MeterBankRig rig;
    rig.run(0.999f, frame);
    EXPECT_FALSE(rig.meters.display[1].clip);
    rig.run(1.0f, frame);
    rig.run(0.0f, 3.0);
    EXPECT_TRUE(rig.meters.display[1].clip);
    EXPECT_TRUE(rig.meters.master.clip);
    decay_meters(rig.meters, 5.0);
    EXPECT_TRUE(rig.meters.display[1].clip);
}

TEST(Meters, ValuesBelowTheFloorShowAsZero) {
    MeterDisplay d;
    update_meter_record(d, 0.000009f, 0.00002f, 0.0f, 1.0f, 0.0f, false);
    EXPECT_EQ(d.level[0], 0.0f);
    EXPECT_FLOAT_EQ(d.level[1], 0.00002f);

    MeterBank meters;
    meters.display[2].level[0] = 0.000009f;
    meters.display[2].third = -1.0f;
    // With no time elapsed, the floor and the clamp of negative values must still apply.
    decay_meters(meters, 0.0);
    EXPECT_EQ(meters.display[2].level[0], 0.0f);
    EXPECT_EQ(meters.display[2].third, 0.0f);
}

TEST(Meters, LevelsAreReadAtTheReadInterval) {
    MeterBankRig rig;
    rig.now = 10.0;
    rig.update();
    rig.update();
    EXPECT_EQ(rig.link.meter_reads, 1);
    // 0.04 s is too soon for another read, yet showing the Mix window at this same time makes one
    // due.
    rig.now = 10.04;
    rig.update();
    EXPECT_EQ(rig.link.meter_reads, 1);
    rig.mix = true;
    rig.update();
    EXPECT_EQ(rig.link.meter_reads, 2);
}

TEST(Meters, SteadyUpdateAllocatesNothing) {
    MeterBankRig rig;
    for (std::uint64_t id = 1; id <= 64; ++id) rig.link.levels.tracks[id] = {0.3f, 0.6f, 0.1f};
    // Warm-up frames come before the counter is reset, so first-time allocations for the 64 tracks
    // are not counted.
    rig.run(0.5f, 0.2);
    base::test::thread_allocations() = 0;
    for (int i = 0; i < 120; ++i) {
        rig.now += frame;
        rig.update();
        decay_meters(rig.meters, frame);
    }
    EXPECT_EQ(base::test::thread_allocations(), 0u);
}

}  // namespace
}  // namespace wavelark::desktop_ui
