#pragma once
// What a body asks the app to do that is no command: each request is a small
// typed record, and the body hands it to its sink (CommandSink::request),
// which the app answers at once and a test's sink records. None is a command
// of the session; a few run steps of the interface that send commands (a key
// target, a menu item) or take back an undo step.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/dialog_state.hpp"
#include "wavelark/engine/clipboard.hpp"

namespace wavelark::desktop_ui {

// Opens the output device again: a fresh playback side replaces the one in
// use; nothing without a way to open one.
struct ReconnectAudioDevice {
    friend bool operator==(const ReconnectAudioDevice&, const ReconnectAudioDevice&) = default;
};
// The main meter forgets its clip (the Waveform editor has no command for it).
struct ClearMasterClip {
    friend bool operator==(const ClearMasterClip&, const ClearMasterClip&) = default;
};
// Shows the command search with `query` typed, its first row chosen.
struct OpenCommandSearch {
    std::string query;
    friend bool operator==(const OpenCommandSearch&, const OpenCommandSearch&) = default;
};
// Don't Save of the unsaved-audio question: the next quit passes that check once.
struct ConfirmAudioQuit {
    friend bool operator==(const ConfirmAudioQuit&, const ConfirmAudioQuit&) = default;
};
// Moves the waveform editor's playhead (and the audio thread's while it
// auditions) outside the command entry, so the status line stays as it is.
struct LocateWaveform {
    std::int64_t frame = 0;
    friend bool operator==(const LocateWaveform&, const LocateWaveform&) = default;
};
// The marker whose name field the Memory Locations grid focuses next (the
// Marker menu's Rename); none once it has.
struct RenameMarker {
    std::optional<std::uint32_t> number;
    friend bool operator==(const RenameMarker&, const RenameMarker&) = default;
};
// Takes the gesture `key` up again after a pass ended it between frames: its
// next merged step folds into the newest undo step. The body makes sure that
// step is the gesture's own.
struct ResumeGesture {
    std::string key;
    friend bool operator==(const ResumeGesture&, const ResumeGesture&) = default;
};
// The subject of the last context menu becomes `subject`: a header's button
// acts on its track as the track's context menu would.
struct SetContextSubject {
    ContextTarget subject;
    friend bool operator==(const SetContextSubject&, const SetContextSubject&) = default;
};
// Opens and activates the dock panel `id` (the document and the mixer switch
// the page instead); a refusal shows nothing.
struct OpenDockPanel {
    std::string id;
    friend bool operator==(const OpenDockPanel&, const OpenDockPanel&) = default;
};
// Opens the window of the plug-in in `slot` of `track` (the instrument's slot
// has all bits set), or keeps the one open; the status line stays.
struct OpenPluginWindow {
    std::uint64_t track = 0;
    std::uint64_t slot = 0;
    friend bool operator==(const OpenPluginWindow&, const OpenPluginWindow&) = default;
};
// Sets the clipboard the paste commands read (FrameContext::live has it):
// a copy drag lends it to its pastes and puts the user's back.
struct SetClipboard {
    engine::Clipboard clipboard;
};
// Takes back the newest undo step on the engine alone (no command runs, the
// gesture in progress stays); nothing when there is none.
struct UndoLastStep {
    friend bool operator==(const UndoLastStep&, const UndoLastStep&) = default;
};
// Queues the shell's own command `name` (a host menu entry, the browser's
// full screen) for the shell to run; nothing when the shell offers none by
// that name (AppFacts::host_command_offered says).
struct RunHostCommand {
    std::string name;
    friend bool operator==(const RunHostCommand&, const RunHostCommand&) = default;
};
// Runs one of the interface's own commands (`ui.*`, `window.*`) on the
// interface state alone, past the command entry: no router and nothing on
// the status line, as a setting changes when the user flips it.
struct RunInterfaceCommand {
    std::string name;
    Json args;
};
// Runs a key target ("@razor", a command id) as its shortcut does.
struct RunKeyTarget {
    std::string target;
    Json args;
};
// Runs the menu item of `command` (at menu path `path`, empty for none) as a
// click on it does: the waveform editor's routing, the dialog that collects
// its arguments, the save-changes prompt.
struct RunMenuPath {
    std::string command;
    std::string path;
    friend bool operator==(const RunMenuPath&, const RunMenuPath&) = default;
};

// Opens the operation window whose button runs `command` (the Tempo or the
// Time Operations window, Zidu Zaravodor's Set Tempo), turned to that
// operation, so the window asks for its values; nothing when none runs it.
struct OpenOperationsWindow {
    std::string command;
    friend bool operator==(const OpenOperationsWindow&, const OpenOperationsWindow&) = default;
};

// The dialogs' state, which the frame reads through FrameContext::dialogs.
// Makes the session dialog `kind` (its dialog kind name) pending with
// `args`: "tempo_change" {"at", "bpm"}, "clear_clips" {"clips", "sources"}
// (none opens when no id names anything to remove), "rename_track"
// {"track"} (none for a track that is gone).
struct OpenSessionDialog {
    std::string kind;
    Json args;
};
// Makes `dialog` the pending one, replacing any.
struct OpenPendingDialog {
    PendingDialog dialog;
};
// The folder the relink's chooser answered with has been taken.
struct ForgetRelinkFolder {};
// The command that waits until the session has been saved; none drops it.
struct SetQueuedCommand {
    std::optional<DialogCommand> command;
};
// The Bounce dialog's range, rate and channels, kept across dialogs.
struct SetRangeSettings {
    RangeSettings range;
};
// A file chooser has opened; its answer goes where `wait` says.
struct WaitForChooser {
    ChooserWait wait;
};
// Makes `dialog` the waveform editor's dialog, replacing any; none closes
// it (its host takes it off the screen so while it draws the copy it read).
struct SetWaveformDialog {
    std::optional<WaveformDialog> dialog;
};

using AppRequest =
    std::variant<ReconnectAudioDevice, ClearMasterClip, OpenCommandSearch, ConfirmAudioQuit, LocateWaveform,
                 RenameMarker, ResumeGesture, SetContextSubject, OpenDockPanel, OpenPluginWindow, SetClipboard,
                 UndoLastStep, RunHostCommand, RunInterfaceCommand, RunKeyTarget, RunMenuPath, OpenOperationsWindow, OpenSessionDialog,
                 OpenPendingDialog, ForgetRelinkFolder, SetQueuedCommand, SetRangeSettings,
                 WaitForChooser, SetWaveformDialog>;

}  // namespace wavelark::desktop_ui
