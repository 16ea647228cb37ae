// The Edit window's workspace check, the dock area's drag reset on a
// changed layout, and its records in the toolkit context.

#include "wavelark/desktop_ui/dock_command.hpp"

#include <optional>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

namespace wavelark::desktop_ui {

using ui::Panel;
using ui::Workspace;

namespace {

constexpr std::string_view text_bounds = "The panel layout must contain its document view and bounded hidden panels";

}  // namespace

ui::TextResult validate_edit_workspace(const Workspace& ws) {
    if (auto r = ui::validate_workspace(ws); !r) return r;
    if (!ws.layout.contains(Panel::mixer)) return base::fail(std::string(text_bounds));
    return {};
}

void reset_dock_drag_on_change(ImGuiContext* ctx, const Workspace& before, const Workspace& after, bool edit_window) {
    // Floats compare by value, so a NaN anywhere counts as a change.
    if (before == after || !ctx) return;
    const std::optional<DockWidgetId> dragged =
        ctx->ActiveId != 0 ? std::optional<DockWidgetId>(ctx->ActiveId) : std::nullopt;
    if (!clear_drag_state(ctx, dock_area_id(edit_window), dragged)) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx);
    ImGui::ClearActiveID();
    ImGui::SetCurrentContext(previous);
}

// ---- toolkit records --------------------------------------------------------------------
// The records themselves live in the interaction helpers' per-context store.

namespace {
constexpr std::string_view owned_name = "owned-interactions";
}  // namespace

DockWidgetId dock_area_id(bool edit_window) {
    constexpr std::string_view base_name = "wavelark-docking";
    const unsigned char window = edit_window ? 1 : 0;
    return ImHashData(&window, 1, ImHashData(base_name.data(), base_name.size(), 0));
}

bool has_dock_drag_state(ImGuiContext* ctx, DockWidgetId dock) {
    for (std::string_view name : {std::string_view("drag"), std::string_view("group-drag"), owned_name})
        if (toolkit_record(ctx, dock, name)) return true;
    return false;
}

}  // namespace wavelark::desktop_ui
