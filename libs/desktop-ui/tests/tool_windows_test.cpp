/*
 * Runs the app headless, frame by frame, to check its tool windows, interface scale, stored
 * configurations, workspace browser and session comments. The window tests set flags on the app,
 * let FrameRig draw, and then read the ImGui window or the state it left. The workspace rules are
 * mostly called directly, on names or on a temporary folder. Comments are covered by real typing,
 * by calls on the app and through a recording sink, because their undo steps depend on when a
 * gesture ends between edits.
 */
#include <cstdlib>
#include <fstream>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "frame_ui_support.hpp"
#include "recording_sink.hpp"
#include "wavelark/desktop_ui/info_windows.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/desktop_ui/tool_windows.hpp"

namespace wavelark::desktop_ui::test {

namespace {

// Clicks the close button of the window with this id.
void click_close(FrameRig& rig, UiApp& app, std::string_view id) {
    ImGuiWindow* w = drawn_window(id);
    // A fatal check in a helper returns from the helper only; the calling test carries on with its
    // own checks.
    ASSERT_NE(w, nullptr);
    const ImRect bar = w->TitleBarRect();
    // The close button sits at the right end of the title bar: going in by the frame padding and
    // half a font size reaches its middle.
    rig.gui.mouse_at(bar.Max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() * 0.5f,
                     bar.Min.y + ImGui::GetFrameHeight() * 0.5f);
    // Hover, press and release each need a frame of their own, as ImGui reads the mouse once per
    // frame and the button acts on release.
    rig.frame(app);
    rig.gui.mouse_down(true);
    rig.frame(app);
    rig.gui.mouse_down(false);
    rig.frame(app);
}

void advance_seconds(FrameRig& rig, UiApp& app, float seconds) {
    // The whole time passes in a single long frame. The usual step is put back afterwards so that
    // later frames do not jump as well.
    ImGui::GetIO().DeltaTime = seconds;
    rig.frame(app);
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
}

}  // namespace

TEST(ToolWindows, FramesInOrderWithTheirDefaultSizes) {
    auto app = make_app();
    // Each table entry holds a pointer to a member of the UI state, so the table alone is enough
    // to open its windows.
    for (const ToolWindowFrame& f : tool_window_frames) app->ui_state.*f.flag = true;
    FrameRig rig;
    rig.start(*app);
    // Starts below every possible order, so the first window passes and each later one must have
    // been begun after the one before it.
    int order = -1;
    for (const ToolWindowFrame& f : tool_window_frames) {
        // ImGui takes the id from "###" onwards, so the window is found without the visible title
        // in front, though its Name keeps both parts.
        ImGuiWindow* w = drawn_window(std::string("###") + std::string(f.title));
        ASSERT_NE(w, nullptr) << f.title;
        EXPECT_GT(w->BeginOrderWithinContext, order) << f.title;
        order = w->BeginOrderWithinContext;
        EXPECT_EQ(w->Size.x, f.width) << f.title;
        EXPECT_EQ(w->Size.y, f.height) << f.title;
        EXPECT_STREQ(w->Name, (std::string(f.title) + "###" + std::string(f.title)).c_str());
    }
    EXPECT_EQ(tool_window_frames.front().title, "Session Audio Health");
    EXPECT_EQ(tool_window_frames.back().title, "Clip Effects");
}

TEST(ToolWindows, ClosingAudioHealthDropsItsReport) {
    auto app = make_app();
    app->ui_state.show_audio_health = true;
    FrameRig rig;
    rig.start(*app);
    // The report is planted by hand after the first frame, in the state the open window uses.
    app->windows.state<AudioHealthState>(audio_health_window_id).report = Json{{"issues", 0}};
    rig.frame(*app);
    // Two levels: a null pointer means the window has no state, while a pointer can still lead to
    // an empty report. Closing must bring back the null.
    ASSERT_NE(audio_health_report(*app), nullptr);
    EXPECT_TRUE(*audio_health_report(*app));
    click_close(rig, *app, "###Session Audio Health");
    EXPECT_FALSE(app->ui_state.show_audio_health);
    EXPECT_EQ(audio_health_report(*app), nullptr);
    // Not shown: a report left behind is dropped too.
    app->windows.state<AudioHealthState>(audio_health_window_id).report = Json::object();
    rig.frame(*app);
    EXPECT_EQ(audio_health_report(*app), nullptr);
}

TEST(ToolWindows, ClosingAToolWindowWritesTheFlagBack) {
    auto app = make_app();
    // The two windows keep their flags in different places, ui_state and dialogs, and the close
    // button has to reach both.
    app->ui_state.show_disk_usage = true;
    app->dialogs.show_appearance = true;
    FrameRig rig;
    rig.start(*app);
    click_close(rig, *app, "###Disk Usage");
    EXPECT_FALSE(app->ui_state.show_disk_usage);
    ImGuiWindow* appearance = drawn_window("###Appearance");
    ASSERT_NE(appearance, nullptr);
    EXPECT_EQ(appearance->Size.x, 320.0f);
    click_close(rig, *app, "###Appearance");
    EXPECT_FALSE(app->dialogs.show_appearance);
}

TEST(ToolWindows, ScaleClampedAndHeldBackWhileDragging) {
    auto app = make_app();
    FrameRig rig;
    ImGui::GetIO().FontGlobalScale = 1.25f;
    rig.start(*app);
    // The first application of scale 1 leaves the toolkit's zoom alone.
    EXPECT_EQ(ImGui::GetIO().FontGlobalScale, 1.25f);
    interface_run_state(app->windows).interface_scale = 2.0f;
    rig.frame(*app);
    // 2.0 is cut to the upper limit 1.5. The result replaces the earlier 1.25 and is not
    // multiplied by it.
    EXPECT_EQ(ImGui::GetIO().FontGlobalScale, 1.5f);
    interface_run_state(app->windows).interface_scale = 0.5f;
    rig.gui.mouse_down(true);
    rig.frame(*app);
    // The new value waits while the mouse button is down, so the interface does not change size
    // under a slider being dragged. After the release 0.5 is applied as the lower limit 0.75.
    EXPECT_EQ(ImGui::GetIO().FontGlobalScale, 1.5f);
    rig.gui.mouse_down(false);
    rig.frame(*app);
    EXPECT_EQ(ImGui::GetIO().FontGlobalScale, 0.75f);
    app->frame.reduced_motion = true;
    rig.frame(*app);
    EXPECT_EQ(animation_time(), 0.0f);
    // The pair records what was last applied, so it holds the limited scale 0.75 and not the
    // requested 0.5.
    EXPECT_EQ(app->frame.applied_scale_motion, (std::pair<float, bool>{0.75f, true}));
    app->frame.reduced_motion = false;
    rig.frame(*app);
    // About a twelfth of a second, five frames at 60 a second. Turning reduced motion off brings
    // the normal time back.
    EXPECT_EQ(animation_time(), 0.083333336f);
}

TEST(ToolWindows, ConfigurationAutoUpdateEveryTwoSeconds) {
    auto app = make_app();
    app->dialogs.config_auto_update = true;
    FrameRig rig;
    rig.start(*app);
    // The two seconds have passed, but with no stored configuration there is nothing to update,
    // and none is created.
    advance_seconds(rig, *app, 3.0f);
    EXPECT_TRUE(app->ui_state.configurations.empty());

    app->ui_state.configurations.push_back({"Mine", Json::object()});
    advance_seconds(rig, *app, 3.0f);
    ASSERT_EQ(app->ui_state.configurations.size(), 1u);
    EXPECT_TRUE(app->ui_state.configurations[0].state.contains("theme"));
    // Emptied so that a rewrite can be seen. One second after the last update it stays empty; the
    // next second completes the two and fills it again.
    app->ui_state.configurations[0].state = Json::object();
    advance_seconds(rig, *app, 1.0f);
    EXPECT_EQ(app->ui_state.configurations[0].state, Json::object());
    advance_seconds(rig, *app, 1.0f);
    EXPECT_TRUE(app->ui_state.configurations[0].state.contains("theme"));
}

TEST(Workspace, EntryFilter) {
    struct Case {
        std::string_view name;
        bool folder;
        bool symlink;
        std::optional<WorkspaceEntry> kept;
    };
    // Extensions match in any case, and a bare "wav" has none. A leading dot hides files and
    // folders alike. A link to a folder is left out, while a link to a file is kept.
    const Case cases[] = {
        {"Take 1.WAV", false, false, WorkspaceEntry{"Take 1.WAV", false}},
        {"loop.Flac", false, false, WorkspaceEntry{"loop.Flac", false}},
        {"song.wlark", false, false, WorkspaceEntry{"song.wlark", false}},
        {"Beat.MIDI", false, false, WorkspaceEntry{"Beat.MIDI", false}},
        {".hidden.wav", false, false, std::nullopt},
        {"notes.txt", false, false, std::nullopt},
        {"wav", false, false, std::nullopt},
        {"Audio Files", true, false, WorkspaceEntry{"Audio Files", true}},
        {".git", true, false, std::nullopt},
        {"linked", true, true, std::nullopt},
        {"linked.wav", false, true, WorkspaceEntry{"linked.wav", false}},
    };
    for (const Case& c : cases) EXPECT_EQ(workspace_entry_filter(c.name, c.folder, c.symlink), c.kept) << c.name;
}

TEST(Workspace, ListingSortedFoldersFirst) {
    // The process id in the name keeps test processes running side by side out of each other's
    // folder.
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("wavelark-ws-{}", ::getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "sub");
    std::filesystem::create_directories(dir / "Another");
    for (const char* name : {"b.WAV", "a.txt", ".dot.wav", "A.mid", "ab.wav"}) std::ofstream(dir / name) << "x";
    const auto entries = workspace_entries(dir);
    // a.txt and .dot.wav drop out through the entry filter; the rest is ordered by name within
    // folders and within files.
    const std::vector<WorkspaceEntry> want = {
        {"Another", true}, {"sub", true}, {"A.mid", false}, {"ab.wav", false}, {"b.WAV", false}};
    EXPECT_EQ(entries, want);
    // A folder that does not exist gives an empty list and no exception.
    EXPECT_TRUE(workspace_entries(dir / "missing").empty());
    std::filesystem::remove_all(dir);

    // A name that is the start of another comes first. The folder rule outranks the names: "z" as
    // a folder goes before "a" as a file.
    EXPECT_TRUE(folder_entry_before({"ab", false}, {"abc", false}));
    EXPECT_FALSE(folder_entry_before({"a", false}, {"z", true}));
}

TEST(Workspace, FolderFallsBackToHomeThenDot) {
    UiState ui;
    ui.workspace_dir = "/music";
    EXPECT_EQ(workspace_folder(ui), "/music");
    ui.workspace_dir.clear();
    const char* home = std::getenv("HOME");
    // Copied because the text getenv points to may not survive the setenv below. The old pointer
    // is used afterwards only to tell whether HOME was set.
    const std::string saved = home ? home : "";
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(workspace_folder(ui), "/home/someone");
    unsetenv("HOME");
    EXPECT_EQ(workspace_folder(ui), ".");
    if (home) setenv("HOME", saved.c_str(), 1);
}

TEST(Workspace, DoubleClickOnAFolderMovesThere) {
    auto app = make_app();
    open_workspace_entry(app->live, for_this_call(UiCommandSink(*app)), "/music", {"Drums", true});
    // Compared as paths, so a difference in how the separators are written does not matter.
    EXPECT_EQ(std::filesystem::path(app->ui_state.workspace_dir), std::filesystem::path("/music/Drums"));
}

TEST(ObjectTracks, FlaggedTracksButNotTheMaster) {
    model::Session s = session_with_tracks(2);
    const std::uint64_t master = s.add_track(model::TrackKind::Master, model::ChannelFormat{}, "Master");
    const std::uint64_t first = s.tracks.front().id;
    s.edit.flags.insert(fmt::format("object.{}", first));
    // The master carries the flag too, so its refusal below comes from its kind and not from a
    // missing flag.
    s.edit.flags.insert(fmt::format("object.{}", master));
    ASSERT_EQ(s.tracks.back().id, master);
    EXPECT_TRUE(is_object_track(s, s.tracks.front()));
    EXPECT_FALSE(is_object_track(s, s.tracks[1]));
    EXPECT_FALSE(is_object_track(s, s.tracks.back()));
}

TEST(MetadataInspector, TypingIsOneUndoStepPerGesture) {
    auto app = make_app(session_with_tracks(1));
    const std::uint64_t id = app->engine.session()->tracks.front().id;
    // This command puts one step on the undo stack first, so the typing can be seen to add its own
    // step and not merge into it.
    ASSERT_TRUE(app->run_command("track.height", Json{{"height", "small"}, {"tracks", {id}}}));
    app->ui_state.show_metadata = true;
    FrameRig rig;
    rig.start(*app);
    ImGuiWindow* w = drawn_window("###Metadata Inspector");
    ASSERT_NE(w, nullptr);
    // Into the comments field, then three characters over three frames.
    rig.gui.click(w->Pos.x + w->Size.x / 2, w->Pos.y + w->Size.y - 20, [&] {
        app->frame_logic(FrameInput{}, rig.host);
        app->frame_ui(rig.host);
    });
    for (char c : std::string("abc")) {
        ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
        rig.frame(*app);
    }
    EXPECT_EQ(app->engine.session()->comments, "abc");
    EXPECT_TRUE(app->engine.has_unsaved_changes());
    // One step for the earlier command and one for all three characters.
    ASSERT_EQ(app->engine.undo_stack().size(), 2u);
    EXPECT_EQ(app->engine.undo_stack().back().title, "Session Comments");

    // Undo takes the typing back first, then the earlier command: nothing is lost silently.
    ASSERT_TRUE(app->engine.undo());
    EXPECT_EQ(app->engine.session()->comments, "");
    ASSERT_TRUE(app->engine.redo());
    EXPECT_EQ(app->engine.session()->comments, "abc");
}

// The frame logic ends every gesture while no text field has the keyboard;
// the comments keep their step, and each change is one journal line.
TEST(MetadataInspector, TypingKeepsItsStepWhenGesturesEndBetweenFrames) {
    auto app = make_app();
    const std::size_t journal = app->engine.history.size();
    set_session_comments(*app, "a");
    // Stands for the end of a gesture between two frames. The second edit must still join the
    // first step, while the journal gets both lines.
    app->engine.clear_merge_key();
    set_session_comments(*app, "ab");
    EXPECT_EQ(app->engine.session()->comments, "ab");
    ASSERT_EQ(app->engine.undo_stack().size(), 1u);
    EXPECT_EQ(app->engine.undo_stack().back().title, "Session Comments");
    ASSERT_EQ(app->engine.history.size(), journal + 2);
    EXPECT_EQ(app->engine.history.back().name, "session.set_comments");
    EXPECT_EQ(app->engine.history.back().args, (Json{{"text", "ab"}}));
}

// Typing takes its gesture up again through the sink while its step is the
// newest; after another step it starts a new one.
TEST(MetadataInspector, CommentsTakeTheirGestureUpThroughTheSink) {
    RecordingSink sink;
    MetadataInspectorState state;
    const auto step = [](std::string title) {
        // Every entry gets a new snapshot, so its pointer identifies the step even when titles are
        // equal.
        return engine::UndoEntry{std::move(title), std::make_shared<const model::Session>()};
    };
    sink.undo = {step("Session Comments")};
    set_session_comments(sink, sink, state, "a");
    // The state remembers no step yet, so the first edit ends whatever gesture was open, then
    // keeps the snapshot of the newest step as its own.
    EXPECT_EQ(sink.gestures_ended, 1u);
    EXPECT_EQ(state.comments_step, sink.undo.back().snapshot);
    set_session_comments(sink, sink, state, "ab");
    EXPECT_EQ(sink.resumed, (std::vector<std::string>{std::string(comments_gesture_key)}));
    EXPECT_EQ(sink.gestures_ended, 1u);
    sink.undo.push_back(step("Other"));
    // "Other" is now the newest step and no longer matches the remembered snapshot, so the gesture
    // is ended a second time and not resumed.
    set_session_comments(sink, sink, state, "abc");
    EXPECT_EQ(sink.resumed.size(), 1u);
    EXPECT_EQ(sink.gestures_ended, 2u);
    const std::vector<std::string> keys(3, std::string(comments_gesture_key));
    EXPECT_EQ(sink.merge_keys(), keys);
    EXPECT_EQ(sink.named("session.set_comments").back().args, (Json{{"text", "abc"}}));
    // Nothing runs on the engine behind the entry.
    for (const RecordingSink::Sent& s : sink.sent) EXPECT_FALSE(s.engine) << s;
}

TEST(MetadataInspector, CommentsStepsFollowTheGesture) {
    auto app = make_app();
    set_session_comments(*app, "a");
    set_session_comments(*app, "ab");
    EXPECT_EQ(app->engine.undo_stack().size(), 1u);
    end_comments_gesture(*app);
    set_session_comments(*app, "abc");
    EXPECT_EQ(app->engine.undo_stack().size(), 2u);
    // Another step in between starts a new one.
    engine::SessionSnapshot before = app->engine.session();
    app->engine.session_mut().name = "renamed";
    app->engine.push_undo("Other", before);
    set_session_comments(*app, "abcd");
    // "ab", "abc", "Other" and "abcd" make four. Undoing the last restores "abc" and keeps the new
    // name, which belongs to the step below.
    EXPECT_EQ(app->engine.undo_stack().size(), 4u);
    ASSERT_TRUE(app->engine.undo());
    EXPECT_EQ(app->engine.session()->comments, "abc");
    EXPECT_EQ(app->engine.session()->name, "renamed");
}

}  // namespace wavelark::desktop_ui::test
