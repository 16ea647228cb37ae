// Keys on a selection of every clip of the large session (200 stereo tracks
// of 500 clips), in the whole interface frame as the program runs it: after
// Select All (Ctrl+A), the frame that takes Ctrl+Shift+Up (Nudge Clip Gain
// Up) and the frame after it, beside the same two frames taking Alt+. (the
// clips nudged right). Each key is undone (Ctrl+Z) outside the timing. The
// figures are the interface thread's processor time per key, which other
// work on the machine does not add to.
//
// The last line: both figures and their ratio.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "app_rig.hpp"
#include "bench_common.hpp"
#include "engine/large_session.hpp"
#include "headless_frames.hpp"
#include "peer_timing.hpp"
#include "wavelark/engine/args.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;

namespace {

struct Figures {
    double gain = 0;
    double move = 0;
};
Figures& figures() {
    static Figures f;
    return f;
}

std::vector<RawEvent> key(std::string_view name, Modifiers mods) {
    RawEvent down;
    down.kind = RawEvent::Kind::Key;
    down.key = *key_from_name(name);
    down.pressed = true;
    down.modifiers = mods;
    RawEvent up = down;
    up.pressed = false;
    return {down, up};
}

struct Rig : bench::AppRig {
    Rig() : AppRig(engine::bench::large_tone_session(500)) {
        for (int i = 0; i < 3; ++i) frame();
        frame(key("KeyA", {.ctrl = true, .command = true}));
        frame();
        if (engine::target_clips(app->engine, desktop_ui::Json::object()).size() != 100'000) std::abort();
    }
};

// The key's two frames, then its undo; the key must have changed the session.
double key_seconds(benchmark::State& state, std::string_view name, Modifiers mods) {
    Rig rig;
    const auto keys = key(name, mods);
    const auto undo = key("KeyZ", {.ctrl = true, .command = true});
    double total = 0;
    for (auto _ : state) {
        const std::uint64_t before = rig.app->engine.revision();
        const double start = bench::thread_seconds();
        rig.frame(keys);
        rig.frame();
        total += bench::thread_seconds() - start;
        if (rig.app->engine.revision() == before) {
            state.SkipWithError("the key changed nothing");
            return 0;
        }
        state.PauseTiming();
        rig.frame(undo);
        rig.frame();
        state.ResumeTiming();
    }
    return state.iterations() ? total / static_cast<double>(state.iterations()) : 0.0;
}

void BM_gain_nudge_key_on_every_clip(benchmark::State& state) {
    figures().gain = key_seconds(state, "ArrowUp", {.ctrl = true, .shift = true, .command = true});
}
BENCHMARK(BM_gain_nudge_key_on_every_clip)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_nudge_clips_key_on_every_clip(benchmark::State& state) {
    figures().move = key_seconds(state, "Period", {.alt = true});
}
BENCHMARK(BM_nudge_clips_key_on_every_clip)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    bench::keep_freed_memory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Figures& f = figures();
    std::printf("clip keys on 100000 clips: gain_nudge_ms=%.1f nudge_clips_ms=%.1f ratio=%.2f cores=%s load=%s\n",
                f.gain * 1e3, f.move * 1e3, f.move > 0 ? f.gain / f.move : 0.0, bench::affinity_text().c_str(),
                bench::load_text().c_str());
    return 0;
}
