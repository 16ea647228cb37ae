/*
 * Turns command arguments into view settings: a grid value from JSON, and a new zoom with its
 * scroll. A grid value may come as an object with a unit or as text such as "1/8 dotted"; each
 * form has its own parser, and an empty result means that the input was not understood. The zoom
 * function changes the engine's view state directly and reports the values it stored.
 */
#include "wavelark/engine/view_args.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/model/value.hpp"

namespace wavelark::engine {

namespace {

using model::GridValue;
using model::NoteValue;

// A JSON integer that fits a signed 64-bit value; floats and larger
// unsigned values are passed over.
std::optional<std::int64_t> json_i64(const Json* v) {
    if (!v || !v->is_number_integer()) return std::nullopt;
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(base::i64_max)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    return v->get<std::int64_t>();
}

std::optional<GridValue> grid_value_from_object(const Json& value) {
    // Members are tried in the order seconds, frames, samples. A seconds member that is not a
    // number is passed over, but a non-finite one refuses the whole value.
    if (const Json* seconds = arg_member(value, "seconds"); seconds && seconds->is_number()) {
        const double s = seconds->get<double>();
        if (!std::isfinite(s)) return std::nullopt;
        // Clamping keeps the step above zero: 0 or a negative number becomes 0.00001 seconds.
        return GridValue::seconds(std::clamp(s, 0.00001, 3600.0));
    }
    if (auto frames = json_i64(arg_member(value, "frames")))
        return GridValue::frames(std::clamp<std::int64_t>(*frames, 1, 100000));
    if (auto samples = json_i64(arg_member(value, "samples")))
        return GridValue::samples(std::clamp<std::int64_t>(*samples, 1, 4294967295));
    return std::nullopt;
}

std::optional<NoteValue> note_value_named(std::string_view text) {
    if (text == "1" || text == "bar" || text == "1 bar" || text == "1/1") return NoteValue::Bar;
    if (text == "1/2") return NoteValue::Half;
    if (text == "1/4") return NoteValue::Quarter;
    if (text == "1/8") return NoteValue::Eighth;
    if (text == "1/16") return NoteValue::Sixteenth;
    if (text == "1/32") return NoteValue::ThirtySecond;
    if (text == "1/64") return NoteValue::SixtyFourth;
    return std::nullopt;
}

// Leaves out t so that a triplet suffix ends the note part.
bool note_part_char(char c) {
    const bool digit = c >= '0' && c <= '9';
    const bool letter = c >= 'a' && c <= 'z' && c != 't';
    return digit || letter || c == ' ' || c == '/';
}

std::optional<GridValue> grid_value_from_text(std::string_view raw) {
    const std::string text = base::ascii_lower(base::trim_unicode(raw));
    const std::string_view t = text;
    const bool dotted_word = t.find("dotted") != std::string_view::npos;
    bool triplet = false;
    bool dotted = false;
    // Catches both "1/8t" and "1/8 triplet"; the other branch still finds the word inside "1/4
    // triplets".
    if (t.ends_with('t')) {
        triplet = true;
        dotted = dotted_word;
    } else {
        triplet = t.find("triplet") != std::string_view::npos;
        dotted = t.ends_with('.') || dotted_word;
    }
    // The note part ends before the word "dotted" and before the first
    // character that is not part of a note name ("t", ".", ...).
    std::string_view part = t.substr(0, t.find("dotted"));
    // Cutting at "dotted" first is needed because d and o pass as note characters. "1/8 Dotted"
    // leaves "1/8 ", trimmed to "1/8", and becomes an eighth with the dotted flag.
    const auto end = std::find_if_not(part.begin(), part.end(), note_part_char);
    part = base::trim_unicode(part.substr(0, static_cast<std::size_t>(end - part.begin())));
    const auto note = note_value_named(part);
    if (!note) return std::nullopt;
    return GridValue::note(*note, dotted, triplet);
}

// The zoom's scroll: rounded half away from zero, NaN 0, within 0..2^40.
std::int64_t scroll_from(double position) {
    return std::clamp(base::round_to_i64(position), std::int64_t{0}, position_arg_limit);
}

}  // namespace

std::optional<model::GridValue> grid_value_arg(const Json& args) {
    const Json* value = arg_member(args, "value");
    if (!value) return std::nullopt;
    if (value->is_object()) return grid_value_from_object(*value);
    if (value->is_string()) return grid_value_from_text(value->get_ref<const std::string&>());
    return std::nullopt;
}

Json zoom_by(Engine& engine, double factor, std::optional<double> anchor) {
    const std::int64_t insertion = engine.session()->edit.selection.start;
    model::ZoomState& zoom = engine.view_mut();
    const double old_spp = zoom.samples_per_px;
    const double new_spp = std::min(std::max(old_spp * factor, 0.25), 1000000.0);
    if (!anchor) {
        // Without an anchor the insertion point serves if it lies from pixel 0 to below 4000.
        // Otherwise the scroll stays and the left edge keeps its sample.
        const double pixel = static_cast<double>(base::sat_sub(insertion, zoom.scroll)) / old_spp;
        if (pixel >= 0.0 && pixel < 4000.0) anchor = pixel;
    }
    // Holds the sample under the anchor still. With scroll 10000, 100 samples per pixel going to
    // 50 and anchor 200, scroll becomes 20000, and pixel 200 shows sample 30000 before and after.
    // Only the limits of the scroll itself can break this.
    if (anchor) zoom.scroll = scroll_from(static_cast<double>(zoom.scroll) + (old_spp - new_spp) * *anchor);
    zoom.samples_per_px = new_spp;
    Json result = Json::object();
    result["samples_per_px"] = model::f64_value(new_spp);
    result["scroll"] = zoom.scroll;
    return result;
}

}  // namespace wavelark::engine
