// The menu bar drawn from the menu-bar text, the entries of any menu-text
// submenu (the context menus reuse them), the older path menus behind the
// "more:" entries, the targets a click runs, and the record of what the
// menus drew for `ui.inspect`.

#include <algorithm>
#include <array>
#include <cfloat>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/keyboard_set.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/menu_bar.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"
#include "wavelark/desktop_ui/menu_widgets.hpp"
#include "wavelark/desktop_ui/text_cells.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"
#include "wavelark/desktop_ui/ui_commands.hpp"
#include "wavelark/engine/catalog.hpp"
#include "key_press.hpp"
#include "menu_record.hpp"

namespace wavelark::desktop_ui {

namespace {

// Height of the bar in pixels. draw_menu_bar returns it, centres the text in it and measures from
// it how far the top menus may reach down.
constexpr float menu_bar_height = 22.0f;
constexpr float submenu_min_width = 220.0f;

// While waveform_active is false each host entry is live. While it is true just the listed ids
// stay live, and menu_row_ui_one draws the others disabled instead of dropping them.
bool host_entry_live(const AppFacts& live, std::string_view id) {
    if (!waveform_active(live)) return true;
    constexpr std::array<std::string_view, 5> kept = {"help.updates", "help.my_reports", "help.aiAssistant",
                                                      "help.report_problem", "help.aiAssistantConnection"};
    return std::ranges::find(kept, id) != kept.end();
}

// Null means that the host gave no menu or has no entry with this id, and callers then draw
// nothing. The result points into the host's own list, so use it within the frame and don't store
// it.
const HostMenuEntry* find_host_entry(const FrameContext& frame, std::string_view id) {
    if (!frame.host_menu) return nullptr;
    for (const HostMenuEntry& e : *frame.host_menu)
        if (e.id == id) return &e;
    return nullptr;
}

// Call it straight after the widget, because the hover tests read the last item drawn. The English
// label is added in Thai only, and not for rows flagged `extra`.
void not_available_label(const MenuRow& item, bool enabled) {
    const bool show_english = current_language() == Language::Thai && !item.extra;
    // An enabled row, or a disabled one that has a real target, gets at most the English label as
    // its tooltip. Just a disabled row whose target is "-" goes on to the not-built text, with the
    // English label on a second line in Thai.
    if (enabled || item.target != "-") {
        // Toolkit hover tests skip disabled items by default, so the flag is needed for greyed
        // rows to show a tooltip. The label goes through "%.*s" with its length because a
        // string_view need not end in a null.
        if (show_english && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%.*s", static_cast<int>(item.label.size()), item.label.data());
        return;
    }
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    std::string text = translate(not_built_yet_text);
    if (show_english) text = fmt::format("{}\n{}", text, item.label);
    ImGui::SetTooltip("%s", text.c_str());
}

// The tallest a submenu opening at `top` may be before it scrolls.
float submenu_max_height(float top) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // With a viewport from 0 to 800, a submenu at 300 may be 488 high, which leaves 12 free at the
    // bottom. At 700 only 88 would be left, so the floor of 160 applies.
    return std::max(viewport->Pos.y + viewport->Size.y - top - 12.0f, 160.0f);
}

// A submenu button; true while its menu is open (then close with end_submenu).
bool begin_submenu(const std::string& label, bool enabled = true) {
    // The constraints apply to the next window begun, so they must be set before BeginMenu. The
    // cursor still stands on the row of the button here, which is the height the submenu is
    // measured from.
    ImGui::SetNextWindowSizeConstraints(ImVec2(submenu_min_width, 0.0f),
                                        ImVec2(FLT_MAX, submenu_max_height(ImGui::GetCursorScreenPos().y)));
    const bool open = ImGui::BeginMenu(label.c_str(), enabled);
    // Recorded whether open or closed, so the record holds the button even when its entries were
    // never drawn.
    record_entry(label, "", enabled, false, open);
    return open;
}

void menu_row_ui_one(const FrameContext& frame, CommandSink& sink, const MenuRow& item, bool& after_separator);

}  // namespace

// Draws the rows in order and carries one flag from row to row, which lets menu_row_ui_one fold
// neighbouring separators into one.
void menu_row_ui(const FrameContext& frame, CommandSink& sink, std::span<const MenuRow> items) {
    // Set at the start, so a menu never begins with a separator.
    bool after_separator = true;
    int index = 0;
    for (const MenuRow& item : items) {
        // Labels repeat inside a menu ("----", "More…"): the place keeps ids apart.
        ImGui::PushID(index++);
        menu_row_ui_one(frame, sink, item, after_separator);
        ImGui::PopID();
    }
}

void menu_rows_submenu_ui(const FrameContext& frame, CommandSink& sink, std::span<const MenuRow> items) {
    menu_row_ui(frame, sink, items);
}

namespace {

// The submenu of an entry with children, "more:" or "list:".
void menu_rows_entry(const FrameContext& frame, CommandSink& sink, const MenuRow& item) {
    // The translated label is both the text and the toolkit id of the submenu. The index pushed by
    // menu_row_ui keeps two equal labels in one menu apart.
    const std::string label = translate(item.label);
    const bool open = begin_submenu(label);
    // A closed submenu costs no more than its button and tooltip: its rows are not looked at until
    // it opens. Returning here also skips EndMenu, which the toolkit allows only after BeginMenu
    // returned true.
    if (!open) {
        not_available_label(item, true);
        return;
    }
    // enter_menu and leave_menu go in pairs around the contents of an open menu, with leave_menu
    // before EndMenu. A return added between them would leave the stack of open menus one level
    // too deep.
    enter_menu();
    menu_rows_body(frame, sink, item);
    leave_menu();
    ImGui::EndMenu();
}

// Draws one row by its kind: separator, host entry, submenu, or plain item. Each path that draws
// something other than a separator clears `after_separator`, and a path that draws nothing must
// leave it alone.
void menu_row_ui_one(const FrameContext& frame, CommandSink& sink, const MenuRow& item, bool& after_separator) {
    if (item.separator) {
        // A separator straight after another one, or at the top of the menu, is dropped.
        if (after_separator) return;
        ImGui::Separator();
        after_separator = true;
        return;
    }
    const MenuTargetKind kind = menu_target_kind(item.target);
    if (kind == MenuTargetKind::Host) {
        const std::string_view id = menu_target_name(item.target);
        const HostMenuEntry* entry = find_host_entry(frame, id);
        // A host entry the host does not offer leaves no trace, and the flag stays as it was. With
        // the rows separator, missing entry, separator, the second separator is therefore dropped
        // too.
        if (!entry) return;
        // The text comes from the host's entry, not from the row, so the host decides the wording
        // and the row gives just the place.
        const std::string label = translate(entry->label);
        const bool enabled = host_entry_live(frame.live, id);
        if (ImGui::MenuItem(label.c_str(), nullptr, false, enabled)) sink.request(RunHostCommand{std::string(id)});
        record_entry(label, "", enabled, false);
        if (id == "help.aiAssistant") assistant_entry_accessibility(enabled);
        after_separator = false;
        return;
    }
    // This test comes after the host test and before the plain item, because "more:" and "list:"
    // rows open a submenu although they may have no children of their own.
    if (item.submenu() || kind == MenuTargetKind::More || kind == MenuTargetKind::List) {
        menu_rows_entry(frame, sink, item);
        after_separator = false;
        return;
    }
    const bool enabled = menu_target_enabled(frame, item);
    // Undo and redo rows take their text from the undo state. The other rows have no such label
    // and fall back to their own translated one.
    std::string text = menu_undo_redo_label(frame.live, item.target).value_or(translate(item.label));
    const bool checked = menu_row_checked(*frame.live.session(), frame.ui, frame_dialogs(frame).context_target, item);
    // The mark is part of the text, and the toolkit's own selected argument stays false below. The
    // record therefore gets the text with the mark as well as the checked flag.
    if (checked) text = fmt::format("\u2714 {}", text);
    const std::string shortcut = menu_row_shortcut_text(item, platform_is_macos);
    // The id stays with the place, not with a label that changes (Undo).
    const std::string id = fmt::format("{}###item", text);
    const MenuRowText row;
    const bool clicked = ImGui::MenuItem(id.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(), false, enabled);
    row.note(text);
    record_entry(text, shortcut, enabled, checked);
    not_available_label(item, enabled);
    // The target runs last, so the record and the tooltip describe the row as it was drawn, before
    // the command can change anything.
    if (clicked) run_menu_target(frame, sink, item.target, item.params);
    after_separator = false;
}

// Built on first use and kept for the life of the program, so the reference stays valid. The
// functions below resolve paths against this one list, which keeps what is shown and what is run
// in agreement.
const std::vector<MenuBinding>& bindings() {
    static const std::vector<MenuBinding> list = menu_bindings();
    return list;
}

// Declared ahead because path_menu_node_ui and path_menu_children_ui call each other, one level of
// the tree per round.
void path_menu_children_ui(const FrameContext& frame, CommandSink& sink, const PathMenuNode& node, bool filtered);

// A node leading to a command at all (the unfiltered form of the "more" menus).
bool path_node_offers_command(const PathMenuNode& node) {
    // A menu counts as soon as one leaf anywhere below it resolves to a command, so a branch made
    // up of unbound leaves is left out altogether.
    if (!node.children.empty()) return std::ranges::any_of(node.children, path_node_offers_command);
    return menu_path_to_window_command(node.path, bindings()).has_value();
}

// An operations submenu's own window ("Tempo Operations > Tempo Operations
// Window"): it heads its submenu even where the bar opens that window too,
// since it is where the submenu's operations take their values.
bool submenu_window_item(const PathMenuNode& parent, const PathMenuNode& node) {
    return node.children.empty() && node.label == parent.label + " Window" &&
           menu_path_to_window_command(node.path, bindings()).has_value();
}

// Whether a node of a "more:" submenu is drawn under `parent`.
bool path_child_shown(const PathMenuNode& parent, const PathMenuNode& node, bool filtered) {
    // The submenu's own window item passes in both modes. It does not keep its submenu alive,
    // though: when filtered, a submenu whose leaves are all excluded is not drawn, even if one of
    // them is that window item.
    return submenu_window_item(parent, node) ||
           (filtered ? path_node_offers_new_command(node) : path_node_offers_command(node));
}

void path_menu_node_ui(const FrameContext& frame, CommandSink& sink, const PathMenuNode& node, bool filtered) {
    // The path is the id, so leaves with equal labels under different menus stay apart. A node
    // without a path falls back to its label, which then has to be unique among its neighbours.
    ImGui::PushID(node.path.empty() ? node.label.c_str() : node.path.c_str());
    if (node.children.empty()) {
        path_menu_item_ui(frame, sink, node, bindings());
    } else {
        const std::string label = translate(node.label);
        // Children are walked only while the submenu is open. The pushed id is popped below on
        // both paths.
        if (begin_submenu(label)) {
            enter_menu();
            path_menu_children_ui(frame, sink, node, filtered);
            leave_menu();
            ImGui::EndMenu();
        }
    }
    ImGui::PopID();
}

void path_menu_children_ui(const FrameContext& frame, CommandSink& sink, const PathMenuNode& node, bool filtered) {
    for (const PathMenuNode& child : node.children)
        if (path_child_shown(node, child, filtered)) path_menu_node_ui(frame, sink, child, filtered);
}

// The leaves a "more:" submenu draws below `node`, with the menus above them.
void collect_more_leaves(const PathMenuNode& node, std::vector<std::string>& menus, std::vector<BarItem>& out) {
    // `menus` is one stack shared by the whole walk: each level pushes its label before going down
    // and pops it after, so the caller gets it back unchanged. Each leaf stores a copy of the
    // stack as it stands at that moment.
    for (const PathMenuNode& child : node.children) {
        // The same test as in the drawn menu, in its filtered form, so the list holds what a
        // filtered "more:" submenu shows.
        if (!path_child_shown(node, child, true)) continue;
        if (!child.children.empty()) {
            menus.push_back(child.label);
            collect_more_leaves(child, menus, out);
            menus.pop_back();
            continue;
        }
        if (auto command = menu_path_to_window_command(child.path, bindings())) {
            // The arguments are worked out before the next line moves the command string away.
            // Swapping the two would read a moved-from string.
            Json params = menu_path_args(child.path, *command);
            out.push_back({menus, std::move(*command), std::move(params), child.path});
        }
    }
}

// Walks the menu text and sorts its commands into two lists: `text` for rows that name a command
// directly, `more` for the leaves behind "more:" rows. Host, action, dock and list rows are passed
// over.
void collect_bar_items(std::span<const MenuRow> rows, const std::vector<PathMenuNode>& tree,
                       std::vector<std::string>& menus, std::vector<BarItem>& text, std::vector<BarItem>& more) {
    for (const MenuRow& row : rows) {
        if (row.separator) continue;
        const MenuTargetKind kind = menu_target_kind(row.target);
        if (row.submenu()) {
            menus.emplace_back(row.label);
            collect_bar_items(row.children, tree, menus, text, more);
            menus.pop_back();
        } else if (kind == MenuTargetKind::Command) {
            // The last field stays empty because such a row has no menu path. The leaves from
            // collect_more_leaves carry theirs.
            text.push_back({menus, std::string(row.target), row.params, {}});
        } else if (kind == MenuTargetKind::More) {
            // A "more:" target names a top-level menu of the path tree by its untranslated label.
            // A name the tree does not have adds nothing.
            const auto top = std::ranges::find(tree, menu_target_name(row.target), &PathMenuNode::label);
            if (top == tree.end()) continue;
            // The row's label goes on the stack, not the tree's own label, so the recorded menus
            // read as they do in the bar.
            menus.emplace_back(row.label);
            collect_more_leaves(*top, menus, more);
            menus.pop_back();
        }
    }
}

}  // namespace

// Runs what a clicked row stands for. The steps are tried in order and the first that takes the
// target ends the call: the waveform dialog, the waveform file commands, the kind of target, the
// process case, and last the plain command.
void run_menu_target(const FrameContext& frame, CommandSink& sink, std::string_view target, const Json& params) {
    if (waveform_dialog_intercept(frame, sink, target, params)) return;
    if (waveform_file_command(sink, target, params)) return;
    const Json args = params;
    if (!target.empty()) {
        switch (menu_target_kind(target)) {
            case MenuTargetKind::Action:
                // The action is looked up by its bare name first. If run_menu_action does not take
                // it, the full target with its prefix goes to run_target instead.
                if (!run_menu_action(frame, sink, menu_target_name(target), args))
                    run_target(frame, sink, target, args);
                return;
            case MenuTargetKind::Dock:
                sink.request(OpenDockPanel{std::string(menu_target_name(target))});
                return;
            case MenuTargetKind::Host:
                sink.request(RunHostCommand{std::string(menu_target_name(target))});
                return;
            // The remaining kinds, plain commands among them, leave the switch and go on to the
            // code below.
            default: break;
        }
        if (target == "darurovido.process") {
            // A process given as a string is passed on, so {"process": "x"} sets "x". A missing
            // key, another type, or arguments that are no object set null instead.
            const auto it = args.is_object() ? args.find("process") : args.end();
            (void)sink.run("ui.set", Json{{"darurovido", it != args.end() && it->is_string() ? *it : Json(nullptr)}});
            return;
        }
    }
    // Arguments decide the route: a filled object goes with its command through the guarded entry,
    // while an empty object or null goes to run_menu_item with an empty path. An empty target also
    // ends up here, since it skips the block above.
    if (args.is_object() && !args.empty()) (void)run_guarded_command(sink, target, args);
    else run_menu_item(frame, sink, target, "");
}

// Call it right after the widget it belongs to, since the popup id and the hover test read the
// last item. That widget needs an id of its own, or two of them would share one popup. After true,
// finish with end_context_menu; after false nothing is left to close.
bool begin_context_menu(ContextTarget& subject, const ContextTarget& target) {
    // Each widget keeps its own menu: the popup id comes from the clicked item.
    const ImGuiID popup = ImHashStr("qel_ctx", 0, ImGui::GetItemID());
    // The flag lets a right click on a widget count while another popup is open, so the user can
    // go from one context menu straight to the next.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup) &&
        ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
        // The subject is stored at the click, not on each frame. While the menu is open, its rows
        // therefore keep working on the widget that was clicked, wherever the mouse goes.
        subject = target;
        ImGui::OpenPopupEx(popup);
    }
    push_menu_style();
    // As tall as the window allows: the toolkit moves a long menu up until it
    // fits, and one longer than the window scrolls.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowSizeConstraints(ImVec2(submenu_min_width, 0.0f),
                                        ImVec2(FLT_MAX, std::max(viewport->Size.y - 24.0f, 160.0f)));
    const bool open = ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                                     ImGuiWindowFlags_NoSavedSettings);
    // Callers skip end_context_menu when the popup is closed, so the style pushed above has to be
    // popped here.
    if (!open) {
        pop_menu_style();
        return false;
    }
    enter_menu();
    return true;
}

void draw_context_menu(const FrameContext& frame, ContextMenuState& state, CommandSink& sink) {
    // A root with no menu draws no rows, and the popup itself is still ended by end_context_menu.
    if (const MenuRow* menu = context_menu_root(state.root)) menu_rows_submenu_ui(frame, sink, menu->children);
}

// Undoes begin_context_menu in reverse order. Call it only after that returned true, because
// EndPopup and the style pop both need their counterpart.
void end_context_menu() {
    leave_menu();
    ImGui::EndPopup();
    pop_menu_style();
}


// Draws the bar along the top edge of `root` and returns its height, also when the window is not
// shown. It starts a new menu record, so it must run before the frame's context menus, and
// finish_menus_frame after them.
float draw_menu_bar(const FrameContext& frame, CommandSink& sink, UiArea root) {
    ImGui::SetNextWindowPos(ImVec2(root.x, root.y));
    ImGui::SetNextWindowSize(ImVec2(root.width, menu_bar_height));
    push_menu_style();
    // Centres the text: with a font of 14 the padding is 4 above and 4 below, which fills the 22.
    // A font taller than the bar gives 0, not a negative padding.
    const float pad_y = std::max(0.0f, (menu_bar_height - ImGui::GetFontSize()) * 0.5f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    // The toolkit's normal minimum window size could be taller than the bar and would stretch it,
    // so it is lowered to one pixel.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, pad_y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_MenuBar |
                                       ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing;
    // Begin reads the five values pushed above, so they must be in place here and can go right
    // after. The count in PopStyleVar has to follow if one is added or removed.
    const bool shown = ImGui::Begin("menu_bar", nullptr, flags);
    // The menus' own padding comes back inside them.
    ImGui::PopStyleVar(5);
    // Drops whatever was recorded earlier in this frame, together with menu levels left on the
    // stack.
    menus_being_drawn() = {};
    open_menu_stack().clear();
    if (shown && ImGui::BeginMenuBar()) {
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 8.0f));
        for (const MenuRow& top : menu_bar_rows()) {
            // The id comes from the untranslated label, with an explicit end because a string_view
            // need not end in a null. Two menus whose translations are alike still get different
            // ids.
            ImGui::PushID(top.label.data(), top.label.data() + top.label.size());
            const std::string label = translate(top.label);
            // Top menus open below the bar, so their room is measured from its lower edge and not
            // from the cursor.
            ImGui::SetNextWindowSizeConstraints(ImVec2(submenu_min_width, 0.0f),
                                                ImVec2(FLT_MAX, submenu_max_height(root.y + menu_bar_height)));
            const bool open = ImGui::BeginMenu(label.c_str());
            record_entry(label, "", true, false, open);
            if (!open) not_available_label(top, true);
            if (open) {
                enter_menu();
                menu_rows_submenu_ui(frame, sink, top.children);
                leave_menu();
                ImGui::EndMenu();
            }
            ImGui::PopID();
        }
        // The button on the bar appears just when the host offers the assistant. It is drawn
        // enabled without asking host_entry_live, because that keeps this id live in both states.
        if (find_host_entry(frame, "help.aiAssistant")) {
            if (ImGui::MenuItem("AI")) sink.request(RunHostCommand{"help.aiAssistant"});
            record_entry("AI", "", true, false);
            assistant_entry_accessibility(true);
            // The assistant's name stays as it is in every language.
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%.*s", static_cast<int>(assistant_entry_name.size()), assistant_entry_name.data());
        }
        const float text_width = ImGui::CalcTextSize(product_name.data(), product_name.data() + product_name.size()).x;
        // Right-aligns the product name: with a width of 1280 and a text of 100 it starts at 1168.
        // In a narrow window the cursor position wins, so the name follows the menus and does not
        // cover them.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), root.width - text_width - 12.0f));
        product_name_label(root);
        ImGui::PopStyleVar();
        ImGui::EndMenuBar();
    }
    // End is due even when Begin returned false, unlike EndMenuBar and EndMenu, which belong
    // inside their conditions.
    ImGui::End();
    pop_menu_style();
    return menu_bar_height;
}

// The form that leaves out what more_menu_excludes names.
void more_menu_ui(const FrameContext& frame, CommandSink& sink, std::string_view menu_name) {
    more_menu_ui(frame, sink, menu_name, true);
}

void more_menu_ui(const FrameContext& frame, CommandSink& sink, std::string_view menu_name, bool filtered) {
    // Built afresh while open: only an open "more:" submenu pays for it.
    const std::vector<PathMenuNode> tree = build_path_menu();
    // The name is compared with the untranslated top-level labels. An unknown one draws nothing.
    // With `filtered` false, each leaf that resolves to a command is drawn.
    const auto top = std::ranges::find_if(tree, [&](const PathMenuNode& n) { return n.label == menu_name; });
    if (top == tree.end()) return;
    path_menu_children_ui(frame, sink, *top, filtered);
}

namespace {

// Escape closes the open menus (the bar's and every context menu) as it
// closes dialogs; a dialog under them stays open.
void close_menus_on_escape() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // Escape is not looked at while no popup is open, so it remains free for other uses then.
    if (g.OpenPopupStack.empty() || !detail::key_pressed(ImGuiKey_Escape)) return;
    int keep = 0;
    // Finds how many levels to keep: up to and including the topmost modal dialog. With the stack
    // dialog, menu, submenu this gives 1, so both menus close and the dialog stays. Without a
    // dialog it is 0 and all levels close. A popup that was opened but not yet drawn has no
    // window, hence the null test.
    for (int i = 0; i < g.OpenPopupStack.Size; ++i)
        if (const ImGuiWindow* w = g.OpenPopupStack[i].Window; w && (w->Flags & ImGuiWindowFlags_Modal)) keep = i + 1;
    // With a dialog on top there is nothing above the kept levels, so Escape does nothing here.
    // The second argument gives the focus back to the window under the closed popup.
    if (keep < g.OpenPopupStack.Size) ImGui::ClosePopupToLevel(keep, true);
}

}  // namespace

// Call it once a frame, after the bar and the context menus. It publishes the finished record and
// starts an empty one. A menu that Escape closes here is still in the record, since it was drawn
// this frame.
void finish_menus_frame() {
    close_menus_on_escape();
    menus_last_drawn() = std::move(menus_being_drawn());
    // A moved-from record has no defined contents, so it is set to an empty one explicitly.
    menus_being_drawn() = {};
    open_menu_stack().clear();
}

// Refers to the last finished frame, never to a half-drawn one. The next finish_menus_frame
// replaces the contents, so copy what has to last longer.
const MenusShown& menus_shown() { return menus_last_drawn(); }

// Gives "bar" as one list of entries and "open" as a list of such lists, one for each open menu.
Json menus_shown_json() {
    const auto entries = [](const std::vector<MenuEntryShown>& list) {
        // Starting from an explicit array makes an empty menu come out as [] and not as null.
        Json out = Json::array();
        for (const MenuEntryShown& e : list)
            out.push_back(Json{{"label", e.label},
                               {"shortcut", e.shortcut},
                               {"enabled", e.enabled},
                               {"checked", e.checked},
                               {"rect", Json::array({e.rect[0], e.rect[1], e.rect[2], e.rect[3]})}});
        return out;
    };
    Json open = Json::array();
    for (const auto& menu : menus_last_drawn().open) open.push_back(entries(menu));
    return Json{{"bar", entries(menus_last_drawn().bar)}, {"open", std::move(open)}};
}

// ---- the path-based menu's items (the "more:" submenus) ---------------------------

namespace {

// Reads the on/off option that belongs to a command through a table of member pointers. A command
// that is not in the table counts as off, so a new option needs a line here before its item can
// show a mark.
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
    // The separator is three characters long: "View > Rulers > Timecode" gives "Timecode". A path
    // without one is returned whole.
    return at == std::string_view::npos ? path : path.substr(at + 3);
}

// Many items share a command such as `view.ruler` and differ in their path alone, so for those the
// last segment tells which value the item stands for.
bool item_checked(const FrameContext& frame, std::string_view path, std::string_view command) {
    const UiState& ui = frame.ui;
    const DialogState& dialogs = frame_dialogs(frame);
    // The snapshot is held in a local because `edit` refers into it and is read down to the last
    // line.
    const engine::SessionSnapshot session = frame.live.session();
    const model::EditState& edit = session->edit;
    if (command == "window.mix") return ui.window == MainWindow::Mix;
    if (command == "window.edit") return ui.window == MainWindow::Edit;
    if (command == "window.clip_list" || command == "window.clip_list_view") return ui.show_clip_list;
    if (command == "window.track_list") return ui.show_tracks_list;
    if (command == "window.narrow_mix") return ui.narrow_mix;
    if (command == "window.renderer") return dialogs.show_renderer;
    if (command == "window.ui_customization") return dialogs.show_appearance;
    if (command == "window.config_auto_update") return dialogs.config_auto_update;
    const std::string_view last = last_path_segment(path);
    if (command == "view.mix_section") {
        // An empty name means the segment is no known section. It is tested first, so such an item
        // is never marked. The ruler and counter cases below follow the same rule.
        const std::string_view section = mix_section_name(last);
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

// Gives no value for commands other than undo and redo, which tells the caller to use the item's
// own label. An empty stack gives the "Can't" form.
std::optional<std::string> undo_redo_label(const AppFacts& live, std::string_view command) {
    const bool undo = command == "edit.undo";
    if (!undo && command != "edit.redo") return std::nullopt;
    const std::span<const engine::UndoEntry> stack = undo ? live.undo_stack() : live.redo_stack();
    if (stack.empty()) return translate(undo ? "Can't Undo" : "Can't Redo");
    // The last entry of the stack names the step, and the finished phrase is translated as a
    // whole, so the language code sees "Undo Cut" and not its parts. fmt::runtime is needed
    // because the format is picked at run time.
    return translate(fmt::format(fmt::runtime(undo ? "Undo {}" : "Redo {}"), stack.back().title));
}

MenuItemState menu_item_state(const FrameContext& frame, std::string_view path, std::optional<std::string_view> command) {
    if (!command) return {};
    const std::string_view name = *command;
    bool enabled = false;
    // The waveform side is asked first, and its answer wins, even over the commands listed next.
    // Only without an opinion do the interface commands count as enabled, and the rest go to the
    // engine.
    if (auto opinion = frame.live.waveform_command_enabled(name)) {
        enabled = *opinion;
    } else if (name.starts_with("window.") || name == "view.mix_section" || name == "ui.dock" || name == "ui.dock.reset" ||
        name == "darurovido.process") {
        enabled = true;
    } else {
        // A command the engine has no answer for is shown disabled.
        enabled = frame.live.command_available(name).value_or(false);
    }
    // An item whose command needs a value nothing here can ask for never
    // runs, unless the item gives it (View > Rulers > Timecode).
    if (never_runs(name, path)) enabled = false;
    const bool checked = name != "ui.dock" && name != "ui.dock.reset" && item_checked(frame, path, name);
    return {enabled, checked};
}

// The undo text replaces the node's label where there is one. The mark is put in front last, so it
// goes with either.
std::string path_menu_item_label(const AppFacts& live, const PathMenuNode& node,
                                 std::optional<std::string_view> command, bool checked) {
    std::string label;
    if (command)
        if (auto undo = undo_redo_label(live, *command)) label = std::move(*undo);
    if (label.empty()) label = translate(node.label);
    return checked ? fmt::format("\u2714 {}", label) : label;
}

void path_menu_item_ui(const FrameContext& frame, CommandSink& sink, const PathMenuNode& node,
                       std::span<const MenuBinding> bindings) {
    const std::optional<std::string> command = menu_path_to_window_command(node.path, bindings);
    // A view into `command`, which therefore has to outlive the calls below.
    const std::optional<std::string_view> name = command ? std::optional<std::string_view>(*command) : std::nullopt;
    const MenuItemState state = menu_item_state(frame, node.path, name);
    const std::string label = path_menu_item_label(frame.live, node, name, state.checked);
    const std::string shortcut = command ? shortcut_text(*command, platform_is_macos) : std::string();
    // The path keeps the toolkit id apart from the changing label.
    const std::string item = fmt::format("{}###{}", label, node.path);
    const bool clicked = ImGui::MenuItem(item.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(), false, state.enabled);
    record_entry(label, shortcut, state.enabled, state.checked);
    // A leaf without a command still draws, with no shortcut, and a click on it runs nothing. The
    // path is handed over too, since it tells items that share a command apart.
    if (clicked && command) invoke_menu_path(frame, sink, *command, node.path);
}

// ---- what the bar offers ----------------------------------------------------------

const std::vector<std::pair<std::string, Json>>& menu_row_commands() {
    // Built at the first call and then kept. One command can occur several times with different
    // arguments, and repeats are not removed, so don't use the command name alone as a key.
    static const std::vector<std::pair<std::string, Json>> list = [] {
        std::vector<const MenuRow*> leaves;
        menu_leaf_rows(menu_bar_rows(), leaves);
        std::vector<std::pair<std::string, Json>> out;
        // The leaves are pointers into the menu rows and are used while the list is built. What is
        // stored are copies of the target and its arguments.
        for (const MenuRow* item : leaves)
            if (menu_target_kind(item->target) == MenuTargetKind::Command) out.emplace_back(item->target, item->params);
        for (std::string_view extra : {"track.new", "file.bounce_mix", "window.clip_list_view"})
            out.emplace_back(extra, Json::object());
        // `view.ruler` names its ruler `ruler`, as the path menus send it.
        for (std::string_view rule : {"bars_beats", "min_secs", "timecode", "feet_frames", "samples", "tempo", "meter",
                                      "key", "chords", "markers"})
            out.emplace_back("view.ruler", Json{{"ruler", rule}});
        return out;
    }();
    return list;
}

const std::vector<BarItem>& bar_command_items() {
    // Built once, with the rows of the menu text first and the leaves of the "more:" submenus
    // after them. Both halves are in menu order.
    static const std::vector<BarItem> items = [] {
        const std::vector<PathMenuNode> tree = build_path_menu();
        std::vector<std::string> menus;
        std::vector<BarItem> text, more;
        collect_bar_items(menu_bar_rows(), tree, menus, text, more);
        text.insert(text.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        return text;
    }();
    return items;
}

bool path_node_offers_new_command(const PathMenuNode& node) {
    if (!node.children.empty())
        return std::ranges::any_of(node.children, [](const PathMenuNode& c) { return path_node_offers_new_command(c); });
    // A leaf is new when it resolves to a command and more_menu_excludes does not name it. The
    // arguments are passed along with the command, so the same command can be judged differently
    // for two paths.
    const auto command = menu_path_to_window_command(node.path, bindings());
    if (!command) return false;
    return !more_menu_excludes(*command, menu_path_args(node.path, *command));
}

}  // namespace wavelark::desktop_ui
