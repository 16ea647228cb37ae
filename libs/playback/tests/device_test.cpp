// Runs only where the system's audio host finds a device: the test command
// starts a private PulseAudio server with a null sink for these tests, whose
// monitor is the default input.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include "rig.hpp"
#include "wavelark/audio_io/decode.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/model/session.hpp"
#include "wavelark/playback/handle.hpp"
#include "wavelark/playback/record.hpp"

namespace wavelark::playback {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<const model::Session> tone_session() {
    model::Session s = model::new_session("Tone", 48000);
    const auto track = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
    std::vector<float> tone(48000 * 10);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 1000.0 * static_cast<double>(i) / 48000.0));
    const auto source = test::add_source(s, {tone, tone});
    test::add_audio_clip(s, track, source, 0, static_cast<std::int64_t>(tone.size()));
    return std::make_shared<const model::Session>(std::move(s));
}

TEST(Device, PlaysAToneThatTheRecorderTakesFromTheMonitor) {
    if (!system_audio_host().default_output_device())
        GTEST_SKIP() << "no audio output device here (the test command runs a private PulseAudio server)";
    if (!system_audio_host().default_input_device()) GTEST_SKIP() << "no audio input device here";
    auto session = tone_session();
    auto handle = PlaybackHandle::start(session, false);
    ASSERT_FALSE(handle.silent()) << handle.device_name();
    auto recorder = Recorder::open_input_stream();
    ASSERT_TRUE(recorder.has_value()) << recorder.error().message();
    const fs::path dir = fs::temp_directory_path() / ("wavelark_device_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const fs::path path = dir / "monitor.wav";
    handle.publish_session(session);
    handle.play(0, std::nullopt, std::nullopt);
    // A null sink takes a moment before it asks for sound in real time.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (handle.shared()->position.load() < 48000 && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(handle.shared()->position.load(), 48000);
    ASSERT_TRUE(recorder->start({{{0}, 1, path}}).has_value());
    // Two seconds, and at least 96000 samples taken however late the input stream runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    while (recorder->ring()->write_index.load() < 96000 && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto result = recorder->stop();
    ASSERT_EQ(result.takes.size(), 1u) << result.message.value_or("");
    auto bytes = base::read_file_bytes(path);
    ASSERT_TRUE(bytes.has_value());
    auto take = audio_io::decode_audio(*bytes, ".wav");
    ASSERT_TRUE(take.has_value());
    float peak = 0.0f;
    for (float v : take->audio.channels.at(0)) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.25f);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace wavelark::playback
