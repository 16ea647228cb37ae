// Saving and opening a large session: 200 tracks of 500 clips over 20
// in-memory sources of one second each.
//
// Each figure stands beside its floor and its peer from the same run: a
// save beside serialising the document whole and writing those bytes
// atomically, and beside the JSON library dumping the same document's tree;
// an open beside reading the document into a session without touching any
// media, beside the same through the value tree, and beside the JSON
// library parsing the same text. The save is a user save onto its own
// unchanged file, so it also compares the old document for the backup and
// writes no audio.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include <stdlib.h>

#include "wavelark/base/files.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_io.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/model/read.hpp"
#include "large_session.hpp"
#include "../bench_common.hpp"

namespace wavelark::engine {
namespace {

namespace fs = std::filesystem;

model::Session large_session() {
    model::Session s = new_session("Bench", 48000);
    std::vector<std::uint64_t> sources;
    for (int i = 0; i < 20; ++i) {
        audio_io::AudioBuffer audio{.channels = {std::vector<float>(48000, 0.25f)}, .sample_rate = 48000};
        sources.push_back(add_audio_source(s, "Source " + std::to_string(i), std::move(audio), std::nullopt,
                                           model::FileFormat::Wav));
    }
    bench::add_large_tracks(s, sources);
    return s;
}

struct Fixture {
    fs::path folder;
    fs::path target;
    model::Session saved;
    std::string document;

    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "wlark_bench_XXXXXX").string();
        folder = mkdtemp(pattern.data());
        target = folder / "Bench.wlark";
        auto first = save_session_files(large_session(), target, false);
        if (!first) throw std::runtime_error(first.error().message());
        saved = std::move(first->session);
        document = *saved.to_json_pretty();
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_save_session(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto saved = save_session_files(f.saved, f.target, false);
        if (!saved) state.SkipWithError(saved.error().message().c_str());
        benchmark::DoNotOptimize(saved);
    }
    state.counters["document_MB"] = static_cast<double>(f.document.size()) / 1e6;
}

void BM_save_floor_serialise_and_write(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto text = f.saved.to_json_pretty();
        auto written = base::write_file_atomic(f.folder / "Floor.wlark", *text, "Floor.wlark.tmp");
        benchmark::DoNotOptimize(written);
    }
}

void BM_open_session(benchmark::State& state) {
    Fixture& f = fixture();
    Engine engine(new_session("Empty", 48000));
    for (auto _ : state) {
        auto missing = open_session_file(engine, f.target);
        if (!missing || !missing->empty()) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(missing);
    }
}

void BM_open_floor_parse_only(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto text = base::read_file_text(f.target);
        auto session = model::Session::from_json(*text);
        benchmark::DoNotOptimize(session);
    }
}

void BM_open_floor_through_tree(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto text = base::read_file_text(f.target);
        auto session = model::load_session_from_tree(*text);
        benchmark::DoNotOptimize(session);
    }
}

void BM_peer_nlohmann_parse(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto text = base::read_file_text(f.target);
        auto tree = nlohmann::json::parse(*text);
        benchmark::DoNotOptimize(tree);
    }
}

void BM_peer_nlohmann_dump(benchmark::State& state) {
    Fixture& f = fixture();
    const nlohmann::json tree = nlohmann::json::parse(f.document);
    for (auto _ : state) {
        std::string text = tree.dump(2);
        benchmark::DoNotOptimize(text);
    }
}

BENCHMARK(BM_save_session)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_peer_nlohmann_dump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_save_floor_serialise_and_write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_open_session)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_open_floor_parse_only)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_open_floor_through_tree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_peer_nlohmann_parse)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wavelark::engine

int main(int argc, char** argv) { return wavelark::bench::run_benchmarks(argc, argv); }
