// The CLAP chooser's submenu body open on a host list of 5,000 effects from
// 400 vendors with accented names, one headless frame each (the list copied
// from the host, reduced, its keys lower-cased by the full Unicode mapping,
// sorted and the vendor entries drawn), beside the same frame that copies
// the rows from the host and sorts them on ASCII keys made once. Processor
// time of the whole frame, NewFrame to Render.

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "headless_frames.hpp"
#include "imgui_headless.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"
#include "wavelark/mix/plugin_hosts.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;

namespace {

// Times a popup frame whose body is either the real chooser or a plain copy and sort of the same
// rows. Both go through the same runner, which installs a fake plugin lister, draws a few warm-up
// frames and averages the thread time of the rest. The averages land in one shared record, from
// which main prints the ratio. The library may call a benchmark several times while it settles the
// iteration count; the last call's average is the one kept.
struct Figures {
    double chooser = 0;
    double reference = 0;
};
Figures& figures() {
    static Figures f;
    return f;
}

test::ImGuiHeadless& gui() {
    static test::ImGuiHeadless context(1600.0f, 1000.0f);
    return context;
}

const std::vector<model::clap_host::PluginDescription>& host_list() {
    static const std::vector<model::clap_host::PluginDescription> list = [] {
        static const char* const stems[] = {"\xC3\x89tude", "\xC3\x85rhus", "\xC3\x96rsted", "Z\xC3\xBCrich",
                                            "Caf\xC3\xA9",  "Na\xC3\xAFve", "\xC3\x91u",      "Soundforge"};
        std::vector<model::clap_host::PluginDescription> out;
        for (int i = 0; i < 5000; ++i) {
            model::clap_host::PluginDescription d;
            // 7919 shares no factor with 400, so all vendors occur, with 12 or 13 effects each,
            // and neighbours differ: effects 0, 1 and 2 get vendors 0, 319 and 238. The list
            // therefore arrives unsorted.
            const int vendor = (i * 7919) % 400;
            d.id = fmt::format("clap:com.vendor{}.fx{}", vendor, i);
            // Drops the five characters of "clap:".
            d.plugin_id = d.id.substr(5);
            d.name = fmt::format("{} \xC3\x89galiseur {}", stems[i % 8], i);
            d.vendor = fmt::format("{} Audio {}", stems[vendor % 8], vendor);
            d.version = "1.0.0";
            d.features = {"audio-effect", "equalizer"};
            d.path = "/usr/lib/clap/vendor.clap";
            out.push_back(std::move(d));
        }
        return out;
    }();
    return list;
}
// Returns by value, so each call copies all 5,000 descriptions, and that cost falls inside the
// timed frame.
std::vector<model::clap_host::PluginDescription> lister(bool) { return host_list(); }

template <class F>
double frame(F&& body) {
    const double start = bench::thread_seconds();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1600, 1000));
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    // Asked for on every frame so that the popup stays open; the body runs only while it is.
    ImGui::OpenPopup("menu");
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    if (ImGui::BeginPopup("menu")) {
        body();
        ImGui::EndPopup();
    }
    ImGui::End();
    ImGui::Render();
    return bench::thread_seconds() - start;
}

template <class F>
double run(benchmark::State& state, F&& body) {
    gui();
    // Must come before the first frame, since both bodies get their plugins through this lister.
    mix::set_clap_lister(&lister);
    for (int warm = 0; warm < 3; ++warm) frame(body);
    double total = 0;
    for (auto _ : state) total += frame(body);
    return state.iterations() ? total / static_cast<double>(state.iterations()) : 0.0;
}

void BM_clap_chooser_frame(benchmark::State& state) {
    std::optional<std::string> choice;
    figures().chooser = run(state, [&] { clap_plugin_section(false, choice); });
}
BENCHMARK(BM_clap_chooser_frame)->Unit(benchmark::kMillisecond);

void BM_rows_sorted_once_frame(benchmark::State& state) {
    figures().reference = run(state, [] {
        std::vector<PluginRow> rows = plugin_rows_of(mix::clap_plugin_list(false), false);
        struct Key {
            std::string vendor, name;
            std::size_t index;
        };
        // Only the keys are sorted; the index leads back to the row, so the rows themselves never
        // move.
        std::vector<Key> keys;
        keys.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            keys.push_back({base::ascii_lower(rows[i].vendor), base::ascii_lower(rows[i].name), i});
        // Vendor decides first, then name, both byte by byte, so a name ending in "10" sorts
        // before the same name ending in "9". Rows equal in both keep their list order.
        std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
            return a.vendor != b.vendor ? a.vendor < b.vendor : a.name < b.name;
        });
        benchmark::DoNotOptimize(keys.data());
        // Reads the first key, so at least one row is required. Drawing just one line keeps the
        // reference mostly to copying and sorting.
        ImGui::TextUnformatted(rows[keys.front().index].vendor.c_str());
    });
}
BENCHMARK(BM_rows_sorted_once_frame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Figures& f = figures();
    // Seconds become milliseconds. If the reference was filtered out on the command line its
    // figure stays 0, and the ratio prints as 0 instead of dividing by it.
    std::printf("chooser_frame_ms=%.3f reference_ms=%.3f ratio=%.3f\n", f.chooser * 1e3, f.reference * 1e3,
                f.reference > 0 ? f.chooser / f.reference : 0.0);
    return 0;
}
