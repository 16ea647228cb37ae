// The waveform editor in the interface: routing and enabled tables, the
// transport against a fake link that echoes sync ids, the peak cache, the
// view's gestures, the file actions and the dialogs.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "body_rig.hpp"
#include "frame_ui_support.hpp"
#include "menu_rig.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/app/waveform_transport.hpp"
#include "wavelark/desktop_ui/counter_menu.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/menu_bar.hpp"
#include "wavelark/desktop_ui/plugin_presets.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"
#include "wavelark/desktop_ui/waveform_windows.hpp"

namespace wavelark::desktop_ui {
namespace {

using test::FakePlayback;
using test::FrameRig;
using test::make_app;
using test::make_linked_app;

// Adds a document of `frames` frames in `channels` channels (a ramp) to `editor`.
void add_tone(engine::WaveformEditor& editor, std::uint64_t frames, std::size_t channels, std::string name,
              std::optional<std::string> path) {
    // Every channel gets the same samples, computed from the frame index alone, so two tones of
    // one length differ only in their channel count.
    audio_io::AudioBuffer audio;
    audio.sample_rate = 48000;
    audio.channels.assign(channels, std::vector<float>(frames));
    for (std::size_t c = 0; c < channels; ++c)
        for (std::uint64_t i = 0; i < frames; ++i) audio.channels[c][i] = std::sin(0.01f * static_cast<float>(i));
    // The name is passed without a move while the audio and path are moved, so neither of those
    // two may be read after this call. The new document's id becomes the editor's last_id, which
    // both open_tone overloads read next.
    auto added = editor.add_document(name, std::move(audio), engine::WaveformBitDepth::Float32, 0, "", std::move(path));
    // EXPECT rather than ASSERT: a failed add is recorded and the helper returns, so the caller's
    // next command runs against whatever was there before.
    EXPECT_TRUE(added) << (added ? "" : added.error().message());
}

// Opens the tone and enters the editor through the router.
std::uint64_t open_tone(UiApp& app, std::uint64_t frames, std::size_t channels = 2, std::string name = "tone.wav",
                        std::optional<std::string> path = std::nullopt) {
    add_tone(app.engine.waveform, frames, channels, std::move(name), std::move(path));
    // Activation goes through the router, not straight to the editor state, so these tests start
    // with the Waveform editor showing and this document active, as a real command would leave it.
    EXPECT_TRUE(run_waveform_engine_command(app, "waveform.activate", Json{{"id", app.engine.waveform.last_id}}));
    return app.engine.waveform.last_id;
}

// Opens the tone in the engine behind `sink` and enters the editor there.
std::uint64_t open_tone(test::EngineSink& sink, std::uint64_t frames, std::size_t channels = 2,
                        std::string name = "tone.wav", std::optional<std::string> path = std::nullopt) {
    // The same two steps for tests that have an EngineSink instead of a whole app; the sink owns
    // the engine, so ids and documents are read back through it.
    add_tone(sink.engine.waveform, frames, channels, std::move(name), std::move(path));
    EXPECT_TRUE(sink.run("waveform.activate", Json{{"id", sink.engine.waveform.last_id}}));
    return sink.engine.waveform.last_id;
}

// Runs a command that is expected to succeed. A refusal is recorded as a failure with its message
// and null is returned, so the caller's checks still run. Tests of a refusal call
// route_waveform_command themselves instead.
Json run(UiApp& app, std::string_view name, Json args = Json::object()) {
    UiResult r = run_ui_command(app, name, std::move(args));
    EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error());
    return r ? *r : Json(nullptr);
}

// Precondition: a document is active, because the result is dereferenced without a check. The
// reference points at the editor's own document, so look it up again after a command instead of
// keeping it across an open, close or undo.
const engine::WaveformDocument& active(const UiApp& app) { return *app.engine.waveform.active(); }
const engine::WaveformDocument& active(const test::EngineSink& sink) { return *sink.engine.waveform.active(); }

// The position needs both arguments: the editor supplies the active document and its length, the
// audition state the stored playhead. PlayheadFallsBackAndClamps shows how they combine.
std::int64_t playhead(const UiApp& app) { return waveform_playhead(app.engine.waveform, app.audition); }

// A command entry of `app` for the file steps, for one call.
struct FileParts {
    UiCommandSink sink;
    explicit FileParts(UiApp& app) : sink(app) {}
    // The reference points into this object. In a call such as handle_waveform_file_command(...,
    // FileParts(*app).entry(), ...) the temporary lives until the full expression ends, so pass
    // the result straight on and do not store it.
    CommandSink& entry() { return sink; }
};

// ---- routing ----------------------------------------------------------------------

TEST(WaveformUiRouting, AliasesAndTheSixteen) {
    EXPECT_EQ(waveform_alias_for("edit.clear"), "waveform.delete");
    EXPECT_EQ(waveform_alias_for("edit.trim_to_selection"), "waveform.crop");
    EXPECT_EQ(waveform_alias_for("session.save_as"), "waveform.save");
    EXPECT_EQ(waveform_alias_for("file.import_audio"), "waveform.open");
    // An empty answer means there is no other name to translate to, not that the command is
    // refused: InTheEditor runs edit.select_all successfully.
    EXPECT_EQ(waveform_alias_for("edit.select_all"), std::nullopt);
    // These names belong to the application as a whole or work in either editor, so the Waveform
    // editor has to let them through.
    for (const char* name : {"ui.set", "ui.dock.reset", "app.quit", "session.new", "window.playback_engine",
                             "engine.commands", "window.clip_list_view"})
        EXPECT_FALSE(is_multitrack_only(name)) << name;
    // ui.dock.reset passed above but ui.dock.x does not, so a shared ui.dock. prefix is not enough
    // to leave the multitrack-only group.
    for (const char* name : {"window.mix", "track.new", "edit.select_all", "ui.dock.x"})
        EXPECT_TRUE(is_multitrack_only(name)) << name;
}

// The router's result has two levels. An empty optional means the command was not taken and the
// usual path should run it; a filled one means it was handled here, and the UiResult inside says
// whether it succeeded.
TEST(WaveformUiRouting, MultitrackPassesTransportButRunsWaveformNames) {
    auto app = make_app();
    // A fresh app is in the Multitrack editor, so transport and window commands come back as an
    // empty optional and remain the session's.
    EXPECT_FALSE(route_waveform_command(*app, "transport.play", Json::object()));
    EXPECT_FALSE(route_waveform_command(*app, "window.mix", Json::object()));
    // No document is open: the engine's own refusal comes back.
    auto closed = route_waveform_command(*app, "waveform.close", Json::object());
    ASSERT_TRUE(closed);
    // The ASSERT before this line established that the router took the command; this one looks
    // inside and finds the refusal.
    EXPECT_FALSE(*closed);
}

TEST(WaveformUiRouting, InTheEditor) {
    auto app = make_app();
    open_tone(*app, 48000);
    auto mix = route_waveform_command(*app, "window.mix", Json::object());
    // Both levels are checked in order: the command was taken, then it was refused. Dereferencing
    // without the first half would be undefined on an empty optional, hence the ASSERT.
    ASSERT_TRUE(mix && !*mix);
    EXPECT_EQ(mix->error(), "This command is available in the Multitrack editor");
    // Application and ui commands are still passed on while the Waveform editor is active; the
    // empty optional is the pass, not a failure.
    EXPECT_FALSE(route_waveform_command(*app, "app.quit", Json::object()));
    EXPECT_FALSE(route_waveform_command(*app, "ui.theme", Json::object()));
    run(*app, "edit.select_all");
    // Select all covers 0 to the frame count, so the end of a selection is one past its last
    // frame.
    EXPECT_EQ(active(*app).selection_start, 0u);
    EXPECT_EQ(active(*app).selection_end, 48000u);
    run(*app, "edit.select_none");
    EXPECT_EQ(active(*app).selection_end, 0u);
    run(*app, "edit.select", Json{{"start", 100}, {"end", 300}});
    EXPECT_EQ(active(*app).selection_end, 300u);
    // A select sets the playhead when stopped.
    EXPECT_EQ(playhead(*app), 100);
    run(*app, "edit.clear");
    // The range 100 to 300 is removed with its end excluded: 48000 - 200 = 47800 frames.
    EXPECT_EQ(active(*app).frames(), 47800u);
    run(*app, "edit.undo");
    EXPECT_EQ(active(*app).frames(), 48000u);
}

// Odd arguments to locate are turned into a position instead of being refused, so each case here
// expects a successful reply.
TEST(WaveformUiRouting, LocateArguments) {
    auto app = make_app();
    open_tone(*app, 48000);
    struct Case {
        Json args;
        std::int64_t at;
    };
    // Whole numbers are clamped to 0 and the document's 48000 frames. A fraction, a missing value,
    // a string, and an unsigned number too large for a signed 64-bit integer are all read as 0.
    const Case cases[] = {
        {Json{{"at", 2000}}, 2000},
        {Json{{"at", -5}}, 0},
        {Json{{"at", 2.5}}, 0},
        {Json::object(), 0},
        {Json{{"at", std::numeric_limits<std::uint64_t>::max()}}, 0},
        {Json{{"at", "7"}}, 0},
        {Json{{"at", 1000000000}}, 48000},
    };
    for (const Case& c : cases) {
        // Each case starts from 333. Several cases expect 0, which is also the initial playhead,
        // so without this step a locate that did nothing would look like a correct one.
        run(*app, "transport.locate", Json{{"at", 333}});
        EXPECT_EQ(run(*app, "transport.locate", c.args)["position"], c.at) << c.args.dump();
    }
    run(*app, "transport.go_to_end");
    // The end position equals the frame count, one past the last frame, the same upper bound the
    // clamp above uses.
    EXPECT_EQ(playhead(*app), 48000);
    run(*app, "transport.rtz");
    EXPECT_EQ(playhead(*app), 0);
}

TEST(WaveformUiRouting, CounterFormats) {
    auto app = make_app();
    open_tone(*app, 100);
    // An unsupported name, a number and null take the same path: the argument's type is tolerated
    // and the reply is an ordinary refusal, not an exception.
    for (const Json& format : {Json("bars"), Json(3), Json(nullptr)}) {
        auto r = route_waveform_command(*app, "view.main_counter", Json{{"format", format}});
        ASSERT_TRUE(r && !*r);
        EXPECT_EQ(r->error(), "This waveform time format is not supported");
        // The refusal goes to the status line as well as to the caller, so a user who picked the
        // format from the interface sees it too.
        EXPECT_EQ(app->status, "This waveform time format is not supported");
    }
    // A successful change answers with an empty object and clears the message left by the refusals
    // above.
    EXPECT_EQ(run(*app, "view.main_counter", Json{{"format", "samples"}}), Json::object());
    EXPECT_EQ(app->status, "");
    // The editor's counter format is kept in the ui state, apart from the session's main counter;
    // CounterMenuFollowsTheActiveEditor checks that the two stay separate.
    EXPECT_EQ(app->ui_state.waveform_time_format, model::TimeFormat::Samples);
    run(*app, "view.main_counter", Json{{"format", "min_secs"}});
    EXPECT_EQ(app->ui_state.waveform_time_format, model::TimeFormat::MinSecs);
}

TEST(WaveformUiRouting, FadeGateInBothModes) {
    auto app = make_app();
    open_tone(*app, 1000);
    // The end is exclusive, so 10 to 11 is a single frame, one short of what a fade needs.
    run(*app, "waveform.select", Json{{"start", 10}, {"end", 11}});
    auto one = route_waveform_command(*app, "waveform.fade_in", Json::object());
    ASSERT_TRUE(one && !*one);
    EXPECT_EQ(one->error(), "Close other dialogs and select at least two audio frames in Waveform to fade");
    run(*app, "waveform.select", Json{{"start", 10}, {"end", 20}});
    EXPECT_EQ(waveform_command_enabled(waveform_command_facts(*app), "waveform.fade_in"), true);
    // The selection is good at this point, so the open dialog is the one condition that turns the
    // fade off. Each block of this test changes one condition and restores it before the next.
    app->dialogs.waveform = WaveformDialog(WaveformDialogKind::insert_silence);
    EXPECT_EQ(waveform_command_enabled(waveform_command_facts(*app), "waveform.fade_out"), false);
    // The dialog has to go first; left in place it would by itself disable the fade and the shell
    // window check would prove nothing.
    app->dialogs.waveform.reset();
    // The shell's update or report window counts as another dialog.
    app->control.shell_window_open = true;
    EXPECT_EQ(waveform_command_enabled(waveform_command_facts(*app), "waveform.fade_in"), false);
    app->control.shell_window_open = false;
    // The document keeps its ten-frame selection on leaving the editor, so what disables the fade
    // here is the mode alone.
    run(*app, "waveform.mode", Json{{"waveform", false}});
    EXPECT_EQ(waveform_command_enabled(waveform_command_facts(*app), "waveform.fade_in"), false);
    auto multitrack = route_waveform_command(*app, "waveform.fade_in", Json::object());
    // In the Multitrack editor a waveform command is still taken by the router and refused there;
    // it does not fall through to the session.
    ASSERT_TRUE(multitrack && !*multitrack);
}

TEST(WaveformUiRouting, EnabledTable) {
    // make_linked_app fills in this pointer with the fake the app plays through. The tests use it
    // both to set what the audio side reports and to read what it was sent, and only while the app
    // is alive.
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    // Three answers are possible: true, false, and empty, which means the Waveform table has no
    // opinion and the general rules decide.
    EXPECT_EQ(waveform_command_enabled(waveform_command_facts(*app), "transport.play"), std::nullopt);
    EXPECT_EQ(waveform_command_enabled(waveform_command_facts(*app), "waveform.new"), true);
    // With no document open there is nothing to cut, yet waveform.new stays available because it
    // needs none.
    EXPECT_EQ(waveform_command_enabled(waveform_command_facts(*app), "waveform.cut"), false);
    open_tone(*app, 1000);
    struct Case {
        const char* name;
        std::optional<bool> enabled;
    };
    // One stopped document with no selection, no history and an empty clipboard. That is why stop,
    // cut, undo and paste are off, while open, close, save and select all are on. The two empty
    // entries are commands the editor leaves to the application.
    const Case cases[] = {
        {"transport.play", true},      {"transport.stop", false},     {"transport.toggle_play", true},
        {"transport.rtz", true},       {"edit.cut", false},           {"edit.undo", false},
        {"edit.paste", false},         {"session.open", true},        {"session.close", true},
        {"edit.select_all", true},     {"window.mix", false},         {"ui.theme", std::nullopt},
        {"app.quit", std::nullopt},    {"waveform.state", true},      {"session.save", true},
    };
    // The facts are gathered anew for each query, as elsewhere in this test; they describe the app
    // at that moment, so a copy taken before a command would give old answers.
    for (const Case& c : cases) EXPECT_EQ(waveform_command_enabled(waveform_command_facts(*app), c.name), c.enabled) << c.name;
    // Each step supplies what one disabled entry lacked: a selection enables cut, a copy enables
    // paste, and the cut itself creates the history that undo needs.
    run(*app, "waveform.select", Json{{"start", 1}, {"end", 5}});
    EXPECT_EQ(waveform_command_enabled(waveform_command_facts(*app), "edit.cut"), true);
    run(*app, "edit.copy");
    EXPECT_EQ(waveform_command_enabled(waveform_command_facts(*app), "edit.paste"), true);
    run(*app, "edit.cut");
    EXPECT_EQ(waveform_command_enabled(waveform_command_facts(*app), "edit.undo"), true);
    // From here the fake reports no output device. Play is then off in the table, and running it
    // anyway is refused with the reason, so the two checks agree.
    link->silent = true;
    EXPECT_EQ(waveform_command_enabled(waveform_command_facts(*app), "transport.play"), false);
    auto played = route_waveform_command(*app, "transport.play", Json::object());
    ASSERT_TRUE(played && !*played);
    EXPECT_EQ(played->error(), "No audio output device is available");
    EXPECT_EQ(app->status, "No audio output device is available");
    // command_enabled asks the editor first.
    EXPECT_FALSE(command_enabled(app->live, "window.mix"));
}

// Only the way into the editor is blocked while recording. Going to the Multitrack editor must
// stay possible, or a user in the wrong editor could not get back to the recording.
TEST(WaveformUiRouting, RecordingRefusesTheSwitchButNotTheWayBack) {
    auto app = make_app();
    app->engine.set_recording(true);
    auto in = route_waveform_command(*app, "waveform.mode", Json{{"waveform", true}});
    ASSERT_TRUE(in && !*in);
    EXPECT_EQ(in->error(), "Stop recording before switching editors");
    // The refusal comes before any change: the app is still in the Multitrack editor.
    EXPECT_FALSE(waveform_active(app->engine));
    EXPECT_TRUE(run_ui_command(*app, "waveform.mode", Json{{"waveform", false}}));
}

// ---- transport ----------------------------------------------------------------------

TEST(WaveformUiTransport, PlayASelectionWithLoop) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    open_tone(*app, 48000);
    run(*app, "waveform.select", Json{{"start", 1000}, {"end", 5000}});
    run(*app, "options.loop_playback", Json{{"value", true}});
    // Selecting and setting the loop came first; clearing here leaves only what play itself sends,
    // so the whole list can be compared below.
    link->commands.clear();
    const Json r = run(*app, "transport.play");
    // With a selection, play starts at its start and stops at its end, and the reply reports both.
    EXPECT_EQ(r, (Json{{"playing", true}, {"position", 1000}, {"end", 5000}}));
    ASSERT_EQ(link->plays.size(), 1u);
    EXPECT_EQ(link->plays[0].start, 1000);
    EXPECT_EQ(link->plays[0].end, 5000);
    // The loop covers the same range as the play, so the wrap goes back to 1000 and not to the
    // start of the file.
    EXPECT_EQ(link->plays[0].loop, (LoopRange{1000, 5000}));
    // The order matters: the source is handed over before Play so there is something to play, and
    // Sync comes last so that its echo means the two before it were reached.
    EXPECT_EQ(link->commands, (std::vector<std::string>{"SetAudition", "Play", "Sync"}));
    EXPECT_TRUE(link->shared_playing);
    // The id of that Sync is remembered. TheSyncIdDecidesWhosePositionCounts shows its use: a
    // reported position is believed once this id has come back.
    EXPECT_EQ(app->audition.pending_sync, link->sync_counter);
    // Playing already: the answer and nothing sent.
    link->commands.clear();
    // The second reply has no end, because nothing new was started.
    EXPECT_EQ(run(*app, "transport.play"), (Json{{"playing", true}, {"position", 1000}}));
    EXPECT_TRUE(link->commands.empty());
}

TEST(WaveformUiTransport, PlayFromThePlayheadWithoutSelection) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    open_tone(*app, 48000);
    // Equal ends make an empty selection, which acts as a caret: it places the playhead at 2000
    // but gives play no range.
    run(*app, "waveform.select", Json{{"start", 2000}, {"end", 2000}});
    app->ui_state.waveform_loop_playback = true;
    EXPECT_EQ(run(*app, "transport.play"), (Json{{"playing", true}, {"position", 2000}, {"end", 48000}}));
    // Without a range the loop runs from the playhead to the end of the file, not over the whole
    // file.
    EXPECT_EQ(link->plays.back().loop, (LoopRange{2000, 48000}));
}

TEST(WaveformUiTransport, PauseThenPlayResumesWhereItPaused) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    open_tone(*app, 48000);
    run(*app, "waveform.select", Json{{"start", 1000}, {"end", 5000}});
    run(*app, "transport.play");
    // Stands in for the audio thread having advanced. The fake echoes sync ids by default, so this
    // position counts.
    link->shared_position = 3000;
    EXPECT_EQ(run(*app, "transport.pause"), (Json{{"playing", false}, {"position", 3000}}));
    EXPECT_TRUE(app->audition.paused);
    // Pause is a toggle: the second one resumes from 3000, where it was paused, and not from the
    // selection's start at 1000.
    EXPECT_EQ(run(*app, "transport.pause")["position"], 3000);
    EXPECT_TRUE(app->audition.playing);
    EXPECT_FALSE(app->audition.paused);
}

TEST(WaveformUiTransport, ReturnToStart) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    open_tone(*app, 48000);
    // The option concerns stop, not pause: the pause below reports 4000 as reached, and only the
    // stop goes back.
    app->ui_state.waveform_return_to_start = true;
    run(*app, "waveform.select", Json{{"start", 1000}, {"end", 1000}});
    run(*app, "transport.play");
    link->shared_position = 4000;
    EXPECT_EQ(run(*app, "transport.pause")["position"], 4000);
    run(*app, "transport.play");
    link->shared_position = 9000;
    // Stop returns to where the latest play began. The first began at 1000, but the one after the
    // pause began at 4000, so 9000 goes back to 4000.
    EXPECT_EQ(run(*app, "transport.stop")["position"], 4000);
    // The audio side is moved as well; a playhead changed only in the interface would disagree
    // with the next position it reports.
    EXPECT_EQ(link->locates.back(), 4000);
}

TEST(WaveformUiTransport, TheSyncIdDecidesWhosePositionCounts) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    open_tone(*app, 48000);
    run(*app, "transport.play");
    // The fake stops confirming ids, as if the audio thread had not yet processed what it was
    // sent. The locate that follows therefore stays unconfirmed.
    link->echo_sync = false;
    run(*app, "transport.locate", Json{{"at", 7000}});
    // The audio thread has not seen the locate: its old position does not count.
    link->shared_position = 100;
    // Had the unconfirmed 100 been used, the playhead would jump back to a place the user had
    // already left. The requested 7000 wins.
    EXPECT_EQ(run(*app, "transport.stop")["position"], 7000);
}

TEST(WaveformUiTransport, Refusals) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    // The editor can be entered with no file open; the transport must then refuse instead of
    // reaching for an active document.
    run(*app, "waveform.mode", Json{{"waveform", true}});
    for (const char* name : {"transport.play", "transport.stop", "transport.locate"}) {
        auto r = route_waveform_command(*app, name, Json::object());
        ASSERT_TRUE(r && !*r) << name;
        EXPECT_EQ(r->error(), "No audio file is open");
    }
    // A third channel is allowed in the editor, as the open succeeds, but audition is limited to
    // one or two.
    open_tone(*app, 48000, 3);
    auto three = route_waveform_command(*app, "transport.play", Json::object());
    ASSERT_TRUE(three && !*three);
    EXPECT_EQ(three->error(), "Waveform audition supports mono and stereo audio only");
    // Another tone becomes the active document, with the default two channels, so the channel
    // check passes and the failure below comes from the link.
    open_tone(*app, 100);
    link->sync_fails = true;
    auto gone = route_waveform_command(*app, "transport.play", Json::object());
    ASSERT_TRUE(gone && !*gone);
    // The wording differs from the refusal for a missing device in EnabledTable: here play got as
    // far as sending and the sync failed.
    EXPECT_EQ(gone->error(), "Audio output is unavailable");
}

TEST(WaveformUiTransport, ACutStopsTheAuditionASelectDoesNot) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    open_tone(*app, 48000);
    run(*app, "waveform.select", Json{{"start", 0}, {"end", 4000}});
    run(*app, "transport.play");
    link->commands.clear();
    run(*app, "waveform.select", Json{{"start", 10}, {"end", 200}});
    EXPECT_TRUE(app->audition.playing);
    // A new selection during playback changes neither the sound nor the source, so nothing is sent
    // to the audio side.
    EXPECT_TRUE(link->commands.empty());
    run(*app, "waveform.cut");
    EXPECT_FALSE(app->audition.playing);
    // The cut changes the frames being played, so the interface also lets go of its source; the
    // next play has to hand over a new one.
    EXPECT_FALSE(app->audition.audition_source);
    EXPECT_FALSE(link->shared_playing);
    // Playback stops before the source is silenced, and the audition stays in place for the
    // editor: ClearAudition belongs to leaving it, as the next test shows.
    EXPECT_EQ(link->commands, (std::vector<std::string>{"Stop", "SilenceAudition"}));
}

TEST(WaveformUiTransport, LeavingHandsBackAndANewHandleResets) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    open_tone(*app, 48000);
    // Entering closes the plug-in editors.
    run(*app, "waveform.mode", Json{{"waveform", false}});
    // open_tone has already entered the editor once, so the test leaves, zeroes the count and
    // enters again to count one entry alone.
    link->editor_closes = 0;
    run(*app, "waveform.mode", Json{{"waveform", true}});
    EXPECT_EQ(link->editor_closes, 1);
    run(*app, "transport.play");
    // A different record makes the link look like a new handle. What was playing belonged to the
    // old one, so the rebind must bring the audition state to stopped.
    link->record = std::make_shared<int>(2);
    link->commands.clear();
    rebind_waveform_playback(*app);
    EXPECT_EQ(link->commands, (std::vector<std::string>{"Stop", "SilenceAudition"}));
    EXPECT_FALSE(app->audition.playing);
    // The session has its own position, independent of the editor's playhead; leaving must restore
    // this one.
    app->engine.set_transport_position(1234);
    link->commands.clear();
    run(*app, "waveform.mode", Json{{"waveform", false}});
    // Leaving stops the audition, removes its source and only then locates, so that the 1234
    // applies to the session's transport again.
    EXPECT_EQ(link->commands, (std::vector<std::string>{"Stop", "ClearAudition", "Locate"}));
    EXPECT_EQ(link->locates.back(), 1234);
    EXPECT_FALSE(app->audition.audition_mode);
}

TEST(WaveformUiTransport, PlayheadFallsBackAndClamps) {
    auto app = make_app();
    open_tone(*app, 48000);
    run(*app, "waveform.select", Json{{"start", 300}, {"end", 900}});
    // With no playhead stored for the document, the start of its selection is used: 300.
    app->audition.playheads.clear();
    EXPECT_EQ(playhead(*app), 300);
    // Playheads are stored by document id. One may lie past the end, for instance after frames
    // were removed, so it is clamped on reading.
    app->audition.playheads[active(*app).id] = 1'000'000;
    EXPECT_EQ(playhead(*app), 48000);
}

// ---- the peak cache and the view --------------------------------------------------------

TEST(WaveformUiPeaks, FewerFramesThanColumnsAndNaN) {
    audio_io::AudioBuffer audio;
    audio.sample_rate = 48000;
    // Three frames spread over six columns. The last one is not a number, and must come out as
    // silence instead of spoiling its column.
    audio.channels = {{0.5f, -0.25f, std::numeric_limits<float>::quiet_NaN()}};
    const auto peaks = compute_waveform_peaks(&audio, 3, 6);
    ASSERT_EQ(peaks.size(), 1u);
    ASSERT_EQ(peaks[0].size(), 6u);
    // Pairs are lowest then highest. The values fit a column c covering frames c*3/6 up to
    // (c+1)*3/6 in whole numbers: column 1 covers frame 0 and holds 0.5, column 3 covers frame 1
    // and holds -0.25, column 5 covers the NaN. Columns 0, 2 and 4 cover no frame and stay at
    // zero.
    const std::vector<PeakPair> expected = {{0, 0}, {0, 0.5f}, {0, 0}, {-0.25f, 0}, {0, 0}, {0, 0}};
    EXPECT_EQ(peaks[0], expected);
    // An all-positive column still reaches 0; the scan takes eight at a time.
    audio.channels = {std::vector<float>(21, 0.75f)};
    // 21 frames are two groups of eight and five left over. Frame 17 lies in that remainder, so
    // its dip is found only if the tail is scanned too.
    audio.channels[0][17] = -0.5f;
    const auto one = compute_waveform_peaks(&audio, 21, 1);
    EXPECT_EQ(one[0][0], (PeakPair{-0.5f, 0.75f}));
}

TEST(WaveformUiPeaks, OneRebuildPerTabSwitch) {
    auto app = make_app();
    const auto first = open_tone(*app, 1000, 1, "a.wav");
    const auto second = open_tone(*app, 2000, 2, "b.wav");
    // One view state serves both tabs and holds the peaks of one document at a time.
    // update_waveform_peaks returns true when it had to rebuild them.
    WaveformViewState s;
    EXPECT_TRUE(update_waveform_peaks(s, active(*app), 400));
    // Same document, same revision and same width: the cached peaks are kept. Without this the
    // whole file would be scanned again on each frame drawn.
    EXPECT_FALSE(update_waveform_peaks(s, active(*app), 400));
    run(*app, "waveform.activate", Json{{"id", first}});
    EXPECT_TRUE(update_waveform_peaks(s, active(*app), 400));
    EXPECT_FALSE(update_waveform_peaks(s, active(*app), 400));
    // There is one list of peaks per channel; the mono file replaces the two lists of the stereo
    // one instead of leaving the second behind.
    EXPECT_EQ(s.peaks.size(), 1u);
    run(*app, "waveform.activate", Json{{"id", second}});
    run(*app, "waveform.select", Json{{"start", 0}, {"end", 10}});
    EXPECT_TRUE(update_waveform_peaks(s, active(*app), 400));
    // An edit has to rebuild the peaks even though neither the tab nor the width changed.
    run(*app, "waveform.delete");
    EXPECT_TRUE(update_waveform_peaks(s, active(*app), 400));
    // The four are the first draw, the switch to a.wav, the switch back to b.wav and the delete;
    // the repeated calls in between added none.
    EXPECT_EQ(s.peak_rebuilds, 4u);
}

TEST(WaveformUiPeaks, PointerFrame) {
    // Halfway across gives half the frames. A pointer outside the view, as in a drag that leaves
    // it, is held to 0 or the frame count, and an empty file gives 0.
    EXPECT_EQ(waveform_pointer_frame(1000, 50.0f, 0.0f, 100.0f), 500u);
    EXPECT_EQ(waveform_pointer_frame(1000, -5.0f, 0.0f, 100.0f), 0u);
    EXPECT_EQ(waveform_pointer_frame(1000, 500.0f, 0.0f, 100.0f), 1000u);
    EXPECT_EQ(waveform_pointer_frame(0, 50.0f, 0.0f, 100.0f), 0u);
}

// The view drawn alone over an editor of its own: the body, its state, a
// frame and a recording sink that answers with the editor.
struct ViewRig {
    // The sink in rig keeps a pointer to this editor, so a ViewRig must not be copied or moved.
    // The editor is declared before rig and is therefore destroyed after it.
    engine::WaveformEditor editor;
    WaveformUiState audition;
    WaveformViewState state;
    test::BodyRig rig;
    UiRect area{0.0f, 0.0f, test::BodyRig::width, test::BodyRig::height};

    ViewRig() {
        audio_io::AudioBuffer audio;
        audio.sample_rate = 48000;
        // 48000 frames is also the length x_of divides by; change both together or the gestures
        // land in the wrong place.
        audio.channels.assign(2, std::vector<float>(48000));
        for (std::size_t c = 0; c < 2; ++c)
            for (std::uint64_t i = 0; i < 48000; ++i) audio.channels[c][i] = std::sin(0.01f * static_cast<float>(i));
        EXPECT_TRUE(editor.add_document("tone.wav", std::move(audio), engine::WaveformBitDepth::Float32, 0, "",
                                        std::nullopt));
        // The sink records commands instead of running them, so the document is made active and
        // the editor visible by hand.
        editor.active_id = editor.last_id;
        editor.visible = true;
        rig.sink.waveform_editor = &editor;
        // The first draw fills state.view_rect, which rect() and so every gesture below depends
        // on.
        frame();
    }
    const engine::WaveformDocument& doc() const { return *editor.active(); }
    // Draws with a copy of the rig's context in which the audition and the dialogs are this rig's
    // own, so a test can set the playhead or look at an opened dialog directly.
    void body(const FrameContext& f, CommandSink& sink) {
        FrameContext shown = f;
        shown.audition = &audition;
        shown.dialogs = &rig.sink.dialog_state;
        draw_waveform_view(shown, state, sink, area);
    }
    void frame() {
        rig.draw([&](const FrameContext& f, CommandSink& sink) { body(f, sink); });
    }
    // Precondition: the last draw showed a document. In the empty state view_rect has no value and
    // this must not be called.
    WaveformViewRect rect() const { return *state.view_rect; }
    // The screen position of a frame with the whole file across the view: frame 24000 of 48000 is
    // the middle. It is the inverse of what the view does with the pointer.
    float x_of(std::uint64_t frame) const {
        return rect().left + (rect().right - rect().left) * static_cast<float>(frame) / 48000.0f;
    }
    // The pointer hovers for a frame before the press and keeps moving while held, because Dear
    // ImGui samples input once per frame. From 12000 to 24000 the four steps pass 15000, 18000,
    // 21000 and 24000.
    void drag(float y, std::uint64_t from, std::uint64_t to) {
        rig.gui.mouse_at(x_of(from), y);
        frame();
        rig.gui.mouse_down(true);
        frame();
        for (int step = 1; step <= 4; ++step) {
            rig.gui.mouse_at(x_of(from) + (x_of(to) - x_of(from)) * step / 4.0f, y);
            frame();
        }
        rig.gui.mouse_down(false);
        frame();
    }
    // Move, press and release each get a frame of their own; pressed and released within one
    // frame, the view would not see the button held. Button 1 is the right one.
    void click(float y, std::uint64_t at, int button = 0) {
        rig.gui.mouse_at(x_of(at), y);
        frame();
        rig.gui.mouse_down(true, button);
        frame();
        rig.gui.mouse_down(false, button);
        frame();
    }
    // The last selection the view sent, as (start, end).
    std::optional<std::pair<double, double>> selected() const {
        // Only commands still in the sink's list count, so clearing sent makes this empty again.
        // The tests rely on that to show that a gesture left the selection alone.
        const auto sent = rig.sink.named("waveform.select");
        if (sent.empty()) return std::nullopt;
        const Json& args = sent.back().args;
        // Returned as doubles so that EXPECT_NEAR can compare them.
        return std::pair{args["start"].get<double>(), args["end"].get<double>()};
    }
    // Playhead moves are read from a list of their own, because the view hands them to the
    // transport and not to the command entry. Clearing sent does not touch them.
    std::optional<double> located() const {
        if (rig.sink.waveform_locates.empty()) return std::nullopt;
        return static_cast<double>(rig.sink.waveform_locates.back());
    }
};

TEST(WaveformUiView, DragsAndClicks) {
    ViewRig v;
    ASSERT_TRUE(v.state.view_rect);
    // The two heights pick the zone: 10 points below the top of the view is in the ruler, 80
    // points below is in the lanes.
    const float lanes = v.rect().top + 80.0f;
    const float ruler = v.rect().top + 10.0f;
    v.drag(lanes, 12000, 24000);
    ASSERT_TRUE(v.selected());
    // The tolerance is in frames and leaves room for the way to a screen position and back, where
    // one point stands for many frames.
    EXPECT_NEAR(v.selected()->first, 12000.0, 200.0);
    EXPECT_NEAR(v.selected()->second, 24000.0, 200.0);
    // Releasing the button ends the drag; an anchor left behind would connect the next gesture to
    // this one.
    EXPECT_FALSE(v.state.drag_anchor);
    // The ruler scrubs the playhead and leaves the selection alone.
    v.rig.sink.sent.clear();
    v.drag(ruler, 6000, 36000);
    EXPECT_FALSE(v.selected());
    ASSERT_TRUE(v.located());
    EXPECT_NEAR(*v.located(), 36000.0, 200.0);
    // A click in the ruler moves only the playhead; below it, collapses the selection too.
    v.click(ruler, 3000);
    EXPECT_FALSE(v.selected());
    EXPECT_NEAR(*v.located(), 3000.0, 200.0);
    v.click(lanes, 30000);
    ASSERT_TRUE(v.selected());
    // A click in the lanes still sends a select, with equal ends. That is the caret which play
    // without a selection starts from.
    EXPECT_EQ(v.selected()->first, v.selected()->second);
    EXPECT_NEAR(v.selected()->first, 30000.0, 200.0);
    EXPECT_NEAR(*v.located(), 30000.0, 200.0);
    // Moves of the playhead are the transport's, never a command.
    for (const std::string& name : v.rig.sink.names()) EXPECT_EQ(name, "waveform.select");
}

TEST(WaveformUiView, TheContextMenuCuts) {
    ViewRig v;
    const float y = v.rect().top + 80.0f;
    v.click(y, 30000, 1);
    // The click asks for the popup; one more frame lets it appear and take its place before it is
    // looked up.
    v.frame();
    // The popup's generated name is not known here, so it is found by its flags among the active
    // windows, with modal dialogs left out.
    ImGuiWindow* popup = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && (w->Flags & ImGuiWindowFlags_Popup) && !(w->Flags & ImGuiWindowFlags_Modal)) popup = w;
    ASSERT_TRUE(popup);
    // The first entry (Cut) sits at the popup's top.
    v.rig.sink.sent.clear();
    // A point just inside the first row: past the window's top padding and a few points into the
    // text line.
    const ImVec2 at(popup->Pos.x + 20.0f, popup->Pos.y + ImGui::GetStyle().WindowPadding.y + 4.0f);
    v.rig.gui.mouse_at(at.x, at.y);
    v.frame();
    v.rig.gui.mouse_down(true);
    v.frame();
    v.rig.gui.mouse_down(false);
    v.frame();
    // Exactly one command is sent, under its general edit name; turning edit.cut into the waveform
    // command is the router's work, not the menu's.
    EXPECT_EQ(v.rig.sink.names(), (std::vector<std::string>{"edit.cut"}));
}

TEST(WaveformUiView, TheEmptyStateAfterTheLastClose) {
    ViewRig v;
    v.editor.documents.clear();
    // The active id goes along with the documents, since it would otherwise name one that no
    // longer exists. view_rect is reset too, so that the check below shows the next draw did not
    // set it.
    v.editor.active_id.reset();
    v.state.view_rect.reset();
    v.frame();
    // Nothing but the tabs and the New Audio File button is drawn.
    EXPECT_FALSE(v.state.view_rect);
    ASSERT_TRUE(v.rig.click("New Audio File", [&](const FrameContext& f, CommandSink& sink) { v.body(f, sink); }));
    ASSERT_TRUE(v.rig.sink.dialog_state.waveform);
    EXPECT_EQ(v.rig.sink.dialog_state.waveform->kind, WaveformDialogKind::new_audio_file);
    // A document had been added and removed before this, yet the number is 1. Together with the
    // Untitled 3 for two open files in NewAudioFileDefaults, this fits the count of open files
    // plus one, not the last id.
    EXPECT_EQ(v.rig.sink.dialog_state.waveform->name, "Untitled 1");
}

TEST(WaveformUiView, ThePlayheadIsTheAuditionsOwn) {
    ViewRig v;
    // The playhead line is the only white stroke: it follows the audition's playhead.
    const auto playhead_x = [&] {
        std::optional<float> x;
        // Draws its own host window instead of calling frame(), because the draw list has to be
        // read between Begin and End, while the window is current.
        v.rig.gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(test::BodyRig::width, test::BodyRig::height));
            ImGui::Begin(test::BodyRig::window_name, nullptr, ImGuiWindowFlags_NoDecoration);
            v.body(v.rig.frame(), v.rig.sink);
            const ImDrawList* dl = ImGui::GetWindowDrawList();
            for (int i = 0; i + 3 < dl->VtxBuffer.Size; ++i)
                if (dl->VtxBuffer[i].col == IM_COL32(255, 255, 255, 255)) x = dl->VtxBuffer[i].pos.x;
            ImGui::End();
        });
        return x;
    };
    v.audition.playheads[v.doc().id] = 24000;
    const auto half = playhead_x();
    ASSERT_TRUE(half);
    // This tolerance is in screen points, unlike the frame tolerances of the gestures, and covers
    // the width of the line.
    EXPECT_NEAR(*half, v.x_of(24000), 3.0f);
    // A second position shows that the line moves with the stored playhead and was not just drawn
    // in the middle.
    v.audition.playheads[v.doc().id] = 12000;
    const auto quarter = playhead_x();
    ASSERT_TRUE(quarter);
    EXPECT_NEAR(*quarter, v.x_of(12000), 3.0f);
}

// ---- file actions ----------------------------------------------------------------------

using test::TempFolder;

TEST(WaveformUiFiles, NewAudioFileDefaults) {
    // The file steps over a recording sink with an engine behind it: the
    // dialogs they open land in the sink's dialog state.
    test::EngineSink sink;
    // The sink plays every role here: it owns the dialog state, answers what is open, and runs the
    // commands. That is why it is passed twice to the file steps.
    DialogState& dialogs = sink.dialog_state;
    open_tone(sink, 10, 1, "a.wav");
    open_tone(sink, 10, 1, "b.wav");
    // A new file may be asked for from the Multitrack editor as well, so the defaults are checked
    // from there.
    ASSERT_TRUE(sink.run("waveform.mode", Json{{"waveform", false}}));
    // An old message is put in place so that the empty status below proves it was cleared when the
    // dialog opened.
    sink.report("old");
    // True means the file step took the command, here by opening a dialog; false means the caller
    // should run it as a plain command.
    EXPECT_TRUE(handle_waveform_file_command(dialogs, sink, sink, "waveform.new"));
    ASSERT_TRUE(dialogs.waveform);
    const WaveformDialog& d = *dialogs.waveform;
    EXPECT_EQ(d.kind, WaveformDialogKind::new_audio_file);
    EXPECT_EQ(d.name, "Untitled 3");
    // The rate is held as text, since it is a field the user edits; parse_sample_rate_text turns
    // it into a number on OK.
    EXPECT_EQ(d.sample_rate, "48000");
    EXPECT_EQ(d.channels, "stereo");
    EXPECT_EQ(d.channel_count, 2u);
    EXPECT_EQ(d.bit_depth, "32float");
    EXPECT_TRUE(d.first_display);
    EXPECT_EQ(sink.status(), "");
    // In the Multitrack editor an open is a plain command.
    EXPECT_FALSE(handle_waveform_file_command(dialogs, sink, sink, "waveform.open"));
    // Changing editors is no file step, so it is left to the command path.
    EXPECT_FALSE(handle_waveform_file_command(dialogs, sink, sink, "waveform.mode", Json{{"waveform", false}}));
}

TEST(WaveformUiFiles, SaveNames) {
    TempFolder tmp("wavelark-wf-ui-");
    test::EngineSink sink;
    DialogState& dialogs = sink.dialog_state;
    // Take.WAV is saved in place (the extension test ignores case).
    const std::string take = (tmp.path / "Take.WAV").string();
    // The path is only attached to the document; no such file exists yet. Its existence after the
    // save therefore proves that it was written.
    open_tone(sink, 100, 1, "Take.WAV", take);
    EXPECT_TRUE(handle_waveform_file_command(dialogs, sink, sink, "session.save"));
    EXPECT_EQ(sink.status(), "Audio file saved");
    EXPECT_TRUE(std::filesystem::exists(take));
    EXPECT_FALSE(dialogs.waveform);
    // take.flac proposes take.wav beside it.
    open_tone(sink, 100, 1, "take.flac", (tmp.path / "take.flac").string());
    EXPECT_TRUE(handle_waveform_file_command(dialogs, sink, sink, "session.save"));
    ASSERT_TRUE(dialogs.waveform);
    EXPECT_EQ(dialogs.waveform->kind, WaveformDialogKind::save_audio_file);
    // A FLAC path cannot be saved in place as a WAV, so the extension is replaced and the folder
    // and the stem are kept.
    EXPECT_EQ(dialogs.waveform->path, (tmp.path / "take.wav").string());
    // A WAV with metadata proposes take-edited.wav and says why.
    const std::string meta = (tmp.path / "take.wav").string();
    open_tone(sink, 100, 1, "take.wav", meta);
    // A save_as_path equal to the document's own path marks a file that must not be overwritten,
    // so the proposal needs a different name.
    sink.engine.waveform.find(sink.engine.waveform.last_id)->save_as_path = meta;
    EXPECT_TRUE(handle_waveform_file_command(dialogs, sink, sink, "session.save"));
    EXPECT_EQ(dialogs.waveform->path, (tmp.path / "take-edited.wav").string());
    EXPECT_EQ(sink.status(), "This WAV contains metadata. Save As to a different file to keep the original.");
    engine::WaveformDocument hidden;
    hidden.name = ".hidden";
    // The leading dot begins the name and not an extension. Treating .hidden as an extension would
    // leave an empty stem and propose just .wav.
    EXPECT_EQ(suggested_audio_save_name(hidden), ".hidden.wav");
}

// The save chooser, when the shell lends one: the app's chooser step saves
// once it answers.
TEST(WaveformUiFiles, SaveAsWaitsForTheChooser) {
    TempFolder tmp("wavelark-wf-ui-");
    auto app = make_app();
    const std::string meta = (tmp.path / "take.wav").string();
    open_tone(*app, 100, 1, "take.wav", meta);
    app->engine.waveform.find(app->engine.waveform.last_id)->save_as_path = meta;
    std::string asked;
    std::optional<ChooserAnswer> reply;
    // Returning true tells the caller that the chooser was opened; the answer comes later through
    // poll.
    app->dialogs.file_dialogs.save_file = [&](std::string_view suggested) {
        asked = suggested;
        return true;
    };
    // Each answer is handed out once: exchange returns it and leaves the slot empty, and an empty
    // result means that the chooser is still open.
    app->dialogs.file_dialogs.poll = [&] { return std::exchange(reply, std::nullopt); };
    app->dialogs.waveform.reset();
    EXPECT_TRUE(handle_waveform_file_command(app->dialogs, app->live, FileParts(*app).entry(), "session.save_as"));
    // The chooser gets the same -edited proposal as the Save dialog, so a file with metadata is
    // not offered its own name here either.
    EXPECT_EQ(asked, (tmp.path / "take-edited.wav").string());
    // Nothing is saved while the chooser is open; its answer saves.
    file_chooser_step(*app);
    EXPECT_FALSE(std::filesystem::exists(tmp.path / "chosen.wav"));
    reply = ChooserAnswer{tmp.path / "chosen.wav"};
    file_chooser_step(*app);
    EXPECT_TRUE(std::filesystem::exists(tmp.path / "chosen.wav"));
    // The answer also ends the wait, so later chooser steps have nothing to act on.
    EXPECT_FALSE(app->dialogs.chooser);
}

TEST(WaveformUiFiles, CloseAsksOnlyForModifiedFiles) {
    TempFolder tmp("wavelark-wf-ui-");
    test::EngineSink sink;
    DialogState& dialogs = sink.dialog_state;
    open_tone(sink, 100, 1, "x.wav");
    // Saving gives the document a path and leaves it unmodified, so the close that follows has
    // nothing to ask about.
    ASSERT_TRUE(sink.run("waveform.save", Json{{"path", (tmp.path / "x.wav").string()}}));
    EXPECT_TRUE(handle_waveform_file_command(dialogs, sink, sink, "session.close"));
    EXPECT_FALSE(dialogs.waveform);
    EXPECT_TRUE(sink.engine.waveform.documents.empty());
    // A newly added document that was not saved counts as modified, which is enough to bring up
    // the question.
    const auto id = open_tone(sink, 100, 1, "y.wav");
    EXPECT_TRUE(handle_waveform_file_command(dialogs, sink, sink, "session.close"));
    ASSERT_TRUE(dialogs.waveform);
    EXPECT_EQ(dialogs.waveform->kind, WaveformDialogKind::close_audio_file);
    // The question remembers which document it is about by id, and the document stays open until
    // it is answered.
    EXPECT_EQ(dialogs.waveform->document, id);
    EXPECT_EQ(sink.engine.waveform.documents.size(), 1u);
    // Save on a file without a path: the Save dialog replaces the question.
    EXPECT_FALSE(answer_confirm_close(dialogs, sink, sink, id, ConfirmAnswer::Save));
    ASSERT_TRUE(dialogs.waveform);
    EXPECT_EQ(dialogs.waveform->kind, WaveformDialogKind::save_audio_file);
    // close_after carries the wish to close through the Save dialog: once the file is written
    // under the chosen path, the document is closed.
    EXPECT_EQ(dialogs.waveform->close_after, id);
    WaveformDialog save = *dialogs.waveform;
    save.path = (tmp.path / "y.wav").string();
    // False means the dialog is finished. The OK functions return true when it has to stay open,
    // as new_audio_file_ok does on a bad sample rate.
    EXPECT_FALSE(save_audio_file_ok(sink, save));
    // One OK did both things: it saved y.wav and then closed it.
    EXPECT_TRUE(sink.engine.waveform.documents.empty());
    // Don't Save closes with discard and writes nothing.
    const auto z = open_tone(sink, 100, 1, "z.wav");
    EXPECT_FALSE(answer_confirm_close(dialogs, sink, sink, z, ConfirmAnswer::DontSave));
    EXPECT_TRUE(sink.engine.waveform.documents.empty());
    EXPECT_FALSE(std::filesystem::exists(tmp.path / "z.wav"));
}

TEST(WaveformUiFiles, OpenWithoutAChooserAsksForAPath) {
    TempFolder tmp("wavelark-wf-ui-");
    auto app = make_app();
    open_tone(*app, 100, 1, "kept.wav");
    const std::string path = (tmp.path / "kept.wav").string();
    // Writes a real file to open again. Having been saved, the document can then be closed without
    // a question.
    run(*app, "waveform.save", Json{{"path", path}});
    run(*app, "waveform.close");
    FrameRig rig;
    rig.start(*app);
    EXPECT_TRUE(handle_waveform_file_command(app->dialogs, app->live, FileParts(*app).entry(), "session.open"));
    ASSERT_TRUE(app->dialogs.pending_dialog);
    // The Open dialog: an audio file it is given opens in the editor.
    EXPECT_EQ(std::get<PathDialog>(*app->dialogs.pending_dialog).command, "session.open");
    // The path is set in the dialog's state instead of being typed. It has to be there before the
    // frame in which Enter is handled.
    std::get<PathDialog>(*app->dialogs.pending_dialog).path = path;
    // One frame to show the dialog, then the key, then a frame to handle it. The release
    // afterwards lets a later press count as a new one.
    rig.frame(*app);
    rig.gui.press(ImGuiKey_Enter);
    rig.frame(*app);
    rig.gui.release_keys();
    EXPECT_FALSE(app->dialogs.pending_dialog);
    ASSERT_TRUE(app->engine.waveform.active());
    EXPECT_EQ(active(*app).path, path);
    // With the shell's chooser: the chosen file opens at once.
    std::string asked;
    app->dialogs.file_dialogs.open_file = [&](std::string_view command) {
        asked = command;
        return true;
    };
    bool answered = false;
    // Unlike the poll in SaveAsWaitsForTheChooser, this one gives the same answer on every call
    // once answered is set, so the test takes a single step after that.
    app->dialogs.file_dialogs.poll = [&]() -> std::optional<ChooserAnswer> {
        if (!answered) return std::nullopt;
        return ChooserAnswer{path};
    };
    EXPECT_TRUE(handle_waveform_file_command(app->dialogs, app->live, FileParts(*app).entry(), "file.import_audio"));
    // The alias is applied before the chooser is asked, so it receives the editor's own command
    // name.
    EXPECT_EQ(asked, "waveform.open");
    file_chooser_step(*app);
    // The step finds no answer yet, so the one document from before is still the only one.
    EXPECT_EQ(app->engine.waveform.documents.size(), 1u);
    // With a chooser open another is not asked for.
    asked.clear();
    // The request is still taken, so it does not fall through to a command, but it does not reach
    // open_file: asked stays empty.
    EXPECT_TRUE(handle_waveform_file_command(app->dialogs, app->live, FileParts(*app).entry(), "file.import_audio"));
    EXPECT_EQ(asked, "");
    answered = true;
    file_chooser_step(*app);
    // The chosen path is the one already open, and it opens as a second document; an open does not
    // look for an existing one with the same path.
    EXPECT_EQ(app->engine.waveform.documents.size(), 2u);
}

TEST(WaveformUiFiles, SessionCommandsActOnTheAudioFiles) {
    auto app = make_app();
    ASSERT_TRUE(app->run_command("track.new", Json::object()));
    // The session must have changes of its own; otherwise the absence of its question below would
    // prove nothing.
    ASSERT_TRUE(app->engine.has_unsaved_changes());
    open_tone(*app, 100);
    // The session's own question is not asked for an audio file's close.
    EXPECT_TRUE(run_guarded_command(*app, "session.close", Json{{"discard", true}}));
    EXPECT_FALSE(app->dialogs.pending_dialog);
    // The tone was never saved, and the discard argument closes it without the editor's own
    // question either.
    EXPECT_TRUE(app->engine.waveform.documents.empty());
}

TEST(WaveformUiFiles, UndoAndMultitrackButtons) {
    auto app = make_app();
    open_tone(*app, 1000);
    run(*app, "waveform.select", Json{{"start", 0}, {"end", 10}});
    // Leaves 990 frames and one step to undo, so a working Undo button shows as 1000 again.
    run(*app, "waveform.delete");
    FrameRig rig;
    rig.start(*app);
    // Draws the given body in a bare host window as one full frame, so each call below is one step
    // of a click.
    auto draw = [&](auto&& body) {
        rig.gui.new_frame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 300));
        ImGui::Begin("buttons-host", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        rig.gui.end_frame();
    };
    // The host window sits at 0,0, so its padding is also the screen position of the first item,
    // the Undo button.
    const ImVec2 first = ImGui::GetStyle().WindowPadding;
    rig.gui.mouse_at(first.x + 8.0f, first.y + 8.0f);
    // Hover, press and release follow in three frames with the same buttons drawn each time. A
    // button reacts on release, and only if it was drawn and hovered when pressed.
    draw([&] {
        UiCommandSink sink(*app);
        waveform_undo_redo_buttons(sink, true, false);
    });
    rig.gui.mouse_down(true);
    draw([&] {
        UiCommandSink sink(*app);
        waveform_undo_redo_buttons(sink, true, false);
    });
    rig.gui.mouse_down(false);
    draw([&] {
        UiCommandSink sink(*app);
        waveform_undo_redo_buttons(sink, true, false);
    });
    EXPECT_EQ(active(*app).frames(), 1000u);
    // The files panel: the two buttons, one row per document, then the way back.
    float multitrack_y = 0.0f;
    draw([&] {
        activate_waveform_editor(app->dialogs, app->live, FileParts(*app).entry());
        // The last item drawn is the way back to the Multitrack editor, so its rectangle gives the
        // height to click without computing the rows above it.
        multitrack_y = ImGui::GetItemRectMin().y + 4.0f;
    });
    rig.gui.mouse_at(first.x + 8.0f, multitrack_y);
    draw([&] { activate_waveform_editor(app->dialogs, app->live, FileParts(*app).entry()); });
    rig.gui.mouse_down(true);
    draw([&] { activate_waveform_editor(app->dialogs, app->live, FileParts(*app).entry()); });
    rig.gui.mouse_down(false);
    draw([&] { activate_waveform_editor(app->dialogs, app->live, FileParts(*app).entry()); });
    EXPECT_FALSE(waveform_active(app->engine));
}

// ---- dialogs ------------------------------------------------------------------------------

TEST(WaveformUiDialogs, SampleRates) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> rate;
    };
    // A leading plus is accepted; separators, blanks, a minus sign and an empty or bare plus are
    // not. Zero is no rate. 4294967295 is the largest 32-bit value and passes, while one more
    // overflows and is refused instead of wrapping to 0.
    const Case cases[] = {{"+44100", 44100}, {"48000", 48000}, {"44,100", std::nullopt}, {"-44100", std::nullopt},
                          {"", std::nullopt}, {"+", std::nullopt},      {"0", std::nullopt},     {"4294967296", std::nullopt},
                          {"4294967295", 4294967295u}, {" 1", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(parse_sample_rate_text(c.text), c.rate) << c.text;
    // The dialog's OK over a recording sink with an engine behind it.
    test::EngineSink sink;
    WaveformDialog d(WaveformDialogKind::new_audio_file);
    d.name = "Fresh";
    d.sample_rate = "0";
    // True keeps the dialog open so that the user can correct the field.
    EXPECT_TRUE(new_audio_file_ok(sink, d));
    EXPECT_EQ(sink.status(), "Enter a positive integer sample rate");
    d.sample_rate = "4000000000";
    EXPECT_TRUE(new_audio_file_ok(sink, d));
    // 4000000000 fits in 32 bits, so the text is accepted and the refusal comes from a later check
    // with a message of its own. The dialog stays open in both cases.
    EXPECT_NE(sink.status(), "Enter a positive integer sample rate");
    d.sample_rate = "+44100";
    EXPECT_FALSE(new_audio_file_ok(sink, d));
    EXPECT_EQ(active(sink).name, "Fresh");
    EXPECT_EQ(active(sink).state.audio->sample_rate, 44100u);
}

TEST(WaveformUiDialogs, EnterInTheNameFieldDoesNotSubmit) {
    auto app = make_app();
    FrameRig rig;
    rig.start(*app);
    ASSERT_TRUE(handle_waveform_file_command(app->dialogs, app->live, FileParts(*app).entry(), "waveform.new"));
    rig.frame(*app);  // the name field takes the keyboard focus
    rig.frame(*app);
    rig.gui.press(ImGuiKey_Enter);
    rig.frame(*app);
    rig.gui.release_keys();
    // Enter in a focused text field ends the editing there; if it also submitted, a file would be
    // created while its name was still being typed.
    EXPECT_TRUE(app->engine.waveform.documents.empty());
    ASSERT_TRUE(app->dialogs.waveform);
    // Out of the field, Enter submits.
    ImGui::ClearActiveID();
    // A frame with no active field comes first, so that the next Enter reaches the dialog itself.
    rig.frame(*app);
    rig.gui.press(ImGuiKey_Enter);
    rig.frame(*app);
    rig.gui.release_keys();
    EXPECT_EQ(app->engine.waveform.documents.size(), 1u);
    EXPECT_FALSE(app->dialogs.waveform);
}

TEST(WaveformUiDialogs, AmplifyIsArmedAfterItsFirstFrameAndGoesStale) {
    auto app = make_app();
    open_tone(*app, 1000, 1);
    run(*app, "waveform.select", Json{{"start", 0}, {"end", 500}});
    FrameRig rig;
    rig.start(*app);
    {
        UiCommandSink sink(*app);
        // In the Waveform editor the menu entry for inserting the gain plug-in opens the Amplify
        // dialog on the selection instead.
        run_menu_target(frame_context(*app), sink, "mix.insert", Json{{"plugin", "gain"}});
    }
    ASSERT_TRUE(app->dialogs.waveform);
    // Any value other than 0 dB will do: applying it would change the revision, which the checks
    // below compare.
    app->dialogs.waveform->value = 6.0;
    const auto revision = active(*app).revision;
    // Enter is already down in the dialog's first frame, as when the key that chose the menu entry
    // is still held. It must not apply the gain.
    rig.gui.press(ImGuiKey_Enter);
    rig.frame(*app);
    rig.gui.release_keys();
    EXPECT_EQ(active(*app).revision, revision);
    ASSERT_TRUE(app->dialogs.waveform);
    EXPECT_TRUE(app->dialogs.waveform->armed);
    // The stamp of the editor now is compared with the document, revision and selection that the
    // dialog was opened on.
    EXPECT_TRUE(waveform_level_current(waveform_level_stamp(app->engine.waveform), *app->dialogs.waveform));
    // A new selection makes it stale: nothing applies.
    run(*app, "waveform.select", Json{{"start", 10}, {"end", 20}});
    EXPECT_FALSE(waveform_level_current(waveform_level_stamp(app->engine.waveform), *app->dialogs.waveform));
    rig.frame(*app);
    rig.gui.press(ImGuiKey_Enter);
    rig.frame(*app);
    rig.gui.release_keys();
    EXPECT_EQ(active(*app).revision, revision);
    // Selecting the original range again makes the dialog current: staleness is compared each time
    // and not latched. This is why the same Enter now applies the gain and closes the dialog.
    run(*app, "waveform.select", Json{{"start", 0}, {"end", 500}});
    rig.frame(*app);
    rig.gui.press(ImGuiKey_Enter);
    rig.frame(*app);
    rig.gui.release_keys();
    EXPECT_NE(active(*app).revision, revision);
    EXPECT_FALSE(app->dialogs.waveform);
}

TEST(WaveformUiDialogs, QuitAsksAgainAfterCancel) {
    auto app = make_app();
    open_tone(*app, 100);
    EXPECT_TRUE(run_guarded_command(*app, "app.quit", Json::object()));
    ASSERT_TRUE(app->dialogs.waveform);
    EXPECT_EQ(app->dialogs.waveform->kind, WaveformDialogKind::unsaved_audio_files);
    EXPECT_FALSE(app->control.quit_requested);
    // Answering directly skips the dialog's own closing, so the test empties the slot first.
    app->dialogs.waveform.reset();
    answer_confirm_quit(FileParts(*app).entry(), ConfirmAnswer::Cancel);
    EXPECT_TRUE(run_guarded_command(*app, "app.quit", Json::object()));
    // Cancel leaves no confirmation behind, so the next quit asks again instead of going through.
    EXPECT_TRUE(app->dialogs.waveform);
    EXPECT_FALSE(app->control.quit_requested);
    answer_confirm_quit(FileParts(*app).entry(), ConfirmAnswer::DontSave);
    EXPECT_TRUE(app->control.quit_requested);
    // The confirmation is used up by the quit it allowed, so it cannot answer a later one.
    EXPECT_FALSE(app->dialogs.quit_confirmed);
    EXPECT_FALSE(app->dialogs.waveform);
}

TEST(WaveformUiDialogs, SaveAsksBeforeReplacingAnotherFile) {
    TempFolder tmp("wavelark-wf-ui-");
    auto app = make_app();
    const auto id = open_tone(*app, 100, 1);
    const std::filesystem::path other = tmp.path / "other.wav";
    { std::ofstream(other) << "keep me"; }
    FrameRig rig;
    rig.start(*app);
    WaveformDialog d(WaveformDialogKind::save_audio_file);
    d.document = id;
    d.path = other.string();
    app->dialogs.waveform = d;
    // The first frame shows the dialog, and the Enter after it is the one that counts, as with
    // Amplify.
    rig.frame(*app);
    rig.gui.press(ImGuiKey_Enter);
    rig.frame(*app);
    rig.gui.release_keys();
    // Enter does not replace.
    ASSERT_TRUE(app->dialogs.waveform);
    // Seven bytes is the length of the text written above, so the other file is untouched.
    EXPECT_EQ(std::filesystem::file_size(other), 7u);
    bool found = false;
    // Dear ImGui takes the part after ### as the window's identity, so the dialog is found
    // whatever its visible title says at the moment.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::string_view(w->Name).ends_with("###waveform-dialog")) found = true;
    EXPECT_TRUE(found);
    // Replace (the button) writes over it; from then on it is the document's own file.
    EXPECT_FALSE(save_audio_file_ok(FileParts(*app).entry(), d));
    EXPECT_NE(std::filesystem::file_size(other), 7u);
    // Makes the document modified again, so that the save through the dialog has something to
    // write and the final check means something.
    run(*app, "waveform.gain", Json{{"db", 3.0}});
    app->dialogs.waveform = d;
    rig.frame(*app);
    rig.gui.press(ImGuiKey_Enter);
    rig.frame(*app);
    rig.gui.release_keys();
    // The path now belongs to this document, so Enter saves without asking about a replacement.
    EXPECT_FALSE(app->dialogs.waveform);
    EXPECT_FALSE(active(*app).is_modified());
}

// ---- the pop-ups: counter formats, the view's menu, the dialog's body ----------------

TEST(WaveformUiPopups, CounterMenuFollowsTheActiveEditor) {
    auto app = make_app();
    run(*app, "view.main_counter", Json{{"format", "timecode"}});
    test::MenuRig rig;
    // The menu's content is drawn anew each frame with a fresh sink and context, so it follows the
    // change of editor made later in the test.
    rig.body = [&] {
        UiCommandSink sink(*app);
        counter_format_menu(frame_context(*app), sink);
    };
    rig.frames(2);
    EXPECT_EQ(counter_format_current(frame_context(*app)), "timecode");
    EXPECT_TRUE(rig.shows("Feet+Frames"));
    ASSERT_TRUE(rig.click("Bars and Beats"));
    // In the Multitrack editor the choice is written to the session's own counter.
    EXPECT_EQ(app->engine.session()->edit.main_counter, model::TimeFormat::BarsBeats);
    EXPECT_FALSE(rig.menu_open);

    // In the waveform editor: two formats, the editor's own counter marked and set.
    open_tone(*app, 1000);
    // The earlier choice closed the menu, so it has to be opened again before its entries can be
    // looked for.
    rig.open_menu = true;
    rig.frames(2);
    EXPECT_EQ(counter_format_current(frame_context(*app)), "min_secs");
    EXPECT_TRUE(rig.shows("Decimal (mm:ss.ddd)"));
    EXPECT_FALSE(rig.shows("Timecode"));
    EXPECT_FALSE(rig.shows("Bars and Beats"));
    ASSERT_TRUE(rig.click("Samples"));
    EXPECT_EQ(app->ui_state.waveform_time_format, model::TimeFormat::Samples);
    EXPECT_EQ(counter_format_current(frame_context(*app)), "samples");
    // Choosing a format in the Waveform editor leaves the session's counter at the bars and beats
    // picked before.
    EXPECT_EQ(app->engine.session()->edit.main_counter, model::TimeFormat::BarsBeats);
    EXPECT_FALSE(rig.menu_open);
}

TEST(WaveformUiPopups, ViewMenuEnablesEachCommand) {
    auto app = make_app();
    open_tone(*app, 1000, 1);
    test::MenuRig rig;
    rig.body = [&] { waveform_view_menu(app->dialogs, app->live, FileParts(*app).entry()); };
    rig.frames(2);
    for (const char* label : {"Cut", "Copy", "Paste", "Delete", "Insert Silence..."}) EXPECT_TRUE(rig.shows(label)) << label;
    EXPECT_FALSE(rig.shows("Crop"));
    // Without a selection Cut is disabled: a click issues nothing and the menu stays.
    const auto revision = active(*app).revision;
    // The click itself is carried out, as the label is there; that it has no effect is what the
    // next two checks establish.
    ASSERT_TRUE(rig.click("Cut"));
    EXPECT_EQ(active(*app).revision, revision);
    EXPECT_TRUE(rig.menu_open);
    run(*app, "waveform.select", Json{{"start", 0}, {"end", 400}});
    // The entry was last drawn disabled; this frame draws it again with the new selection before
    // it is clicked.
    rig.frame();
    ASSERT_TRUE(rig.click("Cut"));
    EXPECT_EQ(active(*app).frames(), 600u);
    EXPECT_FALSE(rig.menu_open);
    // Insert Silence... is the editor's file step: it opens the dialog.
    rig.open_menu = true;
    rig.frames(2);
    ASSERT_TRUE(rig.click("Insert Silence..."));
    ASSERT_TRUE(app->dialogs.waveform);
    EXPECT_EQ(app->dialogs.waveform->kind, WaveformDialogKind::insert_silence);
    // Opening the dialog inserts nothing yet; the length stays at the 600 frames left by the cut.
    EXPECT_EQ(active(*app).frames(), 600u);
    EXPECT_FALSE(rig.menu_open);
}

// The dialog drawn alone: its body over its state, a frame whose dialog
// slots are the recording sink's, and an editor of its own with one file.
struct DialogRig {
    // As in ViewRig, the sink points at this editor, so the rig must stay where it is, and the
    // editor outlives the sink because it is declared first.
    engine::WaveformEditor editor;
    test::BodyRig rig;

    DialogRig() {
        audio_io::AudioBuffer audio;
        audio.sample_rate = 48000;
        audio.channels.assign(1, std::vector<float>(1000, 0.25f));
        EXPECT_TRUE(editor.add_document("tone.wav", std::move(audio), engine::WaveformBitDepth::Float32, 0, "",
                                        std::nullopt));
        editor.active_id = editor.last_id;
        editor.visible = true;
        rig.sink.waveform_editor = &editor;
    }
    engine::WaveformDocument& doc() { return *editor.find(editor.last_id); }
    // The slot the dialog code itself uses, so a test opens a dialog by filling it and closes it
    // by emptying it.
    std::optional<WaveformDialog>& slot() { return rig.sink.dialog_state.waveform; }
    // Amplify opened on the file as it is now, as the menu opens it.
    void open_amplify() {
        WaveformDialog d(WaveformDialogKind::waveform_level, false);
        // These four values are what the dialog compares itself with later. Changing the
        // document's selection after this point makes it stale.
        d.document = doc().id;
        d.revision = doc().revision;
        d.start = doc().selection_start;
        d.end = doc().selection_end;
        slot() = d;
    }
    // The draw data belongs to Dear ImGui and is replaced by the next frame, so take what you need
    // from it before drawing again.
    ImDrawData* frame() {
        return rig.gui.frame([&] {
            FrameContext f = rig.frame();
            f.dialogs = &rig.sink.dialog_state;
            draw_waveform_dialog(f, rig.sink);
        });
    }
    // A modal that appears is measured in its first frame and drawn in the next.
    std::vector<test::DrawnGlyph> texts() {
        frame();
        return test::drawn_glyphs(*frame());
    }
};

TEST(WaveformUiPopups, GainDialogBodyTextsAndStatus) {
    DialogRig v;
    // Opened on the whole file, then on a selection.
    v.open_amplify();
    auto shown = v.texts();
    EXPECT_FALSE(test::find_text(shown, "Applies to the whole audio file.").empty());
    v.slot().reset();
    // A frame without the dialog lets its modal close, so that the second one appears as a new
    // dialog with its own first frame.
    v.frame();
    v.doc().selection_start = 0;
    v.doc().selection_end = 500;
    v.open_amplify();
    shown = v.texts();
    // The title as a heading inside the body as well as on the title bar.
    EXPECT_GE(test::find_text(shown, "Amplify").size(), 2u);
    EXPECT_FALSE(test::find_text(shown, "Applies to the selected audio only.").empty());
    EXPECT_FALSE(test::find_text(shown, "Channels use the same gain; stereo balance is preserved.").empty());
    const std::string stale = "The audio file or selection changed. Cancel and reopen this dialog.";
    EXPECT_TRUE(test::find_text(shown, stale).empty());
    // A new selection: the warning under the value row, and Apply does nothing.
    v.doc().selection_start = 10;
    v.doc().selection_end = 20;
    shown = v.texts();
    const auto warning = test::find_text(shown, stale);
    const auto value_row = test::find_text(shown, "Gain (dB)");
    ASSERT_EQ(warning.size(), 1u);
    ASSERT_EQ(value_row.size(), 1u);
    // Screen y grows downwards, so a larger value means lower in the dialog.
    EXPECT_GT(warning[0].y, value_row[0].y);
    EXPECT_TRUE(v.rig.sink.sent.empty());
    // The status text wraps under the body instead of widening the dialog.
    v.rig.sink.report("Gain could not be applied because the audio file is locked by another program right now");
    shown = v.texts();
    ImGuiWindow* modal = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::string_view(w->Name).ends_with("###waveform-dialog")) modal = w;
    ASSERT_TRUE(modal);
    // The draw data holds the glyphs of every window in the frame, so matches are limited to the
    // modal's rectangle; the same status text drawn elsewhere would not count.
    const auto inside = [&](std::string_view text) {
        std::vector<ImVec2> out;
        for (const ImVec2 p : test::find_text(shown, text))
            if (p.x >= modal->Pos.x && p.x < modal->Pos.x + modal->Size.x && p.y >= modal->Pos.y &&
                p.y < modal->Pos.y + modal->Size.y)
                out.push_back(p);
        return out;
    };
    const auto first = inside("Gain could not be applied");
    const auto last = inside("right now");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(last.size(), 1u);
    // The start and end of one message on different lines prove that it was wrapped.
    EXPECT_GT(last[0].y, first[0].y);
    EXPECT_GT(first[0].y, warning[0].y);
    EXPECT_LT(modal->Size.x, 520.0f);
    // Still open: the body gave it back to its slot.
    EXPECT_TRUE(v.slot());
}

TEST(WaveformUiPopups, NewAudioFileFieldsSitInTheirGrid) {
    DialogRig v;
    ASSERT_TRUE(handle_waveform_file_command(v.rig.sink.dialog_state, v.rig.sink, v.rig.sink, "waveform.new"));
    ASSERT_TRUE(v.slot());
    const auto shown = v.texts();
    const auto name = test::find_text(shown, "File Name");
    const auto rate = test::find_text(shown, "Sample Rate");
    const auto depth = test::find_text(shown, "Bit Depth");
    // One match each also makes the index 0 below valid, which is why these are ASSERTs.
    ASSERT_EQ(name.size(), 1u);
    ASSERT_EQ(rate.size(), 1u);
    ASSERT_EQ(depth.size(), 1u);
    EXPECT_TRUE(test::find_text(shown, "Channel Count").empty());
    // One label column; rows a frame plus 8 points apart.
    EXPECT_EQ(name[0].x, rate[0].x);
    EXPECT_NEAR(rate[0].y - name[0].y, ImGui::GetFrameHeight() + 8.0f, 0.5f);
    // The label column takes the wider label from the next frame on.
    v.slot()->channels = "custom";
    // The first frame with custom channels still measures the label column; the text is read from
    // the one after it.
    v.frame();
    EXPECT_EQ(test::find_text(test::drawn_glyphs(*v.frame()), "Channel Count").size(), 1u);
}

}  // namespace
}  // namespace wavelark::desktop_ui

namespace wavelark::desktop_ui {
namespace {

// Close on an edited audio file, chosen in the menu bar and invoked by its
// path over the control connection: the same question either way.
TEST(WaveformUiFiles, CloseClickedOrInvokedAsksTheSameQuestion) {
    for (const bool invoked : {false, true}) {
        // Each pass gets its own app, so the dialog opened by the first cannot satisfy the checks
        // of the second.
        auto app = make_app();
        open_tone(*app, 1000);
        run(*app, "waveform.select", Json{{"start", 0}, {"end", 10}});
        // The delete is what makes the close ask; the modified flag is asserted so that a missing
        // question cannot be blamed on the setup.
        run(*app, "waveform.delete");
        ASSERT_TRUE(app->engine.waveform.active()->is_modified());
        Json reply;
        if (invoked) {
            // The request is queued on the channel before the frame, and frame_logic picks it up
            // and runs it as the control connection would.
            app->control.requests = std::make_shared<ControlChannel>();
            auto slot = std::make_shared<ReplySlot>();
            app->control.requests->send({"ui.menu.invoke", Json{{"path", "File > Close Session"}}, slot});
            test::FakeHost host;
            FrameInput in;
            in.time = 1.0;
            app->frame_logic(in, host);
            // The wait is zero because the answer has to be ready when the frame ends. Otherwise
            // reply becomes null and the comparison at the end fails instead of blocking the test.
            reply = slot->wait_for(std::chrono::milliseconds(0)).value_or(Json());
        } else {
            {
                // The other way in: the menu bar's own call for this entry, which gives the caller
                // no reply to compare.
                UiCommandSink sink(*app);
                run_menu_target(frame_context(*app), sink, "session.close", Json::object());
            }
        }
        ASSERT_TRUE(app->dialogs.waveform) << invoked;
        EXPECT_EQ(app->dialogs.waveform->kind, WaveformDialogKind::close_audio_file) << invoked;
        EXPECT_EQ(app->engine.waveform.documents.size(), 1u) << invoked;
        // The reply names the dialog that opened, so a remote caller learns that the close is
        // waiting for an answer and has not happened yet.
        if (invoked) EXPECT_EQ(reply["result"], (Json{{"dialog", "close_audio_file"}, {"invoked", "session.close"}}));
    }
}

}  // namespace
}  // namespace wavelark::desktop_ui
