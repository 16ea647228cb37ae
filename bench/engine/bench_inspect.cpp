// The inspection records on a large session: 200 audio tracks of 500 clips,
// 5000 volume points on each track (a million in all), every clip playing one
// loaded source.
//
// `session.inspect` at full detail is set beside `base::parse_json` of the
// session's document text, which builds a value tree of about the same size;
// `session.audio_health` beside the summary inspection. The last line gives
// the mean CPU times in milliseconds and their ratios; the goals are
// inspect/parse <= 1.0 and health/summary <= 0.25. Both sides of each ratio
// run in this process on this one thread, after one untimed run each, with
// the same allocator settings (freed memory kept), in rounds that alternate
// them; each figure is the median of the rounds' thread CPU times.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/engine/engine.hpp"
#include "../bench_common.hpp"
#include "../peer_timing.hpp"
#include "large_session.hpp"

namespace wavelark::engine {
namespace {

model::Session inspected_session() {
    model::Session s = bench::large_one_source_session();
    model::Source source;
    source.id = 1;
    source.name = "tone";
    source.path = "tone.wav";
    source.channels = 1;
    source.frames = 48000;
    source.sample_rate = 48000;
    s.sources.push_back(source);
    auto audio = std::make_shared<model::SourceAudio>();
    audio->channels.assign(1, std::vector<float>(48000, 0.25f));
    audio->peaks = model::build_channel_peaks(audio->channels);
    s.audio_map[1] = std::move(audio);
    for (std::size_t t = 0; t < s.tracks.size(); ++t) {
        auto& lane = s.tracks.mut(t).automation_lane_mut(model::AutoParam::volume());
        lane.points.reserve(5000);
        for (int p = 0; p < 5000; ++p)
            lane.points.push_back({static_cast<std::int64_t>(p) * 4800, static_cast<float>(p % 12) - 6.0f});
    }
    return s;
}

struct Fixture {
    Engine engine{inspected_session()};
    std::string document = engine.session()->to_json_pretty().value_or(std::string());
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void run(std::string_view name, const Json& args) {
    CommandResult r = fixture().engine.run_command(name, args);
    if (!r) std::abort();
    benchmark::DoNotOptimize(r);
}

const Json full{{"detail", "full"}};
const Json none = Json::object();

void inspect_full() { run("session.inspect", full); }
void inspect_summary() { run("session.inspect", none); }
void audio_health() { run("session.audio_health", none); }
void parse_document() {
    auto r = base::parse_json(fixture().document);
    if (!r) std::abort();
    benchmark::DoNotOptimize(r);
}

void BM_session_inspect_full(benchmark::State& st) {
    for (auto _ : st) inspect_full();
}
void BM_parse_json_document(benchmark::State& st) {
    for (auto _ : st) parse_document();
    st.counters["bytes"] = static_cast<double>(fixture().document.size());
}
void BM_session_inspect_summary(benchmark::State& st) {
    for (auto _ : st) inspect_summary();
}
void BM_session_audio_health(benchmark::State& st) {
    for (auto _ : st) audio_health();
}
BENCHMARK(BM_session_inspect_full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse_json_document)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_session_inspect_summary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_session_audio_health)->Unit(benchmark::kMillisecond);

// The thread's CPU time, so that a busy machine slows both sides of a ratio alike.
double now_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

template <class F>
double mean_ms(F f, int runs) {
    f();
    const double t0 = now_ms();
    for (int i = 0; i < runs; ++i) f();
    return (now_ms() - t0) / runs;
}

}  // namespace
}  // namespace wavelark::engine

int main(int argc, char** argv) {
    using namespace wavelark::engine;
    // Built before any timing starts.
    fixture();
    const int code = wavelark::bench::run_benchmarks(argc, argv);
    if (code != 0) return code;
    std::vector<double> inspect, parse, summary, health;
    for (int round = 0; round < wavelark::bench::rounds_wanted(5); ++round) {
        inspect.push_back(mean_ms(inspect_full, 1));
        parse.push_back(mean_ms(parse_document, 1));
        summary.push_back(mean_ms(inspect_summary, 1));
        health.push_back(mean_ms(audio_health, 1));
    }
    const double inspect_ms = wavelark::bench::median(inspect), parse_ms = wavelark::bench::median(parse);
    const double summary_ms = wavelark::bench::median(summary), health_ms = wavelark::bench::median(health);
    std::printf("peer: base::parse_json(document) of the session's document (%zu bytes) beside run_command(\"session."
                "inspect\", {\"detail\": \"full\"}), 1 thread each, both warm (one untimed run each, freed memory "
                "kept), thread CPU time, median of %zu alternating rounds; load %s\n",
                fixture().document.size(), inspect.size(), wavelark::bench::load_text().c_str());
    std::printf("inspect_full_ms=%.1f parse_ms=%.1f ratio=%.2f (goal <= 1.0); health_ms=%.1f summary_ms=%.1f "
                "ratio=%.2f (goal <= 0.25)\n",
                inspect_ms, parse_ms, inspect_ms / parse_ms, health_ms, summary_ms, health_ms / summary_ms);
    return 0;
}
