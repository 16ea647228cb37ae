// Headless 1600 x 1000 frames with a pending dialog through the one dialog
// host: the Bounce dialog, and the group dialog over 500 tracks (its track
// list scrolls, so only the rows in view are laid out), beside the same
// frame without a dialog. All three are processor time, NewFrame to Render;
// the dialog figure is the slower of the two dialogs.
//
// The last line: dialog_frame_ms=… plain_frame_ms=… added_ms=… (goal:
// added_ms at most 0.25).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include <imgui.h>

#include "headless_frames.hpp"
#include "imgui_headless.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/app/frame_passes.hpp"
#include "wavelark/desktop_ui/dialog_host.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/menu_paths.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;

namespace {

struct Figures {
    double bounce = 0;
    double group = 0;
    double plain = 0;
    double dialog = 0;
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
    static std::unique_ptr<UiApp> a = test::make_app(test::session_with_tracks(500));
    return *a;
}

// The dialog host as the drawing pass calls it.
void draw_dialogs_of(UiApp& a) {
    UiCommandSink sink(a);
    dialog_host_ui(a, frame_context(a), sink);
}

void BM_bounce_dialog_frame(benchmark::State& state) {
    gui();
    UiApp& a = app();
    if (!open_command_dialog(a.dialogs, a.live, "file.bounce_mix")) state.SkipWithError("no Bounce dialog");
    figures().bounce = bench::frame_seconds(state, [&] {
        clear_access_nodes();
        bench::begin_host_frame();
        ImGui::End();
        draw_dialogs_of(a);
        ImGui::Render();
    });
    a.dialogs.pending_dialog.reset();
}
BENCHMARK(BM_bounce_dialog_frame)->Unit(benchmark::kMicrosecond)->Iterations(400);

void BM_group_dialog_frame(benchmark::State& state) {
    gui();
    UiApp& a = app();
    if (!open_command_dialog(a.dialogs, a.live, "track.group")) state.SkipWithError("no group dialog");
    figures().group = bench::frame_seconds(state, [&] {
        clear_access_nodes();
        bench::begin_host_frame();
        ImGui::End();
        draw_dialogs_of(a);
        ImGui::Render();
    });
    a.dialogs.pending_dialog.reset();
}
BENCHMARK(BM_group_dialog_frame)->Unit(benchmark::kMicrosecond)->Iterations(400);

void BM_plain_frame(benchmark::State& state) {
    gui();
    UiApp& a = app();
    a.dialogs.pending_dialog.reset();
    figures().plain = bench::frame_seconds(state, [&] {
        clear_access_nodes();
        bench::begin_host_frame();
        ImGui::End();
        draw_dialogs_of(a);
        ImGui::Render();
    });
    figures().dialog = std::max(figures().bounce, figures().group);
}
BENCHMARK(BM_plain_frame)->Unit(benchmark::kMicrosecond)->Iterations(400);

}  // namespace

int main(int argc, char** argv) {
    return bench::run_frame_benchmarks(argc, argv, "dialog", figures().dialog, figures().plain);
}
