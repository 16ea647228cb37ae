// The dock's pure geometry: panel tables, node limits, split and stack
// lengths, tab strips, drop zones and the drop hit test.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <imgui.h>

#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/language.hpp"

namespace wavelark::desktop_ui {

using ui::Panel;

namespace {

// Upper bound for lengths, widths and weights in this geometry. It is finite so that the limits of
// two split sides can be added and cut back by `capped`; infinities would turn later subtractions
// into NaN.
constexpr float geometry_cap = 1'000'000.0f;
// `hit_test_drop` gives no target for a longer list of regions, and the next constant does the
// same for the tabs of the region it hits.
constexpr std::size_t max_regions = 4096;
constexpr std::size_t max_region_tabs = 4096;

// `limits` is read in the order minimum width, minimum height, maximum width, maximum height, so
// Tracks is 140 to 520 wide and at least 120 high. `title` is the source text that `panel_title`
// hands to `translate`.
struct PanelRow {
    std::string_view title;
    SizeLimits limits;
};
// In `Panel` order; the document view's title comes from the dock area.
constexpr std::array<PanelRow, ui::panel_count> panel_rows = {{
    {"", {300, 240, geometry_cap, geometry_cap}},
    {"Tracks", {140, 120, 520, geometry_cap}},
    {"Files", {180, 120, 720, geometry_cap}},
    {"MIDI Editor", {420, 260, geometry_cap, geometry_cap}},
    {"Markers", {200, 100, geometry_cap, geometry_cap}},
    {"History", {160, 80, 720, geometry_cap}},
    {"Mixer", {300, 240, geometry_cap, geometry_cap}},
    {"Favorites", {160, 80, 720, geometry_cap}},
    {"Media Browser", {160, 80, 720, geometry_cap}},
    {"Effects Rack", {160, 80, 720, geometry_cap}},
    {"Video", {160, 80, 720, geometry_cap}},
    {"Essential Sound", {200, 120, 720, geometry_cap}},
    {"Levels", {200, 50, geometry_cap, geometry_cap}},
    {"Selection/View", {220, 50, 720, geometry_cap}},
}};

// The enumerator value is the index and is not range checked, so a new panel needs its row at the
// same position as in the enum. `std::array` accepts too few rows without an error, which would
// leave the last ones at their defaults.
const PanelRow& row_of(Panel p) { return panel_rows[static_cast<std::size_t>(p)]; }

// True for a panel that can't be moved, floated, closed or joined by tabs. `measure_node` uses it
// to tell which lone panel goes without a strip.
bool no_caps(const ui::PanelCaps& c) { return !c.movable && !c.floatable && !c.closable && !c.accepts_tabs; }

float cap(float v) { return std::min(v, geometry_cap); }

SizeLimits capped(SizeLimits l) {
    return {cap(l.min_width), cap(l.min_height), cap(l.max_width), cap(l.max_height)};
}

// A value not finite counts 0; then within [0, 1,000,000].
double clamp_width(float v) { return std::isfinite(v) ? std::clamp(static_cast<double>(v), 0.0, 1'000'000.0) : 0.0; }

}  // namespace

// ---- rectangles and panel tables -------------------------------------------------------

DockRect empty_dock_rect() {
    // The corners are inverted, so growing this rectangle by min and max gives exactly the first
    // rectangle added. Until then `usable` rejects it and `contains` is false for every point.
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {inf, inf, -inf, -inf};
}

// Finite corners are not enough: two huge ones can still subtract to infinity, which the cap test
// catches. Zero-sized and inverted rectangles fail as well, so callers may divide by the width and
// height afterwards.
bool usable(const DockRect& r) {
    if (!std::isfinite(r.x0) || !std::isfinite(r.y0) || !std::isfinite(r.x1) || !std::isfinite(r.y1)) return false;
    const float w = r.width(), h = r.height();
    return w > 0.0f && h > 0.0f && w <= geometry_cap && h <= geometry_cap;
}

// Both edges count as inside, so a point on a shared border belongs to both neighbours and the
// caller's search order decides between them. A NaN coordinate gives false.
bool contains(const DockRect& r, float x, float y) { return x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1; }

// Shrinks first, then moves. With bounds 0 to 800, a rectangle 300 wide at x 700 keeps its width
// and lands at 500 to 800; one 900 wide becomes 0 to 800. Unusable bounds leave the rectangle as
// it was.
DockRect fit_rect_into(DockRect rect, DockRect bounds) {
    if (!usable(bounds)) return rect;
    // std::max/min return their first argument against a NaN, so the bound wins.
    const float w = std::min(bounds.width(), std::max(1.0f, rect.width()));
    const float h = std::min(bounds.height(), std::max(1.0f, rect.height()));
    // Relies on `w` being no wider than the bounds: then `bounds.x1 - w` is not left of
    // `bounds.x0`, and the outer min can't push the rectangle out on the other side.
    const float x = std::min(bounds.x1 - w, std::max(bounds.x0, rect.x0));
    const float y = std::min(bounds.y1 - h, std::max(bounds.y0, rect.y0));
    return {x, y, x + w, y + h};
}

// The document view's title is returned as given, with no translation. The other titles are looked
// up again on each call, so nothing here goes stale.
std::string panel_title(Panel panel, std::string_view document_title) {
    if (panel == Panel::canvas) return std::string(document_title);
    return translate(row_of(panel).title);
}

// Panels other than document views take the defaults of `PanelCaps`, so changing a default there
// changes all of them.
ui::PanelCaps panel_caps(Panel panel) {
    if (ui::is_document_view(panel)) return {false, false, false, false};
    return {};
}

// The bare table row. Strip height and the style's `min_body` are not in it; code that measures a
// node or a stack adds them itself.
SizeLimits panel_size_limits(Panel panel) { return row_of(panel).limits; }

// ---- style and limits ---------------------------------------------------------------------

DockStyle DockStyle::from_visuals(const ImGuiStyle& visuals) {
    // Fields not assigned below, such as `header_height` and `separator`, keep the defaults of
    // `DockStyle`.
    DockStyle s;
    // A theme with borderless windows still gets an outline of 1.
    s.outline_width = visuals.WindowBorderSize > 0.0f ? visuals.WindowBorderSize : 1.0f;
    s.outline_colour = ImGui::ColorConvertFloat4ToU32(visuals.Colors[ImGuiCol_Border]);
    s.body_fill = ImGui::ColorConvertFloat4ToU32(visuals.Colors[ImGuiCol_WindowBg]);
    s.strip_fill = ImGui::ColorConvertFloat4ToU32(visuals.Colors[ImGuiCol_TitleBg]);
    s.tab_fill = ImGui::ColorConvertFloat4ToU32(visuals.Colors[ImGuiCol_TabActive]);
    s.text_colour = ImGui::ColorConvertFloat4ToU32(visuals.Colors[ImGuiCol_Text]);
    s.weak_text_colour = ImGui::ColorConvertFloat4ToU32(visuals.Colors[ImGuiCol_TextDisabled]);
    s.accent = ImGui::ColorConvertFloat4ToU32(visuals.Colors[ImGuiCol_SeparatorActive]);
    return s;
}

// Header height and font size must be above 0, since a strip or text of no size can't be used,
// while separator, body and outline may be 0. `document_width` is not tested here; `measure_node`
// counts a non-finite one as 0.
bool DockStyle::valid() const {
    auto in = [](float v, bool open_low) {
        return std::isfinite(v) && (open_low ? v > 0.0f : v >= 0.0f) && v <= 4096.0f;
    };
    return in(header_height, true) && in(separator, false) && in(min_body, false) && in(outline_width, false) &&
           in(font_size, true);
}

namespace {

// Declared early because the two functions call each other: measuring a split asks for its
// children through `node_limits`, so children are cached too.
SizeLimits node_limits(const DockStyle& style, const ui::Node& node, NodeLimitsCache* cache);

// Works out the least and greatest size of a subtree, including its strips, stack headers and
// separators. Where a minimum and a maximum conflict, the minimum wins, so callers get a range
// that is not inverted.
SizeLimits measure_node(const DockStyle& style, const ui::Node& node, NodeLimitsCache* cache) {
    if (const auto* tabs = std::get_if<ui::Node::Tabs>(&node.kind)) {
        // An empty group still needs the height of its strip.
        if (tabs->panels.empty()) return capped({0.0f, style.header_height, geometry_cap, geometry_cap});
        // Panels in a group share one body, so the largest minimum and the smallest maximum apply.
        // Tracks (140 to 520) with Files (180 to 720) gives 180 to 520, if `min_body` is no
        // larger.
        SizeLimits l{style.min_body, style.min_body, geometry_cap, geometry_cap};
        for (Panel p : tabs->panels) {
            const SizeLimits pl = panel_size_limits(p);
            l.min_width = std::max(l.min_width, pl.min_width);
            l.min_height = std::max(l.min_height, pl.min_height);
            l.max_width = std::min(l.max_width, pl.max_width);
            l.max_height = std::min(l.max_height, pl.max_height);
        }
        // The document view's group wants its room before the panels beside it.
        if (std::any_of(tabs->panels.begin(), tabs->panels.end(), ui::is_document_view))
            l.min_width = std::max(l.min_width, std::isfinite(style.document_width) ? style.document_width : 0.0f);
        // A `document_width` of 800 beside a Tracks tab with its maximum of 520 would invert the
        // range; both ends become 800.
        l.max_width = std::max(l.max_width, l.min_width);
        l.max_height = std::max(l.max_height, l.min_height);
        // A lone document view draws no tab strip.
        if (!(tabs->panels.size() == 1 && no_caps(panel_caps(tabs->panels[0])))) {
            // Added to both ends after the maximum has been raised, so the strip shifts the range
            // without changing the room left for the body. `capped` then trims a maximum that went
            // over the cap.
            l.min_height += style.header_height;
            l.max_height += style.header_height;
        }
        return capped(l);
    }
    if (const auto* stack = std::get_if<ui::Node::Stack>(&node.kind)) {
        if (stack->entries.empty()) return {0.0f, 0.0f, geometry_cap, geometry_cap};
        SizeLimits l{0.0f, 0.0f, geometry_cap, geometry_cap};
        // Entries lie below each other: heights add up, widths must suit all of them. With headers
        // of 24 and `min_body` 40, open Tracks above closed History needs 24 + 120 + 24 = 168 in
        // height and 160 to 520 in width. A closed entry still counts for the width, so opening it
        // doesn't change the column's width limits.
        for (const ui::StackEntry& e : stack->entries) {
            const SizeLimits pl = panel_size_limits(e.panel);
            l.min_width = std::max(l.min_width, std::max(pl.min_width, style.min_body));
            l.min_height += style.header_height + (e.open ? std::max(pl.min_height, style.min_body) : 0.0f);
            l.max_width = std::min(l.max_width, pl.max_width);
        }
        l.max_width = std::max(l.max_width, l.min_width);
        return capped(l);
    }
    // `std::get` throws for any other kind of node, and both children are dereferenced, so a split
    // must have two.
    const auto& split = std::get<ui::Node::Split>(node.kind);
    const SizeLimits a = node_limits(style, *split.first, cache);
    const SizeLimits b = node_limits(style, *split.second, cache);
    SizeLimits l;
    // Along the axis the two ranges add up with the separator between them; across it they
    // overlap. Side by side, 140 to 520 and 180 to 720 with a separator of 4 give 324 to 1244.
    if (split.axis == ui::SplitAxis::Horizontal) {
        l.min_width = a.min_width + b.min_width + style.separator;
        l.max_width = a.max_width + b.max_width + style.separator;
        l.min_height = std::max(a.min_height, b.min_height);
        l.max_height = std::min(a.max_height, b.max_height);
    } else {
        l.min_height = a.min_height + b.min_height + style.separator;
        l.max_height = a.max_height + b.max_height + style.separator;
        l.min_width = std::max(a.min_width, b.min_width);
        l.max_width = std::min(a.max_width, b.max_width);
    }
    // Across the axis one side's minimum can exceed the other's maximum, for instance a wide
    // document group above Tracks.
    l.max_width = std::max(l.max_width, l.min_width);
    l.max_height = std::max(l.max_height, l.min_height);
    return capped(l);
}

// Entries are keyed by node address and do not record the style. A cache must therefore be dropped
// when the tree or the style changes, or old limits come back.
SizeLimits node_limits(const DockStyle& style, const ui::Node& node, NodeLimitsCache* cache) {
    if (!cache) return measure_node(style, node, nullptr);
    if (const auto it = cache->find(&node); it != cache->end()) return it->second;
    const SizeLimits l = measure_node(style, node, cache);
    // Stored after the recursion, which adds the children's entries to the same map; no iterator
    // is kept across it.
    cache->emplace(&node, l);
    return l;
}

}  // namespace

// Measures the whole subtree on each call. Use the overload with a cache when asking for several
// nodes of one tree.
SizeLimits node_size_limits(const DockStyle& style, const ui::Node& node) {
    return node_limits(style, node, nullptr);
}

SizeLimits node_size_limits(const DockStyle& style, const ui::Node& node, NodeLimitsCache& cache) {
    return node_limits(style, node, &cache);
}

// ---- split, stack and tab-strip geometry --------------------------------------------------------

std::optional<SplitGeometry> split_geometry(DockRect r, ui::SplitAxis axis, ui::SplitSize::Kind kind, float value,
                                            float separator) {
    // Unlike `usable`, this accepts a rectangle with zero width or height, which a squeezed split
    // can produce. Inverted or non-finite input gives no geometry.
    if (!std::isfinite(r.x0) || !std::isfinite(r.y0) || !std::isfinite(r.x1) || !std::isfinite(r.y1)) return {};
    if (r.x1 < r.x0 || r.y1 < r.y0 || !std::isfinite(r.width()) || !std::isfinite(r.height())) return {};
    if (!std::isfinite(separator) || separator < 0.0f || !std::isfinite(value)) return {};
    const bool horizontal = axis == ui::SplitAxis::Horizontal;
    const float length = horizontal ? r.width() : r.height();
    // A rectangle shorter than the separator becomes all gap: `available` is then 0 and both sides
    // are empty.
    const float gap = std::min(separator, length);
    const float available = length - gap;
    // With a length of 1000 and a separator of 4, 996 is available. A ratio of 0.25 gives the
    // first side 249, a fixed first of 300 gives 300, and a fixed second of 300 gives 696.
    double first = value;
    if (kind == ui::SplitSize::Kind::Ratio) first = static_cast<double>(value) * available;
    if (kind == ui::SplitSize::Kind::FixedSecond) first = static_cast<double>(available) - value;
    // A fixed size larger than the room is cut here: 2000 of 996 leaves the other side at 0
    // instead of outside the rectangle.
    const float f = static_cast<float>(std::clamp(first, 0.0, static_cast<double>(available)));
    SplitGeometry g;
    g.first_length = f;
    g.available = available;
    if (horizontal) {
        // The min calls absorb float rounding at large coordinates. Each part starts where the one
        // before ends, so the three cover the rectangle without holes or overlap.
        const float s = std::min(r.x0 + f, r.x1);
        const float t = std::min(s + gap, r.x1);
        g.first = {r.x0, r.y0, s, r.y1};
        g.gap = {s, r.y0, t, r.y1};
        g.second = {t, r.y0, r.x1, r.y1};
    } else {
        const float s = std::min(r.y0 + f, r.y1);
        const float t = std::min(s + gap, r.y1);
        g.first = {r.x0, r.y0, r.x1, s};
        g.gap = {r.x0, s, r.x1, t};
        g.second = {r.x0, t, r.x1, r.y1};
    }
    return g;
}

// Keeps the split's kind, so a fixed side stays fixed after a drag. `delta` is added to
// `g.first_length` and must be measured from that same geometry. With 996 available, 249 dragged
// by 249 becomes 498: ratio 0.5, or 498 for either fixed kind.
std::optional<ui::SplitSize> split_size_after_drag(const SplitGeometry& g, ui::SplitSize::Kind kind, float delta) {
    // An `available` of 0 or NaN fails this test, which protects the division for the ratio.
    if (!std::isfinite(delta) || !(g.available > 0.0f)) return {};
    const double available = g.available;
    const double n = std::clamp(static_cast<double>(g.first_length) + delta, 0.0, available);
    switch (kind) {
        case ui::SplitSize::Kind::Ratio: return ui::SplitSize::ratio(static_cast<float>(n / available));
        case ui::SplitSize::Kind::FixedFirst: return ui::SplitSize::fixed_first(static_cast<float>(n));
        case ui::SplitSize::Kind::FixedSecond: return ui::SplitSize::fixed_second(static_cast<float>(available - n));
    }
    return {};
}

// Looks through splits and tab groups. A stack answers false without its entries being looked at.
bool holds_document(const ui::Node& node) {
    if (const auto* split = std::get_if<ui::Node::Split>(&node.kind))
        return holds_document(*split->first) || holds_document(*split->second);
    if (const auto* tabs = std::get_if<ui::Node::Tabs>(&node.kind))
        return std::any_of(tabs->panels.begin(), tabs->panels.end(), ui::is_document_view);
    return false;
}

// The least width once panels beside the document view have shrunk to columns as wide as a header
// is high. With a document group of 600, Tracks beside it, separator 4 and header 24, the result
// is 628, where the normal minimum is 744.
float node_collapsed_width(const DockStyle& style, const ui::Node& node, NodeLimitsCache& cache) {
    const auto* split = std::get_if<ui::Node::Split>(&node.kind);
    // Tab groups, stacks and splits without a document view don't collapse and keep their normal
    // minimum.
    if (!split || !holds_document(node)) return node_size_limits(style, node, cache).min_width;
    const float a = node_collapsed_width(style, *split->first, cache);
    const float b = node_collapsed_width(style, *split->second, cache);
    if (split->axis == ui::SplitAxis::Vertical) return std::max(a, b);
    // The side without the document view becomes its column of tabs.
    const bool first_has = holds_document(*split->first);
    return cap((first_has ? a : b) + style.separator + style.header_height);
}

// Finds the range for the first side's length. `av` is compared with the two minimums alone, so it
// is the length without the separator, as in `SplitGeometry::available`.
SplitPlan plan_split(const DockStyle& style, const ui::Node::Split& split, float av, NodeLimitsCache& cache) {
    const SizeLimits a = node_size_limits(style, *split.first, cache);
    const SizeLimits b = node_size_limits(style, *split.second, cache);
    const bool horizontal = split.axis == ui::SplitAxis::Horizontal;
    SplitPlan plan;
    const bool first_doc = holds_document(*split.first), second_doc = holds_document(*split.second);
    // Collapsing applies to a side-by-side split with a positive `document_width` and the document
    // view on exactly one side. Other splits share the length by their limits.
    if (!horizontal || !(style.document_width > 0.0f) || first_doc == second_doc) {
        plan.range = horizontal ? proportional_range(av, a.min_width, b.min_width, a.max_width, b.max_width)
                                : proportional_range(av, a.min_height, b.min_height, a.max_height, b.max_height);
        return plan;
    }
    const SizeLimits& doc = first_doc ? a : b;
    const SizeLimits& side = first_doc ? b : a;
    float doc_min = doc.min_width;
    // Splits nested in the document side give way first: its minimum drops to the collapsed width
    // before this split's own side panel is given up.
    if (av < doc_min + side.min_width) doc_min = node_collapsed_width(style, first_doc ? *split.first : *split.second, cache);
    if (av < doc_min + side.min_width) {
        // The side keeps only its column of tabs; the document side the rest.
        const float column = std::min(style.header_height, std::max(av, 0.0f));
        const float first = first_doc ? av - column : column;
        // Equal ends pin the separator. With 700 available, a document minimum of 600, a side
        // minimum of 140 and a header of 24, a document on the left gets 676. `collapsed` is then
        // true, meaning the second side became the column; false means the first did.
        plan.range = {first, first};
        plan.collapsed = first_doc;
        return plan;
    }
    // Uses `doc_min`, which may be the reduced one, so the separator can move into the range where
    // nested columns have collapsed.
    plan.range = first_doc ? proportional_range(av, doc_min, side.min_width, doc.max_width, side.max_width)
                           : proportional_range(av, side.min_width, doc_min, side.max_width, doc.max_width);
    return plan;
}

// Range for the first of two lengths that together fill `av`; `a1` and `b1` are the minimums, `a2`
// and `b2` the maximums. With 1000 to share, minimums 140 and 300 and a first maximum of 520, the
// range is 140 to 520.
LengthRange proportional_range(float av, float a1, float b1, float a2, float b2) {
    float s = 1.0f;
    // When the minimums don't fit, both shrink by the same factor: 220 for 140 and 300 gives 0.5,
    // so the range is the single value 70. The max keeps the divisor at 1 or more.
    if (av < a1 + b1) s = av / std::max(a1 + b1, 1.0f);
    const float lo = std::min(a1 * s, av);
    const float hi = std::min(std::max(av - b1 * s, lo), av);
    // The second side's maximum pushes the first side's lower end up. If both maximums together
    // are less than `av`, as with 520 and 720 in 1500, the range would invert (780 to 520), so the
    // maximums are dropped and the minimums alone decide.
    const float lo2 = std::max(lo, av - b2);
    const float hi2 = std::min(hi, a2);
    if (lo2 <= hi2) return {lo2, hi2};
    return {lo, hi};
}

// Headers take their height first, then open bodies share the rest by weight. In a height of 400
// with three headers of 24, 328 is left; open weights of 100 and 300 get 82 and 246. Stored
// heights are thus proportions, not exact sizes.
StackGeometry stack_geometry(DockRect r, std::span<const ui::StackEntry> entries, const DockStyle& style) {
    StackGeometry g;
    const std::size_t n = entries.size();
    const float height = r.height();
    const float headers = std::min(static_cast<float>(n) * style.header_height, height);
    g.room = std::max(height - headers, 0.0f);
    // Headers shrink evenly when they don't fit: three in a height of 60 get 20 each. The inner
    // max avoids dividing by zero for an empty stack.
    const float h = std::min(style.header_height, height / static_cast<float>(std::max<std::size_t>(n, 1)));
    // The floor of 1 lets an entry stored with height 0 still get a share, and makes `open_weight`
    // positive as soon as one entry is open.
    auto weight = [&](const ui::StackEntry& e) {
        return std::max(static_cast<double>(e.height.value_or(style.min_body)), 1.0);
    };
    for (const ui::StackEntry& e : entries)
        if (e.open) g.open_weight += weight(e);
    float y = r.y0;
    g.entries.reserve(n);
    for (const ui::StackEntry& e : entries) {
        StackEntryGeometry eg;
        eg.weight = weight(e);
        double body = 0.0;
        // With all entries closed, the room below the last header stays unassigned.
        if (g.open_weight > 0.0 && e.open) body = eg.weight * g.room / g.open_weight;
        float hb = y + h;
        const float eb = std::min(static_cast<float>(hb + body), r.y1);
        // If the entry was cut at the bottom of the stack, its header must end there too, or the
        // body would be inverted.
        hb = std::min(hb, eb);
        eg.header = {r.x0, y, r.x1, hb};
        eg.body = {r.x0, hb, r.x1, e.open ? eb : hb};
        eg.entry = {r.x0, y, r.x1, eb};
        // A grab band reaching 1 to each side of the entry's lower edge, clipped to the stack.
        // Closed entries get none.
        if (g.room > 0.0f && e.open) eg.separator = DockRect{r.x0, std::max(eb - 1.0f, r.y0), r.x1, std::min(eb + 1.0f, r.y1)};
        g.entries.push_back(eg);
        y = eb;
    }
    return g;
}

// `i` and `j` index both `g` and `entries` without a check, so `g` must come from the same
// entries. `px` is the length per unit of weight; the pair's combined length stays fixed and the
// range is for entry `i`.
LengthRange stack_pair_range(const StackGeometry& g, std::span<const ui::StackEntry> entries, std::size_t i,
                             std::size_t j, const DockStyle& style) {
    const double px = g.open_weight > 0.0 ? g.room / g.open_weight : 0.0;
    const float pair = static_cast<float>((g.entries[i].weight + g.entries[j].weight) * px);
    const SizeLimits li = panel_size_limits(entries[i].panel), lj = panel_size_limits(entries[j].panel);
    const float mi = std::max(li.min_height, style.min_body), mj = std::max(lj.min_height, style.min_body);
    return proportional_range(pair, mi, mj, std::max(li.max_height, mi), std::max(lj.max_height, mj));
}

// Returns new weights for `i` and `j` whose sum is unchanged, so the other open entries stay put.
// With weights 100 and 300 at 0.82 per unit, a drag of 41 takes the first body from 82 to 123 and
// the weights to 150 and 250, if the range allows it.
std::optional<std::pair<float, float>> stack_heights_after_drag(const StackGeometry& g,
                                                                std::span<const ui::StackEntry> entries,
                                                                std::size_t i, std::size_t j, float delta,
                                                                const DockStyle& style) {
    const double px = g.open_weight > 0.0 ? g.room / g.open_weight : 0.0;
    // An empty result means there is nothing to store: no movement, or no room to turn lengths
    // into weights.
    if (delta == 0.0f || !std::isfinite(delta) || !(px > 0.0)) return {};
    const LengthRange range = stack_pair_range(g, entries, i, j, style);
    const double wi = g.entries[i].weight, wj = g.entries[j].weight;
    const double c = wi * px;
    const double n = std::max<double>(range.lo, std::min<double>(range.hi, c + delta));
    const double sum = wi + wj;
    // Keeps both weights between 1 and 1,000,000. The lower end also rises with the sum, so the
    // partner, which gets the remainder, can't go over the top.
    const double lo = std::max(sum - 1'000'000.0, 1.0), hi = std::min(sum - 1.0, 1'000'000.0);
    const double new_wi = std::max(lo, std::min(hi, wi + (n - c) / px));
    return std::pair{static_cast<float>(new_wi), static_cast<float>(sum - new_wi)};
}

namespace {

// Widths of the chosen tabs shrunk into `room`, in order.
std::vector<float> shrink_tabs(const std::vector<double>& w, double room, double m) {
    double largest = 0.0, sum = 0.0;
    for (double v : w) largest = std::max(largest, v), sum += v;
    // When everything fits, the common limit is at least the widest tab and no tab shrinks.
    double c = std::max(m, largest);
    if (sum > room) {
        double lo = m, hi = largest;
        // Halves toward one width limit at which the tabs just fit, so wide tabs shrink before
        // narrow ones. Widths 200, 100 and 50 in a room of 250 settle at a limit of 100 and give
        // 100, 100 and 50.
        for (int round = 0; round < 32; ++round) {
            const double mid = (lo + hi) / 2.0;
            double total = 0.0;
            for (double v : w) total += std::min(v, mid);
            if (total <= room) lo = mid;
            else hi = mid;
        }
        // `lo` is the end that moved when the total fitted; `hi` could overfill the room.
        c = lo;
    }
    std::vector<float> out;
    out.reserve(w.size());
    double left = room;
    for (double v : w) {
        // A tab narrower than `m` keeps its own width, and `left` stops the last tabs from running
        // past the room.
        const double width = std::min({v, std::max(c, std::min(v, m)), left});
        out.push_back(static_cast<float>(width));
        left = std::max(left - width, 0.0);
    }
    return out;
}

}  // namespace

// Three outcomes: preferred widths if they fit, shrunk widths if the minimums fit, otherwise some
// tabs are hidden and room for the overflow control is set aside. Visible and hidden indices both
// stay in tab order.
TabStripFit fit_tab_strip(std::span<const float> preferred, std::size_t active, float available, float min_tab,
                          float overflow) {
    TabStripFit fit;
    const std::size_t n = preferred.size();
    if (n == 0) return fit;
    std::vector<double> w(n);
    double sum = 0.0, sum_min = 0.0;
    const double m = min_tab;
    for (std::size_t i = 0; i < n; ++i) {
        w[i] = clamp_width(preferred[i]);
        sum += w[i];
        // A tab that prefers less than the minimum counts with its own width; it is not widened.
        sum_min += std::min(w[i], m);
    }
    const double avail = clamp_width(available);
    if (sum <= avail) {
        for (std::size_t i = 0; i < n; ++i) fit.visible.emplace_back(i, static_cast<float>(w[i]));
        return fit;
    }
    // A single tab takes the whole strip even below the minimum, as hiding it for an overflow
    // control would gain nothing.
    if (n == 1) {
        fit.visible.emplace_back(0, static_cast<float>(avail));
        return fit;
    }
    std::vector<bool> shown(n, true);
    double room = avail;
    // Five tabs of 100 with minimum 60, available 200 and overflow 20 leave a room of 180. With
    // the last one active, tabs 0, 1 and 4 are shown at 60 each, and 2 and 3 are hidden.
    if (sum_min > avail) {
        const double ow = std::min(static_cast<double>(overflow), avail);
        room = avail - ow;
        fit.overflow_width = static_cast<float>(ow);
        // An active index past the end counts as the last tab. Its minimum is booked before the
        // others, so the active tab stays visible however little room there is.
        const std::size_t a = std::min(active, n - 1);
        double total = std::min(w[a], m);
        for (std::size_t i = 0; i < n; ++i) {
            if (i == a) continue;
            const double next = total + std::min(w[i], m);
            // A hidden tab adds nothing to `total`, so a narrower one after it can still be shown.
            shown[i] = next <= room;
            if (shown[i]) total = next;
        }
    }
    std::vector<double> chosen;
    for (std::size_t i = 0; i < n; ++i)
        if (shown[i]) chosen.push_back(w[i]);
    const std::vector<float> widths = shrink_tabs(chosen, room, m);
    // `widths` has entries for shown tabs alone, so it needs its own index.
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (shown[i]) fit.visible.emplace_back(i, widths[k++]);
        else fit.hidden.push_back(i);
    }
    return fit;
}

// ---- drop targets ------------------------------------------------------------------------------------

std::optional<ui::Zone> drop_zone_at(DockRect r, float px, float py) {
    // `usable` also guarantees the divisions below a positive width and height.
    if (!usable(r) || !std::isfinite(px) || !std::isfinite(py) || !contains(r, px, py)) return {};
    const float fx = (px - r.x0) / r.width();
    const float fy = (py - r.y0) / r.height();
    const std::pair<ui::Zone, float> candidates[] = {
        {ui::Zone::Left, fx}, {ui::Zone::Right, 1.0f - fx}, {ui::Zone::Top, fy}, {ui::Zone::Bottom, 1.0f - fy}};
    auto best = candidates[0];
    // Strictly smaller only, so a tie stays with the earlier side.
    for (const auto& c : candidates)
        if (c.second < best.second) best = c;
    // The nearest side wins within a quarter of the size, with exactly 0.25 still counting as the
    // side. In a 400 by 200 rectangle, the point 80, 100 from the corner has 0.2 to the left and
    // means Left.
    return best.second > 0.25f ? ui::Zone::Center : best.first;
}

// The preview covers half the rectangle, although `drop_zone_at` reacts to the outer quarter.
std::optional<DockRect> zone_rect(DockRect r, ui::Zone zone) {
    if (!usable(r)) return {};
    const float mx = r.x0 + r.width() / 2.0f, my = r.y0 + r.height() / 2.0f;
    switch (zone) {
        case ui::Zone::Center: return r;
        case ui::Zone::Left: return DockRect{r.x0, r.y0, mx, r.y1};
        case ui::Zone::Right: return DockRect{mx, r.y0, r.x1, r.y1};
        case ui::Zone::Top: return DockRect{r.x0, r.y0, r.x1, my};
        case ui::Zone::Bottom: return DockRect{r.x0, my, r.x1, r.y1};
    }
    return {};
}

// Right edge of the rightmost usable tab, held inside the header; with no usable tab, the header's
// left edge.
float tab_insert_x(std::span<const std::pair<Panel, DockRect>> tabs, DockRect header) {
    float x = header.x0;
    for (const auto& [panel, rect] : tabs)
        if (usable(rect)) x = std::max(x, rect.x1);
    return std::min(x, header.x1);
}

std::optional<DropTarget> hit_test_drop(std::span<const DropRegion> regions, Panel dragged, float px, float py) {
    if (!std::isfinite(px) || !std::isfinite(py) || regions.empty() || regions.size() > max_regions) return {};
    const DropRegion* region = nullptr;
    // Runs backwards, so where regions overlap the later one wins.
    for (std::size_t i = regions.size(); i-- > 0;) {
        if (usable(regions[i].rect) && contains(regions[i].rect, px, py)) {
            region = &regions[i];
            break;
        }
    }
    // The region found is final: if it refuses the drop, regions beneath it are not tried.
    if (!region || region->tabs.size() > max_region_tabs) return {};
    Panel anchor = region->panel;
    // A panel can't be placed relative to itself, so another tab of its region becomes the anchor.
    // If it is the sole tab there, dropping it would change nothing and there is no target.
    if (anchor == dragged) {
        auto other = std::find_if(region->tabs.begin(), region->tabs.end(),
                                  [&](const auto& t) { return t.first != dragged; });
        if (other == region->tabs.end()) return {};
        anchor = other->first;
    }
    // The header is tested before the zones, because a point in it would otherwise mostly read as
    // the Top zone.
    if (region->header && usable(*region->header) && contains(*region->header, px, py)) {
        if (!region->accepts_tabs) return {};
        const DockRect h = *region->header;
        std::optional<Panel> before;
        float x = 0.0f;
        // Goes before the first tab whose middle is right of the pointer. With tabs at 0 to 100
        // and 100 to 200, x 120 inserts before the second with the mark at 100; x 160 appends at
        // 200 and leaves `before` empty.
        auto right = std::find_if(region->tabs.begin(), region->tabs.end(), [&](const auto& t) {
            return usable(t.second) && (t.second.x0 + t.second.x1) / 2.0f > px;
        });
        if (right != region->tabs.end()) {
            before = right->first;
            x = right->second.x0;
        } else {
            x = tab_insert_x(region->tabs, h);
        }
        // The mark is 2 wide around `x`, clipped to the header.
        return DropTarget{DropTarget::Tab{{std::max(x - 1.0f, h.x0), h.y0, std::min(x + 1.0f, h.x1), h.y1},
                                          region->rect, before, anchor}};
    }
    // An edge zone returns a split target even for regions that refuse tabs. Center falls through
    // to the tab checks below, as do regions without zones.
    if (region->zones) {
        const std::optional<ui::Zone> z = drop_zone_at(region->rect, px, py);
        if (!z) return {};
        if (*z != ui::Zone::Center) {
            const std::optional<DockRect> preview = zone_rect(region->rect, *z);
            if (!preview) return {};
            return DropTarget{DropTarget::Zone{*z, *preview, anchor}};
        }
    }
    if (!region->accepts_tabs) return {};
    // The panel is already a tab here, so joining the group again would do nothing. Dragging it to
    // an edge was handled above and can still split it off.
    if (std::any_of(region->tabs.begin(), region->tabs.end(), [&](const auto& t) { return t.first == dragged; }))
        return {};
    return DropTarget{DropTarget::Zone{ui::Zone::Center, region->rect, anchor}};
}

}  // namespace wavelark::desktop_ui
