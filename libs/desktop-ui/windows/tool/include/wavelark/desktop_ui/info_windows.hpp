#pragma once
// The information and settings tool windows: Keyboard Shortcuts, Appearance,
// the session summary, About with its credits, the Workspace folder row,
// Write Automation, the colour palette, window configurations, I/O Setup,
// Playback Engine, Session Audio Health and the usage windows. Each body
// reads the session and the interface state afresh every frame; the pieces
// that decide something are functions of their own so they can be checked
// without drawing.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/dialog_state.hpp"
#include "wavelark/desktop_ui/keyboard_set.hpp"
#include "wavelark/desktop_ui/playback_link.hpp"
#include "wavelark/engine/automation_params.hpp"
#include "wavelark/model/channel_format.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {
class Engine;
struct WaveformDocument;
}

namespace wavelark::desktop_ui {

class AppFacts;
class PlaybackLink;
class WindowStates;
struct AudioLinks;
struct ControlLink;
struct FrameContext;
struct FrameSetup;
struct MeterBank;
struct TransportView;
struct UiState;
class CommandSink;

// Opens a playback link on the output device for a snapshot, in waveform
// mode or not; the device's rate beside it (0 when unknown).
struct OpenedPlayback {
    std::unique_ptr<PlaybackLink> link;
    std::uint32_t device_rate = 0;
};
using PlaybackLinkFactory = std::function<OpenedPlayback(const engine::SessionSnapshot&, bool waveform)>;

// What these windows keep for one run of the program, never saved: the
// Appearance window's zoom factor (1.0 at every start) and the window
// configuration last created or restored (the one an update rewrites). The
// frame carries the scale and the device rate to the bodies.
struct InterfaceRunState {
    float interface_scale = 1.0f;
    std::optional<std::size_t> active_configuration;
    // Lent by the shell for "Reconnect audio device"; none in a test or without audio.
    PlaybackLinkFactory open_playback;
    std::uint32_t device_rate = 0;
};
InterfaceRunState& interface_run_state(WindowStates& windows);
float interface_scale(WindowStates& windows);

// ---- Keyboard Shortcuts ----------------------------------------------------------

struct ShortcutListEntry {
    std::string keys;
    std::string label;
    std::string context;  // empty: an extra of this program
    std::optional<std::string> alternative;
    friend bool operator==(const ShortcutListEntry&, const ShortcutListEntry&) = default;
};

// The label of a key-set row's target with its parameters.
std::string key_target_label(std::string_view target, const Json& params);
// The catalogue's and the registry's shortcuts the default set leaves free;
// the first of equal combinations wins.
std::vector<std::pair<std::string, std::string>> extra_shortcuts();
std::vector<ShortcutListEntry> audition_shortcut_list(bool apple_keys);
// One row of the shortcuts grid as shown: keys, label, context (untranslated).
struct ShortcutGridRow {
    std::string keys;
    std::string label;
    std::string place;
    friend bool operator==(const ShortcutGridRow&, const ShortcutGridRow&) = default;
};
std::vector<ShortcutGridRow> shortcut_grid_rows(bool original, bool apple_keys, bool fullscreen_offered);
inline constexpr std::string_view shortcuts_window_id = "Keyboard Shortcuts";
// The grid is built afresh every frame; the set changes through "ui.keys"
// and the browser's full screen is the shell's command.
void draw_shortcuts(const FrameContext& frame, CommandSink& sink);

// ---- Appearance ------------------------------------------------------------------

// Scale back to 100 %, motion on, then the dark theme; auto-update kept.
void appearance_reset(CommandSink& sink);
inline constexpr std::string_view appearance_window_id = "Appearance";
// The window changes the run's scale, the motion setting and the
// auto-update flag as they are flipped (RunInterfaceCommand: no
// command runs); the theme goes through its command.
void draw_appearance(const FrameContext& frame, CommandSink& sink);

// ---- session summary and Workspace folder row --------------------------------------

// The eight label and value pairs of the Metadata Inspector's grid, with the
// session's content end `content_end` (Session::content_end walks every clip).
std::array<std::pair<std::string_view, std::string>, 8> session_summary(const model::Session& session,
                                                                        std::int64_t content_end);
void session_summary_rows(const model::Session& session, std::int64_t content_end);
// The folder `workspace_dir` becomes on "⬆"; none at a root.
std::optional<std::string> workspace_parent(std::string_view folder);
void workspace_folder_row(const std::string& folder, std::string& workspace_dir);

// ---- About and credits -----------------------------------------------------------

struct ContributorRecord {
    std::string_view user = {};
    std::string_view first_commit = {};
    std::string_view last_commit = {};
    std::optional<std::string_view> display_name = std::nullopt;
    std::optional<std::string_view> real_name = std::nullopt;
    std::uint64_t merged_prs = 0;
    std::uint64_t commits = 0;
    std::uint64_t lines_added = 0;
    std::uint64_t lines_deleted = 0;
    std::uint64_t binary_added = 0;
    std::uint64_t binary_removed = 0;
};
struct ModelCredit {
    std::string_view company;
    std::string_view model;
    std::string_view version;
    std::uint64_t commits = 0;
    std::uint64_t lines_added = 0;
    std::uint64_t lines_deleted = 0;
};
struct CreditsViewState {
    bool ascending = true;
    std::uint8_t view = 0;       // 0 grab bag, 1 table
    std::uint8_t name_mode = 0;  // 0 user name, 1 display name, 2 real name
    std::uint8_t sort_key = 8;   // first commit
};
inline constexpr std::string_view program_version = "0.6.13";
inline constexpr std::uint64_t total_commit_count = 111;
inline constexpr std::uint64_t handed_commit_count = 73;

std::span<const ContributorRecord> builtin_contributors();
std::span<const ModelCredit> builtin_models();

std::string format_thousands(std::uint64_t value);
// Wide enough for any difference of two 64-bit counts.
__extension__ typedef __int128 WideInt;
std::string format_signed_thousands(WideInt value);
// The shown name: display or real name when present, else "@" and the user name.
std::string contributor_name(const ContributorRecord& r, std::uint8_t name_mode);
// Less than zero, zero or more than zero.
int compare_contributors(const ContributorRecord& a, const ContributorRecord& b, std::uint8_t name_mode,
                         std::uint8_t key);
std::vector<const ContributorRecord*> sorted_contributors(std::span<const ContributorRecord> records,
                                                          const CreditsViewState& view);
std::string contributor_summary(const ContributorRecord& r);
// The date part of a commit time, or "—" for none.
std::string commit_date_text(std::string_view iso);
// "5%": commits over the larger of the total and the handed count.
std::string model_share_text(std::uint64_t commits, std::uint64_t handed);
inline constexpr std::string_view about_window_id = "About Tovrin Audio";
// The tab shown (0 About, 1 Contributors, 2 Models) and the credits' view.
// The host keeps it for the whole run: the choices survive closing the
// window, not a restart.
struct AboutState {
    int tab = 0;
    CreditsViewState credits;
};
void draw_about(const FrameContext& frame, AboutState& state, CommandSink& sink);
// The Contributors tab over `records` (the built-in ones in the window).
void contributors_tab(std::span<const ContributorRecord> records, CreditsViewState& view);

// ---- Write Automation ---------------------------------------------------------------

inline constexpr std::array<std::string_view, 7> automation_modes = {"off",         "read",  "touch", "latch",
                                                                     "touch/latch", "write", "trim"};
using engine::automation_kind_flag;
using engine::automation_kinds;
// Sets a kind enabled or not through its command, one undo step; false when
// nothing changed.
bool set_automation_kind_enabled(CommandSink& sink, std::string_view kind, bool enabled);
void write_automation_window(const AppFacts& live, CommandSink& sink);
inline constexpr std::string_view automation_window_id = "Automation";
// The modes and kinds are read from the session every frame; nothing is kept.
void draw_write_automation(const FrameContext& frame, CommandSink& sink);

// ---- colour palette ----------------------------------------------------------------------

struct PaletteColor {
    std::uint8_t r, g, b;
};
extern const std::array<PaletteColor, 16> track_palette;
// `track.color` {"color": i}, or with Shift `clip.color` {"color": [r, g, b]}.
DialogCommand palette_command(std::size_t index, bool shift);
void color_palette_window(CommandSink& sink);
inline constexpr std::string_view color_palette_window_id = "Color Palette";
// The swatches send their command on a click and keep nothing.
void draw_color_palette(const FrameContext& frame, CommandSink& sink);

// ---- window configurations -------------------------------------------------------------

inline constexpr std::string_view configurations_window_id = "Window Configurations";
// The list is the interface state's; the buttons change it through the
// interface's own steps ("ui.config_add", "ui.config_restore" and
// "ui.config_remove" {"index"}), run once the list has been drawn.
void draw_window_configurations(const FrameContext& frame, CommandSink& sink);

// ---- I/O Setup and the main format -----------------------------------------------------

// The first output's format; Mono, Ambisonics above 16 channels and no
// output read Stereo.
model::ChannelFormat main_output_format(const model::Session& session);
std::string next_bus_name(const model::Session& session);
std::string output_path_line(const model::OutputPath& path);
inline constexpr std::string_view io_setup_window_id = "I/O Setup";
// The bus names being typed, by "bus_name" and the bus's name: a rename
// starts afresh.
struct IoSetupState {
    std::map<std::string, std::string, std::less<>> bus_names;
};
void draw_io_setup(const FrameContext& frame, IoSetupState& state, CommandSink& sink);

// ---- Playback Engine --------------------------------------------------------------------

// The grid's (label, value) rows, untranslated: the playback side and the
// device rate from `frame` (none without its links), the session or, while
// the waveform editor is active, its open audio file.
std::vector<std::pair<std::string, std::string>> playback_engine_rows(const FrameContext& frame);
// A fresh link on the device for `snapshot`, its plug-in editors synced,
// then the old one released; when the device allows one stream (the fresh
// link fell back to the silent clock beside a working one) the old one goes
// first and the device is opened again. When no device opens beside a silent
// clock, that link stays. Gives why no device plays (none once one does, or
// when there is nothing to open with). The new link's plug-ins are made from
// `to_publish`'s session (the running states, say), asked only once a link
// will be made and while the old one runs; else from `snapshot`. The app's
// answer to ReconnectAudioDevice.
std::optional<std::string> reconnect_audio_device(AudioLinks& links, InterfaceRunState& run,
                                                  const engine::SessionSnapshot& snapshot, bool waveform,
                                                  const std::function<engine::SessionSnapshot()>& to_publish = {});
inline constexpr std::string_view playback_engine_window_id = "Playback Engine";
// The rows are read afresh every frame; a reconnect goes through the sink.
void draw_playback_engine(const FrameContext& frame, CommandSink& sink);

// ---- Renderer ---------------------------------------------------------------------------

struct RendererRgb {
    std::uint8_t r, g, b;
    friend bool operator==(const RendererRgb&, const RendererRgb&) = default;
};
struct RendererSpeaker {
    std::string_view label;
    float x = 0.0f;
    float y = 0.0f;
    float radius = 9.0f;
    RendererRgb fill{40, 90, 70};
};
struct RendererObject {
    std::string name;
    float x = 0.0f;
    float y = 1.0f;
    float z = 0.0f;
};
// The speakers of `format` in channel order round (cx, cy), lit by `levels`.
std::vector<RendererSpeaker> renderer_speakers(const model::ChannelFormat& format, std::span<const float> levels,
                                               float cx, float cy, float radius);
// The tracks routed as objects, at their clamped surround pan.
std::vector<RendererObject> renderer_objects(const model::Session& session);
std::vector<float> renderer_levels(const AudioLinks& links, const MeterBank& meters);
// The speakers lit by the frame's meters (dark without them) and the objects.
void draw_renderer(const FrameContext& frame, CommandSink& sink);

// ---- Session Audio Health and usage ------------------------------------------------------------

// The report's lines above the issue boxes.
std::vector<std::string> audio_health_summary(const Json& report);
void health_issue_row(const Json& issue);
// The Session Audio Health window (tool_windows.hpp) runs the check on the
// engine alone through its sink when its report is empty or Refresh was
// clicked; an error text takes the report's place.
// The lines of the usage windows.
std::vector<std::string> system_usage_lines(const model::Session& session, const FrameSetup& setup,
                                            const AudioLinks& links, std::size_t undo_steps);
// The session's media and, once saved, its file.
std::vector<std::string> disk_usage_lines(const model::Session& session,
                                          const std::optional<std::filesystem::path>& path);

inline constexpr std::string_view task_manager_window_id = "Task Manager";
inline constexpr std::string_view system_usage_window_id = "System Usage";
inline constexpr std::string_view disk_usage_window_id = "Disk Usage";
// The usage windows read afresh every frame and keep nothing.
void draw_task_manager(const FrameContext& frame, CommandSink& sink);
// The frame's timing, the audio side and the undo steps from the frame;
// nothing without the frame's setup and links.
void draw_system_usage(const FrameContext& frame, CommandSink& sink);
// The lines of the session as the commands left it.
void draw_disk_usage(const FrameContext& frame, CommandSink& sink);

}  // namespace wavelark::desktop_ui
