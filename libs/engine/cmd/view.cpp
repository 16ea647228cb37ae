// The view group: zoom and scroll of the timeline (view-only: the dispatcher
// puts the zoom back when a handler fails, and no undo step is pushed), the
// counters, grid, grid lines and nudge (journaled, not undoable) and the
// base ruler list.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "families.hpp"
#include "family_utilities.hpp"
#include "families.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/view_args.hpp"
#include "wavelark/model/time_format.hpp"
#include "wavelark/model/value.hpp"

namespace wavelark::engine {

namespace {

// Samples per pixel, so a smaller number is a closer zoom: at 0.25 one sample spans four pixels.
constexpr double min_spp = 0.25;
constexpr double max_spp = 1000000.0;
// Upper bound of the scroll position in samples, 2^40 = 1,099,511,627,776, which is about 265 days
// at 48 kHz.
constexpr std::int64_t max_scroll = std::int64_t{1} << 40;

// std::clamp hands a NaN back unchanged because both of its comparisons are false, so a caller
// taking outside numbers has to filter NaN first, as view_zoom_set does. Infinity is fine and
// becomes max_spp.
double clamp_spp(double spp) { return std::clamp(spp, min_spp, max_spp); }

// Empty means "not given", which callers must keep apart from false. Only a real JSON boolean
// counts: 1 or "true" is treated as if the member were absent.
std::optional<bool> bool_member(const Json& args, std::string_view key) {
    const Json* v = arg_member(args, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

// A finite width raised to at least 100 pixels; 1200 otherwise.
double width_arg(const Json& args) {
    const std::optional<double> w = number_member(args, "width_px");
    if (!w || !std::isfinite(*w)) return 1200.0;
    // The width ends up as a divisor in the zoom handlers, so the floor also rules out zero and
    // negative values: 0 and -50 both become 100.
    return std::max(*w, 100.0);
}

Json spp_result(const model::ZoomState& zoom) { return Json{{"samples_per_px", model::f64_value(zoom.samples_per_px)}}; }

}  // namespace

namespace {

// The scale applies to samples per pixel, so 0.5 zooms in and 2.0 zooms out. Passing no x leaves
// the choice of the anchor to zoom_by.
CommandResult view_zoom_in(Engine& engine, const Json&, const CommandSpec&) { return zoom_by(engine, 0.5, std::nullopt); }

CommandResult view_zoom_out(Engine& engine, const Json&, const CommandSpec&) { return zoom_by(engine, 2.0, std::nullopt); }

CommandResult view_zoom_by(Engine& engine, const Json& args, const CommandSpec& spec) {
    const std::optional<double> factor = number_member(args, "factor");
    // Written as a negated comparison so that NaN is rejected along with zero and negative
    // numbers; a plain *factor <= 0.0 would let NaN through.
    if (!factor || !(*factor > 0.0)) return bad_params_error(spec.name, "factor must be a positive number");
    // The caller's factor is a magnification while zoom_by scales samples per pixel, hence the
    // reciprocal: factor 4 passes 0.25, a quarter of the samples in each pixel.
    return zoom_by(engine, 1.0 / *factor, number_member(args, "x"));
}

// A missing or non-finite samples_per_px is not an error here; it sets the zoom to 1024.
CommandResult view_zoom_set(Engine& engine, const Json& args, const CommandSpec&) {
    const std::optional<double> spp = number_member(args, "samples_per_px");
    model::ZoomState& zoom = engine.view_mut();
    zoom.samples_per_px = clamp_spp(spp && std::isfinite(*spp) ? *spp : 1024.0);
    return spp_result(zoom);
}

CommandResult view_zoom_preset(Engine& engine, const Json& args, const CommandSpec&) {
    // Presets are numbered from 1 for the caller and from 0 in the array. Clamping before the
    // subtraction keeps the index within 0 to 4: preset 9 acts as preset 5, and preset 0 as preset
    // 1.
    const std::int64_t number = std::clamp<std::int64_t>(arg_i64_or(args, "preset", 1), 1, 5);
    const auto slot = static_cast<std::size_t>(number - 1);
    model::ZoomState& zoom = engine.view_mut();
    // Comparing the optional with true means that a missing or non-boolean store recalls the
    // preset instead of overwriting it. Storing leaves the current zoom as it is; recalling clamps
    // the saved value before use.
    if (bool_member(args, "store") == true)
        zoom.presets[slot] = zoom.samples_per_px;
    else
        zoom.samples_per_px = clamp_spp(zoom.presets[slot]);
    return spp_result(zoom);
}

CommandResult view_zoom_to_selection(Engine& engine, const Json& args, const CommandSpec&) {
    const double width = width_arg(args);
    const model::Range selection = engine.session()->edit.selection;
    // An empty selection changes neither zoom nor scroll, and the reply is the same empty object.
    // Otherwise the selection fills the width and starts at the left edge: 120,000 samples over
    // 1200 pixels give 100 samples per pixel.
    if (selection.end > selection.start) {
        model::ZoomState& zoom = engine.view_mut();
        zoom.samples_per_px = clamp_spp(static_cast<double>(base::sat_sub(selection.end, selection.start)) / width);
        zoom.scroll = selection.start;
    }
    return Json::object();
}

CommandResult view_zoom_fit(Engine& engine, const Json& args, const CommandSpec&) {
    const double width = width_arg(args);
    const model::Session& session = *engine.session();
    // A session shorter than thirty seconds is fitted as if it were that long, so an empty one
    // still gets a usable zoom. At 48 kHz that is 1,440,000 samples; the 5% margin makes
    // 1,512,000, and over 1200 pixels the zoom becomes 1260.
    const std::int64_t thirty = base::round_to_i64(30.0 * static_cast<double>(session.sample_rate));
    const double length = static_cast<double>(std::max(session.content_end(), thirty)) * 1.05;
    model::ZoomState& zoom = engine.view_mut();
    zoom.samples_per_px = clamp_spp(length / width);
    zoom.scroll = 0;
    return Json::object();
}

CommandResult view_scroll(Engine& engine, const Json& args, const CommandSpec& spec) {
    // Two layers of result: the outer one carries a parse error, which returns before the view is
    // touched, and the inner one is empty when no position was given.
    auto to = position_arg(engine, spec.name, args, "to");
    if (!to) return std::unexpected(to.error());
    const std::optional<double> by = number_member(args, "by_px");
    model::ZoomState& zoom = engine.view_mut();
    std::int64_t scroll = zoom.scroll;
    // An absolute position wins over by_px when both are present; with neither, the current scroll
    // is only clamped again.
    if (*to)
        scroll = **to;
    else if (by && std::isfinite(*by))
        scroll = base::sat_add(scroll, base::round_to_i64(*by * zoom.samples_per_px));
    zoom.scroll = std::clamp<std::int64_t>(scroll, 0, max_scroll);
    return Json{{"scroll", zoom.scroll}};
}

CommandResult view_waveform_zoom(Engine& engine, const Json& args, const CommandSpec&) {
    model::ZoomState& zoom = engine.view_mut();
    float next;
    // A value sets the zoom outright and makes factor irrelevant. Without it the current zoom is
    // multiplied, by 2 when the factor is missing or not finite.
    if (const std::optional<double> value = number_member(args, "value")) {
        next = static_cast<float>(*value);
    } else {
        const std::optional<double> factor = number_member(args, "factor");
        next = zoom.waveform_zoom * (factor && std::isfinite(*factor) ? static_cast<float>(*factor) : 2.0f);
    }
    // Testing for a finite number comes first because clamp would pass NaN on into the view state.
    // Non-finite results reset to 1, and a factor of 0 lands on the lower bound 0.25.
    zoom.waveform_zoom = std::isfinite(next) ? std::clamp(next, 0.25f, 64.0f) : 1.0f;
    return Json{{"waveform_zoom", model::f32_value(zoom.waveform_zoom)}};
}

CommandResult view_main_counter(Engine& engine, const Json& args, const CommandSpec& spec) {
    const std::optional<std::string> text = arg_str(args, "format");
    const std::optional<model::TimeFormat> format = text ? model::parse_time_format(*text) : std::nullopt;
    // The main counter must have a format, so a missing or unknown one fails before session_mut is
    // called.
    if (!format) return bad_params_error(spec.name, "unknown format");
    engine.session_mut().edit.main_counter = *format;
    return Json{{"format", model::to_value(*format)}};
}

CommandResult view_sub_counter(Engine& engine, const Json& args, const CommandSpec&) {
    const std::optional<std::string> text = arg_str(args, "format");
    const std::optional<model::TimeFormat> format = text ? model::parse_time_format(*text) : std::nullopt;
    // Unlike the main counter this one may be off: when no format could be parsed the field is
    // emptied and the reply carries null.
    engine.session_mut().edit.sub_counter = format;
    return Json{{"format", format ? model::to_value(*format) : Json(nullptr)}};
}

CommandResult view_grid(Engine& engine, const Json& args, const CommandSpec& spec) {
    const std::optional<model::GridValue> value = grid_value_arg(args);
    if (!value) return bad_params_error(spec.name, "unknown grid value");
    model::EditState& edit = engine.session_mut().edit;
    edit.grid = *value;
    // The grid lines change only when lines is a boolean; otherwise their present state survives a
    // change of the grid value.
    if (const std::optional<bool> lines = bool_member(args, "lines")) edit.grid_lines = *lines;
    return Json{{"grid", edit.grid.label()}};
}

CommandResult view_grid_lines(Engine& engine, const Json& args, const CommandSpec&) {
    model::EditState& edit = engine.session_mut().edit;
    // With no boolean value the command flips the present state, which is read before the
    // assignment.
    edit.grid_lines = bool_member(args, "value").value_or(!edit.grid_lines);
    return Json{{"value", edit.grid_lines}};
}

CommandResult view_nudge(Engine& engine, const Json& args, const CommandSpec& spec) {
    const std::optional<model::GridValue> value = grid_value_arg(args);
    if (!value) return bad_params_error(spec.name, "unknown nudge value");
    model::EditState& edit = engine.session_mut().edit;
    edit.nudge = *value;
    return Json{{"nudge", edit.nudge.label()}};
}

// Shows appends and sorts stably by base rank (unranked names first); a hide
// only removes, so nothing else moves.
CommandResult view_ruler(Engine& engine, const Json& args, const CommandSpec& spec) {
    const std::optional<std::string> name = arg_str(args, "ruler");
    if (!name || !ruler_arg_index(*name)) return bad_params_error(spec.name, "unknown ruler");
    std::vector<std::string>& rulers = engine.session_mut().edit.rulers;
    const bool shown = std::ranges::find(rulers, *name) != rulers.end();
    // The default flips the state found above. That lookup has to precede the erase, after which
    // the name would look hidden every time.
    const bool visible = bool_member(args, "visible").value_or(!shown);
    // Erasing even for a show removes every earlier copy, so the push below leaves exactly one.
    std::erase(rulers, *name);
    if (visible) {
        rulers.push_back(*name);
        // The requested name has passed the rank check above, so only names that were already in
        // the list can be unranked. Two unranked names compare as equal and keep their relative
        // order.
        std::ranges::stable_sort(rulers, [](const std::string& a, const std::string& b) {
            const auto ra = ruler_arg_index(a), rb = ruler_arg_index(b);
            if (!ra || !rb) return !ra && rb;
            return *ra < *rb;
        });
    }
    return Json{{"ruler", *name}, {"visible", visible}};
}

// The handlers that write through view_mut carry view_only and those that write through
// session_mut carry journal; a new row needs the flag that matches the state its handler changes.
constexpr CommandSpec view_rows[] = {
    {.shortcut = "Cmd+]", .name = "view.zoom_in", .title = "Zoom In", .args = "{}", .check = &always_available, .handler = &view_zoom_in, .view_only = true},
    {.shortcut = "Cmd+[", .name = "view.zoom_out", .title = "Zoom Out", .args = "{}", .check = &always_available, .handler = &view_zoom_out, .view_only = true},
    {.name = "view.zoom_by", .title = "Zoom By", .args = "{factor: >1 zooms in, x?: px into the timeline to hold (else the insertion point if on screen)}", .check = &always_available, .handler = &view_zoom_by, .view_only = true},
    {.name = "view.zoom_set", .title = "Set Zoom", .args = "{samples_per_px}", .check = &always_available, .handler = &view_zoom_set, .view_only = true},
    {.shortcut = "Cmd+Ctrl+1-5", .name = "view.zoom_preset", .title = "Zoom Preset", .args = "{preset: 1..5, store?: bool}", .check = &always_available, .handler = &view_zoom_preset, .view_only = true},
    {.shortcut = "Alt+F", .name = "view.zoom_to_selection", .title = "Zoom to Selection", .args = "{width_px?: 1200}", .check = &always_available, .handler = &view_zoom_to_selection, .view_only = true},
    {.shortcut = "Alt+A", .name = "view.zoom_fit", .title = "Fill Window With Session", .args = "{width_px?: 1200}", .check = &always_available, .handler = &view_zoom_fit, .view_only = true},
    {.name = "view.scroll", .title = "Scroll Timeline", .args = "{to?: position, by_px?: n}", .check = &always_available, .handler = &view_scroll, .view_only = true},
    {.shortcut = "Cmd+Alt+[ / ]", .name = "view.waveform_zoom", .title = "Waveform Zoom", .args = "{factor?: 2 | value}", .check = &always_available, .handler = &view_waveform_zoom, .view_only = true},
    {.name = "view.ruler", .title = "Rulers", .menu = "View > Rulers", .args = "{ruler: bars_beats|min_secs|timecode|feet_frames|samples|tempo|meter|markers|key|chords, visible?: bool}", .check = &always_available, .handler = &view_ruler, .journal = true},
    {.name = "view.main_counter", .title = "Main Counter", .menu = "View > Main Counter", .args = "{format: bars_beats|min_secs|timecode|feet_frames|samples}", .check = &always_available, .handler = &view_main_counter, .journal = true},
    {.name = "view.sub_counter", .title = "Sub Counter", .args = "{format?: … | null}", .check = &always_available, .handler = &view_sub_counter, .journal = true},
    {.name = "view.grid", .title = "Grid Value", .args = "{value: '1/16' | '1 bar' | '1/8t' | '1/4.' | {seconds} | {frames} | {samples}, lines?: bool}", .check = &always_available, .handler = &view_grid, .journal = true},
    {.name = "view.grid_lines", .title = "Show Grid Lines", .args = "{value?: bool}", .check = &always_available, .handler = &view_grid_lines, .journal = true},
    {.name = "view.nudge", .title = "Nudge Value", .args = "{value: like grid}", .check = &always_available, .handler = &view_nudge, .journal = true},
};

}  // namespace

// The span points at a constexpr array with static storage, so it stays valid for the whole run.
std::span<const CommandSpec> view_commands() { return view_rows; }

}  // namespace wavelark::engine
