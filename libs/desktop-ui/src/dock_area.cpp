// The main window's dock area: one empty area until the docking layout
// draws its panels here.

#include <imgui.h>

#include "wavelark/desktop_ui/drawing.hpp"

namespace wavelark::desktop_ui {

void dock_area_ui(UiApp&, UiArea area) {
    ImGui::SetNextWindowPos(ImVec2(area.x, area.y));
    ImGui::SetNextWindowSize(ImVec2(area.width, area.height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("dock_area", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav);
    ImGui::End();
    ImGui::PopStyleVar(2);
}

}  // namespace wavelark::desktop_ui
