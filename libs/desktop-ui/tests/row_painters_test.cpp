/*
 * Draws the effects rack and the files panel in a headless ImGui window, clicks at computed
 * positions and checks what was drawn and what was sent. The rack tests use a RecordingSink, which
 * stores commands without running them, so the session stays the same between clicks. The files
 * tests go through UiCommandSink to a real UiApp, and the click test reads the selections back
 * from the engine's history. A frame has to be drawn before the window or its draw list can be
 * inspected.
 */
#include <gtest/gtest.h>

#include "frame_ui_support.hpp"
#include "menu_rig.hpp"
#include "recording_sink.hpp"
#include "wavelark/desktop_ui/row_painters.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"

namespace wavelark::desktop_ui::test {

namespace {

// Stands in for the selection command where the catalogue has none yet.
CommandResult test_select(Engine& engine, const Json&, const CommandSpec&) {
    engine.session_mut();
    return Json::object();
}
// The command table given to the engine in TriangleAndClicks. The handler ignores its arguments,
// so the test judges a click by the arguments in the history and not by the session.
const CommandSpec painter_rows[] = {
    {.name = "edit.select", .title = "Select", .handler = &test_select, .journal = true},
};

// Needs at least two slots, since slots 0 and 1 are filled by index. Slot 0 is a live insert, slot
// 1 a bypassed one with an unknown id, and the rest stay empty.
engine::SessionSnapshot rack_session(std::size_t slots) {
    model::Session s = session_with_tracks(1);
    model::Track& t = *s.track_mut(s.tracks.front().id);
    t.mixer.inserts.assign(slots, std::nullopt);
    t.mixer.inserts[0] = model::Insert::make("gain");
    t.mixer.inserts[1] = model::Insert::make("clap:org.example.unknown");
    t.mixer.inserts[1]->bypass = true;
    s.edit.selected_tracks = {t.id};
    return std::make_shared<const model::Session>(std::move(s));
}

// Wraps a painter in the fixed window that the click positions assume. The callable from body()
// holds a pointer to this Panel and a copy of f, so the Panel and whatever f captures by reference
// must outlive every frame drawn with it.
struct Panel {
    ImGuiHeadless gui;
    float content_height = 0.0f;
    // One frame of a 600 x 600 window at the origin running `body`.
    template <class F>
    auto body(F&& f) {
        return [this, f] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 600));
            // Without a title bar the first row starts at the window padding, which row_y counts
            // on.
            ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
            const float top = ImGui::GetCursorPosY();
            f();
            // The cursor has already moved past the last row's item spacing, so the height is rows
            // times (22 + spacing), with no spacing taken off at the end.
            content_height = ImGui::GetCursorPosY() - top;
            ImGui::End();
        };
    }
};

// Row i's centre y in the panel.
float row_y(std::size_t i) {
    // Rows are 22 high, so 11 reaches the middle. With a padding of 8 and a spacing of 4, row 1 is
    // centred at 8 + 26 + 11 = 45.
    return ImGui::GetStyle().WindowPadding.y + static_cast<float>(i) * (22.0f + ImGui::GetStyle().ItemSpacing.y) + 11.0f;
}

// Matches the exact packed colour, alpha included, in the panel's own draw list from the latest
// frame. The window lookup gives null until "panel" has been drawn once.
bool drew_color(ImU32 color) {
    ImGuiWindow* w = ImGui::FindWindowByName("panel");
    for (const ImDrawVert& v : w->DrawList->VtxBuffer)
        if (v.col == color) return true;
    return false;
}

}  // namespace

TEST(EffectsRack, AtLeastTenRows) {
    // Pairs of slots and expected rows: 3 slots are padded to 10 rows, while 12 slots get 12.
    for (const auto& [slots, rows] : {std::pair<std::size_t, std::size_t>{10, 10}, {3, 10}, {12, 12}}) {
        RecordingSink sink(rack_session(slots));
        Panel panel;
        // The reference stays valid after the returned snapshot is gone because the sink holds the
        // same session. A set_session call here could leave it dangling.
        const model::Track& track = sink.session()->tracks.front();
        const EffectsRackInput in{track.mixer.inserts, {230, 230, 230}, {140, 140, 140}, {60, 60, 60}, {40, 40, 40}, sink,
                                  track.id};
        panel.gui.frame(panel.body([&] { effects_rack_slots(in); }));
        EXPECT_FLOAT_EQ(panel.content_height, static_cast<float>(rows) * (22.0f + ImGui::GetStyle().ItemSpacing.y))
            << slots;
    }
}

TEST(EffectsRack, PowerButtonBypassesWithoutOpeningTheWindow) {
    RecordingSink sink(rack_session(10));
    const std::uint64_t track = sink.session()->tracks.front().id;
    Panel panel;
    auto draw = panel.body([&] {
        const EffectsRackInput in{sink.session()->tracks.front().mixer.inserts,
                                  {230, 230, 230}, {140, 140, 140}, {60, 60, 60}, {40, 40, 40}, sink, track};
        effects_rack_slots(in);
    });
    panel.gui.frame(draw);
    // A bypassed insert's power symbol is grey; a live one in the accent colour.
    EXPECT_TRUE(drew_color(inactive_grey.packed()));
    EXPECT_TRUE(drew_color(accent_color.packed()));

    const float x0 = ImGui::GetStyle().WindowPadding.x;
    panel.gui.click(x0 + 34.0f, row_y(0), draw);
    ASSERT_EQ(sink.sent.size(), 1u);
    // The empty key and the false flag show that the step went through run, not run_merged or
    // run_engine.
    EXPECT_EQ(sink.sent.back(), (RecordingSink::Sent{"mix.insert_bypass", Json{{"track", track}, {"slot", 0}}, {}, false}));
    EXPECT_TRUE(sink.plugin_windows.empty());

    // The row itself opens the plug-in window, once however often it is clicked.
    panel.gui.click(x0 + 200.0f, row_y(1), draw);
    panel.gui.click(x0 + 200.0f, row_y(1), draw);
    UiState ui;
    // The sink appends requests without looking for duplicates, so repeated ones are folded only
    // here, when open_plugin_window replays them into a UiState.
    for (const auto& [t, slot] : sink.plugin_windows) open_plugin_window(ui, t, slot);
    EXPECT_EQ(ui.plugin_windows, (std::vector<PluginWindow>{{track, 1}}));
    // An empty slot offers a plug-in instead.
    const std::size_t asked = sink.plugin_windows.size();
    panel.gui.click(x0 + 200.0f, row_y(4), draw);
    EXPECT_EQ(sink.plugin_windows.size(), asked);
    // The one command is still the bypass from the first click; the empty slot only opened a
    // popup.
    EXPECT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1);
}

TEST(EffectsRack, APluginNoHostListsIsMarkedMissing) {
    RecordingSink sink(rack_session(10));
    Panel panel;
    const model::Track& track = sink.session()->tracks.front();
    const EffectsRackInput in{track.mixer.inserts, {230, 230, 230}, {140, 140, 140}, {60, 60, 60}, {40, 40, 40}, sink,
                              track.id};
    const ImDrawData* data = panel.gui.frame(panel.body([&] { effects_rack_slots(in); }));
    const auto glyphs = drawn_glyphs(*data);
    // The row's label drops the "clap:" prefix, which insert_display_name keeps for an id it
    // cannot name.
    EXPECT_FALSE(find_text(glyphs, "(missing) org.example.unknown").empty());
    EXPECT_TRUE(find_text(glyphs, "(missing) Gain").empty());
}

TEST(EffectsRack, NamesFromTheCatalogueOrTheId) {
    EXPECT_EQ(insert_display_name("clap:org.example.unknown"), "clap:org.example.unknown");
    EXPECT_NE(insert_display_name("gain"), "gain");
}

TEST(FilesPanel, TriangleAndClicks) {
    model::Session s = session_with_tracks(1);
    auto app = std::make_unique<UiApp>(Engine(std::move(s), painter_rows), nullptr);
    // The ids 5 and 9 come back in the select arguments as a source and a clip. The session row
    // has no such id, and clicking it sends nothing.
    const std::vector<FilesPanelRow> rows = {
        {"My Session", "Modified", "", 0, false, FilesPanelRow::Kind::Session, {}},
        {"kick.wav", "48 kHz", "0:01.000", 5, false, FilesPanelRow::Kind::AudioFile, {}},
        {"kick clip", "", "0:00.500", 9, true, FilesPanelRow::Kind::Clip, {200, 10, 10}},
    };
    // Collapsing must remove every copy of the id; erasing just the first would leave {5} and the
    // file still expanded. Expanding again adds a single copy.
    std::vector<std::uint64_t> expanded = {5, 5};
    Panel panel;
    auto draw = panel.body([&] {
        UiCommandSink sink(*app);
        files_panel_rows(rows, {230, 230, 230}, {140, 140, 140}, {30, 60, 90}, expanded, sink);
    });
    panel.gui.frame(draw);
    EXPECT_TRUE(drew_color(IM_COL32(30, 60, 90, 255)));
    EXPECT_TRUE(drew_color(IM_COL32(200, 10, 10, 255)));
    const float x0 = ImGui::GetStyle().WindowPadding.x;

    // The triangle collapses a file listed twice, then expands it again.
    panel.gui.click(x0 + 10.0f, row_y(1), draw);
    EXPECT_TRUE(expanded.empty());
    // The triangle takes the click for itself, so the row is not selected as well.
    EXPECT_TRUE(app->engine.history.empty());
    panel.gui.click(x0 + 10.0f, row_y(1), draw);
    EXPECT_EQ(expanded, std::vector<std::uint64_t>{5});

    // A right click selects the file before its menu opens.
    panel.gui.click(x0 + 200.0f, row_y(1), draw, 1);
    ASSERT_EQ(app->engine.history.size(), 1u);
    EXPECT_EQ(app->engine.history.back().args, (Json{{"sources", {5}}}));
    EXPECT_EQ(app->dialogs.context_target.source, 5u);
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1);
    // A click in the empty corner closes the menu, so that the next click reaches its row instead
    // of being spent on the popup.
    panel.gui.click(590.0f, 590.0f, draw);

    panel.gui.click(x0 + 200.0f, row_y(2), draw);
    EXPECT_EQ(app->engine.history.back().args, (Json{{"clips", {9}}}));
    const std::size_t before = app->engine.history.size();
    panel.gui.click(x0 + 200.0f, row_y(0), draw);
    EXPECT_EQ(app->engine.history.size(), before);
}

TEST(FilesPanel, LongNamesStopBeforeTheSecondColumn) {
    auto app = make_app();
    // 300 wide letters overrun the 600-point window, so the name would cover the second column
    // unless it were clipped.
    const std::vector<FilesPanelRow> rows = {
        {std::string(300, 'W'), "second", "", 5, false, FilesPanelRow::Kind::AudioFile, {}}};
    std::vector<std::uint64_t> expanded;
    Panel panel;
    auto draw = panel.body([&] {
        UiCommandSink sink(*app);
        files_panel_rows(rows, {230, 230, 230}, {140, 140, 140}, {30, 60, 90}, expanded, sink);
    });
    ImDrawData* data = panel.gui.frame(draw);
    ASSERT_GT(data->CmdListsCount, 0);
    // Some draw command of the panel is clipped 156 points before the row's right edge.
    ImGuiWindow* w = ImGui::FindWindowByName("panel");
    const float row_right = w->WorkRect.Max.x;
    bool clipped = false;
    // ClipRect.z is the right edge of a command's clip rectangle. With a padding of 8 the row ends
    // at 592 and the name must stop at 436; the half point allows for rounding.
    for (const ImDrawCmd& cmd : w->DrawList->CmdBuffer)
        if (std::abs(cmd.ClipRect.z - (row_right - 156.0f)) < 0.5f) clipped = true;
    EXPECT_TRUE(clipped);
}

}  // namespace wavelark::desktop_ui::test
