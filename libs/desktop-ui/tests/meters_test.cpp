#include <gtest/gtest.h>

#include <cmath>

#include "alloc_counter.hpp"
#include "support.hpp"

namespace wavelark::desktop_ui {
namespace {

using test::FakePlayback;
using test::make_linked_app;

constexpr double frame = 1.0 / 60.0;

// Runs frames of update_meters with the given raw level on track 1.
void run(UiApp& app, FakePlayback& link, float level, double seconds) {
    link.levels.tracks[1] = {level, level, 0.0f};
    link.levels.master_left = link.levels.master_right = level;
    // The new level is read on the next frame whatever the read interval.
    app.meters.last_read = -INFINITY;
    for (int i = 0; i < static_cast<int>(std::lround(seconds / frame)); ++i) {
        app.frame.last_frame_time = app.frame.last_frame_time.value_or(0.0) + frame;
        update_meters(app, frame);
    }
}

TEST(Meters, RiseAtOnceAndFall26DecibelsPerSecond) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    run(*app, *link, 0.5f, frame);
    EXPECT_FLOAT_EQ(app->meters.display[1].level[0], 0.5f);
    run(*app, *link, 1.0f, frame);
    run(*app, *link, 0.0f, 1.0);
    // -26 dB is a factor of 0.0501.
    EXPECT_NEAR(app->meters.display[1].level[0], 0.0501, 0.002);
    EXPECT_NEAR(app->meters.master.level[1], 0.0501, 0.002);
}

TEST(Meters, PeakHoldsTwoSecondsThenFollows) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    run(*app, *link, 0.8f, frame);
    run(*app, *link, 0.0f, 1.9);
    EXPECT_FLOAT_EQ(app->meters.display[1].hold[0], 0.8f);
    run(*app, *link, 0.0f, 0.2);
    EXPECT_FLOAT_EQ(app->meters.display[1].hold[0], app->meters.display[1].level[0]);
    EXPECT_LT(app->meters.display[1].hold[0], 0.8f);
}

TEST(Meters, ClipLatchesAtFullScaleOnly) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    run(*app, *link, 0.999f, frame);
    EXPECT_FALSE(app->meters.display[1].clip);
    run(*app, *link, 1.0f, frame);
    run(*app, *link, 0.0f, 3.0);
    EXPECT_TRUE(app->meters.display[1].clip);
    EXPECT_TRUE(app->meters.master.clip);
    decay_meters(*app, 5.0);
    EXPECT_TRUE(app->meters.display[1].clip);
}

TEST(Meters, ValuesBelowTheFloorShowAsZero) {
    MeterDisplay d;
    update_meter_record(d, 0.000009f, 0.00002f, 0.0f, 1.0f, 0.0f, false);
    EXPECT_EQ(d.level[0], 0.0f);
    EXPECT_FLOAT_EQ(d.level[1], 0.00002f);

    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    app->meters.display[2].level[0] = 0.000009f;
    app->meters.display[2].third = -1.0f;
    decay_meters(*app, 0.0);
    EXPECT_EQ(app->meters.display[2].level[0], 0.0f);
    EXPECT_EQ(app->meters.display[2].third, 0.0f);
}

TEST(Meters, LevelsAreReadAtTheReadInterval) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    app->frame.last_frame_time = 10.0;
    update_meters(*app, frame);
    update_meters(*app, frame);
    EXPECT_EQ(link->meter_reads, 1);
    app->frame.last_frame_time = 10.04;
    update_meters(*app, frame);
    EXPECT_EQ(link->meter_reads, 1);
    app->ui_state.window = MainWindow::Mix;
    update_meters(*app, frame);
    EXPECT_EQ(link->meter_reads, 2);
}

TEST(Meters, SteadyUpdateAllocatesNothing) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    for (std::uint64_t id = 1; id <= 64; ++id) link->levels.tracks[id] = {0.3f, 0.6f, 0.1f};
    run(*app, *link, 0.5f, 0.2);
    base::test::thread_allocations() = 0;
    for (int i = 0; i < 120; ++i) {
        app->frame.last_frame_time = *app->frame.last_frame_time + frame;
        update_meters(*app, frame);
        decay_meters(*app, frame);
    }
    EXPECT_EQ(base::test::thread_allocations(), 0u);
}

}  // namespace
}  // namespace wavelark::desktop_ui
