// One headless frame painting 200 channel strips' widgets (fader, two pan
// knobs with their value texts, record, mute, solo and input buttons, an
// output selector and two level meters; every tenth strip also a 16-bar
// meter bank and a surround panner), all in view, beside the same frame
// with nothing in the window. Both are processor time of the whole frame,
// NewFrame to Render. The last line gives both and what the widgets add.

#include <benchmark/benchmark.h>

#include <time.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include <imgui.h>

#include "headless_frames.hpp"
#include "imgui_headless.hpp"
#include "wavelark/desktop_ui/strip_widgets.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;

namespace {

constexpr int strip_count = 200;
constexpr float strip_width = 80.0f;
constexpr float window_width = strip_count * strip_width;

struct Figures {
    double widgets = 0;
    double plain = 0;
};
Figures& figures() {
    static Figures f;
    return f;
}

// Wide enough that no strip is clipped: every widget paints.
test::ImGuiHeadless& gui() {
    static test::ImGuiHeadless context(window_width, 1000.0f);
    // As the OpenGL renderer does: long draw lists split at 64k vertices.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    return context;
}

struct StripValues {
    float volume = -6.0f;
    float pan = 0.0f;
    float pan2 = 0.0f;
};

const std::vector<PannerSpeaker>& speakers() {
    static const std::vector<PannerSpeaker> list{{"L", -1, 1, false},   {"C", 0, 1, false},    {"R", 1, 1, false},
                                                 {"Ls", -1, -1, false}, {"Rs", 1, -1, false}, {"Ltf", -0.5f, 0.5f, true}};
    return list;
}

void strip(int i, StripValues& v, std::span<const float> bank_levels, std::span<const std::string> bank_labels) {
    ImGui::PushID(i);
    const float x = static_cast<float>(i) * strip_width;
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    ImGui::SetCursorScreenPos(ImVec2(x + 4, 4));
    selector_button(72, 18, "Analog 1 + 2 (Stereo)", IM_COL32(200, 200, 200, 255), "Input");
    pan_knob(28, v.pan, "Pan");
    const std::string left = pan_value_text(v.pan);
    value_entry_field(ImGui::GetID("pan-value"), ImVec2(x + 36, 30), ImVec2(x + 76, 44), left, left, &parse_pan_text);
    pan_knob(28, v.pan2, "Pan right");
    const std::string right = pan_value_text(v.pan2);
    value_entry_field(ImGui::GetID("pan2-value"), ImVec2(x + 36, 66), ImVec2(x + 76, 80), right, right, &parse_pan_text);
    record_enable_button(34, 18, i % 3 == 0, "Record");
    toggle_button(34, 18, "M", i % 4 == 0, IM_COL32(230, 200, 60, 255), "Mute");
    toggle_button(34, 18, "S", i % 5 == 0, IM_COL32(90, 200, 90, 255), "Solo");
    toggle_button(34, 18, "I", false, IM_COL32(90, 160, 230, 255), "Input monitor");
    if (i % 10 == 0) {
        surround_panner(72, speakers(), 0.2f, 0.4f, 0.3f, true, 0.5f);
        meter_bank(dl, ImVec2(x + 4, 820), ImVec2(x + 76, 990), bank_levels, bank_labels, false);
    }
    const FaderResult fader = volume_fader(ImVec2(x + 4, 500), ImVec2(x + 48, 800), v.volume, ImGui::GetID("fader"));
    (void)fader;
    paint_level_meter(dl, ImVec2(x + 52, 500), ImVec2(x + 62, 800), 0.5f, 0.7f, false);
    paint_level_meter(dl, ImVec2(x + 64, 500), ImVec2(x + 74, 800), 0.9f, 0.95f, i % 7 == 0);
    ImGui::PopID();
}

template <class F>
double frame(F&& body) {
    const double start = bench::thread_seconds();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(window_width, 1000));
    ImGui::Begin("mix", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
    ImGui::Render();
    return bench::thread_seconds() - start;
}

void BM_strip_widgets_frame(benchmark::State& state) {
    gui();
    std::vector<StripValues> values(strip_count);
    std::array<float, 16> levels{};
    std::vector<std::string> labels;
    for (std::size_t c = 0; c < levels.size(); ++c) {
        levels[c] = 0.05f * static_cast<float>(c + 1);
        labels.push_back("Ch " + std::to_string(c + 1));
    }
    const auto body = [&] {
        for (int i = 0; i < strip_count; ++i) strip(i, values[static_cast<std::size_t>(i)], levels, labels);
    };
    for (int warm = 0; warm < 3; ++warm) frame(body);
    double total = 0;
    for (auto _ : state) total += frame(body);
    figures().widgets = state.iterations() ? total / static_cast<double>(state.iterations()) : 0.0;
}
BENCHMARK(BM_strip_widgets_frame)->Unit(benchmark::kMillisecond);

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
    return wavelark::bench::run_frame_benchmarks(argc, argv, "widgets", figures().widgets, figures().plain);
}
