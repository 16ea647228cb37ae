// The waveform editor's router, its enabled table and the engine step that
// keeps the audition in line with the editor (waveform_ui.hpp).

#include <algorithm>
#include <array>
#include <limits>

#include <nlohmann/json.hpp>

#include "wavelark/desktop_ui/app/app.hpp"
#include "wavelark/desktop_ui/app/waveform_transport.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"

namespace wavelark::desktop_ui {

namespace {

constexpr std::string_view fade_refused = "Close other dialogs and select at least two audio frames in Waveform to fade";
constexpr std::string_view multitrack_only_text = "This command is available in the Multitrack editor";
constexpr std::string_view time_format_text = "This waveform time format is not supported";

using DocMark = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

// The pair differs when another document becomes active and also when the same document gets a new
// revision. With no active document the mark is empty, and two empty marks compare equal.
DocMark active_mark(const engine::WaveformEditor& editor) {
    const engine::WaveformDocument* doc = editor.active();
    if (!doc) return std::nullopt;
    return std::pair{doc->id, doc->revision};
}

// For "waveform.mode" only an explicit {"waveform": false} counts as leaving. Missing arguments, a
// missing key or a value that is no boolean all count as entering.
bool switches_into_editor(std::string_view name, const Json& args) {
    if (name == "waveform.activate" || name == "waveform.open" || name == "waveform.new") return true;
    if (name != "waveform.mode") return false;
    if (!args.is_object()) return true;
    const auto it = args.find("waveform");
    return it == args.end() || !it->is_boolean() || it->get<bool>();
}

// Back to the session: the audio thread plays the session from its position.
void hand_back_to_session(UiApp& app) {
    // Read once, before the link and the transport state are changed, so both position calls below
    // use the same value. Without a playback link only the transport state is reset.
    const std::int64_t transport_position = app.engine.transport_position;
    if (PlaybackLink* link = app.links.playback.get()) {
        link->set_playing(false);
        link->stop();
        link->clear_audition(false);
        link->set_position(transport_position);
        link->locate(transport_position);
    }
    reset_transport_state(app, false);
}

std::uint64_t active_frames(const engine::WaveformEditor& editor) {
    const engine::WaveformDocument* doc = editor.active();
    return doc ? doc->frames() : 0;
}

UiResult restart_with_loop(UiApp& app, bool looped) {
    const engine::WaveformDocument* doc = app.engine.waveform.active();
    PlaybackLink* link = app.links.playback.get();
    WaveformUiState& audition = app.audition;
    const Json answer{{"looped", looped}};
    // With nothing playing there is nothing to restart. The setting itself has already been stored
    // by the caller.
    if (!audition.playing || !doc || !link) return answer;
    const std::uint64_t s = doc->selection_start;
    // An empty selection plays on to the end of the document. In 48000 frames, a selection from
    // 1000 to 5000 loops over just that span, while one from 1000 to 1000 loops from 1000 to
    // 48000.
    const std::uint64_t end = s < doc->selection_end ? doc->selection_end : doc->frames();
    std::optional<LoopRange> loop;
    if (looped)
        loop = LoopRange{static_cast<std::int64_t>(std::min(s, end)), static_cast<std::int64_t>(std::max(s, end))};
    // While the last requested sync has not been reached, the link's own position may not yet
    // reflect the last change, so the position is worked out from the audition state instead.
    const bool sync_pending = audition.pending_sync && link->last_sync_id() < *audition.pending_sync;
    const std::int64_t position = sync_pending ? waveform_playhead(app.engine.waveform, audition) : link->position();
    link->play(position, true, static_cast<std::int64_t>(end), loop);
    auto id = link->request_sync();
    if (!id) return std::unexpected(id.error());
    // Replaces any older pending id, so after two quick changes the position waits for the newer
    // one.
    audition.pending_sync = *id;
    audition.play_end = end;
    return answer;
}

std::optional<UiResult> route_transport(UiApp& app, std::string_view name, const Json& args) {
    static constexpr std::array<std::string_view, 12> family = {
        "waveform.play", "transport.play", "waveform.stop", "transport.stop", "transport.pause",
        "transport.toggle_play", "transport.rtz", "waveform.seek", "transport.locate", "transport.go_to_end",
        "view.main_counter", "options.loop_playback",
    };
    // An empty result hands the name back to `route_waveform_command`, which then tries its other
    // rules.
    if (std::find(family.begin(), family.end(), name) == family.end()) return std::nullopt;
    rebind_waveform_playback(app);
    WaveformUiState& a = app.audition;
    UiResult r;
    if (name == "waveform.play" || name == "transport.play") {
        // Play during playback restarts nothing and only reports where the playhead is.
        if (a.playing) r = Json{{"playing", true}, {"position", waveform_playhead(app.engine.waveform, a)}};
        else r = waveform_play(app);
    } else if (name == "waveform.stop" || name == "transport.stop") {
        r = waveform_stop(app, false);
    } else if (name == "transport.pause") {
        // Pause works as a toggle: from the paused state it plays again.
        r = a.paused ? waveform_play(app) : waveform_stop(app, true);
    } else if (name == "transport.toggle_play") {
        r = a.playing ? waveform_stop(app, false) : waveform_play(app);
    } else if (name == "transport.rtz") {
        r = waveform_locate(app, 0);
    } else if (name == "waveform.seek" || name == "transport.locate") {
        r = waveform_locate(app, waveform_locate_arg(args));
    } else if (name == "transport.go_to_end") {
        // Limited to the largest signed value before the cast, which could otherwise turn a huge
        // frame count negative. With no active document this goes to 0.
        r = waveform_locate(app, static_cast<std::int64_t>(std::min<std::uint64_t>(
                                     active_frames(app.engine.waveform), std::numeric_limits<std::int64_t>::max())));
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
        // The last branch relies on the `family` list: "options.loop_playback" is the one name
        // left. A name added to the list without a branch of its own would end up here.
        bool looped = !app.ui_state.waveform_loop_playback;
        if (args.is_object())
            if (auto it = args.find("value"); it != args.end() && it->is_boolean()) looped = it->get<bool>();
        app.ui_state.waveform_loop_playback = looped;
        r = restart_with_loop(app, looped);
    }
    // The status line shows the translated text, while the returned error stays untranslated.
    // `refuse` makes the same split.
    if (r) app.status.clear();
    else app.status = translate(r.error());
    return r;
}

UiResult refuse(std::string& status, std::string_view text) {
    status = translate(text);
    return std::unexpected(std::string(text));
}

}  // namespace

std::int64_t waveform_locate_arg(const Json& args) {
    if (!args.is_object()) return 0;
    const auto it = args.find("at");
    if (it == args.end()) return 0;
    // Signed integers pass unchanged, so -5 stays -5. An unsigned value too large for the signed
    // type gives 0, as do fractions and text.
    if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        return v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(v)
                                                                                          : 0;
    }
    return 0;
}

WaveformCommandFacts waveform_command_facts(const UiApp& app) {
    return WaveformCommandFacts{app.engine.waveform, app.links.playback.get(), app.audition.playing,
                                app.audition.paused,
                                waveform_dialog_open(app.dialogs, app.ui_state, app.control.shell_window_open)};
}

UiResult run_waveform_engine_command(UiApp& app, std::string_view name, const Json& args) {
    const bool switch_in = switches_into_editor(name, args);
    if (switch_in && app.engine.recording) return refuse(app.status, waveform_recording_text);
    // Both snapshots are taken before the engine runs, because afterwards nothing would show
    // whether the editor was entered, left or had its document changed.
    const bool was_active = waveform_active(app.engine);
    const DocMark before = active_mark(app.engine.waveform);
    engine::CommandResult result = app.engine.run_command(name, args);
    if (!result) {
        app.status = command_error_text(result.error());
        return std::unexpected(app.status);
    }
    if (switch_in && !was_active && waveform_active(app.engine))
        if (auto refused = enter_waveform_editor(app)) return refuse(app.status, *refused);
    if (waveform_active(app.engine)) {
        // A changed document or revision means that the audition no longer matches what is being
        // edited, so it is silenced. A command that leaves both alone lets it play on.
        if (active_mark(app.engine.waveform) != before) silence_audition(app);
        // When nothing plays, a new selection moves that document's playhead to its start. During
        // playback the playhead is left to the audition.
        if (name == "waveform.select" && !app.audition.playing)
            if (const engine::WaveformDocument* doc = app.engine.waveform.active())
                app.audition.playheads[doc->id] = doc->selection_start;
        app.ui_state.window = MainWindow::Edit;
    } else if (was_active) {
        hand_back_to_session(app);
    }
    return std::move(*result);
}

// Transport names are taken first, and only while the editor is active; otherwise they fall
// through to the session. An empty outcome leaves the command to the caller.
UiOutcome route_waveform_command(UiApp& app, std::string_view name, const Json& args) {
    const bool active = waveform_active(app.engine);
    if (active)
        if (auto r = route_transport(app, name, args)) return std::move(*r);
    // Tested even when the editor is not active, so a fade is refused with its own message and
    // does not reach the engine.
    if ((name == "waveform.fade_in" || name == "waveform.fade_out") &&
        waveform_command_enabled(waveform_command_facts(app), name) != true)
        return refuse(app.status, fade_refused);
    // Comes before the test for an active editor, since commands such as "waveform.open" are what
    // bring the editor in.
    if (name.starts_with("waveform.")) return run_waveform_engine_command(app, name, args);
    if (!active) return std::nullopt;
    if (auto alias = waveform_alias_for(name)) return run_waveform_engine_command(app, *alias, args);
    // Turned into a plain selection from frame 0 to the frame count, which makes it empty when
    // there is no document.
    if (name == "edit.select_all")
        return run_waveform_engine_command(app, "waveform.select",
                                           Json{{"start", 0}, {"end", active_frames(app.engine.waveform)}});
    if (name == "edit.select_none")
        return run_waveform_engine_command(app, "waveform.select", Json{{"start", 0}, {"end", 0}});
    if (name == "session.close") return run_waveform_engine_command(app, "waveform.close", args);
    if (is_multitrack_only(name)) return refuse(app.status, multitrack_only_text);
    return std::nullopt;
}

}  // namespace wavelark::desktop_ui
