#include "wavelark/shell/entry.hpp"

#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "wavelark/base/files.hpp"
#include "wavelark/base/large_buffer.hpp"
#include "wavelark/base/log.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/info_windows.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/playback_link.hpp"
#include "wavelark/engine/autosave.hpp"
#include "wavelark/engine/demo.hpp"
#include "wavelark/playback/handle.hpp"
#include "wavelark/plugin_host/crash_note.hpp"
#include "wavelark/plugin_scan/hosting.hpp"
#include "wavelark/qel_native_update/apply.hpp"
#include "wavelark/shell/control_server.hpp"
#include "wavelark/shell/graphics.hpp"
#include "wavelark/shell/icon.hpp"
#include "wavelark/shell/plugin_hosts.hpp"
#include "wavelark/shell/shell_app.hpp"
#include "wavelark/shell/termination.hpp"
#include "wavelark/shell/update_window.hpp"

namespace wavelark::shell {

namespace {

// How long the end waits for control answers to be written: only a client
// that reads none of them makes it wait this long.
constexpr std::chrono::seconds exit_answer_bound{10};

// The status line of a start that finds what earlier runs left: an exit
// copy that could not be written, the copies newer than their sessions'
// files (the newest copy's path, which File > Open reaches), and takes of a
// recording that no session holds.
std::optional<std::string> start_notice(const engine::StartFindings& found) {
    using desktop_ui::translate;
    std::vector<std::string> said;
    for (const engine::FailedExitCopy& failed : found.failed_exit_copies)
        said.push_back(failed.earlier
                           ? fmt::format(fmt::runtime(translate("The last run could not keep its unsaved changes to {} "
                                                                "at its end ({}); {} holds them as of its last autosave")),
                                         failed.session, failed.error, base::utf8_lossy(failed.earlier->string()))
                           : fmt::format(fmt::runtime(translate("The last run could not keep its unsaved changes to {} "
                                                                "at its end ({}); they are lost")),
                                         failed.session, failed.error));
    if (const auto& copies = found.copies; !copies.empty()) {
        const std::string newest = base::utf8_lossy(copies.front().document.string());
        said.push_back(copies.size() == 1
                           ? fmt::format(fmt::runtime(translate(
                                             "Unsaved changes were kept in an autosaved copy: {} (File > Open... opens it)")),
                                         newest)
                           : fmt::format(fmt::runtime(translate("Unsaved changes were kept in {} autosaved copies, the "
                                                                "newest {} (File > Open opens them)")),
                                         copies.size(), newest));
    }
    if (const auto& takes = found.takes; !takes.empty()) {
        const std::string first = base::utf8_lossy(takes.front().path.string());
        said.push_back(takes.size() == 1
                           ? fmt::format(fmt::runtime(translate("A take recorded before the program ended is in no "
                                                                "session: {} (File > Import > File... adds it)")),
                                         first)
                           : fmt::format(fmt::runtime(translate("{} takes recorded before the program ended are in no "
                                                                "session, the first {} (File > Import > File... adds "
                                                                "them)")),
                                         takes.size(), first));
    }
    if (said.empty()) return std::nullopt;
    return fmt::format("{}", fmt::join(said, "; "));
}

}  // namespace

std::unique_ptr<FrameApp> create_app(FrameContext& context, StartupState state) {
    // Before playback creates any plug-in: a note left by a crash holds its plug-in back.
    if (const auto dir = settings_dir(state.env); dir && !prefs_disabled(state.env))
        plugin_host::set_crash_note_folder(*dir);
    // Opens the output device; "Reconnect audio device" uses it again.
    const auto open_playback = [](const engine::SessionSnapshot& session, bool waveform) {
        auto handle = playback::PlaybackHandle::start(session, waveform);
        const std::uint32_t rate = handle.sample_rate();
        return desktop_ui::OpenedPlayback{desktop_ui::link_playback_handle(std::move(handle)), rate};
    };
    desktop_ui::OpenedPlayback opened;
    if (!state.no_audio) {
        auto snapshot = std::make_shared<const model::Session>(*state.engine->session());
        opened = open_playback(snapshot, false);
        opened.link->publish_session(snapshot);
    }
    auto ui = std::make_unique<desktop_ui::UiApp>(std::move(*state.engine), std::move(opened.link),
                                                  make_file_dialogs(state.dialogs));
    desktop_ui::interface_run_state(ui->windows).open_playback = open_playback;
    desktop_ui::interface_run_state(ui->windows).device_rate = opened.device_rate;
    if (auto path = ui_state_path(state.env); path && path->has_parent_path()) {
        ui->folders.set_settings_folder(path->parent_path());
        ui->engine.autosave_folder = ui->folders.autosave;
    }
    ui->ui_state = std::move(state.ui_state);
    if (const auto ended = plugin_host::plugins_that_ended_last_run(); !ended.empty())
        ui->status = fmt::format("{} ended the last run; it stays bypassed until the plugins are rescanned",
                                 fmt::join(ended, ", "));
    if (auto path = ui_state_path(state.env); path && path->has_parent_path()) {
        // In the language the window will show.
        desktop_ui::set_language(ui->ui_state.language);
        if (ui->folders.autosaver)
            if (auto offer = start_notice(ui->folders.autosaver->start_run()))
                ui->status = ui->status.empty() ? std::move(*offer) : fmt::format("{}; {}", ui->status, *offer);
    }
    if (!state.no_audio) ui->links.recorder = desktop_ui::device_recorder();
    if (state.control_port)
        ui->control.requests = control_server_start(*state.control_port, context.repaint_handle());
    for (const std::string& doc : state.documents) open_document(*ui, doc, false);
    return std::make_unique<ShellApp>(std::move(ui), state.logger, state.env, state.dialogs);
}

namespace {

void open_log_file(base::Logger& logger, const Environment& env) {
    const auto dir = settings_dir(env);
    if (prefs_disabled(env)) {
        base::log_file_disable(logger);
        return;
    }
    if (!dir) {
        base::log_file_disable(logger);
        base::log_warn(log_target,
                       "no log file: no settings directory (profile override is empty or platform configuration "
                       "is unavailable)");
        return;
    }
    auto opened = base::log_file_open(logger, *dir / "logs");
    if (opened) base::log_info(log_target, "log file {}", opened->string());
    else base::log_warn(log_target, "no log file: {}", opened.error().text);
}

}  // namespace

int run_main(int argc, char** argv) {
#ifndef _WIN32
    // A reader that goes away (a closed pipe on standard output, a control
    // client that hangs up) is a failed write, never the end of the program.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const Environment env = process_environment();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // The installer helper's run: before any log, setting or window.
    if (auto code = qel_native_update::run_update_helper(qel_native_update::system_platform(),
                                                         shell_update_config(env), args))
        return *code;

    // From here on a termination signal goes through the window's exit path.
    install_termination_handlers();
    // Control connections (or anything else) that use up the process's open
    // files leave a save and the exit copy the few they need; and the frames'
    // buffers stay in the process, while what a closed connection or session
    // held goes back to the system.
    base::hold_file_reserve();
    base::keep_steady_blocks_in_process();
    base::Logger* logger = base::init_logging();
    desktop_ui::set_default_language(desktop_ui::Language::Thai);

    StartupOptions options = read_options(args, env);
    if (options.version) {
        std::printf("%s\n", version_line().c_str());
        return 0;
    }
    base::log_info(log_target, "{} {} ({} {})", product_name, product_version, os_name(), arch_name());
    if (logger) open_log_file(*logger, env);
    install_plugin_hosts(prefs_disabled(env) ? std::nullopt : settings_dir(env));
    start_first_plugin_scan();

    // The demo is built once per process; the engine's copy shares its audio.
    model::Session session = options.demo ? engine::shared_demo_session() : model::Session{};
    auto engine = std::make_unique<engine::Engine>(std::move(session));

    InitialUiState initial = read_initial_ui_state(env);

    WindowOptions window;
    window.app_name = std::string(product_name);
    window.title = std::string(product_name);
    window.app_id = "com.tovrin.audio";
    const WindowExtent size = initial_window_size(initial.state.window_size);
    window.width = size.width;
    window.height = size.height;
    window.min_width = minimum_window_size.width;
    window.min_height = minimum_window_size.height;
    window.maximized = initial.maximized;
    window.drag_and_drop = true;
    if (auto icon = decode_png(app_icon_png())) window.icon = std::move(*icon);
    else base::log_warn(log_target, "app icon: {}", icon.error());
    window.memory_folder = settings_dir(env);
    configure_graphics(window.gpu, backends_from_environment(env), dx12_compiler_from_environment(env));

    StartupState state;
    state.engine = std::move(engine);
    state.ui_state = std::move(initial.state);
    state.documents = std::move(options.documents);
    state.logger = logger;
    state.control_port = options.control_port;
    state.no_audio = options.no_audio;
    state.env = env;
    state.dialogs = yad_dialog_backend();

    auto result = run_window(window, [&](FrameContext& context) { return create_app(context, std::move(state)); });
    // The interface is gone (and plug-in hosting with it): every answer it
    // gave a control connection, app.quit's too, is written before the end.
    if (!control_server_finish(exit_answer_bound))
        base::log_warn(log_target, "control answers not written in {} s: their clients do not read",
                       exit_answer_bound.count());
    int code = 0;
    if (!result) {
        std::fprintf(stderr, "Error: %s\n", result.error().c_str());
        code = 1;
    } else if (const int sig = termination_signal()) {
        // The shells' convention for a program ended by a signal.
        code = 128 + sig;
    }
    // A plug-in module's exit call still running on a thread of its own:
    // the C runtime's exit would destroy the statics it may use under it.
    if (plugin_scan::plugin_code_left_running()) {
        if (logger) base::audio_log_flush(*logger);
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

}  // namespace wavelark::shell
