/*
 * Runs commands through the desktop app's entry points and checks what each leaves behind: engine
 * state, undo stack, status line, open dialogs and queued host commands. An app comes from
 * make_app, or from make_linked_app where the audio side matters; the latter also fills a
 * FakePlayback pointer through which a test sets answers and counts calls. Commands go in by
 * run_command, run_ui_command or run_guarded_command, and result and status are read straight
 * afterwards. Near the end a table performs the same steps on a UiCommandSink and on a sink left
 * at its defaults, and requires different answers.
 */
#include <gtest/gtest.h>

#include <functional>

#include "support.hpp"
#include "wavelark/desktop_ui/language.hpp"

namespace wavelark::desktop_ui {
namespace {

using test::FakePlayback;
using test::FakeRecorder;
using test::make_app;
using test::make_linked_app;
using test::session_with_tracks;

// The rows pin a prefix match: `session.saveX` collects although nothing registers it here, while
// `session.sav`, one letter short, does not. The same holds for `file.bounce_mix` against
// `file.bounc`.
TEST(CommandEntry, PluginStatesAreStoredBeforeSavesAndBounces) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    link->states = {{99, 0, {1, 2, 3}}};
    struct Case {
        const char* name;
        bool stores;
    };
    const Case cases[] = {
        {"session.save", true},      {"session.save_as", true}, {"session.saveX", true},
        {"session.sav", false},      {"session.", false},       {"file.bounce", true},
        {"file.bounce_mix", true},   {"file.bounc", false},     {"file.import_audio", false},
    };
    for (const Case& c : cases) {
        // The fake keeps counting across commands, so each row starts from zero. The command's own
        // result is dropped, because the number of collections is what counts, whether or not the
        // command succeeds.
        link->collects = 0;
        (void)app->run_command(c.name, Json::object());
        EXPECT_EQ(link->collects, c.stores ? 1 : 0) << c.name;
    }
}

// A save whose plug-in states the audio side does not give succeeds with the
// states the session stored, and the status line says so; asked once.
TEST(CommandEntry, ASaveWithoutThePluginsAnswerSaysSo) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link, session_with_tracks(1));
    // The fake now refuses to hand over plug-in states, which must not make the save fail.
    link->states_answered = false;
    const test::TempFolder dir("wavelark-unanswered-");
    link->collects = 0;
    ASSERT_TRUE(app->run_command("session.save_as", Json{{"path", (dir.path / "Song").string()}}));
    EXPECT_EQ(link->collects, 1);
    // Compared through translate, so the check holds in whatever language the thread is set to.
    EXPECT_EQ(app->status, translate(plugin_states_unanswered_text()));
    link->states_answered = true;
    // No path is passed: the earlier Save As gave the session one. With the states answered again
    // the notice must be gone, otherwise it would describe a save it does not belong to.
    ASSERT_TRUE(app->run_command("session.save", Json::object()));
    EXPECT_NE(app->status, translate(plugin_states_unanswered_text()));
}

TEST(CommandEntry, StoredStatesBecomeInsertStateCommands) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link, session_with_tracks(1));
    // No plug-in in that slot: the command fails, is logged and the rest goes on.
    link->states = {{1, 3, {0xff}}, {1, std::nullopt, {}}};
    // Calls the storing step directly instead of going through a save, so an empty status here
    // means that the step itself shows nothing to the user for entries it cannot apply.
    store_plugin_states(app->engine, app->links.playback.get());
    EXPECT_TRUE(app->status.empty());
}

// Creating the tracks and setting their height are separate engine commands, yet the user must see
// one action. Two tracks are made so that a step per track would show up too: the stack may grow
// by one, and a single undo must remove both.
TEST(CommandEntry, NewTracksAreLargeAndOneUndoStep) {
    auto app = make_app();
    const std::size_t steps = app->engine.undo_stack().size();
    auto made = run_ui_command(*app, "track.new", Json{{"count", 2}});
    ASSERT_TRUE(made) << made.error();
    ASSERT_EQ(app->engine.session()->tracks.size(), 2u);
    for (const auto& t : app->engine.session()->tracks) EXPECT_EQ(t.height, model::TrackHeight::Large);
    EXPECT_EQ(app->engine.undo_stack().size(), steps + 1);
    // A merge key left behind could let a following command join this undo step, so none may
    // remain once track.new is done.
    EXPECT_FALSE(app->engine.merge_key().has_value());
    ASSERT_TRUE(app->run_command("edit.undo", Json::object()));
    EXPECT_TRUE(app->engine.session()->tracks.empty());
}

TEST(CommandEntry, FailingHeightKeepsTheNewTracksAndTheirSuccess) {
    // Without the stand-in row, track.height is not built and answers
    // "unknown command": the tracks exist, so track.new reports success.
    UiApp app(engine::Engine(model::Session{}), nullptr);
    auto r = app.run_command("track.new", Json::object());
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->contains("tracks"));
    EXPECT_EQ(app.engine.session()->tracks.size(), 1u);
    EXPECT_TRUE(app.status.empty());
    // The one step is the track creation; the height command that failed added nothing to the
    // stack.
    EXPECT_EQ(app.engine.undo_stack().size(), 1u);
}

// Each failure yields two texts: the returned error, which names the command by its id, and the
// status line, which for an unavailable command or bad parameters uses the display name. For
// `session.save` that is "File › Save Session" against `session.save` in backticks. The other
// kinds in the table show the same text in both places.
TEST(CommandEntry, StatusTextPerErrorKind) {
    auto app = make_app();
    // The expected texts are literal English, so the language is fixed for this thread before the
    // first command runs.
    set_thread_language(Language::English);
    struct Case {
        const char* name;
        const char* status;
        const char* error;
    };
    const Case cases[] = {
        {"no.such", "unknown command `no.such`", "unknown command `no.such`"},
        {"mix.mute", "Mute: nothing is selected", "`mix.mute` is not available: nothing is selected"},
        {"session.save", "File \u203A Save Session: no path yet: pass `path` (Save As)",
         "bad parameters for `session.save`: no path yet: pass `path` (Save As)"},
        {"test.fail", "went wrong", "went wrong"},
        {"test.unsupported", "unsupported: not here", "unsupported: not here"},
        {"test.throw", "internal error in `test.throw`: boom", "internal error in `test.throw`: boom"},
    };
    for (const Case& c : cases) {
        // Emptied for each row, so a command that writes no status cannot pass on the text of the
        // row before.
        app->status.clear();
        auto r = run_ui_command(*app, c.name, Json::object());
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
        EXPECT_EQ(app->status, c.status) << c.name;
    }
    // The session's comments are still empty after all the failing commands, so none of them left
    // a change there.
    EXPECT_EQ(app->engine.session()->comments, "");
    EXPECT_EQ(command_display_name("session.new"), "File \u203A New");
    // A name without a display name comes back unchanged, which keeps messages about unknown
    // commands readable.
    EXPECT_EQ(command_display_name("nope"), "nope");
    // The language belongs to the thread, not to the app, and would carry over into later tests on
    // the same thread.
    set_thread_language(std::nullopt);
}

// Unlike the failures in the status table, an error raised by the interface's own dispatcher goes
// back to the caller alone; the status line stays empty.
TEST(CommandEntry, DispatcherErrorsPassThroughUnshown) {
    auto app = make_app();
    auto r = run_ui_command(*app, "view.mix_section", Json::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "`section` required");
    EXPECT_TRUE(app->status.empty());
}

// Some commands have effects outside the session: a quit flag, the clip lights of the meters, the
// visible waveform. Each block sets up the state first and then checks that the command's success
// reached it.
TEST(CommandEntry, ResultsFollowIntoTheInterface) {
    auto app = make_app();
    ASSERT_TRUE(app->run_command("app.quit", Json::object()));
    EXPECT_TRUE(app->control.quit_requested);

    app->meters.display[4].clip = true;
    app->meters.master.clip = true;
    ASSERT_TRUE(app->run_command("track.clear_clip_indicators", Json::object()));
    // The two flags are joined with `or`, so the check fails if either the channel's or the
    // master's light is still on.
    EXPECT_FALSE(app->meters.display[4].clip || app->meters.master.clip);

    app->engine.set_waveform_visible(true);
    ASSERT_TRUE(app->run_command("session.new", Json::object()));
    EXPECT_FALSE(app->engine.waveform.visible);
}

// Choosing a tool ends razor mode in both cases, but the status line is touched with care: the
// razor's own hint goes away, while an unrelated message stays.
TEST(CommandEntry, RazorModeEndsWithTheToolCommand) {
    auto app = make_app();
    app->ui_state.razor = true;
    app->status = "Razor tool: click a clip to split it (Shift: all tracks)";
    (void)app->run_command("edit.tool", Json{{"tool", "grabber"}});
    EXPECT_FALSE(app->ui_state.razor);
    // Passes whether the status was emptied or replaced by another text, as long as the razor hint
    // no longer shows.
    EXPECT_TRUE(app->status.empty() || app->status.find("Razor") == std::string::npos);

    app->ui_state.razor = true;
    app->status = "something else";
    (void)app->run_command("edit.tool", Json{{"tool", "grabber"}});
    EXPECT_FALSE(app->ui_state.razor);
    EXPECT_EQ(app->status, "something else");

    app->status = "The clip was nudged only up to the session start";
    (void)app->run_command("edit.undo", Json::object());
    // Checks just that the old nudge message is gone, so a text written by edit.undo itself is
    // accepted.
    EXPECT_NE(app->status, "The clip was nudged only up to the session start");
}

TEST(CommandEntry, EmptySessionStartsLargeAndUnchanged) {
    auto app = make_app(session_with_tracks(2));
    for (const auto& t : app->engine.session()->tracks) EXPECT_EQ(t.height, model::TrackHeight::Large);
    // Raising the tracks to Large at startup must not count as an edit, or the user would be asked
    // to save a session nobody has touched.
    EXPECT_FALSE(app->engine.has_unsaved_changes());

    engine::Engine opened(session_with_tracks(1));
    // With a path the engine counts as opened from a file, and the heights in it are the user's
    // own: the track stays Medium instead of being raised to Large.
    opened.path = "/tmp/some.wlark";
    UiApp from_file(std::move(opened), nullptr);
    EXPECT_EQ(from_file.engine.session()->tracks[0].height, model::TrackHeight::Medium);
}

// A name missing from host_commands is refused and leaves the queue empty. A registered one is
// queued on every call, so asking twice gives two entries; duplicates are not folded together.
TEST(CommandEntry, HostCommandsQueueOnlyWhenRegistered) {
    auto app = make_app();
    app->control.host_commands = {{"help.check_updates", "Check for Updates..."}};
    EXPECT_FALSE(queue_host_command(app->control, "help.report"));
    EXPECT_TRUE(app->control.host_queue.empty());
    EXPECT_TRUE(queue_host_command(app->control, "help.check_updates"));
    EXPECT_TRUE(queue_host_command(app->control, "help.check_updates"));
    EXPECT_EQ(app->control.host_queue.size(), 2u);
}

TEST(CommandEntry, UnsavedSessionIsHeldForTheSaveChangesPrompt) {
    auto app = make_app();
    ASSERT_TRUE(app->run_command("track.new", Json::object()));
    ASSERT_TRUE(app->engine.has_unsaved_changes());
    // Holding a command counts as success: the call returns a value although session.new has not
    // run. The command waits inside the SaveChangesDialog, and the one track below shows that the
    // old session is still installed.
    auto held = run_guarded_command(*app, "session.new", Json{{"name", "B"}});
    ASSERT_TRUE(held);
    ASSERT_TRUE(app->dialogs.pending_dialog.has_value());
    // std::get throws if another kind of dialog is pending, so this line checks the dialog's type
    // as well as the held command.
    EXPECT_EQ(std::get<SaveChangesDialog>(*app->dialogs.pending_dialog).guarded.name, "session.new");
    EXPECT_EQ(app->engine.session()->tracks.size(), 1u);
    // Not a guarded command: it runs.
    EXPECT_TRUE(run_guarded_command(*app, "window.transport", Json::object()));
    EXPECT_EQ(command_path_arg("no.such"), std::nullopt);
}

// A sink with nothing behind it: every fact and step at its default.
class BareSink final : public CommandSink, public AppFacts {
public:
    // Reports success without doing anything, as does run_merged. Request, run_engine and the
    // facts are not overridden, so the bare sink shows what a caller gets when an implementation
    // forgets one of them.
    UiResult run(std::string_view, Json) override { return Json(nullptr); }
    UiResult run_merged(std::string_view, Json, std::string_view) override { return Json(nullptr); }
    void end_gesture() override {}
    void report(std::string) override {}
    engine::SessionSnapshot session() const override { return session_; }

private:
    // An empty session rather than a null pointer, so helpers that look into the snapshot can run
    // on the bare sink too.
    engine::SessionSnapshot session_ = std::make_shared<const model::Session>();
};

// Turns a missing answer into JSON null, which keeps "not known" apart from a plain false when two
// answers are compared.
Json optional_bool(std::optional<bool> value) { return value ? Json(*value) : Json(nullptr); }

// The interface's entry and the app's view of its facts, which the Edit
// window and every body get, answer every fact and step from the app, which a
// bare sink does not.
TEST(CommandEntry, TheInterfaceEntryAnswersEveryFactAndStep) {
    struct Case {
        const char* what;
        // The answer, with what the step left in the app.
        std::function<Json(CommandSink&, const AppFacts&, UiApp&)> ask;
    };
    const std::vector<Case> cases = {
        {"command_available",
         [](CommandSink&, const AppFacts& live, UiApp&) {
             return Json::array({optional_bool(live.command_available("edit.undo")),
                                 optional_bool(live.command_available("edit.redo"))});
         }},
        {"waveform_command_enabled",
         [](CommandSink&, const AppFacts& live, UiApp&) {
             return optional_bool(live.waveform_command_enabled("waveform.new"));
         }},
        {"undo",
         [](CommandSink& s, const AppFacts&, UiApp& app) {
             // Works because prepared() leaves a step on the stack: a real undo shortens it, a
             // request that goes nowhere does not.
             s.request(UndoLastStep{});
             return Json(app.engine.undo_stack().size());
         }},
        {"run_engine",
         [](CommandSink& s, const AppFacts&, UiApp& app) {
             const auto cleared = s.run_engine("edit.select_none", Json::object(), "key");
             // Returns the engine's merge key beside the success flag. The bare sink may report
             // success as well, so the flag alone might not tell the two apart.
             return Json::array({cleared.has_value(), std::string(app.engine.merge_key().value_or(""))});
         }},
        {"open_command_dialog",
         [](CommandSink& s, const AppFacts&, UiApp& app) {
             return Json::array({open_command_dialog(s, "track.new"), app.dialogs.pending_dialog.has_value()});
         }},
        {"guard_unsaved_changes",
         [](CommandSink& s, const AppFacts&, UiApp& app) {
             // Needs the unsaved change that prepared() makes; without one there would be nothing
             // to guard.
             return Json::array({guard_unsaved_changes(s, "session.new", Json::object()),
                                 app.dialogs.pending_dialog.has_value()});
         }},
        {"open_dock_panel",
         [](CommandSink& s, const AppFacts&, UiApp& app) {
             s.request(OpenDockPanel{"mixer"});
             return Json(app.ui_state.window == MainWindow::Mix);
         }},
        {"waveform_file_command",
         [](CommandSink& s, const AppFacts&, UiApp& app) {
             return Json::array(
                 {waveform_file_command(s, "waveform.new", Json::object()), app.dialogs.waveform.has_value()});
         }},
        {"open_dialog clear_clips",
         [](CommandSink& s, const AppFacts&, UiApp& app) {
             // This is the source with id 40 that prepared() adds. Taking the id from the session
             // keeps the request valid if that number changes, and `at` throws if the source is
             // missing.
             const std::uint64_t source = app.engine.session()->sources.at(0).id;
             s.request(OpenSessionDialog{"clear_clips", Json{{"clips", Json::array()}, {"sources", Json::array({source})}}});
             return Json(app.dialogs.pending_dialog.has_value());
         }},
        // The menus' steps.
        {"set_waveform_dialog",
         [](CommandSink& s, const AppFacts&, UiApp& app) {
             s.request(SetWaveformDialog{WaveformDialog(WaveformDialogKind::waveform_level, true)});
             return Json(app.dialogs.waveform.has_value() && app.dialogs.waveform->normalize);
         }},
        {"set_marker_rename",
         [](CommandSink& s, const AppFacts&, UiApp& app) {
             s.request(RenameMarker{3});
             return Json(app.dialogs.marker_rename == 3u);
         }},
        {"open_plugin_window",
         [](CommandSink& s, const AppFacts&, UiApp& app) {
             s.request(OpenPluginWindow{app.engine.session()->tracks[0].id, 0});
             return Json(app.ui_state.plugin_windows.size());
         }},
        {"run_host_command",
         [](CommandSink& s, const AppFacts& live, UiApp& app) {
             // Registered in both apps before the request, since an unregistered host command is
             // refused. The answer joins a fact, whether the command is offered, with a step, the
             // length of the queue.
             app.control.host_commands = {{"help.updates", "Check for Updates"}};
             s.request(RunHostCommand{"help.updates"});
             return Json::array({live.host_command_offered("help.updates"), app.control.host_queue.size()});
         }},
        // The steps that became requests apply at once.
        {"set_clipboard",
         [](CommandSink& s, const AppFacts&, UiApp& app) {
             engine::Clipboard lent;
             lent.length = 480;
             s.request(SetClipboard{lent});
             return Json(app.engine.clipboard.length);
         }},
        {"run_interface",
         [](CommandSink& s, const AppFacts&, UiApp& app) {
             s.request(RunInterfaceCommand{"ui.reduce_motion", Json{{"value", true}}});
             return Json::array({app.frame.reduced_motion, app.status});
         }},
        {"run_menu_path",
         [](CommandSink& s, const AppFacts&, UiApp& app) {
             s.request(RunMenuPath{"track.new", ""});
             return Json(app.dialogs.pending_dialog.has_value());
         }},
        {"forget_relink_folder",
         [](CommandSink& s, const AppFacts&, UiApp& app) {
             // Set in both apps first. Here the working sink's answer is false, as the folder is
             // forgotten, and the bare sink's is true.
             app.dialogs.relink_folder = std::filesystem::path("/media");
             s.request(ForgetRelinkFolder{});
             return Json(app.dialogs.relink_folder.has_value());
         }},
    };
    // Builds a fresh app on each call, so no case sees what an earlier one left behind. The added
    // source and the height command give the cases something to clear, undo and save.
    const auto prepared = [] {
        model::Session s = session_with_tracks(1);
        model::Source source;
        source.id = 40;
        source.name = "take.wav";
        s.sources.mut().push_back(source);
        auto app = make_app(std::move(s));
        // One undo step, and changes to save.
        const std::uint64_t track = app->engine.session()->tracks[0].id;
        // EXPECT rather than ASSERT, because a fatal assertion can be used only in a function
        // returning void and this lambda returns the app.
        EXPECT_TRUE(app->run_command("track.height", Json{{"height", "small"}, {"tracks", {track}}}));
        return app;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two apps prepared alike, one for each sink, so a difference between the answers comes
        // from the sink and not from the starting state.
        auto interface_app = prepared();
        auto bare_app = prepared();
        UiCommandSink interface_sink(*interface_app);
        BareSink bare;
        const Json answer = c.ask(interface_sink, interface_app->live, *interface_app);
        // Requires the answers to differ, not to have a given value: a step the interface sink
        // leaves at its default would act like the bare one and make them equal.
        EXPECT_NE(answer, c.ask(bare, bare, *bare_app));
    }
}

// Installing a session while recording first finishes the recording, so the
// takes are committed to the session they were recorded in.
TEST(CommandEntry, SessionChangeWhileRecordingCommitsTheTakes) {
    FakePlayback* link = nullptr;
    model::Session s = session_with_tracks(1);
    s.tracks.mut(0).mixer.record_arm = true;
    auto app = make_linked_app(link, std::move(s));
    auto recorder = std::make_unique<FakeRecorder>();
    // Filled in before the recorder is moved into the app, after which the local pointer is empty.
    recorder->finished = {{1, "/tmp/take.wav"}};
    app->links.recorder = std::move(recorder);
    int commits = 0;
    std::string committed_into;
    app->links.commit_recording = [&](engine::Engine& e, std::int64_t, const std::vector<FinishedRecording>& recs, bool,
                                std::int64_t) {
        ++commits;
        // Notes the session's name at the moment of the commit. "Old" proves that the takes were
        // committed before session.new replaced the session; in the wrong order it would read
        // "New".
        committed_into = e.session()->name;
        // Gives one clip id for each finished recording.
        return std::vector<std::uint64_t>(recs.size(), 50);
    };
    app->engine.session_mut().name = "Old";
    app->engine.queue_transport(engine::TransportCode::Record);
    // Queuing the Record code starts nothing by itself; this call handles the queue, and the
    // recording must be running before session.new is tried.
    handle_transport_requests(*app);
    ASSERT_TRUE(app->engine.recording);
    ASSERT_TRUE(app->run_command("session.new", Json{{"name", "New"}}));
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(committed_into, "Old");
    // One finished take gives the count of 1, and the message outlives the change of session.
    EXPECT_EQ(app->status, "Recorded 1 clip(s)");
    EXPECT_FALSE(app->engine.recording);
}

TEST(CommandEntry, ZoomToFitAndSelectionFillTheTimelineOnScreen) {
    auto app = make_app();
    app->engine.session_mut().sample_rate = 48000;
    // The rectangle runs from x 300 to x 900, so the timeline is 600 points wide. The zoom
    // commands below get no width and must take it from here.
    app->edit_window.layout.timeline = UiRect{300.0f, 100.0f, 900.0f, 500.0f};
    ASSERT_TRUE(run_ui_command(*app, "view.zoom_fit", Json::object()));
    // An empty session fills 30 s x 1.05 into the 600 points on screen, not 1200.
    EXPECT_DOUBLE_EQ(app->engine.session()->edit.zoom.samples_per_px, 1512000.0 / 600.0);

    ASSERT_TRUE(run_ui_command(*app, "edit.select", Json{{"start", 48000}, {"end", 108000}}));
    ASSERT_TRUE(run_ui_command(*app, "view.zoom_to_selection", Json::object()));
    // The selection is 108000 - 48000 = 60000 samples long, so 100 samples per point. No margin is
    // added here, and the view scrolls to the selection's start.
    EXPECT_DOUBLE_EQ(app->engine.session()->edit.zoom.samples_per_px, 60000.0 / 600.0);
    EXPECT_EQ(app->engine.session()->edit.zoom.scroll, 48000);

    // A caller's own width stands.
    ASSERT_TRUE(run_ui_command(*app, "view.zoom_fit", Json{{"width_px", 1512}}));
    // The 1512000 samples are now divided by the 1512 pixels passed in, not by the 600 on screen.
    EXPECT_DOUBLE_EQ(app->engine.session()->edit.zoom.samples_per_px, 1000.0);
}

// A success empties the status line just when the text on show is still that of the last error.
// The steps below take the combinations in turn: error then error, error then success, error then
// message then success, and success with no error before it.
TEST(CommandEntry, AnErrorStaysUntilALaterSuccessOrMessage) {
    auto app = make_app(session_with_tracks(1));
    EXPECT_FALSE(run_ui_command(*app, "no.such_command", Json::object()));
    const std::string error = app->status;
    ASSERT_FALSE(error.empty());
    // Frames pass and nothing else runs: the error stays.
    EXPECT_FALSE(run_ui_command(*app, "no.such_command", Json::object()));
    EXPECT_EQ(app->status, error);
    ASSERT_TRUE(run_ui_command(*app, "edit.select", Json{{"start", 0}, {"end", 100}}));
    EXPECT_EQ(app->status, "");

    // A message written after the error is not the error: a success leaves it.
    EXPECT_FALSE(run_ui_command(*app, "no.such_command", Json::object()));
    app->status = "Recorded 1 clip(s)";
    ASSERT_TRUE(run_ui_command(*app, "edit.select", Json{{"start", 0}, {"end", 200}}));
    EXPECT_EQ(app->status, "Recorded 1 clip(s)");
    // Nor does a success clear a message that no error preceded.
    ASSERT_TRUE(run_ui_command(*app, "edit.select", Json{{"start", 0}, {"end", 300}}));
    EXPECT_EQ(app->status, "Recorded 1 clip(s)");
}

}  // namespace
}  // namespace wavelark::desktop_ui
