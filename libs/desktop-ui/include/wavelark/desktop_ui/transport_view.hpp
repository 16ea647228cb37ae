#pragma once
// The interface's side of the transport: the engine's transport requests
// carried out on the playback link (or on the interface clock that keeps
// time while there is none), punch and loop recording, input monitoring,
// and the Edit window's scroll after playback.
//
// The engine's transport fields are written only through its small setters
// (set_playing, set_transport_position, ...), here, once a request is done.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "wavelark/desktop_ui/audition.hpp"
#include "wavelark/desktop_ui/automation_write.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"
#include "wavelark/desktop_ui/meter_bank.hpp"
#include "wavelark/desktop_ui/playback_link.hpp"
#include "wavelark/engine/engine.hpp"

namespace wavelark::desktop_ui {

// The transport's clock while there is no playback link.
struct InterfaceClock {
    enum class State : std::uint8_t { Stopped, Playing, PlayingUntilEnd };
    State state = State::Stopped;
    std::int64_t end = 0;
    std::int64_t position = 0;
    std::optional<LoopRange> loop;
    bool running() const { return state != State::Stopped; }
};

struct TransportView {
    InterfaceClock clock;
    std::optional<LoopRange> punch_range;
    std::int64_t record_start = 0;
    // The input stream of monitoring and recording, once opened; a failed
    // open is not tried again until another session.
    std::optional<InputStream> input;
    bool input_failed = false;
    // The session revision the plug-in editors last saw.
    std::uint64_t synced_revision = 0;
};

// What the transport acts on besides its own part, lent for one call.
struct TransportParts {
    engine::Engine& engine;
    AudioLinks& links;
    TransportView& view;
    // The Edit window's layout: its timeline width and follow fields.
    EditLayout& edit_layout;
    MeterBank& meters;
    AutomationWrite& automation;
    const WaveformUiState& audition;
    std::string& status;
    // Where takes of an unsaved session go.
    const std::optional<std::filesystem::path>& autosave_dir;
    // Toolkit time and the fast meter rate (the Mix window is shown).
    double now = 0.0;
    bool fast_meters = false;
};

// The waveform editor is the active editor.
inline bool waveform_active(const engine::Engine& engine) { return engine.waveform.visible; }
// Playing as the interface sees it (the audition's flag in the waveform editor).
bool transport_playing(const engine::Engine& engine, const WaveformUiState& audition);
// The position the views show: the waveform editor's playhead while it is
// active, the play position while playing, else the stored playhead.
std::int64_t shown_position(const engine::Engine& engine, const WaveformUiState& audition);

void handle_transport_requests(TransportParts parts);
void start_play(TransportParts parts, std::int64_t start, bool stop_at_end, std::int64_t end,
                std::optional<LoopRange> loop);
// The stop step: stops the transport and finishes a running recording.
void stop_transport(TransportParts parts);
void open_input_monitoring(TransportParts parts);
void advance_transport(TransportParts parts, double dt);

}  // namespace wavelark::desktop_ui
