#pragma once
// The Edit window's pointer editing: the lanes start a gesture on the press
// (lane_interaction.cpp), every frame advances it and the release commits it
// as commands (edit_gesture_commit.cpp); the clip gain fader is driven by its
// lane while held (clip_gain_fader.cpp); the lane's context menu and the
// drop of Files-panel entries sit on the same lane widget (lane_menu.cpp).
//
// Every command goes through `EditCommands`, the three ways the window has:
// the interface's entry (errors on the status line), the engine directly
// (result dropped), and the steps of one undo step. The interface lends
// `SinkEditCommands` over its command sink; tests put a recorder in its place.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/edit_gesture.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"
#include "wavelark/desktop_ui/rect.hpp"
#include "wavelark/desktop_ui/ui_result.hpp"
#include "wavelark/engine/clipboard.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui {

class CommandSink;
struct UiState;

// ---- the command ways ----------------------------------------------------------------

class EditCommands {
public:
    virtual ~EditCommands() = default;
    // The interface's entry: the waveform router, then the dispatcher; an
    // error is on the status line.
    virtual UiResult run(std::string_view name, Json args) = 0;
    // Straight to the engine; the result is dropped.
    virtual void run_direct(std::string_view name, Json args) = 0;
    // A step of the continuous gesture `key` (consecutive steps are one undo
    // step); the result is the caller's.
    virtual UiResult run_merged(std::string_view name, Json args, std::string_view key) = 0;
    // Everything sent with run_step after begin_step is one undo step;
    // errors reach the status line as the entry's do.
    virtual void begin_step() = 0;
    virtual UiResult run_step(std::string_view name, Json args) = 0;
    virtual void end_step() = 0;
    virtual engine::SessionSnapshot session() const = 0;
    virtual std::uint64_t revision() const = 0;
    virtual engine::Clipboard clipboard() const = 0;
    virtual void set_clipboard(engine::Clipboard clipboard) = 0;
    // Shows an interface text (translated there) on the status line.
    virtual void report(std::string_view text) = 0;
    // Empties the status line when it shows a refused or shortened clip move.
    virtual void clear_clip_move_message() = 0;
    // The frame's drawing is stale: one more frame at once.
    virtual void redraw_now() = 0;
    // The context menu of the root `root` on the last item, for `track`.
    virtual void context_menu(std::string_view root, std::uint64_t track) = 0;
};

// The gestures' ways through a command sink.
class SinkEditCommands final : public EditCommands {
public:
    SinkEditCommands(CommandSink& sink, const AppFacts& live) : sink_(sink), live_(live) {}
    UiResult run(std::string_view name, Json args) override;
    void run_direct(std::string_view name, Json args) override;
    UiResult run_merged(std::string_view name, Json args, std::string_view key) override;
    void begin_step() override;
    UiResult run_step(std::string_view name, Json args) override;
    void end_step() override;
    engine::SessionSnapshot session() const override;
    std::uint64_t revision() const override;
    engine::Clipboard clipboard() const override;
    void set_clipboard(engine::Clipboard clipboard) override;
    void report(std::string_view text) override;
    void clear_clip_move_message() override;
    void redraw_now() override;
    void context_menu(std::string_view root, std::uint64_t track) override;

private:
    CommandSink& sink_;
    const AppFacts& live_;
    // The newest undo step when begin_step ran: a step is open once the top changes.
    engine::SessionSnapshot step_top_;
    std::size_t step_depth_ = 0;
    bool step_open_ = false;
};

// ---- shared rules ----------------------------------------------------------------------

// The parameter key of commands and track views: "volume", "pan" or "pan2",
// "mute", "send_b_level", "plugin:a:gain" (a = slot 0; past z the number).
std::string command_key(const model::AutoParam& param);
// The clip of the track's active playlist containing `at`, the topmost (last) one.
const model::Clip* clip_at_position(const model::Track& track, std::int64_t at);
// A built-in plug-in parameter's (min, max); (0, 1) for everything else.
std::pair<float, float> plugin_param_range(std::span<const std::optional<model::Insert>> inserts,
                                           const model::AutoParam& param);
// The value range the pencil draws a lane's parameter in.
std::pair<float, float> pencil_range(const model::Track& track, const model::AutoParam& param);
// The nearest grid line in the grid modes, the position itself elsewhere.
std::int64_t edit_snap(const model::Session& session, std::int64_t at);

// A dragged clip as the drag sees it: where it lies and what decides where it lands.
struct DraggedClip {
    std::uint64_t clip = 0;
    std::uint64_t track = 0;
    std::int64_t start = 0;
    std::int64_t length = 0;
    bool midi = false;
    bool time_locked = false;
    bool locked = false;  // edit- or time-locked: a move leaves it where it is
};
// Where a dragged clip lands on release: its track and span.
struct DragLanding {
    std::uint64_t clip = 0;
    std::uint64_t track = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
};
// The position a clip drag moves by its delta: the start of the clip
// grabbed (which the snap puts on the grid), else the press.
std::int64_t drag_reference(const gesture::MoveClips& g, const model::Session& s);
// Where the drag's clips land: moved, as one block whose reference moves by
// the delta while the rest keep their distance from it (in ticks on a tick
// track, a MIDI clip there as long in ticks as it was); copied, each copy
// where the block puts its start, as long as its paste makes it. What the
// drag draws and what its release does.
std::vector<DragLanding> drag_landings(const gesture::MoveClips& g, const model::Session& s,
                                       std::span<const DraggedClip> clips);
// The layout row nearest to y (clamped into the timeline), the earlier on a tie.
const TrackRow* hovered_row(const EditLayout& layout, float y);

// ---- the lane ------------------------------------------------------------------------

struct LanePointer {
    ImVec2 q{};          // the pointer
    bool has_q = false;
    ImVec2 p{};          // the press-aware position
};

// What one lane call decides from, built at its snapshot step.
struct LaneContext {
    const model::Session& session;
    const model::Track& track;
    UiRect lane;
    float left = 0.0f;
    bool clip_lane = true;
    std::int64_t sample(float x) const;
    float x(std::int64_t sample) const;
    const model::Clip* clip_at(std::int64_t sample) const;
};

// The fade handle under a point: (a copy of the clip, fade in).
std::optional<std::pair<model::Clip, bool>> fade_handle_at(const LaneContext& lane, ImVec2 point);
std::optional<model::Clip> clip_gain_button_at(const LaneContext& lane, ImVec2 point);
std::optional<model::Clip> gain_line_at(const LaneContext& lane, ImVec2 point);
// The handles' left edges (L, R) of a clip drawn from sx to ex.
std::pair<float, float> fade_handle_lefts(const LaneContext& lane, const model::Clip& clip);

// The Grabber's record for clip `c` pressed at `anchor`.
gesture::MoveClips move_gesture_for(const model::Session& session, const model::Clip& c, std::uint64_t track,
                                    std::int64_t anchor, bool copy);
// TrimEnd within 6 points of the end (and not of the start), else the nearer edge.
EditGesture trim_gesture_for(const LaneContext& lane, const model::Clip& c, float press_x, std::int64_t at);

// The click placement of the insertion point (or the selection's extension).
void place_insertion_point(EditCommands& commands, const model::Session& snapshot, std::uint64_t track,
                           std::int64_t sample, bool extend);

// One lane's pointer handling, in the current window after its clips drew.
// `razor` is the toolbar's razor flag. True when it may have changed the
// record (a drag began, the clip gain fader moved).
bool lane_interaction(EditCommands& commands, std::optional<EditGesture>& record, const UiState& ui, bool razor,
                      const model::Track& track, const UiRect& lane, const UiRect& timeline);

// The lane interaction of a drawn row, on the window's gesture.
void row_lane_interaction(const EditBody& body, const model::Track& track, const UiRect& lane, const UiRect& timeline);
// Whether a gesture asked for the next frame at once since the last call.
bool take_edit_redraw_request();

// The lane's context menu root and the Files-panel drop (before the snapshot).
void lane_menu_and_drop(EditCommands& commands, const model::Track& track, const UiRect& lane, const UiRect& timeline,
                        ImGuiID lane_id, bool secondary_clicked);
// The root the lane shows for the remembered clip.
std::string_view lane_menu_root(const model::Session& session, const model::Track& track,
                                std::optional<std::uint64_t> menu_clip);

// ---- the clip gain fader ------------------------------------------------------------

// 0 … 1 of the fader for a gain in dB, and back.
float clip_gain_to_value(float gain_db);
float clip_value_to_gain(float value);
// The record a drag start makes; `screen` is the content area's rectangle.
gesture::ClipGainFader start_clip_gain_fader(const model::Clip& clip, std::uint64_t track, ImVec2 press, bool fine,
                                             const UiRect& screen);
// One held frame: the value, the merged command when it changed past 0.001 dB.
void step_clip_gain_fader(gesture::ClipGainFader& fader, EditCommands& commands, ImVec2 pointer, bool fine);
void draw_clip_gain_fader(const gesture::ClipGainFader& fader, const UiRect& screen, bool light);

// ---- the track-name menu ------------------------------------------------------------

// The views the "Track View" submenu offers a track of this kind, in order.
std::vector<std::string_view> track_view_choices(model::TrackKind kind);

// ---- advance and commit -----------------------------------------------------------

struct GestureInput {
    std::optional<ImVec2> pointer;
    bool held = false;
    bool command_modifier = false;
    double dt = 0.0;
};

// One frame of the gesture in progress: the held steps, or at release the commit.
void advance_edit_gesture(std::optional<EditGesture>& record, EditLayout& layout, const UiState& ui,
                          const GestureInput& in, EditCommands& commands);
// Reads the toolkit's pointer; first in the main area, before any panel.
void update_edit_gesture(EditWindowState& state, const UiState& ui, CommandSink& sink, const AppFacts& live,
                         ImGuiContext* toolkit);
// Commits a released commit edge; the selection comes back in every case.
void commit_trim(EditCommands& commands, std::uint64_t clip, std::uint64_t track, std::int64_t at, bool start_edge);
// Where a trim drag of the clip's start or end edge can take it: one sample
// short of the other edge, and outward as far as the clip can grow (not at
// all for a clip without a file of its own). None when the clip is gone.
std::optional<std::pair<std::int64_t, std::int64_t>> trim_edge_limits(const model::Session& session, std::uint64_t clip,
                                                                      bool start_edge);

}  // namespace wavelark::desktop_ui
