#pragma once
// Whether an auto-resizing window's items stay where this frame drew them.
// Such a window takes the size that its content had on the frame before: on
// the frame its content changes (another state, a line more) the items are
// laid out in the old size and the window grows or shrinks, and so moves,
// on the next one; on its hidden first frame they are laid out before it is
// placed. A window that reports where its buttons are, for a click on them,
// names none on such a frame.

#include <array>
#include <optional>

namespace wavelark::desktop_ui {

class SettledLayout {
public:
    // For the current window, after its content: true when it is shown and
    // its size and its content's size are those of the frame before.
    bool step();
    // The window closed: its next frame is a first one.
    void reset() { last_.reset(); }

private:
    std::optional<std::array<float, 4>> last_;
};

}  // namespace wavelark::desktop_ui
