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

// What a stream does before it first waits for its device says nothing of
// its pace: an output fills its server's buffer at once and the server
// starts playing a second later; an input hands on a first buffer at once
// and the next long after. Neither sets the phase, however early it looks.
TEST(StreamClock, CallbacksBeforeTheFirstWaitGiveOnlyAProvisionalPhase) {
    struct Case {
        const char* what;
        int burst;  // callbacks at once from t = 1 s
        std::int64_t pause_ns;
    };
    const Case cases[] = {{"an output's prefill", 14, 1300 * ms}, {"an input's first buffer", 1, 900 * ms}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamClock clock(48000.0);
        std::int64_t frames = 0;
        std::int64_t now = 1000 * ms;
        for (int k = 0; k < c.burst; ++k) {
            clock.note(frames, now);
            frames += 480;
            now += 10'000;
        }
        ASSERT_TRUE(clock.reading().has_value());
        EXPECT_FALSE(clock.reading()->settled);
        // Then 480 frames every 10 ms: frame 0 passed at `steady`.
        now += c.pause_ns;
        const std::int64_t steady = now - frames * 1'000'000'000 / 48000;
        for (int k = 0; k < 50; ++k) {
            clock.note(frames, now);
            frames += 480;
            now += 10 * ms;
        }
        EXPECT_EQ(clock.reading()->phase_ns, steady);
        EXPECT_FALSE(clock.reading()->settled);  // not yet a whole second
        for (int k = 0; k < 60; ++k) {
            clock.note(frames, now + (k % 3) * ms / 2);  // late by up to a millisecond
            frames += 480;
            now += 10 * ms;
        }
        EXPECT_EQ(clock.reading()->phase_ns, steady);
        EXPECT_TRUE(clock.reading()->settled);
    }
}

// A server that catches up after it started takes frames faster than their
// pace for a while: the phase follows it down, and is settled only once it
// held through a whole second.
TEST(StreamClock, APhaseThatSinksIsNotSettledUntilItHolds) {
    StreamClock clock(48000.0);
    std::int64_t frames = 0;
    std::int64_t now = 1000 * ms;
    clock.note(frames, now);
    // Two seconds in which each tenth of a second the stream runs 2 ms ahead.
    std::int64_t ahead = 0;
    for (int k = 1; k <= 200; ++k) {
        if (k % 10 == 0) ahead += 2 * ms;
        frames += 480;
        now += 10 * ms;
        clock.note(frames, now - ahead);
        ASSERT_FALSE(clock.reading()->settled) << k;
    }
    const std::int64_t phase = clock.reading()->phase_ns;
    EXPECT_EQ(phase, now - ahead - frames * 1'000'000'000 / 48000);
    for (int k = 0; k < 101; ++k) {
        frames += 480;
        now += 10 * ms;
        clock.note(frames, now - ahead);
    }
    EXPECT_TRUE(clock.reading()->settled);
    EXPECT_EQ(clock.reading()->phase_ns, phase);
}

// Takes of one pair of streams are placed by one gap between their phases,
// however each phase moves within its hold; a gap that moved further, or
// another stream, replaces it, and only a settled pair is held at all.
TEST(HeldGap, TakesOfOnePairArePlacedByOneGap) {
    const auto reading = [](std::int64_t phase, std::uint64_t stream, bool settled = true) {
        return StreamClockReading{phase, 48000.0, 0, settled, stream};
    };
    HeldGap gap;
    // Unsettled readings are used as they are, and not held.
    EXPECT_EQ(gap.place(reading(10 * ms, 1, false), reading(0, 2)).phase_ns, 10 * ms);
    EXPECT_EQ(gap.place(reading(10 * ms + 500'000, 1), reading(0, 2)).phase_ns, 10 * ms + 500'000);
    struct Case {
        const char* what;
        StreamClockReading input, output;
        std::int64_t placed;
    };
    const Case cases[] = {
        // Both phases a millisecond on (they drift together): one gap.
        {"both drifted", reading(11 * ms + 500'000, 1), reading(1 * ms, 2), 11 * ms + 500'000},
        // Each moved within its hold, the other way: still that gap.
        {"each within its hold", reading(9 * ms + 600'000, 1), reading(1 * ms, 2), 11 * ms + 500'000},
        {"unsettled but agreeing", reading(11 * ms, 1, false), reading(1 * ms, 2), 11 * ms + 500'000},
        // Read late on a loaded machine, by 8 ms: still that gap.
        {"read late", reading(19 * ms + 500'000, 1), reading(1 * ms, 2), 11 * ms + 500'000},
        // An underrun shifted the output by 15 ms: the new gap from now on.
        {"shifted", reading(10 * ms, 1), reading(-14 * ms, 2), 10 * ms},
        {"held anew", reading(10 * ms + 900'000, 1), reading(-14 * ms, 2), 10 * ms},
        // A shift while a stream still settles is used, not held.
        {"moving", reading(40 * ms, 1, false), reading(-14 * ms, 2), 40 * ms},
        {"the held one again", reading(10 * ms, 1), reading(-14 * ms, 2), 10 * ms},
        // Another input stream (opened anew) has a gap of its own.
        {"another stream", reading(10 * ms + 900'000, 3), reading(-14 * ms, 2), 10 * ms + 900'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gap.place(c.input, c.output).phase_ns, c.placed);
    }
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
