// Clip pans: per clip a Stereo Balance of the clip itself or a record left
// for the track; per track one pan curve over every clip, carried by a new
// or an existing Stereo Balance or by the track's own pan.

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "convert_detail.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/model/track.hpp"
#include "wavelark/qel_sesx/fxmap.hpp"
#include "wavelark/qel_sesx/pan_fade_colour.hpp"

namespace wavelark::qel_sesx::detail {

namespace {


// Reads clip pans one clip at a time and later writes those of a whole track as one curve.
// clip_pan returns a fixed pan when the clip can carry it itself, and otherwise appends a
// ClipPanRecord to the caller's list or reports why the pan is dropped. resolve_clip_pans runs
// after the last clip of the track, merges the records with the track's clip ranges into steps and
// lines, and turns these into automation lanes. Both look up the track's pan in the shared
// ConvertContext, which must hold it beforehand. Pans run from -100 to 100 with 0 as centre.
constexpr std::string_view clip_pan_envelopes = "Clip pan envelopes";
constexpr std::string_view mono_track = "Clip pan on a mono track: Audition does not apply it";
constexpr std::string_view automated_track = "Clip pan on a track with pan automation";
constexpr std::string_view before_first_point =
    "Clip pans before the first point of a spline track pan envelope Audition pans hard (Audition is often hard "
    "before that point already, which is not measured)";
constexpr std::string_view overlapping_pans =
    "Overlapping clips with different pans: the later clip sets the pan from its start";
constexpr std::string_view as_track_pan = "Clip pan as track pan automation";
constexpr std::string_view sends_without =
    "The track's sends do not take its clip pans (they ride on the track's balance: every insert slot used, or the "
    "logarithmic pan mode)";
constexpr std::string_view only_clip_pan =
    "The pan of the only clip on a stereo track as a Stereo Balance right after the clip's effects, before the "
    "track's own effects and its sends, as in Audition (the track's output and its sends take it)";
constexpr std::string_view envelopes_on_balance =
    "Clip pan envelopes on a stereo track as automation of a Stereo Balance after the clip's effects, before the "
    "track's effects and sends, as in Audition";
constexpr std::string_view hard_spline_balance =
    "Clip pans on a track its spline envelope pans hard as the clip's Stereo Balance from the envelope's first point "
    "to the clip's end, before the track's effects and sends";
constexpr std::string_view added_to_track = "Clip pan added to the track pan";

// A NaN would pass through std::clamp unchanged, so it and the infinities become centre here.
double limit_pan(double v) { return std::isfinite(v) ? std::clamp(v, -100.0, 100.0) : 0.0; }

// The pan at x: the first value up to the first point, a line between the
// points around x, the last value after the last.
double value_at(const std::vector<PanPosition>& points, std::int64_t x) {
    if (points.empty()) return 0;
    if (points.front().at >= x) return points.front().pan;
    for (std::size_t j = 1; j < points.size(); ++j) {
        // The points must be in ascending order. Those skipped lie before x, so a is before x and
        // b at or after it: with -50 at 0 and 50 at 100, x = 25 gives t = 0.25 and a pan of -25.
        if (points[j].at < x) continue;
        const PanPosition& a = points[j - 1];
        const PanPosition& b = points[j];
        if (a.at == b.at) return b.pan;
        const double t = (static_cast<double>(x) - static_cast<double>(a.at)) /
                         (static_cast<double>(b.at) - static_cast<double>(a.at));
        return a.pan + (b.pan - a.pan) * t;
    }
    return points.back().pan;
}

std::vector<PanPosition> within(const std::vector<PanPosition>& points, const SesxClip& bounds, std::int64_t end) {
    std::vector<std::pair<std::int64_t, double>> source, inner;
    source.reserve(points.size());
    for (const PanPosition& p : points) source.emplace_back(p.at, p.pan);
    keyframes_within(inner, source, bounds, end);
    std::vector<PanPosition> out;
    out.reserve(inner.size());
    for (const auto& [at, pan] : inner) out.push_back({at, pan});
    return out;
}

bool shows_pan(const ClipPanRecord& r) { return r.points.empty() || r.from_constant; }

std::string record_detail(std::string_view track, const ClipPanRecord& r) {
    if (shows_pan(r)) return fmt::format("{}: {} {:+.0f}", track, r.clip_name, r.pan);
    return fmt::format("{}: {}", track, r.clip_name);
}

// A step jumps to pan at its position; any other point is reached along a line from the point
// before it.
struct CurvePoint {
    std::int64_t at = 0;
    double pan = 0;
    bool step = false;
};

// The curve must not be empty, since its last point is read at once. Line points at or past x are
// taken off first; the removal stops at a step and leaves at least one point.
void add_step(std::vector<CurvePoint>& curve, std::int64_t x, double v) {
    while (curve.size() > 1 && !curve.back().step && curve.back().at >= x) curve.pop_back();
    if (curve.back().at >= x) {
        // A step that already lies at or past x keeps its position and takes the new value, so
        // positions do not run backwards: with a step at 500, a call for 300 changes the value at
        // 500.
        curve.back().pan = v;
        curve.back().step = true;
    } else {
        curve.push_back({x, v, true});
    }
}

}  // namespace

std::optional<double> clip_pan(ConvertContext& cx, std::uint64_t track_id, const SesxClip& clip,
                               std::string_view clip_name, const ClipLabel& label, std::vector<ClipPanRecord>& records) {
    const SesxComponent* cp = component_by_id(clip.components, "clipPan");
    if (!cp) return std::nullopt;
    ImportReport& report = cx.report;
    // One keyframe more than 0.005 away from 0.5 on a parameter other than 0 gives up the whole
    // clip pan, parameter 0 included.
    for (const SesxParameter& p : cp->parameters)
        if (p.index != 0 && std::any_of(p.keyframes.begin(), p.keyframes.end(),
                                        [](const SesxKeyframe& k) { return std::abs(k.value - 0.5) > 0.005; })) {
            add(report, NotImported, clip_pan_envelopes, label);
            return std::nullopt;
        }
    const SesxParameter* p0 = parameter_by_index(*cp, 0);
    static const std::vector<SesxKeyframe> none;
    const std::vector<SesxKeyframe>& keys = p0 ? p0->keyframes : none;
    std::optional<double> constant;
    bool varying = false;
    if (keys.empty()) {
        if (p0 && p0->value) constant = *p0->value;
    } else if (std::all_of(keys.begin(), keys.end(),
                           [&](const SesxKeyframe& k) { return std::abs(k.value - keys.front().value) <= 0.005; })) {
        // Keyframes that stay within 0.005 of the first count as one fixed pan, and so does a
        // single keyframe: 0.500 and 0.504 come here, 0.50 and 0.52 are varying.
        constant = pan_position(keys.front().value);
    } else {
        varying = true;
    }
    if (varying && p0->enable_splines) {
        add(report, NotImported, clip_pan_envelopes, label);
        return std::nullopt;
    }
    if (varying) {
        std::vector<PanPosition> points = pan_keyframes_to_points(keys);
        // Keyframes count in source time, so start minus source_in moves them to the session: with
        // start 96000 and source_in 24000 the shift is 72000, and a keyframe at 24000 lands on the
        // clip's start.
        const std::int64_t shift = base::sat_sub(clip.start, clip.source_in);
        for (PanPosition& p : points) p.at = base::sat_add(p.at, shift);
        // The clip's end is exclusive, so the closing point sits one sample earlier, but at least
        // one after the start to keep the two edge points apart.
        const std::int64_t last = std::max(base::sat_sub(clip.end, 1), base::sat_add(clip.start, 1));
        ClipPanRecord r;
        r.points.push_back({clip.start, value_at(points, clip.start)});
        const auto inner = within(points, clip, last);
        r.points.insert(r.points.end(), inner.begin(), inner.end());
        r.points.push_back({last, value_at(points, last)});
        r.clip_name = std::string(clip_name);
        r.start = clip.start;
        r.end = clip.end;
        records.push_back(std::move(r));
        return std::nullopt;
    }
    if (!constant) return std::nullopt;
    const double pan = limit_pan(*constant);
    // A pan of at most 0.5 from centre leaves no record; resolve_clip_pans gives such a clip a
    // centred segment.
    if (!(std::abs(pan) > 0.5)) return std::nullopt;
    const auto start = cx.pan_starts.find(track_id);
    // The clip carries its own pan when the track is stereo and listed in one of the two pan
    // tables, the clip does not begin before the position in pan_starts, and its effects have not
    // been moved. track_is_stereo must be set for this track before the call.
    if ((cx.pan_values.contains(track_id) || cx.exact_pan_tracks.contains(track_id)) && cx.track_is_stereo &&
        (start == cx.pan_starts.end() || start->second <= clip.start) && !cx.moved_clip_fx.contains(clip.id))
        return pan;
    ClipPanRecord r;
    r.clip_name = std::string(clip_name);
    r.start = clip.start;
    r.end = clip.end;
    r.pan = pan;
    records.push_back(std::move(r));
    return std::nullopt;
}

void resolve_clip_pans(ConvertContext& cx, std::uint64_t track_id, const SesxTrack& track,
                       std::vector<ClipPanRecord>& records) {
    if (records.empty()) return;
    model::Track* t = cx.session.track_mut(track_id);
    if (!t) return;
    ImportReport& report = cx.report;
    const bool log = cx.sesx.default_pan_mode_logarithmic;
    const bool two_value = t->mixer.pan.size() == 2;
    const bool mono = t->format == model::ChannelFormat::mono();
    // Mono tracks.
    if ((mono && !two_value) || (!mono && !two_value && !log)) {
        for (const ClipPanRecord& r : records) add(report, AsIs, mono_track, record_detail(track.name, r));
        return;
    }
    auto& inserts = t->mixer.inserts;
    // Unused slots must exist as empty entries for the search below to find one. The list is not
    // resized after this, so empty_slot stays valid.
    if (inserts.size() < model::mixer_slot_count) inserts.resize(model::mixer_slot_count);
    const auto empty_slot = std::find(inserts.begin(), inserts.end(), std::nullopt);
    // The track's pan.
    double track_pan = 0;
    if (auto at = cx.pan_values.find(track_id); at != cx.pan_values.end()) {
        track_pan = at->second;
    } else if (!(two_value && empty_slot != inserts.end() && cx.exact_pan_tracks.contains(track_id))) {
        // Without a known pan the track goes on only if a new balance is certain to be placed
        // further down, because that path does not use track_pan, which stays 0 then.
        for (const ClipPanRecord& r : records)
            add(report, NotImported, automated_track, fmt::format("{}: {}", track.name, r.clip_name));
        return;
    }
    // Before the first point of a hard-panning spline.
    if (auto at = cx.pan_starts.find(track_id); at != cx.pan_starts.end()) {
        const std::int64_t f = at->second;
        std::vector<ClipPanRecord> kept;
        for (ClipPanRecord& r : records) {
            if (r.start >= f) {
                kept.push_back(std::move(r));
                continue;
            }
            // A clip that ends by f drops out; one that spans f is centred up to f - 1 and then
            // takes its own pan: 1000 to 5000 at 30 with f = 2000 becomes 0 at 1000 and 1999, then
            // 30 at 2000 and 4999.
            add(report, NotImported, before_first_point, record_detail(track.name, r));
            if (r.end <= f) continue;
            const std::int64_t last = std::max(base::sat_add(r.start, 1), base::sat_sub(r.end, 1));
            // Reads the record's old points, so it must be called before r.points is replaced.
            const auto at_x = [&](std::int64_t x) { return r.points.empty() ? r.pan : value_at(r.points, x); };
            std::vector<PanPosition> points = {{r.start, 0}, {base::sat_sub(f, 1), 0}, {f, at_x(f)}};
            for (const PanPosition& p : r.points)
                if (p.at > f && p.at < last) points.push_back(p);
            if (last > f) points.push_back({last, at_x(last)});
            if (r.points.empty()) r.from_constant = true;
            r.points = std::move(points);
            kept.push_back(std::move(r));
        }
        records = std::move(kept);
    }
    // One segment per clip of the track.
    struct Segment {
        std::int64_t start = 0, end = 0;
        double pan = 0;
        const std::vector<PanPosition>* points = nullptr;
    };
    std::map<std::pair<std::int64_t, std::int64_t>, const ClipPanRecord*> by_range;
    // The map and the segments point into records, so the list must stay unchanged from here on.
    for (const ClipPanRecord& r : records) by_range.emplace(std::pair{r.start, r.end}, &r);
    std::vector<Segment> segments;
    segments.reserve(track.clips.size());
    for (const SesxClip& c : track.clips) {
        // A clip without a record still gets a segment, at pan 0, so its neighbours' pans do not
        // spread over it.
        Segment s{c.start, c.end};
        if (auto at = by_range.find({c.start, c.end}); at != by_range.end()) {
            s.pan = at->second->pan;
            s.points = &at->second->points;
        }
        segments.push_back(s);
    }
    std::stable_sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    // The curve.
    std::int64_t ramp = 0;
    if (!log) {
        const auto& rate = cx.sesx.sample_rate;
        // Outside the logarithmic mode a pan is set up to a tenth of a second ahead of its clip,
        // which is 4800 samples at 48000 Hz; the same number stands in for an unusable rate.
        ramp = rate && std::isfinite(*rate) && *rate > 0 ? base::trunc_to_i64(*rate * 0.1) : 4800;
    }
    std::vector<CurvePoint> curve = {{0, 0, true}};
    std::optional<std::int64_t> previous_end;
    double previous_pan = 0;
    bool overlapping = false;
    for (const Segment& s : segments) {
        const bool with_points = s.points && !s.points->empty();
        const double v = limit_pan(with_points ? s.points->front().pan : s.pan);
        std::int64_t change = 0;
        if (!previous_end) {
            change = base::sat_sub(s.start, ramp);
        } else if (s.start <= *previous_end) {
            change = s.start;
            if (s.start < *previous_end && std::abs(v - previous_pan) > 0.5) overlapping = true;
        } else {
            add_step(curve, *previous_end, 0);
            // The lead is cut short where the gap is small: with an end at 100000 and a lead of
            // 4800, a clip at 110000 changes the pan at 105200, one at 102000 at 100001.
            change = std::max(base::sat_sub(s.start, ramp), base::sat_add(*previous_end, 1));
        }
        change = std::max<std::int64_t>(change, 0);
        add_step(curve, change, v);
        if (with_points)
            for (const PanPosition& p : *s.points)
                if (p.at > change && p.at > curve.back().at) curve.push_back({p.at, limit_pan(p.pan), false});
        previous_pan = with_points ? s.points->back().pan : v;
        // A short clip inside a longer one must not bring the end forward: after 0 to 1000 and 200
        // to 400 it is still 1000.
        previous_end = std::max(previous_end.value_or(s.end), s.end);
    }
    if (previous_end) add_step(curve, *previous_end, 0);
    if (overlapping) add(report, Nearest, overlapping_pans, track.name);
    // The point list, within the import's budget.
    std::vector<PanPosition> points;
    points.reserve(curve.size() * 2);
    for (std::size_t i = 0; i < curve.size(); ++i) {
        // A step becomes two points one sample apart, the first holding the old value: a jump from
        // 0 to 30 at 5000 gives 0 at 4999 and 30 at 5000.
        if (i > 0 && curve[i].step && curve[i].at > 0) points.push_back({curve[i].at - 1, curve[i - 1].pan});
        points.push_back({curve[i].at, curve[i].pan});
    }
    const std::uint64_t left = cx.points_left();
    if (points.size() > left) points.resize(left);
    cx.set_points_left(left - points.size());
    // The carrier.
    std::optional<std::size_t> existing;
    for (std::size_t i = 0; i < inserts.size() && !existing; ++i) {
        const auto& slot = inserts[i];
        // An existing balance qualifies only with main_only switched on, and the first such slot
        // wins. Its index is used only if no balance is placed, so the rotation below cannot make
        // it stale.
        if (!slot || slot->plugin != "qel_balance") continue;
        const auto main_only = slot->params.find("main_only");
        if (main_only != slot->params.end() && main_only->second >= 0.5f) existing = i;
    }
    std::optional<std::size_t> placed;
    auto& lanes = t->automation.mut();
    const auto free = cx.first_free_insert.find(track_id);
    if (empty_slot != inserts.end() && two_value) {
        const auto empty = static_cast<std::size_t>(empty_slot - inserts.begin());
        // Slots from k up to the empty one move back by one and the empty slot comes to k: with k
        // = 1 and slot 3 empty, slots 1 and 2 become 2 and 3.
        const std::size_t k = free != cx.first_free_insert.end() ? std::min(empty, free->second) : 0;
        std::rotate(inserts.begin() + static_cast<std::ptrdiff_t>(k), inserts.begin() + static_cast<std::ptrdiff_t>(empty),
                    inserts.begin() + static_cast<std::ptrdiff_t>(empty) + 1);
        // Lanes address plugins by slot, so they must follow the rotation, and do so before the
        // new balance's lane is added.
        move_plugin_lanes(lanes, k, empty);
        inserts[k] = clip_pan_balance_insert(0, log);
        placed = k;
    }
    // The lanes.
    const auto lane_of = [&](model::AutoParam param, auto&& value) {
        std::vector<model::AutomationPoint> out;
        out.reserve(points.size());
        for (const PanPosition& p : points) out.push_back({p.at, static_cast<float>(value(p.pan))});
        lanes.push_back(make_automation_lane(std::move(param), std::move(out)));
    };
    if (placed) {
        lane_of(model::AutoParam::plugin(static_cast<std::uint8_t>(*placed), "balance"),
                [&](double pan) { return pan_from_audition(pan, log); });
        if (free != cx.first_free_insert.end()) add(report, AsIs, only_clip_pan, track.name);
        for (const ClipPanRecord& r : records) {
            if (!r.points.empty() && !r.from_constant)
                add(report, AsIs, envelopes_on_balance, fmt::format("{}: {}", track.name, r.clip_name));
            if (r.from_constant)
                add(report, AsIs, hard_spline_balance, fmt::format("{}: {} {:+.0f}", track.name, r.clip_name, r.pan));
        }
    } else if (existing) {
        const auto slot = static_cast<std::uint8_t>(*existing);
        if (log) {
            lane_of(model::AutoParam::plugin(slot, "balance"), [&](double pan) { return limit_pan(pan + track_pan); });
        } else {
            model::Insert& balance = *inserts[*existing];
            balance.params["smooth"] = 5;
            std::vector<model::AutomationPoint> pans, gains;
            bool gain_moves = false;
            for (const PanPosition& p : points) {
                const auto [pan, gain] = combine_pans(p.pan, track_pan);
                pans.push_back({p.at, static_cast<float>(pan)});
                gains.push_back({p.at, static_cast<float>(gain)});
                gain_moves = gain_moves || gain != 0;
            }
            lanes.push_back(make_automation_lane(model::AutoParam::plugin(slot, "balance"), std::move(pans)));
            if (gain_moves) {
                balance.params.erase("trim");
                lanes.push_back(make_automation_lane(model::AutoParam::plugin(slot, "trim"), std::move(gains)));
            }
        }
        if (std::any_of(t->mixer.sends.begin(), t->mixer.sends.end(),
                        [](const std::optional<model::SendSlot>& s) { return s.has_value(); }))
            add(report, Nearest, sends_without, track.name);
        for (const ClipPanRecord& r : records) add(report, AsIs, as_track_pan, record_detail(track.name, r));
    } else {
        if (!two_value) {
            lane_of(model::AutoParam::pan(0), [&](double pan) { return limit_pan(pan + track_pan) / 100; });
        } else {
            // Two-valued pans move one side at a time: a sum of 50 gives u = 0.5 and the values 0
            // and 1, a sum of 0 gives -1 and 1, a sum of -100 gives -1 twice.
            const auto u = [&](double pan) { return std::clamp((pan + track_pan) / 100, -1.0, 1.0); };
            lane_of(model::AutoParam::pan(0), [&](double pan) { return 2 * std::max(u(pan), 0.0) - 1; });
            lane_of(model::AutoParam::pan(1), [&](double pan) { return 2 * std::min(u(pan), 0.0) + 1; });
        }
        for (const ClipPanRecord& r : records) add(report, AsIs, as_track_pan, record_detail(track.name, r));
    }
    // What the report says of the track's own pan, and the count.
    if (std::abs(track_pan) > 0.5 && (!(placed || existing) || (!placed && existing && log)))
        add(report, Nearest, added_to_track, track.name);
    ++report.clip_envelopes;
}

}  // namespace wavelark::qel_sesx::detail
