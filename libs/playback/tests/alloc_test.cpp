#include <gtest/gtest.h>

#include <thread>

#include "alloc_counter.hpp"
#include "rig.hpp"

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

}  // namespace
}  // namespace wavelark::playback
