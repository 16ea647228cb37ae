#pragma once
// The Edit window: the timeline of the session, with track headers on the
// left, one lane per track, the rulers above and the scroll bars at the
// right and bottom.
//
// The body follows window_body.hpp: `draw_edit_window` reads the frame's
// snapshot, keeps its memory in `EditWindowState` (its layout, one per
// application, reported by `ui.inspect`, and the gesture it starts) and
// changes the session and the interface state only through the sink. The
// view commands (`view.scroll`, `view.zoom_by`) run directly on the engine
// and their results are dropped; everything else goes through the
// interface's entry.
//
// The code calls it the Edit window throughout; the `qel_` of some file
// names, ids and interface-state fields is its old name, kept where a file
// or a stored name carries it.
//
// One position mapping (`EditMapping`) serves every part of the window: the
// rows, the rulers and their ticks, the cursors and the overlays. Vertical
// scrolling stays in the layout and never reaches the session; horizontal
// scrolling keeps its fraction of a sample so slow scrolling at a coarse zoom
// still moves.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/qel_editor.hpp"
#include "wavelark/desktop_ui/rect.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/desktop_ui/waveform_scratch.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/model/session.hpp"

struct ImDrawList;

namespace wavelark::desktop_ui {

struct UiState;

// ---- the layout state --------------------------------------------------------------

struct TrackRow {
    std::uint64_t track = 0;
    UiRect rect;
    friend bool operator==(const TrackRow&, const TrackRow&) = default;
};

struct EditLayout {
    std::vector<TrackRow> rows;
    UiRect timeline;
    float scroll_y = 0.0f;
    float content_h = 0.0f;
    bool follow_hold = false;
    std::int64_t last_scroll = 0;
    std::optional<std::int64_t> last_follow_to;
    double scroll_remainder = 0.0;
    std::array<float, 2> scroll_axis_totals{};
    // The blink's next change of phase, asked of the host after the frame.
    std::optional<double> repaint_after;
    // Where each clip lies, by id, for the overlays; rebuilt per revision.
    struct ClipPlace {
        std::uint64_t track = 0;
        std::int64_t start = 0;
        std::int64_t length = 0;
        // What decides where a drag lands it.
        bool midi = false;
        bool time_locked = false;
        bool locked = false;
    };
    std::uint64_t clip_index_revision = 0;
    // The frame's content end, for the scroll bar.
    std::int64_t content_end = 0;
    // The overview strip's clip blocks.
    OverviewBlocks overview;
    std::unordered_map<std::uint64_t, ClipPlace> clip_index;

    // The `ui.inspect` form: members "timeline", "rows", "scroll_y",
    // "content_h", "follow_hold", "last_scroll", "last_follow_to"; the
    // remainder and the axis totals stay private.
    Json to_json_value() const;
};

// The last response a track header's EQ curve drew, kept while its plug-in
// and parameters stay as they were: the curve costs more than the rest of a
// header.
struct HeaderEqResponse {
    std::string plugin;
    std::map<std::string, float> params;
    std::vector<float> gains;
};

// The Edit window's own state: its layout, the panel the host places it in
// and the mouse gesture as the body leaves it.
struct EditWindowState {
    EditLayout layout;
    // Where the host puts the window this frame (the dock's document panel).
    UiRect panel;
    // The frame's gesture as the body saw and changed it; the host hands it
    // back to the frame when `gesture_changed` (a drag began, a fader moved).
    std::optional<EditGesture> gesture;
    bool gesture_changed = false;

    // The body sets the gesture: the host takes it after the body.
    void set_gesture(std::optional<EditGesture> g) {
        gesture = std::move(g);
        gesture_changed = true;
    }

    // The frame's gesture, kept between frames: the pointer pass advances
    // it, the frame lends it to the bodies (FrameContext::gesture) and the
    // host takes the body's back into it.
    std::optional<EditGesture> frame_gesture;

    // The headers' EQ curves, by track.
    std::unordered_map<std::uint64_t, HeaderEqResponse> eq_responses;
    WaveformScratch waveform;
};

// What the Edit window's rows, headers and lanes share while it draws.
struct EditBody {
    const FrameContext& frame;
    EditWindowState& state;
    CommandSink& sink;
};

// ---- the position mapping ----------------------------------------------------------

// Samples of the timeline and points of the screen, for one frame.
struct EditMapping {
    float x0 = 0.0f;            // timeline.x0
    std::int64_t origin = 0;    // the sample at x0
    double samples_per_px = 1.0;

    static EditMapping of(const model::Session& session, const UiRect& timeline);
    // max(samples_per_px, 0.01); NaN counts as 0.01.
    double spp() const;
    // The screen x of a sample, unchecked: the painter clips.
    float x(std::int64_t sample) const;
    // The sample under a screen x, rounded half away from zero, saturating.
    std::int64_t sample_at(float x) const;
};

// ---- rows and measures -------------------------------------------------------------

// (track id, height) of every shown track in session order.
std::vector<std::pair<std::uint64_t, float>> track_row_heights(const model::Session& session, const UiState& ui);
// 276 + 112 for each header column the view flags show.
float track_header_width(const model::Session& session);
// The vertical scroll bar right of the timeline.
inline constexpr float edit_scroll_bar_width = 12.0f;
// The rulers of the block below the time ruler, in the user's order.
std::vector<std::string> visible_rulers(const model::Session& session, const UiState& ui);
// Everything above the timeline: 76, plus 4 and the rows when rulers show.
float ruler_area_height(const std::vector<std::string>& rulers);
float ruler_row_height(std::string_view name);
// The label of a ruler row ("Bars|Beats", "Markers 2" ...); empty for unknown names.
std::string_view ruler_label(std::string_view name);
// (track_header_width + 64) x (ruler_area_height + 100).
std::pair<float, float> edit_minimum_size(const model::Session& session, const UiState& ui);

// ---- scrolling and following -------------------------------------------------------

// The wheel's axis for this frame: false vertical (also on a tie), true
// horizontal. The totals grow while both are below 6 points, then freeze.
bool scroll_axis_horizontal(std::array<float, 2>& totals, bool continuing, float dx, float dy);
// The largest vertical offset: the last row may rise 40 points above the bottom.
float max_scroll_y(float content_h, float view_h);
// The origin after moving by px points, or none when it stays; keeps the
// fraction in `remainder`. Clamped to 0 … 2^40.
std::optional<std::int64_t> scroll_target(std::int64_t origin, double spp, double px, double& remainder);
inline constexpr std::int64_t max_scroll_origin = std::int64_t{1} << 40;

enum class FollowMode : std::uint8_t { Off, On };
FollowMode follow_mode(std::string_view scrolling);
// One playing frame of follow: updates the follow fields and gives the
// origin to scroll to, if any.
std::optional<std::int64_t> follow_step(EditLayout& layout, std::int64_t origin, std::int64_t playhead,
                                        bool playhead_visible, FollowMode mode);

// The insertion cursor's blink from the time of the last change: shown, and
// the seconds until the phase changes.
std::pair<bool, double> insertion_blink(double since_change);

// The extent the horizontal bar spans, in samples, with the session's
// content end (Session::content_end, which walks every clip).
double hscroll_extent(const model::Session& session, const UiRect& timeline, std::int64_t content_end);
// The horizontal thumb: x0 and x1.
std::pair<float, float> hscroll_thumb(const model::Session& session, const UiRect& timeline, std::int64_t content_end);

// ---- colours -----------------------------------------------------------------------

// `channel` × alpha/255, as the rules write it (channel × 0.4 + 0.5, truncated, for alpha 102).
std::uint8_t premultiply(std::uint8_t channel, float factor);

// ---- ruler ticks -------------------------------------------------------------------

struct RulerTick {
    std::int64_t at = 0;
    bool major = true;
    friend bool operator==(const RulerTick&, const RulerTick&) = default;
};
// The ticks of one row over start … end, in ascending order (about 400 majors at most).
std::vector<RulerTick> ruler_ticks(const model::Session& session, model::TimeFormat format, std::int64_t start,
                                   std::int64_t end);
// The Samples ruler's step at a zoom.
std::int64_t samples_ruler_step(double spp);
// A major tick's label.
std::string ruler_tick_label(const model::Session& session, model::TimeFormat format, std::int64_t at);
void draw_ruler_ticks(ImDrawList* painter, const model::Session& session, const UiRect& timeline, const UiRect& row,
                      std::int64_t start, std::int64_t end, model::TimeFormat format, bool last_row, bool light);

// ---- rulers --------------------------------------------------------------------------

// The tempo event with tick > 0 nearest to the pointer's x; the earlier on a tie.
std::optional<model::TempoEvent> nearest_tempo_event(const model::Session& session, const EditMapping& map,
                                                     float pointer_x);
// The sample of a tick through the tempo map.
std::int64_t tick_sample(const model::Session& session, std::int64_t tick);
// The snapped sample (grid modes only).
std::int64_t ruler_snap(const model::Session& session, std::int64_t sample);
// The ruler block in `area`, with its gestures.
void draw_edit_rulers(const FrameContext& frame, CommandSink& sink, UiRect area, const UiRect& timeline,
                      const std::vector<std::string>& names);

// ---- the Universe ----------------------------------------------------------------------

struct UniverseBlock {
    float x0 = 0.0f;
    float x1 = 0.0f;
    std::uint32_t row = 0;
    PackedColor colour = 0;
    friend bool operator==(const UniverseBlock&, const UniverseBlock&) = default;
};
// Blocks relative to the inner rectangle's x0, merged where touching blocks
// of a row share a colour; kept per revision and width.
struct UniverseState {
    std::uint64_t revision = 0;
    float width = -1.0f;
    std::int64_t total = 1;
    std::size_t rows = 0;
    std::vector<UniverseBlock> blocks;
};
// The session length the Universe spans: content end + 10 s, at least 1.
std::int64_t universe_total(const model::Session& session);
void build_universe_blocks(UniverseState& state, const model::Session& session, std::uint64_t revision, float width);
// The origin a click at fraction `at` (0 … 1 of the inner width) asks for.
std::int64_t universe_scroll_to(const model::Session& session, float at, float timeline_width);
void draw_universe(const FrameContext& frame, UniverseState& state, CommandSink& sink, UiRect panel,
                   float timeline_width);

// ---- the window ------------------------------------------------------------------------

inline constexpr std::string_view edit_window_id = "Edit";

// The Edit window's body in `state.panel`: the transport strip's room
// below, the window (or, while the waveform editor is active, its name)
// above, through `dock_panel_body` at its minimum size. It takes the
// frame's gesture into `state.gesture` first.
void draw_edit_window(const FrameContext& frame, EditWindowState& state, CommandSink& sink);
// The window's timeline part into `area` (L, T)-(R, B), with the gesture
// already in `state`.
void draw_edit_window(const FrameContext& frame, EditWindowState& state, CommandSink& sink, UiRect area);
// The body's first step: the frame's gesture becomes the state's.
void take_frame_gesture(const FrameContext& frame, EditWindowState& state);
// The host's step after the body: the gesture the body set becomes the
// frame's (`state.frame_gesture`).
void hand_edit_gesture(EditWindowState& state);
// The track row's lane and header; filled in by the row painting.
void draw_track_row(const EditBody& body, std::uint64_t track, const UiRect& row, const UiRect& timeline);

// ---- the marker row and the time ruler ------------------------------------------------

namespace qel_editor {

// The x of a sample in `view` (at least 0.01 samples per point).
float timeline_x(const model::ZoomState& zoom, const UiRect& view, std::int64_t sample);
// The sample under x, never below 0.
std::int64_t timeline_sample(const model::ZoomState& zoom, const UiRect& view, float x);
// The flag within 7 points of the pointer on the row; the later marker wins.
std::optional<std::uint32_t> marker_hit(const model::Session& session, const UiRect& row, const UiRect& view,
                                        std::optional<ImVec2> pointer);
double ruler_seconds_step(double samples_per_px, std::uint32_t sample_rate);
int ruler_seconds_decimals(double step);
// "12.5", "1:05.0", "1:01:05.0".
std::string ruler_seconds_label(double t, int decimals);
struct RulerSecondsTick {
    double seconds = 0.0;
    std::int64_t major = 0;
    std::int64_t half = 0;
    std::string label;
};
// The seconds scale's ticks over the view, 400 at most; the first second reads "hms".
std::vector<RulerSecondsTick> ruler_seconds_ticks(const model::Session& session, const UiRect& view);
void marker_row(const FrameContext& frame, CommandSink& sink, UiRect row, UiRect view);
void time_ruler(const FrameContext& frame, CommandSink& sink, UiRect ruler, UiRect view);
// A ruler's locate: `transport.locate` to `at`. A time selection holding `at`
// would keep the insertion point, the drawn playhead and the start of Play at
// its start, so it collapses to `at` first: what the user sees is where
// playback starts.
void locate_from_ruler(CommandSink& sink, const model::Session& session, std::int64_t at);

}  // namespace qel_editor

}  // namespace wavelark::desktop_ui
