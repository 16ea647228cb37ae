/*
 * Runs the application's frame pass with made-up times against fake host, playback and recorder
 * objects, and checks the state each pass leaves behind. Most tests build an app, run commands or
 * set inputs on the fakes, then call frame_logic with rising times; what the pass remembers
 * between frames lives in the app, so the order and spacing of the calls are part of the test. The
 * make_linked_app helper also fills in a raw pointer to the fake playback side, through which a
 * test plants values and reads call counts. A few tests skip the frame and call the transport,
 * inspection or audition functions directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "resident_size.hpp"
#include "support.hpp"
#include "wavelark/base/large_buffer.hpp"
#include "wavelark/desktop_ui/app/transport.hpp"
#include "wavelark/desktop_ui/app/waveform_transport.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/desktop_ui/language.hpp"

namespace wavelark::desktop_ui {
namespace {

using ::wavelark::test::resident_bytes;

using test::FakeHost;
using test::FakePlayback;
using test::make_app;
using test::make_linked_app;
using test::session_with_tracks;

// An input with nothing but its time set. Tests that need a held button, keyboard focus or a
// skipped frame change the result before passing it on.
FrameInput at(double t) {
    FrameInput in;
    in.time = t;
    return in;
}

TEST(LogicPass, FrameTimeStepIsClampedAndSmoothed) {
    auto app = make_app();
    FakeHost host;
    app->frame_logic(at(100.0), host);
    // The first frame has no earlier time to measure from and counts as 1/60 s. The shown value
    // moves a tenth of the way to each new step, so from 0 it reaches 0.1 * 16.67 = 1.67 ms.
    EXPECT_NEAR(app->frame.frame_ms, 0.1 * 1000.0 / 60.0, 1e-3);
    // Put back to 0 so that the next value shows the clamped step alone: 0.1 * 250 ms = 25 ms,
    // where an unclamped stall would give 300 ms.
    app->frame.frame_ms = 0.0f;
    app->frame_logic(at(103.0), host);
    EXPECT_NEAR(app->frame.frame_ms, 25.0, 1e-3);  // a 3 s stall counts as 0.25 s
    double t = 103.0;
    // The value starts 8.3 ms too high and each frame keeps nine tenths of the difference, so
    // after 300 frames nothing measurable is left of the stall.
    for (int i = 0; i < 300; ++i) app->frame_logic(at(t += 0.0167), host);
    EXPECT_NEAR(app->frame.frame_ms, 16.7, 0.05);
    EXPECT_TRUE(app->frame.fonts_requested && app->frame.fonts_ready);
    EXPECT_EQ(app->frame.frames, 302u);
    // The meters' clock: the first frame's step, the stall as 0.25 s, then 300 steps.
    EXPECT_NEAR(app->frame.stepped_seconds, 1.0 / 60.0 + 0.25 + 300 * 0.0167, 1e-6);
    // A skipped frame does nothing, and is not counted.
    const double last = *app->frame.last_frame_time;
    // The skipped frame's time is not stored either, so the next frame that runs measures its step
    // from the last one that ran.
    FrameInput skipped = at(t + 1.0);
    skipped.skip = true;
    app->frame_logic(skipped, host);
    EXPECT_EQ(*app->frame.last_frame_time, last);
    EXPECT_EQ(app->frame.frames, 302u);
}

// The fake host notes one flag for each theme it is given: false for the theme at the start, true
// once the System mode follows a host that is not dark. The second frame adds no entry because
// nothing changed.
TEST(LogicPass, ThemeIsAppliedOnceAndFollowsTheSystem) {
    auto app = make_app();
    FakeHost host;
    app->frame_logic(at(1.0), host);
    app->frame_logic(at(1.1), host);
    EXPECT_EQ(host.themes, std::vector<bool>{false});
    app->ui_state.theme = ThemeMode::System;
    host.dark = false;
    app->frame_logic(at(1.2), host);
    EXPECT_EQ(host.themes, (std::vector<bool>{false, true}));
}

TEST(LogicPass, RepaintAfterOneSecondOrSoonerWithAnEditorOpen) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    FakeHost host;
    FrameInput in = at(1.0);
    in.frame_interval = 0.016;
    app->frame_logic(in, host);
    // The frame interval is added to the wait: 1 s + 0.016 s. With a plug-in editor open the wait
    // drops to 0.03 s, which gives 0.046 s.
    EXPECT_NEAR(host.repaints.back(), 1.016, 1e-9);
    link->editor_open = true;
    in.time = 1.1;
    app->frame_logic(in, host);
    EXPECT_NEAR(host.repaints.back(), 0.046, 1e-9);
}

TEST(LogicPass, ReleasingTheMouseEndsTheGesture) {
    auto app = make_app(session_with_tracks(1));
    FakeHost host;
    // A merged command leaves its key open, so that later commands with the same key join its undo
    // step. The frame pass has to close it when the gesture is over.
    app->engine.run_command_merged("track.height", Json{{"tracks", {1}}, {"height", "small"}}, "drag");
    ASSERT_TRUE(app->engine.merge_key().has_value());
    FrameInput focused = at(1.0);
    // Keyboard focus keeps the key open with no button held.
    focused.keyboard_focus = true;
    app->frame_logic(focused, host);
    EXPECT_TRUE(app->engine.merge_key().has_value());
    FrameInput held = at(1.1);
    // Not the first button on purpose: another one being held also keeps the gesture alive.
    held.buttons[2] = true;
    app->edit_window.frame_gesture = gesture::HeaderFader{1, 0.0f};
    app->frame_logic(held, host);
    EXPECT_TRUE(app->engine.merge_key().has_value());
    EXPECT_TRUE(app->edit_window.frame_gesture.has_value());
    // Neither a button nor keyboard focus: this frame closes the merge key and drops the window's
    // gesture together.
    app->frame_logic(at(1.2), host);
    EXPECT_FALSE(app->engine.merge_key().has_value());
    EXPECT_FALSE(app->edit_window.frame_gesture.has_value());
}

// Under the program's allocation policy, which keeps a heap's free top in the
// process: the memory of a session that another one replaced goes back to the
// system within a few frames.
TEST(LogicPass, AClosedSessionsMemoryGoesBackToTheSystem) {
    // A reading of 0 means the size could not be read, and the comparisons below would then mean
    // nothing.
    if (resident_bytes() == 0) GTEST_SKIP() << "no /proc/self/statm";
    base::keep_steady_blocks_in_process();
    const std::size_t before = resident_bytes();
    // 200 tracks with 500 clips each make 100000 clips, each with a name of its own, so the
    // session is made of very many small heap blocks.
    model::Session s = session_with_tracks(200);
    for (std::size_t t = 0; t < s.tracks.size(); ++t) {
        auto& clips = s.tracks.mut(t).active()->clips;
        for (int c = 0; c < 500; ++c)
            clips.push_back(model::Clip::make(s.alloc_id(), "Clip " + std::to_string(c) + " of a long name",
                                              c * 48000LL, 40000, model::AudioContent{1, 0}));
    }
    // Moved, not copied: a copy kept by the test would hold the memory that has to be seen going
    // back.
    auto app = make_app(std::move(s));
    FakeHost host;
    double t = 1.0;
    app->frame_logic(at(t), host);
    const std::size_t held = resident_bytes();
    // At least 16 MiB of growth is needed for the limit below to stand clear of the other changes
    // in the process's size.
    ASSERT_GT(held, before + (16u << 20)) << "the session is too small to tell";
    ASSERT_TRUE(app->run_command("session.new", Json::object()));
    for (int i = 0; i < 3; ++i) app->frame_logic(at(t += 0.1), host);
    const std::size_t after = resident_bytes();
    const auto mib = [](std::size_t bytes) { return static_cast<double>(bytes) / (1 << 20); };
    // A quarter of the growth may remain. If the process went from 20 MiB to 100 MiB, it has to be
    // back under 20 + 80 / 4 = 40 MiB.
    EXPECT_LT(after, before + (held - before) / 4)
        << "resident MiB: before " << mib(before) << ", held " << mib(held) << ", after " << mib(after);
}

TEST(LogicPass, NoAudioPlayStopsAtTheSelectionEnd) {
    model::Session s;
    // At 48000 samples a second this selection lasts 0.1 s, or five frames of 0.02 s.
    s.edit.selection = {0, 4800};
    auto app = make_app(std::move(s));
    FakeHost host;
    // Sets the time base before playback starts, so that the first playing frame counts 0.02 s.
    app->frame_logic(at(0.0), host);
    ASSERT_TRUE(app->run_command("transport.play_selection", Json::object()));
    double t = 0.0;
    for (int i = 0; i < 4; ++i) app->frame_logic(at(t += 0.02), host);
    EXPECT_TRUE(app->engine.playing);
    // Four frames are 0.08 s, or 3840 samples. The tolerance of 4 covers the rounding of the time
    // steps.
    EXPECT_NEAR(static_cast<double>(app->engine.transport_position), 3840.0, 4.0);
    // The fifth frame comes to the end at 4800, where rounding could leave it just short, so a
    // sixth makes the stop certain. The position may therefore lie beyond the end, which is why it
    // is checked with at least.
    for (int i = 0; i < 2; ++i) app->frame_logic(at(t += 0.02), host);
    EXPECT_FALSE(app->engine.playing);
    EXPECT_GE(app->engine.transport_position, 4800);
}

TEST(LogicPass, EditorDragsAreOneStepPerControl) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link, session_with_tracks(1));
    FakeHost host;
    // Two edits of the same parameter on track 1, one with slot 0 and one with no slot. Both have
    // to be taken from the playback side even though no command succeeds.
    link->edits = {{"gain", 1, 0, 0.5f}, {"gain", 1, std::nullopt, 0.5f}};
    FrameInput held = at(1.0);
    held.buttons[0] = true;
    app->frame_logic(held, host);
    // No plug-in in that slot: the command fails quietly, without a status.
    EXPECT_TRUE(app->status.empty());
    EXPECT_TRUE(link->edits.empty());
}

// A plug-in announces its editor's drags: each drag is one undo step however
// many frames its moves span, although no button of the main window is held;
// the next drag of the same control is a step of its own.
TEST(LogicPass, AnEditorsDragIsOneUndoStep) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link, session_with_tracks(1));
    FakeHost host;
    ASSERT_TRUE(app->run_command("mix.insert", Json{{"track", 1}, {"slot", 0}, {"plugin", "gain"}}));
    // Counted after the insert, whose own undo step must not be mistaken for one of the drags.
    const std::size_t before = app->engine.undo_stack().size();
    using Kind = dsp::ParamChange::Kind;
    auto value = [](float v) { return EditorParamEdit{"gain", 1, 0, v, Kind::Value}; };
    // The 0.0 in the begin and end marks is not a parameter value: the last frame holds only an
    // end, and the gain is still -12 after it.
    const EditorParamEdit begin{"gain", 1, 0, 0.0f, Kind::GestureBegin};
    const EditorParamEdit end{"gain", 1, 0, 0.0f, Kind::GestureEnd};
    // The first drag goes through -3, -6 and -9 over four frames, one of them empty, so a pause
    // does not split it. The second begins in the frame after the first one's end and sets -12.
    const std::vector<std::vector<EditorParamEdit>> frames = {
        {begin, value(-3.0f)}, {value(-6.0f)}, {}, {value(-9.0f), end}, {begin, value(-12.0f)}, {end}};
    double t = 1.0;
    for (const auto& edits : frames) {
        link->edits = edits;
        app->frame_logic(at(t += 0.03), host);
    }
    auto gain = [&] { return app->engine.session()->track_by_id(1)->mixer.inserts[0]->params.at("gain"); };
    EXPECT_EQ(gain(), -12.0f);
    // Two drags, two steps. The first undo goes from -12 to -9, the value the first drag ended on,
    // and the second to 0, past -6 and -3.
    ASSERT_EQ(app->engine.undo_stack().size(), before + 2);
    ASSERT_TRUE(app->run_command("edit.undo", Json::object()));
    EXPECT_EQ(gain(), -9.0f);
    ASSERT_TRUE(app->run_command("edit.undo", Json::object()));
    EXPECT_EQ(gain(), 0.0f);
    EXPECT_TRUE(link->editor_gestures.empty());
}

// A new document's hosted plug-ins are made from its own stored states, not
// kept from the document before (whose editors may have changed them), and
// a drag the last one's editor began and never ended holds no undo step open.
TEST(LogicPass, ANewDocumentHasThePlaybackSideMakeItsPluginsAgain) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link, session_with_tracks(1));
    // An ordinary edit changes the session but not the document, so the plug-ins are kept.
    ASSERT_TRUE(app->run_command("track.new", Json::object()));
    EXPECT_EQ(link->forgets, 0);
    link->editor_gestures.insert("a gesture whose end was lost");
    ASSERT_TRUE(app->run_command("session.new", Json::object()));
    EXPECT_EQ(link->forgets, 1);
    EXPECT_TRUE(link->editor_gestures.empty());
}

TEST(LogicPass, HandsChangedSessionsToThePlaybackSide) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    FakeHost host;
    app->frame_logic(at(1.0), host);
    // Taken after the first frame, which may hand over the session the app started with. An
    // unchanged session is not handed over again.
    const int publishes = link->publishes;
    app->frame_logic(at(1.1), host);
    EXPECT_EQ(link->publishes, publishes);
    ASSERT_TRUE(app->run_command("track.new", Json::object()));
    app->frame_logic(at(1.2), host);
    EXPECT_EQ(link->publishes, publishes + 1);
    // The pass remembers the revision it handed over, and a later frame compares against that.
    EXPECT_EQ(app->transport.synced_revision, app->engine.revision());
}

// A clock that moves only when a test moves it, so that waits of minutes take no time. It is apart
// from the frame times given to at(). The tests share it with the autosaver through a shared_ptr,
// which the clock function holds on to.
struct ManualClock {
    std::chrono::steady_clock::time_point now{};
};

TEST(LogicPass, AutosavesOnlyWhenChangedAndNotRecording) {
    // The process id keeps test programs running at the same time out of each other's folders. The
    // folder is emptied first, since a run that failed may have left files that would be counted.
    const auto dir = std::filesystem::temp_directory_path() / ("desktop_ui_autosave_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    auto clock = std::make_shared<ManualClock>();
    app->folders.set_settings_folder(dir, [clock] { return clock->now; });
    FakeHost host;
    // Counts the saved copies at any depth. The folder may not exist before the first autosave,
    // and that counts as 0.
    const auto autosaves = [&] {
        std::size_t n = 0;
        if (std::filesystem::exists(dir / "Autosave"))
            for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "Autosave"))
                n += e.path().extension() == ".wlark";
        return n;
    };
    double t = 0.0;
    // Unchanged: nothing, however long.
    clock->now += std::chrono::seconds(600);
    // 600 s are more than the interval, so the missing change is all that holds the autosave back.
    app->frame_logic(at(t += 0.1), host);
    EXPECT_EQ(autosaves(), 0u);

    ASSERT_TRUE(app->run_command("track.new", Json::object()));
    // There is now a change and the interval has long passed, so only the recording holds the
    // autosave back. It runs on the first frame after the recording ends.
    app->engine.set_recording(true);
    app->frame_logic(at(t += 0.1), host);
    EXPECT_EQ(autosaves(), 0u);
    app->engine.set_recording(false);
    link->collects = 0;
    app->frame_logic(at(t += 0.1), host);
    EXPECT_EQ(autosaves(), 1u);
    // The autosave collects from the playback side once, so this count also tells below whether
    // another autosave has run.
    EXPECT_EQ(link->collects, 1);
    // An autosave is not a save by the user: the session still counts as changed and gets no path.
    EXPECT_TRUE(app->engine.has_unsaved_changes());
    EXPECT_FALSE(app->engine.path.has_value());

    // The next one waits 120 s.
    ASSERT_TRUE(app->run_command("track.new", Json::object()));
    clock->now += std::chrono::seconds(119);
    app->frame_logic(at(t += 0.1), host);
    EXPECT_EQ(link->collects, 1);
    clock->now += std::chrono::seconds(1);
    app->frame_logic(at(t += 0.1), host);
    EXPECT_EQ(link->collects, 2);
    std::filesystem::remove_all(dir);
}

// Until an autosave succeeds again the changes are in memory only: the
// status line says so.
TEST(LogicPass, AFailedAutosaveIsSaidInTheStatusLine) {
    const auto dir = std::filesystem::temp_directory_path() / ("desktop_ui_autosave_fail_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // A plain file under the folder's name makes creating the folder fail, whatever rights the
    // test runs with.
    std::ofstream(dir / "Autosave") << "a file where the folder should be";
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    auto clock = std::make_shared<ManualClock>();
    app->folders.set_settings_folder(dir, [clock] { return clock->now; });
    FakeHost host;
    double t = 0.0;
    ASSERT_TRUE(app->run_command("track.new", Json::object()));
    clock->now += std::chrono::seconds(120);
    app->frame_logic(at(t += 0.1), host);
    EXPECT_TRUE(app->status.starts_with("Autosave failed (save the session to keep its changes): ")) << app->status;
    // The line names the path that failed, so the user can see where to look.
    EXPECT_NE(app->status.find((dir / "Autosave").string()), std::string::npos) << app->status;

    std::filesystem::remove(dir / "Autosave");
    ASSERT_TRUE(app->run_command("track.new", Json::object()));
    // The next attempt is given a full interval after the failed one.
    clock->now += std::chrono::seconds(120);
    app->frame_logic(at(t += 0.1), host);
    // The autosave that succeeds takes the failure line away again.
    EXPECT_TRUE(app->status.empty()) << app->status;
    std::size_t copies = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir / "Autosave")) copies += e.path().extension() == ".wlark";
    EXPECT_EQ(copies, 1u);
    std::filesystem::remove_all(dir);
}

// What an open said stays on the status line only while it is true: a
// Save As of a recovered copy makes it the user's file, and New or Close
// leaves the session it spoke of.
TEST(LogicPass, TheOpensStatusLineSaysOnlyWhatIsStillTrue) {
    const auto dir = std::filesystem::temp_directory_path() / ("desktop_ui_open_status_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    auto app = make_app(session_with_tracks(1));
    app->folders.set_settings_folder(dir / "settings");
    app->engine.autosave_folder = app->folders.autosave;
    const std::string song = (dir / "Song.wlark").string();
    ASSERT_TRUE(app->run_command("session.save_as", Json{{"path", song}}));
    // A change after the save, so the session differs from the file and there is something to
    // autosave.
    ASSERT_TRUE(app->run_command("track.new", Json::object()));
    auto copy = app->folders.autosaver->save_now(app->engine);
    // Two checks: the call did not fail, and it did write a copy. The path is then **copy.
    ASSERT_TRUE(copy && *copy);
    // The line names the user's own file, not the path of the copy that was opened.
    const std::string recovered = "Opened an autosaved copy of " + song + ": Save asks where to keep it";
    const struct {
        const char* command;
        Json args;
    } after[] = {
        {"session.save_as", Json{{"path", (dir / "Chosen.wlark").string()}}},
        {"session.new", Json::object()},
        {"session.close", Json::object()},
    };
    for (const auto& step : after) {
        // Opened again in each round, since the step of the round before it has left the copy.
        ASSERT_TRUE(app->run_command("session.open", Json{{"path", (**copy).string()}}));
        EXPECT_TRUE(app->status.starts_with("Opened an autosaved copy of ")) << app->status;
        if (std::string(step.command) == "session.save_as") EXPECT_EQ(app->status, recovered);
        ASSERT_TRUE(app->run_command(step.command, step.args)) << step.command;
        EXPECT_EQ(app->status, "") << step.command;
    }
    // Another line the user saw since stays as it was.
    ASSERT_TRUE(app->run_command("session.open", Json{{"path", (**copy).string()}}));
    // Stands for a later message. The line is cleared only while it still holds what the open
    // wrote, so this one has to outlive the new session.
    app->status = "Recorded 1 clip(s)";
    ASSERT_TRUE(app->run_command("session.new", Json::object()));
    EXPECT_EQ(app->status, "Recorded 1 clip(s)");
    std::filesystem::remove_all(dir);
}

// The takes of a recording are marked beside them from its start, so that a
// program killed while recording leaves them to be found, until a copy
// holds them: the autosave of the session they were committed into.
TEST(LogicPass, ARecordingsTakesAreMarkedUntilACopyHoldsThem) {
    const auto dir = std::filesystem::temp_directory_path() / ("desktop_ui_marks_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    // Keeps the targets it is started with, because the path of the take is chosen by the code
    // under test and the test has to learn it. The rest is left to the fake.
    struct Recorder : test::FakeRecorder {
        std::vector<engine::RecordTarget> targets;
        std::expected<void, std::string> start(const InputStream& input, const std::filesystem::path& folder,
                                               const std::vector<engine::RecordTarget>& t) override {
            targets = t;
            return FakeRecorder::start(input, folder, t);
        }
    };
    FakePlayback* link = nullptr;
    model::Session s = session_with_tracks(1);
    // Recording needs an armed track, and the one armed here gives the single target checked
    // below.
    s.tracks.mut(0).mixer.record_arm = true;
    auto app = make_linked_app(link, std::move(s));
    app->folders.set_settings_folder(dir);
    auto owned = std::make_unique<Recorder>();
    // Taken before the pointer is moved into the app, which owns the recorder from then on.
    Recorder* recorder = owned.get();
    app->links.recorder = std::move(owned);
    // Queuing only notes the request; the handler called next acts on it. The frame pass is not
    // run here, so no autosave can come between the steps.
    app->engine.queue_transport(engine::TransportCode::Record);
    handle_transport_requests(transport_parts(*app));
    ASSERT_TRUE(app->engine.recording);
    ASSERT_EQ(recorder->targets.size(), 1u);
    const std::filesystem::path take = recorder->targets[0].path;
    // The mark lies beside the take, with ".recording" added to the whole file name, extension
    // included.
    const std::filesystem::path mark = take.string() + ".recording";
    EXPECT_TRUE(std::filesystem::exists(mark));

    // The take as the recorder leaves it, committed as Stop commits it.
    std::filesystem::create_directories(take.parent_path());
    std::ofstream(take) << "the take";
    recorder->finished = {{app->engine.session()->tracks[0].id, take}};
    // Stands in for the real commit: it adds a source that points at the take's file and returns
    // its id. The source is set as not unsaved because its audio is already on disk in that file.
    app->links.commit_recording = [](engine::Engine& e, std::int64_t, const std::vector<FinishedRecording>& recs, bool,
                                     std::int64_t) {
        audio_io::AudioBuffer audio{.channels = {std::vector<float>(100, 0.5f)}, .sample_rate = 48000};
        const auto id = engine::add_audio_source(e.session_mut(), "Take", std::move(audio), recs[0].path.string(),
                                                 model::FileFormat::Wav);
        for (model::Source& source : e.session_mut().sources.mut())
            if (source.id == id) source.unsaved = false;
        return std::vector<std::uint64_t>{id};
    };
    app->engine.queue_transport(engine::TransportCode::Stop);
    handle_transport_requests(transport_parts(*app));
    // After Stop the take is known only to the session in memory, so the mark has to stay until a
    // copy of that session is written.
    EXPECT_TRUE(std::filesystem::exists(mark));
    auto copy = app->folders.autosaver->save_now(app->engine);
    ASSERT_TRUE(copy && *copy);
    EXPECT_FALSE(std::filesystem::exists(mark));
    std::filesystem::remove_all(dir);
}

TEST(LogicPass, ControlRequestsRunThroughTheEntry) {
    auto app = make_app();
    app->control.requests = std::make_shared<ControlChannel>();
    FakeHost host;
    std::vector<std::shared_ptr<ReplySlot>> replies;
    // The reply slots are kept in the order of sending, so replies[n] belongs to the request sent
    // as number n, counted from 0.
    const auto send = [&](std::string method, Json params) {
        auto slot = std::make_shared<ReplySlot>();
        replies.push_back(slot);
        app->control.requests->send({std::move(method), std::move(params), slot});
    };
    send("engine.execute", Json{{"command", "window.transport"}});
    send("command", Json{{"id", "no.such"}});
    send("ui.set", Json{{"show_about", true}});
    send("bogus", Json::object());
    send("ui.inspect", Json::object());
    // With the five before them these make 75 requests, more than one frame handles.
    for (int i = 0; i < 70; ++i) send("app.quit", Json::object());
    app->frame_logic(at(1.0), host);
    using namespace std::chrono_literals;
    // A wait of 0 ms does not block, so the reply has to be there as soon as the frame returns.
    EXPECT_EQ(*replies[0]->wait_for(0ms), (Json{{"ok", true}, {"result", {{"value", true}}}}));
    // An unknown command or method is answered with an error text. The requests after it still
    // run.
    EXPECT_EQ(*replies[1]->wait_for(0ms), (Json{{"ok", false}, {"error", "unknown command `no.such`"}}));
    EXPECT_TRUE(app->ui_state.show_about);
    EXPECT_EQ(*replies[3]->wait_for(0ms), (Json{{"ok", false}, {"error", "unknown method `bogus`"}}));
    EXPECT_EQ((*replies[4]->wait_for(0ms))["result"]["audio_device"], nullptr);
    // 65 a frame: the rest wait for the next one.
    EXPECT_TRUE(replies[64]->wait_for(0ms).has_value());
    // The first frame answers numbers 0 to 64. The ten left over, 65 to 74, are answered in the
    // second.
    EXPECT_FALSE(replies[65]->wait_for(0ms).has_value());
    app->frame_logic(at(1.1), host);
    EXPECT_TRUE(replies.back()->wait_for(0ms).has_value());
    EXPECT_TRUE(app->control.quit_requested);
}

TEST(Inspection, NullsWithoutADevice) {
    model::Session s;
    s.edit.selection = {480, 960};
    auto app = make_app(std::move(s));
    FrameInput in;
    in.screen_width = 1280.0f;
    // JSON has no NaN, so the height has to come out as null and not break the answer.
    in.screen_height = NAN;
    const Json r = inspect_ui(*app, in);
    EXPECT_EQ(r["audio_device"], nullptr);
    EXPECT_EQ(r["waveform"], nullptr);
    EXPECT_EQ(r["dialog"], nullptr);
    EXPECT_EQ(r["window_size"], Json::array({1280.0, nullptr}));
    // While stopped, the position is the start of the selection. Once playing, as at the end of
    // this test, it is the transport position.
    EXPECT_EQ(r["position"], 480);
    EXPECT_EQ(r["playing"], false);
    const Json& wt = r["waveform_transport"];
    // With no playback side these are null, so a reader can tell "no device" from a real position
    // or ticket of 0.
    for (const char* key : {"acknowledged_ticket", "backend_playing", "backend_position", "loaded", "pending_ticket"})
        EXPECT_EQ(wt[key], nullptr) << key;
    EXPECT_EQ(r["ui"], app->ui_state.to_json_value());

    app->dialogs.pending_dialog = SaveChangesDialog{};
    EXPECT_EQ(inspect_ui(*app, in)["dialog"], "save_changes");
    // The pending dialog is still set here, so this shows that an open waveform dialog is the one
    // named when there are both.
    app->dialogs.waveform = WaveformDialogKind::insert_silence;
    EXPECT_EQ(inspect_ui(*app, in)["dialog"], "insert_silence");
    app->engine.set_playing(true);
    app->engine.set_transport_position(5000);
    EXPECT_EQ(inspect_ui(*app, in)["position"], 5000);
}

TEST(Inspection, WithADevice) {
    FakePlayback* link = nullptr;
    auto app = make_linked_app(link);
    // Odd values planted in the fake, which the answer has to pass on unchanged.
    link->acked = 4;
    link->shared_position = 77;
    const Json r = inspect_ui(*app, {});
    EXPECT_EQ(r["audio_device"], "Fake Out");
    EXPECT_EQ(r["waveform_transport"]["acknowledged_ticket"], 4);
    EXPECT_EQ(r["waveform_transport"]["backend_position"], 77);
}

TEST(Audition, EnteringWhileRecordingIsRefused) {
    auto app = make_app();
    app->engine.set_recording(true);
    app->engine.set_waveform_visible(true);
    // The refused pass takes back the request as well as reporting it: the waveform view is hidden
    // again, so the next frame does not try once more.
    waveform_audition_pass(*app, 0.016);
    EXPECT_EQ(app->status, "Stop recording before switching editors");
    EXPECT_FALSE(app->engine.waveform.visible);

    FakePlayback* link = nullptr;
    auto linked = make_linked_app(link);
    linked->engine.set_waveform_visible(true);
    waveform_audition_pass(*linked, 0.016);
    EXPECT_TRUE(linked->audition.audition_mode);
    // Moved while the audition is on. Leaving the audition has to locate the playback side to this
    // place, so that both go on from the same position.
    linked->engine.set_transport_position(1234);
    linked->engine.set_waveform_visible(false);
    waveform_audition_pass(*linked, 0.016);
    EXPECT_FALSE(linked->audition.audition_mode);
    EXPECT_EQ(link->locates.back(), 1234);
}

}  // namespace
}  // namespace wavelark::desktop_ui

namespace wavelark::desktop_ui {
namespace {

TEST(LogicPass, ImportReportShowsOnceAndKeepsOtherDialogs) {
    auto app = test::make_app();
    test::FakeHost host;
    // Fixes the language of the texts. The frame passes it to a setting of the thread, which the
    // last line of the test resets, because later tests run on the same thread.
    app->ui_state.language = "en";
    app->engine.sesx_report = engine::ImportReport{};
    app->engine.sesx_report->media_files = 2;
    // The pass tells a new report by its serial and not by its content. That is why raising the
    // serial to 2 below, with the same report, counts as a newer one.
    app->engine.sesx_report_serial = 1;
    app->frame_logic(at(1.0), host);
    EXPECT_EQ(app->status, app->engine.sesx_report->summary(false));
    ASSERT_TRUE(app->dialogs.pending_dialog.has_value());
    EXPECT_EQ(pending_dialog_kind(*app->dialogs.pending_dialog), DialogKind::import_report);
    // The same report is not shown again.
    app->status.clear();
    app->frame_logic(at(1.1), host);
    EXPECT_TRUE(app->status.empty());
    // A newer one updates the status line but leaves a Save Changes prompt.
    app->dialogs.pending_dialog = SaveChangesDialog{{"session.new", Json::object()}};
    app->engine.sesx_report_serial = 2;
    app->frame_logic(at(1.2), host);
    EXPECT_FALSE(app->status.empty());
    EXPECT_EQ(pending_dialog_kind(*app->dialogs.pending_dialog), DialogKind::save_changes);
    set_thread_language(std::nullopt);
}

TEST(LogicPass, InputMonitoringOpensOnceAndIsNotRetriedAfterAFailure) {
    test::FakePlayback* link = nullptr;
    model::Session s = test::session_with_tracks(1);
    // Monitoring is enough to open the input. The second half of the test arms the track instead,
    // which opens it too.
    s.tracks.mut(0).mixer.input_monitor = true;
    auto app = test::make_linked_app(link, std::move(s));
    auto recorder = std::make_unique<test::FakeRecorder>();
    test::FakeRecorder* rec = recorder.get();
    app->links.recorder = std::move(recorder);
    test::FakeHost host;
    app->frame_logic(at(1.0), host);
    ASSERT_TRUE(app->transport.input.has_value());
    EXPECT_EQ(link->sent.back(), "monitor");
    app->frame_logic(at(1.1), host);
    // Two frames, one open: an input that is already open is kept.
    EXPECT_EQ(rec->opens, 1);

    test::FakePlayback* link2 = nullptr;
    model::Session s2 = test::session_with_tracks(1);
    s2.tracks.mut(0).mixer.record_arm = true;
    auto failing = test::make_linked_app(link2, std::move(s2));
    auto bad = std::make_unique<test::FakeRecorder>();
    bad->fail_open = true;
    test::FakeRecorder* bad_rec = bad.get();
    failing->links.recorder = std::move(bad);
    failing->frame_logic(at(1.0), host);
    failing->frame_logic(at(1.1), host);
    // The second frame does not ask the busy device again. Otherwise every frame would try to open
    // it for as long as a track is armed.
    EXPECT_EQ(bad_rec->opens, 1);
    EXPECT_EQ(failing->status, "No audio input: device busy");
    // A new session clears the failure.
    failing->engine.replace_session(test::session_with_tracks(1));
    // The replacing session has its own, unarmed track, so it has to be armed again before there
    // is a reason to open the input. The count of 2 shows that the new session allowed one more
    // attempt.
    failing->engine.session_mut().tracks.mut(0).mixer.record_arm = true;
    failing->frame_logic(at(1.2), host);
    EXPECT_EQ(bad_rec->opens, 2);
}

}  // namespace
}  // namespace wavelark::desktop_ui
