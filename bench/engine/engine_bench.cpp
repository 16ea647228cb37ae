// The dispatcher's copy-on-write on a large session: 200 tracks of 500 clips.
//
// The floor is a full deep copy, each copy held for one iteration as an undo
// step holds it. An undoable command copies what it changes: the session's
// own record and, for a one-track command, that track's record (its clips
// and lanes stay shared). The figures beside the floor: a one-track command
// with its undo, the resident memory that 200 such steps add (against 200
// deep copies), and has_unsaved_changes after a one-track edit (against a
// full comparison of two sessions that share nothing). A command that takes
// nothing for change copies nothing.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "../bench_common.hpp"
#include "large_session.hpp"

namespace wavelark::engine {
namespace {

model::Session large_session() { return bench::large_one_source_session(); }

CommandResult nudge_playhead(Engine& engine, const Json&, const CommandSpec&) {
    engine.session_mut().edit.playhead += 1;
    return Json::object();
}

CommandResult set_track_gain(Engine& engine, const Json& args, const CommandSpec&) {
    const auto index = static_cast<std::size_t>(arg_i64_or(args, "track", 0));
    engine.session_mut().tracks.mut(index).mixer.volume_db = static_cast<float>(arg_f64_or(args, "db", 0.0));
    return Json::object();
}

CommandResult read_only(Engine& engine, const Json&, const CommandSpec&) {
    return Json(engine.session()->tracks.size());
}

constexpr CommandSpec bench_rows[] = {
    {.name = "bench.nudge", .title = "Nudge", .args = "{}", .handler = &nudge_playhead, .journal = true,
     .undoable = true},
    {.name = "bench.gain", .title = "Set Volume", .args = "{track: index, db}", .handler = &set_track_gain,
     .journal = true, .undoable = true},
    {.name = "bench.read", .title = "Read", .args = "{}", .handler = &read_only},
};

Json gain_args(std::size_t track, double db) { return Json{{"track", track}, {"db", db}}; }

// The floor: each copy is held until the next one is made, as an undo step
// holds it, so the loop pays for one copy and one free per iteration.
void BM_session_deep_copy(benchmark::State& state) {
    wavelark::bench::deep_copy_floor(state, large_session());
}
BENCHMARK(BM_session_deep_copy)->Unit(benchmark::kMillisecond);

// A copy of the record: one handle per track and part.
void BM_session_shared_copy(benchmark::State& state) {
    const model::Session s = large_session();
    model::Session held;
    for (auto _ : state) {
        model::Session copy = s;
        held = std::move(copy);
        benchmark::DoNotOptimize(held);
    }
}
BENCHMARK(BM_session_shared_copy)->Unit(benchmark::kMicrosecond);

// An undoable command that changes one track's gain, and its undo.
void BM_one_track_command_and_undo(benchmark::State& state) {
    Engine engine(large_session(), bench_rows);
    const Json undo = Json::object();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.run_command("bench.gain", gain_args(i % 200, -0.5)));
        benchmark::DoNotOptimize(engine.run_command("edit.undo", undo));
        ++i;
    }
}
BENCHMARK(BM_one_track_command_and_undo)->Unit(benchmark::kMicrosecond);

// The resident memory that 200 one-track undo steps add, beside what 200
// deep copies would add (measured on a few, scaled to 200).
void BM_undo_steps_resident(benchmark::State& state) {
    double steps_mib = 0.0;
    double deep_mib = 0.0;
    for (auto _ : state) {
        const model::Session s = large_session();
        {
            Engine engine(s, bench_rows);
            wavelark::bench::release_free_memory();
            const double before = wavelark::bench::resident_mib();
            for (std::size_t i = 0; i < 200; ++i) (void)engine.run_command("bench.gain", gain_args(i, -1.0));
            steps_mib = wavelark::bench::resident_mib() - before;
            benchmark::DoNotOptimize(engine.undo_stack().size());
        }
        constexpr int sample = 4;
        std::vector<model::Session> copies;
        copies.reserve(sample);
        wavelark::bench::release_free_memory();
        const double before = wavelark::bench::resident_mib();
        for (int k = 0; k < sample; ++k) copies.push_back(wavelark::bench::deep_copy(s));
        deep_mib = (wavelark::bench::resident_mib() - before) / sample * 200.0;
        benchmark::DoNotOptimize(copies);
    }
    state.counters["200_steps_MiB"] = steps_mib;
    state.counters["200_deep_copies_MiB"] = deep_mib;
}
BENCHMARK(BM_undo_steps_resident)->Unit(benchmark::kMillisecond)->Iterations(1);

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

// has_unsaved_changes after a one-track undoable command on the last track,
// so that both comparisons walk every track (uncached: every iteration is a
// new revision). The command itself is not timed.
void BM_has_unsaved_changes_one_track_edit(benchmark::State& state) {
    Engine engine(large_session(), bench_rows);
    (void)engine.run_command("bench.gain", gain_args(199, -1.0));
    benchmark::DoNotOptimize(engine.has_unsaved_changes());
    std::size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        (void)engine.run_command("bench.gain", gain_args(199, -0.25 * static_cast<double>(i % 7 + 1)));
        ++i;
        state.ResumeTiming();
        benchmark::DoNotOptimize(engine.has_unsaved_changes());
    }
}
BENCHMARK(BM_has_unsaved_changes_one_track_edit)->Unit(benchmark::kMicrosecond);

// The full comparison: the same edit against a session that shares nothing.
void BM_session_full_compare(benchmark::State& state) {
    const model::Session saved = large_session();
    model::Session edited = wavelark::bench::deep_copy(saved);
    edited.tracks.mut(199).mixer.volume_db = -1.0f;
    for (auto _ : state) benchmark::DoNotOptimize(edited == saved);
}
BENCHMARK(BM_session_full_compare)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wavelark::engine

int main(int argc, char** argv) { return wavelark::bench::run_benchmarks(argc, argv); }
