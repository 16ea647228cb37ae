// The tool and information window bodies drawn alone: their frame context,
// their own state and a recording sink, no app behind them.

#include <functional>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "body_rig.hpp"
#include "wavelark/desktop_ui/info_windows.hpp"
#include "wavelark/desktop_ui/ops_windows.hpp"
#include "wavelark/desktop_ui/plugin_presets.hpp"
#include "wavelark/desktop_ui/tool_windows.hpp"

namespace wavelark::desktop_ui::test {

namespace {

// A MIDI track holding one clip at sample 0 with `notes`, the clip selected.
model::Session midi_clip_session(std::vector<model::Note> notes, std::uint64_t clip) {
    // The ids in the edit selection must match the track and clip just made, since the bodies find
    // their clip through the selection.
    model::Session s;
    const auto track = s.add_track(model::TrackKind::Midi, model::ChannelFormat{}, "Keys");
    model::MidiContent content;
    content.sequence.notes = std::move(notes);
    s.track_mut(track)->active()->clips.push_back(model::Clip::make(clip, "Keys 1", 0, 192000, content));
    s.edit.selected_tracks = {track};
    s.edit.selected_clips = {clip};
    return s;
}

}  // namespace

TEST(ToolBodies, MidiKeyboardClickStepEntersTheNoteAndMovesOn) {
    BodyRig rig(midi_clip_session({}, 900));
    // The sink hands out a const snapshot, so the test edits a copy and gives it back. Equal
    // selection ends make an insertion point at 48000, not a range.
    model::Session s = *rig.sink.session();
    s.edit.selection = {48000, 48000};
    rig.sink.set_session(std::make_shared<const model::Session>(std::move(s)));
    const auto body = [&](const FrameContext& f, CommandSink& sink) { draw_midi_keyboard(f, sink); };
    rig.draw(body);
    // 28 white keys over the window's inner width; key 60 is the eighth, in its lower half.
    const float key = (BodyRig::width - 16.0f) / 28.0f;
    // Index 7 counted from zero is the eighth key, and the extra 0.5 aims at its middle. Seven
    // white keys make an octave, so the leftmost key is 48 and this one 60.
    rig.click_at(8.0f + 7.5f * key, 8.0f + 70.0f, body);
    ASSERT_EQ(rig.sink.names(), (std::vector<std::string>{"midi.note_add", "transport.locate"}));
    EXPECT_EQ(rig.sink.sent[0].args["pitch"], 60);
    EXPECT_EQ(rig.sink.sent[0].args["clip"], 900);
    // The note goes in at the insertion point and the position then moves on by 12000 samples,
    // from 48000 to 60000.
    EXPECT_EQ(rig.sink.sent[1].args, (Json{{"at", 60000}}));
}

TEST(ToolBodies, MidiEventListDeletesTheNoteOfItsRowAndNothingWithoutAClip) {
    model::Note note;
    note.pitch = 64;
    note.velocity = 90;
    note.length = 480;
    // Two equal notes: only the index in the command can tell which row was deleted.
    BodyRig rig(midi_clip_session({note, note}, 900));
    const auto body = [&](const FrameContext& f, CommandSink& sink) { draw_midi_event_list(f, sink); };
    // The delete buttons, right of the middle: the first point there whose
    // click sends anything (a click on the other cells sends nothing).
    for (float y = 4.0f; y < 120.0f && rig.sink.sent.empty(); y += 2.0f)
        for (float x = BodyRig::width / 2.0f; x < BodyRig::width - 8.0f && rig.sink.sent.empty(); x += 4.0f) {
            // The pointer is placed and a frame drawn before the hover test, because ImGui works
            // out the hovered item while drawing. Points over no item are passed without a click.
            rig.gui.mouse_at(x, y);
            rig.draw(body);
            if (ImGui::GetCurrentContext()->HoveredIdPreviousFrame != 0) rig.click_at(x, y, body);
        }
    ASSERT_EQ(rig.sink.names(), (std::vector<std::string>{"midi.note_delete"}));
    // The scan runs from the top down and both loops stop at the first command sent, so the row
    // hit is the first one, index 0.
    EXPECT_EQ(rig.sink.sent[0].args, (Json{{"clip", 900}, {"indices", Json::array({0})}}));

    // The default rig has no selected clip. Several frames are drawn so that a command sent late
    // would show up as well.
    BodyRig bare;
    const auto nothing = [&](const FrameContext& f, CommandSink& sink) { draw_midi_event_list(f, sink); };
    for (int i = 0; i < 3; ++i) bare.draw(nothing);
    EXPECT_TRUE(bare.sink.sent.empty());
}

TEST(ToolBodies, AudioHealthChecksOncePerOpeningAndShowsAnErrorInItsPlace) {
    BodyRig rig;
    AudioHealthState state;
    const auto body = [&](const FrameContext& f, CommandSink& sink) { draw_audio_health(f, state, sink); };
    // The sink gives this answer to the engine command, so the body gets a report without any
    // engine.
    rig.sink.engine_answer = Json{{"audio_clips", 0}, {"issue_count", 0}, {"healthy", true}};
    for (int i = 0; i < 3; ++i) rig.draw(body);
    // Three frames but one command: once the state holds a report, drawing does not ask again.
    ASSERT_EQ(rig.sink.names(), (std::vector<std::string>{"session.audio_health"}));
    EXPECT_TRUE(rig.sink.sent[0].engine);
    ASSERT_TRUE(state.report);
    EXPECT_EQ((*state.report)["healthy"], true);
    // "Refresh Report" checks again.
    ASSERT_TRUE(rig.click("Refresh Report", body));
    EXPECT_EQ(rig.sink.names().size(), 2u);

    // A fresh state (the window opened again) checks afresh.
    AudioHealthState reopened;
    // The failure is set before the first draw of the new state, because that draw already sends
    // the check.
    rig.sink.engine_answer = std::unexpected(engine::CommandError::unknown_command("session.audio_health"));
    rig.draw([&](const FrameContext& f, CommandSink& sink) { draw_audio_health(f, reopened, sink); });
    ASSERT_TRUE(reopened.report);
    // The error text is stored as a JSON string in the place of the report, so a failed check
    // leaves the state filled too.
    EXPECT_EQ(*reopened.report, Json(engine::CommandError::unknown_command("session.audio_health").message()));
}

TEST(ToolBodies, IoSetupHoldsTypedBusNamesInItsStateAndAddsTheNextBus) {
    model::Session s;
    model::Bus bus;
    bus.id = 5;
    bus.name = "Bus 1";
    s.busses.push_back(bus);
    BodyRig rig(std::move(s));
    IoSetupState state;
    const auto body = [&](const FrameContext& f, CommandSink& sink) { draw_io_setup(f, state, sink); };
    rig.draw(body);
    // The key is "bus_name" followed by the name of the bus, here "bus_nameBus 1". Drawing alone
    // fills the entry with the current name and sends nothing.
    EXPECT_EQ(state.bus_names, (std::map<std::string, std::string, std::less<>>{{"bus_nameBus 1", "Bus 1"}}));
    EXPECT_TRUE(rig.sink.sent.empty());
    ASSERT_TRUE(rig.click("New Bus", body));
    ASSERT_EQ(rig.sink.names(), (std::vector<std::string>{"mix.new_bus"}));
    // With one bus present the new one is called "Bus 2"; the id 5 of the existing bus plays no
    // part in the number.
    EXPECT_EQ(rig.sink.sent[0].args, (Json{{"name", "Bus 2"}}));
}

TEST(ToolBodies, DiskUsageReadsTheSessionAndItsFileFromTheSink) {
    model::Session s;
    model::Source source;
    source.id = 1;
    source.channels = 1;
    // One channel of 1048576 frames at 4 bytes a sample is 4194304 bytes, which the first line
    // shows as 4.0 MB.
    source.frames = 1048576;
    s.sources.mut().push_back(source);
    const struct {
        std::optional<std::filesystem::path> path;
        // The line for the session file is added only when there is a path, so the count goes from
        // 2 to 3.
        std::size_t lines;
    } cases[] = {{std::nullopt, 2}, {std::filesystem::path("/songs/a.wlark"), 3}};
    for (const auto& c : cases) {
        const auto lines = disk_usage_lines(s, c.path);
        ASSERT_EQ(lines.size(), c.lines);
        EXPECT_EQ(lines[0], "Session media: 1 files, 4.0 MB in memory (32-bit float)");
        if (c.path) EXPECT_EQ(lines[2], "Session file: /songs/a.wlark");
    }
    // The session is moved into the rig only after the loop, which still reads it.
    BodyRig rig(std::move(s));
    rig.sink.path = "/songs/a.wlark";
    rig.draw([&](const FrameContext& f, CommandSink& sink) {
        draw_disk_usage(f, sink);
        draw_task_manager(f, sink);
    });
    EXPECT_TRUE(rig.sink.sent.empty());
}


TEST(ToolBodies, WorkspaceEntriesOpenThroughTheSink) {
    model::Session s;
    // The selection start becomes the "at" of an audio import. The MIDI import and the session
    // open carry no position.
    s.edit.selection = {4800, 4800};
    RecordingSink sink(std::make_shared<const model::Session>(std::move(s)));
    const struct {
        WorkspaceEntry entry;
        const char* command;
        Json args;
    } cases[] = {
        {{"Drums", true}, "ui.set", Json{{"workspace_dir", "/music/Drums"}}},
        {{"tone.wav", false}, "file.import_audio", Json{{"path", "/music/tone.wav"}, {"at", 4800}}},
        {{"Song.mid", false}, "file.import_midi", Json{{"path", "/music/Song.mid"}}},
        // The MIDI test is case-sensitive; the session test is not for .sesx.
        {{"Song.MID", false}, "file.import_audio", Json{{"path", "/music/Song.MID"}, {"at", 4800}}},
        {{"Mix.SESX", false}, "session.open", Json{{"path", "/music/Mix.SESX"}}},
    };
    for (const auto& c : cases) {
        // Cleared for each case so that the size check below counts the commands of this entry
        // alone.
        sink.sent.clear();
        open_workspace_entry(sink, sink, "/music", c.entry);
        ASSERT_EQ(sink.sent.size(), 1u) << c.entry.name;
        EXPECT_EQ(sink.sent[0].name, c.command) << c.entry.name;
        EXPECT_EQ(sink.sent[0].args, c.args) << c.entry.name;
    }
}

TEST(ToolBodies, WorkspaceDoubleClickOnAFolderRowSetsTheFolder) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "tool-bodies-workspace";
    // Removed before use, since a folder left by a run that broke off could add rows and the test
    // counts on one.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "Drums");
    BodyRig rig;
    rig.ui.workspace_dir = dir.string();
    const auto body = [&](const FrameContext& f, CommandSink& sink) { draw_workspace(f, sink); };
    rig.draw(body);
    EXPECT_TRUE(rig.sink.sent.empty());
    // The one row: the first point in the list that hovers an item.
    std::optional<ImVec2> at;
    for (float y = 4.0f; y < 200.0f && !at; y += 2.0f) {
        rig.gui.mouse_at(60.0f, y);
        rig.draw(body);
        const ImGuiWindow* hovered = ImGui::GetCurrentContext()->HoveredWindow;
        // Other items of the body can lie above the list, so a hovered item counts only while the
        // hovered window is the list itself.
        if (hovered && std::string_view(hovered->Name).find("workspace-list") != std::string_view::npos &&
            ImGui::GetCurrentContext()->HoveredIdPreviousFrame != 0)
            at = ImVec2(60.0f, y);
    }
    ASSERT_TRUE(at);
    // Two clicks on the same point make the double click; ImGui pairs them by their closeness in
    // time and place.
    rig.click_at(at->x, at->y, body);
    rig.click_at(at->x, at->y, body);
    ASSERT_FALSE(rig.sink.sent.empty());
    // Only the last command is compared, so the test does not depend on what the first click alone
    // may send.
    EXPECT_EQ(rig.sink.sent.back().name, "ui.set");
    EXPECT_EQ(rig.sink.sent.back().args, (Json{{"workspace_dir", (dir / "Drums").string()}}));
    std::filesystem::remove_all(dir);
}

TEST(ToolBodies, ShortcutsSwitchTheSetAndAskTheShellForFullScreen) {
    BodyRig rig;
    const auto body = [&](const FrameContext& f, CommandSink& sink) { draw_shortcuts(f, sink); };
    // Without the shell's full screen there is no button for it.
    rig.draw(body);
    EXPECT_FALSE(rig.find("Full Screen", body));
    // The button appears once the host lists this command, without a new rig or state.
    rig.sink.host_commands = {"qel.fullscreen"};
    ASSERT_TRUE(rig.click("Full Screen", body));
    // Host commands are recorded in host_sent and not in sent, which is why sent can still be
    // empty after this click.
    EXPECT_EQ(rig.sink.host_sent, (std::vector<std::string>{"qel.fullscreen"}));
    // The set already shown sends nothing; the other one goes through "ui.keys".
    ASSERT_TRUE(rig.click("Adobe Audition (default)", body));
    EXPECT_TRUE(rig.sink.sent.empty());
    ASSERT_TRUE(rig.click("Tovrin Audio original set", body));
    ASSERT_EQ(rig.sink.names(), (std::vector<std::string>{"ui.keys"}));
    EXPECT_EQ(rig.sink.sent[0].args, (Json{{"keys", "original"}}));
    // The original set has no browser note.
    rig.ui.keys = "original";
    rig.sink.host_sent.clear();
    EXPECT_FALSE(rig.find("Full Screen", body));
}

}  // namespace wavelark::desktop_ui::test
