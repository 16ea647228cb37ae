// The main window's dock area over a 127-node layout (64 leaves: all 14
// panels in tab groups, a stack and a floating window, the rest empty
// groups, empty bodies) in a headless toolkit, beside the same frame with
// only the dock area's window and no dock drawn, in the same run.
//
// The last line: dock_frame_ms=… plain_frame_ms=… added_ms=… (goal: added at
// most 0.2 ms a frame).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench_common.hpp"
#include "imgui_headless.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/app/frame_passes.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/drawing.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;
using ui::Node;
using ui::Panel;

namespace {

constexpr UiArea bench_area{0.0f, 0.0f, 3840.0f, 2160.0f};

// A balanced tree over `leaves`, splitting the other way at every level.
Node balanced(std::vector<Node>& leaves, std::size_t first, std::size_t count, bool horizontal) {
    if (count == 1) return std::move(leaves[first]);
    const std::size_t half = count / 2;
    return Node::split(horizontal ? ui::SplitAxis::Horizontal : ui::SplitAxis::Vertical, ui::SplitSize::ratio(0.5f),
                       balanced(leaves, first, half, !horizontal),
                       balanced(leaves, first + half, count - half, !horizontal));
}

ui::Workspace big_workspace() {
    std::vector<Node> leaves;
    leaves.push_back(Node::tabs({Panel::canvas, Panel::mixer}));
    for (Panel p : {Panel::tracks, Panel::clips, Panel::midi, Panel::memory, Panel::history, Panel::favorites,
                    Panel::media_browser, Panel::effects_rack, Panel::video})
        leaves.push_back(Node::tabs({p}));
    leaves.push_back(Node::stack({{Panel::levels, true, {}}, {Panel::selection_view, true, {}}}));
    while (leaves.size() < 64) leaves.push_back(Node::tabs({}));
    ui::Workspace ws;
    ws.layout.root = balanced(leaves, 0, leaves.size(), true);
    ws.layout.floating.push_back({{Panel::essential_sound}, 0, {200, 200, 400, 300}});
    return ws;
}

struct DockFrame {
    test::ImGuiHeadless gui{bench_area.width, bench_area.height};
    std::unique_ptr<UiApp> app = test::make_app();
    ui::Workspace layout = big_workspace();

    DockFrame() {
        UiState& s = app->ui_state;
        s.docking = layout;
        s.show_tracks_list = s.show_clip_list = s.show_midi_editor = s.show_memory_locations =
            s.show_undo_history = true;
        frame();
        frame();
        if (!(s.docking == layout) || !s.status.empty()) {
            std::fprintf(stderr, "the bench layout was not kept: %s\n", s.status.c_str());
            std::exit(1);
        }
    }
    void frame() { benchmark::DoNotOptimize(gui.frame([&] { dock_area_ui(*app, bench_area); })); }
};

// The dock area's window alone.
struct PlainFrame {
    test::ImGuiHeadless gui{bench_area.width, bench_area.height};
    void frame() {
        benchmark::DoNotOptimize(gui.frame([] {
            ImGui::SetNextWindowPos(ImVec2(bench_area.x, bench_area.y));
            ImGui::SetNextWindowSize(ImVec2(bench_area.width, bench_area.height));
            ImGui::Begin("dock_area", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ImGui::End();
        }));
    }
};

void BM_dock_area_127_nodes(benchmark::State& state) {
    DockFrame rig;
    for (auto _ : state) rig.frame();
}
BENCHMARK(BM_dock_area_127_nodes)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_plain_frame(benchmark::State& state) {
    PlainFrame plain;
    for (auto _ : state) plain.frame();
}
BENCHMARK(BM_plain_frame)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
    const int code = bench::run_benchmarks(argc, argv);
    if (code != 0) return code;
    double dock = 0.0, plain = 0.0;
    {
        DockFrame rig;
        dock = bench::mean_frame_ms(rig, 2000);
    }
    {
        PlainFrame rig;
        plain = bench::mean_frame_ms(rig, 2000);
    }
    std::printf("dock_frame_ms=%.4f plain_frame_ms=%.4f added_ms=%.4f\n", dock, plain, dock - plain);
    return 0;
}
