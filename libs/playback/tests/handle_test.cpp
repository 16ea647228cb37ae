/*
 * Checks how PlaybackHandle chooses an output, falls back to a silent clock and passes commands to
 * the audio side, and how that clock turns elapsed time into frames. A handle test fills a
 * FakeAudioHost, calls PlaybackHandle::start and then sends commands. With a fake stream these
 * take effect inside host.pull(), so the result can be read as soon as it returns; with the silent
 * clock a real thread applies them, so the test polls up to a deadline. ScriptedClock avoids that
 * wait by running silent_clock_loop on the test's own thread with times from a list.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_host.hpp"
#include "rig.hpp"
#include "wavelark/model/session.hpp"
#include "wavelark/playback/handle.hpp"

namespace wavelark::playback {
namespace {

using base::LogLevel;
using test::FakeAudioHost;
using test::FakeDeviceSpec;
using K = model::ChannelFormat::Kind;

// The format of the first output decides how many channels the handle asks of the device. The
// session is const once shared, so make changes before the move.
std::shared_ptr<const model::Session> session_with(model::ChannelFormat main, std::uint32_t rate = 48000) {
    model::Session s = model::new_session("Test", rate);
    s.outputs[0].format = main;
    return std::make_shared<const model::Session>(std::move(s));
}

// Everything but the ranges keeps its default, so with an empty list the handle falls to the
// default configuration, 48000 Hz stereo float.
FakeDeviceSpec device_with(std::vector<ConfigRange> ranges) {
    FakeDeviceSpec spec;
    spec.ranges = std::move(ranges);
    return spec;
}

// Waits until the audio side has seen everything sent so far; 60 s bound a
// failure only.
bool synced(PlaybackHandle& handle, const std::function<void()>& turn = {}) {
    // A refused send returns at once, without waiting.
    auto id = handle.request_sync();
    if (!id) return false;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < bound) {
        if (turn) turn();
        // Compares with >= because a later sync may have been answered between two looks.
        if (handle.shared()->last_sync_id.load() >= *id) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The widest range that does not exceed the wanted count wins. Stereo wants 2, so the 8-channel
// range is out; 7.1 wants 8, so both fit and 8 is taken. The rate, 48000, lies inside both ranges.
TEST(PlaybackHandle, PicksTheWidestFloatRangeUpToTheWantedChannels) {
    const std::vector<ConfigRange> ranges{{SampleFormat::F32, 8000, 192000, 2},
                                          {SampleFormat::F32, 8000, 192000, 8}};
    struct Case {
        model::ChannelFormat main;
        std::uint16_t channels;
    };
    // 5.1 wants 6: the 8-channel range is too wide, so stereo and the audio thread folds.
    for (const Case& c : {Case{model::ChannelFormat::stereo(), 2}, Case{model::ChannelFormat::of(K::Surround51), 2},
                          Case{model::ChannelFormat::of(K::Surround71), 8}}) {
        FakeAudioHost host;
        host.output = device_with(ranges);
        test::CapturedLog log;
        auto handle = PlaybackHandle::start(host, session_with(c.main), false);
        EXPECT_FALSE(handle.silent());
        EXPECT_EQ(handle.silent_reason(), "");
        EXPECT_EQ(handle.channels(), c.channels);
        EXPECT_EQ(handle.sample_rate(), 48000u);
        EXPECT_EQ(handle.device_name(), "Fake Device");
        ASSERT_EQ(host.streams->built.size(), 1u);
        EXPECT_EQ(host.streams->built[0].channels, c.channels);
        EXPECT_EQ(host.streams->started, 1);
        EXPECT_TRUE(log.has(LogLevel::Info, "wavelark_playback",
                            fmt::format("audio device: Fake Device @ 48000 Hz, {} ch", c.channels)));
    }
}

TEST(PlaybackHandle, RateOutsideTheRangesTakesTheDefaultConfiguration) {
    FakeAudioHost host;
    // The session runs at 48000. The float range covers just 44100 and the range that covers 48000
    // is I16, so neither fits and the default configuration decides.
    host.output = device_with({{SampleFormat::F32, 44100, 44100, 2}, {SampleFormat::I16, 48000, 48000, 2}});
    host.output->default_config = StreamConfig{2, 44100, SampleFormat::F32};
    host.output->name.reset();
    auto handle = PlaybackHandle::start(host, session_with(model::ChannelFormat::stereo()), false);
    EXPECT_FALSE(handle.silent());
    EXPECT_EQ(handle.sample_rate(), 44100u);
    EXPECT_EQ(handle.device_name(), "Audio device");
    // The audio thread converts 48000 to 44100.
    handle.play(0, std::nullopt, std::nullopt);
    // 441 frames at 44100 Hz are 10 ms, which is 480 frames of the session.
    host.pull(441, 2);
    EXPECT_NEAR(handle.shared()->position.load(), 480, 1);  // one block of ⌈441 × 48000 / 44100⌉
}

// The warning tells how far the start came: "no audio output" before a stream is built, "cannot
// open audio stream" when building fails, "failed to start" after that. silent_reason() carries
// the bare cause, without the text around it.
TEST(PlaybackHandle, EveryDeviceProblemEndsInTheSilentClock) {
    struct Case {
        std::string name;
        std::function<void(FakeAudioHost&)> setup;
        std::string warning;
        bool empty_session;
        // What the interface says of the output.
        std::string reason;
    };
    const std::vector<Case> cases{
        {"no device", [](FakeAudioHost&) {}, "no audio output: no default output device; using a silent clock", false,
         "no default output device"},
        {"I16 default",
         [](FakeAudioHost& h) {
             h.output = device_with({});
             h.output->default_config = StreamConfig{2, 48000, SampleFormat::I16};
         },
         "no audio output: unsupported device sample format I16; using a silent clock", false,
         "unsupported device sample format I16"},
        {"default fails",
         [](FakeAudioHost& h) {
             h.output = device_with({});
             h.output->default_config = base::fail(std::string("no config"));
         },
         "no audio output: no config; using a silent clock", false, "no config"},
        {"build fails",
         [](FakeAudioHost& h) {
             h.output = device_with({});
             h.output->build_error = "device busy";
         },
         "cannot open audio stream: device busy; using a silent clock", true, "device busy"},
        {"start fails",
         [](FakeAudioHost& h) {
             h.output = device_with({});
             h.output->start_error = "device gone";
         },
         "audio stream failed to start: device gone", true, "device gone"},
    };
    for (const Case& c : cases) {
        FakeAudioHost host;
        c.setup(host);
        test::CapturedLog log;
        // 44100 differs from the fake device's default of 48000, so the rate checked below must
        // come from the session.
        auto handle = PlaybackHandle::start(host, session_with(model::ChannelFormat::stereo(), 44100), false);
        EXPECT_TRUE(handle.silent()) << c.name;
        EXPECT_EQ(handle.channels(), 0) << c.name;
        EXPECT_EQ(handle.device_name(), "No audio device (silent)") << c.name;
        EXPECT_EQ(handle.sample_rate(), 44100u) << c.name;
        EXPECT_EQ(handle.silent_reason(), c.reason) << c.name;
        EXPECT_TRUE(log.has(LogLevel::Warn, "wavelark_playback", c.warning)) << c.name;
        // A stream that did not start is closed, and the clock drains commands.
        EXPECT_EQ(host.streams->dropped, static_cast<int>(host.streams->built.size())) << c.name;
        // For the dropped count above, the first four cases build nothing, so 0 equals 0; the last
        // builds one stream and drops it, 1 and 1. The sync answered here shows that a thread is
        // running the clock.
        EXPECT_TRUE(synced(handle)) << c.name;
        (void)c.empty_session;
    }
}

TEST(PlaybackHandle, SilentClockAnswersSyncsWithIncreasingIds) {
    FakeAudioHost host;
    auto handle = PlaybackHandle::start(host, session_with(model::ChannelFormat::stereo()), false);
    ASSERT_TRUE(handle.silent());
    std::uint64_t last = 0;
    for (int i = 0; i < 3; ++i) {
        auto id = handle.request_sync();
        ASSERT_TRUE(id.has_value());
        EXPECT_GT(*id, last);
        last = *id;
    }
    EXPECT_TRUE(synced(handle));
    EXPECT_GE(handle.shared()->last_sync_id.load(), last);
    // The transport runs in real time without sound.
    handle.play(0, std::nullopt, std::nullopt);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (handle.shared()->position.load() == 0 && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(handle.shared()->position.load(), 0);
    EXPECT_TRUE(handle.shared()->playing.load());
}

TEST(PlaybackHandle, DroppingTheHandleStopsTheClockEvenWhenTheRecordIsKept) {
    FakeAudioHost host;
    // Holding the record past the handle keeps it alive, so the clock thread cannot wait for the
    // record's release to end; the handle has to stop it.
    std::shared_ptr<PlaybackShared> kept;
    {
        auto handle = PlaybackHandle::start(host, session_with(model::ChannelFormat::stereo()), false);
        ASSERT_TRUE(handle.silent());
        kept = handle.shared();
        handle.play(0, std::nullopt, std::nullopt);
    }  // joins the clock thread: it must end
    // Were the thread still running, the 30 ms sleep would move the position by about 1440 frames
    // at 48000 Hz.
    const std::int64_t at = kept->position.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(kept->position.load(), at);
}

// Nothing drains a stream that never calls back: the ring fills and then
// sends fail instead of growing without end.
TEST(PlaybackHandle, AFullCommandRingRefusesSends) {
    FakeAudioHost host;
    host.output = device_with({});
    auto handle = PlaybackHandle::start(host, session_with(model::ChannelFormat::stereo()), false);
    ASSERT_FALSE(handle.silent());
    // The bound of ten capacities ends the loop if the ring should not refuse. The count must
    // equal command_capacity exactly, so start itself may leave nothing queued.
    std::size_t accepted = 0;
    while (handle.request_sync() && accepted < 10 * command_capacity) ++accepted;
    EXPECT_EQ(accepted, command_capacity);
    // The loop threw its refusal away, so one more send is made to read the error.
    auto refused = handle.request_sync();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "Audio output is unavailable");
    host.pull(64, 2);  // one callback drains it
    EXPECT_TRUE(handle.request_sync().has_value());
}

TEST(PlaybackHandle, MetersReachTheInterfaceRecord) {
    FakeAudioHost host;
    host.output = device_with({});
    auto handle = PlaybackHandle::start(host, test::ramp_session(), false);
    handle.play(10000, std::nullopt, std::nullopt);
    host.pull(256, 2);
    MeterSnapshot record;
    record.tracks[999].left = 0.5f;  // an entry the audio side does not hold stays
    // read_meters merges into the caller's record: one track from the audio side joins the planted
    // 999, which makes two. meters() below returns a snapshot of its own and has just the one.
    handle.read_meters(record);
    EXPECT_EQ(record.main.peaks.size(), 2u);
    EXPECT_GT(record.main.peaks[0], 0.0f);
    EXPECT_EQ(record.tracks.size(), 2u);
    EXPECT_EQ(record.tracks[999].left, 0.5f);
    const MeterSnapshot copy = handle.meters();
    EXPECT_EQ(copy.main.peaks, record.main.peaks);
    EXPECT_EQ(copy.tracks.size(), 1u);
}

TEST(PlaybackHandle, PlayWaveformChecksAndSends) {
    FakeAudioHost host;
    host.output = device_with({});
    auto handle = PlaybackHandle::start(host, test::ramp_session(), true);
    auto bad = handle.play_waveform(std::make_shared<audio_io::AudioBuffer>());
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), "Waveform playback currently supports mono and stereo audio");
    // One channel of 4800 samples at the device's rate: 0.25 comes out unchanged, and the mono
    // signal reaches both output channels.
    auto buffer = std::make_shared<audio_io::AudioBuffer>(audio_io::AudioBuffer{{std::vector<float>(4800, 0.25f)}, 48000});
    ASSERT_TRUE(handle.play_waveform(buffer).has_value());
    handle.play(0, std::nullopt, std::nullopt);
    const auto out = host.pull(100, 2);
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_EQ(out[1], 0.25f);
    EXPECT_EQ(handle.shared()->position.load(), 100);
}

TEST(PlaybackHandle, StreamErrorsAreLoggedFromARealtimeThread) {
    test::CapturedLog log;
    // Runs on its own thread so that a realtime mark does not stay on the test's thread. The count
    // of 1 below shows that the line went through write_realtime.
    std::thread([] { output_error_callback("underrun"); }).join();
    EXPECT_TRUE(log.has(LogLevel::Warn, "wavelark_playback", "audio stream error: underrun"));
    EXPECT_EQ(log.realtime, 1);
}

TEST(SilentClock, FramesOfATurn) {
    using namespace std::chrono;
    EXPECT_EQ(silent_clock_frames(milliseconds(30), 48000), 1440u);
    EXPECT_EQ(silent_clock_frames(milliseconds(10), 44100), 441u);
    EXPECT_EQ(silent_clock_frames(microseconds(10999), 48000), 527u);  // the fraction is dropped
    // 43 ms would be 2064 frames, just over the cap of 2048.
    EXPECT_EQ(silent_clock_frames(milliseconds(43), 48000), 2048u);
    EXPECT_EQ(silent_clock_frames(hours(5), 48000), 2048u);
    EXPECT_EQ(silent_clock_frames(milliseconds(-5), 48000), 0u);
}

// A scripted clock: each turn's time comes from the list; the last turn lets
// go of the shared record, which ends the loop.
class ScriptedClock final : public ClockSource {
public:
    ScriptedClock(std::vector<std::chrono::milliseconds> times, std::shared_ptr<PlaybackShared> hold)
        : times_(std::move(times)), hold_(std::move(hold)) {}
    // Repeats the last time once the list is used up. The list must not be empty: size() - 1 would
    // wrap and at() would throw.
    std::chrono::steady_clock::time_point now() override {
        const auto t = times_.at(std::min(next_, times_.size() - 1));
        ++next_;
        return std::chrono::steady_clock::time_point(t);
    }
    void sleep(std::chrono::milliseconds) override {
        // next_ counts the times handed out, so this is the sleep before the last one: with five
        // times, the fourth sleep lets go.
        if (next_ == times_.size() - 1) hold_.reset();
        ++sleeps;
    }
    int sleeps = 0;

private:
    std::vector<std::chrono::milliseconds> times_;
    std::size_t next_ = 0;
    std::shared_ptr<PlaybackShared> hold_;
};

TEST(SilentClock, TurnsRenderTheTimeThatPassedUpToACap) {
    using std::chrono::milliseconds;
    auto [ctx, crx] = make_channel<PlaybackCommand>(command_capacity);
    auto [rtx, rrx] = make_channel<PlaybackReply>(reply_capacity);
    // Ends up owned by the scripted clock alone, through the std::move below. Another owner would
    // keep the record alive, and the loop would not end.
    auto shared = std::make_shared<PlaybackShared>();
    AudioThreadState state(std::move(crx), shared, test::ramp_session(), 48000.0, std::move(rtx), true);
    // 100000 frames are far more than the 3968 rendered, so the audition does not reach the
    // buffer's end.
    auto buffer = std::make_shared<audio_io::AudioBuffer>(
        audio_io::AudioBuffer{{std::vector<float>(100000, 0.0f)}, 48000});
    auto audition = *WaveformAudition::create(buffer);
    audition.start(0, std::nullopt, std::nullopt);
    state.set_waveform_state(std::move(audition), true);
    // 30 ms, then 100 ms (capped at 2048 frames), then 10 ms, then the clock goes back (nothing).
    ScriptedClock clock({milliseconds(1000), milliseconds(1030), milliseconds(1130), milliseconds(1140),
                         milliseconds(500)},
                        std::move(shared));
    silent_clock_loop(state, clock);
    EXPECT_EQ(clock.sleeps, 4);
    // Buffer and session rate are equal, so the position counts rendered frames: 30 ms give 1440,
    // 100 ms would give 4800 but are capped at 2048, and 10 ms give 480, together 3968.
    EXPECT_EQ(state.audition->position, 1440.0 + 2048.0 + 480.0);
    (void)ctx;
}

}  // namespace
}  // namespace wavelark::playback

namespace wavelark::playback {
namespace {

// The output's server went away: the handle says why, the stream's
// callback takes no more buffers, and the transport stands where it was.
TEST(PlaybackHandle, ALostOutputTakesNoMoreBuffersAndSaysWhy) {
    test::FakeAudioHost host;
    host.output = test::FakeDeviceSpec{};
    host.output->ranges = {{SampleFormat::F32, 48000, 48000, 2}};
    host.output->latency = 960;
    auto session = std::make_shared<const model::Session>(model::new_session("Lost", 48000));
    auto handle = PlaybackHandle::start(host, session, false);
    ASSERT_FALSE(handle.silent());
    handle.play(0, std::nullopt, std::nullopt);
    host.pull(480, 2);
    // The stream's latency passes into the timeline's clock. The anchor pairs device frame 0 with
    // position 0, as the first block starts with the transport.
    const auto timeline = handle.output_timeline();
    ASSERT_TRUE(timeline.has_value());
    EXPECT_EQ(timeline->clock.latency, 960);
    EXPECT_EQ(timeline->anchor.device_frame, 0);
    EXPECT_EQ(timeline->anchor.position, 0);
    EXPECT_FALSE(handle.failure().has_value());
    // Taken after the first block, which moved the transport on; the two pulls after the failure
    // must not change it, since FakeAudioHost::pull skips the callback of a failed stream.
    const std::int64_t at = handle.shared()->position.load();
    host.fail_output("audio write error, Connection terminated.");
    host.pull(480, 2);
    host.pull(480, 2);
    EXPECT_EQ(handle.failure(), "audio write error, Connection terminated.");
    EXPECT_EQ(handle.shared()->position.load(), at);
}

}  // namespace
}  // namespace wavelark::playback
