// The running hosted plug-ins of a session: their states into the records,
// and what a change of the session does to them and needs of them.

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
template <class F>
void each_slot(std::size_t inserts, F&& visit) {
    for (std::size_t i = 0; i < inserts; ++i) visit(std::uint64_t{i});
    visit(mix::instrument_index);
}

template <class F>
void each_hosted(const Track& track, F&& visit) {
    each_slot(track.mixer.inserts.size(), [&](std::uint64_t slot) {
        if (const Insert* insert = hosted_at(track, slot)) visit(slot, *insert);
    });
}

bool holds_hosted(const Track& track) {
    bool any = false;
    each_hosted(track, [&](std::uint64_t, const Insert&) { any = true; });
    return any;
}

std::optional<std::size_t> track_index(const Session& session, std::uint64_t id) {
    for (std::size_t i = 0; i < session.tracks.size(); ++i)
        if (session.tracks[i].id == id) return i;
    return std::nullopt;
}

const Insert* insert_of(const Session& session, PluginPlace place) {
    const Track* track = session.track_by_id(place.track);
    return track ? hosted_at(*track, place.slot) : nullptr;
}

bool differs(const Insert& insert, std::span<const std::uint8_t> bytes) {
    Insert stored;
    stored.set_state_bytes(bytes);
    return stored.state != insert.state;
}

// The state of the plug-in running at `at` when it is the plug-in `insert` names.
std::optional<std::span<const std::uint8_t>> running_state(std::span<const mix::LivePluginState> states, PluginPlace at,
                                                           const Insert& insert) {
    return mix::live_state_of(states, at.track, at.slot, insert.plugin);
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

// One insert place a change from one session to another may have touched:
// the hosted inserts there before and after, and whether the plug-in is kept.
struct PlaceChange {
    PluginPlace place;
    const Insert* was = nullptr;
    const Insert* is = nullptr;
    bool kept = false;
};

// Every slot of each track that is not the very same record in both
// sessions, then every hosted place of the tracks `to` no longer has.
template <class Visit>
void each_touched_place(const Session& from, const Session& to, Visit&& visit) {
    const bool same_rate = from.sample_rate == to.sample_rate;
    const bool same_main = mix::main_output_format(from).second == mix::main_output_format(to).second;
    // The tracks are paired by id: by position while both lists hold the
    // same ids in the same order (every change but adding, deleting and
    // reordering tracks), else through an index.
    bool in_step = from.tracks.size() == to.tracks.size();
    for (std::size_t i = 0; in_step && i < to.tracks.size(); ++i) in_step = from.tracks[i].id == to.tracks[i].id;
    std::unordered_map<std::uint64_t, std::size_t> index;
    if (!in_step)
        for (std::size_t i = 0; i < from.tracks.size(); ++i) index.emplace(from.tracks[i].id, i);
    std::vector<bool> seen(from.tracks.size(), false);

    for (std::size_t j = 0; j < to.tracks.size(); ++j) {
        const Track& after = to.tracks[j];
        std::optional<std::size_t> found;
        if (in_step) {
            found = j;
        } else if (const auto it = index.find(after.id); it != index.end()) {
            found = it->second;
        }
        const Track* before = found ? &from.tracks[*found] : nullptr;
        const bool main = after.kind == model::TrackKind::Master;
        if (before) {
            seen[*found] = true;
            // The very same record: nothing of it changed.
            if (same_rate && (same_main || !main) && from.tracks.handle(*found).same(to.tracks.handle(j))) continue;
        }
        const bool fits = before && same_rate && before->kind == after.kind && before->format == after.format &&
                          (same_main || !main);
        const std::size_t inserts = std::max(after.mixer.inserts.size(), before ? before->mixer.inserts.size() : 0);
        each_slot(inserts, [&](std::uint64_t slot) {
            const Insert* was = before ? hosted_at(*before, slot) : nullptr;
            const Insert* is = hosted_at(after, slot);
            if (was || is) visit(PlaceChange{{after.id, slot}, was, is, was && is && fits && was->plugin == is->plugin});
        });
    }
    for (std::size_t i = 0; i < from.tracks.size(); ++i) {
        if (seen[i]) continue;
        const Track& gone = from.tracks[i];
        each_hosted(gone, [&](std::uint64_t slot, const Insert& insert) {
            visit(PlaceChange{{gone.id, slot}, &insert, nullptr, false});
        });
    }
}

// Every hosted place of a session with its state's write, sorted by write.
struct WrittenPlace {
    std::uint64_t write = 0;
    PluginPlace place;
    const Insert* insert = nullptr;
};
std::vector<WrittenPlace> written_places(const Session& session) {
    std::vector<WrittenPlace> out;
    for (const Track& track : session.tracks)
        each_hosted(track, [&](std::uint64_t slot, const Insert& insert) {
            out.push_back({insert.state.write_id(), {track.id, slot}, &insert});
        });
    std::ranges::sort(out, {}, &WrittenPlace::write);
    return out;
}

// Where the inserts of another session came from in `from`: the place
// whose insert of the same plug-in holds the very write of their state. The
// write, not an equal record, tells one insert from another: two fresh
// inserts of one plug-in are equal records, and so are an insert and its
// copy. The index is made when first asked.
class Origins {
public:
    explicit Origins(const Session& from) : from_(from) {}
    const WrittenPlace* of(const Insert& insert) {
        if (!writes_) writes_ = written_places(from_);
        const std::uint64_t write = insert.state.write_id();
        const auto found = std::ranges::lower_bound(*writes_, write, {}, &WrittenPlace::write);
        if (found == writes_->end() || found->write != write || found->insert->plugin != insert.plugin) return nullptr;
        return &*found;
    }

private:
    const Session& from_;
    std::optional<std::vector<WrittenPlace>> writes_;
};

// `to` still holds the insert an origin names at its place: what came from
// it is a copy, not the insert moved.
bool stays(const Session& to, const WrittenPlace& origin) {
    const Insert* left = insert_of(to, origin.place);
    return left && left->state.same(origin.insert->state);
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

std::size_t take_live_plugin_states(std::span<Track> tracks) {
    std::vector<PluginPlace> places;
    for (const Track& track : tracks)
        each_hosted(track, [&](std::uint64_t slot, const Insert&) { places.push_back({track.id, slot}); });
    if (places.empty()) return 0;
    const mix::LivePluginStates held = mix::live_plugin_states({nullptr, live_places_of(places)});
    std::size_t stored = 0;
    for (Track& track : tracks) stored += take_for(track, *held);
    return stored;
}

std::size_t store_running_states(Session& session, std::span<const PluginPlace> places,
                                 std::span<const mix::LivePluginState> states) {
    std::size_t stored = 0;
    for (const PluginPlace& place : places) {
        const auto i = track_index(session, place.track);
        const Insert* now = i ? hosted_at(std::as_const(session.tracks)[*i], place.slot) : nullptr;
        if (!now) continue;
        const auto bytes = running_state(states, place, *now);
        if (!bytes || !differs(*now, *bytes)) continue;
        (*slot_at(session.tracks.mut(*i), place.slot))->set_state_bytes(*bytes);
        ++stored;
    }
    return stored;
}

bool carry_running_state(Session& session, PluginPlace from, PluginPlace to,
                         std::span<const mix::LivePluginState> states) {
    const auto i = track_index(session, to.track);
    const Insert* now = i ? hosted_at(std::as_const(session.tracks)[*i], to.slot) : nullptr;
    if (!now) return false;
    const auto bytes = running_state(states, from, *now);
    if (!bytes) return false;
    Insert& insert = **slot_at(session.tracks.mut(*i), to.slot);
    if (differs(insert, *bytes)) insert.set_state_bytes(*bytes);
    else insert.state = insert.state.renewed();
    return true;
}

bool holds_hosted_plugins(const Session& session) {
    return std::ranges::any_of(session.tracks, [](const Track& track) { return holds_hosted(track); });
}

bool same_plugin_at(const Session& a, const Session& b, PluginPlace place) {
    const Insert* here = insert_of(a, place);
    const Insert* there = insert_of(b, place);
    return here && there && here->plugin == there->plugin;
}

std::vector<PluginPlace> states_not_running(const Session& session, std::span<const PluginPlace> places,
                                            std::span<const mix::LivePluginState> states) {
    std::vector<PluginPlace> out;
    for (const PluginPlace& place : places) {
        const Insert* insert = insert_of(session, place);
        if (!insert) continue;
        const auto bytes = running_state(states, place, *insert);
        if (!bytes || differs(*insert, *bytes)) out.push_back(place);
    }
    return out;
}

std::vector<mix::LivePlace> live_places_of(std::span<const PluginPlace> places) {
    std::vector<mix::LivePlace> out;
    for (const PluginPlace& p : places) out.push_back({p.track, p.slot});
    std::ranges::sort(out);
    const auto [first, last] = std::ranges::unique(out);
    out.erase(first, last);
    return out;
}

std::vector<PluginPlace> StateNeeds::asked() const {
    std::vector<PluginPlace> out = dropped;
    for (const PluginMove& c : carried) out.push_back(c.from);
    out.insert(out.end(), written.begin(), written.end());
    std::ranges::sort(out);
    const auto [first, last] = std::ranges::unique(out);
    out.erase(first, last);
    return out;
}

StateNeeds state_needs(const Session& from, const Session& to) {
    StateNeeds needs;
    Origins origins(from);
    each_touched_place(from, to, [&](const PlaceChange& c) {
        if (c.was && !c.kept) {
            needs.touched = true;
            needs.dropped.push_back(c.place);
        }
        if (!c.is || (c.was && c.kept && c.is->state.same(c.was->state))) return;
        needs.touched = true;
        if (c.was && c.is->state.same(c.was->state)) {
            needs.carried.push_back({c.place, c.place});  // made again at its place
            return;
        }
        if (const WrittenPlace* source = origins.of(*c.is)) {
            needs.carried.push_back({source->place, c.place});
            if (stays(to, *source)) needs.sources.push_back(source->place);
        }
        if (c.kept) needs.written.push_back(c.place);
    });
    std::ranges::sort(needs.sources);
    const auto [first, last] = std::ranges::unique(needs.sources);
    needs.sources.erase(first, last);
    return needs;
}

PluginTransition plugin_transition(const Session& from, const Session& to) {
    PluginTransition t;
    Origins origins(from);
    each_touched_place(from, to, [&](const PlaceChange& c) {
        if (c.was && !c.kept) t.gone.push_back(c.place);
        if (c.is && !c.kept) t.made.push_back(c.place);
        if (c.kept && c.was->state != c.is->state) t.restated.push_back(c.place);
        // An insert that left its place and turned up at this one (slots
        // exchanged, say), not a copy or a new one; turned up at more than
        // one, the others are copies.
        if (!c.is || (c.was && c.is->state.same(c.was->state))) return;
        const WrittenPlace* source = origins.of(*c.is);
        if (!source || source->place == c.place || stays(to, *source)) return;
        if (std::ranges::none_of(t.moved, [&](const PluginMove& m) { return m.from == source->place; }))
            t.moved.push_back({source->place, c.place});
    });
    return t;
}

bool states_apart(const Session& session) {
    const std::vector<WrittenPlace> writes = written_places(session);
    return std::ranges::adjacent_find(writes, {}, &WrittenPlace::write) == writes.end();
}

std::size_t keep_states_apart(Session& session) {
    const std::vector<WrittenPlace> writes = written_places(session);
    std::size_t renewed = 0;
    for (std::size_t k = 1; k < writes.size(); ++k) {
        if (writes[k].write != writes[k - 1].write) continue;
        const auto i = track_index(session, writes[k].place.track);
        Insert& insert = **slot_at(session.tracks.mut(*i), writes[k].place.slot);
        insert.state = insert.state.renewed();
        ++renewed;
    }
    return renewed;
}

}  // namespace wavelark::engine
