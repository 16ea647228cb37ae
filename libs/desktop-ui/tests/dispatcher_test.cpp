/*
 * Checks that interface commands, sent by name with JSON arguments, change the app's interface
 * state and give the expected reply. Every command goes through dispatch_ui_command, mostly by way
 * of a small wrapper that parses the arguments from text. The reply has two layers: an empty outer
 * value means the name is not an interface command, and the inner value is either a JSON result or
 * an error text. Tests build their own app, so interface state never passes between them. The
 * default and thread languages live outside the app, so tests that change them must put them back
 * before they end.
 */
#include <gtest/gtest.h>

#include <set>

#include "support.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/ui_commands.hpp"

namespace wavelark::desktop_ui {
namespace {

using test::make_app;

using test::json_of;

// The arguments are JSON text, and leaving them out sends an empty object. For commands that show
// or hide something, that means toggle.
UiOutcome dispatch(UiApp& app, std::string_view name, std::string_view args = "{}") {
    return dispatch_ui_command(app, name, json_of(args));
}

TEST(UiCommands, RegistryHoldsEveryInterfaceCommandOnce) {
    // Equal ids collapse in the set, so the expected size counts distinct ids. Adding or removing
    // a command means changing this number.
    std::set<std::string_view> ids;
    for (const UiCommand& c : UI_COMMANDS) ids.insert(c.id);
    EXPECT_EQ(ids.size(), 66u);
    int equals = 0;
    // Each comparison adds 0 or 1. The same shortcut may belong to more than one command, so
    // shortcuts, unlike ids, are not unique keys.
    for (const UiCommand& c : UI_COMMANDS) equals += c.shortcut == "Cmd+=";
    EXPECT_EQ(equals, 3);
    EXPECT_EQ(find_ui_command("window.search")->menu_path, "Window > Doz Arize Search");
    // Every registered command is answered by the dispatcher.
    auto app = make_app();
    // view.mix_section needs a section, so every command is given one. Only the outer layer is
    // checked: a command that replies with an error, as ui.dock does without an operation, still
    // counts as answered.
    for (const UiCommand& c : UI_COMMANDS)
        EXPECT_TRUE(dispatch_ui_command(*app, c.id, Json{{"section", "io"}}).has_value()) << c.id;
}

// An empty outer result is how a caller learns to try the name elsewhere. Matching is exact and
// case-sensitive: window.mix is an interface command, while Window.mix is not.
TEST(UiCommands, OtherNamesGoOnToTheEngine) {
    auto app = make_app();
    for (const char* name : {"darurovido.process", "edit.cut", "Window.mix", "ui.dock.Reset", ""})
        EXPECT_FALSE(dispatch(*app, name).has_value()) << name;
}

// Successful replies from the default state. The mix_section rows show a toggle on the default
// list inserts_ae, sends_ae, io, color: eq_curve is absent and gets appended, while io is present
// and gets removed. The names minimal and all replace the whole list instead.
TEST(UiCommands, DispatcherCases) {
    struct Case {
        const char* name;
        const char* args;
        const char* result;
    };
    // Each row runs on a fresh default state.
    const Case cases[] = {
        {"window.transport", "{}", R"({"value": true})"},
        {"window.transport", R"({"value": false})", R"({"value": false})"},
        {"window.transport", R"({"value": 1})", R"({"value": true})"},
        {"window.clip_list", "{}", R"({"value": false})"},
        {"window.clip_list_view", "[]", R"({"value": false})"},
        {"window.mix", "{}", R"({"window": "mix"})"},
        {"window.edit", "{}", R"({"window": "edit"})"},
        {"window.toggle_mix_edit", "{}", R"({"window": "Mix"})"},
        {"window.midi_back", "{}", "{}"},
        {"window.workspace_front", "{}", R"({"value": true})"},
        {"window.workspace_close", "{}", R"({"value": false})"},
        {"window.config_new", "{}", R"({"configurations": 1})"},
        {"window.config_update", "{}", R"({"configurations": 1})"},
        {"window.renderer", "{}", R"({"value": true})"},
        {"window.close", "{}", "{}"},
        {"window.arrange_cascade", "{}", "{}"},
        {"view.mix_section", R"({"section": "eq_curve"})",
         R"({"mix_views": ["inserts_ae", "sends_ae", "io", "color", "eq_curve"]})"},
        {"view.mix_section", R"({"section": "io"})", R"({"mix_views": ["inserts_ae", "sends_ae", "color"]})"},
        {"view.mix_section", R"({"section": "minimal"})", R"({"mix_views": []})"},
        {"view.mix_section", R"({"section": "all"})",
         R"({"mix_views": ["inserts_ae", "inserts_fj", "sends_ae", "sends_fj", "io", "comments", "color"]})"},
        {"ui.theme", "{}", R"({"mode": "dark"})"},
        {"ui.theme", R"({"mode": "  LIGHT "})", R"({"mode": "light"})"},
        {"ui.keys", R"({"keys": "original"})", R"({"keys": "original"})"},
        {"ui.keys", R"({"keys": ""})", R"({"keys": "audition"})"},
        {"ui.keys", "{}", R"({"keys": "audition", "saved": ""})"},
        {"ui.language", R"({"language": "en-US"})", R"({"language": "en"})"},
        {"ui.language", R"({"language": "Thai"})", R"({"language": "th"})"},
    };
    for (const Case& c : cases) {
        // A new app for each row keeps toggles independent. On a shared app, the second
        // window.transport row would start from the state the first one left.
        auto app = make_app();
        auto out = dispatch(*app, c.name, c.args);
        ASSERT_TRUE(out.has_value()) << c.name;
        // The inner layer must hold a result before the double dereference below. The error text
        // is printed if it does not.
        ASSERT_TRUE(out->has_value()) << c.name << ": " << out->error();
        EXPECT_EQ(**out, json_of(c.result)) << c.name << " " << c.args;
    }
    // The ui.language rows set this thread's language, which outlives their apps. Without the
    // reset, later tests on the thread would start in the last row's language.
    set_thread_language(std::nullopt);
}

// Refused commands: the name is recognised, so the outer layer is filled, but the inner one holds
// an error. Error texts are compared whole, so rewording a message means changing its row.
TEST(UiCommands, DispatcherErrors) {
    struct Case {
        const char* name;
        const char* args;
        const char* error;
    };
    const Case cases[] = {
        {"view.mix_section", R"({"section": 5})", "`section` required"},
        {"view.mix_section", R"({"section": ""})", "`section` required"},
        {"ui.keys", R"({"keys": "Original"})", "unknown keyboard shortcut set `Original` (audition or original)"},
        {"ui.theme", R"({"mode": "sepia"})", "unknown theme `sepia` (system, light or dark)"},
        {"ui.language", R"({"language": "de"})", "unknown language `de` (th or en)"},
        {"ui.set", R"({"theme": "bogus"})",
         "bad ui state: unknown variant `bogus`, expected one of `system`, `light`, `dark`"},
        {"ui.new_tracks_dialog", "{}",
         "ui.new_tracks_dialog opens a dialog from the menu only; call track.new with parameters"},
        {"ui.bounce_dialog", "{}",
         "ui.bounce_dialog opens a dialog from the menu only; call file.bounce_mix with a path"},
        {"ui.dock", "{}", "operation is required"},
    };
    for (const Case& c : cases) {
        auto app = make_app();
        // A full copy taken before the call, so the comparison after it catches a command that
        // changes part of the state and then fails.
        const UiState before = app->ui_state;
        auto out = dispatch(*app, c.name, c.args);
        ASSERT_TRUE(out.has_value()) << c.name;
        ASSERT_FALSE(out->has_value()) << c.name;
        EXPECT_EQ(out->error(), c.error);
        EXPECT_EQ(app->ui_state, before) << c.name;
    }
}

// One app is used throughout, so each step depends on the flags the earlier steps left behind.
TEST(UiCommands, FlagsToggleAndShare) {
    auto app = make_app();
    dispatch(*app, "window.transport");
    // The transport starts hidden, so the first call shows it and the second hides it again.
    dispatch(*app, "window.transport");
    EXPECT_FALSE(app->ui_state.show_transport);
    dispatch(*app, "window.transport", R"({"value": true})");
    // An explicit value sets the flag rather than flipping it, so sending true twice still leaves
    // it shown.
    dispatch(*app, "window.transport", R"({"value": true})");
    EXPECT_TRUE(app->ui_state.show_transport);
    dispatch(*app, "window.midi_editor");
    // Both names drive one flag: window.midi_editor has just turned it on, so toggling through
    // window.midi_front turns it off. The two clip effects commands below are paired in the same
    // way.
    EXPECT_EQ(**dispatch(*app, "window.midi_front"), json_of(R"({"value": false})"));
    dispatch(*app, "window.clip_effects");
    EXPECT_EQ(**dispatch(*app, "window.clip_effects_dock"), json_of(R"({"value": false})"));
    // An empty report is stored first, so the null read after the command shows that the old
    // report is no longer offered.
    app->windows.state<AudioHealthState>(audio_health_window_id).report = Json::object();
    dispatch(*app, "window.audio_health");
    EXPECT_EQ(audio_health_report(*app), nullptr);

    // Closing floating windows leaves the other flags alone.
    app->ui_state.plugin_windows = {{1, 0}};
    app->ui_state.darurovido = "x";
    app->ui_state.show_about = true;
    dispatch(*app, "window.hide_floating");
    EXPECT_TRUE(app->ui_state.plugin_windows.empty());
    // The transport was left shown by the explicit true above, so its flag is one that the command
    // really had to clear.
    EXPECT_FALSE(app->ui_state.darurovido || app->ui_state.show_transport || app->ui_state.show_memory_locations ||
                 app->ui_state.show_undo_history);
    EXPECT_TRUE(app->ui_state.show_about && app->ui_state.show_clip_list);

    // The main window starts as Edit, so two toggles go to Mix and back.
    EXPECT_EQ(**dispatch(*app, "window.toggle_mix_edit"), json_of(R"({"window": "Mix"})"));
    EXPECT_EQ(**dispatch(*app, "window.toggle_mix_edit"), json_of(R"({"window": "Edit"})"));
}

TEST(UiCommands, SetMergesReadsChecksApplies) {
    auto app = make_app();
    // With nothing to merge, ui.set works as a read: it replies with the complete state under the
    // key ui.
    auto same = dispatch(*app, "ui.set");
    EXPECT_EQ(**same, Json({{"ui", UiState{}.to_json_value()}}));

    // The unrecognised key is passed over, and the valid keys beside it still take effect.
    auto out = dispatch(*app, "ui.set", R"({"show_about": true, "window": "Mix", "unknown": 1})");
    ASSERT_TRUE(*out);
    EXPECT_TRUE(app->ui_state.show_about);
    EXPECT_EQ(app->ui_state.window, MainWindow::Mix);
    EXPECT_EQ((**out)["ui"]["show_about"], true);

    // A layout that breaks a docking rule is refused whole.
    Json bad_mix = UiState{}.docking.to_json_value();
    const UiState before = app->ui_state;
    // The default Edit layout is offered as the Mix layout, which the docking rules forbid.
    // show_about is true at this point and the request also sets it to false, so an unchanged
    // state proves that nothing was applied in part.
    auto refused = dispatch_ui_command(*app, "ui.set", Json{{"mix_docking", bad_mix}, {"show_about", false}});
    ASSERT_FALSE(*refused);
    EXPECT_EQ(refused->error(), "Clips and MIDI panels belong to the Edit window");
    EXPECT_EQ(app->ui_state, before);

    // What the change leaves as it is keeps its storage: a panel's menu may ask
    // while the frame draws from it.
    const std::string* views = app->ui_state.mix_views.data();
    dispatch(*app, "ui.set", R"({"qel_rulers": true})");
    EXPECT_TRUE(app->ui_state.qel_rulers);
    // The buffer address is compared, not the contents. Assigning an equal list held in a new
    // buffer would fail here, and would leave a reader of the old one with a dangling pointer.
    EXPECT_EQ(app->ui_state.mix_views.data(), views);

    // Razor mode, never saved, changes only by a boolean of its own.
    dispatch(*app, "ui.set", R"({"razor": true})");
    EXPECT_TRUE(app->ui_state.razor);
    dispatch(*app, "ui.set", R"({"razor": 1, "show_about": true})");
    EXPECT_TRUE(app->ui_state.razor);
    // A change that does not mention razor must carry the current value over, although saved state
    // does not hold it.
    dispatch(*app, "ui.set", R"({"show_about": false})");
    EXPECT_TRUE(app->ui_state.razor);
    dispatch(*app, "ui.set", R"({"razor": false})");
    EXPECT_FALSE(app->ui_state.razor);
}

TEST(UiCommands, ConfigurationsAreNumberedAndNeverNested) {
    auto app = make_app();
    // With no configuration to update, this creates the first one, so the next command makes the
    // second.
    dispatch(*app, "window.config_update");
    dispatch(*app, "window.config_new");
    ASSERT_EQ(app->ui_state.configurations.size(), 2u);
    EXPECT_EQ(app->ui_state.configurations[0].name, "Configuration 1");
    EXPECT_EQ(app->ui_state.configurations[1].name, "Configuration 2");
    // A snapshot stores an empty list in place of the configurations that already exist. Otherwise
    // each new snapshot would contain all the earlier ones and the state would keep growing.
    EXPECT_EQ(app->ui_state.configurations[1].state["configurations"], Json::array());
    app->ui_state.show_about = true;
    // The newest configuration is the current one, so the update overwrites Configuration 2 in
    // place: the count stays 2 and the name is kept.
    dispatch(*app, "window.config_update");
    ASSERT_EQ(app->ui_state.configurations.size(), 2u);
    EXPECT_EQ(app->ui_state.configurations[1].name, "Configuration 2");
    EXPECT_EQ(app->ui_state.configurations[1].state["show_about"], true);
}

TEST(UiCommands, LanguageFollowsTheStoredText) {
    auto app = make_app();
    // As the program's entry sets it.
    set_default_language(Language::Thai);
    // A language set on the thread wins over the default, so it is cleared to let the Thai default
    // show through.
    set_thread_language(std::nullopt);
    // A query replies with two things: language is the one in effect, and saved is the stored
    // setting. They can differ, as they do here, where nothing is stored and the default applies.
    EXPECT_EQ(**dispatch(*app, "ui.language"), json_of(R"({"language": "th", "saved": ""})"));
    dispatch(*app, "ui.language", R"({"language": "english"})");
    EXPECT_EQ(app->ui_state.language, "en");
    EXPECT_EQ(current_language(), Language::English);
    EXPECT_EQ(**dispatch(*app, "ui.language", R"({"language": ""})"), json_of(R"({"language": "th"})"));
    EXPECT_EQ(app->ui_state.language, "");
    // Surrounding spaces, letter case, and the region and encoding suffixes do not matter.
    EXPECT_EQ(parse_language(" TH_th.UTF-8 "), Language::Thai);
    EXPECT_EQ(parse_language("\u0E44\u0E17\u0E22"), Language::Thai);
    EXPECT_EQ(parse_language("fr"), std::nullopt);
    // Without a Thai font the interface stays English; the setting is kept.
    app->frame.thai_font_missing = true;
    EXPECT_EQ(**dispatch(*app, "ui.language", R"({"language": "th"})"), json_of(R"({"language": "en"})"));
    EXPECT_EQ(app->ui_state.language, "th");
    EXPECT_EQ(current_language(), Language::English);
    EXPECT_EQ(**dispatch(*app, "ui.language"), json_of(R"({"language": "en", "saved": "th"})"));
    // Both settings are shared beyond this app, so they are put back. Otherwise tests that run
    // later in the same process would see Thai as the default.
    set_default_language(Language::English);
    set_thread_language(std::nullopt);
}

TEST(UiCommands, DockResetAndArrangeUseTheEditLayout) {
    auto app = make_app();
    app->ui_state.docking.hidden.clear();
    app->ui_state.show_midi_editor = true;
    auto reset = dispatch(*app, "ui.dock.reset");
    ASSERT_TRUE(*reset);
    EXPECT_EQ(app->ui_state.docking, ui::default_layout());
    EXPECT_TRUE((**reset).contains("docking"));
    // Cleared by hand so that the true value below can come only from window.arrange_tile.
    app->frame.reset_areas = false;
    dispatch(*app, "window.arrange_tile");
    EXPECT_TRUE(app->frame.reset_areas);
    EXPECT_TRUE(app->status.empty());

    // Floating windows step down from (32, 80) by 28 points, keeping their size.
    ASSERT_TRUE(ui::apply_dock_op(app->ui_state.docking, ui::DockOp::Float{ui::Panel::history, {500, 400, 300, 200}}));
    ASSERT_TRUE(ui::apply_dock_op(app->ui_state.docking, ui::DockOp::Float{ui::Panel::memory, {700, 600, 250, 150}}));
    dispatch(*app, "window.arrange_cascade");
    EXPECT_TRUE(app->status.empty()) << app->status;
    const auto& floating = app->ui_state.docking.layout.floating;
    // Stops the test here if a window is missing, since the lines below index both entries.
    ASSERT_EQ(floating.size(), 2u);
    EXPECT_EQ(floating[0].rect, (ui::Rect{32, 80, 300, 200}));
    // The second window is one step on: 32 + 28 = 60 across and 80 + 28 = 108 down, with its own
    // 250 by 150 size.
    EXPECT_EQ(floating[1].rect, (ui::Rect{60, 108, 250, 150}));
}

}  // namespace
}  // namespace wavelark::desktop_ui
