/*
 * Checks the whole-buffer tools: running a plugin offline, finding transients, turning audio into
 * notes, stretching, pitch shifting and building dehum preroll. A fake plugin logs the calls and
 * block sizes it receives, which shows how the offline driver feeds a processor and hides its
 * latency. The detectors and the stretcher run through tables of cases built from generated ramps,
 * impulses and sines. Where exact samples can't be predicted, the tests check lengths and count
 * zero crossings to measure pitch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "wavelark/dsp/factory.hpp"
#include "wavelark/dsp/offline_tools.hpp"
#include "wavelark/dsp/stretch.hpp"

namespace wavelark::dsp {

namespace {

// A pure delay by its reported latency that records how it was driven.
class DelayProbe : public PluginInstance {
public:
    explicit DelayProbe(std::uint32_t latency) : latency_(latency) {}
    const PluginInfo& info() const override { return info_; }
    void prepare(float rate, std::uint32_t max_block, std::uint32_t channels) override {
        prepared_rate = rate;
        prepared_block = max_block;
        prepared_channels = channels;
        calls.push_back('p');
    }
    void reset() override {
        // Sized by prepared_channels, so prepare has to come first. The zeros are what the probe
        // puts out during its first latency_ frames.
        history.assign(prepared_channels, std::vector<float>(latency_, 0.0f));
        calls.push_back('r');
    }
    bool set_param(std::string_view, float) override { return false; }
    std::optional<float> param(std::string_view) const override { return std::nullopt; }
    std::uint32_t latency() const override {
        // The override is const, so logging the call needs the cast; that is valid because the
        // test creates the probe as a non-const object.
        const_cast<DelayProbe*>(this)->calls.push_back('l');
        return latency_;
    }
    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        blocks.push_back(frames);
        for (std::size_t c = 0; c < buffers.size() && c < history.size(); ++c) {
            auto& h = history[c];
            for (std::size_t i = 0; i < frames; ++i) {
                // A queue of latency_ samples per channel. Pushing before reading makes latency 0
                // work too: the sample just pushed is also the front, so it passes straight
                // through.
                h.push_back(buffers[c][i]);
                buffers[c][i] = h.front();
                h.erase(h.begin());
            }
        }
    }

    float prepared_rate = 0;
    std::uint32_t prepared_block = 0, prepared_channels = 0;
    std::string calls;
    std::vector<std::size_t> blocks;
    std::vector<std::vector<float>> history;

private:
    std::uint32_t latency_;
    PluginInfo info_{};
};

std::vector<float> ramp(std::size_t n, float base = 1.0f) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = base + float(i);
    return x;
}

// A sine of amplitude `amp`; the amplitude comes before the rate, unlike testing_helpers::sine.
std::vector<float> tone(std::size_t n, double freq, double amp, double rate = 48000) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = float(amp * std::sin(2.0 * std::numbers::pi * freq * double(i) / rate));
    return x;
}

}  // namespace

TEST(ProcessOffline, BlocksAndLatency) {
    struct Case {
        std::uint32_t latency;
        std::vector<std::size_t> lengths;
        float rate;
        std::vector<std::size_t> blocks;
    };
    // The frames to run are the longest channel plus the latency, cut into blocks of at most 1024:
    // 1000 + 300 gives 1024 and 276. The latency is run even with no channels or empty ones.
    const Case cases[] = {
        {0, {1000}, 48000, {1000}},
        {0, {2048, 10}, 44100, {1024, 1024}},
        {300, {1000}, 48000, {1024, 276}},
        {300, {1000, 400}, 0.0f, {1024, 276}},
        {0, {}, 48000, {}},
        {300, {}, 48000, {300}},
        {300, {0, 0}, 48000, {300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "latency " << c.latency << ", " << c.lengths.size() << " channels");
        ChannelBuffers channels;
        // Each channel starts 10000 higher than the one before (1, 10001), so swapped channels or
        // a shift by one frame would show up in the comparison.
        for (std::size_t n : c.lengths) channels.push_back(ramp(n, float(channels.size() * 10000 + 1)));
        ChannelBuffers before = channels;
        DelayProbe probe(c.latency);
        process_offline(channels, probe, c.rate);
        // Order matters: prepare, then reset, then a single latency query, all before the audio is
        // processed.
        EXPECT_EQ(probe.calls, "prl");
        // A rate of 0 is replaced by 48 kHz before the plugin sees it.
        EXPECT_EQ(probe.prepared_rate, c.rate == 0.0f ? 48000.0f : c.rate);
        EXPECT_EQ(probe.prepared_block, 1024u);
        EXPECT_EQ(probe.prepared_channels, c.lengths.size());
        EXPECT_EQ(probe.blocks, c.blocks);
        // The delay is compensated: output frame 0 is the processor's frame D.
        EXPECT_EQ(channels, before);
    }
}

TEST(ProcessOffline, NonFiniteOutputBecomesZero) {
    auto dehum = create_builtin_plugin("qel_dehum");
    ASSERT_TRUE(dehum);
    ChannelBuffers channels{tone(4800, 50, 0.5)};
    // A single bad input sample must leave no NaN or infinity anywhere in the output, neither at
    // its own position nor later.
    channels[0][100] = std::numeric_limits<float>::quiet_NaN();
    process_offline(channels, **dehum, 48000);
    for (float v : channels[0]) ASSERT_TRUE(std::isfinite(v));
}

TEST(Transients, Table) {
    struct Case {
        const char* name;
        std::vector<float> x;
        float rate;
        float sensitivity;
        std::vector<std::uint64_t> expected;
    };
    auto impulses = [](std::size_t n, std::initializer_list<std::size_t> at) {
        std::vector<float> x(n, 0.0f);
        for (std::size_t a : at) x[a] = 0.8f;
        return x;
    };
    // The bad samples sit well after the real impulse: they must not be reported as a transient,
    // nor hide the one at 10000.
    std::vector<float> with_nan = impulses(48000, {10000});
    with_nan[30000] = std::numeric_limits<float>::quiet_NaN();
    with_nan[30001] = std::numeric_limits<float>::infinity();
    // N is 2048 samples. Expected positions are the exact impulse indices, not frame starts.
    // Impulses 700 samples apart count as one and the first is kept; 20000 apart they are two. A
    // buffer of N samples or fewer reports nothing, and a NaN or oversized sensitivity still finds
    // the impulse.
    const Case cases[] = {
        {"impulse after N", impulses(48000, {10000}), 48000, 0.5f, {10000}},
        {"impulse at N", impulses(48000, {2048}), 48000, 0.5f, {2048}},
        {"impulse before H", impulses(48000, {100}), 48000, 0.5f, {}},
        {"two within the spacing", impulses(48000, {10000, 10700}), 48000, 0.5f, {10000}},
        {"two apart", impulses(48000, {10000, 30000}), 48000, 0.5f, {10000, 30000}},
        {"silence", std::vector<float>(48000, 0.0f), 48000, 0.5f, {}},
        {"constant", std::vector<float>(48000, 0.3f), 48000, 0.5f, {}},
        {"shorter than N", impulses(2047, {1500}), 48000, 0.5f, {}},
        {"exactly N", impulses(2048, {1500}), 48000, 0.5f, {}},
        {"NaN sensitivity", impulses(48000, {10000}), 48000, std::nanf(""), {10000}},
        {"sensitivity 7", impulses(48000, {10000}), 48000, 7.0f, {10000}},
        {"non-finite samples", with_nan, 48000, 0.5f, {10000}},
        {"44.1 kHz", impulses(44100, {5000}), 44100, 0.5f, {5000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detect_transients(ChannelBuffers{c.x}, c.rate, c.sensitivity), c.expected);
    }
    EXPECT_TRUE(detect_transients(ChannelBuffers{}, 48000, 0.5f).empty());
}

TEST(AudioToNotes, Table) {
    struct Case {
        const char* name;
        std::vector<float> x;
        float rate;
        std::vector<DetectedNote> expected;
    };
    // Half a second of 440 Hz is 220 whole cycles, so the second tone joins on at zero phase
    // without a click that could disturb the detection.
    std::vector<float> melody = tone(24000, 440, 0.5);
    std::vector<float> upper = tone(24000, 880, 0.25);
    melody.insert(melody.end(), upper.begin(), upper.end());
    // Expected notes read start, end, key and a level. Key 69 is MIDI A4 at 440 Hz; amplitude 0.5
    // gives level 101 and 0.8 already reaches 127. At 2207 samples the input is one short of the
    // 2208-sample frame used further down.
    const Case cases[] = {
        {"440 Hz at 0.5", tone(48000, 440, 0.5), 48000, {{0, 48000, 69, 101}}},
        {"rate 0 acts as 48 kHz", tone(48000, 440, 0.5), 0.0f, {{0, 48000, 69, 101}}},
        {"full level", tone(48000, 440, 0.8), 48000, {{0, 48000, 69, 127}}},
        {"silence", std::vector<float>(48000, 0.0f), 48000, {}},
        {"too quiet", tone(48000, 440, 0.012), 48000, {}},
        {"shorter than a frame", tone(2207, 440, 0.5), 48000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(audio_to_notes(c.x, c.rate), c.expected);
    }
    std::vector<DetectedNote> notes = audio_to_notes(melody, 48000);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].key, 69);
    EXPECT_EQ(notes[0].start, 0u);
    // 880 Hz is one octave up, so the key is 69 + 12 = 81.
    EXPECT_EQ(notes[1].key, 81);
    EXPECT_EQ(notes[1].end, 48000u);
    // The notes meet without a gap or overlap. The exact frame of the change is left open, since
    // an analysis frame can straddle both tones.
    EXPECT_EQ(notes[0].end, notes[1].start);

    std::vector<float> frame = tone(2208, 440, 0.5);
    YinResult y = yin_pitch(frame, 48000, 50, 1600, 0.15f);
    ASSERT_TRUE(y.found);
    EXPECT_NEAR(y.frequency, 440.0f, 0.5f);
    // Too few samples or a NaN rate must give a result that is not found, instead of a made-up
    // pitch.
    EXPECT_FALSE(yin_pitch(std::span<const float>(frame.data(), 63), 48000, 50, 1600, 0.15f).found);
    EXPECT_FALSE(yin_pitch(frame, std::nanf(""), 50, 1600, 0.15f).found);
}

namespace {

// Zero crossings per second over the middle half of a channel.
double crossing_rate(const std::vector<float>& x, double rate) {
    // The outer quarters are left out so that edge effects at the start and end don't count.
    std::size_t from = x.size() / 4, to = 3 * x.size() / 4, count = 0;
    for (std::size_t i = from + 1; i < to; ++i) count += (x[i - 1] < 0.0f) != (x[i] < 0.0f);
    // A sine crosses zero twice per cycle, so halving the count gives Hz: a 440 Hz tone over 24000
    // samples at 48 kHz has about 440 crossings in 0.5 s, and 440 / 2 / 0.5 = 440.
    return double(count) / 2.0 / (double(to - from) / rate);
}

}  // namespace

TEST(TimeStretch, LengthsAndEdges) {
    struct Case {
        const char* name;
        double factor;
        float rate;
        std::size_t length;
    };
    // Lengths are the longest input channel, 48000, times the factor after limiting it to 0.1 to
    // 10. Factors that are not finite act as 1, and a rate of 500 falls back to 48 kHz.
    const Case cases[] = {
        {"factor 2", 2.0, 48000, 96000}, {"factor 20 acts as 10", 20.0, 48000, 480000},
        {"factor 0.05 acts as 0.1", 0.05, 48000, 4800}, {"NaN acts as 1", std::nan(""), 48000, 48000},
        {"infinity acts as 1", INFINITY, 48000, 48000}, {"rate 500 acts as 48 kHz", 1.5, 500, 72000},
        {"0.75 at 44.1 kHz", 0.75, 44100, 36000},
    };
    const ChannelBuffers in{tone(48000, 440, 0.5), tone(30000, 220, 0.25)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = time_stretch(in, c.factor, c.rate);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->size(), 2u);
        // The 30000-sample channel also comes out at the full length, so the channels stay
        // aligned.
        for (const auto& ch : *out) EXPECT_EQ(ch.size(), c.length);
        EXPECT_EQ((*out)[0][0], 0.0f);
        // In this table just the factor 2 case passes the condition. It shows that stretching
        // changes the duration but leaves the pitch at 440 Hz.
        if (c.factor > 0.5 && c.factor < 3.0 && c.rate == 48000) {
            EXPECT_NEAR(crossing_rate((*out)[0], 48000), 440.0, 5.0);
        }
    }
    // Within 1e-9 of 1: copies padded to the longest channel.
    auto same = time_stretch(in, 1.0 + 1e-10, 48000);
    ASSERT_TRUE(same);
    EXPECT_EQ((*same)[0], in[0]);
    std::vector<float> padded = in[1];
    padded.resize(48000, 0.0f);
    EXPECT_EQ((*same)[1], padded);
    // The rate fallback must match a 48 kHz call sample for sample, not just in length.
    EXPECT_EQ(time_stretch(in, 1.5, 500)->at(0), time_stretch(in, 1.5, 48000)->at(0));
    EXPECT_TRUE(time_stretch(ChannelBuffers{}, 2.0, 48000)->empty());
    // Channels without samples are kept as empty channels, so the channel count survives.
    EXPECT_EQ(*time_stretch(ChannelBuffers(2), 2.0, 48000), ChannelBuffers(2));
}

TEST(TimeStretch, TooLongFailsInsteadOfShortening) {
    // 27,000,000 x 10 is beyond 2^28: the stretch refuses, and pitch_shift
    // passes the refusal on (+39.8 semitones asks for a factor of 9.95).
    const ChannelBuffers in{std::vector<float>(27000000, 0.0f)};
    auto stretched = time_stretch(in, 10.0, 48000);
    ASSERT_FALSE(stretched);
    EXPECT_EQ(stretched.error().message(),
              "stretched audio would be 270000000 samples long, more than the limit of 268435456 per channel");
    auto shifted = pitch_shift(in, 39.8f, 48000);
    ASSERT_FALSE(shifted);
    // rfind with position 0 tests for a prefix. The sample count is left out because it depends on
    // how the shift is turned into a factor.
    EXPECT_EQ(shifted.error().message().rfind("stretched audio would be ", 0), 0u);
}

// Unlike time_stretch, pitch_shift gives each channel back at its own length: 48000 and 20000 stay
// as they are.
TEST(PitchShift, LengthsAndLargeShifts) {
    const ChannelBuffers in{tone(48000, 200, 0.5), tone(20000, 200, 0.5)};
    auto up = pitch_shift(in, 12.0f, 48000);
    ASSERT_TRUE(up);
    EXPECT_EQ((*up)[0].size(), 48000u);
    EXPECT_EQ((*up)[1].size(), 20000u);
    // 12 semitones double the frequency, 200 to 400 Hz.
    EXPECT_NEAR(crossing_rate((*up)[0], 48000), 400.0, 8.0);
    // A shift this close to zero, or NaN, returns the input unchanged, sample for sample.
    EXPECT_EQ(*pitch_shift(in, 0.00005f, 48000), in);
    EXPECT_EQ(*pitch_shift(in, std::nanf(""), 48000), in);

    // Beyond one stretch's reach the shift is still made in full: +60 acts as
    // +48 (x16), -48 divides by 16.
    const ChannelBuffers low{tone(96000, 100, 0.5)};
    auto high = pitch_shift(low, 60.0f, 48000);
    ASSERT_TRUE(high);
    EXPECT_EQ((*high)[0].size(), 96000u);
    // 2^(48/12) = 16, so 100 Hz becomes 1600 Hz. Taking +60 literally would give 3200 Hz.
    EXPECT_NEAR(crossing_rate((*high)[0], 48000), 1600.0, 40.0);
    // Starting at 3200 Hz leaves 200 Hz after dividing by 16, still about 200 cycles in the half
    // that crossing_rate measures.
    const ChannelBuffers top{tone(96000, 3200, 0.5)};
    auto down = pitch_shift(top, -48.0f, 48000);
    ASSERT_TRUE(down);
    EXPECT_NEAR(crossing_rate((*down)[0], 48000), 200.0, 8.0);
}

TEST(DehumWithParams, PrerollPerChannel) {
    auto dehum = create_builtin_plugin("qel_dehum");
    ASSERT_TRUE(dehum);
    ASSERT_TRUE((*dehum)->set_param("freq", 50.0f));
    const ChannelBuffers in{tone(96000, 50, 0.3), std::vector<float>(1000, 0.1f)};
    auto pre = dehum_with_params(**dehum, in, 48000);
    ASSERT_EQ(pre.size(), 2u);
    // The preroll is longer than the 96000-sample channel itself, so it can't be a plain slice of
    // the input.
    EXPECT_EQ(pre[0].size(), 110008u);
    // 1000 samples are too few to build a preroll from, so that channel gets an empty one and
    // keeps its place in the result.
    EXPECT_TRUE(pre[1].empty());
    // The last preroll sample must be the tone one sample before time 0, about -0.00196, so that
    // the preroll runs into in[0] without a jump in phase.
    EXPECT_NEAR(pre[0].back(), 0.3 * std::sin(-2.0 * std::numbers::pi * 50.0 / 48000.0), 1e-4);
}

}  // namespace wavelark::dsp
