// A fader drag on a grouped track of a large session: 200 tracks of 500
// clips, all in one volume group. One merged `mix.volume` step moves every
// member, so it copies the 200 track records (their clips stay shared); the
// floor beside it is a deep copy of the whole session, and the check for
// positions beyond the longest session is timed alone beside the step.
//
// Run with MALLOC_TRIM_THRESHOLD_=1073741824: without it glibc returns the
// copy's pages after every free and the floor measures page faults.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/model/document.hpp"
#include "../bench_common.hpp"
#include "large_session.hpp"

namespace wavelark::engine {
namespace {

model::Session grouped_session() {
    model::Session s = new_session("Bench", 48000);
    const std::uint64_t source = 1;
    bench::add_large_tracks(s, {&source, 1});
    model::Group group;
    group.id = s.alloc_id();
    group.name = "All";
    group.mix = true;
    group.active = true;
    group.attributes = {"volume"};
    for (const model::Track& track : s.tracks) group.members.push_back(track.id);
    s.groups.push_back(std::move(group));
    return s;
}

void BM_session_deep_copy(benchmark::State& state) {
    wavelark::bench::deep_copy_floor(state, grouped_session());
}
BENCHMARK(BM_session_deep_copy)->Unit(benchmark::kMillisecond);

// One step of a drag already under way: the gesture's undo step exists, so
// the step copies only what the fader moves.
void BM_mix_volume_drag_step(benchmark::State& state) {
    Engine engine(grouped_session());
    const std::uint64_t track = engine.session()->tracks[0].id;
    Json args = {{"track", track}, {"db", -10.0}};
    benchmark::DoNotOptimize(engine.run_command_merged("mix.volume", args, "fader"));
    double db = -10.0;
    for (auto _ : state) {
        db = db == -10.0 ? -11.0 : -10.0;
        args["db"] = db;
        benchmark::DoNotOptimize(engine.run_command_merged("mix.volume", args, "fader"));
    }
    if (engine.undo_stack().size() != 1) state.SkipWithError("the drag left more than one undo step");
}
BENCHMARK(BM_mix_volume_drag_step)->Unit(benchmark::kMillisecond);

// The check that ends every successful command, alone, on what one drag step
// leaves beside the session before it: the 200 track records are new, their
// clips and lanes still shared, so no clip is looked at.
void BM_mix_volume_drag_step_position_check(benchmark::State& state) {
    Engine engine(grouped_session());
    const std::uint64_t track = engine.session()->tracks[0].id;
    benchmark::DoNotOptimize(engine.run_command_merged("mix.volume", {{"track", track}, {"db", -10.0}}, "fader"));
    const SessionSnapshot before = engine.session();
    benchmark::DoNotOptimize(engine.run_command_merged("mix.volume", {{"track", track}, {"db", -11.0}}, "fader"));
    const SessionSnapshot after = engine.session();
    for (auto _ : state) benchmark::DoNotOptimize(model::first_position_beyond_longest_session(*after, *before));
}
BENCHMARK(BM_mix_volume_drag_step_position_check)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wavelark::engine

int main(int argc, char** argv) { return wavelark::bench::run_benchmarks(argc, argv); }
