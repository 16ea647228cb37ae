/*
 * Visiting the parameter variant reads the matching mixer field, and each send, pan or plug-in
 * alternative has a fallback for when its slot is absent. Callers therefore get a number for every
 * alternative and need no check of their own.
 */
#pragma once
// The current static value of an automated parameter: what the control
// holds on the track when no automation plays. Private to the engine library.

#include <string>
#include <variant>

#include "wavelark/model/track.hpp"

namespace wavelark::engine {

inline float automation_param_value(const model::Track& track, const model::AutoParam& param) {
    const model::Mixer& m = track.mixer;
    // Gives null both for a slot past the end of the sends and for an empty one; otherwise the
    // pointer refers into the track's mixer.
    const auto send = [&](std::uint8_t slot) -> const model::SendSlot* {
        return slot < m.sends.size() && m.sends[slot] ? &*m.sends[slot] : nullptr;
    };
    // A local struct cannot use the function's variables, so it carries references to them, valid
    // because the visit ends before the function returns.
    struct Visit {
        const model::Mixer& m;
        decltype(send)& send_of;
        float operator()(const model::AutoParam::Volume&) const { return m.volume_db; }
        float operator()(const model::AutoParam::Pan& p) const { return p.index < m.pan.size() ? m.pan[p.index] : 0.0f; }
        float operator()(const model::AutoParam::Mute&) const { return m.mute ? 1.0f : 0.0f; }
        float operator()(const model::AutoParam::SendLevel& p) const {
            const auto* s = send_of(p.slot);
            return s ? s->level_db : -144.0f;
        }
        float operator()(const model::AutoParam::SendPan& p) const {
            const auto* s = send_of(p.slot);
            return s ? s->pan : 0.0f;
        }
        float operator()(const model::AutoParam::SendMute& p) const {
            const auto* s = send_of(p.slot);
            return s && s->mute ? 1.0f : 0.0f;
        }
        float operator()(const model::AutoParam::Plugin& p) const {
            // An empty insert slot and a parameter with no stored value both read as 0.
            if (p.slot >= m.inserts.size() || !m.inserts[p.slot]) return 0.0f;
            const auto found = m.inserts[p.slot]->params.find(p.param);
            return found == m.inserts[p.slot]->params.end() ? 0.0f : found->second;
        }
    };
    return std::visit(Visit{m, send}, param.value);
}

}  // namespace wavelark::engine
