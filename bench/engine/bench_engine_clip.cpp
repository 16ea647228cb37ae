// Clip commands on large sessions: quantizing every clip of 200 tracks of
// 500 clips, with its undo, beside the floor of a full deep copy held for one
// iteration; and strip silence on a 10-minute track beside the bare render
// of that track over the same range.

#include <benchmark/benchmark.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/mix/offline.hpp"
#include "../bench_common.hpp"
#include "large_session.hpp"

namespace wavelark::engine {
namespace {

model::Session large_session() {
    model::Session s = bench::large_one_source_session();
    s.edit.grid = model::GridValue::samples(48000);
    return s;
}

void BM_session_deep_copy(benchmark::State& state) { wavelark::bench::deep_copy_floor(state, large_session()); }
BENCHMARK(BM_session_deep_copy)->Unit(benchmark::kMillisecond);

void BM_clip_quantize_all_and_undo(benchmark::State& state) {
    Engine engine(large_session());
    Json ids = Json::array();
    for (const model::Track& t : engine.session()->tracks)
        if (const model::Playlist* p = t.active())
            for (const model::Clip& c : p->clips) ids.push_back(c.id);
    const Json args{{"clips", ids}};
    for (auto _ : state) {
        CommandResult r = engine.run_command("clip.quantize_to_grid", args);
        if (!r) {
            state.SkipWithError(r.error().message().c_str());
            return;
        }
        engine.run_command("edit.undo", Json::object());
        benchmark::DoNotOptimize(engine.session());
    }
}
BENCHMARK(BM_clip_quantize_all_and_undo)->Unit(benchmark::kMillisecond);

constexpr std::int64_t ten_minutes = 600 * 48000;

// One track playing ten minutes of bursts: 200 ms of tone every second.
model::Session speech_session(std::uint64_t& track) {
    model::Session s = new_session("Bench", 48000);
    track = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Vox");
    audio_io::AudioBuffer audio;
    audio.sample_rate = 48000;
    audio.channels.assign(1, std::vector<float>(static_cast<std::size_t>(ten_minutes), 0.0f));
    for (std::size_t i = 0; i < audio.channels[0].size(); ++i)
        if (i % 48000 < 9600) audio.channels[0][i] = 0.5f * std::sin(0.03f * static_cast<float>(i % 48000));
    const std::uint64_t src = add_audio_source(s, "vox.wav", std::move(audio), std::nullopt, model::FileFormat::Wav);
    s.track_mut(track)->active()->clips.push_back(
        model::Clip::make(s.alloc_id(), "vox", 0, ten_minutes, model::AudioContent{src, 0}));
    return s;
}

void BM_track_render_ten_minutes(benchmark::State& state) {
    std::uint64_t track = 0;
    const model::Session s = speech_session(track);
    for (auto _ : state) benchmark::DoNotOptimize(mix::render_track_range(s, track, 0, ten_minutes));
}
BENCHMARK(BM_track_render_ten_minutes)->Unit(benchmark::kMillisecond);

void BM_edit_strip_silence_ten_minutes_and_undo(benchmark::State& state) {
    std::uint64_t track = 0;
    Engine engine(speech_session(track));
    const Json args{{"tracks", {track}}, {"start", 0}, {"end", ten_minutes}};
    for (auto _ : state) {
        CommandResult r = engine.run_command("edit.strip_silence", args);
        if (!r) {
            state.SkipWithError(r.error().message().c_str());
            return;
        }
        engine.run_command("edit.undo", Json::object());
        benchmark::DoNotOptimize(engine.session());
    }
}
BENCHMARK(BM_edit_strip_silence_ten_minutes_and_undo)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wavelark::engine

int main(int argc, char** argv) { return wavelark::bench::run_benchmarks(argc, argv); }
