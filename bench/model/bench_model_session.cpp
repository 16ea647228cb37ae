// Writing and deep-copying a large session: 200 tracks of 500 clips with
// 200,000 automation points. The peer is the JSON library's own value tree
// of the same document (dump, copy).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "wavelark/model/session.hpp"
#include "../bench_common.hpp"

using namespace wavelark::model;

namespace {

// Builds one large session on first use and times writing, copying and comparing it, with the JSON
// library's tree of the same document as the yardstick for writing and copying. All rows read the
// same const session, so none can change what another measures. Each peer row parses its own
// static tree from the session's text before its loop starts, and these trees stay in memory for
// the rows that follow.
const Session& big_session() {
    static const Session s = [] {
        Session s;
        for (int t = 0; t < 200; ++t) {
            s.add_track(TrackKind::Audio, ChannelFormat::stereo());
            // Fetched after add_track, which may move the elements of tracks; nothing in the loops
            // below adds another track.
            Track& track = s.tracks.back();
            for (int c = 0; c < 500; ++c) {
                Clip clip = Clip::make(s.alloc_id(), "clip " + std::to_string(c), c * 96000LL, 48000,
                                       AudioContent{1, c * 10LL});
                // Gains cycle through 30 values from 0 to -2.9, so clip 31 gets -0.1 again.
                clip.gain_db = -0.1f * static_cast<float>(c % 30);
                clip.fade_in = {480, FadeShape::EqualPower};
                clip.fade_out = {960, FadeShape::SCurve};
                track.playlists[0].clips.push_back(std::move(clip));
            }
            auto& lane = track.automation_lane_mut(AutoParam::volume());
            // Points lie 4800 apart and their values restart every 600: point 601 sits at
            // 2,884,800 with -0.01.
            for (int p = 0; p < 1000; ++p) lane.points.push_back({p * 4800LL, -0.01f * static_cast<float>(p % 600)});
        }
        return s;
    }();
    return s;
}

double peak_mib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_session_write(benchmark::State& state) {
    const Session& s = big_session();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = s.to_json_pretty();
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["MiB"] = static_cast<double>(bytes) / 1048576.0;
    state.counters["peak_MiB"] = peak_mib();
}

void BM_peer_json_dump(benchmark::State& state) {
    // Parsing the session's own output gives the peer the same content to write.
    static const nlohmann::json tree = nlohmann::json::parse(*big_session().to_json_pretty());
    for (auto _ : state) {
        auto text = tree.dump(2);
        benchmark::DoNotOptimize(text);
    }
    state.counters["peak_MiB"] = peak_mib();
}

// A copy that shares nothing, held until the next one is made.
void BM_session_copy(benchmark::State& state) {
    const Session& s = big_session();
    Session held;
    for (auto _ : state) {
        // The new copy is complete before the old one goes, so from the second pass on two copies
        // exist beside the source, and the time includes freeing one.
        held = wavelark::bench::deep_copy(s);
        benchmark::DoNotOptimize(held);
    }
    state.counters["peak_MiB"] = peak_mib();
}

// The copy a snapshot takes: it shares every part.
void BM_session_shared_copy(benchmark::State& state) {
    const Session& s = big_session();
    Session held;
    for (auto _ : state) {
        Session copy = s;
        // Dropping the previous copy frees no shared part, since the static session still holds
        // them all.
        held = std::move(copy);
        benchmark::DoNotOptimize(held);
    }
}

void BM_peer_json_copy(benchmark::State& state) {
    static const nlohmann::json tree = nlohmann::json::parse(*big_session().to_json_pretty());
    for (auto _ : state) {
        nlohmann::json copy = tree;
        benchmark::DoNotOptimize(copy);
    }
    state.counters["peak_MiB"] = peak_mib();
}

// Equality walks everything only between sessions that share nothing.
void BM_session_equal(benchmark::State& state) {
    const Session& s = big_session();
    // The contents are equal, so no early difference can end the comparison.
    const Session copy = wavelark::bench::deep_copy(s);
    for (auto _ : state) benchmark::DoNotOptimize(copy == s);
}

}  // namespace

BENCHMARK(BM_session_write)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_peer_json_dump)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_session_copy)->Unit(benchmark::kMillisecond)->Iterations(5);
// No fixed iteration count here: a pass is short, so the library picks how many it needs for a
// steady figure.
BENCHMARK(BM_session_shared_copy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_peer_json_copy)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_session_equal)->Unit(benchmark::kMillisecond)->Iterations(5);
int main(int argc, char** argv) { return wavelark::bench::run_benchmarks(argc, argv); }
