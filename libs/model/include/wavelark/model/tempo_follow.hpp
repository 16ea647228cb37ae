#pragma once
// Clips through a change of musical time.
//
// A MIDI clip's notes count ticks from the tick of the clip's start, so the
// tempo decides where each note sounds while the clip's bounds are samples.
// When the tempo map changes, or clips are carried along the timeline (moved,
// pasted, copied, looped, closed up), everything keeps the place its track's
// timebase gives it, by one rule:
// - On a track on the tick timebase a clip keeps its start tick (a
//   time-locked clip keeps its start sample instead). A MIDI clip there keeps
//   its length in ticks as well: every note it held still sounds, slower
//   music makes it longer, faster music shorter, and copies that butt (a
//   loop) still butt.
// - On a track on the sample timebase every clip keeps its samples, and a
//   MIDI clip's notes keep their time: they are counted again in the new
//   ticks (its stored performance with them).
// - Audio and video keep their length: a tempo change stretches no sound.
// Undo needs nothing here: it restores the whole session.

#include <cstdint>

#include "wavelark/model/clip.hpp"
#include "wavelark/model/session.hpp"
#include "wavelark/model/tempo.hpp"

namespace wavelark::model {

enum class TickTracks : std::uint8_t {
    follow,  // the rule moves the clips of tick-timebase tracks too
    leave,   // the caller has moved them itself
};

// After the session's tempo map changed from `before` to the one it holds:
// the rule over every playlist of every track. Only tempo events move time;
// a change of meters alone changes nothing here. Returns the number of clips
// changed.
std::uint64_t follow_tempo_change(Session& session, const TempoMap& before, TickTracks tick_tracks = TickTracks::follow);

// Clips carried along the timeline together, as one block: moved, nudged,
// pasted, duplicated, repeated, looped, or closed up after a cut. The block's
// anchor goes from `from`, counted under `before`, to `to` under `after`
// (one map for an edit within the session; the map of the copy for a paste).
// By the rule above, on the track each clip lands on:
// - on a tick track a clip that is not time-locked keeps its distance in
//   ticks from the anchor, and a MIDI clip there keeps its length in ticks
//   (a time-locked one counted from its own start), so every note it held
//   still sounds and clips that butt still butt;
// - elsewhere a clip keeps its distance in samples from the anchor, and a
//   MIDI clip's notes keep their time;
// - audio and video keep their length.
// Ticks are counted exactly, between ticks too: under one tempo throughout
// every clip lands `to - from` samples on with its length and notes as they
// were, to the sample.
class BlockCarry {
public:
    BlockCarry(const TempoSegments& before, std::int64_t from, const TempoSegments& after, std::int64_t to);
    BlockCarry(const TempoSegments& map, std::int64_t from, std::int64_t to) : BlockCarry(map, from, map, to) {}

    // Where the block's position `p` lands: by ticks when `musical`, else by samples.
    std::int64_t position(std::int64_t p, bool musical) const;
    // Where `clip` lands, as it was at `start` in the block (its own `start`
    // field is not read), on a track whose timebase `on_ticks` gives.
    Range landing(const Clip& clip, std::int64_t start, bool on_ticks) const;
    // The same for a clip known by its length, kind and time lock alone.
    Range landing(std::int64_t start, std::int64_t length, bool midi, bool time_locked, bool on_ticks) const;
    // `clip`, as it was at `start`, placed where it lands; a MIDI clip's
    // notes counted again where its track keeps their time, its stored
    // performance with them.
    void carry(Session& session, Clip& clip, std::int64_t start, bool on_ticks) const;

    // Every clip lands `to - from` samples on, as long as it was: one tempo
    // holds in both maps.
    bool by_samples() const { return by_samples_; }

private:
    const TempoSegments* before_;
    const TempoSegments* after_;
    std::int64_t from_;
    std::int64_t to_;
    double from_tick_ = 0;
    double to_tick_ = 0;
    bool by_samples_ = false;
};

// A clip of the session carried from `from` to `to` along a map that did
// not change: a block of one clip. `clip` is as it was at `from`, whatever
// its `start` field says. `on_ticks`: its track is on the tick timebase.
void carry_clip(Session& session, Clip& clip, std::int64_t from, std::int64_t to, const TempoSegments& map,
                bool on_ticks);

// Every clip of the track's active playlist that starts at or after `at`,
// carried as one block from `at` to `to` (time inserted at `at`, or the gap
// closed after a cut). Returns the number of clips carried.
std::uint64_t carry_clips_from(Session& session, std::uint64_t track, std::int64_t at, std::int64_t to);

// The start that makes `clip` end at `end` once carried there along `map`,
// or as near before it as the samples allow; never below 0.
std::int64_t start_to_end_at(const Clip& clip, std::int64_t end, const TempoSegments& map, bool on_ticks);

}  // namespace wavelark::model
