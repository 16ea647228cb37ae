#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include <imgui.h>

#include "imgui_headless.hpp"
#include "wavelark/desktop_ui/settled_layout.hpp"

namespace wavelark::desktop_ui {
namespace {

// A centred auto-resizing modal of `lines` lines over a button, as the
// shell's windows are: whether the frame's layout is settled, and the
// button's top edge.
std::pair<bool, float> centred_window(SettledLayout& layout, int lines) {
    constexpr const char* id = "settling";
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    std::pair<bool, float> out{false, 0.0f};
    if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) {
        for (int i = 0; i < lines; ++i) ImGui::TextUnformatted("a line");
        ImGui::Button("Go");
        out.second = ImGui::GetItemRectMin().y;
        out.first = layout.step();
        ImGui::EndPopup();
    }
    return out;
}

TEST(SettledLayout, ButtonsNamedOnlyWhereTheyStay) {
    test::ImGuiHeadless gui;
    SettledLayout layout;
    std::vector<std::pair<bool, float>> frames;
    // A window that opens, grows by four lines, then shrinks to one.
    const std::vector<int> lines{2, 2, 2, 2, 2, 6, 6, 6, 6, 1, 1, 1, 1};
    for (const int n : lines) gui.frame([&] { frames.push_back(centred_window(layout, n)); });
    // While the content stays, a settled button is drawn where the next frame draws it.
    for (std::size_t i = 0; i + 1 < frames.size(); ++i)
        if (frames[i].first && lines[i] == lines[i + 1])
            EXPECT_EQ(frames[i].second, frames[i + 1].second) << "frame " << i;
    // The first frames and the frame the content changes (the window keeps
    // the size of the frame before's content) are not settled.
    EXPECT_FALSE(frames[0].first);
    EXPECT_FALSE(frames[5].first);
    EXPECT_FALSE(frames[9].first);
    EXPECT_TRUE(frames[4].first);
    EXPECT_TRUE(frames[8].first);
    EXPECT_TRUE(frames[12].first);
    // The button moves once the window has taken its new size.
    EXPECT_NE(frames[5].second, frames[6].second);

    layout.reset();
    gui.frame([&] { EXPECT_FALSE(centred_window(layout, 1).first); });
}

}  // namespace
}  // namespace wavelark::desktop_ui
