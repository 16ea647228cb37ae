// The real window under Xvfb: CPU per frame of the interface thread with a
// 200-track session, beside an empty ImGui frame in the same run, and the
// whole process's CPU per frame (Mesa's software rasteriser included).
// Without a display it runs itself again under xvfb-run.
//
// Last line: frame_cpu_ms=… empty_frame_cpu_ms=… process_cpu_ms=…

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "under_xvfb.hpp"
#include "wavelark/shell/shell_app.hpp"

namespace {

using namespace wavelark;

constexpr int warm_up_frames = 20;
constexpr int measured_frames = 300;

double cpu_ms(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Figures {
    double thread_ms = 0.0;
    double process_ms = 0.0;
    // The size of a capture read back during the warm-up.
    std::uint32_t capture_width = 0;
    std::uint32_t capture_height = 0;
};

// Runs frames back to back and times whole frames, from one logic pass to
// the next, on the interface thread and over the process.
class TimedApp final : public shell::FrameApp {
public:
    explicit TimedApp(std::unique_ptr<shell::ShellApp> inner, Figures& out) : inner_(std::move(inner)), out_(out) {}

    void frame_logic(shell::FrameContext& context) override {
        const double t = cpu_ms(CLOCK_THREAD_CPUTIME_ID), p = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
        if (frame_ == warm_up_frames) {
            start_thread_ = t;
            start_process_ = p;
        }
        if (frame_ == warm_up_frames + measured_frames) {
            out_.thread_ms = (t - start_thread_) / measured_frames;
            out_.process_ms = (p - start_process_) / measured_frames;
            context.send_close();
        }
        if (frame_ == warm_up_frames / 2) context.request_capture(1);
        for (const desktop_ui::CapturedImage& shot : context.frame_input().screenshots) {
            out_.capture_width = shot.width;
            out_.capture_height = shot.height;
        }
        ++frame_;
        if (inner_) inner_->frame_logic(context);
        context.request_repaint_after(0.0);
    }
    void frame_ui(shell::FrameContext& context) override {
        if (inner_) inner_->frame_ui(context);
    }
    void on_exit(shell::FrameContext&) override {}
    std::array<float, 4> clear_colour() const override { return {0.03f, 0.03f, 0.03f, 0.7f}; }
    bool persist_memory() const override { return false; }
    void raw_input_hook(shell::FrameContext& context, shell::RawInput& input) override {
        if (inner_) inner_->raw_input_hook(context, input);
    }

private:
    std::unique_ptr<shell::ShellApp> inner_;
    Figures& out_;
    int frame_ = 0;
    double start_thread_ = 0.0;
    double start_process_ = 0.0;
};

std::unique_ptr<shell::ShellApp> session_shell() {
    engine::Engine engine{model::Session{}};
    auto made = engine.run_command("track.new", nlohmann::json{{"kind", "audio"}, {"count", 200}});
    if (!made) std::fprintf(stderr, "track.new: %s\n", made.error().message().c_str());
    auto ui = std::make_unique<desktop_ui::UiApp>(std::move(engine), nullptr);
    return std::make_unique<shell::ShellApp>(std::move(ui), nullptr,
                                             [](std::string_view name) -> std::optional<std::string> {
                                                 if (name == "WAVELARK_NO_PREFS") return std::string();
                                                 return std::nullopt;
                                             });
}

Figures run(bool with_session) {
    Figures figures;
    shell::WindowOptions options;
    options.title = "bench";
    options.gpu.backends = {shell::GpuBackend::Gl};
    auto result = shell::run_window(options, [&](shell::FrameContext&) -> std::unique_ptr<shell::FrameApp> {
        return std::make_unique<TimedApp>(with_session ? session_shell() : nullptr, figures);
    });
    if (!result) {
        std::fprintf(stderr, "window: %s\n", result.error().c_str());
        std::exit(1);
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    wavelark::bench::run_under_xvfb_without_display(argc, argv);
    const Figures empty = run(false);
    const Figures full = run(true);
    std::printf("frames=%d tracks=200 window=1600x1000 capture=%ux%u\n", measured_frames, full.capture_width,
                full.capture_height);
    std::printf("frame_cpu_ms=%.3f empty_frame_cpu_ms=%.3f process_cpu_ms=%.3f\n", full.thread_ms, empty.thread_ms,
                full.process_ms);
    return 0;
}
