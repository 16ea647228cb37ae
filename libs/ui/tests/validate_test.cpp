/*
 * Pins down which layouts `Layout::validate` accepts, which error it gives first when several
 * apply, and where the tree walks give up. Most cases are read from JSON and passed through
 * `check`, which turns the result into text. Layouts that JSON can't express, or that are too
 * large to write out, are built from nodes in code. The remaining tests cover the walks over
 * missing and empty parts, the search limits and the copying of a workspace.
 */
#include <cmath>
#include <limits>

#include "support.hpp"

namespace wavelark::ui {
namespace {

using namespace test;

// What `check` returns for a layout that passes, so successes and error texts fit in one column of
// the table.
constexpr std::string_view ok = "";

// A chain of splits `depth` levels deep (the root at depth 1) ending in `leaf`.
std::string chain(int depth, const std::string& leaf) {
    std::string node = leaf;
    // Works from the leaf upwards and adds one split per round, so depth 1 is the bare leaf and
    // depth 59 takes 58 splits. The first children are empty tab groups, which are valid, so the
    // depth is the only thing that can fail.
    for (int d = depth - 1; d >= 1; --d) node = split("H", ratio(), tabs({}), node);
    return node;
}

std::string check(const Layout& l) {
    auto r = l.validate();
    return r ? std::string() : std::string(message(r.error()));
}

TEST(LayoutValidate, CaseTable) {
    const std::string cv = tabs({"canvas"});
    // `expect` can be a view because it refers to constants; `layout` is built at run time and has
    // to be owned.
    struct Case {
        const char* name;
        std::string layout;
        std::string_view expect;
    } cases[] = {
        {"single canvas group", layout(cv), ok},
        {"nothing docked", layout("null"), ok},
        {"empty group, active 0", layout(tabs({})), ok},
        {"empty group, active 1", layout(tabs({}, 1)), active},
        {"active past the end", layout(split("H", ratio(), tabs({"tracks"}, 1), cv)), active},
        {"window without panels", layout(cv, {window({})}), geometry},
        {"Ratio 1.0", layout(split("H", ratio(1.0), tabs({"tracks"}), cv)), ok},
        {"FixedFirst 1,000,000", layout(split("H", R"({"FixedFirst":1000000})", tabs({"tracks"}), cv)), ok},
        {"Ratio 1.01", layout(split("H", ratio(1.01), tabs({"tracks"}), cv)), geometry},
        {"FixedSecond 1,000,001", layout(split("H", R"({"FixedSecond":1000001})", tabs({"tracks"}), cv)), geometry},
        {"negative size", layout(split("H", R"({"FixedFirst":-1})", tabs({"tracks"}), cv)), geometry},
        // 1e39 is beyond the float range: it reads as infinity.
        {"infinite size", layout(split("H", R"({"FixedFirst":1e39})", tabs({"tracks"}), cv)), geometry},
        {"-0 size", layout(split("H", R"({"Ratio":-0.0})", tabs({"tracks"}), cv)), ok},
        {"x at -1,000,000", layout(cv, {window({"levels"}, 0, "[-1000000,0,10,10]")}), ok},
        {"width 0", layout(cv, {window({"levels"}, 0, "[0,0,0,10]")}), geometry},
        {"height 1,000,001", layout(cv, {window({"levels"}, 0, "[0,0,10,1000001]")}), geometry},
        {"depth 59", layout(chain(59, cv)), ok},
        {"depth 60", layout(chain(60, cv)), limit},
        {"a tab group beyond the depth limit reports the limit first", layout(chain(60, tabs({"canvas", "canvas"}, 7))),
         limit},
        {"panel in two groups", layout(split("H", ratio(), tabs({"tracks"}), tabs({"canvas", "tracks"}))), duplicate},
        {"panel docked and floating", layout(split("H", ratio(), tabs({"tracks"}), cv), {window({"tracks"})}), duplicate},
        {"stack height 1,000,001", layout(split("H", ratio(), stack({entry("tracks", true, "1000001")}), cv)), geometry},
        {"stack entry without height", layout(split("H", ratio(), stack({entry("tracks")}), cv)), ok},
        {"stack entry and tab of one panel", layout(split("H", ratio(), stack({entry("canvas")}), cv)), duplicate},
        // The rectangle is tested before the panel list and the active index.
        {"bad rectangle before active index", layout(cv, {window({"levels"}, 3, "[0,0,-5,10]")}), geometry},
        {"active index before duplicates", layout(cv, {window({"canvas"}, 1)}), active},
        {"tree checked before windows", layout(tabs({"tracks"}, 1), {window({}, 0, "[0,0,0,0]")}), active},
    };
    // The layouts must read without complaint even when they are broken, so that the error
    // compared here comes from `validate`.
    for (const auto& c : cases) EXPECT_EQ(check(read_layout(c.layout)), c.expect) << c.name;
}

TEST(LayoutValidate, NanAndLimitsBuiltInCode) {
    // JSON has no way to write NaN, so it is placed in code. NaN makes both `< 0` and `> 1` false,
    // and a range check written as a search for bad values would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Layout l;
    l.root = Node::split(SplitAxis::Horizontal, SplitSize::ratio(nan), Node::tabs({Panel::tracks}),
                         Node::tabs({Panel::canvas}));
    EXPECT_EQ(check(l), geometry);

    // The tree is made valid again, which leaves the window's rectangle as the only possible cause
    // of the next error.
    l.root = Node::tabs({Panel::canvas});
    l.floating = {Floating{{Panel::levels}, 0, {nan, 0, 10, 10}}};
    EXPECT_EQ(check(l), geometry);

    // More than 4,096 windows is refused before anything else is looked at.
    l.floating.assign(max_floating + 1, Floating{{}, 9, {nan, 0, 0, 0}});
    // These windows also have no panels, an active index of 9 and a NaN position, each of which
    // would give another error; getting the limit shows that the count is tested first.
    EXPECT_EQ(check(l), limit);
}

// A balanced tree of `levels` levels: 2^levels - 1 nodes, empty leaves but
// for `last` in the last one.
Node balanced(int levels, Panel last, bool is_last = true) {
    // `levels` must be at least 1, or the recursion never reaches a leaf.
    if (levels == 1) return is_last ? Node::tabs({last}) : Node::tabs({});
    // Only the second child inherits `is_last`, so one leaf gets the panel, the rightmost. With 3
    // levels there are 7 nodes and 4 leaves, and the fourth holds `last`.
    return Node::split(SplitAxis::Vertical, SplitSize::ratio(0.5f), balanced(levels - 1, last, false),
                       balanced(levels - 1, last, is_last));
}

TEST(LayoutValidate, NodeLimitAndBoundedWalks) {
    Layout l;
    l.root = balanced(13, Panel::levels);  // 8,191 nodes
    EXPECT_EQ(check(l), ok);
    EXPECT_NE(l.contains(Panel::levels), nullptr);

    // At 14 levels the tree is far below the depth limit of the table above, so the refusal comes
    // from the number of nodes.
    l.root = balanced(14, Panel::levels);  // 16,383 nodes
    EXPECT_EQ(check(l), limit);
    // The walk stops at 8,192 nodes: the panel in the last leaf is absent.
    EXPECT_EQ(l.contains(Panel::levels), nullptr);
    // The other leaves that the walk does reach are empty groups, so there is nothing to collect.
    EXPECT_TRUE(collect_dock_entries(l).empty());
}

TEST(LayoutWalks, EmptyLayoutsAndGroups) {
    Layout none;
    EXPECT_TRUE(collect_dock_entries(none).empty());
    // A panel that isn't in the layout shares no group, not even with itself.
    EXPECT_FALSE(none.same_group(Panel::canvas, Panel::canvas));

    const Layout l = read_layout(layout(split("H", ratio(), stack({entry("tracks"), entry("clips")}), tabs({"canvas"})),
                                        {window({"levels", "video"})}));
    std::vector<Panel> walk;
    // The walk yields pointers into `l`, which has to outlive them; the panels are copied out to
    // compare by value. The order is the docked tree, first child before second, and then the
    // windows.
    for (const Panel* p : collect_dock_entries(l)) walk.push_back(*p);
    EXPECT_EQ(walk, (std::vector<Panel>{Panel::tracks, Panel::clips, Panel::canvas, Panel::levels, Panel::video}));
    EXPECT_TRUE(l.same_group(Panel::levels, Panel::video));
    EXPECT_TRUE(l.same_group(Panel::tracks, Panel::clips));
    EXPECT_FALSE(l.same_group(Panel::canvas, Panel::levels));
    ASSERT_NE(l.root->find_entry(Panel::clips), nullptr);
    // `find_entry` looks for stack entries only: canvas is docked, but as a tab.
    EXPECT_EQ(l.root->find_entry(Panel::canvas), nullptr);
}

TEST(LayoutWalks, OccurrenceLimit) {
    // 4,097 occurrences (of one panel, which validation refuses): the walk
    // stops at 4,096, so a panel after them is absent.
    Layout l;
    // One more than the limit, all in the first child, so the walk runs out before it gets to
    // canvas in the second.
    std::vector<Panel> many(max_occurrences + 1, Panel::tracks);
    l.root = Node::split(SplitAxis::Horizontal, SplitSize::ratio(0.5f), Node::tabs(many),
                         Node::tabs({Panel::canvas}));
    EXPECT_EQ(collect_dock_entries(l).size(), max_occurrences);
    EXPECT_EQ(l.contains(Panel::canvas), nullptr);
}

TEST(LayoutCopy, IsDeep) {
    Workspace ws = default_layout();
    ws.hidden.emplace_back(Panel::tracks, Location{});
    const Workspace original = ws;
    Workspace copy = ws;
    // These `std::get` calls throw if the default layout no longer starts with a split whose first
    // child is a split that itself begins with a tab group.
    auto& root = std::get<Node::Split>(copy.layout.root->kind);
    auto& left = std::get<Node::Split>(root.first->kind);
    std::get<Node::Tabs>(left.first->kind).panels.push_back(Panel::tracks);
    copy.hidden.clear();
    EXPECT_EQ(ws, original);
    EXPECT_NE(copy, original);
}

}  // namespace
}  // namespace wavelark::ui
