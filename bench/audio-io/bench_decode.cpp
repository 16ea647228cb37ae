// Decoding a 10-minute MP3, AAC (M4A) and FLAC file through the decoding
// entry, beside the ffmpeg program decoding the same file to 32-bit float
// samples on /dev/null on one thread in the same run. The files are made
// once at start-up with sox, ffmpeg and flac in a temporary folder.
//
// The "fresh" rows decode in a new process each time (this program run
// again with --decode-once), as a user opening a file meets it, beside the
// ffmpeg program as a new process likewise: both sides pay their start-up
// (under 5 % of a 10-minute file), both decode on one thread (ours has a
// second that maps the pages of its output ahead of the decoder; its time
// counts), on the cores this benchmark runs on, and both are timed by the
// process's CPU time, in interleaved rounds (ours and ffmpeg on each file in
// turn, 9 rounds or WAVELARK_BENCH_ROUNDS). ffmpeg streams its samples to
// /dev/null; ours keeps the whole decoded file in memory, as opening a file
// does, and pays for that memory's first touch. The last line gives ours
// over ffmpeg's time, the medians of the rounds, with the peer's command,
// and says when a side's runs fall into two groups (each group's median).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <wavelark/audio_io/decode.hpp>
#include <wavelark/base/files.hpp>

#include "../peer_timing.hpp"

namespace {

std::string self_path;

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

using wavelark::bench::median;

std::string peer_command(const char* name) {
    return "ffmpeg -nostdin -loglevel error -threads 1 -i " + (files().dir / name).string() + " -f f32le -y /dev/null";
}

// Ours in a process of its own, started the way ffmpeg is.
std::string ours_command(const char* name) {
    return "'" + self_path + "' --decode-once '" + (files().dir / name).string() + "'";
}

// The child's work: read the file and decode it, as opening it does.
int decode_once(const char* path) {
    const std::string_view p(path);
    const auto bytes = wavelark::base::read_file_bytes(path);
    if (!bytes) return 1;
    auto decoded = wavelark::audio_io::decode_audio(*bytes, p.substr(p.rfind('.')));
    if (!decoded) return 1;
    benchmark::DoNotOptimize(decoded->audio.channels.data());
    return decoded->audio.frames() > 0 ? 0 : 1;
}

}  // namespace

BENCHMARK_CAPTURE(decode_ours, mp3, "long.mp3")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(decode_ours, aac, "long.m4a")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(decode_ours, flac, "long.flac")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--decode-once") == 0) return decode_once(argv[2]);
    std::error_code ec;
    self_path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (self_path.empty()) self_path = argv[0];
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!files().ok) {
        std::fprintf(stderr, "could not make the files (sox, ffmpeg and flac are needed)\n");
        return 1;
    }
    // Fresh processes in interleaved rounds: each round runs ours and
    // ffmpeg on every file in turn, so both sides meet the same load.
    constexpr const char* names[] = {"long.mp3", "long.m4a", "long.flac"};
    std::vector<double> ours[3], theirs[3];
    const std::string load_before = wavelark::bench::load_text();
    const int rounds = wavelark::bench::rounds_wanted(9);
    for (int round = 0; round < rounds; ++round)
        for (int f = 0; f < 3; ++f) {
            const double o = wavelark::bench::run_timed(ours_command(names[f])).cpu;
            const double p = wavelark::bench::run_timed(peer_command(names[f])).cpu;
            if (o < 0 || p < 0) {
                std::fprintf(stderr, "a run on %s failed\n", names[f]);
                return 1;
            }
            ours[f].push_back(o);
            theirs[f].push_back(p);
        }
    std::printf("peer: ffmpeg -nostdin -loglevel error -threads 1 -i FILE -f f32le -y /dev/null (1 thread); ours: "
                "--decode-once FILE (1 decoding thread and its page-mapping thread); cores %s, load %s before, %s after\n",
                wavelark::bench::affinity_text().c_str(), load_before.c_str(), wavelark::bench::load_text().c_str());
    std::printf("decode, fresh process each, ours' CPU time over ffmpeg -threads 1's, 1 thread each (medians of %d "
                "interleaved rounds):",
                rounds);
    for (int f = 0; f < 3; ++f) {
        const double o = median(ours[f]), p = median(theirs[f]);
        std::printf(" %s %.2f (ours %.3f s, ffmpeg %.3f s%s%s)", names[f] + 5, p > 0 ? o / p : 0.0, o, p,
                    wavelark::bench::modes_text("ours", ours[f]).c_str(),
                    wavelark::bench::modes_text("ffmpeg", theirs[f]).c_str());
    }
    std::printf("\n");
    return 0;
}
