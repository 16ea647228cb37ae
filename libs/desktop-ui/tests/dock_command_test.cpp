/*
 * Drives the docking commands with JSON arguments and checks what they leave in UiState: the
 * workspace tree, the show_ flags that go with the panels, and the reply or error text. dock() is
 * the usual way in and runs a command on a whole app; the Mix window cases call run_dock_op on a
 * bare UiState, and the menu cases call dock_open_args with a panel ID. Small tree walkers find
 * the tab group or leaf that holds a panel, so that a test can state where it ended up. The last
 * two tests add a headless ImGui context to check the records a dock keeps about a running drag.
 */
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "imgui_headless.hpp"
#include "support.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/app/dock_command.hpp"
#include "wavelark/desktop_ui/dock_command.hpp"

namespace wavelark::desktop_ui {
namespace {

using test::make_app;
using ui::Node;
using ui::Panel;

// The parse result is dereferenced unchecked, so the text must be well-formed JSON. The refusal
// cases keep to this as well: their arguments are wrong in content, not in syntax.
Json parse(std::string_view text) { return *base::parse_json(text); }

// The fixed false is the reset switch; the reset test calls run_dock_command itself to pass true.
DockReply dock(UiApp& app, std::string_view args) {
    return run_dock_command(DockParts{app.ui_state, app.frame.toolkit}, false, parse(args));
}

// The tab group of the tree holding `p`, or null.
const Node::Tabs* group_of(const Node& n, Panel p) {
    // Depth first, first child before second, until the leaf that holds the panel is reached.
    if (const auto* s = std::get_if<Node::Split>(&n.kind)) {
        if (const auto* t = group_of(*s->first, p)) return t;
        return group_of(*s->second, p);
    }
    if (const auto* t = std::get_if<Node::Tabs>(&n.kind))
        return std::find(t->panels.begin(), t->panels.end(), p) != t->panels.end() ? t : nullptr;
    // A leaf that is neither Split nor Tabs ends here, so a panel in such a leaf gives null even
    // though the tree holds it.
    return nullptr;
}
// Unlike group_of, this returns the leaf itself, whatever its kind and mutable, so a test can
// overwrite it in place.
Node* node_with(Node& n, Panel p) {
    if (auto* s = std::get_if<Node::Split>(&n.kind)) {
        if (auto* t = node_with(*s->first, p)) return t;
        return node_with(*s->second, p);
    }
    const auto panels = n.collect_panels();
    return std::find(panels.begin(), panels.end(), p) != panels.end() ? &n : nullptr;
}
// Returns a copy, which stays valid when a later command rebuilds the tree. Only the tree under
// root is searched; a panel without a tab group there gives an empty list.
std::vector<Panel> group_panels(const UiState& s, Panel p) {
    const auto* t = group_of(*s.docking.layout.root, p);
    return t ? t->panels : std::vector<Panel>{};
}
// Looks at the Edit window's workspace only; the Mix window has its own in mix_docking.
bool shown(const UiState& s, Panel p) { return s.docking.layout.contains(p) != nullptr; }

TEST(DockCommand, CloseAndOpenReturnToTheSamePlace) {
    auto app = make_app();
    ASSERT_TRUE(dock(*app, R"({"operation": "open", "panel": "tracks"})"));
    EXPECT_TRUE(app->ui_state.show_tracks_list);
    // Taken after the first open, so it is the state that closing and reopening must lead back to.
    const ui::Workspace opened = app->ui_state.docking;

    auto closed = dock(*app, R"({"operation": "close", "panel": "tracks"})");
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_FALSE(shown(app->ui_state, Panel::tracks));
    EXPECT_FALSE(app->ui_state.show_tracks_list);
    ASSERT_FALSE(app->ui_state.docking.hidden.empty());
    // The panel closed last is at the back of the hidden list.
    EXPECT_EQ(app->ui_state.docking.hidden.back().first, Panel::tracks);
    // The reply is the stored workspace in its value form.
    EXPECT_EQ(closed->size(), 1u);
    EXPECT_EQ(closed->at("docking"), app->ui_state.docking.to_json_value());

    ASSERT_TRUE(dock(*app, R"({"operation": "open", "panel": "tracks"})"));
    EXPECT_EQ(app->ui_state.docking.layout, opened.layout);
    // Open again: nothing changes.
    auto again = dock(*app, R"({"operation": "open", "panel": "tracks"})");
    ASSERT_TRUE(again);
    // Compares the whole workspace, not just the layout, with the snapshot from before the close.
    EXPECT_EQ(app->ui_state.docking, opened);
    EXPECT_EQ(again->at("docking"), opened.to_json_value());

    // The argument ids are snake_case; the stored camelCase ids are not.
    EXPECT_TRUE(dock(*app, R"({"operation": "open", "panel": "media_browser"})"));
}

TEST(DockCommand, RefusalsLeaveTheStateAlone) {
    struct Case {
        const char* args;
        const char* error;
    };
    // The pairs also pin the order of the checks. A bogus operation without a panel reports the
    // missing panel, so the panel is read before the operation's name is judged. A "before" key
    // counts even when it is null, and so does an "action" key. A rect value of 1000001 fails
    // while the arguments are read, but a width of 0 passes that and fails the geometry check. A
    // null height is a valid argument, so that case gets as far as looking for the panel.
    const Case cases[] = {
        {R"({})", "operation is required"},
        {R"([])", "operation is required"},
        {R"({"operation": 1, "panel": "levels"})", "operation is required"},
        {R"({"operation": "open"})", "panel is required"},
        {R"({"operation": "bogus"})", "panel is required"},
        {R"({"operation": "Open", "panel": "tracks"})",
         "operation must be open, close, activate, float, move, moveFloating, resizeSplit, setStackOpen or resizeStack"},
        {R"({"operation": "open", "panel": "mediaBrowser"})", "Unknown panel: mediaBrowser"},
        {R"({"operation": "move", "panel": "levels"})", "target is required"},
        {R"({"operation": "move", "panel": "levels", "target": "Video"})", "Unknown panel: Video"},
        {R"({"operation": "move", "panel": "levels", "target": "video", "zone": "left", "before": null})",
         "before only applies to a center move"},
        {R"({"operation": "move", "panel": "levels", "target": "video", "zone": "Left"})",
         "zone must be center, left, right, top or bottom"},
        {R"({"operation": "move", "panel": "levels", "target": "video", "before": 5})",
         "before must be a panel ID or null"},
        {R"({"operation": "float", "panel": "levels", "rect": [100, 100, 400]})", "rect must be [x,y,width,height]"},
        {R"({"operation": "float", "panel": "levels"})", "rect must be [x,y,width,height]"},
        {R"({"operation": "float", "panel": "levels", "rect": [100, 100, 400, "300"]})",
         "rect values must be finite and bounded"},
        {R"({"operation": "moveFloating", "panel": "levels", "rect": [1000001, 100, 400, 300]})",
         "rect values must be finite and bounded"},
        {R"({"operation": "float", "panel": "levels", "rect": [100, 100, 0, 300]})",
         "docking geometry is not finite and bounded"},
        {R"({"operation": "resizeStack", "panel": "history"})", "height is required"},
        {R"({"operation": "resizeStack", "panel": "history", "height": -1})", "height must be finite and bounded"},
        {R"({"operation": "resizeStack", "panel": "history", "height": "5"})", "height must be finite and bounded"},
        {R"({"operation": "resizeStack", "panel": "history", "height": null})",
         "source panel is not present in the docking layout"},
        {R"({"operation": "setStackOpen", "panel": "history", "open": 1})", "open must be a boolean"},
        {R"({"operation": "resizeSplit", "size": {"Ratio": 0.5}})", "path is required"},
        {R"({"operation": "resizeSplit", "path": []})", "size is required"},
        {R"({"operation": "resizeSplit", "path": [], "size": "Ratio"})",
         "invalid type: unit variant, expected newtype variant"},
        {R"({"operation": "close", "panel": "canvas"})", "this panel does not allow the requested docking operation"},
        {R"({"action": null, "operation": "close", "panel": "levels"})",
         "invalid type: unit value, expected string or map"},
        {R"({"action": {"Close": {}}})", "missing field `panel`"},
    };
    // Each case gets a fresh app, so a refusal that did change something could not affect the
    // cases after it.
    for (const Case& c : cases) {
        auto app = make_app();
        const UiState before = app->ui_state;
        auto r = dock(*app, c.args);
        // Has to stop the test on success, because the next line reads the error of the reply.
        ASSERT_FALSE(r) << c.args;
        EXPECT_EQ(r.error(), c.error) << c.args;
        // Compares the full UiState, flags and both workspaces, not only the docking tree.
        EXPECT_EQ(app->ui_state, before) << c.args;
    }
}

TEST(DockCommand, MovesPlaceByZoneAndBefore) {
    using enum Panel;
    struct Case {
        const char* extra;
        std::vector<Panel> group;  // the group of history afterwards
    };
    // Without levels the group is {history, video}. With history as target, levels goes to index 1
    // by default, to the end for a null "before", and to index 0 for "before": "history".
    const Case cases[] = {
        {"", {history, levels, video}},              // right after the target
        {R"(, "zone": 3)", {history, levels, video}},  // a zone that is no string is center
        {R"(, "zone": "center")", {history, levels, video}},
        {R"(, "before": null)", {history, video, levels}},  // the end of the group
        {R"(, "before": "history")", {levels, history, video}},
    };
    for (const Case& c : cases) {
        auto app = make_app();
        // The extra text is spliced in ahead of the closing brace, which is why the non-empty ones
        // begin with a comma.
        const std::string args =
            std::string(R"({"operation": "move", "panel": "levels", "target": "history")") + c.extra + "}";
        auto r = dock(*app, args);
        ASSERT_TRUE(r) << args << ": " << r.error();
        EXPECT_EQ(group_panels(app->ui_state, history), c.group) << args;
    }
    // A side zone splits the target's leaf.
    auto app = make_app();
    ASSERT_TRUE(dock(*app, R"({"operation": "move", "panel": "levels", "target": "video", "zone": "left"})"));
    EXPECT_EQ(group_panels(app->ui_state, levels), std::vector<Panel>{levels});
    // The split takes the whole leaf, not the target tab alone: history stays grouped with video
    // although only video was named.
    EXPECT_EQ(group_panels(app->ui_state, video), (std::vector<Panel>{history, video}));
}

TEST(DockCommand, FloatsResizesAndReadsActionsAlone) {
    auto app = make_app();
    // 100.5 has an exact binary form, so the float comparison below needs no tolerance.
    ASSERT_TRUE(dock(*app, R"({"operation": "float", "panel": "levels", "rect": [100, 100.5, 400, 300]})"));
    ASSERT_EQ(app->ui_state.docking.layout.floating.size(), 1u);
    EXPECT_EQ(app->ui_state.docking.layout.floating[0].rect, (ui::Rect{100, 100.5f, 400, 300}));
    ASSERT_TRUE(dock(*app, R"({"operation": "moveFloating", "panel": "levels", "rect": [10, 20, 30, 40]})"));
    EXPECT_EQ(app->ui_state.docking.layout.floating[0].rect, (ui::Rect{10, 20, 30, 40}));

    // An empty path addresses the root split itself.
    ASSERT_TRUE(dock(*app, R"({"operation": "resizeSplit", "path": [], "size": {"FixedFirst": 300}})"));
    const auto& root = std::get<Node::Split>(app->ui_state.docking.layout.root->kind);
    EXPECT_EQ(root.size, ui::SplitSize::fixed_first(300));

    // "action" wins over the named arguments.
    ASSERT_TRUE(dock(*app, R"({"action": {"Close": {"panel": "memory"}}, "operation": "bogus"})"));
    EXPECT_FALSE(shown(app->ui_state, Panel::memory));
    EXPECT_FALSE(app->ui_state.show_memory_locations);

    // History in a stack: its height is cleared, then set.
    auto stacked = make_app();
    Node* lower = node_with(*stacked->ui_state.docking.layout.root, Panel::history);
    ASSERT_NE(lower, nullptr);
    *lower = Node::stack({{Panel::history, true, 120.0f}, {Panel::video, true, std::nullopt}});
    // The leaf was replaced by hand, so the tree is validated before a command sees it; otherwise
    // a bad setup could look like a failing command.
    ASSERT_TRUE(ui::validate_workspace(stacked->ui_state.docking));
    ASSERT_TRUE(dock(*stacked, R"({"operation": "resizeStack", "panel": "history", "height": null})"));
    // A null height clears the stored one, here 120, while leaving the key out is an error.
    EXPECT_EQ(stacked->ui_state.docking.layout.root->find_entry(Panel::history)->height, std::nullopt);
    ASSERT_TRUE(dock(*stacked, R"({"operation": "resizeStack", "panel": "history", "height": 80})"));
    EXPECT_EQ(stacked->ui_state.docking.layout.root->find_entry(Panel::history)->height, 80.0f);
    ASSERT_TRUE(dock(*stacked, R"({"operation": "setStackOpen", "panel": "history", "open": false})"));
    EXPECT_FALSE(stacked->ui_state.docking.layout.root->find_entry(Panel::history)->open);
}

TEST(DockCommand, ResetSetsItsFlagsAndHidesMidiByItsFlag) {
    // Runs with the MIDI flag off and on, since it is the one flag here that a reset keeps.
    for (const bool midi : {false, true}) {
        auto app = make_app();
        ASSERT_TRUE(dock(*app, R"({"operation": "open", "panel": "tracks"})"));
        ASSERT_TRUE(dock(*app, R"({"operation": "close", "panel": "memory"})"));
        // This flag is cleared directly, without a command, so flag and layout disagree when the
        // reset starts.
        app->ui_state.show_clip_list = false;
        app->ui_state.show_midi_editor = midi;
        // With the reset switch on, the arguments do not matter: even a bogus operation succeeds.
        auto r =
            run_dock_command(DockParts{app->ui_state, app->frame.toolkit}, true, parse(R"({"operation": "bogus"})"));
        ASSERT_TRUE(r) << r.error();
        const UiState& s = app->ui_state;
        EXPECT_FALSE(s.show_tracks_list || shown(s, Panel::tracks));
        EXPECT_TRUE(s.show_clip_list && s.show_memory_locations && s.show_undo_history);
        EXPECT_TRUE(shown(s, Panel::clips) && shown(s, Panel::memory) && shown(s, Panel::history));
        EXPECT_EQ(s.show_midi_editor, midi);
        EXPECT_EQ(shown(s, Panel::midi), midi);
        // The default layout contains the midi panel, so the result can equal it only when the
        // flag keeps that panel shown.
        if (midi) {
            EXPECT_EQ(s.docking, ui::default_layout());
        }
    }
}

TEST(DockCommand, FlagsSetElsewhereReopenTheirPanels) {
    auto app = make_app();
    ASSERT_TRUE(dock(*app, R"({"operation": "close", "panel": "memory"})"));
    EXPECT_FALSE(app->ui_state.show_memory_locations);
    ASSERT_TRUE(app->run_command("window.memory_locations", Json::object()));
    EXPECT_TRUE(app->ui_state.show_memory_locations);
    // The window command sets only the flag; the layout still lacks the panel at this point.
    EXPECT_FALSE(shown(app->ui_state, Panel::memory));
    // The command names another panel, yet running it brings the layout in line with the flags, so
    // memory comes back.
    ASSERT_TRUE(dock(*app, R"({"operation": "activate", "panel": "levels"})"));
    EXPECT_TRUE(shown(app->ui_state, Panel::memory));
}

TEST(DockCommand, MixWindowKeepsClipsAndMidiOut) {
    UiState s;
    const Json clips = parse(R"({"operation": "open", "panel": "clips"})");
    EXPECT_EQ(run_dock_op(s, false, clips, MainWindow::Mix).error(), "Clips and MIDI panels belong to the Edit window");
    // The rule covers the target too: levels may be on the Mix window, but not be moved next to
    // midi.
    EXPECT_EQ(run_dock_op(s, false, parse(R"({"operation": "move", "panel": "levels", "target": "midi"})"),
                          MainWindow::Mix)
                  .error(),
              "Clips and MIDI panels belong to the Edit window");
    EXPECT_EQ(s, UiState{});

    // A Mix workspace that holds clips is refused before anything is read.
    UiState bad;
    // The Edit window's default layout holds both clips and midi, which makes it an invalid Mix
    // workspace.
    bad.mix_docking = ui::default_layout();
    EXPECT_EQ(run_dock_op(bad, false, parse(R"({"operation": "close", "panel": "levels"})"), MainWindow::Mix).error(),
              "Clips and MIDI panels belong to the Edit window");

    // Closing on the Mix window: three flags follow, the Edit ones stay.
    s.show_clip_list = false;
    auto r = run_dock_op(s, false, parse(R"({"operation": "close", "panel": "history"})"), MainWindow::Mix);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(s.show_undo_history);
    EXPECT_FALSE(s.show_clip_list);
    EXPECT_FALSE(s.mix_docking.layout.contains(Panel::history));
    // The two workspaces are separate: closing history on Mix leaves it in the Edit layout.
    EXPECT_TRUE(s.docking.layout.contains(Panel::history));
    // The reply uses the key "docking" for the Mix workspace as well.
    EXPECT_EQ(r->at("docking"), s.mix_docking.to_json_value());

    // A reset is the way out of the workspace refused above; it works on the same state, and the
    // null arguments are not needed.
    auto reset = run_dock_op(bad, true, Json(), MainWindow::Mix);
    ASSERT_TRUE(reset) << reset.error();
    EXPECT_EQ(bad.mix_docking, ui::Workspace::default_workspace());
}

TEST(DockCommand, MenuTargetsOpenAndActivate) {
    auto app = make_app();
    ASSERT_TRUE(dock(*app, R"({"operation": "close", "panel": "media_browser"})"));
    auto r = dock_open_args(DockParts{app->ui_state, app->frame.toolkit}, "media_browser");
    ASSERT_TRUE(r) << r.error();
    const auto* group = group_of(*app->ui_state.docking.layout.root, Panel::media_browser);
    ASSERT_NE(group, nullptr);
    // Opening from a menu also selects the panel's tab; active is an index into panels.
    EXPECT_EQ(group->panels[group->active], Panel::media_browser);

    const ui::Workspace before = app->ui_state.docking;
    // The mixer and canvas targets also switch the window, to Mix and back to Edit. Going back to
    // canvas restores the workspace exactly, selected tab included.
    ASSERT_TRUE(dock_open_args(DockParts{app->ui_state, app->frame.toolkit}, "mixer"));
    EXPECT_EQ(app->ui_state.window, MainWindow::Mix);
    const auto* doc = group_of(*app->ui_state.docking.layout.root, Panel::mixer);
    EXPECT_EQ(doc->panels[doc->active], Panel::mixer);
    ASSERT_TRUE(dock_open_args(DockParts{app->ui_state, app->frame.toolkit}, "canvas"));
    EXPECT_EQ(app->ui_state.window, MainWindow::Edit);
    EXPECT_EQ(app->ui_state.docking, before);

    EXPECT_EQ(dock_open_args(DockParts{app->ui_state, app->frame.toolkit}, "mediaBrowser").error(),
              "Unknown panel: mediaBrowser");
}

TEST(DockCommand, ChangesStopTheDocksOwnDrag) {
    test::ImGuiHeadless gui;
    auto app = make_app();
    // Commands reach the drag records through the app's toolkit pointer, so it must be this
    // context, the one the records are written to.
    app->frame.toolkit = gui.context();
    const DockWidgetId edit = dock_area_id(true);
    const DockWidgetId mix = dock_area_id(false);
    EXPECT_NE(edit, mix);

    // Fakes a drag: the widget becomes ImGui's active ID, which needs a current window and thus a
    // frame. Both docks list 42 as their own interaction, but only Edit gets a "drag" record.
    // Passing 42 therefore means a dock's own drag, passing 7 a foreign one.
    const auto start_drag = [&](DockWidgetId widget) {
        gui.frame([&] {
            ImGui::Begin("w");
            ImGui::SetActiveID(widget, ImGui::GetCurrentWindow());
            ImGui::End();
        });
        set_toolkit_record(gui.context(), edit, "drag", 1);
        note_owned_interaction(gui.context(), edit, 42);
        note_owned_interaction(gui.context(), mix, 42);
    };

    // The first command hides midi after its flag; then an unchanged
    // workspace keeps everything.
    ASSERT_TRUE(dock(*app, R"({"operation": "activate", "panel": "canvas"})"));
    start_drag(42);
    ASSERT_TRUE(dock(*app, R"({"operation": "activate", "panel": "canvas"})"));
    EXPECT_TRUE(has_dock_drag_state(gui.context(), edit));
    EXPECT_EQ(gui.context()->ActiveId, 42u);

    // A change drops the Edit dock's records and its drag, not the Mix dock's.
    ASSERT_TRUE(dock(*app, R"({"operation": "close", "panel": "levels"})"));
    EXPECT_FALSE(has_dock_drag_state(gui.context(), edit));
    // Mix has no "drag" record, so its noted interaction alone counts as drag state.
    EXPECT_TRUE(has_dock_drag_state(gui.context(), mix));
    EXPECT_EQ(gui.context()->ActiveId, 0u);

    // A drag that is not the dock's goes on.
    start_drag(7);
    ASSERT_TRUE(dock(*app, R"({"operation": "open", "panel": "levels"})"));
    EXPECT_FALSE(has_dock_drag_state(gui.context(), edit));
    // The Edit records are dropped all the same, but 7 is not in the dock's list and so stays
    // active.
    EXPECT_EQ(gui.context()->ActiveId, 7u);

    // A failed command changes nothing.
    start_drag(42);
    EXPECT_FALSE(dock(*app, R"({"operation": "close", "panel": "canvas"})"));
    EXPECT_TRUE(has_dock_drag_state(gui.context(), edit));

    // Without an active ID the answer is false, but the records are cleared anyway. A null context
    // is accepted and also gives false.
    EXPECT_FALSE(clear_drag_state(gui.context(), edit, std::nullopt));
    EXPECT_FALSE(has_dock_drag_state(gui.context(), edit));
    EXPECT_FALSE(clear_drag_state(nullptr, edit, 42));
}

TEST(DockCommand, OwnedInteractionsAreBounded) {
    test::ImGuiHeadless gui;
    const DockWidgetId dock_id = dock_area_id(true);
    // Goes five past the limit; the repeated 1 afterwards must not make the list grow either.
    for (DockWidgetId id = 1; id <= max_owned_interactions + 5; ++id) note_owned_interaction(gui.context(), dock_id, id);
    note_owned_interaction(gui.context(), dock_id, 1);
    // The pointer form of any_cast gives null for a different stored type, so the assertion below
    // catches a wrong type as well as a missing record.
    const auto* owned = std::any_cast<std::vector<DockWidgetId>>(toolkit_record(gui.context(), dock_id, "owned-interactions"));
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->size(), max_owned_interactions);
    // This ID arrived when the list was already full. It is not recognised as the dock's own, so
    // the list keeps its earlier IDs and ignores later ones.
    EXPECT_FALSE(clear_drag_state(gui.context(), dock_id, max_owned_interactions + 1));
}

}  // namespace
}  // namespace wavelark::desktop_ui
