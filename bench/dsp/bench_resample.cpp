// Resampling 60 s of stereo between 44.1 and 48 kHz: resample_channels
// (the polyphase bank), resample_to_length (every output from its own
// position) and `sox rate -v` on the same samples as raw 32-bit floats, in
// the same run, one thread each. Ours work in memory; sox reads and writes
// temporary files as a fresh process, so its row is its work alone: the CPU
// time of the `rate -v` run less that of the same sox command without the
// effect (the same files read and written, start-up included), each run
// once per iteration.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "wavelark/dsp/offline.hpp"

#include "../peer_timing.hpp"

namespace {

namespace fs = std::filesystem;
using wavelark::dsp::ChannelBuffers;

wavelark::dsp::ChannelBuffers stereo(std::uint32_t rate) {
    ChannelBuffers c(2, std::vector<float>(60 * static_cast<std::size_t>(rate)));
    std::uint64_t x = 0x853C49E6748FEA9Bull;
    for (std::size_t i = 0; i < c[0].size(); ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const double t = static_cast<double>(i) / rate;
        const double noise = static_cast<double>(x >> 11) * 0x1p-53 - 0.5;
        c[0][i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * t) + 0.05 * noise);
        c[1][i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 1234 * t) - 0.05 * noise);
    }
    return c;
}

const ChannelBuffers& input(std::uint32_t rate) {
    static const ChannelBuffers at44 = stereo(44100);
    static const ChannelBuffers at48 = stereo(48000);
    return rate == 44100 ? at44 : at48;
}

fs::path temp_dir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("wavelark_bench_resample_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

fs::path raw_file(std::uint32_t rate) {
    const fs::path p = temp_dir() / ("in" + std::to_string(rate) + ".f32");
    if (fs::exists(p)) return p;
    const auto& c = input(rate);
    std::vector<float> interleaved;
    interleaved.reserve(2 * c[0].size());
    for (std::size_t i = 0; i < c[0].size(); ++i) {
        interleaved.push_back(c[0][i]);
        interleaved.push_back(c[1][i]);
    }
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(interleaved.data()), static_cast<std::streamsize>(interleaved.size() * 4));
    return p;
}

// Each row's time is CPU time, as the peer's is: this thread's for ours.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_Bank(benchmark::State& state, std::uint32_t src, std::uint32_t dst) {
    const auto& in = input(src);
    for (auto _ : state) {
        const double t0 = thread_seconds();
        benchmark::DoNotOptimize(wavelark::dsp::resample_channels(in, src, dst));
        state.SetIterationTime(thread_seconds() - t0);
    }
}

void BM_PerOutput(benchmark::State& state, std::uint32_t src, std::uint32_t dst) {
    const auto& in = input(src);
    const double ratio = static_cast<double>(dst) / src;
    const std::uint64_t n = *wavelark::dsp::resampled_length(in[0].size(), src, dst);
    for (auto _ : state) {
        const double t0 = thread_seconds();
        benchmark::DoNotOptimize(wavelark::dsp::resample_to_length(in, ratio, n));
        state.SetIterationTime(thread_seconds() - t0);
    }
}

void BM_Sox(benchmark::State& state, std::uint32_t src, std::uint32_t dst) {
    const std::string raw = " -t raw -e floating-point -b 32 -c 2 -r ";
    const std::string cmd = "sox" + raw + std::to_string(src) + " '" + raw_file(src).string() + "'" + raw +
                            std::to_string(dst) + " '" + (temp_dir() / "out.f32").string() + "' rate -v " +
                            std::to_string(dst) + " 2>/dev/null";
    const std::string copy = "sox" + raw + std::to_string(src) + " '" + raw_file(src).string() + "'" + raw +
                             std::to_string(src) + " '" + (temp_dir() / "copy.f32").string() + "' 2>/dev/null";
    for (auto _ : state) {
        const double work = wavelark::bench::run_timed(cmd).cpu, plain = wavelark::bench::run_timed(copy).cpu;
        if (work < 0 || plain < 0) return state.SkipWithError("sox failed");
        state.SetIterationTime(std::max(work - plain, 1e-6));
    }
}

void register_all() {
    for (auto [src, dst] : {std::pair{48000u, 44100u}, std::pair{44100u, 48000u}}) {
        const std::string tag = std::to_string(src) + "->" + std::to_string(dst);
        benchmark::RegisterBenchmark(("ours/bank, CPU time/" + tag).c_str(), BM_Bank, src, dst)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
        benchmark::RegisterBenchmark(("ours/per_output, CPU time/" + tag).c_str(), BM_PerOutput, src, dst)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark(("peer/sox_rate_v, less the plain copy, CPU time/" + tag).c_str(), BM_Sox, src, dst)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(temp_dir(), ec);
    return 0;
}
