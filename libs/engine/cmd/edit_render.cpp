// Edit rows that render, strip, insert or reorganise material: consolidate,
// strip silence, insert silence, mute and copy to a new playlist. Their rows
// live in the edit table.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "families.hpp"
#include "edit_family.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/offline_render.hpp"
#include "wavelark/engine/track_analysis.hpp"
#include "wavelark/model/clip_ops.hpp"
#include "wavelark/model/tempo_follow.hpp"
#include "wavelark/model/clip_lookup.hpp"

namespace wavelark::engine {

using model::Clip;
using model::ClipLookup;
using model::Session;

namespace {

// A JSON number under `key` clamped to lo..hi, else the default.
double clamped_number(const Json& args, std::string_view key, double fallback, double lo, double hi) {
    // A missing key and a value of another type both give the default, so a string such as "50" is
    // ignored rather than refused.
    const Json* v = arg_member(args, key);
    if (!v || !v->is_number()) return fallback;
    const double x = v->get<double>();
    // NaN compares false with both limits and would pass through std::clamp unchanged, so it is
    // replaced by the default first.
    return std::isnan(x) ? fallback : std::clamp(x, lo, hi);
}

std::int64_t ms_to_samples(double ms, std::uint32_t rate) {
    // Rounds to the nearest sample, halves away from zero: 5 ms at 44100 Hz is 220.5 samples and
    // gives 221. The callers limit ms to 10000, which keeps the product far inside the 64-bit
    // range of the cast.
    const double samples = std::round(ms / 1000.0 * static_cast<double>(rate));
    return static_cast<std::int64_t>(samples);
}

}  // namespace

CommandResult edit_consolidate(Engine& engine, const Json& args, const CommandSpec&) {
    const auto target = tracks_then_range(engine, "edit.consolidate", args);
    if (!target) return std::unexpected(target.error());
    // An empty or reversed range is refused before the first track is rendered.
    if (target->range.start >= target->range.end) return bad_params_error("edit.consolidate", "selection is empty");
    std::uint64_t consolidated = 0;
    for (std::uint64_t t : target->tracks) {
        // The outcome has three cases: an error ends the command, a true value counts the track,
        // and a false one leaves it out of the count without failing.
        const auto made = consolidate(engine, "edit.consolidate", t, target->range.start, target->range.end);
        if (!made) return std::unexpected(made.error());
        if (*made) ++consolidated;
    }
    return Json{{"consolidated", consolidated}};
}

CommandResult edit_strip_silence(Engine& engine, const Json& args, const CommandSpec&) {
    const auto target = tracks_then_range(engine, "edit.strip_silence", args);
    if (!target) return std::unexpected(target.error());
    // The three lengths arrive in milliseconds and become samples at the session's own rate, so
    // one setting means the same duration in sessions of different rates.
    const std::uint32_t rate = engine.session()->sample_rate;
    const auto threshold = static_cast<float>(clamped_number(args, "threshold_db", -48.0, -96.0, 0.0));
    const std::int64_t min_length = ms_to_samples(clamped_number(args, "min_length_ms", 50.0, 0.0, 10000.0), rate);
    const std::int64_t pad_before = ms_to_samples(clamped_number(args, "pad_before_ms", 5.0, 0.0, 10000.0), rate);
    const std::int64_t pad_after = ms_to_samples(clamped_number(args, "pad_after_ms", 20.0, 0.0, 10000.0), rate);
    // The session is taken for change only after the target has been resolved and the settings
    // read, so a refused target changes nothing.
    Session& m = engine.session_mut();
    std::uint64_t regions = 0;
    for (std::uint64_t t : target->tracks) {
        const auto kept = strip_silence(m, t, target->range.start, target->range.end, threshold, min_length,
                                        pad_before, pad_after);
        if (!kept) return std::unexpected(kept.error());
        regions += *kept;
    }
    return Json{{"clips", regions}};
}

CommandResult edit_insert_silence(Engine& engine, const Json& args, const CommandSpec&) {
    const auto target = tracks_then_range(engine, "edit.insert_silence", args);
    if (!target) return std::unexpected(target.error());
    const std::int64_t start = target->range.start;
    // The range gives both the place and the amount: 1000..1500 inserts 500 samples at 1000. With
    // an empty range the clip step below is skipped and the automation points keep their
    // positions.
    const std::int64_t len = base::sat_sub(target->range.end, start);
    Session& m = engine.session_mut();
    for (std::uint64_t t : target->tracks) {
        // The lookup goes through the const session, so an unknown track is skipped before
        // anything asks for a mutable one.
        const model::Track* read = std::as_const(m).track_by_id(t);
        if (!read) continue;
        if (len > 0) {
            // The split comes first: a clip that crosses start gets a boundary there, so its right
            // part can move by len while its left part stays in place.
            model::split_clips_at(m, t, start);
            model::carry_clips_from(m, t, start, base::sat_add(start, len));
        }
        if (std::as_const(m).track_by_id(t)->automation.empty()) continue;
        for (model::AutomationLane& lane : m.track_mut(t)->automation.mut()) {
            for (model::AutomationPoint& p : lane.points)
                if (p.at >= start) p.at = std::max<std::int64_t>(base::sat_add(p.at, len), 0);
            // Saturation at the top of the integer range, or the clamp at 0, can put several
            // points on one position. The stable sort keeps such points in their former order and
            // unique then keeps the first, so a position holds one value.
            std::stable_sort(lane.points.begin(), lane.points.end(),
                             [](const auto& a, const auto& b) { return a.at < b.at; });
            lane.points.erase(std::unique(lane.points.begin(), lane.points.end(),
                                          [](const auto& a, const auto& b) { return a.at == b.at; }),
                              lane.points.end());
        }
    }
    return Json{{"inserted", len}};
}

CommandResult edit_mute_clips(Engine& engine, const Json& args, const CommandSpec&) {
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    // Built from the session as it stands before the change, then used with the mutable session
    // for both the reading pass and the writing pass.
    const ClipLookup lookup(*engine.session(), ids);
    Session& m = engine.session_mut();
    // One unmuted clip among the targets is enough to mute them all; they are unmuted only when
    // none is left unmuted. Muted, unmuted, muted becomes three muted clips, and a second run
    // unmutes the three.
    bool muted = false;
    for (std::uint64_t id : ids)
        if (const auto found = lookup.find(m, id); found && !found->clip->muted) {
            muted = true;
            break;
        }
    for (std::uint64_t id : ids)
        if (Clip* c = lookup.find_mut(m, id)) c->muted = muted;
    // The count is that of the ids asked for, including ids the lookup did not find.
    return Json{{"clips", ids.size()}, {"muted", muted}};
}

CommandResult edit_copy_to_new_playlist(Engine& engine, const Json& args, const CommandSpec&) {
    const auto target = tracks_then_range(engine, "edit.copy_to_new_playlist", args);
    if (!target) return std::unexpected(target.error());
    const auto [start, end] = target->range;
    Session& m = engine.session_mut();
    for (std::uint64_t t : target->tracks) {
        if (!std::as_const(m).track_by_id(t)) continue;
        // The copies start relative to the range: with a range from 48000, a copy at 200 goes back
        // to 48200 in the loop below. A range without clips still makes a new, empty playlist.
        std::vector<Clip> copies = model::copy_range(m, t, start, end);
        for (Clip& c : copies) {
            // The source clips stay in their own playlist, so the copies need ids of their own.
            c.id = m.fork_clip_id(c.id);
            c.start = base::sat_add(start, c.start);
        }
        model::Track* track = m.track_mut(t);
        model::Playlist playlist;
        // Numbered from the playlist count before the push: a track "Vox" with two playlists gets
        // "Vox.03".
        playlist.name = fmt::format("{}.{:02}", track->name, track->playlists.size() + 1);
        playlist.clips = std::move(copies);
        track->playlists.push_back(std::move(playlist));
        // Has to follow the push, since the index is that of the last playlist. The playlist that
        // was active stays in the list unchanged.
        track->active_playlist = track->playlists.size() - 1;
    }
    return Json{{"tracks", target->tracks.size()}};
}

}  // namespace wavelark::engine
