// The commands the event operation windows build from their fields, and the
// texts of their outcomes. Nothing here draws.

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/ops_windows.hpp"
#include "wavelark/desktop_ui/option_lists.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::desktop_ui {

namespace {

// Turns the fields of the shared OpsWindowState into OpsCommand values, each a command name with
// its JSON arguments, and turns a UiResult into the text and colour a window shows. The builders
// take the state as const and run nothing; their caller passes the result on to a sink.
// choose_operation goes the other way, from a command name to the field value that makes a builder
// yield that command. The operation and curve builders end in an unconditional return, so a text
// they do not match still gives a command.
constexpr std::size_t result_byte_limit = 160;
constexpr std::size_t outcome_byte_limit = 300;

// A tempo factor's term: 1 in place of a value that is not finite or below 1.
double factor_term(double bpm) { return std::isfinite(bpm) && bpm >= 1.0 ? bpm : 1.0; }

}  // namespace

OpsWindowState& ops_window_state(WindowStates& windows) { return windows.state<OpsWindowState>(ops_windows_id); }

Json json_number_or_null(double value) { return base::finite_or_null(value); }

// Analyze and Apply share this command. With apply false both flags go out as false, whatever the
// check boxes hold.
OpsCommand zidu_zaravodor_command(const OpsWindowState& ops, bool apply) {
    // The 32-bit slider value goes widened, as the slider holds it.
    return {"event.zidu_zaravodor",
            Json{{"sensitivity", json_number_or_null(static_cast<double>(ops.beat_sensitivity))},
                 {"separate", apply && ops.separate_at_beats},
                 {"set_tempo", apply && ops.set_tempo_from_beats}}};
}

OpsCommand identify_beat_command(const OpsWindowState& ops) {
    return {"event.identify_beat", Json{{"bars", ops.identify_bars}}};
}

// All four values go in every call, not just the one that moved, so a call needs nothing from the
// one before it.
Json midi_rtp_args(const OpsWindowState& ops) {
    return Json{{"velocity", ops.rtp_velocity},
                {"transpose", ops.rtp_transpose},
                {"duration", json_number_or_null(ops.rtp_duration)},
                {"delay", ops.rtp_delay}};
}

// Ids 3 and 7 give "rtp:3:7", and an empty span gives "rtp". Order counts: 7 then 3 is another
// key. The colon keeps 1 and 23 apart from 12 and 3.
std::string midi_rtp_merge_key(std::span<const std::uint64_t> selected_tracks) {
    std::string key = "rtp";
    for (const std::uint64_t id : selected_tracks) key += fmt::format(":{}", id);
    return key;
}

OpsCommand midi_operation_command(const OpsWindowState& ops) {
    const std::string& op = ops.midi_operation;
    if (op == "quantize")
        return {"event.quantize", Json{{"grid", ops.quantize_grid},
                                       {"strength", json_number_or_null(ops.quantize_strength)},
                                       {"swing", json_number_or_null(ops.quantize_swing)}}};
    if (op == "transpose") return {"event.transpose", Json{{"semitones", ops.transpose_semitones}}};
    if (op == "change velocity") return {"event.change_velocity", Json{{"add", ops.velocity_add}}};
    if (op == "flatten performance") return {"event.flatten_performance", Json::object()};
    // Any text not matched above ends here, so a new operation needs a line of its own.
    return {"event.restore_performance", Json::object()};
}

// The start is used by every operation but "cut", which sends no arguments. Unmatched text becomes
// event.move_song_start.
OpsCommand time_operation_command(const OpsWindowState& ops, std::int64_t selection_start) {
    const std::string& op = ops.time_operation;
    if (op == "insert")
        return {"event.insert_time",
                Json{{"start", selection_start}, {"length", Json{{"seconds", json_number_or_null(ops.insert_seconds)}}}}};
    if (op == "change meter")
        return {"event.meter", Json{{"numerator", ops.meter_numerator},
                                    {"denominator", ops.meter_denominator},
                                    {"at", selection_start}}};
    if (op == "cut") return {"event.cut_time", Json::object()};
    return {"event.move_song_start", Json{{"to", selection_start}}};
}

OpsCommand tempo_operation_command(const OpsWindowState& ops) {
    const std::string& curve = ops.tempo_curve;
    // Both terms are at least 1, so neither division below can be by zero. With 120 and 60, scale
    // sends 0.5 and stretch sends 2.
    const double s1 = factor_term(ops.start_bpm);
    const double e1 = factor_term(ops.end_bpm);
    if (curve == "scale") return {"event.tempo_scale", Json{{"factor", e1 / s1}}};
    if (curve == "stretch") return {"event.tempo_stretch", Json{{"factor", s1 / e1}}};
    if (curve == "constant") return {"event.tempo_constant", Json{{"bpm", json_number_or_null(ops.start_bpm)}}};
    // The ramp carries the raw fields, not the guarded terms. Three curves share it, and unmatched
    // text takes the linear one.
    const Json ramp{{"start_bpm", json_number_or_null(ops.start_bpm)}, {"end_bpm", json_number_or_null(ops.end_bpm)}};
    if (curve == "s-curve") return {"event.tempo_s_curve", ramp};
    if (curve == "parabolic") return {"event.tempo_parabolic", ramp};
    return {"event.tempo_linear", ramp};
}

std::optional<std::string_view> choose_operation(OpsWindowState& ops, std::string_view command) {
    // The window's own builders say which choice runs the command.
    for (const Choice<std::string>& curve : tempo_curve_choices()) {
        // The trial runs on a copy, so a choice that does not match leaves the real state alone.
        // If nothing matches, ops is unchanged.
        OpsWindowState turned = ops;
        turned.tempo_curve = curve.value;
        if (tempo_operation_command(turned).name != command) continue;
        ops.tempo_curve = curve.value;
        return "window.tempo_ops";
    }
    for (const Choice<std::string>& operation : time_operation_choices()) {
        OpsWindowState turned = ops;
        turned.time_operation = operation.value;
        // Only the name is compared, so the start of 0 has no effect on the match.
        if (time_operation_command(turned, 0).name != command) continue;
        ops.time_operation = operation.value;
        return "window.time_ops";
    }
    // Nothing has to be set here: the name is the same for any number of bars. MIDI operations are
    // not tried, so "event.quantize" gives nullopt.
    if (identify_beat_command(ops).name == command) return "window.zidu_zaravodor";
    return std::nullopt;
}

std::string outcome_text(const UiResult& outcome) {
    return outcome ? base::write_json(*outcome, base::JsonStyle::Compact) : outcome.error();
}

// An error is returned whole; only the JSON of a success is cut to the limit.
std::string command_result_text(const UiResult& outcome) {
    if (!outcome) return outcome.error();
    return base::truncate_with_ellipsis(outcome_text(outcome), result_byte_limit);
}

// Takes text in which success and error are no longer told apart, so the limit applies to both.
std::string zidu_outcome_line(std::string_view outcome) {
    return base::truncate_with_ellipsis(outcome, outcome_byte_limit);
}

PackedColor command_result_colour(bool error, bool light) {
    if (error) return error_colour(light);
    return light ? rgb(22, 116, 45) : rgb(104, 220, 120);
}

}  // namespace wavelark::desktop_ui
