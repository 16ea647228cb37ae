/*
 * Stands in for the window so that tests can run the application without one. Tests set the public
 * fields that the getters return, and what the application asks for is kept in lists or flags to
 * check afterwards. Calling next_frame moves on between frames.
 */
#pragma once
// A window frame for the tests: records what the application asked of it.

#include <string>
#include <vector>

#include "wavelark/shell/frame.hpp"

namespace wavelark::shell::test {

class FakeFrame final : public FrameContext {
public:
    void request_repaint_after(double seconds) override { repaints.push_back(seconds); }
    bool system_prefers_dark() const override { return true; }
    void apply_theme(bool light) override { themes.push_back(light); }
    void forget_window_places() override {}

    const RawInput& raw_input() const override { return input; }
    // Fills in only the time and a fixed 1600 by 1000 screen; the rest keeps its defaults.
    desktop_ui::FrameInput frame_input() const override {
        desktop_ui::FrameInput in;
        in.time = time;
        in.screen_width = 1600.0f;
        in.screen_height = 1000.0f;
        return in;
    }
    bool close_requested() const override { return close_request; }
    void send_close() override { close_sent = true; }
    void cancel_close() override { close_cancelled = true; }
    void set_title(std::string_view t) override { titles.emplace_back(t); }
    std::optional<Rect> inner_rect() const override { return rect; }
    std::optional<bool> maximized() const override { return is_maximized; }
    float zoom_factor() const override { return zoom; }
    void request_capture(std::uint64_t id) override { captures.push_back(id); }
    std::function<void()> repaint_handle() override {
        // Holds a plain pointer to this frame, so the frame must outlive the handle. Each call
        // adds 0.0 to repaints.
        return [this] { request_repaint_after(0.0); };
    }

    // The next frame: fresh input and close flags.
    void next_frame() {
        // The recorded lists are not emptied, so they gather entries over all frames.
        input = RawInput{};
        close_request = close_sent = close_cancelled = false;
        time += 1.0 / 60.0;
    }

    RawInput input;
    double time = 0.0;
    bool close_request = false;
    bool close_sent = false;
    bool close_cancelled = false;
    // Empty until a test sets it.
    std::optional<Rect> rect;
    std::optional<bool> is_maximized;
    float zoom = 1.0f;
    std::vector<std::uint64_t> captures;
    std::vector<std::string> titles;
    std::vector<double> repaints;
    std::vector<bool> themes;
};

}  // namespace wavelark::shell::test
