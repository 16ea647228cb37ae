#pragma once
// The one road by which commands, menu targets and the dock area's gestures
// change a main window's dock layout: `run_dock_op` reads a stored operation
// ("action") or the named arguments of ui.dock, applies it to a copy of the
// window's workspace, keeps the five panel flags in step with the layout and
// only then stores the copy. Every failure is one message text and leaves
// the workspace as it was.

#include <span>
#include <string>
#include <string_view>

#include "wavelark/base/json.hpp"
#include "wavelark/base/result.hpp"
#include "wavelark/desktop_ui/dock_command.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"
#include "wavelark/ui/workspace.hpp"

struct ImGuiContext;

namespace wavelark::desktop_ui {

using DockReply = base::Result<Json, std::string>;

// What the Edit window's dock road changes: the interface state, and the
// toolkit context whose dock drag a changed layout stops (none before the
// first frame).
struct DockParts {
    UiState& ui;
    ImGuiContext* toolkit = nullptr;
};

// A panel id of the argument form ("media_browser"); else "Unknown panel: {}".
base::Result<ui::Panel, std::string> panel_from_id(std::string_view id);

// Runs one dock operation on the Edit or Mix window's workspace of `state`;
// the reply is {"docking": workspace}. With `reset` the window's default
// layout is put back and the arguments are not read.
DockReply run_dock_op(UiState& state, bool reset, const Json& args, MainWindow window);

// ui.dock (reset false) and ui.dock.reset (reset true) on the Edit window.
DockReply run_dock_command(DockParts parts, bool reset, const Json& args);

// A dock:<panel> menu target: canvas and mixer switch the page, any other
// panel opens; then the panel's tab is activated. The last reply or error.
DockReply dock_open_args(DockParts parts, std::string_view id);

// Applies the dock area's gestures of one frame to `state`: Activate of the
// document view or the mixer turns the page, every other one runs as ui.dock
// {"action": …}; a refusal is shown in the status line and the rest still
// run. The toolkit's drag is left alone: a split or stack is resized while
// its handle is held.
void apply_dock_area_ops(UiState& state, std::span<const ui::DockOp> ops);

}  // namespace wavelark::desktop_ui
