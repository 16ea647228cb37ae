#pragma once
// The Mix window: one channel strip per shown track, in a row that scrolls
// sideways.
//
// A strip keeps nothing between frames. Its geometry is worked out from the
// session and the saved view keys by `strip_layout` (a plain function, so the
// layout can be checked without drawing), then each part is drawn at its
// place: the optional sections (preamp, instrument, object/bed, insert and
// send boxes, EQ curve, comments, I / O), the group row, the pan area, the
// button rows, the fader with its meters, the volume box, the kind label
// and the name plate. Drags of the fader, pan, panner, trim, send levels
// and comments are sent merged, so one gesture is one undo step; clicks go
// through the interface command entry.
//
// The meters read the meter records the logic pass keeps (one or two bars)
// and, for wider formats, the per-channel peaks of the frame's one copy of
// the published levels, with a small falling memory per track in the
// toolkit's records.
//
// The Mix window is a body of the one shape (window_body.hpp): it reads the
// frame (the meters, the transport's facts and the plug-in editors among its
// parts) and sends everything through the sink, the renames and the plug-in
// windows it asks for included. Its own state is the fader the pointer holds
// this frame, which the host hands to the automation pass. Each strip reads
// the session from the frame's live view as it starts, so it draws what the
// strips before it left.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "wavelark/desktop_ui/edit_gesture.hpp"
#include "wavelark/desktop_ui/input.hpp"
#include "wavelark/desktop_ui/meter_bank.hpp"
#include "wavelark/desktop_ui/playback_link.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/model/automation.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui {

// The Mix window's memory between its draw and its host: the fader the
// pointer moved this frame, none when no fader moved.
struct MixerState {
    std::optional<gesture::HeaderFader> held_fader;
};
inline constexpr std::string_view mixer_window_id = "mixer";

// The body's three parts, as its strips share them.
struct MixBody {
    const FrameContext& frame;
    MixerState& state;
    CommandSink& sink;
};

// The host's step after the body: a fader the pointer moved becomes the
// gesture the automation pass reads, unless the gesture holds that track's
// fader already (it keeps the volume the drag began at).
void hand_held_fader(MixerState& state, std::optional<EditGesture>& gesture);

// ---- layout (channel_strip.cpp) ---------------------------------------------------

enum class StripSection : std::uint8_t {
    preamp, instrument, object, inserts_ae, inserts_fj, sends_ae, sends_fj, eq_curve, comments, io,
};

struct PlacedSection {
    StripSection section = StripSection::preamp;
    float top = 0.0f;
    float height = 0.0f;
    friend bool operator==(const PlacedSection&, const PlacedSection&) = default;
};

enum class PanArea : std::uint8_t { none, knobs, panner };

struct StripLayout {
    // The strip's rectangle (L, T, W, H), inner column X and IW, bottom B.
    float left = 0.0f;
    float top = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float x = 0.0f;
    float inner_width = 0.0f;
    float bottom = 0.0f;
    std::vector<PlacedSection> sections;
    float group_top = 0.0f;
    PanArea pan = PanArea::none;
    float pan_top = 0.0f;
    std::size_t knobs = 0;
    float knob_size = 0.0f;
    // The panner's field side S and the rows below it h.
    float panner_side = 0.0f;
    float panner_rows = 0.0f;
    float row1_top = 0.0f;
    float fader_top = 0.0f;
    float fader_height = 0.0f;
    float fader_fraction = 0.6f;
    bool colour_bar = false;
    // Set by the strip: whether any of it lies in the view (else it paints nothing).
    bool visible = true;
};

// Where everything of `track`'s strip goes when the strip's top left is `at`
// and the area is `available_height` high.
StripLayout strip_layout(const model::Session& session, const model::Track& track, const UiState& state, ImVec2 at,
                         float available_height);
// The least height at which `track`'s strip shows every part down to its fader's foot.
float strip_least_height(const model::Session& session, const model::Track& track, const UiState& state);
// The format of the surround panner's destination, or none (no panner).
std::optional<model::ChannelFormat> panner_destination(const model::Session& session, const model::Track& track);

// ---- the strip (channel_strip.cpp) -------------------------------------------------

// Draws the strip of `track` at the cursor of the current window and runs its
// commands; `levels` is the frame's copy of the published levels, or none.
void channel_strip(const MixBody& body, std::uint64_t track, const MeterLevels* levels);
// The name plate's click: Ctrl toggles, Shift extends from the nearest
// selected track of the display order, else the track alone.
void select_track_with_modifiers(const AppFacts& live, CommandSink& sink, std::uint64_t track,
                                 const Modifiers& modifiers);
// The tracks the name plate's Shift-click ranges over (neither hidden nor video).
std::vector<std::uint64_t> display_order(const model::Session& session);
// The selection that results, without sending it.
std::vector<std::uint64_t> selection_after_click(const model::Session& session, std::uint64_t track,
                                                 const Modifiers& modifiers);
// "-inf" for silence (base::is_silent), else one decimal.
std::string level_text(float db);

// ---- meters (strip_meters.cpp) -----------------------------------------------------

// The layout the meters follow: the track's own, the main output's for a
// Master; Mono, large Ambisonics and no outputs meter as Stereo.
model::ChannelFormat meter_format(const model::Session& session, const model::Track& track);
// One frame of the multichannel meter: `memory` brought to `channels`
// entries, each rising to its level at once and else falling at 26 dB/s over
// `dt` (limited to 0.25 s); non-finite levels read as 0.
void step_channel_meter(std::vector<float>& memory, std::span<const float> levels, std::size_t channels, double dt);
// "-3" for 3.2 dB of gain reduction; none at 0.1 dB or less.
std::optional<std::string> gain_reduction_text(float db);
// The meters beside the fader over [min, max].
void strip_meters(const MeterBank& meters, const model::Session& session, const model::Track& track,
                  const MeterLevels* levels, ImVec2 min, ImVec2 max);

// ---- insert and send rows (strip_rows.cpp) -----------------------------------------

// The box of slots first..first + 4 at `top` (inserts or sends).
void strip_slot_box(const MixBody& body, const model::Track& track, const StripLayout& layout, StripSection section,
                    float top);
// The level after one frame of dragging the send value by `dy` pixels.
float dragged_send_level(float level_db, float dy, bool fine);
// The send row's hover text.
std::string send_value_hover(std::uint64_t slot, float level_db);

// ---- upper sections (strip_sections.cpp) -------------------------------------------

void strip_upper_section(const MixBody& body, const model::Track& track, const StripLayout& layout,
                         const PlacedSection& at);
// The automation selector's label: "auto read", "touch/latch"; narrow: "read", "t/l".
std::string automation_label(model::AutomationMode mode, bool narrow);
// The EQ curve's gains in dB at its 40 frequencies for the first equaliser
// insert, or none.
std::optional<std::vector<float>> strip_eq_gains(const model::Track& track);

// ---- the panel (mixer_panel.cpp) ---------------------------------------------------

// Whether the strips get the published levels this frame.
bool mixer_meters_wanted(const FrameContext& frame);
// The tracks that get a strip, in session order.
std::vector<std::uint64_t> mixer_strip_tracks(const model::Session& session);
// The Mix window's body: the row of strips in a sideways scroll area.
void draw_mixer(const FrameContext& frame, MixerState& state, CommandSink& sink);

}  // namespace wavelark::desktop_ui
