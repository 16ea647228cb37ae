// The waveform editor's transport: play, stop, pause, locate and the
// playhead, and the per-frame pass that follows the audio thread
// (waveform_ui.hpp). The sync id decides whose position counts: until the
// audio thread has processed the last request, the interface's playhead.

#include <algorithm>
#include <array>
#include <limits>

#include <nlohmann/json.hpp>

#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"

namespace wavelark::desktop_ui {

namespace {

constexpr std::string_view no_file_text = "No audio file is open";
constexpr std::string_view no_device_text = "No audio output device is available";
constexpr std::string_view unavailable_text = "Audio output is unavailable";

std::int64_t as_position(std::uint64_t frame) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(frame, std::numeric_limits<std::int64_t>::max()));
}

std::uint64_t as_frame(std::int64_t position) { return position < 0 ? 0 : static_cast<std::uint64_t>(position); }

// Sends the position to the audio thread with a sync request; the new id or
// the unavailable text.
std::expected<std::uint64_t, std::string> send_locate(PlaybackLink& link, std::uint64_t position) {
    link.set_position(as_position(position));
    link.locate(as_position(position));
    auto id = link.request_sync();
    if (!id) return std::unexpected(std::string(unavailable_text));
    return *id;
}

}  // namespace

std::int64_t waveform_playhead(const engine::WaveformEditor& editor, const WaveformUiState& audition) {
    const engine::WaveformDocument* doc = editor.active();
    if (!doc) return 0;
    const auto it = audition.playheads.find(doc->id);
    const std::uint64_t at = it == audition.playheads.end() ? doc->selection_start : it->second;
    return as_position(std::min(at, doc->frames()));
}

bool waveform_can_play(const engine::WaveformEditor& editor, const PlaybackLink* playback) {
    const engine::WaveformDocument* doc = editor.active();
    return doc && doc->frames() >= 1 && doc->state.channel_count() <= 2 && playback && !playback->silent_clock();
}

UiResult waveform_play(WaveformTransportParts tp) {
    rebind_waveform_playback(tp);
    const engine::WaveformDocument* doc = tp.editor.active();
    if (!doc) return std::unexpected(std::string(no_file_text));
    if (doc->frames() == 0) return std::unexpected(std::string("The audio file is empty"));
    PlaybackLink* link = tp.links.playback.get();
    if (!link || link->silent_clock()) return std::unexpected(std::string(no_device_text));
    WaveformUiState& a = tp.audition;
    const std::pair mark{doc->id, doc->revision};
    if (a.audition_source != mark) {
        if (auto handed = link->play_waveform(doc->state.audio); !handed) return std::unexpected(handed.error());
        a.audition_source = mark;
        a.audition_mode = true;
    }
    const std::uint64_t frames = doc->frames();
    const std::uint64_t p = as_frame(waveform_playhead(tp.editor, a));
    const std::uint64_t s = doc->selection_start;
    const std::uint64_t e = doc->selection_end;
    const std::uint64_t start = (s == e || a.paused) ? p : s;
    const std::uint64_t end = s != e ? e : frames;
    std::optional<LoopRange> loop;
    if (tp.ui.waveform_loop_playback)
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
    a.playing = start < end;
    a.paused = false;
    return Json{{"playing", start < end}, {"position", start}, {"end", end}};
}

UiResult waveform_stop(WaveformTransportParts tp, bool pause) {
    const engine::WaveformDocument* doc = tp.editor.active();
    if (!doc) return std::unexpected(std::string(no_file_text));
    WaveformUiState& a = tp.audition;
    PlaybackLink* link = tp.links.playback.get();
    std::uint64_t position = as_frame(waveform_playhead(tp.editor, a));
    if (link && a.audition_source && (!a.pending_sync || link->last_sync_id() >= *a.pending_sync))
        position = as_frame(link->position());
    if (!pause && tp.ui.waveform_return_to_start == true) position = a.play_start;
    position = std::min(position, doc->frames());
    std::optional<std::uint64_t> sent;
    std::optional<std::string> failed;
    if (link) {
        link->set_playing(false);
        link->stop();
        if (a.audition_source) {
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

UiResult waveform_locate(WaveformTransportParts tp, std::int64_t frame) {
    const engine::WaveformDocument* doc = tp.editor.active();
    if (!doc) return std::unexpected(std::string(no_file_text));
    WaveformUiState& a = tp.audition;
    const std::uint64_t position = std::min(as_frame(frame), doc->frames());
    a.playheads[doc->id] = position;
    if (a.audition_source && tp.links.playback) {
        auto id = send_locate(*tp.links.playback, position);
        if (!id) return std::unexpected(id.error());
        a.pending_sync = *id;
    }
    return Json{{"position", position}};
}

void waveform_audition_pass(AuditionParts parts, double dt) {
    WaveformUiState& a = parts.audition;
    if (!waveform_active(parts.engine)) {
        // The mode was left without a waveform command (a new or opened session).
        if (a.audition_mode) {
            if (PlaybackLink* link = parts.links.playback.get()) {
                link->set_playing(false);
                link->stop();
                link->clear_audition(false);
                link->set_position(parts.engine.transport_position);
                link->locate(parts.engine.transport_position);
            }
            a.audition_source.reset();
            a.pending_sync.reset();
            a.audition_mode = false;
            a.playing = a.paused = false;
        }
        return;
    }
    if (!a.audition_mode) {
        if (auto refused = enter_waveform_editor(parts)) {
            parts.status = translate(*refused);
            parts.engine.set_waveform_visible(false);
            return;
        }
    }
    rebind_waveform_playback(WaveformTransportParts{parts.engine.waveform, parts.links, a, parts.ui});
    PlaybackLink* link = parts.links.playback.get();
    const engine::WaveformDocument* doc = parts.engine.waveform.active();
    if (!link || !doc || !a.audition_source || !a.playing) return;
    if (!a.pending_sync || link->last_sync_id() >= *a.pending_sync) {
        a.playheads[doc->id] = std::min(as_frame(link->position()), doc->frames());
        // The audio thread ends a play at its end on its own.
        if (!link->playing()) a.playing = false;
    }
    MeterBank& meters = parts.meters;
    link->read_meters(meters.levels);
    update_meter_record(meters.master, meters.levels.master_left, meters.levels.master_right, 0.0f,
                        meter_fall_factor(dt), static_cast<float>(dt), true);
}

const engine::WaveformEditor& waveform_editor(const CommandSink& sink) {
    static const engine::WaveformEditor none;
    const engine::WaveformEditor* editor = sink.waveform();
    return editor ? *editor : none;
}

bool waveform_dialog_open(const DialogState& dialogs, const UiState& ui, bool shell_window_open) {
    return dialogs.waveform || dialogs.pending_dialog || ui.darurovido || shell_window_open;
}

void rebind_waveform_playback(WaveformTransportParts tp) {
    if (!tp.editor.visible) return;
    WaveformUiState& a = tp.audition;
    if (PlaybackLink* link = tp.links.playback.get()) {
        const std::shared_ptr<const void> record = link->record_identity();
        const bool same = a.playback_link && !a.playback_link->owner_before(record) &&
                          !record.owner_before(*a.playback_link) && !a.playback_link->expired();
        if (same) return;
        silence_audition(tp.links, a);
        return;
    }
    if (a.playback_link) reset_transport_state(tp.links, a, true);
}

std::optional<std::string> enter_waveform_editor(AuditionParts parts) {
    if (parts.engine.recording) return std::string(waveform_recording_text);
    if (PlaybackLink* link = parts.links.playback.get()) {
        link->set_playing(false);
        link->stop();
        link->close_all_plugin_editors();
    }
    (void)parts.engine.take_transport_requests();
    parts.engine.clear_merge_key();
    // The Multitrack editor's transient interaction state.
    parts.ui.plugin_windows.clear();
    parts.transport.clock.state = InterfaceClock::State::Stopped;
    parts.automation.gesture.reset();
    reset_automation_write(parts.automation);
    parts.engine.set_playing(false);
    silence_audition(parts.links, parts.audition);
    return std::nullopt;
}

std::optional<bool> waveform_command_enabled(const WaveformCommandFacts& facts, std::string_view name) {
    const bool active = facts.editor.visible;
    const engine::WaveformDocument* doc = facts.editor.active();
    if (name == "waveform.fade_in" || name == "waveform.fade_out")
        return active && !facts.dialog_open && doc && has_fade_selection(*doc);
    if (active) {
        if (name == "waveform.play" || name == "transport.play") return waveform_can_play(facts.editor, facts.playback);
        if (name == "waveform.stop" || name == "transport.stop" || name == "transport.pause")
            return facts.playing || facts.paused;
        if (name == "transport.toggle_play") return facts.playing || waveform_can_play(facts.editor, facts.playback);
        if (name == "transport.rtz" || name == "waveform.seek" || name == "transport.locate" ||
            name == "transport.go_to_end" || name == "view.main_counter" || name == "options.loop_playback")
            return doc != nullptr;
    }
    if (name.starts_with("waveform.")) {
        if (name == "waveform.new" || name == "waveform.open" || name == "waveform.mode" || name == "waveform.state")
            return true;
        return doc != nullptr;
    }
    if (!active) return std::nullopt;
    if (name == "session.close" || name == "edit.select_all" || name == "edit.select_none") return doc != nullptr;
    if (auto alias = waveform_alias_for(name)) {
        const std::string_view to = *alias;
        if (to == "waveform.open") return true;
        if (!doc) return false;
        if (to == "waveform.undo") return !doc->undo.empty();
        if (to == "waveform.redo") return !doc->redo.empty();
        if (to == "waveform.cut" || to == "waveform.copy" || to == "waveform.crop" || to == "waveform.delete")
            return doc->selection_start < doc->selection_end;
        if (to == "waveform.paste") return facts.editor.can_paste();
        return true;
    }
    if (is_multitrack_only(name)) return false;
    return std::nullopt;
}

// The interface-side transport forgets everything the audio thread held.
void reset_transport_state(const AudioLinks& links, WaveformUiState& a, bool audition_mode) {
    a.audition_source.reset();
    a.pending_sync.reset();
    a.audition_mode = audition_mode;
    if (links.playback) a.playback_link = std::weak_ptr<const void>(links.playback->record_identity());
    else a.playback_link.reset();
    a.playing = false;
    a.paused = false;
}

// Stops the audition and clears its source; the audio path stays the editor's.
void silence_audition(AudioLinks& links, WaveformUiState& audition) {
    if (PlaybackLink* link = links.playback.get()) {
        link->set_playing(false);
        link->stop();
        link->clear_audition(true);
    }
    reset_transport_state(links, audition, true);
}

namespace {

// The commands the waveform editor lets through to the interface as they are.
constexpr std::array<std::string_view, 16> let_through = {
    "ui.set",         "ui.keys",          "ui.dock",          "ui.dock.reset",    "ui.theme",
    "ui.language",    "app.quit",         "session.new",      "window.about",     "window.shortcuts",
    "window.clip_list", "window.clip_list_view", "window.undo_history", "window.playback_engine",
    "engine.parity",  "engine.commands",
};

struct Alias {
    std::string_view from;
    std::string_view to;
};
constexpr std::array<Alias, 13> aliases = {{
    {"edit.cut", "waveform.cut"},
    {"edit.copy", "waveform.copy"},
    {"edit.paste", "waveform.paste"},
    {"edit.clear", "waveform.delete"},
    {"edit.undo", "waveform.undo"},
    {"edit.redo", "waveform.redo"},
    {"edit.select", "waveform.select"},
    {"edit.insert_silence", "waveform.silence"},
    {"edit.trim_to_selection", "waveform.crop"},
    {"session.open", "waveform.open"},
    {"file.import_audio", "waveform.open"},
    {"session.save", "waveform.save"},
    {"session.save_as", "waveform.save"},
}};

}  // namespace

std::optional<std::string_view> waveform_alias_for(std::string_view name) {
    for (const Alias& a : aliases)
        if (a.from == name) return a.to;
    return std::nullopt;
}

bool is_multitrack_only(std::string_view name) {
    return std::find(let_through.begin(), let_through.end(), name) == let_through.end();
}

bool has_fade_selection(const engine::WaveformDocument& doc) {
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max() - 2;
    return doc.selection_start <= top && doc.selection_end >= doc.selection_start + 2 &&
           doc.selection_end <= doc.frames();
}

}  // namespace wavelark::desktop_ui
