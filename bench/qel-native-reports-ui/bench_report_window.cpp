// The report window's frames, headless: the "Write report" page over a
// 256-block draft of about 4 MiB with 100 history entries, and the "My
// reports" page with 200 cards, each beside a plain host frame (thread
// time); and the save of that draft, which every frame with an edit runs.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "headless_frames.hpp"
#include "imgui_headless.hpp"
#include "wavelark/qel_native_reports_ui/report_window.hpp"

namespace {

namespace rp = wavelark::qel_native_reports;
namespace ui = wavelark::qel_native_reports_ui;
using wavelark::bench::thread_seconds;

// Host requests are dropped and the dark theme is fixed, so frames come only from the benchmark
// loop and don't depend on the desktop's settings.
class QuietHost final : public wavelark::desktop_ui::FrameHost {
public:
    void request_repaint_after(double) override {}
    bool system_prefers_dark() const override { return true; }
    void apply_theme(bool) override {}
    void forget_window_places() override {}
};

struct Rig {
    Rig() {
        // mkdtemp writes the final name over the X characters in place, so it needs this writable
        // string and not a constant.
        std::string templ = (std::filesystem::temp_directory_path() / "bench-report-window-XXXXXX").string();
        if (!::mkdtemp(templ.data())) std::abort();
        root = templ;
        // Each window gets its own folder under the root, so the saved draft of one can't turn up
        // in the other.
        write = rp::ReportsUi::create("audio", "0.6.13", root / "write", std::nullopt);
        write.open = true;
        rp::Report report;
        report.id = "rep_bench";
        report.app = "audio";
        for (int i = 0; i < 100; ++i)
            report.history.push_back({"2026-12-14T10:55:00Z", i % 2 ? "edited" : "status_changed", "support",
                                      rp::Status::in_progress, std::string("Looked at it")});
        write.draft.title = "A long report";
        // 256 blocks of 16,000 bytes make 4,096,000 bytes of text. Each block is one unbroken run
        // of letters, with no space at which a line could wrap.
        write.draft.document.assign(256, rp::Block{rp::BlockKind::paragraph, std::string(16000, 'w')});
        write.draft.report = std::move(report);

        list = rp::ReportsUi::create("audio", "0.6.13", root / "list", std::nullopt);
        list.open = true;
        list.page = rp::ReportsPage::MyReports;
        for (int i = 0; i < 200; ++i) {
            rp::Report r;
            r.id = "rep_" + std::to_string(i);
            // Every third card belongs to the other app, which makes 67 "video" and 133 "audio"
            // cards.
            r.app = i % 3 ? "audio" : "video";
            r.title = "Report number " + std::to_string(i);
            r.updated_at = "2026-12-14T10:55:00Z";
            list.reports.push_back(std::move(r));
        }
        // Settle both windows' sizes.
        for (int i = 0; i < 4; ++i) {
            frame(&write);
            frame(&list);
        }
    }
    ~Rig() {
        std::error_code ec;
        // The overload with an error code is used because a destructor must not throw when the
        // folder can't be removed.
        std::filesystem::remove_all(root, ec);
    }

    // A null pointer draws the host's frame alone, which is the baseline. The same host text is
    // drawn in all cases, so the difference between two figures is the report window's share.
    void frame(rp::ReportsUi* reports) {
        wavelark::bench::begin_host_frame();
        ImGui::TextUnformatted("host");
        if (reports) ui::show(*reports, report_frame);
        wavelark::bench::end_host_frame();
    }

    // Members are built in this order and before the constructor's body, which already draws
    // frames. The toolkit must therefore be a member above, and host and view must stay declared
    // before report_frame, which refers to both.
    std::filesystem::path root;
    wavelark::desktop_ui::test::ImGuiHeadless toolkit{1600.0f, 1000.0f};
    QuietHost host;
    ui::ReportView view;
    ui::ReportFrame report_frame{host, false, "linux", "x86_64", &view};
    rp::ReportsUi write;
    rp::ReportsUi list;
};

Rig& rig() {
    static Rig r;
    return r;
}

double write_s = 0, list_s = 0, plain_s = 0, save_s = 0;

// Gives the mean thread time of one call. The library may call a benchmark several times with
// growing iteration counts. Each call overwrites out, so main prints the figure of the last one.
void timed(benchmark::State& state, double& out, auto&& body) {
    double total = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        const double t0 = thread_seconds();
        body();
        total += thread_seconds() - t0;
        ++n;
    }
    out = n ? total / static_cast<double>(n) : 0.0;
}

void BM_PlainFrame(benchmark::State& state) { timed(state, plain_s, [] { rig().frame(nullptr); }); }
void BM_WriteFrame(benchmark::State& state) { timed(state, write_s, [] { rig().frame(&rig().write); }); }
void BM_ListFrame(benchmark::State& state) { timed(state, list_s, [] { rig().frame(&rig().list); }); }
// Wall time: the interface thread waits for the file to reach the disk.
void BM_SaveDraft(benchmark::State& state) {
    double total = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        // timed() doesn't fit here, as a thread's CPU clock stands still while the thread waits
        // for the disk.
        const auto t0 = std::chrono::steady_clock::now();
        if (!rig().write.save_draft()) std::abort();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++n;
    }
    save_s = n ? total / static_cast<double>(n) : 0.0;
}

BENCHMARK(BM_PlainFrame);
BENCHMARK(BM_WriteFrame);
BENCHMARK(BM_ListFrame);
BENCHMARK(BM_SaveDraft)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The dearer page counts, less the host's own frame: 0.9 ms and 0.6 ms over a plain 0.2 ms
    // give 0.7 ms added. A benchmark that was filtered out leaves its figure at 0.
    const double added = std::max(write_s, list_s) - plain_s;
    std::printf("report window: write_ms=%.3f list_ms=%.3f plain_ms=%.3f added_ms=%.3f save_ms=%.3f\n", write_s * 1e3,
                list_s * 1e3, plain_s * 1e3, added * 1e3, save_s * 1e3);
    return 0;
}
