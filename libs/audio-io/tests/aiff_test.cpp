/*
 * Builds small AIFF and AIFF-C files byte by byte and checks what parse_aiff makes of them, then
 * encodes audio with write_aiff and checks the bytes and the samples read back. The builders nest:
 * rate_bytes or ext80 gives the ten rate bytes, comm puts them in a COMM body, and aiff joins that
 * with an ssnd body inside a FORM. A parse result is seen through pcm(), defer() and error(). The
 * writer tests rely on a fixed layout, with samples starting at byte 54 in integer files and at
 * byte 84 in float files.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <wavelark/audio_io/aiff.hpp>
#include <wavelark/audio_io/pcm.hpp>

#include "test_util.hpp"

namespace wavelark::audio_io {
namespace {

using namespace testing_util;

// Joins a sign-and-exponent word and a 64-bit mantissa, both big-endian, into the ten bytes of an
// 80-bit extended float. Taking the raw fields lets a test build infinity or NaN, which use
// exponent 0x7FFF.
Bytes ext80(std::uint16_t sign_exp, std::uint64_t mantissa) {
    Bytes b;
    be(b, sign_exp, 2);
    be(b, mantissa, 8);
    return b;
}

// The 80-bit format stores its leading one bit, so the fraction from frexp is scaled by 2^64 to
// set bit 63, and the exponent drops by one to match. For 44100, e is 16, so the exponent word is
// 16383 + 15 = 0x400E and the mantissa starts with 0xAC44.
Bytes rate_bytes(double rate) {
    // Zero has no leading one bit. The path below would give it exponent 16382 with an empty
    // mantissa, so it gets ten zero bytes instead.
    if (rate == 0) return ext80(0, 0);
    const std::uint16_t sign = rate < 0 ? 0x8000 : 0;
    int e = 0;
    const double m = std::frexp(std::fabs(rate), &e);  // |rate| = m * 2^e, m in [0.5, 1)
    return ext80(static_cast<std::uint16_t>(sign | (16383 + e - 1)), static_cast<std::uint64_t>(std::ldexp(m, 64)));
}

// Lays out a COMM body: 2 + 4 + 2 + 10 = 18 bytes for plain AIFF, or 24 with a compression type.
// The two zeros after the type are an empty Pascal string, a zero count and its pad byte.
Bytes comm(std::int16_t channels, std::uint32_t frames, std::uint16_t bits, const Bytes& rate,
           std::string_view compression = {}) {
    Bytes b;
    be(b, static_cast<std::uint16_t>(channels), 2);
    be(b, frames, 4);
    be(b, bits, 2);
    b.insert(b.end(), rate.begin(), rate.end());
    if (!compression.empty()) {
        tag(b, compression);
        b.insert(b.end(), {0, 0});
    }
    return b;
}

// The offset is only declared here; no filler bytes are added for it. An offset of 4 with 40 data
// bytes therefore leaves 36 bytes of samples.
Bytes ssnd(std::size_t data, std::uint32_t offset = 0) {
    Bytes b;
    be(b, offset, 4);
    be(b, 0, 4);
    b.insert(b.end(), data, 0x22);
    return b;
}

// COMM comes first and SSND last. The form type is not derived from the COMM body, so a test can
// pair an 18-byte COMM with AIFC, or must pass AIFC itself when it gives a compression type.
Bytes aiff(const Bytes& comm_body, std::size_t data = 40, std::string_view type = "AIFF") {
    Bytes c;
    aiff_chunk(c, "COMM", comm_body);
    aiff_chunk(c, "SSND", ssnd(data));
    return form(type, c);
}

TEST(Extended80, reads_and_writes_rates) {
    std::uint8_t out[10];
    write_extended80(44100, out);
    EXPECT_EQ(Bytes(out, out + 10), (Bytes{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}));
    // The rates run up to the largest 32-bit value. Each one fits a double exactly, so plain
    // equality is the right check.
    for (const std::uint32_t r : {1u, 8000u, 44100u, 96000u, 4294967295u}) {
        write_extended80(r, out);
        EXPECT_EQ(read_extended80(out), static_cast<double>(r));
    }
    const Bytes half = rate_bytes(22050.5);
    EXPECT_EQ(read_extended80(std::span<const std::uint8_t, 10>(half.data(), 10)), 22050.5);
    // Exponent 0x7FFF holds no finite number, so the reader must give no value rather than a huge
    // rate.
    const Bytes nan = ext80(0x7FFF, 1);
    EXPECT_EQ(read_extended80(std::span<const std::uint8_t, 10>(nan.data(), 10)), std::nullopt);
}

TEST(ParseAiff, layouts_by_compression_type) {
    struct Case {
        std::string_view type;  // empty: plain AIFF
        std::uint16_t bits;
        std::optional<PcmLayout> layout;  // nullopt: deferred
        SampleFormat format;
    };
    // The layout fields are, in order, float, big-endian, unsigned and bytes per sample. A 12-bit
    // sample takes a whole two bytes, "sowt" is the little-endian case, and the float types keep
    // their width even when the COMM bit size says 0 or 99.
    const Case cases[] = {
        {"", 16, PcmLayout{false, true, false, 2}, SampleFormat::Int16},
        {"", 12, PcmLayout{false, true, false, 2}, SampleFormat::Int16},
        {"", 8, PcmLayout{false, true, false, 1}, SampleFormat::Int8},
        {"NONE", 24, PcmLayout{false, true, false, 3}, SampleFormat::Int24},
        {"twos", 16, PcmLayout{false, true, false, 2}, SampleFormat::Int16},
        {"sowt", 16, PcmLayout{false, false, false, 2}, SampleFormat::Int16},
        {"sowt", 32, PcmLayout{false, false, false, 4}, SampleFormat::Int32},
        {"fl32", 0, PcmLayout{true, true, false, 4}, SampleFormat::Float32},
        {"FL32", 99, PcmLayout{true, true, false, 4}, SampleFormat::Float32},
        {"fl64", 64, PcmLayout{true, true, false, 8}, SampleFormat::Float64},
        {"ulaw", 16, std::nullopt, SampleFormat::Other},
        {"raw ", 8, std::nullopt, SampleFormat::Other},
        {"ima4", 16, std::nullopt, SampleFormat::Other},
    };
    for (const auto& k : cases) {
        const bool aifc = !k.type.empty();
        // 48 data bytes divide evenly into stereo frames of each width used here: 24 frames at one
        // byte down to 3 at eight. COMM claims 1000 frames, so the data sets the count.
        const auto out = parse_aiff(aiff(comm(2, 1000, k.bits, rate_bytes(44100), k.type), 48, aifc ? "AIFC" : "AIFF"));
        if (!k.layout) {
            EXPECT_NE(out.defer(), nullptr) << k.type;
            continue;
        }
        ASSERT_NE(out.pcm(), nullptr) << k.type << (out.error() ? out.error()->message() : "");
        const PcmFile& f = *out.pcm();
        EXPECT_EQ(f.layout, *k.layout) << k.type;
        EXPECT_EQ(f.info.sample_format, k.format);
        EXPECT_EQ(f.info.frames, 48u / (2 * k.layout->bytes_per_sample));
        EXPECT_EQ(f.info.sample_rate, 44100u);
        EXPECT_EQ(f.info.format, FileFormat::Aiff);
        EXPECT_FALSE(f.info.broadcast);
    }
}

TEST(ParseAiff, malformed_and_unsupported_headers) {
    // One byte less than the 18 that a plain COMM needs.
    Bytes comm17 = comm(1, 10, 16, rate_bytes(8000));
    comm17.resize(17);
    // The compression type with a byte that is not text, and its name as a Pascal string.
    Bytes named = comm(1, 10, 16, rate_bytes(8000));
    // Three letters and the byte 0x01 make up the four-byte type. The name follows as a count of
    // 8, its text and a zero, since 1 + 8 is odd and the string is padded to an even length. The
    // message shows the 0x01 as a question mark.
    tag(named, "GSM");
    named.push_back(0x01);
    named.push_back(8);
    tag(named, "GSM 6.10");
    named.push_back(0);
    struct Case {
        Bytes file;
        std::string message;
    };
    // The order of the parser's checks shows here: the entry with -1 channels also has a zero rate
    // and a 40-bit size, yet the channels are what is reported. Type names are matched by case
    // too, as "none" is refused where "NONE" is read.
    const Case cases[] = {
        {form("AIF", {}), "malformed audio: not an AIFF/AIFF-C file"},
        {form("8SVX", {}), "malformed audio: not an AIFF/AIFF-C file"},
        {form("AIFF", {}), "malformed audio: AIFF has no COMM chunk"},
        {aiff(comm17), "malformed audio: COMM chunk too short"},
        {aiff(comm(1, 10, 16, rate_bytes(8000)), 40, "AIFC"), "malformed audio: COMM chunk too short"},
        {aiff(comm(1, 10, 16, ext80(0x7FFF, 0x8000000000000000ull))), "malformed audio: invalid sample rate"},
        {aiff(comm(0, 10, 16, rate_bytes(8000))), "malformed audio: AIFF declares zero or negative channels"},
        {aiff(comm(-1, 10, 40, ext80(0, 0))), "malformed audio: AIFF declares zero or negative channels"},
        {aiff(comm(1, 10, 16, rate_bytes(0.5))), "malformed audio: AIFF sample rate 0.5 out of range"},
        {aiff(comm(1, 10, 16, ext80(0, 0))), "malformed audio: AIFF sample rate 0 out of range"},
        {aiff(comm(1, 10, 16, rate_bytes(-44100))), "malformed audio: AIFF sample rate -44100 out of range"},
        {aiff(comm(1, 10, 16, rate_bytes(1e20))), "malformed audio: AIFF sample rate 100000000000000000000 out of range"},
        {aiff(comm(1, 10, 40, rate_bytes(8000))), "unsupported audio: AIFF sample size 40"},
        {aiff(comm(1, 10, 0, rate_bytes(8000))), "unsupported audio: AIFF sample size 0"},
        {aiff(comm(1, 10, 0xFFFF, rate_bytes(8000))), "unsupported audio: AIFF sample size 65535"},
        // A compression no reader takes is named; the decoding library would only say its data is invalid.
        {aiff(comm(1, 10, 16, rate_bytes(8000), "abcd"), 40, "AIFC"), "unsupported audio: AIFF-C compression \"abcd\" is not read"},
        {aiff(comm(1, 10, 16, rate_bytes(8000), "none"), 40, "AIFC"), "unsupported audio: AIFF-C compression \"none\" is not read"},
        {aiff(named, 40, "AIFC"), "unsupported audio: AIFF-C compression \"GSM?\" (GSM 6.10) is not read"},
    };
    for (const auto& k : cases) {
        const auto out = parse_aiff(k.file);
        ASSERT_NE(out.error(), nullptr) << k.message;
        EXPECT_EQ(out.error()->message(), k.message);
    }
}

TEST(ParseAiff, frames_offsets_and_truncation) {
    // The COMM frame count caps the data; the data caps the COMM count.
    EXPECT_EQ(parse_aiff(aiff(comm(1, 5, 16, rate_bytes(8000)), 40)).pcm()->info.frames, 5u);
    // 40 bytes of 16-bit mono hold 20 frames, so a count of 500 is cut to 20 and a count of 5
    // stands.
    EXPECT_EQ(parse_aiff(aiff(comm(1, 500, 16, rate_bytes(8000)), 40)).pcm()->info.frames, 20u);
    EXPECT_EQ(parse_aiff(aiff(comm(1, 5, 16, rate_bytes(22050.5)), 40)).pcm()->info.sample_rate, 22051u);
    // A file cut short keeps what its header declares, to be said; a
    // writer's unknown length (all ones) and a shorter count are no cut.
    EXPECT_EQ(parse_aiff(aiff(comm(1, 500, 16, rate_bytes(8000)), 40)).pcm()->info.header_frames, 500u);
    EXPECT_EQ(parse_aiff(aiff(comm(1, 5, 16, rate_bytes(8000)), 40)).pcm()->info.header_frames, 0u);
    EXPECT_EQ(parse_aiff(aiff(comm(1, 0xFFFFFFFF, 16, rate_bytes(8000)), 40)).pcm()->info.header_frames, 0u);

    // An AIFF-C 18-byte COMM is short; the same in AIFF is fine (see above).
    // SSND offset 4 moves the samples and shortens the data.
    Bytes c;
    aiff_chunk(c, "COMM", comm(1, 100, 16, rate_bytes(8000)));
    aiff_chunk(c, "SSND", ssnd(40, 4));
    const auto f = parse_aiff(form("AIFF", c));
    ASSERT_NE(f.pcm(), nullptr);
    // The sum is the FORM header of 12, the COMM chunk of 8 + 18, the SSND header of 8 with its
    // two 4-byte fields, and the offset of 4.
    EXPECT_EQ(f.pcm()->data_offset, 12u + 26u + 16u + 4u);
    EXPECT_EQ(f.pcm()->data_length, 36u);
    // An offset beyond the chunk leaves no data.
    Bytes c2;
    aiff_chunk(c2, "COMM", comm(1, 100, 16, rate_bytes(8000)));
    aiff_chunk(c2, "SSND", ssnd(40, 1000));
    EXPECT_EQ(parse_aiff(form("AIFF", c2)).pcm()->data_length, 0u);
    EXPECT_EQ(parse_aiff(form("AIFF", c2)).pcm()->info.frames, 0u);
    // No SSND: zero frames at the end of the file.
    Bytes c3;
    aiff_chunk(c3, "COMM", comm(2, 100, 16, rate_bytes(8000)));
    aiff_chunk(c3, "NAME", Bytes(3, 'n'));
    const Bytes no_ssnd = form("AIFF", c3);
    const auto g = parse_aiff(no_ssnd);
    ASSERT_NE(g.pcm(), nullptr);
    EXPECT_EQ(g.pcm()->info.frames, 0u);
    EXPECT_EQ(g.pcm()->data_offset, no_ssnd.size());
    // An SSND that claims more than the file is clamped.
    Bytes c4;
    aiff_chunk(c4, "COMM", comm(1, 100, 16, rate_bytes(8000)));
    // The last argument replaces the size in the chunk header, while the body still has ten sample
    // bytes.
    aiff_chunk(c4, "SSND", ssnd(10), 0xFFFFFFF0);
    EXPECT_EQ(parse_aiff(form("AIFF", c4)).pcm()->data_length, 10u);
    // Every truncation parses or fails cleanly, inside the bytes.
    const Bytes file = form("AIFF", c);
    // The range takes in both the empty input and the whole file. Each cut is a vector of its own,
    // so the range the parser reports is held to n bytes, not to the full file.
    for (std::size_t n = 0; n <= file.size(); ++n) {
        const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        const auto out = parse_aiff(cut);
        if (const auto* p = out.pcm()) {
            EXPECT_LE(p->data_offset + p->data_length, n);
        }
    }
}

// The peak of 0.8 stays clear of clipping, and each channel runs 7 frames ahead of the one before,
// so swapped channels would show.
AudioBuffer cosine_audio(std::size_t channels, std::size_t frames) {
    AudioBuffer b;
    b.sample_rate = 44100;
    for (std::size_t c = 0; c < channels; ++c) {
        std::vector<float> s(frames);
        for (std::size_t i = 0; i < frames; ++i) s[i] = static_cast<float>(std::cos(0.02 * (i + 7 * c)) * 0.8);
        b.channels.push_back(std::move(s));
    }
    return b;
}

TEST(WriteAiff, header_of_16_bit_stereo_is_byte_exact) {
    auto f = write_aiff(cosine_audio(2, 1000), EncodeBitDepth::Int16, false);
    ASSERT_TRUE(f);
    const Bytes& b = *f;
    // 1000 stereo frames of two bytes are 4000 bytes after a 54-byte header. The FORM size leaves
    // out its own 8 bytes, giving 4046, and the SSND size adds its two fields, giving 4008.
    ASSERT_EQ(b.size(), 4054u);
    EXPECT_EQ(str_at(b, 0, 4), "FORM");
    EXPECT_EQ(rd_be32(b, 4), 4046u);
    EXPECT_EQ(str_at(b, 8, 8), "AIFFCOMM");
    EXPECT_EQ(rd_be32(b, 16), 18u);
    EXPECT_EQ(Bytes(b.begin() + 20, b.begin() + 38),
              (Bytes{0, 2, 0, 0, 0x03, 0xE8, 0, 16, 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(str_at(b, 38, 4), "SSND");
    EXPECT_EQ(rd_be32(b, 42), 4008u);
    EXPECT_EQ(rd_be32(b, 46), 0u);
    EXPECT_EQ(rd_be32(b, 50), 0u);
}

TEST(WriteAiff, float_form_pads_and_full_scale) {
    const float inf = std::numeric_limits<float>::infinity();
    auto f = write_aiff(AudioBuffer{{{2.0f, -inf, std::numeric_limits<float>::quiet_NaN(), 0.5f}}, 48000},
                        EncodeBitDepth::Float32, false);
    ASSERT_TRUE(f);
    const Bytes& b = *f;
    // The float header is 84 bytes: 12 for FORM, 12 for FVER, 44 for COMM and 16 for SSND. The
    // COMM body is 36 because the 18 fixed bytes are followed by the 4-byte type and a 14-byte
    // padded name.
    EXPECT_EQ(b.size(), 84u + 16u);
    EXPECT_EQ(str_at(b, 8, 4), "AIFC");
    EXPECT_EQ(str_at(b, 12, 4), "FVER");
    EXPECT_EQ(rd_be32(b, 20), 0xA2805140u);
    EXPECT_EQ(rd_be32(b, 28), 36u);
    EXPECT_EQ(str_at(b, 50, 4), "fl32");
    EXPECT_EQ(str_at(b, 54, 14), std::string("\x0c" "32-bit float\0", 14));
    const auto parsed = parse_aiff(b);
    ASSERT_NE(parsed.pcm(), nullptr);
    const auto& p = *parsed.pcm();
    auto ch = pcm_to_channels(std::span(b).subspan(p.data_offset, p.data_length), p.layout, 1, p.info.frames);
    ASSERT_TRUE(ch);
    // Samples beyond full scale are clamped, infinity included, and NaN becomes silence.
    EXPECT_EQ((*ch)[0], (std::vector<float>{1.0f, -1.0f, 0.0f, 0.5f}));

    auto i16 = write_aiff(AudioBuffer{{{1.0f, -1.0f}}, 8000}, EncodeBitDepth::Int16, false);
    ASSERT_TRUE(i16);
    // Full scale is not symmetric: 1.0 stops at code 32767 and -1.0 reaches -32768.
    EXPECT_EQ(Bytes(i16->begin() + 54, i16->end()), (Bytes{0x7F, 0xFF, 0x80, 0x00}));

    auto odd = write_aiff(cosine_audio(1, 3), EncodeBitDepth::Int24, false);
    ASSERT_TRUE(odd);
    // Three 24-bit samples are 9 bytes, so a pad byte follows. The SSND size of 8 + 9 = 17 leaves
    // the pad out, while the FORM size of 56 counts it.
    EXPECT_EQ(odd->size(), 54u + 9u + 1u);
    EXPECT_EQ(rd_be32(*odd, 42), 17u);
    EXPECT_EQ(rd_be32(*odd, 4), 56u);
    EXPECT_EQ(odd->back(), 0);
}

TEST(WriteAiff, refusals) {
    AudioBuffer wide;
    wide.sample_rate = 8000;
    // COMM holds the channel count as a signed 16-bit number, so 32768 is the first count that
    // does not fit.
    wide.channels.resize(32768);
    EXPECT_EQ(write_aiff(wide, EncodeBitDepth::Int16, false).error().message(),
              "audio encode failed: too many channels for AIFF");
    EXPECT_EQ(write_aiff(AudioBuffer{}, EncodeBitDepth::Int16, false).error().message(),
              "audio encode failed: buffer has no channels");
}

// The widest AIFF: each sample lands in its frame and channel slot, and each
// channel's dither runs on unbroken across the writer's internal runs.
TEST(WriteAiff, many_channels_keep_their_slots_and_dither) {
    AudioBuffer wide;
    wide.sample_rate = 8000;
    // The first frame is silent and the second holds c / 32768, which is exactly 16-bit code c. A
    // sample in the wrong slot therefore shows up as another channel's number.
    for (std::size_t c = 0; c < 32767; ++c) wide.channels.push_back({0.0f, static_cast<float>(c) / 32768.0f});
    auto f = write_aiff(wide, EncodeBitDepth::Int16, false);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->size(), 54u + 4u * 32767u);
    const auto be16_at = [&](std::size_t at) { return std::size_t{(*f)[at]} << 8 | (*f)[at + 1]; };
    for (const std::size_t c : {0u, 1u, 20000u, 32766u}) {
        EXPECT_EQ(be16_at(54 + 2 * c), 0u) << c;
        EXPECT_EQ(be16_at(54 + 2 * (32767 + c)), c) << c;
    }

    const AudioBuffer src = cosine_audio(24, 9000);
    auto d = write_aiff(src, EncodeBitDepth::Int24, true);
    ASSERT_TRUE(d);
    // A dithering quantizer carries state from sample to sample. Each channel has its own, so
    // going through the file channel by channel still feeds each one its samples in order.
    auto want = make_quantizers(24, 24, true);
    for (std::size_t c = 0; c < 24; ++c) {
        for (std::size_t i = 0; i < 9000; ++i) {
            const std::size_t at = 54 + (i * 24 + c) * 3;
            // The three bytes go to the top of a 32-bit word, and the signed shift back brings the
            // sign down: FF FF FE becomes 0xFFFFFE00 and then -2.
            const auto v = static_cast<std::int32_t>(((*d)[at] << 24) | ((*d)[at + 1] << 16) | ((*d)[at + 2] << 8)) >> 8;
            ASSERT_EQ(v, want[c].quantize(src.channels[c][i])) << c << " " << i;
        }
    }
}

TEST(WriteAiff, round_trips_every_format) {
    const AudioBuffer src = cosine_audio(2, 501);
    struct Case {
        EncodeBitDepth depth;
        double step;
    };
    // The check allows half a step. For Int32 that is about 5e-8, less than the float spacing of
    // about 6e-8 between 0.5 and 1, so samples in that range must come back exactly.
    for (const Case k : {Case{EncodeBitDepth::Int16, 1.0 / 32768}, Case{EncodeBitDepth::Int24, 1.0 / 8388608},
                         Case{EncodeBitDepth::Int32, 1e-7}, Case{EncodeBitDepth::Float32, 0.0}}) {
        auto f = write_aiff(src, k.depth, false);
        ASSERT_TRUE(f);
        const auto parsed = parse_aiff(*f);
        ASSERT_NE(parsed.pcm(), nullptr);
        const auto& p = *parsed.pcm();
        EXPECT_EQ(p.info.frames, 501u);
        auto ch = pcm_to_channels(std::span(*f).subspan(p.data_offset, p.data_length), p.layout, 2, p.info.frames);
        ASSERT_TRUE(ch);
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < 501; ++i) ASSERT_NEAR((*ch)[c][i], src.channels[c][i], k.step / 2 + 1e-9);
    }
}

}  // namespace
}  // namespace wavelark::audio_io
