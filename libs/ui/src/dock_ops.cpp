// The dock operations, and the places of hidden panels: where a panel
// returns (`location_of`) and putting it back there (`restore`).

#include <algorithm>

#include "dock_internal.hpp"

namespace wavelark::ui {

namespace {

// Joins several lambdas into one visitor by inheriting their call operators. Where a lambda names
// the operation's type, it is preferred to the generic const auto& one, so that one acts as the
// fallback for the operations not listed.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Clang before 17 deduces no aggregate template arguments by itself.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The document-view rule of `Layout::apply`.
bool document_view_allows(const DockOp& op) {
    // A placement that is not a side joins the anchor's tab group.
    const auto tab_like = [](const Placement& p) { return !p.is_side(); };
    return std::visit(
        Overloaded{
            [&](const DockOp::Move& m) {
                // A document view may not be moved itself. It may serve as anchor for a split at
                // its side, but no other panel may join its tabs.
                return !is_document_view(m.panel) && !(tab_like(m.placement) && is_document_view(m.anchor));
            },
            [&](const DockOp::OpenAt& m) {
                return !is_document_view(m.panel) && !(tab_like(m.placement) && is_document_view(m.anchor));
            },
            [](const DockOp::Float& f) { return !is_document_view(f.panel); },
            [](const DockOp::MoveFloating& f) { return !is_document_view(f.panel); },
            [](const DockOp::Close& c) { return !is_document_view(c.panel); },
            [](const DockOp::Open& o) { return !(o.anchor && is_document_view(*o.anchor)); },
            [](const auto&) { return true; },
        },
        op.op);
}

// The capability query of `Layout::apply_with`, asked flag by flag in order.
bool caps_allow(const DockOp& op, const std::function<PanelCaps(Panel)>& caps) {
    const auto move_like = [&](Panel panel, Panel anchor, const Placement& p) {
        // The answers are asked for one at a time: the anchor's capabilities are needed only when
        // the panel is movable and the placement is a tab.
        if (!caps(panel).movable) return false;
        return p.is_side() || caps(anchor).accepts_tabs;
    };
    // Open asks about the anchor and not about the panel being opened. Activate, ResizeSplit,
    // SetStackOpen and ResizeStack reach the fallback and cause no query.
    return std::visit(
        Overloaded{
            [&](const DockOp::Move& m) { return move_like(m.panel, m.anchor, m.placement); },
            [&](const DockOp::OpenAt& m) { return move_like(m.panel, m.anchor, m.placement); },
            [&](const DockOp::Float& f) { return caps(f.panel).floatable && caps(f.panel).movable; },
            [&](const DockOp::MoveFloating& f) { return caps(f.panel).movable; },
            [&](const DockOp::Close& c) { return caps(c.panel).closable; },
            [&](const DockOp::Open& o) { return !o.anchor || caps(*o.anchor).accepts_tabs; },
            [](const auto&) { return true; },
        },
        op.op);
}

// An invalid layout is reported ahead of a forbidden operation. The operation then runs on a copy
// that replaces the layout only if the result validates too, so after an error the caller still
// has the unchanged layout.
DockResult checked_apply(Layout& layout, const DockOp& op, bool allowed) {
    if (auto v = layout.validate(); !v) return v;
    if (!allowed) return fail(DockError::OperationNotAllowed);
    Layout copy = layout;
    if (auto r = copy.apply_unchecked(op); !r) return r;
    if (auto v = copy.validate(); !v) return v;
    layout = std::move(copy);
    return {};
}

DockResult move(Layout& l, Panel panel, Panel anchor, const Placement& placement) {
    if (panel == anchor) return fail(DockError::PlacementUnsupported);
    // The checks on the destination come before take, which changes the layout.
    if (!l.contains(anchor)) return fail(DockError::DestinationMissing);
    if (const auto* tab = std::get_if<Placement::Tab>(&placement.kind); tab && tab->before) {
        // Placing a panel before itself changes nothing if it already shares the anchor's group,
        // so that counts as success; in another group the request has no meaning.
        if (*tab->before == panel) {
            if (l.same_group(panel, anchor)) return {};
            return fail(DockError::PlacementUnsupported);
        }
        if (!l.same_group(anchor, *tab->before)) return fail(DockError::DestinationMissing);
    }
    // take removes the panel and hands back its entry, which insert puts at the new place. If
    // insert fails, the panel is already gone from l, so callers need to work on a copy.
    auto entry = l.take(panel);
    if (!entry) return fail(DockError::SourceMissing);
    return l.insert(*entry, anchor, placement);
}

// Looks in the docked tree first, then in the floating windows. A window's active member is an
// index into its panels, not a panel.
DockResult activate(Layout& l, Panel panel) {
    if (l.root && node_activate(*l.root, panel)) return {};
    if (Floating* w = window_holding(l.floating, panel)) {
        w->active = *index_in(w->panels, panel);
        return {};
    }
    return fail(DockError::SourceMissing);
}

DockResult open(Layout& l, const DockOp::Open& o) {
    // For a panel that is already present, opening means bringing it to the front where it is; the
    // anchor is then ignored.
    if (l.contains(o.panel)) return activate(l, o.panel);
    if (!o.anchor) {
        // Without an anchor there is a clear place only in an empty tree, where the panel becomes
        // the sole tab group.
        if (l.root) return fail(DockError::DestinationMissing);
        l.root = Node::tabs({o.panel}, 0);
        return {};
    }
    if (Floating* w = window_holding(l.floating, *o.anchor)) {
        // The panel goes to the end and becomes the active one: in a window of two panels it gets
        // index 2, and active becomes 2.
        w->panels.push_back(o.panel);
        w->active = w->panels.size() - 1;
        return {};
    }
    if (!l.root || !node_insert(*l.root, StackEntry{o.panel, true, std::nullopt}, *o.anchor, Placement::tab()))
        return fail(DockError::DestinationMissing);
    return {};
}

DockResult open_at(Layout& l, const DockOp::OpenAt& o) {
    // A panel that is already present is moved, so its entry is carried over instead of a new one
    // being made.
    if (l.contains(o.panel)) return move(l, o.panel, o.anchor, o.placement);
    if (const auto* tab = std::get_if<Placement::Tab>(&o.placement.kind); tab && tab->before) {
        // The panel to insert before has to share the anchor's group, whether that is a group in
        // the tree or a floating window.
        const bool in_tree = l.root && l.root->same_group(o.anchor, *tab->before);
        const Floating* w = window_holding(l.floating, o.anchor);
        if (!in_tree && !(w && index_in(w->panels, *tab->before))) return fail(DockError::DestinationMissing);
    }
    return l.insert(StackEntry{o.panel, true, std::nullopt}, o.anchor, o.placement);
}

DockResult resize_split(Layout& l, const DockOp::ResizeSplit& r) {
    if (r.path.size() > max_path_steps) return fail(DockError::LimitExceeded);
    if (!valid_size(r.size)) return fail(DockError::BadGeometry);
    if (!l.root) return fail(DockError::DestinationMissing);
    Node* n = &*l.root;
    // Each step picks a child: false the first, true the second. [true, false] goes to the root's
    // second child and then to its first. An empty path means the root itself, and the node
    // reached has to be a split like those passed on the way.
    for (const bool second : r.path) {
        auto* s = std::get_if<Node::Split>(&n->kind);
        if (!s) return fail(DockError::DestinationMissing);
        n = second ? &*s->second : &*s->first;
    }
    auto* s = std::get_if<Node::Split>(&n->kind);
    if (!s) return fail(DockError::DestinationMissing);
    s->size = r.size;
    return {};
}

}  // namespace

// The rule looks at the operation alone, so it can be evaluated before the layout has been
// validated; checked_apply still reports an invalid layout first.
DockResult Layout::apply(const DockOp& op) { return checked_apply(*this, op, document_view_allows(op)); }

DockResult Layout::apply_with(const DockOp& op, const std::function<PanelCaps(Panel)>& caps) {
    // The query is asked only of a layout that passed validation.
    if (auto v = validate(); !v) return v;
    // Arguments are evaluated before the call, so caps_allow runs ahead of the validation inside
    // checked_apply. That is why the layout is validated separately above.
    return checked_apply(*this, op, caps_allow(op, caps));
}

// Works in place and can stop half-way, for instance when a move has taken the panel out and
// cannot insert it. checked_apply and restored_layout therefore call it on a copy and validate
// afterwards.
DockResult Layout::apply_unchecked(const DockOp& op) {
    return std::visit(
        Overloaded{
            [&](const DockOp::Move& m) { return move(*this, m.panel, m.anchor, m.placement); },
            [&](const DockOp::Float& f) -> DockResult {
                // The rectangle is checked first, so a bad one fails before the panel is removed.
                if (!valid_rect(f.rect)) return fail(DockError::BadGeometry);
                if (!take(f.panel)) return fail(DockError::SourceMissing);
                // The new window holds this one panel, active at index 0. The entry returned by
                // take is dropped, so an open state or height from a stack is not kept.
                floating.push_back(Floating{{f.panel}, 0, f.rect});
                return {};
            },
            [&](const DockOp::Close& c) -> DockResult {
                if (!take(c.panel)) return fail(DockError::SourceMissing);
                return {};
            },
            [&](const DockOp::Activate& a) { return activate(*this, a.panel); },
            [&](const DockOp::Open& o) { return open(*this, o); },
            [&](const DockOp::OpenAt& o) { return open_at(*this, o); },
            [&](const DockOp::MoveFloating& m) -> DockResult {
                if (!valid_rect(m.rect)) return fail(DockError::BadGeometry);
                // Any panel in the window identifies it, and the whole window takes the new
                // rectangle.
                Floating* w = window_holding(floating, m.panel);
                if (!w) return fail(DockError::SourceMissing);
                w->rect = m.rect;
                return {};
            },
            [&](const DockOp::ResizeSplit& r) { return resize_split(*this, r); },
            [&](const DockOp::SetStackOpen& s) -> DockResult {
                // Only the docked tree is searched; a panel in a floating window gives
                // SourceMissing.
                StackEntry* e = root ? root->find_entry(s.panel) : nullptr;
                if (!e) return fail(DockError::SourceMissing);
                e->open = s.open;
                return {};
            },
            [&](const DockOp::ResizeStack& r) -> DockResult {
                if (r.height && !valid_height(*r.height)) return fail(DockError::BadGeometry);
                StackEntry* e = root ? root->find_entry(r.panel) : nullptr;
                if (!e) return fail(DockError::SourceMissing);
                // An empty height is stored as well, which removes the one set before.
                e->height = r.height;
                return {};
            },
        },
        op.op);
}

// ---- places of hidden panels -------------------------------------------------------

namespace {

// In a horizontal split the first child lies on the left, in a vertical one on top.
Zone side_of(SplitAxis axis, bool in_first) {
    if (axis == SplitAxis::Horizontal) return in_first ? Zone::Left : Zone::Right;
    return in_first ? Zone::Top : Zone::Bottom;
}

// Runs on validated layouts only, so the recursion is at most `max_depth` deep.
std::optional<Location> node_location(const Node& n, Panel p) {
    if (const auto* s = std::get_if<Node::Split>(&n.kind)) {
        for (const bool in_first : {true, false}) {
            const Node& child = in_first ? *s->first : *s->second;
            const Node& other = in_first ? *s->second : *s->first;
            auto loc = node_location(child, p);
            if (!loc) continue;
            // No anchor so far means the panel was alone in its leaf. The innermost split with
            // panels on its other side supplies the place. For a horizontal split of [A] and [B,
            // C], A gets anchor B, sibling {B, C}, the split's size and the zone Left.
            if (!loc->anchor) {
                auto others = other.collect_panels();
                if (!others.empty()) {
                    loc->anchor = others.front();
                    loc->sibling = std::move(others);
                    loc->size = s->size;
                    loc->placement = Placement::split(side_of(s->axis, in_first));
                }
            }
            return loc;
        }
        return std::nullopt;
    }
    const auto i = leaf_index(n, p);
    if (!i) return std::nullopt;
    const auto panels = leaf_panels(n);
    Location loc;
    // The anchor is the first other panel of the leaf and stays empty if there is none. For B in
    // [A, B, C] the result is anchor A, before C; for C there is no next panel, which means the
    // end.
    for (Panel q : panels)
        if (q != p) {
            loc.anchor = q;
            break;
        }
    loc.placement = Placement::tab(*i + 1 < panels.size() ? std::optional<Panel>(panels[*i + 1]) : std::nullopt);
    // Remembered so that restoring can bring back the entry's open state and height.
    if (const auto* st = std::get_if<Node::Stack>(&n.kind))
        loc.stack = StackState{st->entries[*i].open, st->entries[*i].height};
    return loc;
}

// The first node (pre-order) whose panels are exactly as many as the set and
// all in it. A subtree with fewer panels than the set cannot hold a match.
template <class N>
N* find_sibling_subtree(N& root, const std::array<bool, 256>& in_set, std::size_t count) {
    std::vector<N*> work{&root};
    while (!work.empty()) {
        N* n = work.back();
        work.pop_back();
        const auto panels = n->collect_panels();
        if (panels.size() < count) continue;
        // Equal counts plus membership mean equal sets, provided that neither side has duplicates:
        // the caller rejects them in the set, and the layout searched has been validated.
        if (panels.size() == count &&
            std::all_of(panels.begin(), panels.end(), [&](Panel q) { return in_set[static_cast<std::uint8_t>(q)]; }))
            return n;
        if (auto* s = std::get_if<Node::Split>(&n->kind)) {
            // The second child is pushed first so that the first is popped first, which gives the
            // pre-order visit.
            work.push_back(&*s->second);
            work.push_back(&*s->first);
        }
    }
    return nullptr;
}

// Sets the size of the split that has p alone on one side. If p joined an existing group there is
// no such split, and nothing changes.
void set_size_beside(Node& root, Panel p, SplitSize size) {
    // Only a tab group counts, not a one-entry stack, so this has to run before stack_single_tab.
    const auto alone = [p](const Node& n) {
        const auto* t = std::get_if<Node::Tabs>(&n.kind);
        return t && t->panels.size() == 1 && t->panels[0] == p;
    };
    std::vector<Node*> work{&root};
    while (!work.empty()) {
        Node* n = work.back();
        work.pop_back();
        auto* s = std::get_if<Node::Split>(&n->kind);
        if (!s) continue;
        if (alone(*s->first) || alone(*s->second)) {
            s->size = size;
            return;
        }
        work.push_back(&*s->second);
        work.push_back(&*s->first);
    }
}

// Every tab group holding exactly `p` becomes a one-entry stack.
void stack_single_tab(Node& root, Panel p) {
    std::vector<Node*> work{&root};
    while (!work.empty()) {
        Node* n = work.back();
        work.pop_back();
        if (auto* s = std::get_if<Node::Split>(&n->kind)) {
            work.push_back(&*s->second);
            work.push_back(&*s->first);
        } else if (auto* t = std::get_if<Node::Tabs>(&n->kind); t && t->panels.size() == 1 && t->panels[0] == p) {
            *n = Node::stack({StackEntry{p, true, std::nullopt}});
        }
    }
}

}  // namespace

Result<Location, DockError> Layout::location_of(Panel p) const {
    if (auto v = validate(); !v) return std::unexpected(v.error());
    // The saved rectangle allows a window to be made again if the panel was its only one;
    // otherwise the anchor names a panel that shared it.
    if (const Floating* w = window_holding(floating, p)) {
        Location loc;
        loc.floating = w->rect;
        for (Panel q : w->panels)
            if (q != p) {
                loc.anchor = q;
                break;
            }
        const std::size_t i = *index_in(w->panels, p);
        loc.placement = Placement::tab(i + 1 < w->panels.size() ? std::optional<Panel>(w->panels[i + 1]) : std::nullopt);
        return loc;
    }
    if (root)
        if (auto loc = node_location(*root, p)) return *loc;
    return std::unexpected(DockError::SourceMissing);
}

// A table indexed by the panel's numeric value, covering docked and floating panels, so that later
// questions about presence need no search.
Presence presence(const Layout& l) {
    Presence out{};
    for (const Panel* e : collect_dock_entries(l)) out[static_cast<std::uint8_t>(*e)] = true;
    return out;
}

// Builds the restored layout without changing l. A caller that passes validated vouches that l has
// been validated and that the table was made from it; with null, both steps are done here.
Result<Layout, DockError> restored_layout(const Layout& l, Panel p, const Location& loc, const Presence* validated) {
    using std::unexpected;
    Presence own{};
    if (!validated) {
        if (auto v = l.validate(); !v) return unexpected(v.error());
        own = presence(l);
    }
    const Presence& present = validated ? *validated : own;
    const auto contains = [&](Panel q) { return present[static_cast<std::uint8_t>(q)]; };
    if (contains(p)) return unexpected(DockError::DuplicatePanel);
    if (loc.size && !valid_size(*loc.size)) return unexpected(DockError::BadGeometry);
    if (loc.stack && loc.stack->height && !valid_height(*loc.stack->height)) return unexpected(DockError::BadGeometry);

    // The checks that need no change are made before the copy, on the
    // layout the copy would equal.
    Layout copy;
    if (!loc.floating) {
        if (!loc.anchor) {
            // A location with neither window nor anchor describes a panel that was the whole tree,
            // so it fits only an empty one.
            if (l.root) return unexpected(DockError::DestinationMissing);
            copy = l;
            copy.root = Node::tabs({p}, 0);
        } else {
            if (!contains(*loc.anchor)) return unexpected(DockError::DestinationMissing);
            // The panel once stood beside a whole subtree, so the split is rebuilt around that
            // subtree and not just around the anchor's group.
            if (loc.placement.is_side() && !loc.sibling.empty()) {
                if (loc.sibling.size() > max_occurrences) return unexpected(DockError::LimitExceeded);
                std::array<bool, 256> in_set{};
                for (Panel q : loc.sibling) {
                    auto& slot = in_set[static_cast<std::uint8_t>(q)];
                    // Duplicates are refused because find_sibling_subtree compares the list's
                    // length with a panel count.
                    if (slot) return unexpected(DockError::PlacementUnsupported);
                    slot = true;
                }
                if (!in_set[static_cast<std::uint8_t>(*loc.anchor)]) return unexpected(DockError::PlacementUnsupported);
                if (!l.root || !find_sibling_subtree(*l.root, in_set, loc.sibling.size()))
                    return unexpected(DockError::DestinationMissing);
                copy = l;
                // The copy equals l, where the same search has just succeeded, so the result is
                // used without a null test.
                Node* target = find_sibling_subtree(*copy.root, in_set, loc.sibling.size());
                const Zone zone = std::get<Placement::Split>(loc.placement.kind).zone;
                Node old = std::move(*target);
                *target = side_split(zone, loc.size.value_or(SplitSize::ratio(0.5f)), std::move(old), p);
            } else {
                copy = l;
                // p is known to be absent, so this inserts a new entry and does not turn into a
                // move.
                if (auto r = copy.apply_unchecked(DockOp::OpenAt{p, *loc.anchor, loc.placement}); !r) return unexpected(r.error());
                if (loc.size && copy.root) set_size_beside(*copy.root, p, *loc.size);
            }
        }
    } else {
        if (!valid_rect(*loc.floating)) return unexpected(DockError::BadGeometry);
        if (!loc.anchor) {
            copy = l;
            copy.floating.push_back(Floating{{p}, 0, *loc.floating});
        } else {
            // The anchor has to be in a floating window still; if it has since been docked, the
            // restore fails. The window joined keeps its own rectangle, not the saved one.
            if (!window_holding(l.floating, *loc.anchor)) return unexpected(DockError::DestinationMissing);
            copy = l;
            if (auto r = copy.apply_unchecked(DockOp::OpenAt{p, *loc.anchor, loc.placement}); !r) return unexpected(r.error());
        }
    }
    if (loc.stack && copy.root) {
        // A panel that is alone becomes a stack again. If it joined an existing stack, this
        // changes nothing for it and find_entry supplies the entry to update.
        stack_single_tab(*copy.root, p);
        if (StackEntry* e = copy.root->find_entry(p)) {
            e->open = loc.stack->open;
            e->height = loc.stack->height;
        }
    }
    if (auto v = copy.validate(); !v) return unexpected(v.error());
    return copy;
}

// The new layout is moved in only on success, so a failed restore leaves this one untouched.
DockResult Layout::restore(Panel p, const Location& loc) {
    auto r = restored_layout(*this, p, loc);
    if (!r) return fail(r.error());
    *this = std::move(*r);
    return {};
}

}  // namespace wavelark::ui
