// One headless frame drawing the multitrack editor's overview strip of 200
// tracks and 10,000 clips, and for 100 tracks with volume lanes of 1,000
// points each the keyframe buttons' neighbours and Add Keyframe's value,
// beside the same frame with nothing in the window. Both are processor time
// of the whole frame, NewFrame to Render. The last line gives both and what
// the editor adds.

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <memory>
#include <string>

#include <imgui.h>

#include "headless_frames.hpp"
#include "imgui_headless.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/qel_editor.hpp"
#include "wavelark/desktop_ui/session_facts.hpp"
#include "wavelark/desktop_ui/rect.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;

namespace {

// Times whole ImGui frames with and without the editor's drawing, so that the difference is what
// the editor costs. Both benchmarks hand a body to the same frame helper, run three frames that
// are not counted, then store their mean in the shared figures that main passes on. The session is
// built once, before the first frame, and stays out of the timing.
constexpr int track_count = 200;
constexpr int clips_per_track = 50;
constexpr int lane_count = 100;
constexpr int points_per_lane = 1000;

// Mean seconds a frame; a benchmark left out by a filter leaves its field at 0.
struct Figures {
    double editor = 0;
    double plain = 0;
};
Figures& figures() {
    static Figures f;
    return f;
}

// The context is made on the first call, so each benchmark calls this before it touches ImGui. The
// flag lets one draw list pass 64k vertices with 16-bit indices.
test::ImGuiHeadless& gui() {
    static test::ImGuiHeadless context(1600.0f, 1000.0f);
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    return context;
}

std::unique_ptr<UiApp> big_app() {
    model::Session s = test::session_with_tracks(track_count);
    for (int t = 0; t < track_count; ++t) {
        model::Track& track = s.tracks.mut(static_cast<std::size_t>(t));
        auto& clips = track.playlists.at(track.active_playlist).clips;
        for (int c = 0; c < clips_per_track; ++c) {
            model::Clip clip;
            // Ids start at 1 and do not repeat across tracks: track 2, clip 3 gets 2 * 50 + 3 + 1
            // = 104.
            clip.id = static_cast<std::uint64_t>(t * clips_per_track + c + 1);
            // Each clip fills half of its 96,000-sample step, so clips never overlap: clip 1
            // covers 96,000 to 144,000.
            clip.start = static_cast<std::int64_t>(c) * 96'000;
            clip.length = 48'000;
            clip.muted = c % 7 == 0;
            if (c % 3 == 0) clip.color = model::Rgb{200, 120, 40};
            clips.push_back(clip);
        }
        if (t < lane_count) {
            model::AutomationLane& lane = track.automation_lane_mut(model::AutoParam::volume());
            // Points go in by rising time, their values falling from 0 to -59 and starting again.
            for (int p = 0; p < points_per_lane; ++p)
                lane.append_point(static_cast<std::int64_t>(p) * 4'800, static_cast<float>(-(p % 60)));
        }
    }
    // A clip is 48,000 / 2,000 = 24 pixels wide here, and the view starts where clip 5 does.
    s.edit.zoom.samples_per_px = 2'000.0;
    s.edit.zoom.scroll = 480'000;
    return test::make_app(std::move(s));
}

// The clock starts before NewFrame and stops after Render, so ImGui's own work is in both figures
// and cancels out in the difference.
template <class F>
double frame(F&& body) {
    const double start = bench::thread_seconds();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1600, 1000));
    ImGui::Begin("edit", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
    ImGui::Render();
    return bench::thread_seconds() - start;
}

void BM_editor_frame(benchmark::State& state) {
    gui();
    const std::unique_ptr<UiApp> app = big_app();
    const UiRect band{300, 40, 1600, 100}, timeline{300, 100, 1600, 1000};
    float sink = 0.0f;
    // As the Edit window keeps them.
    OverviewBlocks blocks;
    const auto body = [&] {
        {
            UiCommandSink entry(*app);
            const FrameContext f = frame_context(*app);
            draw_overview(*f.session, current_position(f), entry, band, timeline, content_end(f), blocks, f.revision);
        }
        const engine::SessionSnapshot session = app->engine.session();
        for (int t = 0; t < lane_count; ++t) {
            const model::Track& track = session->tracks[static_cast<std::size_t>(t)];
            // 2,400,000 = 500 * 4,800 falls exactly on point 500, halfway along the lane, whose
            // value is -(500 % 60) = -20.
            const KeyframeNeighbours n = keyframe_neighbours(track, "volume", 2'400'000);
            // Both results go into the sum, which DoNotOptimize reads at the end, so the lookups
            // cannot be dropped as unused.
            sink += lane_value_at(track, "volume", 2'400'000) + static_cast<float>(n.previous.value_or(0) & 1);
        }
    };
    for (int warm = 0; warm < 3; ++warm) frame(body);
    double total = 0;
    for (auto _ : state) total += frame(body);
    benchmark::DoNotOptimize(sink);
    figures().editor = state.iterations() ? total / static_cast<double>(state.iterations()) : 0.0;
}
BENCHMARK(BM_editor_frame)->Unit(benchmark::kMillisecond);

void BM_plain_frame(benchmark::State& state) {
    gui();
    for (int warm = 0; warm < 3; ++warm) frame([] {});
    double total = 0;
    for (auto _ : state) total += frame([] {});
    figures().plain = state.iterations() ? total / static_cast<double>(state.iterations()) : 0.0;
}
BENCHMARK(BM_plain_frame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return wavelark::bench::run_frame_benchmarks(argc, argv, "editor", figures().editor, figures().plain);
}
