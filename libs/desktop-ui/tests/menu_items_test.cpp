/*
 * Checks how menu entries resolve to commands, states and labels, and what running a menu target
 * changes. Paths such as "Window > Mix" go through `item_of`, which repeats the chain from path to
 * command to state to label against a real app, so a test can alter `ui_state` and ask again.
 * Targets such as "dock:mixer" go to `run_menu_target`, once with an app whose state is inspected
 * and once with a `RecordingSink` that shows what was sent. The last test draws the bar in
 * headless frames and moves the mouse along it.
 */
#include <gtest/gtest.h>

#include "frame_ui_support.hpp"
#include "recording_sink.hpp"
#include "wavelark/desktop_ui/menu_bar.hpp"
#include "wavelark/desktop_ui/menu_tree.hpp"

namespace wavelark::desktop_ui::test {

namespace {

struct Item {
    PathMenuNode node;
    std::optional<std::string> command;
    MenuItemState state;
    std::string label;
};

// Resolves one menu path in dependency order: the command comes from the path, the state needs the
// command, and the label needs the checked flag from the state. Nothing is cached, so a second
// call after a change to `app` shows the new state.
Item item_of(UiApp& app, std::string_view path) {
    Item out;
    out.node.path = std::string(path);
    const auto at = path.rfind(" > ");
    // The label is what follows the last separator, whose three characters are skipped: "View >
    // Mix Window Views > Comments" gives "Comments". A path with no separator is its own label.
    out.node.label = std::string(at == std::string_view::npos ? path : path.substr(at + 3));
    const auto bindings = menu_bindings();
    out.command = menu_path_to_window_command(path, bindings);
    // `name` is a view into `out.command`, so that string must stay unchanged until the state and
    // label have been computed.
    const auto name = out.command ? std::optional<std::string_view>(*out.command) : std::nullopt;
    out.state = menu_item_state(frame_context(app), path, name);
    out.label = path_menu_item_label(app.live, out.node, name, out.state.checked);
    return out;
}

}  // namespace

TEST(PathMenuItems, StatesAndLabels) {
    auto app = make_app(session_with_tracks(1));
    // A path with no binding still yields a label, but no command and neither state flag.
    const Item none = item_of(*app, "Nowhere > Nothing Here");
    EXPECT_FALSE(none.command);
    EXPECT_EQ(none.state, (MenuItemState{false, false}));
    EXPECT_EQ(none.label, "Nothing Here");

    app->ui_state.mix_views = {"comments"};
    const Item comments = item_of(*app, "View > Mix Window Views > Comments");
    EXPECT_EQ(comments.command, "view.mix_section");
    EXPECT_EQ(comments.state, (MenuItemState{true, true}));
    EXPECT_EQ(comments.label, "\u2714 Comments");
    // Replacing the list drops "comments", so the same path must lose its tick.
    app->ui_state.mix_views = {"io"};
    EXPECT_FALSE(item_of(*app, "View > Mix Window Views > Comments").state.checked);

    app->ui_state.window = MainWindow::Mix;
    EXPECT_TRUE(item_of(*app, "Window > Mix").state.checked);
    EXPECT_FALSE(item_of(*app, "Window > Edit").state.checked);
    app->ui_state.window = MainWindow::Edit;
    EXPECT_TRUE(item_of(*app, "Window > Edit").state.checked);
    app->ui_state.show_transport = true;
    const Item transport = item_of(*app, "Window > Transport");
    // `show_transport` is true here, yet the item is expected to be available without a tick, and
    // its label carries no mark.
    EXPECT_EQ(transport.state, (MenuItemState{true, false}));
    EXPECT_EQ(transport.label, "Transport");
}

TEST(PathMenuItems, CheckedOptionsAndUnknownCommands) {
    RecordingSink sink;
    const UiState ui;
    const FrameInput input;
    DialogState dialogs;
    FrameContext frame{sink.session(), ui, input, sink};
    frame.dialogs = &dialogs;
    // The path is empty in these calls, so the answer has to come from the command name alone.
    EXPECT_EQ(menu_item_state(frame, "", std::string_view("options.click")).checked, false);
    model::Session clicking;
    clicking.edit.click = true;
    // `frame` was built before this swap and is not rebuilt. The flip to checked therefore
    // requires the lookup to see the sink's current session, not a snapshot taken at construction.
    sink.set_session(std::make_shared<const model::Session>(clicking));
    EXPECT_EQ(menu_item_state(frame, "", std::string_view("options.click")).checked, true);
    EXPECT_EQ(menu_item_state(frame, "", std::string_view("no.such_command")), (MenuItemState{false, false}));
    EXPECT_EQ(menu_item_state(frame, "", std::string_view("ui.dock")), (MenuItemState{true, false}));
    dialogs.show_renderer = true;
    EXPECT_EQ(menu_item_state(frame, "", std::string_view("window.renderer")), (MenuItemState{true, true}));
}

TEST(PathMenuItems, LiveUndoLabel) {
    auto app = make_app(session_with_tracks(1));
    // The path keeps its fixed text "Can't Undo" throughout the test, because it is the lookup
    // key; just the label follows the undo history.
    EXPECT_EQ(item_of(*app, "Edit > Can't Undo").label, "Can't Undo");
    EXPECT_EQ(undo_redo_label(app->live, "edit.redo"), "Can't Redo");
    // A command that is neither undo nor redo gets no live label, which differs from an empty one.
    EXPECT_EQ(undo_redo_label(app->live, "edit.cut"), std::nullopt);
    const std::uint64_t id = app->engine.session()->tracks.front().id;
    ASSERT_TRUE(app->run_command("track.height", Json{{"height", "small"}, {"tracks", {id}}}));
    EXPECT_EQ(item_of(*app, "Edit > Can't Undo").label, "Undo Track Height");
    // Undoing the single edit empties the undo side and moves the same name to the redo side,
    // hence "Redo Track Height" below.
    ASSERT_TRUE(app->engine.undo());
    EXPECT_EQ(item_of(*app, "Edit > Can't Undo").label, "Can't Undo");
    EXPECT_EQ(undo_redo_label(app->live, "edit.redo"), "Redo Track Height");
}

TEST(MenuTargets, RunAsTheTargetKindSays) {
    auto app = make_app();
    // Each call builds a new sink and frame context, so a target runs against the state left by
    // the one before it.
    const auto run = [&](std::string_view target, const Json& params) {
        UiCommandSink sink(*app);
        run_menu_target(frame_context(*app), sink, target, params);
    };
    run("dock:mixer", Json::object());
    EXPECT_EQ(app->ui_state.window, MainWindow::Mix);
    run("dock:canvas", Json::object());
    EXPECT_EQ(app->ui_state.window, MainWindow::Edit);

    // The shell's entries go to the shell, which takes those it registered.
    app->control.host_commands = {{"help.updates", "Check for Updates"}};
    // This name is not in `host_commands`, so it must leave no trace: the queue ends up holding
    // just the registered entry.
    run("host:cloud.open", Json::object());
    run("host:help.updates", Json::object());
    EXPECT_EQ(app->control.host_queue, (std::vector<std::string>{"help.updates"}));

    run("darurovido.process", Json{{"process", "normalize"}});
    EXPECT_EQ(app->ui_state.darurovido, "normalize");
    // Leaving out "process" is how the choice is cleared: the field returns to `nullopt` instead
    // of keeping "normalize".
    run("darurovido.process", Json::object());
    EXPECT_EQ(app->ui_state.darurovido, std::nullopt);

    // The action toggles, so the old value is saved first and the check holds whichever way the
    // flag started.
    const bool razor = app->ui_state.razor;
    run("@razor", Json::object());
    EXPECT_NE(app->ui_state.razor, razor);

    run("view.scroll", Json{{"to", 7}});
    EXPECT_EQ(app->engine.session()->edit.zoom.scroll, 7);
}

// The same targets with no app: what each sends.
TEST(MenuTargets, SendTheirChangesThroughTheSink) {
    RecordingSink sink;
    sink.host_commands = {"help.updates"};
    const UiState ui;
    const FrameInput input;
    const FrameContext frame{sink.session(), ui, input, sink};
    run_menu_target(frame, sink, "host:cloud.open", Json::object());
    run_menu_target(frame, sink, "host:help.updates", Json::object());
    EXPECT_EQ(sink.host_sent, std::vector<std::string>{"help.updates"});
    run_menu_target(frame, sink, "darurovido.process", Json{{"process", "normalize"}});
    run_menu_target(frame, sink, "darurovido.process", Json::object());
    // Clearing is sent as an explicit null under the key, so the receiver can tell "reset this"
    // from "not mentioned".
    EXPECT_EQ(sink.named("ui.set"),
              (std::vector<RecordingSink::Sent>{{"ui.set", Json{{"darurovido", "normalize"}}, {}, false},
                                                {"ui.set", Json{{"darurovido", nullptr}}, {}, false}}));
}

TEST(MenuBar, DrawsTheNineTopMenusWithoutErrors) {
    auto app = make_app();
    FrameRig rig;
    rig.start(*app);
    ImGuiWindow* bar = drawn_window("menu_bar");
    ASSERT_NE(bar, nullptr);
    EXPECT_FLOAT_EQ(bar->Pos.y, 0.0f);
    // Clicking "File" opens it; moving along the bar opens each top menu in turn.
    rig.gui.click(12.0f, 8.0f, [&] {
        FrameInput in;
        app->frame_logic(in, rig.host);
        app->frame_ui(rig.host);
    });
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1);
    // Twenty positions, from 12 to 392, with a frame drawn at each so that the hover takes effect
    // before the next move.
    for (float x = 12.0f; x < 400.0f; x += 20.0f) {
        rig.gui.mouse_at(x, 8.0f);
        rig.frame(*app);
    }
    // Still one open popup: each menu must replace its neighbour, not stack on top of it.
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1);
    EXPECT_EQ(menu_bar_rows().size(), 9u);
}

}  // namespace wavelark::desktop_ui::test
