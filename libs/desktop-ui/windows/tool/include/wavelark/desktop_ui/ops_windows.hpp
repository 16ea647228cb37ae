#pragma once
// The event operation windows (Zidu Zaravodor, Tempo, Time and MIDI
// Operations, MIDI Real-Time Properties), the Transport window, the MIDI
// Event List and the MIDI Keyboard.
//
// The five operation windows share one record, `OpsWindowState`, their
// state in the window registry under `ops_windows_id` for the whole run
// (no window's close drops it) and never saved. Each Apply button turns the
// record into one command (the `*_command` builders below, which the tests
// read without drawing) and runs it through the interface's command entry.
// The continuous edits (the real-time property sliders, a dragged note
// velocity) run merged on the engine, one undo step per gesture.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/ops_window_state.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/desktop_ui/ui_result.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"
#include "wavelark/model/sequence.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui {

class AppFacts;
class CommandSink;
class WindowStates;
struct FrameContext;
struct MeterDisplay;
struct UiState;

// The operation windows' record; no window's close drops it.
inline constexpr std::string_view ops_windows_id = "event operations";
OpsWindowState& ops_window_state(WindowStates& windows);

// One command as a button sends it.
struct OpsCommand {
    std::string name;
    Json args;
    friend bool operator==(const OpsCommand&, const OpsCommand&) = default;
};

// A JSON number, or null when not finite.
Json json_number_or_null(double value);

// ---- the commands the windows build -----------------------------------------------

// `apply` false is Analyze: both switches go as false.
OpsCommand zidu_zaravodor_command(const OpsWindowState& ops, bool apply);
OpsCommand identify_beat_command(const OpsWindowState& ops);
// The four real-time properties, all of them.
Json midi_rtp_args(const OpsWindowState& ops);
// The sliders' merge key: one per set of selected tracks, so edits made on
// another selection start an undo step of their own.
std::string midi_rtp_merge_key(std::span<const std::uint64_t> selected_tracks);
OpsCommand midi_operation_command(const OpsWindowState& ops);
// `selection_start` is the edit selection's start when Apply is pressed.
OpsCommand time_operation_command(const OpsWindowState& ops, std::int64_t selection_start);
OpsCommand tempo_operation_command(const OpsWindowState& ops);
// Turns the Tempo or the Time Operations window to the operation whose Apply
// runs `command` (the Zidu Zaravodor window sets the tempo of a number of
// bars); that window's command ("window.tempo_ops"), or none (then `ops` is
// as it was).
std::optional<std::string_view> choose_operation(OpsWindowState& ops, std::string_view command);

// ---- outcomes ---------------------------------------------------------------------

// The error text whole, or the value's compact JSON text.
std::string outcome_text(const UiResult& outcome);
// What `show_command_result` prints: the error whole, a value cut to 160 bytes.
std::string command_result_text(const UiResult& outcome);
// The Zidu Zaravodor window's line: the outcome cut to 300 bytes.
std::string zidu_outcome_line(std::string_view outcome);
// Error red or value green of the current theme.
PackedColor command_result_colour(bool error, bool light);
// One line of small text under an Apply button.
void show_command_result(const UiResult& outcome);

// ---- the windows ------------------------------------------------------------------

// Each body changes its fields of the shared record and the session through
// `sink`, and reads the session from `sink` as its commands leave it.
void draw_zidu_zaravodor(const FrameContext& frame, OpsWindowState& ops, CommandSink& sink);
void draw_midi_rtp(const FrameContext& frame, OpsWindowState& ops, CommandSink& sink);
void draw_midi_operations(const FrameContext& frame, OpsWindowState& ops, CommandSink& sink);
void draw_time_operations(const FrameContext& frame, OpsWindowState& ops, CommandSink& sink);
void draw_tempo_operations(const FrameContext& frame, OpsWindowState& ops, CommandSink& sink);
using OpsWindowBody = void (*)(const FrameContext&, OpsWindowState&, CommandSink&);
// One operation window: its English title (also its toolkit id), the flag
// that opens it, its default size and its body.
struct OpsWindowFrame {
    std::string_view title;
    bool UiState::*flag;
    float width;
    float height;
    OpsWindowBody body;
};
// The five frames in drawing order; their host draws them while their flags
// are set and the waveform editor is not active.
extern const std::array<OpsWindowFrame, 5> ops_window_frames;
// The rows the windows are made of.
void zidu_zaravodor_actions(OpsWindowState& ops, CommandSink& sink);
void identify_beat_row(OpsWindowState& ops, CommandSink& sink);
void midi_rtp_actions(OpsWindowState& ops, CommandSink& sink);
// Numerator (1 to 64), "/", denominator 2, 4, 8 or 16; true when either changed.
bool meter_fields(std::uint32_t& numerator, std::uint32_t& denominator);
// The command path of the windows' buttons: the waveform router, then UiApp::run_command.
UiResult run_ops_command(CommandSink& sink, const OpsCommand& command);

// ---- the Transport window -----------------------------------------------------------

// Which parts the view flags show.
struct TransportSections {
    bool meters = false;
    bool counters = false;
    bool roll_grid = false;
    bool options = false;
    friend bool operator==(const TransportSections&, const TransportSections&) = default;
};
TransportSections transport_sections(const model::EditState& edit);
// The tempo and meter in force at a sample position.
struct TempoAtPosition {
    double bpm = 120.0;
    std::uint32_t numerator = 4;
    std::uint32_t denominator = 4;
};
TempoAtPosition tempo_at_position(const model::TempoMap& map, std::int64_t position, std::uint32_t sample_rate);
// "♩ = 120.00   4/4".
std::string tempo_line_text(const TempoAtPosition& tempo);
// A length in frames as seconds with two decimals and " s".
std::string roll_seconds_text(std::int64_t frames, std::uint32_t sample_rate);
// The transport position while playing, else the edit selection's start.
std::int64_t transport_counter_position(bool playing, std::int64_t transport_position, const model::Session& session);
// The counters' two texts: the main format, and the sub format or samples.
std::pair<std::string, std::string> transport_counter_texts(const model::Session& session, std::int64_t position);
// The session and the transport from `frame`, the recording state through
// `sink`, the output meters from `master`.
void transport_window(const FrameContext& frame, CommandSink& sink, const MeterDisplay& master, PackedColor positive,
                      PackedColor muted);
inline constexpr std::string_view transport_window_id = "Transport";
// The window reads the frame afresh and keeps nothing.
// The output meters from the frame (still without them), in the theme's colours.
void draw_transport_window(const FrameContext& frame, CommandSink& sink);
// The return-to-start checkbox of the transport bar's menu; sends "ui.set"
// only on a change.
void return_to_start_option(const UiState& ui, CommandSink& sink);

// ---- the MIDI Event List and the MIDI Keyboard ----------------------------------------------

// "C3" for 60, "C-2" for 0, "G8" for 127.
std::string note_name(int pitch);
// The velocity drag's merge key: one undo step per dragged note.
std::string note_velocity_merge_key(std::uint64_t clip, std::size_t index);
inline constexpr std::string_view midi_event_list_window_id = "MIDI Event List";
// The list reads the selected clip afresh every frame and keeps nothing.
void draw_midi_event_list(const FrameContext& frame, CommandSink& sink);
void midi_event_rows(std::span<const model::Note> notes, CommandSink& sink, std::uint64_t clip);

inline constexpr int keyboard_lowest_note = 48;
inline constexpr int keyboard_highest_note = 95;
inline constexpr std::int64_t step_note_ticks = 480;
bool is_black_key(int note);
// The key under (x, y) of a keyboard `width` × `height` with its top-left at 0, 0.
std::optional<int> keyboard_key_at(float x, float y, float width, float height);
// The step input of one key: the note to add and the position to move to.
struct StepInput {
    Json note_add;
    std::int64_t locate = 0;
};
std::optional<StepInput> step_input(const model::Session& session, int pitch);
// Adds the note, then moves the insertion point on by the note's length.
void enter_step_note(const AppFacts& live, CommandSink& sink, int pitch);
inline constexpr std::string_view midi_keyboard_window_id = "MIDI Keyboard";
// The keyboard keeps nothing between frames.
void draw_midi_keyboard(const FrameContext& frame, CommandSink& sink);

}  // namespace wavelark::desktop_ui
