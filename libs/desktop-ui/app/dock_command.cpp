// ui.dock, ui.dock.reset and the dock: menu targets (dock_command.hpp).
//
// Sections: panels and messages; reading the named arguments; run_dock_op;
// the command entries.

#include "wavelark/desktop_ui/app/dock_command.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "wavelark/desktop_ui/dock_area.hpp"

namespace wavelark::desktop_ui {

using ui::DockOp;
using ui::Panel;
using ui::Workspace;

namespace {

using Err = std::string;

// T appears only in the return type and cannot be deduced, so each caller names the value type of
// the function it returns from. The text is copied into an owned string.
template <class T>
base::Result<T, std::string> fail(std::string_view text) {
    return std::unexpected(std::string(text));
}

constexpr std::string_view text_operation =
    "operation must be open, close, activate, float, move, moveFloating, resizeSplit, setStackOpen or resizeStack";
constexpr std::string_view text_mix_only = "Clips and MIDI panels belong to the Edit window";
constexpr double max_dock_value = 1'000'000.0;

// ---- panels and messages ----------------------------------------------------------

bool is_edit_only(const Json& v) {
    // Compares raw text, so it can run before the panel ID is parsed. A value that is not a string
    // simply does not match and is left for the later argument checks to report.
    return v.is_string() && (v.get_ref<const std::string&>() == "clips" || v.get_ref<const std::string&>() == "midi");
}

// Null means that the key is absent or that args is not an object. A key holding JSON null gives a
// real pointer, a difference that read_height and read_placement depend on. The pointer leads into
// args and lasts no longer than it does.
const Json* member(const Json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    const auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

// An absent key and a value of the wrong type look the same to the caller, so {"panel": 5} is
// answered with "panel is required".
const std::string* string_member(const Json& args, std::string_view key) {
    const Json* v = member(args, key);
    return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

Workspace& window_workspace(UiState& state, MainWindow window) {
    return window == MainWindow::Edit ? state.docking : state.mix_docking;
}

ui::PanelFlags panel_flags(const UiState& s) {
    return {s.show_tracks_list, s.show_memory_locations, s.show_undo_history, s.show_clip_list, s.show_midi_editor};
}

base::Result<void, std::string> as_text(const ui::TextResult& r) {
    if (r) return {};
    return std::unexpected(r.error().message());
}

// ---- reading the named arguments --------------------------------------------------

base::Result<ui::Rect, std::string> read_rect(const Json& args) {
    const Json* v = member(args, "rect");
    if (!v || !v->is_array() || v->size() != 4) return fail<ui::Rect>("rect must be [x,y,width,height]");
    ui::Rect rect{};
    for (std::size_t i = 0; i < 4; ++i) {
        const Json& e = (*v)[i];
        // A value that is not a number becomes NaN, so the finiteness test below rejects it along
        // with real infinities. The limit applies to the magnitude: -1000000 passes and 1000001
        // does not. Checking comes before the narrowing to float.
        const double d = e.is_number() ? e.get<double>() : NAN;
        if (!std::isfinite(d) || std::fabs(d) > max_dock_value) return fail<ui::Rect>("rect values must be finite and bounded");
        rect[i] = static_cast<float>(d);
    }
    return rect;
}

// There are three outcomes: no height at all is an error, null succeeds with an empty optional,
// and a number such as 240 succeeds with that value. Callers must test the result first and the
// optional separately.
base::Result<std::optional<float>, std::string> read_height(const Json& args) {
    const Json* v = member(args, "height");
    if (!v) return fail<std::optional<float>>("height is required");
    if (v->is_null()) return std::optional<float>{};
    const double d = v->is_number() ? v->get<double>() : NAN;
    if (!std::isfinite(d) || d < 0.0 || d > max_dock_value)
        return fail<std::optional<float>>("height must be finite and bounded");
    return std::optional<float>(static_cast<float>(d));
}

base::Result<ui::Placement, std::string> read_placement(const Json& args) {
    ui::Zone zone = ui::Zone::Center;
    // A zone that is not a string counts as center.
    if (const std::string* z = string_member(args, "zone")) {
        static constexpr std::pair<std::string_view, ui::Zone> zones[] = {
            {"center", ui::Zone::Center}, {"left", ui::Zone::Left},     {"right", ui::Zone::Right},
            {"top", ui::Zone::Top},       {"bottom", ui::Zone::Bottom},
        };
        const auto* found = std::find_if(std::begin(zones), std::end(zones), [&](const auto& p) { return p.first == *z; });
        if (found == std::end(zones)) return fail<ui::Placement>("zone must be center, left, right, top or bottom");
        zone = found->second;
    }
    // Presence matters as well as value. In the center zone, no `before` gives split(Center), null
    // gives tab() without a neighbour, and "clips" gives tab(clips). With zone "left", even a null
    // `before` is refused, because the key is there.
    const Json* before = member(args, "before");
    if (zone != ui::Zone::Center) {
        if (before) return fail<ui::Placement>("before only applies to a center move");
        return ui::Placement::split(zone);
    }
    if (!before) return ui::Placement::split(ui::Zone::Center);
    if (before->is_null()) return ui::Placement::tab();
    if (!before->is_string()) return fail<ui::Placement>("before must be a panel ID or null");
    auto p = panel_from_id(before->get_ref<const std::string&>());
    if (!p) return std::unexpected(std::move(p.error()));
    return ui::Placement::tab(*p);
}

// The stored operation, or the named arguments, applied to `ws`.
base::Result<void, std::string> apply_arguments(Workspace& ws, const Json& args) {
    // A stored action takes precedence, and any named arguments beside it are ignored. Gestures
    // from the dock area arrive in this form.
    if (const Json* action = member(args, "action")) {
        auto op = DockOp::from_json_value(*action);
        if (!op) return std::unexpected(std::move(op.error()));
        return as_text(ui::apply_dock_op(ws, *op));
    }
    const std::string* operation = string_member(args, "operation");
    if (!operation) return fail<void>("operation is required");
    const std::string_view name = *operation;
    // Handled ahead of the panel check because a split is addressed by its path through the tree,
    // so this operation needs no panel argument.
    if (name == "resizeSplit") {
        const Json* path = member(args, "path");
        if (!path) return fail<void>("path is required");
        auto steps = ui::read_split_path(*path);
        if (!steps) return std::unexpected(std::move(steps.error()));
        const Json* size = member(args, "size");
        if (!size) return fail<void>("size is required");
        auto split = ui::read_split_size(*size);
        if (!split) return std::unexpected(std::move(split.error()));
        return as_text(ui::apply_dock_op(ws, DockOp::ResizeSplit{std::move(*steps), *split}));
    }
    // The panel comes before the name, so an unknown name without a panel
    // reports the panel.
    const std::string* panel_text = string_member(args, "panel");
    if (!panel_text) return fail<void>("panel is required");
    auto panel = panel_from_id(*panel_text);
    if (!panel) return std::unexpected(std::move(panel.error()));
    const Panel p = *panel;
    // Opening goes through set_panel_shown and not through a DockOp, so the caller does not have
    // to say where the panel should go.
    if (name == "open") return as_text(ui::set_panel_shown(ws, p, true));
    if (name == "close") return as_text(ui::apply_dock_op(ws, DockOp::Close{p}));
    if (name == "activate") return as_text(ui::apply_dock_op(ws, DockOp::Activate{p}));
    if (name == "float" || name == "moveFloating") {
        auto rect = read_rect(args);
        if (!rect) return std::unexpected(std::move(rect.error()));
        if (name == "float") return as_text(ui::apply_dock_op(ws, DockOp::Float{p, *rect}));
        return as_text(ui::apply_dock_op(ws, DockOp::MoveFloating{p, *rect}));
    }
    if (name == "setStackOpen") {
        const Json* open = member(args, "open");
        // Only a JSON boolean is accepted; 1 and "true" are refused, not converted.
        if (!open || !open->is_boolean()) return fail<void>("open must be a boolean");
        return as_text(ui::apply_dock_op(ws, DockOp::SetStackOpen{p, open->get<bool>()}));
    }
    if (name == "resizeStack") {
        auto height = read_height(args);
        if (!height) return std::unexpected(std::move(height.error()));
        return as_text(ui::apply_dock_op(ws, DockOp::ResizeStack{p, *height}));
    }
    if (name == "move") {
        const std::string* target_text = string_member(args, "target");
        if (!target_text) return fail<void>("target is required");
        auto target = panel_from_id(*target_text);
        if (!target) return std::unexpected(std::move(target.error()));
        auto placement = read_placement(args);
        if (!placement) return std::unexpected(std::move(placement.error()));
        return as_text(ui::apply_dock_op(ws, DockOp::Move{p, *target, *placement}));
    }
    return fail<void>(text_operation);
}

// The panel flags follow the layout.
void flags_follow_layout(UiState& state, const Workspace& ws, MainWindow window) {
    const auto shown = [&](Panel p) { return ws.layout.contains(p) != nullptr; };
    state.show_tracks_list = shown(Panel::tracks);
    state.show_memory_locations = shown(Panel::memory);
    state.show_undo_history = shown(Panel::history);
    // The Mix workspace may not hold clips or MIDI, so reading those two flags from it would
    // always turn them off, and the next sync would then close the panels in the Edit layout. A
    // Mix command leaves them untouched.
    if (window == MainWindow::Edit) {
        state.show_clip_list = shown(Panel::clips);
        state.show_midi_editor = shown(Panel::midi);
    }
}

}  // namespace

base::Result<Panel, std::string> panel_from_id(std::string_view id) {
    if (auto p = ui::panel_from_arg_id(id)) return *p;
    return std::unexpected(fmt::format("Unknown panel: {}", id));
}

// ---- run_dock_op ----------------------------------------------------------------

DockReply run_dock_op(UiState& state, bool reset, const Json& args, MainWindow window) {
    const bool edit = window == MainWindow::Edit;
    // Looks only at the named arguments, to give a clear message early. A panel named inside a
    // stored action is not examined here; for that form the Mix validation after apply_arguments
    // decides.
    if (!edit && !reset) {
        const Json* panel = member(args, "panel");
        const Json* target = member(args, "target");
        if ((panel && is_edit_only(*panel)) || (target && is_edit_only(*target))) return fail<Json>(text_mix_only);
    }
    // The checks and changes below work on this copy, and the stored workspace is replaced only at
    // the end. A command refused halfway therefore leaves the user's layout as it was.
    Workspace copy = window_workspace(state, window);
    if (reset) {
        copy = edit ? ui::default_layout() : Workspace::default_workspace();
        // These stay set even when the synchronisation below fails.
        state.show_tracks_list = false;
        state.show_clip_list = state.show_memory_locations = state.show_undo_history = true;
        // The reset does not set show_midi_editor, so this sync applies its current value to the
        // default layout.
        if (auto r = ui::sync_panel_flags(copy, panel_flags(state), edit); !r) return fail<Json>(r.error().message());
    } else {
        if (!edit) {
            if (auto r = ui::validate_workspace(copy); !r) return fail<Json>(r.error().message());
            if (copy.layout.contains(Panel::clips) || copy.layout.contains(Panel::midi)) return fail<Json>(text_mix_only);
        }
        // The flags go in before the operation. Without this, a toggle that had not yet reached
        // the layout would be lost when flags_follow_layout rewrites the flags from the result.
        // Validation follows because the sync has just changed the copy.
        if (auto r = ui::sync_panel_flags(copy, panel_flags(state), edit); !r) return fail<Json>(r.error().message());
        if (auto r = ui::validate_workspace(copy); !r) return fail<Json>(r.error().message());
        if (auto r = apply_arguments(copy, args); !r) return std::unexpected(std::move(r.error()));
        if (!edit)
            if (auto r = ui::validate_mix_workspace(copy); !r) return fail<Json>(r.error().message());
    }
    flags_follow_layout(state, copy, window);
    Json reply = Json::object();
    reply["docking"] = copy.to_json_value();
    // The move leaves the copy's contents unspecified, so the flags and the reply have to be taken
    // from it first.
    window_workspace(state, window) = std::move(copy);
    return reply;
}

// ---- the command entries ------------------------------------------------------------

DockReply run_dock_command(DockParts parts, bool reset, const Json& args) {
    const Workspace before = parts.ui.docking;
    auto reply = run_dock_op(parts.ui, reset, args, MainWindow::Edit);
    // A refused operation has not changed the layout, so a drag in progress is left alone in that
    // case.
    if (reply) reset_dock_drag_on_change(parts.toolkit, before, parts.ui.docking, true);
    return reply;
}

DockReply dock_open_args(DockParts parts, std::string_view id) {
    auto panel = panel_from_id(id);
    if (!panel) return std::unexpected(std::move(panel.error()));
    // The canvas and the mixer are pages of the document group, so they switch the window page
    // instead of being opened. Another ID, such as "clips", is opened first, then requested as a
    // flyout, and an error from opening ends the call before either later step.
    if (*panel == Panel::canvas) {
        parts.ui.window = MainWindow::Edit;
    } else if (*panel == Panel::mixer) {
        parts.ui.window = MainWindow::Mix;
    } else if (auto opened = run_dock_command(parts, false, Json{{"operation", "open"}, {"panel", id}}); !opened) {
        return opened;
    } else {
        // A panel whose side the window's width collapsed shows over the document view.
        request_dock_flyout(parts.toolkit, dock_area_id(true), *panel);
    }
    // Activation runs for pages and panels alike, and its reply is the one returned. It is a
    // separate command from the opening, so if it fails, the page switch or the opened panel stays
    // in effect.
    return run_dock_command(parts, false, Json{{"operation", "activate"}, {"panel", id}});
}

}  // namespace wavelark::desktop_ui
