// 2,000 interface texts a frame through `translate` (exact hits, patterns
// and misses) in Thai and in English, beside copying them (the floor: every
// `translate` hands back an owned text).
//
// The last line sums up the milliseconds a frame of each (goals: Thai at
// most 0.4 ms, English at most 1.2 times the copy).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "wavelark/desktop_ui/language.hpp"

using namespace wavelark::desktop_ui;

namespace {

std::vector<std::string> frame_texts() {
    const char* exact[] = {"File", "Edit", "Save", "Multitrack", "Clip", "Effects", "View", "Window", "Help",
                           "Mute", "Solo", "Levels", "Markers", "Mixer", "Zoom In (Time)", "Select All"};
    const char* patterns[] = {"Undo Cut", "Redo Paste", "12 clips", "no track named `Drums`", "Undo steps: 40",
                              "3 tracks", "nothing is selected"};
    const char* misses[] = {"Audio 1", "Audio 2", "-12.0 dB", "00:00:01.250", "Drums", "three clips"};
    std::vector<std::string> out;
    while (out.size() < 2000) {
        for (const char* t : exact) out.emplace_back(t);
        for (const char* t : patterns) out.emplace_back(t);
        for (const char* t : misses) out.emplace_back(t);
    }
    out.resize(2000);
    return out;
}

template <typename F>
void run(benchmark::State& state, F&& f) {
    const std::vector<std::string> texts = frame_texts();
    for (auto _ : state)
        for (const std::string& t : texts) benchmark::DoNotOptimize(f(t));
}

void BM_translate_thai(benchmark::State& state) {
    set_thread_language(Language::Thai);
    run(state, [](const std::string& t) { return translate(t); });
}
BENCHMARK(BM_translate_thai)->Unit(benchmark::kMicrosecond);

void BM_translate_english(benchmark::State& state) {
    set_thread_language(Language::English);
    run(state, [](const std::string& t) { return translate(t); });
}
BENCHMARK(BM_translate_english)->Unit(benchmark::kMicrosecond);

void BM_copy(benchmark::State& state) {
    run(state, [](const std::string& t) { return std::string(t); });
}
BENCHMARK(BM_copy)->Unit(benchmark::kMicrosecond);

template <typename F>
double frame_ms(F&& f, int frames) {
    const std::vector<std::string> texts = frame_texts();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        for (const std::string& t : texts) benchmark::DoNotOptimize(f(t));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / frames;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const int frames = 300;
    set_thread_language(Language::Thai);
    (void)translate("Save");  // the catalogue is built once, before the frames
    const double thai = frame_ms([](const std::string& t) { return translate(t); }, frames);
    set_thread_language(Language::English);
    const double english = frame_ms([](const std::string& t) { return translate(t); }, frames);
    const double copy = frame_ms([](const std::string& t) { return std::string(t); }, frames);
    std::printf("thai_ms=%.4f english_ms=%.4f copy_ms=%.4f\n", thai, english, copy);
    return 0;
}
