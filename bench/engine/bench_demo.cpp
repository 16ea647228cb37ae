// The demo session build (synthesis of its five parts, sources with their
// overviews, tracks, clips, MIDI, automation) beside a plain loop that
// writes as many samples into six buffers of the same length, each with one
// exp and one sin. Each is the best of three; the last line is
// "demo_ms=… plain_ms=… ratio=…", ours over the loop's.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "wavelark/engine/demo.hpp"
#include "../bench_common.hpp"
#include "tone_files.hpp"

namespace wavelark::engine {
namespace {

// The samples the synthesis writes: kicks, snares with their fills, closed
// and open hats, the bass line and both pad channels.
constexpr std::int64_t written_samples = 20 * 3 * 21600 + (20 * 2 + 5 * 2) * 14400 + (24 * 8 - 20) * 2880 +
                                         20 * 16800 + 20 * demo_bar + 24 * 4 * 2 * demo_bar;

void demo() {
    model::Session s = demo_session();
    benchmark::DoNotOptimize(s);
}

void plain() {
    const auto n = static_cast<std::size_t>(demo_frames);
    std::array<std::vector<float>, 6> buffers;
    for (auto& b : buffers) b.assign(n, 0.0f);
    for (std::int64_t i = 0; i < written_samples; ++i) {
        const double t = static_cast<double>(i % 21600) / 48000.0;
        buffers[static_cast<std::size_t>(i) % 6][static_cast<std::size_t>(i) % n] +=
            static_cast<float>(std::exp(-7.5 * t) * std::sin(6.283185307179586 * 110.0 * t));
    }
    benchmark::DoNotOptimize(buffers);
}

void BM_demo_session(benchmark::State& state) {
    for (auto _ : state) demo();
}
BENCHMARK(BM_demo_session)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_plain_exp_sin_loop(benchmark::State& state) {
    for (auto _ : state) plain();
}
BENCHMARK(BM_plain_exp_sin_loop)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace wavelark::engine

int main(int argc, char** argv) {
    using namespace wavelark;
    const int result = bench::run_benchmarks(argc, argv);
    const double demo_s = bench::best_of_three([] { engine::demo(); });
    const double plain_s = bench::best_of_three([] { engine::plain(); });
    std::printf("demo_ms=%.1f plain_ms=%.1f ratio=%.2f\n", demo_s * 1000.0, plain_s * 1000.0, demo_s / plain_s);
    return result;
}
