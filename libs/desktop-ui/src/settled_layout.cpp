#include "wavelark/desktop_ui/settled_layout.hpp"

#include <imgui.h>
#include <imgui_internal.h>

namespace wavelark::desktop_ui {

bool SettledLayout::step() {
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    // The content's size as the toolkit measures it for the next frame's fit.
    const ImVec2 start = w->DC.CursorStartPos;
    const float content_w = IM_FLOOR(ImMax(w->DC.CursorMaxPos.x, w->DC.IdealMaxPos.x) - start.x);
    const float content_h = IM_FLOOR(ImMax(w->DC.CursorMaxPos.y, w->DC.IdealMaxPos.y) - start.y);
    const std::array<float, 4> now{w->Size.x, w->Size.y, content_w, content_h};
    const bool settled = !w->Hidden && last_ == now;
    last_ = now;
    return settled;
}

}  // namespace wavelark::desktop_ui
