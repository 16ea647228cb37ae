// The assistant window's cost per headless frame (an ImGui context with a
// built font atlas, no back end), in the interface thread's CPU time: the
// "Chat" tab holding 8 answers of 8 entries each, and the frame in which
// "Local guide" ranks the program's whole catalogue, beside a plain frame
// (the window closed) in the same run.
//
// Last line: assistant window: chat_added_ms=… guide_added_ms=… plain_ms=…
// where each added figure is that frame less the plain one; the goals are
// at most 0.5 and 4.0.

#include <time.h>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <string>

#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/shell/assistant/assistant_window.hpp"
#include "wavelark/shell/assistant/local_guide.hpp"

namespace {

using namespace wavelark;
namespace qa = qel_assistant;

// Drives the window through Rig::frame, which runs one full ImGui frame against a host whose
// requests do nothing. The three benchmarks share one Rig through a global pointer, set in main
// before they run, and differ only in the state they give the assistant first. Each leaves its
// mean seconds per iteration in a global, and main subtracts the plain mean from the other two
// once all have finished. The ImGui context, display size and font atlas must exist before the
// first frame.
class NoHost final : public desktop_ui::FrameHost {
public:
    void request_repaint_after(double) override {}
    bool system_prefers_dark() const override { return true; }
    void apply_theme(bool) override {}
    void forget_window_places() override {}
    void request_capture(std::uint64_t) override {}
};

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Members are built in declaration order, and the assistant's constructor takes ui, so ui must
// stay declared above it.
struct Rig {
    Rig() : ui(engine::Engine{model::Session{}}, nullptr), assistant(ui, std::nullopt, services()) {}
    static shell::AssistantServices services() {
        shell::AssistantServices s;
        // Reports success but never runs the job it is given, so no background work starts during
        // the timing.
        s.spawn = [](std::string_view, std::move_only_function<void()>) -> base::Result<void> { return {}; };
        return s;
    }
    void frame() {
        // With no back end to set it, the frame time is filled in by hand; ImGui expects a
        // positive step.
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        assistant.poll(ui, host);
        assistant.show(ui, host);
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    desktop_ui::UiApp ui;
    shell::Assistant assistant;
    NoHost host;
};

Rig* rig = nullptr;
double plain_s = 0, chat_s = 0, guide_s = 0;

template <class F>
double per_iteration(benchmark::State& state, F&& body) {
    // Three untimed passes keep first-use costs, such as the first layout, out of the mean.
    for (int warm = 0; warm < 3; ++warm) body();
    double total = 0;
    for (auto _ : state) {
        const double start = thread_seconds();
        body();
        total += thread_seconds() - start;
    }
    // Avoids dividing by zero when no iteration ran.
    return state.iterations() ? total / static_cast<double>(state.iterations()) : 0.0;
}

void eight_answers() {
    rig->assistant.history.clear();
    for (int a = 0; a < 8; ++a) {
        qa::GuideResult r;
        r.from_model = a % 2 == 1;
        // Entries 0, 3 and 6 get false in the last field and the other five true, so both cases
        // are drawn.
        for (int e = 0; e < 8; ++e)
            r.entries.push_back({"transport.record", "Record " + std::to_string(e), {"Multitrack", "Transport"},
                                 "Shift+Space", e % 3 != 0});
        rig->assistant.history.push_back({"How do I record a take " + std::to_string(a) + "?", std::move(r)});
    }
}

// The closed window still goes through poll and show, so their cost when closed is part of the
// baseline and drops out of the added figures.
void BM_plain(benchmark::State& state) {
    rig->assistant.open = false;
    plain_s = per_iteration(state, [] { rig->frame(); });
}

void BM_chat_eight_answers(benchmark::State& state) {
    rig->assistant.open = true;
    rig->assistant.tab = shell::AssistantTab::chat;
    eight_answers();
    chat_s = per_iteration(state, [] { rig->frame(); });
}

void BM_local_guide_frame(benchmark::State& state) {
    rig->assistant.open = true;
    rig->assistant.tab = shell::AssistantTab::chat;
    eight_answers();
    guide_s = per_iteration(state, [] {
        // Set anew on each pass, so each ranking starts from the same question.
        rig->assistant.question = "How do I record?";
        rig->frame();
        // Called after the frame has rendered but inside the timed body, so the figure is one
        // drawn frame plus one ranking.
        rig->assistant.local_guide(rig->ui);
    });
}

BENCHMARK(BM_plain)->Iterations(2000);
BENCHMARK(BM_chat_eight_answers)->Iterations(2000);
BENCHMARK(BM_local_guide_frame)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1600.0f, 1000.0f);
    // Keeps ImGui from loading or saving an ini file, so no stored layout affects a run.
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    // Called for its side effect of building the atlas; the pixels are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    desktop_ui::set_default_language(desktop_ui::Language::English);
    Rig made;
    rig = &made;
    const std::size_t commands = shell::build_guide_catalog(made.ui).commands.size();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("catalogue: %zu commands\n", commands);
    // Seconds become milliseconds here: a chat mean of 0.00055 s over a plain one of 0.00020 s
    // prints 0.350. A benchmark filtered out on the command line leaves its mean at 0, so the
    // differences mean something only when BM_plain ran too.
    std::printf("assistant window: chat_added_ms=%.3f guide_added_ms=%.3f plain_ms=%.3f\n", (chat_s - plain_s) * 1e3,
                (guide_s - plain_s) * 1e3, plain_s * 1e3);
    return 0;
}
