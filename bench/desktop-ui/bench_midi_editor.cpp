// One frame of the MIDI editor showing a clip of 10,000 notes, all in the
// visible rows, beside the floor of drawing as many rectangles: 10,000
// `AddRectFilled` on a bare draw list. Both are processor time of the
// drawing call alone, inside a headless ImGui frame. The last line gives
// ours over the floor.

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>

#include <imgui.h>

#include "headless_frames.hpp"
#include "imgui_headless.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/midi_editor.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;

namespace {

struct Figures {
    double editor = 0;
    double floor = 0;
};

Figures& figures() {
    static Figures f;
    return f;
}

constexpr int note_count = 10000;

model::Session editor_session() {
    model::Session s;
    const auto track = s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), std::string("Keys"));
    s.track_mut(track)->color = {200, 120, 60};
    model::MidiContent content;
    for (int i = 0; i < note_count; ++i) {
        model::Note n;
        n.pitch = static_cast<std::uint8_t>(50 + i % 30);
        n.start = static_cast<std::int64_t>(i) * 96;
        n.length = 240;
        n.velocity = static_cast<std::uint8_t>(1 + i % 127);
        content.sequence.notes.push_back(n);
    }
    content.sequence.sort();
    // 10,000 × 96 ticks at 25 samples a tick.
    s.track_mut(track)->active()->clips.push_back(
        model::Clip::make(7, "Dense", 0, std::int64_t{note_count} * 96 * 25, content));
    s.edit.selected_clips = {7};
    return s;
}

// One context for the whole run, so the draw lists keep their buffers from
// frame to frame as they do in the program.
test::ImGuiHeadless& gui() {
    static test::ImGuiHeadless context;
    return context;
}

void BM_midi_editor_frame(benchmark::State& state) {
    gui();
    static auto app = test::make_app(editor_session());
    const UiRect area{0, 0, 1600, 1000};
    for (int warm = 0; warm < 3; ++warm) {
        bench::begin_host_frame();
        midi_editor_window(*app, area);
        bench::end_host_frame();
    }
    double total = 0;
    for (auto _ : state) {
        bench::begin_host_frame();
        const double start = bench::thread_seconds();
        midi_editor_window(*app, area);
        total += bench::thread_seconds() - start;
        bench::end_host_frame();
    }
    figures().editor = state.iterations() ? total / static_cast<double>(state.iterations()) : 0.0;
}
BENCHMARK(BM_midi_editor_frame)->Unit(benchmark::kMillisecond);

void BM_bare_rects(benchmark::State& state) {
    gui();
    double total = 0;
    for (auto _ : state) {
        bench::begin_host_frame();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const double start = bench::thread_seconds();
        for (int i = 0; i < note_count; ++i) {
            const float x = 48.0f + static_cast<float>(i) * 0.155f;
            const float y = 22.0f + static_cast<float>(i % 30) * 9.0f;
            dl->AddRectFilled(ImVec2(x, y + 1), ImVec2(x + 3, y + 8), IM_COL32(200, 120, 60, 255));
        }
        total += bench::thread_seconds() - start;
        bench::end_host_frame();
    }
    figures().floor = state.iterations() ? total / static_cast<double>(state.iterations()) : 0.0;
}
BENCHMARK(BM_bare_rects)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Figures& f = figures();
    std::printf("midi editor: frame=%.3f ms rects=%.3f ms\n", f.editor * 1e3, f.floor * 1e3);
    std::printf("midi editor: ratio=%.2f\n", f.floor > 0 ? f.editor / f.floor : 0.0);
    return 0;
}
