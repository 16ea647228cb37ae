#include <gtest/gtest.h>

#include "imgui_headless.hpp"

namespace wavelark::desktop_ui::test {

TEST(ImGuiHeadless, DrawsAWindowWithoutABackEnd) {
    ImGuiHeadless gui;
    auto body = [] {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::Begin("Probe");
        ImGui::TextUnformatted("text");
        ImGui::End();
    };
    // A new auto-sized window is measured on its first frame and drawn on the next.
    gui.frame(body);
    ImDrawData* data = gui.frame(body);
    ASSERT_NE(data, nullptr);
    EXPECT_GE(data->CmdListsCount, 1);
    EXPECT_FLOAT_EQ(data->DisplaySize.x, 1600.0f);
}

}  // namespace wavelark::desktop_ui::test
