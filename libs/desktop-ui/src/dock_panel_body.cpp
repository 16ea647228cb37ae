// The body of the dock panels that need a least size to work in.

#include <algorithm>

#include <imgui.h>

#include "wavelark/desktop_ui/dock_area.hpp"

namespace wavelark::desktop_ui {

void dock_panel_body(DockRect rect, float min_w, float min_h, const std::function<void(UiRect)>& draw) {
    if (rect.width() >= min_w && rect.height() >= min_h) {
        draw(rect);
        return;
    }
    // Too small: the content keeps its least size and the panel scrolls.
    ImGui::SetCursorScreenPos(ImVec2(rect.x0, rect.y0));
    const ImVec2 avail(std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f));
    ImGui::BeginChild("minimum-body", avail, false, ImGuiWindowFlags_HorizontalScrollbar);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 size(std::max(avail.x, min_w), std::max(avail.y, min_h));
    draw(UiRect{origin.x, origin.y, origin.x + size.x, origin.y + size.y});
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(size);
    ImGui::EndChild();
}

}  // namespace wavelark::desktop_ui
