#pragma once
// The hosted plug-ins that run for the session, as the engine follows them.
//
// The audio side runs one instance per hosted insert (and instrument). It is
// made from the insert's stored state when the insert first appears at its
// place, and kept while the place holds the same plug-in on the same channels
// at the same rate; what its editor then changes reaches the session only
// when someone asks the audio side (mix::live_plugin_states). Each asking
// waits for the audio side and has every plug-in asked save its state, so a
// change asks only for what it needs, after its handler, from what it did
// (state_needs); the audio side still runs the session before it then:
//
// - a place the change drops: its plug-in's state goes into the undo step;
// - an insert copied or moved (its state is the very same write as one of
//   the session before, model::StateText::same): the copy takes what the
//   plug-in it came from holds, and so do the source and the undo step;
// - a place whose plug-in the change keeps but whose state it wrote (a
//   preset, a fresh insert of the same plug-in): the plug-in is made anew
//   from the record unless it holds that state already, and the undo step
//   keeps what it held.
//
// A change that leaves every insert place as it was asks nothing. Saves,
// renders and presets take the states of every plug-in they write
// (take_live_plugin_states). Undo and redo leave a running plug-in's state
// alone unless the step set it, and carry the states of the inserts the
// step moved with them.
//
// The writes tell copies and moves from the records they came from, which
// may be equal to other records, only while no two places of one session
// share a write: keep_states_apart makes sure of it.

#include <cstddef>
#include <span>
#include <vector>

#include "wavelark/engine/engine.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

// The states the audio side's plug-ins have now into the hosted inserts of
// `session` that hold those plug-ins: what a save writes, so that it keeps
// what playback hears. Only the tracks that change are taken for change.
// The count stored. Asks for every plug-in of the current session.
std::size_t take_live_plugin_states(model::Session& session);
// The same for tracks of the current session (a track preset, a preset's
// comparison), with one asking for all of them.
std::size_t take_live_plugin_states(std::span<model::Track> tracks);
inline std::size_t take_live_plugin_states(model::Track& track) { return take_live_plugin_states({&track, 1}); }

// The session has a hosted insert or instrument: the audio side runs something of it.
bool holds_hosted_plugins(const model::Session& session);
// Both sessions hold a hosted insert of the same plug-in at `place`.
bool same_plugin_at(const model::Session& a, const model::Session& b, PluginPlace place);

// What a change from one session to another needs of the running plug-ins'
// states (see the top of this file).
struct StateNeeds {
    // Some hosted place changed: a plug-in dropped, made or kept with a
    // state written anew. False for a change of anything else.
    bool touched = false;
    // Places of `from` whose plug-in `to` does not keep.
    std::vector<PluginPlace> dropped;
    // An insert of `to` (at `to`) whose state is the very write of the
    // insert at `from` in `from`: a copy, a move, or a plug-in made again
    // at its own place (another width, another rate).
    std::vector<PluginMove> carried;
    // Of the places copies came from, those `to` keeps as they were.
    std::vector<PluginPlace> sources;
    // Places whose plug-in `to` keeps and whose state the change wrote.
    std::vector<PluginPlace> written;

    // Every place of `from` whose running state the change needs, sorted.
    std::vector<PluginPlace> asked() const;
};
StateNeeds state_needs(const model::Session& from, const model::Session& to);

// What going from one session to another does to the running hosted
// plug-ins. A plug-in is kept at its place when the place holds the same
// plug-in id on a track of the same kind and channel layout (for the main
// track, the same main output) at the same sample rate; otherwise it is made
// again there.
struct PluginTransition {
    // Places of `from` whose plug-in `to` does not keep.
    std::vector<PluginPlace> gone;
    // Places of `to` whose plug-in is made there (new, another, made again).
    std::vector<PluginPlace> made;
    // Places whose plug-in is kept and whose stored state differs.
    std::vector<PluginPlace> restated;
    // Inserts of `from` that left their place and turn up at another one
    // holding the very write of their state: the same insert moved. Told by
    // the write, not the record: two inserts of equal records (both fresh,
    // or one a copy of the other) exchanged are two moves.
    std::vector<PluginMove> moved;
};
PluginTransition plugin_transition(const model::Session& from, const model::Session& to);

// With `states` the running plug-ins' (as the audio side gave them):
// Stores them at `places` of `session` where they differ from the record; the count.
std::size_t store_running_states(model::Session& session, std::span<const PluginPlace> places,
                                 std::span<const mix::LivePluginState> states);
// What the plug-in running at `from` holds, into the insert at `to` of
// `session` when that is the same plug-in, as a write of its own; false when
// there is none to carry.
bool carry_running_state(model::Session& session, PluginPlace from, PluginPlace to,
                         std::span<const mix::LivePluginState> states);
// Of `places`, those whose stored state in `session` is not what the plug-in
// running there holds (a place nothing runs at counts among them).
std::vector<PluginPlace> states_not_running(const model::Session& session, std::span<const PluginPlace> places,
                                            std::span<const mix::LivePluginState> states);

// The places as the audio side is asked for them (sorted, none twice).
std::vector<mix::LivePlace> live_places_of(std::span<const PluginPlace> places);

// Gives each hosted insert of `session` that shares its state's write with
// another place one of its own (the same text); the count renewed. Only
// the tracks renewed are taken for change.
std::size_t keep_states_apart(model::Session& session);
// No two hosted places of `session` share a write.
bool states_apart(const model::Session& session);

}  // namespace wavelark::engine
