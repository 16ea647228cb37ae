#pragma once
// The panels that work on the session from lists: Memory Locations, the
// undo history, the track and group lists (the dock's "memory", "history"
// and "tracks" panels), the group menus, and the Big Counter and Session
// Info windows. Rows are rebuilt from the session every frame; every change
// is a command through the interface's entry.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/desktop_ui/dialog_state.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui {

class CommandSink;
class WindowStates;
struct FrameContext;

// ---- the side panels' rows ------------------------------------------------------------

// What a side panel's rows were made from. They are made again when the
// session or the undo history has moved on rather than every frame: a large
// session's rows are many. Interface thread only.
struct ListRowsSource {
    // Held, so that no later session can take its place in memory unnoticed.
    std::shared_ptr<const model::Session> session;
    std::uint64_t revision = 0;
    std::size_t undo = 0;
    std::size_t redo = 0;
    bool filled = false;
    // Takes `now` and says whether it differs from what the rows were made from.
    bool renew(const ListRowsSource& now);
};

// ---- Memory Locations ----------------------------------------------------------------

struct MemoryLocationRow {
    std::uint32_t number = 0;
    std::string name;
    std::string location;
    // Empty unless the location is a selection.
    std::string length;
    std::string kind;
    friend bool operator==(const MemoryLocationRow&, const MemoryLocationRow&) = default;
};
std::vector<MemoryLocationRow> memory_location_rows(const model::Session& session);
// "+ Marker" and "+ Selection".
void memory_locations_buttons(CommandSink& sink);
// The Memory Locations panel's memory: the names being typed, by number,
// and its rows. Its host keeps it under `memory_locations_state_id` and
// never drops it.
inline constexpr std::string_view memory_locations_state_id = "mem_name";
struct MemoryLocationsState {
    std::map<std::uint32_t, std::string> typed;
    ListRowsSource made;
    std::vector<MemoryLocationRow> rows;
};
// The striped grid "mem_grid": recall, rename, delete by number. The row
// asked to rename (the frame's DialogState::marker_rename) takes the
// keyboard once drawn, and the sink hears that the request is done.
void memory_locations_grid(std::span<const MemoryLocationRow> rows, const FrameContext& frame,
                           MemoryLocationsState& state, CommandSink& sink);
// The side panel's names for the same two parts.
inline void marker_actions_row(CommandSink& sink) { memory_locations_buttons(sink); }
inline void marker_grid(std::span<const MemoryLocationRow> rows, const FrameContext& frame,
                        MemoryLocationsState& state, CommandSink& sink) {
    memory_locations_grid(rows, frame, state, sink);
}
// What a name field does as it loses the focus: the rename to send, if any.
std::optional<std::string> memory_rename_on_commit(std::string_view typed, std::string_view stored);

// ---- undo history, tracks and groups ---------------------------------------------------

// The number of undo steps a click on step `i` (1-based) of `count` takes.
std::size_t undo_steps_to(std::size_t i, std::size_t count);
// A click on a step sends "edit.undo" until that step is the newest; the
// redo stack's newest title follows.
void undo_history_list(std::span<const std::string> titles, std::size_t count, const AppFacts& live,
                       CommandSink& sink);

struct TrackListRow {
    std::string name;
    std::uint64_t id = 0;
    bool visible = true;
    model::Rgb colour;
    bool selected = false;
};
struct TrackListColours {
    PackedColor text;
    PackedColor muted;
    PackedColor selection;
    PackedColor dot;
};
std::vector<TrackListRow> track_list_row_data(const model::Session& session);
void track_list_rows(std::span<const TrackListRow> rows, const TrackListColours& colours, const AppFacts& live,
                     CommandSink& sink);

struct GroupListRow {
    std::string name;
    std::uint64_t id = 0;
    char32_t letter = U'a';
    bool active = false;
    model::Rgb colour;
};
struct GroupListColours {
    PackedColor text;
    PackedColor muted;
    PackedColor chip;
};
std::vector<GroupListRow> group_list_row_data(const model::Session& session);
void group_list_rows(std::span<const GroupListRow> rows, const GroupListColours& colours, const AppFacts& live,
                     CommandSink& sink);

// The list colours of the light or dark theme.
TrackListColours track_list_colours(bool light);
GroupListColours group_list_colours(bool light);

// The group row's menu: select its members, enable or disable, delete.
struct GroupMenuRow {
    std::uint64_t id = 0;
    std::vector<std::uint64_t> members;
    bool active = false;
};
void group_menu(CommandSink& sink, const GroupMenuRow& group);
// "New Group…": the group dialog, opened through the pending dialog.
void new_group_item(CommandSink& sink);
// Opens the dialog of `track.group`.
void open_group_dialog(CommandSink& sink);

// ---- the side panels ---------------------------------------------------------------------

// Each reads the session and the undo history through `sink`, with `frame`
// for the revision its rows were made at, and keeps its rows in its state.
// The hosts keep the states under these ids and never drop them.
inline constexpr std::string_view tracks_panel_state_id = "tracks_panel";
inline constexpr std::string_view history_panel_state_id = "history_panel";
struct TracksPanelState {
    ListRowsSource made;
    std::vector<TrackListRow> tracks;
    std::vector<GroupListRow> groups;
};
struct HistoryPanelState {
    ListRowsSource made;
    std::vector<std::string> titles;
};
void tracks_panel(const FrameContext& frame, TracksPanelState& state, CommandSink& sink, DockRect region);
// The Memory Locations panel: its buttons and grid inside `region`.
void draw_memory_locations(const FrameContext& frame, MemoryLocationsState& state, CommandSink& sink);
void markers_panel(const FrameContext& frame, MemoryLocationsState& state, CommandSink& sink, DockRect region);
void history_panel(const FrameContext& frame, HistoryPanelState& state, CommandSink& sink, DockRect region);

// ---- Big Counter and Session Info ----------------------------------------------------------

// 0.6 of the height, within 20 to 120 points.
float big_counter_font_size(float height);
// The waveform editor's playhead while it is active, the transport
// position while playing, else the edit playhead.
std::int64_t big_counter_position(const FrameContext& frame);
inline constexpr std::string_view big_counter_window_id = "Big Counter";
inline constexpr std::string_view session_info_window_id = "Session Info";
// The counter reads the frame afresh and keeps nothing.
void draw_big_counter(const FrameContext& frame, CommandSink& sink);
// The text of a large session is long: it is made once per revision and
// only the lines in view are drawn.
struct SessionInfoState {
    std::shared_ptr<const model::Session> session;
    std::uint64_t revision = 0;
    std::string text;
    // Each line's [begin, end) in `text`.
    std::vector<std::pair<std::size_t, std::size_t>> lines;
};
void draw_session_info(const FrameContext& frame, SessionInfoState& state, CommandSink& sink);

}  // namespace wavelark::desktop_ui
