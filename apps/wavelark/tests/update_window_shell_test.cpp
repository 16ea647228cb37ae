/*
 * Checks the update feature's shell side without network access or a real window. Fixed
 * environment tables drive the cache folder and feed configuration, while a ShellApp built around
 * an empty session shows what blocks an installation and how the update window opens. In the
 * window test, the input hook runs before the frame logic, and the shell report is read after
 * both.
 */
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "fake_frame.hpp"
#include "test_environment.hpp"
#include "wavelark/shell/shell_app.hpp"
#include "wavelark/shell/update_window.hpp"

namespace wavelark::shell {
namespace {

using test::FakeFrame;

using test::env_of;

// The first public key of RFC 8032's test vectors: a valid point.
constexpr const char* valid_key = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";

TEST(ShellUpdate, CacheFolderAndConfigurationFromTheEnvironment) {
    // Rows run from the highest priority down: the configuration folder, then XDG_CACHE_HOME, then
    // HOME with .cache. An empty WAVELARK_CONFIG_DIR counts as unset, so the second row falls
    // through to /cache. The configuration folder gets "updates" directly, without the
    // application's folder between. "none" stands for an empty result.
    const std::pair<std::map<std::string, std::string>, std::string> folders[] = {
        {{{"WAVELARK_CONFIG_DIR", "/cfg"}, {"XDG_CACHE_HOME", "/cache"}}, "/cfg/updates"},
        {{{"WAVELARK_CONFIG_DIR", ""}, {"XDG_CACHE_HOME", "/cache"}}, "/cache/Tovrin Audio/updates"},
        {{{"WAVELARK_CONFIG_DIR", ""}, {"HOME", "/home/u"}}, "/home/u/.cache/Tovrin Audio/updates"},
        {{{"WAVELARK_CONFIG_DIR", ""}}, "none"},
    };
    for (const auto& [vars, expected] : folders) {
        auto folder = update_cache_folder(env_of(vars));
        EXPECT_EQ(folder ? folder->string() : "none", expected);
    }

    EXPECT_EQ(shell_update_config(env_of({})).error().message(), "Updates are not configured for this build");
    auto config = shell_update_config(env_of({{"WAVELARK_UPDATE_FEED_URL", "https://u.example/latest.json"},
                                              {"WAVELARK_UPDATE_PUBLIC_KEY", valid_key}}));
    ASSERT_TRUE(config) << config.error().message();
    EXPECT_EQ(config->feed_url, "https://u.example/latest.json");
    // The version is not in the table passed in, so this literal has to change together with the
    // program's version.
    EXPECT_EQ(config->version.text(), "0.6.13");
    // The key is the same valid one as above and only the scheme differs, so the refusal comes
    // from the URL check.
    EXPECT_EQ(shell_update_config(env_of({{"WAVELARK_UPDATE_FEED_URL", "http://u.example/latest.json"},
                                          {"WAVELARK_UPDATE_PUBLIC_KEY", valid_key}}))
                  .error()
                  .message(),
              "Update URLs must use HTTPS without credentials");
}

// Each step adds a blocker and leaves the earlier ones in place, so a changed answer proves that
// the newer one ranks higher. From lowest to highest: unsaved work, dialog, recording, report
// work, AI Assistant. Adding them in the opposite order would leave the answer at the first and
// prove nothing.
TEST(ShellUpdate, BlockersInTheirOrder) {
    auto ui = std::make_unique<desktop_ui::UiApp>(engine::Engine(model::Session{}), nullptr);
    ShellApp app(std::move(ui), nullptr, env_of({{"WAVELARK_NO_PREFS", ""}, {"WAVELARK_CONFIG_DIR", ""}}));
    UpdateShell& shell = app.update();
    desktop_ui::UiApp& u = app.ui();
    EXPECT_EQ(install_blocker(shell, u), std::nullopt);
    ASSERT_TRUE(u.engine.run_command("track.new", nlohmann::json{{"kind", "audio"}}).has_value());
    EXPECT_EQ(install_blocker(shell, u), "Save or close unsaved work before installing");
    // The blocker itself has no full stop; blocker_sentence adds it in English. Passing true
    // selects the Thai text, which is expected without one.
    EXPECT_EQ(blocker_sentence(*install_blocker(shell, u), false), "Save or close unsaved work before installing.");
    u.dialogs.waveform = desktop_ui::WaveformDialogKind{};
    EXPECT_EQ(install_blocker(shell, u), "Finish the active save, export or dialog before installing");
    u.engine.set_recording(true);
    EXPECT_EQ(install_blocker(shell, u), "Stop recording before installing");
    EXPECT_EQ(blocker_sentence(*install_blocker(shell, u), true), "หยุดบันทึกเสียงก่อนติดตั้ง");
    shell.hooks.report_work = [] { return true; };
    EXPECT_EQ(install_blocker(shell, u), "Wait for report work before installing");
    // A command still waiting in the queue already blocks, before any frame has handled it.
    u.control.host_queue.push_back("help.aiAssistant");
    EXPECT_EQ(install_blocker(shell, u), "Close AI Assistant before installing");
}

TEST(ShellUpdate, HelpUpdatesOpensTheWindowAndBlocksDrops) {
    auto ui = std::make_unique<desktop_ui::UiApp>(engine::Engine(model::Session{}), nullptr);
    ShellApp app(std::move(ui), nullptr, env_of({{"WAVELARK_NO_PREFS", ""}, {"WAVELARK_CONFIG_DIR", ""}}));
    FakeFrame frame;
    ASSERT_TRUE(desktop_ui::queue_host_command(app.ui().control, "help.updates"));
    frame.input.dropped_files.push_back({std::filesystem::path("/tmp/dropped.wav")});
    // The help command is only queued at this point, yet the dropped file must already be
    // discarded. The later frame_logic call empties the queue and opens the window.
    app.raw_input_hook(frame, frame.input);
    EXPECT_TRUE(frame.input.dropped_files.empty());
    app.frame_logic(frame);
    EXPECT_TRUE(app.update().update_window_open);
    EXPECT_TRUE(app.ui().control.host_queue.empty());
    const nlohmann::json report = app.ui().control.shell_report();
    EXPECT_EQ(report["update"]["state"], "Idle");
    // The environment table names no feed or key, so the window opens even though updates are not
    // configured.
    EXPECT_EQ(report["update"]["configured"], false);
    EXPECT_EQ(report["update"]["open"], true);

    const std::pair<qel_native_update::UpdateOutcome, std::string> sentences[] = {
        {qel_native_update::InstalledRestartLaunched{}, "Installation succeeded; app restart was launched."},
        {qel_native_update::InstalledRebootRequired{}, "Installation succeeded; Windows requires a reboot to finish."},
        {qel_native_update::FailedPreviousAppRestartLaunched{"x"}, "The previous installation did not complete."},
    };
    for (const auto& [outcome, text] : sentences) EXPECT_EQ(outcome_sentence(outcome, false), text);
}

}  // namespace
}  // namespace wavelark::shell
