/*
 * Pins down the menu text parser and the two menu trees built with it. Small recursive helpers
 * tally, visit and search `MenuRow` trees; the tests use them to compare whole-tree totals, root
 * order and selected rows with fixed expectations. Changing the menu text therefore usually means
 * changing numbers here too. The remaining tests feed `parse_menu_text` a short hand-written text
 * for its line rules and check how a target string is sorted into a kind and a name.
 */
#include <functional>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "wavelark/desktop_ui/menu_tree.hpp"

namespace wavelark::desktop_ui {
namespace {

// Totals for one tree. Each row falls into exactly one of separators, submenus or `kinds`, so
// those add up to `items`; `extras` overlaps them and is counted on the side.
struct Counts {
    int items = 0, separators = 0, submenus = 0, extras = 0;
    std::map<MenuTargetKind, int> kinds;
};

// Adds to `c` without resetting it, so the caller must pass a fresh `Counts` for each tree.
void count(const std::vector<MenuRow>& items, Counts& c) {
    for (const MenuRow& i : items) {
        ++c.items;
        if (i.separator) ++c.separators;
        if (i.submenu()) ++c.submenus;
        // Extra separators are left out of this total; the File menu's one is checked separately
        // in RootsAndTargets.
        if (i.extra && !i.separator) ++c.extras;
        // Only leaves have a kind worth counting. Submenu rows have no target and would otherwise
        // inflate `None`.
        if (!i.separator && !i.submenu()) ++c.kinds[menu_target_kind(i.target)];
        count(i.children, c);
    }
}

// Visits a parent before its children, in menu order.
void walk(const std::vector<MenuRow>& items, const std::function<void(const MenuRow&)>& f) {
    for (const MenuRow& i : items) {
        f(i);
        walk(i.children, f);
    }
}

// Searches one level only and returns the first match, so nested rows need chained calls. The
// result points into `items` and is null when no label matches.
const MenuRow* find(const std::vector<MenuRow>& items, std::string_view label) {
    for (const MenuRow& i : items)
        if (i.label == label) return &i;
    return nullptr;
}

TEST(MenuText, CountsOfBothTexts) {
    struct Expect {
        const std::vector<MenuRow>* items;
        int all, separators, submenus, disabled, commands, actions, dock, host, more, list, extras;
    };
    // The columns can be checked by hand when they change: for the menu bar, 103 separators + 62
    // submenus + 309 + 137 + 41 + 9 + 9 + 10 + 6 leaves = 686 rows.
    const Expect expects[] = {
        // File › Import › Video... is one of our own.
        {&menu_bar_rows(), 686, 103, 62, 309, 137, 41, 9, 9, 10, 6, 45},
        {&context_menu_rows(), 363, 72, 46, 98, 82, 60, 0, 0, 0, 5, 11},
    };
    for (const Expect& e : expects) {
        Counts c;
        count(*e.items, c);
        EXPECT_EQ(c.items, e.all);
        EXPECT_EQ(c.separators, e.separators);
        EXPECT_EQ(c.submenus, e.submenus);
        EXPECT_EQ(c.kinds[MenuTargetKind::Disabled], e.disabled);
        EXPECT_EQ(c.kinds[MenuTargetKind::Command], e.commands);
        EXPECT_EQ(c.kinds[MenuTargetKind::Action], e.actions);
        EXPECT_EQ(c.kinds[MenuTargetKind::Dock], e.dock);
        EXPECT_EQ(c.kinds[MenuTargetKind::Host], e.host);
        EXPECT_EQ(c.kinds[MenuTargetKind::More], e.more);
        EXPECT_EQ(c.kinds[MenuTargetKind::List], e.list);
        EXPECT_EQ(c.extras, e.extras);
        // A kind that was not met reads as 0, since `operator[]` inserts a zero. This one must
        // stay 0: a leaf without a usable target would land here.
        EXPECT_EQ(c.kinds[MenuTargetKind::None], 0);
    }
}

TEST(MenuText, RootsAndTargets) {
    std::vector<std::string_view> roots;
    for (const auto& i : menu_bar_rows()) roots.push_back(i.label);
    EXPECT_EQ(roots, (std::vector<std::string_view>{"File", "Edit", "Multitrack", "Clip", "Effects", "Favorites",
                                                    "View", "Window", "Help"}));
    roots.clear();
    for (const auto& i : context_menu_rows()) roots.push_back(i.label);
    EXPECT_EQ(roots, (std::vector<std::string_view>{"Clip", "Track Area", "Time Selection", "Time Ruler", "Marker",
                                                    "File", "Effects Rack Slot", "Fader"}));

    std::set<std::string_view> more, actions;
    walk(menu_bar_rows(), [&](const MenuRow& i) {
        // A set drops repeats, so its ten names together with the count of ten `More` rows mean
        // that each name occurs once.
        if (menu_target_kind(i.target) == MenuTargetKind::More) more.insert(menu_target_name(i.target));
        if (i.submenu()) {
            EXPECT_TRUE(i.target.empty() && i.keys.empty() && i.params.empty()) << i.label;
        }
        // Running this target without "process" clears the current choice, so an entry lacking the
        // key would do something other than its label says.
        if (i.target == "darurovido.process") {
            EXPECT_TRUE(i.params.contains("process")) << i.label;
        }
    });
    EXPECT_EQ(more, (std::set<std::string_view>{"File", "Edit", "Options", "Setup", "Track", "Event", "Clip",
                                                "DarurOvido", "View", "Window"}));
    for (const auto* items : {&menu_bar_rows(), &context_menu_rows()})
        walk(*items, [&](const MenuRow& i) {
            if (menu_target_kind(i.target) == MenuTargetKind::Action) actions.insert(i.target);
        });
    // Distinct targets across both trees, fewer than the 41 + 60 = 101 rows that use them, because
    // many rows share an action.
    EXPECT_EQ(actions.size(), 35u);

    // Items from several places: keys, params, fields left out.
    const auto& file = *find(menu_bar_rows(), "File");
    const auto* link = find(file.children, "Open from Link...");
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->extra);
    EXPECT_EQ(link->target, "host:cloud.open_link");
    // Params left out of the text become an empty object, not null, so callers can look up keys
    // directly.
    EXPECT_EQ(link->params, Json::object());
    const auto* save_sel = find(file.children, "Save Selection As...");
    ASSERT_NE(save_sel, nullptr);
    EXPECT_EQ(save_sel->target, "-");
    // A disabled row keeps its shortcut text.
    EXPECT_EQ(save_sel->keys, "Ctrl+Alt+S");
    int extra_separators = 0;
    for (const auto& i : file.children) extra_separators += i.separator && i.extra;
    EXPECT_EQ(extra_separators, 1);

    const auto* fade_in = find(find(menu_bar_rows(), "Favorites")->children, "Fade In");
    ASSERT_NE(fade_in, nullptr);
    EXPECT_EQ(fade_in->target, "waveform.fade_in");
    EXPECT_TRUE(fade_in->keys.empty());

    const auto& view = *find(menu_bar_rows(), "View");
    const auto* zoom = find(view.children, "Zoom");
    ASSERT_NE(zoom, nullptr);
    // The expected key is a single backslash, escaped for C++.
    EXPECT_EQ(find(zoom->children, "Zoom Reset (Time)")->keys, "\\");
    EXPECT_EQ(find(zoom->children, "Zoom Out Vertically")->params, (Json{{"factor", 0.5}}));

    // The context roots each hold their own copy of the repeated submenus.
    const auto* clip_select = find(context_menu_root("Clip")->children, "Select");
    const auto* area_select = find(context_menu_root("Track Area")->children, "Select");
    // Both must be found before the comparison below, which would also pass if just one of them
    // were null.
    ASSERT_TRUE(clip_select && area_select);
    EXPECT_NE(clip_select, area_select);
    EXPECT_EQ(find(context_menu_root("Fader")->children, "Zero")->target, "@fader_zero");
    EXPECT_EQ(context_menu_root("Nope"), nullptr);
}

TEST(MenuText, LineRules) {
    // Fields are split by tabs in the order label, target, params, keys, and leading spaces give
    // the depth, two per level.
    const std::string text =
        "# comment\n"
        "Top\r\n"
        "  Item\tcmd.a\t{\"x\":1}\tCtrl+A\n"
        "   \t  \n"
        "  +----\tcmd.ignored\t{\"y\":2}\n"
        "  ----\n"
        "  Sub\n"
        "      Deep\tcmd.b\n"            // two levels deeper: still a child of Sub
        "    Bad\tcmd.c\tnot json\n"
        "\tTabbed\tcmd.d\n"              // tabs are not indentation
        " Odd\tcmd.e\n"                  // one space is depth 0
        "Second\n";
    const auto items = parse_menu_text(text);
    // Of the twelve lines, the comment and the blank one produce no row. The other ten become four
    // roots, four children of "Top" and two children of "Sub".
    ASSERT_EQ(items.size(), 4u);
    const auto& top = items[0];
    ASSERT_EQ(top.children.size(), 4u);
    EXPECT_EQ(top.children[0].label, "Item");
    EXPECT_EQ(top.children[0].params, (Json{{"x", 1}}));
    EXPECT_EQ(top.children[0].keys, "Ctrl+A");
    // The leading "+" marks a row as extra, on a separator too, while the target written after it
    // is dropped.
    EXPECT_TRUE(top.children[1].separator && top.children[1].extra);
    EXPECT_TRUE(top.children[1].target.empty());
    EXPECT_TRUE(top.children[2].separator && !top.children[2].extra);
    const auto& sub = top.children[3];
    // "Deep" has six spaces and "Bad" four, yet they are siblings: a row hangs under the nearest
    // earlier row with a smaller depth, which is "Sub" for both.
    ASSERT_EQ(sub.children.size(), 2u);
    EXPECT_EQ(sub.children[0].label, "Deep");
    EXPECT_EQ(sub.children[0].params, Json::object());
    EXPECT_EQ(sub.children[1].label, "Bad");
    // Malformed JSON costs the row its params, not its place in the menu.
    EXPECT_EQ(sub.children[1].params, Json::object());
    EXPECT_EQ(items[1].label, "");  // "\tTabbed": an empty label at depth 0
    // The leading tab ends an empty first field, which shifts "Tabbed" into the target column.
    EXPECT_EQ(items[1].target, "Tabbed");
    EXPECT_EQ(items[2].label, "Odd");
    EXPECT_EQ(items[3].label, "Second");
    EXPECT_TRUE(parse_menu_text("").empty());
    EXPECT_TRUE(parse_menu_text("  \n#x\n").empty());
}

TEST(MenuText, TargetKinds) {
    EXPECT_EQ(menu_target_kind("-"), MenuTargetKind::Disabled);
    // Only a lone "-" means disabled. The whole string is compared, not its first character, so
    // "--" falls through to a command.
    EXPECT_EQ(menu_target_kind("--"), MenuTargetKind::Command);
    EXPECT_EQ(menu_target_kind("@razor"), MenuTargetKind::Action);
    EXPECT_EQ(menu_target_name("@razor"), "razor");
    EXPECT_EQ(menu_target_name("dock:video"), "video");
    EXPECT_EQ(menu_target_name("list:grid"), "grid");
    // With no "@" or known prefix to strip, the name is the entire target, dot included.
    EXPECT_EQ(menu_target_name("edit.cut"), "edit.cut");
}

}  // namespace
}  // namespace wavelark::desktop_ui
