/*
 * Follows a key binding from table text to executed command. Tab-separated lines become KeyBinding
 * rows, match_key_binding picks a row for a key press, and shortcut_text goes the other way, from
 * a command to the chord shown for it. Where the set does not claim a chord, the built-in
 * shortcuts of the catalog and registry still apply. The active key set is process-wide state, so
 * tests that mark one hold a ResetKeySet. The last test sends raw events through the whole path.
 */
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support.hpp"
#include "wavelark/desktop_ui/keyboard_set.hpp"
#include "wavelark/engine/catalog.hpp"

namespace wavelark::desktop_ui {
namespace {

// Takes key names such as "KeyA", not chord text such as "A". The name must be known, because the
// lookup result is dereferenced unchecked.
Key key(std::string_view name) { return *key_from_name(name); }

// Re-marks the key set on leaving the scope, also when a failed ASSERT returns early, so one
// test's mark does not carry over into the next.
struct ResetKeySet {
    ~ResetKeySet() { mark_original_key_set(""); }
};

TEST(KeyboardSet, TableCounts) {
    const auto& rows = keyboard_set_lines();
    // The last row is our own: the movie import, which Adobe Audition's set has no key for.
    ASSERT_EQ(rows.size(), 149u);
    int global = 0, multitrack = 0, waveform = 0, targets = 0, unparsed = 0;
    for (const KeyBinding& r : rows) {
        // Each comparison adds 0 or 1 to its counter.
        global += r.context == KeyContext::Global;
        multitrack += r.context == KeyContext::Multitrack;
        waveform += r.context == KeyContext::Waveform;
        targets += r.target.has_value();
        unparsed += !r.chord.has_value();
    }
    // 99 + 19 + 31 = 149, so the three contexts account for every row.
    EXPECT_EQ(global, 99);
    EXPECT_EQ(multitrack, 19);
    EXPECT_EQ(waveform, 31);
    // Alt+3, Alt+6 and Alt+7 open the windows their Window menu entries open.
    EXPECT_EQ(targets, 94);
    EXPECT_EQ(unparsed, 1);  // "*": the toolkit has no such key
    // These index checks pin the row order as well as the content; inserting a row above one of
    // them shifts its index and fails here.
    EXPECT_EQ(rows[1].keys, "Space");
    EXPECT_EQ(*rows[1].target, "transport.toggle");
    EXPECT_EQ(rows[45].params, R"({"count":1,"format":"stereo"})");
    EXPECT_EQ(rows[39].keys, "`");
    EXPECT_FALSE(rows[39].target);
    EXPECT_EQ(rows[147].keys, "Ctrl+Shift+Z");
    EXPECT_EQ(rows[148].keys, "Ctrl+Alt+Shift+I");
    EXPECT_EQ(*rows[148].target, "file.import_video");
    // Repeated calls return the same object, so the table is not rebuilt and pointers to its rows
    // can be compared.
    EXPECT_EQ(&keyboard_set_lines(), &rows);
}

TEST(KeyboardSet, LineRules) {
    // Seven lines go in and three rows come out. A line needs at least four fields: keys at index
    // 1, context at 2, target at 3. The fifth holds the params and defaults to "{}"; a sixth is
    // ignored.
    const auto rows = parse_keyboard_set(
        "# comment\n"
        "   \n"
        "a\tCtrl+A\tGlobal\tedit.cut\n"
        "b\tB\tglobal\tedit.cut\t{}\n"      // contexts are case-sensitive
        "c\tC\tWaveform\n"                    // too few fields
        "d\t*\tMultitrack\t-\tno key\textra\n"
        "e\tE\tWaveform\t@snap\t{\"x\":1}\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].params, "{}");
    EXPECT_TRUE(rows[0].chord && rows[0].chord->command);
    // A target of "-" is stored as no target, and the unparsable "*" leaves the chord empty, yet
    // the row is kept. Its params stay as raw text, so "no key" passes although it is not JSON.
    EXPECT_FALSE(rows[1].target);
    EXPECT_FALSE(rows[1].chord);
    EXPECT_EQ(rows[1].params, "no key");
    EXPECT_EQ(*rows[2].target, "@snap");
    EXPECT_EQ(rows[2].context, KeyContext::Waveform);
}

TEST(KeyboardSet, Matching) {
    const Modifiers none{};
    // The command flag is the platform's main shortcut modifier. It is set together with ctrl here
    // and together with mac_cmd on macOS, where Control alone leaves it unset.
    const Modifiers ctrl{.ctrl = true, .command = true};
    const Modifiers shift{.shift = true};
    const Modifiers ctrl_alt{.alt = true, .ctrl = true, .command = true};
    const Modifiers mac_cmd{.mac_cmd = true, .command = true};
    const Modifiers mac_control{.ctrl = true};
    const Modifiers mac_both{.ctrl = true, .mac_cmd = true, .command = true};
    struct Case {
        std::string_view key;
        Modifiers modifiers;
        // The mix flag picks the view: Shift+P finds its Waveform row when it is false and nothing
        // when it is true.
        bool macos, mix;
        // "" for no row; "-" for a row that only consumes the key.
        std::string_view target;
        std::string_view params = "";
    };
    // A row without a target still matches if it is Global, as F1 shows, but not if it is a
    // Waveform row, as F9 shows. On macOS a held Control prevents the match, even together with
    // Cmd: mac_both with KeyS finds no row.
    const Case cases[] = {
        {"ArrowUp", none, false, false, "@track", R"({"dir":-1})"},
        {"ArrowUp", none, false, true, "@track", R"({"dir":-1})"},
        {"ArrowDown", none, false, false, "@track", R"({"dir":1})"},
        {"KeyP", shift, false, false, "qel.noise_print.capture"},
        {"KeyP", shift, false, true, ""},
        {"F1", none, false, false, "-"},
        {"F9", none, false, false, ""},
        {"KeyN", ctrl_alt, false, false, "session.new"},
        {"KeyW", ctrl_alt, false, false, "session.close"},
        {"KeyT", ctrl_alt, false, false, "edit.trim_to_selection"},
        {"Backspace", none, false, false, "edit.clear"},
        {"Delete", shift, false, false, "@ripple"},
        {"Backspace", shift, false, false, "@ripple"},
        {"KeyY", ctrl, false, false, "edit.redo"},
        {"KeyS", mac_cmd, true, false, "session.save"},
        {"KeyS", mac_control, true, false, ""},
        {"KeyS", mac_both, true, false, ""},
        {"Digit1", none, false, false, "-"},
        {"Digit9", none, false, false, "waveform.mode", R"({"waveform":true})"},
        {"Minus", none, false, false, "view.zoom_out"},
        {"KeyB", none, false, false, ""},  // a Waveform row without a target
        {"KeyA", none, false, false, ""},
    };
    for (const Case& c : cases) {
        const KeyBinding* row = match_key_binding(key(c.key), std::nullopt, c.modifiers, c.macos, c.mix);
        const std::string label = std::string(c.key) + (c.mix ? " mix" : " edit");
        if (c.target.empty()) {
            EXPECT_EQ(row, nullptr) << label;
            continue;
        }
        // The row is dereferenced below, so a missing one has to end the test here.
        ASSERT_NE(row, nullptr) << label;
        if (c.target == "-") {
            EXPECT_FALSE(row->target) << label;
        } else {
            ASSERT_TRUE(row->target) << label;
            EXPECT_EQ(*row->target, c.target) << label;
        }
        if (!c.params.empty()) {
            EXPECT_EQ(row->params, c.params) << label;
        }
    }
    // The physical key stands in when the layout's key does not fit.
    const KeyBinding* row = match_key_binding(key("Quote"), key("KeyM"), none, false, false);
    ASSERT_TRUE(row && row->target);
    EXPECT_EQ(*row->target, "markers.add");
}

// A claim is asked without a view, so a Waveform row with a target claims its chord everywhere. A
// Global row claims its chord even without a target.
TEST(KeyboardSet, Claims) {
    EXPECT_TRUE(set_claims_chord(*parse_key_chord("Ctrl+Alt+N")));
    EXPECT_TRUE(set_claims_chord(*parse_key_chord("F1")));       // Global, no target
    EXPECT_FALSE(set_claims_chord(*parse_key_chord("F9")));      // Waveform, no target
    EXPECT_TRUE(set_claims_chord(*parse_key_chord("Shift+P")));  // Waveform with a target
    EXPECT_FALSE(set_claims_chord(*parse_key_chord("Ctrl+Alt+M")));
}

TEST(KeyboardSet, ShortcutText) {
    ResetKeySet reset;
    mark_original_key_set("audition");
    struct Case {
        std::string_view command;
        bool macos;
        std::string_view text;
    };
    // A row of the set comes first: edit.redo shows Ctrl+Y. Otherwise the built-in text is used,
    // provided the set does not claim that chord and it has a form on the platform. So
    // window.narrow_mix shows the unclaimed Ctrl+Alt+M, while mix.solo shows nothing. Two commands
    // may share one text, as clip.group and clip.ungroup do.
    const Case audition[] = {
        {"edit.redo", false, "Ctrl+Y"},
        {"edit.redo", true, "Cmd+Y"},
        {"clip.group", false, "Ctrl+G"},
        {"clip.ungroup", false, "Ctrl+G"},
        {"edit.separate", false, "Ctrl+K"},
        {"view.zoom_in", false, "="},
        {"window.edit", false, "Alt+1"},
        {"view.waveform_zoom", false, ""},       // only rows with arguments; its own text is no chord
        {"mix.mute", false, "Shift+M"},          // no row claims the built-in key
        {"mix.record_arm", false, "Shift+R"},    // a Waveform row without a target claims nothing
        {"mix.solo", false, ""},                  // Shift+S is row 73's
        {"automation.thin", false, ""},           // Ctrl+Alt+T is kept for Ctrl+T
        {"clip.clear", false, "Ctrl+Shift+B"},
        {"window.narrow_mix", false, "Ctrl+Alt+M"},
        {"window.transport", false, ""},          // Ctrl+1 is a row without a target
        {"window.hide_floating", false, ""},
        {"window.hide_floating", true, "Cmd+Ctrl+W"},
        {"no.such", false, ""},
    };
    for (const Case& c : audition) EXPECT_EQ(shortcut_text(c.command, c.macos), c.text) << c.command;

    // Changing the mark changes the next answer at once: mix.solo, empty under the other set, now
    // shows its built-in Shift+S.
    mark_original_key_set("original");
    EXPECT_TRUE(original_key_set_active());
    EXPECT_EQ(shortcut_text("window.mix", false), "Ctrl+=");
    EXPECT_EQ(shortcut_text("window.mix", true), "Cmd+=");
    EXPECT_EQ(shortcut_text("mix.solo", false), "Shift+S");
    const engine::CommandSpec* redo = engine::find_command("edit.redo");
    // The expected text is derived from the catalog entry, so this holds if that shortcut changes,
    // and expects an empty text if there is no such entry.
    EXPECT_EQ(shortcut_text("edit.redo", false), redo ? platform_shortcut_text(redo->shortcut, false) : "");
}

TEST(KeyboardSet, MixSoloRowWins) {
    // Row 73 (Shift+S, zoom to selection) takes the built-in key of mix.solo.
    ResetKeySet reset;
    mark_original_key_set("audition");
    // This claim is what leaves the shortcut text of mix.solo empty in the test above.
    EXPECT_TRUE(set_claims_chord(*parse_key_chord("Shift+S")));
}

TEST(KeyboardSet, BuiltInShortcutTexts) {
    struct Case {
        std::string_view text;
        bool valid, cmd, ctrl, alt, shift;
        std::string_view key;
    };
    // Unlike parse_key_chord, this syntax accepts Cmd and keeps it apart from Ctrl. The text must
    // name exactly one key: ranges, alternatives, two keys or modifiers alone make the whole text
    // invalid.
    const Case cases[] = {
        {"Cmd+Shift+Z", true, true, false, false, true, "KeyZ"},
        {"Cmd+Ctrl+W", true, true, true, false, false, "KeyW"},
        {"Alt+0", true, false, false, true, false, "Digit0"},
        {"Enter", true, false, false, false, false, "Enter"},
        {"Cmd++", true, true, false, false, false, "Plus"},
        {"Cmd+=", true, true, false, false, false, "Equals"},
        {"Cmd+Ctrl+1-5", false, false, false, false, false, ""},
        {"Period + n + Period", false, false, false, false, false, ""},
        {"Cmd+Alt+[ / ]", false, false, false, false, false, ""},
        {"Cmd+A+B", false, false, false, false, false, ""},
        {"Cmd+Shift", false, false, false, false, false, ""},
        {"", false, false, false, false, false, ""},
    };
    for (const Case& c : cases) {
        const auto s = parse_shortcut(c.text);
        ASSERT_EQ(s.has_value(), c.valid) << c.text;
        if (!s) continue;
        EXPECT_EQ(s->cmd, c.cmd) << c.text;
        EXPECT_EQ(s->ctrl, c.ctrl) << c.text;
        EXPECT_EQ(s->alt, c.alt) << c.text;
        EXPECT_EQ(s->shift, c.shift) << c.text;
        EXPECT_EQ(key_name(s->key), c.key) << c.text;
    }
    EXPECT_EQ(platform_shortcut_text("Cmd+Shift+Z", false), "Ctrl+Shift+Z");
    EXPECT_EQ(platform_shortcut_text("Cmd+Shift+Z", true), "Cmd+Shift+Z");
    // Off macOS Cmd turns into Ctrl, so this text would name Ctrl twice; the result is empty
    // instead.
    EXPECT_EQ(platform_shortcut_text("Cmd+Ctrl+W", false), "");
    EXPECT_EQ(platform_shortcut_text("Cmd+Ctrl+W", true), "Cmd+Ctrl+W");
    EXPECT_EQ(platform_shortcut_text("Shift+M", false), "Shift+M");
    EXPECT_EQ(platform_shortcut_text("Cmd++", false), "Ctrl++");

    const Modifiers ctrl{.ctrl = true, .command = true};
    EXPECT_EQ(catalog_command_for_chord(key("KeyM"), Modifiers{.shift = true}, false), "mix.mute");
    // Modifiers must match exactly: adding command to Shift+M no longer finds mix.mute.
    EXPECT_EQ(catalog_command_for_chord(key("KeyM"), Modifiers{.shift = true, .command = true}, false),
              std::nullopt);
    EXPECT_EQ(registry_command_for_chord(key("Equals"), Modifiers{.mac_cmd = true, .command = true}, true),
              "window.mix");
    // On macOS Control does not stand in for Cmd, while off macOS the ctrl value below does reach
    // the same command.
    EXPECT_EQ(registry_command_for_chord(key("Equals"), Modifiers{.ctrl = true}, true), std::nullopt);
    EXPECT_EQ(registry_command_for_chord(key("Equals"), ctrl, false), "window.mix");
    EXPECT_EQ(registry_command_for_chord(key("KeyQ"), ctrl, false), std::nullopt);
}

TEST(KeyboardSet, KeyboardEntry) {
    ResetKeySet reset;
    // The session must exist, since the checks below read the tool and the edit mode from it.
    auto app = test::make_app(test::session_with_tracks(1));
    const auto press = [](std::string_view name, Modifiers m = {}) {
        RawEvent e;
        e.kind = RawEvent::Kind::Key;
        e.key = key(name);
        e.pressed = true;
        e.modifiers = m;
        return e;
    };
    RawEvent release = press("F1");
    release.pressed = false;
    // The list is const and is used for both key sets, so the different outcomes come from
    // ui_state.keys and the state left by the first pass.
    const std::vector<RawEvent> events = {press("F1"), press("F9"), release, press("KeyA")};

    // The set takes F1; the built-in keys take F9; A reaches nothing.
    auto left = handle_shortcut_keys(*app, events, false);
    // What comes back is what nobody took. Four events go in and only KeyA remains, so the release
    // of F1 is consumed too.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(key_name(left[0].key), "KeyA");
    EXPECT_EQ(app->engine.session()->edit.tool, model::Tool::Scrubber);
    // The test never marks a key set itself: handle_shortcut_keys does so from ui_state.keys,
    // which is why the reset guard is needed here and why the same check is true after the second
    // pass.
    EXPECT_FALSE(original_key_set_active());

    // The original set: F1 and F9 are built-in, A trims under the "commands" focus.
    app->ui_state.keys = "original";
    left = handle_shortcut_keys(*app, events, false);
    EXPECT_TRUE(left.empty());
    EXPECT_EQ(app->engine.session()->edit.edit_mode, model::EditMode::Shuffle);
    EXPECT_TRUE(original_key_set_active());

    // A matched row runs its target: Shift+X toggles an option through the entry.
    app->ui_state.keys = "audition";
    {
        UiCommandSink sink(*app);
        // Sends one press directly instead of a list of events; the result tells whether the press
        // was taken.
        EXPECT_TRUE(
            dispatch_key_press(frame_context(*app), sink, press("KeyX", Modifiers{.shift = true}), false));
    }
}

}  // namespace
}  // namespace wavelark::desktop_ui
