// The docking model: panel tables, the bounded walks, validation and the
// node-level work behind the operations (remove, insert, activate).
//
// Sections: panels; walks; validation; node work; take and insert.

#include <algorithm>
#include <cmath>

#include "dock_internal.hpp"

namespace wavelark::ui {

// ---- panels --------------------------------------------------------------------

namespace {

// Resolves panel codes to names and zones, checks a layout's limits, and moves panels between
// leaves of the split tree and floating windows. Searches in the tree go through bounded walks
// that visit a split's first child before its second, so when a panel occurs twice they agree on
// which occurrence counts. A move is a take followed by an insert: take hands over a StackEntry,
// and insert finds the destination through an anchor panel already in the layout. These two check
// neither limits nor duplicates; that is left to validate, which reports the first failure in walk
// order, tree before windows.
struct PanelRow {
    std::string_view id;
    std::string_view arg_id;
    Zone zone;
};

// Indexed by the numeric value of Panel, and the lookups below cast the index back, so row order
// must follow the enum. The two name columns differ in four rows only, such as mediaBrowser and
// media_browser.
constexpr PanelRow panel_rows[panel_count] = {
    {"canvas", "canvas", Zone::Center},
    {"tracks", "tracks", Zone::Left},
    {"clips", "clips", Zone::Left},
    {"midi", "midi", Zone::Bottom},
    {"memory", "memory", Zone::Left},
    {"history", "history", Zone::Left},
    {"mixer", "mixer", Zone::Center},
    {"favorites", "favorites", Zone::Left},
    {"mediaBrowser", "media_browser", Zone::Left},
    {"effectsRack", "effects_rack", Zone::Left},
    {"video", "video", Zone::Left},
    {"essentialSound", "essential_sound", Zone::Right},
    {"levels", "levels", Zone::Bottom},
    {"selectionView", "selection_view", Zone::Bottom},
};

const PanelRow& row_of(Panel p) {
    const auto i = static_cast<std::size_t>(p);
    // A code beyond the table can only come from a cast in code; it reads as canvas.
    return panel_rows[i < panel_count ? i : 0];
}

}  // namespace

std::string_view panel_id(Panel p) { return row_of(p).id; }
std::string_view panel_arg_id(Panel p) { return row_of(p).arg_id; }
Zone default_zone(Panel p) { return row_of(p).zone; }

// Exact, case-sensitive match on the first name column; an unknown name gives nullopt, not canvas
// as an out-of-range code does in row_of.
std::optional<Panel> panel_from_id(std::string_view id) {
    for (std::size_t i = 0; i < panel_count; ++i)
        if (panel_rows[i].id == id) return static_cast<Panel>(i);
    return std::nullopt;
}

// Searches the second column, so "media_browser" is found here while "mediaBrowser" is not.
std::optional<Panel> panel_from_arg_id(std::string_view id) {
    for (std::size_t i = 0; i < panel_count; ++i)
        if (panel_rows[i].arg_id == id) return static_cast<Panel>(i);
    return std::nullopt;
}

// The command path shows these texts as they are, so rewording one changes what users see. The
// views refer to string literals and never expire.
std::string_view message(DockError e) {
    switch (e) {
        case DockError::LimitExceeded: return "docking layout exceeds its size or depth limit";
        case DockError::DuplicatePanel: return "panel occurs in more than one docking location";
        case DockError::SourceMissing: return "source panel is not present in the docking layout";
        case DockError::DestinationMissing: return "docking destination is no longer present";
        case DockError::ActiveOutOfBounds: return "active docking tab is out of bounds";
        case DockError::BadGeometry: return "docking geometry is not finite and bounded";
        case DockError::PlacementUnsupported: return "docking destination does not support this placement";
        case DockError::OperationNotAllowed: return "this panel does not allow the requested docking operation";
    }
    // Reached only by a value outside the enumerators; with no default label, a compiler can still
    // warn when a new error lacks its text.
    return "docking error";
}

// A split aimed at Center does not count as a side: it joins the anchor's group instead of
// dividing the leaf, and node_insert and Layout::insert branch on that.
bool Placement::is_side() const {
    const auto* s = std::get_if<Split>(&kind);
    return s && s->zone != Zone::Center;
}

// Takes both children over into boxes. The size is stored as given; validate is what checks its
// range.
Node Node::split(SplitAxis axis, SplitSize size, Node first, Node second) {
    return Node(Split{axis, size, Box<Node>(std::move(first)), Box<Node>(std::move(second))});
}
Node Node::tabs(std::vector<Panel> panels, std::uint64_t active) { return Node(Tabs{std::move(panels), active}); }
Node Node::stack(std::vector<StackEntry> entries) { return Node(Stack{std::move(entries)}); }

// ---- walks -----------------------------------------------------------------------

std::vector<Panel> leaf_panels(const Node& n) {
    if (const auto* t = std::get_if<Node::Tabs>(&n.kind)) return t->panels;
    std::vector<Panel> out;
    if (const auto* s = std::get_if<Node::Stack>(&n.kind))
        for (const auto& e : s->entries) out.push_back(e.panel);
    return out;
}

// Gives the position inside this one leaf. A split node yields nullopt, since its children are not
// searched.
std::optional<std::size_t> leaf_index(const Node& n, Panel p) {
    if (const auto* t = std::get_if<Node::Tabs>(&n.kind)) {
        const auto it = std::find(t->panels.begin(), t->panels.end(), p);
        if (it != t->panels.end()) return static_cast<std::size_t>(it - t->panels.begin());
    } else if (const auto* s = std::get_if<Node::Stack>(&n.kind)) {
        for (std::size_t i = 0; i < s->entries.size(); ++i)
            if (s->entries[i].panel == p) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> index_in(const std::vector<Panel>& list, Panel p) {
    const auto it = std::find(list.begin(), list.end(), p);
    if (it == list.end()) return std::nullopt;
    return static_cast<std::size_t>(it - list.begin());
}

// Lists panel occurrences in walk order, tree first and then windows, duplicates included. It also
// works on a layout that has not been validated, because the node, window and occurrence caps end
// it early. The pointers refer into the layout and go stale once its panel lists change.
std::vector<const Panel*> collect_dock_entries(const Layout& layout) {
    std::vector<const Panel*> out;
    std::vector<const Node*> work;
    if (layout.root) work.push_back(&*layout.root);
    std::size_t taken = 0;
    while (!work.empty() && taken < max_nodes && out.size() < max_occurrences) {
        const Node* n = work.back();
        ++taken;
        if (const auto* s = std::get_if<Node::Split>(&n->kind)) {
            // The second child takes over the split's own slot and the first goes on top, so the
            // whole first subtree is finished before the second is begun.
            work.back() = &*s->second;
            work.push_back(&*s->first);
            continue;
        }
        work.pop_back();
        if (const auto* t = std::get_if<Node::Tabs>(&n->kind)) {
            for (const Panel& p : t->panels) {
                if (out.size() >= max_occurrences) break;
                out.push_back(&p);
            }
        } else if (const auto* st = std::get_if<Node::Stack>(&n->kind)) {
            for (const auto& e : st->entries) {
                if (out.size() >= max_occurrences) break;
                out.push_back(&e.panel);
            }
        }
    }
    const std::size_t windows = std::min(layout.floating.size(), max_floating);
    for (std::size_t w = 0; w < windows && out.size() < max_occurrences; ++w)
        for (const Panel& p : layout.floating[w].panels) {
            if (out.size() >= max_occurrences) break;
            out.push_back(&p);
        }
    return out;
}

// Returns the first occurrence, the tree before the windows, as a pointer into the layout; null
// when the panel is absent or lies beyond the walk's caps.
const Panel* Layout::contains(Panel p) const {
    for (const Panel* e : collect_dock_entries(*this))
        if (*e == p) return e;
    return nullptr;
}

// Nothing cuts this walk short, so the result covers the full subtree, with repeated panels kept.
std::vector<Panel> Node::collect_panels() const {
    std::vector<Panel> out;
    std::vector<const Node*> work{this};
    while (!work.empty()) {
        const Node* n = work.back();
        work.pop_back();
        if (const auto* s = std::get_if<Split>(&n->kind)) {
            // Pushed before the first child so that it is popped after it.
            work.push_back(&*s->second);
            work.push_back(&*s->first);
        } else if (const auto* t = std::get_if<Tabs>(&n->kind)) {
            out.insert(out.end(), t->panels.begin(), t->panels.end());
        } else {
            for (const auto& e : std::get<Stack>(n->kind).entries) out.push_back(e.panel);
        }
    }
    return out;
}

// Finds stack entries only: a panel held in a tab group gives null, even though it is docked. The
// pointer lasts until the owning entry list changes.
const StackEntry* Node::find_entry(Panel p) const {
    const StackEntry* found = nullptr;
    walk_leaves(*this, [&](const Node& leaf) {
        if (const auto* s = std::get_if<Stack>(&leaf.kind))
            for (const auto& e : s->entries)
                if (e.panel == p) {
                    found = &e;
                    return true;
                }
        return false;
    });
    return found;
}

// The const being cast away was added by as_const on this same line; the node itself is not const
// in this overload.
StackEntry* Node::find_entry(Panel p) { return const_cast<StackEntry*>(std::as_const(*this).find_entry(p)); }

// The first leaf holding a decides the answer and ends the walk, whether or not b is there. With a
// equal to b the result is true when the panel is present.
bool Node::same_group(Panel a, Panel b) const {
    bool result = false;
    walk_leaves(*this, [&](const Node& leaf) {
        if (!leaf_index(leaf, a)) return false;
        result = leaf_index(leaf, b).has_value();
        return true;
    });
    return result;
}

// A negative answer from the tree is not final, since both panels may share a floating window.
bool Layout::same_group(Panel a, Panel b) const {
    if (root && root->same_group(a, b)) return true;
    const std::size_t windows = std::min(floating.size(), max_floating);
    for (std::size_t w = 0; w < windows; ++w)
        if (index_in(floating[w].panels, a) && index_in(floating[w].panels, b)) return true;
    return false;
}

// ---- validation ------------------------------------------------------------------

bool valid_size(const SplitSize& s) {
    const float bound = s.kind == SplitSize::Kind::Ratio ? max_ratio : max_geometry;
    return s.value == 0.0f || (std::isfinite(s.value) && s.value > 0.0f && s.value <= bound);
}

bool valid_height(float h) { return h == 0.0f || (std::isfinite(h) && h > 0.0f && h <= max_geometry); }

// The position may be negative down to -max_geometry, while width and height must be above zero;
// unlike split sizes and entry heights, zero is refused here.
bool valid_rect(const Rect& r) {
    const auto coord = [](float v) { return std::isfinite(v) && std::fabs(v) <= max_geometry; };
    const float w = r[2];
    const float h = r[3];
    return coord(r[0]) && coord(r[1]) && std::isfinite(w) && w <= max_geometry && std::isfinite(h) && h > 0.0f &&
           w > 0.0f && h <= max_geometry;
}

namespace {

// The record of panels seen so far across the tree and the windows.
struct Seen {
    // One slot for each possible 8-bit code, so even a code outside the panel table stays within
    // the array.
    std::array<bool, 256> panel{};
    std::size_t distinct = 0;

    std::optional<DockError> add(Panel p) {
        // The cap is tested before the duplicate check, so once it is reached even a repeated
        // panel is reported as LimitExceeded.
        if (distinct >= max_occurrences) return DockError::LimitExceeded;
        auto& slot = panel[static_cast<std::uint8_t>(p)];
        if (slot) return DockError::DuplicatePanel;
        slot = true;
        ++distinct;
        return std::nullopt;
    }
};

}  // namespace

// One Seen record spans the tree and the windows, so a panel docked in the tree and also floating
// is a duplicate.
DockResult Layout::validate() const {
    if (floating.size() > max_floating) return std::unexpected(DockError::LimitExceeded);
    Seen seen;
    if (root) {
        std::vector<std::pair<const Node*, std::size_t>> work{{&*root, 1}};
        std::size_t taken = 0;
        while (!work.empty()) {
            // A copy, not a reference: the slot is overwritten or popped below while n and depth
            // are still in use.
            const auto [n, depth] = work.back();
            ++taken;
            // The root has depth 1. Testing on every node also stops the walk before an oversized
            // tree is followed further.
            if (depth > max_depth || taken > max_nodes) return std::unexpected(DockError::LimitExceeded);
            if (const auto* s = std::get_if<Node::Split>(&n->kind)) {
                if (!valid_size(s->size)) return std::unexpected(DockError::BadGeometry);
                work.back() = {&*s->second, depth + 1};
                work.emplace_back(&*s->first, depth + 1);
                continue;
            }
            work.pop_back();
            if (const auto* t = std::get_if<Node::Tabs>(&n->kind)) {
                if (t->panels.size() > max_group_panels) return std::unexpected(DockError::LimitExceeded);
                // An empty tab group is valid with active 0 only. With three panels, 0 to 2 pass
                // and 3 fails.
                if (t->active >= t->panels.size() && !(t->active == 0 && t->panels.empty()))
                    return std::unexpected(DockError::ActiveOutOfBounds);
                for (Panel p : t->panels)
                    if (auto e = seen.add(p)) return std::unexpected(*e);
            } else {
                const auto& st = std::get<Node::Stack>(n->kind);
                if (st.entries.size() > max_group_panels) return std::unexpected(DockError::LimitExceeded);
                for (const auto& e : st.entries) {
                    if (e.height && !valid_height(*e.height)) return std::unexpected(DockError::BadGeometry);
                    if (auto err = seen.add(e.panel)) return std::unexpected(*err);
                }
            }
        }
    }
    for (const auto& w : floating) {
        // A window without panels is refused, unlike an empty tab group in the tree.
        if (!valid_rect(w.rect) || w.panels.empty()) return std::unexpected(DockError::BadGeometry);
        if (w.panels.size() > max_group_panels) return std::unexpected(DockError::LimitExceeded);
        if (w.active >= w.panels.size()) return std::unexpected(DockError::ActiveOutOfBounds);
        for (Panel p : w.panels)
            if (auto e = seen.add(p)) return std::unexpected(*e);
    }
    return {};
}

// ---- node work -------------------------------------------------------------------

std::size_t active_after_removal(std::uint64_t active, std::size_t removed, std::size_t old_len) {
    const std::size_t new_len = old_len - 1;
    if (active < old_len && active != removed) return static_cast<std::size_t>(active > removed ? active - 1 : active);
    if (new_len == 0) return 0;
    return std::min(removed, new_len - 1);
}

// Removes `p` from the subtree; empty leaves vanish and a split that loses a
// child gives way to the other one. Returns whether the node itself vanished.
bool remove_from(Node& n, Panel p, std::optional<StackEntry>& removed) {
    if (auto* s = std::get_if<Node::Split>(&n.kind)) {
        const bool first_gone = remove_from(*s->first, p, removed);
        // Visited even when the panel was found in the first child, so that empty leaves there are
        // pruned too.
        const bool second_gone = remove_from(*s->second, p, removed);
        if (first_gone && second_gone) return true;
        if (first_gone || second_gone) {
            // The survivor lives inside n, so it is moved out to a local before n is overwritten.
            // Removing clips from a split of [clips] and [canvas] turns the node itself into the
            // [canvas] leaf.
            Node keep = std::move(first_gone ? *s->second : *s->first);
            n = std::move(keep);
        }
        return false;
    }
    if (auto* t = std::get_if<Node::Tabs>(&n.kind)) {
        // Tested before the removed check, so empty leaves still vanish after the panel has been
        // taken. Once removed is set, no further occurrence is touched.
        if (t->panels.empty()) return true;
        if (removed) return false;
        const auto i = index_in(t->panels, p);
        if (!i) return false;
        const std::size_t old_len = t->panels.size();
        t->panels.erase(t->panels.begin() + static_cast<std::ptrdiff_t>(*i));
        t->active = active_after_removal(t->active, *i, old_len);
        removed = StackEntry{p, true, std::nullopt};
        return t->panels.empty();
    }
    auto& st = std::get<Node::Stack>(n.kind);
    if (st.entries.empty()) return true;
    if (removed) return false;
    for (std::size_t i = 0; i < st.entries.size(); ++i)
        if (st.entries[i].panel == p) {
            // Copies the whole entry, so its open state and height travel with the panel; a tab
            // has neither and is handed over as open with no height.
            removed = st.entries[i];
            st.entries.erase(st.entries.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    return st.entries.empty();
}

// The leaf to place a panel next to: the first in walk order holding anchor.
Node* leaf_holding(Node& root, Panel anchor) {
    Node* found = nullptr;
    walk_leaves(root, [&](Node& leaf) {
        if (!leaf_index(leaf, anchor)) return false;
        found = &leaf;
        return true;
    });
    return found;
}

// Left and Top put the new panel first, Right and Bottom second. Center has no case of its own and
// would come out like Bottom, so callers test is_side first.
Node side_split(Zone zone, SplitSize size, Node old_leaf, Panel panel) {
    const SplitAxis axis = zone == Zone::Left || zone == Zone::Right ? SplitAxis::Horizontal : SplitAxis::Vertical;
    Node group = Node::tabs({panel}, 0);
    if (zone == Zone::Left || zone == Zone::Top) return Node::split(axis, size, std::move(group), std::move(old_leaf));
    return Node::split(axis, size, std::move(old_leaf), std::move(group));
}

bool node_insert(Node& root, StackEntry entry, Panel anchor, const Placement& placement) {
    Node* leaf = leaf_holding(root, anchor);
    if (!leaf) return false;
    if (placement.is_side()) {
        const Zone zone = std::get<Placement::Split>(placement.kind).zone;
        // The leaf's slot in the tree becomes the new split, so its old content is moved out first
        // and goes back in as a child. Only the entry's panel is used on this path; its open state
        // and height are dropped.
        Node old = std::move(*leaf);
        *leaf = side_split(zone, SplitSize::ratio(0.5f), std::move(old), entry.panel);
        return true;
    }
    const std::vector<Panel> panels = leaf_panels(*leaf);
    std::size_t pos = panels.size();
    if (std::holds_alternative<Placement::Split>(placement.kind)) {
        // The anchor is known to be in this leaf, so the lookup cannot be empty. With [canvas,
        // mixer] and anchor canvas, pos is 1 and the new panel lands between them.
        pos = *index_in(panels, anchor) + 1;
    } else if (const auto& before = std::get<Placement::Tab>(placement.kind).before) {
        // A before panel that is not in this leaf leaves pos at the end, so the panel is appended
        // instead of the insert failing.
        if (const auto i = index_in(panels, *before)) pos = *i;
    }
    if (auto* t = std::get_if<Node::Tabs>(&leaf->kind)) {
        t->panels.insert(t->panels.begin() + static_cast<std::ptrdiff_t>(pos), entry.panel);
        // A tab group switches to the newcomer; a stack keeps the open state the entry brought
        // along.
        t->active = pos;
    } else {
        auto& st = std::get<Node::Stack>(leaf->kind);
        st.entries.insert(st.entries.begin() + static_cast<std::ptrdiff_t>(pos), entry);
    }
    return true;
}

// Works on the tree alone. In a tab group the panel becomes the active one; in a stack its entry
// is opened and the others stay as they are.
bool node_activate(Node& root, Panel p) {
    Node* leaf = leaf_holding(root, p);
    if (!leaf) return false;
    const std::size_t i = *leaf_index(*leaf, p);
    if (auto* t = std::get_if<Node::Tabs>(&leaf->kind))
        t->active = i;
    else
        std::get<Node::Stack>(leaf->kind).entries[i].open = true;
    return true;
}

// The pointer refers into the vector, so it must not be used after windows are added or erased.
Floating* window_holding(std::vector<Floating>& windows, Panel p) {
    for (auto& w : windows)
        if (index_in(w.panels, p)) return &w;
    return nullptr;
}

const Floating* window_holding(const std::vector<Floating>& windows, Panel p) {
    for (const auto& w : windows)
        if (index_in(w.panels, p)) return &w;
    return nullptr;
}

// ---- take and insert ---------------------------------------------------------------

std::optional<StackEntry> Layout::take(Panel p) {
    std::optional<StackEntry> removed;
    if (root && remove_from(*root, p, removed)) root.reset();
    if (removed) return removed;
    Floating* w = window_holding(floating, p);
    if (!w) return std::nullopt;
    const std::size_t i = *index_in(w->panels, p);
    const std::size_t old_len = w->panels.size();
    w->panels.erase(w->panels.begin() + static_cast<std::ptrdiff_t>(i));
    w->active = active_after_removal(w->active, i, old_len);
    // Ends the use of w, because erasing a window shifts or destroys the elements it points to.
    std::erase_if(floating, [](const Floating& f) { return f.panels.empty(); });
    return StackEntry{p, true, std::nullopt};
}

// A window holding the anchor takes precedence over the tree. Each failure returns before anything
// changes, but an entry taken earlier is not put back, so the caller still has to deal with it.
DockResult Layout::insert(StackEntry entry, Panel anchor, const Placement& placement) {
    if (Floating* w = window_holding(floating, anchor)) {
        // A window is one flat tab list with no splits, so it cannot be divided at a side.
        if (placement.is_side()) return std::unexpected(DockError::PlacementUnsupported);
        const std::size_t i = *index_in(w->panels, anchor);
        std::size_t pos = w->panels.size();
        if (std::holds_alternative<Placement::Split>(placement.kind)) {
            pos = i + 1;
        } else if (const auto& before = std::get<Placement::Tab>(placement.kind).before) {
            if (const auto b = index_in(w->panels, *before)) pos = *b;
        }
        // Only the panel is stored, since windows keep no open state or height for their tabs. The
        // newcomer becomes the active tab.
        w->panels.insert(w->panels.begin() + static_cast<std::ptrdiff_t>(pos), entry.panel);
        w->active = pos;
        return {};
    }
    if (!root) return std::unexpected(DockError::DestinationMissing);
    if (!node_insert(*root, entry, anchor, placement)) return std::unexpected(DockError::DestinationMissing);
    return {};
}

}  // namespace wavelark::ui
