// The waveform editor's audition bookkeeping (audition.hpp).

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "wavelark/desktop_ui/audition.hpp"

#include "wavelark/desktop_ui/app.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"

namespace wavelark::desktop_ui {

namespace {

// Silences playback and forgets the loaded audio but leaves `entered` and the playheads alone, so
// the editor stays entered and each document keeps its place.
void stop_audition(UiApp& app) {
    if (app.links.playback) {
        app.links.playback->set_playing(false);
        app.links.playback->stop();
        app.links.playback->clear_audition(true);
    }
    app.audition.loaded.reset();
    app.audition.pending_ticket.reset();
    app.audition.linked = app.links.playback != nullptr;
    app.audition.playing = false;
    app.audition.paused = false;
}

// Gives the playback side back to the session: the audition is cleared first, then the position
// returns to the engine's own transport position.
void hand_back(UiApp& app) {
    if (app.links.playback) {
        app.links.playback->set_playing(false);
        app.links.playback->stop();
        app.links.playback->clear_audition(false);
        app.links.playback->set_position(app.engine.transport_position);
        app.links.playback->locate(app.engine.transport_position);
    }
    // The playheads are taken out before the state is replaced, since the assignment would wipe
    // them; they survive leaving and entering again.
    auto playheads = std::move(app.audition.playheads);
    app.audition = AuditionState{};
    app.audition.playheads = std::move(playheads);
}

}  // namespace

std::int64_t waveform_playhead(const engine::Engine& engine, const AuditionState& audition) {
    const auto& active = engine.waveform.active_id;
    if (!active) return 0;
    const auto it = audition.playheads.find(*active);
    return it == audition.playheads.end() ? 0 : it->second;
}

// Returns the refusal text while recording, before anything has changed; an empty result means the
// editor was entered. Setting `entered` keeps waveform_audition_pass from running this again on
// the next frame.
std::optional<std::string> enter_waveform_editor(UiApp& app) {
    if (app.engine.recording) return std::string("Stop recording before switching editors");
    if (app.links.playback) {
        app.links.playback->stop();
        app.links.playback->clear_audition(true);
    }
    app.ui_state.plugin_windows.clear();
    app.transport.clock.state = InterfaceClock::State::Stopped;
    app.automation.gesture.reset();
    (void)app.engine.take_transport_requests();
    reset_automation_write(app.automation);
    app.engine.clear_merge_key();
    app.engine.set_playing(false);
    app.audition.loaded.reset();
    app.audition.pending_ticket.reset();
    app.audition.entered = true;
    app.audition.linked = app.links.playback != nullptr;
    return std::nullopt;
}

// Enters on the first pass with the editor active, follows the playback while it stays active, and
// hands back on the first pass after it is left.
void waveform_audition_pass(UiApp& app, double dt) {
    if (app.waveform_active()) {
        if (!app.audition.entered) {
            if (auto refused = enter_waveform_editor(app)) {
                app.status = std::move(*refused);
                app.engine.set_waveform_visible(false);
                return;
            }
        }
        app.audition.linked = app.links.playback != nullptr;
        if (!app.audition.loaded) return;
        const auto& active = app.engine.waveform.active_id;
        // The editor's documents carry no revision yet: a loaded audio matches
        // only the active document's id.
        if (!active || app.audition.loaded->first != *active) {
            stop_audition(app);
            return;
        }
        if (!app.links.playback) return;
        const auto acked = app.links.playback->acknowledged_ticket();
        // Until the playback acknowledges the pending ticket, its position may predate that
        // request, so the stored playhead stands. With ticket 7 pending, an acknowledged 6 changes
        // nothing; 7 clears the ticket and the position is read again.
        if (!app.audition.pending_ticket || (acked && *acked >= *app.audition.pending_ticket)) {
            app.audition.pending_ticket.reset();
            app.audition.playheads[*active] = std::max<std::int64_t>(app.links.playback->position(), 0);
            // Playback that ended by itself is noticed here; the flag is only cleared, never set,
            // by this pass.
            if (!app.links.playback->playing()) app.audition.playing = false;
        }
        app.links.playback->read_meters(app.meters.levels);
        update_meter_record(app.meters.master, app.meters.levels.master_left, app.meters.levels.master_right, 0.0f,
                            meter_fall_factor(dt), static_cast<float>(dt), true);
        return;
    }
    if (app.audition.entered) hand_back(app);
}

}  // namespace wavelark::desktop_ui
