// Model values as JSON values, enumeration texts and ruler orders.

#include "wavelark/model/value.hpp"

#include <algorithm>
#include <array>

#include "wavelark/base/text.hpp"
#include "value_builder.hpp"

namespace wavelark::model {

using base::Json;

// JSON has no NaN or infinity, so both become null. Widening keeps the exact float value: 0.1f is
// written as about 0.10000000149, not 0.1.
Json f32_value(float v) {
    if (!std::isfinite(v)) return nullptr;
    return static_cast<double>(v);
}

Json f64_value(double v) {
    if (!std::isfinite(v)) return nullptr;
    return v;
}

// Reports bytes that are not valid UTF-8 as an error, for callers that must not store an altered
// path. Binding native() to a std::string needs a platform with narrow native paths, such as
// POSIX.
std::expected<Json, std::string> path_value(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    if (!base::is_valid_utf8(bytes)) return std::unexpected(std::string("path contains invalid UTF-8 characters"));
    return Json(bytes);
}

// Has no error result, which lets build() use it for path fields deep inside a record, where a
// failure could not be passed up.
Json path_value_lossy(const std::filesystem::path& path) { return base::utf8_lossy(path.native()); }

// ---- mixer records ------------------------------------------------------------------

Json to_value(const SurroundPan& pan) { return values::build(pan); }

// Alternatives without data become a bare string, those with data an object with one key: a route
// to bus 3 gives {"Bus": 3}.
Json to_value(const Route& route) {
    return std::visit(
        [](const auto& r) -> Json {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, Route::None>) {
                return "None";
            } else if constexpr (std::is_same_v<R, Route::Main>) {
                return "Main";
            } else if constexpr (std::is_same_v<R, Route::Bus>) {
                return Json{{"Bus", r.id}};
            } else {
                // The last branch takes whatever is left, so a new alternative with a name member
                // would also be written as Hardware; give it a branch of its own.
                return Json{{"Hardware", r.name}};
            }
        },
        route.value);
}

// Only Ambisonics carries a number, so it alone becomes an object: order 3 gives {"Ambisonics":
// 3}. The other formats are plain strings.
Json to_value(const ChannelFormat& format) {
    if (format.kind == ChannelFormat::Kind::Ambisonics)
        return Json{{"Ambisonics", static_cast<std::uint64_t>(format.order)}};
    return std::string(format.variant_name());
}

Json to_value(const Bus& bus) { return values::build(bus); }
Json to_value(const OutputPath& output) { return values::build(output); }
Json to_value(const Insert& insert) { return values::build(insert); }
Json to_value(const SendSlot& send) { return values::build(send); }
Json to_value(const Mixer& mixer) { return values::build(mixer); }
Json to_value(const AutomationPoint& point) { return values::build(point); }

Json to_value(std::span<const AutomationPoint> points) {
    // Starting from an explicit array makes an empty span give [], where a default Json would be
    // null.
    Json a = Json::array();
    for (const auto& p : points) a.push_back(to_value(p));
    return a;
}

// Each alternative becomes an object with one key naming it, for example {"Note": {"value": ...,
// "dotted": false, "triplet": true}}. The seconds go through f64_value, so a non-finite length
// keeps its key with a null value.
Json to_value(const GridValue& grid) {
    return std::visit(
        [](const auto& g) -> Json {
            using G = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<G, GridValue::Note>) {
                return Json{{"Note", Json{{"value", to_value(g.value)}, {"dotted", g.dotted}, {"triplet", g.triplet}}}};
            } else if constexpr (std::is_same_v<G, GridValue::Seconds>) {
                return Json{{"Seconds", f64_value(g.value)}};
            } else if constexpr (std::is_same_v<G, GridValue::Frames>) {
                return Json{{"Frames", values::build(g.value)}};
            } else {
                return Json{{"Samples", values::build(g.value)}};
            }
        },
        grid.value);
}

// ---- enumeration texts --------------------------------------------------------------

namespace {


// A value beyond the table gives an empty view instead of reading past the end. A negative one is
// covered as well, since the cast turns it into a huge index.
template <class E, class Names>
std::string_view name_in(const Names& names, E v) {
    const auto i = static_cast<std::size_t>(v);
    return i < std::size(names) ? names[i] : std::string_view{};
}

// The tag carries only the type, so overload resolution picks the name table that belongs to E.
template <class E>
std::string_view described_name(E v) {
    return name_in(fields::variant_names(fields::Tag<E>{}), v);
}

}  // namespace

std::string_view variant_name(PluginCategory v) { return described_name(v); }
std::string_view variant_name(TimeFormat v) { return described_name(v); }
std::string_view variant_name(BitDepthSetting v) { return described_name(v); }
std::string_view variant_name(EditMode v) { return described_name(v); }
std::string_view variant_name(Tool v) { return described_name(v); }
std::string_view variant_name(TrackHeight v) { return described_name(v); }
std::string_view variant_name(NoteValue v) { return described_name(v); }
std::string_view variant_name(ParamTaper v) { return described_name(v); }
std::string_view variant_name(ParamKind v) { return described_name(v); }
std::string_view variant_name(FadeShape v) { return described_name(v); }

Json to_value(PluginCategory v) { return std::string(variant_name(v)); }
Json to_value(TimeFormat v) { return std::string(variant_name(v)); }
Json to_value(BitDepthSetting v) { return std::string(variant_name(v)); }
Json to_value(EditMode v) { return std::string(variant_name(v)); }
Json to_value(Tool v) { return std::string(variant_name(v)); }
Json to_value(AutomationMode v) { return std::string(variant_name(v)); }
Json to_value(TrackHeight v) { return std::string(variant_name(v)); }
Json to_value(NoteValue v) { return std::string(variant_name(v)); }
Json to_value(ParamTaper v) { return std::string(variant_name(v)); }
Json to_value(ParamKind v) { return std::string(variant_name(v)); }
Json to_value(FadeShape v) { return std::string(variant_name(v)); }

// ---- notes -------------------------------------------------------------------------

Json note_value(const Note& note) { return values::build(note); }

Json notes_value(std::span<const Note> notes) {
    Json a = Json::array();
    for (const auto& n : notes) a.push_back(note_value(n));
    return a;
}

// ---- ruler orders -----------------------------------------------------------------

namespace {

// A ruler's position in two separate orders: base, which leaves some rulers out, and full, which
// places every row.
struct RulerRow {
    std::string_view name;
    int base;  // -1: no place
    int full;
};

// The lookup goes by name, so the order of rows has no effect. Places must be distinct within a
// column. The columns also differ in sequence: markers come before key and chords in base (7, 8,
// 9) but after them in full (10 against 8 and 9).
constexpr std::array<RulerRow, 15> ruler_rows = {{
    {"bars_beats", 0, 0},
    {"min_secs", 1, 1},
    {"timecode", 2, 2},
    {"timecode2", -1, 3},
    {"feet_frames", 3, 4},
    {"samples", 4, 5},
    {"tempo", 5, 6},
    {"meter", 6, 7},
    {"markers", 7, 10},
    {"key", 8, 8},
    {"chords", 9, 9},
    {"markers2", -1, 11},
    {"markers3", -1, 12},
    {"markers4", -1, 13},
    {"markers5", -1, 14},
}};

// The member pointer selects the column: "timecode2" has no place through base and place 3 through
// full. An unknown name and a -1 entry give the same nullopt.
std::optional<std::size_t> place(std::string_view name, int RulerRow::*order) {
    for (const auto& row : ruler_rows)
        if (row.name == name) return row.*order < 0 ? std::nullopt : std::optional<std::size_t>(row.*order);
    return std::nullopt;
}

// Removes every occurrence. The name must not view an entry of the list, because entries are moved
// and destroyed while it is still being compared.
void remove_name(std::vector<std::string>& rulers, std::string_view name) {
    std::erase_if(rulers, [&](const std::string& r) { return r == name; });
}

}  // namespace

std::optional<std::size_t> ruler_base_order(std::string_view name) { return place(name, &RulerRow::base); }
std::optional<std::size_t> ruler_full_order(std::string_view name) { return place(name, &RulerRow::full); }

// Showing a ruler re-sorts the whole list: adding "samples" to markers, timecode2, tempo gives
// timecode2, samples, tempo, markers. Hiding returns before the sort, so the remaining rulers keep
// their current order.
void set_ruler_base(std::vector<std::string>& rulers, std::string_view ruler, bool shown) {
    // A copy: the name may be one of the list's own entries, which the
    // removal below destroys.
    const std::string name(ruler);
    // Removing first even when showing prevents a second entry for a ruler that is already listed.
    remove_name(rulers, name);
    if (!shown) return;
    rulers.push_back(name);
    // Names without a place sort before every name that has one.
    std::ranges::stable_sort(rulers, {}, [](const std::string& r) {
        // The place is converted to a signed type so that -1 can sort below place 0.
        const auto p = ruler_base_order(r);
        return p ? static_cast<std::ptrdiff_t>(*p) : std::ptrdiff_t{-1};
    });
}

void set_ruler_full(std::vector<std::string>& rulers, std::string_view ruler, bool shown) {
    const std::string name(ruler);  // see set_ruler_base
    remove_name(rulers, name);
    if (!shown) return;
    rulers.push_back(name);
    // Names without a place sort after every name that has one.
    std::ranges::stable_sort(rulers, {}, [](const std::string& r) {
        const auto p = ruler_full_order(r);
        // The row count, 15, is one more than the highest full place, 14.
        return p ? *p : ruler_rows.size();
    });
    // unique drops only neighbouring repeats. The sort has brought repeats of a placed name
    // together, since no two rows share a full place.
    const auto dup = std::ranges::unique(rulers);
    rulers.erase(dup.begin(), dup.end());
}

// ---- lookups --------------------------------------------------------------------------

std::optional<double> elastic_value(const Session& session, std::uint64_t clip_id, std::string_view name) {
    // Clip 12 with the name "pitch" is looked up as "elastic.12.pitch".
    const std::string key = "elastic." + std::to_string(clip_id) + "." + std::string(name);
    const auto it = session.edit.values.find(key);
    if (it == session.edit.values.end()) return std::nullopt;
    return it->second;
}

}  // namespace wavelark::model
