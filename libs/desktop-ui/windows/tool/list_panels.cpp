// The dock's Tracks, Markers and History panels, and the Big Counter and
// Session Info windows.

#include <algorithm>

#include <imgui.h>

#include "tool_text.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/list_windows.hpp"
#include "wavelark/desktop_ui/strip_widgets.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/engine/session_info.hpp"
#include "wavelark/model/time_format.hpp"
#include "wavelark/desktop_ui/command_texts.hpp"

namespace wavelark::desktop_ui {

namespace {

// What the panels' rows are made from this frame.
ListRowsSource rows_source(const FrameContext& frame) {
    // The final true sets `filled`, which sets a real source apart from a panel's untouched one.
    // The values come from `frame.live`, so a second call in the same frame can see what a command
    // has just changed.
    return {frame.live.session(), frame.revision, frame.live.undo_stack().size(), frame.live.redo_stack().size(), true};
}

// The panel's contents one point inside its region, so that nothing they
// paint covers the outline of a floating window around them.
template <class Body>
void inset_panel(const char* id, DockRect region, Body&& body) {
    // One point is taken from each side: a region from 0 to 200 gives a child 198 wide, starting
    // at 1. The minimum of 1 matters because ImGui reads a size of 0 or less as "fill the space
    // left".
    const float width = std::max(region.x1 - region.x0 - 2.0f, 1.0f);
    const float height = std::max(region.y1 - region.y0 - 2.0f, 1.0f);
    ImGui::SetCursorScreenPos(ImVec2(region.x0 + 1.0f, region.y0 + 1.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4.0f, 4.0f));
    // A child without a border ignores WindowPadding unless this flag is set, so the 4-point
    // padding pushed above depends on it.
    if (ImGui::BeginChild(id, ImVec2(width, height), false, ImGuiWindowFlags_AlwaysUseWindowPadding)) body();
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

}  // namespace

// True tells the caller to remake its rows, and `now` is already stored by then. The undo and redo
// counts are compared too: one undo turning 3 and 0 into 2 and 1 is enough to renew. A source not
// yet filled is always renewed.
bool ListRowsSource::renew(const ListRowsSource& now) {
    if (filled && session == now.session && revision == now.revision && undo == now.undo && redo == now.redo)
        return false;
    *this = now;
    return true;
}

void tracks_panel(const FrameContext& frame, TracksPanelState& state, CommandSink& sink, DockRect region) {
    // The lists stay as they are while they are drawn: a command a row sent
    // remakes them before the next list.
    const auto renew = [&] {
        if (!state.made.renew(rows_source(frame))) return;
        state.tracks = track_list_row_data(*state.made.session);
        state.groups = group_list_row_data(*state.made.session);
    };
    inset_panel("tracks_panel", region, [&] {
        renew();
        const bool light = light_theme();
        section_header("TRACKS");
        // Tracks take 62 percent of the height left and groups the rest: of 400 points, 248 go to
        // the track list.
        const float height = 0.62f * ImGui::GetContentRegionAvail().y;
        if (ImGui::BeginChild("tracks_scroll", ImVec2(0.0f, std::max(height, 1.0f))))
            track_list_rows(state.tracks, track_list_colours(light), frame.live, sink);
        ImGui::EndChild();
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        section_header("GROUPS");
        // A track row's command may have changed the session since the first call, so the groups
        // are brought up to date before they are drawn.
        renew();
        if (ImGui::BeginChild("groups_scroll")) group_list_rows(state.groups, group_list_colours(light), frame.live, sink);
        ImGui::EndChild();
    });
}

// Adds just the inset; the rows and their renewal belong to `draw_memory_locations`.
void markers_panel(const FrameContext& frame, MemoryLocationsState& state, CommandSink& sink, DockRect region) {
    inset_panel("markers_panel", region, [&] { draw_memory_locations(frame, state, sink); });
}

void history_panel(const FrameContext& frame, HistoryPanelState& state, CommandSink& sink, DockRect region) {
    inset_panel("history_panel", region, [&] {
        // Titles are copied out before the list is drawn, so a row's command that changes the undo
        // stack leaves the strings being drawn intact. The next frame's renewal picks up the
        // change.
        if (state.made.renew(rows_source(frame))) {
            state.titles.clear();
            for (const engine::UndoEntry& e : frame.live.undo_stack())
                state.titles.push_back(undo_step_title(e.command, e.title));
        }
        if (ImGui::BeginChild("history_scroll")) undo_history_list(state.titles, state.titles.size(), frame.live, sink);
        ImGui::EndChild();
    });
}

void draw_memory_locations(const FrameContext& frame, MemoryLocationsState& state, CommandSink& sink) {
    // The buttons come before the renewal so that a marker they add or remove is already reflected
    // in this frame's grid.
    marker_actions_row(sink);
    if (state.made.renew(rows_source(frame))) state.rows = memory_location_rows(*state.made.session);
    if (ImGui::BeginChild("markers_scroll")) marker_grid(state.rows, frame, state, sink);
    ImGui::EndChild();
}

// A height of 100 gives size 60; heights below about 33 stay at 20 and those above 200 stay at
// 120.
float big_counter_font_size(float height) { return std::clamp(0.6f * height, 20.0f, 120.0f); }

std::int64_t big_counter_position(const FrameContext& frame) { return frame.shown_position; }

void draw_big_counter(const FrameContext& frame, CommandSink&) {
    const model::Session& s = *frame.session;
    const std::string text = model::format_position(big_counter_position(frame), s.edit.main_counter, s.sample_rate,
                                                    s.tempo, s.frame_rate, s.timecode_start);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 max(min.x + std::max(avail.x, 1.0f), min.y + std::max(avail.y, 1.0f));
    // Painting on the draw list does not move the layout cursor, so the Dummy claims the area that
    // the background and text cover.
    ImGui::Dummy(ImVec2(max.x - min.x, max.y - min.y));
    const bool light = light_theme();
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    dl.AddRectFilled(min, max, light ? rgb(224, 226, 231) : rgb(0, 0, 0), 4.0f);
    const float size = big_counter_font_size(max.y - min.y);
    ImFont* font = ImGui::GetFont();
    // Measured at the size it will be drawn in, with no width limit or wrapping, because the
    // centring below needs the real extent.
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str());
    // With edges at 10 and 210 and a text 120 wide, x is (220 - 120) / 2 = 50, leaving 40 on each
    // side. A text wider than the area sticks out equally left and right.
    const ImVec2 at((min.x + max.x - extent.x) * 0.5f, (min.y + max.y - extent.y) * 0.5f);
    dl.AddText(font, size, at, light ? rgb(22, 116, 45) : rgb(104, 220, 120), text.c_str());
}

void draw_session_info(const FrameContext& frame, SessionInfoState& cache, CommandSink&) {
    // The text is built again only for another session or revision, or while it is empty, as on
    // the first draw.
    if (cache.session != frame.session || cache.revision != frame.revision || cache.text.empty()) {
        cache.session = frame.session;
        cache.revision = frame.revision;
        cache.text = engine::session_info_text(*frame.session);
        cache.lines.clear();
        std::size_t from = 0;
        // Lines are kept as start and end offsets into `text`, so the two must be remade together.
        // "ab\ncd" gives (0, 2) and (3, 5); an empty line gives equal offsets, and a final newline
        // adds no extra line.
        while (from < cache.text.size()) {
            std::size_t end = cache.text.find('\n', from);
            if (end == std::string::npos) end = cache.text.size();
            cache.lines.emplace_back(from, end);
            from = end + 1;
        }
    }
    if (ImGui::BeginChild("session_info_scroll")) {
        const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
        // The clipper has just the visible rows drawn, which relies on all rows having the same
        // height; the fixed size of 11 provides that.
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(cache.lines.size()));
        while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const auto [a, b] = cache.lines[static_cast<std::size_t>(i)];
                tool_text::sized(std::string_view(cache.text).substr(a, b - a), 11.0f, colour);
            }
    }
    ImGui::EndChild();
}

}  // namespace wavelark::desktop_ui
