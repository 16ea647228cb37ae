/*
 * Exercises the path a session command takes when work is unsaved: the guard holds it in a pending
 * dialog, the dialog host hands that dialog to a body once per frame, and the body's answer runs a
 * command, asks for a save first or leaves the dialog open. That state lives in `app->dialogs`,
 * where `pending_dialog` is what the next frame draws and `queued_command` is what waits for a
 * save to succeed. Tests through the app therefore go in steps, setting the answer, drawing one
 * frame and reading the state. The remaining cases call the neighbouring helpers directly: command
 * lookup, silence preview, loudness texts and floating windows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "body_rig.hpp"
#include "frame_ui_support.hpp"
#include "wavelark/desktop_ui/app/frame_passes.hpp"
#include "wavelark/desktop_ui/dialog_host.hpp"
#include "wavelark/desktop_ui/offline_process.hpp"
#include "wavelark/desktop_ui/option_lists.hpp"
#include "wavelark/desktop_ui/pending_dialog.hpp"
#include "wavelark/desktop_ui/plugin_presets.hpp"
#include "wavelark/desktop_ui/plugin_window.hpp"

namespace wavelark::desktop_ui::test {

namespace {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed afterwards.
// A body that records what the host lent it and answers as told.
struct FakeBody {
    // Grows by one entry per drawn dialog frame and is not cleared here, so `back()` tells about
    // the latest frame.
    std::vector<std::pair<DialogKind, bool>> seen;  // kind, first frame
    // Good for one frame. While it is empty the body just records, which leaves the dialog open.
    std::function<void(DialogContext&)> answer;
    // The app keeps a callback that points to this object, so no dialog frame may be drawn once
    // the FakeBody is gone.
    void install(UiApp& app) {
        app.dialogs.body = [this](DialogContext& c) {
            seen.emplace_back(pending_dialog_kind(c.pending), c.first_frame);
            if (answer) answer(c);
            // Cleared after the call, so the next frame does not repeat the answer. An answer
            // assigned from inside the callback would be lost here as well.
            answer = nullptr;
        };
    }
};

// The ASSERT leaves just this helper when it fails; the calling test goes on.
void make_unsaved(UiApp& app) { ASSERT_TRUE(app.run_command("track.new", Json{{"count", 1}})); }

}  // namespace

// The guard returns true when it has taken the command over and false when the caller is to run
// it.
TEST(GuardedEntry, GuardTakesOnlyTheSessionCommandsWithUnsavedWork) {
    auto app = make_app();
    // Nothing unsaved: even app.quit runs on.
    EXPECT_FALSE(guard_unsaved_changes(*app, "app.quit", Json::object()));
    make_unsaved(*app);
    // These pass although a track is unsaved. The pending dialog is checked too, since a guard
    // that returned false but still left a prompt would interrupt the user for nothing.
    for (std::string_view name : {"session.save_as", "session.save", "file.import_audio", "track.new"}) {
        EXPECT_FALSE(guard_unsaved_changes(*app, name, Json::object())) << name;
        EXPECT_FALSE(app->dialogs.pending_dialog) << name;
    }
    // Never saved: revert is not available and goes on to its message.
    EXPECT_FALSE(guard_unsaved_changes(*app, "session.revert", Json::object()));
    // A held command comes back as a success with a null value, not as an error. Its arguments
    // must survive in the dialog, because the command is run from there later.
    const UiResult taken = run_guarded_command(*app, "session.close", Json{{"keep", 1}});
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->is_null());
    ASSERT_TRUE(app->dialogs.pending_dialog);
    EXPECT_EQ(*app->dialogs.pending_dialog, PendingDialog(SaveChangesDialog{{"session.close", Json{{"keep", 1}}}}));
    EXPECT_EQ(dialog_title(*app->dialogs.pending_dialog), "Unsaved Changes");
    // The title follows from the held command's name, so changing the name alone is enough to turn
    // the prompt into the revert one.
    std::get<SaveChangesDialog>(*app->dialogs.pending_dialog).guarded.name = "session.revert";
    EXPECT_EQ(dialog_title(*app->dialogs.pending_dialog), "Revert to Saved");
}

// The flag is spent by the guard that reads it. With it set the guard goes straight to the save
// prompt and leaves `dialogs.waveform` unset.
TEST(GuardedEntry, SkipFlagPassesTheAudioCheckOnce) {
    auto app = make_app();
    make_unsaved(*app);
    app->dialogs.skip_unsaved_audio_check = true;
    EXPECT_TRUE(guard_unsaved_changes(*app, "app.quit", Json::object()));
    EXPECT_FALSE(app->dialogs.skip_unsaved_audio_check);
    EXPECT_FALSE(app->dialogs.waveform);
    EXPECT_EQ(std::get<SaveChangesDialog>(*app->dialogs.pending_dialog).guarded.name, "app.quit");
}

// The guard has to stop the recording before it asks whether anything is unsaved; in the other
// order it would see a saved session and let the quit through.
TEST(GuardedEntry, RecordingEndsBeforeTheUnsavedTest) {
    FakePlayback* link = nullptr;
    model::Session s = session_with_tracks(1);
    s.tracks.mut(0).mixer.record_arm = true;
    auto app = make_linked_app(link, std::move(s));
    auto recorder = std::make_unique<FakeRecorder>();
    recorder->finished = {{1, "/tmp/take.wav"}};
    app->links.recorder = std::move(recorder);
    app->links.commit_recording = [](engine::Engine& e, std::int64_t, const std::vector<FinishedRecording>& recs, bool,
                                     std::int64_t) {
        // This edit is what makes the session unsaved, and it also shows that the commit ran. One
        // id is returned for each recording.
        e.session_mut().comments = "take";
        return std::vector<std::uint64_t>(recs.size(), 50);
    };
    // Queuing alone starts nothing; the request takes effect when the transport requests are
    // handled, here without drawing a frame.
    app->engine.queue_transport(engine::TransportCode::Record);
    handle_transport_requests(*app);
    ASSERT_TRUE(app->engine.recording);
    // Marked as saved while recording runs, so the take committed by the guard is the one thing
    // left that can make it ask.
    app->engine.mark_saved();
    // What was recorded is the session's unsaved work: the prompt covers it.
    EXPECT_TRUE(guard_unsaved_changes(*app, "app.quit", Json::object()));
    EXPECT_FALSE(app->engine.recording);
    EXPECT_EQ(app->engine.session()->comments, "take");
}

// A plug-in's own change of its state, told since the frame began or taken
// by the frame: closing, New and Open ask, and no undo step is made. A save
// ends it; the plug-in's next change asks again.
TEST(GuardedEntry, APluginsOwnStateChangeAsksUntilSaved) {
    // Saving first gives the session a file and a clean state, so that the prompts below can come
    // from the plug-in's change alone.
    TempFolder dir("wavelark-plugin-state-");
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link, session_with_tracks(1));
    ASSERT_TRUE(app->run_command("session.save_as", Json{{"path", (dir.path / "Song").string()}}));
    ASSERT_FALSE(guard_unsaved_changes(*app, "app.quit", Json::object()));

    // Raised once for three commands: if the first check takes the report from the link, the
    // second and third must still know of the change.
    link->state_changed = true;
    for (std::string_view name : {"app.quit", "session.new", "session.open"}) {
        EXPECT_TRUE(guard_unsaved_changes(*app, name, Json::object())) << name;
        ASSERT_TRUE(app->dialogs.pending_dialog) << name;
        EXPECT_EQ(std::get<SaveChangesDialog>(*app->dialogs.pending_dialog).guarded.name, name);
        // Emptied so that the next round's assertions see a dialog made by its own command.
        app->dialogs.pending_dialog.reset();
    }
    EXPECT_TRUE(app->engine.undo_stack().empty());

    ASSERT_TRUE(app->run_command("session.save", Json::object()));
    EXPECT_FALSE(guard_unsaved_changes(*app, "app.quit", Json::object()));
    link->state_changed = true;
    // The other way round: the edits are taken from the link before the guard looks, so the engine
    // itself has to remember the change, still without an undo step.
    take_editor_edits(app->engine, *link);
    EXPECT_TRUE(app->engine.has_unsaved_changes());
    EXPECT_TRUE(app->engine.undo_stack().empty());
    EXPECT_TRUE(guard_unsaved_changes(*app, "app.quit", Json::object()));
}

TEST(GuardedEntry, OpenCommandForPath) {
    // The extension is matched whole and without regard to case: "take.WAV" is audio, while
    // "song.wlarkz" is not taken for a ".wlark" and gives nothing. Names with no extension, among
    // them ".hidden", ".." and "dir/", go to session.open, and so does one whose extension is not
    // valid UTF-8.
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {"take.WAV", "waveform.open"},   {"/a/b/voice.Flac", "waveform.open"}, {"clip.webm", "waveform.open"},
        {"mix.wlark", "session.open"},   {"notes.json", "session.open"},       {"old.SESX", "session.open"},
        {"archive.zip", std::nullopt},   {"song.wlarkz", std::nullopt},        {"README", "session.open"},
        {"/x/.hidden", "session.open"},  {"..", "session.open"},               {"dir/", "session.open"},
        {"bad.\xff\xfe", "session.open"},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(open_command_for_path(path), want) << path;
}

TEST(GuardedEntry, CommandPathArg) {
    // The answer is the argument name under which a command expects its path, which differs
    // between commands. Commands without a path and unknown names both give nothing.
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {"session.open", "path"},     {"file.bounce_stems", "dir"}, {"session.save", std::nullopt},
        {"file.print_score", "path"}, {"app.quit", std::nullopt},   {"no.such_command", std::nullopt},
        {"file.import_audio", "path"},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(command_path_arg(name), want) << name;
}

TEST(GuardedEntry, TempoChangeCommand) {
    auto [name, args] = tempo_change_command(0, 120.0);
    EXPECT_EQ(name, "event.tempo");
    // Compared as text, so the order of the keys and the decimal in 120.0 are part of the check.
    EXPECT_EQ(args.dump(), R"({"bpm":120.0,"at":0})");
    // JSON has no infinity or NaN, so such a tempo is written as null while the position, negative
    // or not, is kept.
    EXPECT_EQ(tempo_change_command(-48, INFINITY).second.dump(), R"({"bpm":null,"at":-48})");
    EXPECT_EQ(tempo_change_command(5, NAN).second.dump(), R"({"bpm":null,"at":5})");
}

TEST(GuardedEntry, DialogButtonEnterAndCancel) {
    ImGuiHeadless gui;
    bool answer = false;
    ImVec2 cancel;
    // Passed as the Enter state, it answers the button in the first frame without a click.
    bool enter = true;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::Begin("footer");
        answer = dialog_button(UiArea{}, "Create", enter);
        cancel = ImGui::GetItemRectMin();  // the action button; Cancel sits left of it
        ImGui::End();
    };
    gui.frame(body);
    EXPECT_TRUE(answer);
    EXPECT_FALSE(dialog_cancel_raised());
    enter = false;
    gui.frame(body);
    EXPECT_FALSE(answer);
    // Aims 20 pixels left of the action button's edge and 5 below its top to land on Cancel. This
    // relies on the action button being the last item `dialog_button` submits, since its rectangle
    // is what was read.
    gui.click(cancel.x - 20.0f, cancel.y + 5.0f, body);
    EXPECT_TRUE(dialog_cancel_raised());
    // No dialog host runs in this test to lower the flag, so it is lowered by hand.
    set_dialog_cancel(false);
}

TEST(GuardedEntry, DialogTextFieldTakesTheTypingAfterTheText) {
    ImGuiHeadless gui;
    std::string text = "take";
    auto body = [&] {
        ImGui::Begin("field");
        dialog_text_field(UiArea{0, 0, 200, 20}, text);
        ImGui::End();
    };
    // Nothing clicks the field: within these frames it has to take the keyboard focus by itself
    // and put the caret at the end. With the text selected the result would be "2", with the caret
    // in front "2take".
    for (int i = 0; i < 3; ++i) gui.frame(body);
    ImGui::GetIO().AddInputCharacter('2');
    gui.frame(body);
    gui.frame(body);
    EXPECT_EQ(text, "take2");
}

TEST(DialogHost, OpenPromptSaveAsThenOpen) {
    TempFolder tmp("wavelark-dialog-host-");
    const fs::path other = tmp.path / "other.wlark";
    {
        // A separate app writes the file to be opened. Its two tracks are what the end of the test
        // recognises it by.
        auto writer = make_app(session_with_tracks(2));
        ASSERT_TRUE(writer->run_command("session.save_as", Json{{"path", other.string()}}));
    }
    auto app = make_app();
    make_unsaved(*app);
    FakeBody body;
    body.install(*app);
    FrameRig rig;
    rig.start(*app);

    app->dialogs.pending_dialog = PathDialog{"session.open", "Open", "", "path"};
    body.answer = [&](DialogContext& c) { c.command = DialogCommand{"session.open", Json{{"path", other.string()}}}; };
    rig.frame(*app);
    // The guard took the open: the prompt holds it with its path.
    ASSERT_TRUE(app->dialogs.pending_dialog);
    EXPECT_EQ(std::get<SaveChangesDialog>(*app->dialogs.pending_dialog).guarded.args, (Json{{"path", other.string()}}));

    body.answer = [&](DialogContext& c) {
        EXPECT_TRUE(c.save_first_frame);
        // The session has no file yet, so saving first needs a path: the host replaces the prompt
        // with the Save As dialog and moves the held open to `queued_command`.
        c.after_save = std::get<SaveChangesDialog>(c.pending).guarded;
    };
    rig.frame(*app);
    ASSERT_TRUE(app->dialogs.pending_dialog);
    EXPECT_EQ(std::get<PathDialog>(*app->dialogs.pending_dialog).command, "session.save_as");
    ASSERT_TRUE(app->dialogs.queued_command);

    const fs::path mine = tmp.path / "mine.wlark";
    body.answer = [&](DialogContext& c) {
        EXPECT_TRUE(c.as_save_path);
        EXPECT_TRUE(c.first_frame);
        c.command = DialogCommand{"session.save_as", Json{{"path", mine.string()}}};
    };
    // One frame does both steps, saving to "mine" and then running the queued open. The engine's
    // path ends as "other", which shows that the open came last; opening first would have
    // discarded the unsaved track.
    rig.frame(*app);
    EXPECT_TRUE(fs::exists(mine));
    EXPECT_FALSE(app->dialogs.pending_dialog);
    EXPECT_FALSE(app->dialogs.queued_command);
    EXPECT_EQ(app->engine.path, other);
    EXPECT_EQ(app->engine.session()->tracks.size(), 2u);
}

TEST(DialogHost, FailedSaveStaysThenEscapeDropsTheWaitingOpen) {
    TempFolder tmp("wavelark-dialog-host-");
    auto app = make_app();
    make_unsaved(*app);
    FakeBody body;
    body.install(*app);
    FrameRig rig;
    rig.start(*app);
    app->dialogs.pending_dialog = SaveChangesDialog{{"session.close", Json::object()}};
    body.answer = [](DialogContext& c) { c.after_save = std::get<SaveChangesDialog>(c.pending).guarded; };
    // Turns the prompt into the Save As dialog with session.close waiting behind it.
    rig.frame(*app);
    // A file stands where the folder would be: the save cannot succeed.
    { std::ofstream(tmp.path / "plain"); }
    body.answer = [&](DialogContext& c) {
        c.command = DialogCommand{"session.save_as", Json{{"path", (tmp.path / "plain/x.wlark").string()}}};
    };
    // Emptied so that any text found after the frame comes from the failed save.
    app->status.clear();
    rig.frame(*app);
    ASSERT_TRUE(app->dialogs.pending_dialog);
    EXPECT_EQ(std::get<PathDialog>(*app->dialogs.pending_dialog).command, "session.save_as");
    EXPECT_TRUE(app->dialogs.queued_command);
    EXPECT_FALSE(app->status.empty());
    // The second frame of the same modal is not its first.
    rig.frame(*app);
    EXPECT_FALSE(body.seen.back().second);

    // The body has no answer set, so the host itself must handle Escape. It drops the waiting
    // close together with the dialog; the session stays open with its unsaved track.
    rig.gui.press(ImGuiKey_Escape);
    rig.frame(*app);
    rig.gui.release_keys();
    EXPECT_FALSE(app->dialogs.pending_dialog);
    EXPECT_FALSE(app->dialogs.queued_command);
    EXPECT_TRUE(app->engine.has_unsaved_changes());
    rig.frame(*app);
    // A popup left on the toolkit's stack would go on blocking input to the windows below, so one
    // more frame without a dialog must leave the stack empty.
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0);
}

// A command that may not follow a save is refused with an error before anything reaches the sink.
TEST(DialogHost, ContinuationOnlyForSessionCommands) {
    EngineSink sink(model::Session{}, test_rows);
    const UiResult r = run_session_continuation(sink, "track.new", Json::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Invalid Multitrack save continuation");
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_TRUE(sink.session()->tracks.empty());
}

TEST(DialogHost, DeleteSilencePreview) {
    DeleteSilenceState state;
    state.preview_requested = true;
    // Malformed parts are replaced, not fatal: the pair holding "x" becomes 0 to 0 and the level
    // "loud" becomes -200. The range is empty, so its length cannot be divided by, and 0.25 and
    // 0.5 come through unchanged.
    apply_delete_silence_preview(state, UiResult(Json{{"range", {0, 0}},
                                                      {"cuts", {{0.25, 0.5}, {"x"}}},
                                                      {"overview_db", {-6, "loud"}},
                                                      {"count", 2},
                                                      {"removed_seconds", 1.5}}));
    EXPECT_FALSE(state.preview_requested);
    ASSERT_TRUE(state.preview);
    EXPECT_EQ(state.preview->cuts, (std::vector<std::pair<float, float>>{{0.25f, 0.5f}, {0.0f, 0.0f}}));
    EXPECT_EQ(state.preview->overview_db, (std::vector<float>{-6.0f, -200.0f}));
    EXPECT_EQ(state.preview->count, 2u);
    EXPECT_EQ(state.preview->removed_seconds, 1.5);
    // Cuts are stored as fractions of the range: with 10 to 30 the length is 20, so a cut from 20
    // to 30 becomes (20-10)/20 = 0.5 to (30-10)/20 = 1.0. A negative count becomes 0.
    apply_delete_silence_preview(state, UiResult(Json{{"range", {10, 30}}, {"cuts", {{20, 30}}}, {"count", -1}}));
    EXPECT_EQ(state.preview->cuts, (std::vector<std::pair<float, float>>{{0.5f, 1.0f}}));
    EXPECT_EQ(state.preview->count, 0u);
    // A failure removes the earlier preview, so old cuts are not shown beside the new error.
    apply_delete_silence_preview(state, UiResult(std::unexpected(std::string("no clip"))));
    EXPECT_FALSE(state.preview);
    EXPECT_EQ(state.error, "no clip");
}

TEST(DialogHost, OfflineEffectWindow) {
    // Known processes have fixed names, which need not resemble their ids; for an unknown one the
    // underscores become spaces.
    EXPECT_EQ(offline_effect_name("time_stretch"), "Time Shift");
    EXPECT_EQ(offline_effect_name("pitch_shift"), "Pitch II");
    EXPECT_EQ(offline_effect_name("normalize"), "Normalize");
    EXPECT_EQ(offline_effect_name("my_effect"), "my effect");
    EXPECT_EQ(offline_effect_name("eq_7band"), "EQ 7-Band");

    std::string drawn_for;
    // The window as the dialog host's pass draws it: its frame, its state and a sink.
    ImGuiHeadless gui;
    UiState ui;
    FrameInput input;
    RecordingSink sink;
    OfflineProcessState state;
    // Takes the place of the process's own controls, so the test sees just which process the
    // window was drawn for.
    state.lent_body = [&](const FrameContext&, CommandSink&, std::string_view process) { drawn_for = process; };
    const auto frame = [&] {
        gui.frame([&] {
            FrameContext f{sink.session(), ui, input, sink};
            f.toolkit = gui.context();
            draw_offline_effect_window(f, state, sink);
        });
    };
    frame();
    EXPECT_EQ(drawn_window("###darurovido"), nullptr);
    ui.darurovido = "my_effect";
    frame();
    ImGuiWindow* w = drawn_window("###darurovido");
    ASSERT_NE(w, nullptr);
    // ImGui builds the window's identity from the part starting at "###", so the title in front of
    // it can change with the process.
    EXPECT_EQ(std::string_view(w->Name), "DarurOvido \u00B7 my effect###darurovido");
    EXPECT_EQ(w->Size.x, 360.0f);
    EXPECT_EQ(drawn_for, "my_effect");
    // Another process switches the same window.
    ui.darurovido = "normalize";
    frame();
    // The same pointer proves that the window was kept, and with it the position and size the user
    // gave it.
    EXPECT_EQ(drawn_window("###darurovido"), w);
    EXPECT_EQ(drawn_for, "normalize");
    EXPECT_TRUE(sink.sent.empty());
}

TEST(Loudness, ChoiceLabelsAndPresets) {
    std::string choice;
    float target = -14.0f, ceiling = -1.0f;
    // The field writes through to the three locals. A preset sets the choice, the target and the
    // ceiling together.
    choose_loudness_target(LoudnessField{choice, target, ceiling}, 5);
    EXPECT_EQ(choice, "atsc_a85");
    EXPECT_EQ(target, -24.0f);
    EXPECT_EQ(ceiling, -2.0f);
    EXPECT_EQ(loudness_choice_label(choice), "Broadcast ATSC A/85  -24.0 LUFS");
    // Custom keeps the numbers of the preset before it, here -24, as the starting point for
    // editing.
    choose_loudness_target(LoudnessField{choice, target, ceiling}, 6);
    EXPECT_EQ(choice, "custom");
    EXPECT_EQ(target, -24.0f);
    EXPECT_EQ(loudness_choice_label(choice), "Custom");
    // Off empties the choice but leaves the numbers alone, so the ceiling is still -2.
    choose_loudness_target(LoudnessField{choice, target, ceiling}, 0);
    EXPECT_EQ(choice, "");
    EXPECT_EQ(ceiling, -2.0f);
    EXPECT_EQ(loudness_choice_label(""), "Off");
    EXPECT_EQ(loudness_choice_label("loud"), "Off");
    EXPECT_EQ(loudness_choice_label("podcast"), "Podcast  -16.0 LUFS");
}

TEST(Loudness, BounceReports) {
    // Levels are read from the top level or from "loudness" and rounded to two decimals, -13.987
    // giving -13.99; missing ones print as NaN. The target is mentioned when there is one, and a
    // missing "within_tolerance" does not count as a miss. The path is cut to its file name, and
    // without a path the name is empty.
    const std::pair<Json, std::string> cases[] = {
        {Json{{"path", "/out/mix.wav"}, {"lufs", -13.987}, {"true_peak_db", -1.2}},
         "Bounced mix.wav: -13.99 LUFS, true peak -1.20 dBTP"},
        {Json{{"path", "mix.wav"}}, "Bounced mix.wav: NaN LUFS, true peak NaN dBTP"},
        {Json{{"path", "a/b.wav"},
              {"loudness", {{"lufs", -20.0}, {"true_peak_db", -1.0}, {"target_lufs", -16.0}, {"within_tolerance", false}}}},
         "Bounced b.wav: -20.00 LUFS, true peak -1.00 dBTP (target -16.00 LUFS not reached)"},
        {Json{{"loudness", {{"lufs", -16.0}, {"true_peak_db", -1.0}, {"target_lufs", -16.0}}}},
         "Bounced : -16.00 LUFS, true peak -1.00 dBTP (target -16.00 LUFS)"},
    };
    for (const auto& [result, want] : cases) EXPECT_EQ(bounce_report_text(bounce_result_summary(result)), want);
    // A path of the wrong type and no loudness data still give a summary, with verdict 2.
    EXPECT_EQ(bounce_result_summary(Json{{"path", 3}}).verdict, 2);
}

TEST(FloatingWindows, TitlesAndPruning) {
    EXPECT_EQ(plugin_window_title("Keys", instrument_slot, "Subtractive Synth"), "Keys \u00B7 instrument \u00B7 Subtractive Synth");
    // Insert slots are shown as letters counted from "a", so slot 9 is "j"; the instrument slot is
    // spelled out.
    EXPECT_EQ(plugin_window_title("Vox", 0, "Gain"), "Vox \u00B7 a \u00B7 Gain");
    EXPECT_EQ(plugin_window_title("Vox", 9, "Gain"), "Vox \u00B7 j \u00B7 Gain");

    model::Session s = session_with_tracks(1);
    model::Track& t = s.tracks.mut(0);
    // Three slots of which just the first is filled, so that the list below can name an empty slot
    // as well as one past the end.
    t.mixer.inserts.resize(3);
    t.mixer.inserts[0] = model::Insert{.plugin = "eq_7band"};
    const std::uint64_t id = t.id;
    const std::string name = t.name;
    auto app = make_app(std::move(s));
    std::vector<std::uint64_t> bodies;
    app->lent_bodies.plugin = [&](const FrameContext&, PluginWindowState&, CommandSink&, const PluginWindowBody& b) {
        bodies.push_back(b.slot);
    };
    // Slot 2 is empty, track 9999 does not exist and slot 7 is past the end, so these three go.
    // The repeated entry stays: pruning removes windows without a plug-in, not duplicates.
    app->ui_state.plugin_windows = {{id, 0}, {id, 2}, {id, 0}, {9999, 0}, {id, 7}};
    FrameRig rig;
    rig.start(*app);
    EXPECT_EQ(app->ui_state.plugin_windows, (std::vector<PluginWindow>{{id, 0}, {id, 0}}));
    // One identity per track and slot.
    ImGuiWindow* w = ImGui::FindWindowByName(fmt::format("###plugin-{}-0", id).c_str());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Name, fmt::format("{} \u00B7 a \u00B7 EQ 7-Band###plugin-{}-0", name, id));
    EXPECT_EQ(w->Size.x, 340.0f);
    // The left edge lies 380 from the right side of the viewport, which leaves a margin of 40
    // beside the width of 340.
    EXPECT_EQ(w->Pos.x, ImGui::GetMainViewport()->Size.x - 380.0f);
    EXPECT_EQ(w->Pos.y, 120.0f);
    EXPECT_FALSE(bodies.empty());
    app->lent_bodies.plugin = nullptr;

    // The waveform editor shows none of them and the flags stay.
    app->ui_state.show_transport = true;
    // Hiding works by not drawing. Were the flag cleared instead, the transport window would not
    // return by itself when the waveform editor closes.
    app->engine.set_waveform_visible(true);
    rig.frame(*app);
    EXPECT_EQ(drawn_window("###Transport"), nullptr);
    EXPECT_TRUE(app->ui_state.show_transport);
    app->engine.set_waveform_visible(false);
    rig.frame(*app);
    EXPECT_NE(drawn_window("###Transport"), nullptr);
}

}  // namespace wavelark::desktop_ui::test
