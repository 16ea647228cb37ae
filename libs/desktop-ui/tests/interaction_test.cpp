/*
 * Exercises the interaction helpers of the desktop UI in two groups. One group keeps state per
 * ImGui context: owned widget ids, drag entries, dialog cancel, access nodes, text cells and menu
 * search texts. Those helpers take a context or use the current one, so the tests switch contexts
 * and must set the right one again afterwards. The other group turns plain values into results,
 * such as arrow keys into offsets, levels into curve points and speakers into panner positions.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "imgui_headless.hpp"
#include "wavelark/desktop_ui/dialog_host.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/interaction.hpp"
#include "wavelark/desktop_ui/text_cells.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"
#include "wavelark/desktop_ui/theme.hpp"

namespace wavelark::desktop_ui::test {

TEST(Interaction, OwnedInteractionsAndDragEntries) {
    ImGuiHeadless gui;
    ImGuiContext* ctx = gui.context();
    const ImGuiID area = 42;
    note_owned_interaction(ctx, area, 7);
    // Noting the same id twice must leave one entry, which the next check proves.
    note_owned_interaction(ctx, area, 7);
    EXPECT_EQ(owned_interactions(ctx, area), (std::vector<ImGuiID>{7}));
    // The ids start at 100 to stay clear of 7, so each pass adds a new entry and the loop reaches
    // the cap.
    for (ImGuiID id = 100; owned_interactions(ctx, area).size() < owned_interactions_cap; ++id)
        note_owned_interaction(ctx, area, id);
    // One id more than the cap must not make the list grow.
    note_owned_interaction(ctx, area, 5);
    EXPECT_EQ(owned_interactions(ctx, area).size(), owned_interactions_cap);

    set_group_drag_state(ctx, area, GroupDrag{{1, 2, 3, 4}, 1});
    set_drag_state(ctx, area, Json{{"panel", "clips"}});
    EXPECT_EQ(group_drag_state(ctx, area), (GroupDrag{{1, 2, 3, 4}, 1}));
    // Entries are kept per area: the same context asked with another area id has no group drag.
    EXPECT_FALSE(group_drag_state(ctx, area + 1));
    // One call drops the group drag, the plain drag and the owned ids together. It answers true
    // here, while the same call repeated on the emptied area answers false.
    EXPECT_TRUE(clear_drag_state(ctx, area, ImGuiID{7}));
    EXPECT_FALSE(group_drag_state(ctx, area));
    EXPECT_FALSE(drag_state(ctx, area));
    EXPECT_TRUE(owned_interactions(ctx, area).empty());
    EXPECT_FALSE(clear_drag_state(ctx, area, ImGuiID{7}));

    // Without a widget id everything still goes, and the answer is false.
    note_owned_interaction(ctx, area, 9);
    set_drag_state(ctx, area, Json(1));
    EXPECT_FALSE(clear_drag_state(ctx, area));
    EXPECT_FALSE(drag_state(ctx, area));
    EXPECT_TRUE(owned_interactions(ctx, area).empty());

    raise_dialog_cancel(ctx);
    EXPECT_TRUE(dialog_cancel_raised(ctx));
    // Another context keeps its own memory.
    ImGuiHeadless other;
    EXPECT_FALSE(dialog_cancel_raised(other.context()));
    EXPECT_TRUE(dialog_cancel_raised(ctx));
    // Creating `other` made it the current context, so the first one is set again before the test
    // ends.
    ImGui::SetCurrentContext(ctx);
}

// What a frame lists and the menus and dialogs keep lives in the context it
// was drawn in: two contexts in one program (two apps, two tests) never see
// each other's, and a context's goes with it.
TEST(Interaction, FrameListsAndMenuTextsAreTheContexts) {
    // Both lambdas name no context and so work on whichever is current. That lets the same two
    // calls be repeated for context after context below.
    const auto fill = [] {
        add_access_node({7, "Play"});
        add_text_cell({"Play", {}, {}});
        // The search text comes back by reference, so assigning to the call's result stores it
        // under this name and pair of numbers.
        menu_search_text("route-bus-search", 1, 0) = "drum";
        set_dialog_cancel(true);
    };
    const auto empty = [] {
        return dock_access_nodes().empty() && text_cells().empty() && menu_search_text("route-bus-search", 1, 0).empty() &&
               !dialog_cancel_raised();
    };
    ImGuiHeadless gui;
    fill();
    // Set without naming a context, read back by naming it: both forms must reach the same flag.
    EXPECT_TRUE(dialog_cancel_raised(gui.context()));
    {
        // Constructing it makes it current, which is why `empty` and `fill` now act on it. At the
        // end of the block its entries go, and the first context has to be made current again.
        ImGuiHeadless other;
        EXPECT_TRUE(empty());
        fill();
    }
    ImGui::SetCurrentContext(gui.context());
    EXPECT_EQ(dock_access_nodes().size(), 1u);
    EXPECT_EQ(text_cells().size(), 1u);
    EXPECT_EQ(menu_search_text("route-bus-search", 1, 0), "drum");
    EXPECT_TRUE(dialog_cancel_raised());
    clear_access_nodes();
    clear_text_cells();
    EXPECT_TRUE(dock_access_nodes().empty());
    EXPECT_TRUE(text_cells().empty());
    // Without a context nothing is listed and nothing is kept.
    ImGui::SetCurrentContext(nullptr);
    add_access_node({8, "Stop"});
    EXPECT_TRUE(dock_access_nodes().empty());
    EXPECT_TRUE(last_dock_regions().empty());
    ImGui::SetCurrentContext(gui.context());
    // The "Stop" node added while no context was current was dropped, not held back for the next
    // context.
    EXPECT_TRUE(dock_access_nodes().empty());
    // A new context starts with nothing, wherever it is made.
    for (int n = 0; n < 3; ++n) {
        // Each context is destroyed before the next is made, so a new one may land at the address
        // of the last. State looked up by address alone would then show the old entries.
        ImGuiHeadless next;
        EXPECT_TRUE(empty()) << n;
        fill();
    }
}

TEST(Interaction, ArrowNudgesOncePerFrame) {
    const Key right = *key_from_name("ArrowRight");
    const Key up = *key_from_name("ArrowUp");
    auto press = [](Key k, Modifiers m = {}) {
        RawEvent e;
        e.kind = RawEvent::Kind::Key;
        e.key = k;
        e.pressed = true;
        e.modifiers = m;
        return e;
    };
    struct Case {
        std::vector<RawEvent> events;
        float x, y;
        // `left_over` is the number of events the nudge did not take and so leaves for other
        // handlers.
        std::size_t left_over;
    };
    Modifiers ctrl;
    ctrl.ctrl = true;
    Modifiers shift;
    shift.shift = true;
    // Two presses in one frame move 8 once, not 16, yet both are taken. Shift changes nothing,
    // Ctrl leaves the press alone, and up is negative because y grows downwards.
    const Case cases[] = {
        {{press(right), press(right)}, 8, 0, 0},
        {{press(right, ctrl)}, 0, 0, 1},
        {{press(right, shift), press(up)}, 8, -8, 0},
        {{press(*key_from_name("KeyA"))}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        // Worked on as a copy, because the nudge removes the events it uses and the cases are
        // const.
        std::vector<RawEvent> events = c.events;
        float x = 0, y = 0;
        nudge_with_arrow_keys(events, x, y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(events.size(), c.left_over);
    }
}

TEST(Interaction, AnimationsModifiersAndClock) {
    set_animations_off(true);
    EXPECT_EQ(animation_time(), 0.0f);
    // The switch is not tied to a context, as none exists yet. It is turned back so that later
    // tests see the normal time of one twelfth of a second.
    set_animations_off(false);
    EXPECT_EQ(animation_time(), 0.083333336f);
    ImGuiHeadless gui;
    ImGuiIO& io = ImGui::GetIO();
    EXPECT_EQ(current_modifier_flags(io), ModifierFlags{});
    io.KeyShift = true;
    EXPECT_EQ(current_modifier_flags(io), (ModifierFlags{true, false, true, false}));
    // The input clock is checked after a frame has run, since it is the frame that gives it a
    // time.
    gui.frame([] {});
    EXPECT_GT(input_time(), 0.0);
}

TEST(Interaction, LevelCurvePoints) {
    // The box runs from y 100 to 200, so the middle is 150 and half the height is 50. A value of
    // 18 reaches 90% of that half, 45 pixels, and positive values go up, towards smaller y.
    const float values[] = {18.0f, -18.0f};
    auto p = level_curve_points(values, 0, 2, ImVec2(10, 100), ImVec2(110, 200));
    ASSERT_EQ(p.size(), 2u);
    EXPECT_FLOAT_EQ(p[0].x, 10.0f);
    EXPECT_FLOAT_EQ(p[0].y, 150.0f - 45.0f);
    EXPECT_FLOAT_EQ(p[1].x, 110.0f);
    EXPECT_FLOAT_EQ(p[1].y, 150.0f + 45.0f);
    // 30 lies beyond the range and is held at the height of 18. As index 2 of 5 points it sits at
    // 2 / (5 - 1) = half the width, so x is 50.
    const float loud[] = {30.0f};
    auto q = level_curve_points(loud, 2, 5, ImVec2(0, 0), ImVec2(100, 100));
    EXPECT_FLOAT_EQ(q[0].x, 50.0f);
    EXPECT_FLOAT_EQ(q[0].y, 50.0f - 45.0f);
}

TEST(Interaction, SpeakerPositionsOfFivePointOne) {
    const auto places = speaker_positions(model::ChannelFormat::of(model::ChannelFormat::Kind::Surround51).speakers());
    // 5.1 has six channels but five places, because the low-frequency channel has no direction to
    // show.
    ASSERT_EQ(places.size(), 5u);
    std::vector<std::string_view> labels;
    for (const auto& p : places) {
        labels.push_back(p.label);
        EXPECT_FALSE(p.height);
        // On the edge of the square panner.
        EXPECT_NEAR(std::max(std::fabs(p.x), std::fabs(p.y)), 1.0f, 1e-4f);
    }
    EXPECT_EQ(labels, (std::vector<std::string_view>{"L", "R", "C", "Ls", "Rs"}));
    // Centre is straight ahead at x 0, y 1, so front is positive y. Left is negative x, and the
    // surrounds lie behind at negative y.
    const auto& c = places[2];
    EXPECT_NEAR(c.x, 0.0f, 1e-4f);
    EXPECT_NEAR(c.y, 1.0f, 1e-4f);
    EXPECT_LT(places[0].x, 0.0f);
    EXPECT_LT(places[3].y, 0.0f);
    const auto top = speaker_positions(model::ChannelFormat::of(model::ChannelFormat::Kind::Atmos714).speakers());
    EXPECT_TRUE(top.back().height);
}

TEST(Interaction, FilterCommandEntries) {
    const CommandEntry entries[] = {
        {"edit.cut", Json::object(), false},
        {"-", Json::object(), false},
        {"", Json::object(), false},
        {"edit.copy", Json{{"a", 1}}, true},
        {"track.new", Json{{"count", 2}}, false},
    };
    // Separators, empty names and entries whose last flag is true drop out. The rest keep their
    // order and arguments, so `track.new` with its count of 2 ends up second.
    const auto kept = filter_command_entries(entries);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].first, "edit.cut");
    EXPECT_EQ(kept[1].second, (Json{{"count", 2}}));
}

}  // namespace wavelark::desktop_ui::test
