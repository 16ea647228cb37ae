// The running hosted plug-ins of a session: their states into the records,
// and what a change of the session does to them.

#include "wavelark/engine/live_plugins.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/mix/renderer.hpp"

namespace wavelark::engine {

namespace {

using model::Insert;
using model::Session;
using model::Track;

template <class TrackT>
auto slot_at(TrackT& track, std::uint64_t slot) -> decltype(&track.instrument) {
    if (slot == mix::instrument_index) return &track.instrument;
    return slot < track.mixer.inserts.size() ? &track.mixer.inserts[slot] : nullptr;
}

// The hosted insert at a slot of a track, if it holds one.
const Insert* hosted_at(const Track& track, std::uint64_t slot) {
    const auto* held = slot_at(track, slot);
    return held && *held && mix::is_hosted_plugin_id((*held)->plugin) ? &**held : nullptr;
}

// The slots a hosted plug-in may run in: the inserts, then the instrument.
std::vector<std::uint64_t> plugin_slots(std::size_t inserts) {
    std::vector<std::uint64_t> slots;
    for (std::size_t i = 0; i < inserts; ++i) slots.push_back(i);
    slots.push_back(mix::instrument_index);
    return slots;
}

bool holds_hosted(const Track& track) {
    return std::ranges::any_of(plugin_slots(track.mixer.inserts.size()),
                               [&](std::uint64_t slot) { return hosted_at(track, slot) != nullptr; });
}

std::optional<std::size_t> track_index(const Session& session, std::uint64_t id) {
    for (std::size_t i = 0; i < session.tracks.size(); ++i)
        if (session.tracks[i].id == id) return i;
    return std::nullopt;
}

bool differs(const Insert& insert, std::span<const std::uint8_t> bytes) {
    Insert stored;
    stored.set_state_bytes(bytes);
    return stored.state != insert.state;
}

// The state of the plug-in running at `at` when it is the plug-in `insert` names.
std::optional<std::span<const std::uint8_t>> running_state(const mix::LivePluginStates& held, PluginPlace at,
                                                           const Insert& insert) {
    return mix::live_state_of(*held, at.track, at.slot, insert.plugin);
}

std::size_t take_for(Track& track, std::span<const mix::LivePluginState> states) {
    std::size_t stored = 0;
    for (const mix::LivePluginState& live : states) {
        if (live.track_id != track.id) continue;
        auto* held = slot_at(track, live.slot);
        if (!held || !*held || (*held)->plugin != live.plugin_id || !differs(**held, live.bytes)) continue;
        (*held)->set_state_bytes(live.bytes);
        ++stored;
    }
    return stored;
}

}  // namespace

std::size_t take_live_plugin_states(Session& session) {
    if (!holds_hosted_plugins(session)) return 0;
    const mix::LivePluginStates held = mix::live_plugin_states();
    const std::vector<mix::LivePluginState>& states = *held;
    std::size_t stored = 0;
    for (std::size_t i = 0; i < session.tracks.size() && !states.empty(); ++i) {
        const Track& track = std::as_const(session.tracks)[i];
        const bool changes = std::ranges::any_of(states, [&](const mix::LivePluginState& live) {
            const Insert* insert = live.track_id == track.id ? hosted_at(track, live.slot) : nullptr;
            return insert && insert->plugin == live.plugin_id && differs(*insert, live.bytes);
        });
        if (changes) stored += take_for(session.tracks.mut(i), states);
    }
    return stored;
}

std::size_t take_live_plugin_states(Track& track) {
    if (!holds_hosted(track)) return 0;
    return take_for(track, *mix::live_plugin_states());
}

std::size_t take_live_plugin_states(Session& session, std::span<const PluginPlace> places) {
    if (places.empty() || !holds_hosted_plugins(session)) return 0;
    const mix::LivePluginStates held = mix::live_plugin_states();
    std::size_t stored = 0;
    for (const PluginPlace& place : places) {
        const auto i = track_index(session, place.track);
        const Insert* now = i ? hosted_at(std::as_const(session.tracks)[*i], place.slot) : nullptr;
        if (!now) continue;
        const auto bytes = running_state(held, place, *now);
        if (!bytes || !differs(*now, *bytes)) continue;
        (*slot_at(session.tracks.mut(*i), place.slot))->set_state_bytes(*bytes);
        ++stored;
    }
    return stored;
}

bool carry_live_plugin_state(Session& session, PluginPlace from, PluginPlace to) {
    const auto i = track_index(session, to.track);
    const Insert* now = i ? hosted_at(std::as_const(session.tracks)[*i], to.slot) : nullptr;
    if (!now) return false;
    const auto bytes = running_state(mix::live_plugin_states(), from, *now);
    if (!bytes) return false;
    if (differs(*now, *bytes)) (*slot_at(session.tracks.mut(*i), to.slot))->set_state_bytes(*bytes);
    return true;
}

bool holds_hosted_plugins(const Session& session) {
    return std::ranges::any_of(session.tracks, [](const Track& track) { return holds_hosted(track); });
}

bool live_plugin_states_differ(const Session& session) {
    if (!holds_hosted_plugins(session)) return false;
    const mix::LivePluginStates held = mix::live_plugin_states();
    return std::ranges::any_of(*held, [&](const mix::LivePluginState& live) {
        const Track* track = session.track_by_id(live.track_id);
        const Insert* insert = track ? hosted_at(*track, live.slot) : nullptr;
        return insert && insert->plugin == live.plugin_id && differs(*insert, live.bytes);
    });
}

std::vector<PluginPlace> states_not_running(const Session& session, std::span<const PluginPlace> places) {
    std::vector<PluginPlace> out;
    if (places.empty()) return out;
    const mix::LivePluginStates held = mix::live_plugin_states();
    for (const PluginPlace& place : places) {
        const Track* track = session.track_by_id(place.track);
        const Insert* insert = track ? hosted_at(*track, place.slot) : nullptr;
        if (!insert) continue;
        const auto bytes = running_state(held, place, *insert);
        if (!bytes || differs(*insert, *bytes)) out.push_back(place);
    }
    return out;
}

PluginTransition plugin_transition(const Session& from, const Session& to) {
    PluginTransition t;
    const bool same_rate = from.sample_rate == to.sample_rate;
    const bool same_main = mix::main_output_format(from).second == mix::main_output_format(to).second;
    std::unordered_map<std::uint64_t, std::size_t> index;
    for (std::size_t i = 0; i < from.tracks.size(); ++i) index.emplace(from.tracks[i].id, i);
    std::vector<bool> seen(from.tracks.size(), false);

    for (std::size_t j = 0; j < to.tracks.size(); ++j) {
        const Track& after = to.tracks[j];
        const auto found = index.find(after.id);
        const Track* before = found == index.end() ? nullptr : &from.tracks[found->second];
        const bool main = after.kind == model::TrackKind::Master;
        if (before) {
            seen[found->second] = true;
            // The very same record: nothing of it changed.
            if (same_rate && (same_main || !main) && from.tracks.handle(found->second).same(to.tracks.handle(j)))
                continue;
        }
        const bool fits = before && same_rate && before->kind == after.kind && before->format == after.format &&
                          (same_main || !main);
        const std::size_t inserts = std::max(after.mixer.inserts.size(), before ? before->mixer.inserts.size() : 0);
        for (const std::uint64_t slot : plugin_slots(inserts)) {
            const Insert* was = before ? hosted_at(*before, slot) : nullptr;
            const Insert* is = hosted_at(after, slot);
            const bool kept = was && is && fits && was->plugin == is->plugin;
            const PluginPlace place{after.id, slot};
            if (was && !kept) t.gone.push_back(place);
            if (is && !kept) t.made.push_back(place);
            if (kept && was->state != is->state) t.restated.push_back(place);
        }
    }
    for (std::size_t i = 0; i < from.tracks.size(); ++i) {
        if (seen[i]) continue;
        const Track& gone = from.tracks[i];
        for (const std::uint64_t slot : plugin_slots(gone.mixer.inserts.size()))
            if (hosted_at(gone, slot)) t.gone.push_back({gone.id, slot});
    }

    // A record that left its place and turned up whole at another one is
    // that insert moved (slots exchanged, say), not a new one.
    std::vector<PluginPlace> sources = t.gone;
    sources.insert(sources.end(), t.restated.begin(), t.restated.end());
    std::vector<PluginPlace> targets = t.made;
    targets.insert(targets.end(), t.restated.begin(), t.restated.end());
    const auto insert_of = [](const Session& session, PluginPlace place) -> const Insert* {
        const Track* track = session.track_by_id(place.track);
        return track ? hosted_at(*track, place.slot) : nullptr;
    };
    std::vector<bool> used(sources.size(), false);
    for (const PluginPlace& target : targets) {
        const Insert* moved = insert_of(to, target);
        for (std::size_t k = 0; moved && k < sources.size(); ++k) {
            if (used[k] || sources[k] == target) continue;
            const Insert* was = insert_of(from, sources[k]);
            if (!was || !(*was == *moved)) continue;
            used[k] = true;
            t.moved.push_back({sources[k], target});
            break;
        }
    }
    return t;
}

}  // namespace wavelark::engine
