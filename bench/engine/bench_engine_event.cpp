// Event commands on large material, each beside its floor from the same run:
// `event.insert_time` across 200 tracks of 500 clips with a 500-point
// volume lane each, against a deep copy of that session; `event.quantize`
// of a 100,000-note clip, against `Sequence::sort` of its notes. The last
// line gives both as multiples of their floors.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "../bench_common.hpp"
#include "large_session.hpp"

namespace wavelark::engine {
namespace {

struct Figures {
    double deep_copy = 0;
    double insert_time = 0;
    double sort = 0;
    double quantize = 0;
};

Figures& figures() {
    static Figures f;
    return f;
}

model::Session lanes_session() {
    model::Session s = new_session("Bench", 48000);
    const std::uint64_t source = 1;
    bench::add_large_tracks(s, {&source, 1});
    for (std::size_t i = 0; i < s.tracks.size(); ++i) {
        auto& lane = s.tracks.mut(i).automation_lane_mut(model::AutoParam::volume());
        for (int p = 0; p < 500; ++p) lane.points.push_back({p * 48000LL + 24000, -static_cast<float>(p % 24)});
    }
    return s;
}

constexpr std::uint64_t big_clip = 1u << 30;

model::Session notes_session() {
    model::Session s = new_session("Bench", 48000);
    const auto track = s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono());
    model::MidiContent content;
    std::uint64_t state = 12345;
    const auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 33;
    };
    for (int n = 0; n < 100000; ++n) {
        model::Note note;
        note.start = static_cast<std::int64_t>(next() % 10000000);
        note.pitch = static_cast<std::uint8_t>(next() % 128);
        note.velocity = static_cast<std::uint8_t>(1 + next() % 127);
        note.length = static_cast<std::int64_t>(1 + next() % 960);
        content.sequence.notes.push_back(note);
    }
    content.sequence.sort();
    s.track_mut(track)->active()->clips.push_back(model::Clip::make(big_clip, "Big", 0, 480000000, content));
    return s;
}

// The mean seconds of one call of `step`, which the loop body times itself.
template <class Step>
double mean_seconds(benchmark::State& state, Step step) {
    double total = 0;
    for (auto _ : state) total += step();
    return state.iterations() ? total / static_cast<double>(state.iterations()) : 0.0;
}

// Processor time, so that other work on a shared machine does not count.
template <class F>
double timed(F f) {
    const std::clock_t start = std::clock();
    f();
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

void BM_session_deep_copy(benchmark::State& state) {
    const model::Session s = lanes_session();
    model::Session held;
    figures().deep_copy = mean_seconds(state, [&] {
        return timed([&] {
            held = wavelark::bench::deep_copy(s);
            benchmark::DoNotOptimize(held);
        });
    });
}
BENCHMARK(BM_session_deep_copy)->Unit(benchmark::kMillisecond);

// The mean seconds of one command call; each call is undone untimed.
double command_seconds(benchmark::State& state, Engine& engine, std::string_view name, const Json& args) {
    return mean_seconds(state, [&] {
        const double t = timed([&] {
            CommandResult r = engine.run_command(name, args);
            benchmark::DoNotOptimize(r);
        });
        engine.run_command("edit.undo", Json::object());
        return t;
    });
}

void BM_event_insert_time(benchmark::State& state) {
    Engine engine(lanes_session());
    const Json args{{"start", 250 * 48000 + 20000}, {"length", 96000}};
    figures().insert_time = command_seconds(state, engine, "event.insert_time", args);
}
BENCHMARK(BM_event_insert_time)->Unit(benchmark::kMillisecond);

void BM_sequence_sort(benchmark::State& state) {
    const model::Session s = notes_session();
    const model::Sequence& original = std::get<model::MidiContent>(s.find_clip(big_clip)->clip->content).sequence;
    figures().sort = mean_seconds(state, [&] {
        model::Sequence copy = original;
        return timed([&] {
            copy.sort();
            benchmark::DoNotOptimize(copy);
        });
    });
}
BENCHMARK(BM_sequence_sort)->Unit(benchmark::kMillisecond);

void BM_event_quantize(benchmark::State& state) {
    Engine engine(notes_session());
    const Json args{{"clip", big_clip}, {"grid", "1/16"}, {"strength", 100}};
    figures().quantize = command_seconds(state, engine, "event.quantize", args);
}
BENCHMARK(BM_event_quantize)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wavelark::engine

int main(int argc, char** argv) {
    const int status = wavelark::bench::run_benchmarks(argc, argv);
    const auto& f = wavelark::engine::figures();
    const auto ratio = [](double ours, double floor) { return floor > 0 ? ours / floor : 0.0; };
    std::printf("event: insert_time=%.2f quantize=%.2f\n", ratio(f.insert_time, f.deep_copy), ratio(f.quantize, f.sort));
    return status;
}
