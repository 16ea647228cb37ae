// Plug-in instantiation and the live slots of inserts, instruments and clip
// effects.

#include <cmath>
#include <limits>

#include "wavelark/base/base64.hpp"
#include "wavelark/base/log.hpp"
#include "wavelark/dsp/factory.hpp"
#include "wavelark/mix/dual_mono.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/mix/renderer.hpp"

namespace wavelark::mix {

namespace {

std::uint32_t to_u32(std::uint64_t v) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

// The stored state as bytes; text that is not base64 counts as no state.
std::optional<std::vector<std::uint8_t>> stored_state(const model::Insert& insert) {
    if (!insert.state) return std::nullopt;
    auto bytes = base::base64_decode(*insert.state);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

PluginSlot filled_slot(const model::Insert& insert, InstancePtr instance, std::uint64_t channels) {
    PluginSlot slot;
    if (!instance) return slot;
    slot.plugin_id = insert.plugin;
    // Room for every parameter, so the first push does not allocate.
    slot.last_params.reserve(insert.params.size());
    slot.instance = std::move(instance);
    slot.channel_count = channels;
    slot.fingerprint = state_fingerprint(insert);
    slot.fresh = true;
    return slot;
}

// `live`: the state the audio side's plug-in has now, over the stored one.
InstancePtr instantiate_from_insert(const model::Insert& insert, float sample_rate, std::uint64_t max_block,
                                    std::uint64_t channels,
                                    std::optional<std::span<const std::uint8_t>> live = std::nullopt) {
    const auto state = live ? std::nullopt : stored_state(insert);
    std::optional<std::span<const std::uint8_t>> bytes = live;
    if (state) bytes = std::span<const std::uint8_t>(*state);
    return instantiate_plugin(insert.plugin, bytes, sample_rate, max_block, channels, &insert.params);
}

}  // namespace

bool is_hosted_plugin_id(std::string_view id) {
    return ((id.starts_with("clap:") || id.starts_with("vst3:")) && id.size() >= 5) || id.starts_with("au:");
}

std::uint64_t state_fingerprint(const model::Insert& insert) {
    if (!insert.state || is_hosted_plugin_id(insert.plugin)) return 0;
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : *insert.state) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

InstancePtr instantiate_plugin(std::string_view plugin_id, std::optional<std::span<const std::uint8_t>> state,
                               float sample_rate, std::uint64_t max_block, std::uint64_t channels,
                               const std::map<std::string, float>* params) {
    InstancePtr instance;
    auto builtin = dsp::create_builtin_plugin(plugin_id);
    // A catalogue id whose processor this build lacks stays empty: no stand-in.
    if (!builtin) return nullptr;
    const bool hosted = !*builtin;
    if (!hosted) {
        instance = std::move(*builtin);
        instance->prepare(48000.0f, 1024, 2);
    } else {
        instance = create_hosted_plugin(plugin_id);
        if (!instance) return nullptr;
    }
    if (state && !instance->load_state(*state))
        base::log_warn(log_target, "{}: the plugin did not accept its stored state", plugin_id);
    instance->prepare(sample_rate, to_u32(max_block), to_u32(channels));
    // A mono hosted plug-in on a wider track runs once per channel, so no
    // channel is lost to a copy of the first.
    if (!hosted) return instance;
    instance = split_per_channel(plugin_id, std::move(instance), state, sample_rate, to_u32(max_block), to_u32(channels),
                                 &create_hosted_plugin);
    if (instance && params) {
        for (const auto& [id, value] : *params) instance->set_param(id, value);
        instance->service();
        if (instance->wants_restart()) instance->restart();
    }
    return instance;
}

PluginSlot make_plugin_slot(MixRenderer& r, std::uint64_t track_id, std::uint64_t insert_index,
                            const model::Insert& insert, std::uint64_t channels) {
    if (is_hosted_plugin_id(insert.plugin) && r.hosted_from_ui) {
        // A live renderer never makes a hosted plug-in itself.
        const auto it = r.pending_instances.find({track_id, insert_index});
        if (it == r.pending_instances.end()) return {};
        auto node = r.pending_instances.extract(it);
        PendingInstance& pending = node.mapped();
        InstancePtr instance;
        if (pending.plugin_id == insert.plugin && pending.channel_count == channels)
            instance = std::move(pending.instance);
        else if (pending.instance)
            r.retired_instances.push_back(std::move(pending.instance));
        discard(r.retired, true, std::move(node));
        return filled_slot(insert, std::move(instance), channels);
    }
    // An offline render hears what playback hears: a hosted plug-in starts
    // from the state the audio side's has now (its editor may have changed
    // it since the session last stored one).
    std::optional<std::span<const std::uint8_t>> live;
    if (is_hosted_plugin_id(insert.plugin)) {
        if (!r.live_states) r.live_states = live_plugin_states();
        live = live_state_of(*r.live_states, track_id, insert_index, insert.plugin);
    }
    return filled_slot(insert, instantiate_from_insert(insert, r.sample_rate, r.max_block, channels, live), channels);
}

std::vector<PluginSlot> build_clip_fx_slots(std::span<const model::Insert> effects, float sample_rate,
                                            std::uint64_t channels) {
    std::vector<PluginSlot> slots;
    slots.reserve(effects.size());
    for (const model::Insert& effect : effects) {
        if (is_hosted_plugin_id(effect.plugin)) {
            slots.emplace_back();  // clip effects are built-in only
            continue;
        }
        slots.push_back(filled_slot(effect, instantiate_from_insert(effect, sample_rate, clip_fx_chunk, channels),
                                    channels));
    }
    return slots;
}

std::vector<std::pair<std::string, std::uint64_t>> clip_fx_signature(std::span<const model::Insert> effects) {
    std::vector<std::pair<std::string, std::uint64_t>> signature;
    signature.reserve(effects.size());
    for (const model::Insert& effect : effects) signature.emplace_back(effect.plugin, state_fingerprint(effect));
    return signature;
}

void ClipFxChain::sync(std::span<const model::Insert> effects, float sample_rate, std::uint64_t channels,
                       Retired& retired, bool live) {
    bool same = channel_count == channels && signature.size() == effects.size();
    for (std::size_t i = 0; same && i < effects.size(); ++i)
        same = signature[i].first == effects[i].plugin && signature[i].second == state_fingerprint(effects[i]);
    if (same) return;
    auto slots_new = build_clip_fx_slots(effects, sample_rate, channels);
    discard(retired, live, std::exchange(slots, std::move(slots_new)));
    discard(retired, live, std::exchange(signature, clip_fx_signature(effects)));
    discard(retired, live, std::exchange(scratch, Buffers(channels, Buffer(clip_fx_chunk, 0.0f))));
    channel_count = channels;
    continuity.reset();
}

}  // namespace wavelark::mix
