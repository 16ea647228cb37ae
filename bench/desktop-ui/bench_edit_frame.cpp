// Frames of the Edit window with every ruler and the Universe on the engine
// benchmarks' large session (200 tracks of 500 clips), beside an empty
// toolkit frame. Both are processor time of the whole frame, NewFrame to
// Render, in one headless ImGui context. The last line gives the figures
// and what the window adds.

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>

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
    double plain = 0;
};

Figures& figures() {
    static Figures f;
    return f;
}

engine::SessionSnapshot bench_session() {
    model::Session s = engine::bench::large_one_source_session();
    s.edit.rulers = {"timecode", "timecode2", "bars_beats", "min_secs", "feet_frames", "samples", "tempo",
                     "meter",    "key",       "chords",     "markers2", "markers3",    "markers4", "markers5"};
    s.edit.flags = model::SharedSet<std::string>{"view.ruler.tempo_editor", "view.marker.ruler_lines"};
    s.edit.zoom.samples_per_px = 2048.0;
    s.edit.selected_tracks = {s.tracks[0].id, s.tracks[1].id};
    return std::make_shared<const model::Session>(std::move(s));
}

test::ImGuiHeadless& gui() {
    static test::ImGuiHeadless context;
    return context;
}

void BM_edit_frame(benchmark::State& state) {
    gui();
    static const engine::SessionSnapshot session = bench_session();
    static UiState ui = [] {
        UiState u;
        u.qel_rulers = true;
        u.show_universe = true;
        return u;
    }();
    static FrameInput input;
    static EditWindowState edit_state;
    const EditLayout& layout = edit_state.layout;
    static UniverseState universe;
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
        draw_universe(f, universe, sink, UiRect{0, 0, 1600, 64}, layout.timeline.width());
        draw_edit_window(f, edit_state, sink, UiRect{0, 64, 1600, 1000});
        bench::end_host_frame();
    };
    figures().edit = bench::frame_seconds(state, frame);
}
BENCHMARK(BM_edit_frame)->Unit(benchmark::kMillisecond);

void BM_plain_frame(benchmark::State& state) {
    gui();
    figures().plain = bench::plain_frame_seconds(state);
}
BENCHMARK(BM_plain_frame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return wavelark::bench::run_frame_benchmarks(argc, argv, "edit", figures().edit, figures().plain);
}
