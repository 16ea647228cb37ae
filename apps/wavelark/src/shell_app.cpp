#include "wavelark/shell/shell_app.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include "wavelark/base/files.hpp"
#include "wavelark/base/log.hpp"
#include "wavelark/desktop_ui/app/transport.hpp"
#include "wavelark/desktop_ui/keyboard_set.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/midi_editor.hpp"
#include "wavelark/desktop_ui/playback_link.hpp"
#include "wavelark/desktop_ui/ui_state_file.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/shell/documents.hpp"
#include "wavelark/shell/plugin_hosts.hpp"
#include "wavelark/shell/termination.hpp"

namespace wavelark::shell {

std::string window_title(desktop_ui::UiApp& app) {
    const engine::WaveformEditor& editor = app.engine.waveform;
    if (const engine::WaveformDocument* doc = editor.visible ? editor.active() : nullptr)
        return fmt::format("{}{} \u2014 {}", doc->name, doc->is_modified() ? " *" : "", product_name);
    // A user save names the session after its file, so Save As shows here. The
    // session's title carries no modified mark; only an audio document's does.
    return fmt::format("{} \u2014 {}", desktop_ui::shown_name(app.engine.session()->name), product_name);
}

ShellApp::ShellApp(std::unique_ptr<desktop_ui::UiApp> ui, base::Logger* log_flush, Environment env,
                   std::shared_ptr<DialogBackend> dialogs)
    : ui_(std::move(ui)), log_flush_(log_flush), env_(std::move(env)), start_notice_(ui_->status), last_scan_status_(start_notice_) {
    follow_live_plugin_states(*ui_);
    const std::filesystem::path cache = update_cache_folder(env_).value_or(
        std::filesystem::temp_directory_path() / "tovrin-audio-updates");
    update_ = std::make_unique<UpdateShell>(shell_update_config(env_), cache, shell_update_transport(env_));
    ui_->control.host_commands.push_back({std::string(updates_request), "Updates..."});
    reports_ = install_report_menu(*ui_);
    report_window_.dialogs = dialogs ? std::move(dialogs) : yad_dialog_backend();
    assistant_ = std::make_unique<Assistant>(*ui_, settings_dir(env_));
    install_report_hooks();
    ui_->control.shell_report = [this] {
        Json report = update_inspect(*update_);
        report["reports"] = reports_inspect(reports_);
        report["assistant"] = assistant_inspect(*assistant_);
        for (Json& w : report_widgets_inspect(report_window_)) report["widgets"].push_back(std::move(w));
        for (Json& w : assistant_widgets_inspect(*assistant_)) report["widgets"].push_back(std::move(w));
        return report;
    };
}

ShellApp::~ShellApp() { stop_following_live_plugin_states(); }

void ShellApp::install_report_hooks() {
    UpdateHooks& hooks = update_->hooks;
    hooks.assistant_busy = [this] { return assistant_->open || assistant_->busy(); };
    hooks.report_work = [this] { return reports_.ready() && reports_.service && reports_.busy; };
    hooks.report_restart_blocker = [this] { return reports_.restart_blocker(); };
    hooks.open_report_window = [this] {
        reports_.open = true;
        reports_.page = qel_native_reports::ReportsPage::Write;
    };
}

bool ShellApp::shell_window_active() const {
    const auto& queue = ui_->control.host_queue;
    const auto asked = [&](std::string_view id) { return std::ranges::find(queue, id) != queue.end(); };
    return update_->update_window_open || reports_.open || asked(updates_request) || asked(report_problem_request) ||
           asked(my_reports_request);
}

void ShellApp::frame_logic(FrameContext& context) {
    if (update_->closing_for_install) return;
    close_kept_for_report_ = report_frame_step(reports_, *ui_, context, update_->update_window_open);
    assistant_->poll(*ui_, context);
    ui_->control.shell_window_open = shell_window_active();
    // The scan's progress (after the start's notice, when there is one)
    // takes the status line while it holds nothing else: a message the user
    // has to read (a missing file after an open) stays.
    if (auto scanning = plugin_scan_status()) {
        std::string text = start_notice_.empty() ? std::move(*scanning) : fmt::format("{}; {}", start_notice_, *scanning);
        if (ui_->status.empty() || ui_->status == last_scan_status_) ui_->status = text;
        last_scan_status_ = std::move(text);
    }
    frame_step(context);
    // Again, so that a request queued by this frame's interface pass (a menu,
    // the control connection) opens the window in the same frame.
    assistant_->poll(*ui_, context);
    if (take_update_commands(ui_->control.host_queue)) {
        update_->update_window_open = true;
        // With the update window open this closes the report window, unless
        // a report request came in the same frame.
        report_frame_step(reports_, *ui_, context, update_->update_window_open);
    }
    ui_->control.shell_window_open = shell_window_active();
    update_frame_logic(*update_, *ui_, context);
}

void ShellApp::frame_step(FrameContext& context) {
    if (log_flush_) base::audio_log_flush(*log_flush_);
    // The dock commands stop a panel drag in the window's toolkit context.
    ui_->frame.toolkit = ImGui::GetCurrentContext();
    const desktop_ui::FrameInput input = context.frame_input();
    keyboard_focus_ = input.keyboard_focus;
    ui_->control.shell_window_open = shell_window_active();
    ui_->frame_logic(input, context);

    for (const DroppedFile& f : context.raw_input().dropped_files)
        if (f.path) open_document(*ui_, f.path->string(), true);

    if (ui_->control.quit_requested) {
        context.send_close();
    } else if (context.close_requested() && !close_kept_for_report_) {
        if (desktop_ui::guard_unsaved_changes(*ui_, "app.quit", Json::object())) context.cancel_close();
    }

    const bool maximized = context.maximized().value_or(false);
    ui_->ui_state.window_maximized = maximized;
    if (auto rect = context.inner_rect(); rect && !maximized) {
        const float zoom = context.zoom_factor();
        ui_->ui_state.window_size = {std::round(rect->width * zoom), std::round(rect->height * zoom)};
    }
    title_step(context);
}

void ShellApp::title_step(FrameContext& context) {
    std::string title = window_title(*ui_);
    if (last_title_ == title) return;
    context.set_title(title);
    last_title_ = std::move(title);
}

void ShellApp::frame_ui(FrameContext& context) {
    if (!update_->closing_for_install) {
        // The keyboard entry takes the frame's key presses through the active
        // set inside the drawing pass, unless a text field or a shell window
        // has the keyboard.
        const bool keys_elsewhere = keyboard_focus_ || update_->update_window_open || reports_.open;
        const std::span<const desktop_ui::RawEvent> events =
            keys_elsewhere ? std::span<const desktop_ui::RawEvent>{} : std::span(context.raw_input().events);
        ui_->frame_ui(context, events);
    }
    update_window_step(*update_, *ui_, context);
    if (update_->closing_for_install) return;
    const bool thai = desktop_ui::current_language() == desktop_ui::Language::Thai;
    report_window_step(reports_, report_window_, context, thai);
    // The assistant never shows over a shell window, a request for one, or
    // the interface's own question or dialog.
    const bool assistant_shows =
        !shell_window_active() && ui_->frame.fonts_ready && !ui_->dialogs.pending_dialog && !ui_->dialogs.waveform;
    if (assistant_shows) assistant_->show(*ui_, context);
    else assistant_->widgets.clear();
}

void ShellApp::raw_input_hook(FrameContext&, RawInput& input) {
    if (update_->closing_for_install) {
        input.events.clear();
        input.dropped_files.clear();
        input.hovered_files.clear();
        return;
    }
    if (shell_window_active()) {
        input.dropped_files.clear();
        input.hovered_files.clear();
    }
    desktop_ui::inject_synthetic_input(ui_->control.synthetic_input, input.events);
}

// The Score Editor's treble clef and sharp are not in the toolkit's 16-bit
// fonts: drawn into each new atlas before it is uploaded.
void ShellApp::fonts_built(ImFontAtlas& atlas) {
    ui_->frame.notation_glyphs = desktop_ui::install_notation_glyphs(atlas);
    if (!ui_->frame.notation_glyphs) base::log_warn(log_target, "FreeSerif not found: the Score Editor draws without its clef");
}

void ShellApp::on_termination(FrameContext&) {
    engine::Engine& engine = ui_->engine;
    // A take being recorded is work too: it lands in the session as Stop
    // lands it, before the copy.
    if (engine.recording) {
        engine.set_waveform_visible(false);
        desktop_ui::stop_transport(desktop_ui::transport_parts(*ui_));
    }
    if (!ui_->folders.autosaver) {
        if (engine.has_unsaved_changes())
            base::log_warn(log_target, "unsaved changes not kept: no settings folder for the autosave");
        return;
    }
    const mix::LiveStatesOnce live_states;  // the copy asks once, not per step
    // As a save takes them: from the audio side once it holds this session,
    // none that would land at another plug-in's place.
    if (engine.has_unsaved_changes()) desktop_ui::store_plugin_states(*ui_);
    // Logs where it went or why it failed; a failure is also noted for the next start.
    (void)ui_->folders.autosaver->exit_copy(engine);
}

void ShellApp::on_exit(FrameContext&) {
    // ui.json is written even when the process used up its open files.
    base::FileReserveUse reserve;
    // A normal end (the user saved, or chose not to): this run's autosaves
    // hold nothing to recover. After a termination signal they are the work.
    if (!termination_signal() && ui_->folders.autosaver) ui_->folders.autosaver->remove_own_copies();
    if (!prefs_disabled(env_))
        if (auto path = ui_state_path(env_))
            if (auto saved = desktop_ui::save_ui_state(*path, ui_->ui_state); !saved)
                base::log_warn(log_target, "{}", saved.error());
    if (log_flush_) base::audio_log_flush(*log_flush_);
    ui_->links.playback.reset();
    shutdown_plugin_hosts();
}

std::array<float, 4> ShellApp::clear_colour() const {
    return {8.0f / 255.0f, 8.0f / 255.0f, 8.0f / 255.0f, 180.0f / 255.0f};
}

}  // namespace wavelark::shell
