/*
 * Runs the output callback on a thread of its own under a steady load and requires that the
 * allocation count stays at zero after a warm-up.
 */
#include <gtest/gtest.h>

#include <thread>

#include "alloc_counter.hpp"
#include "rig.hpp"

namespace wavelark::playback {
namespace {

// 64 stereo tracks sharing one source, each with a built-in insert.
std::shared_ptr<const model::Session> busy_session() {
    // The clips of 100000 frames outlast the loop of 96000, so the tracks have material throughout
    // it.
    model::Session s;
    const auto source = test::add_source(s, {test::ramp(100000, 1e-5f), test::ramp(100000, -1e-5f)});
    for (int i = 0; i < 64; ++i) {
        const auto track = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
        test::add_audio_clip(s, track, source, 0, 100000);
        test::edit_track(s, track).mixer.inserts[0] = model::Insert::make("gain");
    }
    return std::make_shared<const model::Session>(std::move(s));
}

TEST(RealtimeAllocations, SteadyCallbacksOfA64TrackSessionAllocateNothing) {
    test::Rig rig(busy_session(), 44100.0);
    rig.state->device_channels = 2;
    rig.send(command::Play{0, std::nullopt, LoopRange{0, 96000}});
    std::vector<float> buffer(512 * 2);
    // Starts at 1, so the test fails if the thread does not store a count.
    std::size_t counted = 1;
    std::thread audio([&] {
        // The warm-up takes in Play and lets buffers reach their size; its replies are drained
        // before counting starts.
        for (int i = 0; i < 300; ++i) output_callback(*rig.state, buffer.data(), buffer.size());
        rig.take_replies();
        base::test::reset_total_allocations();
        for (int i = 0; i < 10000; ++i) {
            // Sending is counted too. The last Sync goes out at i = 9900, the id expected below.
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
