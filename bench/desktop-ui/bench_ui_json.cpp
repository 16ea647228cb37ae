// ui.json with 200 saved window configurations (about 2 MiB): loaded by
// load_ui_state beside parse_json of the same text, and written by
// UiState::serialize beside write_json of its value tree, in the same run.
//
// The last line sums up the mean of each in milliseconds; the goal is
// load_ms / parse_ms <= 2 and save_ms / write_ms <= 2.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "bench_common.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"
#include "wavelark/desktop_ui/ui_state_file.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;

namespace {

namespace fs = std::filesystem;

// Compares loading and saving a large ui.json with plain parsing and writing of the same content.
// One fixture, built on first use, holds the state, its text, its value tree and the file on disk,
// and all four jobs draw on it. The registered benchmarks and main's own timing loop call the same
// four functions. The state's configurations come from a copy taken before any was added, so no
// saved tree contains the others.
UiState large_state() {
    UiState s;
    s.mix_views.push_back("comments");
    s.qel_lanes = {{1, "volume"}, {2, "pan"}};
    UiState snapshot = s;
    for (int i = 0; i < 200; ++i) {
        snapshot.ui_scale = 1.0f + 0.01f * static_cast<float>(i);
        snapshot.show_about = i % 2 == 0;
        s.configurations.push_back({"Configuration " + std::to_string(i + 1), snapshot.to_json_value()});
    }
    return s;
}

// Pretty here matches the style in write_tree, so both savers format alike.
std::string file_text(const UiState& s) {
    base::JsonWriter w(base::JsonStyle::Pretty);
    s.serialize(w);
    return w.take();
}

// Member order matters: text and tree are initialised from state, so state has to be declared
// before them.
struct Fixture {
    UiState state = large_state();
    std::string text = file_text(state);
    Json tree = state.to_json_value();
    fs::path dir;
    fs::path file;

    Fixture() {
        std::random_device rd;
        // The random number keeps runs at the same time from sharing a directory, which the
        // destructor deletes whole.
        dir = fs::temp_directory_path() / ("bench-ui-json-" + std::to_string(rd()));
        fs::create_directories(dir);
        file = dir / "ui.json";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // anything loads it.
        std::ofstream(file, std::ios::binary) << text;
    }
    ~Fixture() {
        // With an error code remove_all reports failure without throwing, which in a destructor
        // would end the program.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void load_file() {
    auto r = load_ui_state(fixture().file, true);
    // Checks both the result and the value inside it, so a failed load cannot pass for a fast one.
    if (!r || !*r) std::abort();
    benchmark::DoNotOptimize(r);
}
void parse_text() {
    auto r = base::parse_json(fixture().text);
    if (!r) std::abort();
    benchmark::DoNotOptimize(r);
}
void save_text() {
    std::string t = file_text(fixture().state);
    benchmark::DoNotOptimize(t);
}
// The tree is already built, so only the writing is timed.
void write_tree() {
    std::string t = base::write_json(fixture().tree, base::JsonStyle::Pretty);
    benchmark::DoNotOptimize(t);
}

void BM_load_ui_state(benchmark::State& st) {
    for (auto _ : st) load_file();
    st.counters["bytes"] = static_cast<double>(fixture().text.size());
}
void BM_parse_json(benchmark::State& st) {
    for (auto _ : st) parse_text();
}
void BM_serialize(benchmark::State& st) {
    for (auto _ : st) save_text();
}
void BM_write_json(benchmark::State& st) {
    for (auto _ : st) write_tree();
}
BENCHMARK(BM_load_ui_state)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse_json)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_serialize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_json)->Unit(benchmark::kMillisecond);

// The first call is not timed and takes first-use costs, such as building the fixture. With 30
// runs f is called 31 times and the total divided by 30; runs must be above 0.
template <class F>
double mean_ms(F f, int runs) {
    f();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) f();
    const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - t0;
    return d.count() / runs;
}

}  // namespace

int main(int argc, char** argv) {
    // A code other than 0 ends the program before the summary is measured.
    const int code = bench::run_benchmarks(argc, argv);
    if (code != 0) return code;
    const double load_ms = mean_ms(load_file, 30);
    const double parse_ms = mean_ms(parse_text, 30);
    const double save_ms = mean_ms(save_text, 30);
    const double write_ms = mean_ms(write_tree, 30);
    std::printf("ui.json of %zu bytes, 200 configurations\n", fixture().text.size());
    std::printf("load_ms=%.3f parse_ms=%.3f save_ms=%.3f write_ms=%.3f\n", load_ms, parse_ms, save_ms, write_ms);
    return 0;
}
