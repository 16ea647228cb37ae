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
    bool preview_requested = false;
};

// The open session dialog. The save-changes prompt holds the command it
// guards; the import report dialog its report; path and number dialogs
// their own title.
struct SessionDialog {
    DialogKind kind = DialogKind::new_tracks;
    std::string command;
    Json args;
    std::optional<engine::ImportReport> report;
    std::string title = {};
    DeleteSilenceState delete_silence = {};
};
using PendingDialog = SessionDialog;

// The Bounce dialog's form, kept across dialogs (filled by the Bounce dialog).
struct MixdownForm {
    Json values = Json::object();
};

struct DialogContext;

// Lent by the shell; each gives a path or nothing when cancelled.
struct FileDialogs {
    std::function<std::optional<std::filesystem::path>(std::string_view command)> open_file;
    std::function<std::optional<std::filesystem::path>()> choose_folder;
    std::function<std::optional<std::filesystem::path>(std::string_view suggested)> save_file;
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
    std::optional<SessionDialog> session;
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
    // The command that waits until the session has been saved.
    std::optional<DialogCommand> queued_command;
    // "app.quit" passes the unsaved audio check once.
    bool skip_unsaved_audio_check = false;
    MixdownForm mixdown_form;
    // Draws the pending dialog's body in place of show_pending_dialog (tests).
    std::function<void(DialogContext&)> body;
};

}  // namespace wavelark::desktop_ui
