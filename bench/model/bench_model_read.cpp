// Reading a large session document: 500 tracks of 2,000 clips, read and
// repaired straight from the text, and the same through the value tree. The
// peer is the JSON library's own parser on the same text. Each figure is printed with the process's peak memory so far.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/model/read.hpp"
#include "wavelark/model/session.hpp"
#include "../bench_common.hpp"

using namespace wavelark::model;

namespace {

// Builds a session of one million clips, writes it out as text once, and times four ways of
// reading it back. The text is made on first use, in a call each row places before its timed loop,
// and is then shared until the process ends. Two rows go from text to session by different paths,
// a third starts from a finished tree to leave parsing out, and the last stops at the peer's tree.
const std::string& big_document() {
    static const std::string text = [] {
        Session s;
        for (int t = 0; t < 500; ++t) {
            s.add_track(TrackKind::Audio, ChannelFormat::stereo());
            // Taken anew for each track, because add_track may move the elements of tracks.
            auto& clips = s.tracks.back().playlists[0].clips;
            clips.reserve(2000);
            for (int c = 0; c < 2000; ++c) {
                Clip clip = Clip::make(s.alloc_id(), "clip " + std::to_string(c), c * 96000LL, 48000,
                                       AudioContent{1, c * 10LL});
                clip.gain_db = -0.5f;
                clip.fade_in = {480, FadeShape::EqualPower};
                clips.push_back(std::move(clip));
            }
        }
        return *s.to_json_pretty();
    }();
    return text;
}

double peak_mib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux reports ru_maxrss in KiB, so 2,097,152 becomes 2048 MiB.
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_session_read_text(benchmark::State& state) {
    const std::string& text = big_document();
    for (auto _ : state) {
        auto s = load_session(std::string_view(text));
        benchmark::DoNotOptimize(s);
    }
    state.counters["doc_MiB"] = static_cast<double>(text.size()) / 1048576.0;
    state.counters["peak_MiB"] = peak_mib();
}

void BM_session_read(benchmark::State& state) {
    const std::string& text = big_document();
    for (auto _ : state) {
        // Tree and session are both freed at the end of the pass, so the time includes their
        // destruction.
        auto tree = wavelark::base::parse_json(text);
        auto s = load_session(*tree);
        benchmark::DoNotOptimize(s);
    }
    state.counters["doc_MiB"] = static_cast<double>(text.size()) / 1048576.0;
    state.counters["peak_MiB"] = peak_mib();
}

void BM_session_read_from_tree(benchmark::State& state) {
    // Static, so this tree is still in memory when the peer's row runs after it.
    static const auto tree = wavelark::base::parse_json(big_document());
    for (auto _ : state) {
        auto s = load_session(*tree);
        benchmark::DoNotOptimize(s);
    }
    state.counters["peak_MiB"] = peak_mib();
}

void BM_peer_json_parse(benchmark::State& state) {
    const std::string& text = big_document();
    for (auto _ : state) {
        auto tree = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(tree);
    }
    state.counters["peak_MiB"] = peak_mib();
}

}  // namespace

// The process peak never falls, so a row's peak_MiB is at least that of the row before it. The
// text reader therefore runs ahead of the rows that parse a tree.
BENCHMARK(BM_session_read_text)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_session_read)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_session_read_from_tree)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_peer_json_parse)->Unit(benchmark::kMillisecond)->Iterations(1);
int main(int argc, char** argv) { return wavelark::bench::run_benchmarks(argc, argv); }
