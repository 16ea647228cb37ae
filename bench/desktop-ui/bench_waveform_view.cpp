// The waveform editor's view on a 2^25-frame stereo document at 2,000
// columns with its peak cache warm, beside an empty toolkit frame; and one
// rebuild of the cache beside a bare min/max scan of the same samples. The
// last line gives the frame figures, what the view adds and the ratio of
// the rebuild to the scan.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "headless_frames.hpp"
#include "imgui_headless.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"
#include "wavelark/desktop_ui/waveform_windows.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;

namespace {

// 2^25 is 33,554,432 frames, nearly 700 seconds at 48 kHz; as two channels of 4-byte floats the
// document takes 256 MiB.
constexpr std::uint64_t frames = std::uint64_t{1} << 25;
constexpr std::uint64_t columns = 2000;

// Seconds per iteration. Each benchmark overwrites its own field on every run and main reads them
// all at the end; a benchmark left out by a filter leaves its field at 0.
struct Figures {
    double view = 0;
    double plain = 0;
    double rebuild = 0;
    double scan = 0;
};

Figures& figures() {
    static Figures f;
    return f;
}

test::ImGuiHeadless& gui() {
    static test::ImGuiHeadless context;
    return context;
}

// Built on the first call and shared by the benchmarks after that. Each caller fetches it before
// its timed loop, so filling the samples is never part of a figure.
UiApp& app() {
    static std::unique_ptr<UiApp> a = [] {
        auto made = test::make_app();
        audio_io::AudioBuffer audio;
        audio.sample_rate = 48000;
        audio.channels.assign(2, std::vector<float>(frames));
        // The index wraps at 100,000 before it becomes a float, since a float cannot hold every
        // integer above 2^24 and the frame count goes past that. Adding c shifts the second
        // channel by one radian, so the two channels differ.
        for (std::size_t c = 0; c < 2; ++c)
            for (std::uint64_t i = 0; i < frames; ++i)
                audio.channels[c][i] = 0.8f * std::sin(0.001f * static_cast<float>(i % 100000) + c);
        if (!made->engine.waveform.add_document("long.wav", std::move(audio), engine::WaveformBitDepth::Float32, 0,
                                                "", std::nullopt))
            std::abort();
        (void)run_waveform_engine_command(*made, "waveform.select", Json{{"start", 1000000}, {"end", 9000000}});
        return made;
    }();
    return *a;
}

// A run that made no iterations gives 0 instead of dividing by zero.
double per_iteration(double total, const benchmark::State& state) {
    return state.iterations() ? total / static_cast<double>(state.iterations()) : 0.0;
}

void BM_view_frame(benchmark::State& state) {
    gui();
    UiApp& a = app();
    // The view state lives in the app and outlasts the lambda, so peaks built in one frame are
    // there for the next; only the sink is made anew each frame.
    const auto frame = [&] {
        bench::begin_host_frame();
        UiCommandSink sink(a);
        draw_waveform_view(frame_context(a), a.windows.state<WaveformViewState>(waveform_view_window_id), sink,
                           UiRect{0.0f, 0.0f, static_cast<float>(columns), 900.0f});
        bench::end_host_frame();
    };
    figures().view = bench::frame_seconds(state, frame);
    // The count must be exactly 1: the first warm-up frame builds the cache and later frames reuse
    // it. The app is static, so this also holds when the library calls the function again with
    // more iterations.
    if (a.windows.state<WaveformViewState>(waveform_view_window_id).peak_rebuilds != 1) state.SkipWithError("the peak cache was rebuilt during the frames");
}
BENCHMARK(BM_view_frame)->Unit(benchmark::kMillisecond);

void BM_plain_frame(benchmark::State& state) {
    gui();
    figures().plain = bench::plain_frame_seconds(state);
}
BENCHMARK(BM_plain_frame)->Unit(benchmark::kMillisecond);

void BM_rebuild(benchmark::State& state) {
    const engine::WaveformDocument& doc = *app().engine.waveform.active();
    double total = 0;
    for (auto _ : state) {
        const double start = bench::thread_seconds();
        // The peaks are freed at the end of the loop body, after the second clock reading, so the
        // figure covers building them but not releasing them.
        auto peaks = compute_waveform_peaks(doc.state.audio.get(), doc.frames(), columns);
        benchmark::DoNotOptimize(peaks.data());
        total += bench::thread_seconds() - start;
    }
    figures().rebuild = per_iteration(total, state);
}
BENCHMARK(BM_rebuild)->Unit(benchmark::kMillisecond);

// The floor: one min and max over every sample, NaN skipped the same way.
void BM_minmax_scan(benchmark::State& state) {
    const engine::WaveformDocument& doc = *app().engine.waveform.active();
    double total = 0;
    for (auto _ : state) {
        const double start = bench::thread_seconds();
        for (const std::vector<float>& channel : doc.state.audio->channels) {
            // Both start at 0, so the range includes zero even if no sample does. A comparison
            // with NaN is false and keeps the old value: 0.3, NaN, -0.2 gives mn -0.2 and mx 0.3.
            float mn = 0.0f, mx = 0.0f;
            for (float v : channel) {
                mn = v < mn ? v : mn;
                mx = v > mx ? v : mx;
            }
            benchmark::DoNotOptimize(mn);
            benchmark::DoNotOptimize(mx);
        }
        total += bench::thread_seconds() - start;
    }
    figures().scan = per_iteration(total, state);
}
BENCHMARK(BM_minmax_scan)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Figures& f = figures();
    // The figures are seconds, hence the factor 1e3. A rebuild of 30 ms against a scan of 20 ms
    // prints a ratio of 1.500; without a scan figure the ratio prints as 0.
    std::printf("view_frame_ms=%.3f plain_frame_ms=%.3f added_ms=%.3f rebuild_ratio=%.3f\n", f.view * 1e3,
                f.plain * 1e3, (f.view - f.plain) * 1e3, f.scan > 0 ? f.rebuild / f.scan : 0.0);
    return 0;
}
