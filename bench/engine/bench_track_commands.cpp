// The track commands on a large session: 200 tracks of 500 clips.
//
// The floor is a full deep copy of the session. Duplicating every track
// gives each copy of each of the 100,000 clips a new id (so it copies every
// clip list once), then undo puts the old snapshot back; it should stay
// within a few deep copies. A rename takes one track record for change and
// leaves its clips shared.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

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
    Engine engine(large_session());
    std::vector<std::uint64_t> ids;
    for (const model::Track& t : engine.session()->tracks) ids.push_back(t.id);
    std::size_t i = 0;
    for (auto _ : state) {
        const Json args = {{"track", ids[i % ids.size()]}, {"name", "Take " + std::to_string(i)}};
        if (!engine.run_command("track.rename", args)) state.SkipWithError("rename failed");
        ++i;
    }
}
BENCHMARK(BM_track_rename)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wavelark::engine

int main(int argc, char** argv) { return wavelark::bench::run_benchmarks(argc, argv); }
