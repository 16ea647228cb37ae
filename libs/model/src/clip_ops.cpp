/*
 * Edits the clips of a track's active playlist: splitting, cutting, copying, pasting, moving,
 * fading, trimming and rejoining them, with some helpers for automation lanes, sample buffers and
 * file names. Positions are samples on the session timeline, and a clip covers its start up to but
 * not including end(). Several operations look at the list through a read-only path first and take
 * the track for change once they know there is work. Clearing, pasting and moving all rest on
 * remove_range_into, which splits at both range ends so that what it drops is whole pieces. A
 * split leaves the old id on the left piece, and the settings kept per id are then copied to the
 * right one. MIDI is stored in ticks, so trims and splits also go through the tempo map.
 */
#include "wavelark/model/clip_ops.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "wavelark/base/numeric.hpp"
#include "wavelark/model/tempo_follow.hpp"
#include "wavelark/model/track.hpp"

namespace wavelark::model {

namespace {

constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();

// Strict on both sides, so a split at p never gives an empty piece: for a clip at 100..200, 101
// straddles while 100 and 200 do not.
bool straddles(const Clip& c, std::int64_t p) { return c.start < p && p < c.end(); }

// The active playlist for reading; null for a missing track or index.
const Playlist* active_of(const Session& session, std::uint64_t track) {
    const Track* t = session.track_by_id(track);
    return t ? t->active() : nullptr;
}

// The active playlist taken for change; null for a missing track or index.
Playlist* active_mut(Session& session, std::uint64_t track) {
    // The lookup goes through the read-only path first, so track_mut() is not called for a track
    // that is missing, and its result can be followed without a check.
    if (!active_of(session, track)) return nullptr;
    return session.track_mut(track)->active();
}

// Takes the difference of two absolute tick positions instead of converting to - from, because the
// same number of samples is worth different ticks under different tempos. Negative when `to` lies
// before `from`.
std::int64_t ticks_between(const TempoMap& tempo, std::uint32_t rate, std::int64_t from, std::int64_t to) {
    return base::sat_sub(tempo.ticks_at_sample(to, rate), tempo.ticks_at_sample(from, rate));
}

// Keeps notes and events at tick >= t, moved earlier by t.
void keep_from_tick(Sequence& seq, std::int64_t t) {
    // Both erasures compare unshifted ticks, so they must run before the loops below. A note is
    // judged by its start alone: with t = 480 one at 470 goes even if it sounds past 480, and one
    // at 500 lands on 20. A negative t moves everything later.
    std::erase_if(seq.notes, [t](const Note& n) { return n.start < t; });
    std::erase_if(seq.ctrls, [t](const CtrlEvent& c) { return c.tick < t; });
    for (auto& n : seq.notes) n.start = base::sat_sub(n.start, t);
    for (auto& c : seq.ctrls) c.tick = base::sat_sub(c.tick, t);
}

// Ends the clip at `hi`, at least one sample long, fades clamped.
void end_clip_at(Clip& c, std::int64_t hi) {
    // An end at or before the start still leaves one sample: start 100 and hi 90 give max(90, 101)
    // - 100 = 1. The outer max covers a start at the top of the range, where the saturated + 1
    // adds nothing.
    c.length = std::max<std::int64_t>(base::sat_sub(std::max(hi, base::sat_add(c.start, 1)), c.start), 1);
    c.clamp_fades();
}

// The id breaks ties, so clips that share a start get the same order whatever order they came in.
void sort_by_start(std::vector<Clip>& clips) {
    std::stable_sort(clips.begin(), clips.end(), [](const Clip& a, const Clip& b) {
        return a.start != b.start ? a.start < b.start : a.id < b.id;
    });
}

// The union of spans, sorted and merged.
std::vector<std::pair<std::int64_t, std::int64_t>> merged_spans(std::vector<std::pair<std::int64_t, std::int64_t>> spans) {
    // Sorting by start lets one pass compare each span with the last merged one. Touching spans
    // join as well: 0..10, 10..20 and 30..40 become 0..20 and 30..40. The result has rising starts
    // and rising ends, which overlaps_union relies on.
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const auto& sp : spans) {
        if (!out.empty() && sp.first <= out.back().second)
            out.back().second = std::max(out.back().second, sp.second);
        else
            out.push_back(sp);
    }
    return out;
}

// Whether s..e overlaps one of the merged spans.
bool overlaps_union(const std::vector<std::pair<std::int64_t, std::int64_t>>& merged, std::int64_t s, std::int64_t e) {
    // Finds the first span starting at or after e; the one before it is the last that could
    // overlap, and since the spans are merged it also has the greatest end so far. For 0..20 and
    // 30..40, a query of 20..30 steps back to 0..20, whose end 20 is not past 20, so there is no
    // overlap.
    const auto it = std::lower_bound(merged.begin(), merged.end(), e,
                                     [](const auto& sp, std::int64_t v) { return sp.first < v; });
    return it != merged.begin() && std::prev(it)->second > s;
}

}  // namespace

// ---- clip level ------------------------------------------------------------------

std::optional<std::pair<Clip, Clip>> split_clip_at(const Clip& c, std::int64_t p, std::uint64_t right_id,
                                                   const TempoMap& tempo, std::uint32_t sample_rate) {
    // Callers that dereference the result have to test for a straddle themselves first.
    if (!straddles(c, p)) return std::nullopt;
    Clip left = c;
    left.length = std::max<std::int64_t>(base::sat_sub(p, c.start), 1);
    left.clamp_fades();
    // The cut is a hard edge: the left piece loses its fade-out and the right one its fade-in,
    // while the fades at the outer ends carry over.
    left.fade_out = Fade{};
    Clip right = c;
    // The left piece keeps the id of `c`. Settings held by id do not follow to the right piece by
    // themselves; callers copy them once the split is done.
    right.id = right_id;
    // Keep the notes whole in the left piece; the right piece's notes come
    // from the original sequence.
    right.trim_start_to(p, tempo, sample_rate);
    right.fade_in = Fade{};
    if (auto* m = std::get_if<MidiContent>(&left.content)) {
        // t is the cut in ticks from the clip's start. Starts below t stay left and starts from t
        // on go right, so no note ends up in both pieces. A note sounding across the cut stays
        // left with its length unchanged.
        const std::int64_t t = ticks_between(tempo, sample_rate, c.start, p);
        std::erase_if(m->sequence.notes, [t](const Note& n) { return n.start >= t; });
        std::erase_if(m->sequence.ctrls, [t](const CtrlEvent& e) { return e.tick >= t; });
        auto& rs = std::get<MidiContent>(right.content).sequence;
        // Overwrites whatever the trim above left in the right sequence, so the shift by t is
        // applied exactly once, to untouched notes.
        rs = std::get<MidiContent>(c.content).sequence;
        keep_from_tick(rs, t);
    }
    return std::pair{std::move(left), std::move(right)};
}

// For a clip whose start has already been changed: `old_start` is where it was, c.start where it
// is now. A later start drops the notes before it and moves the rest earlier; an earlier start
// gives a negative t and moves the notes later, so they hold their place on the timeline.
void shift_midi_after_start_trim(Clip& c, std::int64_t old_start, const TempoMap& tempo, std::uint32_t sample_rate) {
    auto* m = std::get_if<MidiContent>(&c.content);
    if (!m) return;
    const std::int64_t t = ticks_between(tempo, sample_rate, old_start, c.start);
    if (t == 0) return;
    keep_from_tick(m->sequence, t);
}

// The member function does the trim itself; the pass with t = 0 then shifts nothing and drops
// notes and events at negative ticks, which lie ahead of the new start.
void trim_clip_start(Clip& c, std::int64_t position, const TempoMap& tempo, std::uint32_t sample_rate) {
    c.trim_start_to(position, tempo, sample_rate);
    if (auto* m = std::get_if<MidiContent>(&c.content)) keep_from_tick(m->sequence, 0);
}

// ---- range operations ----------------------------------------------------------------

std::uint64_t split_clips_at(Session& session, std::uint64_t track, std::int64_t p) {
    const Playlist* read = active_of(session, track);
    if (!read) return 0;
    // Counted on the shared list, so a position that cuts nothing uses up no id and does not take
    // the track for change. The count also sizes the id list, so the loop below cannot run out.
    const auto count = static_cast<std::uint64_t>(
        std::count_if(read->clips.begin(), read->clips.end(), [p](const Clip& c) { return straddles(c, p); }));
    if (count == 0) return 0;
    std::vector<std::uint64_t> ids;
    ids.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) ids.push_back(session.alloc_id());
    // Pieces go in place: the right piece right after its left one, the
    // rest of the list untouched.
    std::vector<Clip>& clips = active_mut(session, track)->clips.mut();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> forks;
    forks.reserve(count);
    // An index and not an iterator, because the insert below may reallocate the list. The extra
    // ++i steps over the right piece just put in.
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (!straddles(clips[i], p)) continue;
        // Ids go out from the back: if 7 and then 8 were reserved, the first straddling clip in
        // list order gets 8. split_pieces_at hands them out the same way, and the two should be
        // kept in step.
        const std::uint64_t id = ids.back();
        ids.pop_back();
        auto pieces = split_clip_at(clips[i], p, id, session.tempo, session.sample_rate);
        forks.emplace_back(clips[i].id, id);
        clips[i] = std::move(pieces->first);
        clips.insert(clips.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(pieces->second));
        ++i;
    }
    active_mut(session, track)->sort_clips();
    for (const auto& [from, to] : forks) session.copy_clip_settings(from, to);
    return count;
}

namespace {

// One piece of the playlist while a range is removed: a clip of the shared
// list as it stands (`made` < 0) or one made by a split, with its sort key.
struct Piece {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::uint64_t id = 0;
    std::uint32_t at = 0;  // index into the shared list
    std::int32_t made = -1;  // index into the pieces made by splits
    std::optional<std::int64_t> carried_from;  // closed up after the range: its start before
};

// The same order as sort_by_start, written for pieces.
bool piece_before(const Piece& a, const Piece& b) { return a.start != b.start ? a.start < b.start : a.id < b.id; }

// The split of every piece straddling `p`, as `split_clips_at` does it: ids
// reserved first and handed out last-reserved-first in list order, the right
// piece right after its left one, then the list sorted. Only the clips made
// are copied; `forks` gets (from, to) for the settings.
void split_pieces_at(Session& session, const std::vector<Clip>& shared, std::vector<Piece>& pieces,
                     std::vector<Clip>& made, std::vector<std::pair<std::uint64_t, std::uint64_t>>& forks,
                     std::int64_t p) {
    // The rule of straddles, applied to the bounds stored in the piece so that no clip has to be
    // looked up.
    const auto cuts = [p](const Piece& x) { return x.start < p && p < x.end; };
    const auto count = static_cast<std::size_t>(std::count_if(pieces.begin(), pieces.end(), cuts));
    if (count == 0) return;
    std::vector<std::uint64_t> ids;
    ids.reserve(count);
    for (std::size_t i = 0; i < count; ++i) ids.push_back(session.alloc_id());
    std::vector<Piece> out;
    out.reserve(pieces.size() + count);
    const auto add = [&made, &out](Clip clip, std::uint32_t at) {
        // made.size() is read before the push, so it is the index the clip is about to get. The
        // bounds and id are also read before the clip is moved away.
        out.push_back({clip.start, clip.end(), clip.id, at, static_cast<std::int32_t>(made.size())});
        made.push_back(std::move(clip));
    };
    for (const Piece& x : pieces) {
        if (!cuts(x)) {
            out.push_back(x);
            continue;
        }
        // This may refer into `made`, and add() pushes to `made`, which can reallocate it. Every
        // use of `clip` therefore has to come before the first add() below.
        const Clip& clip = x.made < 0 ? shared[x.at] : made[static_cast<std::size_t>(x.made)];
        const std::uint64_t id = ids.back();
        ids.pop_back();
        auto split = split_clip_at(clip, p, id, session.tempo, session.sample_rate);
        forks.emplace_back(clip.id, id);
        add(std::move(split->first), x.at);
        add(std::move(split->second), x.at);
    }
    // Overlapping clips can put a right piece ahead of an earlier start: 0..100 and 50..60 split
    // at 80 come out as 0..80, 80..100, 50..60.
    if (!std::is_sorted(out.begin(), out.end(), piece_before)) std::stable_sort(out.begin(), out.end(), piece_before);
    pieces = std::move(out);
}

// Splits at both ends, then takes what lies within s..e out in one pass over
// the shared list: each clip is copied once, into the playlist or into the
// removed ones (when asked for), and nothing else is moved.
void remove_range_into(Session& session, std::uint64_t track, std::int64_t s, std::int64_t e, bool ripple,
                       std::vector<Clip>* removed) {
    if (s >= e) return;
    const Playlist* read = active_of(session, track);
    if (!read) return;
    const std::vector<Clip>& shared = read->clips.value();
    // Nothing within the range and nothing to close up: the playlist stays shared.
    const bool touches = std::any_of(shared.begin(), shared.end(), [s, e, ripple](const Clip& c) {
        // A clip overlaps if it begins before e and ends after s; touching an edge is not enough.
        // With ripple, a clip from e onwards counts too, since it will move even when the range
        // itself is empty.
        return (c.start < e && c.end() > s) || (ripple && c.start >= e);
    });
    if (!touches) return;

    // A handle keeps the list alive while the track is taken for change.
    const SharedVector<Clip> held = read->clips;
    std::vector<Piece> pieces;
    pieces.reserve(held.size() + 2);
    for (std::size_t i = 0; i < held.size(); ++i) {
        const Clip& c = held[i];
        pieces.push_back({c.start, c.end(), c.id, static_cast<std::uint32_t>(i), -1});
    }
    std::vector<Clip> made;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> forks;
    // A clip across the whole range is cut twice. For 0..100 with 20..60 removed, the first call
    // makes 0..20 and 20..100, and the second splits the latter into 20..60 and 60..100. The
    // 20..100 entry stays in `made`, but no piece refers to it any more, so indices already handed
    // out remain valid.
    split_pieces_at(session, held.value(), pieces, made, forks, s);
    split_pieces_at(session, held.value(), pieces, made, forks, e);

    // What lies after the range comes back from e to s as one block.
    const bool on_ticks = std::as_const(session).track_by_id(track)->ticks_timebase;
    std::optional<TempoSegments> map;
    std::optional<BlockCarry> back;
    // Built only for a ripple. `map` is declared before `back` and so outlives the block made from
    // it.
    if (ripple) back.emplace(map.emplace(session.tempo, session.sample_rate), e, s);
    const auto clip_of = [&](const Piece& x) -> const Clip& {
        return x.made < 0 ? held[x.at] : made[static_cast<std::size_t>(x.made)];
    };
    std::vector<Piece> kept;
    kept.reserve(pieces.size());
    std::vector<const Piece*> taken;
    for (const Piece& x : pieces) {
        // After both splits nothing straddles s or e, so a piece that overlaps the range lies
        // wholly inside it. `taken` points into `pieces`, which must not change from here on.
        if (x.start >= s && x.end <= e) {
            taken.push_back(&x);
            continue;
        }
        kept.push_back(x);
        if (!ripple || x.start < e) continue;
        // Only the start is replaced, as a sort key; the piece's end still belongs to the old
        // place and must not be read after this. With 100..300 removed and the block carried by
        // samples, a clip at 500 lands at 300.
        kept.back().start = back->landing(clip_of(x), x.start, on_ticks).start;
        // Under a carry by samples the new start is all that changes. Otherwise carry() has to
        // work from the start before the move, so it is remembered here.
        if (!back->by_samples()) kept.back().carried_from = x.start;
    }
    if (!std::is_sorted(kept.begin(), kept.end(), piece_before)) std::stable_sort(kept.begin(), kept.end(), piece_before);

    // Each clip is copied (or a made piece moved) straight into its place.
    const auto place = [&](std::vector<Clip>& into, const Piece& x, std::int64_t start) {
        // Shared clips are copied because other holders of the list may still need them; made
        // pieces belong to this call, and no two pieces refer to the same one, so each can be
        // moved out once.
        if (x.made < 0)
            into.push_back(held[x.at]);
        else
            into.push_back(std::move(made[static_cast<std::size_t>(x.made)]));
        into.back().start = start;
    };
    std::vector<Clip> clips;
    clips.reserve(kept.size());
    for (const Piece& x : kept) {
        place(clips, x, x.start);
        if (x.carried_from) back->carry(session, clips.back(), *x.carried_from, on_ticks);
    }
    if (removed) {
        removed->reserve(taken.size());
        // Removed clips are rebased to the range: with s = 100 a piece at 150 is returned at 50.
        // paste_clips expects starts in this form.
        for (const Piece* x : taken) place(*removed, *x, base::sat_sub(x->start, s));
    }
    active_mut(session, track)->clips = std::move(clips);
    // Comes after the new list is in place, and covers right pieces that were removed as well as
    // those that stayed.
    for (const auto& [from, to] : forks) session.copy_clip_settings(from, to);
}

}  // namespace

std::vector<Clip> remove_range(Session& session, std::uint64_t track, std::int64_t s, std::int64_t e, bool ripple) {
    std::vector<Clip> removed;
    remove_range_into(session, track, s, e, ripple, &removed);
    return removed;
}

// Passing no list for the removed clips saves copying clips that would be thrown away at once.
void clear_range(Session& session, std::uint64_t track, std::int64_t s, std::int64_t e, bool ripple) {
    remove_range_into(session, track, s, e, ripple, nullptr);
}

// The range is cleared before the clip goes in, or the clip would be taken out with the rest. A
// clip already in place is cut at the edges and not dropped whole. Without a playlist the clip is
// discarded.
void clear_under_clip(Session& session, std::uint64_t track, Clip clip) {
    clear_range(session, track, clip.start, clip.end(), false);
    Playlist* pl = active_mut(session, track);
    if (!pl) return;
    pl->clips.push_back(std::move(clip));
    pl->sort_clips();
}

std::vector<Clip> copy_range(const Session& session, std::uint64_t track, std::int64_t s, std::int64_t e) {
    std::vector<Clip> out;
    const Playlist* pl = active_of(session, track);
    if (!pl) return out;
    // True when the common part is not empty, so clips that merely touch the range are left out
    // and s >= e matches nothing.
    const auto overlaps = [s, e](const Clip& c) { return std::max(c.start, s) < std::min(c.end(), e); };
    out.reserve(static_cast<std::size_t>(std::count_if(pl->clips.begin(), pl->clips.end(), overlaps)));
    for (const Clip& c : pl->clips) {
        if (!overlaps(c)) continue;
        const std::int64_t hi = std::min(c.end(), e);
        Clip& copy = out.emplace_back(c);
        // Both trims work on timeline positions, so the rebase to s has to come last. A clip at
        // 50..250 copied with 100..200 is trimmed to 100..200 and then stored as 0..100. The copy
        // keeps the source clip's id; paste_clips gives out new ones.
        if (copy.start < s) trim_clip_start(copy, s, session.tempo, session.sample_rate);
        if (hi < copy.end()) end_clip_at(copy, hi);
        copy.start = base::sat_sub(copy.start, s);
    }
    return out;
}

std::vector<std::uint64_t> paste_clips(Session& session, std::uint64_t track, std::int64_t p,
                                       std::span<const Clip> clips, std::int64_t min_shift, bool insert,
                                       const PasteOrigin* origin) {
    const Track* read_track = std::as_const(session).track_by_id(track);
    const bool on_ticks = read_track && read_track->ticks_timebase;
    // The copies come as one block from where they were copied to p.
    const TempoSegments now(session.tempo, session.sample_rate);
    // The tempo may have changed since the copy, so the old positions are read with the tempo map
    // kept in `origin`. Without one, the clips are taken as already lying at p under the current
    // tempo.
    const TempoSegments then = origin ? TempoSegments(origin->tempo, session.sample_rate) : now;
    const std::int64_t from = origin ? origin->start : p;
    const BlockCarry block(then, from, now, p);
    if (insert) {
        std::int64_t extent = 0;
        for (const Clip& c : clips)
            extent = std::max(extent, base::sat_sub(block.landing(c, base::sat_add(from, c.start), on_ticks).end, p));
        // A clip across p has to be split first, so that its right part begins at p and can move
        // with what follows.
        split_clips_at(session, track, p);
        const std::int64_t opened = base::sat_sub(block.position(base::sat_add(from, min_shift), on_ticks), p);
        // The gap is the larger of the copied stretch and the reach of the clips: a stretch of
        // 1000 with clips ending at 800 opens 1000, which keeps the silence at the end, while
        // clips ending at 1200 open 1200.
        carry_clips_from(session, track, p, base::sat_add(p, std::max(opened, extent)));
    }
    std::vector<std::uint64_t> ids;
    ids.reserve(clips.size());
    for (const Clip& c : clips) {
        Clip copy = c;
        // The copy gets its own id before carry() is handed the session and the copy together, so
        // from there on it is told apart from its source.
        copy.id = session.fork_clip_id(c.id);
        block.carry(session, copy, base::sat_add(from, c.start), on_ticks);
        ids.push_back(copy.id);
        // Clips go in one by one, so where two of the pasted clips overlap, the later one cuts the
        // earlier.
        clear_under_clip(session, track, std::move(copy));
    }
    return ids;
}

MoveResult move_clips(Session& session, std::span<const std::uint64_t> ids, std::int64_t offset,
                      std::optional<std::uint64_t> destination, std::optional<std::int64_t> anchor) {
    const std::set<std::uint64_t> wanted(ids.begin(), ids.end());
    const auto movable = [&wanted](const Clip& c) {
        // Locked clips are passed over without an error: they stay where they are and are missing
        // from the returned count.
        return !c.edit_locked && !c.time_locked && wanted.contains(c.id);
    };
    // Take every clip out before placing any, so that no moved clip cuts
    // another one.
    std::vector<std::pair<std::uint64_t, Clip>> taken;
    for (std::size_t i = 0; i < session.tracks.size(); ++i) {
        // Reading through as_const keeps tracks without a movable clip from being taken for
        // change.
        const Track& t = std::as_const(session.tracks)[i];
        const Playlist* read = t.active();
        if (!read || std::none_of(read->clips.begin(), read->clips.end(), movable)) continue;
        std::vector<Clip>& clips = session.tracks.mut(i).active()->clips.mut();
        std::vector<Clip> kept;
        kept.reserve(clips.size());
        for (Clip& c : clips) {
            if (movable(c))
                taken.emplace_back(t.id, std::move(c));
            else
                kept.push_back(std::move(c));
        }
        clips = std::move(kept);
    }
    MoveResult result{taken.size(), offset};
    // A destination without a playlist would lose the clips: they stay home.
    const std::uint64_t dest = destination.value_or(0);
    // has_value() is tested first, so the 0 standing in for no destination is never looked up as a
    // track.
    const bool to_dest = destination.has_value() && active_of(session, dest) != nullptr;
    if (taken.empty()) return result;
    std::int64_t earliest = i64_max;
    for (auto& [track, c] : taken) {
        earliest = std::min(earliest, c.start);
        if (to_dest) track = dest;
    }
    // Each clip lands by the timebase of the track it lands on.
    std::map<std::uint64_t, bool> on_ticks;
    // The lookup is not checked for null: each entry names either the track the clip was just
    // taken from or a destination that was found above.
    for (const auto& [track, c] : taken)
        if (!on_ticks.contains(track)) on_ticks.emplace(track, std::as_const(session).track_by_id(track)->ticks_timebase);
    const TempoSegments map(session.tempo, session.sample_rate);
    // The offset is measured at the anchor, or at the earliest clip when there is none; the block
    // then decides where the other clips land.
    const std::int64_t from = anchor.value_or(earliest);
    BlockCarry block(map, from, base::sat_add(from, offset));
    // The block keeps its shape: the earliest clip stops at 0.
    const bool below_start = std::any_of(taken.begin(), taken.end(), [&](const auto& t) {
        return block.landing(t.second, t.second.start, on_ticks[t.first]).start < 0;
    });
    // The whole block is rebuilt instead of clamping clips singly, which would change the
    // distances between them. By samples, clips at 100 and 300 moved by -250 would land at -150
    // and 50; the new block puts them at 0 and 200, and the reported offset becomes -100.
    if (below_start) {
        block = BlockCarry(map, earliest, 0);
        result.offset = base::sat_sub(0, earliest);
    }
    // The clips are on no playlist at this point, so they can change freely. The spans gathered
    // next need the starts and ends that result from this.
    for (auto& [track, c] : taken) block.carry(session, c, c.start, on_ticks[track]);
    // Clear under every moved clip first (only staying clips are cut), then
    // put the block in.
    std::map<std::uint64_t, std::vector<std::pair<std::int64_t, std::int64_t>>> spans;
    for (const auto& [track, c] : taken) spans[track].emplace_back(c.start, c.end());
    for (auto& [track, list] : spans) {
        const Playlist* read = active_of(session, track);
        if (!read) continue;
        // Staying clips under the block, found in one pass; only their spans are cleared.
        std::vector<std::pair<std::int64_t, std::int64_t>> staying;
        for (const Clip& c : read->clips) staying.emplace_back(c.start, c.end());
        // Built once, before the first removal, and `read` is not used after that. Removals
        // without ripple only shrink what stays, so an outdated span costs at most a call that
        // finds nothing to do.
        const auto under = merged_spans(std::move(staying));
        for (const auto& [s0, e0] : list)
            if (overlaps_union(under, s0, e0)) remove_range(session, track, s0, e0, false);
    }
    std::set<std::uint64_t> touched;
    // All clearing is done by now, so moved clips that overlap one another both stay whole, unlike
    // pasted ones.
    for (auto& [track, c] : taken) {
        Playlist* pl = active_mut(session, track);
        if (!pl) continue;
        pl->clips.push_back(std::move(c));
        touched.insert(track);
    }
    for (std::uint64_t track : touched) active_mut(session, track)->sort_clips();
    return result;
}

// Gives one lane per input lane in the same order, even when no point falls in the range, so the
// two lists can be matched by index. Points from s up to but not including e are rebased to s: for
// 100..200, points at 100, 150 and 200 give 0 and 50. No point is added for the value at the
// edges.
std::vector<AutomationLane> copy_lanes_in_range(std::span<const AutomationLane> lanes, std::int64_t s,
                                                std::int64_t e) {
    std::vector<AutomationLane> out;
    out.reserve(lanes.size());
    for (const AutomationLane& lane : lanes) {
        AutomationLane copy;
        copy.param = lane.param;
        copy.enabled = lane.enabled;
        for (const AutomationPoint& pt : lane.points)
            if (pt.at >= s && pt.at < e) copy.points.push_back({base::sat_sub(pt.at, s), pt.value});
        out.push_back(std::move(copy));
    }
    return out;
}

void remove_lane_points_keeping_edges(AutomationLane& lane, std::int64_t s, std::int64_t e) {
    if (s >= e) return;
    const bool any = std::any_of(lane.points.begin(), lane.points.end(),
                                 [&](const AutomationPoint& p) { return p.at >= s && p.at < e; });
    // With no point inside, the curve does not change, so no edge points are added either.
    if (!any) return;
    // Both values have to be read before the removal: afterwards the curve near the gap would be
    // worked out from other points. Pinning them at s - 1 and e keeps the lane outside the range
    // as it was.
    const float v_before = lane.value_at(base::sat_sub(s, 1), 0.0f);
    const float v_after = lane.value_at(e, 0.0f);
    lane.remove_range(s, e);
    // Values were stored clamped, so writing them back keeps them exactly;
    // a point already at e is rewritten with its own value.
    lane.set_point(base::sat_sub(s, 1), v_before);
    lane.set_point(e, v_after);
}

// ---- fades -----------------------------------------------------------------------------

namespace {

std::int64_t source_length(const Clip& c, const Session& session) {
    if (const auto* a = std::get_if<AudioContent>(&c.content)) {
        // A source that is not in the session counts as length 0. The frame count is unsigned and
        // is capped before the cast so that it cannot turn negative.
        for (const Source& s : session.sources)
            if (s.id == a->source)
                return static_cast<std::int64_t>(std::min<std::uint64_t>(s.frames, static_cast<std::uint64_t>(i64_max)));
        return 0;
    }
    if (const auto* v = std::get_if<VideoContent>(&c.content)) {
        for (const VideoSource& s : session.videos)
            if (s.id == v->source) {
                // std::clamp lets NaN through, and converting NaN to an integer is undefined, so
                // it becomes 0 first. The upper bound keeps the product within 64 bits. A duration
                // of 2.5 at a rate of 48000 gives 120000 samples.
                const double d = std::isnan(s.duration) ? 0.0 : std::clamp(s.duration, 0.0, 10'000'000.0);
                return static_cast<std::int64_t>(std::round(d * session.sample_rate));
            }
        return 0;
    }
    return 0;
}

std::int64_t content_offset(const Clip& c) {
    if (const auto* a = std::get_if<AudioContent>(&c.content)) return a->offset;
    if (const auto* v = std::get_if<VideoContent>(&c.content)) return v->offset;
    return 0;
}

// Source material left after the clip's end: source 1000, offset 200 and length 500 leave 300.
// Negative when the clip runs past its source or the source is missing, so callers have to clamp
// it. MIDI has no material to reveal.
std::int64_t tail_handle(const Clip& c, const Session& session) {
    if (std::holds_alternative<MidiContent>(c.content)) return 0;
    return base::sat_sub(base::sat_sub(source_length(c, session), content_offset(c)), c.length);
}

}  // namespace

std::vector<std::pair<std::uint64_t, std::int64_t>> clip_tail_handles(std::span<const Clip> clips,
                                                                      const Session& session) {
    std::vector<std::pair<std::uint64_t, std::int64_t>> out;
    out.reserve(clips.size());
    for (const Clip& c : clips) out.emplace_back(c.id, tail_handle(c, session));
    return out;
}

// Works in two passes. Where two clips meet inside the range, both are lengthened over the joint
// as far as their sources allow and get a crossfade; the remaining clips with one end in the range
// get a plain fade. A crossfade counts once in the result, although it changes two clips.
std::uint64_t create_fades(Session& session, std::uint64_t track, std::int64_t s, std::int64_t e, FadeShape shape) {
    if (s >= e) return 0;
    const Playlist* read = active_of(session, track);
    if (!read) return 0;
    std::map<std::uint64_t, std::int64_t> tails;
    for (const auto& [id, tail] : clip_tail_handles(read->clips.value(), session)) tails.emplace(id, tail);
    const TempoMap tempo = session.tempo;
    const std::uint32_t rate = session.sample_rate;
    Playlist& pl = *active_mut(session, track);
    std::vector<Clip>& clips = pl.clips.mut();
    // The loop below compares neighbours in the list, so the list must be in start order.
    sort_by_start(clips);
    std::uint64_t count = 0;
    std::set<std::uint64_t> crossed;
    for (std::size_t i = 0; i + 1 < clips.size(); ++i) {
        Clip& l = clips[i];
        Clip& r = clips[i + 1];
        const std::int64_t le = l.end();
        if (!(le < e && le == r.start && s < le)) continue;
        // g and h are the parts of the range left and right of the joint; q and m are how far the
        // left clip can grow right and the right clip left. For a range of 900..1100 and a joint
        // at 1000, g = h = 100. A tail of 40 gives q = 40: the left clip ends at 1040 and fades
        // out over 140. An offset of 300 gives m = 100: the right clip starts at 900 and fades in
        // over 200.
        const std::int64_t g = base::sat_sub(le, std::max(l.start, s));
        const std::int64_t h = base::sat_sub(std::min(r.end(), e), le);
        const auto tail = tails.find(l.id);
        const std::int64_t q = std::max<std::int64_t>(std::min(tail == tails.end() ? 0 : tail->second, h), 0);
        const std::int64_t head = std::holds_alternative<MidiContent>(r.content) ? 0 : content_offset(r);
        const std::int64_t m = std::max<std::int64_t>(std::min(head, g), 0);
        l.length = base::sat_add(l.length, q);
        l.fade_out = Fade{std::min(l.length, base::sat_add(g, q)), shape};
        trim_clip_start(r, base::sat_sub(r.start, m), tempo, rate);
        r.fade_in = Fade{std::min(r.length, base::sat_add(m, h)), shape};
        crossed.insert(l.id);
        crossed.insert(r.id);
        ++count;
    }
    for (Clip& c : clips) {
        // Crossfaded clips now reach further into the range, and a plain fade here would overwrite
        // the one just set.
        if (crossed.contains(c.id)) continue;
        const std::int64_t end = c.end();
        // For a range of 100..200, a clip at 150..400 fades in over 50 samples and one at 50..180
        // fades out over 80. A clip that lies wholly inside the range, or sticks out on both
        // sides, gets no fade.
        if (s <= c.start && c.start < e && e < end) {
            c.fade_in = Fade{base::sat_sub(e, c.start), shape};
            ++count;
        } else if (c.start < s && s < end && e >= end) {
            c.fade_out = Fade{base::sat_sub(end, s), shape};
            ++count;
        }
    }
    return count;
}

std::uint64_t delete_fades(Session& session, std::uint64_t track, std::int64_t a, std::int64_t b) {
    if (!active_of(session, track)) return 0;
    const TempoMap tempo = session.tempo;
    const std::uint32_t rate = session.sample_rate;
    Playlist& pl = *active_mut(session, track);
    std::vector<Clip>& clips = pl.clips.mut();
    std::uint64_t count = 0;
    for (Clip& c : clips) {
        // With a < b this is a range; otherwise b is ignored and the clip under position a is
        // meant, its start included and its end not.
        const bool touches = a < b ? (c.start < b && a < c.end()) : (c.start <= a && a < c.end());
        if (!touches) continue;
        // Only clips that had a fade are counted, though both fades are reset either way.
        if (c.fade_in.len > 0 || c.fade_out.len > 0) ++count;
        c.fade_in = Fade{};
        c.fade_out = Fade{};
    }
    sort_by_start(clips);
    for (std::size_t i = 0; i + 1 < clips.size(); ++i) {
        Clip& l = clips[i];
        Clip& r = clips[i + 1];
        // Overlapping neighbours, such as those create_fades leaves, are cut to meet halfway. A
        // left end of 1040 and a right start of 900 overlap by 140, so both move to 970, which
        // need not be where they met before the crossfade. The pass covers the whole playlist and
        // not just a..b.
        const std::int64_t o = base::sat_sub(l.end(), r.start);
        if (o <= 0) continue;
        const std::int64_t mid = base::sat_add(r.start, o / 2);
        end_clip_at(l, mid);
        trim_clip_start(r, mid, tempo, rate);
    }
    return count;
}

// ---- trims and heal ------------------------------------------------------------------

std::uint64_t trim_starts_to(Session& session, std::uint64_t track, std::int64_t p) {
    const Playlist* read = active_of(session, track);
    // Clips that begin or end exactly at p do not count, so a second call with the same p finds
    // nothing to do.
    if (!read || std::none_of(read->clips.begin(), read->clips.end(), [p](const Clip& c) { return straddles(c, p); }))
        return 0;
    const TempoMap tempo = session.tempo;
    const std::uint32_t rate = session.sample_rate;
    std::uint64_t count = 0;
    for (Clip& c : active_mut(session, track)->clips.mut()) {
        if (!straddles(c, p)) continue;
        trim_clip_start(c, p, tempo, rate);
        ++count;
    }
    return count;
}

std::uint64_t trim_ends_to(Session& session, std::uint64_t track, std::int64_t p) {
    const Playlist* read = active_of(session, track);
    if (!read || std::none_of(read->clips.begin(), read->clips.end(), [p](const Clip& c) { return straddles(c, p); }))
        return 0;
    std::uint64_t count = 0;
    for (Clip& c : active_mut(session, track)->clips.mut()) {
        if (!straddles(c, p)) continue;
        // Needs no tempo map: only the length and fades change, and MIDI notes past the new end
        // stay in the sequence.
        end_clip_at(c, p);
        ++count;
    }
    return count;
}

// Cuts clips that overlap the range and stick out of it; those wholly outside are left alone, not
// removed. For 100..200 a clip at 50..300 becomes 100..200, while one at 250..300 stays.
std::uint64_t trim_to_range(Session& session, std::uint64_t track, std::int64_t s, std::int64_t e) {
    const auto sticks_out = [s, e](const Clip& c) {
        const std::int64_t lo = std::max(c.start, s);
        const std::int64_t hi = std::min(c.end(), e);
        return lo < hi && !(c.start >= s && c.end() <= e);
    };
    const Playlist* read = active_of(session, track);
    if (!read || std::none_of(read->clips.begin(), read->clips.end(), sticks_out)) return 0;
    const TempoMap tempo = session.tempo;
    const std::uint32_t rate = session.sample_rate;
    Playlist& pl = *active_mut(session, track);
    std::uint64_t count = 0;
    for (Clip& c : pl.clips.mut()) {
        if (!sticks_out(c)) continue;
        // Read before the start trim changes the clip, so the end is set from the original bounds.
        const std::int64_t hi = std::min(c.end(), e);
        trim_clip_start(c, std::max(c.start, s), tempo, rate);
        end_clip_at(c, hi);
        ++count;
    }
    // Trimmed starts all move up to s, which can change the order among clips that begin near it.
    pl.sort_clips();
    return count;
}

namespace {

// Appends `next`'s envelope to `kept` so that every sample of both keeps its gain.
void join_envelopes(Clip& kept, const Clip& next) {
    if (kept.gain_env.empty() && next.gain_env.empty()) return;
    // The length of `kept` before the join, so heal must call this before it adds the other clip's
    // length.
    const std::int64_t len = kept.length;
    std::vector<GainPoint> env;
    if (kept.gain_env.empty()) {
        // No envelope means 0 dB, and two points hold that level through the last sample, so the
        // values of `next` do not bleed backwards.
        env.push_back({0, 0.0f});
        env.push_back({len - 1, 0.0f});
    } else {
        for (const GainPoint& p : kept.gain_env)
            if (p.offset < len) env.push_back(p);
        // Pins the last sample to its old value, read from the envelope that is still in place.
        // Points at or past the end are dropped, since they would fall into the part belonging to
        // `next`.
        if (env.empty() || env.back().offset < len - 1) env.push_back({len - 1, kept.envelope_db_at(len - 1)});
    }
    const bool next_has_start = !next.gain_env.empty() && next.gain_env.front().offset <= 0;
    // Puts the level of `next` on its first sample, so any step falls between len - 1 and len. A
    // kept clip of 1000 samples without an envelope, joined to one with a single point at 200,
    // gets points at 0, 999, 1000 and 1200.
    if (!next_has_start) env.push_back({len, next.envelope_db_at(0)});
    for (const GainPoint& p : next.gain_env)
        if (p.offset >= 0) env.push_back({base::sat_add(p.offset, len), p.gain_db});
    kept.gain_env = std::move(env);
}

// Two clips join when they play the same source without a break, both on the timeline and in the
// source: k at 1000 with offset 0 and length 500 needs c at 1500 with offset 500. The joint may
// lie on either end of s..e. Gain, mute, effects and settings have to match because only the
// values of k survive. MIDI and video do not join.
bool joinable(const Session& session, const Clip& k, const Clip& c, std::int64_t s, std::int64_t e) {
    const auto* ka = std::get_if<AudioContent>(&k.content);
    const auto* ca = std::get_if<AudioContent>(&c.content);
    if (!ka || !ca || ka->source != ca->source) return false;
    if (c.start != k.end() || c.start < s || c.start > e) return false;
    if (base::sat_add(ka->offset, k.length) != ca->offset) return false;
    if (!(std::fabs(static_cast<double>(k.gain_db) - static_cast<double>(c.gain_db)) < 0.000001)) return false;
    if (k.muted != c.muted || k.fx != c.fx) return false;
    return session.clip_settings(k.id) == session.clip_settings(c.id);
}

}  // namespace

// Compares each clip with the last one kept, which has already grown by earlier joins, so a run of
// three matching pieces becomes one clip in a single pass and counts 2.
std::uint64_t heal(Session& session, std::uint64_t track, std::int64_t s, std::int64_t e) {
    const Playlist* read = active_of(session, track);
    if (!read) return 0;
    // Find out on the read copy whether anything joins, so a track without a
    // join is not taken for change.
    std::vector<Clip> sorted = read->clips.value();
    sort_by_start(sorted);
    std::vector<Clip> out;
    out.reserve(sorted.size());
    std::uint64_t count = 0;
    for (Clip& c : sorted) {
        if (!out.empty() && joinable(session, out.back(), c, s, e)) {
            Clip& k = out.back();
            join_envelopes(k, c);
            k.length = base::sat_add(k.length, c.length);
            // The joined clip keeps its own fade-in and takes the fade-out of the last piece;
            // fades at the joint disappear.
            k.fade_out = c.fade_out;
            ++count;
            continue;
        }
        out.push_back(std::move(c));
    }
    if (count == 0) {
        // Even without a join the playlist is left in start order: `out` is the sorted copy, and
        // the track is taken for change only if its order differs from that.
        if (!std::equal(read->clips.begin(), read->clips.end(), out.begin(), out.end(),
                        [](const Clip& x, const Clip& y) { return x.id == y.id && x.start == y.start; }))
            active_mut(session, track)->sort_clips();
        return 0;
    }
    Playlist& pl = *active_mut(session, track);
    pl.clips = std::move(out);
    return count;
}

// ---- utilities -----------------------------------------------------------------------

std::int64_t previous_clip_end(std::span<const Clip> clips, const Clip& clip, std::int64_t initial) {
    // The latest end among clips that begin earlier, not the end of the nearest one: with 0..90
    // and 20..50 before a clip at 80 the result is 90, which lies past its start. `initial` is the
    // lower bound and the answer when there is no such clip.
    std::int64_t best = initial;
    for (const Clip& c : clips)
        if (c.id != clip.id && c.start < clip.start) best = std::max(best, c.end());
    return best;
}

// A clip with the same start is not counted as next. `initial` is the upper bound, returned when
// nothing begins later or nothing begins before it.
std::int64_t next_clip_start(std::span<const Clip> clips, const Clip& clip, std::int64_t initial) {
    std::int64_t best = initial;
    for (const Clip& c : clips)
        if (c.id != clip.id && c.start > clip.start) best = std::min(best, c.start);
    return best;
}

// Each channel comes back with exactly `count` samples, padded with silence: 10 samples with
// offset 8 and count 4 give two samples and two zeros. An offset past the end gives only zeros,
// and channels may differ in length.
std::vector<std::vector<float>> clip_channel_window(std::span<const std::vector<float>> channels,
                                                    std::size_t offset, std::size_t count) {
    std::vector<std::vector<float>> out;
    out.reserve(channels.size());
    for (const auto& ch : channels) {
        std::vector<float> w(count, 0.0f);
        if (offset < ch.size()) {
            const std::size_t n = std::min(count, ch.size() - offset);
            std::copy_n(ch.begin() + static_cast<std::ptrdiff_t>(offset), n, w.begin());
        }
        out.push_back(std::move(w));
    }
    return out;
}

// The map is walked in rising key order and >= lets a later group replace an equal one, so ties go
// to the highest id: counts of 3 for both group 1 and group 4 give group 4. An empty map gives no
// result.
std::optional<std::pair<std::uint64_t, std::uint64_t>> most_common_group(
    const std::map<std::uint64_t, std::uint64_t>& counts) {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> best;
    for (const auto& [group, n] : counts)
        if (!best || n >= best->second) best = std::pair{group, n};
    return best;
}

bool any_non_finite_sample(std::span<const std::vector<float>> channels) {
    for (const auto& ch : channels)
        for (float v : ch)
            if (!std::isfinite(v)) return true;
    return false;
}

std::optional<std::uint32_t> numbered_file_index(std::string_view prefix, std::string_view suffix,
                                                 const std::filesystem::path& entry) {
    std::string name;
    try {
        // Converting a path to UTF-8 can throw; such a name is treated as one that does not match.
        const std::u8string u8 = entry.filename().u8string();
        name.assign(u8.begin(), u8.end());
    } catch (...) {
        return std::nullopt;
    }
    // The length test stops prefix and suffix from sharing characters: "abc" starts with "ab" and
    // ends with "bc" but is too short for both. It also keeps the subtraction below from wrapping.
    if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return std::nullopt;
    std::string_view digits = std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // One leading plus sign is accepted and dropped, since from_chars would refuse it. Leading
    // zeros are fine, so "012" gives 12.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return std::nullopt;
    std::uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Only digits are left here, so what can still fail is the size: 4294967296 does not fit in 32
    // bits and gives no index.
    if (ec != std::errc{} || ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace wavelark::model
