#include "wavelark/desktop_ui/text_cells.hpp"

#include "wavelark/desktop_ui/dock_command.hpp"

namespace wavelark::desktop_ui {

namespace {

constexpr std::string_view cells_name = "cells";
DockWidgetId cells_key() { return ImHashStr("wavelark-text-cells"); }

}  // namespace

const std::vector<TextCell>& text_cells() {
    return toolkit_list<TextCell>(ImGui::GetCurrentContext(), cells_key(), cells_name);
}

void add_text_cell(TextCell cell) {
    add_toolkit_list_item(ImGui::GetCurrentContext(), cells_key(), cells_name, std::move(cell));
}

void clear_text_cells() {
    if (auto* list = toolkit_slot<std::vector<TextCell>>(ImGui::GetCurrentContext(), cells_key(), cells_name))
        list->clear();
}

}  // namespace wavelark::desktop_ui
