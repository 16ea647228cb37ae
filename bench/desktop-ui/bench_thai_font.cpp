// The Thai font's check at the start of every logic pass, on the program's
// own definitions with nothing to repair, beside comparing the family lists
// alone (the floor: what any check must do).
//
// The last line sums up: nanoseconds a check, nanoseconds a list comparison
// and the allocations of 10,000 checks (goal: at most 3 times the lists and
// 0 allocations).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "alloc_counter.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/frame_setup.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;

namespace {

struct Host : test::FakeHost {
    int installs = 0;
    void install_fonts(FontDefinitions) override { ++installs; }
};

// The program's definitions after the first frame's repair.
FrameSetup program_fonts() {
    FrameSetup setup;
    Host host;
    install_fonts(setup, host);
    keep_thai_font(setup, host);
    return setup;
}

// The lists as compared against a kept copy of them.
struct Lists {
    FontDefinitions wanted;
    bool same(const FontDefinitions& d) const {
        return d.proportional == wanted.proportional && d.monospace == wanted.monospace &&
               d.named_families == wanted.named_families;
    }
};

void BM_keep_thai_font(benchmark::State& state) {
    FrameSetup setup = program_fonts();
    Host host;
    for (auto _ : state) {
        keep_thai_font(setup, host);
        benchmark::DoNotOptimize(host.installs);
    }
    if (host.installs != 0) state.SkipWithError("repaired");
}
BENCHMARK(BM_keep_thai_font);

void BM_compare_lists(benchmark::State& state) {
    FrameSetup setup = program_fonts();
    const Lists lists{*setup.fonts};
    for (auto _ : state) benchmark::DoNotOptimize(lists.same(*setup.fonts));
}
BENCHMARK(BM_compare_lists);

template <typename F>
double mean_ns(F&& f, int n) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) f();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / n;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    FrameSetup setup = program_fonts();
    if (setup.thai_font_missing) std::printf("no Thai font: the check has nothing to keep\n");
    Host host;
    const Lists lists{*setup.fonts};
    bool same = true;
    const int n = 200000;
    const double check_ns = mean_ns([&] { keep_thai_font(setup, host); }, n);
    const double lists_ns = mean_ns([&] { same = lists.same(*setup.fonts) && same; }, n);
    base::test::thread_allocations() = 0;
    for (int i = 0; i < 10000; ++i) keep_thai_font(setup, host);
    const std::size_t allocations = base::test::thread_allocations();
    benchmark::DoNotOptimize(same);
    std::printf("check_ns=%.1f lists_ns=%.1f allocations=%zu\n", check_ns, lists_ns, allocations);
    return host.installs == 0 ? 0 : 1;
}
