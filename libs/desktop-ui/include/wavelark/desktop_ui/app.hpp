#pragma once
// UiApp: the whole state of the interface, handed by exclusive reference to
// both per-frame passes and to every window, dialog, key handler and
// control request on the interface thread.
//
// It owns the Engine, so every command of the program passes through it:
// run_ui_command (the waveform editor's router first) and UiApp::run_command
// (the interface's own dispatcher, then the engine) are the one road. Around
// the engine call the entry keeps the interface in step with the session
// (plug-in states before saves and bounces, new tracks in one undo step with
// their height, a few flags that follow results) and turns errors into a
// status-line text and a log warning.
//
// The playback side is reached only through the PlaybackLink (absent when the
// program runs without audio; the interface clock keeps time then) and the
// RecorderLink.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/desktop_ui/control.hpp"
#include "wavelark/desktop_ui/frame.hpp"
#include "wavelark/desktop_ui/input.hpp"
#include "wavelark/desktop_ui/playback_link.hpp"
#include "wavelark/desktop_ui/screenshot.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"
#include "wavelark/engine/autosave.hpp"
#include "wavelark/engine/engine.hpp"

struct ImGuiContext;

namespace wavelark::desktop_ui {

// A command's answer at the interface: its JSON value or the error text.
using UiResult = std::expected<Json, std::string>;
// The router's and the dispatcher's answer: none when not handled.
using UiOutcome = std::optional<UiResult>;

// The smallest 64-bit value: no position.
inline constexpr std::int64_t no_position = std::numeric_limits<std::int64_t>::min();

inline constexpr std::string_view log_target = "wavelark_desktop_ui";

// One meter as drawn: displayed levels, peak holds, hold age, third value
// and the latched clip indicator.
struct MeterDisplay {
    float level[2] = {0.0f, 0.0f};
    float hold[2] = {0.0f, 0.0f};
    float hold_age = 0.0f;
    float third = 0.0f;
    bool clip = false;
    friend bool operator==(const MeterDisplay&, const MeterDisplay&) = default;
};

// The transport's clock while there is no playback link.
struct InterfaceClock {
    enum class State : std::uint8_t { Stopped, Playing, PlayingUntilEnd };
    State state = State::Stopped;
    std::int64_t end = 0;
    std::int64_t position = 0;
    std::optional<LoopRange> loop;
    bool running() const { return state != State::Stopped; }
};

enum class AppliedTheme : std::uint8_t { Nothing, Dark, Light };

// The pointer interaction of the Edit and Mix windows.
struct Interaction {
    enum class Kind : std::uint8_t { VolumeFader, Other };
    Kind kind = Kind::Other;
    std::uint64_t track = 0;
};

// The Edit window's follow state.
struct EditView {
    std::int64_t follow_anchor = 0;
    float visible_width = 0.0f;
    bool scroll_follow = false;
};

// The settings of the Event Operations windows.
struct EventOps {
    std::string result;
    std::string mode = "line";
    std::string insert_mode = "insert";
    std::string operation = "quantize";
    std::string grid = "1/16";
    double strength = 100.0;
    double tempo = 120.0;
    double beats = 4.0;
    double velocity = 100.0;
    double duration = 100.0;
    std::int64_t semitones = 12;
    std::int64_t count = 10;
    float swing = 0.5f;
    std::pair<std::uint32_t, std::uint32_t> meter = {4, 4};
    bool keep_length = true;
    bool snap = true;
    std::int64_t offset = 0;
};

enum class DialogKind : std::uint8_t {
    new_tracks, new_session, bounce, rename_track, rename_clip, clear_clips, path, number, tempo_change,
    fades, strip_silence, group, session, score_setup, save_changes, delete_silence, chain, import_report,
};
enum class WaveformDialogKind : std::uint8_t {
    new_audio_file, save_audio_file, close_audio_file, unsaved_audio_files, insert_silence, waveform_level,
};
std::string_view dialog_kind_name(DialogKind kind);
std::string_view dialog_kind_name(WaveformDialogKind kind);

// The open session dialog. The save-changes prompt holds the command it
// guards; the import report dialog its report.
struct SessionDialog {
    DialogKind kind = DialogKind::new_tracks;
    std::string command;
    Json args;
    std::optional<engine::ImportReport> report;
};

// The waveform editor's audition bookkeeping.
struct AuditionState {
    // (document id, revision) of the audio loaded for audition.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> loaded;
    std::optional<std::uint64_t> pending_ticket;
    std::map<std::uint64_t, std::int64_t> playheads;
    // The playback side is reachable (stands for the weak reference).
    bool linked = false;
    bool entered = false;
    bool playing = false;
    bool paused = false;
};

// Lent by the shell; each gives a path or nothing when cancelled.
struct FileDialogs {
    std::function<std::optional<std::filesystem::path>(std::string_view command)> open_file;
    std::function<std::optional<std::filesystem::path>()> choose_folder;
    std::function<std::optional<std::filesystem::path>(std::string_view suggested)> save_file;
};

class UiApp {
public:
    // `UiApp::new`.
    UiApp(engine::Engine engine, std::unique_ptr<PlaybackLink> playback, FileDialogs file_dialogs = {});

    UiApp(const UiApp&) = delete;
    UiApp& operator=(const UiApp&) = delete;
    ~UiApp();

    // The interface command entry without the waveform router.
    UiResult run_command(std::string_view name, Json args);
    // Stores every hosted plug-in's state into the session.
    void store_plugin_states();
    // Appends a registered host command's name to host_queue.
    bool queue_host_command(std::string_view name);
    // The per-frame logic pass.
    void frame_logic(const FrameInput& input, FrameHost& host);

    // Autosaves into `settings_folder`/"Autosave"; `clock` is injectable for tests.
    void set_autosave_folder(const std::filesystem::path& settings_folder,
                             engine::Autosaver::Clock clock = &std::chrono::steady_clock::now);

    // Whether the waveform editor is the active editor.
    bool waveform_active() const { return engine.waveform.visible; }

    // ---- core -------------------------------------------------------------
    engine::Engine engine;
    std::unique_ptr<PlaybackLink> playback;
    std::unique_ptr<RecorderLink> recorder;
    CommitRecording commit_recording;
    UiState ui_state;
    std::string status;

    // ---- frame and start-up -------------------------------------------------
    std::optional<double> last_frame_time;
    float frame_ms = 0.0f;
    bool fonts_requested = false;
    bool fonts_ready = false;
    AppliedTheme applied_theme = AppliedTheme::Nothing;
    bool quit_requested = false;
    bool reset_areas = false;

    // ---- transport and recording -----------------------------------------------
    InterfaceClock clock;
    std::optional<LoopRange> punch_range;
    std::int64_t record_start = 0;
    std::optional<InputStream> input;
    bool input_failed = false;
    std::uint64_t synced_revision = 0;

    // ---- meters -------------------------------------------------------------
    MeterLevels meter_levels;
    std::map<std::uint64_t, MeterDisplay> meter_display;
    MeterDisplay master_display;
    double last_meter_read = -std::numeric_limits<double>::infinity();

    // ---- automation ---------------------------------------------------------
    std::set<std::uint64_t> automation_touched;
    std::int64_t automation_position = no_position;

    // ---- other --------------------------------------------------------------
    std::optional<std::filesystem::path> autosave_dir;
    std::optional<engine::Autosaver> autosaver;
    std::optional<SessionDialog> dialog;
    std::optional<WaveformDialogKind> waveform_dialog;
    AuditionState audition;
    std::optional<Interaction> interaction;
    EditView edit_view;
    EventOps event_ops;
    std::shared_ptr<ControlChannel> control_requests;
    // Queued by the input methods of the control connection (`pending_input`
    // and `synthetic_hold_frames`); fed into frames by the raw-input step.
    SyntheticInput synthetic_input;
    std::vector<std::string> host_commands;
    std::vector<std::string> host_queue;
    FileDialogs file_dialogs;
    // The Mix window is shown (meters are read more often).
    bool mix_window_shown() const { return ui_state.window == MainWindow::Mix; }
    // The last import report number seen by the logic pass.
    std::uint64_t sesx_report_serial_seen = 0;

    // Transient window flags (never saved).
    bool show_renderer = false;
    bool show_appearance = false;
    bool config_auto_update = false;
    // The Session Audio Health window's cached report.
    std::optional<Json> audio_health_report;
    // The keyboard set last applied ("audition" or "original").
    std::string applied_key_set = "audition";

    // ---- drawing pass, fonts and tool window frames (interface shell part 3) ----
    // The whole interface of one frame, then when the next frame must come.
    void frame_ui(FrameHost& host);
    // The 15 tool window frames in order.
    void tool_windows();
    // The Playback Engine frame alone (all the waveform editor shows).
    void playback_engine_window();
    // Configuration auto-update, Renderer, Appearance, then scale and motion.
    void settings_windows();
    // `waveform_level` in its normalise form (else the amplify form).
    bool waveform_level_normalize = false;
    // Toolkit time of the last automatic configuration update.
    double last_config_update = 0.0;
    bool reduced_motion = false;
    // The scale and reduced-motion choice last given to the toolkit.
    std::optional<std::pair<float, bool>> applied_scale_motion;
    // The undo step of the comments typing gesture in progress: the newest
    // undo entry's snapshot once pushed, so typing keeps to that one step.
    engine::SessionSnapshot comments_step;
    // What the open context menu acts on (a track, an insert slot, a source file).
    struct ContextTarget {
        std::optional<std::uint64_t> track;
        std::optional<std::uint64_t> slot;
        std::optional<std::uint64_t> source;
        friend bool operator==(const ContextTarget&, const ContextTarget&) = default;
    };
    ContextTarget context_target;
    // ---- end of interface shell part 3 ----
    // ---- docking and interface state (dock command, ui.json) -------------------
    // The toolkit context of the main window, when there is one; the dock
    // commands stop a panel drag in it.
    ImGuiContext* toolkit = nullptr;

    // ---- control screenshots (issue 29) ---------------------------------------
    // `ui.screenshot` requests waiting for a presented frame, in arrival order.
    std::vector<ScreenshotRequest> pending_screenshots;

private:
    void autosave_step();
};

// ---- the command entry -------------------------------------------------------

// The waveform editor's router first, then UiApp::run_command.
UiResult run_ui_command(UiApp& app, std::string_view name, Json args);

// Nothing is handled until the waveform editor's commands are built.
UiOutcome route_waveform_command(UiApp& app, std::string_view name, const Json& args);

// The interface's own commands; none for every other name.
UiOutcome dispatch_ui_command(UiApp& app, std::string_view name, const Json& args);

// Whether the command would discard unsaved work and was held for the
// save-changes prompt (the stop step runs first while recording).
bool guard_unsaved_changes(UiApp& app, std::string_view name, const Json& args);
// The guard, then the router, then UiApp::run_command.
UiResult run_guarded_command(UiApp& app, std::string_view name, Json args);
// "path" or "dir" when the row's argument help begins "{path" or "{dir".
std::optional<std::string_view> command_path_arg(std::string_view name);

// The menu path and title, each translated, joined with " › "; the bare name
// for a command the catalogue does not have.
std::string command_display_name(std::string_view name);
// Medium tracks become large; a session without unsaved changes keeps none.
void enlarge_default_track_heights(engine::Engine& engine);
// The status-line text of a command error.
std::string command_error_text(const engine::CommandError& error);

// ---- transport ---------------------------------------------------------------

void handle_transport_requests(UiApp& app);
void start_play(UiApp& app, std::int64_t start, bool stop_at_end, std::int64_t end, std::optional<LoopRange> loop);
// The stop step: stops the transport and finishes a running recording.
void stop_transport(UiApp& app);
void open_input_monitoring(UiApp& app);
void advance_transport(UiApp& app, double dt);
// Playing as the interface sees it (the audition's flag in the waveform editor).
bool transport_playing(const UiApp& app);

// ---- meters ------------------------------------------------------------------

void update_meters(UiApp& app, double dt);
void decay_meters(UiApp& app, double dt);
// The update rule of one record for raw (l, r, third); `master` lets the
// third value only fall.
void update_meter_record(MeterDisplay& d, float l, float r, float third, float w, float dt, bool master);
// The factor of a 26 dB/s fall over `dt` seconds.
float meter_fall_factor(double dt);

// ---- automation --------------------------------------------------------------

struct AutomationTarget {
    std::uint64_t track = 0;
    float volume_db = 0.0f;
};
std::optional<AutomationTarget> automation_target(const model::Track& track, bool touching,
                                                  std::optional<std::uint64_t> dragged,
                                                  const std::set<std::uint64_t>& touched);
void automation_write_pass(UiApp& app, const FrameInput& input);

// ---- waveform audition and inspection ------------------------------------------

void waveform_audition_pass(UiApp& app, double dt);
// Enters the waveform editor's transport; an error text while recording.
std::optional<std::string> enter_waveform_editor(UiApp& app);
Json inspect_ui(const UiApp& app, const FrameInput& input);

// ---- control requests ------------------------------------------------------------

inline constexpr std::size_t control_requests_per_frame = 65;
void poll_control_requests(UiApp& app, const FrameInput& input, FrameHost& host);

}  // namespace wavelark::desktop_ui
