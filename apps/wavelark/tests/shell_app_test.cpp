#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "fake_frame.hpp"
#include "key_events.hpp"
#include "test_environment.hpp"
#include "temp_folder.hpp"
#include "wavelark/desktop_ui/ui_state_file.hpp"
#include "wavelark/shell/entry.hpp"
#include "wavelark/shell/shell_app.hpp"

namespace wavelark::shell {
namespace {

using desktop_ui::RawEvent;
using test::key;
using test::FakeFrame;

using test::env_of;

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
    frame.rect = Rect{10.0f, 20.0f, 1200.4f, 800.5f};
    frame.zoom = 1.0f;
    shell->frame_logic(frame);
    EXPECT_EQ(shell->ui().ui_state.window_size, (desktop_ui::WindowSize{1200.0f, 801.0f}));
    EXPECT_FALSE(shell->ui().ui_state.window_maximized);

    // A maximized window keeps the size it had.
    frame.next_frame();
    frame.is_maximized = true;
    frame.rect = Rect{0.0f, 0.0f, 3000.0f, 2000.0f};
    shell->frame_logic(frame);
    EXPECT_EQ(shell->ui().ui_state.window_size, (desktop_ui::WindowSize{1200.0f, 801.0f}));
    EXPECT_TRUE(shell->ui().ui_state.window_maximized);
}

TEST(ShellApp, DroppedItemsWithoutAPathAreSkipped) {
    test::TempFolder dir;
    auto shell = make_shell();
    FakeFrame frame;
    frame.input.dropped_files = {DroppedFile{}, DroppedFile{dir / "song.mid"}};
    shell->frame_logic(frame);
    // The MIDI import of a missing file fails and is only logged; nothing else changes.
    EXPECT_FALSE(shell->ui().engine.has_unsaved_changes());
}

TEST(ShellApp, RawInputStepFeedsSyntheticInput) {
    auto shell = make_shell();
    FakeFrame frame;
    auto& pending = shell->ui().control.synthetic_input.pending;
    pending = {key("KeyA", true), key("KeyA", false), key("KeyB", true), key("KeyC", true)};

    RawInput in;
    in.events = {pointer(RawEvent::Kind::PointerMoved, 1, 1), key("KeyZ", true)};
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
    ASSERT_TRUE(saved.has_value() && saved->has_value());
    EXPECT_EQ((*saved)->theme, desktop_ui::ThemeMode::Light);
    EXPECT_FALSE(shell->ui().links.playback);
}

TEST(ShellApp, OperationTable) {
    auto shell = make_shell();
    EXPECT_EQ(shell->auto_save_interval(), std::chrono::seconds(30));
    EXPECT_TRUE(shell->persist_memory());
    const auto c = shell->clear_colour();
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
    state.control_port = 0;
    state.documents = {(dir / "missing.mid").string()};
    // Prefs off still leaves the autosave folder in the settings folder.
    state.env = env_of({{"WAVELARK_CONFIG_DIR", dir.path().string()}, {"WAVELARK_NO_PREFS", ""}});
    state.dialogs = nullptr;
    auto app = create_app(frame, std::move(state));
    auto* shell = dynamic_cast<ShellApp*>(app.get());
    ASSERT_NE(shell, nullptr);
    EXPECT_FALSE(shell->ui().links.playback);
    EXPECT_FALSE(shell->ui().links.recorder);
    EXPECT_TRUE(shell->ui().control.requests);
    EXPECT_EQ(shell->ui().folders.autosave, dir / "Autosave");
    EXPECT_EQ(shell->ui().ui_state.theme, desktop_ui::ThemeMode::Light);
    EXPECT_FALSE(std::filesystem::exists(dir / "Autosave"));
}

}  // namespace
}  // namespace wavelark::shell
