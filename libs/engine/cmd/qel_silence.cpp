// `qel.delete_silence`: listens to the speech tracks over a range, finds the
// pauses longer than a minimum and removes most of each, rippling the cut
// tracks (by default the speech tracks and their edit groups) so picture and
// music grouped with a voice stay in sync. A preview only reports the cuts.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "families.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/offline_render.hpp"
#include "wavelark/engine/queries.hpp"
#include "wavelark/engine/session_io.hpp"
#include "wavelark/mix/offline.hpp"
#include "wavelark/model/clip_ops.hpp"
#include "wavelark/qel_dsp/silence.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::engine {

namespace {

using Cut = std::pair<std::int64_t, std::int64_t>;

// The speech tracks, then each active edit-linked group holding a track
// already listed adds its members; one pass, in session order.
std::vector<std::uint64_t> linked_cut_tracks(const model::Session& session, std::span<const std::uint64_t> speech) {
    std::vector<std::uint64_t> ids(speech.begin(), speech.end());
    const auto listed = [&ids](std::uint64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    // The lambda sees ids added during the loop, so the order of the groups matters. With speech
    // track 1 and groups {1, 2} then {2, 3}, the result is 1, 2 and 3; with the groups the other
    // way round, {2, 3} is passed over before 2 is listed, and 3 stays out.
    for (const model::Group& group : session.groups) {
        if (!group.active || !group.edit || std::none_of(group.members.begin(), group.members.end(), listed)) continue;
        for (const std::uint64_t m : group.members)
            if (!listed(m)) ids.push_back(m);
    }
    return track_ids_in_session_order(session, ids);
}

// Cuts last to first so the earlier positions stay valid, then an
// equal-power crossfade at each joint in the edited timeline.
void apply_silence_cuts(model::Session& s, std::span<const std::uint64_t> tracks, std::span<const Cut> cuts,
                        std::int64_t crossfade) {
    const bool follows = s.edit.automation_follows_edit;
    // Both loops over the cuts expect them in ascending order and not overlapping.
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
        const auto [t, u] = *it;
        const std::int64_t removed = base::sat_sub(u, t);
        for (const std::uint64_t id : tracks) {
            model::clear_range(s, id, t, u, true);
            const model::Track* read = std::as_const(s).track_by_id(id);
            // The lanes are examined through the const view first, so mutable access is requested
            // only where there is automation to move.
            if (!follows || !read || read->automation.empty()) continue;
            for (model::AutomationLane& lane : s.track_mut(id)->automation.mut()) {
                // Points inside the cut go before the later ones shift. For a cut from 1000 to
                // 1500, a point at 1800 moves to 1300; shifted first, it would land inside the cut
                // and be removed with it.
                lane.remove_range(t, u);
                lane.shift_from(u, base::sat_sub(0, removed));
            }
        }
        // Maps a position from before this cut to after it. For a cut from 1000 to 1500, 900
        // stays, 1200 falls back to 1000, and 1800 becomes 1300.
        const auto moved = [&](std::int64_t p) { return p < t ? p : p < u ? t : base::sat_sub(p, removed); };
        const auto& markers = std::as_const(s.markers).value();
        // Markers belong to the session, not to a track, so they move once per cut, outside the
        // track loop and whatever the automation setting. The test avoids mutable access when none
        // reaches the cut.
        if (std::any_of(markers.begin(), markers.end(), [t](const model::MemoryLocation& m) { return m.start >= t || m.end >= t; }))
            for (model::MemoryLocation& m : s.markers.mut()) {
                m.start = moved(m.start);
                m.end = moved(m.end);
            }
    }
    if (crossfade <= 0 || tracks.empty()) return;
    // The cuts hold positions from before the edit, so each joint is its cut's start less
    // everything removed earlier. Cuts 1000 to 1500 and 3000 to 3400 leave joints at 1000 and
    // 2500.
    std::int64_t earlier = 0;
    for (const auto& [t, u] : cuts) {
        const std::int64_t joint = base::sat_sub(t, earlier);
        // The second half takes the odd sample, so the fade keeps its full length: 441 samples
        // become 220 before the joint and 221 after it.
        for (const std::uint64_t id : tracks)
            model::create_fades(s, id, base::sat_sub(joint, crossfade / 2),
                                base::sat_add(joint, crossfade - crossfade / 2), model::FadeShape::EqualPower);
        earlier = base::sat_add(earlier, base::sat_sub(u, t));
    }
}

constexpr std::string_view delete_silence_name = "qel.delete_silence";

// A value outside the limits is pulled to the nearest one rather than refused: a threshold of 0 dB
// becomes -6.
double setting(const Json& args, std::string_view key, double fallback, double lo, double hi) {
    return std::clamp(arg_f64_or(args, key, fallback), lo, hi);
}

// A rate of zero makes the quotient infinite or not a number, which JSON cannot hold, so the
// result is null then.
Json seconds_or_null(double samples, std::uint32_t rate) {
    const double seconds = samples / static_cast<double>(rate);
    return base::finite_or_null(seconds);
}

}  // namespace

namespace {

// Runs in stages: resolve the tracks and range, mix a listening signal, find the cuts, build the
// report, then edit. Everything up to the report reads the snapshot, so a preview or an early
// error leaves the session alone.
CommandResult delete_silence_command(Engine& engine, const Json& given, const CommandSpec&) {
    const Json args = given.is_object() ? given : Json::object();
    // The snapshot must stay in scope as long as `s`, which refers into it.
    const SessionSnapshot snapshot = engine.session();
    const model::Session& s = *snapshot;

    auto targets = target_tracks(engine, delete_silence_name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    std::vector<std::uint64_t> listened = *targets;
    if (listened.empty())
        for (const model::Track& t : s.tracks) listened.push_back(t.id);
    // Tracks of other kinds are dropped without an error, even when named; the command fails only
    // if nothing remains. It also drops ids without a track, which the lookups below rely on.
    std::erase_if(listened, [&](std::uint64_t id) {
        const model::Track* t = s.track_by_id(id);
        return !t || (t->kind != model::TrackKind::Audio && t->kind != model::TrackKind::Video);
    });
    if (listened.empty()) return bad_params_error(delete_silence_name, "no audio tracks to listen to");

    qel_dsp::SilenceOptions options;
    options.threshold_db = static_cast<float>(setting(args, "threshold_db", -45.0, -96.0, -6.0));
    // Times arrive in milliseconds and the detector's options take seconds, so the default 600
    // becomes 0.6.
    options.min_silence = setting(args, "min_silence_ms", 600.0, 0.0, 60000.0) / 1000.0;
    options.keep_pause = setting(args, "keep_pause_ms", 300.0, 0.0, 60000.0) / 1000.0;
    options.margin = setting(args, "margin_ms", 40.0, 0.0, 60000.0) / 1000.0;
    options.min_sound = setting(args, "min_sound_ms", 25.0, 0.0, 60000.0) / 1000.0;
    // The crossfade is needed in samples: 10 ms at 48000 Hz is 480.
    const std::int64_t crossfade = base::round_to_i64(static_cast<double>(s.sample_rate) *
                                                      setting(args, "crossfade_ms", 10.0, 0.0, 200.0) / 1000.0);

    auto range = range_arg(engine, delete_silence_name, args);
    if (!range) return std::unexpected(std::move(range.error()));
    // An empty range stands for the whole session. The flag is kept because the range is
    // overwritten next, and the selection update at the end depends on it.
    const bool whole_session = range->start >= range->end;
    if (whole_session) *range = model::Range{0, s.content_end()};
    if (range->start >= range->end) return bad_params_error(delete_silence_name, "the session has no audio");
    const std::int64_t length = base::sat_sub(range->end, range->start);

    // One mono listening signal: each track's channel mean, the tracks summed.
    for (const std::uint64_t id : listened) {
        // Every track is checked before the signal is allocated or anything is rendered, so an
        // overlong range is refused early. The limit depends on the track's channel count.
        const model::Track& t = *s.track_by_id(id);
        if (auto fits = check_length_limit(s, delete_silence_name, t.name, "listen to", length,
                                           render_frame_limit(t.format.channel_count()));
            !fits)
            return std::unexpected(std::move(fits.error()));
    }
    std::vector<float> signal(static_cast<std::size_t>(length), 0.0f);
    for (const std::uint64_t id : listened) {
        const mix::Channels rendered = mix::render_track_range(s, id, range->start, range->end);
        if (rendered.empty()) continue;
        const auto count = static_cast<float>(rendered.size());
        for (const auto& channel : rendered) {
            // A rendered channel may differ in length from the signal, so only the common part is
            // added. A stereo sample of 0.4 and 0.2 contributes 0.3, and a second track with the
            // same values brings the sum to 0.6.
            const std::size_t n = std::min(channel.size(), signal.size());
            for (std::size_t i = 0; i < n; ++i) signal[i] += channel[i] / count;
        }
    }
    const qel_dsp::SilenceResult found =
        qel_dsp::find_silence(signal.data(), signal.size(), static_cast<float>(s.sample_rate), options);
    std::vector<Cut> cuts;
    Json cut_list = Json::array();
    std::int64_t removed = 0;
    for (const auto& [a, b] : found.cuts) {
        // The detector counts from the start of the signal, so the range start is added: a cut
        // from 500 to 900 in a range starting at 48000 becomes 48500 to 48900.
        std::int64_t t = base::sat_add(range->start, static_cast<std::int64_t>(a));
        std::int64_t u = base::sat_add(range->start, static_cast<std::int64_t>(b));
        if (u < t) std::swap(t, u);
        cuts.emplace_back(t, u);
        cut_list.push_back(Json::array({t, u}));
        removed = base::sat_add(removed, base::sat_sub(u, t));
    }

    // The preview and the real edit share this report. The positions in it are those before the
    // edit.
    Json result{{"cuts", cut_list},
                {"count", cuts.size()},
                {"removed_samples", removed},
                {"removed_seconds", seconds_or_null(static_cast<double>(removed), s.sample_rate)},
                {"range", Json::array({range->start, range->end})},
                {"length_before_seconds", seconds_or_null(static_cast<double>(length), s.sample_rate)},
                {"length_after_seconds", seconds_or_null(static_cast<double>(length - removed), s.sample_rate)},
                {"speech_tracks", listened}};

    // Leaves before `cut` is read, so a preview does not depend on which tracks would be cut.
    if (arg_bool_or(args, "preview", false)) {
        result["preview"] = true;
        // Anything but a non-negative integer leaves the level strip out without an error, and
        // larger counts are held to 4096.
        if (const Json* n = arg_member(args, "overview"); n && n->is_number_integer() && n->get<std::int64_t>() >= 0) {
            const auto points = static_cast<std::size_t>(std::min<std::int64_t>(n->get<std::int64_t>(), 4096));
            result["overview_db"] = qel_dsp::level_overview(found.envelope, points);
        }
        return result;
    }

    std::vector<std::uint64_t> cut_tracks;
    const Json* mode = arg_member(args, "cut");
    if (!mode || mode->is_null() || *mode == "linked") {
        cut_tracks = linked_cut_tracks(s, listened);
    } else if (*mode == "all") {
        cut_tracks = clip_track_ids(s);
    } else if (mode->is_array()) {
        // The list is passed on as a `tracks` argument, so it is resolved by the same rules as the
        // tracks to listen to.
        auto named = target_tracks(engine, delete_silence_name, Json{{"tracks", *mode}});
        if (!named) return std::unexpected(std::move(named.error()));
        cut_tracks = std::move(*named);
    } else {
        return bad_params_error(delete_silence_name,
                                fmt::format("`cut` must be linked, all or a list of tracks, not {}", mode->dump()));
    }
    retain_clip_track_ids(s, cut_tracks);
    // A track named twice must be cut once: a second pass over the same cut would remove material
    // that had just moved into its place.
    std::vector<std::uint64_t> unique;
    for (const std::uint64_t id : cut_tracks)
        if (std::find(unique.begin(), unique.end(), id) == unique.end()) unique.push_back(id);

    // Without cuts the mutable session is never requested, and the reply carries no `cut_tracks`.
    if (cuts.empty()) {
        result["tracks_cut"] = 0;
        return result;
    }
    model::Session& m = engine.session_mut();
    apply_silence_cuts(m, unique, cuts, crossfade);
    if (!whole_session) {
        // The selection shrinks with the material: 48000 to 96000 with 12000 samples removed
        // becomes 48000 to 84000. A whole-session run leaves the selection alone.
        const std::int64_t end = base::sat_sub(range->end, removed);
        m.edit.selection = model::Range{std::min(range->start, end), std::max(range->start, end)};
    }
    result["tracks_cut"] = unique.size();
    result["cut_tracks"] = unique;
    return result;
}

// The defaults in the argument text repeat the fallbacks passed to `setting` in the handler, so
// both must change together.
constexpr CommandSpec silence_rows[] = {
    {.name = "qel.delete_silence", .title = "Delete Silence...", .menu = "Edit", .args = "{tracks?: speech tracks (default: the selected tracks, else every audio track), cut?: linked|all|[track] (default linked: the speech tracks and their edit groups), start?, end? (default: the selection, else the whole session), threshold_db?: -45, min_silence_ms?: 600, keep_pause_ms?: 300, margin_ms?: 40, min_sound_ms?: 25, crossfade_ms?: 10, preview?: false (only report the cuts), overview?: n (preview: n levels for a strip)}", .check = &always_available, .handler = &delete_silence_command, .journal = true, .undoable = true},
};

}  // namespace

std::span<const CommandSpec> silence_commands() { return silence_rows; }

}  // namespace wavelark::engine
