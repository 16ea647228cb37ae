/*
 * Runs the app on a real playback handle, not the fake one, with a host that offers no audio
 * devices. Play and stop are given as commands, and frames carry them to the handle and bring its
 * position back to the engine.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support.hpp"
#include "wavelark/playback/handle.hpp"

namespace wavelark::desktop_ui {
namespace {

// A system without audio devices: the handle keeps time with its silent clock.
struct NoDevices : playback::AudioHost {
    std::unique_ptr<playback::Device> default_output_device() override { return nullptr; }
    std::unique_ptr<playback::Device> default_input_device() override { return nullptr; }
};

TEST(SilentClock, TransportRunsThroughTheRealHandle) {
    NoDevices host;
    model::Session s = test::session_with_tracks(2);
    // Copied before `s` is moved into the engine below, so the handle and the engine start from
    // the same session.
    auto snapshot = std::make_shared<const model::Session>(s);
    UiApp app(engine::Engine(std::move(s), test::test_rows),
              link_playback_handle(playback::PlaybackHandle::start(host, snapshot, false)));
    test::FakeHost frame_host;
    FrameInput in;
    app.frame_logic(in, frame_host);
    ASSERT_TRUE(app.run_command("transport.play", Json::object()));
    in.time += 0.016;
    app.frame_logic(in, frame_host);
    ASSERT_TRUE(app.engine.playing);
    // The silent clock advances in real time; wait for it to move.
    std::int64_t position = 0;
    // The loop ends at the first movement; the 60 seconds only keep a clock that never moves from
    // hanging the test.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (position == 0 && std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        in.time += 0.01;
        // The engine's position is read after a frame has run, as sleeping alone would not bring
        // it up to date.
        app.frame_logic(in, frame_host);
        position = app.engine.transport_position;
    }
    EXPECT_GT(position, 0);
    const Json report = inspect_ui(app, in);
    EXPECT_TRUE(report["audio_device"].is_string());
    EXPECT_EQ(report["waveform_transport"]["backend_playing"], true);

    ASSERT_TRUE(app.run_command("transport.stop", Json::object()));
    in.time += 0.016;
    app.frame_logic(in, frame_host);
    EXPECT_FALSE(app.engine.playing);
    EXPECT_EQ(inspect_ui(app, in)["waveform_transport"]["backend_playing"], false);
}

}  // namespace
}  // namespace wavelark::desktop_ui
