// The workspace rules, the workspace-level operations with their hidden-panel
// bookkeeping, the default workspaces and the panel flags.

#include "wavelark/ui/workspace.hpp"

#include <algorithm>

#include "dock_internal.hpp"

namespace wavelark::ui {

namespace {

constexpr std::string_view text_bounds = "The panel layout must contain its document view and bounded hidden panels";
constexpr std::string_view text_float = "The document view cannot float";
constexpr std::string_view text_share = "The document view cannot share a tab group";
constexpr std::string_view text_collapse = "The document view cannot be collapsed";
constexpr std::string_view text_identity = "A hidden panel has an invalid or duplicate identity";
constexpr std::string_view text_over = "A hidden panel cannot restore over the document view";
constexpr std::string_view text_mix = "Clips and MIDI panels belong to the Edit window";

TextResult fail_text(std::string_view text) { return base::fail(std::string(text)); }
TextResult fail_dock(DockError e) { return fail_text(message(e)); }

bool holds_document_view(const std::vector<Panel>& panels) {
    return std::any_of(panels.begin(), panels.end(), is_document_view);
}

// A tab group holding the document view is [canvas] or [canvas, mixer].
bool document_group_ok(const std::vector<Panel>& p) {
    // Order counts as well as content: [mixer, canvas] fails, and so does a group of three.
    return (p.size() == 1 && p[0] == Panel::canvas) ||
           (p.size() == 2 && p[0] == Panel::canvas && p[1] == Panel::mixer);
}

// Does nothing when p has no entry, so callers need not look first.
void forget_hidden(Workspace& ws, Panel p) {
    std::erase_if(ws.hidden, [p](const auto& h) { return h.first == p; });
}

}  // namespace

// Checks the layout's own rules first, then the workspace rules, and returns the first failure
// found. The hidden panels come last because they are tested against a layout already known to be
// sound.
TextResult validate_workspace(const Workspace& ws) {
    const Layout& layout = ws.layout;
    if (auto v = layout.validate(); !v) return fail_dock(v.error());
    const Presence present = presence(layout);
    // Capping the hidden count here also bounds the last loop, which tries a restore for each
    // entry.
    if (!present[static_cast<std::uint8_t>(Panel::canvas)] || ws.hidden.size() > max_hidden) return fail_text(text_bounds);
    for (const auto& w : layout.floating)
        if (holds_document_view(w.panels)) return fail_text(text_float);
    if (layout.root) {
        // This walk examines a split's second child before its first.
        std::vector<const Node*> work{&*layout.root};
        while (!work.empty()) {
            const Node* n = work.back();
            work.pop_back();
            if (const auto* s = std::get_if<Node::Split>(&n->kind)) {
                work.push_back(&*s->first);
                // Pushed last, so popped first: with a bad stack in the first child and a bad tab
                // group in the second, the tab group's text is the one returned.
                work.push_back(&*s->second);
            } else if (const auto* t = std::get_if<Node::Tabs>(&n->kind)) {
                if (holds_document_view(t->panels) && !document_group_ok(t->panels)) return fail_text(text_share);
            } else {
                for (const auto& e : std::get<Node::Stack>(n->kind).entries)
                    if (is_document_view(e.panel)) return fail_text(text_collapse);
            }
        }
    }
    // One slot for each value a byte can hold, so the cast below cannot index past the end.
    std::array<bool, 256> checked{};
    for (const auto& [panel, loc] : ws.hidden) {
        auto& seen = checked[static_cast<std::uint8_t>(panel)];
        if (is_document_view(panel) || present[static_cast<std::uint8_t>(panel)] || seen)
            return fail_text(text_identity);
        seen = true;
        // An entry without an anchor never compares equal to canvas, so it passes this test
        // whatever its placement.
        if (loc.anchor == Panel::canvas && !loc.placement.is_side()) return fail_text(text_over);
        // Tried on a copy of the unchanged layout; a place that is gone
        // passes, since opening then falls back to the default zone.
        if (auto r = restored_layout(layout, panel, loc, &present); !r && r.error() != DockError::DestinationMissing)
            return fail_dock(r.error());
    }
    return {};
}

// Only the layout is searched: clips or MIDI may still have an entry in the hidden list.
TextResult validate_mix_workspace(const Workspace& ws) {
    if (auto v = validate_workspace(ws); !v) return v;
    if (ws.layout.contains(Panel::clips) || ws.layout.contains(Panel::midi)) return fail_text(text_mix);
    return {};
}

// Works on a copy that replaces ws only after the operation and a second validation have
// succeeded, so a failure leaves ws as it was.
TextResult apply_dock_op(Workspace& ws, const DockOp& op) {
    if (auto v = validate_workspace(ws); !v) return v;
    Workspace copy = ws;
    if (const auto* c = std::get_if<DockOp::Close>(&op.op)) {
        // The location has to be read while the panel is still in the layout, before apply takes
        // it out.
        auto loc = copy.layout.location_of(c->panel);
        if (!loc) return fail_dock(loc.error());
        // Dropping an old entry before adding the new one keeps one entry per panel, which
        // validate_workspace demands.
        forget_hidden(copy, c->panel);
        copy.hidden.emplace_back(c->panel, std::move(*loc));
    } else if (const auto* o = std::get_if<DockOp::Open>(&op.op)) {
        // An opened panel must lose its hidden entry, or the validation below rejects it as both
        // open and hidden.
        forget_hidden(copy, o->panel);
    } else if (const auto* oa = std::get_if<DockOp::OpenAt>(&op.op)) {
        forget_hidden(copy, oa->panel);
    }
    if (auto r = copy.layout.apply(op); !r) return fail_dock(r.error());
    // Layout::apply answers for the layout alone; the rules on the document view and the hidden
    // list are checked here.
    if (auto v = validate_workspace(copy); !v) return v;
    ws = std::move(copy);
    return {};
}

// Hiding is a plain Close, which records the location. Showing uses that record up: restore it if
// possible, otherwise open beside the canvas. A failure leaves ws unchanged.
TextResult set_panel_shown(Workspace& ws, Panel panel, bool shown) {
    // A panel already in the wanted state succeeds at once, without any validation of ws.
    if ((ws.layout.contains(panel) != nullptr) == shown) return {};
    if (!shown) return apply_dock_op(ws, DockOp::Close{panel});
    if (auto v = validate_workspace(ws); !v) return v;
    Workspace copy = ws;
    std::optional<Location> loc;
    for (const auto& [p, l] : copy.hidden)
        if (p == panel) {
            // Copied out, because forget_hidden destroys the entry before the location is used.
            loc = l;
            break;
        }
    forget_hidden(copy, panel);
    bool restored = false;
    if (loc) {
        // A window that is gone: the panel gets a window of its own at the
        // remembered rectangle.
        if (loc->floating && loc->anchor && !window_holding(copy.layout.floating, *loc->anchor)) {
            loc->anchor.reset();
            loc->placement = Placement::tab();
        }
        // A failed restore is not reported; it only leads to the fallback below.
        restored = copy.layout.restore(panel, *loc).has_value();
    }
    if (!restored) {
        // The canvas can serve as anchor because the validation above requires it to be in the
        // layout.
        const DockOp beside_canvas = DockOp::OpenAt{panel, Panel::canvas, Placement::split(default_zone(panel))};
        if (auto r = copy.layout.apply(beside_canvas); !r) return fail_dock(r.error());
    }
    if (auto v = validate_workspace(copy); !v) return v;
    ws = std::move(copy);
    return {};
}

// Builds the tree from the leaves up, moving each finished node into its parent. The root puts the
// left column beside the main part; the main part stacks the centre and essential sound over the
// levels and the selection view. The hidden list is left untouched.
Workspace default_layout() {
    using enum SplitAxis;
    const auto tabs = [](std::initializer_list<Panel> p) { return Node::tabs(std::vector<Panel>(p), 0); };
    Node lower_left = Node::split(Vertical, SplitSize::fixed_second(150),
                                  tabs({Panel::media_browser, Panel::effects_rack, Panel::memory}),
                                  tabs({Panel::history, Panel::video}));
    Node left_column =
        Node::split(Vertical, SplitSize::fixed_first(256), tabs({Panel::clips, Panel::favorites}), std::move(lower_left));
    Node centre = Node::split(Vertical, SplitSize::fixed_second(346), tabs({Panel::canvas, Panel::mixer}),
                              tabs({Panel::midi}));
    Node upper = Node::split(Horizontal, SplitSize::fixed_second(390), std::move(centre), tabs({Panel::essential_sound}));
    Node bottom = Node::split(Horizontal, SplitSize::fixed_second(275), tabs({Panel::levels}),
                              tabs({Panel::selection_view}));
    Node main_part = Node::split(Vertical, SplitSize::fixed_second(96), std::move(upper), std::move(bottom));
    Workspace ws;
    ws.layout.root = Node::split(Horizontal, SplitSize::fixed_first(322), std::move(left_column), std::move(main_part));
    return ws;
}

// Starts from the full layout and closes clips and MIDI through apply_dock_op, so that their
// places are remembered and set_panel_shown can bring them back there.
Workspace Workspace::default_workspace() {
    Workspace ws = default_layout();
    // Failures are ignored: the default stays as far as it got.
    if (ws.layout.contains(Panel::clips)) (void)apply_dock_op(ws, DockOp::Close{Panel::clips});
    if (ws.layout.contains(Panel::midi)) (void)apply_dock_op(ws, DockOp::Close{Panel::midi});
    return ws;
}

// Applies the flags one panel at a time and stops at the first failure; panels changed before it
// stay changed.
TextResult sync_panel_flags(Workspace& ws, const PanelFlags& flags, bool edit_window) {
    const std::pair<bool, Panel> pairs[] = {
        {flags.show_tracks_list, Panel::tracks},  {flags.show_memory_locations, Panel::memory},
        {flags.show_undo_history, Panel::history}, {flags.show_clip_list, Panel::clips},
        {flags.show_midi_editor, Panel::midi},
    };
    // The order of the table matters: outside the edit window only the first three pairs are used,
    // which leaves out clips and MIDI.
    const std::size_t count = edit_window ? 5 : 3;
    for (std::size_t i = 0; i < count; ++i)
        if (auto r = set_panel_shown(ws, pairs[i].second, pairs[i].first); !r) return r;
    return {};
}

}  // namespace wavelark::ui
