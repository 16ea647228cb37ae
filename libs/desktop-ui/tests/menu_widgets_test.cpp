/*
 * Checks the menu helpers: exclusions and percent text through plain calls, the grids and issue
 * list inside one headless ImGui frame. The callbacks drawn there record into locals, which are
 * compared once the frame has ended.
 */
#include <gtest/gtest.h>

#include "imgui_headless.hpp"
#include "wavelark/desktop_ui/menu_widgets.hpp"

namespace wavelark::desktop_ui::test {

TEST(MenuWidgets, MoreMenuExclusions) {
    EXPECT_TRUE(more_menu_excludes("view.ruler", Json{{"ruler", "tempo"}}));
    // Parameters count as well as the command: the extra `visible` makes this a different item
    // from the excluded one.
    EXPECT_FALSE(more_menu_excludes("view.ruler", Json{{"ruler", "tempo"}, {"visible", true}}));
    EXPECT_TRUE(more_menu_excludes("track.new", Json::object()));
    EXPECT_TRUE(more_menu_excludes("window.clip_list_view", Json::object()));
    // An item announced but not offered hides nothing.
    EXPECT_FALSE(more_menu_excludes("-", Json::object()));
    EXPECT_FALSE(more_menu_excludes("", Json::object()));
    // Every leaf the bar's text offers is in the set, and nothing else of those lists.
    std::vector<const MenuRow*> leaves;
    menu_leaf_rows(menu_bar_rows(), leaves);
    for (const MenuRow* item : leaves)
        if (!item->separator && !item->target.empty() && item->target != "-")
            EXPECT_TRUE(more_menu_excludes(item->target, item->params)) << item->target;
    // Equal addresses mean both calls return the same object, not a set rebuilt each time.
    EXPECT_EQ(&more_menu_exclusions(), &more_menu_exclusions());
}

TEST(MenuWidgets, ScalePercentText) {
    // 1.004 is 100.4 percent and reads "100 %": the text holds whole percents.
    const std::pair<double, std::string_view> cases[] = {{0.5, "50 %"}, {1.004, "100 %"}, {1.25, "125 %"}, {2.0, "200 %"}};
    for (const auto& [v, want] : cases) EXPECT_EQ(scale_percent_text(v), want) << v;
}

TEST(MenuWidgets, GridsAndIssueBoxes) {
    ImGuiHeadless gui;
    int evl_columns = 0, sc_columns = 0;
    std::vector<std::size_t> boxes;
    std::vector<std::string> issues_seen;
    gui.frame([&] {
        ImGui::Begin("grids");
        // TableGetColumnCount gives 0 outside a table, so 5 shows the callback ran inside the
        // grid's own.
        midi_event_grid(UiArea{}, [&] { evl_columns = ImGui::TableGetColumnCount(); });
        shortcut_grid(UiArea{}, [&] { sc_columns = ImGui::TableGetColumnCount(); });
        auto issue = [&](const Json& j) { issues_seen.push_back(j.dump()); ImGui::TextUnformatted("issue"); };
        // A string under `issues`, a missing key and a report that is itself an array each give 0
        // boxes.
        for (const Json& report : {Json{{"issues", {"a", "b"}}}, Json{{"issues", "none"}}, Json::object(), Json::array()})
            boxes.push_back(audio_health_issue_list(report, UiArea{}, issue));
        ImGui::End();
    });
    EXPECT_EQ(evl_columns, 5);
    EXPECT_EQ(sc_columns, 3);
    EXPECT_EQ(boxes, (std::vector<std::size_t>{2, 0, 0, 0}));
    EXPECT_EQ(issues_seen, (std::vector<std::string>{"\"a\"", "\"b\""}));
}

}  // namespace wavelark::desktop_ui::test
