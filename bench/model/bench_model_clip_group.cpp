// Writing and reading a clip group file of 50,000 notes: one lane of 50 MIDI
// clips of 1,000 notes and 50 controller events each. Ours is the
// declaration-order writer and the one-pass reader; the peers, on the same
// text, are the tree parser of the base library alone (no records built) and
// the JSON library's own parser and writer.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/model/clip_group.hpp"
#include "../bench_common.hpp"

using namespace wavelark::model;

namespace {

// The lambda runs once, on the first call, and the group is then kept for the life of the program.
// Callers take the reference before their timing loop, so building the notes is never timed.
const GroupFile& big_group() {
    static const GroupFile group = [] {
        GroupFile g;
        g.format = std::string(clip_group_format);
        g.version = clip_group_version;
        g.sample_rate = 48000;
        g.length = 50LL * 96000;
        // The one lane must exist before the loop, which appends through lanes.back().
        g.lanes.emplace_back();
        for (int c = 0; c < 50; ++c) {
            Sequence seq;
            seq.notes.reserve(1000);
            // The values cycle with n, so the first field runs from 36 to 83 and the second from
            // 64 to 123.
            for (int n = 0; n < 1000; ++n)
                seq.notes.push_back(Note{static_cast<std::uint8_t>(36 + n % 48), static_cast<std::uint8_t>(64 + n % 60),
                                         0, static_cast<std::uint8_t>(n % 16), n * 120LL, 110});
            // Even e gives a controller 7 event and odd e a pitch bend, 25 of each per clip.
            for (int e = 0; e < 50; ++e)
                seq.ctrls.push_back(CtrlEvent{e * 960LL, 0, e % 2 ? CtrlKind::pitch_bend() : CtrlKind::cc(7), e});
            // Clips lie end to end: the last, c = 49, starts at 4,704,000 and ends at 4,800,000,
            // which is g.length. Ids run from 1 to 50, none repeated.
            Clip clip = Clip::make(static_cast<std::uint64_t>(c + 1), "clip " + std::to_string(c), c * 96000LL, 96000,
                                   MidiContent{std::move(seq)});
            clip.gain_db = -0.1f;
            g.lanes.back().push_back(std::move(clip));
        }
        return g;
    }();
    return group;
}

// Made by our own writer from big_group() and kept, so each parser reads identical bytes.
const std::string& big_text() {
    static const std::string text = write_group_file(big_group());
    return text;
}

void BM_group_write(benchmark::State& state) {
    const GroupFile& g = big_group();
    for (auto _ : state) {
        std::string text = write_group_file(g);
        benchmark::DoNotOptimize(text);
    }
    // big_text() may do its one write here, after the loop, where it does not count towards the
    // time.
    state.counters["file_MiB"] = static_cast<double>(big_text().size()) / 1048576.0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big_text().size()));
}

void BM_group_read_one_pass(benchmark::State& state) {
    const std::string& text = big_text();
    for (auto _ : state) {
        // The result is destroyed in each round, so freeing the records is timed along with
        // reading them.
        auto g = read_group_file(text);
        if (!g) state.SkipWithError(g.error().c_str());
        benchmark::DoNotOptimize(g);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_peer_base_tree_parse(benchmark::State& state) {
    const std::string& text = big_text();
    for (auto _ : state) {
        auto tree = wavelark::base::parse_json(text);
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_peer_nlohmann_parse(benchmark::State& state) {
    const std::string& text = big_text();
    for (auto _ : state) {
        // With its default arguments this parse throws on malformed text rather than returning an
        // error.
        auto tree = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_peer_nlohmann_dump(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count; the parse happens once, outside the loop.
    static const nlohmann::json tree = nlohmann::json::parse(big_text());
    for (auto _ : state) {
        std::string text = tree.dump(2);
        benchmark::DoNotOptimize(text);
    }
    // The rate counts the size of big_text(), not of the dumped string, so it compares directly
    // with BM_group_write.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big_text().size()));
}

}  // namespace

BENCHMARK(BM_group_write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_group_read_one_pass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_peer_base_tree_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_peer_nlohmann_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_peer_nlohmann_dump)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return wavelark::bench::run_benchmarks(argc, argv); }
