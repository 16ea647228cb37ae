#pragma once
// The multitrack workspace's panels and bars: the transport strip under the
// editor, the top toolbar, the status bar, the Selection/View, Levels,
// Files, Effects Rack and Favorites panels, the dock's side panels and the
// import report view. Each body draws from the frame it is given and its own
// state (kept by its host under the window id beside it) and changes things
// only through its command sink; the pure parts (layouts, texts, the commands
// a typed time makes) are split out so the tests can read them without a
// toolkit.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/dialog_state.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/rect.hpp"
#include "wavelark/desktop_ui/row_painters.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/engine/import_report.hpp"
#include "wavelark/model/time_format.hpp"

namespace wavelark::desktop_ui {

class PlaybackLink;
struct ImportReportDialog;

// ---- shared ---------------------------------------------------------------------

// The column header row of the Files and Favorites panels: 20 high across the
// window's available width; a negative offset counts from the right edge.
struct HeaderColumn {
    std::string_view label;
    float offset = 0.0f;
};
UiRect panel_header_row(std::span<const HeaderColumn> columns);

// ---- transport panel ---------------------------------------------------------------

struct TransportLayout {
    bool wide = false;
    float button = 0.0f;
    float transport_pitch = 0.0f;
    float zoom_pitch = 0.0f;
    std::size_t zoom_count = 0;
    float zoom_start = 0.0f;
    float transport_start = 0.0f;
};
// `left`: the time text's right edge + 16; `right`: the panel's right edge - 8.
TransportLayout transport_layout(float left, float right);
// The zoom buttons shown with `count` of them, in drawing order.
std::vector<std::string_view> shown_zoom_buttons(std::size_t count);
// Minutes (not wrapped), two-digit seconds and milliseconds: "1:23.456".
std::string waveform_clock_text(std::int64_t position, std::uint32_t rate);
// The time display's text this frame; the frame's view lends the waveform
// editor.
std::string transport_time_text(const FrameContext& frame);
// Why the Waveform editor cannot play `doc` on `playback`, as the Play button says it.
std::string_view waveform_play_reason(const engine::WaveformDocument* doc, const PlaybackLink* playback);
// The strip keeps nothing between frames (its popups are the toolkit's).
inline constexpr std::string_view transport_panel_window_id = "qel-transport-panel";
// The strip along the bottom of the editor panel, in `rect`.
void draw_transport_panel(const FrameContext& frame, CommandSink& sink, UiRect rect);
// The strip's rectangle at the bottom of the editor panel `panel`.
UiRect transport_strip(UiRect panel);

// ---- top toolbar ---------------------------------------------------------------------

struct ToolbarTool {
    std::string_view icon;
    std::string_view label;
    std::string_view key;
    std::string_view tool;  // empty: not available
};
std::span<const ToolbarTool> toolbar_tools();
// Whether the tool's button is outlined.
bool toolbar_tool_checked(const ToolbarTool& tool, bool razor_mode, model::Tool current);
// The help search field's text until Enter hands it to the command search.
struct TopToolbarState {
    std::string search;
};
inline constexpr std::string_view top_toolbar_window_id = "qel-top-toolbar";
void draw_top_toolbar(const FrameContext& frame, TopToolbarState& state, CommandSink& sink, UiArea area);

// ---- status bar ----------------------------------------------------------------------

// The channels the uncompressed size counts: the first output's, 2 outside 2..16.
std::uint32_t status_size_channels(const model::Session& session);
// "48000 Hz • 32-bit Mixing", "21.97 MB" and the duration, each unless hidden,
// in drawing order (the last one rightmost), for the session's content end
// `content_end` (Session::content_end walks every clip).
std::vector<std::string> status_bar_texts(const model::Session& session, std::span<const std::string> hidden,
                                          std::int64_t content_end);
// The Waveform line: "48000 Hz · 2 Channels · 24 bits · 12.500 s".
std::string waveform_status_text(const engine::WaveformDocument& doc);
// The bar keeps nothing between frames; the status line and the waveform
// editor's open audio file come from the frame's live view.
inline constexpr std::string_view status_bar_window_id = "qel-status-bar";
void draw_status_bar(const FrameContext& frame, CommandSink& sink, UiArea area);

// ---- Selection/View ------------------------------------------------------------------

struct SelectionViewEdit {
    std::uint32_t row = 0;     // 0 Selection, 1 View
    std::uint32_t column = 0;  // 0 Start, 1 End, 2 Duration
    std::string text;
};
struct SelectionViewLayout {
    float label_width = 0.0f;
    float column_width = 0.0f;
};
SelectionViewLayout selection_view_layout(float width);
struct SelectionViewRow {
    std::int64_t start = 0;
    std::int64_t end = 0;
};
// The two rows as the panel shows them this frame, with the Edit window's
// lane `frame.lane_width` pixels wide; the frame's view lends the waveform
// editor.
std::array<SelectionViewRow, 2> selection_view_rows(const FrameContext& frame);
// The three texts of a row: start, end, duration.
std::array<std::string, 3> selection_view_texts(const FrameContext& frame, SelectionViewRow row);
// A command the commit sends.
struct WorkspaceCommand {
    std::string name;
    Json args;
    friend bool operator==(const WorkspaceCommand&, const WorkspaceCommand&) = default;
};
// The commands of a typed time; none when the text cannot be read (the
// status line then says so) or the document cannot take it.
std::optional<std::vector<WorkspaceCommand>> selection_view_commit(const FrameContext& frame, CommandSink& sink,
                                                                   const SelectionViewEdit& edit);
// "Selection End: 0:01.000", each half translated.
std::string selection_cell_tooltip(std::string_view row_label, std::size_t column, std::string_view value);
// The cell being typed over, none while the panel only shows.
struct SelectionViewState {
    std::optional<SelectionViewEdit> edit;
};
inline constexpr std::string_view selection_view_window_id = "qel-selection-view";
void draw_selection_view(const FrameContext& frame, SelectionViewState& state, CommandSink& sink, UiRect rect);

// ---- Levels ----------------------------------------------------------------------------

struct LevelsGeometry {
    UiRect meter;
    float x0 = 0.0f;
    float width = 1.0f;
    float bar_height = 1.0f;
    float green_end = 0.0f;
    float yellow_end = 0.0f;
    // The x of a dB value.
    float x_of(float db) const;
};
LevelsGeometry levels_geometry(UiRect area);
// The (x from, x to, zone 0 green / 1 yellow / 2 red) fills of a level.
struct LevelFill {
    float from = 0.0f, to = 0.0f;
    int zone = 0;
};
std::vector<LevelFill> level_fills(const LevelsGeometry& g, float level);
// The panel keeps nothing between frames; the meters are the frame's.
inline constexpr std::string_view levels_window_id = "qel-levels";
// A click clears the clip indicators: the command in the Multitrack editor,
// the main meter's own in the Waveform editor.
void draw_levels(const FrameContext& frame, CommandSink& sink, UiRect rect);

// ---- Files -----------------------------------------------------------------------------

// A file's length at the session's rate.
std::int64_t source_length_at_rate(std::uint64_t frames, std::uint32_t file_rate, std::uint32_t session_rate);
// The clips of one file (`file` set) or of no file, appended.
void collect_clip_rows(const model::Session& session, std::optional<std::uint64_t> file, std::string_view filter,
                       std::vector<FilesPanelRow>& rows);
// The session row, the files (with the clips of expanded ones) and the clips without a file.
std::vector<FilesPanelRow> files_panel_row_list(const model::Session& session, bool modified, std::string_view filter,
                                                std::span<const std::uint64_t> expanded);
// The filter's text and the files shown with their clips.
struct FilesPanelState {
    std::string filter;
    std::vector<std::uint64_t> expanded;
};
inline constexpr std::string_view files_panel_window_id = "qel-files";
// The Multitrack editor's part of the panel; its host draws the Waveform
// editor's part (waveform_files_section) above it.
void draw_files_panel(const FrameContext& frame, FilesPanelState& state, CommandSink& sink, UiRect rect);

// ---- Effects Rack, Favorites and the other side panels ----------------------------------

// The first selected track when it has a rack.
const model::Track* effects_rack_track(const model::Session& session);
// The rack keeps nothing of its own: its slots are the selected track's.
inline constexpr std::string_view effects_rack_window_id = "qel-effects-rack";
void draw_effects_rack(const FrameContext& frame, CommandSink& sink, UiRect rect);
struct Favorite {
    std::string_view label;
    std::string_view command;  // empty: not offered
};
std::span<const Favorite> favorites();
void favorites_list(const AppFacts& live, CommandSink& sink);
// The list's height limit with `left` below the header row.
float favorites_list_height(float left);
inline constexpr std::string_view favorites_window_id = "qel-favorites";
void draw_favorites(const FrameContext& frame, CommandSink& sink, UiRect rect);
// The two placeholder panels keep nothing between frames.
void draw_media_browser(const FrameContext& frame, CommandSink& sink, UiRect rect);
void draw_essential_sound(const FrameContext& frame, CommandSink& sink, UiRect rect);
void draw_video_panel(const FrameContext& frame, CommandSink& sink, UiRect rect);
// The waveform editor's open audio file's undo and redo steps.
void draw_waveform_history(const FrameContext& frame, CommandSink& sink, UiRect rect);
// The Files panel in the Waveform editor: its file buttons, its documents
// and the way back to the Multitrack editor.
void waveform_files_section(const FrameContext& frame, CommandSink& sink);

// ---- import report -----------------------------------------------------------------------

// Category headings in the chosen language.
std::string_view import_report_heading(std::size_t category, bool thai);
// The count shown beside a category.
std::uint64_t import_report_count(const engine::ImportReport& report, std::size_t category);
// Whether "Find Media in a Folder…" is offered.
bool import_report_offers_find(const engine::ImportReport& report, bool has_chooser);
// One frame of the view over the pending dialog's record; "Find Media in a
// Folder…" opens the shell's folder chooser of `frame.dialogs`, and the relink
// comes as the outcome of the frame in which its answer has arrived.
ImportReportOutcome draw_import_report(const FrameContext& frame, ImportReportDialog& state, CommandSink& sink);

}  // namespace wavelark::desktop_ui
