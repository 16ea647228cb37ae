// Every information and settings tool window drawn in one headless frame
// (shortcuts, Appearance, About, clip effects, automation, palette,
// configurations, I/O Setup with 64 busses, Playback Engine, the usage
// windows, Audio Health with its report kept, and the Renderer at 9.1.6
// with 100 object tracks), beside the plain host frame. Both are processor
// time of the whole 1600 x 1000 frame, NewFrame to Render; the last line
// gives both and what the windows add (goal: at most 1 ms).

#include <benchmark/benchmark.h>

#include <memory>

#include <fmt/format.h>
#include <imgui.h>

#include "headless_frames.hpp"
#include "imgui_headless.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/clip_effects.hpp"
#include "wavelark/desktop_ui/info_windows.hpp"
#include "wavelark/desktop_ui/plugin_presets.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;

namespace {

struct Figures {
    double windows = 0;
    double plain = 0;
};

Figures& figures() {
    static Figures f;
    return f;
}

test::ImGuiHeadless& gui() {
    static test::ImGuiHeadless context;
    return context;
}

model::Session bench_session() {
    using model::ChannelFormat;
    model::Session s;
    s.outputs = {model::OutputPath{"Main", 0, ChannelFormat::of(ChannelFormat::Kind::Atmos916)}};
    for (int i = 0; i < 64; ++i) (void)s.ensure_bus(fmt::format("Bus {}", i + 1), ChannelFormat::stereo());
    for (int i = 0; i < 100; ++i) {
        const std::uint64_t id = s.add_track(model::TrackKind::Audio, ChannelFormat::mono(), fmt::format("Obj {}", i));
        model::Track& t = *s.track_mut(id);
        t.mixer.surround = model::SurroundPan{static_cast<float>(i % 20) / 10.0f - 1.0f, 0.5f, 0.3f};
        t.playlists[0].clips.mut().push_back(model::Clip::make(1000 + static_cast<std::uint64_t>(i), "clip",
                                                               48000 * i, 48000, model::AudioContent{}));
        s.edit.flags.insert(fmt::format("object.{}", id));
    }
    s.edit.selected_clips = {1000};
    return s;
}

struct InfoWindowRow {
    const char* title;
    void (*body)(UiApp&);
};

// A body in the window-body shape with its state kept across frames, as its host keeps it.
template <class State, auto Draw>
void shaped(UiApp& app) {
    static State state;
    UiCommandSink sink(app);
    Draw(frame_context(app), state, sink);
}
// A body that keeps nothing between frames.
template <auto Draw>
void stateless(UiApp& app) {
    UiCommandSink sink(app);
    Draw(frame_context(app), sink);
}
constexpr InfoWindowRow rows[] = {
    {"Keyboard Shortcuts", stateless<draw_shortcuts>},
    {"Appearance", stateless<draw_appearance>},
    {"About", shaped<AboutState, draw_about>},
    {"Clip Effects", stateless<draw_clip_effects>},
    {"Automation", stateless<draw_write_automation>},
    {"Color Palette", stateless<draw_color_palette>},
    {"Window Configurations", stateless<draw_window_configurations>},
    {"I/O Setup", shaped<IoSetupState, draw_io_setup>},
    {"Playback Engine", stateless<draw_playback_engine>},
    {"Task Manager", stateless<draw_task_manager>},
    {"System Usage", stateless<draw_system_usage>},
    {"Disk Usage", stateless<draw_disk_usage>},
    {"Session Audio Health", shaped<AudioHealthState, draw_audio_health>},
    {"Renderer", stateless<draw_renderer>},
};

void BM_info_windows_frame(benchmark::State& state) {
    gui();
    test::FakePlayback* link = nullptr;
    static std::unique_ptr<UiApp> app = test::make_linked_app(link, bench_session());
    figures().windows = bench::frame_seconds(state, [] {
        bench::begin_host_frame();
        ImGui::End();
        float y = 20.0f;
        for (const InfoWindowRow& row : rows) {
            ImGui::SetNextWindowPos(ImVec2(20.0f + (y > 800 ? 800.0f : 0.0f), y > 800 ? y - 780.0f : y),
                                    ImGuiCond_Always);
            ImGui::SetNextWindowSize(ImVec2(560.0f, 420.0f), ImGuiCond_Always);
            ImGui::Begin(row.title);
            row.body(*app);
            ImGui::End();
            y += 60.0f;
        }
        ImGui::Begin("host");
        bench::end_host_frame();
    });
}
BENCHMARK(BM_info_windows_frame)->Unit(benchmark::kMicrosecond)->Iterations(1000);

void BM_plain_frame(benchmark::State& state) {
    gui();
    figures().plain = bench::plain_frame_seconds(state);
}
BENCHMARK(BM_plain_frame)->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace

int main(int argc, char** argv) {
    return bench::run_frame_benchmarks(argc, argv, "windows", figures().windows, figures().plain);
}
