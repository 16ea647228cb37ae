/*
 * Connects the mix code to plug-in hosts through functions registered at run time, so nothing here
 * depends on a particular host. Until a function is registered, its query gives null, an empty
 * list or false. The second half fetches the live states of open plug-ins from a source bound to
 * one thread. Within a LiveStatesOnce scope the answers are kept per thread, so a place already
 * asked about is not asked about again.
 */
#include "wavelark/mix/plugin_hosts.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <mutex>
#include <thread>

namespace wavelark::mix {

namespace {
// Indexed by the PluginHost value; null means not registered. Stores release and loads acquire, so
// a reader that sees a pointer also sees what was written before it was registered.
std::array<std::atomic<HostFactory>, plugin_host_count> factories{};
std::array<std::atomic<HostDescriber>, plugin_host_count> describers{};
std::atomic<Vst3Lister> vst3_lister{nullptr};
std::atomic<ClapLister> clap_lister{nullptr};
std::atomic<bool (*)()> scan_running{nullptr};
std::atomic<void (*)(PluginHost)> scan_rescan{nullptr};

// The source is called only on the thread that set it; `thread` remembers which one that is.
struct LiveSource {
    std::mutex mutex;
    LiveStateSource source;
    std::thread::id thread;
};

LiveSource& live_source() {
    // Never deleted, so it can still be used while other static objects are destroyed at exit.
    static LiveSource* s = new LiveSource;
    return *s;
}

// The open LiveStatesOnce scopes of this thread and what they hold.
struct HeldStates {
    int depth = 0;
    LivePluginStates states;
    // Every plug-in is among `states`; else the places asked (sorted).
    bool every = false;
    // Must stay sorted for the set operations below. It includes places that gave no state, so
    // they are not asked about again.
    std::vector<LivePlace> answered;
    bool unanswered = false;
};
thread_local HeldStates held;

LivePluginStates none_held() { return std::make_shared<const std::vector<LivePluginState>>(); }

// What a source gave, added to what the scope holds.
void hold(std::optional<std::vector<LivePluginState>> states, const std::optional<std::vector<LivePlace>>& asked) {
    if (!states) {
        held.unanswered = true;
        if (!held.states) held.states = none_held();
        return;
    }
    if (!asked || !held.states || held.states->empty()) {
        // A new list is made each time because earlier callers may still share the old one, which
        // must not change under them.
        held.states = std::make_shared<const std::vector<LivePluginState>>(std::move(*states));
    } else {
        // An asking for other places than those held: rare (a command asks
        // for all it needs at once), so the held ones are copied.
        std::vector<LivePluginState> all = *held.states;
        all.insert(all.end(), std::make_move_iterator(states->begin()), std::make_move_iterator(states->end()));
        held.states = std::make_shared<const std::vector<LivePluginState>>(std::move(all));
    }
    if (!asked) {
        held.every = true;
        return;
    }
    std::vector<LivePlace> merged;
    // With A and B held and B and C asked, the merged list is A, B, C. Both inputs must be sorted.
    std::ranges::set_union(held.answered, *asked, std::back_inserter(merged));
    held.answered = std::move(merged);
}

// The places of `wanted` the scope does not hold.
std::vector<LivePlace> not_held(const std::vector<LivePlace>& wanted) {
    std::vector<LivePlace> missing;
    std::ranges::set_difference(wanted, held.answered, std::back_inserter(missing));
    return missing;
}
}  // namespace

void set_host_factory(PluginHost host, HostFactory factory) {
    factories[static_cast<std::size_t>(host)].store(factory, std::memory_order_release);
}

// Hosts are tried in index order and the first instance made wins; null means no host knows the
// id.
std::unique_ptr<dsp::PluginInstance> create_hosted_plugin(std::string_view plugin_id) {
    for (auto& slot : factories)
        if (const HostFactory factory = slot.load(std::memory_order_acquire))
            if (auto instance = factory(plugin_id)) return instance;
    return nullptr;
}

void set_host_describer(PluginHost host, HostDescriber describer) {
    describers[static_cast<std::size_t>(host)].store(describer, std::memory_order_release);
}

const dsp::PluginInfo* hosted_plugin_info(PluginHost host, std::string_view plugin_id) {
    const auto index = static_cast<std::size_t>(host);
    if (index >= plugin_host_count) return nullptr;
    const HostDescriber describer = describers[index].load(std::memory_order_acquire);
    return describer ? describer(plugin_id) : nullptr;
}

void set_vst3_lister(Vst3Lister lister) { vst3_lister.store(lister, std::memory_order_release); }

std::vector<model::vst3_host::PluginDescription> vst3_plugin_list(bool rescan) {
    const Vst3Lister lister = vst3_lister.load(std::memory_order_acquire);
    if (!lister) return {};
    return lister(rescan);
}

void set_clap_lister(ClapLister lister) { clap_lister.store(lister, std::memory_order_release); }

std::vector<model::clap_host::PluginDescription> clap_plugin_list(bool rescan) {
    const ClapLister lister = clap_lister.load(std::memory_order_acquire);
    if (!lister) return {};
    return lister(rescan);
}

void set_scan_service(ScanService service) {
    scan_running.store(service.running, std::memory_order_release);
    scan_rescan.store(service.start_rescan, std::memory_order_release);
}

bool plugin_scan_running() {
    const auto running = scan_running.load(std::memory_order_acquire);
    return running && running();
}

// True means the rescan was started, not that it has finished.
bool start_background_rescan(PluginHost host) {
    const auto start = scan_rescan.load(std::memory_order_acquire);
    if (!start) return false;
    start(host);
    return true;
}

// Call this on the thread that may run the source, as other threads will get no states from it.
void set_live_state_source(LiveStateSource source) {
    LiveSource& s = live_source();
    std::lock_guard lock(s.mutex);
    s.source = std::move(source);
    s.thread = std::this_thread::get_id();
}

LivePluginStates live_plugin_states() { return live_plugin_states(LiveStateAsk{}); }

// The result is never null. Inside a scope it may hold more places than were asked for, so callers
// should look up what they need with live_state_of.
LivePluginStates live_plugin_states(const LiveStateAsk& ask) {
    if (ask.places && ask.places->empty()) return held.depth > 0 && held.states ? held.states : none_held();
    LiveStateAsk missing{ask.session, std::nullopt};
    if (held.depth > 0 && held.states) {
        // An unanswered asking is not repeated within the scope either.
        if (held.every || held.unanswered) return held.states;
        if (ask.places) {
            // With A held and A and B wanted, the source is asked for B alone.
            missing.places = not_held(*ask.places);
            if (missing.places->empty()) return held.states;
        }
    } else {
        missing.places = ask.places;
    }
    LiveSource& s = live_source();
    LiveStateSource source;
    {
        // The source is copied under the lock and called after it is released, so a source that
        // calls back into this code does not deadlock.
        std::lock_guard lock(s.mutex);
        if (s.source && s.thread == std::this_thread::get_id()) source = s.source;
    }
    if (!source) return held.depth > 0 && held.states ? held.states : none_held();
    std::optional<std::vector<LivePluginState>> answer = source(missing);
    if (held.depth > 0) {
        hold(std::move(answer), missing.places);
        return held.states;
    }
    return std::make_shared<const std::vector<LivePluginState>>(
        std::move(answer).value_or(std::vector<LivePluginState>{}));
}

LiveStatesOnce::LiveStatesOnce() { ++held.depth; }

// Scopes nest: only the outermost one drops what is held.
LiveStatesOnce::~LiveStatesOnce() {
    if (--held.depth > 0) return;
    held = HeldStates{};
}

// Replaces everything held with a complete set, so the source is not called again in this scope.
// An empty offer marks the scope unanswered, with the same effect. Outside a scope it does
// nothing.
void LiveStatesOnce::offer(std::optional<std::vector<LivePluginState>> states) {
    if (held.depth == 0) return;
    const int depth = held.depth;
    held = HeldStates{};
    held.depth = depth;
    hold(std::move(states), std::nullopt);
}

bool LiveStatesOnce::unanswered() const { return held.unanswered; }

// True once an answer, a failed one included, or an offer was taken in; hold() never leaves the
// list null.
bool LiveStatesOnce::asked() const { return held.states != nullptr; }

// The returned span points into `states` and is valid only as long as they are. Track, slot and
// plug-in id must all match, so a state left from another plug-in in the same slot is not
// returned.
std::optional<std::span<const std::uint8_t>> live_state_of(std::span<const LivePluginState> states,
                                                           std::uint64_t track_id, std::uint64_t slot,
                                                           std::string_view plugin_id) {
    for (const LivePluginState& s : states)
        if (s.track_id == track_id && s.slot == slot && s.plugin_id == plugin_id) return std::span(s.bytes);
    return std::nullopt;
}

}  // namespace wavelark::mix
