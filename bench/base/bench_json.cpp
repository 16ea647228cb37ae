// Our JSON text layer beside nlohmann::json on one ~50 MB session-like
// document: parsing the indented text into a tree, and writing the tree
// indented by two spaces.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"

namespace {

using wavelark::base::Json;
using wavelark::base::JsonStyle;

// Tracks with clips, automation points and settings: the mix of keys,
// integers, floats and short texts that session files hold.
Json make_document(std::size_t target_bytes) {
    // The fixed seed gives the generator the same sequence on each run, so timings from one build
    // can be compared across runs.
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    Json tracks = Json::array();
    std::size_t estimate = 0;
    // The loop ends on the running estimate, not on real output size: for 50,000,000 bytes it
    // stops after 1516 tracks (1516 * 33000 = 50,028,000). Changing what a track holds means
    // measuring the step again.
    for (std::uint64_t id = 1; estimate < target_bytes; ++id) {
        Json clips = Json::array();
        for (int c = 0; c < 40; ++c) {
            // Clip ids stay unique because a track has fewer than 1000 clips: track 1 takes 1000
            // to 1039, track 2 starts at 2000.
            clips.push_back({
                {"id", id * 1000 + static_cast<std::uint64_t>(c)},
                {"name", "Take " + std::to_string(c) + " \xE2\x80\x94 vocal \"lead\""},
                {"start", static_cast<std::int64_t>(rng() % 100000000)},
                {"length", static_cast<std::int64_t>(rng() % 1000000)},
                {"gain_db", unit(rng) * 12.0},
                {"fade_in", {{"shape", "Linear"}, {"length", 480}}},
                {"fade_out", {{"shape", "EqualPower"}, {"length", -1}}},
                {"muted", (rng() & 1) != 0},
            });
        }
        Json points = Json::array();
        // The trip through float leaves a double that needs many digits to write exactly, as 0.1f
        // becomes 0.10000000149011612, which makes number formatting and parsing work harder.
        for (int p = 0; p < 200; ++p)
            points.push_back({{"at", static_cast<std::int64_t>(p) * 4410}, {"value", static_cast<double>(static_cast<float>(unit(rng)))}});
        tracks.push_back({
            {"id", id},
            {"name", "Track " + std::to_string(id)},
            {"clips", std::move(clips)},
            {"automation", std::move(points)},
            {"pan", Json::array({-1.0, 1.0})},
            {"volume_db", 0.0},
        });
        estimate += 33000;  // indented bytes per track, measured
    }
    return Json{{"format_version", 1}, {"sample_rate", 48000}, {"tracks", std::move(tracks)}};
}

// Built on the first call and kept for the process. Callers fetch it before their timed loop, so
// building it is not measured.
const std::string& document_text() {
    static const std::string text = wavelark::base::write_json(make_document(50'000'000), JsonStyle::Pretty);
    return text;
}

// Parsed once by nlohmann from our writer's text, so both write benchmarks start from the same
// tree.
const Json& document_tree() {
    static const Json tree = Json::parse(document_text());
    return tree;
}

// kIsRate divides by the measured time, so the total over all iterations goes in: five passes over
// 50 MB in one second show 250 MB/s. A megabyte here is 10^6 bytes.
void set_rate(benchmark::State& state, std::size_t bytes) {
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) * 1e-6 * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
    state.counters["MB"] = static_cast<double>(bytes) * 1e-6;
}

void BM_parse_ours(benchmark::State& state) {
    const std::string& text = document_text();
    for (auto _ : state) {
        // The tree is destroyed at the end of each pass, so freeing it is part of the time, as in
        // the nlohmann loop.
        auto tree = wavelark::base::parse_json(text);
        if (!tree) state.SkipWithError(tree.error().message().c_str());
        benchmark::DoNotOptimize(tree);
    }
    set_rate(state, text.size());
}

void BM_parse_nlohmann(benchmark::State& state) {
    const std::string& text = document_text();
    for (auto _ : state) {
        Json tree = Json::parse(text);
        benchmark::DoNotOptimize(tree);
    }
    set_rate(state, text.size());
}

void BM_write_pretty_ours(benchmark::State& state) {
    const Json& tree = document_tree();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = wavelark::base::write_json(tree, JsonStyle::Pretty);
        // Each writer is rated by the size of its own output.
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    set_rate(state, bytes);
}

void BM_write_pretty_nlohmann(benchmark::State& state) {
    const Json& tree = document_tree();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = tree.dump(2);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    set_rate(state, bytes);
}

BENCHMARK(BM_parse_ours)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_parse_nlohmann)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_write_pretty_ours)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_write_pretty_nlohmann)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
