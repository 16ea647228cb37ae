#include "wavelark/model/tempo_follow.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "wavelark/base/numeric.hpp"

namespace wavelark::model {

namespace {

using base::round_to_i64;
using base::sat_add;
using base::sat_sub;

// Where a clip lands and how its MIDI notes are kept.
struct Carry {
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::optional<std::int64_t> to_end;  // a MIDI clip's end worked out by the caller
    bool notes_keep_ticks = true;
};

// The notes and events of a clip that was at `from`, counted from tick
// `t0_before`, counted again from `t0_after` with the clip at `to`: each
// keeps its distance in samples from the clip's start.
Sequence recounted(const Sequence& seq, const Carry& c, std::int64_t t0_before, std::int64_t t0_after,
                   const TempoSegments& before, const TempoSegments& after) {
    const double shift = static_cast<double>(c.to) - static_cast<double>(c.from);
    const auto tick_of = [&](std::int64_t relative) {
        const double at = before.samples_at(static_cast<double>(sat_add(t0_before, relative))) + shift;
        return sat_sub(round_to_i64(after.ticks_at(at)), t0_after);
    };
    Sequence out = seq;
    for (Note& n : out.notes) {
        const std::int64_t on = tick_of(n.start);
        const std::int64_t off = tick_of(sat_add(n.start, n.length));
        n.start = on;
        n.length = std::max<std::int64_t>(sat_sub(off, on), 1);
    }
    for (CtrlEvent& e : out.ctrls) e.tick = tick_of(e.tick);
    out.sort();
    return out;
}

// `clip` as it was at c.from under `before`, placed at c.to under `after`.
// Returns whether its notes were counted again.
bool carry(Clip& clip, const Carry& c, const TempoSegments& before, const TempoSegments& after) {
    const std::int64_t old_end = sat_add(c.from, clip.length);
    auto* midi = std::get_if<MidiContent>(&clip.content);
    clip.start = c.to;
    bool recount = false;
    if (midi && c.notes_keep_ticks) {
        std::int64_t end = 0;
        if (c.to_end) {
            end = *c.to_end;
        } else {
            // The notes count from the start's rounded tick, as the players
            // count them; the end keeps its distance in ticks from there.
            const double t0_before = static_cast<double>(before.ticks_at_sample(c.from));
            const double t0_after = static_cast<double>(after.ticks_at_sample(c.to));
            end = round_to_i64(after.samples_at(t0_after + (before.ticks_at(static_cast<double>(old_end)) - t0_before)));
        }
        clip.set_end(end);
    } else if (midi) {
        const std::int64_t t0_before = before.ticks_at_sample(c.from);
        const std::int64_t t0_after = after.ticks_at_sample(c.to);
        Sequence notes = recounted(midi->sequence, c, t0_before, t0_after, before, after);
        recount = !(notes == midi->sequence);
        if (recount) midi->sequence = std::move(notes);
    }
    if (clip.length != sat_sub(old_end, c.from)) {
        clip.clamp_fades();
        clip.sync_point = std::clamp<std::int64_t>(clip.sync_point, 0, clip.length);
    }
    return recount;
}

void recount_original(Session& session, std::uint64_t clip, const Carry& c, const TempoSegments& before,
                      const TempoSegments& after) {
    const auto it = std::as_const(session.midi_originals).find(clip);
    if (it == session.midi_originals.end()) return;
    Sequence notes = recounted(it->second, c, before.ticks_at_sample(c.from), after.ticks_at_sample(c.to), before, after);
    if (!(notes == it->second)) session.midi_originals[clip] = std::move(notes);
}

}  // namespace

std::uint64_t follow_tempo_change(Session& session, const TempoMap& before, TickTracks tick_tracks) {
    const std::uint32_t rate = session.sample_rate;
    // At a rate of 0 every position is tick 0: there is no musical time to keep.
    if (before.tempos == session.tempo.tempos || rate == 0) return 0;
    const TempoSegments old_map(before, rate);
    const TempoSegments new_map(session.tempo, rate);
    // A position on a tick track keeps its tick. The sample nearest to it is
    // nudged, where it can be, so that the tick it rounds to (the one a
    // clip's notes count from) stays the same.
    const auto retimed = [&](std::int64_t p) {
        const double t = old_map.ticks_at(static_cast<double>(p));
        const std::int64_t q = round_to_i64(new_map.samples_at(t));
        const std::int64_t want = round_to_i64(t);
        const std::int64_t got = new_map.ticks_at_sample(q);
        if (got == want) return q;
        const std::int64_t step = got < want ? 1 : -1;
        for (std::int64_t k = 1; k <= 3; ++k)
            if (new_map.ticks_at_sample(sat_add(q, k * step)) == want) return sat_add(q, k * step);
        return q;
    };

    struct Edit {
        std::size_t index;
        Clip clip;
        std::optional<Carry> recounted;  // notes counted again: the stored performance too
    };
    std::uint64_t changed = 0;
    for (std::size_t i = 0; i < session.tracks.size(); ++i) {
        const bool on_ticks = std::as_const(session.tracks)[i].ticks_timebase;
        if (on_ticks && tick_tracks == TickTracks::leave) continue;
        for (std::size_t p = 0; p < std::as_const(session.tracks)[i].playlists.size(); ++p) {
            std::vector<Edit> edits;
            // Read afresh: taking the track for change below may copy it.
            const std::vector<Clip>& clips = std::as_const(session.tracks)[i].playlists[p].clips.value();
            for (std::size_t k = 0; k < clips.size(); ++k) {
                const Clip& c = clips[k];
                const bool midi = std::holds_alternative<MidiContent>(c.content);
                Carry how{.from = c.start, .to = c.start, .to_end = std::nullopt, .notes_keep_ticks = on_ticks};
                if (on_ticks && !c.time_locked) {
                    how.to = retimed(c.start);
                    // Both ends through the same positions: clips that butt still do.
                    if (midi) how.to_end = retimed(c.end());
                    if (how.to == c.start && (!midi || *how.to_end == c.end())) continue;
                } else if (!midi) {
                    continue;
                }
                Clip moved = c;
                const bool recount = carry(moved, how, old_map, new_map);
                if (moved == c) continue;
                edits.push_back({k, std::move(moved), recount ? std::optional<Carry>(how) : std::nullopt});
            }
            if (edits.empty()) continue;
            changed += edits.size();
            Playlist& playlist = session.tracks.mut(i).playlists[p];
            std::vector<Clip>& list = playlist.clips.mut();
            for (Edit& e : edits) {
                if (e.recounted) recount_original(session, e.clip.id, *e.recounted, old_map, new_map);
                list[e.index] = std::move(e.clip);
            }
            if (!std::is_sorted(list.begin(), list.end(), [](const Clip& a, const Clip& b) {
                    return a.start != b.start ? a.start < b.start : a.id < b.id;
                }))
                playlist.sort_clips();
        }
    }
    return changed;
}

BlockCarry::BlockCarry(const TempoSegments& before, std::int64_t from, const TempoSegments& after, std::int64_t to)
    : before_(&before), after_(&after), from_(from), to_(to) {
    const std::optional<double> a = before.constant_samples_per_tick();
    const std::optional<double> b = after.constant_samples_per_tick();
    by_samples_ = a && b && *a == *b;
    if (by_samples_) return;
    from_tick_ = before.ticks_at(static_cast<double>(from));
    to_tick_ = after.ticks_at(static_cast<double>(to));
}

std::int64_t BlockCarry::position(std::int64_t p, bool musical) const {
    if (by_samples_ || !musical) return sat_add(p, sat_sub(to_, from_));
    return round_to_i64(after_->samples_at(to_tick_ + (before_->ticks_at(static_cast<double>(p)) - from_tick_)));
}

Range BlockCarry::landing(const Clip& clip, std::int64_t start, bool on_ticks) const {
    return landing(start, clip.length, std::holds_alternative<MidiContent>(clip.content), clip.time_locked, on_ticks);
}

Range BlockCarry::landing(std::int64_t start, std::int64_t length, bool midi, bool time_locked, bool on_ticks) const {
    const bool musical = on_ticks && !time_locked;
    const std::int64_t s = position(start, musical);
    if (by_samples_ || !on_ticks || !midi) return {s, sat_add(s, length)};
    // Both ends through the same positions, so that clips that butt still do;
    // a time-locked clip's length counted from its own start.
    const std::int64_t old_end = sat_add(start, length);
    const std::int64_t e =
        musical ? position(old_end, true)
                : round_to_i64(after_->samples_at(after_->ticks_at(static_cast<double>(s)) +
                                                  (before_->ticks_at(static_cast<double>(old_end)) -
                                                   before_->ticks_at(static_cast<double>(start)))));
    return {s, std::max(e, sat_add(s, 1))};
}

void BlockCarry::carry(Session& session, Clip& clip, std::int64_t start, bool on_ticks) const {
    const Range r = landing(clip, start, on_ticks);
    Carry how{.from = start, .to = r.start, .to_end = r.end, .notes_keep_ticks = true};
    if (!on_ticks && !by_samples_ && std::holds_alternative<MidiContent>(clip.content)) {
        // The notes keep their time: counted again, unless the clip is as
        // long in ticks there as it was (the same tempo holds over it).
        const double ticks = before_->ticks_at(static_cast<double>(sat_add(start, clip.length))) -
                             before_->ticks_at(static_cast<double>(start));
        const double kept = after_->samples_at(after_->ticks_at(static_cast<double>(r.start)) + ticks);
        if (!(std::abs(kept - static_cast<double>(r.end)) < 0.5)) {
            how.to_end.reset();
            how.notes_keep_ticks = false;
        }
    }
    if (model::carry(clip, how, *before_, *after_)) recount_original(session, clip.id, how, *before_, *after_);
}

void carry_clip(Session& session, Clip& clip, std::int64_t from, std::int64_t to, const TempoSegments& map,
                bool on_ticks) {
    BlockCarry(map, from, to).carry(session, clip, from, on_ticks);
}

std::uint64_t carry_clips_from(Session& session, std::uint64_t track, std::int64_t at, std::int64_t to) {
    const Track* read = std::as_const(session).track_by_id(track);
    const Playlist* pl = read ? read->active() : nullptr;
    if (!pl || std::none_of(pl->clips.begin(), pl->clips.end(), [at](const Clip& c) { return c.start >= at; }))
        return 0;
    const TempoSegments map(session.tempo, session.sample_rate);
    const BlockCarry block(map, at, to);
    const bool on_ticks = read->ticks_timebase;
    Playlist& playlist = *session.track_mut(track)->active();
    std::uint64_t count = 0;
    for (Clip& c : playlist.clips.mut())
        if (c.start >= at) {
            block.carry(session, c, c.start, on_ticks);
            ++count;
        }
    playlist.sort_clips();
    return count;
}

std::int64_t start_to_end_at(const Clip& clip, std::int64_t end, const TempoSegments& map, bool on_ticks) {
    const auto end_from = [&](std::int64_t s) { return BlockCarry(map, clip.start, s).landing(clip, clip.start, on_ticks).end; };
    std::int64_t s = std::max<std::int64_t>(sat_sub(end, clip.length), 0);
    if (std::holds_alternative<MidiContent>(clip.content) && on_ticks && !map.constant_samples_per_tick()) {
        const double ticks = map.ticks_at(static_cast<double>(clip.end())) - map.ticks_at(static_cast<double>(clip.start));
        s = std::max<std::int64_t>(round_to_i64(map.samples_at(map.ticks_at(static_cast<double>(end)) - ticks)), 0);
        // Rounding leaves the end a sample or two either side: step to the
        // latest start that ends at `end` or before it.
        for (int k = 0; k < 8 && s > 0 && end_from(s) > end; ++k) --s;
        for (int k = 0; k < 8 && end_from(sat_add(s, 1)) <= end; ++k) ++s;
    }
    return s;
}

}  // namespace wavelark::model
