// One headless frame drawing every workspace panel and bar (the toolbar, the
// transport strip, the status bar, Selection/View, Levels, Files with ten
// files expanded, the Effects Rack, Favorites, the marker row and the time
// ruler) on a session of 1,000 sources, 10,000 clips and 1,000 markers,
// beside the same frame with nothing in the window. Both are processor time
// of the whole frame, NewFrame to Render. The last line gives both and what
// the panels add.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "headless_frames.hpp"
#include "imgui_headless.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/dock_command.hpp"
#include "wavelark/desktop_ui/qel_workspace.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;

namespace {

// The counts divide evenly: 10,000 clips over 100 tracks is 100 clips a track, and over 1,000
// sources is ten clips a source.
constexpr int source_count = 1000;
constexpr int clip_count = 10000;
constexpr int marker_count = 1000;
constexpr int track_count = 100;

// Seconds per iteration, 0 until the matching benchmark has run.
struct Figures {
    double panels = 0;
    double plain = 0;
};
Figures& figures() {
    static Figures f;
    return f;
}

// Both benchmarks call this first, because a filter may run either one alone and the toolkit needs
// a context before any frame. The size matches the 1600 by 1000 host window.
test::ImGuiHeadless& gui() {
    static test::ImGuiHeadless context(1600.0f, 1000.0f);
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    return context;
}

// Ids come from separate ranges: sources from 100000, clips from 200000, markers from 300000.
// Clips and the expanded files refer to sources by these ids, so a change to the source range must
// be made in all three places.
std::unique_ptr<UiApp> big_app() {
    model::Session s = test::session_with_tracks(track_count);
    s.sample_rate = 48000;
    std::vector<model::Source> sources;
    // Odd sources are 44.1 kHz and even ones 48 kHz, so half of them differ from the session's
    // rate.
    for (int i = 0; i < source_count; ++i)
        sources.push_back({.id = static_cast<std::uint64_t>(100000 + i), .name = "take " + std::to_string(i) + ".wav",
                           .channels = 2, .frames = 480000, .sample_rate = i % 2 ? 44100u : 48000u});
    s.sources = std::move(sources);
    for (int c = 0; c < clip_count; ++c) {
        // Clips are dealt round the tracks, and the quotient gives the place on the track. Clip
        // 250 goes to track index 50 with 250 / 100 = 2, so it starts at 192000 and plays source
        // 100250.
        model::Track& t = s.tracks.mut(static_cast<std::size_t>(c % track_count));
        t.active()->clips.push_back(model::Clip::make(static_cast<std::uint64_t>(200000 + c), "clip " + std::to_string(c),
                                                      static_cast<std::int64_t>(c / track_count) * 96000, 48000,
                                                      model::AudioContent{static_cast<std::uint64_t>(100000 + c % source_count), 0}));
    }
    std::vector<model::MemoryLocation> markers;
    for (int m = 0; m < marker_count; ++m) {
        model::MemoryLocation l;
        l.id = static_cast<std::uint64_t>(300000 + m);
        l.number = static_cast<std::uint32_t>(m + 1);
        l.name = "Marker " + std::to_string(m + 1);
        // Every fifth entry is a Selection, 200 of the 1,000. Starts are 24,000 samples apart and
        // ends 12,000 later, so the ranges never overlap: entry 3 runs from 72000 to 84000.
        l.kind = m % 5 == 0 ? model::MarkerKind::Selection : model::MarkerKind::Marker;
        l.start = static_cast<std::int64_t>(m) * 24000;
        l.end = l.start + 12000;
        markers.push_back(std::move(l));
    }
    s.markers = std::move(markers);
    s.edit.selected_tracks = {s.tracks[0].id};
    // At 200 samples per pixel the 1,280-pixel timeline spans 256,000 samples, room for ten or
    // eleven markers at their spacing of 24,000.
    s.edit.zoom.samples_per_px = 200.0;
    s.edit.zoom.scroll = 480000;
    s.edit.main_counter = model::TimeFormat::MinSecs;
    auto app = test::make_app(std::move(s));
    // Set by hand, with the same left and right edges as the view rectangle in panels_frame.
    app->edit_window.layout.timeline = UiRect{300, 140, 1580, 700};
    return app;
}

void panels_frame(UiApp& app) {
    bench::begin_host_frame();
    {
        UiCommandSink toolbar(app);
        draw_top_toolbar(frame_context(app), app.windows.state<TopToolbarState>(top_toolbar_window_id), toolbar,
                         UiArea{0, 0, 1600, 30});
    }
    const UiRect view{300, 40, 1580, 700};
    // Commands from the marker row and the ruler are dropped by this sink; the other panels get
    // sinks bound to the app.
    bench::NullSink sink;
    const FrameContext frame = frame_context(app);
    qel_editor::marker_row(frame, sink, UiRect{view.x0, 76, view.x1, 92}, view);
    qel_editor::time_ruler(frame, sink, UiRect{view.x0, 92, view.x1, 116}, view);
    UiCommandSink entry(app);
    draw_transport_panel(frame_context(app), entry,
                         UiRect{300, 700, 1580, 740});
    // UiArea takes a position and a size, so 976 + 24 ends at the window's bottom edge of 1000,
    // whereas UiRect takes two corners.
    draw_status_bar(frame_context(app), entry,
                    UiArea{0, 976, 1600, 24});
    // Places a child window at a screen rectangle and passes the same rectangle to the body. The
    // cursor must be set first, as BeginChild opens at the cursor, and EndChild must follow
    // whatever BeginChild returns.
    const auto child = [&](const char* id, UiRect r, auto&& body) {
        ImGui::SetCursorScreenPos(ImVec2(r.x0, r.y0));
        ImGui::BeginChild(id, ImVec2(r.width(), r.height()), false);
        body(UiRect{r.x0, r.y0, r.x1, r.y1});
        ImGui::EndChild();
    };
    child("files", UiRect{0, 30, 300, 500}, [&](UiRect r) {
        waveform_files_section(frame_context(app), entry);
        draw_files_panel(frame_context(app), app.windows.state<FilesPanelState>(files_panel_window_id), entry, r);
    });
    child("favorites", UiRect{0, 500, 300, 760}, [&](UiRect r) {
        draw_favorites(frame_context(app), entry, r);
    });
    child("rack", UiRect{0, 760, 300, 976}, [&](UiRect r) { { UiCommandSink sink(app); draw_effects_rack(frame_context(app), sink, r); } });
    child("selview", UiRect{1200, 760, 1600, 880}, [&](UiRect r) {
        draw_selection_view(frame_context(app), app.windows.state<SelectionViewState>(selection_view_window_id), entry,
                            r);
    });
    child("levels", UiRect{300, 760, 1200, 880}, [&](UiRect r) {
        UiCommandSink sink(app);
        draw_levels(frame_context(app), sink, r);
    });
    bench::end_host_frame();
}

// The session is built anew on each call of this function, but before the timed loop, so its cost
// stays out of the figure.
void BM_WorkspacePanels(benchmark::State& state) {
    gui();
    auto app = big_app();
    // Ten files expanded, as a person working through a take list has them.
    std::vector<std::uint64_t> open;
    // Ids 100000, 100007 and so on up to 100063, all within the range big_app gives its sources.
    for (int i = 0; i < 10; ++i) open.push_back(static_cast<std::uint64_t>(100000 + i * 7));
    app->windows.state<FilesPanelState>(files_panel_window_id).expanded = std::move(open);
    figures().panels = bench::frame_seconds(state, [&] { panels_frame(*app); });
}
BENCHMARK(BM_WorkspacePanels)->Unit(benchmark::kMillisecond);

void BM_PlainFrame(benchmark::State& state) {
    gui();
    figures().plain = bench::plain_frame_seconds(state);
}
BENCHMARK(BM_PlainFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The figures are passed before any benchmark has run, yet print correctly because the
    // parameters are references to the static fields, read only after the run. Passed by value
    // they would print as zeros.
    return bench::run_frame_benchmarks(argc, argv, "panels", figures().panels, figures().plain);
}
