#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fake_host.hpp"
#include "rig.hpp"
#include "wavelark/playback/handle.hpp"

namespace wavelark::playback {
namespace {

// An audio side that left an asking for the plug-ins' states unanswered is
// not waited for again until it answers that one; then it is asked again.
TEST(PluginStates, AnAudioSideThatAnswersLateIsAskedAgain) {
    test::FakeAudioHost host;
    host.output = test::FakeDeviceSpec{};  // a stream that runs only when pulled
    auto handle = PlaybackHandle::start(host, test::ramp_session(), false);
    EXPECT_FALSE(handle.try_collect_plugin_states().has_value());
    EXPECT_FALSE(handle.try_collect_plugin_states().has_value());

    // The device calls back: the asking left waiting is answered.
    (void)host.pull(512, 2);
    std::atomic<bool> done{false};
    std::thread device([&] {
        while (!done) {
            (void)host.pull(512, 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const auto answer = handle.try_collect_plugin_states();
    done = true;
    device.join();
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->empty());
}

}  // namespace
}  // namespace wavelark::playback
