// The decoding entry and the general decoder path, on files that ffmpeg, sox
// and flac make once per build: CTest runs every test in its own process, so
// the files are kept beside the test program in a folder named after a hash
// of their recipes (a changed recipe makes a new folder), and the first
// process makes them under a lock while the others wait and reuse them.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <wavelark/audio_io/decode.hpp>
#include <wavelark/audio_io/general_decoder.hpp>
#include <wavelark/audio_io/wav.hpp>

#include "test_util.hpp"

namespace wavelark::audio_io {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t source_rate = 48000;
constexpr std::uint64_t source_frames = 24000;  // 0.5 s

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using testing_util::have_tool;

// How a fixture is made and what decoding it must give.
struct Fixture {
    std::string name;       // file name in the fixture folder
    std::string command;    // {in} is the source WAV, {out} the fixture
    FileFormat format;
    SampleFormat sample_format;
    std::uint32_t rate = source_rate;
    double tolerance;       // largest error relative to the source's RMS, after alignment
    std::uint64_t length_slack;  // frames the decoded length may differ from the source
};

const std::vector<Fixture>& fixtures() {
    static const std::vector<Fixture> rows = {
        {"mp3.mp3", "ffmpeg -i {in} -c:a libmp3lame -b:a 192k {out}", FileFormat::Mp3, SampleFormat::Other, source_rate, 0.1, 1152},
        {"id3.mp3", "ffmpeg -i {in} -c:a libmp3lame -b:a 192k -id3v2_version 3 -metadata title=tagged {out}", FileFormat::Mp3, SampleFormat::Other, source_rate, 0.1, 1152},
        {"aac.m4a", "ffmpeg -i {in} -c:a aac -b:a 192k -metadata title=tagged {out}", FileFormat::Aac, SampleFormat::Other, source_rate, 0.1, 0},
        {"adts.aac", "ffmpeg -i {in} -c:a aac -b:a 192k -f adts {out}", FileFormat::Aac, SampleFormat::Other, source_rate, 0.1, 2048},
        {"alac.m4a", "ffmpeg -i {in} -c:a alac {out}", FileFormat::Alac, SampleFormat::Int16, source_rate, 1e-4, 0},
        {"flac.flac", "flac -s -f -o {out} {in}", FileFormat::Flac, SampleFormat::Int16, source_rate, 1e-4, 0},
        {"vorbis.ogg", "ffmpeg -i {in} -c:a libvorbis -q:a 6 {out}", FileFormat::Ogg, SampleFormat::Other, source_rate, 0.1, 512},
        {"alac.caf", "ffmpeg -i {in} -c:a alac -f caf {out}", FileFormat::Caf, SampleFormat::Int16, source_rate, 1e-4, 0},
        {"opus.webm", "ffmpeg -i {in} -c:a libopus -b:a 128k {out}", FileFormat::Other, SampleFormat::Other, source_rate, 0.1, 0},
        {"vorbis.webm", "ffmpeg -i {in} -c:a libvorbis -q:a 6 {out}", FileFormat::Other, SampleFormat::Other, source_rate, 0.1, 512},
        {"alaw.wav", "sox {in} -e a-law {out}", FileFormat::Wav, SampleFormat::Other, source_rate, 0.03, 0},
        {"ulaw.wav", "sox {in} -e u-law {out}", FileFormat::Wav, SampleFormat::Other, source_rate, 0.03, 0},
        {"ima.wav", "sox {in} -e ima-adpcm {out}", FileFormat::Wav, SampleFormat::Other, source_rate, 0.08, 0},
        {"msadpcm.wav", "sox {in} -e ms-adpcm {out}", FileFormat::Wav, SampleFormat::Other, source_rate, 0.05, 0},
        {"ulaw.aifc", "ffmpeg -i {in} -c:a pcm_mulaw {out}", FileFormat::Aiff, SampleFormat::Other, source_rate, 0.03, 0},
        // lame writes its encoder delay and padding into the first frame; the decode drops them.
        {"lame.mp3", "lame --quiet -b 192 {in} {out}", FileFormat::Mp3, SampleFormat::Other, source_rate, 0.1, 0},
        {"lame_vbr.mp3", "lame --quiet -V 2 {in} {out}", FileFormat::Mp3, SampleFormat::Other, source_rate, 0.1, 0},
        {"lame_notag.mp3", "lame --quiet -t -b 128 {in} {out}", FileFormat::Mp3, SampleFormat::Other, source_rate, 0.1, 2304},
        {"opus.ogg", "ffmpeg -i {in} -c:a libopus -b:a 128k {out}", FileFormat::Ogg, SampleFormat::Other, source_rate, 0.1, 0},
        {"ima_ffmpeg.wav", "ffmpeg -i {in} -c:a adpcm_ima_wav {out}", FileFormat::Wav, SampleFormat::Other, source_rate, 0.08, 2048},
        {"msadpcm_ffmpeg.wav", "ffmpeg -i {in} -c:a adpcm_ms {out}", FileFormat::Wav, SampleFormat::Other, source_rate, 0.05, 2048},
        {"mp2.mp2", "ffmpeg -i {in} -c:a mp2 -b:a 256k {out}", FileFormat::Mp3, SampleFormat::Other, source_rate, 0.1, 1152},
    };
    return rows;
}

// The other files the tests read, made like the fixtures; {in} is the source.
const std::vector<std::pair<std::string, std::string>>& extra_recipes() {
    static const std::vector<std::pair<std::string, std::string>> rows = {
        {"video.mkv", "ffmpeg -f lavfi -i color=c=black:s=16x16:d=0.1 -c:v ffv1 {out}"},
        {"float.caf", "ffmpeg -i {in} -c:a pcm_f32be -f caf {out}"},
        {"gsm.wav", "sox {in} -r 8000 -c 1 -e gsm-full-rate {out}"},
        {"picture.png", "ffmpeg -f lavfi -i color=c=red:s=8x8 -frames:v 1 {out}"},
        {"movie.avi", "ffmpeg -f lavfi -i testsrc=d=0.2:s=32x32 -c:v mpeg4 {out}"},
        {"u8.aifc", "ffmpeg -i {in} -c:a pcm_u8 -f aiff {out}"},
        {"s24.aifc", "sox {in} -b 24 {out}"},
        {"s32.aifc", "sox {in} -b 32 {out}"},
        {"alaw.aifc", "ffmpeg -i {in} -c:a pcm_alaw {out}"},
        {"ima4.aifc", "ffmpeg -i {in} -c:a adpcm_ima_qt {out}"},
        // Noise (no period for a cross-correlation to mistake) of lengths
        // that fill no packet, block or millisecond; {name} is a file made before.
        {"noise44.wav", "sox -R -r 44100 -c 2 -n -b 16 {out} synth 145531s pinknoise sine 100-5000 vol 0.5"},
        {"noise48.wav", "sox -R -r 48000 -c 2 -n -b 16 {out} synth 59257s pinknoise sine 100-5000 vol 0.5"},
        {"gl_aac.m4a", "ffmpeg -i {noise44.wav} -c:a aac -b:a 192k {out}"},
        {"gl_aac.mov", "ffmpeg -i {noise44.wav} -c:a aac -b:a 192k {out}"},
        {"gl_aac_timescale.m4a", "ffmpeg -i {noise44.wav} -c:a aac -b:a 192k -movie_timescale 44100 {out}"},
        {"gl_aac_noedit.m4a", "ffmpeg -i {noise44.wav} -c:a aac -b:a 192k -use_editlist 0 {out}"},
        {"gl_aac_fragmented.m4a",
         "ffmpeg -i {noise44.wav} -c:a aac -b:a 192k -movflags +frag_keyframe+empty_moov+default_base_moof -frag_duration 500000 {out}"},
        {"gl_ffmpeg.mp3", "ffmpeg -i {noise44.wav} -c:a libmp3lame -b:a 192k {out}"},
        {"gl_lame.mp3", "lame --quiet -b 192 {noise44.wav} {out}"},
        {"gl_lame_vbr.mp3", "lame --quiet -V 2 {noise44.wav} {out}"},
        {"gl_mp3.mp4", "ffmpeg -i {noise44.wav} -c:a libmp3lame -b:a 192k {out}"},
        {"gl_opus.ogg", "ffmpeg -i {noise48.wav} -c:a libopus -b:a 128k {out}"},
        {"gl_opus.webm", "ffmpeg -i {noise48.wav} -c:a libopus -b:a 128k {out}"},
        {"gl_opus.mp4", "ffmpeg -i {noise48.wav} -c:a libopus -b:a 128k {out}"},
        // Fifteen frames of noise, 8 to 10 KB each, to cut anywhere.
        {"noise48.flac", "flac -s -f -o {out} {noise48.wav}"},
        {"gl_ima_sox.wav", "sox {noise44.wav} -e ima-adpcm {out}"},
        {"gl_ms_sox.wav", "sox {noise44.wav} -e ms-adpcm {out}"},
        {"gl_ima_ffmpeg.wav", "ffmpeg -i {noise44.wav} -c:a adpcm_ima_wav {out}"},
        {"gl_ms_ffmpeg.wav", "ffmpeg -i {noise44.wav} -c:a adpcm_ms {out}"},
        // FLAC streams that change as they go are put together from these:
        // 5.12 s at 32 kHz, a second at 24, 16 and 48 kHz, a second in mono
        // and one of 24-bit samples at 32 kHz; and a 32-bit FLAC.
        {"chg32.wav", "sox -R -r 32000 -c 2 -n -b 16 {out} synth 163840s sine 440 vol 0.5"},
        {"chg24.wav", "sox -R -r 24000 -c 2 -n -b 16 {out} synth 24000s sine 440 vol 0.5"},
        {"chg16.wav", "sox -R -r 16000 -c 2 -n -b 16 {out} synth 16000s sine 440 vol 0.5"},
        {"chg48.wav", "sox -R -r 48000 -c 2 -n -b 16 {out} synth 48000s sine 440 vol 0.5"},
        {"chg32_mono.wav", "sox -R -r 32000 -c 1 -n -b 16 {out} synth 32000s sine 440 vol 0.5"},
        {"chg32_s24.wav", "sox -R -r 32000 -c 2 -n -b 24 {out} synth 32000s sine 440 vol 0.5"},
        {"s32.wav", "sox -R -r 48000 -c 2 -n -b 32 {out} synth 4800s sine 440 vol 0.5"},
        {"chg32.flac", "flac -s -f -o {out} {chg32.wav}"},
        {"chg24.flac", "flac -s -f -o {out} {chg24.wav}"},
        {"chg16.flac", "flac -s -f -o {out} {chg16.wav}"},
        {"chg48.flac", "flac -s -f -o {out} {chg48.wav}"},
        {"chg32_mono.flac", "flac -s -f -o {out} {chg32_mono.wav}"},
        {"chg32_s24.flac", "flac -s -f -o {out} {chg32_s24.wav}"},
        {"s32.flac", "flac -s -f -o {out} {s32.wav}"},
        // MP3 files joined end to end, without the Xing frame that would give one's length for both.
        {"chg32.mp3", "ffmpeg -i {chg32.wav} -c:a libmp3lame -write_xing 0 {out}"},
        {"chg48.mp3", "ffmpeg -i {chg48.wav} -c:a libmp3lame -write_xing 0 {out}"},
        {"chg32_mono.mp3", "ffmpeg -i {chg32_mono.wav} -c:a libmp3lame -write_xing 0 {out}"},
        // Codec padding: Opus in WebM from 22.05 and 8 kHz sources, Vorbis in
        // Ogg (ffmpeg's and sox's) and in WebM, each beside ffmpeg's decode
        // (32-bit float, interleaved) and the WebM file's stated duration.
        {"pad22.wav", "sox -R -r 22050 -c 1 -n -b 16 {out} synth 28711s pinknoise vol 0.5"},
        {"pad8.wav", "sox -R -r 8000 -c 1 -n -b 16 {out} synth 10417s pinknoise vol 0.5"},
        {"pad44.wav", "sox -R -r 44100 -c 2 -n -b 16 {out} synth 44100s pinknoise vol 0.5"},
        {"pad_opus22.webm", "ffmpeg -i {pad22.wav} -c:a libopus {out}"},
        {"pad_opus8.webm", "ffmpeg -i {pad8.wav} -c:a libopus {out}"},
        {"pad_vorbis.ogg", "ffmpeg -i {pad44.wav} -c:a libvorbis {out}"},
        {"pad_vorbis_sox.ogg", "sox {pad44.wav} {out}"},
        {"pad_vorbis.webm", "ffmpeg -i {pad44.wav} -c:a libvorbis {out}"},
        {"pad_opus22.webm.f32", "ffmpeg -i {pad_opus22.webm} -f f32le {out}"},
        {"pad_opus8.webm.f32", "ffmpeg -i {pad_opus8.webm} -f f32le {out}"},
        {"pad_vorbis.ogg.f32", "ffmpeg -i {pad_vorbis.ogg} -f f32le {out}"},
        {"pad_vorbis_sox.ogg.f32", "ffmpeg -i {pad_vorbis_sox.ogg} -f f32le {out}"},
        {"pad_vorbis.webm.f32", "ffmpeg -i {pad_vorbis.webm} -f f32le {out}"},
        {"pad_vorbis.webm.duration",
         "sh -c 'ffprobe -v error -show_entries format=duration -of csv=p=0 {pad_vorbis.webm} > {out}'"},
        // Sound that starts after its picture: 0.5 s later by an empty edit
        // (-itsoffset), and 0.1 s later in an MPEG-TS remuxed to MP4, each
        // beside ffmpeg's decode of its sound placed by its time stamps
        // (the lead filled with silence).
        {"late_sound.mp4", "ffmpeg -f lavfi -i color=c=black:s=64x48:r=25:d=1.2 -itsoffset 0.5 -i {source.wav} -map 0 "
                           "-map 1 -c:v libx264 -c:a aac {out}"},
        {"late_sound.mp4.f32", "ffmpeg -i {late_sound.mp4} -map 0:a -af aresample=async=1:first_pts=0 -f f32le {out}"},
        {"late_sound.ts", "ffmpeg -f lavfi -i color=c=black:s=64x48:r=25:d=1.2 -itsoffset 0.1 -i {source.wav} -map 0 "
                          "-map 1 -c:v libx264 -c:a aac -f mpegts {out}"},
        {"late_remux.mp4", "ffmpeg -i {late_sound.ts} -c copy {out}"},
        {"late_remux.mp4.f32", "ffmpeg -i {late_remux.mp4} -map 0:a -af aresample=async=1:first_pts=0 -f f32le {out}"},
        // Sound seven hours after its picture: a small file.
        {"late_hours.mp4", "ffmpeg -f lavfi -i color=c=black:s=64x48:r=25:d=0.2 -itsoffset 25200 -i {source.wav} -map 0 "
                           "-map 1 -c:v libx264 -c:a aac {out}"},
        // Two sound tracks: AAC twice; AC-3 before AAC (at 44.1 kHz, to tell it by).
        {"two_sound.mp4", "ffmpeg -i {source.wav} -i {source.wav} -map 0 -map 1 -c:a aac {out}"},
        {"ac3_then_aac.mp4", "ffmpeg -i {source.wav} -i {source.wav} -map 0 -map 1 -c:a:0 ac3 -c:a:1 aac -ar:a:1 44100 {out}"},
        // An M4A whose sample table comes before its media, so a cut leaves it whole; FLAC in MP4.
        {"aac_faststart.m4a", "ffmpeg -i {source.wav} -c:a aac -movflags +faststart {out}"},
        {"flac_in.mp4", "ffmpeg -i {source.wav} -c:a flac -strict experimental {out}"},
    };
    return rows;
}

constexpr std::string_view source_recipe = "sox -n -r 48000 -c 2 -b 16 {out} synth 0.5 sine 440 sine 660 vol 0.5";

// Names the cache folder: FNV-1a over every recipe, so that a changed recipe
// never reads files made by the old one.
std::string recipes_key() {
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](std::string_view text) {
        for (const char c : text) {
            h ^= static_cast<unsigned char>(c);
            h *= 0x100000001b3ull;
        }
        h ^= 0xff;
        h *= 0x100000001b3ull;
    };
    mix(source_recipe);
    for (const Fixture& f : fixtures()) {
        mix(f.name);
        mix(f.command);
    }
    for (const auto& [name, command] : extra_recipes()) {
        mix(name);
        mix(command);
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// The folder of the running test program (in the build tree), or empty.
fs::path program_folder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path{} : self.parent_path();
}

// The fixture folder, made once per build; a missing tool fails every test
// that needs it.
class ToolFiles {
public:
    static ToolFiles& get() {
        static ToolFiles files;
        return files;
    }

    std::string missing;  // the tools that are not installed, if any
    fs::path dir;
    Bytes source;
    std::map<std::string, std::string> failures;  // fixture name -> command that failed

    const Bytes& bytes(const std::string& name) {
        auto [it, fresh] = cache_.try_emplace(name);
        if (fresh) it->second = read_file(dir / name);
        return it->second;
    }

private:
    ToolFiles() {
        for (const char* tool : {"ffmpeg", "sox", "flac", "lame"}) {
            if (!have_tool(tool)) missing += std::string(missing.empty() ? "" : ", ") + tool;
        }
        if (!missing.empty()) return;
        if (!open_folder()) return;
        // Held until every file is there; another test process waits here.
        const int lock = ::open((dir / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock >= 0) ::flock(lock, LOCK_EX);
        const fs::path in = dir / "source.wav";
        make("source.wav", std::string(source_recipe), in);
        source = read_file(in);
        for (const Fixture& f : fixtures()) make(f.name, f.command, in);
        for (const auto& [name, command] : extra_recipes()) make(name, command, in);
        if (lock >= 0) ::close(lock);
    }
    ~ToolFiles() {
        std::error_code ec;
        if (temporary_ && !dir.empty()) fs::remove_all(dir, ec);
    }

    // The cache folder in the build tree; a temporary folder where there is none.
    bool open_folder() {
        std::error_code ec;
        if (const fs::path home = program_folder(); !home.empty()) {
            const fs::path cached = home / "decode-fixtures" / recipes_key();
            fs::create_directories(cached, ec);
            if (!ec) {
                dir = cached;
                return true;
            }
        }
        char pattern[] = "/tmp/wavelark-decode-XXXXXX";
        if (!mkdtemp(pattern)) return false;
        dir = pattern;
        temporary_ = true;
        return true;
    }

    // Makes one file unless an earlier process made it. The tool writes a
    // side name that keeps the extension, renamed into place once complete,
    // so that a run cut short never leaves a half-made file under the name.
    void make(const std::string& name, std::string cmd, const fs::path& in) {
        std::error_code ec;
        const fs::path out = dir / name;
        if (fs::is_regular_file(out, ec) && fs::file_size(out, ec) > 0) return;
        const fs::path part = dir / (".part-" + name);
        if (const auto at = cmd.find("{in}"); at != std::string::npos) cmd.replace(at, 4, in.string());
        cmd.replace(cmd.find("{out}"), 5, part.string());
        for (std::size_t at = cmd.find('{'); at != std::string::npos; at = cmd.find('{', at)) {
            const std::size_t close = cmd.find('}', at);
            if (close == std::string::npos) break;
            const std::string file = (dir / cmd.substr(at + 1, close - at - 1)).string();
            cmd.replace(at, close - at + 1, file);
            at += file.size();
        }
        if (cmd.starts_with("ffmpeg")) cmd.insert(6, " -hide_banner -loglevel error -y");
        if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) {
            failures[name] = cmd;
            fs::remove(part, ec);
            return;
        }
        fs::rename(part, out, ec);
        if (ec) failures[name] = cmd;
    }

    bool temporary_ = false;
    std::map<std::string, Bytes> cache_;
};

// Fails the test unless the tools and the named fixture are there.
#define REQUIRE_FIXTURE(name)                                                                  \
    do {                                                                                       \
        auto& files_ = ToolFiles::get();                                                       \
        ASSERT_TRUE(files_.missing.empty()) << "tools missing for the fixtures: " << files_.missing; \
        ASSERT_FALSE(files_.failures.contains(name)) << "could not make " << (name) << ": " << files_.failures[name]; \
    } while (0)

double rms(std::span<const float> x) {
    double sum = 0;
    for (float v : x) sum += double{v} * v;
    return x.empty() ? 0 : std::sqrt(sum / static_cast<double>(x.size()));
}

// The smallest RMS error between a window of the source and the decoded
// channel over the codec delays that may lie between them, relative to the
// source's RMS.
double aligned_error(std::span<const float> source, std::span<const float> decoded) {
    constexpr std::ptrdiff_t window = 2048, start = 8000, max_lag = 2600;
    const auto ref = source.subspan(start, window);
    double best = 1e9;
    for (std::ptrdiff_t lag = -max_lag; lag <= max_lag; ++lag) {
        const std::ptrdiff_t from = start + lag;
        if (from < 0 || from + window > static_cast<std::ptrdiff_t>(decoded.size())) continue;
        double err = 0;
        for (std::ptrdiff_t i = 0; i < window && err < best * best * window; ++i) {
            const double d = double{decoded[static_cast<std::size_t>(from + i)]} - ref[static_cast<std::size_t>(i)];
            err += d * d;
        }
        best = std::min(best, std::sqrt(err / window));
    }
    return best / rms(ref);
}

class DecodeFixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(DecodeFixture, decodes_close_to_the_source) {
    const Fixture& f = GetParam();
    REQUIRE_FIXTURE(f.name);
    auto& files = ToolFiles::get();
    const auto source = decode_audio(files.source, "wav");
    ASSERT_TRUE(source) << source.error().message();
    ASSERT_EQ(source->audio.frames(), source_frames);

    const std::string ext = f.name.substr(f.name.find('.'));
    const auto decoded = decode_audio(files.bytes(f.name), ext);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->info.format, f.format);
    EXPECT_EQ(decoded->info.sample_format, f.sample_format);
    EXPECT_EQ(decoded->info.sample_rate, f.rate);
    EXPECT_EQ(decoded->audio.sample_rate, f.rate);
    EXPECT_EQ(decoded->info.channels, 2);
    ASSERT_EQ(decoded->audio.channels.size(), 2u);
    EXPECT_EQ(decoded->info.frames, decoded->audio.frames());
    const auto frames = static_cast<std::int64_t>(decoded->audio.frames());
    EXPECT_LE(std::llabs(frames - static_cast<std::int64_t>(source_frames)), static_cast<std::int64_t>(f.length_slack))
        << "decoded " << frames << " frames";
    for (std::size_t c = 0; c < 2; ++c) {
        const auto& got = decoded->audio.channels[c];
        if (f.length_slack == 0 && f.tolerance < 1e-3) {
            // Lossless: sample for sample.
            double worst = 0;
            for (std::size_t i = 0; i < got.size(); ++i)
                worst = std::max(worst, double{std::abs(got[i] - source->audio.channels[c][i])});
            EXPECT_LE(worst, f.tolerance) << "channel " << c;
        } else {
            EXPECT_LE(aligned_error(source->audio.channels[c], got), f.tolerance) << "channel " << c;
        }
    }

    // A probe describes the same stream without keeping samples.
    const auto probed = probe_audio(files.bytes(f.name), ext);
    ASSERT_TRUE(probed) << probed.error().message();
    EXPECT_EQ(probed->format, f.format);
    EXPECT_EQ(probed->channels, 2);
    EXPECT_EQ(probed->sample_rate, f.rate);
    // The media search judges files by the probe: its length is the decode's.
    EXPECT_EQ(probed->frames, decoded->info.frames);
}

INSTANTIATE_TEST_SUITE_P(Tools, DecodeFixture, ::testing::ValuesIn(fixtures()), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
});

// ---- the entry's choices ----

std::size_t find_tag(const Bytes& b, std::string_view tag, std::size_t from = 0) {
    const auto it = std::search(b.begin() + static_cast<std::ptrdiff_t>(std::min(from, b.size())), b.end(), tag.begin(), tag.end());
    return it == b.end() ? std::string::npos : static_cast<std::size_t>(it - b.begin());
}


TEST(DecodeEntry, content_decides_before_the_extension) {
    REQUIRE_FIXTURE("mp3.mp3");
    const auto decoded = decode_audio(ToolFiles::get().bytes("mp3.mp3"), "wav");
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->info.format, FileFormat::Mp3);
}

TEST(DecodeEntry, deferred_wav_keeps_the_bext_description) {
    REQUIRE_FIXTURE("msadpcm.wav");
    Bytes wav = ToolFiles::get().bytes("msadpcm.wav");
    // A bext chunk after the RIFF header, with the RIFF size grown to match.
    std::vector<std::uint8_t> payload(602, 0);
    std::memcpy(payload.data(), "take one", 8);
    std::memcpy(payload.data() + 256, "wavelark", 8);
    payload[338] = 0x40;  // time reference 64
    Bytes chunk;
    write_riff_chunk(chunk, "bext", payload);
    wav.insert(wav.begin() + 12, chunk.begin(), chunk.end());
    const std::uint32_t riff = static_cast<std::uint32_t>(wav.size() - 8);
    for (int i = 0; i < 4; ++i) wav[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riff >> (8 * i));

    const auto decoded = decode_audio(wav, "wav");
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->info.format, FileFormat::Wav);
    ASSERT_TRUE(decoded->info.broadcast.has_value());
    EXPECT_EQ(decoded->info.broadcast->description, "take one");
    EXPECT_EQ(decoded->info.broadcast->time_reference, 64u);
    const auto probed = probe_audio(wav, "wav");
    ASSERT_TRUE(probed) << probed.error().message();
    ASSERT_TRUE(probed->broadcast.has_value());
    EXPECT_EQ(probed->broadcast->originator, "wavelark");
}

// An AIFF-C file's compression type, rewritten in place.
Bytes with_compression(Bytes b, std::string_view type) {
    const std::size_t comm = find_tag(b, "COMM");
    if (comm == std::string::npos || b.size() < comm + 8 + 22) return {};
    std::memcpy(b.data() + comm + 8 + 18, type.data(), 4);
    return b;
}

TEST(DecodeEntry, aiff_c_compressions_the_library_decodes) {
    const std::pair<std::string, std::string> cases[] = {
        {"u8.aifc", "raw "}, {"s24.aifc", "in24"}, {"s32.aifc", "in32"}, {"alaw.aifc", "alaw"},
        {"alaw.aifc", "ALAW"}, {"ulaw.aifc", "ulaw"}, {"ulaw.aifc", "ULAW"}, {"ima4.aifc", "ima4"},
    };
    for (const auto& [fixture, type] : cases) {
        SCOPED_TRACE(type);
        REQUIRE_FIXTURE(fixture);
        const Bytes b = with_compression(ToolFiles::get().bytes(fixture), type);
        ASSERT_FALSE(b.empty()) << "no AIFF-C COMM chunk in " << fixture;
        const auto decoded = decode_audio(b, "aifc");
        ASSERT_TRUE(decoded) << decoded.error().message();
        EXPECT_EQ(decoded->info.format, FileFormat::Aiff);
        EXPECT_EQ(decoded->audio.channels.size(), 2u);
        EXPECT_LE(std::llabs(static_cast<std::int64_t>(decoded->audio.frames()) - static_cast<std::int64_t>(source_frames)), 64);
        const auto source = decode_audio(ToolFiles::get().source, "wav");
        ASSERT_TRUE(source);
        EXPECT_LE(aligned_error(source->audio.channels[0], decoded->audio.channels[0]), 0.08);
        const auto probed = probe_audio(b, "aifc");
        ASSERT_TRUE(probed) << probed.error().message();
        EXPECT_EQ(probed->frames, decoded->info.frames);
    }
}

TEST(DecodeEntry, the_probe_refuses_what_the_decode_refuses) {
    REQUIRE_FIXTURE("gsm.wav");
    const Bytes& gsm = ToolFiles::get().bytes("gsm.wav");
    const std::string message = "unsupported audio: the WAV file holds GSM Microsoft variant (gsm_ms) audio, which is not decoded";
    const auto decoded = decode_audio(gsm, "wav");
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message(), message);
    const auto probed = probe_audio(gsm, "wav");
    ASSERT_FALSE(probed) << "probed " << probed->frames << " frames";
    EXPECT_EQ(probed.error().message(), message);
}

// ---- failures ----

struct Patch {
    std::string fixture;
    std::function<bool(Bytes&)> apply;  // false when the structure to patch is not found
    AudioErrorKind kind;
    std::string message;
};

void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

std::vector<Patch> patches() {
    return {
        {"aac.m4a",
         [](Bytes& b) {
             // The title's data atom inside ilst claims more than the file.
             const std::size_t ilst = find_tag(b, "ilst");
             const std::size_t data = find_tag(b, "data", ilst);
             if (ilst == std::string::npos || data == std::string::npos) return false;
             put_be32(b, data - 4, 0x7FFFFFF0);
             return true;
         },
         AudioErrorKind::Malformed, "malformed audio: MP4 `data` atom is larger than the file"},
        {"aac.m4a",
         [](Bytes& b) {
             const std::size_t stsz = find_tag(b, "stsz");
             if (stsz == std::string::npos) return false;
             put_be32(b, stsz + 8, 0xC0000000);  // a uniform sample of 3 GB
             return true;
         },
         AudioErrorKind::Malformed, "malformed audio: MP4 sample is larger than the file"},
        {"alac.m4a",
         [](Bytes& b) {
             // The ALAC configuration's frame length: the inner "alac" atom, after its version.
             const std::size_t entry = find_tag(b, "alac", find_tag(b, "stsd"));
             const std::size_t config = find_tag(b, "alac", entry + 4);
             if (entry == std::string::npos || config == std::string::npos) return false;
             put_be32(b, config + 8, 2000000);
             return true;
         },
         AudioErrorKind::Malformed, "malformed audio: the file declares packets far longer than any codec uses"},
        {"flac.flac",
         [](Bytes& b) {
             // STREAMINFO's 36-bit total: 2^35 frames of 2 channels.
             if (b.size() < 42 || find_tag(b, "fLaC") != 0) return false;
             b[8 + 13] = static_cast<std::uint8_t>((b[8 + 13] & 0xF0) | 0x08);
             std::fill(b.begin() + 8 + 14, b.begin() + 8 + 18, 0);
             return true;
         },
         AudioErrorKind::TooLarge, "audio too large: 68719476736 samples exceeds the decode limit"},
        {"mp3.mp3",
         [](Bytes& b) {
             // An ID3 tag whose size runs past the end of the file.
             const std::uint8_t tag[] = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
             b.insert(b.begin(), std::begin(tag), std::end(tag));
             return true;
         },
         AudioErrorKind::Malformed, "malformed audio: the ID3 tag runs past the end of the file (End of file)"},
        {"video.mkv", [](Bytes&) { return true; }, AudioErrorKind::Unsupported,
         "unsupported audio: no decodable audio track"},
    };
}

TEST(DecodeFailures, malformed_files_fail_with_the_systems_text) {
    for (const Patch& p : patches()) {
        SCOPED_TRACE(p.message);
        REQUIRE_FIXTURE(p.fixture);
        Bytes b = ToolFiles::get().bytes(p.fixture);
        ASSERT_TRUE(p.apply(b)) << "structure not found in " << p.fixture;
        const std::string ext = p.fixture.substr(p.fixture.find('.'));
        const auto decoded = decode_audio(b, ext);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().kind, p.kind);
        EXPECT_EQ(decoded.error().message(), p.message);
    }
}

TEST(DecodeFailures, declared_length_over_the_limit_still_probes) {
    REQUIRE_FIXTURE("flac.flac");
    Bytes b = ToolFiles::get().bytes("flac.flac");
    b[8 + 13] = static_cast<std::uint8_t>((b[8 + 13] & 0xF0) | 0x08);
    std::fill(b.begin() + 8 + 14, b.begin() + 8 + 18, 0);
    const auto probed = probe_audio(b, "flac");
    ASSERT_TRUE(probed) << probed.error().message();
    EXPECT_EQ(probed->frames, std::uint64_t{1} << 35);
}

// What the file is, in this system's words: never the decoding library's
// name for its reader ("png_pipe") or its text alone.
TEST(DecodeFailures, files_that_are_no_audio_say_what_they_are) {
    REQUIRE_FIXTURE("picture.png");
    REQUIRE_FIXTURE("movie.avi");
    REQUIRE_FIXTURE("aac.m4a");
    Bytes cut_mp4 = ToolFiles::get().bytes("aac.m4a");
    cut_mp4.resize(std::min<std::size_t>(cut_mp4.size(), 3000));  // the sample table is at the end
    const struct {
        Bytes bytes;
        std::optional<std::string> extension;
        std::string message;
    } cases[] = {
        {Bytes(4096, 0x5A), std::nullopt, "unsupported audio: the file is in no audio format this system reads"},
        {Bytes{}, "mp3", "malformed audio: the file is empty"},
        {Bytes{}, "wav", "malformed audio: the file is empty"},
        {ToolFiles::get().bytes("picture.png"), "wav", "unsupported audio: the file is a PNG picture, not audio"},
        {ToolFiles::get().bytes("movie.avi"), "avi",
         "unsupported audio: the file is AVI (Audio Video Interleaved), which is not an audio format this system reads"},
        {cut_mp4, "m4a", "malformed audio: the MP4 file is damaged or cut short (Invalid data found when processing input)"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.message);
        const auto decoded = decode_audio(k.bytes, k.extension);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().message(), k.message);
        const auto probed = probe_audio(k.bytes, k.extension);
        ASSERT_FALSE(probed);
        EXPECT_EQ(probed.error().message(), k.message);
    }
}

// A file cut anywhere probes to the length its decode gives: a packet the
// file ends inside counts for nothing in both.
TEST(DecodeFailures, cut_files_probe_as_they_decode) {
    for (const std::string name : {"lame.mp3", "lame_vbr.mp3", "aac.m4a", "adts.aac", "opus.ogg", "opus.webm", "mp2.mp2",
                                   "gl_aac_fragmented.m4a", "gl_ima_sox.wav"}) {
        REQUIRE_FIXTURE(name);
        const Bytes& whole = ToolFiles::get().bytes(name);
        for (const std::size_t cut : {whole.size() / 3, whole.size() / 2 + 7, whole.size() - 101}) {
            SCOPED_TRACE(name + " cut at " + std::to_string(cut));
            const Bytes b(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            const std::string ext = name.substr(name.find('.'));
            const auto decoded = decode_audio(b, ext);
            const auto probed = probe_audio(b, ext);
            ASSERT_EQ(decoded.has_value(), probed.has_value());
            if (decoded) EXPECT_EQ(probed->frames, decoded->info.frames);
            else EXPECT_EQ(probed.error().message(), decoded.error().message());
        }
    }
}

TEST(DecodeSamples, non_finite_samples_arrive_as_zero) {
    REQUIRE_FIXTURE("float.caf");
    Bytes b = ToolFiles::get().bytes("float.caf");
    const std::size_t data = find_tag(b, "data");
    ASSERT_NE(data, std::string::npos);
    const std::size_t first = data + 12 + 4;  // chunk header, edit count
    const std::uint8_t nan[] = {0x7F, 0xC0, 0, 0}, inf[] = {0x7F, 0x80, 0, 0}, ninf[] = {0xFF, 0x80, 0, 0};
    std::memcpy(b.data() + first, nan, 4);
    std::memcpy(b.data() + first + 4, inf, 4);
    std::memcpy(b.data() + first + 8, ninf, 4);
    const auto decoded = decode_audio(b, "caf");
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->info.sample_format, SampleFormat::Float32);
    EXPECT_EQ(decoded->audio.channels[0][0], 0.0f);
    EXPECT_EQ(decoded->audio.channels[1][0], 0.0f);
    EXPECT_EQ(decoded->audio.channels[0][1], 0.0f);
    EXPECT_EQ(decoded->audio.frames(), source_frames);
}

TEST(DecodeSamples, truncated_file_keeps_what_was_decoded) {
    REQUIRE_FIXTURE("flac.flac");
    Bytes b = ToolFiles::get().bytes("flac.flac");
    b.resize(b.size() / 2);
    const auto decoded = decode_audio(b, "flac");
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_GT(decoded->audio.frames(), 0u);
    EXPECT_LT(decoded->audio.frames(), source_frames);
}

// ADTS frames of the fixture, each with its header.
std::vector<Bytes> adts_frames(const Bytes& b) {
    std::vector<Bytes> frames;
    std::size_t at = 0;
    while (at + 7 <= b.size() && b[at] == 0xFF && (b[at + 1] & 0xF0) == 0xF0) {
        const std::size_t len = ((b[at + 3] & 0x03u) << 11) | (std::size_t{b[at + 4]} << 3) | (b[at + 5] >> 5);
        if (len < 7 || at + len > b.size()) break;
        frames.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + len));
        at += len;
    }
    return frames;
}

Bytes with_corrupt_lead(const std::vector<Bytes>& frames, int corrupt) {
    Bytes corrupt_frame = frames.at(1);
    std::fill(corrupt_frame.begin() + 7, corrupt_frame.end(), 0xFF);  // ends before any channel element
    Bytes out;
    for (int i = 0; i < corrupt; ++i) out.insert(out.end(), corrupt_frame.begin(), corrupt_frame.end());
    for (const Bytes& f : frames) out.insert(out.end(), f.begin(), f.end());
    return out;
}

TEST(DecodeFailures, corrupt_packets_before_the_first_frame_are_counted) {
    REQUIRE_FIXTURE("adts.aac");
    const auto frames = adts_frames(ToolFiles::get().bytes("adts.aac"));
    ASSERT_GT(frames.size(), 10u);
    const auto tolerated = decode_audio(with_corrupt_lead(frames, 1000), "aac");
    ASSERT_TRUE(tolerated) << tolerated.error().message();
    EXPECT_GT(tolerated->audio.frames(), source_frames - 2048);
    const auto refused = decode_audio(with_corrupt_lead(frames, 1001), "aac");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with("malformed audio: no decodable packets: "))
        << refused.error().message();
}

// ---- where the audio begins and ends ----

// The lag of `got` against `source` (positive: `got` starts later) over a
// window of the source starting at `at`, by cross-correlation.
std::int64_t best_lag(std::span<const float> source, std::span<const float> got, std::size_t at) {
    constexpr std::int64_t window = 8192, max_lag = 3000;
    double best = -1e300;
    std::int64_t lag_found = 0;
    for (std::int64_t lag = -max_lag; lag <= max_lag; ++lag) {
        double sum = 0;
        for (std::int64_t i = 0; i < window; ++i) {
            const std::int64_t j = static_cast<std::int64_t>(at) + i + lag;
            if (j >= 0 && j < static_cast<std::int64_t>(got.size())) sum += double{source[at + static_cast<std::size_t>(i)]} * got[static_cast<std::size_t>(j)];
        }
        if (sum > best) best = sum, lag_found = lag;
    }
    return lag_found;
}

std::size_t find_box(const Bytes& b, std::string_view type, std::size_t from = 0) {
    const std::size_t at = find_tag(b, type, from);
    return at == std::string::npos || at < 4 ? std::string::npos : at - 4;
}

// An iTunes gapless item ("----" with mean, name and data) added to the
// movie's ilst; the moov must end the file, as ffmpeg writes it.
Bytes with_itunsmpb(Bytes b, std::uint64_t priming, std::uint64_t total) {
    const auto box = [](std::string_view type, const Bytes& body) {
        Bytes out;
        testing_util::be(out, body.size() + 8, 4);
        testing_util::tag(out, type);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    const auto text = [](std::string_view t, std::size_t zeros) {
        Bytes out(zeros, 0);
        out.insert(out.end(), t.begin(), t.end());
        return out;
    };
    char smpb[160];
    std::snprintf(smpb, sizeof smpb, " 00000000 %08llX 00000000 %016llX 00000000 00000000 00000000 00000000",
                  static_cast<unsigned long long>(priming), static_cast<unsigned long long>(total));
    Bytes data = text(smpb, 8);
    data[3] = 1;  // UTF-8 text
    Bytes fields = box("mean", text("com.apple.iTunes", 4));
    for (const Bytes& part : {box("name", text("iTunSMPB", 4)), box("data", data)}) fields.insert(fields.end(), part.begin(), part.end());
    const Bytes item = box("----", fields);
    const std::size_t moov = find_box(b, "moov"), udta = find_box(b, "udta", moov), meta = find_box(b, "meta", udta),
                      ilst = find_box(b, "ilst", meta);
    if (ilst == std::string::npos || testing_util::rd_be32(b, moov) + moov != b.size()) return {};
    const std::size_t end = ilst + testing_util::rd_be32(b, ilst);
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(end), item.begin(), item.end());
    for (const std::size_t at : {moov, udta, meta, ilst}) put_be32(b, at, testing_util::rd_be32(b, at) + static_cast<std::uint32_t>(item.size()));
    return b;
}

// The last sample table entry made a whole packet long, as encoders write
// it that count the padding into the media: only the edit list then says
// where the audio ends.
Bytes with_whole_last_packet(Bytes b) {
    const std::size_t stts = find_box(b, "stts");
    if (stts == std::string::npos) return {};
    const std::uint32_t count = testing_util::rd_be32(b, stts + 12);
    const std::size_t last = stts + 16 + 8 * (std::size_t{count} - 1);
    if (count == 0 || testing_util::rd_be32(b, last) != 1) return {};
    put_be32(b, last + 4, 1024);
    return b;
}

// The frame count in a WAV file's fact chunk.
std::uint64_t fact_count(const Bytes& b) {
    const std::size_t fact = find_tag(b, "fact", 12);
    return fact == std::string::npos ? 0 : testing_util::rd_le32(b, fact + 8);
}

struct GaplessCase {
    std::string label;
    std::string file;
    std::string source;             // the file the encoder was given
    std::function<Bytes(Bytes)> patch = {};
    std::int64_t offset = 0;        // where the source's first frame lies in the decode
    std::int64_t extra = 0;         // frames the decode holds beyond the source's length
    bool fact_decides = false;      // the length is the fact chunk's count
};

const std::vector<GaplessCase>& gapless_cases() {
    static const std::vector<GaplessCase> rows = {
        // A millisecond edit list: the sample table's shorter last packet ends the audio.
        {"aac_m4a", "gl_aac.m4a", "noise44.wav"},
        {"aac_mov", "gl_aac.mov", "noise44.wav"},
        {"aac_m4a_exact_edit", "gl_aac_timescale.m4a", "noise44.wav"},
        {"aac_m4a_edit_over_whole_packets", "gl_aac_timescale.m4a", "noise44.wav", with_whole_last_packet},
        {"aac_m4a_itunsmpb", "gl_aac_noedit.m4a", "noise44.wav", [](Bytes b) { return with_itunsmpb(std::move(b), 1024, 145531); }},
        // Nothing names the encoder delay: the decode keeps it, and ends where the samples do.
        {"aac_m4a_without_gapless_data", "gl_aac_noedit.m4a", "noise44.wav", {}, 1024, 1024},
        {"aac_m4a_fragmented", "gl_aac_fragmented.m4a", "noise44.wav", {}, 1024, 1024},
        {"mp3_ffmpeg", "gl_ffmpeg.mp3", "noise44.wav"},
        {"mp3_lame_cbr", "gl_lame.mp3", "noise44.wav"},
        {"mp3_lame_vbr", "gl_lame_vbr.mp3", "noise44.wav"},
        {"mp3_in_mp4", "gl_mp3.mp4", "noise44.wav"},
        {"opus_ogg", "gl_opus.ogg", "noise48.wav"},
        {"opus_webm", "gl_opus.webm", "noise48.wav"},
        {"opus_mp4", "gl_opus.mp4", "noise48.wav"},
        {"ima_adpcm_sox", "gl_ima_sox.wav", "noise44.wav"},
        {"ms_adpcm_sox", "gl_ms_sox.wav", "noise44.wav"},
        // ffmpeg's fact chunk counts the padding of its last block.
        {"ima_adpcm_ffmpeg", "gl_ima_ffmpeg.wav", "noise44.wav", {}, 0, 0, true},
        {"ms_adpcm_ffmpeg", "gl_ms_ffmpeg.wav", "noise44.wav", {}, 0, 0, true},
    };
    return rows;
}

void PrintTo(const GaplessCase& k, std::ostream* os) { *os << k.label; }

class Gapless : public ::testing::TestWithParam<GaplessCase> {};

TEST_P(Gapless, decodes_the_encoded_frames_in_place_and_the_probe_agrees) {
    const GaplessCase& k = GetParam();
    REQUIRE_FIXTURE(k.file);
    REQUIRE_FIXTURE(k.source);
    auto& files = ToolFiles::get();
    const auto source = decode_audio(files.bytes(k.source), "wav");
    ASSERT_TRUE(source) << source.error().message();
    Bytes bytes = files.bytes(k.file);
    if (k.patch) bytes = k.patch(std::move(bytes));
    ASSERT_FALSE(bytes.empty()) << "structure to patch not found in " << k.file;
    const std::string ext = k.file.substr(k.file.find('.'));

    const auto decoded = decode_audio(bytes, ext);
    ASSERT_TRUE(decoded) << decoded.error().message();
    const std::uint64_t length = source->info.frames;
    std::uint64_t want = length + static_cast<std::uint64_t>(k.extra);
    if (k.fact_decides) {
        want = fact_count(bytes);
        EXPECT_GE(want, length);
    }
    EXPECT_EQ(decoded->info.frames, want);
    EXPECT_EQ(decoded->audio.frames(), want);
    EXPECT_EQ(decoded->info.header_frames, 0u);
    // The first frames and the last ones lie where the source's do.
    const auto& src = source->audio.channels[0];
    const auto& got = decoded->audio.channels[0];
    EXPECT_EQ(best_lag(src, got, 4000), k.offset) << "at the start";
    EXPECT_EQ(best_lag(src, got, src.size() - 8192 - 4000), k.offset) << "at the end";

    const auto probed = probe_audio(bytes, ext);
    ASSERT_TRUE(probed) << probed.error().message();
    EXPECT_EQ(probed->frames, decoded->info.frames);
}

INSTANTIATE_TEST_SUITE_P(Tools, Gapless, ::testing::ValuesIn(gapless_cases()),
                         [](const auto& info) { return info.param.label; });

// A fact chunk is taken only where the blocks hold its count; the last
// block may be short. `data` is the data bytes kept (the header follows
// them unless `cut`, a file that ends early), `fact` the count written, and
// the decode gives `want` of what the blocks decode to.
TEST(DecodeEntry, adpcm_wav_ends_at_the_fact_count_the_blocks_hold) {
    for (const std::string name : {"gl_ima_sox.wav", "gl_ms_sox.wav"}) {
        REQUIRE_FIXTURE(name);
        const Bytes& whole = ToolFiles::get().bytes(name);
        const std::size_t fact = find_tag(whole, "fact", 12), data = find_tag(whole, "data", 12);
        ASSERT_NE(fact, std::string::npos);
        ASSERT_NE(data, std::string::npos);
        const std::uint32_t align = testing_util::rd_le16(whole, find_tag(whole, "fmt ", 12) + 8 + 12);
        const std::uint32_t size = testing_util::rd_le32(whole, data + 4);
        const auto patched = [&](std::uint32_t kept, std::uint32_t count, bool cut) {
            Bytes b(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(data + 8 + kept));
            for (int i = 0; i < 4; ++i) b[fact + 8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(count >> (8 * i));
            if (!cut) {
                for (int i = 0; i < 4; ++i) {
                    b[data + 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(kept >> (8 * i));
                    b[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((b.size() - 8) >> (8 * i));
                }
            }
            return b;
        };
        const auto frames = [](const Bytes& b) {
            const auto decoded = decode_audio(b, "wav");
            EXPECT_TRUE(decoded) << decoded.error().message();
            return decoded ? decoded->info : AudioInfo{};
        };
        // What the blocks decode to with no count to stop at.
        const std::uint32_t short_last = size - align - align / 2 - 6;  // a last block of half its length and 6 bytes
        const std::uint64_t all = frames(patched(size, 0, false)).frames;
        const std::uint64_t short_all = frames(patched(short_last, 0, false)).frames;
        const std::uint64_t source = fact_count(whole);
        ASSERT_LT(source, all);
        const struct {
            std::string what;
            std::uint32_t kept, count;
            bool cut;
            std::uint64_t want, header;
        } cases[] = {
            {"the encoder's count", size, static_cast<std::uint32_t>(source), false, source, 0},
            {"a count of 0 (not known)", size, 0, false, all, 0},
            {"a count beyond the blocks", size, static_cast<std::uint32_t>(all + 1), false, all, 0},
            {"a count inside a short last block", short_last, static_cast<std::uint32_t>(short_all - 5), false, short_all - 5, 0},
            {"a count one beyond a short last block", short_last, static_cast<std::uint32_t>(short_all + 1), false, short_all, 0},
            {"a file cut short", short_last, static_cast<std::uint32_t>(source), true, short_all, source},
        };
        for (const auto& k : cases) {
            SCOPED_TRACE(name + ": " + k.what);
            const Bytes b = patched(k.kept, k.count, k.cut);
            const AudioInfo info = frames(b);
            EXPECT_EQ(info.frames, k.want);
            EXPECT_EQ(info.header_frames, k.header);
            const auto probed = probe_audio(b, "wav");
            ASSERT_TRUE(probed) << probed.error().message();
            EXPECT_EQ(probed->frames, info.frames);
            EXPECT_EQ(probed->header_frames, info.header_frames);
        }
    }
}

// ---- FLAC streams that change as they go, and damaged ones ----

// Where a FLAC file's frames begin: after "fLaC" and its metadata blocks.
std::size_t flac_frames_at(const Bytes& b) {
    std::size_t at = 4;
    while (at + 4 <= b.size()) {
        const bool last = (b[at] & 0x80) != 0;
        at += 4 + ((std::size_t{b[at + 1]} << 16) | (std::size_t{b[at + 2]} << 8) | b[at + 3]);
        if (last) break;
    }
    return std::min(at, b.size());
}

// The first file whole, then the frames of the others. Their frame numbers
// start again at each part; nothing here reads them.
Bytes flac_joined(const std::vector<std::string>& names) {
    Bytes out;
    for (const std::string& name : names) {
        const Bytes& part = ToolFiles::get().bytes(name);
        out.insert(out.end(), part.begin() + static_cast<std::ptrdiff_t>(out.empty() ? 0 : flac_frames_at(part)), part.end());
    }
    return out;
}

// STREAMINFO's fields after "fLaC" and the block's header: the largest block
// size, then the rate (20 bits), channels - 1 (3), bits - 1 (5) and the
// total (36) in one 64-bit field.
struct StreamInfoEdit {
    std::optional<std::uint16_t> max_block;
    std::optional<unsigned> channels, bits;
    std::optional<std::uint64_t> total;
};

Bytes with_stream_info(Bytes b, const StreamInfoEdit& edit) {
    constexpr std::size_t at = 8;
    if (edit.max_block) {
        b[at + 2] = static_cast<std::uint8_t>(*edit.max_block >> 8);
        b[at + 3] = static_cast<std::uint8_t>(*edit.max_block);
    }
    std::uint64_t packed = 0;
    for (int i = 0; i < 8; ++i) packed = (packed << 8) | b[at + 10 + static_cast<std::size_t>(i)];
    if (edit.channels) packed = (packed & ~(std::uint64_t{7} << 41)) | (std::uint64_t{*edit.channels - 1} << 41);
    if (edit.bits) packed = (packed & ~(std::uint64_t{31} << 36)) | (std::uint64_t{*edit.bits - 1} << 36);
    if (edit.total) packed = (packed & ~((std::uint64_t{1} << 36) - 1)) | *edit.total;
    for (int i = 0; i < 8; ++i) b[at + 10 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(packed >> (56 - 8 * i));
    return b;
}

// Probe and decode say the same of a file: the same error, or the same
// description with the decode's length.
void expect_probe_agrees(const Bytes& b, std::string_view ext) {
    const auto decoded = decode_audio(b, ext);
    const auto probed = probe_audio(b, ext);
    ASSERT_EQ(decoded.has_value(), probed.has_value())
        << (decoded ? probed.error().message() : decoded.error().message());
    if (!decoded) {
        EXPECT_EQ(probed.error(), decoded.error());
        return;
    }
    const AudioInfo& d = decoded->info;
    EXPECT_EQ(probed->frames, d.frames);
    EXPECT_EQ(probed->header_frames, d.header_frames);
    EXPECT_EQ(probed->sample_rate, d.sample_rate);
    EXPECT_EQ(probed->channels, d.channels);
    EXPECT_EQ(probed->sample_format, d.sample_format);
    EXPECT_EQ(probed->format, d.format);
    EXPECT_EQ(probed->lead_frames, d.lead_frames);
}

TEST(FlacStreams, a_change_part_way_is_refused_where_it_happens) {
    const struct {
        std::vector<std::string> parts;
        std::string message;
    } cases[] = {
        {{"chg32.flac", "chg24.flac", "chg16.flac", "chg48.flac"},
         "unsupported audio: the sample rate changes mid-stream at 5.12 s"},
        {{"chg32.flac", "chg32_mono.flac"}, "unsupported audio: the channel count changes mid-stream at 5.12 s"},
        {{"chg32_mono.flac", "chg32.flac"}, "unsupported audio: the channel count changes mid-stream at 1 s"},
        {{"chg32.flac", "chg32_s24.flac"}, "unsupported audio: the sample size changes mid-stream at 5.12 s"},
        {{"s32.flac"}, "unsupported audio: 32-bit FLAC is not read"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.message);
        for (const std::string& part : k.parts) REQUIRE_FIXTURE(part);
        const Bytes b = flac_joined(k.parts);
        const auto decoded = decode_audio(b, "flac");
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().message(), k.message);
        expect_probe_agrees(b, "flac");
    }
    // MPEG audio likewise, where the first file's last frame ends (its
    // encoder's delay and padding make it a little over 5.12 s).
    const std::pair<std::string, std::string> mp3[] = {{"chg48.mp3", "sample rate"}, {"chg32_mono.mp3", "channel count"}};
    for (const auto& [second, what] : mp3) {
        SCOPED_TRACE(second);
        REQUIRE_FIXTURE("chg32.mp3");
        REQUIRE_FIXTURE(second);
        Bytes b = ToolFiles::get().bytes("chg32.mp3");
        const Bytes& tail = ToolFiles::get().bytes(second);
        b.insert(b.end(), tail.begin(), tail.end());
        const auto decoded = decode_audio(b, "mp3");
        ASSERT_FALSE(decoded);
        const std::string prefix = "unsupported audio: the " + what + " changes mid-stream at 5.1";
        EXPECT_TRUE(decoded.error().message().starts_with(prefix)) << decoded.error().message();
        expect_probe_agrees(b, "mp3");
    }
}

// The faults of the FLAC test bench's faulty files, made from the lossless
// fixture (six frames of 4096 and one of 3520): what its frames hold is
// decoded sample for sample, the header's length is kept where the frames
// fall short of it, and the probe says what the decode says.
TEST(FlacStreams, faulty_headers_and_cut_files_decode_what_the_frames_hold) {
    REQUIRE_FIXTURE("flac.flac");
    auto& files = ToolFiles::get();
    const Bytes& good = files.bytes("flac.flac");
    const auto source = decode_audio(files.source, "wav");
    ASSERT_TRUE(source) << source.error().message();
    const std::uint64_t all = source->info.frames;
    ASSERT_EQ(all, 24000u);
    Bytes tagged = good;
    testing_util::tag(tagged, "TAG");
    tagged.resize(tagged.size() + 125, 'x');
    const struct {
        std::string what;
        Bytes bytes;
        std::uint64_t frames, header;
    } cases[] = {
        {"twice its frames in STREAMINFO", with_stream_info(good, {.total = 2 * all}), all, 2 * all},
        {"half its frames in STREAMINFO", with_stream_info(good, {.total = all / 2}), all, 0},
        {"no total in STREAMINFO", with_stream_info(good, {.total = 0}), all, 0},
        {"one channel in STREAMINFO", with_stream_info(good, {.channels = 1}), all, 0},
        {"24-bit samples in STREAMINFO", with_stream_info(good, {.bits = 24}), all, 0},
        {"a largest block of 1024 in STREAMINFO", with_stream_info(good, {.max_block = 1024}), all, 0},
        {"a largest block of 8 in STREAMINFO", with_stream_info(good, {.max_block = 8}), all, 0},
        {"no header: the frames alone", Bytes(good.begin() + static_cast<std::ptrdiff_t>(flac_frames_at(good)), good.end()),
         all, 0},
        {"an ID3v1 tag after the last frame", tagged, all, 0},
        {"cut inside its last frame", Bytes(good.begin(), good.end() - 100), 5 * 4096, all},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const auto decoded = decode_audio(k.bytes, "flac");
        ASSERT_TRUE(decoded) << decoded.error().message();
        const AudioInfo& info = decoded->info;
        EXPECT_EQ(info.format, FileFormat::Flac);
        EXPECT_EQ(info.sample_rate, 48000u);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.sample_format, SampleFormat::Int16);
        EXPECT_EQ(info.frames, k.frames);
        EXPECT_EQ(info.header_frames, k.header);
        ASSERT_EQ(decoded->audio.channels.size(), 2u);
        for (std::size_t c = 0; c < 2; ++c) {
            const auto& want = source->audio.channels[c];
            EXPECT_TRUE(std::equal(decoded->audio.channels[c].begin(), decoded->audio.channels[c].end(), want.begin()))
                << "channel " << c;
        }
        expect_probe_agrees(k.bytes, "flac");
    }
}

// A file cut anywhere in its frames: the whole frames before the cut are
// decoded, the cut one is not, and the length STREAMINFO or the cut frame's
// own header gives is kept for the notice. The cut frame's bytes must not
// pass for a frame that ends early (a checksum that happens to fit).
TEST(FlacStreams, a_file_cut_anywhere_is_never_taken_for_whole) {
    REQUIRE_FIXTURE("noise48.flac");
    const Bytes& whole = ToolFiles::get().bytes("noise48.flac");
    const auto full = decode_audio(whole, "flac");
    ASSERT_TRUE(full) << full.error().message();
    constexpr std::uint64_t all = 59257, block = 4096;
    ASSERT_EQ(full->info.frames, all);
    // From past the first frame's header to a byte short of the end, and
    // inside the second frame's header (its sync, codes and frame number 1).
    const std::size_t first = flac_frames_at(whole);
    std::vector<std::size_t> cuts;
    for (std::size_t k = 0; k < 200; ++k) cuts.push_back(first + 16 + (whole.size() - first - 17) * k / 199);
    const std::array<std::uint8_t, 5> second = {0xFF, 0xF8, whole[first + 2], whole[first + 3], 0x01};
    const auto at = std::search(whole.begin() + static_cast<std::ptrdiff_t>(first) + 1, whole.end(), second.begin(), second.end());
    ASSERT_NE(at, whole.end());
    for (std::size_t j = 1; j <= 6; ++j) cuts.push_back(static_cast<std::size_t>(at - whole.begin()) + j);
    for (const bool total : {true, false}) {
        const Bytes file = total ? whole : with_stream_info(whole, {.total = 0});
        for (const std::size_t cut : cuts) {
            SCOPED_TRACE(testing::Message() << (total ? "total" : "no total") << ", cut to " << cut << " bytes");
            const Bytes b(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
            const auto decoded = decode_audio(b, "flac");
            ASSERT_TRUE(decoded) << decoded.error().message();
            const std::uint64_t frames = decoded->info.frames;
            EXPECT_EQ(frames % block, 0u);
            EXPECT_LT(frames, all);
            EXPECT_EQ(decoded->info.header_frames, total ? all : std::min(all, frames + block));
            for (std::size_t c = 0; c < 2; ++c) {
                const auto& want = full->audio.channels[c];
                const auto& got = decoded->audio.channels[c];
                EXPECT_TRUE(got.size() == frames && std::equal(got.begin(), got.end(), want.begin())) << "channel " << c;
            }
            expect_probe_agrees(b, "flac");
        }
    }
}

TEST(FlacStreams, a_frame_whose_checksum_fails_is_damage_not_audio) {
    REQUIRE_FIXTURE("flac.flac");
    Bytes b = ToolFiles::get().bytes("flac.flac");
    const std::size_t frames = flac_frames_at(b);
    b[frames + (b.size() - frames) / 2] ^= 0x55;
    const auto decoded = decode_audio(b, "flac");
    ASSERT_FALSE(decoded);
    // Said at the start of the frame the changed byte lies in: a whole number of 4096-frame blocks.
    const std::string message = decoded.error().message();
    bool at_a_frame = false;
    for (int k = 1; k < 6; ++k)
        at_a_frame = at_a_frame || message == "malformed audio: the FLAC file is damaged at " +
                                                   frames_as_seconds(4096u * static_cast<unsigned>(k), 48000) +
                                                   " (a frame's checksum does not match)";
    EXPECT_TRUE(at_a_frame) << message;
    expect_probe_agrees(b, "flac");
}

// ---- codec padding ----

std::vector<float> f32_samples(const Bytes& raw) {
    std::vector<float> out(raw.size() / sizeof(float));
    std::memcpy(out.data(), raw.data(), out.size() * sizeof(float));
    return out;
}

// Opus drops its encoder's padding as ffmpeg does, whatever rate the source
// had; Vorbis in Ogg ends at its last granule (where ffmpeg cuts 128 frames
// of audio short), and Vorbis in WebM, which carries no sample count, at the
// file's stated duration. The samples are ffmpeg's wherever both have them.
TEST(CodecPadding, decodes_to_the_streams_own_length) {
    const struct {
        std::string file;
        std::size_t channels;
        std::optional<std::uint64_t> frames;  // the source's, where the stream says it exactly
    } cases[] = {
        {"pad_opus22.webm", 1, std::nullopt},
        {"pad_opus8.webm", 1, std::nullopt},
        {"pad_vorbis.ogg", 2, 44100},
        {"pad_vorbis_sox.ogg", 2, 44100},
        {"pad_vorbis.webm", 2, std::nullopt},
    };
    auto& files = ToolFiles::get();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file);
        REQUIRE_FIXTURE(k.file);
        REQUIRE_FIXTURE(k.file + ".f32");
        const Bytes& bytes = files.bytes(k.file);
        const std::string ext = k.file.substr(k.file.rfind('.'));
        const auto decoded = decode_audio(bytes, ext);
        ASSERT_TRUE(decoded) << decoded.error().message();
        ASSERT_EQ(decoded->audio.channels.size(), k.channels);
        const std::vector<float> theirs = f32_samples(files.bytes(k.file + ".f32"));
        const std::uint64_t their_frames = theirs.size() / k.channels;
        const std::uint64_t frames = decoded->info.frames;
        if (k.file.ends_with(".webm") && k.channels == 1) {
            EXPECT_EQ(decoded->info.sample_rate, 48000u);
            EXPECT_EQ(frames, their_frames);
        } else if (k.frames) {
            EXPECT_EQ(frames, *k.frames);
        } else {
            // At least the source, at most the stated duration (milliseconds, and half of one).
            REQUIRE_FIXTURE(k.file + ".duration");
            const Bytes& text = files.bytes(k.file + ".duration");
            const double stated = std::stod(std::string(text.begin(), text.end()));
            EXPECT_GE(frames, 44100u);
            EXPECT_LE(frames, static_cast<std::uint64_t>(std::ceil((stated + 0.0005) * 44100)));
            EXPECT_LE(frames, their_frames);
        }
        const std::uint64_t both = std::min(frames, their_frames);
        std::uint64_t differ = 0;
        for (std::size_t c = 0; c < k.channels; ++c)
            for (std::uint64_t i = 0; i < both; ++i)
                differ += decoded->audio.channels[c][i] != theirs[i * k.channels + c];
        EXPECT_EQ(differ, 0u);
        expect_probe_agrees(bytes, ext);
    }
}

// ---- sound that starts after its picture ----

// Where a channel's sound begins: its first sample above a tenth of full scale.
std::size_t onset(std::span<const float> samples, std::size_t stride, std::size_t channel = 0) {
    std::size_t i = channel;
    while (i < samples.size() && std::abs(samples[i]) <= 0.1f) i += stride;
    return i / stride;
}

// An MP4 sound track whose edit list begins with an empty edit (as ffmpeg
// writes sound that starts after its picture) says that much silence before
// its first frame: placed after it, it begins where ffmpeg's decode, placed
// by its time stamps, begins it, and the probe says the same.
TEST(StartDelay, sound_after_an_empty_edit_begins_where_the_edit_places_it) {
    auto& files = ToolFiles::get();
    for (const std::string name : {"late_sound.mp4", "late_remux.mp4"}) {
        SCOPED_TRACE(name);
        REQUIRE_FIXTURE(name);
        REQUIRE_FIXTURE(name + ".f32");
        const auto decoded = decode_audio(files.bytes(name), "mp4");
        ASSERT_TRUE(decoded) << decoded.error().message();
        ASSERT_EQ(decoded->audio.channels.size(), 2u);
        const std::vector<float> theirs = f32_samples(files.bytes(name + ".f32"));
        const std::size_t their_onset = onset(theirs, 2);
        const std::size_t ours = decoded->info.lead_frames + onset(decoded->audio.channels[0], 1);
        // Nearly the 0.1 s of the later start at least: the silence is there.
        EXPECT_GT(their_onset, 4320u);
        EXPECT_NEAR(static_cast<double>(ours), static_cast<double>(their_onset), 480.0) << "10 ms at 48 kHz";
        expect_probe_agrees(files.bytes(name), ".mp4");
    }
}

// Silence hours long before the sound is said, not decoded: the decode
// holds the sound's own frames alone, as the same sound without the edit
// does, and is not refused for the length of the silence.
TEST(StartDelay, hours_of_silence_before_the_sound_are_said_not_decoded) {
    auto& files = ToolFiles::get();
    REQUIRE_FIXTURE("late_hours.mp4");
    const auto decoded = decode_audio(files.bytes("late_hours.mp4"), "mp4");
    ASSERT_TRUE(decoded) << decoded.error().message();
    const std::uint32_t rate = decoded->info.sample_rate;
    ASSERT_GT(rate, 0u);
    EXPECT_NEAR(static_cast<double>(decoded->info.lead_frames), 25200.0 * rate, 0.03 * rate);
    EXPECT_LT(decoded->info.frames, std::uint64_t{60} * rate) << "the sound is short: no silence in the decode";
    EXPECT_EQ(decoded->audio.frames(), decoded->info.frames);
    EXPECT_EQ(decoded->info.header_frames, 0u);
    expect_probe_agrees(files.bytes("late_hours.mp4"), ".mp4");
}

// ---- several sound tracks ----

// The first sound track that decodes is taken; the others are said, each
// with why it was left out: it does not decode, or one before it was taken.
TEST(SoundTracks, the_first_that_decodes_is_taken_and_the_others_are_said) {
    auto& files = ToolFiles::get();
    for (const std::string name : {"two_sound.mp4", "ac3_then_aac.mp4", "aac.m4a"}) REQUIRE_FIXTURE(name);
    const auto two = decode_audio(files.bytes("two_sound.mp4"), "mp4");
    ASSERT_TRUE(two) << two.error().message();
    EXPECT_EQ(two->info.sample_rate, 48000u);
    EXPECT_EQ(two->info.left_out, (std::vector<LeftOutTrack>{{2, std::string(another_track_decoded)}}));
    EXPECT_EQ(another_track_decoded, "only the first sound track that decodes is imported");

    const auto ac3 = decode_audio(files.bytes("ac3_then_aac.mp4"), "mp4");
    ASSERT_TRUE(ac3) << ac3.error().message();
    EXPECT_EQ(ac3->info.sample_rate, 44100u) << "the AAC track";
    EXPECT_EQ(ac3->info.format, FileFormat::Aac);
    ASSERT_EQ(ac3->info.left_out.size(), 1u);
    EXPECT_EQ(ac3->info.left_out[0].number, 1u);
    EXPECT_TRUE(ac3->info.left_out[0].reason.starts_with("unsupported audio: the MP4 file holds ") &&
                ac3->info.left_out[0].reason.ends_with("(ac3) audio, which is not decoded"))
        << ac3->info.left_out[0].reason;

    for (const std::string name : {"two_sound.mp4", "ac3_then_aac.mp4", "aac.m4a"}) {
        SCOPED_TRACE(name);
        const auto decoded = decode_audio(files.bytes(name), "mp4");
        const auto probed = probe_audio(files.bytes(name), "mp4");
        ASSERT_TRUE(decoded && probed);
        EXPECT_EQ(probed->left_out, decoded->info.left_out);
        expect_probe_agrees(files.bytes(name), ".mp4");
    }
    EXPECT_TRUE(decode_audio(files.bytes("aac.m4a"), "m4a")->info.left_out.empty());
}

// ---- cut files ----

// A cut MP3 (whose Info frame counts the stream's frames) or M4A (whose
// sample table comes before its media) says how long it should be, as a cut
// WAV or FLAC does, and the probe says the same; a whole one says nothing.
TEST(CutShort, cut_mp3_and_m4a_say_the_length_their_headers_declare) {
    auto& files = ToolFiles::get();
    for (const std::string name : {"mp3.mp3", "id3.mp3", "lame.mp3", "lame_vbr.mp3", "gl_ffmpeg.mp3", "gl_lame.mp3",
                                   "gl_lame_vbr.mp3", "aac_faststart.m4a"}) {
        SCOPED_TRACE(name);
        REQUIRE_FIXTURE(name);
        const Bytes& bytes = files.bytes(name);
        const std::string ext = name.substr(name.find('.'));
        const auto whole = decode_audio(bytes, ext);
        ASSERT_TRUE(whole) << whole.error().message();
        EXPECT_EQ(whole->info.header_frames, 0u);
        for (const std::size_t cut : {bytes.size() / 2, bytes.size() - 700}) {
            SCOPED_TRACE(cut);
            const Bytes b(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            const auto decoded = decode_audio(b, ext);
            ASSERT_TRUE(decoded) << decoded.error().message();
            EXPECT_LT(decoded->info.frames, whole->info.frames);
            EXPECT_EQ(decoded->info.header_frames, whole->info.frames);
            expect_probe_agrees(b, ext);
        }
    }
}

// The format of an MP4 is its track's codec's (the entry takes every MP4
// for AAC), and Vorbis is Ogg only in Ogg.
TEST(DecodeEntry, the_format_of_mp4_is_its_codecs_and_vorbis_outside_ogg_is_no_ogg) {
    const struct {
        std::string file;
        FileFormat format;
    } cases[] = {{"flac_in.mp4", FileFormat::Flac}, {"gl_opus.mp4", FileFormat::Other}, {"gl_mp3.mp4", FileFormat::Mp3},
                 {"aac.m4a", FileFormat::Aac},      {"alac.m4a", FileFormat::Alac},     {"vorbis.webm", FileFormat::Other},
                 {"vorbis.ogg", FileFormat::Ogg}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file);
        REQUIRE_FIXTURE(k.file);
        const std::string ext = k.file.substr(k.file.find('.'));
        const auto decoded = decode_audio(ToolFiles::get().bytes(k.file), ext);
        ASSERT_TRUE(decoded) << decoded.error().message();
        EXPECT_EQ(decoded->info.format, k.format);
        expect_probe_agrees(ToolFiles::get().bytes(k.file), ext);
    }
}

}  // namespace
}  // namespace wavelark::audio_io

#undef REQUIRE_FIXTURE
