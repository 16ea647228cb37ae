// The setup and option commands on a large session: 200 tracks of 500 clips.
//
// The floor is a full deep copy of the session. A setting command takes the
// session for change: one copy of the record, whose tracks stay shared, and
// no undo step. Creating a bus and resetting the edit settings are undoable:
// each iteration ends with `edit.undo`, so every run starts from the same
// session. The reset keeps the clip settings, which this session has none
// of; the journal is emptied as the interface's frame would.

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

void run_setting(benchmark::State& state, std::string_view name) {
    Engine engine(large_session());
    const Json args = Json::object();
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.run_command(name, args));
        engine.history.clear();
    }
    state.counters["undo_steps"] = static_cast<double>(engine.undo_stack().size());
}

void BM_setup_click_countoff(benchmark::State& state) { run_setting(state, "setup.click_countoff"); }
BENCHMARK(BM_setup_click_countoff)->Unit(benchmark::kMicrosecond);

void BM_options_click(benchmark::State& state) { run_setting(state, "options.click"); }
BENCHMARK(BM_options_click)->Unit(benchmark::kMicrosecond);

void BM_setup_io_create_bus_undo(benchmark::State& state) {
    Engine engine(large_session());
    bench::run_and_undo(state, engine, "setup.io", Json{{"action", "create_bus"}, {"name", "FX"}});
}
BENCHMARK(BM_setup_io_create_bus_undo)->Unit(benchmark::kMicrosecond);

void BM_setup_reset_edit_state_undo(benchmark::State& state) {
    model::Session s = large_session();
    s.edit.values["click.volume_db"] = -12.0;
    s.edit.flags.insert("options.midi_thru");
    Engine engine(std::move(s));
    bench::run_and_undo(state, engine, "setup.reset_edit_state", Json::object());
}
BENCHMARK(BM_setup_reset_edit_state_undo)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wavelark::engine

int main(int argc, char** argv) { return wavelark::bench::run_benchmarks(argc, argv); }
