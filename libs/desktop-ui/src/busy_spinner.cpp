/*
 * Draws an open arc that turns with the toolkit's clock, so it needs no state between calls.
 */
#include "wavelark/desktop_ui/busy_spinner.hpp"

#include <imgui.h>

namespace wavelark::desktop_ui {

void busy_spinner() {
    const float r = ImGui::GetTextLineHeight() * 0.4f;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 centre(p.x + r + 1.0f, p.y + ImGui::GetTextLineHeight() * 0.5f);
    const float a = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(centre, r, a, a + 4.5f, 16);
    dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
    // Drawing does not move the cursor, so this reserves the spinner's space in the layout.
    ImGui::Dummy(ImVec2(2.0f * r + 2.0f, ImGui::GetTextLineHeight()));
}

}  // namespace wavelark::desktop_ui
