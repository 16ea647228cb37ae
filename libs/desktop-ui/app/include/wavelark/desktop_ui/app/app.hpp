#pragma once
// UiApp: the interface's state, as a small owner of named parts. Each part is
// a struct in its own header with the functions that act on it, and each pass
// takes only the parts it uses:
//   engine       the Engine: the session and every command (engine.hpp)
//   links        the playback side and the recorder (playback_link.hpp)
//   ui_state     the saved interface state (ui_state.hpp)
//   status       the status line's text
//   frame        fonts, theme, scale, the atlas's glyphs (frame_setup.hpp)
//   transport    interface clock, punch, input monitoring (transport_view.hpp)
//   meters       the meters as drawn (meter_bank.hpp)
//   automation   the automation write pass (automation_write.hpp)
//   control      control requests, synthetic input, screenshots, host queue
//                (control_link.hpp)
//   dialogs      the session and waveform dialogs, transient windows
//                (dialog_state.hpp)
//   audition     the waveform editor's audition (audition.hpp)
//   video        the video views' picture cache (video_views.hpp)
//   windows      the window bodies' states by window id (window_body.hpp)
//   edit_window  the Edit window's state: its layout and scroll, the frame's
//                gesture and the body's copy of it (edit_window.hpp)
//   folders      the user presets folder, the autosave folder and its clock
//
// Every command of the program passes through the one entry: run_ui_command
// (the waveform editor's router first) and UiApp::run_command (the
// interface's own dispatcher, then the engine). Around the engine call the
// entry keeps the interface in step with the session (plug-in states before
// saves and bounces, new tracks in one undo step with their height, a few
// flags that follow results) and turns errors into a status-line text and a
// log warning. Window bodies reach it through a CommandSink (UiCommandSink).

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "wavelark/desktop_ui/audition.hpp"
#include "wavelark/desktop_ui/automation_write.hpp"
#include "wavelark/desktop_ui/command_texts.hpp"
#include "wavelark/desktop_ui/control_link.hpp"
#include "wavelark/desktop_ui/dialog_state.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"
#include "wavelark/desktop_ui/frame.hpp"
#include "wavelark/desktop_ui/frame_setup.hpp"
#include "wavelark/desktop_ui/input.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/meter_bank.hpp"
#include "wavelark/desktop_ui/playback_link.hpp"
#include "wavelark/desktop_ui/transport_view.hpp"
#include "wavelark/desktop_ui/ui_result.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"
#include "wavelark/desktop_ui/video_views.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/engine/autosave.hpp"
#include "wavelark/engine/engine.hpp"

namespace wavelark::desktop_ui {

struct PluginWindowBody;
struct PluginWindowState;

// The folders the shell gives the interface, under its settings folder.
struct AppFolders {
    // The user presets ("Presets" in the settings folder).
    std::optional<std::filesystem::path> presets;
    // Autosaves go into `settings_folder`/"Autosave" once a folder is set.
    std::optional<std::filesystem::path> autosave;
    std::optional<engine::Autosaver> autosaver;
    // Sets both from the settings folder; `clock` is injectable for tests.
    void set_settings_folder(const std::filesystem::path& settings_folder,
                             engine::Autosaver::Clock clock = &std::chrono::steady_clock::now);
};

// Bodies lent to the floating windows in place of their own; an empty one
// draws nothing, except the plug-in body, which falls back to
// draw_plugin_window.
struct FloatingBodies {
    std::function<void(const FrameContext&, PluginWindowState&, CommandSink&, const PluginWindowBody&)> plugin;
    std::function<void()> about;
};

class UiApp;

// The app's facts as the commands leave them, for FrameContext::live.
class UiAppFacts final : public AppFacts {
public:
    explicit UiAppFacts(UiApp& app) : app_(app) {}
    engine::SessionSnapshot session() const override;
    std::span<const engine::UndoEntry> undo_stack() const override;
    std::span<const engine::UndoEntry> redo_stack() const override;
    const engine::WaveformEditor* waveform() const override;
    bool recording() const override;
    std::optional<std::filesystem::path> session_path() const override;
    std::optional<engine::RecoveredCopy> recovered_copy() const override;
    std::optional<bool> command_available(std::string_view name) const override;
    std::optional<bool> waveform_command_enabled(std::string_view name) const override;
    bool host_command_offered(std::string_view name) const override;
    bool has_unsaved_changes() const override;
    std::uint64_t revision() const override;
    engine::Clipboard clipboard() const override;
    std::string status() const override;

private:
    UiApp& app_;
};

// What the last session open reported besides the session itself.
struct OpenReport {
    std::vector<std::string> missing;
    std::vector<std::string> changed;
    std::vector<std::string> repaired;
};

class UiApp {
public:
    // The interface over `engine`, with its playback side and the shell's file dialogs.
    UiApp(engine::Engine engine, std::unique_ptr<PlaybackLink> playback, FileDialogs file_dialogs = {});
    ~UiApp();

    // The interface command entry without the waveform router.
    UiResult run_command(std::string_view name, Json args);
    // The per-frame logic pass.
    void frame_logic(const FrameInput& input, FrameHost& host);
    // The whole interface of one frame, then when the next frame must come;
    // `events` are the frame's raw input, offered first to the shortcut keys.
    void frame_ui(FrameHost& host, std::span<const RawEvent> events = {});

    engine::Engine engine;
    AudioLinks links;
    UiState ui_state;
    std::string status;
    // The error text the command entry last left in `status`: a later
    // command's success takes it away while the line still shows it.
    std::string status_error;
    // What the last session open said in `status`: about that session only,
    // so the next open, New or Close takes it away while the line still
    // shows it, and a save keeps only what is still true.
    std::string status_of_open;
    OpenReport open_report;
    FrameSetup frame;
    TransportView transport;
    MeterBank meters;
    AutomationWrite automation;
    ControlLink control;
    DialogState dialogs;
    WaveformUiState audition;
    VideoViews video;
    WindowStates windows;
    EditWindowState edit_window;
    AppFolders folders;
    // Bodies lent to the floating windows in place of their own.
    FloatingBodies lent_bodies;
    // What the frames lend their bodies to read.
    UiAppFacts live{*this};
};

// ---- lent to the passes ----------------------------------------------------------

// What the frame shows now, with `input` as the frame's input (by default
// the input the logic pass saw this frame).
FrameContext frame_context(UiApp& app, const FrameInput& input);
FrameContext frame_context(UiApp& app);
// The command entry for window bodies and the passes that send commands.
class UiCommandSink final : public CommandSink {
public:
    explicit UiCommandSink(UiApp& app) : app_(app) {}
    UiResult run(std::string_view name, Json args) override;
    UiResult run_merged(std::string_view name, Json args, std::string_view key) override;
    void end_gesture() override;
    void report(std::string text) override;
    // Each request is answered at once by the step of that name below.
    void request(AppRequest request) override;
    bool context_menu(std::string_view root, const ContextTarget& target) override;
    bool interface_step(InterfaceStep step, std::string_view name, const Json& args) override;
    void open_dialog(std::string_view kind, Json args);
    void open_dock_panel(std::string_view id);
    void open_plugin_window(std::uint64_t track, std::uint64_t slot);
    engine::CommandResult run_engine(std::string_view name, const Json& args,
                                     std::optional<std::string_view> merge_key = std::nullopt) override;
    void undo_last_step() { (void)app_.engine.undo(); }
    void open_operations_window(std::string_view command);
    void run_host_command(std::string_view name) { (void)queue_host_command(app_.control, name); }
    void set_clipboard(engine::Clipboard clipboard) { app_.engine.set_clipboard(std::move(clipboard)); }
    // The dialogs.
    void open_pending_dialog(PendingDialog dialog) { app_.dialogs.pending_dialog = std::move(dialog); }
    void set_queued_command(std::optional<DialogCommand> command) {
        app_.dialogs.queued_command = std::move(command);
    }
    void set_range_settings(RangeSettings range) { app_.dialogs.range_settings = std::move(range); }
    void wait_for_chooser(ChooserWait wait) { app_.dialogs.chooser = wait; }
    // Tool and settings windows.
    UiResult run_interface(std::string_view name, Json args);
    void reconnect_audio_device();
    void resume_gesture(std::string_view key) { app_.engine.resume_merge_key(std::string(key)); }
    void set_marker_rename(std::optional<std::uint32_t> number) { app_.dialogs.marker_rename = number; }
    // The workspace panels.
    void run_key_target(std::string_view target, const Json& args);
    void run_menu_path(std::string_view command, std::string_view path);
    void open_command_search(std::string query);
    void clear_master_clip() { app_.meters.master.clip = false; }
    void forget_relink_folder() { app_.dialogs.relink_folder.reset(); }
    // The Edit window.
    void set_context_subject(const ContextTarget& subject) { app_.dialogs.context_target = subject; }
    // The waveform editor.
    void set_waveform_dialog(std::optional<WaveformDialog> dialog) { app_.dialogs.waveform = std::move(dialog); }
    void confirm_audio_quit() { app_.dialogs.quit_confirmed = true; }
    void locate_waveform(std::int64_t frame);

private:
    UiApp& app_;
};

// The logic pass's step for the shell's file chooser: its answer, once it has
// come, goes where it was asked for (the path dialog's field, the relink, the
// waveform editor's open or save); a path dialog closed meanwhile drops it.
void file_chooser_step(UiApp& app);

// ---- the command entry -------------------------------------------------------

// The waveform editor's router first, then UiApp::run_command. An error
// stays in the status line until another text replaces it or a later
// command succeeds. A command that needs the plug-in lists waits while a
// plug-in scan runs (held_for_plugin_scan).
UiResult run_ui_command(UiApp& app, std::string_view name, Json args);

// A command that needs the plug-in lists (opening a session, listing,
// inserting a hosted plug-in) is held while a plug-in scan runs, so the
// interface thread never waits for a module's probe: it joins the control
// link's waiting requests (answered through `reply`, taken from the caller,
// when given) and runs when the scan is done. A rescan it asks for goes to
// the scan's thread first. True when held.
bool held_for_plugin_scan(UiApp& app, std::string_view name, Json& args, std::shared_ptr<ReplySlot>& reply);

// The waveform editor's router (waveform_routing.cpp): a result, an error
// text, or none for the next handler.
UiOutcome route_waveform_command(UiApp& app, std::string_view name, const Json& args);

// The interface's own commands; none for every other name.
UiOutcome dispatch_ui_command(UiApp& app, std::string_view name, const Json& args);

// Whether the command would discard unsaved work and was held for the
// save-changes prompt (the stop step runs first while recording).
bool guard_unsaved_changes(UiApp& app, std::string_view name, const Json& args);
// The guard, then the router, then UiApp::run_command.
UiResult run_guarded_command(UiApp& app, std::string_view name, Json args);
// Medium tracks become large; a session without unsaved changes keeps none.
void enlarge_default_track_heights(engine::Engine& engine);

// ---- the waveform editor's router (waveform_routing.cpp) -------------------------

// Runs a `waveform.*` command in the engine and brings the audition in line.
// Part of the command entry: bodies send the command through their sink.
UiResult run_waveform_engine_command(UiApp& app, std::string_view name, const Json& args);
// The waveform editor's facts of `app`.
WaveformCommandFacts waveform_command_facts(const UiApp& app);

// ---- the running plug-ins ----------------------------------------------------------

// Hands the session to the audio side when it changed and may go now: not
// while a plug-in scan runs (making its hosted plug-ins would wait for the
// scan) or the waveform editor is active. True when the audio side holds
// the current session.
bool hand_session_to_playback(UiApp& app);
// What the audio side's plug-ins hold now, for the session as it is (handed
// over first when the audio side holds an older one). None when the audio
// side does not answer, or still holds an older session whose plug-ins are
// not where this one has them, so that no state lands where it does not
// belong. Empty without an audio side.
std::optional<std::vector<PluginStateBytes>> current_plugin_states(UiApp& app);
// The same for what `ask` names: the plug-ins at its places, of its session
// (the one before a change, say: handed over first when the audio side
// holds another).
std::optional<std::vector<PluginStateBytes>> current_plugin_states(UiApp& app, const mix::LiveStateAsk& ask);
// store_plugin_states with those states.
void store_plugin_states(UiApp& app);
// The session with the states its plug-ins run now, the engine's left as it
// is: a link made from it (a device back in place of the silent clock) goes
// on with what was done in the plug-ins' editors since their states were
// last stored, not with the stored states. The session itself when nothing
// differs or the audio side cannot answer (its stream was lost).
engine::SessionSnapshot session_as_running(UiApp& app);

// ---- audition and inspection -----------------------------------------------------

// The `ui.inspect` report (inspect.cpp).
Json inspect_ui(const UiApp& app, const FrameInput& input);

// ---- control requests ------------------------------------------------------------

// The frame's control requests, answered by the interface's methods.
void poll_control_requests(UiApp& app, const FrameInput& input, FrameHost& host);

}  // namespace wavelark::desktop_ui
