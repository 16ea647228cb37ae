#pragma once
// The hosted plug-ins that run for the session, as the engine follows them.
//
// The audio side runs one instance per hosted insert (and instrument). It is
// made from the insert's stored state when the insert first appears at its
// place, and kept while the place holds the same plug-in on the same channels
// at the same rate; what its editor then changes reaches the session only
// when someone asks the audio side (mix::live_plugin_states). So:
//
// - what is recorded (a session undo or redo can bring back) and what is
//   copied (a duplicate, a preset, a saved file) holds the states the
//   running plug-ins have now: take_live_plugin_states;
// - a place that a change gives another plug-in, or a state other than the
//   one running there, has its plug-in made anew from the record
//   (plugin_transition says which, Engine::take_plugins_to_remake hands
//   them to the interface);
// - undo and redo leave a running plug-in's state alone unless the step set
//   it, and carry the states of the inserts the step moved with them.

#include <cstddef>
#include <span>
#include <vector>

#include "wavelark/engine/engine.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

// The states the audio side's plug-ins have now into the hosted inserts of
// `session` that hold those plug-ins: what a save writes, so that it keeps
// what playback hears. Only the tracks that change are taken for change.
// The count stored.
std::size_t take_live_plugin_states(model::Session& session);
// The same for one track (a track preset).
std::size_t take_live_plugin_states(model::Track& track);
// The same at `places` only.
std::size_t take_live_plugin_states(model::Session& session, std::span<const PluginPlace> places);
// What the plug-in running at `from` holds now, into the insert at `to` of
// `session` when that is the same plug-in; false when there is none to carry.
bool carry_live_plugin_state(model::Session& session, PluginPlace from, PluginPlace to);

// The session has a hosted insert or instrument: the audio side runs
// something of it.
bool holds_hosted_plugins(const model::Session& session);
// The plug-ins running for `session` hold a state other than the stored one
// somewhere (asks the audio side).
bool live_plugin_states_differ(const model::Session& session);
// Of `places`, those whose stored state in `session` is not what the plug-in
// running there holds now (a place nothing runs at counts among them).
std::vector<PluginPlace> states_not_running(const model::Session& session, std::span<const PluginPlace> places);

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
    // Inserts of `from` that left their place (gone or restated there) and
    // turn up whole, state and all, at another place where a plug-in is made
    // or restated: the same insert moved.
    std::vector<PluginMove> moved;
};
PluginTransition plugin_transition(const model::Session& from, const model::Session& to);

}  // namespace wavelark::engine
