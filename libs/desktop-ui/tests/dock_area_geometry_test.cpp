// The dock's geometry without a toolkit: splits, stacks, tab strips, drop
// zones and the drop hit test.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/ui/workspace.hpp"

namespace wavelark::desktop_ui {
namespace {

using ui::Panel;
using SplitKind = ui::SplitSize::Kind;

TEST(DockGeometry, RatioSplitShareAndProportionalMinimums) {
    const auto g = split_geometry({0, 0, 1000, 500}, ui::SplitAxis::Horizontal, SplitKind::Ratio, 0.5f, 4.0f);
    ASSERT_TRUE(g);
    EXPECT_FLOAT_EQ(g->available, 996.0f);
    EXPECT_EQ(g->first, (DockRect{0, 0, 498, 500}));
    EXPECT_EQ(g->gap, (DockRect{498, 0, 502, 500}));
    EXPECT_EQ(g->second, (DockRect{502, 0, 1000, 500}));
    // Minimums 700 and 500 do not fit in 996: both scaled by 996 / 1200.
    const LengthRange r = proportional_range(996.0f, 700.0f, 500.0f, 1e6f, 1e6f);
    EXPECT_NEAR(r.lo, 700.0 * 996.0 / 1200.0, 1e-3);
    EXPECT_NEAR(r.hi, 700.0 * 996.0 / 1200.0, 1e-3);
    // Maximums that contradict the minimums are ignored.
    EXPECT_EQ(proportional_range(500.0f, 100.0f, 100.0f, 50.0f, 1e6f), (LengthRange{100.0f, 400.0f}));
    EXPECT_EQ(proportional_range(500.0f, 100.0f, 100.0f, 300.0f, 300.0f), (LengthRange{200.0f, 300.0f}));
}

TEST(DockGeometry, SplitKindsAndDrag) {
    const auto second = split_geometry({0, 0, 100, 200}, ui::SplitAxis::Vertical, SplitKind::FixedSecond, 500.0f, 4.0f);
    ASSERT_TRUE(second);
    EXPECT_FLOAT_EQ(second->first_length, 0.0f);
    EXPECT_EQ(second->second, (DockRect{0, 4, 100, 200}));
    const auto g = split_geometry({0, 0, 1000, 500}, ui::SplitAxis::Horizontal, SplitKind::Ratio, 0.5f, 4.0f);
    EXPECT_EQ(split_size_after_drag(*g, SplitKind::Ratio, 100.0f), ui::SplitSize::ratio(static_cast<float>(598.0 / 996.0)));
    EXPECT_EQ(split_size_after_drag(*g, SplitKind::FixedSecond, 100.0f), ui::SplitSize::fixed_second(398.0f));
    EXPECT_EQ(split_size_after_drag(*g, SplitKind::FixedFirst, -1000.0f), ui::SplitSize::fixed_first(0.0f));
    EXPECT_FALSE(split_size_after_drag(*g, SplitKind::Ratio, std::nanf("")));
    const float nan = std::nanf("");
    EXPECT_FALSE(split_geometry({0, 0, nan, 10}, ui::SplitAxis::Horizontal, SplitKind::Ratio, 0.5f, 4.0f));
    EXPECT_FALSE(split_geometry({0, 0, 10, 10}, ui::SplitAxis::Horizontal, SplitKind::Ratio, 0.5f, -1.0f));
    EXPECT_FALSE(split_geometry({10, 0, 0, 10}, ui::SplitAxis::Horizontal, SplitKind::Ratio, 0.5f, 4.0f));
}

TEST(DockGeometry, NodeLimits) {
    const DockStyle style;
    // A lone document view has no strip; a tab group adds the header.
    EXPECT_EQ(node_size_limits(style, ui::Node::tabs({Panel::canvas})), (SizeLimits{300, 240, 1e6f, 1e6f}));
    EXPECT_EQ(node_size_limits(style, ui::Node::tabs({Panel::history, Panel::levels})),
              (SizeLimits{200, 106, 720, 1e6f}));
    EXPECT_EQ(node_size_limits(style, ui::Node::tabs({})), (SizeLimits{0, 26, 1e6f, 1e6f}));
    const ui::Node stack = ui::Node::stack({{Panel::levels, true, {}}, {Panel::history, false, {}}});
    EXPECT_EQ(node_size_limits(style, stack), (SizeLimits{200, 26 + 50 + 26, 720, 1e6f}));
    const ui::Node split = ui::Node::split(ui::SplitAxis::Horizontal, ui::SplitSize::ratio(0.5f),
                                           ui::Node::tabs({Panel::canvas}), ui::Node::tabs({Panel::history}));
    EXPECT_EQ(node_size_limits(style, split), (SizeLimits{300 + 160 + 4, 240, 1e6f, 1e6f}));
}

// A deep tree is measured once per node: the cache holds every subtree, and
// what it gives equals the plain measure at every level.
TEST(DockGeometry, NodeLimitsCacheMeasuresEachNodeOnce) {
    const DockStyle style;
    ui::Node root = ui::Node::tabs({Panel::canvas});
    constexpr std::size_t depth = 40;
    for (std::size_t i = 0; i < depth; ++i)
        root = ui::Node::split(i % 2 ? ui::SplitAxis::Vertical : ui::SplitAxis::Horizontal, ui::SplitSize::ratio(0.5f),
                               std::move(root), i % 3 ? ui::Node::tabs({Panel::history}) : ui::Node::tabs({}));
    NodeLimitsCache cache;
    EXPECT_EQ(node_size_limits(style, root, cache), node_size_limits(style, root));
    EXPECT_EQ(cache.size(), 2 * depth + 1);
    const ui::Node* n = &root;
    while (const auto* split = std::get_if<ui::Node::Split>(&n->kind)) {
        ASSERT_TRUE(cache.contains(&*split->first));
        EXPECT_EQ(cache.at(&*split->first), node_size_limits(style, *split->first));
        EXPECT_EQ(node_size_limits(style, *split->second, cache), node_size_limits(style, *split->second));
        n = &*split->first;
    }
    EXPECT_EQ(cache.size(), 2 * depth + 1);
}

// Beside the document view the panels give way first: down to their
// minimums, then the document side's inner sides collapse, then the side
// itself; at the default layout's widths (root left column 200, main part
// with Essential Sound 200 beside the document view) and a document width of 800.
TEST(DockGeometry, PanelsBesideTheDocumentGiveWayFirst) {
    DockStyle style;
    style.min_body = 96.0f;
    const ui::Workspace ws = ui::default_layout();
    const auto& root = std::get<ui::Node::Split>(ws.layout.root->kind);
    const auto& main = std::get<ui::Node::Split>(root.second->kind);
    const auto& upper = std::get<ui::Node::Split>(main.first->kind);
    struct Case {
        float document_width, available;
        ui::Node::Split const* split;
        SplitPlan want;
    };
    const Case cases[] = {
        // No document width: the table's minimums alone.
        {0.0f, 1020.0f, &root, {{200.0f, 396.0f}, std::nullopt}},
        // 1600 wide: everything open, the left column up to what leaves the
        // main part its 800 + 4 + 200.
        {800.0f, 1596.0f, &root, {{200.0f, 592.0f}, std::nullopt}},
        {800.0f, 1270.0f, &upper, {{800.0f, 1070.0f}, std::nullopt}},
        // 1280 wide: the left column at most 272, Essential Sound its 200.
        {800.0f, 1276.0f, &root, {{200.0f, 272.0f}, std::nullopt}},
        {800.0f, 1000.0f, &upper, {{800.0f, 800.0f}, std::nullopt}},
        // 1100 wide: the left column keeps its 200 once Essential Sound collapses.
        {800.0f, 1096.0f, &root, {{200.0f, 266.0f}, std::nullopt}},
        {800.0f, 892.0f, &upper, {{866.0f, 866.0f}, true}},
        // 1024 wide: both sides become columns of tabs.
        {800.0f, 1020.0f, &root, {{26.0f, 26.0f}, false}},
        {800.0f, 990.0f, &upper, {{964.0f, 964.0f}, true}},
    };
    for (const Case& c : cases) {
        style.document_width = c.document_width;
        NodeLimitsCache cache;
        EXPECT_EQ(plan_split(style, *c.split, c.available, cache), c.want)
            << c.document_width << " in " << c.available;
    }
    // The collapsed widths: a column of tabs and a separator for each side.
    style.document_width = 800.0f;
    NodeLimitsCache cache;
    EXPECT_FLOAT_EQ(node_collapsed_width(style, *root.second, cache), 800.0f + 4.0f + 26.0f);
    EXPECT_FLOAT_EQ(node_collapsed_width(style, *ws.layout.root, cache), 26.0f + 4.0f + 830.0f);
    EXPECT_FLOAT_EQ(node_collapsed_width(style, *root.first, cache), 200.0f);
    // Vertical splits share as before, whatever the document wants.
    EXPECT_EQ(plan_split(style, main, 500.0f, cache).collapsed, std::nullopt);
}

TEST(DockGeometry, StackShares) {
    const DockStyle style;
    // Only the middle entry open: it takes all the room, no separator.
    const std::vector<ui::StackEntry> one{{Panel::history, false, {}}, {Panel::levels, true, {}},
                                          {Panel::video, false, {}}};
    const StackGeometry g = stack_geometry({0, 0, 300, 400}, one, style);
    EXPECT_FLOAT_EQ(g.room, 400.0f - 78.0f);
    EXPECT_EQ(g.entries[1].body, (DockRect{0, 52, 300, 374}));
    EXPECT_EQ(g.entries[2].header, (DockRect{0, 374, 300, 400}));
    // 30 points for three headers: 10 each, no bodies.
    const StackGeometry small = stack_geometry({0, 0, 300, 30}, one, style);
    EXPECT_FLOAT_EQ(small.room, 0.0f);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(small.entries[i].header.height(), 10.0f);
    EXPECT_FALSE(small.entries[1].separator);
    // Two open entries without heights share equally; a drag keeps the sum.
    const std::vector<ui::StackEntry> two{{Panel::history, true, {}}, {Panel::video, true, {}}};
    const StackGeometry pair = stack_geometry({0, 0, 300, 452}, two, style);
    EXPECT_FLOAT_EQ(pair.entries[0].body.height(), 200.0f);
    EXPECT_FLOAT_EQ(pair.entries[1].body.height(), 200.0f);
    ASSERT_TRUE(pair.entries[0].separator);
    const auto heights = stack_heights_after_drag(pair, two, 0, 1, 50.0f, style);
    ASSERT_TRUE(heights);
    EXPECT_FLOAT_EQ(heights->first + heights->second, 2 * style.min_body);
    EXPECT_FLOAT_EQ(heights->first, 50.0f);
    EXPECT_FALSE(stack_heights_after_drag(pair, two, 0, 1, 0.0f, style));
}

TEST(DockGeometry, TabStripFits) {
    struct Case {
        std::vector<float> pref;
        std::size_t active;
        float avail;
        std::vector<std::size_t> visible;
        float width;  // of every visible tab
        float overflow;
    };
    const std::vector<Case> cases = {
        {{100, 100, 100, 100, 100}, 0, 300, {0, 1, 2, 3, 4}, 60.0f, 0.0f},
        {std::vector<float>(10, 100), 5, 250, {0, 1, 2, 3, 5}, 45.6f, 22.0f},
        {{100, 100}, 0, 500, {0, 1}, 100.0f, 0.0f},
        {{300}, 0, 120, {0}, 120.0f, 0.0f},
        // The active tab stays visible wherever it is.
        {std::vector<float>(8, 100), 7, 100, {7}, 78.0f, 22.0f},
        {std::vector<float>(8, 100), 7, 140, {0, 7}, 59.0f, 22.0f},
    };
    for (const Case& c : cases) {
        const TabStripFit fit = fit_tab_strip(c.pref, c.active, c.avail);
        ASSERT_EQ(fit.visible.size(), c.visible.size()) << c.avail;
        for (std::size_t i = 0; i < c.visible.size(); ++i) {
            EXPECT_EQ(fit.visible[i].first, c.visible[i]);
            EXPECT_NEAR(fit.visible[i].second, c.width, 1e-3) << c.avail;
        }
        EXPECT_EQ(fit.visible.size() + fit.hidden.size(), c.pref.size());
        EXPECT_FLOAT_EQ(fit.overflow_width, c.overflow);
    }
    const float nan = std::nanf("");
    const TabStripFit odd = fit_tab_strip(std::vector<float>{nan, 50.0f}, 0, 100.0f);
    EXPECT_EQ(odd.visible[0].second, 0.0f);
}

TEST(DockGeometry, DropZones) {
    const DockRect r{0, 0, 400, 400};
    EXPECT_EQ(drop_zone_at(r, 100, 200), ui::Zone::Left);
    EXPECT_EQ(drop_zone_at(r, 101, 200), ui::Zone::Center);
    EXPECT_EQ(drop_zone_at(r, 100, 100), ui::Zone::Left);
    EXPECT_EQ(drop_zone_at(r, 300, 350), ui::Zone::Bottom);
    EXPECT_EQ(drop_zone_at(r, 0, 0), ui::Zone::Left);
    EXPECT_FALSE(drop_zone_at(r, 401, 200));
    EXPECT_FALSE(drop_zone_at(r, std::nanf(""), 200));
    EXPECT_EQ(zone_rect(r, ui::Zone::Right), (DockRect{200, 0, 400, 400}));
    EXPECT_EQ(zone_rect(r, ui::Zone::Top), (DockRect{0, 0, 400, 200}));
    EXPECT_FALSE(zone_rect(empty_dock_rect(), ui::Zone::Center));
    EXPECT_EQ(fit_rect_into({-50, 900, 50, 1000}, {0, 0, 400, 400}), (DockRect{0, 300, 100, 400}));
    EXPECT_EQ(fit_rect_into({0, 0, 1000, 0}, {0, 0, 400, 400}), (DockRect{0, 0, 400, 1}));
    EXPECT_EQ(fit_rect_into({std::nanf(""), 0, 10, 10}, {0, 0, 400, 400}).x0, 0.0f);
}

TEST(DockGeometry, HitTest) {
    DropRegion group;
    group.rect = {0, 0, 400, 400};
    group.header = DockRect{0, 0, 400, 26};
    group.tabs = {{Panel::history, {0, 0, 100, 26}}, {Panel::video, {100, 0, 200, 26}},
                  {Panel::levels, empty_dock_rect()}};
    group.panel = Panel::history;
    const std::vector<DropRegion> regions{group};

    // Left of the first tab's centre: before it; right of every centre: at the end.
    auto first = hit_test_drop(regions, Panel::favorites, 20, 10);
    ASSERT_TRUE(first);
    const auto& tab = std::get<DropTarget::Tab>(first->kind);
    EXPECT_EQ(tab.before, Panel::history);
    EXPECT_EQ(tab.marker, (DockRect{0, 0, 1, 26}));
    const auto end = std::get<DropTarget::Tab>(hit_test_drop(regions, Panel::favorites, 300, 10)->kind);
    EXPECT_EQ(end.before, std::nullopt);
    EXPECT_EQ(end.marker, (DockRect{199, 0, 201, 26}));
    // The dragged panel is the active one: the anchor is the next tab.
    EXPECT_EQ(std::get<DropTarget::Tab>(hit_test_drop(regions, Panel::history, 300, 10)->kind).anchor, Panel::video);
    // Edge zone, then the centre of a group that already holds the panel.
    const auto side = std::get<DropTarget::Zone>(hit_test_drop(regions, Panel::favorites, 399, 200)->kind);
    EXPECT_EQ(side.zone, ui::Zone::Right);
    EXPECT_EQ(side.preview, (DockRect{200, 0, 400, 400}));
    EXPECT_FALSE(hit_test_drop(regions, Panel::levels, 200, 200));
    EXPECT_EQ(std::get<DropTarget::Zone>(hit_test_drop(regions, Panel::favorites, 200, 200)->kind).zone,
              ui::Zone::Center);

    // Alone in its own group: no target. A lone document view takes no tabs.
    DropRegion own;
    own.rect = {0, 0, 400, 400};
    own.tabs = {{Panel::history, {0, 0, 100, 26}}};
    own.panel = Panel::history;
    EXPECT_FALSE(hit_test_drop(std::vector<DropRegion>{own}, Panel::history, 200, 200));
    DropRegion doc;
    doc.rect = {0, 0, 400, 400};
    doc.accepts_tabs = false;
    doc.panel = Panel::canvas;
    EXPECT_FALSE(hit_test_drop(std::vector<DropRegion>{doc}, Panel::history, 200, 200));
    EXPECT_EQ(std::get<DropTarget::Zone>(hit_test_drop(std::vector<DropRegion>{doc}, Panel::history, 5, 200)->kind).zone,
              ui::Zone::Left);

    // Overlapping regions: the last drawn (topmost) decides; edges count inside.
    DropRegion top = own;
    top.rect = {100, 100, 300, 300};
    top.zones = false;
    top.panel = Panel::video;
    top.tabs = {{Panel::video, {100, 100, 150, 126}}};
    const auto floating = hit_test_drop(std::vector<DropRegion>{group, top}, Panel::favorites, 300, 300);
    ASSERT_TRUE(floating);
    EXPECT_EQ(std::get<DropTarget::Zone>(floating->kind).preview, top.rect);
    EXPECT_FALSE(hit_test_drop(std::vector<DropRegion>{}, Panel::favorites, 0, 0));
    EXPECT_FALSE(hit_test_drop(regions, Panel::favorites, std::numeric_limits<float>::infinity(), 0));
}

}  // namespace
}  // namespace wavelark::desktop_ui
