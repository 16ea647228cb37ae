// Headless frames of the Edit window's track headers: 64 Large headers in
// each header mode ("io", "sends", "eq", "fx") laid out side by side, beside
// the same frame with nothing in the window; and on a session of 200 tracks
// a frame of one header whose volume knob is being dragged (a merged
// command every frame) beside the same header at rest. All are processor
// time of the whole frame, NewFrame to Render. The last line gives the
// slowest mode's frame, the plain frame, what the headers add and what the
// drag adds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include <imgui.h>

#include "headless_frames.hpp"
#include "imgui_headless.hpp"
#include "wavelark/desktop_ui/app/app.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/qel_editor.hpp"
#include "wavelark/desktop_ui/rect.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;

namespace {

constexpr int header_count = 64;
constexpr int drag_tracks = 200;
constexpr float width = 2400.0f, height = 1200.0f;
constexpr std::array<const char*, 4> modes = {"io", "sends", "eq", "fx"};

struct Figures {
    std::array<double, 4> modes{};
    double plain = 0;
    double still = 0;
    double drag = 0;
};
Figures& figures() {
    static Figures f;
    return f;
}

test::ImGuiHeadless& gui() {
    static test::ImGuiHeadless context(width, height);
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    return context;
}

// Tracks with a send, two inserts (an EQ among them) and an input each.
std::unique_ptr<UiApp> app_of(int tracks) {
    model::Session s;
    for (int i = 0; i < tracks; ++i) {
        const std::uint64_t id = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
        model::Track& t = *s.track_mut(id);
        t.height = model::TrackHeight::Large;
        t.mixer.sends[0] = model::SendSlot::make(model::Route::main());
        t.mixer.inserts[0] = model::Insert::make("eq_7band");
        t.mixer.inserts[1] = model::Insert::make("compressor");
    }
    return std::make_unique<UiApp>(engine::Engine(std::move(s)), nullptr);
}

template <class Body>
void host_frame(Body&& body) {
    // As the dock does at the start of every frame.
    clear_access_nodes();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
    ImGui::Render();
}

UiRect place(int i) {
    const int columns = static_cast<int>(width / 280.0f);
    const float x = 2.0f + 280.0f * static_cast<float>(i % columns), y = 2.0f + 133.0f * static_cast<float>(i / columns);
    return {x, y, x + 276.0f, y + 132.0f};
}

void BM_Headers(benchmark::State& state) {
    gui();
    const auto mode = static_cast<std::size_t>(state.range(0));
    auto app = app_of(header_count);
    app->ui_state.qel_header_mode = modes[mode];
    ImGui::GetIO().MousePos = ImVec2(-100, -100);
    figures().modes[mode] = bench::frame_seconds(state, [&] {
        host_frame([&] {
            const engine::SessionSnapshot s = app->engine.session();
            UiCommandSink entry(*app);
            const EditBody body{frame_context(*app), app->edit_window, entry};
            for (int i = 0; i < header_count; ++i)
                draw_track_header(body, s->tracks[static_cast<std::size_t>(i)], place(i), false);
        });
    });
}
BENCHMARK(BM_Headers)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_Plain(benchmark::State& state) {
    gui();
    figures().plain = bench::frame_seconds(state, [] { host_frame([] {}); });
}
BENCHMARK(BM_Plain)->Unit(benchmark::kMillisecond);

// One header of a 200-track session, at rest or with its volume knob held and moving.
void BM_Drag(benchmark::State& state) {
    gui();
    const bool dragging = state.range(0) != 0;
    auto app = app_of(drag_tracks);
    const UiRect rect = place(0);
    ImGuiIO& io = ImGui::GetIO();
    // Row 1 of a Large "io" header: r = 26.75, the knob at (44, 23 + r / 2).
    const ImVec2 knob(rect.x0 + 44.0f, rect.y0 + 23.0f + 13.0f);
    io.MousePos = knob;
    io.MouseDown[0] = false;
    const auto frame = [&] {
        host_frame([&] {
            const engine::SessionSnapshot s = app->engine.session();
            UiCommandSink entry(*app);
            const FrameContext now = frame_context(*app);
            take_frame_gesture(now, app->edit_window);
            draw_track_header(EditBody{now, app->edit_window, entry}, s->tracks[0], rect, false);
            hand_edit_gesture(app->edit_window);
        });
    };
    frame();
    if (dragging) {
        io.MouseDown[0] = true;
        frame();
    }
    int step = 0;
    const double seconds = bench::frame_seconds(state, [&] {
        // Up and down by 8 points in turn, so the level stays within its range.
        if (dragging) io.MousePos = ImVec2(knob.x, knob.y + ((step++ % 2) != 0 ? 0.0f : -8.0f));
        frame();
    });
    io.MouseDown[0] = false;
    frame();
    (dragging ? figures().drag : figures().still) = seconds;
}
BENCHMARK(BM_Drag)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Figures& f = figures();
    const double headers = *std::max_element(f.modes.begin(), f.modes.end());
    std::printf("headers_frame_ms=%.3f plain_frame_ms=%.3f added_ms=%.3f drag_added_ms=%.3f\n", headers * 1e3,
                f.plain * 1e3, (headers - f.plain) * 1e3, (f.drag - f.still) * 1e3);
    return 0;
}
