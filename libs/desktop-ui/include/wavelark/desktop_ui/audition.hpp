#pragma once
// The waveform editor's interface-side state: what the audio thread holds
// for audition and its small transport (play, stop, pause, locate, a
// playhead per document). The engine keeps the documents; everything here is
// brought back in line whenever the active document, its audio, the mode or
// the playback handle changes.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "wavelark/engine/engine.hpp"

namespace wavelark::desktop_ui {

// (min, max) of one column.
using PeakPair = std::pair<float, float>;
// (document id, revision, columns).
using PeakCacheKey = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;

struct WaveformViewRect {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    friend bool operator==(const WaveformViewRect&, const WaveformViewRect&) = default;
};

struct WaveformUiState {
    // (document id, revision) whose audio the audio thread was last handed.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> audition_source;
    std::optional<std::uint64_t> pending_sync;
    std::map<std::uint64_t, std::uint64_t> playheads;
    std::uint64_t play_start = 0;
    std::uint64_t play_end = 0;
    // The audio thread renders the audition path instead of the session.
    bool audition_mode = false;
    bool playing = false;
    bool paused = false;
    // The shared record of the playback handle these fields belong to; a
    // replaced handle shows as a different (or expired) record.
    std::optional<std::weak_ptr<const void>> playback_link;
};

// The active document's playhead: its entry, else its selection start,
// clamped to its frame count; 0 without an active document.
std::int64_t waveform_playhead(const engine::WaveformEditor& editor, const WaveformUiState& audition);

}  // namespace wavelark::desktop_ui
