// A special edit command on a large session (200 tracks of 500 clips) with
// its undo, beside the floor of a full deep copy held for one iteration as an
// undo step holds it: every track's main playlist duplicated into a new
// playlist, with the edit selection placed again over its own duplicates.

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
BENCHMARK(BM_session_deep_copy)->Unit(benchmark::kMillisecond);

// Every track's main playlist duplicated, ten clips of it placed again.
void BM_edit_copy_to_duplicate_playlist_and_undo(benchmark::State& state) {
    Engine engine(large_session());
    const Json args{{"tracks", bench::audio_track_ids(*engine.session())}, {"start", 100 * 48000}, {"end", 110 * 48000}};
    bench::run_and_undo(state, engine, "edit.copy_to_duplicate_playlist", args);
}
BENCHMARK(BM_edit_copy_to_duplicate_playlist_and_undo)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wavelark::engine

int main(int argc, char** argv) { return wavelark::bench::run_benchmarks(argc, argv); }
