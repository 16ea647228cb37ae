#pragma once
// The waveform editor's transport: play, stop, pause and locate on the
// audition path, and the per-frame pass that follows the audio thread. It
// acts on the app's playback side and audition; the router (the command
// entry) and the LocateWaveform request are its ways in.

#include <cstdint>
#include <optional>
#include <string>

#include "wavelark/desktop_ui/app/app.hpp"

namespace wavelark::desktop_ui {

// A replaced (or vanished) playback handle resets the audition.
void rebind_waveform_playback(UiApp& app);
// The interface-side transport forgets everything the audio thread held.
void reset_transport_state(UiApp& app, bool audition_mode);
// Stops the audition and clears its source; the audio path stays the editor's.
void silence_audition(UiApp& app);
// Follows the audio thread once per frame: the playhead, the end of a play
// and the output meters; enters or leaves the audition with the mode.
void waveform_audition_pass(UiApp& app, double dt);
// Enters the waveform editor's transport, dropping the Multitrack editor's
// transient state; an error text while recording.
std::optional<std::string> enter_waveform_editor(UiApp& app);

UiResult waveform_play(UiApp& app);
UiResult waveform_stop(UiApp& app, bool pause);
UiResult waveform_locate(UiApp& app, std::int64_t frame);

}  // namespace wavelark::desktop_ui
