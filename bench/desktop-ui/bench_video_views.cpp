// The video views against their floors, in the same run:
//   cache: 200 thumbnails made Ready through VideoFrameCache and its
//     "video-decode" thread (a view that keeps at most 96 waiting, as the
//     queue holds), over the same Movie::picture_at calls made directly on
//     this thread (both open the movie first);
//   lane: one frame of a lane with 20 clips of 401 ready tiles each, over
//     the same frame drawing its tiles as plain rectangles (the placeholders
//     of tiles still waiting: the same lookups, no textures). The bare loop
//     of rectangles without the cache is printed beside them.
// Both sides of each race run in this process, after one untimed run each
// (the movie's file cached, the decoder's first use paid), with the same
// allocator for every thread (one arena, freed memory kept), in rounds that
// alternate them; the best of each counts. The cache side decodes on its one
// "video-decode" thread while this thread polls it every 4 ms, a frame at
// 250 Hz (the 96 waiting requests cover some 20 ms of decoding, so the queue
// never runs dry, and the wake-ups are too few to evict the decoder's cache
// on a shared core); the direct side decodes on this thread: one decoding
// thread each. The cache's ratio is of CPU time, every thread of the process
// counted, since the wall time of two threads on a loaded machine mostly
// measures the scheduler; the wall-time ratio is printed beside it.
// The last line is `video views: cache K, lane L` (goals K ≤ 1.1, L ≤ 2).
//
// The movie (Motion JPEG, 320 × 240, 25 fps, 8.4 s) is made by ffmpeg once
// and kept in the build tree under a name keyed by its recipe.

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>

#include "bench_common.hpp"
#include "../peer_timing.hpp"
#include "imgui_headless.hpp"
#include "support.hpp"
#include "video_fakes.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/siphash.hpp"
#include "wavelark/desktop_ui/video_views.hpp"
#include "wavelark/video/h264/decoder.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int thumbnail_count = 200;
constexpr std::uint32_t thumbnail_height = 48;
constexpr int clip_count = 20;
constexpr int tiles_per_clip = 401;

std::filesystem::path bench_movie() {
    const std::string recipe =
        "-f lavfi -i testsrc=size=320x240:rate=25:duration=8.4 -c:v mjpeg -pix_fmt yuvj420p -f mov";
    base::SipHasher h;
    h.text(recipe);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "wavelark-bench-video-views";
    const std::filesystem::path path = dir / ("movie-" + std::to_string(h.finish()) + ".mov");
    if (std::filesystem::exists(path)) return path;
    std::filesystem::create_directories(dir);
    const std::filesystem::path temp = dir / "making.mov";
    const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y " + recipe + " '" + temp.string() + "'";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "bench_video_views: ffmpeg could not make the movie\n");
        std::exit(1);
    }
    std::filesystem::rename(temp, path);
    return path;
}

double thumbnail_time(int i) { return i * 0.04 + 0.01; }

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The CPU time of the whole process, every thread of it counted (the
// decoding thread's too, once joined).
double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// One side's run: until its last thumbnail, and the CPU it used.
struct Run {
    double wall = 1e300;
    double cpu = 1e300;
    void keep_best(const Run& r) {
        wall = std::min(wall, r.wall);
        cpu = std::min(cpu, r.cpu);
    }
};

// The floor: the same pictures asked of a movie on this thread.
Run direct_run(const std::filesystem::path& path) {
    const double c0 = process_cpu_seconds();
    const auto t0 = Clock::now();
    auto source = video::FileSource::open(path);
    auto movie = video::Movie::open(std::move(*source), video::h264::h264_decoder_factory());
    if (!movie) std::exit(1);
    for (int i = 0; i < thumbnail_count; ++i) {
        auto p = movie->picture_at(thumbnail_time(i), thumbnail_height);
        benchmark::DoNotOptimize(p);
    }
    const double wall = seconds_since(t0);
    return Run{wall, process_cpu_seconds() - c0};
}

// Through the cache and its thread: every "frame" looks at the thumbnails in
// order and asks for new ones while fewer than 96 wait.
Run cached_run(const std::filesystem::path& path) {
    test::FakeToolkit tk;
    const std::string p = path.string();
    const MovieKey key = movie_key(1, p);
    const double c0 = process_cpu_seconds();
    const auto t0 = Clock::now();
    double wall = 0;
    {
    VideoFrameCache cache;
    for (;;) {
        tk.now = seconds_since(t0);
        cache.update(tk);
        int ready = 0;
        int waiting = 0;
        for (int i = 0; i < thumbnail_count; ++i) {
            const ThumbKey k{key, base::round_to_i64(thumbnail_time(i) * 1000.0), thumbnail_height};
            const auto it = cache.thumbnails.find(k);
            if (it == cache.thumbnails.end() && waiting >= static_cast<int>(RequestQueue::max_thumbnails)) continue;
            if (cache.thumbnail(tk, key, p, thumbnail_time(i), thumbnail_height)) ++ready;
            else ++waiting;
        }
        if (ready == thumbnail_count) break;
        if (tk.now > 120.0) {
            std::fprintf(stderr, "bench_video_views: thumbnails not ready after two minutes\n");
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    wall = seconds_since(t0);
    }  // the decoding thread is joined here, its CPU time counted
    return Run{wall, process_cpu_seconds() - c0};
}

// ---- the lane -------------------------------------------------------------------------

struct LaneRig {
    test::ImGuiHeadless gui{1600.0f, 1000.0f};
    std::unique_ptr<UiApp> app;
    test::FakeToolkit tk;
    std::optional<test::ManualThread> thread;
    UiRect lane;
    // 8-point tiles: a 45-point band of a 8 × 45 movie.
    static constexpr double samples_per_px = 480.0;
    static constexpr double clip_points = 3300.0;

    explicit LaneRig(bool ready_tiles = true) {
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        model::Session s;
        model::VideoSource v;
        v.id = 7;
        v.path = "/bench/movie.mov";
        v.width = 8;
        v.height = 45;
        v.frame_rate = 25.0;
        s.videos.push_back(v);
        const auto t = s.add_track(model::TrackKind::Video, model::ChannelFormat{}, "Video");
        for (int c = 0; c < clip_count; ++c) {
            const auto start = static_cast<std::int64_t>(c * clip_points * samples_per_px);
            const auto length = static_cast<std::int64_t>(3210.0 * samples_per_px);
            s.track_mut(t)->active()->clips.push_back(
                model::Clip::make(s.alloc_id(), "clip", start, length, model::VideoContent{7, start}));
        }
        s.edit.flags.erase("view.clip.name");
        s.edit.zoom.samples_per_px = samples_per_px;
        s.edit.zoom.scroll = 0;
        app = test::make_app(std::move(s));
        thread.emplace(app->video.frames);
        lane = UiRect{0.0f, 100.0f, static_cast<float>(clip_count * clip_points), 149.0f};
        // One frame asks for every tile; the answers make them all Ready.
        lane_frame();
        if (!ready_tiles) return;
        const auto picture = test::solid_picture(8, 45);
        for (const auto& [k, state] : app->video.frames.thumbnails) thread->results->send(ThumbnailResult{k, picture});
        app->video.frames.update(tk);
    }
    std::size_t ready() const {
        std::size_t n = 0;
        for (const auto& [k, state] : app->video.frames.thumbnails) n += std::holds_alternative<ThumbReady>(state);
        return n;
    }
    void lane_frame() {
        gui.new_frame();
        const model::Session& s = *app->engine.session();
        video_lane(*app, tk, *ImGui::GetBackgroundDrawList(), s, s.tracks[0], 0.0f, lane);
        gui.end_frame();
    }
    // The floor: the same tiles as plain rectangles.
    void rect_frame() {
        gui.new_frame();
        ImDrawList& dl = *ImGui::GetBackgroundDrawList();
        for (int c = 0; c < clip_count; ++c) {
            const float left = static_cast<float>(c * clip_points) + 1.0f;
            for (int k = 0; k < tiles_per_clip; ++k) {
                const float x = left + 8.0f * k;
                dl.AddRectFilled(ImVec2(x, 102.0f), ImVec2(x + 8.0f, 147.0f), IM_COL32(24, 24, 26, 255));
            }
        }
        gui.end_frame();
    }
};

void BM_video_lane_20_clips(benchmark::State& state) {
    LaneRig rig;
    for (auto _ : state) rig.lane_frame();
    state.counters["ready_tiles"] = static_cast<double>(rig.ready());
}
BENCHMARK(BM_video_lane_20_clips)->Unit(benchmark::kMicrosecond);

void BM_video_lane_20_clips_waiting(benchmark::State& state) {
    LaneRig rig(false);
    for (auto _ : state) rig.lane_frame();
}
BENCHMARK(BM_video_lane_20_clips_waiting)->Unit(benchmark::kMicrosecond);

void BM_plain_rectangles_20_clips(benchmark::State& state) {
    LaneRig rig;
    for (auto _ : state) rig.rect_frame();
}
BENCHMARK(BM_plain_rectangles_20_clips)->Unit(benchmark::kMicrosecond);

template <class F>
double best_of(int runs, F f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) best = std::min(best, f());
    return best;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // One allocator arena for every thread: the decoding thread of each
    // cache run reuses the memory the previous runs freed, as this thread
    // does for the direct side, instead of faulting in a fresh arena's pages.
    mallopt(M_ARENA_MAX, 1);
#endif
    const int code = bench::run_benchmarks(argc, argv);
    if (code != 0) return code;

    // Rounds alternate ours and the floor, and the best of each counts, so
    // that a busy machine weighs on both alike.
    const auto movie = bench_movie();
    // One untimed run of each side first: the movie's file is cached and
    // both have met the decoder's and the allocator's first-use costs.
    (void)direct_run(movie);
    (void)cached_run(movie);
    Run direct, cached;
    for (int round = 0; round < bench::rounds_wanted(9); ++round) {
        direct.keep_best(direct_run(movie));
        cached.keep_best(cached_run(movie));
    }

    LaneRig ready;
    LaneRig waiting(false);
    if (ready.ready() != static_cast<std::size_t>(clip_count * tiles_per_clip)) {
        std::fprintf(stderr, "bench_video_views: %zu tiles ready, not %d\n", ready.ready(), clip_count * tiles_per_clip);
        return 1;
    }
    auto per_frame = [](auto frame) {
        const auto t0 = Clock::now();
        for (int i = 0; i < 20; ++i) frame();
        return seconds_since(t0) / 20.0;
    };
    double lane = 1e300;
    double placeholders = 1e300;
    double rects = 1e300;
    for (int round = 0; round < 7; ++round) {
        lane = std::min(lane, per_frame([&] { ready.lane_frame(); }));
        placeholders = std::min(placeholders, per_frame([&] { waiting.lane_frame(); }));
        rects = std::min(rects, per_frame([&] { ready.rect_frame(); }));
    }

    std::printf("200 thumbnails: cache and thread %.2f ms wall, %.2f ms CPU (both threads); Movie::picture_at "
                "directly %.2f ms wall, %.2f ms CPU\n",
                cached.wall * 1e3, cached.cpu * 1e3, direct.wall * 1e3, direct.cpu * 1e3);
    std::printf(
        "lane frame, 20 clips x 401 tiles: ready pictures %.3f ms; the same frame drawing plain rectangles (tiles "
        "waiting) %.3f ms; bare rectangles alone %.3f ms (%.1f x)\n",
        lane * 1e3, placeholders * 1e3, rects * 1e3, lane / rects);
    std::printf("peer of the cache: Movie::open, then movie->picture_at(0.01 + 0.04 i, 48) for i < 200 on this thread "
                "(1 decoding thread; ours: 1 decoding thread and this one polling); each side's CPU time, best of %d "
                "alternating rounds; wall-time ratio %.3f; peer of the lane: the same frame with every tile a "
                "placeholder rectangle; load %s\n",
                bench::rounds_wanted(9), cached.wall / direct.wall, bench::load_text().c_str());
    std::printf("video views: cache %.3f, lane %.3f\n", cached.cpu / direct.cpu, lane / placeholders);
    return 0;
}
