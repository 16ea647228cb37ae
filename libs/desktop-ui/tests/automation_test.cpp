#include <gtest/gtest.h>

#include "support.hpp"

namespace wavelark::desktop_ui {
namespace {

using test::make_app;
using test::session_with_tracks;

using Mode = model::AutomationMode;

// The points of track 1's volume lane, which the pass writes through the
// engine's `automation.set_point`.
const model::AutomationLane* volume_lane(const UiApp& app) {
    const model::Track* t = app.engine.session()->track_by_id(1);
    return t ? t->automation_lane(model::AutoParam{model::AutoParam::Volume{}}) : nullptr;
}

std::size_t points(const UiApp& app) {
    const model::AutomationLane* lane = volume_lane(app);
    return lane ? lane->points.size() : 0;
}

std::unique_ptr<UiApp> app_with_mode(Mode mode) {
    model::Session s = session_with_tracks(1);
    s.tracks.mut(0).mixer.automation_mode = mode;
    s.tracks.mut(0).mixer.volume_db = -6.0f;
    auto app = make_app(std::move(s));
    app->engine.set_playing(true);
    return app;
}

FrameInput pressed(bool held) {
    FrameInput in;
    in.buttons[0] = held;
    return in;
}

void step(UiApp& app, std::int64_t frames, const FrameInput& in = {}) {
    app.engine.set_transport_position(app.engine.transport_position + frames);
    automation_write_pass(app, in);
}

TEST(AutomationPass, WritesEvery20Milliseconds) {
    auto app = app_with_mode(Mode::Write);
    automation_write_pass(*app, {});
    EXPECT_EQ(points(*app), 1u);
    step(*app, 959);
    EXPECT_EQ(points(*app), 1u);
    step(*app, 1);
    EXPECT_EQ(points(*app), 2u);
    const model::AutomationLane* lane = volume_lane(*app);
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(lane->points.back().at, 960);
    EXPECT_EQ(lane->points.back().value, -6.0f);
    // Backwards by less than the step writes nothing either.
    app->engine.set_transport_position(100);
    automation_write_pass(*app, {});
    EXPECT_EQ(points(*app), 2u);
}

TEST(AutomationPass, ModesDecideWhoWrites) {
    struct Case {
        Mode mode;
        bool dragging;
        std::size_t while_dragged;
        std::size_t after_release;
    };
    const Case cases[] = {
        {Mode::Write, false, 1, 2}, {Mode::Read, true, 0, 0},   {Mode::Off, true, 0, 0},
        {Mode::Trim, true, 0, 0},   {Mode::Touch, true, 1, 1},  {Mode::Touch, false, 0, 0},
        {Mode::Latch, true, 1, 2},  {Mode::TouchLatch, true, 1, 2},
    };
    for (const Case& c : cases) {
        auto app = app_with_mode(c.mode);
        if (c.dragging) app->edit_window.frame_gesture = gesture::HeaderFader{1, 0.0f};
        automation_write_pass(*app, pressed(c.dragging));
        EXPECT_EQ(points(*app), c.while_dragged) << static_cast<int>(c.mode);
        app->edit_window.frame_gesture.reset();
        step(*app, 960, pressed(false));
        EXPECT_EQ(points(*app), c.after_release) << static_cast<int>(c.mode);
    }
}

TEST(AutomationPass, OnePassIsOneUndoStep) {
    auto app = app_with_mode(Mode::Write);
    const std::size_t before = app->engine.undo_stack().size();
    for (int i = 0; i < 5; ++i) step(*app, 960);
    // The frame after the stop writes the last point with "from", then
    // closes; it lands where the fifth one stands, so the lane keeps five.
    app->engine.set_playing(false);
    step(*app, 0);
    EXPECT_EQ(points(*app), 5u);
    EXPECT_TRUE(app->automation.touched.empty());
    EXPECT_FALSE(app->engine.merge_key().has_value());
    EXPECT_EQ(app->automation.position, no_position);
    EXPECT_EQ(app->engine.undo_stack().size(), before + 1);
    ASSERT_TRUE(app->engine.undo());
    EXPECT_EQ(points(*app), 0u);
    // Stopped with nothing touched: nothing more.
    step(*app, 960);
    EXPECT_EQ(points(*app), 0u);
}

}  // namespace
}  // namespace wavelark::desktop_ui
