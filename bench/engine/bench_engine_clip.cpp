// Clip commands on large sessions: quantizing every clip of 200 tracks of
// 500 clips, with its undo, beside the floor of a full deep copy held for one
// iteration; every per-clip command on a selection of all those clips beside
// the move of the same clips (the last line: each command's time over the
// move's, the command alone, its undo left out); and strip silence on a
// 10-minute track beside the bare render of that track over the same range.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/mix/offline.hpp"
#include "../bench_common.hpp"
#include "../peer_timing.hpp"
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

// Every clip of the large session selected, as Select All leaves it.
Engine all_selected() {
    model::Session s = large_session();
    for (const model::Track& t : s.tracks)
        if (const model::Playlist* p = t.active())
            for (const model::Clip& c : p->clips) s.edit.selected_clips.push_back(c.id);
    return Engine(std::move(s));
}

// The per-clip commands on every selected clip, each beside the move of the
// same clips: the mean time of the command alone, undo left out.
struct OnSelection {
    const char* name;
    Json args;
};
const std::vector<OnSelection>& per_clip_commands() {
    static const std::vector<OnSelection> rows = {
        {"edit.move_clips", {{"by", 1000}}},
        {"clip.gain_nudge_up", Json::object()},
        {"clip.gain", {{"db", -3.0}}},
        {"clip.gain_bypass", Json::object()},
        {"clip.color", {{"color", {200, 40, 40}}}},
        {"clip.rename", {{"name", "Take"}}},
        {"clip.rating", {{"rating", 3}}},
        {"clip.edit_lock", Json::object()},
        {"clip.time_lock", Json::object()},
        {"clip.group", Json::object()},
        {"clip.ungroup", Json::object()},
        {"clip.regroup", Json::object()},
        {"clip.identify_sync_point", {{"at", 1000}}},
        {"clip.elastic_properties", {{"ratio", 1.5}}},
        {"clip.remove_warp", Json::object()},
        {"clip.conform_to_tempo", {{"source_bpm", 100}}},
        {"clip.effects_set", {{"params", {{"gain", 0.5}}}}},
        {"clip.effects_bypass", Json::object()},
        {"clip.quantize_to_grid", Json::object()},
        {"edit.mute_clips", Json::object()},
        {"edit.clear_clip_gain", Json::object()},
        {"edit.clear_clip_effects", Json::object()},
    };
    return rows;
}
std::vector<double>& per_clip_seconds() {
    static std::vector<double> seconds(per_clip_commands().size(), 0.0);
    return seconds;
}

void BM_per_clip_command_on_every_clip(benchmark::State& state) {
    const auto row = static_cast<std::size_t>(state.range(0));
    const OnSelection& c = per_clip_commands()[row];
    state.SetLabel(c.name);
    Engine engine = all_selected();
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        CommandResult r = engine.run_command(c.name, c.args);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!r) {
            state.SkipWithError(r.error().message().c_str());
            return;
        }
        engine.run_command("edit.undo", Json::object());
        benchmark::DoNotOptimize(engine.session());
    }
    per_clip_seconds()[row] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_per_clip_command_on_every_clip)->DenseRange(0, 21)->Unit(benchmark::kMillisecond);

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

int main(int argc, char** argv) {
    using namespace wavelark::engine;
    if (const int r = wavelark::bench::run_benchmarks(argc, argv); r != 0) return r;
    // One line: the move of every clip and each per-clip command beside it.
    const auto& rows = per_clip_commands();
    const auto& seconds = per_clip_seconds();
    if (seconds[0] <= 0) return 0;
    std::size_t worst = 1;
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (seconds[i] > seconds[worst]) worst = i;
    std::printf("per-clip commands on 100000 clips: move_ms=%.1f", seconds[0] * 1e3);
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (seconds[i] > 0) std::printf(" %s=%.2f", rows[i].name, seconds[i] / seconds[0]);
    std::printf(" worst=%s (%.2f of the move) cores=%s load=%s\n", rows[worst].name, seconds[worst] / seconds[0],
                wavelark::bench::affinity_text().c_str(), wavelark::bench::load_text().c_str());
    return 0;
}
