// Session queries.
//
// Sections:
//   1. tracks
//   2. clips
//   3. memory locations and events
//   4. automation
//   5. settings entries
//   6. JSON argument lists
//   7. insert slots

#include "wavelark/engine/queries.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "../cmd/event_shared.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/model/clip_lookup.hpp"
#include "wavelark/model/clip_ops.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::engine {

using model::Clip;
using model::Session;
using model::Track;
using model::TrackKind;

namespace {

// Answers questions about a session for the commands: which tracks, clips, markers, automation
// lanes, settings or insert slots fit a condition. The session itself is taken as const
// throughout; the functions that edit work on a clip, lane or id list the caller passes in.
// Results are mostly fresh vectors, in session order where a function walks the session and in the
// caller's order where it walks an id list, and ids that name nothing are left out rather than
// reported. The helpers below carry the shared work: this one filters tracks, and take_out splits
// clip lists. Positions are sample counts, and much of their arithmetic saturates so that extreme
// values do not wrap.
template <class Keep>
std::vector<std::uint64_t> track_ids_where(const Session& session, Keep keep) {
    std::vector<std::uint64_t> ids;
    for (const Track& track : session.tracks)
        if (keep(track)) ids.push_back(track.id);
    return ids;
}

bool contains(std::span<const std::uint64_t> ids, std::uint64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Either lock is enough to keep a clip out of take_unlocked_clips and unlocked_clip_copies.
bool is_locked(const Clip& clip) { return clip.edit_locked || clip.time_locked; }

// Compacts `clips` in place, handing each clip that `take` accepts to `taken`.
template <class Take, class Taken>
void take_out(std::vector<Clip>& clips, Take take, Taken taken) {
    // `kept` is the next slot to fill and never passes `i`, so no unread clip is overwritten. With
    // A B C D and B taken, A stays, C moves to slot 1, D to slot 2, and the resize cuts the list
    // to three. The clips left behind keep their order.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (take(clips[i])) {
            taken(std::move(clips[i]));
        } else {
            // Until the first clip is taken the two indices are equal, and the test avoids moving
            // a clip onto itself.
            if (kept != i) clips[kept] = std::move(clips[i]);
            ++kept;
        }
    }
    clips.resize(kept);
}

}  // namespace

// ---- 1. tracks ----------------------------------------------------------------------------

std::vector<std::uint64_t> clip_track_ids(const Session& session) {
    return track_ids_where(session, [](const Track& t) { return model::holds_clips(t.kind); });
}

// Edits the caller's list in place: order and duplicates stay, and ids that name no track go along
// with those of tracks that hold no clips.
void retain_clip_track_ids(const Session& session, std::vector<std::uint64_t>& ids) {
    std::erase_if(ids, [&](std::uint64_t id) {
        const Track* track = session.track_by_id(id);
        return !track || !model::holds_clips(track->kind);
    });
}

std::vector<std::uint64_t> midi_track_ids(const Session& session) {
    return track_ids_where(session, [](const Track& t) { return is_midi_kind(t.kind); });
}

std::vector<std::uint64_t> vca_track_ids(const Session& session) {
    return track_ids_where(session, [](const Track& t) { return t.kind == TrackKind::Vca; });
}

std::vector<std::uint64_t> vca_member_ids(const Session& session, std::uint64_t vca) {
    return track_ids_where(session, [vca](const Track& t) { return t.mixer.vca == vca; });
}

std::vector<std::uint64_t> visible_track_ids(const Session& session) {
    return track_ids_where(session, [](const Track& t) { return !t.hidden; });
}

// The session is walked, not `ids`, so the result follows the track list and drops duplicates: ids
// 7, 3, 7 with track 3 above track 7 give 3, 7.
std::vector<std::uint64_t> track_ids_in_session_order(const Session& session, std::span<const std::uint64_t> ids) {
    return track_ids_where(session, [ids](const Track& t) { return contains(ids, t.id); });
}

std::vector<std::uint64_t> track_ids_in_set(const Session& session, const std::set<std::uint64_t>& ids) {
    return track_ids_where(session, [&ids](const Track& t) { return ids.contains(t.id); });
}

// Follows the order of `ids`, duplicates included. An id without a track adds nothing, so the
// result can be shorter than `ids` and its positions need not line up with them.
std::vector<std::size_t> track_indices(const Session& session, std::span<const std::uint64_t> ids) {
    std::vector<std::size_t> out;
    for (std::uint64_t id : ids)
        for (std::size_t i = 0; i < session.tracks.size(); ++i)
            if (session.tracks[i].id == id) {
                out.push_back(i);
                break;
            }
    return out;
}

// No list at all means every MIDI-kind track, whereas an empty list means none. The pointers lead
// into the session, so they must not be used after its track list changes.
std::vector<const Track*> midi_export_tracks(const Session& session, std::optional<std::span<const std::uint64_t>> ids) {
    std::vector<const Track*> out;
    for (const Track& track : session.tracks)
        if (is_midi_kind(track.kind) && (!ids || contains(*ids, track.id))) out.push_back(&track);
    return out;
}

// Hidden tracks still count; being inactive or muted is what leaves a track out.
std::vector<std::pair<std::uint64_t, std::string>> stem_tracks(const Session& session) {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    for (const Track& track : session.tracks)
        if ((track.kind == TrackKind::Audio || is_midi_kind(track.kind)) && !track.inactive && !track.mixer.mute)
            out.emplace_back(track.id, track.name);
    return out;
}

std::vector<Track> non_master_track_copies(const Session& session) {
    std::vector<Track> out;
    for (const Track& track : session.tracks)
        if (track.kind != TrackKind::Master) out.push_back(track);
    return out;
}

// One listed member brings in its whole group, provided the group is active and set for editing.
// Groups that overlap repeat ids: {1} with groups {1, 2} and {1, 3} gives 1, 2, 1, 3. An id that
// belongs to no such group is not in the result.
std::vector<std::uint64_t> group_member_ids(const Session& session, std::span<const std::uint64_t> ids) {
    std::vector<std::uint64_t> out;
    for (const model::Group& group : session.groups) {
        if (!group.active || !group.edit) continue;
        if (std::any_of(group.members.begin(), group.members.end(), [ids](std::uint64_t m) { return contains(ids, m); }))
            out.insert(out.end(), group.members.begin(), group.members.end());
    }
    return out;
}

// ---- 2. clips -----------------------------------------------------------------------------

void take_clips_in_range(std::vector<Clip>& clips, model::Range range, std::vector<Clip>& out) {
    // A clip has to lie wholly inside the range to be taken; one that crosses either edge stays in
    // `clips` uncut.
    take_out(
        clips, [range](const Clip& c) { return c.start >= range.start && c.end() <= range.end; },
        [&](Clip&& c) {
            // Positions become relative to the range: with a range of 100 to 200, a clip at 120 is
            // handed over at 20.
            c.start = base::sat_sub(c.start, range.start);
            out.push_back(std::move(c));
        });
}

// Each clip taken is paired with `track`, so one `out` can gather clips from several tracks and
// still tell where each came from. Locked clips stay in `clips` even when listed.
void take_unlocked_clips(std::vector<Clip>& clips, std::span<const std::uint64_t> ids, std::uint64_t track,
                         std::vector<std::pair<std::uint64_t, Clip>>& out) {
    take_out(
        clips, [ids](const Clip& c) { return contains(ids, c.id) && !is_locked(c); },
        [&](Clip&& c) { out.emplace_back(track, std::move(c)); });
}

// A clip must fit inside a single range. With ranges 0 to 100 and 100 to 200, a clip from 50 to
// 150 stays, although the two together cover it.
void remove_clips_inside_ranges(std::vector<Clip>& clips, std::span<const model::Range> ranges) {
    take_out(
        clips,
        [ranges](const Clip& c) {
            return std::any_of(ranges.begin(), ranges.end(),
                               [&c](const model::Range& r) { return c.start >= r.start && c.end() <= r.end; });
        },
        [](Clip&&) {});
}

// Spans are cut to the window but not merged, so overlapping clips give overlapping spans. Muted
// clips are left out.
std::vector<std::pair<std::int64_t, std::int64_t>> audio_spans_in_window(std::span<const Clip> clips, std::int64_t w0,
                                                                         std::int64_t w1) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const Clip& clip : clips) {
        if (!std::holds_alternative<model::AudioContent>(clip.content) || clip.muted) continue;
        const std::int64_t low = std::max(clip.start, w0);
        const std::int64_t high = std::min(clip.end(), w1);
        // Drops clips outside the window and those that merely touch its edge, for which the cut
        // span is empty.
        if (low < high) out.emplace_back(low, high);
    }
    return out;
}

std::optional<model::Range> clip_fill_reach(const Session& s, std::uint64_t id) {
    const auto found = s.find_clip(id);
    if (!found) return std::nullopt;
    return clip_fill_reach(s, *s.track_by_id(found->track)->active(), *found->clip);
}

// How far the clip's edges could be pulled out before its source file ends or a neighbour is met.
// A clip from 1000 to 2000 with offset 300 into 5000 frames has its file lying from 700 to 5700;
// neighbours ending at 800 and starting at 4000 narrow that to 800 to 4000. Clips that are not
// audio, or whose source is not in the session, have no reach.
std::optional<model::Range> clip_fill_reach(const Session& s, const model::Playlist& playlist, const Clip& clip) {
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    const auto* audio = std::get_if<model::AudioContent>(&clip.content);
    if (!audio) return std::nullopt;
    const auto src = std::find_if(s.sources.begin(), s.sources.end(),
                                  [audio](const model::Source& x) { return x.id == audio->source; });
    if (src == s.sources.end()) return std::nullopt;
    // Limited before the cast, since a frame count above the signed range would turn negative.
    const auto frames = static_cast<std::int64_t>(std::min<std::uint64_t>(src->frames, highest));
    // A neighbour that overlaps the clip must not push the limit inside it, so this one is never
    // later than the clip's own start, and the next one never earlier than its end.
    const std::int64_t previous = std::min(model::previous_clip_end(playlist.clips.value(), clip, lowest), clip.start);
    const std::int64_t next = std::max(model::next_clip_start(playlist.clips.value(), clip, highest), clip.end());
    const std::int64_t file_start = base::sat_sub(clip.start, audio->offset);
    const std::int64_t file_end = base::sat_add(file_start, frames);
    return model::Range{std::max(file_start, previous), std::min(file_end, next)};
}

std::span<const std::string_view> placement_rules() {
    // In the order of the content's alternatives: audio, MIDI, video.
    static constexpr std::string_view rules[] = {"audio clips go on audio tracks",
                                                 "MIDI clips go on MIDI and instrument tracks",
                                                 "video clips go on video tracks"};
    // A new kind of content stops the build here until it has its rule.
    static_assert(std::size(rules) == std::variant_size_v<model::ClipContent>);
    return rules;
}

// Empty means the placement is allowed; otherwise the text is the rule that was broken, found by
// the content's index in the variant.
std::optional<std::string_view> placement_refusal(TrackKind kind, const model::ClipContent& content) {
    if (model::plays_content(kind, content)) return std::nullopt;
    return placement_rules()[content.index()];
}

// The first clip that does not fit decides the text. An unknown track also gives no refusal, so an
// empty result does not prove that the track exists.
std::optional<std::string_view> placement_refusal(const Session& session, std::uint64_t track,
                                                  std::span<const Clip> clips) {
    const Track* t = session.track_by_id(track);
    if (!t) return std::nullopt;
    for (const Clip& clip : clips)
        if (auto refused = placement_refusal(t->kind, clip.content)) return refused;
    return std::nullopt;
}

std::optional<std::string_view> move_refusal(const Session& session, std::span<const std::uint64_t> clips,
                                             std::uint64_t track) {
    const Track* destination = session.track_by_id(track);
    if (!destination) return std::nullopt;
    for (const Track& t : session.tracks) {
        // Clips already on the destination are not moving between tracks, so they cannot cause a
        // refusal.
        if (t.id == track) continue;
        const model::Playlist* playlist = t.active();
        if (!playlist) continue;
        for (const Clip& clip : playlist->clips) {
            // Locked clips are passed over and so cannot cause a refusal either. With the active
            // playlists as the place searched, clips in a track's other playlists play no part.
            if (clip.edit_locked || clip.time_locked || !contains(clips, clip.id)) continue;
            if (auto refused = placement_refusal(destination->kind, clip.content)) return refused;
        }
    }
    return std::nullopt;
}

std::vector<std::uint64_t> clips_overlapping_range(const Session& session, std::span<const std::uint64_t> tracks,
                                                   model::Range range) {
    std::vector<std::uint64_t> out;
    for (const Track& track : session.tracks) {
        if (!contains(tracks, track.id)) continue;
        const model::Playlist* playlist = track.active();
        if (!playlist) continue;
        for (const Clip& clip : playlist->clips) {
            // An empty range acts as a cursor: at 100 it hits a clip from 100 to 200, at 200 it
            // does not. A real range needs a true overlap, so a clip ending exactly where the
            // range starts is no hit.
            const bool hit = range.start < range.end ? clip.start < range.end && range.start < clip.end()
                                                     : clip.start <= range.start && range.start < clip.end();
            if (hit) out.push_back(clip.id);
        }
    }
    return out;
}

// Takes in every playlist of each track, the inactive ones as well.
std::vector<std::uint64_t> all_clip_ids(const Session& session) {
    std::vector<std::uint64_t> out;
    for (const Track& track : session.tracks)
        for (const model::Playlist& playlist : track.playlists)
            for (const Clip& clip : playlist.clips) out.push_back(clip.id);
    return out;
}

// One entry per audio clip, so a source used by three clips is listed three times.
std::vector<std::uint64_t> audio_source_ids(const Session& session) {
    std::vector<std::uint64_t> out;
    for (const Track& track : session.tracks)
        for (const model::Playlist& playlist : track.playlists)
            for (const Clip& clip : playlist.clips)
                if (const auto* audio = std::get_if<model::AudioContent>(&clip.content)) out.push_back(audio->source);
    return out;
}

std::vector<Clip> unlocked_clip_copies(std::span<const Clip> clips, std::span<const std::uint64_t> ids) {
    std::vector<Clip> out;
    for (const Clip& clip : clips)
        if (contains(ids, clip.id) && !is_locked(clip)) out.push_back(clip);
    return out;
}

std::vector<Clip> midi_clip_copies(std::span<const Clip> clips) {
    std::vector<Clip> out;
    for (const Clip& clip : clips)
        if (std::holds_alternative<model::MidiContent>(clip.content)) out.push_back(clip);
    return out;
}

std::vector<Clip> audio_clips_with_gain(std::span<const Clip> clips) {
    std::vector<Clip> out;
    // A clip qualifies by a level other than 0 dB or by having a gain envelope, whatever the
    // envelope's values.
    for (const Clip& clip : clips)
        if (std::holds_alternative<model::AudioContent>(clip.content) && (clip.gain_db != 0.0f || !clip.gain_env.empty()))
            out.push_back(clip);
    return out;
}

// The clips that still fit before `fill_end` once shifted by `d`. The copies keep their unshifted
// positions and their ids, so shifting and renumbering are left to the caller.
std::vector<Clip> fill_repeat_copies(std::span<const Clip> clips, std::int64_t d, std::int64_t fill_end) {
    std::vector<Clip> out;
    for (const Clip& clip : clips) {
        // A clip that would start at or after the end of the fill is left out whole.
        if (base::sat_add(d, clip.start) >= fill_end) continue;
        Clip copy = clip;
        // The cut is worked out in unshifted terms. With d = 1000 and fill_end = 1500, a clip from
        // 300 to 700 would land at 1300 to 1700; its end becomes 500, which lands on 1500.
        if (base::sat_add(d, clip.end()) > fill_end) copy.set_end(base::sat_sub(fill_end, d));
        out.push_back(std::move(copy));
    }
    return out;
}

std::vector<std::pair<std::uint64_t, std::int64_t>> clip_starts_by_id(const Session& session,
                                                                      std::span<const std::uint64_t> ids) {
    std::vector<std::pair<std::uint64_t, std::int64_t>> out;
    // The lookup is built once for the whole list and then asked per id. The result follows `ids`,
    // and carrying the id in each pair keeps it readable when some are not found.
    const model::ClipLookup lookup(session, ids);
    for (std::uint64_t id : ids)
        if (const auto found = lookup.find(session, id)) out.emplace_back(id, found->clip->start);
    return out;
}

// For each clip found, the signed distance that brings it to the nearest grid line. These are
// offsets to add, not positions, and nothing is moved here.
std::vector<std::pair<std::uint64_t, std::int64_t>> clip_quantize_targets(std::span<const std::uint64_t> ids,
                                                                          const Session& session) {
    std::vector<std::pair<std::uint64_t, std::int64_t>> out;
    const model::GridValue& grid = session.edit.grid;
    const auto rate = session.sample_rate;
    const model::ClipLookup lookup(session, ids);
    for (std::uint64_t id : ids) {
        const auto found = lookup.find(session, id);
        if (!found) continue;
        const Clip* clip = found->clip;
        // The sync point is what lands on the grid, so a clip whose sync point is not 0 may itself
        // start off the grid.
        const std::int64_t anchor = base::sat_add(clip->start, clip->sync_point);
        const std::int64_t u = grid.floor(anchor, rate, session.tempo, session.frame_rate);
        // `u` is the line at or before the anchor and `v` one grid length later. That length is
        // asked for at `u`, because it can depend on the tempo there.
        const std::int64_t v = base::sat_add(u, grid.length_samples(u, rate, session.tempo, session.frame_rate));
        std::int64_t w = grid.floor(v, rate, session.tempo, session.frame_rate);
        // Flooring `v` puts it on a line of the grid. If that falls back to `u` or earlier there
        // would be no later line to choose, so the unfloored `v` serves instead.
        if (w <= u) w = v;
        // The strict comparison sends ties to the earlier line. On a grid of 100, an anchor at 260
        // goes to 300 (offset 40), and one at 250 goes back to 200 (offset -50).
        const std::int64_t target = base::sat_sub(w, anchor) < base::sat_sub(anchor, u) ? w : u;
        out.emplace_back(id, base::sat_sub(target, anchor));
    }
    return out;
}

// Pairs are track id first, clip id second, in the order of `ids`.
std::vector<std::pair<std::uint64_t, std::uint64_t>> midi_clips_by_id(const Session& session,
                                                                      std::vector<std::uint64_t> ids) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    const model::ClipLookup lookup(session, ids);
    for (std::uint64_t id : ids) {
        const auto found = lookup.find(session, id);
        if (found && std::holds_alternative<model::MidiContent>(found->clip->content)) out.emplace_back(found->track, id);
    }
    return out;
}

// ---- 3. memory locations and events ----------------------------------------------------------

std::vector<model::MemoryLocation> markers_in_range(std::span<const model::MemoryLocation> locations, model::Range range) {
    std::vector<model::MemoryLocation> out;
    for (const model::MemoryLocation& location : locations) {
        // The range is half open: a marker on its start counts, one on its end does not.
        if (location.kind != model::MarkerKind::Marker || location.start < range.start || location.start >= range.end)
            continue;
        model::MemoryLocation copy = location;
        copy.start = base::sat_sub(copy.start, range.start);
        // Shifted but not cut, so the copy's end may lie beyond the length of the range.
        copy.end = base::sat_sub(copy.end, range.start);
        out.push_back(std::move(copy));
    }
    return out;
}

std::vector<std::uint32_t> marker_numbers_in_range(std::span<const model::MemoryLocation> locations, std::uint8_t lo,
                                                   std::uint8_t hi, model::Range range) {
    std::vector<std::uint32_t> out;
    // Both ruler bounds are inclusive. A location exactly at the range's start is accepted without
    // looking at the end, so an empty range still finds what stands at its position.
    for (const model::MemoryLocation& location : locations)
        if (location.ruler >= lo && location.ruler <= hi && location.start >= range.start &&
            (location.start == range.start || location.start < range.end))
            out.push_back(location.number);
    return out;
}

// Both ends are excluded: an event exactly at `a` or `b` is not returned.
std::vector<std::pair<std::int64_t, double>> tempo_events_inside_range(
    std::span<const std::pair<std::int64_t, double>> events, std::int64_t a, std::int64_t b) {
    std::vector<std::pair<std::int64_t, double>> out;
    for (const auto& event : events)
        if (a < event.first && event.first < b) out.push_back(event);
    return out;
}

std::vector<std::int64_t> event_positions_inside_range(std::span<const std::pair<std::int64_t, double>> events,
                                                       std::int64_t a, std::int64_t b) {
    std::vector<std::int64_t> out;
    for (const auto& event : tempo_events_inside_range(events, a, b)) out.push_back(event.first);
    return out;
}

// Compares neighbours in the order given, without sorting. Repeated and falling positions add no
// gap: 0, 100, 100, 250 gives 100 and 150.
std::vector<double> positive_position_gaps(std::span<const std::int64_t> positions) {
    std::vector<double> out;
    for (std::size_t i = 1; i < positions.size(); ++i)
        if (positions[i] > positions[i - 1])
            out.push_back(static_cast<double>(positions[i]) - static_cast<double>(positions[i - 1]));
    return out;
}

// ---- 4. automation -----------------------------------------------------------------------------

void remove_trim_lanes(std::vector<model::AutomationLane>& lanes) {
    std::erase_if(lanes, [](const model::AutomationLane& lane) { return lane.param.is_trim(); });
}

std::vector<std::pair<std::int64_t, float>> automation_points_in_range(std::span<const model::AutomationPoint> points,
                                                                       model::Range range) {
    std::vector<std::pair<std::int64_t, float>> out;
    for (const model::AutomationPoint& point : points)
        if (range.start <= point.at && point.at < range.end) out.emplace_back(point.at, point.value);
    return out;
}

bool lane_filter_matches(LaneFilter filter, const model::AutoParam& param) {
    return filter == LaneFilter::All ||
           (filter == LaneFilter::Pan && std::holds_alternative<model::AutoParam::Pan>(param.value)) ||
           (filter == LaneFilter::Plugin && std::holds_alternative<model::AutoParam::Plugin>(param.value));
}

// Copies lanes with their points moved so that the range starts at 0. Each copy also gets a point
// at both edges, so it holds the curve's values there even when no point of the lane lies inside
// the range.
std::vector<model::AutomationLane> automation_clipboard_lane(LaneFilter filter,
                                                             std::span<const model::AutomationLane> lanes,
                                                             model::Range range) {
    std::vector<model::AutomationLane> out;
    const std::int64_t s = range.start;
    const std::int64_t e = range.end;
    for (const model::AutomationLane& lane : lanes) {
        // A lane without points has no curve to sample at the edges, so it is skipped.
        if (lane.points.empty() || !lane_filter_matches(filter, lane.param)) continue;
        model::AutomationLane copy;
        copy.param = lane.param;
        copy.enabled = lane.enabled;
        copy.set_point(0, lane.value_at(s, 0.0f));
        // Strictly after `s`, because position 0 has already been written from the lane's value
        // there.
        for (const model::AutomationPoint& point : lane.points)
            if (s < point.at && point.at < e) copy.set_point(base::sat_sub(point.at, s), point.value);
        // The closing point sits on the last sample inside the range, as the end is exclusive: a
        // range of 1000 to 2000 closes at 999 with the value read at 1999.
        copy.set_point(base::sat_sub(base::sat_sub(e, s), 1), lane.value_at(base::sat_sub(e, 1), 0.0f));
        out.push_back(std::move(copy));
    }
    return out;
}

// ---- 5. settings entries -----------------------------------------------------------------------

std::vector<std::string> setting_keys_with_prefix(const Session& session, std::string_view prefix) {
    // The flags are in sorted order, so keys that share a prefix stand together: the walk starts
    // at the first key not below the prefix and stops at the first that lacks it.
    std::vector<std::string> out;
    for (auto it = session.edit.flags.lower_bound(std::string(prefix));
         it != session.edit.flags.end() && it->starts_with(prefix); ++it)
        out.push_back(*it);
    return out;
}

std::vector<std::string> peripheral_setting_keys(const Session& session) {
    return setting_keys_with_prefix(session, "peripherals.");
}

// The prefix is cut off here, unlike in peripheral_setting_keys: "midi.input.x" comes back as "x".
std::vector<std::string> midi_input_setting_keys(const Session& session) {
    constexpr std::string_view prefix = "midi.input.";
    std::vector<std::string> out = setting_keys_with_prefix(session, prefix);
    for (std::string& key : out) key.erase(0, prefix.size());
    return out;
}

// The same sorted walk over the numeric values, with the prefix removed from each key. A key equal
// to the prefix comes back with an empty name.
std::vector<std::pair<std::string, double>> numeric_settings_with_prefix(const Session& session, std::string_view prefix) {
    std::vector<std::pair<std::string, double>> out;
    for (auto it = session.edit.values.lower_bound(std::string(prefix));
         it != session.edit.values.end() && it->first.starts_with(prefix); ++it)
        out.emplace_back(it->first.substr(prefix.size()), it->second);
    return out;
}

Json numeric_settings_json_with_prefix(const Session& session, std::string_view prefix) {
    Json out = Json::object();
    for (auto& [key, value] : numeric_settings_with_prefix(session, prefix))
        out[key] = base::finite_or_null(value);
    return out;
}

namespace {
// These names are also the tail of the stored flags, "midi.filter." plus the name, and the words
// accepted from JSON lists. Renaming one would leave flags already stored under the old name
// unread.
constexpr std::string_view filter_kind_names[] = {"notes", "pitch_bend", "mono_aftertouch", "poly_aftertouch",
                                                  "program", "cc", "sysex", "realtime"};
}

std::span<const std::string_view> midi_filter_kinds() { return filter_kind_names; }

// Listed in the table's order. The views refer to static text, so they outlive the session.
std::vector<std::string_view> enabled_midi_filter_kinds(const Session& session) {
    std::vector<std::string_view> out;
    for (std::string_view kind : filter_kind_names)
        if (session.edit.flags.contains("midi.filter." + std::string(kind))) out.push_back(kind);
    return out;
}

// ---- 6. JSON argument lists ---------------------------------------------------------------------

std::vector<std::uint64_t> json_ids(const Json& list) {
    std::vector<std::uint64_t> out;
    if (!list.is_array()) return out;
    for (const Json& item : list) {
        // Tested first because is_number_integer is true of unsigned numbers as well, and reading
        // an id above the signed range as signed would make it negative. The second branch serves
        // numbers stored as signed.
        if (item.is_number_unsigned()) {
            out.push_back(item.get<std::uint64_t>());
        } else if (item.is_number_integer() && item.get<std::int64_t>() >= 0) {
            out.push_back(static_cast<std::uint64_t>(item.get<std::int64_t>()));
        }
    }
    return out;
}

std::vector<std::string> json_string_list(const Json& list) {
    return json_str_items(list, std::numeric_limits<std::size_t>::max());
}

std::vector<std::string> json_str_items(const Json& list, std::size_t limit) {
    std::vector<std::string> out;
    if (!list.is_array()) return out;
    for (const Json& item : list) {
        // The limit counts strings taken, not items read: with a limit of 2, ["a", 1, "b", "c"]
        // gives "a" and "b".
        if (out.size() >= limit) break;
        if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
}

// Whole numbers are clamped into the 7-bit data range instead of being refused: 200 becomes 127
// and -5 becomes 0. Fractions and other types are skipped and do not count towards the limit.
std::vector<std::uint8_t> json_midi_bytes(const Json& list, std::size_t limit) {
    std::vector<std::uint8_t> out;
    if (!list.is_array()) return out;
    for (const Json& item : list) {
        if (out.size() >= limit) break;
        if (item.is_number_unsigned()) {
            const std::uint64_t v = item.get<std::uint64_t>();
            // Beyond the signed range counts as not an integer.
            if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) continue;
            out.push_back(static_cast<std::uint8_t>(std::min<std::uint64_t>(v, 127)));
        } else if (item.is_number_integer()) {
            out.push_back(static_cast<std::uint8_t>(std::clamp<std::int64_t>(item.get<std::int64_t>(), 0, 127)));
        }
    }
    return out;
}

// Keeps the order and the duplicates of the list, and skips unknown names; the match is
// case-sensitive. The views returned point at the static table and not into the JSON, so they stay
// valid after `list` is gone.
std::vector<std::string_view> midi_filter_kind_list(const Json& list) {
    std::vector<std::string_view> out;
    if (!list.is_array()) return out;
    for (const Json& item : list) {
        if (!item.is_string()) continue;
        const auto& text = item.get_ref<const std::string&>();
        for (std::string_view kind : filter_kind_names)
            if (text == kind) out.push_back(kind);
    }
    return out;
}

std::vector<std::pair<std::string, double>> json_number_members(const Json& object) {
    std::vector<std::pair<std::string, double>> out;
    if (!object.is_object()) return out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it->is_number()) continue;
        const double value = it->get<double>();
        // Members with a value that is not finite are dropped, so callers can calculate with the
        // results directly.
        if (!std::isfinite(value)) continue;
        const std::string& key = it.key();
        std::string name;
        std::size_t count = 0;
        // Names are cut to 64 characters, counted as code points and not bytes, so a multi-byte
        // character is never split. `pos` is advanced by utf8_next. Two long keys that agree in
        // their first 64 characters come out under the same name.
        for (std::size_t pos = 0; pos < key.size() && count < 64; ++count) base::utf8_append(name, base::utf8_next(key, pos));
        out.emplace_back(std::move(name), value);
    }
    return out;
}

bool name_differs_ignoring_case(std::string_view given, std::string_view entry) {
    return !base::eq_ignore_ascii_case(given, entry);
}

// ---- 7. insert slots -----------------------------------------------------------------------------

static_assert(static_cast<int>(dsp::PluginCategory::Eq) == static_cast<int>(model::PluginCategory::Eq) &&
              static_cast<int>(dsp::PluginCategory::Other) == static_cast<int>(model::PluginCategory::Other));

// Empty for a plug-in that is not built in, hosted ones included.
std::optional<model::PluginCategory> builtin_category(std::string_view plugin) {
    const dsp::PluginInfo* info = dsp::builtin_plugin_info(plugin);
    if (!info) return std::nullopt;
    // The cast carries the bare number across, so both enums have to number their categories
    // alike.
    return static_cast<model::PluginCategory>(info->category);
}

// Empty slots never reach the test. A slot holding a plug-in that is not built in does, with an
// empty category, so that tests going by slot number can still accept it.
std::vector<std::size_t> insert_slots_matching(std::span<const std::optional<model::Insert>> slots,
                                               const InsertSlotTest& test) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i] && test(i, builtin_category(slots[i]->plugin))) out.push_back(i);
    return out;
}

// Turns a command name into the test for insert_slots_matching. An empty result means the name is
// none of the bypass commands listed here.
std::optional<InsertSlotTest> bypass_insert_test(std::string_view command) {
    const auto category_is = [](model::PluginCategory wanted) -> InsertSlotTest {
        // `wanted` is captured by value because the test outlives this call. An empty category
        // equals no wanted one, so plug-ins that are not built in never match by category.
        return [wanted](std::size_t, std::optional<model::PluginCategory> c) { return c == wanted; };
    };
    if (command == "track.bypass_eq") return category_is(model::PluginCategory::Eq);
    if (command == "track.bypass_dynamics") return category_is(model::PluginCategory::Dynamics);
    if (command == "track.bypass_reverb") return category_is(model::PluginCategory::Reverb);
    if (command == "track.bypass_delay") return category_is(model::PluginCategory::Delay);
    if (command == "track.bypass_modulation") return category_is(model::PluginCategory::Modulation);
    if (command == "track.bypass_inserts_ae")
        return InsertSlotTest([](std::size_t slot, std::optional<model::PluginCategory>) { return slot <= 4; });
    if (command == "track.bypass_inserts_fj")
        return InsertSlotTest([](std::size_t slot, std::optional<model::PluginCategory>) { return slot >= 5 && slot <= 9; });
    return std::nullopt;
}

// The lowest free slots first, at most `limit` of them. Fewer come back when the slots run out, so
// the caller has to check the size.
std::vector<std::size_t> free_insert_slots(std::span<const std::optional<model::Insert>> slots, std::size_t limit) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < slots.size() && out.size() < limit; ++i)
        if (!slots[i]) out.push_back(i);
    return out;
}

}  // namespace wavelark::engine
