// The block-at-a-time sample paths against the per-sample ones they
// replaced, kept here as the reference: every byte the writers produce and
// every sample the reader gives must stay the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <hwy/targets.h>

#include <wavelark/audio_io/aiff.hpp>
#include <wavelark/audio_io/encode.hpp>
#include <wavelark/audio_io/pcm.hpp>
#include <wavelark/audio_io/quantizer.hpp>
#include <wavelark/audio_io/wav.hpp>

#include "../src/pcm_kernels.hpp"
#include "test_util.hpp"

namespace wavelark::audio_io {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- the reference: one sample at a time ----

void ref_float_samples(const AudioBuffer& audio, bool keep_range, bool big, Bytes& out) {
    // Frames are the outer loop because both file formats interleave: the first sample of each
    // channel comes before the second sample of any.
    for (std::uint64_t f = 0; f < audio.frames(); ++f) {
        for (const auto& ch : audio.channels) {
            // With keep_range a finite 1.5 stays 1.5 and an infinity becomes 0. Without it 1.5 and
            // infinity both become 1. NaN is tested before the clamp because clamp compares, and
            // NaN would pass straight through it.
            float x = ch[f];
            if (keep_range)
                x = std::isfinite(x) ? x : 0.0f;
            else
                x = std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f);
            std::uint32_t v;
            std::memcpy(&v, &x, 4);
            // The byte order is made by shifting the bit pattern, so it does not depend on the
            // host. 1.0f is 0x3F800000 and goes out as 3F 80 00 00 in big-endian and 00 00 80 3F
            // in little-endian.
            for (unsigned i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (big ? 24 - 8 * i : 8 * i)));
        }
    }
}

// Appends interleaved integer samples to out without clearing it, so a caller can put a header
// there first. The quantizers are made once per call, one for each channel, and see that channel's
// samples in order; dithered output matches only if the writer under test does the same.
void ref_int_samples(const AudioBuffer& audio, std::uint32_t bits, bool dither, std::size_t width, bool big,
                     Bytes& out) {
    auto quantizers = make_quantizers(audio.channels.size(), bits, dither);
    for (std::uint64_t f = 0; f < audio.frames(); ++f) {
        for (std::size_t c = 0; c < audio.channels.size(); ++c) {
            const std::int32_t q = quantizers[c].quantize(audio.channels[c][f]);
            // Eight-bit WAV samples are unsigned with silence at 128, so codes -128, 0 and 127
            // become bytes 0, 128 and 255. Byte order has no meaning here.
            if (width == 1) {
                out.push_back(static_cast<std::uint8_t>(q + 128));
                continue;
            }
            // Only the low bytes of the two's complement word are kept. Code -2 at three bytes is
            // FE FF FF in little-endian and FF FF FE in big-endian.
            const auto v = static_cast<std::uint32_t>(q);
            for (std::size_t i = 0; i < width; ++i)
                out.push_back(static_cast<std::uint8_t>(v >> (big ? 8 * (width - 1 - i) : 8 * i)));
        }
    }
}

// Reads one sample the plain way: gather the bytes into an integer, then turn that into a float.
// The caller must give a pointer with bytes_per_sample bytes behind it, since the layout is the
// only source of the length.
float ref_read_sample(const std::uint8_t* p, const PcmLayout& layout) {
    const unsigned n = layout.bytes_per_sample;
    std::uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v |= std::uint64_t{p[i]} << (layout.big_endian ? 8 * (n - 1 - i) : 8 * i);
    // A float width other than 4 or 8 leaves out at zero. The finite test comes after narrowing,
    // so a double too large for a float, which becomes infinity, also reads as silence.
    if (layout.is_float) {
        float out = 0.0f;
        if (n == 4) {
            const auto bits = static_cast<std::uint32_t>(v);
            std::memcpy(&out, &bits, 4);
        } else if (n == 8) {
            double d;
            std::memcpy(&d, &v, 8);
            out = static_cast<float>(d);
        }
        return std::isfinite(out) ? out : 0.0f;
    }
    // Integer widths outside one to four read as silence. The return also guards the shifts below,
    // which would be out of range for five bytes.
    if (n < 1 || n > 4) return 0.0f;
    auto u = static_cast<std::uint32_t>(v);
    // Flipping the top bit turns offset codes into signed ones: for 8 bits, 0x80 becomes 0, 0xFF
    // becomes 127 and 0x00 becomes -128.
    if (layout.is_unsigned) u ^= 1u << (8 * n - 1);
    // Moving the sample to the top of the word puts its sign bit in place and lets one scale serve
    // all widths. The 24-bit code 0x400000 becomes 0x40000000, and times 2^-31 that is 0.5.
    const auto s = static_cast<std::int32_t>(u << (32 - 8 * n));
    // A double holds any 32-bit integer exactly, so rounding happens once, in the final cast to
    // float. Going through float earlier could round differently and break the bit-for-bit
    // compare.
    return static_cast<float>(static_cast<double>(s) * 0x1p-31);
}

// ---- inputs ----

using testing_util::Rng;

// Random audio in and beyond full scale, with the edge values spread through it.
AudioBuffer edge_audio(std::size_t channels, std::size_t frames, std::uint64_t seed) {
    // Values such as 0.5f / 32768 lie halfway between two codes, where a vector loop and a scalar
    // one could round apart. The values next to 1 and the denormals probe clamping and tiny inputs
    // in the same way.
    static const float edges[] = {
        1.0f, -1.0f, 0.0f, -0.0f,
        std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
        1e-39f, std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f), std::nextafter(-1.0f, 0.0f),
        1.5f, -2.0f, 0.5f / 32768.0f, -0.5f / 32768.0f, 1.5f / 32768.0f, -1.5f / 32768.0f,
        0.5f / 8388608.0f, -0.5f / 8388608.0f, 0.5f / 128.0f, -0.5f / 128.0f, 3e-10f, -3e-10f,
        std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
        // Just below full scale, where the top code is reached by rounding.
        1.0f - 0.5f / 32768.0f, 1.0f - 1.5f / 32768.0f, 1.0f - 0.25f / 32768.0f, 1.0f - 1.5f / 8388608.0f,
        -1.0f + 0.5f / 32768.0f, -1.0f + 0.5f / 8388608.0f};
    // The same seed gives the same audio on each run, so a mismatch can be repeated from the
    // channel and frame counts in the trace.
    Rng rng{seed};
    AudioBuffer a;
    a.sample_rate = 48000;
    for (std::size_t c = 0; c < channels; ++c) {
        std::vector<float> s(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            const std::uint64_t r = rng.next();
            // One random word decides both the kind of sample and its value. About one in five is
            // an edge value; for the rest, the top 53 bits times 2^-52 minus 1 give a number from
            // -1 up to 1, and the factor 1.05 pushes some past full scale.
            if (r % 5 == 0)
                s[i] = edges[(r >> 8) % std::size(edges)];
            else
                s[i] = static_cast<float>(static_cast<double>(r >> 11) * 0x1p-52 - 1.0) * 1.05f;
        }
        a.channels.push_back(std::move(s));
    }
    return a;
}

// ---- writers ----

struct WriterCase {
    unsigned bits;
    bool is_float;
    bool dither;
    // Matters for float samples alone; the integer reference has no such setting.
    bool keep_range;
};

TEST(BlockPath, wav_bytes_match_the_per_sample_writer) {
    const WriterCase cases[] = {
        {8, false, false, false},  {16, false, false, false}, {24, false, false, false}, {32, false, false, false},
        {32, true, false, false},  {32, true, false, true},   {16, false, true, false},  {24, false, true, false},
        {8, false, true, false},   {32, false, true, false},
    };
    for (const WriterCase& wc : cases) {
        for (const std::size_t channels : {1u, 2u, 3u, 6u}) {
            for (const std::size_t frames : {0u, 1u, 7u, 4097u, 9001u}) {
                SCOPED_TRACE(testing::Message() << wc.bits << (wc.is_float ? " float" : " int")
                                                << (wc.dither ? " dither" : "") << (wc.keep_range ? " keep" : "")
                                                << ", " << channels << " channels, " << frames << " frames");
                const AudioBuffer audio = edge_audio(channels, frames, frames * 31 + channels);
                const auto file = encode_wav(audio, WavEncodeOptions{.bits = wc.bits,
                                                                     .float_samples = wc.is_float,
                                                                     .dither = wc.dither,
                                                                     .keep_float_range = wc.keep_range});
                ASSERT_TRUE(file);
                // The expected header comes from wav_header itself, so this compare checks the
                // samples, the pad and that encode_wav uses that header, not the header fields on
                // their own.
                Bytes want = *wav_header(channels, audio.sample_rate, wc.bits, wc.is_float, std::nullopt,
                                         std::nullopt, frames);
                if (wc.is_float)
                    ref_float_samples(audio, wc.keep_range, false, want);
                else
                    ref_int_samples(audio, wc.bits, wc.dither, wc.bits / 8, false, want);
                // A chunk of odd length is followed by a zero byte. Seven mono frames of 24 bits
                // are 21 bytes, so a pad is due.
                if ((want.size() & 1) != 0) want.push_back(0);
                ASSERT_EQ(*file, want);
            }
        }
    }
}

TEST(BlockPath, aiff_bytes_match_the_per_sample_writer) {
    const EncodeBitDepth depths[] = {EncodeBitDepth::Int16, EncodeBitDepth::Int24, EncodeBitDepth::Int32,
                                     EncodeBitDepth::Float32};
    for (const EncodeBitDepth depth : depths) {
        // Float32 lands on 32 as well, but the float reference takes no bit count.
        const unsigned bits = depth == EncodeBitDepth::Int16 ? 16 : depth == EncodeBitDepth::Int24 ? 24 : 32;
        // Dither is switched on for Float32 too. Its reference ignores the setting, so the writer
        // must give the same float bytes either way.
        for (const bool dither : {false, true}) {
            for (const std::size_t channels : {1u, 2u, 5u}) {
                for (const std::size_t frames : {0u, 1u, 7u, 9001u}) {
                    SCOPED_TRACE(testing::Message() << static_cast<int>(depth) << (dither ? " dither" : "") << ", "
                                                    << channels << " channels, " << frames << " frames");
                    const AudioBuffer audio = edge_audio(channels, frames, frames * 17 + channels);
                    const auto file = write_aiff(audio, depth, dither);
                    ASSERT_TRUE(file);
                    Bytes data;
                    if (depth == EncodeBitDepth::Float32)
                        ref_float_samples(audio, false, true, data);
                    else
                        ref_int_samples(audio, bits, dither, bits / 8, true, data);
                    const std::size_t pad = data.size() & 1;
                    ASSERT_GE(file->size(), data.size() + pad);
                    // The header is longer for float than for integer files, so the samples are
                    // found from the end. For 21 data bytes and one pad byte they start 22 bytes
                    // before the end.
                    const std::size_t at = file->size() - data.size() - pad;
                    EXPECT_TRUE(std::equal(data.begin(), data.end(), file->begin() + static_cast<std::ptrdiff_t>(at)));
                    if (pad) {
                        EXPECT_EQ(file->back(), 0);
                    }
                }
            }
        }
    }
}

// ---- reader ----

TEST(BlockPath, pcm_samples_match_the_per_sample_reader) {
    std::vector<PcmLayout> layouts;
    for (const bool big : {false, true}) {
        // Each integer width is tried signed and unsigned, in both byte orders. At one byte the
        // two orders must read the same.
        for (unsigned w = 1; w <= 4; ++w) {
            layouts.push_back(PcmLayout{false, big, false, w});
            layouts.push_back(PcmLayout{false, big, true, w});
        }
        layouts.push_back(PcmLayout{true, big, false, 4});
        layouts.push_back(PcmLayout{true, big, false, 8});
        layouts.push_back(PcmLayout{true, big, false, 2});  // no such sample: silence
        layouts.push_back(PcmLayout{false, big, false, 5});
    }
    Rng rng;
    for (const PcmLayout& layout : layouts) {
        for (const std::uint16_t channels : {1, 2, 3, 8}) {
            for (const std::size_t frames : {0u, 1u, 7u, 5000u}) {
                SCOPED_TRACE(testing::Message() << (layout.is_float ? "float " : "int ") << layout.bytes_per_sample
                                                << (layout.big_endian ? " be" : " le")
                                                << (layout.is_unsigned ? " unsigned" : "") << ", " << channels
                                                << " channels, " << frames << " frames");
                const std::size_t w = layout.bytes_per_sample;
                // Random bytes hit every code, NaN and infinity patterns included;
                // a trailing partial frame must be ignored.
                Bytes bytes(frames * channels * w + (w > 1 ? w - 1 : 0));
                for (auto& b : bytes) b = static_cast<std::uint8_t>(rng.next() >> 32);
                // Random words would hardly ever be an exact infinity or the smallest denormal, so
                // the first five samples are set to fixed patterns. A single mono frame has room
                // for the first one only.
                if (layout.is_float && w == 4 && frames > 0) {
                    const std::uint32_t specials[] = {0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x00000001u, 0x3F800000u};
                    for (std::size_t i = 0; i < std::min<std::size_t>(frames * channels, 5); ++i) {
                        std::uint32_t v = specials[i];
                        // The swap lets the memcpy of a host word land in the layout's order on a
                        // little-endian machine: 0x3F800000 must lie in memory as 3F 80 00 00 for
                        // a big-endian layout.
                        if (layout.big_endian) v = std::byteswap(v);
                        std::memcpy(bytes.data() + i * 4, &v, 4);
                    }
                }
                // The frame limit is the largest 64-bit value, so the number of bytes alone
                // decides how many frames come back.
                const auto got = pcm_to_channels(bytes, layout, channels, ~0ull);
                ASSERT_TRUE(got);
                ASSERT_EQ(got->size(), channels);
                for (std::uint16_t c = 0; c < channels; ++c) {
                    ASSERT_EQ((*got)[c].size(), frames);
                    for (std::size_t f = 0; f < frames; ++f) {
                        const float want = ref_read_sample(bytes.data() + (f * channels + c) * w, layout);
                        // Comparing bit patterns tells -0 from +0, which compare equal as floats.
                        ASSERT_EQ(std::bit_cast<std::uint32_t>((*got)[c][f]), std::bit_cast<std::uint32_t>(want))
                            << "channel " << c << " frame " << f;
                    }
                }
            }
        }
    }
}

// ---- the vector loops, on every instruction set ----

// Frame counts around the vector widths and the blocks the loops convert
// at a time, so every tail and every block edge is met.
constexpr std::size_t vector_frames[] = {0, 1, 3, 4, 5, 8, 15, 16, 17, 33, 4095, 4096, 4097, 8192 + 21, 20011};

// Mono and stereo 16- and 24-bit samples read on each target as the
// per-sample reader reads them: random codes with the extremes
// (-32768, 32767, -2^23, 2^23 - 1, 0, -1) spread through them.
TEST(BlockPath, vector_reads_match_the_per_sample_reader_on_every_target) {
    Rng rng{11};
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        // Highway normally picks the best target the CPU has. Narrowing the choice to one makes
        // the library's calls below run that target's loops.
        hwy::SetSupportedTargetsForTest(target);
        for (const unsigned w : {2u, 3u})
            for (const bool big : {false, true})
                for (const std::uint16_t channels : {1, 2})
                    for (const std::size_t frames : vector_frames) {
                        SCOPED_TRACE(testing::Message() << 8 * w << (big ? " be " : " le ") << channels << " channels, "
                                                        << frames << " frames");
                        const PcmLayout layout{false, big, false, w};
                        // At two bytes these are 0x8000, 0x7FFF, 0 and 0xFFFF; at three bytes
                        // 0x800000, 0x7FFFFF, 0 and 0xFFFFFF. The extra 0xFF fills the low byte at
                        // 24 bits and changes nothing at 16.
                        const std::uint32_t extremes[] = {0x8000u << (8 * w - 16), (0x7FFFu << (8 * w - 16)) | 0xFFu,
                                                          0u, (1u << (8 * w)) - 1};
                        Bytes bytes(frames * channels * w);
                        for (std::size_t i = 0; i < frames * channels; ++i) {
                            const std::uint64_t r = rng.next();
                            // About one sample in seven is an extreme. The others take a random
                            // word, of which the loop below stores just the low w bytes.
                            const std::uint32_t v = r % 7 == 0 ? extremes[(r >> 8) % 4] : static_cast<std::uint32_t>(r >> 32);
                            for (unsigned k = 0; k < w; ++k)
                                bytes[i * w + k] = static_cast<std::uint8_t>(v >> (big ? 8 * (w - 1 - k) : 8 * k));
                        }
                        const auto got = pcm_to_channels(bytes, layout, channels, ~0ull);
                        ASSERT_TRUE(got);
                        for (std::uint16_t c = 0; c < channels; ++c) {
                            ASSERT_EQ((*got)[c].size(), frames);
                            for (std::size_t f = 0; f < frames; ++f) {
                                const float want = ref_read_sample(bytes.data() + (f * channels + c) * w, layout);
                                ASSERT_EQ(std::bit_cast<std::uint32_t>((*got)[c][f]), std::bit_cast<std::uint32_t>(want))
                                    << "channel " << c << " frame " << f;
                            }
                        }
                    }
    }
    // Zero lifts the restriction, so tests that run later get the normal choice of target again.
    hwy::SetSupportedTargetsForTest(0);
}

// Stereo reads whose stores go past the caches, on each target, with the
// second channel at every float offset from the first's alignment (heap
// blocks differ by half a vector on AVX2): every frame the loops report is
// written, with the per-sample reader's bits, and nothing around the frames.
TEST(BlockPath, streamed_stereo_reads_write_each_frame_at_any_offset_of_the_second_channel) {
    Rng rng{23};
    constexpr std::size_t frames = 1000, guard = 16;
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        // The store alignment counted in floats: 32 bytes would give 8, and so eight shifts to
        // try. The loop below runs at least once even if this comes out as zero.
        const std::size_t align = pcm_kernels::store_alignment() / sizeof(float);
        for (const unsigned w : {2u, 3u})
            for (const bool big : {false, true})
                for (std::size_t shift = 0; shift < std::max<std::size_t>(align, 1); ++shift) {
                    SCOPED_TRACE(testing::Message() << 8 * w << (big ? " be" : " le") << ", second channel "
                                                    << shift << " floats off");
                    Bytes bytes(frames * 2 * w);
                    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng.next() >> 32);
                    // Each row has 64 floats in front of the samples and 32 spare behind them.
                    // With a shift of 15 and all 1000 frames done, the last guard looked at is
                    // index 64 + 15 + 1015 = 1094 of 1096, still inside the row.
                    alignas(64) static float room[2][frames + 2 * guard + 64];
                    // 7 can never come from an integer sample, as those read from -1 to 1. A slot
                    // still holding 7 was not written, and one that lost it was.
                    std::fill(&room[0][0], &room[0][0] + 2 * std::size(room[0]), 7.0f);
                    float* a = room[0] + 64;
                    float* b = room[1] + 64 + shift;
                    // The loops are called directly, not through pcm_to_channels, because they may
                    // stop before the end and leave the rest to their caller. The return value
                    // says how many frames were converted.
                    const std::size_t done = pcm_kernels::read_ints(bytes.data(), frames, w, big, 2, a, b, true);
                    ASSERT_LE(done, frames);
                    // The scalar and emulated targets may convert fewer frames, even none. The
                    // others must leave at most 16 frames, so at least 984 of the 1000 are done;
                    // otherwise a loop that did nothing would pass.
                    if (target != HWY_SCALAR && target != HWY_EMU128) {
                        EXPECT_GE(done, frames - 16);
                    }
                    const PcmLayout layout{false, big, false, w};
                    for (std::size_t f = 0; f < done; ++f) {
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(a[f]),
                                  std::bit_cast<std::uint32_t>(ref_read_sample(bytes.data() + 2 * f * w, layout)))
                            << "frame " << f;
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(b[f]),
                                  std::bit_cast<std::uint32_t>(ref_read_sample(bytes.data() + (2 * f + 1) * w, layout)))
                            << "frame " << f;
                    }
                    // The guards behind start at the first frame not reported, not at the end of
                    // the input. A loop that writes a whole vector beyond its count fails here
                    // even when the write stays within the 1000 frames.
                    for (std::size_t g = 1; g <= guard; ++g) {
                        ASSERT_EQ(a[-static_cast<std::ptrdiff_t>(g)], 7.0f);
                        ASSERT_EQ(b[-static_cast<std::ptrdiff_t>(g)], 7.0f);
                        ASSERT_EQ(a[done + g - 1], 7.0f);
                        ASSERT_EQ(b[done + g - 1], 7.0f);
                    }
                }
    }
    hwy::SetSupportedTargetsForTest(0);
}

// Mono and stereo 16- and 24-bit WAV (little-endian) and AIFF (big-endian)
// samples written on each target as the per-sample writer writes them:
// values in and beyond full scale, NaN and the infinities, and the codes'
// half steps, where the rounding turns.
TEST(BlockPath, vector_writes_match_the_per_sample_writer_on_every_target) {
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        for (const unsigned bits : {16u, 24u})
            for (const std::size_t channels : {1u, 2u})
                for (const std::size_t frames : vector_frames) {
                    SCOPED_TRACE(testing::Message() << bits << " bits, " << channels << " channels, " << frames
                                                    << " frames");
                    AudioBuffer audio = edge_audio(channels, frames, frames * 7 + channels + bits);
                    const float step = bits == 16 ? 1.0f / 32768 : 1.0f / 8388608;
                    // Each third sample is moved to a half step between two codes, from -100.5 to
                    // 100.5 steps, with odd positions half a step up and even ones half a step
                    // down. Sample 3 becomes (3 - 100 + 0.5) = -96.5 steps.
                    for (auto& ch : audio.channels)
                        for (std::size_t i = 0; i < ch.size(); i += 3)
                            ch[i] = (static_cast<float>(static_cast<int>(i % 201) - 100) + (i % 2 ? 0.5f : -0.5f)) * step;
                    const auto wav = encode_wav(audio, WavEncodeOptions{.bits = bits});
                    ASSERT_TRUE(wav);
                    Bytes want;
                    ref_int_samples(audio, bits, false, bits / 8, false, want);
                    ASSERT_GE(wav->size(), want.size());
                    // Only the samples are compared, so their start is counted back from the end
                    // of the file, less one pad byte when their length is odd.
                    const std::size_t at = wav->size() - want.size() - (want.size() & 1);
                    ASSERT_TRUE(std::equal(want.begin(), want.end(), wav->begin() + static_cast<std::ptrdiff_t>(at)));

                    const auto aiff = write_aiff(audio, bits == 16 ? EncodeBitDepth::Int16 : EncodeBitDepth::Int24, false);
                    ASSERT_TRUE(aiff);
                    // The reference appends, so the WAV bytes must go before the big-endian ones
                    // are made.
                    want.clear();
                    ref_int_samples(audio, bits, false, bits / 8, true, want);
                    ASSERT_GE(aiff->size(), want.size());
                    const std::size_t from = aiff->size() - want.size() - (want.size() & 1);
                    ASSERT_TRUE(std::equal(want.begin(), want.end(), aiff->begin() + static_cast<std::ptrdiff_t>(from)));
                }
    }
    hwy::SetSupportedTargetsForTest(0);
}

// A reader that takes a file in blocks of any size, carrying each partial
// frame into the next, gets the channels a whole read gives.
TEST(BlockPath, channels_appended_block_by_block_match_a_whole_read) {
    Rng rng{5};
    for (const PcmLayout layout : {PcmLayout{false, false, false, 2}, PcmLayout{false, true, false, 3},
                                   PcmLayout{true, false, false, 4}, PcmLayout{false, false, true, 1}}) {
        for (const std::uint16_t channels : {1, 2, 5}) {
            SCOPED_TRACE(testing::Message() << layout.bytes_per_sample << " bytes, " << channels << " channels");
            // The length is a whole number of frames, which is why nothing may be left in carry at
            // the end.
            Bytes bytes(30011 * channels * layout.bytes_per_sample);
            for (auto& b : bytes) b = static_cast<std::uint8_t>(rng.next() >> 32);
            const auto whole = pcm_to_channels(bytes, layout, channels, ~0ull);
            ASSERT_TRUE(whole);
            // append_pcm_to_channels is given no channel count, so the vector needs one entry for
            // each channel before the first call, even though all are empty.
            std::vector<std::vector<float>> got(channels);
            Bytes carry;
            for (std::size_t at = 0; at < bytes.size();) {
                // Between 1 and 9000 bytes at a time, so most blocks of multi-byte frames end
                // inside a frame, and a block may be shorter than one frame.
                const std::size_t n = std::min<std::size_t>(1 + rng.next() % 9000, bytes.size() - at);
                carry.insert(carry.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
                at += n;
                ASSERT_TRUE(append_pcm_to_channels(carry, layout, got));
                // All the bytes turned into samples since the start, not just in this call. The
                // carry began at file position at - carry.size(), so the difference is what this
                // call used up. With 4-byte frames, a first block of 10 bytes uses 8 and leaves 2;
                // a next one of 5 makes carry 7 long from position 8, three frames are done, and
                // 12 - 8 = 4 bytes go.
                const std::size_t used = got[0].size() * channels * layout.bytes_per_sample;
                carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(used - (at - carry.size())));
            }
            EXPECT_TRUE(carry.empty());
            // Plain equality works even for random float bytes, because the reader turns NaN into
            // 0 and a NaN would not equal itself.
            EXPECT_EQ(got, *whole);
        }
    }
}

// ---- streaming to a sink ----

// Every setting the writers take, in blocks: the bytes joined are the whole
// file's, dither included (its state carries across blocks), no block is
// much over 1 MiB, and a sink that refuses fails the call by name.
TEST(BlockPath, sink_gets_the_whole_file_in_bounded_blocks) {
    struct Case {
        FileFormat format;
        EncodeBitDepth depth;
        bool dither;
    };
    const Case cases[] = {
        {FileFormat::Wav, EncodeBitDepth::Int16, false},  {FileFormat::Wav, EncodeBitDepth::Int16, true},
        {FileFormat::Wav, EncodeBitDepth::Int24, false},  {FileFormat::Wav, EncodeBitDepth::Int24, true},
        {FileFormat::Wav, EncodeBitDepth::Int32, false},  {FileFormat::Wav, EncodeBitDepth::Float32, false},
        {FileFormat::Aiff, EncodeBitDepth::Int16, false}, {FileFormat::Aiff, EncodeBitDepth::Int16, true},
        {FileFormat::Aiff, EncodeBitDepth::Int24, false}, {FileFormat::Aiff, EncodeBitDepth::Float32, false},
        {FileFormat::Flac, EncodeBitDepth::Int16, false},
    };
    // 3 channels of 16-bit samples make an odd data size, so the pad byte is met.
    for (const std::size_t channels : {1u, 2u, 3u})
        for (const std::size_t frames : {0u, 1u, 7u, 180001u}) {
            // The longest input crosses the 1 MiB block size in some cases: three channels of 16
            // bits make 1,080,006 bytes, while mono at the same depth makes 360,002 and fits in
            // one block.
            const AudioBuffer audio = edge_audio(channels, frames, frames + channels);
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << file_format_name(c.format) << " " << static_cast<int>(c.depth)
                                                << (c.dither ? " dither, " : ", ") << channels << " channels, "
                                                << frames << " frames");
                const EncodeSettings settings{.dither = c.dither, .bit_depth = c.depth, .format = c.format};
                const auto whole = encode_audio(audio, settings);
                ASSERT_TRUE(whole);
                Bytes joined;
                std::size_t largest = 0;
                // The sink copies each block before it returns, and returning true asks for the
                // next one.
                const auto done = encode_audio_to(audio, settings, [&](std::span<const std::uint8_t> block) {
                    largest = std::max(largest, block.size());
                    joined.insert(joined.end(), block.begin(), block.end());
                    return true;
                });
                ASSERT_TRUE(done);
                EXPECT_EQ(joined, *whole);
                // The 1024 bytes on top of 1 MiB leave room for a header or a little extra in a
                // block. FLAC is not held to this bound.
                if (c.format != FileFormat::Flac) EXPECT_LE(largest, (std::size_t{1} << 20) + 1024);
                if (c.format != FileFormat::Flac) {
                    // The same audio in blocks of uneven sizes through the block encoder.
                    Bytes fed;
                    // The frame total is given at the start because the header declares it and
                    // goes out before the samples do.
                    auto encoder = BlockEncoder::open(settings, static_cast<std::uint16_t>(channels), audio.sample_rate,
                                                      frames, [&](std::span<const std::uint8_t> block) {
                                                          fed.insert(fed.end(), block.begin(), block.end());
                                                          return true;
                                                      });
                    ASSERT_TRUE(encoder);
                    // The blocks grow as 1, 4, 13, 40 and so on, starting at frames 0, 1, 5 and
                    // 18, and the last is cut at the end of the audio. With zero frames nothing is
                    // written, and finish alone must complete the file.
                    for (std::size_t at = 0, step = 1; at < frames; at += step, step = step * 3 + 1) {
                        AudioBuffer block;
                        block.sample_rate = audio.sample_rate;
                        for (const auto& ch : audio.channels)
                            block.channels.emplace_back(ch.begin() + static_cast<std::ptrdiff_t>(at),
                                                        ch.begin() + static_cast<std::ptrdiff_t>(std::min(frames, at + step)));
                        ASSERT_TRUE(encoder->write(block));
                    }
                    ASSERT_TRUE(encoder->finish());
                    // With dither on, this holds only if the encoder keeps its quantizers from one
                    // write to the next.
                    EXPECT_EQ(fed, *whole);
                }
                const auto refused = encode_audio_to(audio, settings, [](std::span<const std::uint8_t>) { return false; });
                ASSERT_FALSE(refused);
                const char* name = c.format == FileFormat::Wav ? "WAV" : c.format == FileFormat::Aiff ? "AIFF" : "FLAC";
                EXPECT_EQ(refused.error().text, fmt::format("cannot write the {} file", name));
            }
        }
}

// ---- writes into bytes given back ----

// A whole file written into a file's bytes given back, which hold other
// bytes (here 0xA5), is the file the per-sample writer makes: every byte
// is written, the pad too, and nothing of the old file shows.
struct InPlaceCase {
    bool aiff;
    unsigned bits;
    bool is_float;
    bool dither;
    bool keep_range;
};

// Encodes one case with the writer it names. AIFF takes its depth from the enum, which has no
// 8-bit case here, so 8 bits is used for WAV alone; WAV takes the bit count itself. A failed
// encode gives an empty vector, as a function that returns a value cannot use ASSERT, and the
// caller checks for that.
Bytes in_place_file(const AudioBuffer& audio, const InPlaceCase& c) {
    const EncodeBitDepth depth = c.is_float ? EncodeBitDepth::Float32
                                 : c.bits == 16 ? EncodeBitDepth::Int16
                                 : c.bits == 24 ? EncodeBitDepth::Int24
                                                : EncodeBitDepth::Int32;
    auto file = c.aiff ? write_aiff(audio, depth, c.dither)
                       : encode_wav(audio, WavEncodeOptions{.bits = c.bits,
                                                            .float_samples = c.is_float,
                                                            .dither = c.dither,
                                                            .keep_float_range = c.keep_range});
    return file ? std::move(*file) : Bytes{};
}

// Bytes in the pool: one vector of `size` bytes of 0xA5.
void give_back_old_file(std::size_t size) {
    // A limit of zero empties the pool, so the vector given back next is the only room the
    // following encode can take.
    set_file_bytes_pool_limit(0);
    set_file_bytes_pool_limit(std::size_t{512} << 20);
    give_back_file_bytes(Bytes(size, 0xA5));
    // At least, not exactly, since a vector may hold more room than its size.
    ASSERT_GE(file_bytes_pool_bytes(), size);
}

TEST(BlockPath, writes_into_given_back_bytes_match_the_per_sample_writer) {
    const InPlaceCase cases[] = {
        {false, 8, false, false, false},  {false, 16, false, false, false}, {false, 24, false, false, false},
        {false, 32, false, false, false}, {false, 32, true, false, false},  {false, 32, true, false, true},
        {false, 16, false, true, false},  {false, 24, false, true, false},  {true, 16, false, false, false},
        {true, 24, false, false, false},  {true, 32, false, false, false},  {true, 32, true, false, false},
        {true, 16, false, true, false},
    };
    // 2 MiB and a few odd frames of output: the smallest file the pool serves.
    for (const InPlaceCase& c : cases)
        for (const std::size_t channels : {1u, 2u, 3u, 6u}) {
            const std::size_t width = c.bits / 8;
            // The division alone would fall just short of 2 MiB when it does not come out even;
            // the extra frames carry the file past it. Mono 8-bit gets 2,097,152 + 4099 frames, an
            // odd number of bytes, so the pad byte is met.
            const std::size_t frames = (std::size_t{2} << 20) / (channels * width) + 4097 + (channels % 2 ? 2 : 1);
            SCOPED_TRACE(testing::Message() << (c.aiff ? "AIFF " : "WAV ") << c.bits << (c.is_float ? " float" : " int")
                                            << (c.dither ? " dither" : "") << (c.keep_range ? " keep" : "") << ", "
                                            << channels << " channels, " << frames << " frames");
            const AudioBuffer audio = edge_audio(channels, frames, frames * 13 + channels + c.bits);
            Bytes data;
            if (c.is_float)
                ref_float_samples(audio, c.keep_range, c.aiff, data);
            else
                ref_int_samples(audio, c.bits, c.dither, width, c.aiff, data);
            // With the pool empty and closed, the first file is made in new memory. It is checked
            // against the reference, and then stands in for it when the reused file is compared.
            set_file_bytes_pool_limit(0);
            const Bytes fresh = in_place_file(audio, c);
            ASSERT_FALSE(fresh.empty());
            const std::size_t pad = data.size() & 1;
            const std::size_t at = fresh.size() - data.size() - pad;
            ASSERT_TRUE(std::equal(data.begin(), data.end(), fresh.begin() + static_cast<std::ptrdiff_t>(at)));
            if (pad) ASSERT_EQ(fresh.back(), 0);

            // Room a little larger than the file, as a longer file written before leaves.
            give_back_old_file(fresh.size() + 999);
            const Bytes reused = in_place_file(audio, c);
            // Without this check the compare below could pass on newly allocated bytes and say
            // nothing about reuse.
            EXPECT_EQ(file_bytes_pool_bytes(), 0u) << "the room was not taken";
            ASSERT_EQ(reused.size(), fresh.size());
            ASSERT_TRUE(reused == fresh);
        }
    // Puts the larger limit back, so later tests do not run with the pool closed.
    set_file_bytes_pool_limit(std::size_t{512} << 20);
}

// The pool keeps a file's bytes of 2 MiB or more, serves a file no more
// than twice smaller than them, and keeps no more than its limit.
TEST(BlockPath, file_bytes_pool_serves_near_sizes_within_its_limit) {
    constexpr std::size_t mib = std::size_t{1} << 20;
    set_file_bytes_pool_limit(0);
    set_file_bytes_pool_limit(16 * mib);
    give_back_file_bytes(Bytes(mib));  // too small to keep
    EXPECT_EQ(file_bytes_pool_bytes(), 0u);
    give_back_file_bytes(Bytes(10 * mib));
    EXPECT_GE(file_bytes_pool_bytes(), 10 * mib);
    // A 16-bit stereo WAV of 4 MiB is less than half the kept room: not served.
    const AudioBuffer small = edge_audio(2, mib, 9);
    ASSERT_TRUE(encode_wav(small, {}));
    EXPECT_GE(file_bytes_pool_bytes(), 10 * mib);
    // Two more beyond the limit push the oldest out.
    give_back_file_bytes(Bytes(5 * mib));
    give_back_file_bytes(Bytes(5 * mib));
    EXPECT_LE(file_bytes_pool_bytes(), 16 * mib);
    EXPECT_GE(file_bytes_pool_bytes(), 10 * mib);
    // The same file, 4 MiB and 80 bytes, fits a 5 MiB room.
    const auto served = encode_wav(small, {});
    ASSERT_TRUE(served);
    EXPECT_LT(file_bytes_pool_bytes(), 10 * mib + 1);
    // Lowering the limit must also release what is already kept, not just refuse new bytes. Other
    // tests here count on that to start with an empty pool.
    set_file_bytes_pool_limit(0);
    EXPECT_EQ(file_bytes_pool_bytes(), 0u);
    set_file_bytes_pool_limit(std::size_t{512} << 20);
}

// What the block encoder refuses, and what it says.
TEST(BlockPath, block_encoder_refuses_blocks_that_do_not_fit_the_header) {
    const EncodeSettings wav{.bit_depth = EncodeBitDepth::Int16, .format = FileFormat::Wav};
    const auto keep = [](std::span<const std::uint8_t>) { return true; };
    const AudioBuffer stereo = edge_audio(2, 10, 1);
    // The header declares 15 frames while each stereo block below has 10, so one block is too few
    // and two are too many.
    auto encoder = BlockEncoder::open(wav, 2, 48000, 15, keep);
    ASSERT_TRUE(encoder);
    // A refused block must leave the encoder usable and its frame count unchanged: the stereo
    // write that follows succeeds, and finish later counts 10 frames, not 14.
    const auto mono = encoder->write(edge_audio(1, 4, 2));
    ASSERT_FALSE(mono);
    EXPECT_EQ(mono.error().text, "a block of 1 channels for a file of 2");
    ASSERT_TRUE(encoder->write(stereo));
    // 10 + 10 is more than 15, so the whole block is refused. The five frames that would still fit
    // are not taken, as the count of 10 from finish shows.
    const auto past = encoder->write(stereo);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().text, "more than the 15 frames the header declares");
    const auto short_of = encoder->finish();
    ASSERT_FALSE(short_of);
    EXPECT_EQ(short_of.error().text, "10 of the 15 frames the header declares");

    // FLAC is turned down when the encoder is opened, before any samples are given.
    const auto flac = BlockEncoder::open(EncodeSettings{.format = FileFormat::Flac}, 2, 48000, 15, keep);
    ASSERT_FALSE(flac);
    EXPECT_EQ(flac.error().message(), "unsupported audio: encoding Flac is not supported");
    // No samples are written here, yet the sink's refusal already shows: open sends the header to
    // the sink and fails if it is not taken.
    const auto refused = BlockEncoder::open(wav, 2, 48000, 15, [](std::span<const std::uint8_t>) { return false; });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "cannot write the WAV file");
}

}  // namespace
}  // namespace wavelark::audio_io
