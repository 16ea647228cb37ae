#pragma once
// The waveform editor's audition bookkeeping: which audio the playback side
// holds for audition, the playheads of the editor's documents, and the hand
// back to the session's transport when the editor closes.

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "wavelark/engine/engine.hpp"

namespace wavelark::desktop_ui {

struct AuditionState {
    // (document id, revision) of the audio loaded for audition.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> loaded;
    std::optional<std::uint64_t> pending_ticket;
    std::map<std::uint64_t, std::int64_t> playheads;
    // The playback side is reachable (stands for the weak reference).
    bool linked = false;
    bool entered = false;
    bool playing = false;
    bool paused = false;
};

// The active audio document's playhead, 0 without one.
std::int64_t waveform_playhead(const engine::Engine& engine, const AuditionState& audition);

}  // namespace wavelark::desktop_ui
