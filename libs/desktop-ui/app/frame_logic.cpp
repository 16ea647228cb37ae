// The per-frame logic pass: everything of the interface but drawing, in a
// fixed order (control requests before the frame's transport requests, the
// automation pass after the frame's transport position is known).

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "wavelark/desktop_ui/app/transport.hpp"
#include "wavelark/desktop_ui/app/frame_passes.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/menu_bar.hpp"
#include "wavelark/desktop_ui/pending_dialog.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/desktop_ui/ui_commands.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"
#include "wavelark/desktop_ui/menu_paths.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"
#include "wavelark/desktop_ui/menu_tree.hpp"
#include "wavelark/desktop_ui/shared_routines.hpp"
#include "wavelark/base/large_buffer.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/inspect.hpp"
#include "wavelark/engine/menu_paths.hpp"
#include "wavelark/mix/plugin_hosts.hpp"

#include "wavelark/desktop_ui/app/app.hpp"
#include "wavelark/desktop_ui/app/waveform_transport.hpp"

namespace wavelark::desktop_ui {

namespace {

constexpr double first_frame_step = 1.0 / 60.0;
constexpr double max_frame_step = 0.25;

void import_report_step(UiApp& app) {
    if (app.engine.sesx_report_serial == app.dialogs.sesx_report_serial_seen) return;
    app.dialogs.sesx_report_serial_seen = app.engine.sesx_report_serial;
    if (!app.engine.sesx_report) return;
    app.status = app.engine.sesx_report->summary(current_language() == Language::Thai);
    auto& pending = app.dialogs.pending_dialog;
    if (!pending || std::holds_alternative<ImportReportDialog>(*pending))
        pending = ImportReportDialog{*app.engine.sesx_report};
}

}  // namespace

void file_chooser_step(UiApp& app) {
    DialogState& d = app.dialogs;
    if (!d.chooser || !d.file_dialogs.poll) return;
    std::optional<ChooserAnswer> answer = d.file_dialogs.poll();
    if (!answer) return;
    const ChooserWait wait = *std::exchange(d.chooser, std::nullopt);
    if (answer->unreadable) app.status = translate(chooser_unreadable_text);
    if (!answer->path) return;
    const std::string path = answer->path->string();
    UiCommandSink sink(app);
    switch (wait.target) {
        case ChooserWait::For::path_field:
            if (d.pending_dialog) take_chosen_path(*d.pending_dialog, path);
            break;
        case ChooserWait::For::relink_folder: d.relink_folder = *answer->path; break;
        case ChooserWait::For::waveform_open: (void)sink.run("waveform.open", Json{{"path", path}}); break;
        case ChooserWait::For::waveform_save:
            (void)save_audio_document_to(sink, wait.document, path, wait.close_after);
            break;
    }
}

namespace {

void editor_edits_step(UiApp& app) {
    if (app.links.playback) take_editor_edits(app.engine, *app.links.playback);
}

void gesture_end_step(UiApp& app, const FrameInput& input) {
    if (input.any_button_held()) return;
    // The header fader ends with its buttons; the Edit window's own
    // gestures are committed by the main area (update_edit_gesture).
    if (header_fader_track(app.edit_window.frame_gesture)) app.edit_window.frame_gesture.reset();
    // A drag in a plug-in's own editor holds no button of this window.
    const auto& key = app.engine.merge_key();
    const bool editor_drag = key && app.links.playback && app.links.playback->editor_gestures.contains(*key);
    if (!input.keyboard_focus && app.automation.touched.empty() && !editor_drag) app.engine.clear_merge_key();
}

std::string string_param(const Json& params, std::string_view key) {
    if (!params.is_object()) return {};
    auto it = params.find(key);
    return it != params.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A path as the menu bar shows it ("File > Close", "File > More File
// Commands > Open > Session..."), each label in English or as the interface
// language shows it: the row it names, and for a row under a "more:" menu
// the path of the path-based menu that the row stands for.
struct BarItem {
    const MenuRow* row = nullptr;
    std::string more_path;
};

std::optional<BarItem> menu_bar_item(std::string_view path) {
    std::vector<std::string_view> labels;
    for (std::size_t from = 0;;) {
        const auto cut = path.find(" > ", from);
        labels.push_back(path.substr(from, cut == std::string_view::npos ? std::string_view::npos : cut - from));
        if (cut == std::string_view::npos) break;
        from = cut + 3;
    }
    const std::vector<MenuRow>* rows = &menu_bar_rows();
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const auto it = std::ranges::find_if(*rows, [&](const MenuRow& r) {
            return !r.separator && (r.label == labels[i] || translate(r.label) == labels[i]);
        });
        if (it == rows->end()) return std::nullopt;
        const bool last = i + 1 == labels.size();
        if (menu_target_kind(it->target) == MenuTargetKind::More && !last) {
            std::string rest(menu_target_name(it->target));
            for (std::size_t k = i + 1; k < labels.size(); ++k) rest += " > " + std::string(labels[k]);
            return BarItem{&*it, std::move(rest)};
        }
        if (last) return BarItem{&*it, {}};
        if (!it->submenu()) return std::nullopt;
        rows = &it->children;
    }
    return std::nullopt;
}

Json menu_invoke_reply(UiApp& app, std::string_view invoked) {
    std::optional<std::string_view> kind = pending_dialog_kind_id(app.dialogs);
    // The waveform editor asks its questions in a dialog of its own.
    if (!kind && app.dialogs.waveform) kind = dialog_kind_name(app.dialogs.waveform->kind);
    return control_ok(Json{{"dialog", kind ? Json(*kind) : Json(nullptr)}, {"invoked", invoked}});
}

// Whether the path menu has a node at `path` (a menu or an item).
bool path_menu_holds(std::string_view path) {
    const std::function<bool(const std::vector<PathMenuNode>&)> holds = [&](const std::vector<PathMenuNode>& nodes) {
        return std::ranges::any_of(nodes, [&](const PathMenuNode& n) { return n.path == path || holds(n.children); });
    };
    return holds(build_path_menu());
}

// A path that names no command: an item not built yet, or none at all.
Json unresolved_menu_path(std::string_view shown, std::string_view path) {
    if (path_menu_holds(path)) return control_error(fmt::format("menu item `{}` is not implemented yet", shown));
    return control_error(fmt::format("there is no menu item `{}`", shown));
}

// An item of the path menu with its command, as a click on it runs it; one
// that can never run (its command needs a value it cannot give) is refused.
Json invoke_path_item(UiApp& app, std::string_view shown, std::string_view command, std::string_view path) {
    if (never_runs(command, path))
        return control_error(fmt::format("menu item `{}` is not available now", shown));
    UiCommandSink sink(app);
    invoke_menu_path(frame_context(app), sink, command, path);
    return menu_invoke_reply(app, command);
}

// A path of the menu bar that the path list does not hold: what a click on
// the item runs.
Json invoke_menu_bar_item(UiApp& app, std::string_view path, const BarItem& item) {
    UiCommandSink sink(app);
    const FrameContext frame = frame_context(app);
    if (!item.more_path.empty()) {
        const auto bindings = menu_bindings();
        const auto command = menu_path_to_window_command(item.more_path, bindings);
        if (!command) return unresolved_menu_path(path, item.more_path);
        return invoke_path_item(app, path, *command, item.more_path);
    }
    const MenuRow& row = *item.row;
    switch (menu_target_kind(row.target)) {
        case MenuTargetKind::None:
            return control_error(fmt::format("menu item `{}` is a menu, not an item", path));
        case MenuTargetKind::Disabled:
            return control_error(fmt::format("menu item `{}` is not implemented yet", path));
        case MenuTargetKind::List:
        case MenuTargetKind::More:
            return control_error(fmt::format("menu item `{}` is a menu whose items are made as it opens", path));
        case MenuTargetKind::Host:
            // The bar shows a shell entry only while the shell has it.
            if (std::ranges::none_of(app.control.host_commands,
                                     [&](const HostMenuEntry& e) { return e.id == menu_target_name(row.target); }))
                return control_error(fmt::format("menu item `{}` is not implemented yet", path));
            break;
        default: break;
    }
    // A click on an item drawn disabled does nothing.
    if (!menu_target_enabled(frame, row))
        return control_error(fmt::format("menu item `{}` is not available now", path));
    run_menu_target(frame, sink, row.target, row.params);
    return menu_invoke_reply(app, row.target);
}

Json run_entry_for_control(UiApp& app, std::string_view name, Json args) {
    UiResult r = run_ui_command(app, name, std::move(args));
    return r ? control_ok(std::move(*r)) : control_error(r.error());
}

// The least of the control methods: commands, ui.set, app.quit, the
// inspection report and the command listing.
// The request is the drain's own, so a command's arguments are moved out of
// it. None: the request waits for the plug-in scan and is answered after it.
std::optional<Json> handle_control_request(UiApp& app, const FrameInput& input, ControlRequest& request) {
    const std::string& m = request.method;
    Json& params = request.params;
    if (m == "engine.execute" || m == "command") {
        std::string name;
        if (params.is_object()) {
            if (auto it = params.find("command"); it != params.end()) {
                if (it->is_string()) name = it->get<std::string>();
            } else if (auto id = params.find("id"); id != params.end() && id->is_string()) {
                name = id->get<std::string>();
            }
        }
        Json args = Json::object();
        if (params.is_object())
            if (auto it = params.find("params"); it != params.end()) args = std::move(*it);
        if (held_for_plugin_scan(app, name, args, request.reply)) return std::nullopt;
        return run_entry_for_control(app, name, std::move(args));
    }
    if (m == "ui.set") return run_entry_for_control(app, "ui.set", params);
    if (m == "app.quit") {
        app.control.quit_requested = true;
        return control_ok(Json::object());
    }
    if (m == "ui.inspect") {
        Json report = inspect_ui(app, input);
        // The layout of the last frame drawn.
        report["edit_layout"] = app.edit_window.layout.to_json_value();
        report["shell"] = app.control.shell_report ? app.control.shell_report() : Json(nullptr);
        return control_ok(std::move(report));
    }
    if (m == "engine.commands") {
        auto r = app.engine.run_command("engine.commands", params);
        if (!r) return control_error(r.error().message());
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
        auto queued = queue_synthetic_input(app.control.synthetic_input, m, params);
        return queued ? control_ok(Json::object()) : control_error(queued.error());
    }
    if (m == "ui.menu.list") {
        const auto bindings = menu_bindings();
        return control_ok(menu_listing_entries(embedded_menu_paths(), bindings));
    }
    if (m == "ui.menu.invoke") {
        const std::string path = string_param(params, "path");
        std::string command = string_param(params, "id");
        const bool has_id = params.is_object() && params.contains("id") && params["id"].is_string();
        if (!has_id) {
            const auto bindings = menu_bindings();
            auto resolved = engine::menu_path_to_command(path, bindings);
            // Help's shell entries, as their menu items show them while registered.
            for (const HostMenuEntry& e : app.control.host_commands)
                if (!resolved && path == "Help > " + e.label) resolved = e.id;
            // The menu bar's own paths run as a click on them does.
            if (!resolved)
                if (const auto item = menu_bar_item(path)) return invoke_menu_bar_item(app, path, *item);
            if (!resolved) return unresolved_menu_path(path, path);
            command = std::move(*resolved);
        }
        return invoke_path_item(app, path, command, path);
    }
    if (m == "engine.parity") {
        const auto bindings = menu_bindings();
        return control_ok(engine::parity_report(bindings));
    }
    if (m == "session.inspect" || m == "document.inspect")
        return control_ok(engine::inspect_session(app.engine, engine::full_detail(params)));
    return control_error(fmt::format("unknown method `{}`", m));
}

}  // namespace

void poll_control_requests(UiApp& app, const FrameInput& input, FrameHost& host) {
    // What waited for a plug-in scan runs first, in the order it came.
    if (!app.control.waiting_for_scan.empty() && !mix::plugin_scan_running()) {
        std::vector<ControlRequest> held = std::exchange(app.control.waiting_for_scan, {});
        for (ControlRequest& request : held) {
            std::optional<Json> reply = handle_control_request(app, input, request);
            if (reply && request.reply) request.reply->send(std::move(*reply));
        }
    }
    drain_control_requests(app.control, host,
                           [&](ControlRequest& request) { return handle_control_request(app, input, request); });
}

namespace {

// A failed autosave is said in the status line until one succeeds: until
// then the changes are in memory only.
constexpr std::string_view autosave_failed = "Autosave failed (save the session to keep its changes): ";

void autosave_step(UiApp& app) {
    engine::Autosaver* autosaver = app.folders.autosaver ? &*app.folders.autosaver : nullptr;
    if (!autosaver) return;
    autosaver->follow(app.engine);
    if (!autosaver->due(app.engine)) return;
    const mix::LiveStatesOnce live_states;
    store_plugin_states(app);
    const auto done = autosaver->tick(app.engine);
    if (!done) return;
    if (!*done) app.status = fmt::format("{}{}", autosave_failed, done->error().message());
    else if (live_states.unanswered()) app.status = translate(plugin_states_unanswered_text());
    else if (app.status.starts_with(autosave_failed)) app.status.clear();
}

}  // namespace

void UiApp::frame_logic(const FrameInput& in, FrameHost& host) {
    if (in.skip) return;
    keep_thai_font(frame, host);
    // Fonts: built on the first frame, in effect from the second.
    install_fonts(frame, host);
    // The language of every text looked up during the frame (English while
    // no Thai font can draw Thai).
    apply_interface_language(frame, ui_state.language);
    apply_theme_if_needed(frame, ui_state.theme, host);

    double dt = frame.last_frame_time ? in.time - *frame.last_frame_time : first_frame_step;
    dt = std::isnan(dt) ? 0.0 : std::clamp(dt, 0.0, max_frame_step);
    frame.last_frame_time = in.time;
    frame.input.time = in.time;
    frame.input.buttons = in.buttons;
    frame.input.keyboard_focus = in.keyboard_focus;
    frame.input.frame_interval = in.frame_interval;
    frame.input.screen_width = in.screen_width;
    frame.input.screen_height = in.screen_height;
    frame.frame_ms = 0.9f * frame.frame_ms + 0.1f * static_cast<float>(1000.0 * dt);
    ++frame.frames;

    // The frame before drew the new session: the closed one is gone.
    if (transport.closed_session == TransportView::ClosedSession::handed_over) {
        transport.closed_session = TransportView::ClosedSession::none;
        base::return_free_memory();
    }
    poll_control_requests(*this, in, host);
    file_chooser_step(*this);
    import_report_step(*this);
    editor_edits_step(*this);
    gesture_end_step(*this, in);
    waveform_audition_pass(*this, dt);

    if (waveform_active(engine)) {
        (void)engine.take_transport_requests();
    } else {
        handle_transport_requests(transport_parts(*this));
        advance_transport(transport_parts(*this), dt);
        watch_audio_devices(transport_parts(*this));
        const bool live_input = transport.input && input_monitoring_wanted(*engine.session());
        if (!transport_playing(engine, audition) && !live_input) decay_meters(meters, dt);
    }
    frame.stepped_seconds += dt;

    (void)hand_session_to_playback(*this);
    if (!waveform_active(engine)) {
        UiCommandSink sink(*this);
        automation_write_pass(automation, frame_context(*this, in), sink);
    }
    autosave_step(*this);
    if (!transport.input && !transport.input_failed && !transport.input_lost &&
        input_monitoring_wanted(*engine.session()))
        open_input_monitoring(transport_parts(*this));

    // A plug-in scan's progress and what waits for its end need frames too.
    const bool scan = !control.waiting_for_scan.empty() || mix::plugin_scan_running();
    PlaybackLink* playback = links.playback.get();
    const double delay = (playback && playback->any_plugin_editor_open()) ? 0.03 : scan ? 0.1 : 1.0;
    host.request_repaint_after(delay + in.frame_interval);
    answer_screenshot_requests(control.pending_screenshots, in, host);
}

}  // namespace wavelark::desktop_ui
