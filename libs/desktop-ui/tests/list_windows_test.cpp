// Memory Locations, the undo history, the track and group lists, and the
// Big Counter.

#include <functional>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "imgui_headless.hpp"
#include "recording_sink.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/list_windows.hpp"
#include "wavelark/desktop_ui/track_selection.hpp"
#include "wavelark/model/time_format.hpp"
#include "wavelark/desktop_ui/command_texts.hpp"

namespace wavelark::desktop_ui::test {

namespace {

// Draws the body in a bare window at the origin. With no title bar and a fixed position, the
// content begins at the window padding, and the click positions in the tests below are worked out
// from that.
void probe(const std::function<void()>& body) {
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(600.0f, 600.0f));
    ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
}

// Makes the id and the number equal, so these tests do not tell which of the two a row or a
// command carries.
model::MemoryLocation location(std::uint32_t number, std::string name, model::MarkerKind kind, std::int64_t start,
                               std::int64_t end) {
    model::MemoryLocation m;
    m.id = number;
    m.number = number;
    m.name = std::move(name);
    m.kind = kind;
    m.start = start;
    m.end = end;
    return m;
}

}  // namespace

TEST(ListWindowsMemory, RowsCarryLengthsOnlyForSelections) {
    model::Session s;
    EXPECT_TRUE(memory_location_rows(s).empty());
    // Counting in samples makes the expected texts plain numbers: "Take" runs from 1000 to 4000,
    // so its length reads 3000.
    s.edit.main_counter = model::TimeFormat::Samples;
    s.markers.push_back(location(3, "Verse", model::MarkerKind::Marker, 48000, 48000));
    s.markers.push_back(location(7, "Take", model::MarkerKind::Selection, 1000, 4000));
    s.markers.push_back(location(9, "Flat", model::MarkerKind::Selection, 500, 500));
    const auto rows = memory_location_rows(s);
    ASSERT_EQ(rows.size(), 3u);
    // A marker's length is the empty string, not a zero. The kind of the location decides this,
    // since "Flat" also has equal ends and still gets a length.
    EXPECT_EQ(rows[0], (MemoryLocationRow{3, "Verse", "48000", "", "marker"}));
    EXPECT_EQ(rows[1], (MemoryLocationRow{7, "Take", "1000", "3000", "selection"}));
    // A selection of no length shows position 0 as its length.
    EXPECT_EQ(rows[2].length, model::format_position(0, s.edit.main_counter, s.sample_rate, s.tempo, s.frame_rate,
                                                     s.timecode_start));
    EXPECT_EQ(memory_rename_on_commit("Chorus", "Verse"), "Chorus");
    // An unchanged name gives nullopt, which is how the grid knows that there is nothing to send.
    EXPECT_EQ(memory_rename_on_commit("Verse", "Verse"), std::nullopt);
}

TEST(ListWindowsMemory, EnterCommitsARenameAndAnUnchangedNameSendsNothing) {
    model::Session s;
    s.markers.push_back(location(4, "Intro", model::MarkerKind::Marker, 0, 0));
    // The sink only records, so the session keeps the name "Intro" through the whole test, even
    // after the rename is sent.
    RecordingSink sink(std::make_shared<const model::Session>(std::move(s)));
    UiState ui;
    FrameInput input;
    MemoryLocationsState state;
    ImGuiHeadless gui;
    const auto body = [&] {
        FrameContext frame{sink.session(), ui, input, sink};
        frame.dialogs = &sink.dialog_state;
        memory_locations_grid(memory_location_rows(*frame.session), frame, state, sink);
    };
    // The rename request puts the focus into the row's field.
    sink.dialog_state.marker_rename = 4;
    // Two frames, because ImGui gives a widget the focus on the frame after it was asked for. The
    // request has been taken by then, and the check below expects it to be cleared.
    gui.frame([&] { probe(body); });
    gui.frame([&] { probe(body); });
    EXPECT_FALSE(sink.dialog_state.marker_rename);
    // Enter with the name as it was: nothing is sent.
    gui.press(ImGuiKey_Enter);
    gui.frame([&] { probe(body); });
    // Enter has to go up for a frame, or the later press would be the same key still held and not
    // a new one.
    gui.release_keys();
    gui.frame([&] { probe(body); });
    EXPECT_TRUE(sink.sent.empty());
    // Typed, then Enter: one markers.edit with the new name.
    sink.dialog_state.marker_rename = 4;
    gui.frame([&] { probe(body); });
    gui.frame([&] { probe(body); });
    // The request selects the whole name: typing replaces it.
    ImGui::GetIO().AddInputCharactersUTF8("Chorus");
    gui.frame([&] { probe(body); });
    gui.press(ImGuiKey_Enter);
    gui.frame([&] { probe(body); });
    gui.release_keys();
    gui.frame([&] { probe(body); });
    // The command names the location by its number and carries the new name under "rename". The
    // comparison covers the whole list, so a second command, or one left from the first Enter,
    // would fail it.
    const Json renamed{{"number", 4}, {"rename", "Chorus"}};
    EXPECT_EQ(sink.sent, (std::vector<RecordingSink::Sent>{{"markers.edit", renamed}}));
    // The typed text is dropped after the commit, so it cannot turn up in the next rename.
    EXPECT_TRUE(state.typed.empty());
}

// The list follows its newest step past the panel's height.
TEST(ListWindowsHistory, TheNewestStepStaysInView) {
    auto app = make_app(session_with_tracks(1));
    const std::uint64_t track = app->engine.session()->tracks[0].id;
    ImGuiHeadless gui;
    float scroll = 0.0f, max_scroll = 0.0f;
    // The scroll values are read before EndChild, because ImGui reports them for the current
    // window, which is the scrolling child only until then.
    const auto body = [&] {
        std::vector<std::string> titles;
        for (const auto& e : app->engine.undo_stack()) titles.push_back(undo_step_title(e.command, e.title));
        UiCommandSink sink(*app);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("history");
        ImGui::BeginChild("history_scroll");
        undo_history_list(titles, titles.size(), app->live, sink);
        scroll = ImGui::GetScrollY();
        max_scroll = ImGui::GetScrollMaxY();
        ImGui::EndChild();
        ImGui::End();
    };
    // Heights alternate, large for even i and small for odd, so every command differs from the one
    // before it. Forty steps are far more than a window 200 pixels high can show.
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(app->engine.run_command("track.height", Json{{"tracks", {track}}, {"height", i % 2 ? "small" : "large"}}));
        // ImGui works out the scroll range from the content size of an earlier frame, so a new row
        // needs a few frames before the list can settle at its end.
        for (int f = 0; f < 4; ++f) gui.frame(body);
    }
    // Without this check the next one would also pass for a list too short to scroll, with both
    // values 0.
    EXPECT_GT(max_scroll, 0.0f);
    EXPECT_EQ(scroll, max_scroll);
}

// Menu titles such as "New..." or "Audio..." say too little in a history, so the command id picks
// a fuller text. A title that already says it, like "Cut", is kept, and a step with an empty
// command falls back to its title.
TEST(ListWindowsHistory, UndoStepsSayWhatWasDone) {
    EXPECT_EQ(undo_step_title("track.new", "New..."), "New Tracks");
    EXPECT_EQ(undo_step_title("file.import_audio", "Audio..."), "Import Audio");
    EXPECT_EQ(undo_step_title("edit.fades_create", "Create..."), "Create Fades");
    EXPECT_EQ(undo_step_title("event.transpose", "Transpose..."), "Transpose");
    EXPECT_EQ(undo_step_title("edit.cut", "Cut"), "Cut");
    EXPECT_EQ(undo_step_title("", "Record"), "Record");
    auto app = make_app(session_with_tracks(1));
    // The engine has to store the command id with the undo step, since the texts above are chosen
    // by it.
    ASSERT_TRUE(app->engine.run_command("track.new", Json{{"kind", "audio"}}));
    EXPECT_EQ(app->engine.undo_stack().back().command, "track.new");
}

TEST(ListWindowsHistory, ClickingTheFirstOfFiveStepsUndoesFour) {
    // The clicked step itself stays done: with 5 steps, a click on step 1 undoes 5 - 1 = 4, and a
    // click on the newest undoes none.
    EXPECT_EQ(undo_steps_to(1, 5), 4u);
    EXPECT_EQ(undo_steps_to(5, 5), 0u);
    auto app = make_app(session_with_tracks(1));
    const std::uint64_t track = app->engine.session()->tracks[0].id;
    for (const char* h : {"small", "large", "small", "large", "small"})
        ASSERT_TRUE(app->engine.run_command("track.height", Json{{"tracks", {track}}, {"height", h}}));
    ASSERT_EQ(app->engine.undo_stack().size(), 5u);
    ImGuiHeadless gui;
    const auto body = [&] {
        std::vector<std::string> titles;
        for (const auto& e : app->engine.undo_stack()) titles.push_back(e.title);
        UiCommandSink sink(*app);
        undo_history_list(titles, titles.size(), app->live, sink);
    };
    // Four pixels below the padding lies inside the first row. Titles run from oldest to newest,
    // so this is step 1, and the four undone steps move to the redo stack.
    gui.click(20.0f, ImGui::GetStyle().WindowPadding.y + 4.0f, [&] { probe(body); });
    EXPECT_EQ(app->engine.undo_stack().size(), 1u);
    EXPECT_EQ(app->engine.redo_stack().size(), 4u);
}

TEST(ListWindowsTracks, ShiftAndCtrlClicksOverEveryTrack) {
    // The modifiers are given as Ctrl, then Shift. The expected lists are in order of selection,
    // not track order: new tracks are added behind those already selected.
    struct Case {
        std::vector<std::uint64_t> selected;
        std::uint64_t clicked;
        ClickModifiers mods;
        std::vector<std::uint64_t> expected;
    };
    // Tracks A..E are 1..5 in session order.
    const std::vector<std::uint64_t> order = {1, 2, 3, 4, 5};
    // In the first case track 3 is one row from 4 and two from 1, so the range starts at 4 and
    // adds only 3. In the last, Shift alone would also have taken track 3 between 2 and 4, while
    // Ctrl adds just the clicked track.
    const Case cases[] = {
        {{4, 1}, 3, {false, true}, {4, 1, 3}},  // D is nearest
        {{1, 3}, 2, {false, true}, {1, 3, 2}},  // a tie goes to the first selected
        {{}, 4, {false, true}, {4}},
        {{2}, 2, {true, false}, {}},
        {{2}, 4, {true, true}, {2, 4}},  // Ctrl wins over Shift
    };
    for (const Case& c : cases) EXPECT_EQ(select_track_by_click(order, c.selected, c.clicked, c.mods), c.expected);

    // A hidden track is in the list and is selected by a click on its row.
    model::Session s = session_with_tracks(2);
    s.tracks[1].hidden = true;
    auto app = make_app(std::move(s));
    const auto rows = track_list_row_data(*app->engine.session());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[1].visible);
    ImGuiHeadless gui;
    // The rows are made again from the engine's session in every frame, and this sink runs its
    // commands on the app, so a click's effect shows in the next frame.
    const auto body = [&] {
        UiCommandSink sink(*app);
        track_list_rows(track_list_row_data(*app->engine.session()), track_list_colours(false), app->live, sink);
    };
    const float pad = ImGui::GetStyle().WindowPadding.y;
    // The second row begins one row height of 17 and one item spacing below the padding, and 8
    // more puts the click near its middle. A change of the row height has to be followed here.
    const float second = pad + 17.0f + ImGui::GetStyle().ItemSpacing.y + 8.0f;
    // An x of 200 is well to the right of the dot, so the click lands on the row and selects the
    // track.
    gui.click(200.0f, second, [&] { probe(body); });
    EXPECT_EQ(app->engine.session()->edit.selected_tracks, std::vector<std::uint64_t>{rows[1].id});
    // Its dot shows it again and leaves the selection alone.
    gui.click(ImGui::GetStyle().WindowPadding.x + 10.0f, second, [&] { probe(body); });
    EXPECT_FALSE(app->engine.session()->tracks[1].hidden);
    EXPECT_EQ(app->engine.session()->edit.selected_tracks, std::vector<std::uint64_t>{rows[1].id});
}

TEST(ListWindowsCounter, FontSizeWithinItsLimits) {
    // The first two heights reach the limits, 20 and 120. The third, 100, gives 60 and lies
    // between them.
    const std::pair<float, float> cases[] = {{30.0f, 20.0f}, {300.0f, 120.0f}, {100.0f, 60.0f}};
    for (const auto& [height, size] : cases) EXPECT_FLOAT_EQ(big_counter_font_size(height), size) << height;
    auto app = make_app();
    // Nothing is playing here, so the counter shows the edit playhead.
    app->engine.session_mut().edit.playhead = 4321;
    EXPECT_EQ(big_counter_position(frame_context(*app)), 4321);
}

}  // namespace wavelark::desktop_ui::test
