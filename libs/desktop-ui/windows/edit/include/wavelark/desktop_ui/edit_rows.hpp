#pragma once
// The Edit window's track rows: the header cells right of the track header,
// the clips of the main lane with their waveforms and notes, the take lanes
// and the automation curves. Everything paints through the row's draw list;
// the row keeps nothing between frames.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/desktop_ui/rect.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/desktop_ui/waveform_scratch.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/model/session.hpp"

struct ImDrawList;

namespace wavelark::desktop_ui {

struct EditMapping;

// ---- row measures ------------------------------------------------------------------

// The main lane's height: the track height's points, 109 for a playing
// track of Medium or more outside the "sends", "fx" and "eq" header modes.
float main_lane_height(const model::Track& track, std::string_view header_mode);
// 96 when the interface shows an automation lane under the track (never for
// folders and video tracks), else 0.
float automation_lane_reserve(const model::Track& track, const UiState& ui);
// The shown header columns ("io" ... "comments") in their order.
std::vector<std::string_view> shown_header_columns(const model::EditState& edit);

// Shows the envelope lanes `lanes` under their tracks ("ui.set" of the
// interface state's shown lanes); the lanes are interface state, not the
// session's.
void set_shown_lanes(CommandSink& sink, const std::vector<LaneRef>& lanes);

// The part of `r` inside the painter's clip, empty (x1 ≤ x0 or y1 ≤ y0)
// when none: the rows' controls stay inside the track area, so a row below
// the window's edge never makes the window scroll.
UiRect clipped_to_painter(ImDrawList* painter, const UiRect& r);

// The visible span [lo, hi] of a timeline of width `width`.
std::pair<std::int64_t, std::int64_t> visible_span(const model::ZoomState& zoom, float width);
// Selected by id, or wholly inside the time selection of a selected track.
bool clip_drawn_selected(const model::EditState& edit, const model::Clip& clip, bool track_selected);

// ---- header cells ------------------------------------------------------------------

// "none", "Out 1-2", the bus's name (or "bus"), the hardware path's name.
std::string routing_label(const model::Session& session, const model::Route& route);
// A rounded box with its text at 10 points, cut at the box's right edge.
void draw_chip(ImDrawList* painter, const UiRect& box, PackedColor fill, std::string_view text, PackedColor text_colour);
// The texts of one read-only cell's chips (`lines` of them at most).
std::vector<std::string> header_cell_texts(const model::Session& session, const model::Track& track,
                                           std::string_view column, int lines);
// The shown cells of a row; the comment field runs `track.comments` merged
// under "comments:{id}" in every frame its text changes.
void draw_header_cells(const FrameContext& frame, CommandSink& sink, const model::Track& track, const UiRect& row);

// ---- automation ------------------------------------------------------------------------

struct AutomationScale {
    float lo = 0.0f;
    float hi = 1.0f;
    float fallback = 0.0f;  // drawn without points
};
AutomationScale automation_scale(const model::Track& track, const model::AutoParam& param);
// A parameter's curve across `r`, its points' markers and its label; `x0`
// is the screen x of the timeline's origin.
void paint_automation_lane(ImDrawList* painter, const model::Session& session, const model::Track& track,
                           const model::AutoParam& param, float x0, const UiRect& r, PackedColor colour, bool light);

// ---- clips -------------------------------------------------------------------------------

struct ClipPalette {
    PackedColor body = 0;
    PackedColor content = 0;
    PackedColor label = 0;
    PackedColor outline = 0;
    friend bool operator==(const ClipPalette&, const ClipPalette&) = default;
};
ClipPalette clip_palette(const std::optional<model::Rgb>& colour, bool selected, bool muted);
// A colour's premultiplied channels, alpha too, times k (+0.5, clamped,
// truncated), back in the packed straight form: k of its opacity.
PackedColor scale_premultiplied(PackedColor colour, float k);
// The view flags ("view.clip.*", "waveform.*") a clip's drawing reads,
// looked up once for every clip of a row.
struct ClipViewFlags {
    bool name = false, gain_line = false, gain_info = false, rating = false, sync_point = false;
    bool time_current = false, time_original = false, time_user = false, effects_status = false;
    bool overlap_shadows = false, transparency = false;
    bool rectified = false, power = false, outlines = false;
    static ClipViewFlags of(const model::EditState& edit);
};
// The palette as drawn: dimmed in automation view, 55 % with transparency.
ClipPalette drawn_clip_palette(const model::EditState& edit, const model::Clip& clip, bool selected,
                               bool automation_view);
ClipPalette drawn_clip_palette(const ClipViewFlags& flags, const model::Clip& clip, bool selected,
                               bool automation_view);

// One clip of a main lane `lane` (M), drawn at x0..x1 (x1 ≥ x0 + 1).
struct ClipPaint {
    const model::Session& session;
    const model::Track& track;
    const model::Clip& clip;
    const ClipViewFlags& flags;
    UiRect lane;
    UiRect timeline;
    float x0 = 0.0f;
    float x1 = 0.0f;
    bool selected = false;
    bool automation_view = false;
    // The Edit window's room for the waveform.
    WaveformScratch& scratch;
};
void draw_clip(ImDrawList* painter, const ClipPaint& clip);
// The fades of a clip drawn earlier, right of `from_x` (a later clip's left
// edge): both curves of a crossfade show over the later clip's body.
void draw_fades_over(ImDrawList* painter, const ClipPaint& earlier, float from_x);

// ---- clip content ------------------------------------------------------------------------

// The channels of a source drawn on a track: the summaries, at least one,
// at most the track format's speakers.
std::size_t drawn_channels(std::size_t summaries, const model::ChannelFormat& track_format);

// The content area and its visible part for the content painters.
struct ContentArea {
    UiRect area;     // (x0, top)-(x1, y1)
    UiRect visible;  // area ∩ M
};
// The columns of one channel (for tests and the painter alike).
std::vector<std::vector<WaveQuad>> waveform_quads(const model::Session& session, const model::Track& track,
                                                  const model::Clip& clip, const model::SourceAudio& audio,
                                                  const ContentArea& content, const UiRect& timeline);
// The same into the first channels of `scratch.channels` (their count
// returned; those after them are left as they were), whose vectors keep
// their room from one clip to the next.
std::size_t waveform_quads(const model::Session& session, const ClipViewFlags& flags, const model::Track& track,
                    const model::Clip& clip, const model::SourceAudio& audio, const ContentArea& content,
                    const UiRect& timeline, WaveformScratch& scratch);
void draw_audio_content(ImDrawList* painter, const ClipPaint& clip, const ContentArea& content,
                        const ClipPalette& palette);

struct NoteBox {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    PackedColor colour = 0;
};
std::vector<NoteBox> note_boxes(const model::Session& session, const model::Clip& clip, const ContentArea& content,
                                const UiRect& timeline, PackedColor content_colour);
void draw_midi_content(ImDrawList* painter, const ClipPaint& clip, const ContentArea& content,
                       const ClipPalette& palette);

// ---- the row --------------------------------------------------------------------------------

// A take lane click at sample p: the range to promote, none when nothing lies there.
std::optional<std::pair<std::int64_t, std::int64_t>> take_promote_range(const model::EditState& edit,
                                                                        const model::Playlist& take, std::int64_t p);

// ---- track-name menu (track_name_menu.cpp) -------------------------------

// The context menu of a track's header: its view, playlists, the ten track
// buttons, height and colour. Drawn into the open pop-up every frame while it
// is open from the Edit window's track headers. "Rename..." opens the
// "rename_track" dialog through the sink.
void track_name_menu(const AppFacts& live, CommandSink& sink, std::uint64_t track);
// The "Track View" submenu's choices for one track.
void track_view_menu(CommandSink& sink, const model::Track& track);

}  // namespace wavelark::desktop_ui
