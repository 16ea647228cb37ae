#pragma once
// The one road by which commands, menu targets and the dock area's gestures
// change a main window's dock layout: `run_dock_op` reads a stored operation
// ("action") or the named arguments of ui.dock, applies it to a copy of the
// window's workspace, keeps the five panel flags in step with the layout and
// only then stores the copy. Every failure is one message text and leaves
// the workspace as it was.
//
// The dock area keeps its drag bookkeeping in the toolkit context under its
// own id; a layout replaced from outside a frame drops that bookkeeping and
// stops the toolkit's drag when it is one of the dock's.

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wavelark/base/json.hpp"
#include "wavelark/base/result.hpp"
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

// When `before` and `after` differ in anything, the dock area of that window
// in `toolkit` forgets its drag, and the toolkit's drag stops when it is the
// dock's; nothing without a toolkit context.
void reset_dock_drag_on_change(ImGuiContext* toolkit, const ui::Workspace& before, const ui::Workspace& after,
                               bool edit_window);

// A dock:<panel> menu target: canvas and mixer switch the page, any other
// panel opens; then the panel's tab is activated. The last reply or error.
DockReply dock_open_args(DockParts parts, std::string_view id);

// The Edit window's check of a workspace given whole (ui.set, configuration
// restore): the workspace rules, and both document views docked, since a
// layout without the mixer would be replaced by the defaults at the next frame.
ui::TextResult validate_edit_workspace(const ui::Workspace& ws);

// ---- the dock area's bookkeeping in the toolkit context ----------------------------

using DockWidgetId = std::uint32_t;

// Small records kept in the toolkit context by (id, name), dropped with the
// context; none when absent or without a context.
std::any* toolkit_record(ImGuiContext* ctx, DockWidgetId id, std::string_view name);
void set_toolkit_record(ImGuiContext* ctx, DockWidgetId id, std::string_view name, std::any value);
void remove_toolkit_record(ImGuiContext* ctx, DockWidgetId id, std::string_view name);

// The id of a window's dock area, from "wavelark-docking" and the window.
DockWidgetId dock_area_id(bool edit_window);
// The widget ids the dock area claimed (at most 32,768).
void note_owned_interaction(ImGuiContext* ctx, DockWidgetId dock, DockWidgetId widget);
// Drops the area's "drag", "group-drag" and "owned-interactions" records;
// true when `dragged` was one of the owned widgets.
bool clear_drag_state(ImGuiContext* ctx, DockWidgetId dock, std::optional<DockWidgetId> dragged);
// Whether the area holds any record (for its drawing and for tests).
bool has_dock_drag_state(ImGuiContext* ctx, DockWidgetId dock);

inline constexpr std::size_t max_owned_interactions = 32768;

}  // namespace wavelark::desktop_ui
