#pragma once
// The problem-report window: a modal "tovrin-native-reports" with two
// pages, "Write report" (the editor of the one local draft) and "My
// reports" (the list the reporting profile holds on the service), and the
// dialog that asks before the draft is replaced.
//
// Everything it edits or starts belongs to the controller `ReportsUi`; the
// window keeps nothing between frames but what the control connection
// reports (the widgets as last drawn) and whether a popup was up.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/desktop_ui/frame.hpp"
#include "wavelark/desktop_ui/settled_layout.hpp"
#include "wavelark/qel_native_reports/controller.hpp"

namespace wavelark::qel_native_reports_ui {

using qel_native_reports::ReportsUi;

// A widget as the window last drew it, for the control connection: a
// button's label is its text, a field's the label line above it.
struct ReportWidget {
    std::string window;
    std::string label;
    std::string kind;  // "button", "field", "checkbox", "combo"
    float x = 0, y = 0, w = 0, h = 0;
    bool enabled = false;
};

// What the window keeps outside the controller between frames.
struct ReportView {
    std::vector<ReportWidget> widgets;
    // Whether the widgets stay where the last frame drew them.
    desktop_ui::SettledLayout layout;
    // A combo box's list was shown in the last frame (Escape is its own).
    bool popup_was_open = false;
    // The body's content height in the last frame: the body grows to it.
    std::optional<float> body_content_height;
    bool body_settling = false;

    // During a frame: the window the widgets belong to, and this frame's
    // open popup.
    std::string window;
    bool popup_open = false;
};

// One frame's outside inputs: the toolkit's outputs, the language and the
// platform names that the context check box writes.
struct ReportFrame {
    desktop_ui::FrameHost& host;
    bool thai = false;
    std::string_view os = "windows";
    std::string_view platform = "x86_64";
    ReportView* view = nullptr;
};

inline constexpr const char* report_window_id = "tovrin-native-reports";
inline constexpr const char* replace_dialog_id = "tovrin-report-replace-draft";

// Polls the controller (repainting in 100 ms while busy), then draws the
// window and its replace dialog while `ui.open`.
void show(ReportsUi& ui, ReportFrame& frame);

// The content width of the window for a screen `screen_width` points wide.
float report_content_width(float screen_width);

}  // namespace wavelark::qel_native_reports_ui
