#pragma once
// The plug-in hosts the mixer asks for ids its built-in factory does not
// know, in the fixed order CLAP, VST3, Audio Units. The registry is empty
// until the hosts are built; each host installs its factory at start-up and
// tests install fakes. Slots are atomic pointers, so the renderer's thread
// reads them without a lock.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/dsp/plugin.hpp"
#include "wavelark/model/plugin_desc.hpp"

namespace wavelark::model {
struct Session;
}  // namespace wavelark::model

namespace wavelark::mix {

enum class PluginHost : std::uint8_t { Clap = 0, Vst3 = 1, AudioUnit = 2 };
inline constexpr std::size_t plugin_host_count = 3;

// A host's create_plugin: an instance for an id it serves, null otherwise
// (a host logs its own load failures).
using HostFactory = std::unique_ptr<dsp::PluginInstance> (*)(std::string_view plugin_id);

// Installs or (with null) removes the factory of one host.
void set_host_factory(PluginHost host, HostFactory factory);
// Asks the installed hosts in order; the first instance wins.
std::unique_ptr<dsp::PluginInstance> create_hosted_plugin(std::string_view plugin_id);

// A host's plugin_info: the description of an id it serves, null otherwise.
// The host keeps what it returns alive for the rest of the process.
using HostDescriber = const dsp::PluginInfo* (*)(std::string_view plugin_id);

// Installs or (with null) removes the describer of one host.
void set_host_describer(PluginHost host, HostDescriber describer);
// The description from that host alone; null when it has no describer or
// does not serve the id.
const dsp::PluginInfo* hosted_plugin_info(PluginHost host, std::string_view plugin_id);

// The VST3 host's class list: a copy of its cached list (scanning first when
// it has none), or with `rescan` the list after forgetting the cache and the
// ids that failed to load.
using Vst3Lister = std::vector<model::vst3_host::PluginDescription> (*)(bool rescan);

void set_vst3_lister(Vst3Lister lister);
// Empty when no VST3 host is installed.
std::vector<model::vst3_host::PluginDescription> vst3_plugin_list(bool rescan);

// The CLAP host's plug-in list, the same way.
using ClapLister = std::vector<model::clap_host::PluginDescription> (*)(bool rescan);

void set_clap_lister(ClapLister lister);
// Empty when no CLAP host is installed.
std::vector<model::clap_host::PluginDescription> clap_plugin_list(bool rescan);

// The program runs its plug-in scans (the first at start, every rescan) on a
// thread of its own, since a scan may wait for a module's probe up to its
// bound: the interface asks whether one runs (a list or a creation would wait
// for it then) and hands rescans to it. Tests install none: scans run where
// they are asked for.
struct ScanService {
    bool (*running)() = nullptr;
    // Starts a rescan of that host's list (after the one running, if any).
    void (*start_rescan)(PluginHost host) = nullptr;
};
void set_scan_service(ScanService service);
// A scan of the installed service runs; false without a service.
bool plugin_scan_running();
// Hands a rescan to the service; false without one (the caller rescans itself).
bool start_background_rescan(PluginHost host);

// The state a hosted plug-in of the audio side has now.
struct LivePluginState {
    std::uint64_t track_id = 0;
    std::uint64_t slot = 0;  // an insert slot, or instrument_index
    std::string plugin_id;
    std::vector<std::uint8_t> bytes;
};

// What the audio side's plug-ins hold now (their editors change states
// without a word to the session). Everything that turns a session into
// sound or a file asks it: an offline render makes its hosted plug-ins from
// these states rather than from the ones the session last stored, a save
// stores them, so both hear what playback hears. A change of the session
// asks only for the plug-ins it drops, copies or rebuilds, since each asking
// waits for the audio side and has every plug-in asked save its state.
//
// The program installs its playback side's source; only the thread that
// installed it asks it (the others, and every caller without one installed,
// get none). A source gives none when the audio side does not answer; the
// caller then has the states the session stored, and the open
// LiveStatesOnce says so.

// A place a hosted plug-in runs at: a track and an insert slot, or
// instrument_index.
struct LivePlace {
    std::uint64_t track_id = 0;
    std::uint64_t slot = 0;
    friend auto operator<=>(const LivePlace&, const LivePlace&) = default;
};

struct LiveStateAsk {
    // The session whose running plug-ins are asked: the source hands it to
    // the audio side first when that holds another one (a change asks for
    // the plug-ins of the session before it). None: the current session.
    std::shared_ptr<const model::Session> session;
    // Only the plug-ins at these places (sorted, none twice); none: every one.
    std::optional<std::vector<LivePlace>> places;
};

using LiveStateSource = std::function<std::optional<std::vector<LivePluginState>>(const LiveStateAsk&)>;
void set_live_state_source(LiveStateSource source);
using LivePluginStates = std::shared_ptr<const std::vector<LivePluginState>>;
// Never null; empty without a source on this thread. Every plug-in of the
// current session.
LivePluginStates live_plugin_states();
// As asked; an empty list of places asks nothing. Within a LiveStatesOnce
// the states may hold more plug-ins than were asked for.
LivePluginStates live_plugin_states(const LiveStateAsk& ask);

// While one lives on a thread, that thread's live states are asked of the
// source once and handed out again: one command asks in several places (the
// states stored before a save, the file, the renderer that learns the delay
// and the one that renders, each track of a commit), and each asking waits
// for the audio side and has every plug-in save its state. An asking for
// places already answered in the scope asks nothing; one for others asks
// only for those. Scopes nest; the outermost one ends the reuse.
class LiveStatesOnce {
public:
    LiveStatesOnce();
    ~LiveStatesOnce();
    LiveStatesOnce(const LiveStatesOnce&) = delete;
    LiveStatesOnce& operator=(const LiveStatesOnce&) = delete;
    // States the caller collected itself from the same source, of every
    // plug-in (none: the audio side did not answer): the open scope hands
    // these out instead of asking again. Nothing without a scope.
    static void offer(std::optional<std::vector<LivePluginState>> states);
    // The audio side did not answer an asking within this scope: what was
    // rendered or saved holds the states the session stored instead.
    bool unanswered() const;
    // The audio side was asked (or answered for) within this scope.
    bool asked() const;
};
// The state of the plug-in at (track, slot) among `states` when it is that
// plug-in; none otherwise.
std::optional<std::span<const std::uint8_t>> live_state_of(std::span<const LivePluginState> states,
                                                           std::uint64_t track_id, std::uint64_t slot,
                                                           std::string_view plugin_id);

}  // namespace wavelark::mix
