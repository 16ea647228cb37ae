// Every item of the three menu tables (the menu bar's text, the context
// menus' text and the path menu behind "more:"), clicked as a user clicks
// it: none runs its command without a value the command needs. Such an item
// asks for the value (an operation window, a text field) or is unavailable.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <cstdlib>
#include <optional>
#include <set>

#include "frame_ui_support.hpp"
#include "support.hpp"
#include "wavelark/base/log.hpp"
#include "wavelark/desktop_ui/command_search.hpp"
#include "wavelark/desktop_ui/keyboard_set.hpp"
#include "wavelark/desktop_ui/menu_bar.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"
#include "wavelark/desktop_ui/menu_paths.hpp"
#include "wavelark/desktop_ui/menu_tree.hpp"
#include "wavelark/desktop_ui/ops_windows.hpp"
#include "wavelark/desktop_ui/ui_commands.hpp"

namespace wavelark::desktop_ui::test {
namespace {

// The app's own entry, keeping what each command answered.
class AnsweredSink final : public CommandSink {
public:
    explicit AnsweredSink(UiApp& app) : inner_(app) {}
    std::vector<std::pair<std::string, std::string>> refused;
    UiResult run(std::string_view name, Json args) override {
        UiResult r = inner_.run(name, std::move(args));
        if (!r) refused.emplace_back(std::string(name), r.error());
        return r;
    }
    UiResult run_merged(std::string_view name, Json args, std::string_view key) override {
        return inner_.run_merged(name, std::move(args), key);
    }
    void end_gesture() override { inner_.end_gesture(); }
    void report(std::string text) override { inner_.report(std::move(text)); }
    void request(AppRequest request) override { inner_.request(std::move(request)); }
    bool interface_step(InterfaceStep step, std::string_view name, const Json& args) override {
        return inner_.interface_step(step, name, args);
    }
    engine::CommandResult run_engine(std::string_view name, const Json& args,
                                     std::optional<std::string_view> merge_key) override {
        return inner_.run_engine(name, args, merge_key);
    }

private:
    UiCommandSink inner_;
};

// The demo session with every track and clip selected and one bar of time
// (two seconds at its 120 bpm), so that what a selection enables is enabled.
model::Session demo_with_everything_selected() {
    auto app = make_app();
    EXPECT_TRUE(app->engine.run_command("session.new", Json{{"template", "demo"}}));
    std::vector<std::uint64_t> tracks, clips;
    for (const model::Track& t : app->engine.session()->tracks) {
        tracks.push_back(t.id);
        if (const model::Playlist* p = t.active())
            for (const model::Clip& c : p->clips) clips.push_back(c.id);
    }
    EXPECT_TRUE(app->engine.run_command(
        "edit.select", Json{{"tracks", tracks}, {"clips", clips}, {"start", 96000}, {"end", 192000}}));
    return *app->engine.session();
}

// One item of a menu table: where it is and how a click on it runs.
struct MenuItem {
    std::string where;
    std::string command;
    std::function<bool(const FrameContext&)> enabled;
    std::function<void(const FrameContext&, CommandSink&)> click;
};

std::vector<MenuItem> every_menu_item() {
    std::vector<MenuItem> out;
    std::vector<const MenuRow*> rows;
    menu_leaf_rows(menu_bar_rows(), rows);
    menu_leaf_rows(context_menu_rows(), rows);
    for (const MenuRow* row : rows) {
        if (row->separator || menu_target_kind(row->target) != MenuTargetKind::Command) continue;
        out.push_back({std::string(row->label), std::string(row->target),
                       [row](const FrameContext& f) { return menu_target_enabled(f, *row); },
                       [row](const FrameContext& f, CommandSink& s) { run_menu_target(f, s, row->target, row->params); }});
    }
    const std::vector<MenuBinding> bindings = menu_bindings();
    std::function<void(const PathMenuNode&)> walk = [&](const PathMenuNode& n) {
        for (const PathMenuNode& c : n.children) walk(c);
        if (!n.children.empty()) return;
        const auto command = menu_path_to_window_command(n.path, bindings);
        if (!command) return;
        out.push_back({n.path, *command,
                       [path = n.path, c = *command](const FrameContext& f) { return menu_item_state(f, path, c).enabled; },
                       [path = n.path, c = *command](const FrameContext& f, CommandSink& s) { invoke_menu_path(f, s, c, path); }});
    };
    for (const PathMenuNode& top : build_path_menu()) walk(top);
    return out;
}

// Refusals that name what the session lacks, not a value the item left out.
const std::set<std::string, std::less<>> refused_for_the_session = {
    "clip.unloop",           // "the selection is not a looped clip"
    "edit.copy_clip_effects", "edit.cut_clip_effects",  // "the clip has no clip effects"
    "edit.copy_to_target_playlist", "edit.move_to_target_playlist",  // "designate a target playlist first"
    "options.prepare_dpe_tracks",   // "record-enable (or pass) the audio tracks to prepare"
    "track.coalesce_vca",           // "select a VCA master"
    "track.convert_aux_to_folder",  // "select one or more aux input tracks"
};

TEST(MenuItemValues, NoItemRunsItsCommandWithoutAValueItNeeds) {
    const model::Session demo = demo_with_everything_selected();
    std::size_t clicked = 0;
    for (const MenuItem& item : every_menu_item()) {
        if (item.command == "app.quit") continue;
        auto app = make_app(demo);
        AnsweredSink sink(*app);
        const FrameContext frame = frame_context(*app);
        if (!item.enabled(frame)) continue;
        ++clicked;
        item.click(frame, sink);
        for (const auto& [command, error] : sink.refused)
            if (error.starts_with("bad parameters") && !refused_for_the_session.contains(command))
                ADD_FAILURE() << item.where << ": " << error;
    }
    EXPECT_GT(clicked, 300u);
}

// Each question of the table is asked where it says, by an item of the menus.
TEST(MenuItemValues, EachQuestionIsAskedWhereItSays) {
    const model::Session demo = demo_with_everything_selected();
    const std::vector<MenuItem> items = every_menu_item();
    for (const ValueQuestion& q : value_questions()) {
        const auto item = std::ranges::find(items, q.command, &MenuItem::command);
        ASSERT_NE(item, items.end()) << q.command << " is in no menu";
        auto app = make_app(demo);
        AnsweredSink sink(*app);
        const FrameContext frame = frame_context(*app);
        if (q.where == ValueQuestion::Where::nowhere) {
            EXPECT_FALSE(item->enabled(frame)) << item->where;
            continue;
        }
        ASSERT_TRUE(item->enabled(frame)) << item->where;
        const std::uint64_t revision = app->engine.revision();
        item->click(frame, sink);
        EXPECT_EQ(app->engine.revision(), revision) << item->where << " ran before asking";
        if (q.where == ValueQuestion::Where::text_field) {
            ASSERT_TRUE(app->dialogs.pending_dialog) << item->where;
            const auto* field = std::get_if<PathDialog>(&*app->dialogs.pending_dialog);
            ASSERT_TRUE(field) << item->where;
            EXPECT_EQ(field->command, q.command);
            EXPECT_EQ(field->key, q.key);
            continue;
        }
        // The window opens on the operation whose button runs the command.
        const OpsWindowState& ops = ops_window_state(app->windows);
        const std::pair<bool, std::string> shown[] = {
            {app->ui_state.show_tempo_ops, tempo_operation_command(ops).name},
            {app->ui_state.show_time_ops, time_operation_command(ops, 0).name},
            {app->ui_state.show_zidu_zaravodor, identify_beat_command(ops).name}};
        EXPECT_EQ(std::ranges::count(shown, std::pair{true, std::string(q.command)}), 1) << item->where;
    }
}


// ---- the search and the keys, beside the menus ------------------------------------------

// The same demo with nothing selected and an empty selection at 0, where a
// command that needs a value has none to take from the selection.
model::Session demo_with_nothing_selected() {
    auto app = make_app();
    EXPECT_TRUE(app->engine.run_command("session.new", Json{{"template", "demo"}}));
    EXPECT_TRUE(app->engine.run_command("edit.select", Json{{"tracks", Json::array()}, {"clips", Json::array()},
                                                            {"start", 0}, {"end", 0}}));
    return *app->engine.session();
}

// Every command that failed through the interface's entry says so in the
// log: a wrong or missing argument as "bad parameters for `name`: …".
class RefusalLog final : public base::LogBackend {
public:
    RefusalLog() { base::set_log_backend(this, base::LogLevel::Warn); }
    ~RefusalLog() override { base::set_log_backend(nullptr, base::LogLevel::Error); }
    bool enabled(base::LogLevel level, std::string_view) const override { return level <= base::LogLevel::Warn; }
    void write(base::LogLevel, std::string_view, std::string_view message) override {
        const std::string_view marker = "bad parameters for `";
        const auto at = message.find(marker);
        if (at == std::string_view::npos) return;
        const auto name = message.substr(at + marker.size());
        refused.emplace_back(name.substr(0, name.find('`')), message);
    }
    // (command, line)
    std::vector<std::pair<std::string, std::string>> refused;
};

// HOME for one test, put back when it ends.
struct HomeFolder {
    std::optional<std::string> kept;
    explicit HomeFolder(const std::filesystem::path& path) {
        if (const char* h = std::getenv("HOME")) kept = h;
        setenv("HOME", path.c_str(), 1);
    }
    ~HomeFolder() {
        if (kept) setenv("HOME", kept->c_str(), 1);
        else unsetenv("HOME");
    }
};

// What one way of choosing does, on a fresh app of `session`.
struct Choice {
    std::string where;
    std::function<void(UiApp&)> choose;
};

std::vector<Choice> every_search_entry() {
    std::vector<Choice> out;
    for (const CommandSearchEntry& e : build_command_search_index())
        out.push_back({"search: " + e.label + " (" + e.id + ")", [e](UiApp& app) {
                           if (!command_enabled(app.live, e.id)) return;
                           UiCommandSink sink(app);
                           run_search_entry(frame_context(app), sink, e);
                       }});
    return out;
}

RawEvent key_press(Key key, bool command, bool alt, bool shift) {
    RawEvent e;
    e.kind = RawEvent::Kind::Key;
    e.key = key;
    e.pressed = true;
    e.modifiers = Modifiers{.alt = alt, .ctrl = command, .shift = shift, .command = command};
    return e;
}

// Every key a set binds, pressed as a person presses it: the default set's
// rows, and the shortcuts of the catalogue and the interface registry in
// both sets (the default set leaves them the keys it does not bind).
std::vector<Choice> every_key_binding() {
    std::vector<Choice> out;
    const auto press = [&](std::string where, std::string keys, RawEvent e) {
        for (const char* set : {"audition", "original"})
            out.push_back({where + " [" + set + "] " + keys, [e, set = std::string(set)](UiApp& app) {
                               app.ui_state.keys = set;
                               (void)handle_shortcut_keys(app, std::vector<RawEvent>{e}, false);
                           }});
    };
    for (const KeyBinding& row : keyboard_set_lines())
        if (row.target && row.chord)
            press("key " + std::string(*row.target), std::string(row.keys),
                  key_press(row.chord->key, row.chord->command, row.chord->alt, row.chord->shift));
    const auto shortcut = [&](std::string_view id, std::string_view text) {
        const auto s = parse_shortcut(text);
        // A shortcut naming Ctrl itself is typed only on macOS.
        if (!s || s->ctrl) return;
        press("key " + std::string(id), std::string(text), key_press(s->key, s->cmd, s->alt, s->shift));
    };
    for (const engine::CommandSpec& spec : engine::command_catalog()) shortcut(spec.name, spec.shortcut);
    for (const UiCommand& c : UI_COMMANDS) shortcut(c.id, c.shortcut);
    return out;
}

// Every menu item, search entry and key, on a session where everything is
// selected and on one where nothing is: none runs a command that is missing
// a value the command needs. Such an item asks for the value first (its
// dialog, the path dialog, its operations window, a text field), or is
// unavailable.
TEST(ItemValues, NoMenuItemSearchEntryOrKeyRunsACommandWithoutAValueItNeeds) {
    // The default dialog folder is the home folder: a path asked for never lands in the user's.
    const TempFolder home("wavelark-item-values-");
    const HomeFolder home_env(home.path);
    std::vector<Choice> choices;
    for (const MenuItem& item : every_menu_item())
        if (item.command != "app.quit")
            choices.push_back({"menu: " + item.where, [item](UiApp& app) {
                                   const FrameContext frame = frame_context(app);
                                   if (!item.enabled(frame)) return;
                                   UiCommandSink sink(app);
                                   item.click(frame, sink);
                               }});
    for (Choice& c : every_search_entry()) choices.push_back(std::move(c));
    for (Choice& c : every_key_binding()) choices.push_back(std::move(c));
    ASSERT_GT(choices.size(), 1000u);

    // Refusals that name what the session lacks rather than a value the item left out.
    const std::set<std::string, std::less<>> lacking = {
        "clip.unloop", "edit.copy_clip_effects", "edit.cut_clip_effects", "edit.copy_to_target_playlist",
        "edit.move_to_target_playlist", "options.prepare_dpe_tracks", "track.coalesce_vca",
        "track.convert_aux_to_folder",
        "event.cut_time",     // "selection is empty"
        "event.step_input",   // "select a MIDI or instrument track"
        "midi.new_clip",      // "not a MIDI or instrument track", or no track selected
        "mix.sampler_clear",  // "only instrument tracks have a sampler"
    };
    for (const model::Session& session : {demo_with_everything_selected(), demo_with_nothing_selected()}) {
        for (const Choice& choice : choices) {
            auto app = make_app(session);
            RefusalLog log;
            choice.choose(*app);
            for (const auto& [command, line] : log.refused)
                if (!lacking.contains(command)) ADD_FAILURE() << choice.where << ": " << line;
        }
    }
}

// Each question of a command in no menu is asked where it says when its
// search entry is chosen; one nothing can ask says so and runs nothing.
TEST(ItemValues, EachSearchQuestionIsAskedWhereItSays) {
    const TempFolder home("wavelark-search-questions-");
    const HomeFolder home_env(home.path);
    const model::Session demo = demo_with_everything_selected();
    const std::vector<CommandSearchEntry>& index = build_command_search_index();
    for (const ValueQuestion& q : search_value_questions()) {
        const auto entry = std::ranges::find(index, q.command, &CommandSearchEntry::id);
        ASSERT_NE(entry, index.end()) << q.command << " is not in the search";
        EXPECT_TRUE(entry->path.empty()) << q.command << " is in the bar's " << entry->path;
        auto app = make_app(demo);
        const std::uint64_t revision = app->engine.revision();
        {
            UiCommandSink sink(*app);
            run_search_entry(frame_context(*app), sink, *entry);
        }
        EXPECT_EQ(app->engine.revision(), revision) << q.command << " ran before asking";
        const std::optional<PendingDialog>& dialog = app->dialogs.pending_dialog;
        switch (q.where) {
            case ValueQuestion::Where::nowhere:
                EXPECT_FALSE(dialog) << q.command;
                EXPECT_NE(app->status.find("needs a value"), std::string::npos) << q.command << ": " << app->status;
                break;
            case ValueQuestion::Where::number: {
                const auto* field = dialog ? std::get_if<NumberDialog>(&*dialog) : nullptr;
                ASSERT_TRUE(field) << q.command;
                EXPECT_EQ(field->command, q.command);
                EXPECT_EQ(field->key, q.key);
                break;
            }
            case ValueQuestion::Where::text_field:
            case ValueQuestion::Where::path: {
                const auto* field = dialog ? std::get_if<PathDialog>(&*dialog) : nullptr;
                ASSERT_TRUE(field) << q.command;
                EXPECT_EQ(field->command, q.command);
                EXPECT_EQ(field->key, q.key);
                // A position field starts at the insertion point, in a form the command reads back.
                if (q.key == "at")
                    EXPECT_TRUE(app->engine.run_command("transport.locate", Json{{"at", field->path}}))
                        << q.command << " " << field->path;
                break;
            }
            case ValueQuestion::Where::dialog:
                EXPECT_TRUE(dialog && (std::holds_alternative<RenameTrackDialog>(*dialog) ||
                                       std::holds_alternative<TempoChangeDialog>(*dialog)))
                    << q.command;
                break;
            case ValueQuestion::Where::operations_window: ADD_FAILURE() << q.command << " has a window"; break;
        }
    }
}

// Every search entry's menus are menus of the bar, and the last of them
// holds an item that runs the entry's command: followed by label through
// the menu-bar text, and into the older path menus behind a "more:" entry.
TEST(ItemValues, TheSearchNamesOnlyMenusTheBarHas) {
    const std::vector<PathMenuNode> tree = build_path_menu();
    const std::vector<MenuBinding> bindings = menu_bindings();
    std::size_t placed = 0;
    for (const CommandSearchEntry& e : build_command_search_index()) {
        if (e.path.empty()) continue;
        ++placed;
        std::vector<std::string> menus;
        for (std::size_t at = 0; at <= e.path.size();) {
            const std::size_t next = std::min(e.path.find(" \u203A ", at), e.path.size());
            menus.push_back(e.path.substr(at, next - at));
            at = next + std::string_view(" \u203A ").size();
        }
        std::span<const MenuRow> rows = menu_bar_rows();
        const PathMenuNode* node = nullptr;
        bool found = true;
        for (const std::string& label : menus) {
            if (node) {
                const auto child = std::ranges::find(node->children, label, &PathMenuNode::label);
                found = child != node->children.end() && path_node_offers_new_command(*child);
                if (found) node = &*child;
            } else {
                const auto row = std::ranges::find(rows, std::string_view(label), &MenuRow::label);
                found = row != rows.end();
                if (found && menu_target_kind(row->target) == MenuTargetKind::More) {
                    const auto top = std::ranges::find(tree, menu_target_name(row->target), &PathMenuNode::label);
                    found = top != tree.end();
                    if (found) node = &*top;
                } else if (found) {
                    rows = row->children;
                }
            }
            if (!found) break;
        }
        ASSERT_TRUE(found) << e.id << ": the bar has no " << e.path;
        // The last menu holds the item.
        bool holds = false;
        if (node) {
            for (const PathMenuNode& leaf : node->children)
                holds = holds || (leaf.children.empty() && menu_path_to_window_command(leaf.path, bindings) == e.id);
        } else {
            holds = std::ranges::any_of(rows, [&](const MenuRow& r) { return r.target == e.id; });
        }
        EXPECT_TRUE(holds) << e.id << ": " << e.path << " holds no item of it";
    }
    EXPECT_GT(placed, 300u);
}

// Enter on a search row that asks for a path opens the path dialog, which
// waits: the Enter that chose the row is not the dialog's OK, so nothing is
// written where the field first points.
TEST(ItemValues, TheEnterThatChoseASearchRowIsNotTheDialogsOk) {
    const TempFolder home("wavelark-search-enter-");
    const HomeFolder home_env(home.path);
    auto app = make_app(demo_with_everything_selected());
    FrameRig rig;
    rig.start(*app);
    for (const char* query : {"save track preset", "video..."}) {
        app->windows.state<CommandSearchState>(command_search_window_id).query = query;
        app->ui_state.show_search = true;
        rig.frame(*app);
        rig.frame(*app);
        rig.gui.press(ImGuiKey_Enter);
        rig.frame(*app);
        rig.gui.release_keys();
        rig.frame(*app);
        rig.frame(*app);
        ASSERT_TRUE(app->dialogs.pending_dialog) << query << ": " << app->status;
        const auto* field = std::get_if<PathDialog>(&*app->dialogs.pending_dialog);
        ASSERT_TRUE(field) << query;
        EXPECT_EQ(field->key, "path");
        EXPECT_FALSE(app->ui_state.show_search);
        EXPECT_TRUE(std::filesystem::is_empty(home.path)) << query;
        app->dialogs.pending_dialog.reset();
    }
}

// The audio editor's commands chosen from the search without the value they
// need ask for it as the editor's own items do: the file to open (from
// either view), the name to save under, the level to amplify or normalise
// to, whether to save before closing. None runs and is refused.
TEST(ItemValues, TheAudioEditorsCommandsFromTheSearchAskForTheirValues) {
    const TempFolder home("wavelark-search-waveform-");
    const HomeFolder home_env(home.path);
    using Kind = WaveformDialogKind;
    struct Case {
        std::string_view command;
        bool in_editor;
        std::optional<Kind> editor_dialog;  // else the path dialog of the command
        bool normalize = false;
    };
    const Case cases[] = {
        {"waveform.open", false, std::nullopt},
        {"waveform.open", true, std::nullopt},
        {"waveform.save", true, Kind::save_audio_file},
        {"waveform.gain", true, Kind::waveform_level, false},
        {"waveform.normalize", true, Kind::waveform_level, true},
        {"waveform.close", true, Kind::close_audio_file},
        // Which file is the tab's: nothing here can ask.
        {"waveform.activate", true, std::nullopt},
    };
    const std::vector<CommandSearchEntry>& index = build_command_search_index();
    for (const Case& c : cases) {
        const std::string where = std::string(c.command) + (c.in_editor ? " in the editor" : " in the multitrack");
        auto app = make_app(demo_with_nothing_selected());
        if (c.in_editor) {
            // An unsaved file of a second of silence.
            ASSERT_TRUE(app->engine.run_command("waveform.new", Json{{"channels", "stereo"}}));
            ASSERT_TRUE(app->engine.run_command("waveform.silence", Json{{"seconds", 1}}));
        }
        const auto entry = std::ranges::find(index, c.command, &CommandSearchEntry::id);
        ASSERT_NE(entry, index.end()) << where;
        ASSERT_TRUE(command_enabled(app->live, entry->id)) << where;
        const Json before = app->engine.run_command("waveform.state", Json::object()).value();
        {
            UiCommandSink sink(*app);
            run_search_entry(frame_context(*app), sink, *entry);
        }
        EXPECT_EQ(app->engine.run_command("waveform.state", Json::object()).value(), before) << where << " ran";
        if (c.command == "waveform.activate") {
            EXPECT_FALSE(app->dialogs.waveform || app->dialogs.pending_dialog) << where;
            EXPECT_EQ(app->status, "Activate Audio File needs a value this menu item cannot give") << where;
            continue;
        }
        EXPECT_EQ(app->status, "") << where;
        if (c.editor_dialog) {
            ASSERT_TRUE(app->dialogs.waveform) << where;
            EXPECT_EQ(app->dialogs.waveform->kind, *c.editor_dialog) << where;
            EXPECT_EQ(app->dialogs.waveform->normalize, c.normalize) << where;
        } else {
            const auto* field = app->dialogs.pending_dialog ? std::get_if<PathDialog>(&*app->dialogs.pending_dialog)
                                                            : nullptr;
            ASSERT_TRUE(field) << where;
            EXPECT_EQ(field->command, "waveform.open");
            EXPECT_EQ(field->key, "path");
        }
    }
}

}  // namespace
}  // namespace wavelark::desktop_ui::test
