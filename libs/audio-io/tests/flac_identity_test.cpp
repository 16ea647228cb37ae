// The FLAC writer against its previous form (flac_reference.cpp), which
// planned every fixed order in full: the bound-pruned choice, the sliced
// CRCs and the word-at-a-time bit writer must give the same bytes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <wavelark/audio_io/flac.hpp>

#include "flac_reference.hpp"
#include "test_util.hpp"

namespace wavelark::audio_io {
namespace {

using testing_util::Rng;

// A new value needs a case in signal_of, where an unhandled kind yields zeros, and an entry in the
// kinds array below. The failure trace prints the position as a number, so kind 7 is edges.
enum class Kind { silence, noise, quiet_noise, tone, tone_and_noise, steps, ramp, edges, switching };

// Builds one channel that depends only on its arguments, so a failing case can be reproduced.
std::vector<float> signal_of(Kind kind, std::size_t frames, std::uint64_t seed) {
    // Setting the low bit keeps the generator's seed nonzero. Seeds 2 and 3 therefore share one
    // random stream, though tone and switching also use the seed itself and still differ.
    Rng rng{seed | 1};
    std::vector<float> s(frames);
    const float edges[] = {1.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::denorm_min(), 0.0f, -0.0f, 2.0f, 0.5f / 32768.0f};
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i);
        const double noise = 2 * rng.uniform() - 1;
        double v = 0;
        switch (kind) {
        case Kind::silence: v = 0; break;
        case Kind::noise: v = noise; break;
        // 4e-5 is about 1.3 steps of 1/32768, so at 16 bits hardly more than the lowest bit moves.
        case Kind::quiet_noise: v = noise * 4e-5; break;
        case Kind::tone: v = 0.6 * std::sin(0.013 * t + static_cast<double>(seed % 7)); break;
        case Kind::tone_and_noise: v = 0.4 * std::sin(0.002 * t) + 0.003 * noise; break;
        // Samples 0 to 299 hold -0.25, the next 300 hold 0, the next 300 hold 0.25, then the cycle
        // repeats.
        case Kind::steps: v = ((i / 300) % 3) * 0.25 - 0.25; break;
        // Dividing by frames + 1 keeps the end below 0.9: with 17 frames the last sample is -0.9 +
        // 1.8 * 16 / 18 = 0.7.
        case Kind::ramp: v = -0.9 + 1.8 * t / static_cast<double>(frames + 1); break;
        // The continue goes to the next sample, skipping the store after the switch that would
        // overwrite this value with 0.
        case Kind::edges: s[i] = edges[rng.next() % std::size(edges)]; continue;
        case Kind::switching: {
            // A different character per 1000 samples, so blocks change their best order inside.
            const auto part = (i / 1000 + seed) % 4;
            // The seed shifts the starting part: with seed 2, samples 0 to 999 are silent and
            // sample 1000 starts the slow ramp at 0.001.
            v = part == 0 ? 0.5 * noise : part == 1 ? 0.7 * std::sin(0.05 * t) : part == 2 ? 0.0 : 1e-3 * t / 1000;
            break;
        }
        }
        s[i] = static_cast<float>(v);
    }
    return s;
}

TEST(FlacIdentity, bytes_match_the_writer_that_planned_every_order) {
    const Kind kinds[] = {Kind::silence, Kind::noise, Kind::quiet_noise, Kind::tone, Kind::tone_and_noise,
                          Kind::steps,   Kind::ramp,  Kind::edges,       Kind::switching};
    const EncodeBitDepth depths[] = {EncodeBitDepth::Int16, EncodeBitDepth::Int24, EncodeBitDepth::Int32};
    std::uint64_t seed = 1;
    for (const Kind kind : kinds) {
        for (const EncodeBitDepth depth : depths) {
            // Covers empty and very short input, both sides of 4096, and a longer odd length.
            for (const std::size_t frames : {0u, 1u, 2u, 3u, 5u, 17u, 4095u, 4096u, 4097u, 10001u}) {
                for (const std::size_t channels : {1u, 2u, 3u}) {
                    for (const bool dither : {false, true}) {
                        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << ", depth "
                                                        << static_cast<int>(depth) << ", " << frames << " frames, "
                                                        << channels << " channels" << (dither ? ", dither" : ""));
                        AudioBuffer audio;
                        audio.sample_rate = frames % 2 ? 44100 : 96000;
                        // The seed advances for every channel of every case, so adding or
                        // reordering cases changes the signals of those that follow.
                        for (std::size_t c = 0; c < channels; ++c) audio.channels.push_back(signal_of(kind, frames, ++seed));
                        const auto got = flac_write(audio, depth, dither);
                        const auto want = reference::reference_flac_write(audio, depth, dither);
                        // Both results must hold a value before they are dereferenced; a failed
                        // ASSERT ends the whole test at the first bad case.
                        ASSERT_TRUE(got && want);
                        ASSERT_EQ(*got, *want);
                    }
                }
            }
        }
    }
}

TEST(FlacIdentity, eight_channels_and_odd_rates) {
    AudioBuffer audio;
    audio.sample_rate = 12345;
    std::uint64_t seed = 99;
    // Even channels carry tone with noise and odd ones switch character, with seeds 100 to 107.
    for (int c = 0; c < 8; ++c) audio.channels.push_back(signal_of(c % 2 ? Kind::switching : Kind::tone_and_noise, 9000, ++seed));
    for (const EncodeBitDepth depth : {EncodeBitDepth::Int16, EncodeBitDepth::Int24, EncodeBitDepth::Int32})
        EXPECT_EQ(*flac_write(audio, depth, false), *reference::reference_flac_write(audio, depth, false));
}

TEST(FlacIdentity, sliced_crcs_match_the_bytewise_ones) {
    Rng rng{12345};
    std::vector<std::uint8_t> bytes(20000);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng.next() >> 40);
    // Lengths sit just around 8 and 16, where a sliced loop hands over to its tail, plus empty and
    // long runs.
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 100u, 4099u, 20000u}) {
        // Offset 3 moves the start of the data, so the result can't depend on where the buffer
        // begins.
        for (std::size_t offset : {0u, 3u}) {
            // Skips only 20000 bytes at offset 3, which would read past the end.
            if (offset + n > bytes.size()) continue;
            EXPECT_EQ(flac_crc8(bytes.data() + offset, n), reference::reference_crc8(bytes.data() + offset, n)) << n;
            EXPECT_EQ(flac_crc16(bytes.data() + offset, n), reference::reference_crc16(bytes.data() + offset, n)) << n;
        }
    }
}

}  // namespace
}  // namespace wavelark::audio_io
