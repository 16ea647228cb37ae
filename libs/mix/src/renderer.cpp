/*
 * Keeps a renderer's buffers, plug-in slots, sample views and render order in step with a session,
 * and collects what that work drops so it can be freed elsewhere. sync_session hashes the layout
 * and returns early when nothing in it changed; otherwise sync_inserts rebuilds what differs,
 * track by track. Plug-in instances leaving a slot go to retired_instances, other storage goes
 * through discard to a Retired list, and take_retired hands over both. adopt_pending_instances and
 * take_all_instances move instances in and out, then spoil the stored signature so that the next
 * sync runs in full.
 */
#include "wavelark/mix/renderer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "wavelark/base/numeric.hpp"
#include "wavelark/base/siphash.hpp"
#include "wavelark/mix/slot_ops.hpp"
#include "render_utilities.hpp"

namespace wavelark::mix {

namespace {

using model::TrackKind;

using base::SipHasher;

// The order counts only for Ambisonics, so a stray order value on another kind does not change the
// signature.
void feed_format(SipHasher& h, model::ChannelFormat f) {
    h.byte(static_cast<std::uint8_t>(f.kind));
    if (f.kind == model::ChannelFormat::Kind::Ambisonics) h.byte(f.order);
}

// The index of the alternative goes in first, so two kinds of route cannot hash alike through
// their payload. Alternatives other than Bus and Hardware add the index alone.
void feed_route(SipHasher& h, const model::Route& r) {
    h.byte(static_cast<std::uint8_t>(r.value.index()));
    if (const auto* bus = std::get_if<model::Route::Bus>(&r.value)) h.u64(bus->id);
    if (const auto* hw = std::get_if<model::Route::Hardware>(&r.value)) h.text(hw->name);
}

// The result points into the session's own map: it is null for an unknown id and usable only while
// that entry stays in the map.
const std::shared_ptr<const model::SourceAudio>* find_audio(const model::Session& s, std::uint64_t id) {
    const auto it = s.audio_map.find(id);
    return it == s.audio_map.end() ? nullptr : &it->second;
}

Buffers zeroed(std::size_t channels, std::size_t length) { return Buffers(channels, Buffer(length, 0.0f)); }

using detail::is_bus_like;

// True if the main output or any filled send of the candidate targets the bus.
bool feeds_bus(const model::Track& candidate, std::uint64_t bus) {
    const auto* out = std::get_if<model::Route::Bus>(&candidate.mixer.output.value);
    if (out && out->id == bus) return true;
    for (const auto& send : candidate.mixer.sends) {
        if (!send) continue;
        const auto* t = std::get_if<model::Route::Bus>(&send->target.value);
        if (t && t->id == bus) return true;
    }
    return false;
}

// Walks upstream one level per round: each round gathers the aux and folder tracks that feed the
// input of any track found in the last one. With A feeding B and B feeding C, C finds B, then A,
// then nothing, and gets depth 2; B gets 1 and A gets 0.
std::size_t upstream_bus_depth(const model::Session& session, const model::Track& track) {
    std::vector<const model::Track*> current{&track};
    std::size_t depth = 0;
    // A routing loop never runs out of feeders, so the cap is what ends the search. A track in or
    // below a loop gets 8.
    for (int round = 0; round < 8; ++round) {
        std::vector<const model::Track*> next;
        for (const auto& held : session.tracks) {
            const model::Track& c = part(held);
            if (!is_bus_like(c.kind)) continue;
            const bool feeds = std::any_of(current.begin(), current.end(), [&](const model::Track* m) {
                // A track whose input is not a bus has no feeders here, so the walk ends at it.
                const auto* in = std::get_if<model::Route::Bus>(&m->mixer.input.value);
                return in && feeds_bus(c, in->id);
            });
            if (feeds) next.push_back(&c);
        }
        if (next.empty()) return depth;
        ++depth;
        current = std::move(next);
    }
    return 8;
}

// The instance goes to one list and the rest of the slot to the other. The exchange leaves a
// default slot behind, ready to be filled again.
void retire_slot(PluginSlot& slot, std::vector<InstancePtr>& instances, Retired& retired, bool live) {
    slot.retire(instances);
    discard(retired, live, std::exchange(slot, PluginSlot{}));
}

// Leaves both pointers null, whatever discard did with its arguments. sync_track_plugins relies on
// that null to see that a sample must be handed over again.
void drop_sample(TrackRenderState& state) {
    discard(state.retired, state.live, std::move(state.sample));
    discard(state.retired, state.live, std::move(state.sample_view));
    state.sample.reset();
    state.sample_view.reset();
}

}  // namespace

// Takes over the other list's items and leaves it empty. When this list is empty it adopts the
// other's storage whole, with no copying of items.
void Retired::append(Retired&& other) {
    if (other.items_.empty()) return;
    if (items_.empty()) {
        items_ = std::move(other.items_);
    } else {
        for (auto& item : other.items_) items_.push_back(std::move(item));
        // The emptied list's storage is kept as well: freeing it is not this thread's job.
        keep(std::move(other.items_));
    }
    other.items_.clear();
}

// Setting the same delay and channel count again changes nothing, so samples in flight survive
// repeated calls. Any real change starts over with silent rings at position 0. The cap is applied
// before the comparison, so two delays above the maximum count as equal.
void DelayLine::set(std::uint64_t delay, std::size_t channels, Retired& retired, bool live) {
    const std::uint64_t capped = std::min(delay, max_delay_samples);
    if (capped == length && channels == rings.size()) return;
    length = capped;
    pos = 0;
    discard(retired, live, std::move(rings));
    rings = zeroed(channels, static_cast<std::size_t>(capped));
}

// Delays in place by swapping each sample with the one stored `length` samples ago. With length 3
// and fresh rings, input 1 2 3 4 5 comes out as 0 0 0 1 2, and pos ends at 5 % 3 = 2.
void DelayLine::apply(std::span<Buffer> buffers, std::size_t n) {
    if (length == 0) return;
    const std::size_t count = std::min(buffers.size(), rings.size());
    for (std::size_t c = 0; c < count; ++c) {
        Buffer& buffer = buffers[c];
        Buffer& ring = rings[c];
        // The wrap below tests against `length`, so a ring of another size could be indexed past
        // its end.
        if (ring.size() != length) continue;
        // Each channel starts from the same shared position, so the loop moves a copy and pos
        // itself advances once, after the last channel.
        std::uint64_t p = pos;
        const std::size_t m = std::min(n, buffer.size());
        for (std::size_t k = 0; k < m; ++k) {
            std::swap(buffer[k], ring[static_cast<std::size_t>(p)]);
            if (++p == length) p = 0;
        }
    }
    // The early return for a zero length also keeps this modulo from dividing by zero.
    pos = (pos + n) % length;
}

// Moves out the instance alone; the plug-in id and other fields stay until retire_slot replaces
// the slot. An empty slot adds nothing, so no null pointers enter the list.
void PluginSlot::retire(std::vector<InstancePtr>& retired) {
    if (instance) retired.push_back(std::move(instance));
    instance.reset();
}

// Reserves room up front: held_notes, for example, takes 128 entries before it has to allocate.
TrackRenderState::TrackRenderState() {
    key.reserve(64);
    held_notes.reserve(128);
    instrument_pair.resize(2);
    // A slot lends at most one instance at a time: a lend never allocates.
    lent_out.reserve(12);
}

// An infinite, NaN, zero or negative rate becomes 48000. The block size is held within 16 to
// 16384, so 0 gives 16 and 20000 gives 16384. The main output starts as stereo until a sync sets
// its real format.
MixRenderer::MixRenderer(float rate, std::uint64_t block) {
    sample_rate = std::isfinite(rate) && rate > 0.0f ? rate : 48000.0f;
    max_block = std::clamp<std::uint64_t>(block, 16, 16384);
    main_buffers = zeroed(2, static_cast<std::size_t>(max_block));
    main_meter.peaks.reserve(main_meter_channels);
}

// Only the first output counts. No output, a mono one, or an Ambisonics one with fewer than 2 or
// more than max_matrix_channels channels all fall back to stereo, so the result has at least two
// channels in those cases.
std::pair<model::ChannelFormat, std::size_t> main_output_format(const model::Session& session) {
    const auto stereo = std::pair{model::ChannelFormat::stereo(), std::size_t{2}};
    if (session.outputs.empty()) return stereo;
    const model::ChannelFormat f = session.outputs.front().format;
    if (f.kind == model::ChannelFormat::Kind::Mono) return stereo;
    const std::size_t n = f.channel_count();
    if (f.kind == model::ChannelFormat::Kind::Ambisonics && (n < 2 || n > max_matrix_channels)) return stereo;
    return {f, n};
}

// The master follows the main output whatever its own format says, and a mono instrument track is
// rendered in two channels.
std::size_t track_channel_count(const model::Track& track, std::size_t main_channels) {
    if (track.kind == TrackKind::Master) return main_channels;
    if (track.kind == TrackKind::Instrument && track.format.kind == model::ChannelFormat::Kind::Mono) return 2;
    return mixer_channel_count(track.format);
}

// Hashes what decides buffers, slots and routing. Values such as the fader level are left out, so
// moving a fader does not set off a sync.
std::uint64_t layout_signature(const model::Session& session) {
    SipHasher h;
    for (const auto& held : session.tracks) {
        const model::Track& t = part(held);
        h.u64(t.id);
        h.byte(static_cast<std::uint8_t>(t.kind));
        feed_format(h, t.format);
        h.byte(t.inactive ? 1 : 0);
        // The count goes in ahead of the slots, and each slot then marks whether it is filled. A
        // plug-in moved from slot 0 to an empty slot 1 therefore changes the signature.
        h.u64(t.mixer.inserts.size());
        feed_route(h, t.mixer.input);
        feed_route(h, t.mixer.output);
        for (const auto& insert : t.mixer.inserts) {
            h.byte(insert ? 1 : 0);
            if (insert) h.text(insert->plugin);
        }
        for (const auto& send : t.mixer.sends)
            if (send) feed_route(h, send->target);
        h.byte(t.instrument ? 1 : 0);
        if (t.instrument) h.text(t.instrument->plugin);
        if (!t.instrument || !t.instrument->sample) {
            h.byte(0);
            h.byte(0);
        } else {
            h.byte(1);
            h.u64(*t.instrument->sample);
            if (const auto* audio = find_audio(session, *t.instrument->sample)) {
                h.byte(1);
                // The address stands for the decoded audio itself: when audio arrives for an id,
                // or another object replaces it, the signature changes and the sample is handed
                // over anew. It also means a signature has no meaning outside the running process.
                h.u64(reinterpret_cast<std::uintptr_t>(audio->get()));
            } else {
                h.byte(0);
            }
        }
    }
    for (const auto& bus : session.busses) {
        h.u64(bus.id);
        feed_format(h, bus.format);
    }
    // Hashes the format after the fallback, so a first output going from mono to stereo leaves
    // this part unchanged.
    feed_format(h, main_output_format(session).first);
    return h.finish();
}

// Returns track indices: first all tracks that are not aux or folder, in session order, then those
// two kinds with feeders ahead of what they feed. For aux X, an audio track and aux Y, where Y
// feeds X, the order is 1, 2, 0.
std::vector<std::size_t> compute_render_order(const model::Session& session) {
    std::vector<std::size_t> order;
    std::vector<std::pair<std::size_t, std::size_t>> busses;  // (depth, index)
    std::size_t i = 0;
    for (const auto& held : session.tracks) {
        const model::Track& t = part(held);
        if (is_bus_like(t.kind))
            busses.emplace_back(upstream_bus_depth(session, t), i);
        else
            order.push_back(i);
        ++i;
    }
    // The sort is stable, so busses of equal depth keep their session order.
    std::stable_sort(busses.begin(), busses.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [depth, index] : busses) order.push_back(index);
    return order;
}

// The cheap check for repeated calls: the signature and both counts must all match for the early
// return.
void MixRenderer::sync_session(const model::Session& session) {
    const std::uint64_t signature = mix::layout_signature(session);
    const std::uint64_t tracks = session.tracks.size();
    const std::uint64_t busses = session.busses.size();
    if (signature == layout_signature && tracks == synced_track_count && busses == synced_bus_count) return;
    sync_inserts(session);
    // The old order goes to discard, since plain assignment would free its storage right here.
    discard(retired, hosted_from_ui, std::exchange(render_order, compute_render_order(session)));
    // Recorded only after the work is done, so a sync that throws is tried again on the next call.
    layout_signature = signature;
    synced_track_count = tracks;
    synced_bus_count = busses;
}

void MixRenderer::sync_inserts(const model::Session& session) {
    const bool keep = hosted_from_ui;
    const auto block = static_cast<std::size_t>(max_block);

    // Main output.
    const auto [format, main_channels] = main_output_format(session);
    // Needed even when the channel count is unchanged, as two formats can share a count.
    main_format = format;
    if (main_buffers.size() != main_channels) {
        discard(retired, keep, std::move(main_buffers));
        main_buffers = zeroed(main_channels, block);
    }

    // Vanished tracks.
    for (auto it = track_states.begin(); it != track_states.end();) {
        if (session.track_by_id(it->first)) {
            ++it;
            continue;
        }
        TrackRenderState& state = it->second;
        // Instances are taken out before the state is dropped, so that they travel in
        // retired_instances and not inside the discarded node.
        for (auto& slot : state.inserts) slot.retire(retired_instances);
        state.instrument.retire(retired_instances);
        // The next position is fetched first because the iterator cannot be advanced once its node
        // is extracted. Extracting also passes on the node's own memory without freeing it.
        auto next = std::next(it);
        discard(retired, keep, track_states.extract(it));
        it = next;
    }

    // Every track.
    for (const auto& held : session.tracks) {
        const model::Track& track = part(held);
        const std::size_t channels = track_channel_count(track, main_channels);
        // Creates the state of a track seen for the first time. Its empty channel list then fails
        // the size check below and gets buffers.
        TrackRenderState& state = track_states[track.id];
        state.live = keep;
        // Looking at the first buffer's length is enough, because zeroed makes all buffers of a
        // set equally long. The emptiness test guards front().
        if (state.channels.size() != channels || (!state.channels.empty() && state.channels.front().size() != block)) {
            discard(state.retired, keep, std::move(state.channels));
            state.channels = zeroed(channels, block);
            discard(state.retired, keep, std::move(state.insert_work));
            state.insert_work = zeroed(channels, block);
        }
        sync_track_plugins(session, track, state, channels);
    }

    // Unclaimed hosted instances.
    for (auto it = pending_instances.begin(); it != pending_instances.end();) {
        auto next = std::next(it);
        auto node = pending_instances.extract(it);
        if (node.mapped().instance) retired_instances.push_back(std::move(node.mapped().instance));
        discard(retired, keep, std::move(node));
        it = next;
    }

    // An offline renderer frees at once.
    if (!keep) {
        retired_instances.clear();
        retired.clear();
        for (auto& [id, state] : track_states) state.retired.clear();
    }

    // Busses.
    for (const auto& bus : session.busses) {
        const std::size_t channels = mixer_channel_count(bus.format);
        BusBuffers& entry = bus_buffers[bus.id];
        entry.format = bus.format;
        // Only a new channel count replaces the buffers; a format change with the same count keeps
        // them.
        if (entry.channels.size() != channels) {
            discard(retired, keep, std::move(entry.channels));
            entry.channels = zeroed(channels, block);
        }
    }
    for (auto it = bus_buffers.begin(); it != bus_buffers.end();) {
        const std::uint64_t id = it->first;
        const bool present = std::any_of(session.busses.begin(), session.busses.end(),
                                         [id](const model::Bus& b) { return b.id == id; });
        auto next = std::next(it);
        if (!present) discard(retired, keep, bus_buffers.extract(it));
        it = next;
    }
}

// Works in a fixed order: insert slots, instrument, sample, clip effects. The instrument comes
// before the sample because the sample is handed to whichever instance the slot holds by then.
void MixRenderer::sync_track_plugins(const model::Session& session, const model::Track& track,
                                     TrackRenderState& state, std::size_t channels) {
    const bool keep = state.live;
    Retired& dropped = state.retired;

    // Insert slots.
    const auto& inserts = track.mixer.inserts;
    // Surplus slots are emptied before pop_back, so no instance is destroyed on the way.
    while (state.inserts.size() > inserts.size()) {
        retire_slot(state.inserts.back(), retired_instances, dropped, keep);
        state.inserts.pop_back();
    }
    if (state.inserts.size() < inserts.size()) {
        // Growing the list in place could free its old array inside the call. Building a second
        // list and exchanging the two lets discard have the old one.
        std::vector<PluginSlot> grown;
        grown.reserve(inserts.size());
        for (auto& slot : state.inserts) grown.push_back(std::move(slot));
        grown.resize(inserts.size());
        discard(dropped, keep, std::exchange(state.inserts, std::move(grown)));
    }
    for (std::size_t i = 0; i < inserts.size(); ++i) {
        PluginSlot& slot = state.inserts[i];
        if (!inserts[i]) {
            retire_slot(slot, retired_instances, dropped, keep);
            continue;
        }
        const model::Insert& insert = *inserts[i];
        // A plug-in the interface made anew for the slot (a new document's)
        // replaces the one it holds.
        if (slot.instance && slot.plugin_id == insert.plugin && slot.channel_count == channels &&
            slot.fingerprint == state_fingerprint(insert) && !pending_instances.contains({track.id, i}))
            continue;
        // Reached when the slot is empty, the plug-in, channel count or state fingerprint differs,
        // or an instance is pending for this place. Retiring first means the assignment below does
        // not overwrite, and so destroy, a held instance.
        retire_slot(slot, retired_instances, dropped, keep);
        slot = make_plugin_slot(*this, track.id, i, insert, channels);
    }

    // Instrument.
    const std::size_t instrument_channels = std::max<std::size_t>(channels, 2);
    if (!track.instrument) {
        retire_slot(state.instrument, retired_instances, dropped, keep);
        drop_sample(state);
    } else if (!(state.instrument.instance && state.instrument.plugin_id == track.instrument->plugin &&
                 state.instrument.channel_count == instrument_channels &&
                 !pending_instances.contains({track.id, instrument_index}))) {
        retire_slot(state.instrument, retired_instances, dropped, keep);
        state.instrument = make_plugin_slot(*this, track.id, instrument_index, *track.instrument, instrument_channels);
        // Forgetting the sample makes the comparison below come out unequal, which is how a new
        // instance receives a sample the track already had.
        drop_sample(state);
    }

    // Sample hand-over: a view onto the session's decoded audio, no copy.
    std::shared_ptr<const model::SourceAudio> wanted;
    if (track.instrument && track.instrument->sample)
        if (const auto* audio = find_audio(session, *track.instrument->sample)) wanted = *audio;
    // Compares the objects, not their content. `wanted` is null without an instrument, without a
    // sample, or while the session has no audio for the id.
    if (wanted != state.sample) {
        if (wanted) {
            std::vector<std::span<const float>> spans;
            spans.reserve(wanted->channels.size());
            // The spans point into the decoded channels, so that audio has to outlive the view;
            // the state holds on to both.
            for (const auto& c : wanted->channels) spans.emplace_back(c);
            auto view = std::make_shared<const dsp::SampleSource>(std::move(spans), session.sample_rate, wanted);
            // The instance switches to the new view while the state still holds the old one, which
            // is dropped only afterwards.
            if (state.instrument.instance) state.instrument.instance->set_sample(view);
            drop_sample(state);
            state.sample = std::move(wanted);
            state.sample_view = std::move(view);
        } else {
            if (state.instrument.instance) state.instrument.instance->set_sample(nullptr);
            drop_sample(state);
        }
    }

    // Clip effect chains of the active playlist.
    const model::Playlist* playlist = track.active();
    // Without an active playlist this is false for each clip, so all effect chains are dropped
    // before the early return further down.
    auto has_chain = [&](std::uint64_t clip_id) {
        if (!playlist) return false;
        return std::any_of(playlist->clips.begin(), playlist->clips.end(),
                           [&](const model::Clip& c) { return c.id == clip_id && !c.fx.empty(); });
    };
    for (auto it = state.clip_fx.begin(); it != state.clip_fx.end();) {
        auto next = std::next(it);
        if (!has_chain(it->first)) discard(dropped, keep, state.clip_fx.extract(it));
        it = next;
    }
    if (!playlist) return;
    for (const model::Clip& clip : playlist->clips) {
        if (!std::holds_alternative<model::AudioContent>(clip.content) || clip.fx.empty()) continue;
        // Creates the chain for a clip that had none, and otherwise updates the existing one in
        // place.
        state.clip_fx[clip.id].sync(clip.fx, static_cast<float>(session.sample_rate), channels, dropped, keep);
    }
}

// Empties each insert and instrument slot and gathers retired and pending instances too. The slots
// themselves remain, and without an instance they fail the reuse test at the next sync.
std::vector<InstancePtr> MixRenderer::take_all_instances() {
    std::vector<InstancePtr> out = std::move(retired_instances);
    retired_instances.clear();
    for (auto& [id, state] : track_states) {
        for (auto& slot : state.inserts) slot.retire(out);
        state.instrument.retire(out);
    }
    for (auto& [key, pending] : pending_instances)
        if (pending.instance) out.push_back(std::move(pending.instance));
    discard(retired, hosted_from_ui, std::move(pending_instances));
    pending_instances.clear();
    // All bits set is a count no session reaches, so the early return in sync_session cannot be
    // taken, even if the signature happened to match.
    layout_signature = synced_track_count = synced_bus_count = ~std::uint64_t{0};
    return out;
}

// Files each record under its track and slot for the next sync. If two arrive for the same place,
// the later one wins and the earlier one's instance is retired.
void MixRenderer::adopt_pending_instances(std::span<PendingInstance> records) {
    for (PendingInstance& record : records) {
        const PendingKey key{record.track_id, record.insert_index};
        auto it = pending_instances.find(key);
        if (it == pending_instances.end()) {
            pending_instances.emplace(key, std::move(record));
            continue;
        }
        if (it->second.instance) retired_instances.push_back(std::move(it->second.instance));
        // The old id string is moved out first, as the assignment below could otherwise free its
        // storage here.
        discard(retired, hosted_from_ui, std::move(it->second.plugin_id));
        it->second = std::move(record);
    }
    layout_signature = synced_track_count = synced_bus_count = ~std::uint64_t{0};
}

// Clears sounding state while keeping instances and buffers. Lent instances are left alone, since
// another thread is working on them.
void MixRenderer::reset_playback_state() {
    for (auto& [id, state] : track_states) {
        for (auto& slot : state.inserts) {
            if (!slot.instance || slot.lent) continue;
            slot.instance->reset();
            slot.fresh = true;
        }
        if (state.instrument.instance && !state.instrument.lent) {
            state.instrument.instance->all_notes_off();
            state.instrument.instance->reset();
            state.instrument.fresh = true;
        }
        for (auto& [clip, chain] : state.clip_fx) {
            for (auto& slot : chain.slots) {
                if (!slot.instance) continue;
                slot.instance->reset();
                slot.fresh = true;
            }
            chain.continuity.reset();
        }
        // Cleared even where the instrument is lent, so no note is remembered as held across the
        // reset.
        state.held_notes.clear();
    }
    discard(retired, hosted_from_ui, std::move(track_meters));
    track_meters.clear();
    // Clearing keeps the capacity reserved in the constructor, so the peaks can be refilled
    // without allocating.
    main_meter.peaks.clear();
    main_meter.left = main_meter.right = main_meter.gain_reduction_db = 0.0f;
}

// A null `only` saves every slot. Otherwise it must be sorted by track and slot, because it is
// searched by bisection. Slots that are empty or yield no bytes add no entry.
std::vector<SavedPluginState> MixRenderer::save_plugin_states(
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>* only) const {
    std::vector<SavedPluginState> out;
    const auto wanted = [&](std::uint64_t id, std::uint64_t slot) {
        return !only || std::binary_search(only->begin(), only->end(), std::pair{id, slot});
    };
    // A lent instance is being restarted on the interface thread: the
    // session keeps the state it has for it.
    const auto save = [&](std::uint64_t id, std::uint64_t index, const PluginSlot& slot) {
        if (!slot.instance || slot.lent || !wanted(id, index)) return;
        if (auto bytes = slot.instance->save_state()) out.push_back({id, index, std::move(*bytes), slot.plugin_id});
    };
    for (const auto& [id, state] : track_states) {
        // Skips a track with no listed place before any of its slots is looked at.
        if (only && std::ranges::none_of(*only, [&](const auto& place) { return place.first == id; })) continue;
        for (std::size_t i = 0; i < state.inserts.size(); ++i) save(id, i, state.inserts[i]);
        save(id, instrument_index, state.instrument);
    }
    // Gives a fixed order, by track and then slot, that does not depend on how track_states is
    // walked.
    std::sort(out.begin(), out.end(), [](const SavedPluginState& a, const SavedPluginState& b) {
        return std::pair{a.track_id, a.insert_index} < std::pair{b.track_id, b.insert_index};
    });
    return out;
}

// Gives each plug-in its parameters for the position, then services it, then follows up a restart.
// Tracks without state yet, empty slots and lent instances are passed over.
void MixRenderer::service_plugins(const model::Session& session, std::int64_t position) {
    for (const auto& held : session.tracks) {
        const model::Track& track = part(held);
        const auto it = track_states.find(track.id);
        if (it == track_states.end()) continue;
        TrackRenderState& state = it->second;
        const auto& inserts = track.mixer.inserts;
        // The session may have gained or lost inserts since the last sync, so only slots present
        // on both sides are visited.
        for (std::size_t i = 0; i < std::min(inserts.size(), state.inserts.size()); ++i) {
            PluginSlot& slot = state.inserts[i];
            if (!inserts[i] || !inserts[i]->is_processing() || !slot.instance || slot.lent) continue;
            apply_params(slot, *inserts[i], track, i, position);
            slot.instance->service_stopped();
            follow_restart(slot, state);
        }
        PluginSlot& instrument = state.instrument;
        if (track.instrument && instrument.instance && !instrument.lent) {
            apply_params(instrument, *track.instrument, track, instrument_index, position);
            instrument.instance->service_stopped();
            follow_restart(instrument, state);
        }
    }
}

// Hands out plain pointers; the slots still own the instances and stay marked as lent until
// end_lend gets the pointers back.
std::vector<dsp::PluginInstance*> MixRenderer::take_lent() {
    std::vector<dsp::PluginInstance*> out;
    for (auto& [id, state] : track_states) {
        out.insert(out.end(), state.lent_out.begin(), state.lent_out.end());
        state.lent_out.clear();
    }
    return out;
}

// Matches by address, so a pointer whose instance has since left its slot is ignored. A returned
// slot is also marked unsettled.
void MixRenderer::end_lend(std::span<dsp::PluginInstance* const> instances) {
    auto back = [&](PluginSlot& slot) {
        if (!slot.lent || std::find(instances.begin(), instances.end(), slot.instance.get()) == instances.end()) return;
        slot.lent = false;
        slot.settled = false;
    };
    for (auto& [id, state] : track_states) {
        for (auto& slot : state.inserts) back(slot);
        back(state.instrument);
    }
}

// Empties the renderer's lists and those of each track into one result, with instances kept apart
// from other storage. Freeing then happens wherever the caller destroys it.
RetiredGarbage MixRenderer::take_retired() {
    RetiredGarbage out;
    if (!retired_instances.empty()) {
        out.instances = std::move(retired_instances);
        retired_instances.clear();
    }
    out.other.append(std::move(retired));
    for (auto& [id, state] : track_states) out.other.append(std::move(state.retired));
    return out;
}

}  // namespace wavelark::mix
