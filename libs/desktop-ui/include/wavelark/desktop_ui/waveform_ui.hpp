#pragma once
// The waveform editor in the interface: the router every command passes
// first, the enabled table, the editor's own transport, its file actions,
// its dialogs and the view drawn in the Edit window's place.
//
// Commands that change the editor run through run_waveform_engine_command,
// which keeps the audition in step: a new active document, new audio or a
// change of mode silences the audio path and resets the transport state.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "wavelark/desktop_ui/app.hpp"
#include "wavelark/desktop_ui/ui_result.hpp"

namespace wavelark::desktop_ui {

// ---- routing (waveform_routing.cpp) ----------------------------------------------

// The waveform command a command stands for while the editor is active.
std::optional<std::string_view> waveform_alias_for(std::string_view name);
// False for exactly the commands the editor lets through in its mode.
bool is_multitrack_only(std::string_view name);
// At least two frames selected within the document.
bool has_fade_selection(const engine::WaveformDocument& doc);
// Runs a `waveform.*` command in the engine and brings the audition in line.
UiResult run_waveform_engine_command(UiApp& app, std::string_view name, const Json& args);
// A replaced (or vanished) playback handle resets the audition.
void rebind_waveform_playback(UiApp& app);
// `at` as a signed frame: integers as they are, anything else 0.
std::int64_t waveform_locate_arg(const Json& args);

// ---- transport (waveform_transport.cpp) -------------------------------------------

UiResult waveform_play(UiApp& app);
UiResult waveform_stop(UiApp& app, bool pause);
UiResult waveform_locate(UiApp& app, std::int64_t frame);
bool waveform_can_play(const UiApp& app);

// ---- file actions (waveform_files.cpp) --------------------------------------------

// Does the file step of a menu, key or button action; true when it took it.
bool handle_waveform_file_command(UiApp& app, std::string_view name, const Json& args = Json::object());
void open_new_audio_file_dialog(UiApp& app);
void choose_audio_file_to_open(UiApp& app);
// `document` counts only with `close_after`; else the active document.
void save_audio_file_as(UiApp& app, bool save_as, bool close_after, std::optional<std::uint64_t> document);
// Runs the save and says how it went; closes the document after a save to
// disk when `close_after` names it. False when the save failed.
bool save_audio_document_to(UiApp& app, std::uint64_t document, const std::string& path,
                            std::optional<std::uint64_t> close_after);
// The save name proposed for a document that cannot be saved in place.
std::string suggested_audio_save_name(const engine::WaveformDocument& doc);
// "New Audio File" and "Open...".
void waveform_file_buttons(UiApp& app);
// The files panel's rows: the file buttons, the documents, the way back.
void activate_waveform_editor(UiApp& app);
void waveform_undo_redo_buttons(CommandSink& sink, bool undo_enabled, bool redo_enabled);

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
bool save_audio_file_ok(UiApp& app, const WaveformDialog& dialog);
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
WaveformLevelStamp waveform_level_stamp(const UiApp& app);
// The dialog still matches the editor; a stale dialog applies nothing.
bool waveform_level_current(const WaveformLevelStamp& now, const WaveformDialog& dialog);
// Apply: the staleness test again, then `waveform.normalize` or
// `waveform.gain` (a value not finite sent as null); "Normalize applied" or
// "Amplify applied" on the status line after a success.
UiResult apply_gain_or_normalize(const WaveformLevelStamp& now, const WaveformDialog& dialog, CommandSink& sink);
enum class ConfirmAnswer : std::uint8_t { Save, DontSave, Cancel };
// Whether the close question stays open.
bool answer_confirm_close(UiApp& app, std::uint64_t document, ConfirmAnswer answer);
void answer_confirm_quit(UiApp& app, ConfirmAnswer answer);
// The quit question when audio files are unsaved; true when it held the quit.
bool guard_unsaved_audio(UiApp& app, std::string_view name);
// The open dialog's body inside its modal (the window "waveform-dialog",
// drawn by `waveform_dialog_ui`): the title as a heading, the kind's fields
// and buttons, then the status text wrapped. `open` goes false when the
// dialog is done.
void waveform_dialog_body(std::string_view title, WaveformDialog& dialog, UiApp& app, bool enter, bool& open);

// ---- the view (waveform_view.cpp) -------------------------------------------------

// The view's context menu: Cut, Copy, Paste, Delete and Insert Silence...,
// each as the editor enables it; a click closes the menu.
void waveform_view_menu(UiApp& app);
// Draws the editor into the current toolkit window's region.
void waveform_view(UiApp& app, float left, float top, float right, float bottom);
// Rebuilds the peak cache when the key changed; true when it rebuilt.
bool update_waveform_peaks(WaveformUiState& state, const engine::WaveformDocument& doc, std::uint64_t columns);
// The frame under x in a view of `width` from `left`.
std::uint64_t waveform_pointer_frame(std::uint64_t frames, float x, float left, float width);

}  // namespace wavelark::desktop_ui
