// Every item of the three menu tables (the menu bar's text, the context
// menus' text and the path menu behind "more:"), clicked as a user clicks
// it: none runs its command without a value the command needs. Such an item
// asks for the value (an operation window, a text field) or is unavailable.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "support.hpp"
#include "wavelark/desktop_ui/menu_bar.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"
#include "wavelark/desktop_ui/menu_paths.hpp"
#include "wavelark/desktop_ui/menu_tree.hpp"
#include "wavelark/desktop_ui/ops_windows.hpp"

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

}  // namespace
}  // namespace wavelark::desktop_ui::test
