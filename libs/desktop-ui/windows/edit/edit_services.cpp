/*
 * Turns what happens in the Edit window into model terms: pixel positions become samples and
 * automation values, numbers and lane parameters become labels, and clicks or nudges become
 * commands. Nothing is stored here; each function works from the track, session or snapshot it
 * gets, and changes go out only through the CommandSink. The keyframe, value and range functions
 * share a string key that AutoParam::parse reads, with a neutral result when it does not parse.
 * Track clicks are resolved against the list of shown tracks before the new selection is sent.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/edit_rows.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"
#include "wavelark/desktop_ui/qel_editor.hpp"
#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/level.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::desktop_ui {

namespace {

// Rounded half away from zero, saturating; NaN gives 0.
std::int32_t round_to_i32(float v) {
    // NaN has to leave first: std::clamp would pass it through, and converting NaN to an integer
    // is undefined.
    if (std::isnan(v)) return 0;
    const double r = std::round(static_cast<double>(v));
    // Clamped as double because both int32 limits are exact there; as float the upper one would
    // round up to 2147483648 and overflow the cast.
    return static_cast<std::int32_t>(std::clamp(r, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                                static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

}  // namespace

std::int64_t timeline_position_at(const UiRect& timeline, const model::ZoomState& view, float x) {
    const EditMapping map{timeline.x0, view.scroll, view.samples_per_px};
    // A point that maps before sample 0 gives 0; there is no upper limit, so x may lie past the
    // content.
    return std::max<std::int64_t>(map.sample_at(x), 0);
}

double edit_lane_width(const EditLayout& layout) {
    const double w = layout.timeline.width();
    // Finite and at least 1, so it can serve as a divisor. The finite test comes first because
    // std::max(NaN, 1.0) would return NaN.
    return std::isfinite(w) ? std::max(w, 1.0) : 1.0;
}


std::string translate_label(std::string_view label) {
    // Only the first ": " splits, so "EQ: Gain" is looked up as "EQ" and "Gain". This fits the
    // plugin labels that lane_parameter_choices builds.
    const std::size_t at = label.find(": ");
    if (at == std::string_view::npos) return translate(label);
    return translate(label.substr(0, at)) + ": " + translate(label.substr(at + 2));
}

std::string volume_text(float db) { return base::level_text(db, base::LevelStyle::Signed); }

std::string pan_text(float pan) {
    // Whole percent: 0.256 gives "R26", -0.5 gives "L50", and -0.004 rounds to 0 and loses its
    // side letter.
    const std::int32_t n = round_to_i32(pan * 100.0f);
    if (n == 0) return "0";
    if (n > 0) return fmt::format("R{}", n);
    // Widened before negating, since the lowest int32 has no positive counterpart.
    return fmt::format("L{}", -static_cast<std::int64_t>(n));
}

void nudge_pan(const AppFacts& live, CommandSink& sink, std::uint64_t track, float delta) {
    // The found pointer leads into this session, so the snapshot is held until the function ends.
    const engine::SessionSnapshot session = live.session();
    const model::Track* found = nullptr;
    for (std::size_t i = 0; i < session->tracks.size() && !found; ++i)
        if (session->tracks[i].id == track) found = &session->tracks[i];
    if (!found) return;
    const std::vector<float> values = found->mixer.pan;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float moved = std::clamp(values[i] + delta, -1.0f, 1.0f);
        // A value already at its limit sends nothing: 1.0 nudged by 0.05 clamps back to 1.0, while
        // 0.98 still moves to 1.0.
        if (std::fabs(moved - values[i]) <= 1.1920929e-7f) continue;
        const Json args = {{"track", track},
                           {"pan", base::finite_or_null(moved)},
                           {"index", i}};
        // A failure leaves the value as the engine has it; nothing to show.
        (void)sink.run_engine("mix.pan", args, fmt::format("pan:{}:{}", track, i));
    }
}

std::vector<LaneChoice> lane_parameter_choices(const model::Track& track) {
    std::vector<LaneChoice> out{{"volume", "Volume"}};
    if (track.kind != model::TrackKind::Master && !track.mixer.pan.empty()) out.push_back({"pan", "Pan"});
    out.push_back({"mute", "Mute"});
    for (std::size_t slot = 0; slot < track.mixer.inserts.size(); ++slot) {
        const std::optional<model::Insert>& insert = track.mixer.inserts[slot];
        // Empty slots and plugins outside the built-in catalogue are skipped but keep their place,
        // so inserts in slots 0 and 2 get the letters a and c.
        const dsp::PluginInfo* info = insert ? dsp::builtin_plugin_info(insert->plugin) : nullptr;
        if (!info) continue;
        // Slots past "z" have no letter of their own.
        if (slot >= 26) break;
        const char letter = static_cast<char>('a' + slot);
        for (const dsp::ParamInfo& param : info->params)
            out.push_back({fmt::format("plugin:{}:{}", letter, param.id), fmt::format("{}: {}", info->name, param.name)});
    }
    return out;
}

// Taken by value so that the first match can be moved out; an unknown key gives nullopt.
std::optional<LaneChoice> take_choice_by_key(std::vector<LaneChoice> choices, std::string_view key) {
    for (LaneChoice& choice : choices)
        if (choice.key == key) return std::move(choice);
    return std::nullopt;
}

namespace {

const model::AutomationLane* lane_of(const model::Track& track, const std::optional<model::AutoParam>& param) {
    return param ? track.automation_lane(*param) : nullptr;
}

}  // namespace

KeyframeNeighbours keyframe_neighbours(const model::Track& track, std::string_view key, std::int64_t k) {
    KeyframeNeighbours out;
    const model::AutomationLane* lane = lane_of(track, model::AutoParam::parse(key));
    if (!lane) return out;
    // Relies on points in ascending order: the last earlier one and the first later one win. With
    // points at 100, 200 and 300 and k = 200 the result is 100 and 300, as a point at k itself
    // counts for neither side.
    for (const model::AutomationPoint& p : lane->points) {
        if (p.at < k) out.previous = p.at;
        if (p.at > k && !out.next) out.next = p.at;
    }
    return out;
}

float lane_value_at(const model::Track& track, std::string_view key, std::int64_t k) {
    const std::optional<model::AutoParam> param = model::AutoParam::parse(key);
    if (!param) return 0.0f;
    // The mixer's own setting is what the lane gets as its fallback, and the result when there is
    // no lane. Parameters other than volume and pan, and a pan index out of range, start from 0.
    float value = 0.0f;
    if (std::holds_alternative<model::AutoParam::Volume>(param->value)) value = track.mixer.volume_db;
    if (const auto* pan = std::get_if<model::AutoParam::Pan>(&param->value); pan && pan->index < track.mixer.pan.size())
        value = track.mixer.pan[pan->index];
    const model::AutomationLane* lane = track.automation_lane(*param);
    return lane ? lane->value_at(k, value) : value;
}

ValueRange lane_value_range(const model::Track& track, std::string_view key) {
    const std::optional<model::AutoParam> param = model::AutoParam::parse(key);
    if (!param) return {};
    const AutomationScale scale = automation_scale(track, *param);
    return {scale.lo, scale.hi};
}

float lane_click_value(float top, float bottom, float y, ValueRange range) {
    // The lane keeps 4 pixels free at each end, and y grows downwards. With top 0 and bottom 108,
    // y = 4 gives the upper end, 104 the lower and 54 the middle.
    const float span = bottom - top - 8.0f;
    // A lane too thin to hold its margins has no height to measure: the lower end.
    const float t = span > 0.0f && std::isfinite(y) ? std::clamp((bottom - 4.0f - y) / span, 0.0f, 1.0f) : 0.0f;
    return range.lower + (range.upper - range.lower) * t;
}

std::vector<std::uint64_t> shown_track_order(const model::Session& session) {
    std::vector<std::uint64_t> out;
    out.reserve(session.tracks.size());
    for (std::size_t i = 0; i < session.tracks.size(); ++i) {
        const model::Track& t = session.tracks[i];
        if (t.hidden) continue;
        bool closed_parent = false;
        // A folder id that matches no track leaves the track shown.
        if (t.folder)
            for (std::size_t j = 0; j < session.tracks.size(); ++j)
                if (session.tracks[j].id == *t.folder) {
                    closed_parent = !session.tracks[j].folder_open;
                    break;
                }
        if (!closed_parent) out.push_back(t.id);
    }
    return out;
}

void select_track_by_click(const AppFacts& live, CommandSink& sink, std::uint64_t clicked, ClickModifiers modifiers) {
    const engine::SessionSnapshot session = live.session();
    const std::vector<std::uint64_t> order = shown_track_order(*session);
    const std::vector<std::uint64_t> selection =
        select_track_by_click(order, session->edit.selected_tracks, clicked, modifiers);
    // Starts as an array so that an empty selection is sent as an empty list and not as null.
    Json tracks = Json::array();
    for (const std::uint64_t id : selection) tracks.push_back(id);
    // A failure reports itself in the status line.
    (void)sink.run("edit.select", Json{{"tracks", std::move(tracks)}});
}

bool run_list_action(const FrameContext& frame, CommandSink& sink, std::string_view action) {
    return mix_and_markers_menu(frame, sink, action, Json::object());
}

}  // namespace wavelark::desktop_ui
