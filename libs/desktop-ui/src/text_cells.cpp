#include "wavelark/desktop_ui/text_cells.hpp"

#include "wavelark/desktop_ui/dock_command.hpp"

namespace wavelark::desktop_ui {

namespace {

std::vector<TextCell>* cells() {
    return toolkit_slot<std::vector<TextCell>>(ImGui::GetCurrentContext(), ImHashStr("wavelark-text-cells"), "cells");
}

}  // namespace

const std::vector<TextCell>& text_cells() {
    static const std::vector<TextCell> none;
    const std::vector<TextCell>* list = cells();
    return list ? *list : none;
}

void add_text_cell(TextCell cell) {
    if (std::vector<TextCell>* list = cells()) list->push_back(std::move(cell));
}

void clear_text_cells() {
    if (std::vector<TextCell>* list = cells()) list->clear();
}

}  // namespace wavelark::desktop_ui
