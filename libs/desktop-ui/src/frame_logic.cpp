// The per-frame logic pass: everything of the interface but drawing, in a
// fixed order (control requests before the frame's transport requests, the
// automation pass after the frame's transport position is known).

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/desktop_ui/ui_commands.hpp"
#include "wavelark/desktop_ui/menu_paths.hpp"
#include "wavelark/desktop_ui/shared_routines.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/menu_paths.hpp"
#include "wavelark/model/document.hpp"

#include "wavelark/desktop_ui/app.hpp"

namespace wavelark::desktop_ui {

namespace {

// Used when there is no earlier frame time to subtract from.
constexpr double first_frame_step = 1.0 / 60.0;
// Upper limit of one step: after a stall of 3 s the passes are still handed 0.25 s.
constexpr double max_frame_step = 0.25;

// The serial is marked as seen before the report is looked at, so a serial that comes without a
// report is not tried again. The status text is set for every report, but a dialog of another kind
// is left open and this report then gets no dialog.
void import_report_step(UiApp& app) {
    if (app.engine.sesx_report_serial == app.sesx_report_serial_seen) return;
    app.sesx_report_serial_seen = app.engine.sesx_report_serial;
    if (!app.engine.sesx_report) return;
    app.status = app.engine.sesx_report->summary(current_language() == Language::Thai);
    if (!app.dialog || app.dialog->kind == DialogKind::import_report)
        app.dialog = SessionDialog{DialogKind::import_report, {}, {}, *app.engine.sesx_report};
}

// The edits are taken before the waveform test on purpose of order: whatever was collected while
// the waveform view is active goes away with the local list instead of being applied once the view
// is left.
void editor_edits_step(UiApp& app) {
    if (!app.playback) return;
    auto edits = app.playback->take_editor_param_edits();
    if (app.waveform_active()) return;
    for (const EditorParamEdit& e : edits) {
        if (!e.slot) continue;  // instrument editors have no command yet
        // Track 3, slot 1 and a parameter printed as 7 give the merge key param:3:1:7, so
        // successive edits of one parameter share a key and edits of two parameters do not.
        Json args{{"track", e.track}, {"slot", *e.slot}, {"param", e.param}};
        // JSON has no number for NaN or infinity, so such a value is sent as null.
        if (std::isfinite(e.value)) args["value"] = static_cast<double>(e.value);
        else args["value"] = nullptr;
        (void)app.engine.run_command_merged("mix.insert_param", args,
                                            fmt::format("param:{}:{}:{}", e.track, *e.slot, e.param));
    }
}

// A held button keeps the gesture open. After release the fader interaction ends, but the merge
// key stays while a widget has keyboard focus or automation is still touched, so those edits can
// go on merging.
void gesture_end_step(UiApp& app, const FrameInput& input) {
    if (input.any_button_held()) return;
    if (app.interaction && app.interaction->kind == Interaction::Kind::VolumeFader) app.interaction.reset();
    if (!input.keyboard_focus && app.automation_touched.empty()) app.engine.clear_merge_key();
}

std::string string_param(const Json& params, std::string_view key) {
    if (!params.is_object()) return {};
    auto it = params.find(key);
    return it != params.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The session as its document holds it.
Json session_record(const UiApp& app) {
    // The writer delivers the document in pieces, which are joined and parsed again, so the reply
    // has the structure of the written document. A failed write or parse gives an empty object.
    std::string text;
    auto written = model::write_session_document(*app.engine.session(),
                                                 [&](std::string_view piece) { text.append(piece); });
    if (!written) return Json::object();
    auto parsed = base::parse_json(text);
    return parsed ? std::move(*parsed) : Json::object();
}

Json run_entry_for_control(UiApp& app, std::string_view name, Json args) {
    UiResult r = run_ui_command(app, name, std::move(args));
    return r ? control_ok(std::move(*r)) : control_error(r.error());
}

// The least of the control methods: commands, ui.set, app.quit, the
// inspection report and the command listing.
Json handle_control_request(UiApp& app, const FrameInput& input, const ControlRequest& request) {
    const std::string& m = request.method;
    const Json& params = request.params;
    if (m == "engine.execute" || m == "command") {
        std::string name;
        if (params.is_object()) {
            // "command" wins over "id" as soon as the key exists: with a command of 5 and an id of
            // "x" the id is not consulted and the name stays empty.
            if (auto it = params.find("command"); it != params.end()) {
                if (it->is_string()) name = it->get<std::string>();
            } else if (auto id = params.find("id"); id != params.end() && id->is_string()) {
                name = id->get<std::string>();
            }
        }
        // Without "params" the command gets an empty object; a given value is passed on whatever
        // its type.
        Json args = Json::object();
        if (params.is_object())
            if (auto it = params.find("params"); it != params.end()) args = *it;
        return run_entry_for_control(app, name, std::move(args));
    }
    if (m == "ui.set") return run_entry_for_control(app, "ui.set", params);
    if (m == "app.quit") {
        // Only a flag is set here, so the reply is still sent and the frame runs to its end.
        app.quit_requested = true;
        return control_ok(Json::object());
    }
    if (m == "ui.inspect") {
        Json report = inspect_ui(app, input);
        // The Edit window's layout record joins once that window exists.
        report["edit_layout"] = nullptr;
        return control_ok(std::move(report));
    }
    if (m == "engine.commands") {
        auto r = app.engine.run_command("engine.commands", params);
        if (!r) return control_error(r.error().message());
        // The interface's commands are appended to the engine's own list in one array. Any other
        // result is answered unchanged.
        if (r->is_array())
            for (const UiCommand& c : UI_COMMANDS)
                r->push_back(Json{{"id", c.id},
                                  {"label", c.label},
                                  {"menu", c.menu_path},
                                  {"shortcut", c.shortcut.empty() ? Json(nullptr) : Json(c.shortcut)},
                                  {"enabled", true},
                                  {"params", "{}"}});
        return control_ok(std::move(*r));
    }
    if (is_synthetic_input_method(m)) {
        // Success tells the client that the input was accepted into the queue, not that it has
        // taken effect.
        auto queued = queue_synthetic_input(app.synthetic_input, m, params);
        return queued ? control_ok(Json::object()) : control_error(queued.error());
    }
    if (m == "ui.menu.list") {
        const auto bindings = menu_bindings();
        return control_ok(menu_listing_entries(embedded_menu_paths(), bindings));
    }
    if (m == "ui.menu.invoke") {
        const std::string path = string_param(params, "path");
        std::string command = string_param(params, "id");
        // Any string id, even an empty one, is used as it stands; otherwise the path is looked up
        // in the bindings, and a path without a command is an error.
        const bool has_id = params.is_object() && params.contains("id") && params["id"].is_string();
        if (!has_id) {
            const auto bindings = menu_bindings();
            auto resolved = engine::menu_path_to_command(path, bindings);
            if (!resolved) return control_error(fmt::format("menu item `{}` is not implemented yet", path));
            command = std::move(*resolved);
        }
        invoke_menu_path(app, command, path);
        // The dialog is read after the invocation, so the client learns what is open as a result,
        // or null.
        return control_ok(Json{{"dialog", app.dialog ? Json(dialog_kind_name(app.dialog->kind)) : Json(nullptr)},
                               {"invoked", command}});
    }
    if (m == "engine.parity") {
        const auto bindings = menu_bindings();
        return control_ok(engine::parity_report(bindings));
    }
    if (m == "session.inspect" || m == "document.inspect") return control_ok(session_record(app));
    return control_error(fmt::format("unknown method `{}`", m));
}

}  // namespace

// Takes two calls: the first hands the fonts to the host, the second sets fonts_ready, and later
// calls return at once.
void install_fonts(UiApp& app, FrameHost& host, const FontFileReader& read) {
    if (app.fonts_ready) return;
    if (app.fonts_requested) {
        app.fonts_ready = true;
        return;
    }
    host.install_fonts(load_system_fonts(read));
    app.fonts_requested = true;
    host.request_repaint_after(0.0);
}

void apply_theme_if_needed(UiApp& app, FrameHost& host) {
    const ThemeMode mode = app.ui_state.theme;
    const bool light = mode == ThemeMode::Light || (mode == ThemeMode::System && !host.system_prefers_dark());
    const AppliedTheme wanted = light ? AppliedTheme::Light : AppliedTheme::Dark;
    // Both this app's record and the current light_theme() must agree with the wanted theme. If
    // either differs, host and flag are set again. System mode asks the host on each call, so a
    // switch there is picked up by the next frame.
    if (app.applied_theme == wanted && light_theme() == light) return;
    host.apply_theme(light);
    set_light_theme(light);
    app.applied_theme = wanted;
}

void poll_control_requests(UiApp& app, const FrameInput& input, FrameHost& host) {
    if (!app.control_requests) return;
    // Held here so a request cannot take the channel away mid-drain.
    const std::shared_ptr<ControlChannel> channel = app.control_requests;
    std::size_t answered = 0;
    // The limit keeps a long queue from holding up one frame; what is left waits in the channel.
    // Screenshot requests count too, since continue still runs the increment.
    for (; answered < control_requests_per_frame; ++answered) {
        auto request = channel->try_receive();
        if (!request) break;
        // Answered once a presented frame has been captured.
        if (request->method == "ui.screenshot") {
            queue_screenshot(app, *request, host);
            continue;
        }
        Json reply = handle_control_request(app, input, *request);
        // A request without a reply channel is carried out all the same.
        if (request->reply) request->reply->send(std::move(reply));
    }
    // Queued work of the answered requests runs on the frames that follow.
    if (answered > 0) host.request_repaint_after(0.0);
}

void UiApp::autosave_step() {
    if (!autosaver || !autosaver->due(engine)) return;
    // Plug-in states are stored before the tick so that the save can include them, and only when a
    // save is due.
    store_plugin_states();
    (void)autosaver->tick(engine);
}

void UiApp::frame_logic(const FrameInput& in, FrameHost& host) {
    // A skipped frame leaves last_frame_time alone, so the next step covers the skipped time as
    // well, up to max_frame_step.
    if (in.skip) return;
    // The language of every text looked up during the frame.
    set_thread_language(parse_language(ui_state.language).value_or(default_language()));
    // Fonts: built on the first frame, in effect from the second.
    install_fonts(*this, host);
    apply_theme_if_needed(*this, host);

    double dt = last_frame_time ? in.time - *last_frame_time : first_frame_step;
    // NaN is tested first because std::clamp would let it through. A clock running backwards gives
    // 0, and times 9.98 and 10.00 give 0.02.
    dt = std::isnan(dt) ? 0.0 : std::clamp(dt, 0.0, max_frame_step);
    last_frame_time = in.time;
    // Smoothed over frames: a single 250 ms frame after a steady 16 ms shows as 0.9 * 16 + 25 =
    // 39.4.
    frame_ms = 0.9f * frame_ms + 0.1f * static_cast<float>(1000.0 * dt);

    poll_control_requests(*this, in, host);
    import_report_step(*this);
    editor_edits_step(*this);
    gesture_end_step(*this, in);
    waveform_audition_pass(*this, dt);

    // Transport requests are taken and dropped here, so they do not pile up and fire when the
    // waveform view closes.
    if (waveform_active()) {
        (void)engine.take_transport_requests();
    } else {
        handle_transport_requests(*this);
        advance_transport(*this, dt);
        // Meters fall back only when neither playback nor monitored input can be feeding them.
        const bool live_input = input && input_monitoring_wanted(*engine.session());
        if (!transport_playing(*this) && !live_input) decay_meters(*this, dt);
    }

    // synced_revision stays behind while the waveform view is active, so a change made meanwhile
    // is still synced on the first frame after it.
    if (!waveform_active() && engine.revision() != synced_revision) {
        synced_revision = engine.revision();
        if (playback) playback->sync_plugin_editors(engine.session());
    }
    if (!waveform_active()) automation_write_pass(*this, in);
    autosave_step();
    // input_failed keeps a failed opening from being repeated on every frame.
    if (!input && !input_failed && input_monitoring_wanted(*engine.session())) open_input_monitoring(*this);

    // Wakes the interface without any input: at a frame interval of 0.016 s, after 0.046 s with a
    // plug-in editor open and after 1.016 s otherwise, which also keeps the autosave check
    // running.
    const double delay = (playback && playback->any_plugin_editor_open()) ? 0.03 : 1.0;
    host.request_repaint_after(delay + in.frame_interval);
    answer_screenshot_requests(*this, in, host);
}

}  // namespace wavelark::desktop_ui
