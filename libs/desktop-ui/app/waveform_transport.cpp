// The waveform editor's transport (waveform_transport.hpp). The sync id
// decides whose position counts: until the audio thread has processed the
// last request, the interface's playhead.

#include "wavelark/desktop_ui/app/waveform_transport.hpp"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"

namespace wavelark::desktop_ui {

namespace {

// Drives playback of the active audio file through the PlaybackLink and keeps the matching
// bookkeeping in app.audition. Play, stop and locate send a position, then store the returned sync
// id beside the document's playhead. The per-frame pass enters or leaves audition mode, binds to a
// replaced link, and copies the link's position and meters back while playing. Resetting the state
// forgets which audio is loaded, so the next play hands it over again.
constexpr std::string_view no_file_text = "No audio file is open";
constexpr std::string_view no_device_text = "No audio output device is available";
constexpr std::string_view unavailable_text = "Audio output is unavailable";

// Frames above the signed maximum are clamped to it, since a plain cast would turn them negative.
std::int64_t as_position(std::uint64_t frame) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(frame, std::numeric_limits<std::int64_t>::max()));
}

// Negative positions become 0 instead of wrapping to a huge frame number.
std::uint64_t as_frame(std::int64_t position) { return position < 0 ? 0 : static_cast<std::uint64_t>(position); }

// Sends the position to the audio thread with a sync request; the new id or
// the unavailable text.
std::expected<std::uint64_t, std::string> send_locate(PlaybackLink& link, std::uint64_t position) {
    // The sync request comes last, so that reaching its id means the locate before it has been
    // processed.
    link.set_position(as_position(position));
    link.locate(as_position(position));
    auto id = link.request_sync();
    if (!id) return std::unexpected(std::string(unavailable_text));
    return *id;
}

}  // namespace

UiResult waveform_play(UiApp& app) {
    // Must run before the source comparison below: a replaced link clears audition_source, which
    // forces the audio to be handed to the new link.
    rebind_waveform_playback(app);
    const engine::WaveformEditor& editor = app.engine.waveform;
    const engine::WaveformDocument* doc = editor.active();
    if (!doc) return std::unexpected(std::string(no_file_text));
    if (doc->frames() == 0) return std::unexpected(std::string("The audio file is empty"));
    PlaybackLink* link = app.links.playback.get();
    if (!link || link->silent_clock()) return std::unexpected(std::string(no_device_text));
    WaveformUiState& a = app.audition;
    const std::pair mark{doc->id, doc->revision};
    // Audio is handed over only when the document id or revision differs from what was loaded
    // last. The mark is stored after success, so a refused hand-over is tried again on the next
    // play.
    if (a.audition_source != mark) {
        if (auto handed = link->play_waveform(doc->state.audio); !handed) return std::unexpected(handed.error());
        a.audition_source = mark;
        a.audition_mode = true;
    }
    const std::uint64_t frames = doc->frames();
    const std::uint64_t p = as_frame(waveform_playhead(editor, a));
    const std::uint64_t s = doc->selection_start;
    const std::uint64_t e = doc->selection_end;
    // With selection 1000 to 5000 and playhead 3000, a fresh play runs 1000 to 5000, while a
    // paused one resumes 3000 to 5000. With no selection it runs from the playhead to the end of
    // the file.
    const std::uint64_t start = (s == e || a.paused) ? p : s;
    const std::uint64_t end = s != e ? e : frames;
    std::optional<LoopRange> loop;
    // Looping covers the whole selection even when resuming in its middle. With no selection, s is
    // the empty selection's position, so the loop runs from there to the end of the file.
    if (app.ui_state.waveform_loop_playback)
        loop = LoopRange{as_position(std::min(s, end)), as_position(std::max(s, end))};
    link->set_speed(1000);
    link->set_position(as_position(start));
    link->set_playing(true);
    link->play(as_position(start), true, as_position(end), loop);
    auto id = link->request_sync();
    if (!id) return std::unexpected(std::string(unavailable_text));
    a.pending_sync = *id;
    a.playheads[doc->id] = start;
    a.play_start = start;
    a.play_end = end;
    // A playhead already at the end gives start == end: the call still succeeds but reports that
    // nothing is playing.
    a.playing = start < end;
    a.paused = false;
    return Json{{"playing", start < end}, {"position", start}, {"end", end}};
}

UiResult waveform_stop(UiApp& app, bool pause) {
    const engine::WaveformEditor& editor = app.engine.waveform;
    const engine::WaveformDocument* doc = editor.active();
    if (!doc) return std::unexpected(std::string(no_file_text));
    WaveformUiState& a = app.audition;
    PlaybackLink* link = app.links.playback.get();
    std::uint64_t position = as_frame(waveform_playhead(editor, a));
    // With pending id 7 and last processed id 6, the link's position is still stale and the stored
    // playhead stands; from 7 on, or with nothing pending, the link's counts.
    if (link && a.audition_source && (!a.pending_sync || link->last_sync_id() >= *a.pending_sync))
        position = as_frame(link->position());
    // Only a real stop returns to where the last play began; a pause keeps its place so that play
    // can resume there.
    if (!pause && app.ui_state.waveform_return_to_start == true) position = a.play_start;
    position = std::min(position, doc->frames());
    std::optional<std::uint64_t> sent;
    std::optional<std::string> failed;
    if (link) {
        link->set_playing(false);
        link->stop();
        if (a.audition_source) {
            // A failure is held back until the fields below are updated, so the interface shows
            // the stop even when an error is returned.
            if (auto id = send_locate(*link, position)) sent = *id;
            else failed = id.error();
        }
    }
    a.playheads[doc->id] = position;
    a.playing = false;
    a.paused = pause;
    a.pending_sync = sent;
    if (failed) return std::unexpected(*failed);
    return Json{{"playing", false}, {"position", position}};
}

UiResult waveform_locate(UiApp& app, std::int64_t frame) {
    const engine::WaveformDocument* doc = app.engine.waveform.active();
    if (!doc) return std::unexpected(std::string(no_file_text));
    WaveformUiState& a = app.audition;
    const std::uint64_t position = std::min(as_frame(frame), doc->frames());
    // Stored before anything is sent: with no audio loaded, this alone moves the playhead, and the
    // link is left untouched.
    a.playheads[doc->id] = position;
    if (a.audition_source && app.links.playback) {
        auto id = send_locate(*app.links.playback, position);
        if (!id) return std::unexpected(id.error());
        a.pending_sync = *id;
    }
    return Json{{"position", position}};
}

namespace {

// The mode was left without a waveform command (a new or opened session).
void leave_audition(UiApp& app) {
    WaveformUiState& a = app.audition;
    // This runs every frame while the editor is hidden, so after the first pass it must not stop
    // the session's own playback.
    if (!a.audition_mode) return;
    if (PlaybackLink* link = app.links.playback.get()) {
        link->set_playing(false);
        link->stop();
        link->clear_audition(false);
        // The link was last moved to positions within the audio file; this puts it back at the
        // session's transport position.
        link->set_position(app.engine.transport_position);
        link->locate(app.engine.transport_position);
    }
    // The playheads are kept, so each document still has its place when the editor is shown again.
    a.audition_source.reset();
    a.pending_sync.reset();
    a.audition_mode = false;
    a.playing = a.paused = false;
}

}  // namespace

void waveform_audition_pass(UiApp& app, double dt) {
    WaveformUiState& a = app.audition;
    if (!waveform_active(app.engine)) {
        leave_audition(app);
        return;
    }
    if (!a.audition_mode) {
        // On refusal the editor is hidden again and audition_mode stays false, so the next frame
        // leaves at once.
        if (auto refused = enter_waveform_editor(app)) {
            app.status = translate(*refused);
            app.engine.set_waveform_visible(false);
            return;
        }
    }
    rebind_waveform_playback(app);
    PlaybackLink* link = app.links.playback.get();
    const engine::WaveformDocument* doc = app.engine.waveform.active();
    if (!link || !doc || !a.audition_source || !a.playing) return;
    if (!a.pending_sync || link->last_sync_id() >= *a.pending_sync) {
        a.playheads[doc->id] = std::min(as_frame(link->position()), doc->frames());
        // The audio thread ends a play at its end on its own.
        if (!link->playing()) a.playing = false;
    }
    MeterBank& meters = app.meters;
    link->read_meters(meters.levels);
    update_meter_record(meters.master, meters.levels.master_left, meters.levels.master_right, 0.0f,
                        meter_fall_factor(dt), static_cast<float>(dt), true);
}

void rebind_waveform_playback(UiApp& app) {
    if (!app.engine.waveform.visible) return;
    WaveformUiState& a = app.audition;
    if (PlaybackLink* link = app.links.playback.get()) {
        const std::shared_ptr<const void> record = link->record_identity();
        // Neither pointer ordering before the other means both share one owner. Two empty pointers
        // also compare that way, so expired() keeps an empty identity from counting as the same
        // link.
        const bool same = a.playback_link && !a.playback_link->owner_before(record) &&
                          !record.owner_before(*a.playback_link) && !a.playback_link->expired();
        if (same) return;
        silence_audition(app);
        return;
    }
    // The link has gone: the reset also clears playback_link, so later calls do nothing until a
    // link appears.
    if (a.playback_link) reset_transport_state(app, true);
}

std::optional<std::string> enter_waveform_editor(UiApp& app) {
    // Checked before anything changes, so a refused entry leaves the recording and the session
    // transport untouched.
    if (app.engine.recording) return std::string(waveform_recording_text);
    if (PlaybackLink* link = app.links.playback.get()) {
        link->set_playing(false);
        link->stop();
        link->close_all_plugin_editors();
    }
    (void)app.engine.take_transport_requests();
    app.engine.clear_merge_key();
    // The Multitrack editor's transient interaction state.
    app.ui_state.plugin_windows.clear();
    app.transport.clock.state = InterfaceClock::State::Stopped;
    app.edit_window.frame_gesture.reset();
    reset_automation_write(app.automation);
    app.engine.set_playing(false);
    // Also sets audition_mode and remembers the current link, so the per-frame pass does not enter
    // again on the next frame.
    silence_audition(app);
    return std::nullopt;
}

void reset_transport_state(UiApp& app, bool audition_mode) {
    WaveformUiState& a = app.audition;
    a.audition_source.reset();
    a.pending_sync.reset();
    a.audition_mode = audition_mode;
    // Held weakly, so remembering the link's record does not keep it alive.
    if (app.links.playback) a.playback_link = std::weak_ptr<const void>(app.links.playback->record_identity());
    else a.playback_link.reset();
    a.playing = false;
    a.paused = false;
}

// Unlike leave_audition, this stays in audition mode and does not move the link to the session's
// position.
void silence_audition(UiApp& app) {
    if (PlaybackLink* link = app.links.playback.get()) {
        link->set_playing(false);
        link->stop();
        link->clear_audition(true);
    }
    reset_transport_state(app, true);
}

// The result is dropped, so a locate with no open file simply does nothing.
void UiCommandSink::locate_waveform(std::int64_t frame) { (void)waveform_locate(app_, frame); }

}  // namespace wavelark::desktop_ui
