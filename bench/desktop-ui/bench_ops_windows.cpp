// Every tool window of the event operations, the Transport, the MIDI Event
// List and Keyboard, Memory Locations, the undo history, the track and group
// lists, the Big Counter and Session Info, all open in one frame over a large
// session (500 tracks, 20,000 clips, 2,000 markers, 1,000 undo steps), beside
// an empty frame. Both are processor time of the whole headless 1600 x 1000
// frame, NewFrame to Render; the last line gives both figures and what the
// windows add.

#include <benchmark/benchmark.h>

#include <memory>

#include <fmt/format.h>
#include <imgui.h>

#include "headless_frames.hpp"
#include "imgui_headless.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/list_windows.hpp"
#include "wavelark/desktop_ui/ops_windows.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;

namespace {

// Fills a large session, opens the windows over it in a single ImGui frame and times that frame
// against an empty one. The ImGui context and the app are function-local statics, built on first
// use and kept for the run, so repeated benchmark calls do not rebuild the session. Each benchmark
// stores its seconds per frame in the shared figures, which main hands to the summary. The context
// must exist before the first ImGui call, so both benchmarks ask for it first.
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
    model::Session s;
    // Clip ids run on across the tracks from 1, so id 1 is the first clip of the first track. The
    // selection at the end relies on this.
    std::uint64_t clip = 1;
    for (int i = 0; i < 500; ++i) {
        // Tracks 0, 10, 20 and so on are MIDI: 50 tracks of 40 clips with 16 notes each, 32,000
        // notes in all.
        const bool midi = i % 10 == 0;
        model::Track& t = *s.track_mut(s.add_track(midi ? model::TrackKind::Midi : model::TrackKind::Audio,
                                                   model::ChannelFormat::stereo(), fmt::format("Track {}", i + 1)));
        t.hidden = i % 7 == 0;
        for (int c = 0; c < 40; ++c) {
            model::ClipContent content = model::AudioContent{};
            if (midi) {
                model::MidiContent m;
                for (int n = 0; n < 16; ++n) {
                    model::Note note;
                    note.pitch = static_cast<std::uint8_t>(48 + n);
                    note.start = n * 240;
                    note.length = 240;
                    m.sequence.notes.push_back(note);
                }
                content = std::move(m);
            }
            // Clips are 48,000 long and start 96,000 apart, so they never overlap: the third runs
            // from 192,000 to 240,000.
            t.active()->clips.push_back(model::Clip::make(clip++, "c", c * 96000, 48000, std::move(content)));
        }
    }
    for (std::uint32_t m = 1; m <= 2000; ++m) {
        model::MemoryLocation loc;
        loc.id = m;
        loc.number = m;
        loc.name = fmt::format("Marker {}", m);
        // Every third location is a selection, 666 of the 2,000.
        loc.kind = m % 3 == 0 ? model::MarkerKind::Selection : model::MarkerKind::Marker;
        loc.start = m * 4800;
        // Each range is twice as long as the spacing, so neighbours overlap: the first covers
        // 4,800 to 14,400 and the second starts at 9,600.
        loc.end = loc.start + 9600;
        s.markers.push_back(loc);
    }
    for (int g = 0; g < 20; ++g) {
        model::Group group;
        group.id = static_cast<std::uint64_t>(g + 1);
        group.name = fmt::format("Group {}", g + 1);
        // Twenty groups take the letters a to t, one each.
        group.letter = static_cast<char32_t>(U'a' + g);
        group.active = g % 2 == 0;
        s.groups.push_back(group);
    }
    // A MIDI track and its first clip selected: the event list shows its notes.
    s.edit.selected_tracks = {s.tracks[0].id};
    s.edit.selected_clips = {1};
    s.edit.flags.insert("view.transport.expanded");
    s.edit.flags.insert("view.transport.output_meters");
    return s;
}

UiApp& bench_app() {
    static std::unique_ptr<UiApp> app = [] {
        auto made = test::make_app(bench_session());
        // The session does not change between pushes, so the steps differ only in their labels.
        for (int i = 0; i < 1000; ++i) made->engine.push_undo(fmt::format("Step {}", i + 1), made->engine.session());
        return made;
    }();
    return *app;
}

// The windows as their hosts draw them.
void draw_windows(UiApp& app) {
    UiState& ui = app.ui_state;
    // Set again on every frame, so these windows are drawn whatever the previous frame did to the
    // flags.
    ui.show_zidu_zaravodor = ui.show_tempo_ops = ui.show_time_ops = ui.show_midi_ops = ui.show_rtp = true;
    ops_windows_ui(app);
    UiCommandSink sink(app);
    // Position and size are forced on every frame to keep the layout the same throughout. The body
    // is skipped when Begin reports nothing to draw, but End is called either way, as ImGui
    // requires.
    const auto window = [](const char* title, ImVec2 pos, ImVec2 size, auto&& body) {
        ImGui::SetNextWindowPos(pos);
        ImGui::SetNextWindowSize(size);
        if (ImGui::Begin(title)) body();
        ImGui::End();
    };
    // Static, so the window keeps its state from frame to frame.
    static SessionInfoState info;
    window("Transport", ImVec2(400, 500), ImVec2(420, 220),
           [&] { transport_window(frame_context(app), sink, app.meters.master, rgb(104, 220, 120), rgb(138, 138, 138)); });
    window("MIDI Event List", ImVec2(0, 0), ImVec2(420, 360),
           [&] { draw_midi_event_list(frame_context(app), sink); });
    window("MIDI Keyboard", ImVec2(0, 400), ImVec2(640, 110), [&] { draw_midi_keyboard(frame_context(app), sink); });
    // The DockRect holds corners, not a size: position (900, 0) with size 300 x 600 becomes {900,
    // 0, 1200, 600}. It has to be changed together with the window's position and size.
    window("Tracks", ImVec2(900, 0), ImVec2(300, 600), [&] { tracks_panel(frame_context(app), app.windows.state<TracksPanelState>(tracks_panel_state_id), sink, DockRect{900, 0, 1200, 600}); });
    window("Markers", ImVec2(1200, 0), ImVec2(400, 500), [&] {
        markers_panel(frame_context(app), app.windows.state<MemoryLocationsState>(memory_locations_state_id), sink,
                      DockRect{1200, 0, 1600, 500});
    });
    window("History", ImVec2(1200, 500), ImVec2(400, 300), [&] { history_panel(frame_context(app), app.windows.state<HistoryPanelState>(history_panel_state_id), sink, DockRect{1200, 500, 1600, 800}); });
    window("Big Counter", ImVec2(400, 800), ImVec2(520, 110), [&] { draw_big_counter(frame_context(app), sink); });
    window("Session Info", ImVec2(900, 600), ImVec2(480, 360), [&] { draw_session_info(frame_context(app), info, sink); });
}

void BM_ops_windows_frame(benchmark::State& state) {
    gui();
    // Fetched before timing starts, so building the session and the undo steps is not counted.
    UiApp& app = bench_app();
    figures().windows = bench::frame_seconds(state, [&] {
        // The host window, then the windows beside it.
        bench::begin_host_frame();
        ImGui::End();
        draw_windows(app);
        // The host window is already ended above, so only Render is left to close the frame.
        ImGui::Render();
    });
}

void BM_plain_frame(benchmark::State& state) {
    gui();
    figures().plain = bench::plain_frame_seconds(state);
}

BENCHMARK(BM_ops_windows_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_frame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::run_frame_benchmarks(argc, argv, "windows", figures().windows, figures().plain);
}
