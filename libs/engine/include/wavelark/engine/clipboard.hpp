#pragma once
// The engine's clipboard of edit material. It is not part of the session:
// undo, redo, opening a session and saving leave it as it is, so material can
// be pasted into another session. Every command that writes it builds a whole
// new record; readers copy it before they change the session.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wavelark/model/automation.hpp"
#include "wavelark/model/clip.hpp"
#include "wavelark/model/clip_ops.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

// One point of copied clip gain: a position relative to the range start in
// samples and a gain in dB.
struct ClipGainPoint {
    std::int64_t position = 0;
    float gain_db = 0.0f;
    friend bool operator==(const ClipGainPoint&, const ClipGainPoint&) = default;
};

struct Clipboard {
    // One entry per target track of the copy, in target order; starts are
    // relative to the range start. An entry may be empty: the availability
    // check `needs_clipboard` asks only whether there is an entry.
    std::vector<std::vector<model::Clip>> clips;
    // One entry per target track: the track's lanes cut to the range.
    std::vector<std::vector<model::AutomationLane>> automation;
    std::vector<std::vector<ClipGainPoint>> clip_gain;
    // Clip-effect settings as (key, value).
    std::vector<std::pair<std::string, double>> clip_effects;
    std::vector<model::MemoryLocation> markers;
    // For every copied clip: the id it was copied from and its settings then.
    std::vector<std::pair<std::uint64_t, model::ClipSettings>> clip_settings;
    // The copied range's length in samples.
    std::int64_t length = 0;
    // Where the copied range started and the tempo map it was counted
    // under: a paste carries the clips from there by their track's
    // timebase. Absent, they keep their samples.
    std::optional<model::PasteOrigin> origin;

    friend bool operator==(const Clipboard&, const Clipboard&) = default;
};

// Replaces `clip_settings` with (id, the session's settings) for every clip
// in `clips`, entries in order, then clips in order.
void store_clipboard_clip_settings(Clipboard& clipboard, const model::Session& session);

}  // namespace wavelark::engine
