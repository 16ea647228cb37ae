// A device that is away when the user presses Play or Record is tried again
// at the next press (never by the frames in between), and every press that
// finds it still away says so.

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "support.hpp"
#include "wavelark/base/base64.hpp"
#include "wavelark/desktop_ui/info_windows.hpp"

namespace wavelark::desktop_ui {
namespace {

using test::FakePlayback;
using test::FakeRecorder;

// An output that may be only the silent clock, with the device's words for why.
struct Output : FakePlayback {
    std::optional<std::string> reason;
    std::optional<std::string> silent_reason() const override { return reason; }
    std::vector<engine::SessionSnapshot> published;
    void publish_session(const engine::SessionSnapshot& session) override {
        FakePlayback::publish_session(session);
        published.push_back(session);
    }
};

// The app with an output opener and a recorder whose devices the test takes
// away and brings back.
struct Devices {
    bool output_away = false;
    int output_opens = 0;
    // Every link made, the first the one the app started with.
    std::vector<Output*> outputs;
    FakeRecorder* recorder = nullptr;
    std::unique_ptr<UiApp> app;
    test::FakeHost host;
    double time = 0.0;

    Devices(bool start_silent, bool input_away) {
        model::Session s = test::session_with_tracks(1);
        s.tracks.mut(0).mixer.record_arm = true;
        app = std::make_unique<UiApp>(engine::Engine(std::move(s), test::test_rows), make_output(start_silent));
        auto r = std::make_unique<FakeRecorder>();
        r->fail_open = input_away;
        recorder = r.get();
        app->links.recorder = std::move(r);
        app->links.commit_recording = [](engine::Engine&, std::int64_t, const std::vector<FinishedRecording>& recs,
                                         bool, std::int64_t) {
            return std::vector<std::uint64_t>(recs.size(), 100);
        };
        recorder->finished = {{1, "/take.wav"}};
        interface_run_state(app->windows).open_playback = [this](const engine::SessionSnapshot&, bool) {
            ++output_opens;
            return OpenedPlayback{make_output(output_away), 48000};
        };
    }

    std::unique_ptr<PlaybackLink> make_output(bool silent) {
        auto link = std::make_unique<Output>();
        link->silent = silent;
        if (silent) link->reason = "no default output device";
        outputs.push_back(link.get());
        return link;
    }
    Output& link() const { return static_cast<Output&>(*app->links.playback); }

    void frames(int n = 5) {
        for (int i = 0; i < n; ++i) {
            FrameInput in;
            in.time = time += 1.0 / 60.0;
            app->frame_logic(in, host);
        }
    }
    // A press as the keys give it: the command, then the frames after it.
    void press(std::string_view command) {
        app->status.clear();
        ASSERT_TRUE(app->run_command(command, Json::object()));
        frames();
    }
};

constexpr std::string_view input_away = "No audio input: device busy";
constexpr std::string_view output_away = "No audio output: no default output device";
constexpr std::string_view playing_unheard = "No audio output: no default output device; playing without sound";

TEST(DeviceRetry, EachRecordTriesTheInputOnceAndTheFramesNever) {
    Devices d(false, true);
    d.frames();
    // Monitoring asked once for the armed track, and no more.
    EXPECT_EQ(d.recorder->opens, 1);
    EXPECT_EQ(d.app->status, input_away);
    for (int press = 2; press <= 3; ++press) {
        d.press("transport.record");
        EXPECT_EQ(d.recorder->opens, press);
        EXPECT_EQ(d.app->status, input_away);
        EXPECT_FALSE(d.app->engine.recording || d.app->engine.playing);
    }

    d.recorder->fail_open = false;
    d.frames(30);
    EXPECT_EQ(d.recorder->opens, 3);  // back, but nobody pressed
    d.press("transport.record");
    EXPECT_EQ(d.recorder->opens, 4);
    EXPECT_TRUE(d.app->engine.recording);
    EXPECT_TRUE(d.app->status.empty());
    ASSERT_FALSE(d.link().sent.empty());
    EXPECT_EQ(d.link().sent.back(), "record on");

    // The next steps: stop, record again on the stream that stays open.
    d.press("transport.record");
    EXPECT_FALSE(d.app->engine.recording || d.app->engine.playing);
    EXPECT_EQ(d.app->status, "Recorded 1 clip(s)");
    d.press("transport.record");
    EXPECT_TRUE(d.app->engine.recording);
    EXPECT_EQ(d.recorder->opens, 4);
    EXPECT_EQ(d.recorder->starts, 2);
}

// Play on the silent clock tries the device at each press and says that it
// plays without sound; the silent clock that runs stays until a device opens.
TEST(DeviceRetry, EachPlayTriesTheOutputAndSaysItPlaysWithoutSound) {
    Devices d(true, false);
    d.output_away = true;
    d.frames();
    for (int press = 1; press <= 2; ++press) {
        d.press("transport.play");
        EXPECT_EQ(d.output_opens, press);
        EXPECT_EQ(d.app->status, playing_unheard);
        EXPECT_TRUE(d.app->engine.playing);
        EXPECT_EQ(&d.link(), d.outputs.front());  // its plug-ins run on
        EXPECT_EQ(d.link().plays.size(), static_cast<std::size_t>(press));
        d.frames(30);
        EXPECT_EQ(d.output_opens, press);
        d.press("transport.stop");
    }

    d.output_away = false;
    d.press("transport.play");
    EXPECT_EQ(d.output_opens, 3);
    ASSERT_EQ(&d.link(), d.outputs.back());
    EXPECT_FALSE(d.link().silent_clock());
    EXPECT_TRUE(d.app->engine.playing);
    EXPECT_EQ(d.link().plays.size(), 1u);
    EXPECT_TRUE(d.link().shared_playing);
    // The input opened before stays monitored on the new link.
    EXPECT_EQ(std::count(d.link().sent.begin(), d.link().sent.end(), "monitor"), 1);
    EXPECT_TRUE(d.app->status.empty());

    // The next steps: stop and play on the device that opened, and record.
    d.press("transport.stop");
    d.press("transport.play");
    EXPECT_EQ(d.output_opens, 3);
    EXPECT_EQ(d.link().plays.size(), 2u);
    d.press("transport.stop");
    d.press("transport.record");
    EXPECT_TRUE(d.app->engine.recording);
    EXPECT_EQ(d.output_opens, 3);
    EXPECT_TRUE(d.app->status.empty());
}

// A press says each stream it could not open, in one status line.
TEST(DeviceRetry, APressSaysEveryStreamThatDidNotOpen) {
    struct Case {
        const char* what;
        std::string_view command;
        bool output_away, input_away;
        std::string status;
        bool plays;
    };
    const Case cases[] = {
        {"record, both away", "transport.record", true, true, fmt::format("{}; {}", input_away, output_away), false},
        {"record without output", "transport.record", true, false, std::string(playing_unheard), true},
        {"play, both away", "transport.play", true, true, fmt::format("{}; {}", input_away, playing_unheard), true},
        {"record without input", "transport.record", false, true, std::string(input_away), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Devices d(true, c.input_away);
        d.output_away = c.output_away;
        d.press(c.command);
        EXPECT_EQ(d.app->status, c.status);
        EXPECT_EQ(d.app->engine.playing, c.plays);
        EXPECT_EQ(d.output_opens, 1);
    }
}

// The Playback Engine window's button opens the output anew and tries the
// input the armed track needs; what did not open is said.
TEST(DeviceRetry, ReconnectTriesBothStreams) {
    Devices d(false, true);
    d.frames();
    d.output_away = true;
    UiCommandSink(*d.app).request(ReconnectAudioDevice{});
    // The working link held the device: it went, and the device was asked again.
    EXPECT_EQ(d.output_opens, 2);
    EXPECT_EQ(d.recorder->opens, 2);
    EXPECT_EQ(d.app->status, fmt::format("{}; {}", input_away, output_away));

    d.output_away = false;
    d.recorder->fail_open = false;
    d.app->status.clear();
    UiCommandSink(*d.app).request(ReconnectAudioDevice{});
    EXPECT_EQ(d.output_opens, 3);
    EXPECT_FALSE(d.link().silent_clock());
    EXPECT_TRUE(d.app->transport.input.has_value());
    ASSERT_FALSE(d.link().sent.empty());
    EXPECT_EQ(d.link().sent.back(), "monitor");
    EXPECT_TRUE(d.app->status.empty());
    d.press("transport.record");
    EXPECT_TRUE(d.app->engine.recording);
}

// A device back in place of the silent clock: the plug-ins made on it go on
// with the states that ran on the silent clock (changed in their editors,
// never stored), and the session keeps its record, without an undo step.
TEST(DeviceRetry, TheDeviceThatOpensTakesOverThePlugInsRunningStates) {
    Devices d(true, false);
    const std::uint64_t track = d.app->engine.session()->tracks[0].id;
    model::Insert insert = model::Insert::make("clap:test.cells");
    insert.set_state_bytes(std::vector<std::uint8_t>{1});
    d.app->engine.session_mut().track_mut(track)->mixer.inserts[0] = insert;
    d.frames();
    d.link().states = {{track, 0, {0x2a}, "clap:test.cells"}};
    std::vector<engine::SessionSnapshot> opened_with;
    interface_run_state(d.app->windows).open_playback = [&](const engine::SessionSnapshot& s, bool) {
        opened_with.push_back(s);
        return OpenedPlayback{d.make_output(d.output_away), 48000};
    };
    const auto state_in = [](const model::Session& s) { return s.tracks[0].mixer.inserts[0]->state.text(); };
    const std::optional<std::string> stored = base::base64_encode(std::vector<std::uint8_t>{1});
    const std::optional<std::string> running = base::base64_encode(std::vector<std::uint8_t>{0x2a});
    const std::size_t undo_steps = d.app->engine.undo_stack().size();

    d.output_away = true;
    d.press("transport.play");
    // No device to hand them to: the running states are not asked for.
    EXPECT_EQ(d.link().collects, 0);
    d.press("transport.stop");
    d.output_away = false;
    d.press("transport.play");
    ASSERT_EQ(opened_with.size(), 2u);
    EXPECT_FALSE(d.link().silent_clock());
    // Its plug-ins are made when the session is published to it.
    ASSERT_FALSE(d.link().published.empty());
    EXPECT_EQ(state_in(*d.link().published.front()), running);
    EXPECT_EQ(state_in(*d.app->engine.session()), stored);
    EXPECT_EQ(d.app->engine.undo_stack().size(), undo_steps);
}

// Started with --no-audio the interface clock keeps time as asked: a press
// opens no device and says nothing of one.
TEST(DeviceRetry, NoAudioOpensNothingOnPlay) {
    auto app = test::make_app();
    int opens = 0;
    interface_run_state(app->windows).open_playback = [&](const engine::SessionSnapshot&, bool) {
        ++opens;
        return OpenedPlayback{};
    };
    ASSERT_TRUE(app->run_command("transport.play", Json::object()));
    test::FakeHost host;
    app->frame_logic(FrameInput{}, host);
    EXPECT_TRUE(app->engine.playing);
    EXPECT_EQ(opens, 0);
    EXPECT_TRUE(app->status.empty());
}

}  // namespace
}  // namespace wavelark::desktop_ui
