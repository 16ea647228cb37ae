// The waveform editor's audition bookkeeping, and the inspection report.

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "wavelark/desktop_ui/app.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"

namespace wavelark::desktop_ui {

namespace {

void stop_audition(UiApp& app) {
    if (app.playback) {
        app.playback->set_playing(false);
        app.playback->stop();
        app.playback->clear_audition(true);
    }
    app.audition.loaded.reset();
    app.audition.pending_ticket.reset();
    app.audition.linked = app.playback != nullptr;
    app.audition.playing = false;
    app.audition.paused = false;
}

void hand_back(UiApp& app) {
    if (app.playback) {
        app.playback->set_playing(false);
        app.playback->stop();
        app.playback->clear_audition(false);
        app.playback->set_position(app.engine.transport_position);
        app.playback->locate(app.engine.transport_position);
    }
    auto playheads = std::move(app.audition.playheads);
    app.audition = AuditionState{};
    app.audition.playheads = std::move(playheads);
}

Json finite_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

}  // namespace

std::int64_t waveform_playhead(const UiApp& app) {
    const auto& active = app.engine.waveform.active_id;
    if (!active) return 0;
    const auto it = app.audition.playheads.find(*active);
    return it == app.audition.playheads.end() ? 0 : it->second;
}

std::optional<std::string> enter_waveform_editor(UiApp& app) {
    if (app.engine.recording) return std::string("Stop recording before switching editors");
    if (app.playback) {
        app.playback->stop();
        app.playback->clear_audition(true);
    }
    app.ui_state.plugin_windows.clear();
    app.clock.state = InterfaceClock::State::Stopped;
    app.interaction.reset();
    (void)app.engine.take_transport_requests();
    app.automation_touched.clear();
    app.automation_position = no_position;
    app.engine.clear_merge_key();
    app.engine.playing = false;
    app.audition.loaded.reset();
    app.audition.pending_ticket.reset();
    app.audition.entered = true;
    app.audition.linked = app.playback != nullptr;
    return std::nullopt;
}

void waveform_audition_pass(UiApp& app, double dt) {
    if (app.waveform_active()) {
        if (!app.audition.entered) {
            if (auto refused = enter_waveform_editor(app)) {
                app.status = std::move(*refused);
                app.engine.waveform.visible = false;
                return;
            }
        }
        app.audition.linked = app.playback != nullptr;
        if (!app.audition.loaded) return;
        const auto& active = app.engine.waveform.active_id;
        // The editor's documents carry no revision yet: a loaded audio matches
        // only the active document's id.
        if (!active || app.audition.loaded->first != *active) {
            stop_audition(app);
            return;
        }
        if (!app.playback) return;
        const auto acked = app.playback->acknowledged_ticket();
        if (!app.audition.pending_ticket || (acked && *acked >= *app.audition.pending_ticket)) {
            app.audition.pending_ticket.reset();
            app.audition.playheads[*active] = std::max<std::int64_t>(app.playback->position(), 0);
            if (!app.playback->playing()) app.audition.playing = false;
        }
        app.playback->read_meters(app.meter_levels);
        update_meter_record(app.master_display, app.meter_levels.master_left, app.meter_levels.master_right, 0.0f,
                            meter_fall_factor(dt), static_cast<float>(dt), true);
        return;
    }
    if (app.audition.entered) hand_back(app);
}

Json inspect_ui(const UiApp& app, const FrameInput& input) {
    const bool wf = app.waveform_active();
    Json report = Json::object();
    report["ui"] = app.ui_state.to_json_value();
    report["window_size"] = Json::array({finite_or_null(input.screen_width), finite_or_null(input.screen_height)});
    report["playing"] = transport_playing(app);
    std::int64_t position = app.engine.session()->edit.selection.start;
    if (wf) position = waveform_playhead(app);
    else if (app.engine.playing) position = app.engine.transport_position;
    report["position"] = position;
    if (app.waveform_dialog) report["dialog"] = dialog_kind_name(*app.waveform_dialog);
    else if (app.dialog) report["dialog"] = dialog_kind_name(app.dialog->kind);
    else report["dialog"] = nullptr;
    // The editor's documents arrive with the waveform editor.
    report["waveform"] = nullptr;
    Json wt = Json::object();
    wt["playing"] = app.audition.playing;
    wt["paused"] = app.audition.paused;
    wt["loaded"] = app.audition.loaded ? Json::array({app.audition.loaded->first, app.audition.loaded->second})
                                       : Json(nullptr);
    wt["pending_ticket"] = app.audition.pending_ticket ? Json(*app.audition.pending_ticket) : Json(nullptr);
    if (app.playback) {
        const auto acked = app.playback->acknowledged_ticket();
        wt["acknowledged_ticket"] = acked ? Json(*acked) : Json(nullptr);
        wt["backend_playing"] = app.playback->playing();
        wt["backend_position"] = app.playback->position();
    } else {
        wt["acknowledged_ticket"] = nullptr;
        wt["backend_playing"] = nullptr;
        wt["backend_position"] = nullptr;
    }
    report["waveform_transport"] = std::move(wt);
    report["frame_ms"] = finite_or_null(app.frame_ms);
    report["audio_device"] = app.playback ? Json(app.playback->device_name()) : Json(nullptr);
    report["status"] = app.status;
    return report;
}

}  // namespace wavelark::desktop_ui
