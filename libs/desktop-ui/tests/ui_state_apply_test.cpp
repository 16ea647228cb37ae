/*
 * Runs UI state commands through dispatch_ui_command and snapshots through
 * restore_window_configuration, then compares whole UiState values from before and after. A
 * refused layout must leave the state equal to its earlier copy, apart from a status text where
 * one is expected. Broken layouts come from two sources: a default layout with its mixer tab cut
 * out, and a canvas panel listed as hidden while it is still docked.
 */
#include <gtest/gtest.h>

#include "imgui_headless.hpp"
#include "support.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/app/ui_state_apply.hpp"
#include "wavelark/desktop_ui/dock_command.hpp"

namespace wavelark::desktop_ui {
namespace {

using test::make_app;
using ui::Panel;

// Expected both as the error of ui.set and, behind a prefix, as the status text of a failed
// restore.
constexpr const char* text_bounds = "The panel layout must contain its document view and bounded hidden panels";

// The default Edit layout with the mixer tab taken out of the document group.
Json docking_without_mixer() {
    ui::Workspace ws = ui::default_layout();
    std::string text = base::write_json(ws.to_json_value(), base::JsonStyle::Compact);
    const std::string group = R"(["canvas","mixer"])";
    // Needs the compact spelling of the group: if it is not found, find gives npos and replace
    // throws std::out_of_range, so a changed default layout fails the test instead of passing
    // unedited.
    text.replace(text.find(group), group.size(), R"(["canvas"])");
    return *base::parse_json(text);
}

TEST(UiSet, MergesTheTopLevelAndRefusesADockingWithoutTheMixer) {
    auto app = make_app();
    // A member given replaces the state's member whole; the others stay.
    auto out = dispatch_ui_command(*app, "ui.set", Json{{"mix_views", Json::array({"io"})}, {"show_about", true}});
    ASSERT_TRUE(*out);
    EXPECT_EQ(app->ui_state.mix_views, std::vector<std::string>{"io"});
    EXPECT_TRUE(app->ui_state.show_about && app->ui_state.show_clip_list);
    // A non-object argument merges nothing.
    EXPECT_TRUE(*dispatch_ui_command(*app, "ui.set", Json::array({1})));
    EXPECT_TRUE(app->ui_state.show_about);

    const UiState before = app->ui_state;
    const Json no_mixer = docking_without_mixer();
    // The layout parses and passes validate_workspace, so the refusal below comes from a further
    // rule that ui.set applies.
    ASSERT_TRUE(ui::Workspace::from_value(no_mixer));
    ASSERT_TRUE(ui::validate_workspace(*ui::Workspace::from_value(no_mixer)));
    auto refused = dispatch_ui_command(*app, "ui.set", Json{{"docking", no_mixer}});
    ASSERT_FALSE(*refused);
    EXPECT_EQ(refused->error(), text_bounds);
    EXPECT_EQ(app->ui_state, before);

    // Null fails earlier, in the conversion to a Workspace, hence the different message.
    auto unreadable = dispatch_ui_command(*app, "ui.set", Json{{"docking", nullptr}});
    EXPECT_EQ(unreadable->error(), "bad ui state: invalid type: unit value, expected struct Workspace");
}

TEST(UiSet, ANewLayoutStopsTheDockDrag) {
    // Declared before app so that it is destroyed after it: app keeps a pointer to this context.
    test::ImGuiHeadless gui;
    auto app = make_app();
    app->frame.toolkit = gui.context();
    // Both docks get a drag record, so the checks can tell a targeted reset from one that clears
    // everything.
    for (bool edit : {true, false}) set_toolkit_record(gui.context(), dock_area_id(edit), "drag", 1);
    // The Mix layout is unchanged: its dock keeps its drag.
    ui::Workspace ws = app->ui_state.docking;
    ASSERT_TRUE(ui::apply_dock_op(ws, ui::DockOp::Close{Panel::levels}));
    ASSERT_TRUE(*dispatch_ui_command(*app, "ui.set", Json{{"docking", ws.to_json_value()}}));
    EXPECT_FALSE(has_dock_drag_state(gui.context(), dock_area_id(true)));
    EXPECT_TRUE(has_dock_drag_state(gui.context(), dock_area_id(false)));
}

TEST(WindowConfigurations, CheckBeforeTheSnapshotAndRestore) {
    auto app = make_app();
    // Canvas already sits in the default document group, so hiding it as well makes it a
    // duplicate.
    app->ui_state.docking.hidden.push_back({Panel::canvas, {}});
    const UiState bad = app->ui_state;
    auto refused = dispatch_ui_command(*app, "window.config_new", Json::object());
    ASSERT_FALSE(*refused);
    EXPECT_EQ(refused->error(), "A hidden panel has an invalid or duplicate identity");
    EXPECT_EQ(app->ui_state, bad);

    app = make_app();
    app->ui_state.show_about = true;
    ASSERT_TRUE(*dispatch_ui_command(*app, "window.config_new", Json::object()));
    app->ui_state.show_about = false;
    app->ui_state.theme = ThemeMode::Light;
    app->ui_state.razor = true;
    // Index 0 is the snapshot taken while show_about was true. That flag comes back, while theme
    // and razor keep the values set after the snapshot.
    restore_window_configuration(DockParts{app->ui_state, app->frame.toolkit}, app->windows, 0);
    EXPECT_TRUE(app->ui_state.show_about && app->ui_state.show_configurations && app->ui_state.razor);
    EXPECT_EQ(app->ui_state.theme, ThemeMode::Light);
    ASSERT_EQ(app->ui_state.configurations.size(), 1u);

    // A snapshot that does not convert is dropped without a word; one whose
    // layout breaks a rule says so in the status line.
    const auto restore_with = [&](Json state) {
        app->ui_state.configurations.push_back({"x", std::move(state)});
        const UiState before = app->ui_state;
        // The copy above was taken after the push, so the added entry is part of both sides of the
        // comparison.
        restore_window_configuration(DockParts{app->ui_state, app->frame.toolkit}, app->windows,
                                     app->ui_state.configurations.size() - 1);
        UiState expected = before;
        return std::pair{app->ui_state, expected};
    };
    auto [after, expected] = restore_with(Json{{"show_about", 3}});
    EXPECT_EQ(after, expected);
    // Starts from the good first snapshot, so the docking is the only reason for the refusal.
    Json no_mixer = app->ui_state.configurations[0].state;
    no_mixer["docking"] = docking_without_mixer();
    auto [after2, expected2] = restore_with(no_mixer);
    expected2.status = std::string("Window configuration could not be restored: ") + text_bounds;
    EXPECT_EQ(after2, expected2);
    // Only three configurations exist by now; an index past the end must simply return.
    restore_window_configuration(DockParts{app->ui_state, app->frame.toolkit}, app->windows, 99);
}

TEST(Arrange, FailuresLeaveTheLayout) {
    auto app = make_app();
    app->ui_state.docking.hidden.push_back({Panel::canvas, {}});
    const ui::Workspace before = app->ui_state.docking;
    // Unlike window.config_new, this command succeeds even though the arranging fails; the reason
    // goes to app->status.
    ASSERT_TRUE(*dispatch_ui_command(*app, "window.arrange_tile_v", Json::object()));
    EXPECT_EQ(app->status, "Panel windows could not be arranged: A hidden panel has an invalid or duplicate identity");
    EXPECT_EQ(app->ui_state.docking, before);
}

}  // namespace
}  // namespace wavelark::desktop_ui
