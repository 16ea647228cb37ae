// The transport commands on a large session: 200 tracks of 500 clips.
//
// The floor is a full deep copy of the session. A locate (what a scrub issues
// every frame) takes the session for change: one copy of the record, whose
// tracks stay shared, and no undo step. A play only queues a request and
// copies nothing. Each loop empties the queue and the journal as the
// interface's frame does, so neither grows with the iteration count.
//
// Run with MALLOC_TRIM_THRESHOLD_=1073741824 beside the program's own
// allocator setting; without it the floor reads many times slower.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "../bench_common.hpp"
#include "large_session.hpp"

namespace wavelark::engine {
namespace {

model::Session large_session() { return bench::large_one_source_session(); }

void BM_session_deep_copy(benchmark::State& state) {
    wavelark::bench::deep_copy_floor(state, large_session());
}
BENCHMARK(BM_session_deep_copy)->Unit(benchmark::kMicrosecond);

void BM_transport_locate(benchmark::State& state) {
    Engine engine(large_session());
    Json args = Json::object();
    std::int64_t at = 0;
    for (auto _ : state) {
        args["at"] = at;
        benchmark::DoNotOptimize(engine.run_command("transport.locate", args));
        engine.transport_requests.clear();
        engine.history.clear();
        at = (at + 480) % (48000 * 500);
    }
    state.counters["undo_steps"] = static_cast<double>(engine.undo_stack().size());
}
BENCHMARK(BM_transport_locate)->Unit(benchmark::kMicrosecond);

void BM_transport_play(benchmark::State& state) {
    Engine engine(large_session());
    const Json args = Json::object();
    const SessionSnapshot before = engine.session();
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.run_command("transport.play", args));
        engine.transport_requests.clear();
        engine.history.clear();
    }
    state.counters["session_copied"] = engine.session() == before ? 0.0 : 1.0;
}
BENCHMARK(BM_transport_play)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wavelark::engine

int main(int argc, char** argv) { return wavelark::bench::run_benchmarks(argc, argv); }
