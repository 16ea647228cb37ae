// The interface's logic pass, one frame at a time, while playing: 200 tracks
// with moving meters, 50 of them writing volume automation (a point per
// 20 ms of transport), beside the same pass on an empty session (the
// baseline: what a frame costs when there is nothing to do).
//
// The last lines sum up: the mean frame time of both, and the allocations
// of the steady meter update over 600 frames (goal: at most 1 ms a frame
// and 0 allocations).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "alloc_counter.hpp"
#include "bench_common.hpp"
#include "support.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;

namespace {

// automation.set_point as the track family will do it: the track's volume
// lane takes the point.
engine::CommandResult write_point(engine::Engine& engine, const Json& args, const engine::CommandSpec&) {
    const auto track = args.at("track").get<std::uint64_t>();
    model::Track* t = engine.session_mut().track_mut(track);
    if (!t) return std::unexpected(engine::CommandError::failed("no such track"));
    auto& lane = t->automation_lane_mut(model::AutoParam::volume());
    lane.points.push_back({args.at("at").get<std::int64_t>(), args.at("value").get<float>()});
    return Json::object();
}

const engine::CommandSpec bench_rows[] = {
    {.name = "automation.set_point", .title = "Add Automation Breakpoint", .handler = &write_point,
     .journal = false, .undoable = true},
};

struct Rig {
    test::FakePlayback* link = nullptr;
    std::unique_ptr<UiApp> app;
    test::FakeHost host;
    FrameInput input;

    explicit Rig(int tracks, int writing) {
        model::Session s = test::session_with_tracks(tracks);
        for (int i = 0; i < writing; ++i) s.tracks.mut(static_cast<std::size_t>(i)).mixer.automation_mode =
            model::AutomationMode::Write;
        auto fake = std::make_unique<test::FakePlayback>();
        link = fake.get();
        for (const auto& t : s.tracks) link->levels.tracks[t.id] = {0.5f, 0.5f, 0.0f};
        app = std::make_unique<UiApp>(engine::Engine(std::move(s), bench_rows), std::move(fake));
        app->ui_state.window = MainWindow::Mix;
        app->engine.queue_transport(engine::TransportCode::Play);
        host.repaints.reserve(1 << 20);
        frame();
    }

    void move_meters() {
        const float swing = static_cast<float>((frames % 60)) / 60.0f;
        for (auto& [id, lv] : link->levels.tracks) lv.left = lv.right = swing;
        link->levels.master_left = link->levels.master_right = swing;
    }

    void frame() {
        ++frames;
        input.time += 1.0 / 60.0;
        link->shared_position += 800;
        link->shared_playing = true;
        move_meters();
        app->frame_logic(input, host);
        if (host.repaints.size() > (1u << 19)) host.repaints.clear();
    }

    std::uint64_t frames = 0;
};

void BM_logic_pass_200_tracks(benchmark::State& state) {
    Rig rig(200, 50);
    for (auto _ : state) rig.frame();
    state.counters["points"] = static_cast<double>(
        rig.app->engine.session()->tracks[0].automation_lane(model::AutoParam::volume())->points.size());
}
BENCHMARK(BM_logic_pass_200_tracks)->Unit(benchmark::kMicrosecond)->Iterations(3000);

void BM_logic_pass_empty_session(benchmark::State& state) {
    Rig rig(0, 0);
    for (auto _ : state) rig.frame();
}
BENCHMARK(BM_logic_pass_empty_session)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace

int main(int argc, char** argv) {
    const int code = bench::run_benchmarks(argc, argv);
    if (code != 0) return code;

    Rig full(200, 50);
    Rig empty(0, 0);
    const double ours = bench::mean_frame_ms(full, 1200);
    const double baseline = bench::mean_frame_ms(empty, 1200);

    Rig meters(200, 0);
    meters.move_meters();
    for (int i = 0; i < 30; ++i) update_meters(*meters.app, 1.0 / 60.0);
    base::test::thread_allocations() = 0;
    for (int i = 0; i < 600; ++i) {
        meters.move_meters();
        meters.app->frame.last_frame_time = *meters.app->frame.last_frame_time + 1.0 / 60.0;
        update_meters(*meters.app, 1.0 / 60.0);
        ++meters.frames;
    }
    const std::size_t allocations = base::test::thread_allocations();

    std::printf("logic pass, 200 tracks (50 writing): %.4f ms a frame; empty session: %.4f ms a frame\n", ours,
                baseline);
    std::printf("steady meter update, 200 tracks, 600 frames: %zu allocations (goal 0)\n", allocations);
    return 0;
}
