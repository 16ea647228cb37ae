#pragma once
// The Edit window's own services and parts: the timeline mapping, value
// texts and the pan nudge, the envelope lanes and their parameters, the
// overview strip, the shown track order and the header click, and the track
// headers with their mode bar. The painting and controls it shares with
// other families are in editor_controls.hpp.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/track_selection.hpp"

namespace wavelark::model {
struct Session;
struct Track;
struct ZoomState;
struct Insert;
enum class TrackHeight : std::uint8_t;
enum class AutomationMode : std::uint8_t;
}  // namespace wavelark::model

namespace wavelark::desktop_ui {

struct UiRect;
class AppFacts;
class CommandSink;
struct EditLayout;
struct EditBody;
struct FrameContext;
struct TrackRow;

// ---- services -----------------------------------------------------------------------

// The timeline position under pixel x of the main timeline, never below 0.
std::int64_t timeline_position_at(const UiRect& timeline, const model::ZoomState& view, float x);
// "plug-in: parameter" translated as its two halves, around the first ": ".
std::string translate_label(std::string_view label);
// "-∞", "+0", "+6", "-3.5".
std::string volume_text(float db);
// "0", "R50", "L25".
std::string pan_text(float pan);
// Moves each of the track's pan values by `delta` with merged `mix.pan`
// commands ("pan:{track}:{index}"); failures are dropped.
void nudge_pan(const AppFacts& live, CommandSink& sink, std::uint64_t track, float delta);
// The width in points of the Edit window's lanes as last drawn, at least 1.
double edit_lane_width(const EditLayout& layout);

// ---- lane parameters ----------------------------------------------------------------

struct LaneChoice {
    std::string key;
    std::string label;
    friend bool operator==(const LaneChoice&, const LaneChoice&) = default;
};
// "volume", "pan" (not on the Master track, only with pan values), "mute",
// then "plugin:{slot letter}:{parameter}" for each built-in plug-in's parameters.
std::vector<LaneChoice> lane_parameter_choices(const model::Track& track);
std::optional<LaneChoice> take_choice_by_key(std::vector<LaneChoice> choices, std::string_view key);

// The keyframes either side of position k (a point at k is neither); none
// when the key does not parse or the track has no lane for it.
struct KeyframeNeighbours {
    std::optional<std::int64_t> previous;
    std::optional<std::int64_t> next;
};
KeyframeNeighbours keyframe_neighbours(const model::Track& track, std::string_view key, std::int64_t k);
// What Add Keyframe sends at k: the lane's curve, else the static value
// (volume in dB, the pan value), else 0.
float lane_value_at(const model::Track& track, std::string_view key, std::int64_t k);
struct ValueRange {
    float lower = 0.0f;
    float upper = 1.0f;
};
// Volume -60..12, pan -1..1, mute 0..1, a built-in plug-in's parameter its own
// range, anything else 0..1.
ValueRange lane_value_range(const model::Track& track, std::string_view key);
// The value of a click at `y` in a lane area from `top` to `bottom`, 4 px in
// from either edge; a lane of 8 px or less gives the lower end.
float lane_click_value(float top, float bottom, float y, ValueRange range);

// One track's envelope lane: its header (the parameter choice, "Select:"
// and the keyframe buttons) and its area across the timeline, where a click
// adds a keyframe. Draws nothing for a track without a shown-lanes entry.
void draw_envelope_lane(const FrameContext& frame, CommandSink& sink, const model::Track& track, const UiRect& header,
                        const UiRect& area, const UiRect& timeline);

// ---- overview strip -----------------------------------------------------------------

// The band's parts and scale for one frame.
struct OverviewGeometry {
    ImVec2 strip_min{}, strip_max{};    // S
    ImVec2 button_min{}, button_max{};  // the zoom button's 22 px square
    double visible = 0.0;  // samples the main timeline shows
    double total = 1.0;    // samples the strip spans
    double k = 0.0;        // samples per strip pixel
    std::int64_t scroll = 0;
    float timeline_width = 1.0f;
    float n = 0.0f, o = 0.0f;  // the viewport's left and right edges
    float x(double position) const;
    float strip_width() const { return strip_max.x - strip_min.x; }
};
OverviewGeometry overview_geometry(const model::Session& session, const UiRect& band, const UiRect& timeline);
// The same with the session's content end known (Session::content_end walks every clip).
OverviewGeometry overview_geometry(const model::Session& session, const UiRect& band, const UiRect& timeline,
                                   std::int64_t content_end);

// What a drag started at the press position takes hold of.
enum class OverviewGrab : std::uint8_t { none = 0, left_edge = 1, right_edge = 2, body = 3 };
OverviewGrab overview_grab_at(const OverviewGeometry& g, ImVec2 press);
// The grab of the drag under way, kept in the toolkit's memory under the
// overview's id and "grab"; none before any drag.
std::optional<OverviewGrab> overview_grab(ImGuiContext& ctx, ImGuiID overview);
void overview_grab(ImGuiContext& ctx, ImGuiID overview, OverviewGrab grab);

struct OverviewRow {
    std::size_t track = 0;  // index in the session
    float top = 0.0f, bottom = 0.0f;
};
// The rows of the shown audio, MIDI, instrument and video tracks that fit.
std::vector<OverviewRow> overview_rows(const model::Session& session, const OverviewGeometry& g);

struct ViewCommand {
    std::string name;
    base::Json args;
    friend bool operator==(const ViewCommand&, const ViewCommand&) = default;
};
// The commands of this frame's drag by `dx` points.
std::vector<ViewCommand> overview_drag(const OverviewGeometry& g, OverviewGrab grab, float dx);
// The scroll that centres the view on a click at `x`; none inside the viewport.
std::optional<ViewCommand> overview_click(const OverviewGeometry& g, ImVec2 at);

// The strip's clip blocks as last drawn, made again when the revision or the
// strip's place or scale changes (every clip of the session has one). Blocks
// of one colour next to each other in a row with no pixel centre between
// them are one block, which paints the same pixels.
struct OverviewBlocks {
    std::uint64_t revision = 0;
    double total = 0.0;
    float strip[4] = {};
    struct Block {
        float x0 = 0.0f, x1 = 0.0f, top = 0.0f, bottom = 0.0f;
        ImU32 colour = 0;
    };
    std::vector<Block> blocks;
};
// The blocks of `session` at `revision` (0: made anew) in the strip `g`.
void build_overview_blocks(OverviewBlocks& kept, const model::Session& session, const OverviewGeometry& g,
                           std::uint64_t revision);

// The band above the Edit window's tracks: draws, and runs its scrolls and
// zooms (on the engine directly) and its fit (through the command entry).
// The session's content end is known; its clip blocks are kept in `kept`
// for the session's revision `revision`.
void draw_overview(const model::Session& session, std::int64_t position, CommandSink& sink, const UiRect& band,
                   const UiRect& timeline, std::int64_t content_end, OverviewBlocks& kept, std::uint64_t revision);

// ---- track selection by click -------------------------------------------------------

// The session's tracks in order without hidden ones and those whose direct
// parent folder exists and is closed.
std::vector<std::uint64_t> shown_track_order(const model::Session& session);
// The editor's header click: runs `edit.select` with the new selection even
// when it did not change.
void select_track_by_click(const AppFacts& live, CommandSink& sink, std::uint64_t clicked, ClickModifiers modifiers);
// A track header's list action ("fader_zero", "fx_remove_all", ...): the list
// menus' action with no arguments; false for a name it does not know.
bool run_list_action(const FrameContext& frame, CommandSink& sink, std::string_view action);

// ---- track headers ---------------------------------------------------------------------

// The knob position 0..1 of a level in dB: +12 is 1, 0 is 0.5, -20 is 0.15,
// -40 is 0.05, -80 (and anything lower or not finite) 0.
float db_to_knob(float db);
// The background of a header: 12 % of the track colour over (38, 38, 38) when
// selected.
std::array<std::uint8_t, 3> header_fill(const std::array<std::uint8_t, 3>& colour, bool selected);
// The preset nearest to a height edge released `h` points below the header's
// top (at least 10); the smaller on a tie, never `Fit`.
model::TrackHeight nearest_track_height(float h);
// The header mode as the headers read it: "io" for anything unknown.
std::string_view header_mode_of(std::string_view stored);
// Rows the mode area asks for, and the row height r from the header's height.
int header_body_rows(const model::Track& track, std::string_view mode);
float header_row_height(const model::Track& track, std::string_view mode, float height);
// The left edge of the first of `n` top-row buttons of a header ending at x1.
float header_buttons_left(float x1, int n);
// The session index a dragged name moves to when released at `y` over the
// drawn rows; none when it stays.
std::optional<std::size_t> header_reorder_target(const model::Session& session, std::span<const TrackRow> rows,
                                                 std::uint64_t track, float y);
// The y of the row boundary nearest to `y` (the drop line), `y` without rows.
float header_reorder_line(std::span<const TrackRow> rows, float y);
// The 48 points of an EQ's response over the curve area, ±18 dB over 90 % of
// its height; none for an insert that is not one of the two EQs.
std::optional<std::vector<ImVec2>> header_eq_curve(const model::Insert& eq, ImVec2 min, ImVec2 max);
// The slot of the track's EQ: the first `eq_7band` or `eq_1band`.
std::optional<std::size_t> track_eq_slot(const model::Track& track);
// The instrument selector's label: the plug-in's name, "none" when unknown.
std::string header_instrument_label(const model::Track& track);
// The automation-mode selector's label ("touch/latch" and "trim" in lower case).
std::string_view header_automation_label(model::AutomationMode mode);

// One track's header in the Edit window: identity, buttons, volume, pan and
// meter, the mode area, the instrument and lane rows, the height edge, the
// click that selects the track and its context menu.
void draw_track_header(const EditBody& body, const model::Track& track, const UiRect& header, bool selected);
// The envelope lane under a track, with its header.
void draw_track_lanes(const EditBody& body, const model::Track& track, const UiRect& header, const UiRect& lane);
// The band above the header column: the four header modes and the click,
// stretch, snap and auto-scroll toggles.
void draw_header_mode_bar(const FrameContext& frame, CommandSink& sink, const UiRect& bar);

}  // namespace wavelark::desktop_ui
