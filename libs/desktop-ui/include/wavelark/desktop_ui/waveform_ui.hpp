#pragma once
// The waveform editor in the interface, as the families share it: the
// router's tables, the enabled table, what its transport shows and the file
// actions. Its view and its dialog are the waveform family's
// (waveform_windows.hpp); its router and transport are the app's.
//
// Commands that change the editor run through run_waveform_engine_command,
// which keeps the audition in step: a new active document, new audio or a
// change of mode silences the audio path and resets the transport state.
//
// Only the app holds the application object: the router and the editor's
// transport (the app layer's app.hpp and waveform_transport.hpp). Everything
// here follows window_body.hpp: the editor's documents are read through
// CommandSink::waveform() (read them again after sending a command) and
// changed only by `waveform.*` commands sent through the sink; the dialog
// slots are read as the commands left them and changed through the sink too.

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
#include "wavelark/desktop_ui/frame.hpp"
#include "wavelark/desktop_ui/frame_setup.hpp"
#include "wavelark/desktop_ui/input.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/meter_bank.hpp"
#include "wavelark/desktop_ui/playback_link.hpp"
#include "wavelark/desktop_ui/rect.hpp"
#include "wavelark/desktop_ui/transport_view.hpp"
#include "wavelark/desktop_ui/ui_result.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/engine/autosave.hpp"
#include "wavelark/engine/engine.hpp"

namespace wavelark::desktop_ui {

// The waveform editor `live` answers; an empty one (no documents, not
// active) for a view without an engine behind it.
const engine::WaveformEditor& waveform_editor(const AppFacts& live);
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

// Why neither editor can be switched to now.
inline constexpr std::string_view waveform_recording_text = "Stop recording before switching editors";
// Some dialog is over the editor: either dialog slot, the offline effect
// window or the shell's own window.
bool waveform_dialog_open(const DialogState& dialogs, const UiState& ui, bool shell_window_open);

// ---- transport (waveform_transport.cpp) -------------------------------------------

// An active document of at least one frame in one or two channels, and a
// playback side that is not the silent clock.
bool waveform_can_play(const engine::WaveformEditor& editor, const PlaybackLink* playback);

// ---- file actions (waveform_files.cpp) --------------------------------------------

// The file steps read the dialog slots (the waveform dialog, the pending
// dialog, the chooser and the shell's file choosers) as the commands left
// them and change them, the status line and the editor through `sink`.
// Does the file step of a menu, key or button action; true when it took it.
bool handle_waveform_file_command(const DialogState& dialogs, const AppFacts& live, CommandSink& sink,
                                  std::string_view name, const Json& args = Json::object());
void open_new_audio_file_dialog(const AppFacts& live, CommandSink& sink);
void choose_audio_file_to_open(const DialogState& dialogs, CommandSink& sink);
// `document` counts only with `close_after`; else the active document.
void save_audio_file_as(const DialogState& dialogs, const AppFacts& live, CommandSink& sink, bool save_as,
                        bool close_after, std::optional<std::uint64_t> document);
// Runs the save and says how it went; closes the document after a save to
// disk when `close_after` names it. False when the save failed.
bool save_audio_document_to(CommandSink& sink, std::uint64_t document, const std::string& path,
                            std::optional<std::uint64_t> close_after);
// The save name proposed for a document that cannot be saved in place.
std::string suggested_audio_save_name(const engine::WaveformDocument& doc);
// "New Audio File" and "Open...".
void waveform_file_buttons(const DialogState& dialogs, const AppFacts& live, CommandSink& sink);
// The files panel's rows: the file buttons, the documents, the way back.
void activate_waveform_editor(const DialogState& dialogs, const AppFacts& live, CommandSink& sink);
void waveform_undo_redo_buttons(CommandSink& sink, bool undo_enabled, bool redo_enabled);
// The quit question when audio files are unsaved; true when it held the quit.
bool guard_unsaved_audio(DialogState& dialogs, const engine::WaveformEditor& editor, std::string_view name);

// ---- the button both the view and the files panel show (waveform_dialogs.cpp) ----

// "New Audio File"; true when clicked (the caller hands `waveform.new` to
// the file handling, which opens the dialog).
bool new_audio_file_button();

}  // namespace wavelark::desktop_ui
