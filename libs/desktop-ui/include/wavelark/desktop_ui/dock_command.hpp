#pragma once
// What the dock layout's road (the app's ui.dock, app/dock_command.hpp)
// shares with the windows: the Edit window's check of a whole workspace,
// and the dock area's drag bookkeeping, kept in the toolkit context under
// its own id; a layout replaced from outside a frame drops that bookkeeping
// and stops the toolkit's drag when it is one of the dock's.

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/base/json.hpp"
#include "wavelark/base/result.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"
#include "wavelark/ui/workspace.hpp"

struct ImGuiContext;

namespace wavelark::desktop_ui {

// When `before` and `after` differ in anything, the dock area of that window
// in `toolkit` forgets its drag, and the toolkit's drag stops when it is the
// dock's; nothing without a toolkit context.
void reset_dock_drag_on_change(ImGuiContext* toolkit, const ui::Workspace& before, const ui::Workspace& after,
                               bool edit_window);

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
// The record as a `T`, made empty when absent or of another type; it stays
// in place until removed. None without a context.
template <class T>
T* toolkit_slot(ImGuiContext* ctx, DockWidgetId id, std::string_view name) {
    if (std::any* record = toolkit_record(ctx, id, name))
        if (T* found = std::any_cast<T>(record)) return found;
    if (!ctx) return nullptr;
    set_toolkit_record(ctx, id, name, T{});
    return std::any_cast<T>(toolkit_record(ctx, id, name));
}
// A list kept as such a record: what it holds (empty without a context),
// and adding to it (nothing is kept without a context).
template <class T>
const std::vector<T>& toolkit_list(ImGuiContext* ctx, DockWidgetId id, std::string_view name) {
    static const std::vector<T> none;
    const std::vector<T>* list = toolkit_slot<std::vector<T>>(ctx, id, name);
    return list ? *list : none;
}
template <class T>
void add_toolkit_list_item(ImGuiContext* ctx, DockWidgetId id, std::string_view name, T item) {
    if (std::vector<T>* list = toolkit_slot<std::vector<T>>(ctx, id, name)) list->push_back(std::move(item));
}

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
