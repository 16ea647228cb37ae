// One whole interface frame in a headless toolkit: the logic pass, the
// drawing pass and Render, while playing a 200-track session with every tool
// window open; beside an empty toolkit frame (NewFrame and Render only) in
// the same run.
//
// The last line sums up both mean frame times (goal: at most 2 ms a frame,
// half the 4 ms budget).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app_rig.hpp"
#include "bench_common.hpp"
#include "imgui_headless.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/tool_windows.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;

namespace {

// A small folder for the Workspace window, which lists it every frame.
std::filesystem::path workspace_folder_for_bench() {
    const auto dir = std::filesystem::temp_directory_path() / "wavelark-bench-workspace";
    std::filesystem::create_directories(dir / "Takes");
    for (int i = 0; i < 20; ++i) std::ofstream(dir / ("take " + std::to_string(i) + ".wav")) << "x";
    return dir;
}

struct Rig : bench::AppRig {
    Rig() : AppRig(test::session_with_tracks(200)) {
        for (const ToolWindowFrame& f : tool_window_frames) app->ui_state.*f.flag = true;
        app->dialogs.show_renderer = app->dialogs.show_appearance = true;
        app->ui_state.show_score = app->ui_state.show_universe = true;
        app->ui_state.workspace_dir = workspace_folder_for_bench().string();
        app->engine.queue_transport(engine::TransportCode::Play);
        frame();
        frame();
    }

    void frame() {
        play_step();
        AppRig::frame();
    }
};

struct EmptyFrame {
    test::ImGuiHeadless gui;
    void frame() { benchmark::DoNotOptimize(gui.frame([] {})); }
};

void BM_interface_frame_200_tracks(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) rig.frame();
}
BENCHMARK(BM_interface_frame_200_tracks)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_empty_toolkit_frame(benchmark::State& state) {
    EmptyFrame empty;
    for (auto _ : state) empty.frame();
}
BENCHMARK(BM_empty_toolkit_frame)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
    const int code = bench::run_benchmarks(argc, argv);
    if (code != 0) return code;
    double ours = 0.0, baseline = 0.0;
    {
        Rig rig;
        ours = bench::mean_frame_ms(rig, 1200);
    }
    {
        EmptyFrame empty;
        baseline = bench::mean_frame_ms(empty, 1200);
    }
    std::printf(
        "interface frame (logic + drawing + Render), 200 tracks, every tool window open: %.4f ms a frame; "
        "empty toolkit frame: %.4f ms a frame (goal 2 ms)\n",
        ours, baseline);
    return 0;
}
