/*
 * Checks flac_write by reading encoded bytes at known offsets, and the CRC, rate-code and
 * BitWriter helpers against fixed values. The offsets rest on a 42-byte prefix: the 4-byte marker,
 * a 4-byte block header and 34 bytes of STREAMINFO, with the first frame right after it. Silence,
 * noise and a smooth tone steer the encoder towards constant, verbatim and predicted subframes.
 * Refused input is compared by its full message, so rewording an error breaks a test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <wavelark/audio_io/flac.hpp>

#include "test_util.hpp"

namespace wavelark::audio_io {
namespace {

using namespace testing_util;

TEST(FlacWrite, silent_stereo_layout_is_byte_exact) {
    AudioBuffer silent{{std::vector<float>(10000), std::vector<float>(10000)}, 44100};
    auto f = flac_write(silent, EncodeBitDepth::Int16, false);
    ASSERT_TRUE(f);
    const Bytes& b = *f;
    // Each frame takes 16 bytes: 7 of header, the CRC-8, two subframes of 1 + 2 bytes and the
    // CRC-16.
    ASSERT_EQ(b.size(), 42u + 3 * 16u);
    EXPECT_EQ(str_at(b, 0, 4), "fLaC");
    // Last-block flag, STREAMINFO, 34 bytes; block sizes 4096; frame sizes 0.
    EXPECT_EQ(Bytes(b.begin() + 4, b.begin() + 18),
              (Bytes{0x80, 0, 0, 34, 0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0}));
    // 44100 Hz (20 bits), 2 channels, 16 bits, 10000 frames (36 bits).
    EXPECT_EQ(Bytes(b.begin() + 18, b.begin() + 26), (Bytes{0x0A, 0xC4, 0x42, 0xF0, 0x00, 0x00, 0x27, 0x10}));
    // The MD5 field, left at zero.
    EXPECT_EQ(Bytes(b.begin() + 26, b.begin() + 42), Bytes(16, 0));
    // Block sizes are stored less one: 10000 = 4096 + 4096 + 1808.
    const std::uint16_t sizes[] = {4095, 4095, 1807};
    for (int n = 0; n < 3; ++n) {
        const std::size_t at = 42 + 16 * static_cast<std::size_t>(n);
        const Bytes frame(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 16));
        EXPECT_EQ(frame[0], 0xFF);
        EXPECT_EQ(frame[1], 0xF8);
        EXPECT_EQ(frame[2], 0x79);  // block size follows in 16 bits; 44100 Hz
        EXPECT_EQ(frame[3], 0x18);  // independent stereo, 16 bits
        // Frame numbers below 128 take a single byte.
        EXPECT_EQ(frame[4], n);
        EXPECT_EQ((frame[5] << 8) | frame[6], sizes[n]);
        EXPECT_EQ(frame[7], flac_crc8(frame.data(), 7));
        // Two CONSTANT subframes holding 0.
        EXPECT_EQ(Bytes(frame.begin() + 8, frame.begin() + 14), Bytes(6, 0));
        // Covers the 14 bytes before it, the CRC-8 included.
        EXPECT_EQ((frame[14] << 8) | frame[15], flac_crc16(frame.data(), 14));
    }
}

TEST(FlacWrite, crc_and_rate_codes) {
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // The nine digits are the usual CRC check input; these are the results for polynomials 0x07
    // and 0x8005 with a start value of 0.
    EXPECT_EQ(flac_crc8(check, 9), 0xF4);
    EXPECT_EQ(flac_crc16(check, 9), 0xFEE8);
    struct Case {
        std::uint32_t rate;
        std::uint8_t code;
        std::optional<std::uint16_t> extra;
    };
    // 255000 Hz is the last whole kHz value that fits 8 bits, so 256000 moves to tens of Hz in 16
    // bits. 11025 is stored in Hz. 384001 fits none of these forms and gets 0, which refers the
    // decoder to STREAMINFO.
    for (const Case k : {Case{44100, 9, {}}, Case{48000, 10, {}}, Case{88200, 1, {}}, Case{11025, 13, 11025},
                         Case{12000, 12, 12}, Case{352800, 14, 35280}, Case{384001, 0, {}}, Case{255000, 12, 255},
                         Case{256000, 14, 25600}}) {
        const auto c = flac_sample_rate_code(k.rate);
        EXPECT_EQ(c.code, k.code) << k.rate;
        EXPECT_EQ(c.extra, k.extra) << k.rate;
    }
}

TEST(FlacWrite, refusals) {
    AudioBuffer nine;
    nine.sample_rate = 48000;
    nine.channels.resize(9, std::vector<float>(4));
    EXPECT_EQ(flac_write(nine, EncodeBitDepth::Int16, false).error().message(),
              "unsupported audio: FLAC supports at most 8 channels, got 9");
    AudioBuffer fast{{std::vector<float>(4)}, 705600};
    EXPECT_EQ(flac_write(fast, EncodeBitDepth::Int16, false).error().message(),
              "unsupported audio: FLAC sample rate 705600 exceeds 655350 Hz");
    AudioBuffer ok{{std::vector<float>(4)}, 48000};
    EXPECT_EQ(flac_write(ok, EncodeBitDepth::Float32, false).error().message(),
              "unsupported audio: FLAC cannot store 32-bit float samples");
    EXPECT_EQ(flac_write(AudioBuffer{}, EncodeBitDepth::Int16, false).error().message(),
              "audio encode failed: buffer has no channels");
}

TEST(FlacWrite, one_frame_noise_and_determinism) {
    auto one = flac_write(AudioBuffer{{{0.5f}, {-0.5f}}, 48000}, EncodeBitDepth::Int24, false);
    ASSERT_TRUE(one);
    // Header of 8 bytes, two CONSTANT subframes of 8 + 24 bits, CRC-16.
    EXPECT_EQ(one->size(), 42u + 8u + 8u + 2u);
    // Bytes 5 and 6 of the frame hold the block size less one, so a single sample gives 0.
    EXPECT_EQ((*one)[42 + 5], 0);
    EXPECT_EQ((*one)[42 + 6], 0);

    // Full-scale noise: VERBATIM subframes (type byte 0x02 after the header).
    std::vector<float> noise(4096);
    // A xorshift generator with a fixed seed, so each run encodes the same noise.
    std::uint64_t x = 88172645463325252ull;
    for (auto& v : noise) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The arithmetic shift leaves a signed 53-bit value, which the factor scales to about
        // -1..1.
        v = static_cast<float>(static_cast<std::int64_t>(x) >> 11) * 0x1p-52f;
    }
    auto n = flac_write(AudioBuffer{{noise}, 48000}, EncodeBitDepth::Int16, false);
    ASSERT_TRUE(n);
    EXPECT_EQ((*n)[42 + 8], 0x02);
    // The extra 1 is the subframe's type byte; the samples follow raw at 2 bytes each.
    EXPECT_EQ(n->size(), 42u + 8u + 1u + 4096u * 2u + 2u);

    std::vector<float> tone(9000);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(0.3 * std::sin(0.001 * i));
    const AudioBuffer t{{tone, tone}, 48000};
    // Dither has to repeat as well: two calls with the same input must give equal bytes.
    EXPECT_EQ(flac_write(t, EncodeBitDepth::Int16, true), flac_write(t, EncodeBitDepth::Int16, true));
    auto plain = flac_write(t, EncodeBitDepth::Int16, false);
    ASSERT_TRUE(plain);
    // The raw samples take 36000 bytes, so the bound is 12000.
    EXPECT_LT(plain->size(), 9000u * 4u / 3u);  // a smooth tone compresses well
}

TEST(BitWriter, packs_most_significant_first) {
    BitWriter w;
    w.write_bits(0b101, 3);
    w.write_bits(0x1FFFF, 17);
    // 3 + 17 + 36 = 56 bits fill seven bytes. This field starts in the middle of the third byte,
    // hence 0xF1 there, and is wider than 32 bits.
    w.write_bits(0x123456789ull, 36);
    const auto b = w.finish();
    // 101 + 17 ones + 0x123456789 in 36 bits, padded with zeros.
    EXPECT_EQ(b, (Bytes{0xBF, 0xFF, 0xF1, 0x23, 0x45, 0x67, 0x89}));
}

}  // namespace
}  // namespace wavelark::audio_io
