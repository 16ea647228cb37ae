// The whole interface frame as the program runs it (the logic pass, the
// drawing pass and Render, in the default layout: the Edit window, the
// Files panel, the status bar and the other docked panels) on a session of
// 200 stereo tracks of 500 and of 1,000 clips (20 audio files with their
// peaks, 1024 samples a point, the middle of the session in view): idle,
// scrolling the timeline with the wheel, and playing with moving meters.
// Beside it the same frame on an empty session and an empty toolkit frame.
// Every figure is the interface thread's processor time per frame, which
// other work on the machine does not add to.
//
// The last line gives every figure and the ratio of 1,000 to 500 clips.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "app_rig.hpp"
#include "engine/large_session.hpp"
#include "bench_common.hpp"
#include "headless_frames.hpp"
#include "wavelark/engine/session_setup.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;

namespace {

enum class Mode { Idle, Scrolling, Playing };

// Scrolled to the middle of the session.
model::Session bench_session(int clips) {
    model::Session s = engine::bench::large_tone_session(clips);
    s.edit.zoom.samples_per_px = 1024.0;
    s.edit.zoom.scroll = static_cast<std::int64_t>(clips / 2) * 48000;
    if (!s.tracks.empty()) s.edit.selected_tracks = {s.tracks[0].id};
    return s;
}

struct Rig : bench::AppRig {
    Mode mode;
    std::vector<RawEvent> events;

    Rig(int clips, Mode m) : AppRig(clips > 0 ? bench_session(clips) : model::Session{}), mode(m) {
        link->shared_position = app->engine.session()->edit.zoom.scroll;
        // The fonts' hand-over, then the first drawn frames lay the window out.
        for (int i = 0; i < 3; ++i) frame();
        // The pointer rests over the middle of the timeline.
        const UiRect tl = app->edit_window.layout.timeline;
        ImGui::GetIO().MousePos = ImVec2((tl.x0 + tl.x1) * 0.5f, (tl.y0 + tl.y1) * 0.5f);
        if (mode == Mode::Playing) app->engine.queue_transport(engine::TransportCode::Play);
        for (int i = 0; i < 3; ++i) frame();
    }

    void frame() {
        events.clear();
        if (mode == Mode::Scrolling) {
            // A touchpad's sideways swipe, turning back every 200 frames.
            RawEvent wheel;
            wheel.kind = RawEvent::Kind::MouseWheel;
            wheel.dx = (frames / 200) % 2 ? 24.0f : -24.0f;
            events.push_back(wheel);
        }
        if (mode == Mode::Playing) play_step();
        AppRig::frame(events);
    }
};

struct Figures {
    double frame[2][3] = {};
    double empty_session = 0;
    double plain = 0;
};
Figures& figures() {
    static Figures f;
    return f;
}

double rig_seconds(benchmark::State& state, Rig& rig) {
    return bench::frame_seconds(state, [&] { rig.frame(); });
}

void session_frames(benchmark::State& state) {
    const int clips = static_cast<int>(state.range(0));
    const auto mode = static_cast<Mode>(state.range(1));
    Rig rig(clips, mode);
    std::int64_t travelled = 0;
    std::int64_t last = rig.app->engine.session()->edit.zoom.scroll;
    const double s = bench::frame_seconds(state, [&] {
        rig.frame();
        const std::int64_t now = rig.app->engine.session()->edit.zoom.scroll;
        travelled += std::abs(now - last);
        last = now;
    });
    // What the view travelled, in seconds of the session a frame.
    state.counters["scroll_s"] = static_cast<double>(travelled) / 48000.0 / static_cast<double>(state.iterations());
    figures().frame[clips == 1000 ? 1 : 0][static_cast<int>(mode)] = s;
    state.counters["cpu_ms"] = s * 1e3;
}
BENCHMARK(session_frames)
    ->Name("BM_session_frame")
    ->ArgNames({"clips", "mode"})
    ->ArgsProduct({{500, 1000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(600);

void BM_empty_session_frame(benchmark::State& state) {
    Rig rig(0, Mode::Idle);
    figures().empty_session = rig_seconds(state, rig);
}
BENCHMARK(BM_empty_session_frame)->Unit(benchmark::kMillisecond)->Iterations(600);

void BM_plain_frame(benchmark::State& state) {
    test::ImGuiHeadless gui;
    figures().plain = bench::plain_frame_seconds(state);
}
BENCHMARK(BM_plain_frame)->Unit(benchmark::kMillisecond)->Iterations(600);

}  // namespace

int main(int argc, char** argv) {
    if (const int code = bench::run_benchmarks(argc, argv); code != 0) return code;
    const Figures& f = figures();
    const auto ms = [](double s) { return s * 1e3; };
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf(
        "idle_500_ms=%.3f scrolling_500_ms=%.3f playing_500_ms=%.3f idle_1000_ms=%.3f scrolling_1000_ms=%.3f "
        "playing_1000_ms=%.3f idle_ratio=%.2f scrolling_ratio=%.2f playing_ratio=%.2f empty_session_ms=%.3f "
        "plain_frame_ms=%.3f\n",
        ms(f.frame[0][0]), ms(f.frame[0][1]), ms(f.frame[0][2]), ms(f.frame[1][0]), ms(f.frame[1][1]),
        ms(f.frame[1][2]), ratio(f.frame[1][0], f.frame[0][0]), ratio(f.frame[1][1], f.frame[0][1]),
        ratio(f.frame[1][2], f.frame[0][2]), ms(f.empty_session), ms(f.plain));
    return 0;
}
