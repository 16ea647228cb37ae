// The menu bar's nine top menus and the items of the path-based menu.

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/keyboard_set.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/menu_tree.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"
#include "wavelark/desktop_ui/ui_commands.hpp"
#include "wavelark/engine/catalog.hpp"

namespace wavelark::desktop_ui {

namespace {

// Built on the first call and kept for the life of the program, so the menus can be drawn each
// frame without rebuilding the tree and references to its nodes stay valid.
const std::vector<PathMenuNode>& path_menu() {
    static const std::vector<PathMenuNode> tree = build_path_menu();
    return tree;
}

// Kept in the same way as the tree, since every item drawn by path_menu_node_ui looks its command
// up here.
const std::vector<MenuBinding>& bindings() {
    static const std::vector<MenuBinding> list = menu_bindings();
    return list;
}

// Draws a node and, through recursion, the branches that are open. A node without children becomes
// an item. The path serves as the id, so equal labels in different branches do not clash.
void path_menu_node_ui(UiApp& app, const PathMenuNode& node) {
    ImGui::PushID(node.path.c_str());
    if (node.children.empty()) {
        path_menu_item_ui(app, node, bindings());
    } else if (ImGui::BeginMenu(translate(node.label).c_str())) {
        for (const PathMenuNode& child : node.children) path_menu_node_ui(app, child);
        // ImGui wants EndMenu only after a BeginMenu that returned true, whereas PopID below must
        // run on every path.
        ImGui::EndMenu();
    }
    ImGui::PopID();
}

// Maps a command name to the flag it switches, through member pointers. A name outside the table
// reads as off, so a new option needs a row here before its item can show a check mark.
bool edit_option(const model::EditState& e, std::string_view command) {
    static constexpr std::pair<std::string_view, bool model::EditState::*> options[] = {
        {"options.click", &model::EditState::click},
        {"options.didoduvuzo", &model::EditState::didoduvuzo},
        {"options.loop_record", &model::EditState::loop_record},
        {"options.loop_playback", &model::EditState::loop_playback},
        {"options.pre_post_roll", &model::EditState::pre_post_roll},
        {"options.link_track_edit", &model::EditState::link_track_edit},
        {"options.link_timeline_edit", &model::EditState::link_timeline_edit},
        {"options.tab_to_transient", &model::EditState::tab_to_transient},
        {"options.delay_compensation", &model::EditState::delay_compensation},
        {"options.pre_fader_metering", &model::EditState::pre_fader_metering},
        {"options.markers_follow_edit", &model::EditState::markers_follow_edit},
        {"options.automation_follows_edit", &model::EditState::automation_follows_edit},
        {"options.insertion_follows_playback", &model::EditState::insertion_follows_playback},
    };
    for (const auto& [name, member] : options)
        if (name == command) return e.*member;
    return false;
}

std::string_view last_path_segment(std::string_view path) {
    const auto at = path.rfind(" > ");
    // The separator " > " is three characters long: "View > Rulers > Samples" gives "Samples". A
    // path without a separator is returned whole.
    return at == std::string_view::npos ? path : path.substr(at + 3);
}

// Window commands are answered from the UI and dialog state, the rest from the session's edit
// state. Several items share view.mix_section, view.ruler or view.main_counter, so for those the
// last part of the path tells which item is meant.
bool item_checked(const UiApp& app, std::string_view path, std::string_view command) {
    const UiState& ui = app.ui_state;
    const model::EditState& edit = app.engine.session()->edit;
    if (command == "window.mix") return ui.window == MainWindow::Mix;
    if (command == "window.edit") return ui.window == MainWindow::Edit;
    if (command == "window.clip_list" || command == "window.clip_list_view") return ui.show_clip_list;
    if (command == "window.track_list") return ui.show_tracks_list;
    if (command == "window.narrow_mix") return ui.narrow_mix;
    if (command == "window.renderer") return app.dialogs.show_renderer;
    if (command == "window.ui_customization") return app.dialogs.show_appearance;
    if (command == "window.config_auto_update") return app.dialogs.config_auto_update;
    const std::string_view last = last_path_segment(path);
    if (command == "view.mix_section") {
        const std::string_view section = mix_section_name(last);
        // The emptiness test keeps a label with no known section from counting as a match.
        return !section.empty() && std::find(ui.mix_views.begin(), ui.mix_views.end(), section) != ui.mix_views.end();
    }
    if (command == "view.ruler") {
        const std::string_view ruler = time_format_name(last);
        return !ruler.empty() && std::find(edit.rulers.begin(), edit.rulers.end(), ruler) != edit.rulers.end();
    }
    if (command == "view.main_counter") {
        const std::string_view format = time_format_name(last);
        return !format.empty() && model::command_id(edit.main_counter) == format;
    }
    return edit_option(edit, command);
}

}  // namespace

// Routes a chosen item by the kind of its target. Drawing code calls this after a click, and kinds
// without a case do nothing.
void run_menu_target(UiApp& app, std::string_view target, const Json& params) {
    // The waveform editor's own menu handling joins here.
    switch (menu_target_kind(target)) {
        case MenuTargetKind::Action:
            run_target(app, target, params);
            return;
        case MenuTargetKind::Dock: {
            const std::string_view panel = menu_target_name(target);
            // The canvas and the mixer are main windows rather than dock panels, so they go
            // through window commands; other names are opened as panels.
            if (panel == "canvas") (void)run_ui_command(app, "window.edit", Json::object());
            else if (panel == "mixer") (void)run_ui_command(app, "window.mix", Json::object());
            else (void)run_ui_command(app, "ui.dock", Json{{"operation", "open"}, {"panel", panel}});
            return;
        }
        case MenuTargetKind::Host: {
            const std::string_view id = menu_target_name(target);
            // The help requests exist only once the shell has installed them.
            if (!id.starts_with("help.")) app.control.host_queue.emplace_back(id);
            else (void)queue_host_command(app.control, id);
            return;
        }
        case MenuTargetKind::Command: {
            if (target == "darurovido.process") {
                // For params that are not an object both sides are end(), so the test below fails
                // and the process name stays unchanged.
                auto it = params.is_object() ? params.find("process") : params.end();
                if (it != params.end() && it->is_string()) app.ui_state.darurovido = it->get<std::string>();
                return;
            }
            // Parameters must travel with the command, so it runs directly. Without them, or with
            // an empty object, it goes the way of the path-based items, with an empty path.
            if (params.is_object() && !params.empty()) (void)run_guarded_command(app, target, params);
            else invoke_menu_path(app, target, "");
            return;
        }
        default: return;
    }
}

namespace {

// Help requests are enabled once their id is in the installed list, which matches the separate
// handling in run_menu_target. Other host requests are always enabled.
bool host_target_enabled(const UiApp& app, std::string_view id) {
    if (!id.starts_with("help.")) return true;
    return std::find(app.control.host_commands.begin(), app.control.host_commands.end(), id) != app.control.host_commands.end();
}

}  // namespace

// Draws one row of a menu description: a separator, a submenu or a leaf whose click goes to
// run_menu_target. Submenus are settled first, whatever their target, so the switch below deals
// with leaves alone.
void spec_item_ui(UiApp& app, const MenuSpecItem& item) {
    if (item.separator) {
        ImGui::Separator();
        return;
    }
    const std::string label = translate(item.label);
    const MenuTargetKind kind = menu_target_kind(item.target);
    if (item.submenu() || kind == MenuTargetKind::More || kind == MenuTargetKind::List) {
        // List entries are passed as disabled, so they appear greyed.
        if (ImGui::BeginMenu(label.c_str(), kind != MenuTargetKind::List)) {
            spec_submenu_body(app, item);
            ImGui::EndMenu();
        }
        return;
    }
    // The copy gives ImGui a null-terminated string, and a null pointer leaves the shortcut column
    // empty.
    const std::string keys(item.keys);
    const char* shortcut = keys.empty() ? nullptr : keys.c_str();
    switch (kind) {
        // Both kinds have already returned above; they are listed to keep the switch complete.
        case MenuTargetKind::More:
        case MenuTargetKind::List:
            return;
        case MenuTargetKind::Disabled:
        case MenuTargetKind::None:
            // The notice takes the place of the shortcut, and the row cannot be chosen.
            ImGui::MenuItem(label.c_str(), translate(not_built_yet_text).c_str(), false, false);
            return;
        case MenuTargetKind::Command: {
            // Just the enabled half of the state is used: these rows are drawn without a check
            // mark.
            const bool enabled = menu_item_state(app, "", item.target).enabled;
            if (ImGui::MenuItem(label.c_str(), shortcut, false, enabled)) run_menu_target(app, item.target, item.params);
            return;
        }
        case MenuTargetKind::Host:
            if (ImGui::MenuItem(label.c_str(), shortcut, false, host_target_enabled(app, menu_target_name(item.target))))
                run_menu_target(app, item.target, item.params);
            return;
        case MenuTargetKind::Action:
        case MenuTargetKind::Dock:
            if (ImGui::MenuItem(label.c_str(), shortcut)) run_menu_target(app, item.target, item.params);
            return;
    }
}


// Call it straight after drawing the item it belongs to, because both ImGui checks refer to the
// last item. Returns true only in frames where the popup is open; an unknown root gives false.
bool open_context_menu(UiApp& app, std::string_view root, const ContextTarget& target) {
    const MenuSpecItem* menu = context_menu_root(root);
    if (!menu) return false;
    // Stored at the press, not on every frame, so the target stays that of the clicked item while
    // the popup is open and other items call this with their own. The actions in
    // mix_and_markers_menu read it later.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) app.dialogs.context_target = target;
    const std::string id = fmt::format("context:{}", root);
    if (!ImGui::BeginPopupContextItem(id.c_str())) return false;
    int index = 0;
    for (const MenuSpecItem& item : menu->children) {
        ImGui::PushID(index++);
        spec_item_ui(app, item);
        ImGui::PopID();
    }
    ImGui::EndPopup();
    return true;
}

// Returns the bar's height so that the caller can lay out around it, or 0 when the bar is not
// drawn.
float menu_bar_ui(UiApp& app, UiArea) {
    float height = 0.0f;
    if (!ImGui::BeginMainMenuBar()) return height;
    // Must be read between begin and end, while the bar is ImGui's current window.
    height = ImGui::GetWindowHeight();
    for (const MenuSpecItem& top : menu_bar_spec_lines()) {
        // Passing both ends lets ImGui hash a string view that need not be null-terminated.
        ImGui::PushID(top.label.data(), top.label.data() + top.label.size());
        if (ImGui::BeginMenu(translate(top.label).c_str())) {
            int index = 0;
            for (const MenuSpecItem& item : top.children) {
                // Labels repeat inside a menu ("----", "More…"): the place keeps ids apart.
                ImGui::PushID(index++);
                spec_item_ui(app, item);
                ImGui::PopID();
            }
            ImGui::EndMenu();
        }
        ImGui::PopID();
    }
    ImGui::EndMainMenuBar();
    return height;
}

// Fills an already open menu with the children of the path menu's top entry of that name. The
// match is on the untranslated label, and an unknown name adds nothing.
void more_menu_ui(UiApp& app, std::string_view menu_name) {
    const auto& tree = path_menu();
    auto top = std::find_if(tree.begin(), tree.end(), [&](const PathMenuNode& n) { return n.label == menu_name; });
    if (top == tree.end()) return;
    for (const PathMenuNode& child : top->children) path_menu_node_ui(app, child);
}

// Gives nullopt for any other command, which tells path_menu_item_label to use the node's own
// label.
std::optional<std::string> undo_redo_label(const UiApp& app, std::string_view command) {
    const bool undo = command == "edit.undo";
    if (!undo && command != "edit.redo") return std::nullopt;
    const auto& stack = undo ? app.engine.undo_stack() : app.engine.redo_stack();
    if (stack.empty()) return translate(undo ? "Can't Undo" : "Can't Redo");
    // The newest step is at the back of the stack. A step titled "Move Clip" gives "Undo Move
    // Clip", and that whole phrase is passed to translate.
    return translate(fmt::format(fmt::runtime(undo ? "Undo {}" : "Redo {}"), stack.back().title));
}

// The waveform side is asked first and its answer, yes or no, is final. Next come the interface's
// own commands, then the engine's table. A name found nowhere stays disabled.
MenuItemState menu_item_state(UiApp& app, std::string_view path, std::optional<std::string_view> command) {
    if (!command) return {};
    const std::string_view name = *command;
    bool enabled = false;
    if (auto opinion = waveform_command_enabled(app, name)) {
        enabled = *opinion;
    } else if (name.starts_with("window.") || name == "view.mix_section" || name == "ui.dock" || name == "ui.dock.reset" ||
        name == "darurovido.process") {
        enabled = true;
    } else if (const engine::CommandSpec* spec = app.engine.find_row(name)) {
        // A check that returns a value is an objection, so the item is enabled when there is no
        // check or it returns nothing.
        enabled = !spec->check || !spec->check(app.engine).has_value();
    }
    const bool checked = name != "ui.dock" && name != "ui.dock.reset" && item_checked(app, path, name);
    return {enabled, checked};
}

std::string path_menu_item_label(const UiApp& app, const PathMenuNode& node, std::optional<std::string_view> command,
                                 bool checked) {
    std::string label;
    if (command)
        if (auto live = undo_redo_label(app, *command)) label = std::move(*live);
    if (label.empty()) label = translate(node.label);
    // The check mark is part of the text, since path_menu_item_ui passes false for ImGui's own
    // mark.
    return checked ? fmt::format("\u2714 {}", label) : label;
}

void path_menu_item_ui(UiApp& app, const PathMenuNode& node, std::span<const MenuBinding> bindings) {
    const std::optional<std::string> command = menu_path_to_window_command(node.path, bindings);
    // A view into command, which must therefore live as long as name is used.
    const std::optional<std::string_view> name = command ? std::optional<std::string_view>(*command) : std::nullopt;
    const MenuItemState state = menu_item_state(app, node.path, name);
    const std::string label = path_menu_item_label(app, node, name, state.checked);
    const std::string shortcut = command ? shortcut_text(*command, platform_is_macos) : std::string();
    // The path keeps the toolkit id apart from the changing label.
    const std::string item = fmt::format("{}###{}", label, node.path);
    // MenuItem stands first in the condition so that the row is drawn even when no command is
    // bound to the path; the command test then guards the dereference.
    if (ImGui::MenuItem(item.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(), false, state.enabled) && command)
        invoke_menu_path(app, *command, node.path);
}

}  // namespace wavelark::desktop_ui
