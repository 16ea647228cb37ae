// Frames of the Edit window on 200 tracks of 500 clips with the interface's
// own lanes and gesture pass: a drag of one track's 500 clips under way
// (the pointer moving a point each frame, the outlines drawn) beside frames
// with the pointer at rest and no gesture. The last line gives both frame
// times and the commands the resting frames sent (the journal's growth).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include <imgui.h>

#include "engine/large_session.hpp"
#include "headless_frames.hpp"
#include "imgui_headless.hpp"
#include "wavelark/desktop_ui/app/app.hpp"
#include "wavelark/desktop_ui/edit_gestures.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;

namespace {

struct Figures {
    double drag = 0;
    double still = 0;
    std::size_t resting_commands = 0;
};

Figures& figures() {
    static Figures f;
    return f;
}

test::ImGuiHeadless& gui() {
    static test::ImGuiHeadless context;
    return context;
}

UiApp& app() {
    static std::unique_ptr<UiApp> a = [] {
        model::Session s = engine::bench::large_one_source_session();
        s.edit.zoom.samples_per_px = 1024.0;
        s.edit.zoom.scroll = 250LL * 48000;
        return std::make_unique<UiApp>(engine::Engine(std::move(s)), nullptr);
    }();
    return *a;
}

// One whole frame: the gesture pass, then the Edit window with its lanes.
void edit_frame(UiApp& a, bool held, float x) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, 400);
    io.MouseDown[0] = held;
    bench::begin_host_frame();
    {
        UiCommandSink entry(a);
        update_edit_gesture(a.edit_window, a.ui_state, entry, a.live, ImGui::GetCurrentContext());
    }
    {
        UiCommandSink sink(a);
        FrameContext f = frame_context(a);
        f.toolkit = gui().context();
        take_frame_gesture(f, a.edit_window);
        draw_edit_window(f, a.edit_window, sink, UiRect{0, 0, 1600, 1000});
        hand_edit_gesture(a.edit_window);
    }
    bench::end_host_frame();
}

void BM_drag_frame(benchmark::State& state) {
    gui();
    UiApp& a = app();
    const model::Track& first = a.engine.session()->tracks[0];
    std::vector<std::uint64_t> clips;
    for (const model::Clip& c : first.active()->clips) clips.push_back(c.id);
    a.edit_window.frame_gesture = gesture::MoveClips{clips, 250LL * 48000, 0, first.id, first.id, false};
    int step = 0;
    figures().drag = bench::frame_seconds(state, [&] { edit_frame(a, true, 800.0f + static_cast<float>(step++ % 40)); });
    a.edit_window.frame_gesture.reset();
}
BENCHMARK(BM_drag_frame)->Unit(benchmark::kMillisecond);

void BM_still_frame(benchmark::State& state) {
    gui();
    UiApp& a = app();
    a.edit_window.frame_gesture.reset();
    edit_frame(a, false, 800.0f);
    const std::size_t before = a.engine.history.size();
    figures().still = bench::frame_seconds(state, [&] { edit_frame(a, false, 800.0f); });
    figures().resting_commands = a.engine.history.size() - before;
}
BENCHMARK(BM_still_frame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Figures& f = figures();
    std::printf("drag_frame_ms=%.3f still_frame_ms=%.3f resting_commands=%zu\n", f.drag * 1e3, f.still * 1e3,
                f.resting_commands);
    return 0;
}
