#pragma once
// The interface's side of the transport as the windows read it: the clock
// that keeps time while there is no playback link, the punch range, the
// input stream, and what playing and the position mean while the waveform
// editor is active. The app's transport pass (app/transport.hpp) writes it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "wavelark/desktop_ui/audition.hpp"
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
    // A recording that started the transport: its takes begin no earlier
    // than where it started (0 for one pressed while playing).
    std::int64_t take_floor = 0;
    // The gap between the input's clock and the output's that takes of one
    // pair of streams are placed by.
    playback::HeldGap placement;
    // The input stream of monitoring and recording, once opened. A failed
    // or lost stream is tried again when the user next plays or records
    // (or reconnects), never by the frames in between.
    std::optional<InputStream> input;
    bool input_failed = false;
    bool input_lost = false;
    bool output_lost = false;
    // Why the last try at the output found no device (none once one opened).
    std::optional<std::string> output_error;
    // What the status line last said of lost streams, and of streams a
    // press could not open.
    std::string device_status;
    std::string streams_status;
    // A take's write failure was shown while recording ran; it stopped the
    // recording (and is not repeated in what the stop says).
    bool write_error_shown = false;
    bool write_error_stopped = false;
    // The session revision the plug-in editors last saw, and that session.
    std::uint64_t synced_revision = 0;
    engine::SessionSnapshot synced_session;
    // Another session was installed: what the one before held goes back to
    // the system once the playback side has the new one and a frame was
    // drawn from it (the views let go of the old one there).
    enum class ClosedSession : std::uint8_t { none, installed, handed_over };
    ClosedSession closed_session = ClosedSession::none;
};

// The waveform editor is the active editor.
inline bool waveform_active(const engine::Engine& engine) { return engine.waveform.visible; }
// Playing as the interface sees it (the audition's flag in the waveform editor).
bool transport_playing(const engine::Engine& engine, const WaveformUiState& audition);
// The position the views show: the waveform editor's playhead while it is
// active, the play position while playing, else the stored playhead.
std::int64_t shown_position(const engine::Engine& engine, const WaveformUiState& audition);

}  // namespace wavelark::desktop_ui
