#pragma once
// The one dialog host and what the dialog bodies share: the frame's context
// of the pending dialog, the footer row and the text entry, the offline
// effect's name, and the loudness section and report of the Bounce dialog.

#include <cmath>
#include <cstdint>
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
    // The dialog was opened during this frame's drawing, by what this
    // frame's Enter or Escape chose (a search row, a menu item): those keys
    // were its opener's, and the dialog takes the next ones.
    bool opened_this_frame = false;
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

}  // namespace wavelark::desktop_ui
