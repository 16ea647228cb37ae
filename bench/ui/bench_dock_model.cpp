// The workspace checks that every docking step runs twice: validate_workspace
// and a close/show round trip, on the default Edit workspace and on a worst
// case (a balanced tree of 8,191 nodes, 12 hidden panels with sibling lists
// whose restore is tried on every check). The baseline is one deep copy of
// the worst case, the least any copy-on-change step costs.
//
// A second worst case finds every sibling set again, so each check copies
// the tree once per hidden panel (BM_validate_restoring).
//
// The last line sums up: validate_worst_ms copy_worst_ms roundtrip_worst_ms
// validate_default_us (goal: validate_worst_ms at most 2).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <variant>

#include "wavelark/ui/workspace.hpp"

using namespace wavelark::ui;

namespace {

Node balanced(int levels, bool last) {
    if (levels == 1) return last ? Node::tabs({Panel::canvas, Panel::mixer}) : Node::tabs({});
    return Node::split(levels % 2 ? SplitAxis::Horizontal : SplitAxis::Vertical, SplitSize::ratio(0.5f),
                       balanced(levels - 1, false), balanced(levels - 1, last));
}

// Every panel but the document view is hidden. Their sibling sets name a
// panel that is gone, so each restore searches the tree and reports the
// place missing; the last one returns to a floating window of its own,
// which the round trip opens and closes.
const Workspace& worst() {
    static const Workspace ws = [] {
        Workspace w;
        w.layout.root = balanced(13, true);
        const Panel hidden[] = {Panel::tracks,       Panel::clips,        Panel::midi,  Panel::memory,
                                Panel::history,      Panel::favorites,    Panel::media_browser,
                                Panel::effects_rack, Panel::video,        Panel::essential_sound,
                                Panel::levels,       Panel::selection_view};
        const Zone sides[] = {Zone::Left, Zone::Right, Zone::Top, Zone::Bottom};
        for (std::size_t i = 0; i < std::size(hidden); ++i) {
            Location loc;
            loc.anchor = Panel::canvas;
            loc.placement = Placement::split(sides[i % 4]);
            loc.size = SplitSize::ratio(0.25f);
            loc.sibling = {Panel::canvas, hidden[(i + 1) % std::size(hidden)]};
            if (i + 1 == std::size(hidden)) {
                loc.floating = Rect{100, 100, 400, 300};
                loc.anchor.reset();
                loc.placement = Placement::tab();
            }
            w.hidden.emplace_back(hidden[i], loc);
        }
        return w;
    }();
    return ws;
}

// As `worst`, but every sibling set is found again, so each check copies
// the tree once per hidden panel. Two nodes fewer, so that every restore,
// which adds two, stays within the node limit.
const Workspace& restoring() {
    static const Workspace ws = [] {
        Workspace w = worst();
        Node* n = &*w.layout.root;
        while (std::holds_alternative<Node::Split>(std::get<Node::Split>(n->kind).first->kind))
            n = &*std::get<Node::Split>(n->kind).first;
        *n = Node::tabs({});
        for (auto& [panel, loc] : w.hidden)
            if (!loc.floating) loc.sibling = {Panel::canvas, Panel::mixer};
        return w;
    }();
    return ws;
}

void BM_validate_restoring(benchmark::State& state) {
    const Workspace& ws = restoring();
    if (!validate_workspace(ws)) state.SkipWithError("restoring case is not valid");
    for (auto _ : state) benchmark::DoNotOptimize(validate_workspace(ws));
}

void BM_validate_worst(benchmark::State& state) {
    const Workspace& ws = worst();
    if (!validate_workspace(ws)) state.SkipWithError("worst case is not valid");
    for (auto _ : state) benchmark::DoNotOptimize(validate_workspace(ws));
}

void BM_copy_worst(benchmark::State& state) {
    const Workspace& ws = worst();
    for (auto _ : state) {
        Workspace copy = ws;
        benchmark::DoNotOptimize(copy);
    }
}

// Closing a panel drops every empty tab group of the tree, so each round
// trip starts from a fresh copy, made outside the timed part.
void BM_roundtrip_worst(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Workspace ws = worst();
        state.ResumeTiming();
        if (!set_panel_shown(ws, Panel::selection_view, true) || !set_panel_shown(ws, Panel::selection_view, false))
            state.SkipWithError("round trip failed");
        state.PauseTiming();
        benchmark::DoNotOptimize(ws);
        ws = Workspace{};
        state.ResumeTiming();
    }
}

void BM_validate_default(benchmark::State& state) {
    const Workspace ws = Workspace::default_workspace();
    for (auto _ : state) benchmark::DoNotOptimize(validate_workspace(ws));
}

void BM_roundtrip_default(benchmark::State& state) {
    Workspace ws = default_layout();
    for (auto _ : state) {
        if (!set_panel_shown(ws, Panel::history, false) || !set_panel_shown(ws, Panel::history, true))
            state.SkipWithError("round trip failed");
    }
}

// Keeps each benchmark's mean time per iteration for the summary line.
class Collect : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (!r.error_occurred) ns[r.benchmark_name()] = r.GetAdjustedRealTime() * to_ns(r.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }

private:
    static double to_ns(benchmark::TimeUnit u) {
        switch (u) {
            case benchmark::kSecond: return 1e9;
            case benchmark::kMillisecond: return 1e6;
            case benchmark::kMicrosecond: return 1e3;
            default: return 1.0;
        }
    }
};

}  // namespace

BENCHMARK(BM_validate_worst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_validate_restoring)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_copy_worst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_roundtrip_worst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_validate_default)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_roundtrip_default)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto& t = reporter.ns;
    std::printf("validate_worst_ms=%.3f copy_worst_ms=%.3f roundtrip_worst_ms=%.3f validate_default_us=%.2f\n",
                t["BM_validate_worst"] / 1e6, t["BM_copy_worst"] / 1e6, t["BM_roundtrip_worst"] / 1e6,
                t["BM_validate_default"] / 1e3);
    return 0;
}
