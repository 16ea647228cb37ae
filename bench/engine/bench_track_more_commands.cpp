// The second track table on a large session: 200 tracks of 500 clips, each
// with a 1,000-point trim lane and a 1,000-point volume lane.
//
// The floor is a full deep copy of the session. Coalescing the trim of
// every track takes each track record and its lanes for change and leaves
// every clip list shared; loading a preset onto every track takes only the
// track records. Each iteration ends with `edit.undo`, so every run starts
// from the same session.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "../bench_common.hpp"
#include "large_session.hpp"

namespace wavelark::engine {
namespace {

model::Session large_session() {
    model::Session s = bench::large_one_source_session();
    for (std::size_t t = 0; t < s.tracks.size(); ++t) {
        auto& lanes = s.tracks.mut(t).automation;
        model::AutomationLane trim{model::AutoParam::plugin(255, "trim"), {}, true};
        model::AutomationLane volume{model::AutoParam::volume(), {}, true};
        for (int p = 0; p < 1000; ++p) {
            trim.points.push_back({p * 24000LL, static_cast<float>(p % 7) - 3.0f});
            volume.points.push_back({p * 24000LL + 12000, static_cast<float>(p % 11) - 8.0f});
        }
        lanes.push_back(std::move(trim));
        lanes.push_back(std::move(volume));
    }
    return s;
}

Json all_tracks(const Engine& engine) {
    Json ids = Json::array();
    for (const model::Track& t : engine.session()->tracks) ids.push_back(t.id);
    return ids;
}

void BM_session_deep_copy(benchmark::State& state) {
    wavelark::bench::deep_copy_floor(state, large_session());
}
BENCHMARK(BM_session_deep_copy)->Unit(benchmark::kMillisecond);

void BM_track_coalesce_trim_all(benchmark::State& state) {
    Engine engine(large_session());
    const Json args = {{"tracks", all_tracks(engine)}};
    const Json none = Json::object();
    for (auto _ : state) {
        auto done = engine.run_command("track.coalesce_trim", args);
        if (!done || (*done)["tracks"] != 200) state.SkipWithError("coalesce failed");
        benchmark::DoNotOptimize(engine.run_command("edit.undo", none));
    }
}
BENCHMARK(BM_track_coalesce_trim_all)->Unit(benchmark::kMillisecond);

void BM_track_load_preset_all(benchmark::State& state) {
    Engine engine(large_session());
    const Json tracks = all_tracks(engine);
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("bench_track_preset_" + std::to_string(::getpid()) + ".json");
    {
        model::Session& s = engine.session_mut();
        model::Track& first = s.tracks.mut(0);
        first.mixer.volume_db = -3;
        first.mixer.inserts[0] = model::Insert::make("compressor");
    }
    if (!engine.run_command("track.save_preset", {{"path", path.string()}, {"track", tracks[0]}}))
        state.SkipWithError("save failed");
    const Json args = {{"path", path.string()}, {"tracks", tracks}};
    const Json none = Json::object();
    for (auto _ : state) {
        if (!engine.run_command("track.load_preset", args)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(engine.run_command("edit.undo", none));
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
}
BENCHMARK(BM_track_load_preset_all)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wavelark::engine

int main(int argc, char** argv) { return wavelark::bench::run_benchmarks(argc, argv); }
