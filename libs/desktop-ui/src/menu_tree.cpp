/*
 * Turns indented, TAB-separated menu text into a tree of rows, and splits the target strings those
 * rows carry into a kind and a name. The menu bar and the context menus each parse their text on
 * first use and keep the result for the rest of the program, so references and pointers to their
 * rows stay valid. Indentation alone decides which row becomes the parent of the next.
 */
#include "wavelark/desktop_ui/menu_tree.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "wavelark/base/text.hpp"

namespace wavelark::desktop_ui {
namespace {

bool blank(std::string_view line) { return base::trim_unicode(line).empty(); }

// The next TAB-separated field; empty once the line is used up.
std::string_view next_field(std::string_view& rest, bool& more) {
    // `more` tells an empty field from the end of the line, so a row may leave out its trailing
    // fields: a label and a target alone give empty params and keys.
    if (!more) return {};
    const auto tab = rest.find('\t');
    std::string_view field = rest.substr(0, tab);
    if (tab == std::string_view::npos) {
        more = false;
        rest = {};
    } else {
        rest.remove_prefix(tab + 1);
    }
    return field;
}

// Any JSON value; the empty object when absent or unreadable.
Json params_value(std::string_view text) {
    if (text.empty()) return Json::object();
    auto parsed = base::parse_json(text);
    if (!parsed) return Json::object();
    return std::move(*parsed);
}

}  // namespace

std::vector<MenuRow> parse_menu_text(std::string_view text) {
    std::vector<MenuRow> top;
    // (depth, item) of the open ancestors; an item only moves once its
    // later siblings arrive, and they pop it first.
    std::vector<std::pair<std::size_t, MenuRow*>> open;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // A # marks a comment only in the first column; after leading spaces it is part of a
        // label.
        if (line.empty() || line.front() == '#' || blank(line)) continue;

        std::size_t spaces = 0;
        while (spaces < line.size() && line[spaces] == ' ') ++spaces;
        // Two spaces make one level and an odd one is dropped, so 4 and 5 spaces both give depth
        // 2.
        const std::size_t depth = spaces / 2;
        std::string_view rest = line.substr(spaces);

        MenuRow item;
        bool more = true;
        std::string_view label = next_field(rest, more);
        if (label.starts_with('+')) {
            item.extra = true;
            label.remove_prefix(1);
        }
        item.label = label;
        // Tested after the + is gone, so "+----" is a separator with `extra` set.
        item.separator = label == "----";
        const std::string_view target = next_field(rest, more);
        const std::string_view params = next_field(rest, more);
        const std::string_view keys = next_field(rest, more);
        if (!item.separator) {
            item.target = target;
            item.params = params_value(params);
            item.keys = keys;
        }

        while (!open.empty() && open.back().first >= depth) open.pop_back();
        // With siblings and deeper rows popped, the last open item is the nearest shallower row,
        // so a row that skips a level still finds a parent.
        std::vector<MenuRow>& siblings = open.empty() ? top : open.back().second->children;
        siblings.push_back(std::move(item));
        open.emplace_back(depth, &siblings.back());
    }
    return top;
}

const std::vector<MenuRow>& menu_bar_rows() {
    static const std::vector<MenuRow> items = parse_menu_text(menu_bar_text);
    return items;
}

const std::vector<MenuRow>& context_menu_rows() {
    static const std::vector<MenuRow> items = parse_menu_text(context_menu_text);
    return items;
}

const MenuRow* context_menu_root(std::string_view label) {
    for (const MenuRow& root : context_menu_rows())
        if (root.label == label) return &root;
    return nullptr;
}

MenuTargetKind menu_target_kind(std::string_view target) {
    if (target.empty()) return MenuTargetKind::None;
    if (target == "-") return MenuTargetKind::Disabled;
    if (target.starts_with('@')) return MenuTargetKind::Action;
    if (target.starts_with("dock:")) return MenuTargetKind::Dock;
    if (target.starts_with("host:")) return MenuTargetKind::Host;
    if (target.starts_with("more:")) return MenuTargetKind::More;
    if (target.starts_with("list:")) return MenuTargetKind::List;
    return MenuTargetKind::Command;
}

std::string_view menu_target_name(std::string_view target) {
    switch (menu_target_kind(target)) {
    case MenuTargetKind::Action: return target.substr(1);
    case MenuTargetKind::Dock:
    case MenuTargetKind::Host:
    case MenuTargetKind::More:
    // Each of these prefixes is five characters long, so "dock:mixer" gives "mixer".
    case MenuTargetKind::List: return target.substr(5);
    default: return target;
    }
}

}  // namespace wavelark::desktop_ui
