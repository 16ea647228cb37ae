// The menu-text entries: their state, the actions they run (through a
// recording command entry), the generated lists, the drawn menus and their
// record, the command search and the shortcut keys.

#include <gtest/gtest.h>

#include "body_rig.hpp"
#include "frame_ui_support.hpp"
#include "recording_sink.hpp"
#include "wavelark/desktop_ui/command_search.hpp"
#include "wavelark/desktop_ui/keyboard_set.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/menu_bar.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"
#include "wavelark/desktop_ui/menu_tree.hpp"

namespace wavelark::desktop_ui::test {
namespace {

// ---- the commands a menu ran, from the engine's journal ------------------------------


struct Recorded {
    std::unique_ptr<UiApp> app;
    // The session is moved into the app, so a test that needs a special starting state builds it
    // first and hands it over. The default has two tracks, so index 0 and 1 are both valid for
    // track().
    explicit Recorded(model::Session s = session_with_tracks(2)) : app(make_app(std::move(s))) {}
    // Looked up again on each call, so a read after a command sees whatever session the engine
    // holds by then. Call it again after an action rather than keep the reference from before it.
    const model::Session& session() const { return *app->engine.session(); }
    std::uint64_t track(std::size_t i) const { return session().tracks[i].id; }
    // The journaled commands that succeeded since the last call, in order.
    std::vector<SentCommand> sent() {
        // Reading also empties the journal. A bare `r.sent();` in a test is therefore a reset,
        // which drops what the setup ran so that the next call shows just the steps under test.
        std::vector<SentCommand> out;
        for (const auto& h : app->engine.history) out.push_back({h.name, h.args});
        app->engine.history.clear();
        return out;
    }
};

// Sets label, target and params and leaves the other fields, such as keys, children and separator,
// at their defaults. The label matters where two rows share a target, as with the two
// ui.dock.reset rows below.
MenuRow item(std::string_view target, Json params = Json::object(), std::string_view label = "Item") {
    MenuRow out;
    out.label = label;
    out.target = target;
    out.params = std::move(params);
    return out;
}

// The runners as the menus call them: the frame as it is now and the app's entry.
void run_target_now(UiApp& app, std::string_view target, const Json& params) {
    // The sink and the frame context are built anew for each call, so changes a test has just made
    // directly to the engine, the interface state or the layout are what the target sees.
    UiCommandSink sink(app);
    run_menu_target(frame_context(app), sink, target, params);
}
bool run_action_now(UiApp& app, std::string_view name, const Json& params) {
    UiCommandSink sink(app);
    return run_menu_action(frame_context(app), sink, name, params);
}
// Takes the action's name without the "@" that a row's target carries. Its subject is not a
// parameter: the test must set `dialogs.context_target` first, since the action reads the marker
// or track from there.
bool context_action_now(UiApp& app, std::string_view name, const Json& params) {
    UiCommandSink sink(app);
    return mix_and_markers_menu(frame_context(app), sink, name, params);
}
bool enabled_now(UiApp& app, const MenuRow& item) {
    return menu_target_enabled(frame_context(app), item);
}

// Besides the session and the interface state, the mark depends on the context target. A
// "@marker_cue" row, for example, is checked or not by the kind of the marker that the target
// names.
bool item_checked(const UiApp& app, const MenuRow& item) {
    return menu_row_checked(*app.engine.session(), app.ui_state, app.dialogs.context_target, item);
}

// The number doubles as the id, so markers in one session need different numbers. The name "Verse"
// and ruler 2 are fixed so that a test can see both carried over when a marker is deleted and
// added again.
model::MemoryLocation marker(std::uint32_t number, model::MarkerKind kind, std::int64_t start, std::int64_t end) {
    model::MemoryLocation m;
    m.id = number;
    m.number = number;
    m.name = "Verse";
    m.kind = kind;
    m.start = start;
    m.end = end;
    m.ruler = 2;
    return m;
}

// ---- the text's grammar --------------------------------------------------------------

TEST(MenuTextLines, AnyJsonParamsAndUnicodeBlankLines) {
    // Tabs split a line into label, target and params. The second line holds nothing but an
    // ideographic space, a plain space and a no-break space, and counts as blank, which leaves
    // three items. Params may be any JSON value, so 7 and "text" stay as they are, while the
    // broken "{bad" falls back to an empty object and its row is kept.
    const auto items = parse_menu_text("A\tx.y\t7\n\u3000 \u00A0\nB\tx.z\t\"text\"\nC\tx.w\t{bad\n");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].params, Json(7));
    EXPECT_EQ(items[1].params, Json("text"));
    EXPECT_EQ(items[2].params, Json::object());
}

// ---- item state ----------------------------------------------------------------------

TEST(MenuItemStateText, ToolsRazorSmpteAndMixdownRanges) {
    Recorded r;
    UiApp& app = *r.app;
    const MenuRow selector = item("edit.tool", Json{{"tool", "selector"}});
    const MenuRow razor = item("@razor");
    app.engine.session_mut().edit.tool = model::Tool::Selector;
    EXPECT_TRUE(item_checked(app, selector));
    EXPECT_FALSE(item_checked(app, razor));
    // The razor flag lives in the interface state and the tool in the session. With the flag on,
    // the session's tool is still Selector, yet the selector row must lose its mark, or two tools
    // would look chosen at once.
    app.ui_state.razor = true;
    EXPECT_FALSE(item_checked(app, selector));
    EXPECT_TRUE(item_checked(app, razor));

    // The mark needs both halves to agree: the main counter must show timecode and the session's
    // rate must be the row's. 29.97 without drop, or the right rate under a samples counter,
    // leaves the row unchecked.
    const MenuRow drop = item("@smpte", Json{{"rate", "29.97 Drop"}});
    struct Case {
        model::TimeFormat counter;
        model::FrameRate rate;
        bool checked;
    };
    for (const Case& c : {Case{model::TimeFormat::Timecode, model::FrameRate::Fps29_97Drop, true},
                          Case{model::TimeFormat::Timecode, model::FrameRate::Fps29_97, false},
                          Case{model::TimeFormat::Samples, model::FrameRate::Fps29_97Drop, false}}) {
        app.engine.session_mut().edit.main_counter = c.counter;
        app.engine.session_mut().frame_rate = c.rate;
        EXPECT_EQ(item_checked(app, drop), c.checked);
    }

    // The range named in the params decides whether the row is enabled. "clips" needs selected
    // clips and "selection" a time selection, here {10, 20}; "session" is enabled with neither.
    const MenuRow clips = item("@mixdown", Json{{"range", "clips"}});
    const MenuRow selection = item("@mixdown", Json{{"range", "selection"}});
    const MenuRow whole = item("@mixdown", Json{{"range", "session"}});
    EXPECT_FALSE(enabled_now(app, clips));
    EXPECT_FALSE(enabled_now(app, selection));
    EXPECT_TRUE(enabled_now(app, whole));
    app.engine.session_mut().edit.selected_clips = {9};
    app.engine.session_mut().edit.selection = {10, 20};
    EXPECT_TRUE(enabled_now(app, clips));
    EXPECT_TRUE(enabled_now(app, selection));

    // Both run ui.dock.reset; only "Default" carries the mark.
    EXPECT_TRUE(item_checked(app, item("ui.dock.reset", Json::object(), "Default")));
    EXPECT_FALSE(item_checked(app, item("ui.dock.reset", Json::object(), "Reset to Saved Layout")));
    // A "-" target is a placeholder and stays disabled. A "host:" target depends on the shell
    // instead: the same row turns enabled as soon as its id, without the prefix, is listed in
    // `host_commands`.
    EXPECT_FALSE(enabled_now(app, item("-")));
    EXPECT_FALSE(enabled_now(app, item("host:help.updates")));
    app.control.host_commands = {{"help.updates", "Updates..."}};
    EXPECT_TRUE(enabled_now(app, item("host:help.updates")));
    // The same panel spelled as stored (camel case) is never checked.
    EXPECT_FALSE(dock_panel_shown(app.ui_state, "effectsRack"));
    EXPECT_TRUE(dock_panel_shown(app.ui_state, "canvas"));
}

TEST(MenuItemStateText, ShortcutsFollowTheActiveSet) {
    // The active key set is not part of any object here, so it would carry over into later tests.
    // A destructor resets it even when a failed ASSERT leaves the test early.
    struct ResetSet {
        ~ResetSet() { mark_original_key_set(""); }
    } reset;
    MenuRow close = item("session.close", Json::object(), "Close");
    close.keys = "Ctrl+W";
    MenuRow move = item("edit.tool", Json{{"tool", "grabber"}}, "Move");
    move.keys = "V";
    const MenuRow bare = item("session.close", Json::object(), "Close All");
    // In the "original" set a row's own keys are ignored and the text comes from the shortcut
    // table for its target: the close row shows what `shortcut_text` gives, and the tool row shows
    // nothing although its keys say "V".
    mark_original_key_set("original");
    EXPECT_EQ(menu_row_shortcut_text(close, false), shortcut_text("session.close", false));
    EXPECT_EQ(menu_row_shortcut_text(move, false), "");
    // In the "audition" set it is the other way round: the row's own keys count, so "Close All",
    // which has none, shows nothing, even though it shares its target with a row that has
    // "Ctrl+W".
    mark_original_key_set("audition");
    EXPECT_EQ(menu_row_shortcut_text(bare, false), "");
    EXPECT_EQ(menu_row_shortcut_text(item("-"), false), "");
}

// Window › Properties, Selection/View and Level Meters, and View › Zoom ›
// Zoom In / Out Vertically show the keys they name, and those keys run
// what the entries run.
TEST(MenuItemStateText, KeysShownAreTheKeysThatWork) {
    mark_original_key_set("audition");
    // The rows found below are pointers into this vector, so it has to stay alive and unchanged
    // for the whole loop.
    const std::vector<MenuRow> bar = parse_menu_text(menu_bar_text);
    const auto find = [](const std::vector<MenuRow>& rows, std::string_view label) {
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const MenuRow& r) { return r.label == label; });
        return it == rows.end() ? nullptr : &*it;
    };
    struct Case {
        std::string_view menu, submenu, label, keys, key;
    };
    for (const Case& c : {Case{"Window", "", "Properties", "Alt+3", "Digit3"},
                          Case{"Window", "", "Selection/View", "Alt+6", "Digit6"},
                          Case{"Window", "", "Level Meters", "Alt+7", "Digit7"},
                          Case{"View", "Zoom", "Zoom In Vertically", "Alt+=", "Equals"},
                          Case{"View", "Zoom", "Zoom Out Vertically", "Alt+-", "Minus"}}) {
        const MenuRow* menu = find(bar, c.menu);
        ASSERT_TRUE(menu) << c.menu;
        // An empty submenu means the row sits directly in the menu. Otherwise the search goes one
        // level down, as for View, then Zoom, then "Zoom In Vertically".
        if (!c.submenu.empty()) menu = find(menu->children, c.submenu);
        ASSERT_TRUE(menu) << c.submenu;
        const MenuRow* row = find(menu->children, c.label);
        ASSERT_TRUE(row) << c.label;
        EXPECT_EQ(menu_row_shortcut_text(*row, false), c.keys) << c.label;
        Modifiers alt;
        alt.alt = true;
        // `keys` is the text a user reads and `key` the name of the physical key, so "Alt+=" is
        // looked up as Equals with Alt held. Going through the real binding lookup ties the text
        // shown to what the key does.
        const KeyBinding* bound = match_key_binding(*key_from_name(c.key), std::nullopt, alt, false, false);
        ASSERT_TRUE(bound && bound->target) << c.label;
        EXPECT_EQ(*bound->target, row->target) << c.label;
        // The binding keeps its params as text and the row as parsed JSON, so the text is parsed
        // before comparing. The test then depends on the values, not on spacing or the order of
        // members.
        EXPECT_EQ(*base::parse_json(bound->params), row->params) << c.label;
    }
}

// A key shows once in a menu: "Save All" runs what "Save" runs, whose own
// key Ctrl+S is, so it shows no key of its own; in a context menu, where
// no sibling has it, the Edit menu's Ctrl+T still shows beside "Trim to
// Time Selection".
TEST(MenuItemStateText, AKeyShowsOnceInAMenu) {
    mark_original_key_set("audition");
    // Looks at one level and returns the first row with the label, or null. The return type is
    // written out because the two return statements would otherwise deduce different types.
    const auto find = [](const std::vector<MenuRow>& rows, std::string_view label) -> const MenuRow* {
        for (const MenuRow& r : rows)
            if (r.label == label) return &r;
        return nullptr;
    };
    const MenuRow* file = find(menu_bar_rows(), "File");
    ASSERT_TRUE(file);
    const MenuRow* save = find(file->children, "Save");
    const MenuRow* save_all = find(file->children, "Save All");
    ASSERT_TRUE(save && save_all);
    EXPECT_EQ(menu_row_shortcut_text(*save, false), "Ctrl+S");
    EXPECT_EQ(menu_row_shortcut_text(*save_all, false), "");
    std::vector<const MenuRow*> context;
    // Context menu rows can be nested, so the leaves are gathered into one flat list before
    // searching by label. The list holds pointers, which is why the row found is dereferenced
    // twice below.
    menu_leaf_rows(context_menu_rows(), context);
    const auto trim = std::ranges::find_if(context, [](const MenuRow* r) { return r->label == "Trim to Time Selection"; });
    ASSERT_NE(trim, context.end());
    EXPECT_EQ(menu_row_shortcut_text(**trim, false), "Ctrl+T");
}

TEST(OlderPathMenus, OnlyWhatTheBarDoesNotOffer) {
    // Two ways to offer nothing new: "Edit > Cut" leads to a command the bar already has, and
    // "Nowhere > Nothing" is a path with no place in the menus. A parent holding just these two
    // offers nothing either.
    PathMenuNode cut{"Cut", "Edit > Cut", {}};
    PathMenuNode nothing{"Nothing", "Nowhere > Nothing", {}};
    EXPECT_FALSE(path_node_offers_new_command(cut));
    EXPECT_FALSE(path_node_offers_new_command(nothing));
    EXPECT_FALSE(path_node_offers_new_command(PathMenuNode{"Edit", "", {cut, nothing}}));
    // Every leaf still offered names a command the bar has not, with its path's arguments.
    std::size_t offered = 0;
    // A `std::function` so that the lambda can call itself. A node with children is visited for
    // their sake and not counted. The lambda has to return void, because ASSERT_TRUE leaves it
    // with a plain return; that ends the one call, not the test.
    std::function<void(const PathMenuNode&)> walk = [&](const PathMenuNode& n) {
        for (const PathMenuNode& c : n.children) walk(c);
        if (!n.children.empty() || !path_node_offers_new_command(n)) return;
        ++offered;
        const auto command = menu_path_to_window_command(n.path, menu_bindings());
        ASSERT_TRUE(command);
        const Json args = menu_path_args(n.path, *command);
        // Name and arguments are compared together: an older entry that runs a command the bar
        // has, but with other arguments, still counts as new.
        for (const auto& [name, params] : menu_row_commands()) EXPECT_FALSE(name == *command && params == args) << n.path;
    };
    for (const PathMenuNode& top : build_path_menu()) walk(top);
    // Without this the walk would pass just as well if no leaf were offered at all, since its
    // checks would never run.
    EXPECT_GT(offered, 0u);
}

TEST(MenuItemStateText, UndoLabelsNameTheLastStep) {
    Recorded r;
    EXPECT_EQ(menu_undo_redo_label(r.app->live, "edit.undo"), "Undo");
    EXPECT_EQ(menu_undo_redo_label(r.app->live, "edit.redo"), "Redo");
    // No value tells the caller that the target has no undo label, so the row's own text applies.
    // That differs from a plain "Undo", which is the label while there is no step to name.
    EXPECT_EQ(menu_undo_redo_label(r.app->live, "edit.cut"), std::nullopt);
    // The marker is put straight into the session as setup. The delete goes through `run_command`,
    // and that is the step whose name the label picks up.
    r.app->engine.session_mut().markers.mut().push_back(marker(1, model::MarkerKind::Marker, 0, 0));
    ASSERT_TRUE(r.app->run_command("markers.delete", Json{{"number", 1}}));
    EXPECT_EQ(menu_undo_redo_label(r.app->live, "edit.undo"), "Undo Delete Memory Location");
}

// ---- actions, recorded -------------------------------------------------------------

TEST(MenuActions, RemoveAllGoesFromTheHighestSlotDown) {
    model::Session s = session_with_tracks(1);
    auto& inserts = s.tracks.mut(0).mixer.inserts;
    // Six slots with effects in 0, 2 and 4 and gaps between them, so a loop that counted effects
    // instead of slots would name wrong indexes. Slot 2 starts bypassed, which gives the rack a
    // mixed state.
    inserts.resize(6);
    for (std::size_t i : {0u, 2u, 4u}) inserts[i] = model::Insert::make("gain");
    inserts[2]->bypass = true;
    const std::uint64_t t = s.tracks[0].id;
    // The sink records commands and holds the session as const, so nothing is applied between the
    // calls below. Each action sees the same three effects, and the slots expected later are not
    // shifted by earlier removals.
    RecordingSink sink(std::make_shared<const model::Session>(std::move(s)));
    const UiState ui;
    const FrameInput input;
    DialogState dialogs;
    FrameContext frame{sink.session(), ui, input, sink};
    frame.dialogs = &dialogs;
    dialogs.context_target = ContextTarget{t, std::nullopt, std::nullopt, std::nullopt};
    // The rack action sends an explicit value to the effects, including slot 2, which is bypassed
    // already, so a mixed rack ends in one state. The single "@fx_power" below sends no value.
    run_menu_target(frame, sink, "@fx_rack_power", Json::object());
    dialogs.context_target.slot = 3;  // an empty slot: nothing
    run_menu_target(frame, sink, "@fx_remove", Json::object());
    dialogs.context_target.slot = 2;
    run_menu_target(frame, sink, "@fx_power", Json::object());
    run_menu_target(frame, sink, "@fx_remove_all", Json::object());
    run_menu_target(frame, sink, "@fader_zero", Json::object());
    // A recorded entry has more fields than name and args. Copying just these two keeps the
    // comparison to what the menu chose to send.
    std::vector<SentCommand> sent;
    for (const RecordingSink::Sent& c : sink.sent) sent.push_back({c.name, c.args});
    const std::vector<SentCommand> expected = {
        // One active effect is enough to bypass them all.
        {"mix.insert_bypass", Json{{"track", t}, {"slot", 0}, {"value", true}}},
        {"mix.insert_bypass", Json{{"track", t}, {"slot", 2}, {"value", true}}},
        {"mix.insert_bypass", Json{{"track", t}, {"slot", 4}, {"value", true}}},
        {"mix.insert_bypass", Json{{"track", t}, {"slot", 2}}},
        // Highest first, so each index left still names the same effect.
        {"mix.insert_remove", Json{{"track", t}, {"slot", 4}}},
        {"mix.insert_remove", Json{{"track", t}, {"slot", 2}}},
        {"mix.insert_remove", Json{{"track", t}, {"slot", 0}}},
        {"mix.volume", Json{{"tracks", {t}}, {"db", 0.0}}},
    };
    EXPECT_EQ(sent, expected);
}

TEST(MenuActions, SelectViewWithAZeroWidthLaneUsesOnePoint) {
    Recorded r;
    auto& zoom = r.app->engine.session_mut().edit.zoom;
    zoom.scroll = 1000;
    zoom.samples_per_px = 256.0;
    // The rectangle holds edges, not a width: left 300 and right 300 make an empty lane. It is
    // treated as one point wide, which at 256 samples per point gives 1000 to 1256 instead of an
    // empty selection. With the right edge at 400 the lane is 100 points, so the end is 1000 + 100
    // * 256 = 26600.
    r.app->edit_window.layout.timeline = UiRect{300.0f, 0.0f, 300.0f, 100.0f};
    EXPECT_TRUE(run_action_now(*r.app, "select_view", Json::object()));
    EXPECT_EQ(r.session().edit.selection, (model::Range{1000, 1256}));
    r.app->edit_window.layout.timeline = UiRect{300.0f, 0.0f, 400.0f, 100.0f};
    run_action_now(*r.app, "select_view", Json::object());
    EXPECT_EQ(r.session().edit.selection, (model::Range{1000, 26600}));
    EXPECT_FALSE(run_action_now(*r.app, "edge", Json::object()));
}

TEST(MenuActions, ZoomAtCentresTheSelectionsEdgeAfterOneZoomStep) {
    Recorded r;
    // Used for the setup before the first action. Later steps go through `session()` or
    // `session_mut()` again, so they work on the session as the action left it.
    auto& edit = r.app->engine.session_mut().edit;
    edit.selection = {48000, 96000};
    edit.zoom.samples_per_px = 512.0;
    r.app->edit_window.layout.timeline = UiRect{300.0f, 0.0f, 500.0f, 100.0f};
    EXPECT_TRUE(run_action_now(*r.app, "zoom_at", Json{{"edge", "end"}}));
    // Read back after the action, because the scroll has to be worked out with the new zoom. The
    // lane runs from 300 to 500, so its middle is 100 points in, and the scroll is the edge less
    // 100 points' worth of samples. At 256 samples per point that would be 96000 - 25600 = 70400.
    const double spp = r.session().edit.zoom.samples_per_px;
    EXPECT_LT(spp, 512.0);
    EXPECT_EQ(r.session().edit.zoom.scroll, static_cast<std::int64_t>(96000 - spp * 100.0));
    // At the start, an edge nearer than half a lane scrolls to the session's start.
    r.app->engine.session_mut().edit.selection = {1000, 96000};
    // Half a lane is still 100 points, which is more than 1000 samples at any zoom above 10
    // samples per point. The scroll would come out negative and is held at 0.
    run_action_now(*r.app, "zoom_at", Json{{"edge", "start"}});
    EXPECT_EQ(r.session().edit.zoom.scroll, 0);
}

TEST(MenuActions, StatusBarTogglesAndFilePlaceLeavesTheTrackForNew) {
    Recorded r;
    // The interface state lists the hidden parts, so the first call adds "clock" and the second
    // takes it out again, leaving the list empty. Neither call reaches the engine: the journal
    // read at the end holds just the counter command.
    run_action_now(*r.app, "status_bar", Json{{"part", "clock"}});
    EXPECT_FALSE(status_part_shown(r.app->ui_state, "clock"));
    run_action_now(*r.app, "status_bar", Json{{"part", "clock"}});
    EXPECT_TRUE(r.app->ui_state.qel_status_hidden.empty());
    EXPECT_TRUE(run_action_now(*r.app, "smpte", Json{{"rate", 25}}));
    // A rate that is not a text is "30", the session's own: only the counter changes.
    EXPECT_EQ(r.sent(), (std::vector<SentCommand>{{"view.main_counter", Json{{"format", "timecode"}}}}));
}

// A range marker becomes a point marker at its start, through the real commands.
TEST(MenuActions, MarkerCueTurnsARangeIntoAPoint) {
    Recorded r;
    r.app->engine.session_mut().markers.mut().push_back(marker(3, model::MarkerKind::Selection, 100, 500));
    r.app->dialogs.context_target.marker = 3;
    EXPECT_FALSE(item_checked(*r.app, item("@marker_cue")));
    EXPECT_TRUE(context_action_now(*r.app, "marker_cue", Json::object()));
    // The range's start, name and ruler are carried over and its end of 500 is dropped. No kind is
    // passed, and the marker that `markers.add` makes is a point marker, as checked next.
    EXPECT_EQ(r.sent(), (std::vector<SentCommand>{{"markers.delete", Json{{"number", 3}}},
                                            {"markers.add", Json{{"at", 100}, {"name", "Verse"}, {"ruler", 2}}}}));
    ASSERT_EQ(r.session().markers.size(), 1u);
    EXPECT_EQ(r.session().markers[0].kind, model::MarkerKind::Marker);
    // A point marker is left alone.
    r.app->dialogs.context_target.marker = r.session().markers[0].number;
    // The number is read back from the session rather than assumed to be 3 still, as the marker
    // was added anew. The row is now checked, and running it again must journal nothing.
    EXPECT_TRUE(item_checked(*r.app, item("@marker_cue")));
    context_action_now(*r.app, "marker_cue", Json::object());
    EXPECT_TRUE(r.sent().empty());
}

// The add only after a delete that went through; a failed add undoes the delete.
TEST(MenuActions, MarkerCueNeverDoublesOrLosesTheMarker) {
    // `ran` lists the commands tried, in order, with the failing one included. `undone` is
    // expected in just one case: when the delete went through and the add then failed, so the
    // marker would otherwise be lost.
    struct Case {
        const char* failing;
        std::vector<std::string> ran;
        bool undone;
    };
    const std::vector<Case> cases = {
        {"", {"markers.delete", "markers.add"}, false},
        {"markers.delete", {"markers.delete"}, false},
        {"markers.add", {"markers.delete", "markers.add"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        std::vector<std::string> ran;
        bool undone = false;
        // The function gets its commands and its undo as callbacks, so a failure can be staged
        // without an engine. The first callback's result is the success it goes by.
        cue_range_marker(
            marker(3, model::MarkerKind::Selection, 100, 500),
            [&](std::string_view name, Json) {
                // Noted before the result is given, so a command that fails still shows up in
                // `ran`.
                ran.emplace_back(name);
                return name != c.failing;
            },
            [&] { undone = true; });
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(undone, c.undone);
    }
}

TEST(MenuTargetsText, DarurOvidoHostAndGuardedCommands) {
    Recorded r;
    r.app->control.host_commands = {{"help.updates", "Check for Updates"}};
    // This target changes the interface state and sends no command: a "process" in the params is
    // stored, and params without one clear it. That is why the journal below does not mention it.
    run_target_now(*r.app, "darurovido.process", Json{{"process", "invert"}});
    EXPECT_EQ(r.app->ui_state.darurovido, "invert");
    run_target_now(*r.app, "darurovido.process", Json::object());
    EXPECT_EQ(r.app->ui_state.darurovido, std::nullopt);
    // The "host:" prefix is stripped and the rest queued for the shell. It is neither run here nor
    // written to the engine's journal.
    run_target_now(*r.app, "host:help.updates", Json::object());
    EXPECT_EQ(r.app->control.host_queue, std::vector<std::string>{"help.updates"});
    run_target_now(*r.app, "view.grid", Json{{"value", "1/4"}});
    // A target that is no known command leaves no journal entry and its name appears in the status
    // text, so the user learns why nothing happened.
    run_target_now(*r.app, "no.such", Json::object());
    EXPECT_EQ(r.sent(), (std::vector<SentCommand>{{"view.grid", Json{{"value", "1/4"}}}}));
    EXPECT_NE(r.app->status.find("no.such"), std::string::npos);
}

// ---- lists ----------------------------------------------------------------------------

TEST(MenuLists, GridTextsMatchTheGridLabels) {
    using model::GridValue;
    using model::NoteValue;
    // A trailing "." means dotted and a trailing "t" triplet, matching the two flags of
    // `GridValue::note` in that order. Comparing with `label()` keeps the menu's text and the
    // grid's own label from drifting apart.
    EXPECT_EQ(musical_grid_label("1/4."), GridValue::note(NoteValue::Quarter, true, false).label());
    EXPECT_EQ(musical_grid_label("1/8t"), GridValue::note(NoteValue::Eighth, false, true).label());
    EXPECT_EQ(musical_grid_label("1 bar"), "1 bar");
    EXPECT_EQ(time_grid_label("seconds", 0.01), GridValue::seconds(0.01).label());
    EXPECT_EQ(time_grid_label("frames", 1), GridValue::frames(1).label());
    EXPECT_EQ(time_grid_label("samples", 100), GridValue::samples(100).label());
    // Guards the value part of the label: a function that ignored the number would pass the other
    // checks for "frames" but not this one.
    EXPECT_NE(time_grid_label("frames", 1), GridValue::frames(2).label());
}

TEST(MenuLists, RulersShowFirstThenToggle) {
    Recorded r;
    UiApp& app = *r.app;
    UiCommandSink sink(app);
    app.ui_state.qel_rulers = false;
    choose_ruler(frame_context(app), sink, "tempo");  // listed already: the rulers only show
    EXPECT_TRUE(app.ui_state.qel_rulers);
    EXPECT_TRUE(r.sent().empty());
    // With the rulers hidden again, "samples" is not yet listed, so it is switched on by command,
    // and that also brings the rulers back. "tempo" is then listed and in view, so this time
    // choosing it switches it off.
    app.ui_state.qel_rulers = false;
    choose_ruler(frame_context(app), sink, "samples");
    choose_ruler(frame_context(app), sink, "tempo");
    EXPECT_EQ(r.sent(), (std::vector<SentCommand>{{"view.ruler", Json{{"ruler", "samples"}, {"visible", true}}},
                                            {"view.ruler", Json{{"ruler", "tempo"}, {"visible", false}}}}));
}

// ---- drawing ----------------------------------------------------------------------------

// Draws `items` as one menu's entries and gives back what was recorded.
std::vector<MenuEntryShown> drawn_entries(UiApp& app, FrameRig& rig, std::span<const MenuRow> items) {
    // Draws into a plain window inside one headless frame. `finish_menus_frame` has to come after
    // the rows, because it closes the record that `menus_shown` gives back. The rows appear there
    // as bar entries although no bar is drawn.
    rig.gui.frame([&] {
        ImGui::Begin("probe");
        UiCommandSink sink(app);
        menu_rows_submenu_ui(frame_context(app), sink, items);
        ImGui::End();
        finish_menus_frame();
    });
    return menus_shown().bar;
}

TEST(MenuDrawing, SeparatorsNeverLeadOrRepeat) {
    Recorded r;
    FrameRig rig;
    auto line = [](std::string_view label, std::string_view target) {
        MenuRow i = item(target, Json::object(), label);
        i.separator = label == "----";
        return i;
    };
    // Covers a separator at the top, two in a row, and a pair around a row that is not drawn
    // because the shell registered no "none". What remains is A, one separator and B, the same as
    // the tidy list.
    const std::vector<MenuRow> messy = {line("----", ""), line("A", "@rulers"), line("----", ""),
                                             line("----", ""), line("Hidden", "host:none"), line("----", ""),
                                             line("B", "@rulers")};
    const std::vector<MenuRow> tidy = {line("A", "@rulers"), line("----", ""), line("B", "@rulers")};
    const auto a = drawn_entries(*r.app, rig, messy);
    const auto b = drawn_entries(*r.app, rig, tidy);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    // Separators are not in the record, so they are checked by their effect: one line too many
    // would push B further down than in the tidy menu.
    for (std::size_t i = 0; i < 2; ++i) EXPECT_FLOAT_EQ(a[i].rect[1], b[i].rect[1]) << a[i].label;
}

TEST(MenuDrawing, HelpEndsWithTheShellsEntriesOnlyWhenRegistered) {
    Recorded r;
    FrameRig rig;
    const MenuRow& help = menu_bar_rows().back();
    ASSERT_EQ(help.label, "Help");
    // With nothing registered, Help ends with its own last row. The shell's rows are left out
    // altogether, not drawn disabled.
    EXPECT_EQ(drawn_entries(*r.app, rig, help.children).back().label, "Sign Out...");
    r.app->control.host_commands = {{"help.updates", "Updates..."},
                                    {"help.report_problem", "Report a Problem\u2026"},
                                    {"help.my_reports", "My Reports\u2026"},
                                    {"help.aiAssistant", "AI Assistant\u2026"},
                                    {"help.aiAssistantConnection", "Chat Connection\u2026"}};
    const auto entries = drawn_entries(*r.app, rig, help.children);
    // Five shell entries plus at least one of Help's own. It also keeps `size() - 5` below from
    // wrapping round, since the size is unsigned.
    ASSERT_GE(entries.size(), 6u);
    std::vector<std::string> last;
    for (std::size_t i = entries.size() - 5; i < entries.size(); ++i) last.push_back(entries[i].label);
    EXPECT_EQ(last, (std::vector<std::string>{"Updates...", "Report a Problem\u2026", "My Reports\u2026",
                                              "AI Assistant\u2026", "Chat Connection\u2026"}));
}

TEST(MenuDrawing, TheBarIsALightPanelWithRecordedEntries) {
    Recorded r;
    r.app->control.host_commands = {{"help.aiAssistant", "AI Assistant\u2026"}};
    FrameRig rig;
    rig.start(*r.app);
    ImGuiWindow* bar = drawn_window("menu_bar");
    ASSERT_NE(bar, nullptr);
    EXPECT_FLOAT_EQ(bar->Size.y, 22.0f);
    const Json menus = menus_shown_json();
    // Nine menus and the "AI" button, which comes last at index 9 because the shell registered the
    // assistant above.
    ASSERT_EQ(menus["bar"].size(), 10u);
    EXPECT_EQ(menus["bar"][1]["label"], "Edit");
    EXPECT_EQ(menus["bar"][9]["label"], "AI");
    EXPECT_TRUE(menus["open"].empty());
    // A click on Edit at its recorded rectangle opens it.
    const Json rect = menus["bar"][1]["rect"];
    // A recorded rectangle is x, y, width and height, so the centre is the position plus half the
    // size. This differs from `UiRect`, which holds edges.
    const float x = rect[0].get<float>() + rect[2].get<float>() / 2, y = rect[1].get<float>() + rect[3].get<float>() / 2;
    // The click needs frames to run in, so it is given a body that drives the whole app, logic
    // before drawing, as in an ordinary frame.
    rig.gui.click(x, y, [&] {
        FrameInput in;
        r.app->frame_logic(in, rig.host);
        r.app->frame_ui(rig.host);
    });
    rig.frame(*r.app);
    const Json open = menus_shown_json()["open"];
    // `open` holds one list of entries per open menu, so `open[0][0]` is the first entry of Edit.
    // It is disabled because the fresh session has no step to undo.
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0][0]["label"], "Undo");
    EXPECT_FALSE(open[0][0]["enabled"].get<bool>());
}

TEST(ContextMenus, EachWidgetKeepsItsOwnMenuAndTarget) {
    Recorded r;
    FrameRig rig;
    std::array<bool, 2> open{};
    const auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 400));
        ImGui::Begin("widgets");
        ImGui::Button("one", ImVec2(100, 40));
        UiCommandSink sink(*r.app);
        // The call names no widget, so it must come directly after the button it belongs to. With
        // another widget in between, the menu would attach to that one.
        open[0] = sink.context_menu("Marker", ContextTarget{std::nullopt, std::nullopt, std::nullopt, 7});
        ImGui::Button("two", ImVec2(100, 40));
        open[1] = sink.context_menu("Fader", ContextTarget{r.track(0), std::nullopt, std::nullopt, std::nullopt});
        ImGui::End();
    };
    rig.gui.frame(body);
    // The first frame is needed so that the window exists and can be looked up. Its start position
    // is the top left corner of the first button, so 20 across and 10 down falls well inside 100
    // by 40. Button 1 is the right one.
    const ImVec2 first = ImGui::FindWindowByName("widgets")->DC.CursorStartPos;
    rig.gui.click(first.x + 20, first.y + 10, body, 1);
    EXPECT_TRUE(open[0]);
    EXPECT_FALSE(open[1]);
    // The second `context_menu` call also runs in each frame with its own target. As its menu is
    // not open it must not write that target, or the marker 7 would be gone by now.
    EXPECT_EQ(r.app->dialogs.context_target.marker, 7u);
}

// Both kinds of sink open a marker's and a track's menu with its subject, so
// the menu's actions (delete, rename, cue) know what they act on.
TEST(ContextMenus, SinksOpenMenusWithTheirSubject) {
    Recorded r;
    UiCommandSink plain(*r.app);
    const std::uint64_t track = r.track(1);
    const ContextTarget marker_seven{std::nullopt, std::nullopt, std::nullopt, 7};
    const ContextTarget second_track{track, std::nullopt, std::nullopt, std::nullopt};
    struct Case {
        std::string_view name;
        CommandSink* sink;
        bool marker;
        ContextTarget want;
    };
    const Case cases[] = {
        {"marker", &plain, true, marker_seven},
        {"track", &plain, false, second_track},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a subject left by the case before cannot pass for the one
        // expected now. The new rig likewise starts with no menu open.
        r.app->dialogs.context_target = {};
        FrameRig rig;
        bool open = false;
        const auto body = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 400));
            ImGui::Begin("widgets");
            ImGui::Button("one", ImVec2(100, 40));
            open = c.marker ? marker_context_menu(*c.sink, 7) : track_context_menu(*c.sink, "Fader", track);
            ImGui::End();
        };
        rig.gui.frame(body);
        const ImVec2 at = ImGui::FindWindowByName("widgets")->DC.CursorStartPos;
        rig.gui.click(at.x + 20, at.y + 10, body, 1);
        EXPECT_TRUE(open) << c.name;
        EXPECT_EQ(r.app->dialogs.context_target, c.want) << c.name;
    }
}

// ---- command search ------------------------------------------------------------------------

// The search drawn with no app: Escape closes it through the interface
// state; Enter closes it, then runs the best match as its menu item would.
TEST(CommandSearch, ClosesAndRunsThroughTheSink) {
    BodyRig rig;
    // Kept outside the body because it has to last from frame to frame: the search compares
    // `was_open` with the present to notice that it was opened or closed.
    CommandSearchState state;
    const auto body = [&](const FrameContext& frame, CommandSink& sink) { draw_command_search(frame, state, sink); };
    const RecordingSink::Sent closed{"ui.set", Json{{"show_search", false}}, {}, false};
    rig.draw(body);
    EXPECT_TRUE(state.was_open);
    // The key is pressed before the draw that should see it and released after, so the next frames
    // do not find it still held.
    rig.gui.press(ImGuiKey_Escape);
    rig.draw(body);
    rig.gui.release_keys();
    EXPECT_EQ(rig.sink.sent, std::vector<RecordingSink::Sent>{closed});
    EXPECT_FALSE(state.was_open);

    // Closed, the host draws nothing; opened again, it starts afresh.
    rig.draw([](const FrameContext&, CommandSink&) {});
    rig.sink.sent.clear();
    state.query = "undo";
    rig.draw(body);
    rig.draw(body);
    rig.gui.press(ImGuiKey_Enter);
    rig.draw(body);
    rig.gui.release_keys();
    // Order matters here: the search closes first and runs the command second, so a command that
    // opens something else is not followed by the close.
    ASSERT_EQ(rig.sink.sent.size(), 2u);
    EXPECT_EQ(rig.sink.sent[0], closed);
    EXPECT_EQ(rig.sink.sent[1].name, command_search_results("undo", 1).front().id);
    EXPECT_TRUE(state.query.empty());
}

TEST(CommandSearch, RanksSubstringsFirstAndMatchesTheTranslation) {
    // Every "Cut" scores 1000 and leads; the waveform editor's comes first in the catalogue.
    const auto cut = command_search_results("cut");
    const auto edit_cut = std::ranges::find(cut, std::string("edit.cut"), &CommandSearchEntry::id);
    // Has to be an ASSERT: the loop below runs up to and including this entry, and with `end()` it
    // would read past the list. Its query "  CUT " also shows that outer spaces and case do not
    // affect the score.
    ASSERT_NE(edit_cut, cut.end());
    for (auto it = cut.begin(); it <= edit_cut; ++it) EXPECT_EQ(score_search_entry(*it, "  CUT "), 1000) << it->id;

    const auto all = command_search_results("");
    ASSERT_EQ(all.size(), 14u);
    // An empty query gives the entries no score to rank by, 0 for the one checked below, so the
    // label decides the order.
    EXPECT_TRUE(std::ranges::is_sorted(all, {}, &CommandSearchEntry::label));
    EXPECT_EQ(score_search_entry(all[3], ""), 0);

    // Among equal "Undo"s the one that can run comes first: the session's, with no audio file open.
    Recorded r;
    // Gives the session a step to undo. The live state passed to the search below is what lets it
    // tell which of the equal matches can run now.
    ASSERT_TRUE(r.app->run_command("track.height", Json{{"height", "small"}, {"tracks", {r.track(0)}}}));
    EXPECT_EQ(command_search_results("undo", 14, &r.app->live).front().id, "edit.undo");

    const CommandSearchEntry entry{"edit.cut", "Cut", "Edit", "Cmd+X"};
    // Letters only scattered: a subsequence score, at most 500.
    const auto scattered = score_search_entry(entry, "eic");
    ASSERT_TRUE(scattered);
    EXPECT_LE(*scattered, 500);
    EXPECT_EQ(score_search_entry(entry, "zzz"), std::nullopt);
    // "ตัด" is only in the Thai label.
    EXPECT_EQ(score_search_entry(entry, "\u0E15\u0E31\u0E14"), std::nullopt);
    // The translated label is a separate argument. The same Thai query finds nothing without it,
    // as the entry's own texts are English.
    EXPECT_TRUE(score_search_entry(entry, "\u0E15\u0E31\u0E14", "\u0E15\u0E31\u0E14"));
}

// ---- keys -------------------------------------------------------------------------------------

RawEvent press(std::string_view name, Modifiers m = {}, bool repeat = false) {
    RawEvent e;
    e.kind = RawEvent::Kind::Key;
    // The name must be one that `key_from_name` knows, such as "KeyS" or "Digit9", because the
    // result is dereferenced without a check.
    e.key = *key_from_name(name);
    e.pressed = true;
    e.repeat = repeat;
    e.modifiers = m;
    return e;
}

TEST(ShortcutKeys, RepeatsToolsWaveformModeAndEscape) {
    Recorded r;
    UiApp& app = *r.app;
    app.ui_state.keys = "original";
    handle_shortcut_keys(app, std::vector<RawEvent>{press("F9"), press("F9", {}, true)}, false);
    EXPECT_EQ(r.session().edit.tool, model::Tool::Scrubber);
    r.sent();
    // The second Enter is a repeat from a held key and must not act again: starting and then
    // stopping at once would be the result for a toggle. Hence one command for two events.
    handle_shortcut_keys(app, std::vector<RawEvent>{press("Enter"), press("Enter", {}, true)}, false);
    EXPECT_EQ(r.sent().size(), 1u);

    app.ui_state.show_shortcuts = true;
    // The returned list holds the events that were not used. Empty means Escape was taken here, to
    // close the shortcuts window, and is not passed on.
    EXPECT_TRUE(handle_shortcut_keys(app, std::vector<RawEvent>{press("Escape")}, false).empty());
    EXPECT_FALSE(app.ui_state.show_shortcuts);

    // 9 and 0 switch editors from either editor; the waveform editor takes every Command chord.
    handle_shortcut_keys(app, std::vector<RawEvent>{press("Digit9")}, false);
    EXPECT_TRUE(waveform_active(app.engine));
    // Both flags are set because away from macOS the Ctrl key also counts as Command. The chord is
    // used up by the waveform editor, and the main window stays on Edit.
    const Modifiers ctrl{.ctrl = true, .command = true};
    EXPECT_TRUE(handle_shortcut_keys(app, std::vector<RawEvent>{press("Equals", ctrl)}, false).empty());
    EXPECT_EQ(app.ui_state.window, MainWindow::Edit);
    handle_shortcut_keys(app, std::vector<RawEvent>{press("Digit0")}, false);
    EXPECT_FALSE(waveform_active(app.engine));
}

TEST(ShortcutKeys, AShellWindowKeepsEveryKey) {
    Recorded r;
    UiApp& app = *r.app;
    app.ui_state.keys = "original";
    app.control.shell_window_open = true;
    handle_shortcut_keys(app, std::vector<RawEvent>{press("F9")}, false);
    EXPECT_NE(r.session().edit.tool, model::Tool::Scrubber);
    app.control.shell_window_open = false;
    // The same key once more with the shell's window closed. This shows that the flag held it back
    // before, and not a missing binding.
    handle_shortcut_keys(app, std::vector<RawEvent>{press("F9")}, false);
    EXPECT_EQ(r.session().edit.tool, model::Tool::Scrubber);
}

TEST(ShortcutKeys, EscapeOverAPopupIsLeftToTheToolkit) {
    Recorded r;
    FrameRig rig;
    r.app->ui_state.show_shortcuts = true;
    std::vector<RawEvent> left;
    rig.gui.frame([&] {
        ImGui::OpenPopup("any");
        if (ImGui::BeginPopup("any")) ImGui::EndPopup();
    });
    bool shown = false;
    // The first frame opens the popup; this one handles the key while it is up. `BeginPopup` gives
    // false once a popup is closed, and `EndPopup` may be called only after a true, hence the
    // check.
    rig.gui.frame([&] {
        shown = ImGui::BeginPopup("any");
        left = handle_shortcut_keys(*r.app, std::vector<RawEvent>{press("Escape")}, false);
        if (shown) ImGui::EndPopup();
    });
    ASSERT_TRUE(shown);
    // The event comes back unused, so the toolkit can close the popup with it. The shortcuts
    // window stays open: one Escape closes one thing.
    EXPECT_EQ(left.size(), 1u);
    EXPECT_TRUE(r.app->ui_state.show_shortcuts);
}

// The presses of one frame act in turn: each sees what the one before it did.
TEST(ShortcutKeys, EachPressOfAFrameSeesThePressBeforeIt) {
    Recorded r;
    r.app->engine.session_mut().edit.edit_mode = model::EditMode::Slip;
    r.sent();
    // S switches between slip and grid. The second press has to see the grid mode set by the
    // first; if both read the mode as it was when the frame began, both would send "grid".
    handle_shortcut_keys(*r.app, std::vector<RawEvent>{press("KeyS"), press("KeyS")}, false);
    EXPECT_EQ(r.sent(), (std::vector<SentCommand>{{"edit.mode", Json{{"mode", "grid"}}}, {"edit.mode", Json{{"mode", "slip"}}}}));
    EXPECT_EQ(r.session().edit.edit_mode, model::EditMode::Slip);
}

TEST(ShortcutKeys, MinusOnlyOnTheEditPageAndTabToClipBoundaries) {
    model::Session s = session_with_tracks(1);
    Recorded r(std::move(s));
    UiApp& app = *r.app;
    app.ui_state.keys = "original";
    model::Track& t = app.engine.session_mut().tracks.mut(0);
    // Two clips of 100 samples, covering 100 to 200 and 300 to 400. The start serves as the id
    // too, which keeps the ids apart.
    for (std::int64_t start : {100, 300}) {
        model::Clip c;
        c.id = static_cast<std::uint64_t>(start);
        c.start = start;
        c.length = 100;
        t.active()->clips.push_back(c);
    }
    auto& edit = app.engine.session_mut().edit;
    edit.selected_tracks = {r.track(0)};
    edit.selection = {150, 150};
    // With this on, Tab would look for transients in the audio instead of clip boundaries.
    edit.tab_to_transient = false;
    r.sent();
    // The cursor is at 150, inside the first clip. Tab goes on to the next boundary, its end at
    // 200, and Alt+Tab goes back to its start at 100.
    handle_shortcut_keys(app, std::vector<RawEvent>{press("Tab")}, false);
    handle_shortcut_keys(app, std::vector<RawEvent>{press("Tab", Modifiers{.alt = true})}, false);
    EXPECT_EQ(r.sent(), (std::vector<SentCommand>{{"transport.locate", Json{{"at", 200}}},
                                            {"transport.locate", Json{{"at", 100}}}}));

    app.ui_state.window = MainWindow::Mix;
    const auto left = handle_shortcut_keys(app, std::vector<RawEvent>{press("Minus")}, false);
    // On the Mix page the key has no use, so it comes back in the list of unused events instead of
    // being swallowed.
    EXPECT_EQ(left.size(), 1u);
}

TEST(ShortcutKeys, CtrlShortcutsOnlyMatchOnMacos) {
    const Key k = *key_from_name("KeyK");
    const Modifiers control{.ctrl = true, .command = true};
    const auto ctrl_k = parse_shortcut("Ctrl+K");
    const auto cmd_k = parse_shortcut(" Cmd + K ");
    ASSERT_TRUE(ctrl_k && cmd_k);
    // Away from macOS, pressing Ctrl sets both flags and is matched as Command, so "Cmd+K" fits
    // and "Ctrl+K" does not. The last argument says whether macOS rules apply; there Ctrl is a key
    // of its own and "Ctrl+K" fits.
    EXPECT_FALSE(shortcut_fits(*ctrl_k, k, control, false));
    EXPECT_TRUE(shortcut_fits(*cmd_k, k, control, false));
    EXPECT_TRUE(shortcut_fits(*ctrl_k, k, Modifiers{.ctrl = true}, true));
    // A shortcut needs exactly one key that is not a modifier: "Ctrl+Shift" has none and "K+L" has
    // two, so neither parses. Spaces around the parts, as in " Cmd + K ", are ignored.
    EXPECT_FALSE(parse_shortcut("Ctrl+Shift"));
    EXPECT_FALSE(parse_shortcut("K+L"));
}

}  // namespace
}  // namespace wavelark::desktop_ui::test
