/*
 * Checks which colours and sizes apply_theme installs in the live ImGui style, and how long the
 * pointer must rest before item_tooltip shows its text. Both tests run on a headless ImGui context
 * of their own. The theme test goes from light to dark on the same style object, so the second
 * half also shows that no light colour it looks at is left behind.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <imgui.h>

#include "imgui_headless.hpp"
#include "wavelark/desktop_ui/theme.hpp"

namespace wavelark::desktop_ui {
namespace {

bool same(const ImVec4& c, int r, int g, int b) {
    // Adding one half before the cut rounds to the nearest step: 248 / 255 * 255 + 0.5 is about
    // 248.5 and gives 248, even if the float product falls just short of 248.
    const auto byte = [](float f) { return static_cast<int>(f * 255.0f + 0.5f); };
    return byte(c.x) == r && byte(c.y) == g && byte(c.z) == b && c.w == 1.0f;
}

TEST(Theme, LightAndDarkInstallTheirRoles) {
    test::ImGuiHeadless gui;
    // The sizes are doubled first so that GrabMinSize differs from its stock value; the later
    // check then shows that apply_theme leaves it scaled.
    ImGui::GetStyle().ScaleAllSizes(2.0f);
    const float scaled_grab = ImGui::GetStyle().GrabMinSize;

    apply_theme(true);
    const ImGuiStyle& s = ImGui::GetStyle();
    EXPECT_EQ(light_theme_flag, 1);
    EXPECT_TRUE(same(s.Colors[ImGuiCol_WindowBg], 248, 249, 251));
    EXPECT_TRUE(same(s.Colors[ImGuiCol_PopupBg], 255, 255, 255));
    EXPECT_TRUE(same(s.Colors[ImGuiCol_FrameBg], 248, 249, 251));
    EXPECT_TRUE(same(s.Colors[ImGuiCol_TextSelectedBg], 62, 116, 180));
    EXPECT_TRUE(same(s.Colors[ImGuiCol_Button], 224, 226, 230));
    EXPECT_TRUE(same(s.Colors[ImGuiCol_ButtonHovered], 210, 213, 219));
    EXPECT_TRUE(same(s.Colors[ImGuiCol_Text], 35, 36, 40));
    // Roles not ours keep the stock light values.
    ImGuiStyle stock;
    ImGui::StyleColorsLight(&stock);
    for (ImGuiCol c : {ImGuiCol_Border, ImGuiCol_FrameBgHovered, ImGuiCol_ButtonActive, ImGuiCol_CheckMark})
        EXPECT_EQ(s.Colors[c].x, stock.Colors[c].x) << c;
    EXPECT_EQ(s.WindowRounding, 6.0f);
    EXPECT_EQ(s.PopupRounding, 4.0f);
    EXPECT_EQ(s.ItemSpacing.x, 6.0f);
    EXPECT_EQ(s.ItemSpacing.y, 4.0f);
    EXPECT_EQ(s.FramePadding.x, 6.0f);
    EXPECT_EQ(s.FramePadding.y, 2.0f);
    EXPECT_EQ(s.GrabMinSize, scaled_grab);

    apply_theme(false);
    EXPECT_EQ(light_theme_flag, 0);
    EXPECT_TRUE(same(s.Colors[ImGuiCol_WindowBg], 35, 35, 35));
    EXPECT_TRUE(same(s.Colors[ImGuiCol_Header], 45, 140, 235));
    EXPECT_TRUE(same(s.Colors[ImGuiCol_Text], 198, 198, 198));
    // A copy is needed because s refers to the live style and changes with the next apply_theme.
    const ImGuiStyle once = s;
    apply_theme(false);
    EXPECT_EQ(std::memcmp(&once.Colors, &s.Colors, sizeof once.Colors), 0);
}

TEST(Theme, TooltipWaitsItsDelay) {
    test::ImGuiHeadless gui;
    ImGui::GetIO().MousePos = ImVec2(30.0f, 40.0f);
    int frames = 0;
    bool shown = false;
    while (!shown && frames < 120) {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(300, 200));
            ImGui::Begin("t", nullptr, ImGuiWindowFlags_NoTitleBar);
            ImGui::Button("tip", ImVec2(200, 100));
            shown = item_tooltip("Hello");
            ImGui::End();
        });
        ++frames;
    }
    ASSERT_TRUE(shown);
    // The delay spans the gaps between frames, one fewer than the frames drawn. The 1e-6 absorbs
    // rounding.
    const double waited = (frames - 1) * ImGui::GetIO().DeltaTime;
    EXPECT_GE(waited + 1e-6, tooltip_delay);
    EXPECT_LT(waited, tooltip_delay + 0.05);
}

}  // namespace
}  // namespace wavelark::desktop_ui
