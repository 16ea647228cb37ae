/*
 * Checks the WAV encoder, its header builder and the sample quantizer, first against exact bytes
 * at fixed offsets and then by reading the output back with the library's own parser. Synthetic
 * buffers go through the encoder with various options, and the tests compare sizes, fields,
 * samples and error messages. Headers for huge files are built from a frame count alone, without
 * samples. The dither tests rest on fixed seeds: a fresh set of quantizers must repeat the
 * encoder's numbers when each channel is fed in the same order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <wavelark/audio_io/encode.hpp>
#include <wavelark/audio_io/pcm.hpp>
#include <wavelark/audio_io/quantizer.hpp>
#include <wavelark/audio_io/wav.hpp>

#include "test_util.hpp"

namespace wavelark::audio_io {
namespace {

using namespace testing_util;

// Each channel is a sine at its own multiple of the first one's frequency, so swapped channels
// show up in a comparison. The peak of 0.9 stays clear of full scale, where integer formats would
// clip.
AudioBuffer ramp(std::size_t channels, std::size_t frames, std::uint32_t rate = 44100) {
    AudioBuffer b;
    b.sample_rate = rate;
    for (std::size_t c = 0; c < channels; ++c) {
        std::vector<float> s(frames);
        for (std::size_t i = 0; i < frames; ++i)
            s[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i * (c + 1))) * 0.9);
        b.channels.push_back(std::move(s));
    }
    return b;
}

// Our own reader on our own output.
AudioBuffer read_back(const Bytes& file) {
    // The parse result holds only offsets and a layout for the samples, so the data range is cut
    // from file itself. A failed parse or conversion marks the test failed and gives back a buffer
    // without channels, which callers catch by checking the channel count.
    const auto out = parse_wav(file);
    EXPECT_NE(out.pcm(), nullptr) << (out.error() ? out.error()->message() : "deferred");
    if (!out.pcm()) return {};
    const PcmFile& f = *out.pcm();
    auto ch = pcm_to_channels(std::span(file).subspan(f.data_offset, f.data_length), f.layout, f.info.channels,
                              f.info.frames);
    EXPECT_TRUE(ch);
    return AudioBuffer{ch ? std::move(*ch) : std::vector<std::vector<float>>{}, f.info.sample_rate};
}

TEST(EncodeWav, header_of_16_bit_stereo_is_byte_exact) {
    const auto file = encode_wav(ramp(2, 1000), {});
    ASSERT_TRUE(file);
    const Bytes& b = *file;
    // 80 bytes of header (12 RIFF, 8 + 28 JUNK, 8 + 16 fmt, 8 data) and 1,000 frames of 4 bytes.
    // The size at offset 4 is 8 less, as it leaves out the id and itself.
    ASSERT_EQ(b.size(), 4080u);
    EXPECT_EQ(str_at(b, 0, 4), "RIFF");
    EXPECT_EQ(rd_le32(b, 4), 4072u);
    EXPECT_EQ(str_at(b, 8, 8), "WAVEJUNK");
    // 28 bytes is just the room a ds64 body without a table needs, so a file past 4 GiB can put
    // one here without moving anything behind it.
    EXPECT_EQ(rd_le32(b, 16), 28u);
    EXPECT_EQ(Bytes(b.begin() + 20, b.begin() + 48), Bytes(28, 0));
    EXPECT_EQ(str_at(b, 48, 4), "fmt ");
    EXPECT_EQ(rd_le32(b, 52), 16u);
    EXPECT_EQ(rd_le16(b, 56), 1);
    EXPECT_EQ(rd_le16(b, 58), 2);
    EXPECT_EQ(rd_le32(b, 60), 44100u);
    EXPECT_EQ(rd_le32(b, 64), 176400u);
    EXPECT_EQ(rd_le16(b, 68), 4);
    EXPECT_EQ(rd_le16(b, 70), 16);
    EXPECT_EQ(str_at(b, 72, 4), "data");
    EXPECT_EQ(rd_le32(b, 76), 4000u);
}

TEST(WavHeader, forms_lengths_and_masks) {
    struct Case {
        std::uint64_t channels;
        unsigned bits;
        bool is_float;
        std::optional<std::uint32_t> mask;
        std::size_t length;
        std::uint16_t tag;
        std::uint32_t written_mask;  // extensible only
    };
    // Lengths follow from the form: 80 for plain PCM, 24 more for the 40-byte extensible fmt, and
    // 12 more for the fact chunk of float files. More than two channels, 24 bits or float lead to
    // the extensible form. So does a mono mask of 0x1, while 0x4, the mask mono gets by default,
    // keeps the plain form. Ten channels take the ten lowest mask bits, twelve have a set of their
    // own, and 19 get 0.
    const Case cases[] = {
        {2, 16, false, std::nullopt, 80, 1, 0},
        {1, 8, false, 0x4u, 80, 1, 0},
        {1, 16, false, 0x1u, 104, 0xFFFE, 0x1},
        {2, 24, false, std::nullopt, 104, 0xFFFE, 0x3},
        {6, 16, false, std::nullopt, 104, 0xFFFE, 0x3F},
        {12, 16, false, std::nullopt, 104, 0xFFFE, 0x2D63F},
        {10, 16, false, std::nullopt, 104, 0xFFFE, 0x3FF},
        {19, 16, false, std::nullopt, 104, 0xFFFE, 0},
        {1, 32, true, std::nullopt, 116, 0xFFFE, 0x4},
    };
    for (const auto& k : cases) {
        auto h = wav_header(k.channels, 48000, k.bits, k.is_float, std::nullopt, k.mask, 0);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->size(), k.length);
        EXPECT_EQ(rd_le16(*h, 56), k.tag);
        // The plain form has no mask or sub-format, so these offsets would fall into its data
        // chunk header or beyond the end of the 80 bytes.
        if (k.tag == 0xFFFE) {
            EXPECT_EQ(rd_le32(*h, 52), 40u);
            EXPECT_EQ(rd_le16(*h, 72), 22);
            EXPECT_EQ(rd_le16(*h, 74), k.bits);
            EXPECT_EQ(rd_le32(*h, 76), k.written_mask);
            const Bytes guid(h->begin() + 80, h->begin() + 96);
            const Bytes want{static_cast<std::uint8_t>(k.is_float ? 3 : 1), 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0,
                             0xAA, 0, 0x38, 0x9B, 0x71};
            EXPECT_EQ(guid, want);
        }
    }
    // A float file with no frames: fact 0, data 0, RIFF size 108.
    auto f = encode_wav(AudioBuffer{{{}}, 48000}, WavEncodeOptions{.bits = 32, .float_samples = true});
    ASSERT_TRUE(f);
    EXPECT_EQ(f->size(), 116u);
    EXPECT_EQ(rd_le32(*f, 4), 108u);
    EXPECT_EQ(str_at(*f, 96, 4), "fact");
    EXPECT_EQ(rd_le32(*f, 104), 0u);
    EXPECT_EQ(rd_le32(*f, 112), 0u);
}

TEST(WavHeader, rf64_beyond_4_gib_keeps_the_header_length) {
    const std::uint64_t frames = 600'000'000;  // 2.4 GB per channel at 32-bit float, stereo
    auto plain = wav_header(2, 48000, 32, true, std::nullopt, std::nullopt, 1000);
    // 600,000,000 frames of 8 bytes are 4.8 GB, more than a 32-bit size can hold. Only the header
    // is built, so the test needs no such memory.
    auto big = wav_header(2, 48000, 32, true, std::nullopt, std::nullopt, frames);
    ASSERT_TRUE(plain && big);
    EXPECT_EQ(plain->size(), big->size());
    const Bytes& b = *big;
    EXPECT_EQ(str_at(b, 0, 4), "RF64");
    EXPECT_EQ(rd_le32(b, 4), 0xFFFFFFFFu);
    EXPECT_EQ(str_at(b, 12, 4), "ds64");
    const auto u64 = [&](std::size_t at) { return rd_le32(b, at) | (std::uint64_t{rd_le32(b, at + 4)} << 32); };
    // The header is 116 bytes and the RIFF size leaves out the first 8, hence 108 plus the data.
    EXPECT_EQ(u64(20), 108 + frames * 8);
    EXPECT_EQ(u64(28), frames * 8);
    EXPECT_EQ(u64(36), frames);
    EXPECT_EQ(rd_le32(b, 112), 0xFFFFFFFFu);
    EXPECT_EQ(rd_le32(b, 104), 600'000'000u);  // fact holds the frame count capped to 32 bits

    // Our own reader takes the RF64 sizes back, clamped to the bytes present.
    Bytes file = b;
    // 80 zero bytes stand for the samples: at 8 bytes a frame the reader must report 10 frames,
    // not the 600 million declared.
    file.resize(file.size() + 80, 0);
    const auto parsed = parse_wav(file);
    ASSERT_NE(parsed.pcm(), nullptr);
    EXPECT_EQ(parsed.pcm()->data_length, 80u);
    EXPECT_EQ(parsed.pcm()->info.frames, 10u);
}

TEST(WavHeader, refusals) {
    struct Case {
        std::uint64_t channels;
        std::uint32_t rate;
        unsigned bits;
        bool is_float;
        std::uint64_t frames;
        std::string message;
    };
    const std::string needs = "audio encode failed: a WAV needs channels, a sample rate and a supported sample format";
    // Each limit is passed by itself where possible. 65,536 channels exceed a 16-bit field; 20,000
    // channels of 4 bytes fit it but give a block align of 80,000. 16,000 channels give an align
    // of 64,000, which fits, but not the byte rate at that sample rate. In the last two rows a
    // frame is 8 bytes: ~0 / 4 frames overflow 64 bits when multiplied, while ~0 / 8 frames come
    // to 2^64 - 8, which overflows only once the header is added.
    const Case cases[] = {
        {0, 48000, 16, false, 0, needs},
        {1, 0, 16, false, 0, needs},
        {1, 48000, 12, false, 0, needs},
        {1, 48000, 16, true, 0, needs},
        {1, 48000, 64, true, 0, needs},
        {65536, 48000, 8, false, 0, "audio encode failed: too many channels for WAV"},
        {20000, 48000, 32, false, 0, "audio encode failed: too many channels for WAV"},
        {16000, 4000000000u, 32, false, 0, "audio too large: WAV byte rate overflow"},
        {2, 48000, 32, false, ~0ull / 4, "audio too large: data size overflow"},
        {2, 48000, 32, false, ~0ull / 8, "audio too large: RIFF size overflow"},
    };
    for (const auto& k : cases) {
        auto h = wav_header(k.channels, k.rate, k.bits, k.is_float, std::nullopt, std::nullopt, k.frames);
        ASSERT_FALSE(h) << k.message;
        EXPECT_EQ(h.error().message(), k.message);
    }
    // encode_wav has its own wording for these, different from wav_header's messages above, so it
    // turns the buffer away before it asks for a header.
    EXPECT_EQ(encode_wav(AudioBuffer{{}, 48000}, {}).error().message(), "audio encode failed: buffer has no channels");
    EXPECT_EQ(encode_wav(AudioBuffer{{{0.0f}}, 0}, {}).error().message(), "audio encode failed: sample rate is 0");
    AudioBuffer many;
    many.sample_rate = 8000;
    many.channels.resize(65536);
    EXPECT_EQ(encode_wav(many, {}).error().message(), "audio encode failed: too many channels");
}

TEST(EncodeWav, samples_pads_and_shortest_channel) {
    // 1.0, -1.0, NaN, 1.5/32768 at 16 bits.
    AudioBuffer b{{{1.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 1.5f / 32768}}, 8000};
    auto f = encode_wav(b, {});
    ASSERT_TRUE(f);
    // 1.0 would scale to 32768 and is held at 32767 (FF 7F), -1.0 reaches -32768 (00 80), NaN
    // becomes 0 and 1.5 steps round to 2.
    EXPECT_EQ(Bytes(f->begin() + 80, f->end()), (Bytes{0xFF, 0x7F, 0x00, 0x80, 0, 0, 2, 0}));

    // 8-bit mono, odd frames: 0.0 is 0x80, a pad byte outside the data size.
    auto u8 = encode_wav(AudioBuffer{{{0.0f, 1.0f, -1.0f}}, 8000}, WavEncodeOptions{.bits = 8});
    ASSERT_TRUE(u8);
    EXPECT_EQ(u8->size(), 84u);
    EXPECT_EQ(rd_le32(*u8, 76), 3u);
    // 76 is the file's 84 bytes less 8, so the RIFF size counts the pad byte that the data size of
    // 3 leaves out.
    EXPECT_EQ(rd_le32(*u8, 4), 76u);
    EXPECT_EQ(Bytes(u8->begin() + 80, u8->end()), (Bytes{0x80, 0xFF, 0x00, 0x00}));

    // 24-bit mono odd frames pad as well.
    auto s24 = encode_wav(AudioBuffer{{{0.5f}}, 8000}, WavEncodeOptions{.bits = 24});
    ASSERT_TRUE(s24);
    EXPECT_EQ(s24->size(), 104u + 3u + 1u);
    EXPECT_EQ(s24->back(), 0);

    // Channels of 10, 7 and 9 samples give 7 frames.
    AudioBuffer uneven{{std::vector<float>(10), std::vector<float>(7), std::vector<float>(9)}, 8000};
    auto u = encode_wav(uneven, {});
    ASSERT_TRUE(u);
    // The shortest channel sets the length. Three channels need the 104-byte header, and 7 frames
    // of 3 x 2 bytes follow.
    EXPECT_EQ(u->size(), 104u + 7u * 6u);
}

TEST(EncodeWav, float_range_clamped_or_kept) {
    const float inf = std::numeric_limits<float>::infinity();
    AudioBuffer b{{{inf, -inf, 2.5f, std::numeric_limits<float>::quiet_NaN()}}, 8000};
    // Keeping the range lets the finite 2.5 through, but infinities then become 0 and not full
    // scale. NaN is 0 either way. The float round trip loses nothing, so exact comparison works.
    for (const bool keep : {false, true}) {
        auto f = encode_wav(b, WavEncodeOptions{.bits = 32, .float_samples = true, .keep_float_range = keep});
        ASSERT_TRUE(f);
        const auto back = read_back(*f);
        ASSERT_EQ(back.channels.size(), 1u);
        if (keep)
            EXPECT_EQ(back.channels[0], (std::vector<float>{0.0f, 0.0f, 2.5f, 0.0f}));
        else
            EXPECT_EQ(back.channels[0], (std::vector<float>{1.0f, -1.0f, 1.0f, 0.0f}));
    }
}

TEST(EncodeWav, broadcast_chunk_round_trips) {
    BroadcastInfo info;
    info.description = std::string(300, 'd');
    info.originator = "Tovrin Audio";
    info.originator_reference = "ref";
    info.origination_date = "2026-12-15";
    info.origination_time = "12:34";
    info.time_reference = 0x1'2345'6789ull;
    auto f = encode_wav(ramp(1, 10), WavEncodeOptions{.broadcast = info});
    ASSERT_TRUE(f);
    // An 80-byte plain header, the bext chunk of 8 + 602 bytes and ten 16-bit samples. The chunk
    // sits at 48, after JUNK and before fmt, so its body starts at 56.
    EXPECT_EQ(f->size(), 80u + 610u + 20u);
    EXPECT_EQ(str_at(*f, 48, 4), "bext");
    EXPECT_EQ(rd_le32(*f, 52), 602u);
    // The explicit length keeps the NULs in the expected string; built from the literal alone it
    // would stop after 12:34.
    EXPECT_EQ(str_at(*f, 56 + 330, 8), std::string("12:34\0\0\0", 8));
    EXPECT_EQ(rd_le16(*f, 56 + 346), 1);
    const auto parsed = parse_wav(*f);
    ASSERT_NE(parsed.pcm(), nullptr);
    BroadcastInfo want = info;
    // The description field holds 256 bytes, so the last 44 of the 300 are lost. The other texts
    // fit and must come back without their zero padding.
    want.description.resize(256);
    EXPECT_EQ(parsed.pcm()->info.broadcast, want);

    // A cut never splits a UTF-8 character.
    info.origination_time = "1234567\xc3\xa9";
    // The text is 9 bytes for an 8-byte field. Cutting at 8 would keep half of the two-byte
    // character, so the cut goes back to 7.
    auto g = encode_wav(ramp(1, 10), WavEncodeOptions{.broadcast = info});
    ASSERT_TRUE(g);
    EXPECT_EQ(parse_wav(*g).pcm()->info.broadcast->origination_time, "1234567");
}

TEST(EncodeWav, round_trips_every_format) {
    // Odd counts on purpose: 3 x 777 samples give 2,331 bytes at 8 bits and 6,993 at 24, both odd,
    // so the pad byte must not turn up as a sample.
    const AudioBuffer src = ramp(3, 777);
    struct Case {
        unsigned bits;
        bool is_float;
        double tolerance;
    };
    for (const Case k : {Case{8, false, 1.0 / 128}, Case{16, false, 1.0 / 32768}, Case{24, false, 1.0 / 8388608},
                         Case{32, false, 1e-7}, Case{32, true, 0.0}}) {
        auto f = encode_wav(src, WavEncodeOptions{.bits = k.bits, .float_samples = k.is_float});
        ASSERT_TRUE(f);
        const auto back = read_back(*f);
        ASSERT_EQ(back.channels.size(), 3u);
        EXPECT_EQ(back.sample_rate, 44100u);
        for (std::size_t c = 0; c < 3; ++c) {
            ASSERT_EQ(back.channels[c].size(), 777u);
            // For the 8-, 16- and 24-bit cases the tolerance is one quantizer step, and rounding
            // to the nearest step is off by half of that at most. For float it is 0, leaving only
            // the tiny constant.
            for (std::size_t i = 0; i < 777; ++i)
                ASSERT_NEAR(back.channels[c][i], src.channels[c][i], k.tolerance / 2 + 1e-9) << k.bits;
        }
    }
}

// Many channels: each sample lands in its frame and channel slot, and each
// channel's dither runs on unbroken across the writer's internal runs.
TEST(EncodeWav, many_channels_keep_their_slots_and_dither) {
    AudioBuffer wide;
    wide.sample_rate = 8000;
    // Multiples of 1/128 land exactly on 8-bit steps, so no rounding enters the check. Channel
    // 12345 holds 45/128, stored as 128 + 45 = 173 in the first frame and 128 - 45 = 83 in the
    // second.
    for (std::size_t c = 0; c < 40000; ++c)
        wide.channels.push_back({static_cast<float>(c % 100) / 128.0f, -static_cast<float>(c % 100) / 128.0f});
    auto f = encode_wav(wide, WavEncodeOptions{.bits = 8});
    ASSERT_TRUE(f);
    ASSERT_EQ(f->size(), 104u + 80000u);
    for (const std::size_t c : {0u, 1u, 12345u, 39999u}) {
        EXPECT_EQ((*f)[104 + c], 128 + c % 100) << c;
        EXPECT_EQ((*f)[104 + 40000 + c], 128 - c % 100) << c;
    }

    const AudioBuffer src = ramp(24, 9000);
    auto d = encode_wav(src, WavEncodeOptions{.bits = 16, .dither = true});
    ASSERT_TRUE(d);
    // Starts from the same seeds as the encoder. The file is interleaved but this loop goes
    // channel by channel, which works because each quantizer keeps its own state and sees its
    // channel's samples in time order. If the writer restarted or shared dither between runs, the
    // values would drift apart from there on.
    auto want = make_quantizers(24, 16, true);
    for (std::size_t c = 0; c < 24; ++c) {
        for (std::size_t i = 0; i < 9000; ++i) {
            const auto v = static_cast<std::int16_t>(rd_le16(*d, 104 + (i * 24 + c) * 2));
            ASSERT_EQ(v, want[c].quantize(src.channels[c][i])) << c << " " << i;
        }
    }
}

TEST(Quantizer, rounding_seeds_and_dither) {
    auto q = make_quantizers(1, 16, false);
    EXPECT_EQ(q[0].quantize(1.0f), 32767);
    EXPECT_EQ(q[0].quantize(-1.0f), -32768);
    EXPECT_EQ(q[0].quantize(2.0f), 32767);
    EXPECT_EQ(q[0].quantize(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(q[0].quantize(1.5f / 32768), 2);
    EXPECT_EQ(q[0].quantize(-1.5f / 32768), -2);
    // Bit depths out of range are pulled to the nearest limit, 32 above and 2 below, and not
    // refused.
    EXPECT_EQ(make_quantizers(1, 40, false)[0].bits, 32u);
    EXPECT_EQ(make_quantizers(1, 1, false)[0].bits, 2u);
    auto q32 = make_quantizers(1, 32, false);
    EXPECT_EQ(q32[0].quantize(1.0f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(q32[0].quantize(-1.0f), std::numeric_limits<std::int32_t>::min());

    // Seeds per channel, and the xorshift64* draw.
    auto d = make_quantizers(2, 16, true);
    EXPECT_EQ(d[0].state, (0xD1B54A32D192ED03ULL ^ 0x9E3779B97F4A7C15ULL));
    EXPECT_EQ(d[1].state, ((2 * 0xD1B54A32D192ED03ULL) ^ 0x9E3779B97F4A7C15ULL));
    // A copy, so the draw below leaves d[0] as it was. The expected value is worked out by hand:
    // the three shifts step the state, the product is used only for the output, and its top 53
    // bits are scaled into [0, 1).
    Quantizer probe = d[0];
    std::uint64_t s = probe.state;
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    EXPECT_EQ(probe.next_uniform(), static_cast<double>((s * 0x2545F4914F6CDD1DULL) >> 11) * 0x1p-53);

    // Dither stays within one step and is the same on every run.
    auto a = make_quantizers(1, 16, true);
    // Equal seeds keep a and b in step only while both get the same calls, so the loop calls each
    // once per input and stores the first result for reuse.
    auto b = make_quantizers(1, 16, true);
    int differ = 0;
    for (int i = 0; i < 1000; ++i) {
        // The inputs climb from step 8192 through about 33 steps of 1/32768, so they fall at many
        // different distances from a rounding edge.
        const float x = 0.25f + static_cast<float>(i) * 1e-6f;
        const int plain = static_cast<int>(std::lround(static_cast<double>(x) * 32768));
        const int va = a[0].quantize(x);
        EXPECT_EQ(va, b[0].quantize(x));
        EXPECT_LE(std::abs(va - plain), 1);
        differ += va != plain;
    }
    // Without this lower bound a quantizer that ignored the dither setting would pass all the
    // checks in the loop.
    EXPECT_GT(differ, 100);
}

TEST(EncodeWav, dithered_output_is_deterministic) {
    const auto src = ramp(2, 500);
    const WavEncodeOptions o{.bits = 16, .dither = true};
    EXPECT_EQ(encode_wav(src, o), encode_wav(src, o));
    // Equality alone would also hold if the option did nothing; the undithered encode with default
    // options has to differ.
    EXPECT_NE(encode_wav(src, o), encode_wav(src, {}));
}

TEST(EncodeAudio, dispatches_by_format) {
    const auto src = ramp(1, 10);
    // The WAV results are parsed to show that the bit depth setting reaches the encoder. For AIFF
    // and FLAC only the leading tag is checked, which is enough to tell which encoder ran.
    auto w = encode_audio(src, EncodeSettings{.bit_depth = EncodeBitDepth::Float32, .format = FileFormat::Wav});
    ASSERT_TRUE(w);
    EXPECT_EQ(parse_wav(*w).pcm()->info.sample_format, SampleFormat::Float32);
    auto w24 = encode_audio(src, EncodeSettings{.bit_depth = EncodeBitDepth::Int24, .format = FileFormat::Wav});
    ASSERT_TRUE(w24);
    EXPECT_EQ(parse_wav(*w24).pcm()->info.sample_format, SampleFormat::Int24);
    auto a = encode_audio(src, EncodeSettings{.format = FileFormat::Aiff});
    ASSERT_TRUE(a);
    EXPECT_EQ(str_at(*a, 0, 4), "FORM");
    auto fl = encode_audio(src, EncodeSettings{.format = FileFormat::Flac});
    ASSERT_TRUE(fl);
    EXPECT_EQ(str_at(*fl, 0, 4), "fLaC");
    // These formats have to come back as an error, not as an empty file. The message is built from
    // file_format_name, so a changed display name does not break the test.
    for (const auto f : {FileFormat::Mp3, FileFormat::Ogg, FileFormat::Aac, FileFormat::Alac, FileFormat::Caf,
                         FileFormat::Other}) {
        auto r = encode_audio(src, EncodeSettings{.format = f});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(),
                  "unsupported audio: encoding " + std::string(file_format_name(f)) + " is not supported");
    }
}

}  // namespace
}  // namespace wavelark::audio_io
