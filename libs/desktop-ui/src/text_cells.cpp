/*
 * Adds, reads and clears one list of text cells, looked up by the current ImGui context and a
 * shared key, so the same context should be current for all three.
 */
#include "wavelark/desktop_ui/text_cells.hpp"

#include "wavelark/desktop_ui/dock_command.hpp"

namespace wavelark::desktop_ui {

namespace {

// Hashed once, since cells are added many times a frame.
DockWidgetId cells_key() {
    static const DockWidgetId key = ImHashStr("wavelark-text-cells");
    return key;
}

}  // namespace

const std::vector<TextCell>& text_cells() {
    return toolkit_list<TextCell>(ImGui::GetCurrentContext(), cells_key(), {});
}

void add_text_cell(TextCell cell) {
    add_toolkit_list_item(ImGui::GetCurrentContext(), cells_key(), {}, std::move(cell));
}

void clear_text_cells() {
    // A null slot leaves nothing to empty; otherwise the cells go but the vector keeps its
    // capacity for the next fill.
    if (auto* list = toolkit_slot<std::vector<TextCell>>(ImGui::GetCurrentContext(), cells_key(), {}))
        list->clear();
}

}  // namespace wavelark::desktop_ui
