// What playing and the position mean to the windows (transport_view.hpp).

#include "wavelark/desktop_ui/transport_view.hpp"

namespace wavelark::desktop_ui {

bool transport_playing(const engine::Engine& engine, const WaveformUiState& audition) {
    return waveform_active(engine) ? audition.playing : engine.playing;
}

std::int64_t shown_position(const engine::Engine& engine, const WaveformUiState& audition) {
    if (waveform_active(engine)) return waveform_playhead(engine.waveform, audition);
    if (engine.playing) return engine.transport_position;
    return engine.session()->edit.playhead;
}

}  // namespace wavelark::desktop_ui
