#pragma once
// Whether a floating editor's own windows are still on the screen.
//
// A window manager's close button reaches the plug-in, not the host, and
// some plug-ins only hide their window then, without telling the host (the
// "clap.gui" `closed` call). So the host notes which top-level windows
// appeared while the editor was created and shown, and counts the editor
// hidden once every one of them it saw shown is no longer shown.
//
// Each check asks the window system on a connection of its own, whose
// errors (a window that went between two requests) come back as answers and
// never end the program. Without a window system the watch knows nothing and
// never counts an editor hidden.

#include <chrono>
#include <cstdint>
#include <vector>

namespace wavelark::clap_host {

class EditorWindowWatch {
public:
    using Clock = std::chrono::steady_clock;

    // Before the editor is created: the windows already there.
    void before_create();
    // After a successful show (the first or a later one).
    void after_show();
    // The editor was destroyed or hidden by the host.
    void forget();
    // False once every window of the editor that was seen shown has gone
    // from the screen; true while that is unknown. Asks at most a few times a
    // second.
    bool still_shown(Clock::time_point now = Clock::now());
    // A window of the editor was seen shown since the last show (a later
    // disappearance then counts as a close).
    bool seen_shown() const { return seen_shown_; }

private:
    std::vector<std::uint32_t> before_;  // the screen's windows before create
    std::vector<std::uint32_t> editor_;  // the editor's, once found
    bool looking_ = false;               // the editor is meant to be shown
    bool seen_shown_ = false;
    int searches_left_ = 0;
    Clock::time_point next_check_{};
};

}  // namespace wavelark::clap_host
