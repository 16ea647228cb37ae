// The dispatcher's copy-on-write on a large session: 200 tracks of 500 clips.
//
// A cheap undoable command copies the whole session once (the transaction
// holds the snapshot from before, so the handler's session_mut copies it);
// the plain deep copy beside it is the floor that figure should sit on. A
// command that takes nothing for change copies nothing. has_unsaved_changes
// is measured uncached, once comparing as is and once after a selection
// change, where it compares a copy with the view fields put back.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "large_session.hpp"

namespace wavelark::engine {
namespace {

model::Session large_session() {
    model::Session s = new_session("Bench", 48000);
    const std::uint64_t source = 1;
    bench::add_large_tracks(s, {&source, 1});
    return s;
}

CommandResult nudge_playhead(Engine& engine, const Json&, const CommandSpec&) {
    engine.session_mut().edit.playhead += 1;
    return Json::object();
}

CommandResult read_only(Engine& engine, const Json&, const CommandSpec&) {
    return Json(engine.session()->tracks.size());
}

constexpr CommandSpec bench_rows[] = {
    {.name = "bench.nudge", .title = "Nudge", .args = "{}", .handler = &nudge_playhead, .journal = true,
     .undoable = true},
    {.name = "bench.read", .title = "Read", .args = "{}", .handler = &read_only},
};

void BM_session_deep_copy(benchmark::State& state) {
    const model::Session s = large_session();
    for (auto _ : state) {
        model::Session copy = s;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_session_deep_copy)->Unit(benchmark::kMillisecond);

// run_command of an undoable command, then edit.undo so that the stacks stay
// short; the next command empties the redo stack and frees that step.
void BM_run_command_undoable(benchmark::State& state) {
    Engine engine(large_session(), bench_rows);
    const Json args = Json::object();
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.run_command("bench.nudge", args));
        benchmark::DoNotOptimize(engine.run_command("edit.undo", args));
    }
}
BENCHMARK(BM_run_command_undoable)->Unit(benchmark::kMillisecond);

void BM_run_command_read_only(benchmark::State& state) {
    Engine engine(large_session(), bench_rows);
    const Json args = Json::object();
    for (auto _ : state) benchmark::DoNotOptimize(engine.run_command("bench.read", args));
}
BENCHMARK(BM_run_command_read_only)->Unit(benchmark::kMicrosecond);

void BM_has_unsaved_changes(benchmark::State& state, bool move_selection) {
    Engine engine(large_session());
    engine.session_mut().comments = "edited";
    if (move_selection) engine.session_mut().edit.selection = {10, 20};
    for (auto _ : state) {
        engine.session_mut();  // new revision, nothing copied: the snapshot is private
        benchmark::DoNotOptimize(engine.has_unsaved_changes());
    }
}
BENCHMARK_CAPTURE(BM_has_unsaved_changes, content_only, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_has_unsaved_changes, selection_moved, true)->Unit(benchmark::kMillisecond);

void BM_has_unsaved_changes_cached(benchmark::State& state) {
    Engine engine(large_session());
    engine.session_mut().comments = "edited";
    engine.has_unsaved_changes();
    for (auto _ : state) benchmark::DoNotOptimize(engine.has_unsaved_changes());
}
BENCHMARK(BM_has_unsaved_changes_cached)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace wavelark::engine

BENCHMARK_MAIN();
