#pragma once
// Text at a given size and colour for the tool windows: the toolkit's
// labels have one size per font, so these paint the text and take its room.

#include <string_view>

#include <imgui.h>

namespace wavelark::desktop_ui::tool_text {

// The size of "small text" lines under buttons and hints.
inline constexpr float small_size = 11.0f;

// `text` at `size` points in `colour` at the cursor, as one item.
inline void sized(std::string_view text, float size, ImU32 colour) {
    ImFont* font = ImGui::GetFont();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    ImGui::GetWindowDrawList()->AddText(font, size, pos, colour, text.data(), text.data() + text.size());
    ImGui::Dummy(extent);
}

// Small text in the normal text colour.
inline void small(std::string_view text) { sized(text, small_size, ImGui::GetColorU32(ImGuiCol_Text)); }

}  // namespace wavelark::desktop_ui::tool_text
