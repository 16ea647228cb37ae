#pragma once
// The waveform editor in the interface: the router every command passes
// first, the enabled table, the editor's own transport, its file actions,
// its dialogs and the view drawn in the Edit window's place.
//
// Commands that change the editor run through run_waveform_engine_command,
// which keeps the audition in step: a new active document, new audio or a
// change of mode silences the audio path and resets the transport state.
//
// Only the router holds the application object (the app layer's app.hpp).
// Everything else takes the parts it uses:
// the editor's documents are read through CommandSink::waveform() (read them
// again after sending a command) and changed only by `waveform.*` commands
// sent through the sink; the view and the dialogs follow window_body.hpp,
// with the audition (WaveformUiState) as the view's state and the dialog
// slots (DialogState) as the one other part their file steps change.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/engine/autosave.hpp"
#include "wavelark/engine/engine.hpp"

namespace wavelark::desktop_ui {

// The sink's waveform editor; an empty one (no documents, not active) for a
// sink without an engine behind it.
const engine::WaveformEditor& waveform_editor(const CommandSink& sink);
// The open document `id`, read only; none when no such document is open.
const engine::WaveformDocument* find_waveform_document(const engine::WaveformEditor& editor, std::uint64_t id);

// ---- routing (waveform_routing.cpp) ----------------------------------------------

// The waveform command a command stands for while the editor is active.
std::optional<std::string_view> waveform_alias_for(std::string_view name);
// False for exactly the commands the editor lets through in its mode.
bool is_multitrack_only(std::string_view name);
// At least two frames selected within the document.
bool has_fade_selection(const engine::WaveformDocument& doc);
// `at` as a signed frame: integers as they are, anything else 0.
std::int64_t waveform_locate_arg(const Json& args);

// What the editor's transport acts on, lent for one call: the documents
// (read), the playback side, the audition, and the options it reads.
struct WaveformTransportParts {
    const engine::WaveformEditor& editor;
    AudioLinks& links;
    WaveformUiState& audition;
    const UiState& ui;
};
// A replaced (or vanished) playback handle resets the audition.
void rebind_waveform_playback(WaveformTransportParts parts);
// The interface-side transport forgets everything the audio thread held.
void reset_transport_state(const AudioLinks& links, WaveformUiState& a, bool audition_mode);
// Stops the audition and clears its source; the audio path stays the editor's.
void silence_audition(AudioLinks& links, WaveformUiState& audition);
// Why neither editor can be switched to now.
inline constexpr std::string_view waveform_recording_text = "Stop recording before switching editors";
// Some dialog is over the editor: either dialog slot, the offline effect
// window or the shell's own window.
bool waveform_dialog_open(const DialogState& dialogs, const UiState& ui, bool shell_window_open);

// ---- transport (waveform_transport.cpp) -------------------------------------------

// What the waveform editor's audition acts on, lent for one call: the
// engine (through its methods), the playback side, the audition itself, and
// the Multitrack editor's transient state that entering the editor drops.
struct AuditionParts {
    engine::Engine& engine;
    AudioLinks& links;
    WaveformUiState& audition;
    UiState& ui;
    TransportView& transport;
    AutomationWrite& automation;
    MeterBank& meters;
    std::string& status;
};
// Follows the audio thread once per frame: the playhead, the end of a play
// and the output meters; enters or leaves the audition with the mode.
void waveform_audition_pass(AuditionParts parts, double dt);
// Enters the waveform editor's transport; an error text while recording.
std::optional<std::string> enter_waveform_editor(AuditionParts parts);

UiResult waveform_play(WaveformTransportParts parts);
UiResult waveform_stop(WaveformTransportParts parts, bool pause);
UiResult waveform_locate(WaveformTransportParts parts, std::int64_t frame);
// An active document of at least one frame in one or two channels, and a
// playback side that is not the silent clock.
bool waveform_can_play(const engine::WaveformEditor& editor, const PlaybackLink* playback);

// ---- file actions (waveform_files.cpp) --------------------------------------------

// What the file steps change besides the engine: the dialog slots (the
// waveform dialog, the pending dialog, the quit flags) with the shell's file
// choosers. Commands and the status line go through `sink`.
struct WaveformFileParts {
    DialogState& dialogs;
    CommandSink& sink;
};
// Does the file step of a menu, key or button action; true when it took it.
bool handle_waveform_file_command(WaveformFileParts parts, std::string_view name,
                                  const Json& args = Json::object());
void open_new_audio_file_dialog(WaveformFileParts parts);
void choose_audio_file_to_open(WaveformFileParts parts);
// `document` counts only with `close_after`; else the active document.
void save_audio_file_as(WaveformFileParts parts, bool save_as, bool close_after, std::optional<std::uint64_t> document);
// Runs the save and says how it went; closes the document after a save to
// disk when `close_after` names it. False when the save failed.
bool save_audio_document_to(WaveformFileParts parts, std::uint64_t document, const std::string& path,
                            std::optional<std::uint64_t> close_after);
// The save name proposed for a document that cannot be saved in place.
std::string suggested_audio_save_name(const engine::WaveformDocument& doc);
// "New Audio File" and "Open...".
void waveform_file_buttons(WaveformFileParts parts);
// The files panel's rows: the file buttons, the documents, the way back.
void activate_waveform_editor(WaveformFileParts parts);
void waveform_undo_redo_buttons(CommandSink& sink, bool undo_enabled, bool redo_enabled);
// The quit question when audio files are unsaved; true when it held the quit.
bool guard_unsaved_audio(DialogState& dialogs, const engine::WaveformEditor& editor, std::string_view name);

// ---- dialogs (waveform_dialogs.cpp) -----------------------------------------------

// An unsigned 32-bit rate above 0: an optional "+", then digits only.
std::optional<std::uint32_t> parse_sample_rate_text(std::string_view text);
// The rate menu beside the Sample Rate field, fastest first, as it stores them.
std::span<const std::string_view> new_audio_file_rates();
// The Channels box's closed text (untranslated): "Stereo" for any text it does not know.
std::string_view channels_closed_text(std::string_view channels);
// The Bit Depth box's closed text: "32 (float)" for "32float", else the text itself.
std::string_view bit_depth_closed_text(std::string_view depth);
// The rows of New Audio File inside the host's grid "new-audio-fields": the
// name (focused with its whole text selected once per opening), the rate
// field with its menu, the channels, the count while "custom", the depth.
void new_audio_file_fields(WaveformDialog& dialog);
void sample_rate_cell(std::string& text);
void bit_depth_cell(std::string& depth);
// "New Audio File"; true when clicked (the caller hands `waveform.new` to
// the file handling, which opens the dialog).
bool new_audio_file_button();
// The rows' actions; each returns whether the dialog stays open.
bool new_audio_file_ok(CommandSink& sink, const WaveformDialog& dialog);
bool save_audio_file_ok(WaveformFileParts parts, const WaveformDialog& dialog);
bool insert_silence_ok(CommandSink& sink, const WaveformDialog& dialog);
// What Amplify/Normalize compares against: the editor's mode, its active
// file, that file's selection and revision.
struct WaveformLevelStamp {
    bool waveform_mode = false;
    std::optional<std::uint64_t> document;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t revision = 0;
};
WaveformLevelStamp waveform_level_stamp(const engine::WaveformEditor& editor);
// The dialog still matches the editor; a stale dialog applies nothing.
bool waveform_level_current(const WaveformLevelStamp& now, const WaveformDialog& dialog);
// Apply: the staleness test again, then `waveform.normalize` or
// `waveform.gain` (a value not finite sent as null); "Normalize applied" or
// "Amplify applied" on the status line after a success.
UiResult apply_gain_or_normalize(const WaveformLevelStamp& now, const WaveformDialog& dialog, CommandSink& sink);
enum class ConfirmAnswer : std::uint8_t { Save, DontSave, Cancel };
// Whether the close question stays open.
bool answer_confirm_close(WaveformFileParts parts, std::uint64_t document, ConfirmAnswer answer);
// Don't Save quits past the unsaved-audio check (the session's own question
// may still come); any other answer does nothing.
void answer_confirm_quit(WaveformFileParts parts, ConfirmAnswer answer);
// The open dialog's body inside its modal (the window "waveform-dialog",
// drawn by `waveform_dialog_ui`): the title as a heading, the kind's fields
// and buttons, then the status text wrapped. `open` goes false when the
// dialog is done. `status` is the status line, read as the commands leave it.
void waveform_dialog_body(std::string_view title, WaveformDialog& dialog, WaveformFileParts parts,
                          const std::string& status, bool enter, bool& open);

// ---- the view (waveform_view.cpp) -------------------------------------------------

// The view's context menu: Cut, Copy, Paste, Delete and Insert Silence...,
// each as `facts` enable it; a click closes the menu.
void waveform_view_menu(const WaveformCommandFacts& facts, WaveformFileParts parts);
// What the view changes besides the editor's documents, lent by its host.
struct WaveformViewParts {
    // The view's state: the peak cache, the drag, the playheads a click moves.
    WaveformUiState& audition;
    // The playback side a click's locate goes to.
    AudioLinks& links;
    // The slots the context menu's file steps open dialogs in.
    DialogState& dialogs;
    // The shell's own window is open (a dialog to the enabled table).
    bool shell_window_open = false;
};
// Draws the editor into the current toolkit window's region.
void waveform_view(const FrameContext& frame, WaveformViewParts parts, CommandSink& sink, float left, float top,
                   float right, float bottom);
// Rebuilds the peak cache when the key changed; true when it rebuilt.
bool update_waveform_peaks(WaveformUiState& state, const engine::WaveformDocument& doc, std::uint64_t columns);
// The frame under x in a view of `width` from `left`.
std::uint64_t waveform_pointer_frame(std::uint64_t frames, float x, float left, float width);

}  // namespace wavelark::desktop_ui
