/*
 * Checks how an in-memory sample buffer is accepted, positioned and rendered for audition, using
 * inputs small enough to work out by hand. A buffer goes through create, which either yields a
 * player or an error with a fixed message; start then sets the position, end and optional loop,
 * and render or locate moves on from there. The player keeps its position between calls, so the
 * order of calls within a test matters. Positions count frames of the source buffer, not of the
 * device, which is why differing rates give fractional ones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "wavelark/playback/waveform.hpp"

namespace wavelark::playback {
namespace {

// Takes one vector per channel and checks nothing, so uneven lengths, a zero rate or no channels
// at all reach create unchanged.
std::shared_ptr<const audio_io::AudioBuffer> buffer(std::vector<std::vector<float>> channels,
                                                   std::uint32_t rate = 48000) {
    return std::make_shared<const audio_io::AudioBuffer>(audio_io::AudioBuffer{std::move(channels), rate});
}

// Sample i holds i * step, so a rendered value tells which source position it was read from.
std::vector<float> ramp(std::size_t n, float step) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i) * step;
    return v;
}

TEST(WaveformAudition, RefusesWhatItCannotPlay) {
    const std::string channels_text = "Waveform playback currently supports mono and stereo audio";
    const std::string invalid_text = "Invalid waveform audio buffer";
    struct Case {
        std::shared_ptr<const audio_io::AudioBuffer> buffer;
        std::string error;
    };
    // A null buffer gets the channel message, not the invalid one. The invalid rows all have one
    // or two channels, so it is the lengths, the rate or a non-finite sample that refuses them.
    const std::vector<Case> cases{
        {buffer({}), channels_text},
        {buffer({{0.0f}, {0.0f}, {0.0f}}), channels_text},
        {nullptr, channels_text},
        {buffer({{0.0f, 0.0f}, {0.0f}}), invalid_text},  // lengths differ by one
        {buffer({{0.0f}}, 0), invalid_text},
        {buffer({{0.0f, NAN}}), invalid_text},
        {buffer({{0.0f}, {INFINITY}}), invalid_text},
    };
    for (const Case& c : cases) {
        auto a = WaveformAudition::create(c.buffer);
        ASSERT_FALSE(a.has_value());
        EXPECT_EQ(a.error().message(), c.error);
    }
    // A fresh player already has its end at the buffer length, yet stays silent until start is
    // called.
    auto ok = WaveformAudition::create(buffer({ramp(10, 0.1f)}));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->end, 10u);
    EXPECT_FALSE(ok->playing);
}

TEST(WaveformAudition, MonoOnStereoAndStereoOnMono) {
    auto mono = *WaveformAudition::create(buffer({ramp(100, 0.01f)}));
    mono.start(10, std::nullopt, std::nullopt);
    // Eight samples over two channels are four frames, so at equal rates the source frames 10 to
    // 13 are read and the last one gives the peak, 0.13.
    std::vector<float> out(8);
    const auto peaks = mono.render(out, 48000, 2);
    EXPECT_FLOAT_EQ(out[0], 0.1f);
    EXPECT_FLOAT_EQ(out[1], 0.1f);
    EXPECT_FLOAT_EQ(out[6], 0.13f);
    EXPECT_FLOAT_EQ(out[7], 0.13f);
    EXPECT_FLOAT_EQ(peaks.first, 0.13f);
    EXPECT_FLOAT_EQ(peaks.second, 0.13f);

    auto stereo = *WaveformAudition::create(buffer({std::vector<float>(10, 0.5f), std::vector<float>(10, -0.1f)}));
    stereo.start(0, std::nullopt, std::nullopt);
    std::vector<float> one(3);
    const auto p2 = stereo.render(one, 48000, 1);
    // The mono output is the average, (0.5 - 0.1) / 2 = 0.2, while the peaks are absolute values
    // of each source channel before the mixdown.
    EXPECT_FLOAT_EQ(one[0], 0.2f);
    EXPECT_FLOAT_EQ(p2.first, 0.5f);
    EXPECT_FLOAT_EQ(p2.second, 0.1f);
}

TEST(WaveformAudition, StartRanges) {
    struct Case {
        std::int64_t start;
        std::optional<std::int64_t> stop;
        std::optional<std::pair<std::int64_t, std::int64_t>> loop;
        bool playing;
        double position;
        std::uint64_t end;
        bool looping;
    };
    // A start of 150 is clamped to the length, 100, and so has nothing left to play. Loop bounds
    // are put in order and clamped first, and a start outside the loop, before or after it, moves
    // to its beginning.
    const std::vector<Case> cases{
        {0, std::nullopt, std::nullopt, true, 0, 100, false},
        {0, 500, std::nullopt, true, 0, 100, false},          // a stop beyond the length plays to the length
        {0, -5, std::nullopt, false, 0, 0, false},            // a negative stop does not play
        {150, std::nullopt, std::nullopt, false, 100, 100, false},
        {0, std::nullopt, std::pair{80, 20}, true, 20, 80, true},  // reversed loop: same range
        {0, std::nullopt, std::pair{30, 30}, true, 0, 100, false}, // empty loop: no loop
        {0, std::nullopt, std::pair{200, 300}, true, 0, 100, false},  // empty after clamping
        {90, std::nullopt, std::pair{20, 80}, true, 20, 80, true},  // at or past the loop end: loop start
    };
    auto a = *WaveformAudition::create(buffer({std::vector<float>(100, 0.0f)}));
    for (const Case& c : cases) {
        // One player serves all rows, so start must replace everything the previous row left:
        // after the reversed loop has set the end to 80, the empty loop must bring back 100 and no
        // loop.
        a.start(c.start, c.stop, c.loop);
        EXPECT_EQ(a.playing, c.playing) << c.start;
        EXPECT_EQ(a.position, c.position) << c.start;
        EXPECT_EQ(a.end, c.end) << c.start;
        EXPECT_EQ(a.loop_range.has_value(), c.looping) << c.start;
    }
}

TEST(WaveformAudition, RateStepAndLoopWrap) {
    auto a = *WaveformAudition::create(buffer({ramp(1000, 0.001f)}, 44100));
    // The step is 44100 / 48000 = 0.91875. In stereo, out[2] is the left sample of the second
    // frame, interpolated between source values 0 and 0.001.
    a.start(0, std::nullopt, std::nullopt);
    std::vector<float> out(2 * 100);
    a.render(out, 48000, 2);
    EXPECT_NEAR(a.position, 91.875, 1e-9);  // 0.91875 per output frame
    EXPECT_NEAR(out[2], 0.00091875f, 1e-7f);

    auto l = *WaveformAudition::create(buffer({ramp(100, 0.01f)}));
    // The loop end is exclusive: ten frames play 10 to 19, then 10 follows. After 25 frames, two
    // passes are complete and five frames of the third are done, leaving position 15.
    l.start(10, std::nullopt, std::pair{10, 20});
    std::vector<float> frames(25);
    l.render(frames, 48000, 1);
    EXPECT_TRUE(l.playing);
    EXPECT_EQ(l.position, 15.0);
    EXPECT_FLOAT_EQ(frames[10], 0.1f);  // wrapped to the loop start
    EXPECT_FLOAT_EQ(frames[9], 0.19f);
}

TEST(WaveformAudition, EndStopsAndTheLastFramePairsWithItself) {
    auto a = *WaveformAudition::create(buffer({ramp(10, 0.1f)}, 24000));
    a.start(8, std::nullopt, std::nullopt);
    // The filler of 9 shows that render clears what follows the end. Positions 8, 8.5, 9 and 9.5
    // sound; the next is 10, the end, so playback stops there.
    std::vector<float> out(10, 9.0f);
    a.render(out, 48000, 1);  // step 0.5
    EXPECT_FLOAT_EQ(out[0], 0.8f);
    EXPECT_FLOAT_EQ(out[1], 0.85f);
    EXPECT_FLOAT_EQ(out[2], 0.9f);
    EXPECT_FLOAT_EQ(out[3], 0.9f);  // j is at most end − 1
    EXPECT_EQ(out[4], 0.0f);
    EXPECT_FALSE(a.playing);
    EXPECT_EQ(a.position, 10.0);
}

TEST(WaveformAudition, LocateAndBadDeviceRates) {
    auto a = *WaveformAudition::create(buffer({std::vector<float>(100, 0.25f)}));
    a.start(0, 50, std::nullopt);
    // The position stays where it was asked for, not pulled back to the stop at 50. With a loop,
    // by contrast, a locate before its start lands on the start, as 5 becomes 10 below.
    a.locate(60);  // past the stop position
    EXPECT_FALSE(a.playing);
    EXPECT_EQ(a.position, 60.0);
    a.start(0, std::nullopt, std::pair{10, 40});
    a.locate(25);
    EXPECT_TRUE(a.playing);
    a.locate(5);
    EXPECT_EQ(a.position, 10.0);
    std::vector<float> out(4, 1.0f);
    for (double rate : {0.0, -1.0, double(NAN), double(INFINITY)}) {
        EXPECT_EQ(a.render(out, rate, 2), std::make_pair(0.0f, 0.0f));
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_EQ(a.position, 10.0);  // does not advance
    }
    EXPECT_EQ(a.render(out, 48000, 0), std::make_pair(0.0f, 0.0f));
    // One sample cannot hold a stereo frame, so nothing is rendered and both peaks are zero.
    std::vector<float> short_out(1);
    EXPECT_EQ(a.render(short_out, 48000, 2), std::make_pair(0.0f, 0.0f));
}

}  // namespace
}  // namespace wavelark::playback
