#pragma once
// What a keyboard-set row or a menu item runs: a command with arguments, or
// an interface action ("@edge", "@ripple" …) that turns into commands; and
// the availability and track-toggle helpers that windows share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/input.hpp"

namespace wavelark::model {
struct Session;
}
namespace wavelark::engine {
struct WaveformEditor;
}

namespace wavelark::desktop_ui {

class CommandSink;
class PlaybackLink;
class UiApp;
struct FrameContext;
struct UiState;
using base::Json;

// What an action acts on, lent for one call: the frame as it is when the
// action starts (its snapshot, the transport as the interface sees it), the
// interface state, the status line and the command entry. A read after a
// command asks the sink for the session the command left.
struct KeyParts {
    const FrameContext& frame;
    UiState& ui;
    std::string& status;
    CommandSink& sink;
};

// The merge key of one ripple delete (one undo step).
inline constexpr std::string_view ripple_merge_key = "qel.ripple_delete";
inline constexpr std::string_view key_actions_log_target = "wavelark_desktop_ui::keys";

// Runs a target; errors reach the user through the status line.
void run_target(UiApp& app, std::string_view target, const Json& params);
// One interface action by name (without "@").
void run_key_action(UiApp& app, std::string_view name, const Json& params);
// The keyboard nudge of the target clips, stopping at a neighbour or the
// session start and saying so in the status line.
void key_move_clips(UiApp& app, std::int64_t direction);
// `@adjust`: moves one or both selection edges by the nudge length.
void adjust_selection(CommandSink& sink, std::string_view edge, std::int64_t dir);
// Selects the visible track `step` places from the first selected one.
void select_adjacent_track(CommandSink& sink, std::int64_t step);

// Whether a command can run now (the waveform editor's answer first).
bool command_enabled(const UiApp& app, std::string_view command);
// What the waveform editor's opinion of a command rests on, read when asked.
struct WaveformCommandFacts {
    const engine::WaveformEditor& editor;
    // The playback side; none without one.
    const PlaybackLink* playback = nullptr;
    // The audition plays, or is paused.
    bool playing = false;
    bool paused = false;
    // Some dialog is over the editor (waveform_dialog_open).
    bool dialog_open = false;
};
// The facts of `app` (waveform_routing.cpp).
WaveformCommandFacts waveform_command_facts(const UiApp& app);
// The waveform editor's opinion of a command; none: ask the catalogue.
std::optional<bool> waveform_command_enabled(const WaveformCommandFacts& facts, std::string_view command);
// The mute, solo, arm and monitor buttons of tracks: Ctrl+Shift in the
// default set sets every track at once.
void run_track_toggle(const UiState& ui, CommandSink& sink, const Modifiers& modifiers, std::string_view command,
                      std::uint64_t track, bool current);
// The same for a caller that holds the app.
void run_track_toggle(UiApp& app, const Modifiers& modifiers, std::string_view command, std::uint64_t track,
                      bool current);

// The position the actions work from: the waveform editor's playhead, the
// playing transport, else the insertion point.
std::int64_t current_position(const FrameContext& frame);
std::int64_t current_position(const UiApp& app);
// The nudge value in samples at the selection's start.
std::int64_t nudge_length(const model::Session& session);

// Empties the status line when it holds one of the clip move messages.
void clear_clip_move_message(std::string& status);
std::string_view razor_hint_text();

// The action arguments: the sign of `dir` (+1 when absent or not an
// integer) and `edge` ("start" when absent or not a text).
std::int64_t action_dir(const Json& params);
std::string_view action_edge(const Json& params);

}  // namespace wavelark::desktop_ui
