// AutomationLane::value_at over one 512-frame block, as the mixing engine asks
// for it, on lanes of 1k and 10k points. The peer in the same run is a plain
// linear scan for the segment (what a lane without binary search would do), so
// the figure of ours reads beside it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "wavelark/model/automation.hpp"
#include "../bench_common.hpp"

namespace {

using wavelark::model::AutomationLane;
using wavelark::model::AutomationPoint;
using wavelark::model::AutoParam;

constexpr std::int64_t block = 512;
constexpr std::int64_t spacing = 480;  // one point every 10 ms at 48 kHz

AutomationLane make_lane(std::int64_t points) {
    AutomationLane lane{AutoParam::volume(), {}, true};
    lane.points.reserve(static_cast<std::size_t>(points));
    for (std::int64_t i = 0; i < points; ++i)
        lane.points.push_back(AutomationPoint{i * spacing, static_cast<float>((i * 37) % 100) * -0.5f});
    return lane;
}

// The block start walks through the whole lane so that every search depth is met.
std::int64_t block_start(std::int64_t iteration, std::int64_t points) {
    const std::int64_t span = points * spacing;
    return (iteration * 7919 * block) % span;
}

// One block a round, each frame's value found by `value_at(lane, position)`.
template <class ValueAt>
void run_blocks(benchmark::State& state, ValueAt value_at) {
    const std::int64_t n = state.range(0);
    const AutomationLane lane = make_lane(n);
    std::int64_t iteration = 0;
    for (auto _ : state) {
        const std::int64_t start = block_start(iteration++, n);
        float sum = 0;
        for (std::int64_t f = 0; f < block; ++f) sum += value_at(lane, start + f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * block);
}

void value_at_block(benchmark::State& state) {
    run_blocks(state, [](const AutomationLane& lane, std::int64_t p) { return lane.value_at(p, 0.0f); });
}

// Peer: the same curve found by a linear scan from the first point.
float linear_value_at(const std::vector<AutomationPoint>& pts, std::int64_t p, float fallback) {
    if (pts.empty()) return fallback;
    if (pts.size() == 1 || p <= pts.front().at) return pts.front().value;
    std::size_t i = 0;
    while (i + 1 < pts.size() && pts[i + 1].at <= p) ++i;
    if (i + 1 == pts.size()) return pts[i].value;
    const auto& a = pts[i];
    const auto& b = pts[i + 1];
    return a.value + (static_cast<float>(p - a.at) / static_cast<float>(b.at - a.at)) * (b.value - a.value);
}

void linear_scan_block(benchmark::State& state) {
    run_blocks(state, [](const AutomationLane& lane, std::int64_t p) { return linear_value_at(lane.points, p, 0.0f); });
}

}  // namespace

BENCHMARK(value_at_block)->Arg(1000)->Arg(10000);
BENCHMARK(linear_scan_block)->Arg(1000)->Arg(10000);

int main(int argc, char** argv) { return wavelark::bench::run_benchmarks(argc, argv); }
