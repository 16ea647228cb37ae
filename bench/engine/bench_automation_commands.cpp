// The automation commands on a large session: 200 tracks of 500 clips, each
// with a 1,000-point volume lane.
//
// The floor is a full deep copy of the session. Converting the volume
// automation of the whole session into clip gain gives every one of the
// 100,000 clips a new envelope (so it copies every clip list once) and
// flattens every lane; `edit.undo` then puts the old snapshot back.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "../bench_common.hpp"
#include "large_session.hpp"

namespace wavelark::engine {
namespace {

model::Session large_session() {
    model::Session s = bench::large_one_source_session();
    for (std::size_t t = 0; t < s.tracks.size(); ++t) {
        model::AutomationLane volume{model::AutoParam::volume(), {}, true};
        for (int p = 0; p < 1000; ++p) volume.points.push_back({p * 24000LL + 7, static_cast<float>(p % 13) - 9.0f});
        s.tracks.mut(t).automation.push_back(std::move(volume));
    }
    return s;
}

void BM_session_deep_copy(benchmark::State& state) {
    wavelark::bench::deep_copy_floor(state, large_session());
}
BENCHMARK(BM_session_deep_copy)->Unit(benchmark::kMillisecond);

void BM_automation_volume_to_clip_gain_all(benchmark::State& state) {
    Engine engine(large_session());
    Json tracks = Json::array();
    for (const model::Track& t : engine.session()->tracks) tracks.push_back(t.id);
    const Json args = {{"tracks", tracks}, {"start", 0}, {"end", engine.session()->content_end()}};
    const Json none = Json::object();
    for (auto _ : state) {
        if (!engine.run_command("automation.volume_to_clip_gain", args)) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(engine.run_command("edit.undo", none));
    }
}
BENCHMARK(BM_automation_volume_to_clip_gain_all)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wavelark::engine

int main(int argc, char** argv) { return wavelark::bench::run_benchmarks(argc, argv); }
