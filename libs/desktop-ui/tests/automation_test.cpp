#include <gtest/gtest.h>

#include "support.hpp"

namespace wavelark::desktop_ui {
namespace {

using test::FakeHost;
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


// Whole frames as the interface runs them: play and stop come as commands
// (which end any merge), and the fader moves between frames as the header's
// knob sends them. The pass, its fader moves and its last points at the stop
// are one step on top of what was there, and one undo gives the lane back.
TEST(AutomationPass, APassWithFaderMovesAndItsStopIsOneStep) {
    for (const Mode mode : {Mode::Write, Mode::Touch, Mode::Latch, Mode::TouchLatch}) {
        model::Session s = session_with_tracks(1);
        s.tracks.mut(0).mixer.automation_mode = mode;
        auto app = make_app(std::move(s));
        FakeHost host;
        ASSERT_TRUE(app->run_command("automation.set_point",
                                     Json{{"track", 1}, {"param", "volume"}, {"at", 96000}, {"value", -3.0}}));
        const model::AutomationLane lane_before = *volume_lane(*app);
        const std::size_t steps_before = app->engine.undo_stack().size();

        double t = 1.0;
        FrameInput in;
        const auto frame = [&](bool held) {
            in.time = (t += 0.03);
            in.buttons[0] = held;
            app->frame_logic(in, host);
        };
        frame(false);
        ASSERT_TRUE(app->run_command("transport.play", Json::object()));
        for (int i = 0; i < 5; ++i) frame(false);
        for (int i = 1; i <= 10; ++i) {
            app->edit_window.frame_gesture = gesture::HeaderFader{1, 0.0f};
            const model::Track& track = *app->engine.session()->track_by_id(1);
            UiCommandSink sink(*app);
            ASSERT_TRUE(sink.run_engine("mix.volume", Json{{"tracks", {1}}, {"db", 0.5 * i}},
                                        volume_move_key(frame_context(*app, in), track)));
            frame(true);
        }
        for (int i = 0; i < 5; ++i) frame(false);
        ASSERT_TRUE(app->run_command("transport.stop", Json::object()));
        frame(false);
        frame(false);

        const std::string name = std::to_string(static_cast<int>(mode));
        EXPECT_FALSE(app->engine.playing) << name;
        EXPECT_GT(points(*app), lane_before.points.size() + 5) << name;
        EXPECT_FLOAT_EQ(app->engine.session()->track_by_id(1)->mixer.volume_db, 5.0f) << name;
        ASSERT_EQ(app->engine.undo_stack().size(), steps_before + 1) << name;
        ASSERT_TRUE(app->engine.undo());
        EXPECT_EQ(*volume_lane(*app), lane_before) << name;
        EXPECT_EQ(app->engine.session()->track_by_id(1)->mixer.volume_db, 0.0f) << name;
        // The step before the pass is still there to undo.
        ASSERT_EQ(app->engine.undo_stack().size(), steps_before) << name;
        EXPECT_EQ(app->engine.undo_stack().back().command, "automation.set_point") << name;
    }
}

// Another step between two frames of a pass (a mute clicked while playing)
// stays a step of its own: the pass goes on in a new one rather than folding
// into an older step.
TEST(AutomationPass, AnotherStepInsideAPassStaysItsOwn) {
    auto app = app_with_mode(Mode::Write);
    const std::size_t before = app->engine.undo_stack().size();
    step(*app, 960);
    step(*app, 960);
    ASSERT_TRUE(app->run_command("mix.mute", Json{{"tracks", {1}}}));
    step(*app, 960);
    ASSERT_TRUE(app->run_command("transport.locate", Json{{"at", 0}}));
    step(*app, 960);
    EXPECT_EQ(app->engine.undo_stack().size(), before + 3);
    ASSERT_TRUE(app->engine.undo());
    EXPECT_EQ(points(*app), 2u);
    EXPECT_TRUE(app->engine.session()->track_by_id(1)->mixer.mute);
}

}  // namespace
}  // namespace wavelark::desktop_ui
