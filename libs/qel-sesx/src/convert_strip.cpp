// The strip pass of the Audition import: for each converted track, its
// fader and mute, pan and its automation, effects racks, output and trims,
// sends, and then its clips.

#include "session_converter.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "convert_detail.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/model/track.hpp"
#include "wavelark/qel_sesx/effects.hpp"
#include "wavelark/qel_sesx/fxmap.hpp"
#include "wavelark/qel_sesx/pan_fade_colour.hpp"
#include "wavelark/qel_sesx/spline.hpp"
#include "wavelark/qel_sesx/support.hpp"
#include "wavelark/qel_sesx/xmp.hpp"

namespace wavelark::qel_sesx::session_converter {

void SessionConverter::fader_and_mute(Strip& s) {
    ImportReport& report = cx_.report;
    const SesxComponent* fader = component_by_id(s.a.components, "trackFader");
    // Both parameters are linear factors and multiply before the change to decibels: 0.5 and 2
    // give 1, which is 0 dB. A missing one counts as 1, so a track without a fader component sits
    // at 0 dB.
    s.volume = factor_db(first_value(fader, 0, 1) * first_value(fader, 1, 1));
    if (fader) {
        const SesxParameter* p = parameter_by_index(*fader, 0);
        if (p && !p->keyframes.empty()) {
            std::uint64_t budget = cx_.points_left();
            // Only parameter 0 is drawn as a lane. Parameter 1 goes in as a fixed decibel offset,
            // so that the lane and the static volume include the same factor. What remains of the
            // point budget is handed back to the context, because later lanes draw on it too.
            const auto points = volume_keyframes_to_envelope(p->keyframes, 0, factor_db(first_value(fader, 1, 1)), budget);
            cx_.set_points_left(budget);
            if (p->enable_splines) note(Nearest, detail::spline_segments, s.a.name);
            s.lanes.push_back(make_automation_lane(model::AutoParam::volume(), to_points(points)));
            ++report.track_envelopes;
            note(AsIs, volume_automation, s.a.name);
            s.volume_automated = true;
        }
    }
    if (s.volume > 12) note(Nearest, level_above_12, fmt::format("{} {:+.1f} dB", s.a.name, s.volume));

    if (const SesxComponent* mute = component_by_id(s.a.components, "trackMute")) {
        // Parameter 1 is preferred and parameter 0 is the fallback. From 0.5 upwards means muted;
        // with neither present the track sounds.
        auto v = param_value(*mute, 1);
        if (!v) v = param_value(*mute, 0);
        s.mute = v && *v >= 0.5;
        // The first parameter with keyframes supplies the lane, whichever index it has, and its
        // values become plain 1 or 0 by the same 0.5 threshold.
        const auto keyed = std::find_if(mute->parameters.begin(), mute->parameters.end(),
                                        [](const SesxParameter& p) { return !p.keyframes.empty(); });
        if (keyed != mute->parameters.end()) {
            std::vector<model::AutomationPoint> points;
            points.reserve(keyed->keyframes.size());
            for (const SesxKeyframe& k : keyed->keyframes)
                points.push_back({k.sample_offset, k.value >= 0.5 ? 1.0f : 0.0f});
            s.lanes.push_back(make_automation_lane(model::AutoParam::mute(), std::move(points)));
            ++report.track_envelopes;
            note(AsIs, mute_automation, s.a.name);
        }
    }
}

// Works out the static pan, from -100 to 100, and hands keyframes to pan_envelope. It relies on
// second_pass having entered mono and stereo strips in pan_values beforehand. Stereo strips are
// only marked here, since their pan needs an insert slot and the racks must claim theirs first.
void SessionConverter::pan(Strip& s) {
    const SesxComponent* pc = component_by_id(s.a.components, "trackPan");
    if (!pc || pc->component_id == "Audition.Output") return;
    if (pc->component_id != "Audition.StereoPanner") {
        // With another kind of panner the pan is not known as a single value, so the entry made
        // for it is withdrawn and the strip keeps its default position.
        cx_.pan_values.erase(s.id);
        note(Nearest, surround_panner, fmt::format("{} ({})", s.a.name, pc->component_id));
        return;
    }
    const double p = param_value(*pc, 0).value_or(0);
    s.pan_value = std::clamp(p, -100.0, 100.0);
    // Updates an entry but never creates one, so strips that are neither mono nor stereo stay out
    // of the table.
    if (auto at = cx_.pan_values.find(s.id); at != cx_.pan_values.end()) at->second = s.pan_value;
    if (is_mono(s))
        s.pan = {static_cast<float>(logarithmic() ? std::clamp(p / 100, -1.0, 1.0) : panner_position(p))};
    if (is_stereo(s) && std::abs(p) > 0.005) s.stereo_marked = true;
    if (const SesxParameter* p0 = parameter_by_index(*pc, 0); p0 && !p0->keyframes.empty()) pan_envelope(s, *p0);
}

// Turns pan keyframes into points by one of three ways, tried in order: sampling the spline, a
// sudden jump for two close keys, or straight segments. Mono strips get their lane here, while
// stereo points are stored for stereo_and_log_pan, which decides what they drive. Keyframe values
// run from 0 to 1 and map to (0.5 - value) * 200, so a higher value lies further towards -100.
void SessionConverter::pan_envelope(Strip& s, const SesxParameter& p) {
    const SesxSession& sesx = cx_.sesx;
    const std::vector<SesxKeyframe>& keys = p.keyframes;
    const bool mono_or_stereo = is_mono(s) || is_stereo(s);
    const auto all_equal = std::all_of(keys.begin(), keys.end(),
                                       [&](const SesxKeyframe& k) { return k.value == keys.front().value; });
    enum class Way { Curve, Jump, Segments } way = Way::Segments;
    std::vector<PanPosition> points;

    // Audition's spline curve.
    const auto clip_pan_moves = [](const SesxClip& c) {
        const SesxComponent* cp = component_by_id(c.components, "clipPan");
        if (!cp) return false;
        for (const SesxParameter& q : cp->parameters)
            if (q.index != 0)
                for (const SesxKeyframe& k : q.keyframes)
                    if (std::abs(k.value - 0.5) > 0.005) return true;
        const SesxParameter* q0 = parameter_by_index(*cp, 0);
        if (q0 && q0->enable_splines)
            for (const SesxKeyframe& k : q0->keyframes)
                if (std::abs(k.value - q0->keyframes.front().value) > 0.005) return true;
        return false;
    };
    // The curve is tried only for mono or stereo audio tracks in a stereo session near 44100 or
    // 48000 Hz, without logarithmic panning, with 2 to 256 splined keys that aren't all equal.
    // Anything else falls through to the later ways.
    bool curve_possible = s.a.kind == SesxTrackKind::Audio && mono_or_stereo &&
                          std::none_of(s.a.clips.begin(), s.a.clips.end(), clip_pan_moves) &&
                          parse_channel_type(sesx.audio_channel_type) == ChannelFormat::stereo() && p.enable_splines &&
                          !logarithmic() && (near_rate(sesx.sample_rate, 48000) || near_rate(sesx.sample_rate, 44100)) &&
                          keys.size() >= 2 && keys.size() <= 256 && keys.front().sample_offset >= 0 && !all_equal;
    for (std::size_t i = 0; curve_possible && i < keys.size(); ++i) {
        // Positions must rise strictly, so two keys on the same sample refuse the curve, as does a
        // value that isn't finite or lies outside 0 to 1.
        if (i > 0 && keys[i].sample_offset <= keys[i - 1].sample_offset) curve_possible = false;
        if (!std::isfinite(keys[i].value) || keys[i].value < 0 || keys[i].value > 1) curve_possible = false;
    }
    if (curve_possible) {
        // The cost of sampling the curve counts against the whole import.
        const std::uint64_t blocks = cx_.end_limit < 1 ? 0 : static_cast<std::uint64_t>(cx_.end_limit / 64);
        // One block per 64 samples, times the number of keys plus 13. An end at 2,400,000 gives
        // 37,500 blocks, so 7 keys cost 750,000. The saturating arithmetic makes an overflow look
        // like too high a cost instead of wrapping to a small one.
        const std::uint64_t cost = base::sat_mul(blocks, static_cast<std::uint64_t>(keys.size() + 13));
        if (base::sat_add(cx_.spline_evaluations, cost) >= max_spline_evaluations) curve_possible = false;
        else cx_.spline_evaluations += cost;
    }
    if (curve_possible) {
        std::vector<SplineKeyframe> frames;
        frames.reserve(keys.size());
        for (const SesxKeyframe& k : keys) frames.push_back({k.sample_offset, k.value});
        if (auto spline = Spline::create(frames, 0, cx_.end_limit)) {
            std::uint64_t budget = cx_.points_left();
            const auto sampled = spline_to_segments(*spline, 0, cx_.end_limit, 0.0005, budget);
            // Fewer than two points left after sampling is taken as the budget running out. The
            // curve is then dropped before its points are charged, and the ways below take over.
            if (budget >= 2) {
                cx_.set_points_left(budget);
                points.reserve(sampled.size());
                for (const PanPoint& q : sampled) points.push_back({q.position, q.value});
                cx_.curve_pan_tracks.insert(s.id);
                way = Way::Curve;
            }
        }
    }
    // The two-point jump.
    const double rate = cx_.sample_rate;
    // Applies to two splined keys at most 3 seconds apart, with the first at 40 seconds or later
    // and a change of at least 0.2. The limit is written as 0.199999999 because 0.7 - 0.5 comes
    // out slightly under 0.2 in floating point.
    if (way == Way::Segments && keys.size() == 2 && near_rate(sesx.sample_rate, 48000) && p.enable_splines &&
        !keys[0].hold) {
        const double gap = static_cast<double>(keys[1].sample_offset) - static_cast<double>(keys[0].sample_offset);
        if (gap > 0 && gap <= 3 * rate + 0.5 && std::abs(keys[1].value - keys[0].value) >= 0.199999999 &&
            static_cast<double>(keys[0].sample_offset) >= 40 * rate) {
            const double before = (0.5 - keys[0].value) * 200;
            // Holds the first key's pan until one sample before it, then goes fully to the side
            // the change points to. Keys of 0.25 and 0.75 give 50 and then -100. The second key's
            // own position isn't used.
            points = {{base::sat_sub(keys[0].sample_offset, 1),
                       std::isfinite(before) ? std::clamp(before, -100.0, 100.0) : 0.0},
                      {keys[0].sample_offset, keys[1].value > keys[0].value ? -100.0 : 100.0}};
            cx_.pan_starts.insert_or_assign(s.id, keys[0].sample_offset);
            way = Way::Jump;
        }
    }
    // Straight segments, within the import's point budget.
    if (way == Way::Segments) {
        points = pan_keyframes_to_points(keys);
        const std::uint64_t left = cx_.points_left();
        // Cutting the list to what is left keeps the subtraction below from wrapping under zero.
        // The points at the end are the ones lost.
        if (points.size() > left) points.resize(left);
        cx_.set_points_left(left - points.size());
    }
    // The pan now moves, so its fixed value is withdrawn. The track counts as exact unless a
    // changing spline had to be drawn as straight segments; equal keys, unsplined keys, the
    // sampled curve and the jump all qualify. Strips that had no entry are not added.
    if (cx_.pan_values.erase(s.id) > 0 && !(!all_equal && p.enable_splines && way == Way::Segments))
        cx_.exact_pan_tracks.insert(s.id);

    // Strips that aren't stereo take a single pan lane now. pan_lane also tells stereo_and_log_pan
    // that a mono strip's position varies, so one fixed trim can't match it.
    if (!is_stereo(s)) {
        std::vector<model::AutomationPoint> lane;
        lane.reserve(points.size());
        for (const PanPosition& q : points)
            lane.push_back({q.at, static_cast<float>(logarithmic() ? std::clamp(q.pan / 100, -1.0, 1.0)
                                                                  : panner_position(q.pan))});
        s.lanes.push_back(make_automation_lane(model::AutoParam::pan(0), std::move(lane)));
        s.pan_lane = true;
    }
    s.pan_points = std::move(points);
    ++cx_.report.track_envelopes;
    note(AsIs, pan_automation, s.a.name);
    if (way == Way::Curve) {
        note(AsIs, pan_curve, s.a.name);
    } else if (way == Way::Jump) {
        note(AsIs, pan_jump, s.a.name);
    } else if (p.enable_splines && std::any_of(keys.begin(), keys.end(), [&](const SesxKeyframe& k) {
                   return std::abs(k.value - keys.front().value) > 0.005;
               })) {
        note(Nearest, detail::spline_segments, s.a.name);
    }
}

// Gives stereo strips their balance and mono strips their logarithmic pan. It must follow the
// racks, so that a slot found empty here won't be claimed by an effect later, and it leaves an
// unmoved, centred stereo strip without an extra insert.
void SessionConverter::stereo_and_log_pan(Strip& s) {
    const bool log = logarithmic();
    if (is_stereo(s) && (s.stereo_marked || (s.pan_points && !s.pan_points->empty()))) {
        const auto empty = std::find_if(s.inserts.begin(), s.inserts.end(),
                                        [](const std::optional<model::Insert>& i) { return !i.has_value(); });
        const bool with_points = s.pan_points && !s.pan_points->empty();
        // The lane is tied to the slot number found here. If post_fader_rack later pushes the
        // inserts along, it moves this lane with them.
        if (empty != s.inserts.end()) {
            const auto slot = static_cast<std::uint8_t>(empty - s.inserts.begin());
            model::Insert balance = model::Insert::make("qel_balance");
            balance.params["balance"] = static_cast<float>(std::clamp(pan_from_audition(s.pan_value, log), -100.0, 100.0));
            balance.params["law"] = log ? 1.0f : 0.0f;
            balance.params["main_only"] = 1.0f;
            balance.preset = "Audition: Pan";
            *empty = std::move(balance);
            std::string detail_text = s.a.name;
            if (with_points) {
                std::vector<model::AutomationPoint> lane;
                lane.reserve(s.pan_points->size());
                for (const PanPosition& q : *s.pan_points)
                    lane.push_back({q.at, static_cast<float>(pan_from_audition(q.pan, log))});
                s.lanes.push_back(make_automation_lane(model::AutoParam::plugin(slot, "balance"), std::move(lane)));
            } else {
                detail_text = fmt::format("{} {:+.0f}", s.a.name, s.pan_value);
            }
            note(AsIs, stereo_balance, detail_text);
        } else {
            // With no free slot, the two panners imitate the balance by folding one side towards
            // the other. Centre gives -1 and 1; a pan of 50 gives 0 and 1, and a pan of -50 gives
            // -1 and 0.
            const auto left = [](double pan) { return static_cast<float>(-1 + 2 * std::max(std::clamp(pan / 100, -1.0, 1.0), 0.0)); };
            const auto right = [](double pan) { return static_cast<float>(1 + 2 * std::min(std::clamp(pan / 100, -1.0, 1.0), 0.0)); };
            s.pan = {left(s.pan_value), right(s.pan_value)};
            if (with_points) {
                std::vector<model::AutomationPoint> l, r;
                for (const PanPosition& q : *s.pan_points) {
                    l.push_back({q.at, left(q.pan)});
                    r.push_back({q.at, right(q.pan)});
                }
                s.lanes.push_back(make_automation_lane(model::AutoParam::pan(0), std::move(l)));
                s.lanes.push_back(make_automation_lane(model::AutoParam::pan(1), std::move(r)));
            }
            note(Nearest, stereo_panners, s.a.name);
        }
    }
    if (is_mono(s) && cx_.log_pan_stereo) {
        if (s.pan_lane) {
            // A moving pan would need a trim that moves with it, so it gets a flat 3 dB instead. A
            // fixed pan takes both its position and its trim from audition_log_pan.
            s.trim += 3;
            note(Nearest, log_mono_lane, s.a.name);
        } else {
            const LogPan lp = audition_log_pan(s.pan_value);
            s.pan = {static_cast<float>(lp.position)};
            s.trim += lp.trim_db;
            note(AsIs, log_mono, fmt::format("{} {:+.0f} {:+.2f} dB", s.a.name, s.pan_value, lp.trim_db));
        }
    }
}

// Keeps effects that react to level hearing the faded signal when Audition's rack sits behind the
// fader. The fader's level becomes a gain insert at start, behind any effects moved from the clip
// and ahead of the track's own rack, and the fader itself goes to 0 dB. Nothing changes when no
// such effect is present, or when the fader rests at 0 dB without automation.
void SessionConverter::post_fader_rack(Strip& s, std::size_t start) {
    const auto& rack = s.a.effects_rack;
    if (!rack || rack->pre_fader) return;
    if (!std::any_of(s.inserts.begin() + static_cast<std::ptrdiff_t>(std::min(start, s.inserts.size())),
                     s.inserts.end(), is_level_dependent))
        return;
    if (!(std::abs(s.volume) > 0.005 || s.volume_automated)) return;
    const bool sends = std::any_of(s.a.sends.begin(), s.a.sends.end(),
                                   [](const SesxSend& send) { return send.output_id >= 0; });
    // An automated fader can't become a fixed gain, sends stop the move as well, and a filled last
    // slot leaves no room to shift the inserts. When automation and sends are both present, the
    // automation is the reason given.
    std::string_view reason;
    if (sends)
        reason = s.volume_automated ? "เฟดเดอร์มีเส้นอัตโนมัติ" : "แทร็กมีการส่งสัญญาณ";
    else if (s.volume_automated)
        reason = "เฟดเดอร์มีเส้นอัตโนมัติ";
    else if (s.inserts.back().has_value())
        reason = "ช่องอินเสิร์ตเต็ม";
    if (!reason.empty()) {
        note(Nearest, post_fader_kept, fmt::format("{} ({})", s.a.name, reason));
        return;
    }
    const double level = volume_in_range(s.volume);
    model::Insert gain = model::Insert::make("gain");
    gain.params["gain"] = static_cast<float>(level);
    gain.preset = "Audition: Fader (post-fader rack)";
    // The insertion makes the list one longer and the resize cuts it back. The check above found
    // the last slot empty, so the entry cut off holds no effect.
    s.inserts.insert(s.inserts.begin() + static_cast<std::ptrdiff_t>(start), std::move(gain));
    s.inserts.resize(model::mixer_slot_count);
    // The lanes of the moved inserts go with them.
    detail::move_plugin_lanes(s.lanes, start, model::mixer_slot_count);
    // write_strip stores this value later. Left as it was, the same level would be applied twice,
    // once by the gain and once by the fader.
    s.volume = 0;
    note(AsIs, post_fader_gain, fmt::format("{} {:+.2f} dB", s.a.name, level));
}

// Copies the collected values onto the model's track. It must come after the steps that still
// change the volume, inserts or lanes, and before output_and_trims, which adds to the trim written
// here.
void SessionConverter::write_strip(Strip& s) {
    model::Track* t = cx_.session.track_mut(s.id);
    if (!t) return;
    model::Mixer& m = t->mixer;
    m.volume_db = static_cast<float>(volume_in_range(s.volume));
    m.trim_db = finite_float(m.trim_db + s.trim);
    m.mute = s.mute;
    m.solo = s.a.solo;
    m.solo_safe = s.a.solo_safe;
    m.record_arm = s.a.record_armed;
    m.input_monitor = s.a.monitoring;
    using model::AutomationMode;
    switch (s.a.automation_mode) {
        case 0: m.automation_mode = AutomationMode::Off; break;
        case 2: m.automation_mode = AutomationMode::Latch; break;
        case 3: m.automation_mode = AutomationMode::Touch; break;
        case 4: m.automation_mode = AutomationMode::Write; break;
        // Mode 1 and any number not listed above become Read.
        default: m.automation_mode = AutomationMode::Read; break;
    }
    // Strips that are neither mono nor stereo have no pan collected, and so keep the positions the
    // new track came with.
    if (!s.pan.empty()) m.pan = s.pan;
    m.inserts = s.inserts;
    auto& lanes = t->automation.mut();
    for (model::AutomationLane& lane : s.lanes) lanes.push_back(std::move(lane));
    s.lanes.clear();
    t->hidden = !s.a.visible;
    using model::TrackHeight;
    if (s.a.minimized) {
        t->height = TrackHeight::Mini;
    } else if (s.a.height && *s.a.height > 0) {
        constexpr std::array<std::pair<double, TrackHeight>, 7> sizes = {{{16, TrackHeight::Micro},
                                                                          {24, TrackHeight::Mini},
                                                                          {46, TrackHeight::Small},
                                                                          {88, TrackHeight::Medium},
                                                                          {132, TrackHeight::Large},
                                                                          {220, TrackHeight::Jumbo},
                                                                          {440, TrackHeight::Extreme}}};
        TrackHeight best = TrackHeight::Micro;
        double best_distance = INFINITY;
        // Picks the nearest size. The strict comparison gives a tie to the smaller one: 35 is 11
        // away from both 24 and 46 and becomes Mini. A minimised track skips this, whatever height
        // it stores.
        for (const auto& [pixels, height] : sizes) {
            const double distance = std::abs(*s.a.height - pixels);
            if (distance < best_distance) {
                best_distance = distance;
                best = height;
            }
        }
        t->height = best;
    } else {
        t->height = TrackHeight::Medium;
    }
    if (s.a.hue) t->color = hue_to_color(*s.a.hue);
}

// Resolves the output through the routes that first_pass collected, then adds the level correction
// for the pan law. Each correction is also recorded in trims_, so that pan_law_pass can later move
// that amount, and no more, behind the effects.
void SessionConverter::output_and_trims(Strip& s) {
    model::Route route = model::Route::main();
    if (!s.a.output_to_port) {
        if (auto at = cx_.routes.find(s.a.output_id); at != cx_.routes.end())
            route = at->second;
        else
            note(Nearest, output_missing, s.a.name);
    } else if (s.a.output_id == -1) {
        route = model::Route::none();
        note(Nearest, output_none, s.a.name);
    } else {
        // The numbered name stands only if no listed port has this id.
        std::string port = fmt::format("Out {}", s.a.output_id);
        for (const SesxOutputPort& p : cx_.sesx.output_ports)
            if (p.id == s.a.output_id) {
                port = p.name;
                break;
            }
        note(Nearest, output_port, fmt::format("{}{}{}", s.a.name, " » ", port));
        route = model::Route::hardware(std::move(port));
    }
    model::Track* t = cx_.session.track_mut(s.id);
    if (!t) return;
    // Has to be read before the next line moves the route away.
    const bool to_main = std::holds_alternative<model::Route::Main>(route.value);
    t->mixer.output = std::move(route);
    // In a mono session only mono strips that go to the main output are raised, by 3 dB. Otherwise
    // stereo audio tracks take the session's pan law, for example -3.0103 dB; buses are only
    // counted, and a law of 0 changes nothing.
    if (cx_.file_mono) {
        if (is_mono(s) && to_main) {
            t->mixer.trim_db += 3;
            trims_.push_back({s.id, 3});
        }
    } else if (is_stereo(s) && cx_.pan_law_db != 0) {
        if (s.a.kind == SesxTrackKind::Audio) {
            t->mixer.trim_db = finite_float(t->mixer.trim_db + cx_.pan_law_db);
            ++trimmed_tracks_;
            trims_.push_back({s.id, cx_.pan_law_db});
        } else if (s.a.kind == SesxTrackKind::Bus) {
            ++centred_buses_;
        }
    }
}

// Rebuilds the track's sends from the file. It must run after write_strip and output_and_trims,
// because it reads the strip's finished trim.
void SessionConverter::sends(Strip& s) {
    model::Track* t = cx_.session.track_mut(s.id);
    if (!t) return;
    const bool mono_log = is_mono(s) && cx_.log_pan_stereo;
    // With logarithmic panning a mono strip's trim belongs to its main pan, so each send takes it
    // off again and adds the trim for its own pan. A strip trim of 1 dB and a send trim of 3 dB
    // give the send an offset of 2 dB.
    const double trim_base = mono_log ? t->mixer.trim_db : 0.0;
    double bus_offset = 0;
    if (s.a.kind == SesxTrackKind::Bus && is_stereo(s) && !cx_.file_mono &&
        std::abs(cx_.pan_law_db - -3.0103) > 1e-6)
        bus_offset = cx_.pan_law_db;
    const bool log = logarithmic();
    std::vector<std::optional<model::SendSlot>> slots(model::mixer_slot_count);
    std::vector<model::AutomationLane> lanes;
    for (const SesxSend& send : s.a.sends) {
        if (send.output_id < 0) continue;
        const SesxComponent* sc = component_by_id(send.components, "sendComponent");
        const double level = first_value(sc, 1, 1);
        const bool automated = sc && detail::any_keyframes(*sc);
        const auto target = cx_.routes.find(send.output_id);
        const model::Route::Bus* bus =
            target == cx_.routes.end() ? nullptr : std::get_if<model::Route::Bus>(&target->second.value);
        // A silent send without automation that leads to no bus is dropped quietly, since nothing
        // audible is lost. An audible or automated one is reported, and a silent send to a real
        // bus is kept.
        if (!automated && level < 1e-6 && !bus) continue;
        if (!bus) {
            note(NotImported, send_not_bus, s.a.name);
            continue;
        }
        std::size_t slot = slots.size();
        // A send keeps its own slot if that is free and otherwise takes the first free one. Two
        // sends that both ask for slot 2 end up in 2 and, if it is empty, 0. When none is free,
        // the search returns the size of the list and the send is reported as surplus.
        if (send.slot_index >= 0 && send.slot_index < 10 && !slots[static_cast<std::size_t>(send.slot_index)])
            slot = static_cast<std::size_t>(send.slot_index);
        else
            slot = static_cast<std::size_t>(std::find(slots.begin(), slots.end(), std::nullopt) - slots.begin());
        if (slot >= slots.size()) {
            note(NotImported, sends_beyond, s.a.name);
            continue;
        }
        bool mute = false;
        if (sc) {
            const auto on = param_value(*sc, 0);
            // The sense is the reverse of the track's mute: parameter 0 is an on switch, so a
            // value below 0.5 silences the send. A send whose component is powered off is muted
            // too, and one without a component is not.
            mute = !sc->powered || (on && *on < 0.5);
        }
        const SesxComponent* sp = component_by_id(send.components, "sendPan");
        const double p = first_value(sp, 0, 0);
        double position = 0, pan_trim = 0;
        if (mono_log) {
            const LogPan lp = audition_log_pan(sp && sp->component_id == "Audition.StereoPanner" ? p : 0.0);
            position = lp.position;
            pan_trim = lp.trim_db - trim_base;
        }
        double pan = position;
        std::optional<std::uint8_t> balance_law;
        if (sp && sp->component_id == "Audition.StereoPanner") {
            if (mono_log)
                pan = position;
            else if (!is_stereo(s))
                pan = log ? std::clamp(p / 100, -1.0, 1.0) : panner_position(p);
            else
                pan = log ? std::clamp(pan_from_audition(p, true) / 100, -1.0, 1.0) : equal_power_position(p);
            // The limit is the float epsilon, so rounding noise around the centre doesn't count as
            // a pan. A centred stereo send is left without a balance law.
            if (is_stereo(s) && std::abs(pan) > 1.1920929e-7) {
                balance_law = log ? 1 : 0;
                note(AsIs, send_balance, fmt::format("{} {:+.0f}", s.a.name, p));
            }
        } else if (sp && sp->component_id != "Audition.Output") {
            note(Nearest, send_surround, s.a.name);
        }
        // The same offset goes into the automation lane and the static level below, so the two
        // agree.
        const double offset = pan_trim + bus_offset;
        if (sc) {
            const SesxParameter* p1 = parameter_by_index(*sc, 1);
            if (p1 && !p1->keyframes.empty()) {
                std::uint64_t budget = cx_.points_left();
                const auto points = volume_keyframes_to_envelope(p1->keyframes, 0, offset, budget);
                cx_.set_points_left(budget);
                // The lane names the slot chosen above, which can differ from the one in the file.
                lanes.push_back(make_automation_lane(model::AutoParam::send_level(static_cast<std::uint8_t>(slot)),
                                                     to_points(points)));
                ++cx_.report.track_envelopes;
                note(AsIs, send_automation, s.a.name);
            }
        }
        model::SendSlot filled = model::SendSlot::make(model::Route::bus(bus->id));
        filled.level_db = static_cast<float>(volume_in_range(factor_db(level) + offset));
        filled.pan = finite_float(pan);
        filled.balance_law = balance_law;
        filled.mute = mute;
        filled.pre_fader = send.pre_fader;
        filled.follow_main_pan = true;
        filled.surround.reset();
        slots[slot] = std::move(filled);
        ++cx_.report.sends;
    }
    t->mixer.sends = std::move(slots);
    auto& track_lanes = t->automation.mut();
    for (model::AutomationLane& lane : lanes) track_lanes.push_back(std::move(lane));
}

// Carries one track through the strip steps, passing what they gather in the local Strip. Racks
// come before the balance, which looks for a free slot; the balance comes before post_fader_rack,
// which shifts inserts and lanes; write_strip comes before the output and sends, which work on the
// stored track.
void SessionConverter::second_pass(const TrackEntry& entry) {
    const SesxTrack& a = *entry.sesx;
    // The context describes one track at a time, so these two are set anew before any rack or clip
    // of this track is converted.
    cx_.track_is_stereo = entry.format == ChannelFormat::stereo();
    cx_.track_is_bus_or_master = a.kind == SesxTrackKind::Bus || a.kind == SesxTrackKind::Master;
    Strip s(a, entry.id, entry.format);
    fader_and_mute(s);
    // These are the defaults for an unpanned strip: hard left and right for stereo, centre for
    // mono. They come before the call to pan, which overwrites the mono one when it finds a
    // panner.
    if (is_stereo(s)) s.pan = {-1, 1};
    else if (is_mono(s)) s.pan = {0};
    if (is_stereo(s) || is_mono(s)) cx_.pan_values.insert_or_assign(s.id, 0.0);
    pan(s);
    if (const SesxComponent* eq = component_by_id(a.components, "trackEQ"); eq && eq->powered)
        note(NotImported, strip_eq, a.name);
    // Starts with the full number of empty slots, so the later steps can index them and look at
    // the last one without checking the size.
    s.inserts.assign(model::mixer_slot_count, std::nullopt);

    std::size_t start = 0;
    // Effects on a track's only clip can run on the strip instead. A real loop or any fade rules
    // this out, and a clip marked as looped still qualifies when its source range is empty.
    if (a.clips.size() == 1) {
        const SesxClip& c = a.clips.front();
        const bool looped = c.looped && c.source_out > c.source_in;
        if (!looped && !(c.fade_in.end > c.fade_in.start) && !(c.fade_out.end > c.fade_out.start) && c.effects_rack &&
            detail::rack_has_effect(*c.effects_rack)) {
            const std::string_view clip_name = c.name.empty() ? std::string_view(a.name) : c.name.view();
            // The returned index is where the track's own rack begins, so the clip's effects stay
            // ahead of it. Without moved effects the track's rack starts at slot 0.
            start = convert_rack(cx_, *c.effects_rack, fmt::format("{}: {} (เอฟเฟกต์คลิป)", a.name, clip_name),
                                 s.inserts, 0, RackKind::MovedClip);
            // Both records are made before convert_clips is called for this track, so the context
            // already shows which clip gave its effects to the strip.
            cx_.moved_clip_fx.insert(c.id);
            cx_.first_free_insert.insert_or_assign(s.id, start);
            note(AsIs, only_clip_fx, fmt::format("{}: {}", a.name, clip_name));
        }
    }
    if (a.effects_rack) convert_rack(cx_, *a.effects_rack, a.name, s.inserts, start, RackKind::Track);
    stereo_and_log_pan(s);
    post_fader_rack(s, start);
    write_strip(s);
    output_and_trims(s);
    sends(s);
    if (a.kind == SesxTrackKind::Audio) {
        // Only audio tracks have their clips converted. Clips found on a bus or master are
        // reported and left out.
        convert_clips(cx_, a, s.id);
    } else if (!a.clips.empty()) {
        note(NotImported, clips_on_bus, a.name);
    }
}

}  // namespace wavelark::qel_sesx::session_converter
