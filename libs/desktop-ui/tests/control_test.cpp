/*
 * Drives the desktop interface without a real window and checks the replies and the app state that
 * result. The ControlMethods tests queue JSON requests on the app's control channel, run one frame
 * against a fake host and then read the reply slots. The MenuPaths tests call the path functions
 * directly, or run items through a command sink on an app. Both groups turn on menu paths,
 * segments joined by " > ", which pick a command and, through their last segment, its arguments.
 * Each test that needs an app makes its own, so state carries over only between calls within one
 * test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "support.hpp"
#include "wavelark/desktop_ui/menu_bar.hpp"
#include "wavelark/desktop_ui/menu_paths.hpp"
#include "wavelark/desktop_ui/ui_commands.hpp"

namespace wavelark::desktop_ui {
namespace {

using namespace std::chrono_literals;
using test::FakeHost;
using test::make_app;

// Sends each request, runs one frame and gives the replies in order.
std::vector<Json> answer(UiApp& app, const std::vector<std::pair<std::string, Json>>& requests) {
    // A channel already on the app is kept, so a test can call this more than once on the same
    // app.
    if (!app.control.requests) app.control.requests = std::make_shared<ControlChannel>();
    std::vector<std::shared_ptr<ReplySlot>> slots;
    for (const auto& [method, params] : requests) {
        // One slot per request, shared with the channel and kept here in request order, so reply i
        // belongs to request i.
        slots.push_back(std::make_shared<ReplySlot>());
        app.control.requests->send({method, params, slots.back()});
    }
    FakeHost host;
    FrameInput in;
    in.time = 1.0;
    // All requests are queued before this single frame, so they must all be served within it.
    app.frame_logic(in, host);
    std::vector<Json> out;
    // The frame ran just above, so a reply must already be there and the wait is zero. A request
    // left unanswered gives a null Json, which keeps the later replies at their own index instead
    // of blocking the test.
    for (auto& s : slots) out.push_back(s->wait_for(0ms).value_or(Json()));
    return out;
}

// The whole failure reply. Tests compare it for equality, so an extra key or a changed word in the
// message fails them.
Json error(std::string_view text) { return Json{{"ok", false}, {"error", std::string(text)}}; }

TEST(ControlMethods, NamesAndTheCommandRule) {
    auto app = make_app();
    const auto r = answer(*app, {
                                    {"", Json::object()},
                                    {"engine.execute", Json{{"command", 3}, {"id", "edit.undo"}}},
                                    {"command", Json{{"command", "no.such.command"}}},
                                    {"Ui.inspect", Json::object()},
                                });
    EXPECT_EQ(r[0], error("unknown method ``"));
    // A command that is not a string, here the number 3, counts as an empty name, and the valid
    // "id" beside it is not used in its place.
    EXPECT_EQ(r[1], error("unknown command ``"));
    EXPECT_EQ(r[2], error("unknown command `no.such.command`"));
    // The failure reaches the status line as from a menu.
    EXPECT_NE(app->status.find("no.such.command"), std::string::npos) << app->status;
    // Method names are case sensitive: "ui.inspect" is a known method, "Ui.inspect" is not.
    EXPECT_EQ(r[3], error("unknown method `Ui.inspect`"));
}

TEST(ControlMethods, CommandListEndsWithTheInterfaceRows) {
    auto app = make_app();
    const Json list = answer(*app, {{"engine.commands", Json::object()}})[0]["result"];
    ASSERT_TRUE(list.is_array());
    // Must stop the test on failure, since the unsigned subtraction below would wrap if the list
    // were shorter than the table. Being strictly greater also demands at least one row ahead of
    // the interface rows.
    ASSERT_GT(list.size(), UI_COMMANDS.size());
    // The interface rows are the tail of the list, in table order: with 100 rows and a table of
    // 10, the tail starts at index 90.
    const std::size_t first = list.size() - UI_COMMANDS.size();
    for (std::size_t i = 0; i < UI_COMMANDS.size(); ++i) {
        const Json& row = list[first + i];
        EXPECT_EQ(row["id"], UI_COMMANDS[i].id);
        EXPECT_EQ(row["menu"], UI_COMMANDS[i].menu_path);
        EXPECT_EQ(row["enabled"], true);
        // The params are JSON text in a string, not a nested object.
        EXPECT_EQ(row["params"], "{}");
        EXPECT_FALSE(row.contains("disabled_reason"));
    }
    EXPECT_EQ(list[first + 2]["shortcut"], "Cmd+=");
    // A command without a shortcut has null here, not an empty string.
    EXPECT_EQ(list[first]["shortcut"], nullptr);
}

TEST(ControlMethods, MenuListHoldsEveryPath) {
    auto app = make_app();
    const Json list = answer(*app, {{"ui.menu.list", Json::object()}})[0]["result"];
    ASSERT_EQ(list.size(), 512u);
    std::map<std::size_t, int> by_segments;
    for (const Json& row : list) {
        const std::string path = row["path"].get<std::string>();
        std::size_t segments = 1;
        // Counts separators, starting from one segment. Adding 3 steps over the " > " just found,
        // so "View > Rulers > Timecode" finds two and gives 3.
        for (std::size_t at = path.find(" > "); at != std::string::npos; at = path.find(" > ", at + 3)) ++segments;
        ++by_segments[segments];
        EXPECT_TRUE(row["command"].is_null() || row["command"].is_string());
    }
    // The counts add up to the 512 rows above (166 + 343 + 2 + 1), and no path has a single
    // segment.
    EXPECT_EQ(by_segments, (std::map<std::size_t, int>{{2, 166}, {3, 343}, {4, 2}, {5, 1}}));
    const auto find = [&](std::string_view path) {
        for (const Json& row : list)
            if (row["path"] == path) return row["command"];
        // A string, not null, so that an absent path can be told from a listed path whose command
        // is null.
        return Json("missing");
    };
    EXPECT_EQ(find("Window > Mix"), "window.mix");
    EXPECT_EQ(find("View > Mix Window Views > EQ Curve"), "view.mix_section");
    // The command is the general one; which process to run comes from the last segment when the
    // item is invoked.
    EXPECT_EQ(find("DarurOvido > Other > Reverse"), "darurovido.process");
}

TEST(ControlMethods, MenuInvoke) {
    auto app = make_app();
    const auto r = answer(*app, {
                                    {"ui.menu.invoke", Json{{"id", "window.mix"}}},
                                    {"ui.menu.invoke", Json{{"path", "File > Nothing Here"}}},
                                    {"ui.menu.invoke", Json{{"path", "DarurOvido > Other > Reverse"}}},
                                });
    // An item can be named by command id as well as by path. The reply always carries the dialog
    // key here, null when none was opened.
    EXPECT_EQ(r[0], (Json{{"ok", true}, {"result", {{"dialog", nullptr}, {"invoked", "window.mix"}}}}));
    EXPECT_EQ(app->ui_state.window, MainWindow::Mix);
    EXPECT_EQ(r[1], error("there is no menu item `File > Nothing Here`"));
    EXPECT_EQ(r[2]["result"]["invoked"], "darurovido.process");
    // The value comes from the leaf "Reverse", in the lower-case form the state keeps.
    EXPECT_EQ(app->ui_state.darurovido, "reverse");
}

// A leaf of the path menus that gives its command the value it needs runs
// with it, though the command chosen bare (from the search) has nothing to
// ask it with: View > Rulers > Timecode shows the timecode ruler, and again
// hides it.
TEST(ControlMethods, MenuInvokeOfAnItemThatGivesItsValueRunsIt) {
    auto app = make_app(test::session_with_tracks(1));
    // Looks the session up again on each call, so it sees what the commands in between have
    // changed.
    const auto shown = [&] {
        const auto& rulers = app->engine.session()->edit.rulers;
        return std::ranges::find(rulers, "timecode") != rulers.end();
    };
    // The starting state is read, not assumed: the item is a toggle, so the test holds whether or
    // not the ruler is shown at first.
    const bool before = shown();
    EXPECT_TRUE(menu_item_state(frame_context(*app), "View > Rulers > Timecode", "view.ruler").enabled);
    const auto r = answer(*app, {{"ui.menu.invoke", Json{{"path", "View > Rulers > Timecode"}}}});
    EXPECT_EQ(r[0]["result"]["invoked"], "view.ruler") << r[0].dump();
    EXPECT_NE(shown(), before);
    {
        UiCommandSink sink(*app);
        // The same item run directly through a sink, past the control channel. Two toggles must
        // bring back the starting state.
        invoke_menu_path(frame_context(*app), sink, "view.ruler", "View > Rulers > Timecode");
    }
    EXPECT_EQ(shown(), before) << app->status;
    // Without a ruler named the item has nothing to give, and is refused.
    EXPECT_EQ(answer(*app, {{"ui.menu.invoke", Json{{"id", "view.ruler"}}}})[0]["ok"], false);
}

// The paths the menu bar shows run what a click on them runs, also those
// the path list lacks ("File > Close", "File > Exit"); an item the bar marks
// not built yet still says so.
TEST(ControlMethods, MenuInvokeTakesTheMenuBarsOwnPaths) {
    auto app = make_app(test::session_with_tracks(1));
    const auto r = answer(*app, {
                                    {"ui.menu.invoke", Json{{"path", "File > Close"}}},
                                    {"ui.menu.invoke", Json{{"path", "File > Open Recent > Clear Recent"}}},
                                    {"ui.menu.invoke", Json{{"path", "File > Import"}}},
                                    {"ui.menu.invoke", Json{{"path", "File > More File Commands > Get Info..."}}},
                                    {"ui.menu.invoke", Json{{"path", "File > Exit"}}},
                                });
    EXPECT_EQ(r[0], (Json{{"ok", true}, {"result", {{"dialog", nullptr}, {"invoked", "session.close"}}}}));
    // The session began with one track, so an empty list shows that the close took effect. There
    // is still a session object to ask afterwards.
    EXPECT_TRUE(app->engine.session()->tracks.empty());
    EXPECT_EQ(r[1], error("menu item `File > Open Recent > Clear Recent` is not implemented yet"));
    // A path that stops at a submenu has its own message, apart from those for an unknown path and
    // for an item not built yet.
    EXPECT_EQ(r[2], error("menu item `File > Import` is a menu, not an item"));
    EXPECT_EQ(r[3]["result"]["invoked"], "file.get_info");
    EXPECT_EQ(r[4]["result"]["invoked"], "app.quit");
    // Exit only shows up here as a flag on the control state; the reply is still delivered in the
    // same frame.
    EXPECT_TRUE(app->control.quit_requested);
}

TEST(ControlMethods, MenuInvokeReachesHelpsShellEntriesWhileRegistered) {
    auto app = make_app();
    const auto unregistered = answer(*app, {{"ui.menu.invoke", Json{{"path", "Help > My Reports…"}}}});
    EXPECT_EQ(unregistered[0], error("menu item `Help > My Reports…` is not implemented yet"));
    // Pairs of command id and menu label. The labels differ in their ellipsis, three dots in one
    // and the single character in the others, and the paths requested below spell it as the label
    // does.
    app->control.host_commands = {{"help.updates", "Updates..."}, {"help.report_problem", "Report a Problem…"},
                                  {"help.my_reports", "My Reports…"}};
    const auto r = answer(*app, {{"ui.menu.invoke", Json{{"path", "Help > My Reports…"}}},
                                 {"ui.menu.invoke", Json{{"path", "Help > Report a Problem…"}}}});
    EXPECT_EQ(r[0]["result"]["invoked"], "help.my_reports");
    // Shell entries are queued by id in request order for the host. Exactly two ids also shows
    // that the refused request before registration left nothing behind.
    EXPECT_EQ(app->control.host_queue, (std::vector<std::string>{"help.my_reports", "help.report_problem"}));
}

TEST(ControlMethods, InspectionAndParity) {
    auto app = make_app(test::session_with_tracks(2));
    const auto r = answer(*app, {
                                    {"session.inspect", Json{{"detail", "FULL"}}},
                                    {"document.inspect", Json::object()},
                                    {"engine.parity", Json::object()},
                                    {"ui.inspect", Json::object()},
                                });
    EXPECT_EQ(r[0]["ok"], true);
    EXPECT_TRUE(r[0]["result"].is_object());
    EXPECT_FALSE(r[0]["result"].empty());
    // The upper-case "FULL" gives the same record as document.inspect with no parameters.
    EXPECT_EQ(r[0], r[1]);
    // The inspection record at summary detail, not the document.
    const Json& record = r[0]["result"];
    EXPECT_EQ(record["main_format"], "Stereo");
    EXPECT_EQ(record["tracks"].size(), 2u);
    EXPECT_TRUE(record["selection"].contains("tracks"));
    EXPECT_FALSE(record.contains("format_version"));
    // The same total as the number of rows ui.menu.list returns.
    EXPECT_EQ(r[2]["result"]["total"], 512);
    EXPECT_TRUE(r[3]["result"].contains("edit_layout"));
    // The Edit window's layout of the last frame drawn (none drawn yet here).
    EXPECT_EQ(r[3]["result"]["edit_layout"], app->edit_window.layout.to_json_value());
}

TEST(MenuPaths, BindingsAndTree) {
    const auto bindings = menu_bindings();
    // Four groups laid end to end, 101 in all. The first takes indexes 0 to 45, so index 46 below
    // is the first binding of the second group.
    EXPECT_EQ(bindings.size(), 46u + 14u + 30u + 11u);
    EXPECT_EQ(bindings[46].first, "View > Mix Window Views > Inserts A-E");
    EXPECT_EQ(bindings.back(), (MenuBinding{"Event > MIDI Real-Time Properties", "window.rtp"}));

    const auto tree = build_path_menu();
    std::vector<std::string> tops;
    for (const auto& n : tree) tops.push_back(n.label);
    // The order matters to the checks below, which index the tree by it: 1 is Edit, 2 is View, 6
    // is DarurOvido, 8 is Setup and 9 is Window.
    EXPECT_EQ(tops, (std::vector<std::string>{"File", "Edit", "View", "Track", "Clip", "Event", "DarurOvido",
                                              "Options", "Setup", "Window"}));
    const auto& edit = tree[1].children;
    std::size_t strip = 0;
    while (strip < edit.size() && edit[strip].label != "Strip Silence") ++strip;
    // Guards the read of the next entry, and also fails when "Strip Silence" is not found, since
    // strip then equals the size.
    ASSERT_LT(strip + 1, edit.size());
    EXPECT_EQ(edit[strip + 1].path, "Edit > Delete Silence...");
    int sessions = 0;
    for (const auto& n : tree[8].children) sessions += n.label == "Session";
    // Paths that share a segment must be merged under one node, not repeated as siblings.
    EXPECT_EQ(sessions, 1);
    EXPECT_EQ(tree[8].children.back().path, "Setup > Appearance");
    EXPECT_EQ(tree[6].children.back().label, "Noise Reduction / Restoration");
    EXPECT_EQ(tree[6].children.back().children.size(), 3u);
    EXPECT_EQ(tree[9].children.back().path, "Window > Reset Panel Layout");
    // Tempo is an item with its own path and also the parent of Tempo Editor, so a node with
    // children can still be a command.
    const auto& tempo = tree[2].children[3].children[6];
    EXPECT_EQ(tempo.path, "View > Rulers > Tempo");
    EXPECT_EQ(tempo.children.at(0).path, "View > Rulers > Tempo > Tempo Editor");

    EXPECT_EQ(menu_path_to_window_command("Setup > Appearance", bindings), "window.ui_customization");
    EXPECT_EQ(menu_path_to_window_command("Nowhere > At All", bindings), std::nullopt);
}

TEST(MenuPaths, ABarePathNamesTheRowInNoMenuOfThatTitle) {
    struct Case {
        std::string_view path;
        // What the engine's lookup gives, with or without the bar's bindings.
        std::optional<std::string> shared;
        // What the menu bar's lookup gives. It differs from the shared result for bare titles such
        // as "Quit", which the bar does not resolve by itself.
        std::optional<std::string> bar;
    };
    const Case cases[] = {
        {"Quit", "app.quit", std::nullopt},
        // The first row titled "Undo" in no menu, not Edit's.
        {"Undo", "waveform.undo", std::nullopt},
        {"Edit > Can't Undo", "edit.undo", "edit.undo"},
        {"Nothing Of That Title", std::nullopt, std::nullopt},
        {"Cut", "waveform.cut", std::nullopt},
        // A row in no menu answers for its bare title only.
        {"File > Quit", std::nullopt, std::nullopt},
    };
    const std::vector<MenuBinding> bindings = menu_bindings();
    for (const Case& c : cases) {
        EXPECT_EQ(engine::menu_path_to_command(c.path), c.shared) << c.path;
        EXPECT_EQ(engine::menu_path_to_command(c.path, bindings), c.shared) << c.path;
        EXPECT_EQ(menu_path_to_window_command(c.path, bindings), c.bar) << c.path;
    }
    // The bar's own binding of a bare path still counts there.
    const MenuBinding own[] = {{"Quit", "window.mine"}};
    // With a binding passed in for "Quit" the bar's lookup gives that command, where the table
    // above expects nothing.
    EXPECT_EQ(menu_path_to_window_command("Quit", own), "window.mine");
}

TEST(MenuPaths, ArgumentsFromTheLastSegment) {
    struct Case {
        // The args are JSON text, parsed before comparing, so key order and spacing do not matter.
        std::string_view path, command, args;
    };
    // Unknown leaves fall back to a default instead of failing. "Tempo Editor" names no ruler, so
    // the value is empty, not its parent's "tempo". A rating of "3" or "+3" gives 3, while "300",
    // "-3", "+" and a missing leaf all give 0. In solo mode "PF" is no match for "PFL" and falls
    // back to "sip"; the X-OR leaf also keeps "sip" but sets xor. A command that takes nothing
    // from its path, such as edit.cut, gets an empty object.
    const Case cases[] = {
        {"View > Rulers > Tempo > Tempo Editor", "view.ruler", R"({"ruler":""})"},
        {"View > Rulers > Tempo", "view.ruler", R"({"ruler":"tempo"})"},
        {"View > Main Counter > Min:Secs", "view.main_counter", R"({"format":"min_secs"})"},
        {"View > Mix Window Views > Meters and Faders", "view.mix_section", R"({"section":"meters"})"},
        {"Clip > Rating > 3", "clip.rating", R"({"rating":3})"},
        {"Clip > Rating > +3", "clip.rating", R"({"rating":3})"},
        {"Clip > Rating > 300", "clip.rating", R"({"rating":0})"},
        {"Clip > Rating", "clip.rating", R"({"rating":0})"},
        {"Clip > Rating > -3", "clip.rating", R"({"rating":0})"},
        {"Clip > Rating > +", "clip.rating", R"({"rating":0})"},
        {"Options > Solo Mode > X-OR (Cancels Previous Solo)", "options.solo_mode", R"({"mode":"sip","xor":true})"},
        {"Options > Solo Mode > PFL", "options.solo_mode", R"({"mode":"pfl","xor":false})"},
        {"Options > Solo Mode > PF", "options.solo_mode", R"({"mode":"sip","xor":false})"},
        {"Options > Solo Mode > AFL (After Fader Listen)", "options.solo_mode", R"({"mode":"afl","xor":false})"},
        {"Options > Edit Window Scrolling > Center Playhead", "options.scrolling", R"({"mode":"center"})"},
        {"Options > Edit Window Scrolling > Page", "options.scrolling", R"({"mode":"page"})"},
        {"Track > Change Track Width > 7.1.4", "track.change_width", R"({"format":"7.1.4"})"},
        {"DarurOvido > Other > Gain", "darurovido.process", R"({"process":"gain"})"},
        {"DarurOvido > Other > Nothing", "darurovido.process", R"({"process":""})"},
        {"Edit > Cut", "edit.cut", "{}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menu_path_args(c.path, c.command), *base::parse_json(c.args)) << c.path;
}

TEST(MenuPaths, InvokingItems) {
    auto app = make_app();
    UiCommandSink sink(*app);
    invoke_menu_path(frame_context(*app), sink, "window.shortcuts",
                     "Setup > Keyboard Shortcuts...");
    invoke_menu_path(frame_context(*app), sink, "window.shortcuts",
                     "Setup > Keyboard Shortcuts...");
    Json ui = app->ui_state.to_json_value();
    // Opened twice, not toggled shut.
    const Json opened = ui;
    // With an empty path the same command acts on the window's current state, so this third call
    // does change it.
    invoke_menu_path(frame_context(*app), sink, "window.shortcuts", "");
    EXPECT_NE(app->ui_state.to_json_value(), opened);
    invoke_menu_path(frame_context(*app), sink, "darurovido.process",
                     "DarurOvido > Other > Reverse");
    EXPECT_EQ(app->ui_state.darurovido, "reverse");
    invoke_menu_path(frame_context(*app), sink, "darurovido.process", "DarurOvido > Nothing");
    // A leaf that names no process clears the "reverse" set just before, instead of leaving it in
    // place.
    EXPECT_EQ(app->ui_state.darurovido, std::nullopt);
    // False means no dialog took the command over.
    EXPECT_FALSE(run_command_with_dialog(frame_context(*app), sink, "edit.cut"));
    EXPECT_EQ(dialog_first_commands().size(), 22u);
}

}  // namespace
}  // namespace wavelark::desktop_ui
