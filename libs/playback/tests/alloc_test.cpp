#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <unistd.h>

#include "alloc_counter.hpp"
#include "fake_host.hpp"
#include "rig.hpp"
#include "wavelark/playback/record.hpp"

namespace wavelark::playback {
namespace {

TEST(RealtimeAllocations, SteadyCallbacksOfA64TrackSessionAllocateNothing) {
    test::Rig rig(test::busy_session(100000), 44100.0);
    rig.state->device_channels = 2;
    rig.send(command::Play{0, std::nullopt, LoopRange{0, 96000}});
    std::vector<float> buffer(512 * 2);
    std::size_t counted = 1;
    std::thread audio([&] {
        for (int i = 0; i < 300; ++i) output_callback(*rig.state, buffer.data(), buffer.size());
        rig.take_replies();
        base::test::reset_total_allocations();
        for (int i = 0; i < 10000; ++i) {
            if (i % 100 == 0) rig.send(command::Sync{static_cast<std::uint64_t>(i)});
            output_callback(*rig.state, buffer.data(), buffer.size());
        }
        counted = base::test::total_allocations();
    });
    audio.join();
    EXPECT_EQ(counted, 0u);
    EXPECT_EQ(rig.shared->last_sync_id.load(), 9900u);
    EXPECT_TRUE(rig.shared->playing.load());
    EXPECT_EQ(rig.shared->tracks.size(), 64u);
}

// The input callback (tap and capture ring) and the output side's pull of
// the tap, while a take records; the take writer's own work is its business.
TEST(RealtimeAllocations, InputCallbacksAllocateNothing) {
    test::FakeAudioHost host;
    host.input = test::FakeDeviceSpec{};
    auto recorder = Recorder::open_input_stream(host);
    ASSERT_TRUE(recorder.has_value());
    const auto path = std::filesystem::temp_directory_path() / ("wavelark_alloc_take_" + std::to_string(::getpid()) + ".wav");
    std::filesystem::remove(path);
    ASSERT_TRUE(recorder->start({{{0, 1}, 1, path}}).has_value());
    std::vector<float> input(512, 0.25f);
    std::vector<std::vector<float>> pulled(2, std::vector<float>(512, 0.0f));
    std::size_t counted = 1;
    std::thread device([&] {
        InputCallback& callback = host.streams->input;
        base::test::thread_allocations() = 0;
        for (int i = 0; i < 2000; ++i) {
            callback(input.data(), input.size());
            recorder->tap()->pull(pulled, 256, 48000);
        }
        counted = base::test::thread_allocations();
    });
    device.join();
    EXPECT_EQ(counted, 0u);
    EXPECT_EQ(pulled[1][10], 0.25f);
    const auto result = recorder->stop();
    ASSERT_EQ(result.takes.size(), 1u);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace wavelark::playback
