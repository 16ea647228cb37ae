#include <gtest/gtest.h>

#include <cstdint>

#include "wavelark/playback/stream_clock.hpp"

namespace wavelark::playback {
namespace {

constexpr std::int64_t ms = 1'000'000;

TEST(StreamClock, APhaseIsTheEarliestCallbackAndHoldsThroughLateOnes) {
    StreamClock clock(48000.0);
    EXPECT_FALSE(clock.reading().has_value());
    // Buffers of 480 frames every 10 ms from t = 1 s; some callbacks wake late.
    const std::int64_t late[] = {0, 3 * ms, 0, 1 * ms, 0, 0, 2 * ms, 0};
    for (int k = 0; k < 8; ++k) clock.note(480 * (k + 1), 1000 * ms + 10 * ms * (k + 1) + late[k]);
    ASSERT_TRUE(clock.reading().has_value());
    EXPECT_EQ(clock.reading()->phase_ns, 1000 * ms);
    EXPECT_EQ(clock.frames(), 480 * 8);
    // A wake-up a little earlier than any before (within a millisecond)
    // keeps the held phase: takes keep one relation.
    clock.note(480 * 9, 1000 * ms + 90 * ms - 800'000);
    EXPECT_EQ(clock.reading()->phase_ns, 1000 * ms);
    // Frames lost to an underrun shift the stream for good: after a window
    // of callbacks on the new grid, the phase follows.
    for (int k = 10; k < 10 + 200; ++k) clock.note(480 * k, 1000 * ms + 10 * ms * k + 5 * ms);
    EXPECT_EQ(clock.reading()->phase_ns, 1005 * ms);
}

TEST(StreamClock, ACapturedFrameLiesWhereTheOutputRenderedItLessBothLatencies) {
    // The input's frame 0 passed 10 ms after the output's.
    const StreamClockReading input{10 * ms, 48000.0, 0};
    const StreamClockReading output{0, 48000.0, 0};
    const PlayAnchor anchor{96000, 480000, 1.0, std::nullopt};
    struct Case {
        const char* what;
        std::int64_t input_latency, output_latency, first_frame;
        double step;
        std::optional<LoopRange> loop;
        std::int64_t expected;
    };
    const Case cases[] = {
        // Input frame 95520 passed at 2.0 s, when the output rendered 96000.
        {"at the anchor", 0, 0, 95520, 1.0, std::nullopt, 480000},
        {"after it", 0, 0, 95520 + 4800, 1.0, std::nullopt, 484800},
        // Captured before the transport started: runs back from it.
        {"before it", 0, 0, 95520 - 300, 1.0, std::nullopt, 479700},
        {"less both latencies", 256, 512, 95520, 1.0, std::nullopt, 480000 - 768},
        // Half speed: each device frame half a session frame.
        {"half speed", 0, 512, 95520 + 4800, 0.5, std::nullopt, 480000 + 2400 - 256},
        // A loop of 4800 from the anchor wraps.
        {"in a loop", 0, 0, 95520 + 6000, 1.0, LoopRange{480000, 484800}, 481200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamClockReading in = input;
        in.latency = c.input_latency;
        StreamClockReading out = output;
        out.latency = c.output_latency;
        PlayAnchor a = anchor;
        a.step = c.step;
        a.loop = c.loop;
        const OutputTimeline timeline{out, a};
        EXPECT_EQ(captured_position(CaptureStart{in, c.first_frame}, timeline), c.expected);
        if (!c.loop) {
            // The input frame that covers a position is the one placed there.
            EXPECT_EQ(captured_position(CaptureStart{in, input_frame_at(c.expected, in, timeline)}, timeline),
                      c.expected);
        }
    }
}

TEST(StreamClock, AnInputAtAnotherRateIsPlacedByTime) {
    // 44.1 kHz input, 48 kHz output and session, phases equal.
    const StreamClockReading in{0, 44100.0, 0};
    const OutputTimeline out{{0, 48000.0, 0}, {0, 0, 1.0, std::nullopt}};
    EXPECT_EQ(captured_position(CaptureStart{in, 44100}, out), 48000);
    EXPECT_EQ(captured_position(CaptureStart{in, 441}, out), 480);
}

TEST(PlayAnchorSlot, ReadsWhatWasPublished) {
    PlayAnchorSlot slot;
    EXPECT_FALSE(slot.read().has_value());
    slot.publish(PlayAnchor{12, 34, 0.5, LoopRange{1, 99}});
    const auto a = slot.read();
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->device_frame, 12);
    EXPECT_EQ(a->position, 34);
    EXPECT_EQ(a->step, 0.5);
    EXPECT_EQ(a->loop, (LoopRange{1, 99}));
}

}  // namespace
}  // namespace wavelark::playback
