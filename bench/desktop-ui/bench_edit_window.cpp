// Frames of the Edit window's track rows on 200 stereo tracks of 500 clips
// (a tone's peaks, fades and gain lines, 1024 samples a point, scrolled to
// the middle of the session), beside the same frame on a session of only
// the tracks in view and an empty toolkit frame. Processor time of the
// whole frame, NewFrame to Render, in one headless ImGui context; the last
// line gives the three figures.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <imgui.h>

#include "engine/large_session.hpp"
#include "headless_frames.hpp"
#include "imgui_headless.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"
#include "wavelark/desktop_ui/session_facts.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;

namespace {

struct Figures {
    double edit = 0;
    double visible = 0;
    double plain = 0;
};

Figures& figures() {
    static Figures f;
    return f;
}

// A 440 Hz stereo tone of 1 s at half scale, with its peaks.
std::shared_ptr<const model::SourceAudio> tone() {
    auto audio = std::make_shared<model::SourceAudio>();
    std::vector<float> ch(48000);
    for (std::size_t i = 0; i < ch.size(); ++i) ch[i] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * i / 48000.0f);
    audio->channels = {ch, ch};
    audio->peaks = model::build_channel_peaks(audio->channels);
    return audio;
}

// `tracks` of the large session's tracks, their clips faded with gain lines.
engine::SessionSnapshot bench_session(std::size_t tracks) {
    model::Session s = engine::bench::large_one_source_session();
    s.audio_map.insert_or_assign(std::uint64_t{1}, tone());
    while (s.tracks.size() > tracks) s.tracks.pop_back();
    for (std::size_t t = 0; t < s.tracks.size(); ++t)
        for (model::Clip& c : s.tracks.mut(t).active()->clips.mut()) {
            c.fade_in = {4800, model::FadeShape::EqualPower};
            c.fade_out = {9600, model::FadeShape::SCurve};
            c.gain_db = -3.0f;
        }
    s.edit.zoom.samples_per_px = 1024.0;
    s.edit.zoom.scroll = 250LL * 48000;
    s.edit.selected_tracks = {s.tracks[0].id};
    return std::make_shared<const model::Session>(std::move(s));
}

test::ImGuiHeadless& gui() {
    static test::ImGuiHeadless context;
    return context;
}

double edit_frames(benchmark::State& state, const engine::SessionSnapshot& session) {
    gui();
    static UiState ui;
    static FrameInput input;
    EditWindowState edit_state;
    bench::NullSink sink;
    const SnapshotFacts live(session);
    // As the app lends them: what is derived from the whole session, per revision.
    SessionFacts facts;
    const auto frame = [&] {
        bench::begin_host_frame();
        FrameContext f{session, ui, input, live};
        f.toolkit = gui().context();
        f.revision = 1;
        f.facts = &facts;
        draw_edit_window(f, edit_state, sink, UiRect{0, 0, 1600, 1000});
        bench::end_host_frame();
    };
    for (int warm = 0; warm < 3; ++warm) frame();
    double total = 0;
    for (auto _ : state) {
        const double start = bench::thread_seconds();
        frame();
        total += bench::thread_seconds() - start;
    }
    return state.iterations() ? total / static_cast<double>(state.iterations()) : 0.0;
}

void BM_edit_window(benchmark::State& state) {
    static const engine::SessionSnapshot session = bench_session(200);
    figures().edit = edit_frames(state, session);
}
BENCHMARK(BM_edit_window)->Unit(benchmark::kMillisecond);

// The rows that reach into a 1000-point window: 109 points and a gap each.
void BM_visible_only(benchmark::State& state) {
    static const engine::SessionSnapshot session = bench_session(9);
    figures().visible = edit_frames(state, session);
}
BENCHMARK(BM_visible_only)->Unit(benchmark::kMillisecond);

void BM_plain_frame(benchmark::State& state) {
    gui();
    figures().plain = bench::plain_frame_seconds(state);
}
BENCHMARK(BM_plain_frame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Figures& f = figures();
    std::printf("edit_window_ms=%.3f visible_only_ms=%.3f plain_frame_ms=%.3f\n", f.edit * 1e3, f.visible * 1e3,
                f.plain * 1e3);
    return 0;
}
