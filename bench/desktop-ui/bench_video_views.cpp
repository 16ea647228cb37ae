// The video views against their floors, in the same run:
//   cache: 200 thumbnails made Ready through VideoFrameCache and its
//     "video-decode" thread (a view that keeps at most 96 waiting, as the
//     queue holds), over the same Movie::picture_at calls made directly on
//     this thread (both open the movie first);
//   lane: one frame of a lane with 20 clips of 401 ready tiles each, over
//     the same frame drawing its tiles as plain rectangles (the placeholders
//     of tiles still waiting: the same lookups, no textures). The bare loop
//     of rectangles without the cache is printed beside them.
// Both sides of each race run in this process, after the same warm-up (the
// movie's file cached, the allocator keeping freed memory for both), in
// rounds that alternate them; the best of each counts. The cache side
// decodes on its one "video-decode" thread while this thread polls it every
// 0.5 ms (under 1 % of the run), the direct side decodes on this thread:
// one decoding thread each.
// The last line is `video views: cache K, lane L` (goals K ≤ 1.1, L ≤ 2).
//
// The movie (Motion JPEG, 320 × 240, 25 fps, 8.4 s) is made by ffmpeg once
// and kept in the build tree under a name keyed by its recipe.

#include <benchmark/benchmark.h>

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
    const std::filesystem::path dir = std::filesystem::current_path() / "bench_video_views_movies";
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

// The floor: the same pictures asked of a movie on this thread.
double direct_seconds(const std::filesystem::path& path) {
    const auto t0 = Clock::now();
    auto source = video::FileSource::open(path);
    auto movie = video::Movie::open(std::move(*source), video::h264::h264_decoder_factory());
    if (!movie) std::exit(1);
    for (int i = 0; i < thumbnail_count; ++i) {
        auto p = movie->picture_at(thumbnail_time(i), thumbnail_height);
        benchmark::DoNotOptimize(p);
    }
    return seconds_since(t0);
}

// Through the cache and its thread: every "frame" looks at the thumbnails in
// order and asks for new ones while fewer than 96 wait.
double cached_seconds(const std::filesystem::path& path) {
    test::FakeToolkit tk;
    const std::string p = path.string();
    const MovieKey key = movie_key(1, p);
    const auto t0 = Clock::now();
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
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return seconds_since(t0);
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
    const int code = bench::run_benchmarks(argc, argv);
    if (code != 0) return code;

    // Rounds alternate ours and the floor, and the best of each counts, so
    // that a busy machine weighs on both alike.
    const auto movie = bench_movie();
    (void)direct_seconds(movie);  // warms the file cache
    double direct = 1e300;
    double cached = 1e300;
    for (int round = 0; round < 7; ++round) {
        direct = std::min(direct, direct_seconds(movie));
        cached = std::min(cached, cached_seconds(movie));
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

    std::printf("200 thumbnails: cache and thread %.2f ms, Movie::picture_at directly %.2f ms\n", cached * 1e3,
                direct * 1e3);
    std::printf(
        "lane frame, 20 clips x 401 tiles: ready pictures %.3f ms; the same frame drawing plain rectangles (tiles "
        "waiting) %.3f ms; bare rectangles alone %.3f ms (%.1f x)\n",
        lane * 1e3, placeholders * 1e3, rects * 1e3, lane / rects);
    std::printf("peer of the cache: Movie::picture_at on this thread (1 decoding thread each side); peer of the lane: "
                "the same frame with every tile a placeholder rectangle; load %s\n",
                bench::load_text().c_str());
    std::printf("video views: cache %.3f, lane %.3f\n", cached / direct, lane / placeholders);
    return 0;
}
