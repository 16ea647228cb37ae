// The Memory Locations panel: the add buttons and the grid of markers and
// stored selections, recalled, renamed and deleted by number.

#include <cfloat>
#include <map>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "tool_text.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/list_windows.hpp"
#include "wavelark/desktop_ui/text_cells.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/model/time_format.hpp"
#include "wavelark/desktop_ui/text_field.hpp"

namespace wavelark::desktop_ui {

namespace {

// Shows the session's markers and stored selections as a table and sends what is done to them as
// commands that name the location by number. Session data is first turned into rows of ready text,
// which the grid then draws. Text being typed into a name is kept in the caller's buffers across
// frames, and goes out as a rename when the field loses focus. A rename asked for elsewhere
// arrives through the frame's dialogs and puts the keyboard focus into that row's name field.
std::string_view kind_text(model::MarkerKind kind) {
    switch (kind) {
        case model::MarkerKind::Marker: return "marker";
        case model::MarkerKind::Selection: return "selection";
        case model::MarkerKind::None: break;
    }
    return "none";
}

void strong(std::string_view text) {
    ImFont* bold = bold_font();
    // The push and the pop hang on the same test, so the font stack stays balanced when there is
    // no bold font.
    if (bold) ImGui::PushFont(bold);
    const std::string shown = translate(text);
    ImGui::TextUnformatted(shown.c_str());
    note_text_item(shown);
    if (bold) ImGui::PopFont();
}

// Belongs to the item submitted last, so it has to follow its button directly.
void tooltip(std::string_view text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", translate(text).c_str());
}

}  // namespace

std::vector<MemoryLocationRow> memory_location_rows(const model::Session& s) {
    std::vector<MemoryLocationRow> out;
    out.reserve(s.markers.size());
    const auto text = [&](std::int64_t p) {
        return model::format_position(p, s.edit.main_counter, s.sample_rate, s.tempo, s.frame_rate, s.timecode_start);
    };
    for (const model::MemoryLocation& m : s.markers) {
        MemoryLocationRow row;
        row.number = m.number;
        row.name = m.name;
        row.location = text(m.start);
        // Just a stored selection gets a length; for other kinds the text stays empty. The
        // subtraction saturates, so extreme positions give the largest or smallest value instead
        // of overflowing.
        if (m.kind == model::MarkerKind::Selection) row.length = text(base::sat_sub(m.end, m.start));
        row.kind = std::string(kind_text(m.kind));
        out.push_back(std::move(row));
    }
    return out;
}

// No value means there is nothing to send. Clearing a stored name is a change like any other and
// gives an empty string.
std::optional<std::string> memory_rename_on_commit(std::string_view typed, std::string_view stored) {
    if (typed == stored) return std::nullopt;
    return std::string(typed);
}

void memory_locations_buttons(CommandSink& sink) {
    if (ImGui::Button(translate("+ Marker").c_str())) (void)sink.run("markers.add", Json::object());
    ImGui::SameLine();
    if (ImGui::Button(translate("+ Selection").c_str())) (void)sink.run("markers.add", Json{{"kind", "selection"}});
}

void memory_locations_grid(std::span<const MemoryLocationRow> rows, const FrameContext& frame,
                           MemoryLocationsState& buffers, CommandSink& sink) {
    // The toolkit wants EndTable just when BeginTable returned true, hence the return before
    // anything is drawn.
    if (!ImGui::BeginTable("mem_grid", 6, ImGuiTableFlags_RowBg)) return;
    // The name field takes what is left; every other column is as wide as
    // its widest text, its bold header included, so none runs into the next.
    for (int c = 0; c < 6; ++c)
        ImGui::TableSetupColumn(nullptr, c == 1 ? ImGuiTableColumnFlags_WidthStretch : ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableNextRow();
    for (std::string_view head : {"#", "Name", "Location", "Length", "Type", ""}) {
        ImGui::TableNextColumn();
        if (!head.empty()) strong(head);
    }
    // A local copy, so that it can be cleared as soon as a row has taken the request.
    std::optional<std::uint32_t> rename = frame.dialogs ? frame.dialogs->marker_rename : std::nullopt;
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    // Only the rows in view are drawn; the row asked to rename is always drawn.
    std::optional<std::size_t> asked;
    if (rename)
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].number == *rename) asked = i;
    const auto draw_row = [&](std::size_t i) {
        const MemoryLocationRow& row = rows[i];
        // The delete buttons share one label, and the pushed number tells them apart.
        ImGui::PushID(static_cast<int>(row.number));
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        if (ImGui::SmallButton(fmt::format("{}", row.number).c_str()))
            (void)sink.run("markers.recall", Json{{"number", row.number}});
        tooltip("Recall");
        ImGui::TableNextColumn();
        // The field is rebuilt from the row in each frame, so unfinished typing would be lost
        // without the buffer.
        const auto buffered = buffers.typed.find(row.number);
        std::string field = buffered != buffers.typed.end() ? buffered->second : row.name;
        if (rename && *rename == row.number) {
            // Applies to the next widget, so it must come before the name field. The request is
            // then withdrawn, both here and through the sink, since a standing one would take the
            // focus again in the next frame.
            ImGui::SetKeyboardFocusHere();
            rename.reset();
            sink.request(RenameMarker{std::nullopt});
        }
        ImGui::SetNextItemWidth(-FLT_MIN);
        if (text_field(fmt::format("##mem_name{}", row.number).c_str(), field))
            buffers.typed[row.number] = field;
        // Runs once, as the field loses focus. "Verse" changed to "Verse 2" sends one rename;
        // leaving it as "Verse" sends none. The buffer is dropped either way, and the next frame
        // shows the name in the row.
        if (ImGui::IsItemDeactivated()) {
            if (auto renamed = memory_rename_on_commit(field, row.name))
                (void)sink.run("markers.edit", Json{{"number", row.number}, {"rename", std::move(*renamed)}});
            buffers.typed.erase(row.number);
        }
        ImGui::TableNextColumn();
        tool_text::sized(row.location, 11.0f, text);
        ImGui::TableNextColumn();
        tool_text::sized(row.length, 11.0f, text);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(translate(row.kind).c_str());
        ImGui::TableNextColumn();
        if (ImGui::SmallButton("\u2715")) (void)sink.run("markers.delete", Json{{"number", row.number}});
        tooltip("Delete");
        ImGui::PopID();
    };
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()));
    // Has to stand between Begin and the first Step. Without it a row scrolled out of view would
    // not be drawn and could not take the focus. The end index is exclusive, so this adds a single
    // row.
    if (asked) clipper.ForceDisplayRangeByIndices(static_cast<int>(*asked), static_cast<int>(*asked) + 1);
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) draw_row(static_cast<std::size_t>(i));
    ImGui::EndTable();
}

}  // namespace wavelark::desktop_ui
