// The dock drawn in a headless toolkit: gestures fed as pointer and key
// events over frames, checked by the operations they issue; and the main
// window's dock area over whole frames.

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "body_rig.hpp"
#include "imgui_headless.hpp"
#include "menu_rig.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/app/dock_command.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/interaction.hpp"
#include "wavelark/desktop_ui/language.hpp"

namespace wavelark::desktop_ui {
namespace {

using test::ImGuiHeadless;
using ui::DockOp;
using ui::Node;
using ui::Panel;

struct CountingViewer : DockViewer {
    std::vector<Panel> bodies;
    // What the bodies saw of the frame: an Escape press, the stored owned ids.
    bool saw_escape = false;
    DockWidgetId dock = 0;
    std::vector<std::vector<ImGuiID>> owned_seen;
    std::function<void(Panel)> on_body;
    void panel_ui(Panel p, DockRect) override {
        if (on_body) on_body(p);
        bodies.push_back(p);
        saw_escape = saw_escape || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
        owned_seen.push_back(owned_interactions(ImGui::GetCurrentContext(), dock));
    }
    PackedColor text_colour() const override { return 0xFFFFFFFFu; }
};

// Two groups side by side in a 1000 × 600 window at the origin.
struct DockRig {
    ImGuiHeadless gui;
    ui::Workspace ws;
    DockStyle style;
    CountingViewer viewer;
    std::vector<DockOp> ops;
    const DockWidgetId dock = 0x1234;

    DockRig() {
        viewer.dock = dock;
        ws.layout.root = Node::split(ui::SplitAxis::Horizontal, ui::SplitSize::ratio(0.5f),
                                     Node::tabs({Panel::history, Panel::video}),
                                     Node::tabs({Panel::favorites, Panel::levels}));
    }
    ImDrawData* frame() {
        viewer.bodies.clear();
        return gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1000, 600));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("dock", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
            auto frame_ops = draw_dock_area(dock, ws, style, "Editor: Untitled", viewer);
            ops.insert(ops.end(), frame_ops.begin(), frame_ops.end());
            ImGui::End();
            ImGui::PopStyleVar();
        });
    }
    void at(float x, float y) {
        gui.mouse_at(x, y);
        frame();
    }
    // Press at `from`, move past the drag threshold, then to `to`.
    void drag(float fx, float fy, float tx, float ty, bool release = true) {
        at(fx, fy);
        gui.mouse_down(true);
        frame();
        at(fx + 10, fy + 10);
        at(tx, ty);
        if (release) {
            gui.mouse_down(false);
            frame();
        }
    }
};

// The group's outline lies inside the group whatever its width.
TEST(DockArea, OutlineStrokeInsideTheGroup) {
    for (const float width : {1.0f, 3.0f}) {
        DockRig rig;
        rig.style.outline_width = width;
        rig.style.outline_colour = IM_COL32(1, 2, 3, 255);
        // Without anti-aliasing a stroke's vertices are its edges.
        ImGui::GetStyle().AntiAliasedLines = false;
        ImDrawData* data = rig.frame();
        float x0 = 1e9f, x1 = -1e9f;
        int seen = 0;
        for (int i = 0; i < data->CmdListsCount; ++i)
            for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
                if (v.col == rig.style.outline_colour && v.pos.x < 500.0f) {
                    x0 = std::min(x0, v.pos.x);
                    x1 = std::max(x1, v.pos.x);
                    ++seen;
                }
        ASSERT_GT(seen, 0) << width;
        // The left group spans 0..498.
        EXPECT_NEAR(x0, 0.0f, 0.05f) << width;
        EXPECT_NEAR(x1, 498.0f, 0.05f) << width;
    }
}

TEST(DockArea, ClicksAndDropsIssueOperations) {
    DockRig rig;
    rig.frame();
    // Bodies: the active panel of each group.
    EXPECT_EQ(rig.viewer.bodies, (std::vector<Panel>{Panel::history, Panel::favorites}));
    ASSERT_EQ(last_dock_regions().size(), 2u);
    EXPECT_EQ(last_dock_regions()[1].rect, (DockRect{502, 0, 1000, 600}));

    // A click on the already active tab still activates it.
    rig.gui.click(20, 13, [&] {}, 0);
    rig.at(20, 13);
    rig.gui.mouse_down(true);
    rig.frame();
    rig.gui.mouse_down(false);
    rig.frame();
    ASSERT_EQ(rig.ops.size(), 1u);
    EXPECT_EQ(rig.ops[0], DockOp(DockOp::Activate{Panel::history}));

    // A tab dropped on the left edge zone of the other group.
    rig.ops.clear();
    rig.drag(520, 13, 10, 300);
    ASSERT_EQ(rig.ops.size(), 1u);
    EXPECT_EQ(rig.ops[0], DockOp(DockOp::Move{Panel::favorites, Panel::history, ui::Placement::split(ui::Zone::Left)}));
    EXPECT_FALSE(has_dock_drag_state(rig.gui.context(), rig.dock) &&
                 toolkit_record(rig.gui.context(), rig.dock, "drag"));

    // Over the other group's strip, right of every tab: joins at the end.
    rig.ops.clear();
    rig.drag(520, 13, 480, 13);
    ASSERT_EQ(rig.ops.size(), 1u);
    EXPECT_EQ(rig.ops[0], DockOp(DockOp::Move{Panel::favorites, Panel::history, ui::Placement::tab()}));

    // The only way out of the window: a fitted Float.
    rig.ops.clear();
    rig.drag(520, 13, 1300, 300);
    ASSERT_EQ(rig.ops.size(), 1u);
    const auto* floated = std::get_if<DockOp::Float>(&rig.ops[0].op);
    ASSERT_NE(floated, nullptr);
    EXPECT_EQ(floated->panel, Panel::favorites);
    EXPECT_LE(floated->rect[0] + floated->rect[2], 1000.0f);
    EXPECT_FLOAT_EQ(floated->rect[2], 498.0f);

    // Inside its own group's body: nothing (it is not floating).
    rig.ops.clear();
    rig.drag(520, 13, 800, 300);
    EXPECT_TRUE(rig.ops.empty());
}

TEST(DockArea, MoveTargetsAreEveryOtherPanelThatTakesTabs) {
    DockRig rig;
    // Every occurrence in walk order, the panel's own group mates too.
    EXPECT_EQ(dock_move_targets(rig.ws.layout, Panel::history),
              (std::vector<Panel>{Panel::video, Panel::favorites, Panel::levels}));
    // Stacks and floating windows are offered; the document view and mixer never.
    ui::Layout mixed;
    mixed.root = Node::split(ui::SplitAxis::Horizontal, ui::SplitSize::ratio(0.5f),
                             Node::tabs({Panel::canvas, Panel::mixer}),
                             Node::stack({{Panel::memory, true, {}}, {Panel::clips, false, {}}}));
    mixed.floating.push_back({{Panel::video, Panel::levels}, 0, {10, 10, 300, 200}});
    EXPECT_EQ(dock_move_targets(mixed, Panel::memory), (std::vector<Panel>{Panel::clips, Panel::video, Panel::levels}));
    EXPECT_EQ(dock_move_targets(mixed, Panel::levels), (std::vector<Panel>{Panel::memory, Panel::clips, Panel::video}));
    const ui::Workspace def = ui::default_layout();
    const std::vector<Panel> targets = dock_move_targets(def.layout, Panel::levels);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), Panel::canvas), 0);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), Panel::levels), 0);
    EXPECT_FALSE(targets.empty());
}

TEST(DockArea, EscapeCancelsADragAndIsConsumed) {
    DockRig rig;
    rig.drag(520, 13, 10, 300, false);
    ASSERT_TRUE(toolkit_record(rig.gui.context(), rig.dock, "drag"));
    rig.gui.press(static_cast<ImGuiKey>(ImGuiKey_Escape));
    bool seen_after = true;
    rig.gui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 600));
        ImGui::Begin("dock", nullptr, ImGuiWindowFlags_NoDecoration);
        auto ops = draw_dock_area(rig.dock, rig.ws, rig.style, "t", rig.viewer);
        rig.ops.insert(rig.ops.end(), ops.begin(), ops.end());
        seen_after = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
        ImGui::End();
    });
    rig.gui.release_keys();
    EXPECT_FALSE(seen_after);
    EXPECT_FALSE(toolkit_record(rig.gui.context(), rig.dock, "drag"));
    rig.gui.mouse_down(false);
    rig.frame();
    EXPECT_TRUE(rig.ops.empty());
}

TEST(DockArea, SeparatorAndStackControls) {
    DockRig rig;
    rig.drag(500, 300, 550, 300, false);
    // The press frame, the threshold move and the last move each move the split.
    ASSERT_FALSE(rig.ops.empty());
    const auto* resize = std::get_if<DockOp::ResizeSplit>(&rig.ops.back().op);
    ASSERT_NE(resize, nullptr);
    EXPECT_TRUE(resize->path.empty());
    EXPECT_EQ(resize->size.kind, ui::SplitSize::Kind::Ratio);
    EXPECT_NEAR(resize->size.value, (498.0 + 40.0) / 996.0, 1e-4) << resize->size.value;
    const auto& access = dock_access_nodes();
    const auto splitter = std::find_if(access.begin(), access.end(), [](const DockAccessNode& n) { return n.splitter; });
    ASSERT_NE(splitter, access.end());
    EXPECT_EQ(splitter->name, "Resize panels");
    EXPECT_EQ(splitter->step, 8.0f);

    // A stack: the collapse button toggles, the separator keeps the pair's sum.
    DockRig stack;
    stack.ws.layout.root = Node::split(
        ui::SplitAxis::Horizontal, ui::SplitSize::ratio(0.5f), Node::tabs({Panel::canvas}),
        Node::stack({{Panel::history, true, {}}, {Panel::video, true, {}}, {Panel::levels, false, {}}}));
    stack.frame();
    ASSERT_EQ(last_dock_regions().size(), 4u);
    const DockRect video = last_dock_regions()[2].rect;
    stack.gui.mouse_down(false);
    stack.at(995, 13);
    stack.gui.mouse_down(true);
    stack.frame();
    stack.gui.mouse_down(false);
    stack.frame();
    ASSERT_FALSE(stack.ops.empty());
    EXPECT_EQ(stack.ops.back(), DockOp(DockOp::SetStackOpen{Panel::history, false}));
    stack.ops.clear();
    stack.drag(700, video.y0, 700, video.y0 + 40, false);
    ASSERT_GE(stack.ops.size(), 2u);
    const auto& a = std::get<DockOp::ResizeStack>(stack.ops[stack.ops.size() - 2].op);
    const auto& b = std::get<DockOp::ResizeStack>(stack.ops.back().op);
    EXPECT_EQ(a.panel, Panel::history);
    EXPECT_EQ(b.panel, Panel::video);
    EXPECT_FLOAT_EQ(*a.height + *b.height, 2 * stack.style.min_body);
}

TEST(DockArea, FloatingWindowDrawsOnTopAndTakesDrops) {
    DockRig rig;
    rig.ws.layout.root = Node::tabs({Panel::canvas});
    rig.ws.layout.floating.push_back({{Panel::history}, 0, {100, 100, 300, 200}});
    rig.frame();
    rig.frame();
    ASSERT_EQ(last_dock_regions().size(), 2u);
    EXPECT_FALSE(last_dock_regions()[1].zones);
    EXPECT_EQ(last_dock_regions()[1].rect, (DockRect{100, 100, 400, 300}));
    // Resizing by the grip: limits hold it at least 160 × 106.
    rig.drag(395, 295, 100, 100, false);
    ASSERT_FALSE(rig.ops.empty());
    const auto& moved = std::get<DockOp::MoveFloating>(rig.ops.back().op);
    EXPECT_GE(moved.rect[2], 160.0f);
    EXPECT_GE(moved.rect[3], 106.0f);
}

// Twelve tabs in a 300-point group beside the canvas: most go to the overflow list.
Node crowded_group() {
    return Node::split(
        ui::SplitAxis::Horizontal, ui::SplitSize::fixed_first(300.0f),
        Node::tabs({Panel::tracks, Panel::clips, Panel::midi, Panel::memory, Panel::history, Panel::favorites,
                    Panel::media_browser, Panel::effects_rack, Panel::video, Panel::essential_sound, Panel::levels,
                    Panel::selection_view}),
        Node::tabs({Panel::canvas}));
}

TEST(DockArea, OverflowListActivatesAHiddenTab) {
    DockRig rig;
    rig.ws.layout.root = crowded_group();
    rig.frame();
    const DropRegion group = last_dock_regions()[0];
    ASSERT_EQ(group.tabs.size(), 12u);
    const auto hidden = std::count_if(group.tabs.begin(), group.tabs.end(), [](const auto& t) { return !usable(t.second); });
    EXPECT_GT(hidden, 0);
    float end = 0.0f;
    for (const auto& t : group.tabs)
        if (usable(t.second)) end = std::max(end, t.second.x1);
    // The button after the last visible tab, then the popup's first row.
    rig.at(end + 5, 13);
    rig.gui.mouse_down(true);
    rig.frame();
    rig.gui.mouse_down(false);
    rig.frame();
    rig.frame();
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_FALSE(g.OpenPopupStack.empty());
    const ImGuiWindow* list = g.OpenPopupStack.back().Window;
    ASSERT_NE(list, nullptr);
    // Its rows sit in a scroll area between 64 and 360 points high.
    const ImGuiWindow* rows = list->DC.ChildWindows.empty() ? nullptr : list->DC.ChildWindows[0];
    ASSERT_NE(rows, nullptr);
    EXPECT_GE(rows->Size.x, 64.0f);
    EXPECT_GE(rows->Size.y, 64.0f);
    EXPECT_LE(rows->Size.y, 360.0f);
    rig.ops.clear();
    const ImVec2 row(list->InnerRect.Min.x + 10, list->InnerRect.Min.y + 8);
    rig.at(row.x, row.y);
    rig.gui.mouse_down(true);
    rig.frame();
    rig.gui.mouse_down(false);
    rig.frame();
    ASSERT_EQ(rig.ops.size(), 1u);
    const auto* activate = std::get_if<DockOp::Activate>(&rig.ops[0].op);
    ASSERT_NE(activate, nullptr);
    const auto first_hidden = std::find_if(group.tabs.begin(), group.tabs.end(), [](const auto& t) { return !usable(t.second); });
    EXPECT_EQ(activate->panel, first_hidden->first);
    EXPECT_EQ(dock_last_activated(rig.gui.context(), rig.dock), first_hidden->first);
}

TEST(DockArea, EscapeWhileMovingAWindowPutsItBack) {
    DockRig rig;
    rig.ws.layout.root = Node::tabs({Panel::canvas});
    rig.ws.layout.floating.push_back({{Panel::history}, 0, {100, 100, 300, 200}});
    rig.frame();
    rig.drag(105, 110, 200, 200, false);
    ASSERT_FALSE(rig.ops.empty());
    EXPECT_TRUE(std::holds_alternative<DockOp::MoveFloating>(rig.ops.back().op));
    rig.ops.clear();
    rig.gui.press(static_cast<ImGuiKey>(ImGuiKey_Escape));
    rig.frame();
    rig.gui.release_keys();
    ASSERT_FALSE(rig.ops.empty());
    EXPECT_EQ(rig.ops.back(), DockOp(DockOp::MoveFloating{Panel::history, {100, 100, 300, 200}}));
    EXPECT_FALSE(toolkit_record(rig.gui.context(), rig.dock, "group-drag"));
}

// Escape and a lost window focus end a tab drag or a window move alike, and
// for good: the button still held afterwards starts nothing new.
TEST(DockArea, EscapeOrFocusLossEndsADragForGood) {
    struct Case {
        const char* name;
        bool window_move;
        bool escape;
    };
    for (const Case c : {Case{"tab, Escape", false, true}, Case{"tab, focus", false, false},
                         Case{"window, Escape", true, true}, Case{"window, focus", true, false}}) {
        SCOPED_TRACE(c.name);
        DockRig rig;
        if (c.window_move) {
            rig.ws.layout.root = Node::tabs({Panel::canvas});
            rig.ws.layout.floating.push_back({{Panel::history}, 0, {100, 100, 300, 200}});
            rig.frame();
            rig.drag(105, 110, 200, 200, false);
            ASSERT_TRUE(toolkit_record(rig.gui.context(), rig.dock, "group-drag"));
        } else {
            rig.drag(520, 13, 10, 300, false);
            ASSERT_TRUE(toolkit_record(rig.gui.context(), rig.dock, "drag"));
        }
        rig.ops.clear();
        if (c.escape) rig.gui.press(static_cast<ImGuiKey>(ImGuiKey_Escape));
        else set_window_focus_lost(rig.gui.context(), true);
        rig.frame();
        rig.gui.release_keys();
        set_window_focus_lost(rig.gui.context(), false);
        EXPECT_FALSE(has_dock_drag_state(rig.gui.context(), rig.dock) &&
                     (toolkit_record(rig.gui.context(), rig.dock, "drag") ||
                      toolkit_record(rig.gui.context(), rig.dock, "group-drag")));
        if (c.window_move) {
            // The window goes back where the move began.
            ASSERT_EQ(rig.ops.size(), 1u);
            EXPECT_EQ(rig.ops[0], DockOp(DockOp::MoveFloating{Panel::history, {100, 100, 300, 200}}));
        } else {
            EXPECT_TRUE(rig.ops.empty());
        }
        rig.ops.clear();
        rig.at(30, 320);
        rig.at(40, 330);
        rig.gui.mouse_down(false);
        rig.frame();
        EXPECT_TRUE(rig.ops.empty()) << rig.ops.size();
    }
}

// Escape during a drag belongs to the drag: the shortcut keys never see it.
TEST(DockArea, EscapeDuringADragIsNoShortcut) {
    DockRig rig;
    rig.frame();
    std::vector<RawEvent> events(2);
    events[0].kind = events[1].kind = RawEvent::Kind::Key;
    events[0].key = *key_from_name("Escape");
    events[1].key = *key_from_name("KeyA");
    events[0].pressed = events[1].pressed = true;
    std::vector<RawEvent> kept;
    EXPECT_EQ(dock_shortcut_events(rig.gui.context(), events, kept).size(), 2u);
    rig.drag(520, 13, 10, 300, false);
    ASSERT_TRUE(toolkit_record(rig.gui.context(), rig.dock, "drag"));
    // The rig's dock is not the main window's: only those two count.
    EXPECT_EQ(dock_shortcut_events(rig.gui.context(), events, kept).size(), 2u);
    set_toolkit_record(rig.gui.context(), dock_area_id(true), "drag", 0);
    const auto shortcuts = dock_shortcut_events(rig.gui.context(), events, kept);
    ASSERT_EQ(shortcuts.size(), 1u);
    EXPECT_EQ(shortcuts[0].key, *key_from_name("KeyA"));
    remove_toolkit_record(rig.gui.context(), dock_area_id(true), "drag");
    set_toolkit_record(rig.gui.context(), dock_area_id(true), "group-drag", 0);
    EXPECT_EQ(dock_shortcut_events(rig.gui.context(), events, kept).size(), 1u);
}

// A held pointer goes on being reported past the window's edges; a release
// there is outside the window and cancels, a release back inside still drops.
TEST(DockArea, AReleaseOutsideTheWindowCancelsTheDrag) {
    DockRig rig;
    for (const ImVec2 outside : {ImVec2(-40, 300), ImVec2(700, -30), ImVec2(1700, 300), ImVec2(700, 1100)}) {
        rig.ops.clear();
        rig.drag(520, 13, outside.x, outside.y);
        EXPECT_TRUE(rig.ops.empty()) << outside.x << ", " << outside.y;
        EXPECT_FALSE(toolkit_record(rig.gui.context(), rig.dock, "drag"));
    }
    rig.ops.clear();
    rig.drag(520, 13, 700, -30, false);
    rig.at(10, 300);
    rig.gui.mouse_down(false);
    rig.frame();
    ASSERT_EQ(rig.ops.size(), 1u);
    EXPECT_EQ(rig.ops[0], DockOp(DockOp::Move{Panel::favorites, Panel::history, ui::Placement::split(ui::Zone::Left)}));
}

// The floating window the toolkit shows on top is drawn last and so decides a drop.
TEST(DockArea, TheWindowBroughtToTheFrontTakesTheDrop) {
    DockRig rig;
    rig.ws.layout.floating.push_back({{Panel::memory}, 0, {100, 100, 300, 200}});
    rig.ws.layout.floating.push_back({{Panel::clips}, 0, {250, 150, 300, 200}});
    rig.frame();
    rig.frame();
    ASSERT_EQ(last_dock_regions().size(), 4u);
    EXPECT_EQ(last_dock_regions().back().panel, Panel::clips);
    // A click on the part of the first window the second does not cover raises it.
    rig.at(150, 250);
    rig.gui.mouse_down(true);
    rig.frame();
    rig.gui.mouse_down(false);
    rig.frame();
    rig.frame();
    ASSERT_EQ(last_dock_regions().size(), 4u);
    EXPECT_EQ(last_dock_regions().back().panel, Panel::memory);
    rig.ops.clear();
    rig.drag(20, 13, 300, 250);
    ASSERT_EQ(rig.ops.size(), 1u);
    EXPECT_EQ(rig.ops[0], DockOp(DockOp::Move{Panel::history, Panel::memory, ui::Placement::split(ui::Zone::Center)}));
}

// The open popup's row `index` (menu items of the default font, one per line).
ImVec2 popup_row(std::size_t index) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiWindow* w = g.OpenPopupStack.back().Window;
    const float line = ImGui::GetTextLineHeight() + g.Style.ItemSpacing.y;
    return {w->InnerRect.Min.x + 20, w->InnerRect.Min.y + w->WindowPadding.y + line * index + line / 2 - 2};
}

void right_click(DockRig& rig, float x, float y) {
    rig.at(x, y);
    rig.gui.mouse_down(true, 1);
    rig.frame();
    rig.gui.mouse_down(false, 1);
    rig.frame();
    rig.frame();
}

void left_click(DockRig& rig, ImVec2 at) {
    rig.at(at.x, at.y);
    rig.gui.mouse_down(true);
    rig.frame();
    rig.gui.mouse_down(false);
    rig.frame();
}

// Float, Move to group, Close in that order; Float's window is moved by
// (24, 24) and kept inside the window; the targets sit in a scroll area.
TEST(DockArea, TabMenuFloatsMovesAndCloses) {
    {
        DockRig rig;
        rig.frame();
        right_click(rig, 520, 13);
        ASSERT_FALSE(ImGui::GetCurrentContext()->OpenPopupStack.empty());
        left_click(rig, popup_row(0));
        // The right group (502, 0)–(1000, 600) moved by 24 would leave the window.
        ASSERT_EQ(rig.ops.size(), 1u);
        EXPECT_EQ(rig.ops[0], DockOp(DockOp::Float{Panel::favorites, {502, 0, 498, 600}}));
        EXPECT_TRUE(ImGui::GetCurrentContext()->OpenPopupStack.empty());
    }
    {
        DockRig rig;
        rig.frame();
        right_click(rig, 520, 13);
        left_click(rig, popup_row(2));
        ASSERT_EQ(rig.ops.size(), 1u);
        EXPECT_EQ(rig.ops[0], DockOp(DockOp::Close{Panel::favorites}));
    }
    {
        DockRig rig;
        rig.frame();
        right_click(rig, 520, 13);
        // Hovering the middle row opens the targets.
        rig.at(popup_row(1).x, popup_row(1).y);
        rig.frame();
        rig.frame();
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        const ImGuiWindow* rows = nullptr;
        for (const ImGuiWindow* w : g.Windows)
            if (w->Active && std::string_view(w->Name).find("targets") != std::string_view::npos) rows = w;
        ASSERT_NE(rows, nullptr);
        EXPECT_GE(rows->Size.x, 64.0f);
        EXPECT_GE(rows->Size.y, 64.0f);
        EXPECT_LE(rows->Size.y, 360.0f);
        // The first target is the other group's first tab: history, then video.
        left_click(rig, ImVec2(rows->InnerRect.Min.x + 10, rows->InnerRect.Min.y + 6));
        ASSERT_EQ(rig.ops.size(), 1u);
        EXPECT_EQ(rig.ops[0], DockOp(DockOp::Move{Panel::favorites, Panel::history, ui::Placement::tab()}));
        EXPECT_TRUE(ImGui::GetCurrentContext()->OpenPopupStack.empty());
    }
    {
        // The document view's menu holds nothing.
        DockRig rig;
        rig.ws.layout.root = Node::tabs({Panel::canvas, Panel::mixer});
        rig.frame();
        right_click(rig, 20, 13);
        ASSERT_FALSE(ImGui::GetCurrentContext()->OpenPopupStack.empty());
        rig.frame();
        EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.back().Window->ContentSize.y, 0.0f);
        left_click(rig, popup_row(0));
        EXPECT_TRUE(rig.ops.empty());
    }
}

// A drag takes the frame's Escape before the panel bodies draw.
TEST(DockArea, EscapeDuringADragNeverReachesTheBodies) {
    for (const bool window_move : {false, true}) {
        SCOPED_TRACE(window_move ? "window move" : "tab drag");
        DockRig rig;
        if (window_move) {
            rig.ws.layout.root = Node::tabs({Panel::history});
            rig.ws.layout.floating.push_back({{Panel::levels}, 0, {100, 100, 300, 200}});
            rig.frame();
            rig.drag(105, 110, 200, 200, false);
        } else {
            rig.drag(520, 13, 10, 300, false);
        }
        ASSERT_TRUE(has_dock_drag_state(rig.gui.context(), rig.dock));
        rig.viewer.saw_escape = false;
        rig.gui.press(static_cast<ImGuiKey>(ImGuiKey_Escape));
        rig.frame();
        rig.gui.release_keys();
        EXPECT_FALSE(rig.viewer.saw_escape);
        EXPECT_FALSE(toolkit_record(rig.gui.context(), rig.dock, "drag") ||
                     toolkit_record(rig.gui.context(), rig.dock, "group-drag"));
    }
    // Without a drag the bodies get their Escape.
    DockRig rig;
    rig.frame();
    rig.gui.press(static_cast<ImGuiKey>(ImGuiKey_Escape));
    rig.frame();
    rig.gui.release_keys();
    EXPECT_TRUE(rig.viewer.saw_escape);
}

TEST(DockArea, AccessibilityNamesEveryControl) {
    auto names = [] {
        std::vector<std::string> out;
        for (const DockAccessNode& n : dock_access_nodes()) out.push_back(n.name);
        return out;
    };
    auto has = [](const std::vector<std::string>& all, std::string_view name) {
        return std::find(all.begin(), all.end(), name) != all.end();
    };
    DockRig rig;
    rig.ws.layout.root = Node::split(ui::SplitAxis::Horizontal, ui::SplitSize::ratio(0.5f),
                                     Node::tabs({Panel::history, Panel::video}),
                                     Node::stack({{Panel::memory, true, {}}, {Panel::clips, true, {}}}));
    rig.ws.layout.floating.push_back({{Panel::levels}, 0, {100, 100, 300, 200}});
    rig.frame();
    rig.frame();
    const std::vector<std::string> all = names();
    // Tabs and stack headers by title, collapse buttons by title too.
    for (std::string_view title : {"History", "Video", "Markers", "Files", "Levels"}) EXPECT_TRUE(has(all, title)) << title;
    EXPECT_EQ(std::count(all.begin(), all.end(), "Markers"), 2);
    EXPECT_TRUE(has(all, "Move to group"));
    EXPECT_TRUE(has(all, "Resize panel window"));
    EXPECT_EQ(std::count(all.begin(), all.end(), "Resize panels"), 2);  // the split's and the stack's
    for (const DockAccessNode& n : dock_access_nodes()) {
        if (n.splitter) {
            EXPECT_EQ(n.step, 8.0f) << n.name;
        }
    }

    // The overflow button.
    DockRig crowded;
    crowded.ws.layout.root = crowded_group();
    crowded.frame();
    EXPECT_TRUE(has(names(), "Panels"));
}

// The stored owned ids hold each id once while the frame draws, and the
// frame's own afterwards; a reset from a body still finds a tab drawn later.
TEST(DockArea, OwnedIdsAreStoredOnceEach) {
    DockRig rig;
    rig.frame();
    const std::vector<ImGuiID> first = owned_interactions(rig.gui.context(), rig.dock);
    ASSERT_FALSE(first.empty());
    rig.viewer.owned_seen.clear();
    rig.frame();
    EXPECT_EQ(owned_interactions(rig.gui.context(), rig.dock), first);
    ASSERT_EQ(rig.viewer.owned_seen.size(), 2u);
    for (std::vector<ImGuiID> seen : rig.viewer.owned_seen) {
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
        EXPECT_LE(seen.size(), first.size());
    }

    // The right group's tab is dragged; the left group's body resets the drag.
    rig.drag(520, 13, 10, 300, false);
    std::optional<bool> stopped;
    rig.viewer.on_body = [&](Panel p) {
        if (p == Panel::history && !stopped)
            stopped = clear_drag_state(ImGui::GetCurrentContext(), rig.dock, ImGui::GetActiveID());
    };
    rig.at(20, 300);
    rig.viewer.on_body = {};
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(*stopped);
}

// What the dock keeps of a drag is what the shared readers see.
TEST(DockArea, DragRecordsReachTheSharedReaders) {
    DockRig rig;
    rig.drag(520, 13, 10, 300, false);
    const std::optional<Json> drag = drag_state(rig.gui.context(), rig.dock);
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->at("panel"), "favorites");
    EXPECT_EQ(drag->at("source"), (Json{502, 0, 1000, 600}));
    EXPECT_EQ(drag->at("start"), (Json{520, 13}));
    EXPECT_EQ(drag->at("grab"), (Json{18, 13}));
    rig.gui.mouse_down(false);
    rig.frame();

    // A window partly outside the dock moves from where it is drawn, from the
    // frame its drag starts, and Escape puts it back there.
    DockRig win;
    win.ws.layout.root = Node::tabs({Panel::canvas});
    win.ws.layout.floating.push_back({{Panel::history}, 0, {900, 100, 300, 200}});
    win.frame();
    win.frame();
    win.at(705, 110);
    win.gui.mouse_down(true);
    win.frame();
    EXPECT_FALSE(group_drag_state(win.gui.context(), win.dock));  // a press is no drag yet
    win.at(665, 150);
    const std::optional<GroupDrag> moving = group_drag_state(win.gui.context(), win.dock);
    ASSERT_TRUE(moving);
    EXPECT_EQ(*moving, (GroupDrag{{700, 100, 300, 200}, static_cast<std::uint8_t>(Panel::history)}));
    ASSERT_EQ(win.ops.size(), 1u);
    EXPECT_EQ(win.ops[0], DockOp(DockOp::MoveFloating{Panel::history, {660, 140, 300, 200}}));
    win.ops.clear();
    win.gui.press(static_cast<ImGuiKey>(ImGuiKey_Escape));
    win.frame();
    win.gui.release_keys();
    ASSERT_EQ(win.ops.size(), 1u);
    EXPECT_EQ(win.ops[0], DockOp(DockOp::MoveFloating{Panel::history, {700, 100, 300, 200}}));
}

// ---- the main window's dock area ---------------------------------------------------------

const Node::Tabs* document_group(const Node& n) {
    if (const auto* s = std::get_if<Node::Split>(&n.kind)) {
        if (const auto* t = document_group(*s->first)) return t;
        return document_group(*s->second);
    }
    const auto* t = std::get_if<Node::Tabs>(&n.kind);
    if (t && std::find(t->panels.begin(), t->panels.end(), Panel::canvas) != t->panels.end()) return t;
    return nullptr;
}

struct AreaRig {
    ImGuiHeadless gui;
    std::unique_ptr<UiApp> app = test::make_app();
    void frame(UiArea area = {0, 0, 1400, 900}, const DockBodyHook& hook = {}) {
        gui.frame([&] { dock_area_frame(*app, area, hook); });
    }
};

TEST(DockAreaUi, UpgradesRestoresAndTurnsThePage) {
    AreaRig rig;
    rig.app->ui_state.layout_version = 1;
    rig.app->ui_state.show_tracks_list = true;
    rig.app->ui_state.docking.layout.floating.push_back({{Panel::tracks}, 0, {10, 10, 300, 300}});
    rig.frame();
    const UiState& s = rig.app->ui_state;
    EXPECT_EQ(s.layout_version, 2u);
    EXPECT_FALSE(s.show_tracks_list);
    EXPECT_TRUE(s.show_clip_list && s.show_memory_locations && s.show_undo_history);
    EXPECT_TRUE(s.status.empty());
    EXPECT_FALSE(s.docking.layout.contains(Panel::tracks));
    EXPECT_EQ(rig.app->frame.toolkit, rig.gui.context());

    // A layout without the mixer resets both workspaces without a message.
    rig.app->ui_state.docking.layout.root = Node::tabs({Panel::canvas});
    rig.frame();
    EXPECT_TRUE(s.docking.layout.contains(Panel::mixer));
    EXPECT_TRUE(s.status.empty());

    // The Mix page shows the mixer tab; activating canvas turns back.
    rig.app->ui_state.window = MainWindow::Mix;
    rig.frame();
    const Node::Tabs* doc = document_group(*s.docking.layout.root);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->panels[doc->active], Panel::mixer);
    const std::vector<DockOp> canvas{DockOp::Activate{Panel::canvas}};
    apply_dock_area_ops(rig.app->ui_state, canvas);
    EXPECT_EQ(s.window, MainWindow::Edit);

    // A refused gesture says so; the next one still runs.
    const std::vector<DockOp> ops{DockOp::Close{Panel::canvas}, DockOp::Close{Panel::history}};
    apply_dock_area_ops(rig.app->ui_state, ops);
    EXPECT_TRUE(s.status.starts_with("Panel move was not applied: ")) << s.status;
    EXPECT_FALSE(s.docking.layout.contains(Panel::history));
    EXPECT_FALSE(s.show_undo_history);
}

// The document group's title names the session, or the waveform editor while it is shown.
TEST(DockAreaUi, DocumentTitleOfTheFrame) {
    test::EngineSink sink;
    UiState ui;
    FrameInput input;
    EXPECT_EQ(dock_document_title(test::engine_frame(sink, ui, input)), "Editor: Untitled");
    sink.engine.set_waveform_visible(true);
    EXPECT_EQ(dock_document_title(test::engine_frame(sink, ui, input)), "Editor: Waveform");
}

bool window_drawn_named(std::string_view part) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (const ImGuiWindow* w : g.Windows)
        if (w->Active && std::string_view(w->Name).find(part) != std::string_view::npos) return true;
    return false;
}

TEST(DockAreaUi, MidiBodyBelowItsMinimumScrolls) {
    for (const auto& [width, second, scrolls] :
         std::vector<std::tuple<float, float, bool>>{
             {400, 326, true}, {600, 286, false}, {420, 286, false}, {419, 286, true}}) {
        AreaRig rig;
        UiState& s = rig.app->ui_state;
        s.show_clip_list = s.show_memory_locations = s.show_undo_history = false;
        s.show_midi_editor = true;
        s.docking = {};
        s.docking.layout.root = Node::split(ui::SplitAxis::Vertical, ui::SplitSize::fixed_second(second),
                                            Node::tabs({Panel::canvas, Panel::mixer}), Node::tabs({Panel::midi}));
        rig.frame({0, 0, width, 800});
        const auto region = midi_body_region(rig.gui.context());
        ASSERT_TRUE(region) << width;
        EXPECT_FLOAT_EQ(region->width(), width);
        EXPECT_FLOAT_EQ(region->height(), second - 26);
        EXPECT_EQ(window_drawn_named("minimum-body"), scrolls) << width;
        // Kept under the id "wavelark-midi-body" itself.
        const DockWidgetId key = ImHashStr("wavelark-midi-body");
        EXPECT_EQ(memory_key(key, ""), key);
        const std::any* stored = toolkit_record(rig.gui.context(), key, "");
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(std::any_cast<DockRect>(*stored), *region);
    }
}

// The bodies of Multitrack-only panels say so in Waveform mode.
TEST(DockAreaUi, WaveformModeShowsThePlaceholder) {
    for (const bool waveform : {false, true}) {
        AreaRig rig;
        UiState& s = rig.app->ui_state;
        s.show_clip_list = s.show_memory_locations = s.show_undo_history = false;
        s.show_tracks_list = true;
        s.docking = {};
        s.docking.layout.root = Node::split(ui::SplitAxis::Horizontal, ui::SplitSize::ratio(0.5f),
                                            Node::tabs({Panel::canvas, Panel::mixer}), Node::tabs({Panel::tracks}));
        rig.app->engine.set_waveform_visible(waveform);
        rig.frame();
        rig.frame();
        // The editor panel always draws its body, the tracks panel its lists or, in
        // Waveform mode, the placeholder in their place.
        std::size_t with_content = 0;
        bool lists = false;
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if (!w->Active) continue;
            const std::string_view name(w->Name);
            const std::size_t body = name.find("/body_");
            if (body == std::string_view::npos) continue;
            if (name.find("/tracks_scroll") != std::string_view::npos) lists = true;
            if (name.find('/', body + 1) == std::string_view::npos && w->ContentSize.y > 0.0f) ++with_content;
        }
        EXPECT_EQ(with_content, 2u) << waveform;
        EXPECT_EQ(lists, !waveform) << waveform;
    }
}

// A tree of `leaves` leaves, the first the document group, the rest empty.
Node full_tree(std::size_t leaves, bool& first) {
    if (leaves == 1) {
        const bool doc = std::exchange(first, false);
        return doc ? Node::tabs({Panel::canvas, Panel::mixer}) : Node::tabs({});
    }
    Node a = full_tree(leaves / 2, first);
    Node b = full_tree(leaves - leaves / 2, first);
    return Node::split(ui::SplitAxis::Horizontal, ui::SplitSize::ratio(0.5f), std::move(a), std::move(b));
}

// A flag the stored layout cannot take (no room for one more node): the
// message, and the default layout with the panel.
TEST(DockAreaUi, ALayoutThatCannotBeRestoredIsReplaced) {
    AreaRig rig;
    rig.frame();
    UiState& s = rig.app->ui_state;
    s.show_clip_list = s.show_memory_locations = s.show_undo_history = s.show_midi_editor = false;
    s.docking = {};
    bool first = true;
    s.docking.layout.root = full_tree(4096, first);  // 8,191 nodes
    ASSERT_TRUE(ui::validate_workspace(s.docking));
    s.show_tracks_list = true;
    rig.frame();
    EXPECT_TRUE(s.status.starts_with("Panel layout could not be restored: ")) << s.status;
    EXPECT_TRUE(s.docking.layout.contains(Panel::canvas));
    EXPECT_TRUE(s.docking.layout.contains(Panel::tracks));
}

TEST(DockAreaUi, CommandsRunByBodiesMidFrameAreKept) {
    AreaRig rig;
    rig.frame();
    ASSERT_TRUE(rig.app->ui_state.docking.layout.contains(Panel::history));
    bool ran = false;
    rig.frame({0, 0, 1400, 900}, [&](Panel p, DockRect) {
        if (p != Panel::canvas || ran) return;
        ran = true;
        ASSERT_TRUE(rig.app->ui_state.docking.layout.contains(Panel::history));
        ASSERT_TRUE(run_dock_command(DockParts{rig.app->ui_state, rig.app->frame.toolkit}, false,
                                     Json{{"operation", "close"}, {"panel", "history"}}));
    });
    ASSERT_TRUE(ran);
    EXPECT_FALSE(rig.app->ui_state.docking.layout.contains(Panel::history));
    EXPECT_FALSE(rig.app->ui_state.show_undo_history);
    rig.frame();
    EXPECT_FALSE(rig.app->ui_state.docking.layout.contains(Panel::history));
}

TEST(DockAreaUi, AFlagThatCannotReachTheLayoutIsReported) {
    AreaRig rig;
    rig.frame();
    rig.frame({0, 0, 1400, 900}, [&](Panel p, DockRect) {
        if (p != Panel::canvas) return;
        // A body breaks the layout's rules and asks for a panel at once.
        rig.app->ui_state.docking.layout.root = Node::tabs({Panel::history});
        rig.app->ui_state.show_tracks_list = true;
    });
    EXPECT_TRUE(rig.app->ui_state.status.starts_with("Panel move was not applied: ")) << rig.app->ui_state.status;
    rig.frame();
    EXPECT_TRUE(rig.app->ui_state.docking.layout.contains(Panel::mixer));
}

// A panel flag's plain invoke acts as the panel's tab: a panel behind another
// tab comes to the front, a shown one hides; in a side collapsed to its
// column the panel shows over the document view and a second invoke puts it
// away, the panel kept; a boolean "value" sets the flag as it says.
TEST(DockAreaUi, PanelCommandsShowWhatTheDockHides) {
    AreaRig rig;
    UiApp& app = *rig.app;
    const DockWidgetId dock = dock_area_id(true);
    const auto sight = [&] { return dock_sight(app.frame.toolkit, dock).value_or(DockSight{}); };
    const auto invoke = [&](const char* name, Json args, UiArea area) {
        ASSERT_TRUE(app.run_command(name, std::move(args))) << name;
        rig.frame(area);
    };
    const UiArea wide{0, 0, 1400, 900}, narrow{0, 0, 1024, 524};
    rig.frame(wide);
    ASSERT_FALSE(sight().shows(Panel::memory));  // behind the Media Browser
    invoke("window.memory_locations", Json::object(), wide);
    EXPECT_TRUE(sight().shows(Panel::memory));
    EXPECT_FALSE(sight().shows(Panel::media_browser));
    EXPECT_TRUE(app.ui_state.show_memory_locations);
    invoke("window.memory_locations", Json::object(), wide);
    EXPECT_FALSE(app.ui_state.show_memory_locations);
    EXPECT_FALSE(app.ui_state.docking.layout.contains(Panel::memory));
    invoke("window.memory_locations", Json::object(), wide);
    EXPECT_TRUE(app.ui_state.show_memory_locations);
    EXPECT_TRUE(sight().shows(Panel::memory));

    rig.frame(narrow);
    ASSERT_FALSE(sight().shows(Panel::clips));  // in the left column of tabs
    invoke("window.clip_list", Json::object(), narrow);
    EXPECT_EQ(sight().flyout, Panel::clips);
    invoke("window.clip_list", Json::object(), narrow);
    EXPECT_EQ(sight().flyout, std::nullopt);
    EXPECT_FALSE(sight().shows(Panel::clips));
    EXPECT_TRUE(app.ui_state.show_clip_list);
    EXPECT_TRUE(app.ui_state.docking.layout.contains(Panel::clips));
    invoke("window.undo_history", Json::object(), narrow);
    EXPECT_EQ(sight().flyout, Panel::history);
    invoke("window.clip_list_view", Json::object(), narrow);
    EXPECT_EQ(sight().flyout, Panel::clips);
    invoke("window.clip_list", Json{{"value", false}}, narrow);
    EXPECT_FALSE(app.ui_state.show_clip_list);
    EXPECT_FALSE(app.ui_state.docking.layout.contains(Panel::clips));
}


// ---- the tab menus ----------------------------------------------------------------------

// "Float panel"'s rectangle: the group moved by (24, 24), fitted into a usable
// content rectangle (size kept when it fits), unchanged against an unusable one.
TEST(DockTabMenus, FloatFit) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const DockRect window{0, 0, 1000, 600};
    struct Case {
        DockRect moved, bounds, expected;
    };
    for (const Case& c : {
             // Bottom-right: pushed back inside, size unchanged.
             Case{{824, 474, 1024, 624}, window, {800, 450, 1000, 600}},
             Case{{24, 24, 224, 124}, window, {24, 24, 224, 124}},
             // Wider and taller than the window: the window's size at its corner.
             Case{{24, 24, 1224, 724}, window, {0, 0, 1000, 600}},
             // Narrower than a point: one point.
             Case{{100, 100, 100.5f, 100}, window, {100, 100, 101, 101}},
             // Not usable: the moved rectangle as it is.
             Case{{824, 474, 1024, 624}, {0, 0, 0, 600}, {824, 474, 1024, 624}},
             Case{{824, 474, 1024, 624}, {0, 0, inf, 600}, {824, 474, 1024, 624}},
             Case{{824, 474, 1024, 624}, {nan, 0, 1000, 600}, {824, 474, 1024, 624}},
             Case{{824, 474, 1024, 624}, {0, 0, 1'000'001, 600}, {824, 474, 1024, 624}},
             Case{{824, 474, 1024, 624}, empty_dock_rect(), {824, 474, 1024, 624}},
         }) {
        SCOPED_TRACE(testing::Message() << c.moved.x0 << "," << c.moved.y0 << " in " << c.bounds.x1);
        const DockRect got = fit_rect_into(c.moved, c.bounds);
        EXPECT_EQ(got.x0, c.expected.x0);
        EXPECT_EQ(got.y0, c.expected.y0);
        EXPECT_EQ(got.x1, c.expected.x1);
        EXPECT_EQ(got.y1, c.expected.y1);
    }
}

// A stale index is skipped; the rest keep their order.
TEST(DockTabMenus, StaleOverflowIndex) {
    const std::vector<Panel> panels{Panel::history, Panel::video, Panel::levels};
    struct Case {
        std::vector<std::size_t> hidden;
        std::vector<Panel> rows;
    };
    for (const Case& c : {Case{{2, 1}, {Panel::levels, Panel::video}}, Case{{3}, {}}, Case{{5, 0, 3}, {Panel::history}},
                          Case{{}, {}}, Case{{static_cast<std::size_t>(-1), 2}, {Panel::levels}}}) {
        EXPECT_EQ(dock_overflow_panels(c.hidden, panels), c.rows);
    }
    EXPECT_TRUE(dock_overflow_panels(std::vector<std::size_t>{0}, std::span<const Panel>{}).empty());
}

// The host's hook comes first; the style's labels are shown as they are,
// in any language (the host translates them when it fills the style).
TEST(DockTabMenus, HostHookFirstAndLabelsAsGiven) {
    struct HookViewer : CountingViewer {
        std::vector<Panel> asked;
        bool chosen = false;
        void panel_context_menu(Panel p) override {
            asked.push_back(p);
            if (ImGui::MenuItem("Host entry")) chosen = true;
        }
    };
    set_thread_language(Language::Thai);
    struct Reset {
        ~Reset() { set_thread_language(std::nullopt); }
    } reset;
    DockRig rig;
    HookViewer viewer;
    viewer.dock = rig.dock;
    rig.style.float_label = "Float it";
    ImDrawData* data = nullptr;
    const auto frame = [&] {
        data = rig.gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1000, 600));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("dock", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
            const auto ops = draw_dock_area(rig.dock, rig.ws, rig.style, "Editor: Untitled", viewer);
            rig.ops.insert(rig.ops.end(), ops.begin(), ops.end());
            ImGui::End();
            ImGui::PopStyleVar();
        });
    };
    const auto at = [&](ImVec2 p, bool down, int button = 0) {
        rig.gui.mouse_at(p.x, p.y);
        rig.gui.mouse_down(down, button);
        frame();
    };
    frame();
    at({520, 13}, false);
    at({520, 13}, true, 1);
    at({520, 13}, false, 1);
    frame();
    ASSERT_FALSE(viewer.asked.empty());
    EXPECT_EQ(viewer.asked.back(), Panel::favorites);
    const std::vector<test::DrawnGlyph> glyphs = test::drawn_glyphs(*data);
    const auto host = test::find_text(glyphs, "Host entry");
    const auto floated = test::find_text(glyphs, "Float it");
    ASSERT_FALSE(host.empty());
    ASSERT_FALSE(floated.empty());
    EXPECT_LT(host.front().y, floated.front().y);
    EXPECT_FALSE(test::find_text(glyphs, "Close panel").empty());
    // The hook's own entry acts for the host and asks nothing of the dock.
    at(popup_row(0), false);
    at(popup_row(0), true);
    at(popup_row(0), false);
    EXPECT_TRUE(viewer.chosen);
    EXPECT_TRUE(rig.ops.empty());
}

}  // namespace
}  // namespace wavelark::desktop_ui
