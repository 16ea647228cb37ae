// Decoding a 10-minute MP3, AAC (M4A) and FLAC file through the decoding
// entry, beside the ffmpeg program decoding the same file to 32-bit float
// samples on /dev/null in the same run. The files are made once at start-up
// with sox, ffmpeg and flac in a temporary folder.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <wavelark/audio_io/decode.hpp>

namespace {

namespace fs = std::filesystem;

struct Files {
    fs::path dir;
    bool ok = false;

    Files() {
        char pattern[] = "/tmp/wavelark-bench-decode-XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir = pattern;
        const std::string src = (dir / "source.wav").string();
        const std::string q = " >/dev/null 2>&1";
        ok = std::system(("sox -n -r 44100 -c 2 -b 16 " + src +
                          " synth 600 sine 220-880 sine 330-990 vol 0.5" + q).c_str()) == 0 &&
             std::system(("ffmpeg -y -i " + src + " -c:a libmp3lame -b:a 192k " + (dir / "long.mp3").string() + q).c_str()) == 0 &&
             std::system(("ffmpeg -y -i " + src + " -c:a aac -b:a 192k " + (dir / "long.m4a").string() + q).c_str()) == 0 &&
             std::system(("flac -s -f -o " + (dir / "long.flac").string() + " " + src + q).c_str()) == 0;
        std::error_code ec;
        fs::remove(src, ec);
    }
    ~Files() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

Files& files() {
    static Files f;
    return f;
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void decode_ours(benchmark::State& state, const char* name) {
    if (!files().ok) return state.SkipWithError("could not make the files (sox, ffmpeg and flac are needed)");
    const auto bytes = read_file(files().dir / name);
    const std::string_view ext = std::string_view(name).substr(std::string_view(name).find('.'));
    std::uint64_t frames = 0;
    for (auto _ : state) {
        auto decoded = wavelark::audio_io::decode_audio(bytes, ext);
        if (!decoded) return state.SkipWithError(decoded.error().message().c_str());
        frames = decoded->audio.frames();
        benchmark::DoNotOptimize(decoded->audio.channels.data());
    }
    state.counters["frames"] = static_cast<double>(frames);
}

void decode_ffmpeg(benchmark::State& state, const char* name) {
    if (!files().ok) return state.SkipWithError("could not make the files (sox, ffmpeg and flac are needed)");
    const std::string cmd = "ffmpeg -nostdin -loglevel error -i " + (files().dir / name).string() + " -f f32le -y /dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) return state.SkipWithError("ffmpeg failed");
    }
}

}  // namespace

BENCHMARK_CAPTURE(decode_ours, mp3, "long.mp3")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(decode_ffmpeg, mp3, "long.mp3")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(decode_ours, aac, "long.m4a")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(decode_ffmpeg, aac, "long.m4a")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(decode_ours, flac, "long.flac")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(decode_ffmpeg, flac, "long.flac")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
