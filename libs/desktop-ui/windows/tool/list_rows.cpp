// The undo history, the track list and the group list, with the group
// menus and the group dialog's track check list.

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/list_windows.hpp"
#include "wavelark/desktop_ui/menu_paths.hpp"
#include "wavelark/desktop_ui/track_selection.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/desktop_ui/command_texts.hpp"

namespace wavelark::desktop_ui {

namespace {

// Draws three lists in immediate mode and turns clicks on them into commands. The row data
// functions copy what a frame needs out of a session, and the track and group row functions paint
// those copies. A click is sent to the sink by command name, so the rows here are not edited in
// place. Where a click or an open menu needs the track order, the selection or a group's members,
// the live session is read at that moment. Track and group rows share one helper for their area
// and one for their name, which keeps hit areas and painting on the same rectangle.
constexpr float list_row_height = 17.0f;
constexpr float list_name_size = 11.5f;

PackedColor rgb_of(const model::Rgb& c) { return rgb(c[0], c[1], c[2]); }

// A row as wide as the panel; its rectangle.
ImRect allocate_row(const char* id, bool interactive) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // At least one point wide, because the toolkit asserts on an invisible button of zero width.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // A dummy takes up the space without an ID or any clicks, which lets a caller lay its own
    // button over the same rectangle.
    if (interactive)
        ImGui::InvisibleButton(id, ImVec2(width, list_row_height));
    else
        ImGui::Dummy(ImVec2(width, list_row_height));
    return ImRect(min, ImVec2(min.x + width, min.y + list_row_height));
}

void paint_name(const ImRect& row, std::string_view text, PackedColor colour) {
    ImFont* font = ImGui::GetFont();
    // Centres the text by its size: a row from 100 to 117 gives (217 - 11.5) / 2 = 102.75 as the
    // top of the name. The 30 points on the left clear the dot and colour bar of a track, or the
    // letter chip of a group.
    const float y = (row.Min.y + row.Max.y - list_name_size) * 0.5f;
    ImGui::GetWindowDrawList()->AddText(font, list_name_size, ImVec2(row.Min.x + 30.0f, y), colour, text.data(),
                                        text.data() + text.size());
}

// Asks about the item submitted last, so call it straight after the row's button, before another
// widget takes that place.
bool secondary_click() { return ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right); }

// Selects the clicked track among every track of the session, hidden ones too.
void select_listed_track(const AppFacts& live, CommandSink& sink, std::uint64_t clicked, ClickModifiers modifiers) {
    // Read at the click, so the order and the present selection come from the session and not from
    // the rows that were drawn.
    const engine::SessionSnapshot session = live.session();
    std::vector<std::uint64_t> order;
    order.reserve(session->tracks.size());
    for (const model::Track& t : session->tracks) order.push_back(t.id);
    const std::vector<std::uint64_t> chosen =
        select_track_by_click(order, session->edit.selected_tracks, clicked, modifiers);
    (void)sink.run("edit.select", Json{{"tracks", chosen}});
}

// The draw calls take UTF-8, while a group's letter is held as one code point.
std::string letter_text(char32_t letter) {
    std::string out;
    base::utf8_append(out, letter);
    return out;
}

}  // namespace

// The values are matched by position, so their order here must follow that of the struct.
TrackListColours track_list_colours(bool light) {
    if (light) return {rgb(35, 36, 40), rgb(95, 98, 106), rgb(198, 216, 240), rgb(110, 113, 120)};
    return {rgb(198, 198, 198), rgb(138, 138, 138), rgb(40, 58, 82), rgb(200, 200, 200)};
}

GroupListColours group_list_colours(bool light) {
    if (light) return {rgb(35, 36, 40), rgb(95, 98, 106), rgb(20, 21, 24)};
    return {rgb(198, 198, 198), rgb(138, 138, 138), rgb(16, 16, 16)};
}

// ---- undo history ------------------------------------------------------------------------

std::size_t undo_steps_to(std::size_t i, std::size_t count) { return i < count ? count - i : 0; }

void undo_history_list(std::span<const std::string> titles, std::size_t count, const AppFacts& live,
                       CommandSink& sink) {
    // Keeps every titles[i - 1] below within the span when the caller's count is larger than the
    // list of titles.
    count = std::min(count, titles.size());
    // A new step (or an undo) brings the current one into view: the newest
    // entry stays visible as the list grows past the panel.
    // The toolkit limits a scroll to the content of the frame before, which
    // lacks the new row: the request stands for a few frames.
    ImGuiStorage& memory = *ImGui::GetStateStorage();
    // Both numbers live in the window's own storage between frames: the count last drawn, and the
    // frames for which the scroll request still stands.
    const ImGuiID shown_key = ImGui::GetID("qel-history-count"), follow_key = ImGui::GetID("qel-history-follow");
    // The default of -1 matches no count, so the first draw also scrolls to the current step.
    if (static_cast<std::size_t>(memory.GetInt(shown_key, -1)) != count) {
        memory.SetInt(shown_key, static_cast<int>(count));
        memory.SetInt(follow_key, 3);
    }
    // Set to 3, the counter is used in this same frame and in the two after it, then rests at 0.
    if (const int follow = memory.GetInt(follow_key, 0); follow > 0) {
        memory.SetInt(follow_key, follow - 1);
        const float row = ImGui::GetTextLineHeightWithSpacing();
        // The top of the current entry within the list; the test for 0 keeps count - 1 from
        // wrapping round.
        const float top = static_cast<float>(count == 0 ? 0 : count - 1) * row;
        const float view = ImGui::GetWindowHeight() - ImGui::GetStyle().WindowPadding.y * 2.0f;
        // Scrolls just when the entry is not wholly in view, and then puts it at the bottom edge.
        // With 30 steps, rows of 17 and a view of 100, top is 493 and the scroll becomes 493 + 17
        // - 100 = 410.
        if (top < ImGui::GetScrollY() || top + row > ImGui::GetScrollY() + view)
            ImGui::SetScrollY(std::max(top + row - view, 0.0f));
    }
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(count));
    // The click is noted while the rows are drawn and the undos run after the loop, so no command
    // runs while titles are still being read.
    std::size_t undos = 0;
    while (clipper.Step())
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            const std::size_t i = static_cast<std::size_t>(row) + 1;
            // What follows ## is not shown but counts towards the ID.
            const std::string label = fmt::format("{}  {}##undo{}", i, translate(titles[i - 1]), i);
            if (ImGui::Selectable(label.c_str(), i == count)) undos = undo_steps_to(i, count);
        }
    // One after the other; a step that fails leaves the others to run.
    for (std::size_t k = 0; k < undos; ++k) (void)sink.run("edit.undo", Json::object());
    const std::span<const engine::UndoEntry> redo = live.redo_stack();
    if (!redo.empty()) {
        const std::string text = translate(fmt::format("(redo) {}", undo_step_title(redo.back().command, redo.back().title)));
        // The title goes through "%s" because a percent sign in it would otherwise be read as a
        // format.
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(track_list_colours(light_theme()).muted), "%s", text.c_str());
    }
}

// ---- tracks ----------------------------------------------------------------------------

std::vector<TrackListRow> track_list_row_data(const model::Session& s) {
    std::vector<TrackListRow> out;
    out.reserve(s.tracks.size());
    const auto& selected = s.edit.selected_tracks;
    for (const model::Track& t : s.tracks)
        out.push_back({t.name, t.id, !t.hidden, t.color,
                       std::find(selected.begin(), selected.end(), t.id) != selected.end()});
    return out;
}

void track_list_rows(std::span<const TrackListRow> rows, const TrackListColours& colours, const AppFacts& live,
                     CommandSink& sink) {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    ImGuiListClipper clipper;
    // The height is given rather than measured and must equal what a row really advances, 17 plus
    // the item spacing. Change it together with allocate_row, or the scroll range and the rows
    // drawn drift apart.
    clipper.Begin(static_cast<int>(rows.size()), list_row_height + ImGui::GetStyle().ItemSpacing.y);
    while (clipper.Step())
        for (int n = clipper.DisplayStart; n < clipper.DisplayEnd; ++n) {
            const TrackListRow& row = rows[static_cast<std::size_t>(n)];
            // The button of each row is named "row", so the pushed ID tells them apart. It is
            // built from the track's ID and not its index, and so stays with the track when the
            // order changes.
            ImGui::PushID(fmt::format("track{}", row.id).c_str());
            const ImRect r = allocate_row("row", true);
            // True on the press and not on the release, which makes the click position read
            // further down the one of this very press.
            const bool row_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
            // Painted first so that the dot, the colour bar and the name lie on top of it.
            if (row.selected) dl.AddRectFilled(r.Min, r.Max, colours.selection);
            const ImVec2 dot(r.Min.x + 10.0f, (r.Min.y + r.Max.y) * 0.5f);
            // A visible track has a filled dot; a hidden one keeps just the ring drawn next.
            if (row.visible) dl.AddCircleFilled(dot, 3.5f, colours.dot, 12);
            dl.AddCircle(dot, 3.5f, colours.muted, 12, 1.0f);
            dl.AddRectFilled(ImVec2(r.Min.x + 20.0f, r.Min.y + 3.0f), ImVec2(r.Min.x + 24.0f, r.Min.y + 14.0f),
                             rgb_of(row.colour));
            paint_name(r, row.name, row.visible ? colours.text : colours.muted);
            // The dot's square is an area of its own: its click is not the row's.
            const ImRect dot_area(ImVec2(dot.x - 7.0f, dot.y - 7.0f), ImVec2(dot.x + 7.0f, dot.y + 7.0f));
            // The area reaches 7 points each way from the centre, so x from 3 to 17 within the row
            // counts as the dot. A press there on a visible track sends hidden = true, and on a
            // hidden one hidden = false.
            const bool on_dot = dot_area.Contains(ImGui::GetIO().MouseClickedPos[0]);
            if (row_clicked && on_dot) {
                (void)sink.run("track.hide", Json{{"tracks", Json::array({row.id})}, {"hidden", row.visible}});
            } else if (row_clicked) {
                const ImGuiIO& io = ImGui::GetIO();
                select_listed_track(live, sink, row.id, ClickModifiers{io.KeyCtrl, io.KeyShift});
            }
            ImGui::PopID();
        }
}

// ---- groups ----------------------------------------------------------------------------

std::vector<GroupListRow> group_list_row_data(const model::Session& s) {
    std::vector<GroupListRow> out;
    out.reserve(s.groups.size());
    for (const model::Group& g : s.groups) out.push_back({g.name, g.id, g.letter, g.active, g.color});
    return out;
}

void group_list_rows(std::span<const GroupListRow> rows, const GroupListColours& colours, const AppFacts& live,
                     CommandSink& sink) {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    {
        const ImRect all = allocate_row("group_all_row", false);
        paint_name(all, translate("<ALL>"), colours.text);
        // Goes back to the start of the dummy row so the button covers the painted name; the
        // button then moves the cursor past the row again.
        ImGui::SetCursorScreenPos(all.Min);
        ImGui::InvisibleButton("group_all", all.GetSize());
        if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
            (void)sink.run("edit.select_all", Json::object());
        if (secondary_click()) ImGui::OpenPopup("group_all_menu");
        if (ImGui::BeginPopup("group_all_menu")) {
            new_group_item(sink);
            ImGui::EndPopup();
        }
    }
    for (const GroupListRow& row : rows) {
        // Gives each group its own "row" button and its own "group_menu" popup. The popup has to
        // be opened and begun under the same pushed ID.
        ImGui::PushID(fmt::format("group{}", row.id).c_str());
        const ImRect r = allocate_row("row", true);
        const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
        const bool double_clicked = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
        const bool menu = secondary_click();
        if (row.active)
            dl.AddRectFilled(ImVec2(r.Min.x + 4.0f, r.Min.y + 2.0f), ImVec2(r.Min.x + 18.0f, r.Min.y + 15.0f),
                             rgb_of(row.colour), 1.0f);
        ImFont* bold = bold_font();
        // Falls back to the current font when there is no bold one; measuring and drawing must use
        // the same font for the letter to be centred.
        ImFont* font = bold ? bold : ImGui::GetFont();
        const std::string letter = letter_text(row.letter);
        // The chip runs from 4 to 18, so its centre is at 11: a letter 6 points wide starts at 11
        // - 3 = 8.
        const ImVec2 extent = font->CalcTextSizeA(10.0f, FLT_MAX, 0.0f, letter.c_str());
        dl.AddText(font, 10.0f,
                   ImVec2(r.Min.x + 11.0f - extent.x * 0.5f, (r.Min.y + r.Max.y) * 0.5f - extent.y * 0.5f),
                   row.active ? colours.chip : colours.muted, letter.c_str());
        paint_name(r, row.name, colours.text);
        // Both presses of a double click pass here, so the toggle is sent twice before the members
        // are selected.
        if (clicked) (void)sink.run("track.group_toggle", Json{{"group", row.id}});
        if (double_clicked) {
            const engine::SessionSnapshot session = live.session();
            // Stays an empty array if the group is no longer in the session.
            Json members = Json::array();
            for (const model::Group& g : session->groups)
                if (g.id == row.id) members = g.members;
            (void)sink.run("edit.select", Json{{"tracks", std::move(members)}, {"exact", true}});
        }
        if (menu) ImGui::OpenPopup("group_menu");
        if (ImGui::BeginPopup("group_menu")) {
            GroupMenuRow menu_row{row.id, {}, row.active};
            // Looked up in each frame the menu is open, so the members follow the session and not
            // the moment of the right click.
            const engine::SessionSnapshot session = live.session();
            for (const model::Group& g : session->groups)
                if (g.id == row.id) menu_row.members = g.members;
            group_menu(sink, menu_row);
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
}

// Must be called between the begin and end of an open popup.
void group_menu(CommandSink& sink, const GroupMenuRow& group) {
    if (ImGui::MenuItem(translate("Select Tracks in Group").c_str()))
        (void)sink.run("edit.select", Json{{"tracks", group.members}, {"exact", true}});
    // The state picks the label alone; both labels send the same toggle.
    if (ImGui::MenuItem(translate(group.active ? "Disable" : "Enable").c_str()))
        (void)sink.run("track.group_toggle", Json{{"group", group.id}});
    if (ImGui::MenuItem(translate("Delete Group").c_str()))
        (void)sink.run("track.ungroup", Json{{"group", group.id}});
}

void open_group_dialog(CommandSink& sink) { (void)open_command_dialog(sink, "track.group"); }

void new_group_item(CommandSink& sink) {
    if (ImGui::MenuItem(translate("New Group\u2026").c_str())) open_group_dialog(sink);
}

}  // namespace wavelark::desktop_ui
