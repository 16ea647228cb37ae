#pragma once
// The one dialog host and what the dialog bodies share: the frame's context
// of the pending dialog, the footer row and the text entry, the offline
// effect window, the floating windows, and the loudness section and report
// of the Bounce dialog.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/dialog_state.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/dsp/plugin.hpp"
#include "wavelark/model/mixer.hpp"

namespace wavelark::desktop_ui {

// Draws an import report's view over the dialog's record (the view lives
// with the workspace's panels) and says what was chosen.
using ImportReportView =
    std::function<ImportReportOutcome(const FrameContext& frame, ImportReportDialog& state, CommandSink& sink)>;

// What a dialog body is lent for one frame: the frame, the sink, the record
// it edits and the slots of its answer. The host takes the pending dialog off
// the screen through the sink, lends the body that record and its own copy of
// the range settings, and then acts on the slots the body wrote: every change
// goes back through the sink, never into the app's state.
struct DialogContext {
    // The body's own state: the pending dialog's record, edited in place.
    PendingDialog& pending;
    // Enter was pressed this frame.
    bool enter = false;
    // The command the dialog yields; empty at the start of every frame.
    std::optional<DialogCommand> command = {};
    // The host's copy of the Bounce dialog's range; a change goes back
    // through the sink after the body.
    RangeSettings& range_settings;
    // A path dialog shown as the save step of an unsaved-changes prompt.
    bool as_save_path = false;
    // The modal shows this dialog for the first time in this frame.
    bool first_frame = false;
    const FrameContext& frame;
    CommandSink& sink;
    // The shell's file choosers, and the one open now (one opened is told
    // to the sink as a WaitForChooser request).
    const FileDialogs& file_dialogs;
    const std::optional<ChooserWait>& chooser;
    const ImportReportView& import_report;
    // The body clears it to close the dialog without a command.
    bool keep_open = true;
    // Asks the host for a Delete Silence preview run.
    bool analyse = false;
    // A request for the shell's queue (closes the dialog).
    std::optional<std::string> shell_command = {};
    // First frame of the unsaved-changes modal.
    bool save_first_frame = false;
    // Save first, then run this command.
    std::optional<DialogCommand> after_save = {};
};

// The pending dialog's body by its kind; `DialogState::body` stands in for it
// when set.
void show_pending_dialog(DialogContext& context);
// The kind's title (a path or number dialog's own title), untranslated.
std::string dialog_title(const PendingDialog& dialog);
// The pending dialog's kind id ("new_tracks" … "import_report"), or none.
std::optional<std::string_view> pending_dialog_kind_id(const DialogState& dialogs);
// The dialog's values as `ui.inspect` reports them.
Json pending_dialog_record(const PendingDialog& dialog);

// The command that confirming a dialog of a plain kind hands back; none for
// the kinds whose bodies decide for themselves (path, save_changes,
// delete_silence, chain, import_report).
std::optional<DialogCommand> confirmed_command(const PendingDialog& dialog, const RangeSettings& range);
// The Bounce dialog's range keys: "range" unless "selection", "sample_rate"
// unless 0, "channels" unless empty.
void add_range_settings_args(const RangeSettings& range, Json& args);
// Ten times the value rounded half away from zero, over ten; null when not finite.
Json one_decimal(double value);
// `path` with the format's extension ("aif" for "aiff"), replaced or added.
std::string bounce_path_for_format(std::string_view path, std::string_view format);
// HOME, else USERPROFILE (set and UTF-8), else ".".
std::string default_dialog_folder();

// Opens the confirmation for removing clips and files from the clip list as
// the pending dialog; false (nothing opened) when no id names a clip on an
// active playlist or a file.
bool remove_from_clip_list_prompt(std::optional<PendingDialog>& slot, const model::Session& session,
                                  std::vector<std::uint64_t> clips, std::vector<std::uint64_t> sources);
// The question alone.
std::string clip_list_removal_message(const model::Session& session, const std::vector<std::uint64_t>& clips,
                                      const std::vector<std::uint64_t>& sources);

// The dialog host's memory between frames. The app keeps it under
// `dialog_host_state_id` and never drops it: the host draws every frame.
struct DialogHostState {
    // The modal shown in the previous frame: 0 none, 1 the unsaved-changes
    // prompt, 2 the save-before-continuing path dialog.
    int modal = 0;
    // The import report's view, lent by the workspace's panels; without one
    // the report shows nothing.
    ImportReportView import_report;
    // The pending dialog for this call: its host takes it off the screen and
    // hands it over here, and the body puts it back (OpenPendingDialog) while
    // it stays open, so a dialog it opens meanwhile is the one that stays.
    std::optional<PendingDialog> dialog;
};
inline constexpr std::string_view dialog_host_state_id = "dialog-host";

// The pending dialog (`state.dialog`, with the rest of the frame's
// `dialogs`): its presentation, Enter, Escape and Cancel, the save-first
// flow, the guard, running the command and the status line. Nothing without
// `frame.dialogs`.
void draw_dialogs(const FrameContext& frame, DialogHostState& state, CommandSink& sink);

// Runs one of the eight session commands past the router and the guard (the
// user has answered already); any other id fails.
UiResult run_session_continuation(CommandSink& sink, std::string_view name, Json args);
// Stores a preview run's result (or its error) in the dialog's state.
void apply_delete_silence_preview(DeleteSilenceState& state, const UiResult& result);
// `thai` while the interface language is Thai, else `english`.
std::string localized_text(std::string_view thai, std::string_view english);
// The member, or null when `value` is no object or lacks it.
Json json_member(const Json& value, std::string_view key);

// The offline effect's name: the built-in plug-in's name, else the last piece
// of its first DarurOvido menu path, else the id with spaces.
std::string offline_effect_name(std::string_view process);

// ---- dialog helpers -------------------------------------------------------------

// A one-line entry over `text` that takes the focus whenever it lacks it
// (while no popup is open over it), the cursor after the last character.
void dialog_text_field(UiArea area, std::string& text);
// A separator, "Cancel" (raises the cancel flag) and the accent action button;
// true when the action was clicked or `enter` is set.
bool dialog_button(UiArea area, std::string_view label, bool enter);
// The cancel flag the "Cancel" button raises, read and cleared by the host.
bool dialog_cancel_raised();
void set_dialog_cancel(bool raised);
// "waveform.open" for audio files, "session.open" for sessions (and names
// without an extension), none for other files.
std::optional<std::string_view> open_command_for_path(std::string_view path);
// "event.tempo" with "bpm" (null when not finite) and "at", in that order.
std::pair<std::string, nlohmann::ordered_json> tempo_change_command(std::int64_t at, double bpm);

// ---- the loudness section and the bounce report ------------------------------------

void loudness_dialog_body(UiArea area, std::string& choice, float& target_lufs, float& ceiling_dbtp);
// The drop-down's shown value for `choice`.
std::string loudness_choice_label(std::string_view choice);

struct BounceReport {
    std::string name;
    double lufs = NAN;
    double true_peak_db = NAN;
    double target_lufs = NAN;
    // 0 target missed, 1 target met, 2 no target.
    int verdict = 2;
};
BounceReport bounce_result_summary(const Json& result);
std::string bounce_report_text(const BounceReport& report);

// ---- floating windows ---------------------------------------------------------------

// A plug-in window's body: instrument or not, the insert, the track and slot.
struct PluginWindowBody {
    bool instrument = false;
    model::Insert insert;
    std::uint64_t track = 0;
    std::uint64_t slot = 0;
    const dsp::PluginInfo* info = nullptr;
};
// A plug-in window's memory: the presets menu's half-typed name, none until
// the menu first shows. The host keeps it under the insert's
// `plugin_window_state_id` and never drops it, so each insert keeps its own
// half-typed name between frames, also across closing its window.
// A presets menu's save row: name, plug-in, insert, folder, sink, track, slot.
using PresetSaveRow = std::function<void(std::string& name, const dsp::PluginInfo& info, const model::Insert& insert,
                                         const std::filesystem::path& folder, CommandSink& sink, std::uint64_t track,
                                         std::uint64_t slot)>;
struct PluginWindowState {
    std::optional<std::string> preset_name;
    // The save row lent in its place; none draws plugin_preset_save_row.
    PresetSaveRow save_row;
};
// "preset_name.{track}.{slot}".
std::string plugin_window_state_id(std::uint64_t track, std::uint64_t slot);

// The plug-in window's body for the insert `shown` (the host looks it up
// each frame): header, the instrument note, the equalisers' curve, the
// parameter grid. The plug-in's own editor is the frame's
// `plugin_editors`, the presets folder its `presets_folder`.
void draw_plugin_window(const FrameContext& frame, PluginWindowState& state, CommandSink& sink,
                        const PluginWindowBody& shown);
// The parameter grid's columns: every name whole, the controls at least
// `plugin_control_min_width` and wide enough for their longest choice, every
// value the row can show whole.
inline constexpr float plugin_control_min_width = 120.0f;
struct PluginParamColumns {
    float label = 0.0f;
    float control = plugin_control_min_width;
    float value = 0.0f;
};
// Values as the rows show them: a hosted plug-in's own texts where the
// frame's `plugin_editors` gives them.
PluginParamColumns plugin_param_columns(const FrameContext& frame, const PluginWindowBody& body);
// The least width of the window that shows the grid whole (for the host's
// size limits).
float plugin_window_min_width(const FrameContext& frame, const PluginWindowBody& body);
// The value a parameter row sends: only a change the user made, and only one
// larger than the float epsilon (a merely drawn value sends nothing).
std::optional<float> plugin_param_edit(bool user_changed, float current, float edited);
// The compact preset file text: "format", "params" (the stored values),
// "plugin", keys sorted.
std::string plugin_preset_document(const dsp::PluginInfo& info, const model::Insert& insert);
// Writes "{safe name}.json" into `folder`, then names the insert's preset;
// "Could not save the preset" in the status line on a file error.
void save_plugin_preset(CommandSink& sink, std::string_view name, const dsp::PluginInfo& info, const model::Insert& insert,
                        const std::filesystem::path& folder, std::uint64_t track, std::uint64_t slot);
// The last row of the presets menu: the name field and "Save".
void plugin_preset_save_row(std::string& name, const dsp::PluginInfo& info, const model::Insert& insert,
                            const std::filesystem::path& folder, CommandSink& sink, std::uint64_t track,
                            std::uint64_t slot);

// The instrument's slot in `plugin_windows`.
inline constexpr std::uint64_t instrument_slot = ~std::uint64_t{0};
// "{track} · {slot} · {plug-in}": the slot "instrument" or "a".."j".
std::string plugin_window_title(std::string_view track, std::uint64_t slot, std::string_view plugin);

}  // namespace wavelark::desktop_ui
