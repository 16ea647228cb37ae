/*
 * Runs a ShellApp against a FakeFrame and checks what the shell sends to the window and what it
 * keeps from frame to frame: title, close requests, window size, dropped files, synthetic input
 * and the saving at exit. The tests set inputs on the frame or on ui(), call a hook such as
 * frame_logic, raw_input_hook or on_exit, and read the result from either side. The CreateApp
 * tests start one step earlier, from a StartupState, and look at the links, folders and status
 * that create_app leaves. Files are written and looked for in temporary folders.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "fake_frame.hpp"
#include "key_events.hpp"
#include "test_environment.hpp"
#include "temp_folder.hpp"
#include "wavelark/audio_io/wav.hpp"
#include "wavelark/base/base64.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/desktop_ui/app/app.hpp"
#include "wavelark/desktop_ui/menu_tree.hpp"
#include "wavelark/desktop_ui/playback_link.hpp"
#include "wavelark/desktop_ui/ui_state_file.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/shell/entry.hpp"
#include "wavelark/shell/shell_app.hpp"

namespace wavelark::shell {
namespace {

using desktop_ui::RawEvent;
using test::key;
using test::FakeFrame;

using test::env_of;

// Preferences are off unless a test passes its own environment, so a test that expects ui.json to
// be written must leave WAVELARK_NO_PREFS out. The app gets no playback link.
std::unique_ptr<ShellApp> make_shell(Environment env = env_of({{"WAVELARK_NO_PREFS", ""}})) {
    auto ui = std::make_unique<desktop_ui::UiApp>(engine::Engine(model::Session{}), nullptr);
    return std::make_unique<ShellApp>(std::move(ui), nullptr, std::move(env));
}

RawEvent pointer(RawEvent::Kind kind, float x, float y) {
    RawEvent e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    return e;
}

TEST(ShellApp, TitleIsSentOnlyWhenItChanges) {
    auto shell = make_shell();
    FakeFrame frame;
    shell->frame_logic(frame);
    ASSERT_EQ(frame.titles.size(), 1u);
    EXPECT_EQ(frame.titles[0], "Untitled \u2014 Tovrin Audio");
    frame.next_frame();
    shell->frame_logic(frame);
    // The fake collects titles over all frames, so a count still at 1 is what shows that the
    // second frame sent nothing.
    EXPECT_EQ(frame.titles.size(), 1u);

    // Unsaved changes leave the session's title unmarked; Save As names it after the file.
    ASSERT_TRUE(shell->ui().engine.run_command("track.new", nlohmann::json{{"kind", "audio"}}).has_value());
    frame.next_frame();
    shell->frame_logic(frame);
    EXPECT_EQ(frame.titles.size(), 1u);
    test::TempFolder folder;
    const std::string path = (folder / "Song.wlark").string();
    ASSERT_TRUE(shell->ui().engine.run_command("session.save_as", nlohmann::json{{"path", path}}).has_value());
    frame.next_frame();
    shell->frame_logic(frame);
    ASSERT_EQ(frame.titles.size(), 2u);
    // The folder and the .wlark extension are dropped from the file's path.
    EXPECT_EQ(frame.titles[1], "Song \u2014 Tovrin Audio");
}

TEST(ShellApp, ACloseWithUnsavedChangesAsksFirst) {
    auto shell = make_shell();
    FakeFrame frame;
    frame.close_request = true;
    shell->frame_logic(frame);
    EXPECT_FALSE(frame.close_cancelled);  // nothing to lose

    ASSERT_TRUE(shell->ui().engine.run_command("track.new", nlohmann::json{{"kind", "audio"}}).has_value());
    frame.next_frame();
    frame.close_request = true;
    shell->frame_logic(frame);
    // The shell must cancel the window's close in the same frame, or the window would go before
    // the question could be answered. The question then waits in pending_dialog.
    EXPECT_TRUE(frame.close_cancelled);
    ASSERT_TRUE(shell->ui().dialogs.pending_dialog.has_value());
    EXPECT_EQ(desktop_ui::pending_dialog_kind(*shell->ui().dialogs.pending_dialog), desktop_ui::DialogKind::save_changes);

    // Once the user confirms, the interface asks to quit and the window closes.
    shell->ui().control.quit_requested = true;
    frame.next_frame();
    shell->frame_logic(frame);
    EXPECT_TRUE(frame.close_sent);
}

TEST(ShellApp, WindowGeometryIntoTheState) {
    auto shell = make_shell();
    FakeFrame frame;
    // The size is rounded to whole numbers: 1200.4 becomes 1200 and 800.5 becomes 801.
    frame.rect = Rect{10.0f, 20.0f, 1200.4f, 800.5f};
    frame.zoom = 1.0f;
    shell->frame_logic(frame);
    EXPECT_EQ(shell->ui().ui_state.window_size, (desktop_ui::WindowSize{1200.0f, 801.0f}));
    EXPECT_FALSE(shell->ui().ui_state.window_maximized);

    // A maximized window keeps the size it had.
    frame.next_frame();
    frame.is_maximized = true;
    // If the rect were taken here as well, 3000 by 2000 would replace the 1200 by 801 of the
    // normal window, and that size would be lost for the next start.
    frame.rect = Rect{0.0f, 0.0f, 3000.0f, 2000.0f};
    shell->frame_logic(frame);
    EXPECT_EQ(shell->ui().ui_state.window_size, (desktop_ui::WindowSize{1200.0f, 801.0f}));
    EXPECT_TRUE(shell->ui().ui_state.window_maximized);
}

TEST(ShellApp, DroppedItemsWithoutAPathAreSkipped) {
    test::TempFolder dir;
    auto shell = make_shell();
    FakeFrame frame;
    // The first item has no path at all; the second has one, but no file exists there. The frame
    // has to get past both.
    frame.input.dropped_files = {DroppedFile{}, DroppedFile{dir / "song.mid"}};
    shell->frame_logic(frame);
    // The MIDI import of a missing file fails and is only logged; nothing else changes.
    EXPECT_FALSE(shell->ui().engine.has_unsaved_changes());
}

TEST(ShellApp, RawInputStepFeedsSyntheticInput) {
    auto shell = make_shell();
    FakeFrame frame;
    auto& pending = shell->ui().control.synthetic_input.pending;
    // The hook hands these out over three frames: the A press with its release, then B, then C. B
    // and C may not share a frame because both are presses.
    pending = {key("KeyA", true), key("KeyA", false), key("KeyB", true), key("KeyC", true)};

    RawInput in;
    in.events = {pointer(RawEvent::Kind::PointerMoved, 1, 1), key("KeyZ", true)};
    // The hook edits the input in place. Of the two real events the pointer move is dropped and
    // KeyZ stays in front, then the A pair is appended: 2 - 1 + 2 = 3.
    shell->raw_input_hook(frame, in);
    // A press with its release in one frame; real pointer input removed.
    ASSERT_EQ(in.events.size(), 3u);
    EXPECT_EQ(in.events[0].key, *desktop_ui::key_from_name("KeyZ"));
    EXPECT_TRUE(in.events[1].pressed);
    EXPECT_FALSE(in.events[2].pressed);

    // A press followed by another press: one per frame.
    RawInput second;
    shell->raw_input_hook(frame, second);
    ASSERT_EQ(second.events.size(), 1u);
    EXPECT_EQ(second.events[0].key, *desktop_ui::key_from_name("KeyB"));
    RawInput third;
    shell->raw_input_hook(frame, third);
    ASSERT_EQ(third.events.size(), 1u);

    // Five more frames hold real pointer input off, then it passes again.
    for (int i = 0; i < 5; ++i) {
        RawInput held;
        // Each of these frames brings a pointer event of its own, so an empty list shows that it
        // was removed. The five are counted after the frame that took the last synthetic key.
        held.events = {pointer(RawEvent::Kind::PointerMoved, 5, 5)};
        shell->raw_input_hook(frame, held);
        EXPECT_TRUE(held.events.empty()) << i;
    }
    RawInput free;
    free.events = {pointer(RawEvent::Kind::PointerMoved, 5, 5)};
    free.dropped_files = {DroppedFile{"/x.wav"}};
    shell->raw_input_hook(frame, free);
    EXPECT_EQ(free.events.size(), 1u);
    EXPECT_EQ(free.dropped_files.size(), 1u);
}

TEST(ShellApp, ExitSavesUiJsonUnlessPrefsAreOff) {
    test::TempFolder dir;
    {
        // The settings folder is known here, so it is WAVELARK_NO_PREFS alone that keeps ui.json
        // from being written. The block ends this shell before the next one uses the same folder.
        auto shell = make_shell(env_of({{"WAVELARK_CONFIG_DIR", dir.path().string()}, {"WAVELARK_NO_PREFS", ""}}));
        FakeFrame frame;
        shell->on_exit(frame);
        EXPECT_FALSE(std::filesystem::exists(dir / "ui.json"));
    }
    auto shell = make_shell(env_of({{"WAVELARK_CONFIG_DIR", dir.path().string()}}));
    shell->ui().ui_state.theme = desktop_ui::ThemeMode::Light;
    FakeFrame frame;
    shell->on_exit(frame);
    auto saved = desktop_ui::load_ui_state(dir / "ui.json", false);
    // The result is an optional inside another result, and both layers must hold a value before
    // the double dereference below.
    ASSERT_TRUE(saved.has_value() && saved->has_value());
    EXPECT_EQ((*saved)->theme, desktop_ui::ThemeMode::Light);
    EXPECT_FALSE(shell->ui().links.playback);
}

// The audio side as a fake whose plug-ins answer the states given.
struct StatesLink final : desktop_ui::PlaybackLink {
    // Handed back as they stand by collect_plugin_states; each one names the track, slot and
    // plug-in it came from.
    std::vector<desktop_ui::PluginStateBytes> states;
    void stop() override {}
    void set_recording(bool) override {}
    void locate(std::int64_t) override {}
    void play(std::int64_t, bool, std::int64_t, std::optional<desktop_ui::LoopRange>) override {}
    void monitor_input(const desktop_ui::InputStream&) override {}
    void clear_audition(bool) override {}
    std::int64_t position() const override { return 0; }
    void set_position(std::int64_t) override {}
    std::uint32_t speed() const override { return 1000; }
    void set_speed(std::uint32_t) override {}
    bool playing() const override { return false; }
    void set_playing(bool) override {}
    std::optional<std::uint64_t> acknowledged_ticket() const override { return std::nullopt; }
    std::string device_name() const override { return "fake"; }
    void publish_session(const engine::SessionSnapshot&) override {}
    std::vector<desktop_ui::EditorParamEdit> take_editor_param_edits() override { return {}; }
    std::optional<std::vector<desktop_ui::PluginStateBytes>> collect_plugin_states() override { return states; }
    void read_meters(desktop_ui::MeterLevels&) override {}
    bool any_plugin_editor_open() const override { return false; }
};

// The exit copy takes the running plug-ins' states only where the audio
// side has them: while a plug-in scan holds the session back from it, two
// inserts swapped since do not get each other's state.
TEST(ShellApp, TheExitCopyTakesNoPlugInStateToAnotherPlugIn) {
    test::TempFolder dir;
    model::Session session;
    const std::uint64_t track = session.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Keys");
    // The session stores byte 1 for clap:test.first in slot 0 and byte 2 for clap:test.second in
    // slot 1, while the link reports 10 and 20. The byte found in the saved copy therefore tells
    // which side it came from.
    for (std::size_t slot = 0; slot < 2; ++slot) {
        model::Insert insert = model::Insert::make(slot == 0 ? "clap:test.first" : "clap:test.second");
        insert.set_state_bytes(std::vector<std::uint8_t>{static_cast<std::uint8_t>(slot + 1)});
        session.track_mut(track)->mixer.inserts[slot] = insert;
    }
    auto link = std::make_unique<StatesLink>();
    link->states = {{track, 0, {10}, "clap:test.first"}, {track, 1, {20}, "clap:test.second"}};
    auto ui = std::make_unique<desktop_ui::UiApp>(engine::Engine(std::move(session)), std::move(link));
    // The exit copy is looked for under this folder, in Autosave.
    ui->folders.set_settings_folder(dir.path());
    // The hand-over must come before the scan starts, so that the audio side holds the inserts in
    // their first order, the one its states belong to.
    ASSERT_TRUE(desktop_ui::hand_session_to_playback(*ui));
    // Static, so the lambda given to the scan service can read it without a capture.
    static bool scanning = false;
    scanning = true;
    mix::set_scan_service(mix::ScanService{[] { return scanning; }, nullptr});
    // The move swaps the two inserts in the session while the scan keeps the audio side on the old
    // order. From here a slot number means a different plug-in on each side.
    ASSERT_TRUE(ui->run_command("mix.insert_move", nlohmann::json{{"track", track}, {"from", 0}, {"to", 1}}));
    ShellApp shell(std::move(ui), nullptr, env_of({{"WAVELARK_NO_PREFS", ""}}));
    FakeFrame frame;
    shell.on_termination(frame);
    // The scan service is shared by the whole process; left in place, it would report a running
    // scan to later tests.
    mix::set_scan_service({});

    auto text = base::read_file_text(dir / "Autosave" / "Untitled.wlark");
    ASSERT_TRUE(text);
    auto copy = model::Session::from_json(*text);
    ASSERT_TRUE(copy);
    const auto& inserts = copy->tracks[0].mixer.inserts;
    ASSERT_TRUE(inserts[0] && inserts[1]);
    // The inserts changed places and each kept the bytes stored in the session. Matching by slot
    // alone would have given clap:test.second the byte 10, which is the state of clap:test.first.
    EXPECT_EQ(inserts[0]->plugin, "clap:test.second");
    EXPECT_EQ(inserts[0]->state, base::base64_encode(std::vector<std::uint8_t>{2}));
    EXPECT_EQ(inserts[1]->plugin, "clap:test.first");
    EXPECT_EQ(inserts[1]->state, base::base64_encode(std::vector<std::uint8_t>{1}));
}

TEST(ShellApp, OperationTable) {
    auto shell = make_shell();
    EXPECT_EQ(shell->auto_save_interval(), std::chrono::seconds(30));
    EXPECT_TRUE(shell->persist_memory());
    const auto c = shell->clear_colour();
    // The components are floats, so they are compared within a tolerance.
    EXPECT_NEAR(c[0], 0.0313725f, 1e-6f);
    EXPECT_NEAR(c[3], 0.7058824f, 1e-6f);
}

}  // namespace
}  // namespace wavelark::shell

namespace wavelark::shell {
namespace {

TEST(CreateApp, NoAudioControlPortAndFolders) {
    test::TempFolder dir;
    FakeFrame frame;
    StartupState state;
    state.engine = std::make_unique<engine::Engine>(model::Session{});
    state.ui_state.theme = desktop_ui::ThemeMode::Light;
    state.no_audio = true;
    // Port 0 is a given port and not a missing one; the request channel is expected to exist
    // below.
    state.control_port = 0;
    // A document that does not exist must not keep the app from being made.
    state.documents = {(dir / "missing.mid").string()};
    // Prefs off still leaves the autosave folder in the settings folder.
    state.env = env_of({{"WAVELARK_CONFIG_DIR", dir.path().string()}, {"WAVELARK_NO_PREFS", ""}});
    state.dialogs = nullptr;
    auto app = create_app(frame, std::move(state));
    // create_app returns a base type. The cast gives null for any other class, which the assert
    // catches before the tests reach into ui().
    auto* shell = dynamic_cast<ShellApp*>(app.get());
    ASSERT_NE(shell, nullptr);
    EXPECT_FALSE(shell->ui().links.playback);
    EXPECT_FALSE(shell->ui().links.recorder);
    EXPECT_TRUE(shell->ui().control.requests);
    EXPECT_EQ(shell->ui().folders.autosave, dir / "Autosave");
    EXPECT_EQ(shell->ui().ui_state.theme, desktop_ui::ThemeMode::Light);
    // The start sets the autosave path without creating the folder.
    EXPECT_FALSE(std::filesystem::exists(dir / "Autosave"));
}

// The menu bar's item at a path as a person reads it ("File > Import > ..."),
// or none.
const desktop_ui::MenuRow* menu_bar_item(std::string_view path) {
    // Goes down one menu level per label: rows is the level being searched and found the row
    // matched last. Both point into the list that menu_bar_rows returns by reference, so nothing
    // is copied and the result stays valid as long as that list does.
    const std::vector<desktop_ui::MenuRow>* rows = &desktop_ui::menu_bar_rows();
    const desktop_ui::MenuRow* found = nullptr;
    // For "File > Import" the first label ends at 4 and the next starts at 7; it runs to the end
    // at 13, and the step to 16 ends the loop.
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = path.find(" > ", at);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view label = path.substr(at, end - at);
        const auto row = std::find_if(rows->begin(), rows->end(), [&](const desktop_ui::MenuRow& r) {
            // A stored label may begin with a '+' that is not part of the text in the path, so it
            // is also compared without its first character.
            return !r.separator && (r.label == label || (r.label.starts_with('+') && r.label.substr(1) == label));
        });
        // A label missing at any level gives null, not the row reached so far.
        if (row == rows->end()) return nullptr;
        found = &*row;
        rows = &row->children;
        at = end + 3;
    }
    return found;
}

// A take that a killed run left in no session: the start says so and names
// the menu item that imports it as the menu bar shows it.
TEST(CreateApp, TheStartNamesTheMenuItemThatImportsALeftTake) {
    test::TempFolder dir;
    const std::filesystem::path takes = dir / "Song" / "Audio Files";
    std::filesystem::create_directories(takes);
    const std::filesystem::path take = takes / "Keys_01.wav";
    // 4800 samples at 48000 Hz make a tenth of a second of sound, so the take is a real, readable
    // WAV file.
    audio_io::AudioBuffer audio{.channels = {std::vector<float>(4800, 0.25f)}, .sample_rate = 48000};
    auto wav = audio_io::encode_wav(audio, audio_io::WavEncodeOptions{.bits = 32, .float_samples = true});
    ASSERT_TRUE(wav);
    ASSERT_TRUE(base::write_file(take, std::string_view(reinterpret_cast<const char*>(wav->data()), wav->size())));
    const std::filesystem::path mark = take.string() + ".recording";
    // The doubled braces make "takes" an array with one object in it, which names the take's path
    // and format.
    ASSERT_TRUE(base::write_file(
        mark, nlohmann::json{{"takes", {{{"path", take.string()}, {"channels", 1}, {"sample_rate", 48000}}}}}.dump()));
    std::filesystem::create_directories(dir / "Autosave");
    // The mark lies beside the take, as Keys_01.wav.recording, and Autosave holds a link to it. No
    // document is passed below, so the start is not told of the take in any other way.
    std::filesystem::create_symlink(mark, dir / "Autosave" / "recording 1-1.recording");

    FakeFrame frame;
    StartupState state;
    state.engine = std::make_unique<engine::Engine>(model::Session{});
    state.no_audio = true;
    state.env = env_of({{"WAVELARK_CONFIG_DIR", dir.path().string()}, {"WAVELARK_NO_PREFS", ""}});
    state.dialogs = nullptr;
    auto app = create_app(frame, std::move(state));
    auto* shell = dynamic_cast<ShellApp*>(app.get());
    ASSERT_NE(shell, nullptr);
    const std::string& status = shell->ui().status;
    ASSERT_NE(status.find(take.string()), std::string::npos) << status;
    // If the opening text is missing, the second search starts at npos and fails too, so one
    // assert covers both. From "(File > X adds it)" the substring drops the bracket and the ending
    // and leaves "File > X".
    const auto open = status.find("(File > ");
    const auto close = status.find(" adds it)", open);
    ASSERT_TRUE(open != std::string::npos && close != std::string::npos) << status;
    const std::string path = status.substr(open + 1, close - open - 1);
    const desktop_ui::MenuRow* item = menu_bar_item(path);
    ASSERT_NE(item, nullptr) << path << " is no item of the menu bar";
    // Finding a row is not enough: the path must lead to the item that imports audio, so a renamed
    // or moved menu item fails here until the message follows it.
    EXPECT_EQ(item->target, "file.import_audio") << path;
}

}  // namespace
}  // namespace wavelark::shell
