// Every "more:" menu of the menu bar drawn open in one headless frame, with
// the exclusions (what the bar already offers is left out) beside the same
// menus without them, in the same run.
//
// The last line: filtered_ms=… unfiltered_ms=… ratio=… (goal: ratio at most 1.1).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "imgui_headless.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/menu_bar.hpp"
#include "wavelark/desktop_ui/menu_tree.hpp"
#include "wavelark/desktop_ui/menu_widgets.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;

namespace {

// Collects the names of the "more:" menus from the rows of the menu bar, then draws them all into
// one window per frame. The same rig serves both variants, and its flag is passed to every menu
// drawn, so the two timings differ only in the filtering. Each measurement builds a new rig, and
// the summary line is measured after the registered benchmarks have finished.
std::vector<std::string> more_menu_names() {
    std::vector<const MenuRow*> leaves;
    menu_leaf_rows(menu_bar_rows(), leaves);
    std::vector<std::string> out;
    for (const MenuRow* item : leaves)
        if (menu_target_kind(item->target) == MenuTargetKind::More) out.emplace_back(menu_target_name(item->target));
    return out;
}

struct MoreMenusFrame {
    test::ImGuiHeadless gui{1600.0f, 1000.0f};
    std::unique_ptr<UiApp> app = test::make_app(test::session_with_tracks(4));
    std::vector<std::string> names = more_menu_names();
    bool filtered;

    explicit MoreMenusFrame(bool filtered_in) : filtered(filtered_in) {
        // With no names the loop in the frame would draw nothing, and the ratio would compare two
        // empty windows.
        if (names.empty()) {
            std::fprintf(stderr, "bench_more_menus: the menu bar has no \"more:\" menus\n");
            std::exit(1);
        }
        // One frame is drawn here so that first-time work stays out of the timed loop.
        frame();
    }
    void frame() {
        benchmark::DoNotOptimize(gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 1000));
            ImGui::Begin("more menus");
            const FrameContext shown = frame_context(*app);
            UiCommandSink sink(*app);
            for (const std::string& name : names) {
                // The name scopes the ImGui IDs, so equal labels in two menus of this shared
                // window do not collide.
                ImGui::PushID(name.c_str());
                more_menu_ui(shown, sink, name, filtered);
                ImGui::PopID();
            }
            ImGui::End();
            finish_menus_frame();
        }));
    }
};

// The flag is a template argument so that each variant is a function of its own to register.
template <bool filtered>
void BM_more_menus(benchmark::State& state) {
    MoreMenusFrame rig(filtered);
    for (auto _ : state) rig.frame();
}
BENCHMARK(BM_more_menus<true>)->Name("BM_more_menus_filtered")->Unit(benchmark::kMicrosecond)->Iterations(100);
BENCHMARK(BM_more_menus<false>)->Name("BM_more_menus_unfiltered")->Unit(benchmark::kMicrosecond)->Iterations(100);

double mean_ms(bool filtered, int frames) {
    MoreMenusFrame rig(filtered);
    return bench::mean_frame_ms(rig, frames);
}

}  // namespace

int main(int argc, char** argv) {
    const int code = bench::run_benchmarks(argc, argv);
    if (code != 0) return code;
    const double filtered = mean_ms(true, 100);
    const double unfiltered = mean_ms(false, 100);
    // Above 1 means that filtering costs time: 2.2 ms against 2.0 ms prints 1.100.
    std::printf("filtered_ms=%.4f unfiltered_ms=%.4f ratio=%.3f\n", filtered, unfiltered, filtered / unfiltered);
    return 0;
}
