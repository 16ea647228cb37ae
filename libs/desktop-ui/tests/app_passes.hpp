/*
 * Lets a test run a single interface pass on a whole UiApp without assembling the pass's
 * arguments. Each wrapper takes what it needs from the app and forwards it, mostly to a function
 * of the same name; the argument types select the other overload, so the call does not recurse.
 * Passes that issue commands get a UiCommandSink built on the app for that one call. The functions
 * are inline because several test sources may include this header.
 */
#pragma once
// The passes and window bodies as the interface runs them on a whole UiApp:
// each lends the parts the pass takes, so a test drives one pass alone.

#include <filesystem>
#include <string>

#include "wavelark/desktop_ui/app/app.hpp"
#include "wavelark/desktop_ui/app/frame_passes.hpp"
#include "wavelark/desktop_ui/app/transport.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/midi_editor.hpp"
#include "wavelark/desktop_ui/plugin_presets.hpp"
#include "wavelark/desktop_ui/tool_windows.hpp"
#include "wavelark/desktop_ui/video_views.hpp"

namespace wavelark::desktop_ui {

// Before the first frame there is no last frame time, and 0.0 stands in for it.
inline void update_meters(UiApp& app, double dt) {
    update_meters(app.meters, app.links.playback.get(), app.frame.last_frame_time.value_or(0.0),
                  app.ui_state.window == MainWindow::Mix, dt);
}
inline void decay_meters(UiApp& app, double dt) { decay_meters(app.meters, dt); }

inline void automation_write_pass(UiApp& app, const FrameInput& input) {
    UiCommandSink sink(app);
    automation_write_pass(app.automation, frame_context(app, input), sink);
}

inline void handle_transport_requests(UiApp& app) { handle_transport_requests(transport_parts(app)); }
inline void advance_transport(UiApp& app, double dt) { advance_transport(transport_parts(app), dt); }
inline void stop_transport(UiApp& app) { stop_transport(transport_parts(app)); }
// Takes both the engine and the audition, so either kind of playback can be taken into account.
inline bool transport_playing(const UiApp& app) { return transport_playing(app.engine, app.audition); }

// The MIDI editor's state, made when the window has none.
inline MidiEditorView& midi_view(UiApp& app) { return app.windows.state<MidiEditorView>(midi_editor_window_id); }
inline void midi_editor_window(UiApp& app, UiRect area) {
    UiCommandSink sink(app);
    draw_midi_editor(frame_context(app), midi_view(app), sink, area);
}
inline void notation_view(UiApp& app) {
    UiCommandSink sink(app);
    draw_score_editor(frame_context(app), sink);
}
// The session is dereferenced, so the app must have one open.
inline std::optional<std::uint64_t> selected_midi_clip(const UiApp& app) {
    return selected_midi_clip(*app.engine.session());
}
inline void send_velocity_edit(UiApp& app, std::uint64_t clip, std::uint32_t index, std::int64_t velocity) {
    UiCommandSink sink(app);
    send_velocity_edit(sink, clip, index, velocity);
}
// Uses find and not midi_view, so asking the question does not create editor state and works on a
// const app.
inline bool midi_editor_takes_delete(const UiApp& app) {
    return midi_editor_takes_delete(app.windows.find<MidiEditorView>(midi_editor_window_id), *app.engine.session());
}

inline MetadataInspectorState& metadata_state(UiApp& app) {
    return app.windows.state<MetadataInspectorState>(metadata_window_id);
}
inline void set_session_comments(UiApp& app, std::string text) {
    UiCommandSink sink(app);
    set_session_comments(app.live, sink, metadata_state(app), std::move(text));
}
inline void end_comments_gesture(UiApp& app) { end_comments_gesture(metadata_state(app)); }
// The Session Audio Health window's report; none while the window has no state.
inline std::optional<Json>* audio_health_report(UiApp& app) {
    // The pointer refers into the window's state, so it must not be kept beyond that state's life.
    // A null result means no state, which differs from a report that is still empty.
    AudioHealthState* state = app.windows.find<AudioHealthState>(audio_health_window_id);
    return state ? &state->report : nullptr;
}

inline void video_lane(UiApp& app, ToolkitContext& context, ImDrawList& painter, const model::Session& session,
                       const model::Track& track, float origin_x, UiRect lane) {
    video_lane(app.video.frames, context, painter, session, track, origin_x, lane);
}
inline void video_panel(UiApp& app, ToolkitContext& context) { video_windows_ui(app, context); }

}  // namespace wavelark::desktop_ui
