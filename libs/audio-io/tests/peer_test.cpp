// Checks against the real tools: flac, sox and ffmpeg must read what we
// write, and we must read what they write, sample for sample.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <wavelark/audio_io/aiff.hpp>
#include <wavelark/audio_io/decode.hpp>
#include <wavelark/audio_io/flac.hpp>
#include <wavelark/audio_io/pcm.hpp>
#include <wavelark/audio_io/quantizer.hpp>
#include <wavelark/audio_io/wav.hpp>

#include "test_util.hpp"

namespace wavelark::audio_io {
namespace {

using namespace testing_util;
namespace fs = std::filesystem;

// A missing tool fails the test instead of skipping it. ASSERT_TRUE returns from the enclosing
// function, so the macro belongs directly in a test body and before the tool's first use.
#define REQUIRE_TOOL(name) \
    ASSERT_TRUE(have_tool(name)) << "the peer tool '" << name << "' is not installed; this check needs it"

// Gives each test a scratch directory of its own. The process id and the test name are both part
// of its path, so tests running at the same time in separate processes do not overwrite each
// other's files.
class Peer : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("wavelark_audio_io_peer_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The error_code overload reports a failed removal without throwing, so cleanup cannot
        // turn a passing test into a failure.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Callers put the result between single quotes in shell commands, so names passed here must
    // not contain a single quote.
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    static void write(const std::string& p, const Bytes& b) {
        // Binary mode keeps the bytes unchanged on platforms that translate line ends.
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    // A file that cannot be opened reads as empty, which is why callers first assert that the
    // command producing it succeeded.
    static Bytes read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Runs a shell command; returns its exit status.
    static int run(const std::string& cmd) { return std::system((cmd + " 2>/dev/null").c_str()); }

    fs::path dir_;
};

// Builds a repeatable signal: a sine per channel, at a multiple of a base frequency, plus a little
// noise. No random seed is involved, so a second call with the same arguments gives the same
// samples.
AudioBuffer test_signal(std::size_t channels, std::size_t frames, std::uint32_t rate) {
    AudioBuffer b;
    b.sample_rate = rate;
    // The xorshift state must start non-zero, since zero would stay zero. It runs on from one
    // channel to the next, so the channels get different noise.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t c = 0; c < channels; ++c) {
        std::vector<float> s(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // The top 53 bits scaled by 2^-53 lie in [0, 1), so noise lies in [-0.5, 0.5). With
            // the sine the signal stays within about 0.725 of zero.
            const double noise = static_cast<double>(x >> 11) * 0x1p-53 - 0.5;
            s[i] = static_cast<float>(0.7 * std::sin(0.013 * static_cast<double>(i) * (c + 1)) + 0.05 * noise);
        }
        b.channels.push_back(std::move(s));
    }
    // The extremes test clipping at the integer limits, where +1.0 has no exact code. Signals of
    // 10 frames or fewer, including the empty one, go without them.
    if (frames > 10) b.channels[0][5] = 1.0f, b.channels[0][6] = -1.0f;  // full scale both ways
    return b;
}

// Gives the integers a file written from this buffer should hold. It uses the library's own
// quantizers, so the tests check that containers and codecs carry the codes intact, not that the
// quantizing itself is right.
std::vector<std::int32_t> quantized_interleaved(const AudioBuffer& b, unsigned bits, bool dither) {
    // Each channel gets its own fresh quantizer and feeds it in frame order. Dithered output can
    // match only if the writer starts and feeds its quantizers in the same way.
    auto q = make_quantizers(b.channels.size(), bits, dither);
    std::vector<std::int32_t> out;
    for (std::uint64_t f = 0; f < b.frames(); ++f)
        for (std::size_t c = 0; c < b.channels.size(); ++c) out.push_back(q[c].quantize(b.channels[c][f]));
    return out;
}

// Reads packed little-endian signed integers of 1 to 4 bytes. Bytes at the end that do not fill a
// whole sample are ignored.
std::vector<std::int32_t> raw_ints(const Bytes& raw, unsigned width) {
    std::vector<std::int32_t> out;
    for (std::size_t i = 0; i + width <= raw.size(); i += width) {
        std::uint32_t v = 0;
        for (unsigned k = 0; k < width; ++k) v |= std::uint32_t{raw[i + k]} << (8 * k);
        // Moving the sample to the top of the word and shifting back copies its sign bit down. For
        // width 2, bytes 00 80 give 0x8000, then 0x80000000, then -32768. At width 4 both shifts
        // are zero.
        out.push_back(static_cast<std::int32_t>(v << (32 - 8 * width)) >> (32 - 8 * width));
    }
    return out;
}

// Copies the bytes as they stand, so the f32le output of ffmpeg is read correctly on a
// little-endian host.
std::vector<float> raw_floats(const Bytes& raw) {
    std::vector<float> out(raw.size() / 4);
    std::memcpy(out.data(), raw.data(), out.size() * 4);
    return out;
}

// Our reader, interleaved.
std::vector<float> our_samples(const Bytes& file, AudioInfo* info = nullptr) {
    // Only the first four bytes choose the parser: FORM goes to the AIFF reader and everything
    // else, RF64 included, to the WAV reader.
    const bool is_aiff = file.size() >= 4 && std::memcmp(file.data(), "FORM", 4) == 0;
    const auto out = is_aiff ? parse_aiff(file) : parse_wav(file);
    // A parse can end in PCM, in an error, or in neither, which is reported here as deferred. The
    // last two both fail the check and return no samples.
    EXPECT_NE(out.pcm(), nullptr) << (out.error() ? out.error()->message() : "deferred");
    if (!out.pcm()) return {};
    const PcmFile& f = *out.pcm();
    if (info) *info = f.info;
    // The parser only locates the audio; decoding takes the data range and layout it found. The
    // range must lie inside the file, because subspan does not check it.
    auto ch = pcm_to_channels(std::span(file).subspan(f.data_offset, f.data_length), f.layout, f.info.channels,
                              f.info.frames);
    EXPECT_TRUE(ch);
    std::vector<float> out_samples;
    if (!ch) return out_samples;
    for (std::uint64_t i = 0; i < f.info.frames; ++i)
        for (const auto& c : *ch) out_samples.push_back(c[i]);
    return out_samples;
}

TEST_F(Peer, flac_files_pass_flac_test_and_decode_to_our_samples) {
    REQUIRE_TOOL("flac");
    struct Case {
        std::size_t channels;
        std::size_t frames;
        std::uint32_t rate;
        EncodeBitDepth depth;
        unsigned bits;
        bool dither;
    };
    // bits must agree with depth, since it sets both the raw sample width and the expected codes.
    // The cases include a single frame, no frames at all, and lengths of 4096 and 4097.
    const Case cases[] = {
        {2, 10000, 44100, EncodeBitDepth::Int16, 16, false}, {1, 5000, 48000, EncodeBitDepth::Int24, 24, true},
        {2, 4096, 96000, EncodeBitDepth::Int32, 32, false},  {6, 3000, 11025, EncodeBitDepth::Int16, 16, true},
        {8, 100, 352800, EncodeBitDepth::Int24, 24, false},  {1, 1, 384001, EncodeBitDepth::Int16, 16, false},
        {3, 4097, 12000, EncodeBitDepth::Int32, 32, true},   {2, 0, 44100, EncodeBitDepth::Int16, 16, false},
    };
    int n = 0;
    for (const auto& k : cases) {
        const AudioBuffer src = test_signal(k.channels, k.frames, k.rate);
        auto bytes = flac_write(src, k.depth, k.dither);
        ASSERT_TRUE(bytes);
        const std::string in = path("t" + std::to_string(n) + ".flac");
        // The counter advances only here, after the .flac name has used it, so both names of a
        // case share one number.
        const std::string raw = path("t" + std::to_string(n++) + ".raw");
        write(in, *bytes);
        EXPECT_EQ(run("flac -s -t '" + in + "'"), 0) << "flac -t rejects " << k.channels << "ch " << k.bits << "bit";
        // Raw little-endian signed output has no header and packs each sample into bits / 8 bytes,
        // the form raw_ints expects. This is an assertion because the file is read straight
        // afterwards.
        ASSERT_EQ(run("flac -s -d -f --force-raw-format --endian=little --sign=signed -o '" + raw + "' '" + in + "'"),
                  0);
        // For the case without frames both sides are empty, so it checks that flac accepts such a
        // file and finds nothing in it.
        EXPECT_EQ(raw_ints(read(raw), k.bits / 8), quantized_interleaved(src, k.bits, k.dither))
            << k.channels << "ch " << k.bits << "bit";
    }
}

// sox reads the integer files; float files go to ffmpeg, because sox holds
// samples as 32-bit integers and would round them.
TEST_F(Peer, sox_and_ffmpeg_read_our_wav_and_aiff_files) {
    REQUIRE_TOOL("sox");
    REQUIRE_TOOL("ffmpeg");
    const AudioBuffer src = test_signal(2, 3001, 48000);
    struct Case {
        std::string name;
        Bytes file;
        std::string sox_out;  // raw encoding to ask sox for
        unsigned width;
        bool is_float;
        unsigned bits;
    };
    std::vector<Case> cases;
    // Integer files are written with dither and float files without, so the expected values below
    // must follow the same rule.
    const auto wav = [&](unsigned bits, bool f) {
        return *encode_wav(src, WavEncodeOptions{.bits = bits, .float_samples = f, .dither = !f});
    };
    cases.push_back({"u8.wav", wav(8, false), "-e unsigned -b 8", 1, false, 8});
    cases.push_back({"s16.wav", wav(16, false), "-e signed -b 16", 2, false, 16});
    cases.push_back({"s24.wav", wav(24, false), "-e signed -b 24", 3, false, 24});
    cases.push_back({"s32.wav", wav(32, false), "-e signed -b 32", 4, false, 32});
    cases.push_back({"f32.wav", wav(32, true), "-e floating-point -b 32", 4, true, 32});
    cases.push_back({"s16.aiff", *write_aiff(src, EncodeBitDepth::Int16, true), "-e signed -b 16", 2, false, 16});
    cases.push_back({"s24.aiff", *write_aiff(src, EncodeBitDepth::Int24, false), "-e signed -b 24", 3, false, 24});
    cases.push_back({"s32.aiff", *write_aiff(src, EncodeBitDepth::Int32, false), "-e signed -b 32", 4, false, 32});
    cases.push_back({"f32.aifc", *write_aiff(src, EncodeBitDepth::Float32, false), "-e floating-point -b 32", 4, true, 32});
    for (const auto& k : cases) {
        const std::string in = path(k.name);
        const std::string raw = path(k.name + ".raw");
        write(in, k.file);
        // -L makes sox write little-endian samples even from a big-endian AIFF, so one reader
        // serves both containers.
        const std::string cmd = k.is_float ? "ffmpeg -v error -y -i '" + in + "' -f f32le -c:a pcm_f32le '" + raw + "'"
                                           : "sox '" + in + "' -t raw " + k.sox_out + " -L '" + raw + "'";
        ASSERT_EQ(run(cmd), 0) << cmd;
        const Bytes got = read(raw);
        if (k.is_float) {
            std::vector<float> want;
            // The signal already stays in [-1, 1] and touches both ends, so the clamp leaves these
            // values unchanged.
            for (std::size_t f = 0; f < src.frames(); ++f)
                for (const auto& c : src.channels) want.push_back(std::clamp(c[f], -1.0f, 1.0f));
            EXPECT_EQ(raw_floats(got), want) << k.name;
        } else if (k.width == 1) {
            std::vector<std::int32_t> v;
            // Eight-bit WAV samples are unsigned with 128 as silence, while the quantizer gives
            // signed codes: byte 0 stands for -128 and byte 255 for 127.
            for (const auto byte : got) v.push_back(int{byte} - 128);
            EXPECT_EQ(v, quantized_interleaved(src, 8, true)) << k.name;
        } else {
            // These names repeat the dither choices made when the cases were built. A new dithered
            // integer case must be added here too, or its samples are compared with undithered
            // codes.
            const bool dithered = k.name == "s16.wav" || k.name == "s24.wav" || k.name == "s32.wav" ||
                                  k.name == "s16.aiff";
            EXPECT_EQ(raw_ints(got, k.width), quantized_interleaved(src, k.bits, dithered)) << k.name;
        }
    }
}

TEST_F(Peer, we_read_files_written_by_sox_and_ffmpeg) {
    REQUIRE_TOOL("sox");
    REQUIRE_TOOL("ffmpeg");
    struct Case {
        std::string name;
        std::string make;  // sox arguments, or the ffmpeg codec options
        std::uint16_t channels;
        // The format our reader must report. Unsigned 8-bit files are expected as Int8 as well.
        SampleFormat format;
    };
    const Case sox_cases[] = {
        {"sox_u8.wav", "-c 2 -e unsigned -b 8", 2, SampleFormat::Int8},
        {"sox_s16.wav", "-c 2 -e signed -b 16", 2, SampleFormat::Int16},
        {"sox_s24.wav", "-c 2 -e signed -b 24", 2, SampleFormat::Int24},
        {"sox_s32.wav", "-c 2 -e signed -b 32", 2, SampleFormat::Int32},
        {"sox_f32.wav", "-c 2 -e floating-point -b 32", 2, SampleFormat::Float32},
        {"sox_f64.wav", "-c 2 -e floating-point -b 64", 2, SampleFormat::Float64},
        {"sox_s16_6ch.wav", "-c 6 -e signed -b 16", 6, SampleFormat::Int16},
        {"sox_s16.aiff", "-c 2 -e signed -b 16", 2, SampleFormat::Int16},
        {"sox_s24.aiff", "-c 2 -e signed -b 24", 2, SampleFormat::Int24},
        {"sox_s32.aiff", "-c 2 -e signed -b 32", 2, SampleFormat::Int32},
    };
    const Case ffmpeg_cases[] = {
        {"ff_u8.wav", "-c:a pcm_u8", 2, SampleFormat::Int8},
        {"ff_s16.wav", "-c:a pcm_s16le", 2, SampleFormat::Int16},
        {"ff_s24.wav", "-c:a pcm_s24le", 2, SampleFormat::Int24},
        {"ff_s32.wav", "-c:a pcm_s32le", 2, SampleFormat::Int32},
        {"ff_f32.wav", "-c:a pcm_f32le", 2, SampleFormat::Float32},
        {"ff_f64.wav", "-c:a pcm_f64le", 2, SampleFormat::Float64},
        {"ff_rf64.wav", "-c:a pcm_s16le -rf64 always", 2, SampleFormat::Int16},
        {"ff_s16.aiff", "-c:a pcm_s16be", 2, SampleFormat::Int16},
        {"ff_s24.aiff", "-c:a pcm_s24be", 2, SampleFormat::Int24},
        {"ff_s32.aiff", "-c:a pcm_s32be", 2, SampleFormat::Int32},
        {"ff_f32.aiff", "-c:a pcm_f32be", 2, SampleFormat::Float32},
        {"ff_f64.aiff", "-c:a pcm_f64be", 2, SampleFormat::Float64},
    };
    for (const auto& k : sox_cases) {
        // -n takes no input file; synth makes the sound. 0.05 s at 48000 Hz is 2400 frames, or
        // 4800 samples in stereo.
        const std::string cmd = "sox -n -r 48000 " + k.make + " '" + path(k.name) + "' synth 0.05 sine 440 sine 1230";
        ASSERT_EQ(run(cmd), 0) << cmd;
    }
    // One ffmpeg run writes every file, another reports every file's samples
    // as interleaved 32-bit floats.
    std::string make = "ffmpeg -v error -y -f lavfi -i "
                       "'aevalsrc=0.8*sin(440*2*PI*t)|0.6*sin(1230*2*PI*t):s=44100:d=0.05'";
    // ffmpeg applies options to the output name that follows them, so each codec choice must stand
    // directly before its own path.
    for (const auto& k : ffmpeg_cases) make += " " + k.make + " '" + path(k.name) + "'";
    ASSERT_EQ(run(make), 0) << make;
    std::vector<Case> all(std::begin(sox_cases), std::end(sox_cases));
    // The order of this list is also the order of the -i inputs below, and -map picks an input by
    // that index. Both loops must therefore walk the same list.
    all.insert(all.end(), std::begin(ffmpeg_cases), std::end(ffmpeg_cases));
    std::string report = "ffmpeg -v error -y";
    for (const auto& k : all) report += " -i '" + path(k.name) + "'";
    for (std::size_t i = 0; i < all.size(); ++i)
        report += " -map " + std::to_string(i) + " -f f32le -c:a pcm_f32le '" + path(all[i].name + ".f32") + "'";
    ASSERT_EQ(run(report), 0) << report;

    for (const auto& k : all) {
        AudioInfo info;
        const auto ours = our_samples(read(path(k.name)), &info);
        EXPECT_EQ(info.channels, k.channels) << k.name;
        EXPECT_EQ(info.sample_format, k.format) << k.name;
        // Equality is exact, so our scaling to float must agree with ffmpeg's to the last bit,
        // also for 32-bit integers and doubles that a float has to round.
        EXPECT_EQ(ours, raw_floats(read(path(k.name + ".f32")))) << k.name;
        // Two empty results would compare equal, so this makes sure that there was sound to
        // compare. The ffmpeg files hold 2205 frames x 2 channels = 4410 samples.
        EXPECT_GT(ours.size(), 1000u) << k.name;
    }
}

// Big-endian WAV (RIFX) as sox writes it (extensible headers from 24 bits
// on), read sample for sample as sox reads it: sox's own 32-bit integer
// samples, scaled exactly. (Its float output rounds 32-bit samples coarser
// than a float holds them.) The float files hold values that sox's integers
// give exactly.
TEST_F(Peer, we_read_rifx_files_as_sox_does) {
    REQUIRE_TOOL("sox");
    const std::pair<std::string, std::string> cases[] = {
        {"rifx_u8.wav", "-e unsigned -b 8"},         {"rifx_s16.wav", "-e signed -b 16"},
        {"rifx_s24.wav", "-e signed -b 24"},         {"rifx_s32.wav", "-e signed -b 32"},
        {"rifx_f32.wav", "-e floating-point -b 32"}, {"rifx_f64.wav", "-e floating-point -b 64"},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        const std::string file = path(name), raw = path(name + ".s32");
        // -B asks sox for big-endian output, which turns the WAV header into RIFX.
        const std::string cmd = "sox -n -r 44100 -c 2 " + make + " -B '" + file + "' synth 0.2 sine 440 sine 1230 vol 0.9";
        ASSERT_EQ(run(cmd), 0) << cmd;
        const Bytes bytes = read(file);
        ASSERT_GE(bytes.size(), 4u);
        // Without this check, a sox that wrote plain RIFF would let the test pass without touching
        // the big-endian path.
        ASSERT_EQ(str_at(bytes, 0, 4), "RIFX");
        const std::string back = "sox '" + file + "' -t raw -e signed -b 32 -L '" + raw + "'";
        ASSERT_EQ(run(back), 0) << back;
        std::vector<float> want;
        // The product is computed exactly as a double and rounded once, when it becomes a float.
        for (const std::int32_t k : raw_ints(read(raw), 4)) want.push_back(static_cast<float>(k * 0x1p-31));

        const auto decoded = decode_audio(bytes, "wav");
        ASSERT_TRUE(decoded) << decoded.error().message();
        ASSERT_EQ(decoded->audio.channels.size(), 2u);
        // 0.2 s at 44100 Hz is 8820 frames.
        EXPECT_EQ(decoded->info.frames, 8820u);
        std::vector<float> got;
        for (std::uint64_t f = 0; f < decoded->audio.frames(); ++f)
            for (const auto& c : decoded->audio.channels) got.push_back(c[f]);
        EXPECT_EQ(got, want);
        const auto probed = probe_audio(bytes, "wav");
        ASSERT_TRUE(probed) << probed.error().message();
        // Probing and decoding must agree on the length, since a caller may rely on the probed
        // value before decoding.
        EXPECT_EQ(probed->frames, decoded->info.frames);
    }
    // Other codings in RIFX are refused by name before any decoder sees them.
    const std::pair<std::string, std::string> refused[] = {
        {"-e ima-adpcm", "IMA ADPCM"}, {"-e ms-adpcm", "Microsoft ADPCM"}, {"-e a-law", "A-law"},
        {"-e u-law", "\u00B5-law"}, {"-r 8000 -c 1 -e gsm-full-rate", "GSM 6.10"},
    };
    for (const auto& [make, coding] : refused) {
        SCOPED_TRACE(coding);
        const std::string file = path("rifx_coded.wav");
        // The arguments in make come after the defaults, so the GSM case replaces them with 8000
        // Hz mono.
        const std::string cmd = "sox -n -r 44100 -c 2 " + make + " -B '" + file + "' synth 0.1 sine 440";
        ASSERT_EQ(run(cmd), 0) << cmd;
        const Bytes bytes = read(file);
        const std::string message = "unsupported audio: big-endian WAV (RIFX) with " + coding + " samples is not read";
        // No "wav" argument is passed this time, so the refusal has to follow from the bytes
        // alone. Probing must give the same message as decoding.
        const auto decoded = decode_audio(bytes, std::nullopt);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().message(), message);
        const auto probed = probe_audio(bytes, std::nullopt);
        ASSERT_FALSE(probed);
        EXPECT_EQ(probed.error().message(), message);
    }
}

}  // namespace
}  // namespace wavelark::audio_io

#undef REQUIRE_TOOL
