#pragma once
// One shape for every window, panel and dialog body.
//
// A body is a function
//     void draw_<name>(const FrameContext& frame, <Name>State& state, CommandSink& sink);
// in its own file under src/windows/ (a folder per window family once it has
// several files). It draws into the current toolkit window and changes
// nothing but its own state:
// - `FrameContext` is what the frame shows, read-only: the session snapshot
//   being drawn, the interface state, the toolkit context and the frame's
//   input, with the few facts of the transport a view needs. Its `live` view
//   answers the app's facts as the commands leave them (the session after a
//   command, the undo stack, the waveform editor, the status line); a helper
//   without a frame takes that view as its own argument.
// - `<Name>State` is the body's memory between frames (a selection, a scroll,
//   a drag). It lives in the `WindowStates` registry under the window's id,
//   made on the first draw and dropped when the window closes, so a body
//   never finds another window's leftovers. A body that keeps nothing
//   between frames has no state and takes two arguments:
//       void draw_<name>(const FrameContext& frame, CommandSink& sink);
// - `CommandSink` is the one way to change anything: a command run now, or a
//   step of a merged gesture (one undo step for a drag), and a text on the
//   status line; it answers no facts. The interface state changes through
//   its own commands ("ui.set", the window flags); what the app does that is
//   no command (open a dock panel or a plug-in window, keep a dialog) a body
//   asks for with a typed request (app_request.hpp).
// A body never holds the Engine or the UiApp. The frame that owns the window
// (its host, in the drawing pass) opens the toolkit window, looks the state
// up, calls the body and drops the state when the window closes.
//
// First users: the MIDI editor, the Score Editor, the Video and Video
// Universe windows, the tool window frames and the settings windows.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/app_request.hpp"
#include "wavelark/desktop_ui/dialog_state.hpp"
#include "wavelark/desktop_ui/edit_gesture.hpp"
#include "wavelark/desktop_ui/frame.hpp"
#include "wavelark/desktop_ui/ui_result.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"
#include "wavelark/engine/engine.hpp"

struct ImGuiContext;

namespace wavelark::desktop_ui {

struct AudioLinks;
struct FrameSetup;
struct HostMenuEntry;
struct MeterBank;
struct NotationGlyphs;
class PluginEditorWindows;
class SessionFacts;
class ToolkitContext;
struct TransportView;
class VideoFrameCache;
struct WaveformUiState;

// The app's facts a body reads, as the commands left them: asked live, so
// a body that sends a command and reads again sees the command's result. A
// span or pointer lasts only until the next command runs, so a body reads
// them again after sending one. A view without an engine behind it (a
// test's) answers empty.
class AppFacts {
public:
    virtual ~AppFacts() = default;
    // The session as the commands left it.
    virtual engine::SessionSnapshot session() const = 0;
    virtual std::span<const engine::UndoEntry> undo_stack() const { return {}; }
    virtual std::span<const engine::UndoEntry> redo_stack() const { return {}; }
    // The waveform editor: its documents, the active one and its view.
    virtual const engine::WaveformEditor* waveform() const { return nullptr; }
    virtual bool recording() const { return false; }
    // The session file; none before the first save.
    virtual std::optional<std::filesystem::path> session_path() const { return std::nullopt; }
    // The autosaved copy the session was opened from; none for any other session.
    virtual std::optional<engine::RecoveredCopy> recovered_copy() const { return std::nullopt; }
    // Whether the catalogue row `name` can run now (it has no check, or its
    // check passes); none for a name without a row.
    virtual std::optional<bool> command_available(std::string_view name) const {
        (void)name;
        return std::nullopt;
    }
    // The waveform editor's opinion of whether `name` can run now (its
    // documents, its playback, the dialogs); none when it has none.
    virtual std::optional<bool> waveform_command_enabled(std::string_view name) const {
        (void)name;
        return std::nullopt;
    }
    // The shell offers its own command `name`.
    virtual bool host_command_offered(std::string_view name) const {
        (void)name;
        return false;
    }
    // The session has changes since it was last saved.
    virtual bool has_unsaved_changes() const { return false; }
    // The engine's revision as the commands left it (the frame's is
    // FrameContext::revision).
    virtual std::uint64_t revision() const { return 0; }
    // The clipboard the paste commands read.
    virtual engine::Clipboard clipboard() const { return {}; }
    // The status line as the commands left it.
    virtual std::string status() const { return {}; }
};

// A view of one snapshot and nothing else, for a frame drawn without an app
// behind it.
class SnapshotFacts final : public AppFacts {
public:
    explicit SnapshotFacts(engine::SessionSnapshot session) : session_(std::move(session)) {}
    engine::SessionSnapshot session() const override { return session_; }

private:
    engine::SessionSnapshot session_;
};

// What one frame shows, for the bodies and the passes that only read.
struct FrameContext {
    // The snapshot being drawn; a command a body sends installs a newer one,
    // which `live.session()` gives.
    engine::SessionSnapshot session;
    const UiState& ui;
    const FrameInput& input;
    // The app's facts as the commands leave them, asked when read.
    const AppFacts& live;
    // The toolkit context drawn into (none in the logic pass of a test).
    ImGuiContext* toolkit = nullptr;
    // The light look is applied.
    bool light = false;
    // The transport as the interface sees it this frame.
    bool playing = false;
    std::int64_t transport_position = 0;
    // The position the views show: the waveform editor's playhead while it
    // is active, the play position while playing, else the stored playhead.
    std::int64_t shown_position = 0;
    bool waveform_active = false;
    // The waveform editor's own playback runs (its audition).
    bool waveform_playing = false;
    // The engine's revision of `session`, for caches kept per revision.
    std::uint64_t revision = 0;
    // The Edit window's mouse gesture in progress, none without one.
    const EditGesture* gesture = nullptr;
    // Services the frame lends: they answer requests and hold no window's
    // state. None where the host has none.
    const NotationGlyphs* notation_glyphs = nullptr;
    ToolkitContext* textures = nullptr;
    VideoFrameCache* video_frames = nullptr;
    // What is derived from the whole session, kept per revision.
    SessionFacts* facts = nullptr;
    // The meter records the logic pass keeps, and the frame's copy of the
    // published levels; none where the host has none.
    const MeterBank* meters = nullptr;
    // The transport as the app keeps it (the open input among its facts).
    const TransportView* transport = nullptr;
    // The plug-ins' own editor windows; none without a playback side.
    PluginEditorWindows* plugin_editors = nullptr;
    // The user presets folder; none without the desktop app.
    const std::filesystem::path* presets_folder = nullptr;
    // The playback and recording links and the frame's own timing, read-only.
    const AudioLinks* links = nullptr;
    const FrameSetup* setup = nullptr;
    // The dialog host: the dialogs' state as the commands left it (the
    // pending dialog, the waiting command, the chooser), read-only; it
    // changes through the sink. None where the host has none.
    const DialogState* dialogs = nullptr;

    // Tool and settings windows: the run's interface scale and the output
    // device's rate (0 when unknown), as the run's state keeps them.
    float interface_scale = 1.0f;
    std::uint32_t device_rate = 0;
    // The workspace panels: the Edit window's lane in pixels (at least 1).
    double lane_width = 1.0;
    // The waveform editor: its audition as the commands left it (the
    // playheads, playing or paused), read-only. None where the host has none.
    const WaveformUiState* audition = nullptr;
    // The menus: the shell's own menu entries (none where the shell offers
    // none).
    const std::vector<HostMenuEntry>* host_menu = nullptr;
};

// The interface's steps around its commands that answer whether they took
// the command, for the menus and the keys.
enum class InterfaceStep : std::uint8_t {
    // Opens the dialog that collects the command's arguments before it runs;
    // false when it opened none.
    open_command_dialog,
    // Holds a command that would discard unsaved work for the save-changes
    // prompt, which runs it later (a recording stops first); true when held.
    guard_unsaved_changes,
    // The waveform editor's own file steps for a command (new, open, save,
    // close); true when it took the command.
    waveform_file_command,
};

// The one command entry of a body: it runs commands and reports. What the
// commands left is read through the frame's view (`FrameContext::live`).
class CommandSink {
public:
    virtual ~CommandSink() = default;
    // Runs a command through the interface's entry now; an error is on the
    // status line already.
    virtual UiResult run(std::string_view name, Json args) = 0;
    // Runs it as a step of the gesture `key`: consecutive steps with one key
    // are one undo step. The caller decides what an error shows.
    virtual UiResult run_merged(std::string_view name, Json args, std::string_view key) = 0;
    // The next merged step starts a new undo step.
    virtual void end_gesture() = 0;
    // Puts a text on the status line.
    virtual void report(std::string text) = 0;
    // Asks the app for something that is no command (app_request.hpp),
    // answered at once: a command sent after it sees its effect.
    virtual void request(AppRequest request) { (void)request; }
    // Runs a command on the engine alone, past the interface's entry (no
    // router, nothing on the status line), as a step of the gesture
    // `merge_key` when one is given: the engine's own result. The views'
    // own commands (`view.scroll`, `view.zoom_by`) go this way, so a refusal
    // leaves the view and shows nothing.
    virtual engine::CommandResult run_engine(std::string_view name, const Json& args,
                                             std::optional<std::string_view> merge_key = std::nullopt) {
        (void)args;
        (void)merge_key;
        return std::unexpected(engine::CommandError::unknown_command(name));
    }
    // Attaches the context menu of the root `root` to the last item, opened
    // by a secondary click that makes `target` the subject of its actions;
    // true while it is open. It draws while open, so it is a call.
    virtual bool context_menu(std::string_view root, const ContextTarget& target) {
        (void)root;
        (void)target;
        return false;
    }
    // One of the interface's steps around a command that answers whether it
    // took the command (InterfaceStep); false where there is no interface.
    virtual bool interface_step(InterfaceStep step, std::string_view name, const Json& args) {
        (void)step;
        (void)name;
        (void)args;
        return false;
    }
};

// The context menu of the root `root` on the last item, about nothing in
// particular.
inline bool context_menu(CommandSink& sink, std::string_view root) { return sink.context_menu(root, ContextTarget{}); }
// The "Marker" context menu of marker `number` on the last item.
inline bool marker_context_menu(CommandSink& sink, std::uint32_t number) {
    ContextTarget target;
    target.marker = number;
    return sink.context_menu("Marker", target);
}
// The context menu of the root `root` about track `track` on the last item
// (its actions act on that track).
inline bool track_context_menu(CommandSink& sink, std::string_view root, std::uint64_t track) {
    ContextTarget target;
    target.track = track;
    return sink.context_menu(root, target);
}

// The interface's steps by name.
inline bool open_command_dialog(CommandSink& sink, std::string_view command) {
    return sink.interface_step(InterfaceStep::open_command_dialog, command, Json::object());
}
inline bool guard_unsaved_changes(CommandSink& sink, std::string_view name, const Json& args) {
    return sink.interface_step(InterfaceStep::guard_unsaved_changes, name, args);
}
inline bool waveform_file_command(CommandSink& sink, std::string_view name, const Json& args) {
    return sink.interface_step(InterfaceStep::waveform_file_command, name, args);
}
// Queues the shell's own command `name` when the shell offers it; false when
// it offers none by that name.
inline bool run_host_command(const AppFacts& live, CommandSink& sink, std::string_view name) {
    if (!live.host_command_offered(name)) return false;
    sink.request(RunHostCommand{std::string(name)});
    return true;
}

// The states of the open windows, by window id. A state is made on first
// use and lives until its window closes (drop) or the registry goes.
class WindowStates {
public:
    // The state of window `id`, made on first use. Asking with another type
    // than the one the state was made with replaces it.
    template <class State>
    State& state(std::string_view id);
    // The state when the window has one of that type.
    template <class State>
    State* find(std::string_view id);
    template <class State>
    const State* find(std::string_view id) const;
    // The window closed: its state goes.
    void drop(std::string_view id);
    bool contains(std::string_view id) const { return entries_.find(id) != entries_.end(); }
    std::size_t size() const { return entries_.size(); }

    // details
private:
    struct Entry {
        virtual ~Entry() = default;
    };
    template <class State>
    struct Held final : Entry {
        State state;
    };
    std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;
};

template <class State>
State& WindowStates::state(std::string_view id) {
    if (State* found = find<State>(id)) return *found;
    auto held = std::make_unique<Held<State>>();
    State& out = held->state;
    entries_.insert_or_assign(std::string(id), std::move(held));
    return out;
}

template <class State>
State* WindowStates::find(std::string_view id) {
    const auto it = entries_.find(id);
    if (it == entries_.end()) return nullptr;
    auto* held = dynamic_cast<Held<State>*>(it->second.get());
    return held ? &held->state : nullptr;
}

template <class State>
const State* WindowStates::find(std::string_view id) const {
    const auto it = entries_.find(id);
    if (it == entries_.end()) return nullptr;
    const auto* held = dynamic_cast<const Held<State>*>(it->second.get());
    return held ? &held->state : nullptr;
}

inline void WindowStates::drop(std::string_view id) {
    if (const auto it = entries_.find(id); it != entries_.end()) entries_.erase(it);
}

}  // namespace wavelark::desktop_ui
