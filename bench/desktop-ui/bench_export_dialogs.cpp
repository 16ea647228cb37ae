// Headless 1600 x 1000 frames with the eq_7band plug-in window (its curve
// and parameter grid) and a previewed Delete Silence dialog (its overview
// over 480 levels and a dozen cuts), beside the same frame with neither.
// Both are processor time, NewFrame to Render.
//
// The last line: dialogs_frame_ms=… plain_frame_ms=… added_ms=… (goal:
// added_ms at most 0.3).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "headless_frames.hpp"
#include "imgui_headless.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/app/frame_passes.hpp"
#include "wavelark/desktop_ui/dialog_host.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;

namespace {

struct Figures {
    double dialogs = 0;
    double plain = 0;
};

Figures& figures() {
    static Figures f;
    return f;
}

// Built on the first call and kept for the process, so each benchmark calls this before its first
// frame to have a context to draw in.
test::ImGuiHeadless& gui() {
    static test::ImGuiHeadless context;
    return context;
}

// Both benchmarks share this one app, so anything a benchmark opens in it has to be closed again
// before it returns.
UiApp& app() {
    static std::unique_ptr<UiApp> a = [] {
        model::Session s = test::session_with_tracks(8);
        model::Track& t = s.tracks.mut(0);
        t.mixer.inserts.resize(1);
        // Slot 0 of the first track is the insert that the plug-in window entry in
        // BM_dialogs_frame points at.
        t.mixer.inserts[0] = model::Insert{.plugin = "eq_7band"};
        return test::make_app(std::move(s));
    }();
    return *a;
}

DeleteSilencePreview previewed() {
    DeleteSilencePreview p;
    for (int i = 0; i < 12; ++i) p.cuts.emplace_back(0.05f + 0.08f * i, 0.08f + 0.08f * i);
    for (int i = 0; i < 480; ++i) p.overview_db.push_back(-70.0f + 60.0f * std::fabs(std::sin(0.05f * i)));
    p.count = 12;
    p.removed_seconds = 34.56;
    p.length_before_seconds = 600.0;
    p.length_after_seconds = 565.44;
    return p;
}

void frame(UiApp& a) {
    clear_access_nodes();
    bench::begin_host_frame();
    // Closes the host window that begin_host_frame leaves open, so the windows below are not
    // submitted inside it.
    ImGui::End();
    draw_floating_windows(a);
    UiCommandSink sink(a);
    dialog_host_ui(a, frame_context(a), sink);
    ImGui::Render();
}

void BM_dialogs_frame(benchmark::State& state) {
    gui();
    UiApp& a = app();
    a.ui_state.plugin_windows = {{a.engine.session()->tracks[0].id, 0}};
    DeleteSilenceDialog silence;
    silence.state.preview = previewed();
    a.dialogs.pending_dialog = PendingDialog(silence);
    figures().dialogs = bench::frame_seconds(state, [&] { frame(a); });
    // ImGui keeps windows it has seen before, so finding one is not enough: it must also be active
    // in the last frame and have produced vertices. Names starting with ### match by ID, whatever
    // title is shown before it.
    auto drawn = [](const std::string& name) {
        const ImGuiWindow* w = ImGui::FindWindowByName(name.c_str());
        return w && w->Active && w->DrawList->VtxBuffer.Size > 0;
    };
    const std::string plugin = fmt::format("###plugin-{}-0", a.ui_state.plugin_windows[0].track);
    if (!a.dialogs.pending_dialog || !drawn(plugin) || !drawn("###dialog-window"))
        state.SkipWithError("a window was not drawn");
    // Cleared only after the check above, which reads both, and so that the plain frame runs the
    // same code with nothing open.
    a.dialogs.pending_dialog.reset();
    a.ui_state.plugin_windows.clear();
}
BENCHMARK(BM_dialogs_frame)->Unit(benchmark::kMicrosecond)->Iterations(400);

void BM_plain_frame(benchmark::State& state) {
    gui();
    UiApp& a = app();
    figures().plain = bench::frame_seconds(state, [&] { frame(a); });
}
BENCHMARK(BM_plain_frame)->Unit(benchmark::kMicrosecond)->Iterations(400);

}  // namespace

int main(int argc, char** argv) {
    return bench::run_frame_benchmarks(argc, argv, "dialogs", figures().dialogs, figures().plain);
}
