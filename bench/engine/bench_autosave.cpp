// The exit copy of a long saved session with one unsaved change: what a
// termination signal costs before the program can end.
//
// The session: one stereo track of 60 minutes at 48 kHz (WAVELARK_BENCH_MINUTES
// changes the length), saved to a temporary folder, then one edit. Ours is
// the autosave as the program makes it at a signal: a fresh Autosaver (a run
// that ends) writing the copy, which names the saved audio on disk. Beside it
// from the same run, the same copy written the way the copy used to be: every
// source encoded and written again as a 32-bit float file into a new folder.
// Both run under the program's allocation policy.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "wavelark/engine/autosave.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_io.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/base/large_buffer.hpp"
#include "../bench_common.hpp"

namespace wavelark::engine {
namespace {

namespace fs = std::filesystem;

std::size_t minutes() {
    const char* text = std::getenv("WAVELARK_BENCH_MINUTES");
    const long value = text ? std::strtol(text, nullptr, 10) : 60;
    return value > 0 ? static_cast<std::size_t>(value) : 60;
}

struct Fixture {
    bench::TemporaryFolder temporary{"wlark_bench_autosave_"};
    const fs::path folder = temporary.path;
    Engine engine{new_session("Long", 48000)};
    model::Session in_memory;

    Fixture() {
        const std::size_t frames = minutes() * 60 * 48000;
        model::Session s = new_session("Long", 48000);
        const auto track = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo(), "Take");
        audio_io::AudioBuffer audio{.channels = {std::vector<float>(frames, 0.25f), std::vector<float>(frames, -0.25f)},
                                    .sample_rate = 48000};
        const auto source = add_audio_source(s, "Take", std::move(audio), std::nullopt, model::FileFormat::Wav);
        s.track_by_id(track)->playlists[0].clips.push_back(
            model::Clip::make(s.alloc_id(), "Take", 0, static_cast<std::int64_t>(frames), model::AudioContent{source, 0}));
        in_memory = s;
        engine.replace_session(std::move(s));
        if (auto saved = save_to(engine, folder / "Song" / "Long"); !saved)
            throw std::runtime_error(saved.error().message());
    }
};

Fixture& fixture() {
    static Fixture f;  // one 60-minute session for both sides
    return f;
}

void BM_exit_copy_of_a_saved_session_with_one_change(benchmark::State& state) {
    Fixture& f = fixture();
    int change = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.engine.session_mut().comments = std::to_string(++change);
        Autosaver saver(f.folder / "settings");
        state.ResumeTiming();
        auto copy = saver.save_now(f.engine);
        if (!copy || !*copy) state.SkipWithError("no copy");
        benchmark::DoNotOptimize(copy);
    }
    state.counters["minutes"] = static_cast<double>(minutes());
}

void BM_peer_copy_writing_every_source_again(benchmark::State& state) {
    Fixture& f = fixture();
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path target = f.folder / ("rewrite" + std::to_string(++run)) / "Long.wlark";
        f.in_memory.comments = std::to_string(run);
        state.ResumeTiming();
        auto saved = save_session_files(f.in_memory, target, true);
        if (!saved || saved->audio_files_written != 1) state.SkipWithError("not written");
        benchmark::DoNotOptimize(saved);
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(target.parent_path(), ec);
        state.ResumeTiming();
    }
    state.counters["minutes"] = static_cast<double>(minutes());
}

BENCHMARK(BM_exit_copy_of_a_saved_session_with_one_change)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_peer_copy_writing_every_source_again)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace wavelark::engine

// Both sides under the program's own allocation policy.
int main(int argc, char** argv) {
    return wavelark::bench::run_benchmarks(argc, argv, &wavelark::base::keep_steady_blocks_in_process);
}
