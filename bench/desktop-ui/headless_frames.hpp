#pragma once
// What the interface benchmarks share: the calling thread's CPU time, which
// other work on the machine does not add to, and a headless toolkit frame
// holding one full-size host window.

#include <time.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/window_body.hpp"

namespace wavelark::bench {

// A command sink that runs nothing; the frame's facts come from a
// `SnapshotFacts` beside it.
class NullSink final : public desktop_ui::CommandSink {
public:
    desktop_ui::UiResult run(std::string_view, desktop_ui::Json) override { return desktop_ui::Json::object(); }
    desktop_ui::UiResult run_merged(std::string_view, desktop_ui::Json, std::string_view) override {
        return desktop_ui::Json::object();
    }
    void end_gesture() override {}
    void report(std::string) override {}
};

inline double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline void begin_host_frame() {
    // As the OpenGL renderer does: long draw lists split at 64k vertices.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    // As the interface's frame does: the labelled controls start anew.
    desktop_ui::clear_access_nodes();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1600, 1000));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
}

inline void end_host_frame() {
    ImGui::End();
    ImGui::Render();
}

// `frame`'s processor time per iteration, in seconds, after three frames
// to warm its caches.
template <class Frame>
double frame_seconds(benchmark::State& state, Frame&& frame) {
    for (int warm = 0; warm < 3; ++warm) frame();
    double total = 0;
    for (auto _ : state) {
        const double start = thread_seconds();
        frame();
        total += thread_seconds() - start;
    }
    return state.iterations() ? total / static_cast<double>(state.iterations()) : 0.0;
}

// The empty host frame's processor time per iteration, in seconds.
inline double plain_frame_seconds(benchmark::State& state) {
    return frame_seconds(state, [] {
        begin_host_frame();
        end_host_frame();
    });
}

// Runs the registered benchmarks, then prints the last line
// "{name}_frame_ms=… plain_frame_ms=… added_ms=…" from the two figures (in
// seconds) that they left.
inline int run_frame_benchmarks(int argc, char** argv, const char* name, const double& frame_s,
                                const double& plain_s) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("%s_frame_ms=%.3f plain_frame_ms=%.3f added_ms=%.3f\n", name, frame_s * 1e3, plain_s * 1e3,
                (frame_s - plain_s) * 1e3);
    return 0;
}

}  // namespace wavelark::bench
