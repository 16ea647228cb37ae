#pragma once
// Helpers shared by the model's source files.

#include <array>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <vector>

#include "wavelark/ui/dock.hpp"

namespace wavelark::ui {

// Visits the leaves in walk order (a split's first child before its second)
// until `visit` returns true, taking at most `max_nodes` nodes, so a damaged
// tree cannot make the walk run away.
template <class N, class F>
void walk_leaves(N& root, F&& visit) {
    static_assert(std::is_same_v<std::remove_const_t<N>, Node>);
    std::vector<N*> work{&root};
    std::size_t taken = 0;
    while (!work.empty() && taken < max_nodes) {
        N* n = work.back();
        work.pop_back();
        ++taken;
        if (auto* s = std::get_if<Node::Split>(&n->kind)) {
            work.push_back(&*s->second);
            work.push_back(&*s->first);
        } else if (visit(*n)) {
            return;
        }
    }
}

std::vector<Panel> leaf_panels(const Node& leaf);
std::optional<std::size_t> leaf_index(const Node& leaf, Panel p);
std::optional<std::size_t> index_in(const std::vector<Panel>& list, Panel p);
Node side_split(Zone zone, SplitSize size, Node old_leaf, Panel panel);
bool node_insert(Node& root, StackEntry entry, Panel anchor, const Placement& placement);
bool node_activate(Node& root, Panel p);
Floating* window_holding(std::vector<Floating>& windows, Panel p);
const Floating* window_holding(const std::vector<Floating>& windows, Panel p);

// Which panels `collect_dock_entries` finds, by code.
using Presence = std::array<bool, 256>;
Presence presence(const Layout& l);

// The layout with `p` put back at `loc`, leaving `l` unchanged. A caller that
// has just validated `l` passes its presence table to skip the first check
// and the walks.
Result<Layout, DockError> restored_layout(const Layout& l, Panel p, const Location& loc,
                                          const Presence* validated = nullptr);

inline DockResult fail(DockError e) { return std::unexpected(e); }

}  // namespace wavelark::ui
