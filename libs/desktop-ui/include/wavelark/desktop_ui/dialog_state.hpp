#pragma once
// What is open beside the saved interface state: the session dialog, the
// waveform dialog, the windows whose flags are never saved, the target of
// the open context menu, and the file dialogs the shell lends.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/engine/import_report.hpp"

namespace wavelark::desktop_ui {

using base::Json;

enum class DialogKind : std::uint8_t {
    new_tracks, new_session, bounce, rename_track, rename_clip, clear_clips, path, number, tempo_change,
    fades, strip_silence, group, session, score_setup, save_changes, delete_silence, chain, import_report,
};
enum class WaveformDialogKind : std::uint8_t {
    new_audio_file, save_audio_file, close_audio_file, unsaved_audio_files, insert_silence, waveform_level,
};
std::string_view dialog_kind_name(DialogKind kind);
std::string_view dialog_kind_name(WaveformDialogKind kind);

// The waveform editor's one dialog; the fields its kind uses are set.
struct WaveformDialog {
    WaveformDialog() = default;
    WaveformDialog(WaveformDialogKind kind_in, bool normalize_in = false) : kind(kind_in), normalize(normalize_in) {}

    WaveformDialogKind kind = WaveformDialogKind::new_audio_file;
    // `waveform_level`: the normalise form (else amplify).
    bool normalize = false;
    // `new_audio_file`.
    std::string name;
    std::string sample_rate = "48000";
    // "mono", "stereo", "5.1" or "custom".
    std::string channels = "stereo";
    // "8", "16", "24" or "32float".
    std::string bit_depth = "32float";
    std::uint32_t channel_count = 2;
    bool first_display = true;
    // `save_audio_file`.
    std::optional<std::uint64_t> close_after;
    std::string path;
    // The document of a save, a close confirmation or a level change.
    std::uint64_t document = 0;
    // `insert_silence`, in seconds.
    double duration = 1.0;
    // `waveform_level`: the selection and revision it was opened on, the
    // value in dB and whether a frame has passed since it opened.
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t revision = 0;
    double value = 0.0;
    bool armed = false;

    friend bool operator==(const WaveformDialog&, const WaveformDialog&) = default;
    friend bool operator==(const WaveformDialog& d, WaveformDialogKind k) { return d.kind == k; }
};

// A command a dialog yields: its name and its arguments.
struct DialogCommand {
    std::string name;
    Json args = Json::object();
    friend bool operator==(const DialogCommand&, const DialogCommand&) = default;
};

// The Delete Silence dialog's preview: cuts as 0..1 over the previewed range,
// the overview levels in dB, and what the cut would change.
struct DeleteSilencePreview {
    std::vector<std::pair<float, float>> cuts;
    std::vector<float> overview_db;
    std::uint64_t count = 0;
    double removed_seconds = 0.0;
    double length_before_seconds = 0.0;
    double length_after_seconds = 0.0;
    friend bool operator==(const DeleteSilencePreview&, const DeleteSilencePreview&) = default;
};
struct DeleteSilenceState {
    std::optional<DeleteSilencePreview> preview;
    std::optional<std::string> error;
    // The host runs a preview before the dialog is drawn.
    bool preview_requested = false;
    double threshold_db = -45.0;
    double min_silence_ms = 600.0;
    double keep_pause_ms = 300.0;
    double margin_ms = 40.0;
    bool cut_all = true;
    friend bool operator==(const DeleteSilenceState&, const DeleteSilenceState&) = default;
};

// ---- the pending dialog: one record per kind, edited in place ----------------------

struct NewTracksDialog {
    std::uint32_t count = 1;
    std::string format = "Mono";
    std::string kind = "audio";
    std::string timebase = "samples";
    std::string name = "Audio";
    friend bool operator==(const NewTracksDialog&, const NewTracksDialog&) = default;
};
struct NewSessionDialog {
    std::string name = "Untitled";
    // Empty: no template chosen.
    std::string template_id;
    std::uint32_t sample_rate = 48000;
    bool demo = false;
    friend bool operator==(const NewSessionDialog&, const NewSessionDialog&) = default;
};
struct BounceDialog {
    std::string path;
    std::string format = "wav";
    std::string bit_depth = "24";
    // Empty: no loudness target.
    std::string loudness;
    // Empty: no export preset.
    std::string preset;
    float target_lufs = -14.0f;
    float true_peak_ceiling = -1.0f;
    bool normalize = false;
    // The file whose replacing the Save chooser confirmed; empty when none.
    std::string confirmed;
    friend bool operator==(const BounceDialog&, const BounceDialog&) = default;
};
struct RenameTrackDialog {
    std::string name;
    std::uint64_t track = 0;
    friend bool operator==(const RenameTrackDialog&, const RenameTrackDialog&) = default;
};
struct RenameClipDialog {
    std::string name;
    std::uint64_t clip = 0;
    friend bool operator==(const RenameClipDialog&, const RenameClipDialog&) = default;
};
struct ClearClipsDialog {
    std::vector<std::uint64_t> clips;
    std::vector<std::uint64_t> sources;
    std::string message;
    friend bool operator==(const ClearClipsDialog&, const ClearClipsDialog&) = default;
};
struct PathDialog {
    std::string command;
    // The window title; empty shows none.
    std::string title;
    std::string path;
    // The argument the field fills: "path", "dir" for a folder, or a plain
    // text a menu item asks for (a timecode, a track's name).
    std::string key = "path";
    // The file whose replacing the Save chooser confirmed; empty when none.
    std::string confirmed;
    friend bool operator==(const PathDialog&, const PathDialog&) = default;
};
struct NumberDialog {
    std::string command;
    std::string title;
    std::string key;
    std::string unit;
    double value = 0.0;
    friend bool operator==(const NumberDialog&, const NumberDialog&) = default;
};
struct TempoChangeDialog {
    std::int64_t at = 0;
    double bpm = 120.0;
    friend bool operator==(const TempoChangeDialog&, const TempoChangeDialog&) = default;
};
struct FadesDialog {
    std::string shape = "equal power";
    friend bool operator==(const FadesDialog&, const FadesDialog&) = default;
};
struct StripSilenceDialog {
    double threshold_db = -48.0;
    double min_length_ms = 50.0;
    double pad_before_ms = 5.0;
    double pad_after_ms = 20.0;
    friend bool operator==(const StripSilenceDialog&, const StripSilenceDialog&) = default;
};
struct GroupTrackRow {
    std::string name;
    std::uint64_t id = 0;
    bool selected = false;
    friend bool operator==(const GroupTrackRow&, const GroupTrackRow&) = default;
};
struct GroupDialog {
    std::string name;
    std::vector<GroupTrackRow> tracks;
    bool edit = true;
    bool mix = true;
    friend bool operator==(const GroupDialog&, const GroupDialog&) = default;
};
struct SessionSetupDialog {
    std::string frame_rate;
    std::string bit_depth = "24";
    friend bool operator==(const SessionSetupDialog&, const SessionSetupDialog&) = default;
};
struct ScoreSetupDialog {
    std::string title;
    std::string composer;
    std::uint32_t bars_per_system = 4;
    bool show_track_names = true;
    friend bool operator==(const ScoreSetupDialog&, const ScoreSetupDialog&) = default;
};
// The unsaved-changes prompt (or the revert question) over the command it holds.
struct SaveChangesDialog {
    DialogCommand guarded;
    friend bool operator==(const SaveChangesDialog&, const SaveChangesDialog&) = default;
};
struct DeleteSilenceDialog {
    DeleteSilenceState state;
    friend bool operator==(const DeleteSilenceDialog&, const DeleteSilenceDialog&) = default;
};
struct ChainDialog {
    std::string chain = "podcast-voice";
    friend bool operator==(const ChainDialog&, const ChainDialog&) = default;
};
struct ImportReportDialog {
    engine::ImportReport report;
    // "Copy Report" reads "Copied" once it has copied.
    bool copied = false;
    friend bool operator==(const ImportReportDialog&, const ImportReportDialog&) = default;
};
// What the import report's frame asks of its host.
struct ImportReportOutcome {
    enum class Kind : std::uint8_t { none, close, relink } kind = Kind::none;
    std::string folder;
};

// The one pending dialog; the alternatives stand in the kinds' order.
using PendingDialog =
    std::variant<NewTracksDialog, NewSessionDialog, BounceDialog, RenameTrackDialog, RenameClipDialog,
                 ClearClipsDialog, PathDialog, NumberDialog, TempoChangeDialog, FadesDialog, StripSilenceDialog,
                 GroupDialog, SessionSetupDialog, ScoreSetupDialog, SaveChangesDialog, DeleteSilenceDialog,
                 ChainDialog, ImportReportDialog>;
static_assert(std::variant_size_v<PendingDialog> == 18);

inline DialogKind pending_dialog_kind(const PendingDialog& dialog) {
    return static_cast<DialogKind>(dialog.index());
}

// The Bounce dialog's range, sample rate and channels, kept across dialogs.
struct RangeSettings {
    // "selection", "session" or "clips".
    std::string range = "session";
    // Empty: the mix's own layout.
    std::string channels;
    // 0: the session's own rate.
    std::uint32_t sample_rate = 0;
    std::uint32_t session_rate = 48000;
    bool has_selection = false;
    bool has_clips = false;
    friend bool operator==(const RangeSettings&, const RangeSettings&) = default;
};

struct DialogContext;

// A closed file chooser's answer: the path, or none when it was cancelled
// or its answer named no file (`unreadable`, said in the status line).
struct ChooserAnswer {
    std::optional<std::filesystem::path> path;
    bool unreadable = false;
    friend bool operator==(const ChooserAnswer&, const ChooserAnswer&) = default;
};
inline constexpr std::string_view chooser_unreadable_text =
    "Nothing was chosen: the file chooser's answer could not be read";

// The shell's file choosers, lent to the interface. A chooser runs beside the
// frame loop (the window keeps drawing while it is open): each call below
// opens one and says whether it opened, and the frame loop asks `poll` for
// its answer until it has closed.
struct FileDialogs {
    std::function<bool(std::string_view command)> open_file;
    // Starts in `current` (the path text of the dialog) when it names a folder.
    std::function<bool(std::string_view current)> choose_folder;
    std::function<bool(std::string_view suggested)> save_file;
    // The open chooser's answer once it has closed; none while it is open.
    std::function<std::optional<ChooserAnswer>()> poll;
};

// What the open chooser's answer is for; the frame loop delivers it there.
struct ChooserWait {
    enum class For : std::uint8_t { path_field, relink_folder, waveform_open, waveform_save };
    explicit ChooserWait(For target_in, std::uint64_t document_in = 0,
                         std::optional<std::uint64_t> close_after_in = std::nullopt)
        : target(target_in), document(document_in), close_after(close_after_in) {}
    For target = For::path_field;
    // The waveform document to save, and the one to close after the save.
    std::uint64_t document = 0;
    std::optional<std::uint64_t> close_after;
};

// What the open context menu acts on (a track, an insert slot, a source file, a marker).
struct ContextTarget {
    std::optional<std::uint64_t> track;
    std::optional<std::uint64_t> slot;
    std::optional<std::uint64_t> source;
    std::optional<std::uint32_t> marker;
    friend bool operator==(const ContextTarget&, const ContextTarget&) = default;
};

struct DialogState {
    // The one session dialog on screen; set it to open one (replacing any).
    std::optional<PendingDialog> pending_dialog;
    std::optional<WaveformDialog> waveform;
    // Set by Don't Save of the quit question: the next quit skips the
    // unsaved-audio check once.
    bool quit_confirmed = false;
    // The settings windows whose flags are never saved.
    bool show_renderer = false;
    bool show_appearance = false;
    bool config_auto_update = false;
    // Toolkit time of the last automatic configuration update.
    double last_config_update = 0.0;
    ContextTarget context_target;
    // The marker the Memory Locations window is asked to rename.
    std::optional<std::uint32_t> marker_rename;
    // The last import report number the logic pass showed.
    std::uint64_t sesx_report_serial_seen = 0;
    FileDialogs file_dialogs;
    // The chooser that is open; one at a time.
    std::optional<ChooserWait> chooser;
    // A folder chosen for the import report's relink, taken by its window.
    std::optional<std::filesystem::path> relink_folder;
    // The command that waits until the session has been saved.
    std::optional<DialogCommand> queued_command;
    // "app.quit" passes the unsaved audio check once.
    bool skip_unsaved_audio_check = false;
    RangeSettings range_settings;
    // Draws the pending dialog's body in place of show_pending_dialog (tests).
    std::function<void(DialogContext&)> body;
};

}  // namespace wavelark::desktop_ui
