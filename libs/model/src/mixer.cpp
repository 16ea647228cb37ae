/*
 * Fills in the starting values of a mixer strip and its slots, and brings the strip's numbers back
 * into range. The clamps go through one helper that swaps a non-finite number for a fallback
 * first. Mixer::sanitize also holds both slot lists at mixer_slot_count and passes on to the
 * surround pans, while the gain getters convert from decibels on each call and store nothing.
 */
#include "wavelark/model/mixer.hpp"

#include <algorithm>
#include <cmath>

#include "wavelark/base/base64.hpp"
#include "wavelark/base/numeric.hpp"

namespace wavelark::model {

namespace {

// A value that is not finite takes `fallback`, then the value is clamped.
float repaired(float v, float fallback, float lo, float hi) {
    // Must come before the clamp: comparisons with NaN are false, so std::max and std::min would
    // hand it through. Infinity takes the fallback too, not the nearer bound.
    if (!std::isfinite(v)) v = fallback;
    return std::min(std::max(v, lo), hi);
}

// Realtime-safe: no allocation, no lock.
float gain_of(float db) { return static_cast<float>(base::db_to_gain(db)); }

}  // namespace

void SurroundPan::sanitize() {
    x = repaired(x, 0.0f, -1.0f, 1.0f);
    y = repaired(y, 1.0f, -1.0f, 1.0f);
    z = repaired(z, 0.0f, 0.0f, 1.0f);
    divergence = repaired(divergence, 0.0f, 0.0f, 1.0f);
    center = repaired(center, 100.0f, 0.0f, 100.0f);
    lfe_db = repaired(lfe_db, volume_min_db, volume_min_db, volume_max_db);
}

Insert Insert::make(std::string_view plugin) {
    Insert insert;
    insert.plugin = std::string(plugin);
    insert.preset = std::string(factory_default_preset);
    return insert;
}

void Insert::set_state_bytes(std::span<const std::uint8_t> bytes) {
    // No bytes means no state at all, not an encoded empty text.
    if (bytes.empty())
        state.reset();
    else
        state = base::base64_encode(bytes);
}

SendSlot SendSlot::make(Route target) {
    SendSlot send;
    send.target = std::move(target);
    return send;
}

float SendSlot::level_gain() const { return gain_of(level_db); }

Mixer Mixer::make(ChannelFormat format) {
    Mixer m;
    if (format.kind == ChannelFormat::Kind::Mono)
        m.pan = {0.0f};
    else if (format.kind == ChannelFormat::Kind::Stereo)
        m.pan = {-1.0f, 1.0f};
    m.inserts.resize(mixer_slot_count);
    m.sends.resize(mixer_slot_count);
    return m;
}

void Mixer::sanitize() {
    volume_db = repaired(volume_db, 0.0f, volume_min_db, volume_max_db);
    for (float& p : pan) p = repaired(p, 0.0f, -1.0f, 1.0f);
    // Cuts a list that is too long and pads a short one with empty slots.
    inserts.resize(mixer_slot_count);
    sends.resize(mixer_slot_count);
    for (auto& send : sends) {
        if (!send) continue;
        // A non-finite send level drops to the minimum, whereas the strip's own volume goes to 0
        // dB.
        send->level_db = repaired(send->level_db, volume_min_db, volume_min_db, volume_max_db);
        send->pan = repaired(send->pan, 0.0f, -1.0f, 1.0f);
        if (send->surround) send->surround->sanitize();
    }
    if (surround) surround->sanitize();
    trim_db = repaired(trim_db, 0.0f, volume_min_db, trim_max_db);
}

float Mixer::volume_gain() const { return gain_of(volume_db); }
float Mixer::trim_gain() const { return gain_of(trim_db); }

}  // namespace wavelark::model
