// The track commands on a large session: 200 tracks of 500 clips.
//
// The floor is a full deep copy of the session. Duplicating every track
// gives each copy of each of the 100,000 clips a new id (so it copies every
// clip list once), then undo puts the old snapshot back; it should stay
// within a few deep copies. A rename takes one track record for change and
// leaves its clips shared.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "../bench_common.hpp"
#include "large_session.hpp"

namespace wavelark::engine {
namespace {

model::Session large_session() {
    model::Session s = new_session("Bench", 48000);
    const std::uint64_t source = 1;
    bench::add_large_tracks(s, {&source, 1});
    return s;
}

// What a rename of one track does to the session until `track.rename`
// lands in the engine: the name, made unique, on that track alone.
CommandResult rename_track(Engine& engine, const Json& args, const CommandSpec&) {
    const auto index = static_cast<std::size_t>(arg_i64_or(args, "track", 0));
    model::Session& s = engine.session_mut();
    std::string name = s.unique_track_name(arg_str(args, "name").value_or("Renamed"));
    s.tracks.mut(index).name = std::move(name);
    return Json::object();
}

constexpr CommandSpec bench_rows[] = {
    {.name = "bench.rename", .title = "Rename Track", .args = "{track: index, name}", .handler = &rename_track,
     .journal = true, .undoable = true},
};

void BM_session_deep_copy(benchmark::State& state) {
    wavelark::bench::deep_copy_floor(state, large_session());
}
BENCHMARK(BM_session_deep_copy)->Unit(benchmark::kMillisecond);

void BM_track_duplicate_all(benchmark::State& state) {
    Engine engine(large_session());
    Json all = Json::array();
    for (const model::Track& t : engine.session()->tracks) all.push_back(t.id);
    const Json args = {{"tracks", all}};
    const Json none = Json::object();
    for (auto _ : state) {
        auto made = engine.run_command("track.duplicate", args);
        if (!made || (*made)["tracks"].size() != 200) state.SkipWithError("duplicate failed");
        benchmark::DoNotOptimize(engine.run_command("edit.undo", none));
    }
}
BENCHMARK(BM_track_duplicate_all)->Unit(benchmark::kMillisecond);

void BM_track_rename(benchmark::State& state) {
    Engine engine(large_session(), bench_rows);
    std::size_t i = 0;
    for (auto _ : state) {
        const Json args = {{"track", i % 200}, {"name", i % 2 ? "Lead" : "Back"}};
        benchmark::DoNotOptimize(engine.run_command("bench.rename", args));
        ++i;
    }
}
BENCHMARK(BM_track_rename)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wavelark::engine

int main(int argc, char** argv) { return wavelark::bench::run_benchmarks(argc, argv); }
