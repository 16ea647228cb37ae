// The waveform editor's router, its enabled table and the engine step that
// keeps the audition in line with the editor (waveform_ui.hpp).

#include <algorithm>
#include <array>
#include <limits>

#include <nlohmann/json.hpp>

#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"

namespace wavelark::desktop_ui {

namespace {

// Decides what a command does while the waveform editor is showing, and keeps the audition state
// matched to the audio link. route_waveform_command tries the transport family first, then sends
// waveform commands and their edit or session aliases through run_waveform_engine_command, and
// refuses what remains unless it is let through. The engine step compares the editor before and
// after a command: a switch in stops the session, a changed document drops the audition, and a
// switch out gives the link back to the session. Transport commands first rebind to the current
// link, so state left by a replaced one is not acted on.
constexpr std::string_view fade_refused = "Close other dialogs and select at least two audio frames in Waveform to fade";
constexpr std::string_view multitrack_only_text = "This command is available in the Multitrack editor";
constexpr std::string_view recording_text = "Stop recording before switching editors";
constexpr std::string_view time_format_text = "This waveform time format is not supported";

// Being absent from this list is what makes a command count as Multitrack-only, so a new command
// that must work in both editors has to be added here.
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
// Matching is by exact name, and the caller's arguments travel unchanged to the target. Several
// names may share a target, as session.save and session.save_as do.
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

using DocMark = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

// Comparing two marks detects both an edit and a change of document: (7, 3) differs from (7, 4)
// and from (8, 3). With no active document the mark is empty, so closing the last one also shows
// as a change.
DocMark active_mark(const engine::WaveformEditor& editor) {
    const engine::WaveformDocument* doc = editor.active();
    if (!doc) return std::nullopt;
    return std::pair{doc->id, doc->revision};
}

// Tells before the command runs whether it may bring the editor up, so that a recording can block
// it. For waveform.mode only an explicit boolean false means leaving: {"waveform": false} gives
// false, while a missing key, a number or non-object arguments give true.
bool switches_into_editor(std::string_view name, const Json& args) {
    if (name == "waveform.activate" || name == "waveform.open" || name == "waveform.new") return true;
    if (name != "waveform.mode") return false;
    if (!args.is_object()) return true;
    const auto it = args.find("waveform");
    return it == args.end() || !it->is_boolean() || it->get<bool>();
}

// The interface-side transport forgets everything the audio thread held.
void reset_transport_state(const AudioLinks& links, WaveformUiState& a, bool audition_mode) {
    // The per-document playheads are not touched here, so a document keeps its place across a
    // stop, a new link or a change of editor.
    a.audition_source.reset();
    a.pending_sync.reset();
    a.audition_mode = audition_mode;
    // Remembers which playback record this state belongs to; rebind_waveform_playback compares
    // against it later. The weak pointer does not keep the record alive.
    if (links.playback) a.playback_link = std::weak_ptr<const void>(links.playback->record_identity());
    else a.playback_link.reset();
    a.playing = false;
    a.paused = false;
}

// Stops the audition and clears its source; the audio path stays the editor's.
void silence_audition(AudioLinks& links, WaveformUiState& audition) {
    // The state below is reset even with no link, so the interface cannot go on showing playback
    // that has nothing behind it.
    if (PlaybackLink* link = links.playback.get()) {
        link->set_playing(false);
        link->stop();
        link->clear_audition(true);
    }
    reset_transport_state(links, audition, true);
}

// Back to the session: the audio thread plays the session from its position.
void hand_back_to_session(AudioLinks& links, WaveformUiState& audition, std::int64_t transport_position) {
    // Playback is stopped and the audition cleared before the position is set, so the session's
    // position is the last one the link receives.
    if (PlaybackLink* link = links.playback.get()) {
        link->set_playing(false);
        link->stop();
        link->clear_audition(false);
        link->set_position(transport_position);
        link->locate(transport_position);
    }
    reset_transport_state(links, audition, false);
}

std::uint64_t active_frames(const engine::WaveformEditor& editor) {
    const engine::WaveformDocument* doc = editor.active();
    return doc ? doc->frames() : 0;
}

// Applies a loop change to a running audition by issuing play again from the current position.
// When nothing is playing it only returns the answer, and the stored setting is left for later.
UiResult restart_with_loop(WaveformTransportParts tp, bool looped) {
    const engine::WaveformDocument* doc = tp.editor.active();
    PlaybackLink* link = tp.links.playback.get();
    const Json answer{{"looped", looped}};
    if (!tp.audition.playing || !doc || !link) return answer;
    // The range is the selection, or runs from its start to the end of the document when it is
    // empty. With 1000 frames, a selection of 100 to 400 ends at 400, and one of 100 to 100 ends
    // at 1000.
    const std::uint64_t s = doc->selection_start;
    const std::uint64_t end = s < doc->selection_end ? doc->selection_end : doc->frames();
    std::optional<LoopRange> loop;
    if (looped)
        loop = LoopRange{static_cast<std::int64_t>(std::min(s, end)), static_cast<std::int64_t>(std::max(s, end))};
    // Until the link has reached the last requested sync id, its position may predate that
    // request, so the playhead kept by the interface is used instead.
    const bool sync_pending = tp.audition.pending_sync && link->last_sync_id() < *tp.audition.pending_sync;
    const std::int64_t position = sync_pending ? waveform_playhead(tp.editor, tp.audition) : link->position();
    link->play(position, true, static_cast<std::int64_t>(end), loop);
    // A new sync id is requested after play, so readers can tell when the link has caught up with
    // the restart. If the request fails, pending_sync and play_end keep their earlier values.
    auto id = link->request_sync();
    if (!id) return std::unexpected(id.error());
    tp.audition.pending_sync = *id;
    tp.audition.play_end = end;
    return answer;
}

// Returns nullopt for a name outside the family, which lets the router go on to its other rules.
// Any name inside it yields a result, so the chain below can treat options.loop_playback as its
// final case.
std::optional<UiResult> route_transport(UiApp& app, std::string_view name, const Json& args) {
    static constexpr std::array<std::string_view, 12> family = {
        "waveform.play", "transport.play", "waveform.stop", "transport.stop", "transport.pause",
        "transport.toggle_play", "transport.rtz", "waveform.seek", "transport.locate", "transport.go_to_end",
        "view.main_counter", "options.loop_playback",
    };
    if (std::find(family.begin(), family.end(), name) == family.end()) return std::nullopt;
    const WaveformTransportParts tp = waveform_transport_parts(app);
    // Must come before any branch reads playing or paused, since a replaced link resets both.
    rebind_waveform_playback(tp);
    WaveformUiState& a = app.audition;
    UiResult r;
    if (name == "waveform.play" || name == "transport.play") {
        // Play during playback reports the position and does not restart the audition.
        if (a.playing) r = Json{{"playing", true}, {"position", waveform_playhead(tp.editor, a)}};
        else r = waveform_play(tp);
    } else if (name == "waveform.stop" || name == "transport.stop") {
        r = waveform_stop(tp, false);
    } else if (name == "transport.pause") {
        // Pause works as a toggle: a paused audition resumes, otherwise it stops with the pause
        // flag set.
        r = a.paused ? waveform_play(tp) : waveform_stop(tp, true);
    } else if (name == "transport.toggle_play") {
        r = a.playing ? waveform_stop(tp, false) : waveform_play(tp);
    } else if (name == "transport.rtz") {
        r = waveform_locate(tp, 0);
    } else if (name == "waveform.seek" || name == "transport.locate") {
        r = waveform_locate(tp, waveform_locate_arg(args));
    } else if (name == "transport.go_to_end") {
        // The frame count is unsigned, so it is capped before the cast; a larger value would
        // otherwise become negative. With no document the target is 0.
        r = waveform_locate(tp, static_cast<std::int64_t>(std::min<std::uint64_t>(
                                    active_frames(tp.editor), std::numeric_limits<std::int64_t>::max())));
    } else if (name == "view.main_counter") {
        const Json* format = nullptr;
        if (args.is_object())
            if (auto it = args.find("format"); it != args.end() && it->is_string()) format = &*it;
        if (format && *format == "samples") {
            app.ui_state.waveform_time_format = model::TimeFormat::Samples;
            r = Json::object();
        } else if (format && *format == "min_secs") {
            app.ui_state.waveform_time_format = model::TimeFormat::MinSecs;
            r = Json::object();
        } else {
            r = std::unexpected(std::string(time_format_text));
        }
    } else {
        // Without a boolean "value" the command flips the setting; with one it sets it, so sending
        // true twice leaves looping on.
        bool looped = !app.ui_state.waveform_loop_playback;
        if (args.is_object())
            if (auto it = args.find("value"); it != args.end() && it->is_boolean()) looped = it->get<bool>();
        app.ui_state.waveform_loop_playback = looped;
        r = restart_with_loop(tp, looped);
    }
    // The status line receives the translated text, while the returned error stays untranslated.
    // Success clears any message left by an earlier command.
    if (r) app.status.clear();
    else app.status = translate(r.error());
    return r;
}

UiResult refuse(std::string& status, std::string_view text) {
    status = translate(text);
    return std::unexpected(std::string(text));
}

}  // namespace

std::optional<std::string_view> waveform_alias_for(std::string_view name) {
    for (const Alias& a : aliases)
        if (a.from == name) return a.to;
    return std::nullopt;
}

// True for every name not let through, including aliased ones such as edit.cut. Callers must
// therefore handle aliases, edit.select_all, edit.select_none and session.close before asking.
bool is_multitrack_only(std::string_view name) {
    return std::find(let_through.begin(), let_through.end(), name) == let_through.end();
}

// A fade needs two or more frames, all inside the document: 10 to 12 passes, 10 to 11 does not.
bool has_fade_selection(const engine::WaveformDocument& doc) {
    // Keeps selection_start + 2 from wrapping round to a small number, which would let an invalid
    // selection pass.
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max() - 2;
    return doc.selection_start <= top && doc.selection_end >= doc.selection_start + 2 &&
           doc.selection_end <= doc.frames();
}

// Reads "at" as a frame position and falls back to 0 when it is absent, not an integer or too
// large for a signed position. Negative integers are returned as they are.
std::int64_t waveform_locate_arg(const Json& args) {
    if (!args.is_object()) return 0;
    const auto it = args.find("at");
    if (it == args.end()) return 0;
    // The JSON library also reports unsigned values as integers, so they are excluded here and
    // range-checked in the next branch.
    if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        return v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(v)
                                                                                          : 0;
    }
    return 0;
}

// Lets callers use a reference without a null test: when the sink has no editor they get a shared,
// constant, empty one that lives until the program ends.
const engine::WaveformEditor& waveform_editor(const CommandSink& sink) {
    static const engine::WaveformEditor none;
    const engine::WaveformEditor* editor = sink.waveform();
    return editor ? *editor : none;
}

WaveformTransportParts waveform_transport_parts(UiApp& app) {
    return WaveformTransportParts{app.engine.waveform, app.links, app.audition, app.ui_state};
}

AuditionParts audition_parts(UiApp& app) {
    return AuditionParts{app.engine,     app.links,      app.audition, app.ui_state,
                         app.transport, app.automation, app.meters,   app.status};
}

WaveformCommandFacts waveform_command_facts(const UiApp& app) {
    return WaveformCommandFacts{app.engine.waveform, app.links.playback.get(), app.audition.playing,
                                app.audition.paused,
                                waveform_dialog_open(app.dialogs, app.ui_state, app.control.shell_window_open)};
}

bool waveform_dialog_open(const DialogState& dialogs, const UiState& ui, bool shell_window_open) {
    return dialogs.waveform || dialogs.pending_dialog || ui.darurovido || shell_window_open;
}

// Does nothing while the editor is hidden, so the session's own playback is not disturbed. A link
// with a different record is silenced and adopted; calling again with the same record changes
// nothing.
void rebind_waveform_playback(WaveformTransportParts tp) {
    if (!tp.editor.visible) return;
    WaveformUiState& a = tp.audition;
    if (PlaybackLink* link = tp.links.playback.get()) {
        const std::shared_ptr<const void> record = link->record_identity();
        // Two pointers share an owner when neither orders before the other, which compares the
        // control block and not the address. The expired test makes an empty identity count as
        // changed.
        const bool same = a.playback_link && !a.playback_link->owner_before(record) &&
                          !record.owner_before(*a.playback_link) && !a.playback_link->expired();
        if (same) return;
        silence_audition(tp.links, a);
        return;
    }
    // The link has gone, so only the interface's state is left to reset. That also clears
    // playback_link, and the next call skips this step.
    if (a.playback_link) reset_transport_state(tp.links, a, true);
}

// Returns the refusal text, or nullopt once the switch is complete. Recording is tested first, so
// a refusal leaves the playback and interface state as it was.
std::optional<std::string> enter_waveform_editor(AuditionParts parts) {
    if (parts.engine.recording) return std::string(recording_text);
    if (PlaybackLink* link = parts.links.playback.get()) {
        link->set_playing(false);
        link->stop();
        link->close_all_plugin_editors();
    }
    (void)parts.engine.take_transport_requests();
    // Ends any running merge, so later edits do not fold into an undo step begun in the Multitrack
    // editor.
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

// Runs one command in the engine and brings the interface into line with the outcome. The earlier
// state must be read before run_command, because both the visibility and the document may change
// inside it.
UiResult run_waveform_engine_command(UiApp& app, std::string_view name, const Json& args) {
    const bool switch_in = switches_into_editor(name, args);
    if (switch_in && app.engine.recording) return refuse(app.status, recording_text);
    const bool was_active = waveform_active(app.engine);
    const DocMark before = active_mark(app.engine.waveform);
    engine::CommandResult result = app.engine.run_command(name, args);
    if (!result) {
        app.status = command_error_text(result.error());
        return std::unexpected(app.status);
    }
    // Only a real transition enters the editor; opening a second document while it is showing
    // skips this.
    if (switch_in && !was_active && waveform_active(app.engine))
        if (auto refused = enter_waveform_editor(audition_parts(app))) return refuse(app.status, *refused);
    if (waveform_active(app.engine)) {
        // An audition made from the earlier document or revision no longer matches what is shown,
        // so it is dropped.
        if (active_mark(app.engine.waveform) != before) silence_audition(app.links, app.audition);
        // While stopped, the playhead follows the new selection's start; during playback it is
        // left alone.
        if (name == "waveform.select" && !app.audition.playing)
            if (const engine::WaveformDocument* doc = app.engine.waveform.active())
                app.audition.playheads[doc->id] = doc->selection_start;
        app.ui_state.window = MainWindow::Edit;
    } else if (was_active) {
        // The command closed the editor, so the link resumes at the engine's session position and
        // not at the audition's.
        hand_back_to_session(app.links, app.audition, app.engine.transport_position);
    }
    return std::move(*result);
}

// Returns nullopt when the command is not the editor's business and should be handled elsewhere.
// The order of the tests matters, as the last one refuses nearly everything.
UiOutcome route_waveform_command(UiApp& app, std::string_view name, const Json& args) {
    const bool active = waveform_active(app.engine);
    // Goes before the prefix test below, which would otherwise send waveform.play, waveform.stop
    // and waveform.seek to the engine.
    if (active)
        if (auto r = route_transport(app, name, args)) return std::move(*r);
    // Checked even when the editor is hidden; the enabled table then answers false, and the fade
    // is refused with its own message.
    if ((name == "waveform.fade_in" || name == "waveform.fade_out") &&
        waveform_command_enabled(waveform_command_facts(app), name) != true)
        return refuse(app.status, fade_refused);
    if (name.starts_with("waveform.")) return run_waveform_engine_command(app, name, args);
    if (!active) return std::nullopt;
    if (auto alias = waveform_alias_for(name)) return run_waveform_engine_command(app, *alias, args);
    if (name == "edit.select_all")
        return run_waveform_engine_command(app, "waveform.select",
                                           Json{{"start", 0}, {"end", active_frames(app.engine.waveform)}});
    if (name == "edit.select_none")
        return run_waveform_engine_command(app, "waveform.select", Json{{"start", 0}, {"end", 0}});
    if (name == "session.close") return run_waveform_engine_command(app, "waveform.close", args);
    if (is_multitrack_only(name)) return refuse(app.status, multitrack_only_text);
    return std::nullopt;
}

// Gives true or false for commands the editor decides on, and nullopt for those it leaves to other
// rules. Thus transport.play has no answer here while the editor is hidden.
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
    // Reached by waveform commands not settled above, whether or not the editor is showing. The
    // four listed names work with no document; the others need one.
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
    // Has to stay last, since it would also report aliased commands as disabled.
    if (is_multitrack_only(name)) return false;
    return std::nullopt;
}

}  // namespace wavelark::desktop_ui
