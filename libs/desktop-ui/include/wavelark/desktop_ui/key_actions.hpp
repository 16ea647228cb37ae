#pragma once
// What a keyboard-set row or a menu item runs: a command with arguments, or
// an interface action ("@edge", "@ripple" …) that turns into commands; and
// the availability and track-toggle helpers that windows share.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/input.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::model {
struct Session;
}
namespace wavelark::engine {
struct WaveformEditor;
}

namespace wavelark::desktop_ui {

class AppFacts;
class CommandSink;
class PlaybackLink;
struct ControlLink;
struct DialogState;
struct FrameContext;
struct UiState;
using base::Json;

// The dialogs' state the frame shows: an empty one where the host has none.
const DialogState& frame_dialogs(const FrameContext& frame);

// The merge key of one ripple delete (one undo step).
inline constexpr std::string_view ripple_merge_key = "qel.ripple_delete";
inline constexpr std::string_view key_actions_log_target = "wavelark_desktop_ui::keys";

// Runs a target; errors reach the user through the status line. `frame` is
// the frame as the action starts; a read after a command asks `frame.live`
// for the session the command left.
void run_target(const FrameContext& frame, CommandSink& sink, std::string_view target, const Json& params);
// One interface action by name (without "@").
void run_key_action(const FrameContext& frame, CommandSink& sink, std::string_view name, const Json& params);
// The keyboard nudge of the target clips, stopping at a neighbour or the
// session start and saying so in the status line.
void key_move_clips(const FrameContext& frame, CommandSink& sink, std::int64_t direction);
// `@adjust`: moves one or both selection edges by the nudge length.
void adjust_selection(const AppFacts& live, CommandSink& sink, std::string_view edge, std::int64_t dir);
// Selects the visible track `step` places from the first selected one.
void select_adjacent_track(const AppFacts& live, CommandSink& sink, std::int64_t step);
// Zooms in, then scrolls so that the selection's start (or end) keeps its
// place in a lane `lane_width` pixels wide.
void zoom_in_at_edge(const AppFacts& live, CommandSink& sink, double lane_width, bool at_end);

// Whether a command can run now: the waveform editor's answer first, then
// the catalogue row's check; a name without a row can.
bool command_enabled(const AppFacts& live, std::string_view command);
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
// The waveform editor's opinion of a command; none: ask the catalogue.
std::optional<bool> waveform_command_enabled(const WaveformCommandFacts& facts, std::string_view command);
// The waveform editor is the active editor, as the commands left it.
bool waveform_active(const AppFacts& live);
// The mute, solo, arm and monitor buttons of tracks: Ctrl+Shift in the
// default set sets every track at once.
void run_track_toggle(const FrameContext& frame, CommandSink& sink, const Modifiers& modifiers,
                      std::string_view command, std::uint64_t track, bool current);

// The position the actions work from: the waveform editor's playhead, the
// playing transport, else the insertion point.
std::int64_t current_position(const FrameContext& frame);
// The nudge value in samples at the selection's start.
std::int64_t nudge_length(const model::Session& session);

// The status text when moving the clips onto the track would leave one
// where it plays nothing ("The clip was not moved: audio clips go on audio
// tracks"), the refusal of engine::move_refusal; none when they may go.
std::optional<std::string> clip_move_refusal(const model::Session& session, std::span<const std::uint64_t> clips,
                                             std::uint64_t track);
// What the status line says when clips of several tracks are dropped on
// another track: they keep their tracks, and move in time when the drag
// moved them in time ("The clips were moved in time only: …").
std::string_view several_tracks_move_text(bool moved_in_time);
// Empties the status line when it holds one of the clip move messages.
void clear_clip_move_message(std::string& status);
void clear_clip_move_message(const AppFacts& live, CommandSink& sink);
std::string_view razor_hint_text();

// The action arguments: the sign of `dir` (+1 when absent or not an
// integer) and `edge` ("start" when absent or not a text).
std::int64_t action_dir(const Json& params);
std::string_view action_edge(const Json& params);

// The clip the MIDI views show: the first selected clip that is not audio,
// else on the selected MIDI and instrument tracks the first clip under the
// edit selection, else the first clip of such a track.
std::optional<std::uint64_t> selected_midi_clip(const model::Session& session);

// The scroll that puts `edge` in the middle of a `width`-point lane at `spp`.
std::int64_t zoom_edge_scroll(std::int64_t edge, double samples_per_px, double width);

}  // namespace wavelark::desktop_ui
