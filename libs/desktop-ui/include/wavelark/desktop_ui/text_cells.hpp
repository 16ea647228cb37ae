#pragma once
// Texts drawn into a bounded cell (a table cell, a button, a panel's
// width), each with the room it had, as the last frame drew them. The
// toolkit clips a text that does not fit, or lets it run into its
// neighbour, without telling anyone; `ui.inspect` lists these so that a
// test finds a text cut off or running past its cell. Interface thread
// only; the frame starts the list anew.

#include <algorithm>
#include <array>
#include <cfloat>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace wavelark::desktop_ui {

struct TextCell {
    std::string text;
    std::array<float, 4> text_rect{};  // x, y, width, height of the text as laid out
    std::array<float, 4> cell_rect{};  // x, y, width, height of the room it is shown in
};

// The list is the current toolkit context's: two contexts never share one
// (empty, and nothing is noted, without a context).
const std::vector<TextCell>& text_cells();
void add_text_cell(TextCell cell);
void clear_text_cells();

// A text laid out at [text_min, text_max] in the cell [cell_min, cell_max],
// the cell cut to the painter's clip rectangle (what can show at all).
inline void note_text_cell(std::string_view text, ImVec2 text_min, ImVec2 text_max, ImVec2 cell_min, ImVec2 cell_max) {
    const ImVec2 clip_min = ImGui::GetWindowDrawList()->GetClipRectMin();
    const ImVec2 clip_max = ImGui::GetWindowDrawList()->GetClipRectMax();
    cell_min = ImVec2(std::max(cell_min.x, clip_min.x), std::max(cell_min.y, clip_min.y));
    cell_max = ImVec2(std::min(cell_max.x, clip_max.x), std::min(cell_max.y, clip_max.y));
    add_text_cell({std::string(text),
                   {text_min.x, text_min.y, text_max.x - text_min.x, text_max.y - text_min.y},
                   {cell_min.x, cell_min.y, std::max(cell_max.x - cell_min.x, 0.0f),
                    std::max(cell_max.y - cell_min.y, 0.0f)}});
}

// The last item, a plain text, in the room the painter lets it show in
// (a table cell's column, the window's content).
inline void note_text_item(std::string_view text) {
    note_text_cell(text, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), ImVec2(-FLT_MAX, -FLT_MAX),
                   ImVec2(FLT_MAX, FLT_MAX));
}

// The last item, a button: its label as the toolkit centres it, in the
// button's own rectangle.
inline void note_button_text(std::string_view label) {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const ImVec2 size = ImGui::CalcTextSize(label.data(), label.data() + label.size(), true);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImVec2 at(std::max(min.x + pad.x, (min.x + max.x - size.x) * 0.5f), (min.y + max.y - size.y) * 0.5f);
    note_text_cell(label, at, ImVec2(at.x + size.x, at.y + size.y), min, max);
}

// The last item, a selectable row: its label at the row's top left, where
// the toolkit draws it inside the half spacing the row reaches into.
inline void note_row_text(std::string_view label) {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const ImVec2 size = ImGui::CalcTextSize(label.data(), label.data() + label.size(), true);
    const ImVec2 half = ImVec2(ImGui::GetStyle().ItemSpacing.x * 0.5f, ImGui::GetStyle().ItemSpacing.y * 0.5f);
    const ImVec2 at(min.x + half.x, min.y + half.y);
    note_text_cell(label, at, ImVec2(at.x + size.x, at.y + size.y), min, max);
}

// One row of a menu, taken before the row is drawn (where it starts, the
// room it has); `note` after it lists its label in the room left of the
// row's arrow or check mark, which the toolkit draws a little past the
// mark column's start, so a label running into the mark counts as cut.
class MenuRowText {
public:
    MenuRowText() : pos_(ImGui::GetCursorScreenPos()), avail_(ImGui::GetContentRegionAvail().x) {}
    void note(std::string_view label) const {
        const ImGuiWindow* window = ImGui::GetCurrentWindow();
        const ImGuiMenuColumns& c = window->DC.MenuColumns;
        const float total = static_cast<float>(std::max(c.TotalWidth, c.NextTotalWidth));
        const float extra = std::max(0.0f, avail_ - total);
        const ImVec2 size = ImGui::CalcTextSize(label.data(), label.data() + label.size(), true);
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        const ImVec2 at(pos_.x + c.OffsetLabel, (min.y + max.y - size.y) * 0.5f);
        // The arrow's (or mark's) left edge: its column, then half a glyph in.
        const float mark = pos_.x + c.OffsetMark + extra + ImGui::GetFontSize() * 0.5f;
        note_text_cell(label, at, ImVec2(at.x + size.x, at.y + size.y), min, ImVec2(mark - menu_mark_gap, max.y));
    }
    // The least room between a label and the arrow that follows it.
    static constexpr float menu_mark_gap = 8.0f;

private:
    ImVec2 pos_;
    float avail_;
};

// The last item, a combo box: its shown choice where the toolkit draws it,
// in the room between the frame's padding and the arrow.
inline void note_combo_text(std::string_view shown) {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImVec2 size = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size(), true);
    const ImVec2 at(min.x + pad.x, min.y + pad.y);
    const float arrow = std::max(min.x, max.x - ImGui::GetFrameHeight());
    note_text_cell(shown, at, ImVec2(at.x + size.x, at.y + size.y), min, ImVec2(arrow, max.y));
}

// A text painted at `at` (its top left) in `size` points of `font`, in the
// room [cell_min, cell_max] it has; the text's rectangle.
inline ImVec4 note_painted_text(std::string_view text, ImFont* font, float size, ImVec2 at, ImVec2 cell_min,
                                ImVec2 cell_max) {
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    note_text_cell(text, at, ImVec2(at.x + extent.x, at.y + extent.y), cell_min, cell_max);
    return ImVec4(at.x, at.y, at.x + extent.x, at.y + extent.y);
}

}  // namespace wavelark::desktop_ui
