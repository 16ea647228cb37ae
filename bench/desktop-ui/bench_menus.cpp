// Headless frames of the menu bar with Edit open, with Edit › "More Edit
// Commands" open, and with the command search open on "tr", beside a plain
// frame of the closed bar, in the same run.
//
// The last line: edit_ms=… more_ms=… search_ms=… plain_ms=… (goals over
// plain: Edit at most 0.3 ms, More 1.0 ms, the search 0.5 ms a frame).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench_common.hpp"
#include "imgui_headless.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/command_search.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/menu_bar.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;

namespace {

// Opens one menu state with simulated mouse input or, for the search, by setting its state, then
// times repeated frames of it. The rig's constructor does the opening and ends the program if the
// menus recorded as shown are not the expected ones. Each benchmark and each summary figure builds
// a rig of its own, so nothing carries over between cases. The registered benchmarks run first,
// and the summary line is then measured separately.
enum class Open { Nothing, Edit, More, Search };

// The first match wins, and null means no such label. The result points into the list, so it must
// be used before that list changes.
const MenuEntryShown* find_entry(const std::vector<MenuEntryShown>& list, std::string_view label) {
    for (const MenuEntryShown& e : list)
        if (e.label == label) return &e;
    return nullptr;
}

struct MenuFrame {
    test::ImGuiHeadless gui{1600.0f, 1000.0f};
    std::unique_ptr<UiApp> app = test::make_app(test::session_with_tracks(4));

    explicit MenuFrame(Open open) {
        // The bar has to be drawn once before its entries have rectangles to point at.
        frame();
        if (open == Open::Search) {
            app->ui_state.show_search = true;
            app->windows.state<CommandSearchState>(command_search_window_id).query = "tr";
        } else if (open != Open::Nothing) {
            const MenuEntryShown* edit = find_entry(menus_shown().bar, "Edit");
            if (!edit) fail("no Edit menu");
            point_at(*edit);
            // Press and release get a frame each, so the bar sees the button go down and then up.
            gui.mouse_down(true);
            frame();
            gui.mouse_down(false);
            frame();
            if (open == Open::More) {
                if (menus_shown().open.empty()) fail("Edit did not open");
                const MenuEntryShown* more = find_entry(menus_shown().open[0], "More Edit Commands");
                if (!more) fail("no More Edit Commands entry");
                point_at(*more);
                // The submenu opens by hovering alone, with no click; the repeated frames give it
                // time to appear.
                for (int i = 0; i < 20; ++i) frame();
            }
        }
        frame();
        frame();
        // The submenu counts together with its parent, hence 2 for More. The search is not a menu,
        // so it expects 0, like the closed bar. Without this check a menu that stayed shut would
        // be timed as a cheap frame.
        const std::size_t wanted = open == Open::More ? 2 : open == Open::Edit ? 1 : 0;
        if (menus_shown().open.size() != wanted) fail("the menus did not open as asked");
    }
    static void fail(const char* what) {
        std::fprintf(stderr, "bench_menus: %s\n", what);
        std::exit(1);
    }
    // Aims at the centre: a rect of {100, 0, 40, 20} is x, y, width, height and gives (120, 10).
    void point_at(const MenuEntryShown& e) { gui.mouse_at(e.rect[0] + e.rect[2] / 2, e.rect[1] + e.rect[3] / 2); }
    void frame() {
        benchmark::DoNotOptimize(gui.frame([&] {
            UiCommandSink sink(*app);
            draw_menu_bar(frame_context(*app), sink, UiArea{0.0f, 0.0f, 1600.0f, 1000.0f});
            if (app->ui_state.show_search)
                draw_command_search(frame_context(*app),
                                    app->windows.state<CommandSearchState>(command_search_window_id), sink);
            finish_menus_frame();
        }));
    }
};

template <Open open>
void BM_menus(benchmark::State& state) {
    // Built before the loop, so the opening frames are not timed.
    MenuFrame rig(open);
    for (auto _ : state) rig.frame();
}
BENCHMARK(BM_menus<Open::Edit>)->Name("BM_edit_menu_open")->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK(BM_menus<Open::More>)->Name("BM_more_edit_commands_open")->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_menus<Open::Search>)->Name("BM_search_tr_open")->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK(BM_menus<Open::Nothing>)->Name("BM_plain_bar")->Unit(benchmark::kMicrosecond)->Iterations(500);

double mean_ms(Open open, int frames) {
    MenuFrame rig(open);
    return bench::mean_frame_ms(rig, frames);
}

}  // namespace

int main(int argc, char** argv) {
    const int code = bench::run_benchmarks(argc, argv);
    if (code != 0) return code;
    const double edit = mean_ms(Open::Edit, 500);
    const double more = mean_ms(Open::More, 200);
    const double search = mean_ms(Open::Search, 500);
    const double plain = mean_ms(Open::Nothing, 500);
    std::printf("edit_ms=%.4f more_ms=%.4f search_ms=%.4f plain_ms=%.4f\n", edit, more, search, plain);
    return 0;
}
