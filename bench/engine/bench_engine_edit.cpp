// Edit commands on a large session (200 tracks of 500 clips), each with its
// undo, beside the floor of a full deep copy held for one iteration as an
// undo step holds it: a separation across every track, a Shuffle cut over
// every track, and a move of 10,000 clips with, alone, the check for
// positions beyond the longest session that ends it.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/model/document.hpp"
#include "../bench_common.hpp"
#include "large_session.hpp"

namespace wavelark::engine {
namespace {

model::Session large_session(model::EditMode mode = model::EditMode::Slip) {
    model::Session s = bench::large_one_source_session();
    s.edit.edit_mode = mode;
    return s;
}

void BM_session_deep_copy(benchmark::State& state) {
    wavelark::bench::deep_copy_floor(state, large_session());
}
BENCHMARK(BM_session_deep_copy)->Unit(benchmark::kMillisecond);

// Every track split inside clip 250.
void BM_edit_separate_all_tracks_and_undo(benchmark::State& state) {
    Engine engine(large_session());
    const Json args{{"tracks", bench::audio_track_ids(*engine.session())}, {"at", 250 * 48000 + 20000}};
    bench::run_and_undo(state, engine, "edit.separate", args);
}
BENCHMARK(BM_edit_separate_all_tracks_and_undo)->Unit(benchmark::kMillisecond);

// Half of every track cut, the rest closing up.
void BM_edit_shuffle_cut_all_and_undo(benchmark::State& state) {
    Engine engine(large_session(model::EditMode::Shuffle));
    const Json args{{"tracks", bench::audio_track_ids(*engine.session())}, {"start", 10000}, {"end", 250 * 48000 + 10000}};
    bench::run_and_undo(state, engine, "edit.cut", args);
}
BENCHMARK(BM_edit_shuffle_cut_all_and_undo)->Unit(benchmark::kMillisecond);

// Every clip of the first audio tracks, 10,000 clips, moved by 1000 samples.
Json move_of_10000_clips(const model::Session& s) {
    Json ids = Json::array();
    for (const model::Track& t : s.tracks) {
        if (t.kind != model::TrackKind::Audio || ids.size() >= 10000) continue;
        for (const model::Clip& c : t.active()->clips) ids.push_back(c.id);
    }
    return Json{{"clips", ids}, {"by", 1000}};
}

void BM_edit_move_clips_10000_and_undo(benchmark::State& state) {
    Engine engine(large_session());
    bench::run_and_undo(state, engine, "edit.move_clips", move_of_10000_clips(*engine.session()));
}
BENCHMARK(BM_edit_move_clips_10000_and_undo)->Unit(benchmark::kMillisecond);

// The check that ends every successful command, alone, after that move: the
// 20 tracks it changed are looked at clip by clip, the other 180 not at all.
void BM_edit_move_clips_10000_position_check(benchmark::State& state) {
    Engine engine(large_session());
    const SessionSnapshot before = engine.session();
    if (!engine.run_command("edit.move_clips", move_of_10000_clips(*before))) state.SkipWithError("the move failed");
    const SessionSnapshot after = engine.session();
    for (auto _ : state) benchmark::DoNotOptimize(model::first_position_beyond_longest_session(*after, *before));
}
BENCHMARK(BM_edit_move_clips_10000_position_check)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wavelark::engine

int main(int argc, char** argv) { return wavelark::bench::run_benchmarks(argc, argv); }
