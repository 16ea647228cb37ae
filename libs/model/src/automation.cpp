/*
 * Turns automation parameters and modes to and from text, gives each parameter its value range,
 * and reads and edits lanes of automation points. Both readers, value_at and values_at, rely on
 * the points being in ascending position and share one interpolation helper, so a lane read singly
 * or in bulk gives the same values. set_point, append_point and write_range keep that order and
 * hold one point per position, and they pass new values through clamped(). shift_from can disturb
 * the order while it works and restores it before returning. What a track hears in a given mode
 * comes from a single table, looked up by mode and by lane kind.
 */
#include "wavelark/model/automation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/model/mixer.hpp"

namespace wavelark::model {

namespace {

constexpr float f32_max = std::numeric_limits<float>::max();

// Slots 0 to 25 give A to Z, and any higher slot also gives Z, so the letter identifies a slot
// only up to 25.
std::string slot_letter(std::uint8_t slot) { return std::string(1, static_cast<char>('A' + std::min<int>(slot, 25))); }

struct ModeRow {
    AutomationMode mode;
    std::string_view display;
    std::string_view variant;
    // Whether the track hears its lanes of each LaneKind, in that order.
    std::array<bool, 6> plays;
};

// mode_row indexes this table by the enumerator's number, so the rows must stand in the order of
// AutomationMode. Off still plays the trim lane, and Write plays everything but volume.
constexpr std::array<ModeRow, 7> mode_rows{{
    //                                                  volume pan   mute  send  plugin trim
    {AutomationMode::Off, "off", "Off",                {false, false, false, false, false, true}},
    {AutomationMode::Read, "read", "Read",             {true, true, true, true, true, true}},
    {AutomationMode::Touch, "touch", "Touch",          {true, true, true, true, true, true}},
    {AutomationMode::Latch, "latch", "Latch",          {true, true, true, true, true, true}},
    {AutomationMode::TouchLatch, "touch/latch", "TouchLatch", {true, true, true, true, true, true}},
    {AutomationMode::Write, "write", "Write",          {false, true, true, true, true, true}},
    {AutomationMode::Trim, "trim", "Trim",             {true, true, true, true, true, true}},
}};

// A mode value outside the table is answered with row 1, Read, so the lookup cannot run past the
// end.
const ModeRow& mode_row(AutomationMode mode) {
    const auto i = static_cast<std::size_t>(mode);
    return mode_rows[i < mode_rows.size() ? i : 1];
}

bool positions_before(const AutomationPoint& p, std::int64_t at) { return p.at < at; }

}  // namespace

// Trim has no alternative of its own in the variant: it is a Plugin parameter with the reserved
// slot 255 and the name "trim". The text "plugin:255:trim" therefore parses to it.
bool AutoParam::is_trim() const {
    const auto* p = std::get_if<Plugin>(&value);
    return p && p->slot == 255 && p->param == "trim";
}

bool AutoParam::is_stepped() const {
    return std::holds_alternative<Mute>(value) || std::holds_alternative<SendMute>(value);
}

float AutoParam::min_value() const {
    if (std::holds_alternative<Volume>(value) || std::holds_alternative<SendLevel>(value)) return volume_min_db;
    if (std::holds_alternative<Pan>(value) || std::holds_alternative<SendPan>(value)) return -1.0f;
    // A plug-in parameter may take any finite float, so clamping to this range changes only
    // infinities, which become the largest finite value of their sign.
    if (std::holds_alternative<Plugin>(value)) return -f32_max;
    return 0.0f;
}

float AutoParam::max_value() const {
    if (std::holds_alternative<Volume>(value) || std::holds_alternative<SendLevel>(value)) return 12.0f;
    if (std::holds_alternative<Plugin>(value)) return f32_max;
    return 1.0f;
}

// These texts are not the syntax that parse() reads: the level of send slot 1 is "send B level"
// here but "send_b_level" there. Pan indexes are shown from one, with the first left bare, so
// index 1 gives "pan 2".
std::string AutoParam::key() const {
    struct Visit {
        std::string operator()(const Volume&) const { return "volume"; }
        std::string operator()(const Pan& p) const { return p.index == 0 ? "pan" : fmt::format("pan {}", p.index + 1); }
        std::string operator()(const Mute&) const { return "mute"; }
        std::string operator()(const SendLevel& s) const { return "send " + slot_letter(s.slot) + " level"; }
        std::string operator()(const SendPan& s) const { return "send " + slot_letter(s.slot) + " pan"; }
        std::string operator()(const SendMute& s) const { return "send " + slot_letter(s.slot) + " mute"; }
        std::string operator()(const Plugin& p) const { return "insert " + slot_letter(p.slot) + " " + p.param; }
    };
    return std::visit(Visit{}, value);
}

std::optional<AutoParam> AutoParam::parse(std::string_view text) {
    // Everything is lower-cased before matching, the plug-in parameter name included, so that name
    // comes back in lower case.
    const std::string t = base::ascii_lower(base::trim_unicode(text));
    const std::string_view s = t;
    if (s == "vol" || s == "volume") return volume();
    if (s == "pan" || s == "pan1") return pan(0);
    if (s == "pan2") return pan(1);
    if (s == "mute") return mute();
    if (s.starts_with("send_")) {
        const std::string_view rest = s.substr(5);
        const auto cut = rest.find('_');
        if (cut == std::string_view::npos) return std::nullopt;
        const auto slot = parse_slot_index(rest.substr(0, cut));
        if (!slot) return std::nullopt;
        const std::string_view what = rest.substr(cut + 1);
        if (what == "level") return send_level(*slot);
        if (what == "pan") return send_pan(*slot);
        if (what == "mute") return send_mute(*slot);
        return std::nullopt;
    }
    if (s.starts_with("plugin:")) {
        const std::string_view rest = s.substr(7);
        const auto cut = rest.find(':');
        if (cut == std::string_view::npos) return std::nullopt;
        const auto slot = parse_slot_index(rest.substr(0, cut));
        if (!slot) return std::nullopt;
        // Only the first colon after the slot separates, so "plugin:b:eq:gain" gives slot 1 and
        // the parameter "eq:gain". The parameter may also be empty.
        return plugin(*slot, std::string(rest.substr(cut + 1)));
    }
    return std::nullopt;
}

// Letters and numbers both count from zero: "b" and "1" each give slot 1. Longer texts must be
// decimal, with an optional leading plus, and at most 255. A lone "+" is refused in the
// single-character branch.
std::optional<std::uint8_t> parse_slot_index(std::string_view text) {
    if (text.size() == 1) {
        const char c = text[0];
        if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 'a');
        if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c - 'A');
        if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
        return std::nullopt;
    }
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
        // Checking after each digit keeps v at 2559 or below, so a long run of digits cannot wrap
        // round to a valid slot.
        if (v > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(v);
}

std::string_view display_name(AutomationMode mode) { return mode_row(mode).display; }
std::string_view variant_name(AutomationMode mode) { return mode_row(mode).variant; }

LaneKind lane_kind(const AutoParam& param) {
    struct Kind {
        // The whole parameter is kept because is_trim() belongs to AutoParam, and the Plugin
        // alternative alone cannot tell trim from an ordinary plug-in lane.
        const AutoParam& whole;
        LaneKind operator()(const AutoParam::Volume&) const { return LaneKind::Volume; }
        LaneKind operator()(const AutoParam::Pan&) const { return LaneKind::Pan; }
        LaneKind operator()(const AutoParam::Mute&) const { return LaneKind::Mute; }
        LaneKind operator()(const AutoParam::SendLevel&) const { return LaneKind::Send; }
        LaneKind operator()(const AutoParam::SendPan&) const { return LaneKind::Send; }
        LaneKind operator()(const AutoParam::SendMute&) const { return LaneKind::Send; }
        LaneKind operator()(const AutoParam::Plugin&) const {
            return whole.is_trim() ? LaneKind::Trim : LaneKind::Plugin;
        }
    };
    return std::visit(Kind{param}, param.value);
}

// The kind indexes the row directly, so a new LaneKind needs its own column in every row of
// mode_rows.
bool mode_plays(AutomationMode mode, LaneKind kind) { return mode_row(mode).plays[static_cast<std::size_t>(kind)]; }

// Ignores ASCII case but does not trim. TouchLatch is accepted as "touch/latch", "touch_latch" or
// "touchlatch".
std::optional<AutomationMode> parse_automation_mode(std::string_view text) {
    const std::string t = base::ascii_lower(text);
    for (const auto& r : mode_rows) {
        std::string underscored(r.display);
        std::replace(underscored.begin(), underscored.end(), '/', '_');
        if (t == r.display || t == underscored || t == base::ascii_lower(r.variant)) return r.mode;
    }
    return std::nullopt;
}

namespace {

// The curve between a and b (a.at < position < b.at).
float between(const AutomationPoint& a, const AutomationPoint& b, std::int64_t position) {
    // Distances are taken in 64 bits before the conversion to float, so points far along the
    // timeline keep their spacing. With 0 at 100 and -10 at 200, position 150 gives 0 + 0.5 * -10
    // = -5.
    const float num = static_cast<float>(base::sat_sub(position, a.at));
    const float den = static_cast<float>(base::sat_sub(b.at, a.at));
    const float v = a.value + (num / den) * (b.value - a.value);
    // A non-finite result is passed on when an end point is itself not finite; otherwise it can
    // only come from the overflow handled below.
    if (std::isfinite(v) || !std::isfinite(a.value) || !std::isfinite(b.value)) return v;
    // Between two finite points far apart (a plug-in lane may span the whole
    // f32 range) the f32 difference overflows; the curve itself does not.
    const double t = static_cast<double>(num) / static_cast<double>(den);
    return static_cast<float>(static_cast<double>(a.value) + t * (static_cast<double>(b.value) - a.value));
}

}  // namespace

// Realtime-safe: a binary search over the sorted points, no allocation.
float AutomationLane::value_at(std::int64_t position, float fallback) const {
    if (points.empty()) return fallback;
    if (points.size() == 1 || position <= points.front().at) return points.front().value;
    // The last point at or before the position.
    const auto after = std::upper_bound(points.begin(), points.end(), position,
                                        [](std::int64_t p, const AutomationPoint& pt) { return p < pt.at; });
    // The position is past the first point here, so upper_bound cannot have returned begin() and
    // the step back is valid.
    const AutomationPoint& a = *(after - 1);
    if (after == points.end()) return a.value;
    const AutomationPoint& b = *after;
    // A stepped parameter holds its value until the next point. The position test keeps a zero or
    // negative distance out of the division in between().
    if (param.is_stepped() || b.at <= a.at) return a.value;
    return between(a, b, position);
}

// Gives what value_at would for each position, in one pass over the points. Positions must be
// ascending, since the cursor never moves back. Previous contents of `out` are dropped, and its
// memory grows if its capacity is too small.
void AutomationLane::values_at(std::span<const std::int64_t> positions, float fallback, std::vector<float>& out) const {
    out.clear();
    out.reserve(positions.size());
    const bool stepped = param.is_stepped();
    // `next` is the first point after the position; positions only grow, so
    // it only moves forward.
    std::size_t next = 0;
    for (const std::int64_t position : positions) {
        if (points.empty()) {
            out.push_back(fallback);
            continue;
        }
        if (points.size() == 1 || position <= points.front().at) {
            out.push_back(points.front().value);
            continue;
        }
        while (next < points.size() && points[next].at <= position) ++next;
        // Point 0 lies before the position here, so the loop above has moved `next` to at least 1.
        const AutomationPoint& a = points[next - 1];
        if (next == points.size()) {
            out.push_back(a.value);
            continue;
        }
        const AutomationPoint& b = points[next];
        out.push_back(stepped || b.at <= a.at ? a.value : between(a, b, position));
    }
}

float AutomationLane::clamped(float value) const {
    // NaN needs its own case because std::clamp compares, and with NaN both comparisons are false,
    // which would let it through into the lane.
    return std::isnan(value) ? 0.0f : std::clamp(value, param.min_value(), param.max_value());
}

// Appends at the end without a search when positions arrive in ascending order, as in a recording
// pass. A position at or before the last point goes through set_point, which overwrites or inserts
// in order.
void AutomationLane::append_point(std::int64_t position, float value) {
    if (!points.empty() && points.back().at >= position) {
        set_point(position, value);
        return;
    }
    points.push_back(AutomationPoint{position, clamped(value)});
}

void AutomationLane::set_point(std::int64_t position, float value) {
    const float v = clamped(value);
    // The first point not before the position is either the one to overwrite or the place to
    // insert, which keeps the points sorted and their positions unique.
    const auto it = std::lower_bound(points.begin(), points.end(), position, positions_before);
    if (it != points.end() && it->at == position)
        it->value = v;
    else
        points.insert(it, AutomationPoint{position, v});
}

// Holds `value` from start to end inclusive, with guard points just outside so that the ramp on
// either side is not bent towards it. With 0 at 0 and 10 at 100 on a volume lane, writing -5 over
// 40 to 60 leaves 0 at 0, 3.9 at 39, -5 at 40 and 60, 6 at 61, and 10 at 100. An empty or reversed
// range changes nothing.
void AutomationLane::write_range(std::int64_t start, std::int64_t end, float value, float fallback) {
    if (start >= end) return;
    // Both guard values must be read before the erase below, which removes points they may depend
    // on.
    const float before = value_at(base::sat_sub(start, 1), fallback);
    const float after = value_at(end, fallback);
    std::erase_if(points, [&](const AutomationPoint& p) { return p.at >= start && p.at <= end; });
    // At zero or below no left guard is written, so none lands at a negative position.
    if (start > 0) set_point(start - 1, before);
    set_point(start, value);
    set_point(end, value);
    // At the end of the timeline there is no room for the guard; writing it at
    // the saturated position would overwrite the stretch's own end point.
    if (end < base::i64_max) set_point(end + 1, after);
}

// The range is half open: a point exactly at `end` stays. No guard points are added, so the curve
// then runs straight between the neighbours that remain.
std::uint64_t AutomationLane::remove_range(std::int64_t start, std::int64_t end) {
    return std::erase_if(points, [&](const AutomationPoint& p) { return p.at >= start && p.at < end; });
}

void AutomationLane::shift_from(std::int64_t position, std::int64_t offset) {
    for (auto& p : points) {
        if (p.at < position) continue;
        // Moved points stop at zero, so a large negative offset can bring several of them together
        // there.
        p.at = std::max<std::int64_t>(base::sat_add(p.at, offset), 0);
    }
    // A negative offset can carry points past ones that stayed, so the order is rebuilt. The sort
    // is stable and unique() keeps the first of equals, so the point that came earlier in the lane
    // wins: with points at 60 and 110, shifting from 100 by -50 keeps the one already at 60.
    std::stable_sort(points.begin(), points.end(),
                     [](const AutomationPoint& a, const AutomationPoint& b) { return a.at < b.at; });
    points.erase(std::unique(points.begin(), points.end(),
                             [](const AutomationPoint& a, const AutomationPoint& b) { return a.at == b.at; }),
                 points.end());
}

// Drops points that lie within `tolerance` of the line from the last kept point to the next point.
// With 0 at 0, 1 at 10 and 2 at 20, the middle is predicted as 1 and goes even at tolerance 0. The
// first and last points always stay.
std::uint64_t AutomationLane::thin(float tolerance) {
    if (points.size() < 3) return 0;
    std::vector<bool> remove(points.size(), false);
    std::size_t anchor = 0;
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const AutomationPoint& a = points[anchor];
        const AutomationPoint& p = points[i];
        const AutomationPoint& n = points[i + 1];
        // When the neighbours share a position there is no slope to compute, so the anchor's value
        // stands as the prediction.
        float predicted = a.value;
        if (base::sat_sub(n.at, a.at) >= 1) {
            const float num = static_cast<float>(base::sat_sub(p.at, a.at));
            const float den = static_cast<float>(base::sat_sub(n.at, a.at));
            predicted = a.value + (num / den) * (n.value - a.value);
        }
        const float diff = std::fabs(predicted - p.value);
        if (diff <= tolerance) {  // false for NaN: the point stays
            remove[i] = true;
        } else {
            anchor = i;
        }
    }
    // Survivors are moved down in place; `out` never overtakes `i`, so no point is overwritten
    // before it has been read.
    std::uint64_t removed = 0;
    std::size_t out = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (remove[i]) {
            ++removed;
            continue;
        }
        points[out++] = points[i];
    }
    points.resize(out);
    return removed;
}

}  // namespace wavelark::model
