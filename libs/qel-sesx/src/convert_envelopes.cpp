// Keyframes of volume, Amplify gain and pan as envelope and lane points, and
// the small conversions the session, clip and clip-pan conversions share.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/base/level.hpp"
#include "convert_detail.hpp"
#include "wavelark/qel_sesx/convert.hpp"
#include "wavelark/qel_sesx/effects.hpp"
#include "wavelark/qel_sesx/fxmap.hpp"
#include "wavelark/qel_sesx/pan_fade_colour.hpp"

namespace wavelark::qel_sesx {

namespace {

// Points between two keyframes: ceiling of the change over the step, at
// least 1 and at most the gap and 100.
std::int64_t subdivisions(double change, double step, std::int64_t gap) {
    // The result counts segments, so the callers' loops from 1 to count - 1 add one point fewer. A
    // change of 0.255 at step 0.01 gives 26 segments and 25 added points. The negated test also
    // turns a NaN change into 1, and the cut to 100 comes before the cast, so an infinite change
    // cannot overflow the integer.
    double n = std::ceil(std::abs(change) / step);
    if (!(n >= 1)) n = 1;
    return std::min<std::int64_t>({static_cast<std::int64_t>(std::min(n, 100.0)), gap, 100});
}

std::int64_t fraction_of(std::int64_t k, std::int64_t count, std::int64_t gap) {
    // The share is taken in floating point and rounded: 1 of 3 over a gap of 100 is 33, 2 of 3 is
    // 67. Because subdivisions keeps count at or below the gap, neighbouring results are at least
    // one sample apart and stay short of the next keyframe.
    return base::round_to_i64(static_cast<double>(k) / static_cast<double>(count) * static_cast<double>(gap));
}

float limited_db(double db) {
    // NaN has to be caught first, since std::clamp would pass it through into the envelope.
    if (std::isnan(db)) return model::volume_min_db;
    return static_cast<float>(std::clamp(db, double{base::silence_db}, 24.0));
}

// Linear in dB: 0 gives -96 dB, 2/3 gives 0 dB and 1 gives +48 dB. NaN counts as 0, the quietest
// end.
double amplify_db(double g) {
    if (std::isnan(g)) g = 0;
    return std::clamp(g, 0.0, 1.0) * 144 - 96;
}

}  // namespace

namespace detail {

std::optional<double> rack_component_db(const SesxEffectsRack& rack, std::string_view id) {
    for (const SesxComponent& c : rack.components) {
        // The first component with the id decides alone: if its parameter has no value the answer
        // is empty, even when a later component has the same id.
        if (c.id != id) continue;
        const auto v = param_value(c, 0);
        if (!v) return std::nullopt;
        return factor_db(*v);
    }
    return std::nullopt;
}

}  // namespace detail

std::uint64_t ConvertContext::points_left() const { return base::sat_sub(max_import_points, points_used); }

// Inverse of points_left, so a conversion can take the remainder as a local budget, spend it and
// store it back. A remainder above the maximum saturates to zero points used.
void ConvertContext::set_points_left(std::uint64_t left) { points_used = base::sat_sub(max_import_points, left); }

std::optional<model::ChannelFormat> parse_channel_type(std::string_view text) {
    const std::string lower = base::ascii_lower(text);
    if (lower == "mono") return model::ChannelFormat::mono();
    if (lower == "stereo") return model::ChannelFormat::stereo();
    if (lower == "5.1" || lower == "surround" || lower == "fivepointone")
        return model::ChannelFormat::of(model::ChannelFormat::Kind::Surround51);
    // An unknown name gives no format instead of a default, which leaves the choice to the caller.
    return std::nullopt;
}

// Fader value to dB in two pieces that meet near -20.7 dB at 0.2234: a cubic around 0.65, which is
// 0 dB, and a natural-log tail below it. Values over 1 count as 1, about +15 dB; zero, negative,
// NaN and infinite values are silence.
double volume_db(double v) {
    if (!(v > 0) || !std::isfinite(v)) return base::silence_db;
    const double m = std::min(v, 1.0);
    if (m >= 0.2234) {
        const double x = m - 0.65;
        return 91.7381 * x * x * x + 31.7426 * x;
    }
    return std::max(19.4 * std::log(m / 0.65), double{base::silence_db});
}

double factor_db(double factor) {
    // An infinite factor ends as silence too, not as a huge gain.
    if (!(factor > 0) || !std::isfinite(factor)) return base::silence_db;
    return base::gain_to_db(factor, base::silence_db);
}

// The fader curve is not straight in dB, so a ramp between two keyframes is cut into steps of at
// most 0.01 in fader value, unless the gap or the limit of 100 allows fewer. When the budget runs
// out, the remaining keyframes are dropped and the envelope ends early.
std::vector<EnvelopePoint> volume_keyframes_to_envelope(std::span<const SesxKeyframe> keyframes,
                                                        std::int64_t position_offset, double db_offset,
                                                        std::uint64_t& budget) {
    std::vector<EnvelopePoint> out;
    const auto db_of = [&](double v) { return limited_db(volume_db(v) + db_offset); };
    for (std::size_t i = 0; i < keyframes.size() && budget > 0; ++i) {
        const SesxKeyframe& k = keyframes[i];
        const std::int64_t at = base::sat_add(k.sample_offset, position_offset);
        out.push_back({at, db_of(k.value)});
        --budget;
        if (i + 1 == keyframes.size()) break;
        const SesxKeyframe& next = keyframes[i + 1];
        const std::int64_t gap = base::sat_sub(next.sample_offset, k.sample_offset);
        // Adjacent, equal or backward positions leave no sample in between, so neither a hold
        // point nor a ramp is added.
        if (gap <= 1) continue;
        if (k.hold) {
            // The old value is repeated one sample before the next keyframe, so the level stays
            // flat and then jumps within a single sample; without it the envelope would ramp
            // across the whole gap.
            out.push_back({base::sat_sub(base::sat_add(next.sample_offset, position_offset), 1), db_of(k.value)});
            continue;
        }
        const double change = next.value - k.value;
        const std::int64_t count = subdivisions(change, 0.01, gap);
        for (std::int64_t s = 1; s < count && budget > 0; ++s) {
            // Interpolates the fader value first and converts afterwards; interpolating the dB
            // values would give back the straight line that the extra points are there to avoid.
            const double v = k.value + change * static_cast<double>(s) / static_cast<double>(count);
            out.push_back({base::sat_add(at, fraction_of(s, count, gap)), db_of(v)});
            --budget;
        }
    }
    return out;
}

// The sign flips: 0 is +100, 0.25 is +50, 0.5 is the centre and 1 is -100. Values that are not
// finite become the centre.
double pan_position(double value) {
    if (!std::isfinite(value)) return 0;
    return std::clamp((0.5 - value) * 200, -100.0, 100.0);
}

// Positions stay as the keyframes give them, with no offset added. The limit is this function's
// own cap on its output, not the shared budget the volume and Amplify conversions count down.
std::vector<PanPosition> pan_keyframes_to_points(std::span<const SesxKeyframe> keyframes) {
    constexpr std::size_t cap = max_import_points;
    std::vector<PanPosition> out;
    for (std::size_t i = 0; i < keyframes.size() && out.size() < cap; ++i) {
        const SesxKeyframe& k = keyframes[i];
        const double pan = pan_position(k.value);
        out.push_back({k.sample_offset, pan});
        if (i + 1 == keyframes.size()) break;
        const SesxKeyframe& next = keyframes[i + 1];
        const std::int64_t gap = base::sat_sub(next.sample_offset, k.sample_offset);
        if (gap <= 1) continue;
        if (k.hold) {
            if (out.size() < cap) out.push_back({base::sat_sub(next.sample_offset, 1), pan});
            continue;
        }
        const double delta = pan_position(next.value) - pan;
        // Half the change against a step of 1 means one segment per 2 pan units: from 0 to 50
        // there are 25 segments, if the gap has that many samples.
        const std::int64_t count = subdivisions(delta * 0.5, 1.0, gap);
        for (std::int64_t s = 1; s < count && out.size() < cap; ++s)
            out.push_back({base::sat_add(k.sample_offset, fraction_of(s, count, gap)),
                           pan + delta * static_cast<double>(s) / static_cast<double>(count)});
    }
    return out;
}

// Ramps need no points in between here, because amplify_db is linear in dB and a straight envelope
// segment already follows it. Only a hold adds a second point.
std::vector<EnvelopePoint> amplify_keyframes_to_envelope(std::span<const SesxKeyframe> keyframes,
                                                         std::int64_t position_offset, double db_offset,
                                                         std::uint64_t& budget) {
    std::vector<EnvelopePoint> out;
    const auto db_of = [&](double v) {
        // The sum is not limited to 24 dB as volume is: a value of 0.75 with an offset of -6 dB
        // gives 12 - 6 = +6 dB.
        const double db = amplify_db(v) + db_offset;
        return static_cast<float>(std::isfinite(db) ? db : base::silence_db);
    };
    // One round can spend two points, the keyframe and its hold point, so both must be available
    // before it starts; otherwise the unsigned budget could wrap.
    for (std::size_t i = 0; i < keyframes.size() && budget >= 2; ++i) {
        const SesxKeyframe& k = keyframes[i];
        out.push_back({base::sat_add(k.sample_offset, position_offset), db_of(k.value)});
        --budget;
        if (!k.hold || i + 1 == keyframes.size()) continue;
        const SesxKeyframe& next = keyframes[i + 1];
        if (base::sat_sub(next.sample_offset, k.sample_offset) <= 1) continue;
        out.push_back({base::sat_sub(base::sat_add(next.sample_offset, position_offset), 1), db_of(k.value)});
        --budget;
    }
    return out;
}

// Limits every point to 0 dB and returns the highest level found above 0 dB, or 0 if there was
// none. Where a segment crosses 0 dB a point is added, since limiting the ends alone would bend
// the part of the ramp that was already below 0 dB.
std::pair<std::vector<EnvelopePoint>, float> cut_envelope_boosts(std::span<const EnvelopePoint> points,
                                                                 std::uint64_t& budget) {
    std::vector<EnvelopePoint> out;
    float largest = 0;
    out.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const EnvelopePoint& p = points[i];
        largest = std::max(largest, p.db);
        out.push_back({p.at, std::min(p.db, 0.0f)});
        if (i + 1 == points.size()) break;
        const EnvelopePoint& q = points[i + 1];
        if ((p.db > 0) == (q.db > 0)) continue;
        const std::int64_t span = base::sat_sub(q.at, p.at);
        // With the budget used up only the crossing points are missed; all given points are still
        // returned, limited.
        if (span <= 1 || budget == 0) continue;
        const double c = p.db, f = q.db;
        const double crossing = c * static_cast<double>(span) / (c - f) + static_cast<double>(p.at);
        // Rounds towards the louder end, so the new ramp never lies above the old one. From +6 dB
        // at 0 to -3 dB at 100 the crossing is 66.7 and the point goes to 66.
        const std::int64_t x = c > 0 ? base::trunc_to_i64(std::floor(crossing)) : base::trunc_to_i64(std::ceil(crossing));
        // An end at exactly 0 dB puts the crossing on that end, where a point already exists.
        if (x > p.at && x < q.at) {
            out.push_back({x, 0.0f});
            --budget;
        }
    }
    return {std::move(out), largest};
}

// Finds the one case where a rack reduces to a single gain curve: exactly one powered effect with
// one automated parameter, and only fixed gains around it. Gains in series add up in dB, so their
// order does not matter and they collect in one offset.
std::optional<AmplifyAutomation> find_amplify_automation(const SesxEffectsRack& rack) {
    std::optional<AmplifyAutomation> found;
    double offset = 0;
    for (const SesxRackSlot& slot : rack.slots) {
        const SesxComponent& c = slot.component;
        if (c.component_id.empty()) continue;
        // Tested before the power switches, so an effect with another id rejects the rack even
        // while switched off.
        if (c.component_id.size() != 36 || !matches_effect_uuid(c.component_id)) return std::nullopt;
        if (!slot.powered || !c.powered) continue;
        const SesxParameter* automated = nullptr;
        std::size_t automated_count = 0;
        for (const SesxParameter& p : c.parameters)
            if (!p.keyframes.empty()) {
                if (!automated) automated = &p;
                ++automated_count;
            }
        if (automated_count >= 2) return std::nullopt;
        if (automated_count == 1) {
            const auto scale = param_value(c, 1);
            // Accepts only parameter 2 as the automated one, only once per rack, and only when
            // parameter 1 reads 0.5 or more.
            if (automated->index != 2 || found || !scale || *scale < 0.5) return std::nullopt;
            found = AmplifyAutomation{automated->keyframes, 0};
            continue;
        }
        const auto reading = read_amplify(c);
        if (!reading) return std::nullopt;
        offset += reading->gain_db;
    }
    if (!found) return std::nullopt;
    found->offset_db = offset + detail::rack_component_db(rack, "rackInput").value_or(0) +
                       detail::rack_component_db(rack, "rackOutput").value_or(0);
    return found;
}

model::Insert clip_pan_balance_insert(double balance, bool logarithmic) {
    model::Insert insert = model::Insert::make("qel_balance");
    insert.params["balance"] = static_cast<float>(std::isnan(balance) ? 0.0 : std::clamp(balance, -100.0, 100.0));
    insert.params["law"] = logarithmic ? 1.0f : 0.0f;
    insert.params["main_only"] = 0.0f;
    insert.params["smooth"] = 5.0f;
    insert.preset = "Audition: Clip pan";
    return insert;
}

std::pair<double, double> combine_pans(double clip_pan, double track_pan) {
    const auto limit = [](double v) { return std::isfinite(v) ? std::clamp(v, -100.0, 100.0) : 0.0; };
    const double a = limit(clip_pan), b = limit(track_pan);
    // With one pan centred the other decides alone, and no level correction is needed.
    if (a == 0 || b == 0) return {100 * equal_power_position(std::clamp(a + b, -100.0, 100.0)), 0.0};
    constexpr double quarter_pi = std::numbers::pi / 4;
    // Maps a position from -1 to 1 onto 0 to a quarter turn. The centre lands at pi/4, where the
    // left and right gains below are both 1.
    const auto angle = [&](double q) { return (equal_power_position(q) + 1) * quarter_pi; };
    const auto left = [](double t) { return std::max(std::cos(t), 0.0) * std::numbers::sqrt2; };
    const auto right = [](double t) { return std::max(std::sin(t), 0.0) * std::numbers::sqrt2; };
    const double ta = angle(a), tb = angle(b);
    // Two pan stages in series multiply per channel. The pair is then read back as one stage: its
    // direction is the pan, and its length over sqrt(2), the length of a single stage, is the
    // gain. Two angles of pi/2 give left 0 and right 2, so pan 100 and a gain of sqrt(2).
    const double l = left(ta) * left(tb), r = right(ta) * right(tb);
    const double size = std::sqrt(l * l + r * r);
    // Opposite hard pans cancel both channels and leave no direction to read, so the result is the
    // centre at -120 dB.
    if (size < 1e-9) return {0.0, -120.0};
    const double pan = std::clamp(std::atan2(r, l) / quarter_pi - 1, -1.0, 1.0) * 100;
    return {pan, base::gain_to_db(size / std::numbers::sqrt2, -120.0)};
}

model::AutomationLane make_automation_lane(model::AutoParam param, std::vector<model::AutomationPoint> points) {
    // The sort must be stable and come before std::unique, which compares neighbours only: of
    // several points at one position, the one given first stays.
    std::stable_sort(points.begin(), points.end(),
                     [](const model::AutomationPoint& a, const model::AutomationPoint& b) { return a.at < b.at; });
    points.erase(std::unique(points.begin(), points.end(),
                             [](const model::AutomationPoint& a, const model::AutomationPoint& b) { return a.at == b.at; }),
                 points.end());
    model::AutomationLane lane;
    lane.param = std::move(param);
    lane.points = std::move(points);
    lane.enabled = true;
    return lane;
}

}  // namespace wavelark::qel_sesx
