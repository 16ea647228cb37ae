// The update window's cost per headless frame (an ImGui context with a
// built font atlas, no back end): open in `Available` with a 32768-byte
// changelog, and in `Downloading`, beside a plain frame in the same run (the
// same frame with the window closed). Best of five runs of 2000 frames each.
//
// Last line: update window: available_ms=… downloading_ms=… plain_ms=… added_ms=…
// where added_ms is the larger of the two less the plain frame; the goal is
// at most 0.5.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/shell/update_window.hpp"

namespace {

using namespace wavelark;
namespace update = qel_native_update;
namespace us = update::update_state;

// Each state main measures is timed over 5 x 2000 = 10,000 frames.
constexpr int frames = 2000;
constexpr int runs = 5;

// Takes the place of the real window's back end: queries return fixed answers (dark theme, zoom
// 1.0, no window rectangle) and requests do nothing. The timings therefore hold only the work of
// building the interface.
class HeadlessFrame final : public shell::FrameContext {
public:
    void request_repaint_after(double) override {}
    bool system_prefers_dark() const override { return true; }
    void apply_theme(bool) override {}
    void forget_window_places() override {}
    const shell::RawInput& raw_input() const override { return input_; }
    desktop_ui::FrameInput frame_input() const override { return {}; }
    bool close_requested() const override { return false; }
    void send_close() override {}
    void cancel_close() override {}
    void set_title(std::string_view) override {}
    std::optional<shell::Rect> inner_rect() const override { return std::nullopt; }
    std::optional<bool> maximized() const override { return std::nullopt; }
    float zoom_factor() const override { return 1.0f; }
    void request_capture(std::uint64_t) override {}
    std::function<void()> repaint_handle() override { return [] {}; }

private:
    shell::RawInput input_;
};

// The update that the check step hands back; nothing is fetched or verified here.
update::VerifiedUpdate offered() {
    update::VerifiedUpdate u;
    u.manifest.version = "0.6.14";
    u.manifest.size = 150'000'000;
    std::string changelog;
    // The loop ends at the first whole line that reaches 32768 bytes, usually a little past it, so
    // the resize below trims the text to exactly that length and may cut the last line short.
    for (int i = 0; changelog.size() < 32768; ++i)
        changelog += "- Change " + std::to_string(i) + ": the mixer draws its meters in one pass per strip.\n";
    changelog.resize(32768);
    u.manifest.changelog = std::move(changelog);
    return u;
}

// Milliseconds per frame, best of the runs.
double time_frames(shell::UpdateShell& shell, desktop_ui::UiApp& ui, shell::FrameContext& frame) {
    // Starts above any real frame time, so the first run replaces it. Taking the minimum drops
    // runs that other load on the machine slowed down.
    double best = 1e9;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            // No back end advances the clock, so each frame is told that the same 1/60 s has
            // passed.
            ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
            ImGui::NewFrame();
            shell::update_window_step(shell, ui, frame);
            ImGui::Render();
            // Reading the vertex count keeps the draw data a used result.
            benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, ms / frames);
    }
    return best;
}

}  // namespace

int main() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1600.0f, 1000.0f);
    // With no ini file, ImGui neither loads window places from an earlier run nor leaves any
    // behind.
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    // Called for its side effect: it builds the font atlas, which a back end would otherwise see
    // to before the first NewFrame. The pixels are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    desktop_ui::set_default_language(desktop_ui::Language::English);

    desktop_ui::UiApp ui(engine::Engine{model::Session{}}, nullptr);
    HeadlessFrame frame;
    // Captured by reference in the download step, which runs on the worker, so it is declared
    // before the shell and outlives it.
    std::atomic<bool> release{false};
    update::UpdateSteps steps;
    steps.check = [](const update::UpdateConfig&, std::uint64_t, const std::atomic<bool>&)
        -> update::UpdateResult<update::VerifiedUpdate> { return offered(); };
    // Reports a third of the package, then holds the state in Downloading.
    steps.download = [&](const update::VerifiedUpdate& u, const std::filesystem::path&, const std::atomic<bool>&,
                         const update::ProgressSink& progress) -> update::UpdateResult<update::DownloadedUpdate> {
        // 150,000,000 / 3 = 50,000,000 bytes received: a non-zero count, which the wait loop in
        // main looks for.
        progress({u.manifest.size / 3, u.manifest.size});
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Reached only after main sets `release`; no package is ever written.
        return update::update_failure("Update cancelled");
    };
    update::UpdateConfig config;
    config.feed_url = "https://updates.example/latest.json";
    shell::UpdateShell shell(config, std::filesystem::temp_directory_path() / "wavelark-bench-updates", steps);

    // Measured before the window is opened, through the same update_window_step call, so the
    // difference is the open window's alone.
    const double plain = time_frames(shell, ui, frame);

    shell.update_window_open = true;
    shell.controller.start_check();
    while (shell.controller.worker_running()) std::this_thread::yield();
    // The state is read only after the worker has finished and frame_logic has run once more.
    shell.controller.frame_logic();
    if (!std::holds_alternative<us::Available>(shell.controller.state())) {
        std::fprintf(stderr, "the check did not end in Available\n");
        return 1;
    }
    const double available = time_frames(shell, ui, frame);

    shell.controller.start_download();
    // Waiting for the worker to end, as after the check, would hang here, because the download
    // step holds until `release`. The order of the test matters too: std::get throws unless the
    // state is already Downloading.
    while (!std::holds_alternative<us::Downloading>(shell.controller.state()) ||
           std::get<us::Downloading>(shell.controller.state()).received == 0) {
        shell.controller.frame_logic();
        std::this_thread::yield();
    }
    const double downloading = time_frames(shell, ui, frame);
    // The download step watches only `release`, not its cancel flag, so without this store the
    // wait below would not end.
    release = true;
    shell.controller.cancel();
    while (shell.controller.worker_running()) std::this_thread::yield();

    // For example 0.30 and 0.20 ms against a plain 0.05 ms give 0.25 ms added.
    const double added = std::max(available, downloading) - plain;
    std::printf("headless 1600x1000 frames, best of %d runs of %d; changelog 32768 bytes\n", runs, frames);
    std::printf("update window: available_ms=%.4f downloading_ms=%.4f plain_ms=%.4f added_ms=%.4f\n", available,
                downloading, plain, added);
    ImGui::DestroyContext();
    return 0;
}
