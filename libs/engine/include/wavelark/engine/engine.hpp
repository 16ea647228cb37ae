#pragma once
// The Engine owns the session being edited and everything an engine command
// may change. It lives on the interface thread; no other thread touches it.
//
// Snapshots. The session is held as an immutable shared snapshot (`current`)
// beside the snapshot last saved, opened or installed (`saved`). Undo and
// redo entries and the playback layer hold snapshots too. A change first makes
// the engine's snapshot private (copy-on-write when anyone else holds it) and
// then edits that copy, so a snapshot someone else holds never changes.
// That copy shares every part of the record (each track, the sources, the
// markers, ...; model/shared.hpp) until the handler takes one for change
// (`track_mut(id)`, `tracks.mut(i)`, `sources.mut()`), so a command costs,
// and its undo step holds, what it changed. A handler reads through a const
// reference and takes for change only what it writes.
//
// Counters. `revision` grows on every possible change of the content and
// never goes back; the playback hand-over and every per-revision cache key on
// it. `changed` says the session may differ from the saved one;
// has_unsaved_changes answers exactly, ignoring selection, playhead and zoom,
// and caches its answer per revision.
//
// Commands. Every change arrives through run_command (or run_command_merged
// for continuous gestures), which looks the name up in the catalogue, asks
// the row's check and runs the handler as a transaction: a handler error or a
// thrown failure puts back the snapshot from before the command, and a
// success records an undo step and a history entry as the row's flags ask.
//
// Running plug-ins. The audio side runs each hosted insert as an instance
// made from the insert's stored state, and its editor changes that state
// without a word to the session. So after a handler the engine asks the
// audio side for the states the change needs: those of the plug-ins it
// drops (the undo step keeps them), copies (the copy takes them) or rebuilds
// (live_plugins.hpp); a change that leaves every insert place as it was asks
// nothing. Every change of the session leaves behind the places whose
// plug-ins must be made anew from the record (take_plugins_to_remake): a
// place given another plug-in, or a state other than the one running there.

#include <compare>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "wavelark/base/files.hpp"
#include "wavelark/engine/catalog.hpp"
#include "wavelark/engine/clipboard.hpp"
#include "wavelark/engine/error.hpp"
#include "wavelark/engine/import_report.hpp"
#include "wavelark/engine/waveform.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

using SessionSnapshot = std::shared_ptr<const model::Session>;

// Where a hosted plug-in runs: a track and one of its insert slots, or
// mix::instrument_index for the track's instrument.
struct PluginPlace {
    std::uint64_t track = 0;
    std::uint64_t slot = 0;
    friend auto operator<=>(const PluginPlace&, const PluginPlace&) = default;
};

// A hosted insert that a step took whole from one place to another.
struct PluginMove {
    PluginPlace from;  // in the session before the step
    PluginPlace to;    // in the session after it
    friend bool operator==(const PluginMove&, const PluginMove&) = default;
};

// A step of the undo or redo stack.
struct UndoEntry {
    // The title of the command that made the step ("Record" for a recording).
    std::string title;
    // On the undo stack: the session before the step. On the redo stack: the
    // session before the step was undone.
    SessionSnapshot snapshot;
    // The name of the command that made the step, so that the interface can
    // say what was done; empty for a recording.
    std::string command;
    // The places (in the session after the step) whose plug-in state the
    // step set, a track preset's say: undo and redo make those plug-ins anew
    // from the state the session they bring back holds. Every other running
    // plug-in keeps what it holds (its editor's changes are no step).
    std::vector<PluginPlace> states_set;
    // The hosted inserts the step moved: undo and redo carry what their
    // running plug-ins hold back and forth with them.
    std::vector<PluginMove> moved;
};

// A journal line: a successful journaled command as it was called.
struct HistoryEntry {
    std::string name;
    Json args;
};

// What a transport request asks for. The numbers are fixed: they are the
// codes the playback side and the control connection know.
enum class TransportCode : std::uint64_t {
    // Queued only by Engine::replace_session: stop, recording off, locate to
    // transport_position.
    SessionInstalled = 0,
    Play = 1,
    Stop = 2,
    // Stops when playing, plays otherwise.
    PlayStopToggle = 3,
    // Stops recording when recording, else starts it.
    Record = 4,
    // Moves the playback position to the request's value.
    Locate = 5,
    PlaySelection = 6,
    Pause = 7,
    HalfSpeed = 8,
    // Sets the engine's transport position to the value and sends nothing.
    SetPosition = 9,
    // Every sounding MIDI note stops.
    AllNotesOff = 10,
};

// A request for the transport, performed by the interface on its next frame
// in the order queued.
//
// A Play directly after a Locate starts at the located position, not at the
// edit selection's start: `transport.play` with `from` queues exactly that
// pair, so "play from here" works on a stopped transport too. While playing,
// the Locate moves the playback and the Play is ignored.
struct TransportRequest {
    TransportCode code = TransportCode::SessionInstalled;
    // A position in samples for the codes that carry one (Locate,
    // SetPosition); the others ignore it.
    std::int64_t value = 0;
    friend bool operator==(const TransportRequest&, const TransportRequest&) = default;
};

inline constexpr std::uint64_t default_undo_limit = 200;

// A session opened from the autosave folder: the copy holds work that no
// file of the user's has. Saves never write into that folder, so the open
// session has no path; Save asks for a place, proposing the session file
// the copy came from.
struct RecoveredCopy {
    std::filesystem::path document;
    // The session file it came from; none for a session that never had one.
    std::optional<std::filesystem::path> origin;
    // The file as it was opened: a program still running may put a newer
    // copy under that name later, whose work this session does not hold.
    std::optional<base::FileIdentity> identity;
};

class Engine {
public:
    // Takes the session over; current and saved are the same
    // snapshot, everything else empty, revision 1. The first engine of the
    // process installs the failure hook.
    explicit Engine(model::Session session);
    // The same, with extra command rows looked up after the catalogue. Tests
    // use it to drive the dispatcher with rows of their own; the rows must
    // outlive the engine.
    Engine(model::Session session, std::span<const CommandSpec> extra_commands);

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    Engine(Engine&&) = default;
    Engine& operator=(Engine&&) = default;

    // ---- the session ------------------------------------------------------

    // The current snapshot, read-only.
    const SessionSnapshot& session() const { return current_; }
    const SessionSnapshot& saved_session() const { return saved_; }

    // The session open for change: revision += 1 and changed = true on every
    // call (even when the caller then changes nothing); copies the session
    // first when anyone else holds the snapshot. The reference lasts only
    // until the engine installs another snapshot: a nested run_command, undo,
    // redo or replace_session may free the one it points into, so a handler
    // asks again after any of them. The copy shares its parts with the
    // snapshot it came from; a part is copied when taken for change.
    model::Session& session_mut();
    // The edit state's zoom open for change: changed = true, copy-on-write as
    // session_mut, revision untouched. For view-only commands.
    model::ZoomState& view_mut();

    // Installs a session (new, open, import): transport at its insertion
    // point (0 when negative), not playing or recording, the transport queue
    // holding only request 0, current = saved = the session, both undo
    // stacks emptied, revision += 1, changed = false, no import report, no
    // recovered copy. path, merge key, history, clipboard and waveform
    // editor stay.
    void replace_session(model::Session session);

    // After a save or a load: the current snapshot becomes the saved one and
    // changed is cleared.
    void mark_saved();

    // A hosted plug-in changed its own state (in its editor: a pattern, a
    // loaded file), which no record holds until the states are asked for:
    // the session counts as changed until it is saved or another installed.
    // Not an edit of the session's: no undo step, no revision (the plug-in
    // may say it often), the content as it was.
    void mark_plugin_state_changed();
    bool plugin_state_changed() const { return plugin_state_changed_; }

    // Whether the current session differs from the saved one in anything but
    // the selected tracks and clips, the selection, the playhead, the zoom and
    // the timeline selection, or a plug-in changed its own state since.
    // Cached per revision.
    bool has_unsaved_changes();

    std::uint64_t revision() const { return revision_; }
    bool changed() const { return changed_; }

    // ---- commands ---------------------------------------------------------

    // Runs one command by name with its arguments ({} when the caller has
    // none). `waveform.*` names go to waveform_run unchanged.
    CommandResult run_command(std::string_view name, const Json& args);
    // As run_command; consecutive successful calls with the same key collapse
    // into the undo step of the first, so a gesture is one undo step.
    CommandResult run_command_merged(std::string_view name, const Json& args, std::string_view key);
    // The places whose running plug-ins the audio side must make anew from
    // the session's record, gathered since the last call (the interface
    // hands them over with the next snapshot; see plugin_transition).
    std::vector<PluginPlace> take_plugins_to_remake() { return std::exchange(remake_, {}); }
    const std::vector<PluginPlace>& plugins_to_remake() const { return remake_; }

    // Ends a gesture: the next merged command starts a new undo step.
    void clear_merge_key() { merge_key_.reset(); }
    const std::optional<std::string>& merge_key() const { return merge_key_; }
    // Takes the gesture `key` up again after something ended it between two
    // of its commands: the next merged command with that key folds into the
    // newest undo step. The caller makes sure that step is the gesture's own.
    void resume_merge_key(std::string key) { merge_key_ = std::move(key); }

    // The row for a name: the catalogue first, then the extra rows (which
    // also stand in for a catalogue row that has no handler yet).
    const CommandSpec* find_row(std::string_view name) const;

    // ---- undo -------------------------------------------------------------

    // Records an undo step unless `snapshot` is the current snapshot itself;
    // empties the redo stack, drops the oldest steps beyond the limit and
    // ends the merged gesture.
    void push_undo(std::string title, SessionSnapshot snapshot, std::string command = {});
    // The stack moves of `edit.undo` and `edit.redo`: the newest entry's
    // snapshot becomes current (with the current session's
    // `changed_sources`) and the previous current goes onto the other stack
    // under the same title; revision += 1, changed = true. False, with
    // nothing changed, when the stack is empty. Neither trims a stack.
    bool undo();
    bool redo();

    const std::vector<UndoEntry>& undo_stack() const { return undo_stack_; }
    const std::vector<UndoEntry>& redo_stack() const { return redo_stack_; }
    std::uint64_t undo_limit() const { return undo_limit_; }

    // ---- transport and notices -------------------------------------------

    void queue_transport(TransportCode code, std::int64_t value = 0);
    // The whole queue in the order queued; the queue is left empty.
    std::vector<TransportRequest> take_transport_requests();

    // A notable event of a command, written to the log at INFO.
    void notice(std::string_view message) const;

    // What the interface's transport reports back after it acts on a request
    // or reads the playback position; commands read the fields below.
    void set_transport_position(std::int64_t position) { transport_position = position; }
    void set_playing(bool on) { playing = on; }
    void set_recording(bool on) { recording = on; }
    // The waveform editor becomes (or stops being) the active editor.
    void set_waveform_visible(bool visible) { waveform.visible = visible; }
    // The Edit window's own copy and cut gestures leave their clips here.
    void set_clipboard(Clipboard contents) { clipboard = std::move(contents); }

    // ---- owned parts that commands read and write directly ----------------

    WaveformEditor waveform;
    Clipboard clipboard;
    std::vector<TransportRequest> transport_requests;
    // The journal of successful journaled commands; never trimmed or cleared.
    std::vector<HistoryEntry> history;
    // The session file; set by the commands that open, create or save.
    std::optional<std::filesystem::path> path;
    // The settings folder's "Autosave", when the program has one: only the
    // autosave writes there, and a session opened from it is a recovered copy.
    std::optional<std::filesystem::path> autosave_folder;
    std::optional<RecoveredCopy> recovered;
    // The last Audition import or relink report, for the report view.
    std::optional<ImportReport> sesx_report;
    // The position the transport shows, in samples.
    std::int64_t transport_position = 0;
    bool playing = false;
    bool recording = false;
    // Raised by one by every command that stores a new sesx_report.
    std::uint64_t sesx_report_serial = 0;
    // Raised by one by every session installed (replace_session) and by
    // every user save (save_to): the autosave tells by them that the session
    // it copied went to its file, or gave way to another.
    std::uint64_t sessions_installed = 0;
    std::uint64_t user_saves = 0;
    // Raised by one by every mark_plugin_state_changed: a copy made before
    // it may lack what the plug-in holds now.
    std::uint64_t plugin_state_marks = 0;

private:
    // merge_into_newest: a merged command continues the gesture whose step is
    // the newest undo entry, so its own step is not pushed.
    CommandResult dispatch(std::string_view name, const Json& args, bool merge_into_newest);
    CommandResult run_view_only(const CommandSpec& spec, std::string_view name, const Json& args);
    CommandResult run_full(const CommandSpec& spec, std::string_view name, const Json& args, bool merge_into_newest);
    // Makes current private without touching revision or changed.
    model::Session& make_private();
    // Makes an undo or redo step's snapshot current, keeping the current
    // Changed marks; returns the snapshot it replaced.
    SessionSnapshot install_step(SessionSnapshot step);
    // undo and redo: installs the entry's snapshot with the running plug-ins
    // followed (`undoing`: the entry's moves run backwards); the snapshot it
    // replaced, for the other stack.
    SessionSnapshot move_to_step(UndoEntry& entry, bool undoing);
    // Before a handler: no two hosted places of the current session share
    // a state's write (live_plugins.hpp), so that a copy names its source.
    void keep_running_states_apart();
    // After a handler changed the session from `before`: the running states
    // the change needs (asked of the audio side, which still runs `before`),
    // into the session and, when `records`, into the step (the newest undo
    // entry when `step`); the places to make anew, and what the step keeps
    // of them.
    void follow_running_plugins(const SessionSnapshot& before, bool records, UndoEntry* step);

    std::vector<PluginPlace> remake_;
    // The last snapshot known to keep its hosted places' states apart.
    std::weak_ptr<const model::Session> states_apart_;
    // The handler installed a snapshot of its own (an undo or redo step, a
    // new document), which decided what its plug-ins are made from.
    bool snapshot_installed_ = false;

    std::vector<UndoEntry> undo_stack_;
    std::vector<UndoEntry> redo_stack_;
    std::optional<std::string> merge_key_;
    SessionSnapshot current_;
    SessionSnapshot saved_;
    std::uint64_t undo_limit_ = default_undo_limit;
    std::uint64_t revision_ = 1;
    std::uint64_t modified_cache_revision_ = 0;
    bool modified_cache_value_ = false;
    bool changed_ = false;
    bool plugin_state_changed_ = false;
    std::span<const CommandSpec> extra_commands_;
};

// The message of a caught failure when it carries one (a std::exception's
// what(), a thrown text), else "panic".
std::string failure_message(const std::exception_ptr& failure);

// Installs, once per process, the hook that writes "panic: {}" at ERROR for
// target `wavelark_engine` when a failure escapes everything (then calls the
// previous terminate handler). Engine's constructor calls it.
void install_failure_hook();

// Writes a failure that the dispatcher caught, as the hook does.
void report_failure(std::string_view message);

}  // namespace wavelark::engine
