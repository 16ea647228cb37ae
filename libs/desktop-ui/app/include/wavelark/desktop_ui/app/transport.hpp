#pragma once
// The app's transport pass: the engine's transport requests carried out on
// the playback link (or on the interface clock that keeps time while there
// is none), punch and loop recording, input monitoring, and the Edit
// window's scroll after playback.
//
// The engine's transport fields are written only through its small setters
// (set_playing, set_transport_position, ...), here, once a request is done.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "wavelark/desktop_ui/app/app.hpp"
#include "wavelark/desktop_ui/transport_view.hpp"

namespace wavelark::desktop_ui {

// What the transport acts on besides its own part, lent for one call.
struct TransportParts {
    engine::Engine& engine;
    AudioLinks& links;
    TransportView& view;
    // The Edit window's state: its timeline width, follow fields and gesture.
    EditWindowState& edit_window;
    MeterBank& meters;
    AutomationWrite& automation;
    const WaveformUiState& audition;
    std::string& status;
    // Where takes of an unsaved session go.
    const std::optional<std::filesystem::path>& autosave_dir;
    // Toolkit time and the fast meter rate (the Mix window is shown).
    double now = 0.0;
    bool fast_meters = false;
    // Opens the output device anew (a new playback link): after it was lost,
    // while only the silent clock runs, and for the Reconnect button.
    std::function<void()> reopen_output;
};

// The transport's parts of `app`.
TransportParts transport_parts(UiApp& app);

void handle_transport_requests(TransportParts parts);
void start_play(TransportParts parts, std::int64_t start, bool stop_at_end, std::int64_t end,
                std::optional<LoopRange> loop);
// The stop step: stops the transport and finishes a running recording.
void stop_transport(TransportParts parts);
// Opens the input stream for monitoring once; a failure is said and not
// tried again by the frames, only by the user's next Play or Record.
void open_input_monitoring(TransportParts parts);
// Opens the output device anew, the open input monitored on the new link.
void reopen_output(TransportParts parts);
// The Playback Engine window's "Reconnect audio device": the output opened
// anew and the input tried when monitoring or recording needs it; what did
// not open is said.
void reconnect_streams(TransportParts parts);
// A device stream that the library reported lost: a running recording keeps
// its takes up to that point, the transport stops and the status line says
// which was lost. A take that can no longer be written is said at once;
// once no take is written any more, the transport stops the same way.
void watch_audio_devices(TransportParts parts);
void advance_transport(TransportParts parts, double dt);

}  // namespace wavelark::desktop_ui
