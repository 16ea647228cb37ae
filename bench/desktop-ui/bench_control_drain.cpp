// Control requests answered on the interface thread: 65 `engine.execute`
// requests drained in one frame, beside the same 65 commands called
// straight through UiApp::run_command in the same run. Only the interface
// thread's part is timed: the requests (and the direct calls' arguments) are
// built beforehand, as the connection threads build them. The last line gives
// both per command and their ratio (goal: at most 1.25 times the direct calls).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_common.hpp"
#include "support.hpp"

using namespace wavelark;
using namespace wavelark::desktop_ui;
using namespace std::chrono_literals;

namespace {

constexpr int per_frame = static_cast<int>(control_requests_per_frame);

struct Rig {
    std::unique_ptr<UiApp> app;
    test::FakeHost host;
    FrameInput input;
    std::vector<std::uint64_t> tracks;
    std::vector<std::shared_ptr<ReplySlot>> slots;
    std::uint64_t n = 0;

    Rig() {
        model::Session s = test::session_with_tracks(16);
        for (const auto& t : s.tracks) tracks.push_back(t.id);
        app = test::make_app(std::move(s));
        app->control.requests = std::make_shared<ControlChannel>();
        host.repaints.reserve(1 << 16);
        slots.reserve(per_frame);
    }

    // A selection edit as a script sends it: one track and a moving range.
    Json args() {
        ++n;
        const auto start = static_cast<std::int64_t>(n % 1000) * 480;
        return Json{{"tracks", Json::array({tracks[n % tracks.size()]})}, {"start", start}, {"end", start + 4800}};
    }

    void prepare_drain() {
        slots.clear();
        for (int i = 0; i < per_frame; ++i) {
            slots.push_back(std::make_shared<ReplySlot>());
            app->control.requests->send(
                {"engine.execute", Json{{"command", "edit.select"}, {"params", args()}}, slots.back()});
        }
    }
    void drain_frame() { poll_control_requests(*app, input, host); }
    void finish_drain() {
        for (auto& s : slots) benchmark::DoNotOptimize(s->wait_for(0ms));
        trim();
    }

    void prepare_direct() {
        direct_args.clear();
        for (int i = 0; i < per_frame; ++i) direct_args.push_back(args());
    }
    void direct_frame() {
        for (Json& a : direct_args) benchmark::DoNotOptimize(app->run_command("edit.select", std::move(a)));
    }
    std::vector<Json> direct_args;

    // The journal grows with every command; keep it from dominating.
    void trim() {
        if (app->engine.history.size() > 4096) app->engine.history.clear();
        if (host.repaints.size() > 4096) host.repaints.clear();
    }
};

void BM_control_drain_65(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        state.PauseTiming();
        rig.finish_drain();
        rig.prepare_drain();
        state.ResumeTiming();
        rig.drain_frame();
    }
    state.SetItemsProcessed(state.iterations() * per_frame);
}
BENCHMARK(BM_control_drain_65)->Unit(benchmark::kMicrosecond);

void BM_direct_run_command_65(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        state.PauseTiming();
        rig.trim();
        rig.prepare_direct();
        state.ResumeTiming();
        rig.direct_frame();
    }
    state.SetItemsProcessed(state.iterations() * per_frame);
}
BENCHMARK(BM_direct_run_command_65)->Unit(benchmark::kMicrosecond);

// Times only `frame`, with `before` and `after` run around it untimed.
template <class B, class F, class A>
double mean_us_per_command(int frames, B&& before, F&& frame, A&& after) {
    std::chrono::duration<double, std::micro> total{0};
    for (int i = 0; i < frames; ++i) {
        before();
        const auto t0 = std::chrono::steady_clock::now();
        frame();
        total += std::chrono::steady_clock::now() - t0;
        after();
    }
    return total.count() / (frames * per_frame);
}

}  // namespace

int main(int argc, char** argv) {
    const int code = bench::run_benchmarks(argc, argv);
    if (code != 0) return code;

    Rig drain;
    Rig direct;
    // Alternate rounds so both see the same machine load.
    double ours = 0.0;
    double base = 0.0;
    for (int round = 0; round < 5; ++round) {
        ours += mean_us_per_command(
            400, [&] { drain.prepare_drain(); }, [&] { drain.drain_frame(); }, [&] { drain.finish_drain(); });
        base += mean_us_per_command(
            400, [&] { direct.prepare_direct(); }, [&] { direct.direct_frame(); }, [&] { direct.trim(); });
    }
    ours /= 5.0;
    base /= 5.0;
    std::printf("65 control requests a frame: %.3f us a command; direct UiApp::run_command: %.3f us a command; "
                "ratio %.3f (goal at most 1.25)\n",
                ours, base, ours / base);
    return 0;
}
