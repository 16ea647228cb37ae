#pragma once
// Clips through a change of musical time.
//
// A MIDI clip's notes count ticks from the tick of the clip's start, so the
// tempo decides where each note sounds while the clip's bounds are samples.
// When the tempo map changes, or a clip is carried along the timeline by a
// number of samples, everything keeps the place its track's timebase gives
// it, by one rule:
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

// A clip of the session carried from `from` to `to` along a map that did
// not change (time inserted or cut before it). `clip` is as it was at
// `from`, whatever its `start` field says; it ends at `to`. `on_ticks`: its
// track is on the tick timebase.
void carry_clip(Session& session, Clip& clip, std::int64_t from, std::int64_t to, const TempoSegments& map,
                bool on_ticks);

}  // namespace wavelark::model
