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
// process's CPU time. ffmpeg streams its samples to /dev/null; ours keeps
// the whole decoded file in memory, as opening a file does, and pays for
// that memory's first touch. The last line gives ours over ffmpeg's time for
// those, the median of the runs, with the peer's command.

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

// Wall time of each run of a command, kept per row for the last line.
std::vector<double>& row_times(const std::string& row) {
    static std::vector<std::pair<std::string, std::vector<double>>> rows;
    for (auto& [name, times] : rows)
        if (name == row) return times;
    return rows.emplace_back(row, std::vector<double>{}).second;
}

using wavelark::bench::median;

void run_command(benchmark::State& state, const std::string& cmd, const std::string& row) {
    for (auto _ : state) {
        const double s = wavelark::bench::run_timed(cmd).cpu;
        if (s < 0) return state.SkipWithError(("failed: " + cmd).c_str());
        row_times(row).push_back(s);
        state.SetIterationTime(s);
    }
}

void decode_ffmpeg(benchmark::State& state, const char* name) {
    if (!files().ok) return state.SkipWithError("could not make the files (sox, ffmpeg and flac are needed)");
    const std::string cmd = "ffmpeg -nostdin -loglevel error -threads 1 -i " + (files().dir / name).string() +
                            " -f f32le -y /dev/null";
    run_command(state, cmd, std::string("ffmpeg ") + name);
}

// Ours in a process of its own, started the way ffmpeg is.
void decode_ours_fresh(benchmark::State& state, const char* name) {
    if (!files().ok) return state.SkipWithError("could not make the files (sox, ffmpeg and flac are needed)");
    run_command(state, "'" + self_path + "' --decode-once '" + (files().dir / name).string() + "'",
                std::string("ours ") + name);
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
// Ours and ffmpeg's processes take turns, so both meet the same load.
BENCHMARK_CAPTURE(decode_ours_fresh, mp3, "long.mp3")->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK_CAPTURE(decode_ffmpeg, mp3, "long.mp3")->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK_CAPTURE(decode_ours_fresh, aac, "long.m4a")->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK_CAPTURE(decode_ffmpeg, aac, "long.m4a")->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK_CAPTURE(decode_ours_fresh, flac, "long.flac")->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK_CAPTURE(decode_ffmpeg, flac, "long.flac")->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--decode-once") == 0) return decode_once(argv[2]);
    std::error_code ec;
    self_path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (self_path.empty()) self_path = argv[0];
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("peer: ffmpeg -nostdin -loglevel error -threads 1 -i FILE -f f32le -y /dev/null (1 thread); ours: "
                "--decode-once FILE (1 decoding thread and its page-mapping thread); cores %s, load %s\n",
                wavelark::bench::affinity_text().c_str(), wavelark::bench::load_text().c_str());
    std::printf("decode, fresh process each, ours' CPU time over ffmpeg -threads 1's, 1 thread each (median of runs):");
    for (const char* name : {"long.mp3", "long.m4a", "long.flac"}) {
        const double ours = median(row_times(std::string("ours ") + name));
        const double theirs = median(row_times(std::string("ffmpeg ") + name));
        std::printf(" %s %.2f (ours %.3f s, ffmpeg %.3f s)", name + 5, theirs > 0 ? ours / theirs : 0.0, ours, theirs);
    }
    std::printf("\n");
    return 0;
}
