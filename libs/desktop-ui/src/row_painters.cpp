/*
 * Draws two lists straight into the ImGui window, the slots of an effects rack and the rows of a
 * files panel, and turns the pointer input on them into commands. A row first submits its
 * invisible buttons, then paints over their area through the draw list, and last acts on the
 * clicks it remembered. Nothing here edits the session: changes and dialogs go out through the
 * command sink, and just the list of expanded files is altered in place. What a command changes is
 * therefore seen when the caller passes in fresh rows or inserts.
 */
#include "wavelark/desktop_ui/row_painters.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "plugin_slot_text.hpp"
#include "shared_helpers.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/strip_widgets.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"
#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/dsp/plugin.hpp"
#include "wavelark/engine/plugin_lookup.hpp"
#include "wavelark/engine/plugin_report.hpp"
#include "wavelark/desktop_ui/text_cells.hpp"

namespace wavelark::desktop_ui {

namespace {

// Text left-aligned at x and vertically centred on cy.
void text_at(ImDrawList& painter, float x, float cy, float size, ImU32 color, std::string_view text) {
    painter.AddText(ImGui::GetFont(), size, ImVec2(x, cy - size * 0.5f), color, text.data(), text.data() + text.size());
}

// A text drawn by `text_at`, for the inspection's text cells: its cell runs
// from the text's start to `cell_max`.
void noted_text(std::string_view text, ImVec2 start_mid, float size, ImVec2 cell_max) {
    // Measured with the same font and size as `text_at` uses, so the extent fits the drawn glyphs;
    // the two calls must be given the same size. The cell starts 4 px above the text's top.
    const ImVec2 extent = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    const ImVec2 min(start_mid.x, start_mid.y - size * 0.5f);
    note_text_cell(text, min, ImVec2(min.x + extent.x, min.y + extent.y), ImVec2(min.x, min.y - 4.0f), cell_max);
}

// A full-width row of the given height; its rectangle.
ImRect row_rect(float height) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // At least 1 px wide, because the rectangle's size goes to InvisibleButton, which asserts on a
    // zero size.
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    return ImRect(at, ImVec2(at.x + width, at.y + height));
}

// An item on top of the row submitted first, so that it takes the pointer
// where the two overlap; the cursor goes back to the row's start.
bool overlay_button(const char* id, const ImRect& area, const ImVec2& row_start) {
    ImGui::SetCursorScreenPos(area.Min);
    const bool clicked = ImGui::InvisibleButton(id, area.GetSize());
    // Moving the cursor submits no item, so right after this call IsItemHovered still speaks of
    // the overlay button.
    ImGui::SetCursorScreenPos(row_start);
    return clicked;
}

}  // namespace

std::string insert_display_name(std::string_view plugin_id) {
    // An id the lookup does not know is shown itself, passed through the translation like a name.
    if (const dsp::PluginInfo* info = engine::find_plugin_info(plugin_id)) return translate(info->name);
    return translate(plugin_id);
}

// Two names are drawn by hand here, and any other name goes on to `paint_icon`.
void paint_workspace_icon(ImDrawList& painter, ImVec2 min, ImVec2 max, std::string_view name, ImU32 color) {
    const float w = max.x - min.x, h = max.y - min.y;
    if (name == "file_session") {
        painter.AddRect(min, max, color, 1.0f);
        painter.AddLine(ImVec2(min.x + 2, min.y + h * 0.5f), ImVec2(max.x - 2, min.y + h * 0.5f), color);
    } else if (name == "file_audio") {
        painter.AddRect(min, max, color, 1.0f);
        for (int i = 1; i <= 3; ++i) {
            // Three upright strokes at a quarter, half and three quarters of the width, the middle
            // one tallest. In a box 16 wide and 12 high they stand at x 4, 8 and 12 and reach 2.4,
            // 4.2 and 2.4 px to either side of the centre line.
            const float x = min.x + w * static_cast<float>(i) / 4.0f;
            const float half = h * (i == 2 ? 0.35f : 0.2f);
            painter.AddLine(ImVec2(x, min.y + h * 0.5f - half), ImVec2(x, min.y + h * 0.5f + half), color);
        }
    } else {
        paint_icon(painter, min, max, name, color);
    }
}

void effects_rack_slots(const EffectsRackInput& in) {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    // Short racks are padded with empty rows up to `rack_min_rows`; a longer list shows all its
    // inserts.
    const std::size_t rows = std::max(in.inserts.size(), rack_min_rows);
    for (std::size_t i = 0; i < rows; ++i) {
        // The ids "slot" and "insert-slot" repeat in each row, so the row index has to be on the
        // ID stack to tell them apart.
        ImGui::PushID(static_cast<int>(i));
        const ImRect row = row_rect(rack_row_height);
        const ImVec2 start = row.Min;
        const float cy = row.GetCenter().y;
        // Null both for a padding row past the end of the list and for a slot in the list that
        // holds nothing; the rest of the loop treats the two alike.
        const model::Insert* insert = i < in.inserts.size() && in.inserts[i] ? &*in.inserts[i] : nullptr;

        // The power button first, so that it sits on top of the row.
        bool power_clicked = false;
        const ImVec2 power(row.Min.x + 34.0f, cy);
        if (insert) {
            const ImRect area(power.x - 9.0f, power.y - 9.0f, power.x + 9.0f, power.y + 9.0f);
            power_clicked = overlay_button(fmt::format("qel-power{}", i).c_str(), area, start);
            // Has to stay ahead of the row's own button, since IsItemHovered asks about the item
            // submitted last.
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", translate("Power (Bypass)").c_str());
        }
        const bool row_clicked = ImGui::InvisibleButton("slot", row.GetSize());
        const bool hovered = ImGui::IsItemHovered();

        // Painted after the button because the fill depends on `hovered`, and before the texts
        // because later draw calls cover earlier ones.
        painter.AddRectFilled(ImVec2(row.Min.x + 2, row.Min.y + 1), ImVec2(row.Max.x - 2, row.Max.y - 1),
                              (hovered ? in.hover_fill : in.slot_fill).packed(), 2.0f);
        // Slots are numbered from 1 on screen but from 0 in commands and targets.
        text_at(painter, row.Min.x + 10.0f, cy, 11.0f, in.secondary_color.packed(), std::to_string(i + 1));
        if (insert) {
            const ImU32 symbol = (insert->bypass ? inactive_grey : accent_color).packed();
            painter.AddCircle(power, 5.0f, symbol, 0, 1.5f);
            painter.AddLine(ImVec2(power.x, power.y - 7.0f), power, symbol, 1.5f);
            const auto absent = engine::plugin_absence(insert->plugin);
            std::string name = insert_display_name(insert->plugin);
            if (absent) name = insert_slot_absent_label(*insert, *absent);
            // Absence outranks bypass: an absent plugin keeps the warning colour and its own label
            // even while it is bypassed.
            text_at(painter, row.Min.x + 50.0f, cy, 12.0f,
                    absent ? detail::themed(0xb3261e, 0xff8a80)
                           : (insert->bypass ? in.secondary_color : in.name_color).packed(),
                    name);
            if (absent && hovered) ImGui::SetTooltip("%s", insert_slot_absent_tooltip(insert->plugin, *absent).c_str());
        }
        const ContextTarget target{in.track, i, std::nullopt};
        in.sink.context_menu("Effects Rack Slot", target);

        // One click leads to one action. The power button comes first, then a filled row opens its
        // plugin window, and an empty row opens the popup for choosing an insert. `power_clicked`
        // stays false on an empty row, so no bypass is sent for a slot without an insert.
        if (power_clicked) {
            (void)in.sink.run("mix.insert_bypass", Json{{"track", in.track}, {"slot", i}});
        } else if (row_clicked && insert) {
            in.sink.request(OpenPluginWindow{in.track, i});
        } else if (row_clicked) {
            // Opened and begun under the same pushed row index; moving either call outside it
            // would give the popup another id, and it would not show.
            ImGui::OpenPopup("insert-slot");
        }
        if (!insert) {
            // Places the popup against the row's lower left corner; it has to be set before
            // BeginPopup to apply to that window.
            ImGui::SetNextWindowPos(ImVec2(row.Min.x, row.Max.y));
            if (ImGui::BeginPopup("insert-slot")) {
                insert_slot_menu(in.sink, in.track, i, false);
                ImGui::EndPopup();
            }
        }
        ImGui::PopID();
    }
}

void toggle_expanded(std::vector<std::uint64_t>& expanded, std::uint64_t id) {
    // `remove` moves the ids that stay to the front and returns where the leftovers begin. With
    // {4, 7}, toggling 7 leaves {4} and toggling 9 gives {4, 7, 9}. An id that is stored twice
    // loses both copies.
    const auto gone = std::remove(expanded.begin(), expanded.end(), id);
    if (gone != expanded.end()) expanded.erase(gone, expanded.end());
    else expanded.push_back(id);
}

void files_panel_rows(std::span<const FilesPanelRow> rows, Rgba text_color, Rgba secondary_color, Rgba selection_fill,
                      std::vector<std::uint64_t>& expanded, CommandSink& sink) {
    using Kind = FilesPanelRow::Kind;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    for (std::size_t n = 0; n < rows.size(); ++n) {
        const FilesPanelRow& r = rows[n];
        // Keyed by position and not by `r.id`, so rows of different kinds that share an id number
        // still get separate ImGui ids.
        ImGui::PushID(static_cast<int>(n));
        const ImRect row = row_rect(22.0f);
        const ImVec2 start = row.Min;
        const float cy = row.GetCenter().y;
        // Clips sit under their file: the icon's centre moves from 32 to 62 px and the name from
        // 46 to 76 px.
        const float indent = r.kind == Kind::Clip ? 30.0f : 0.0f;
        const bool file = r.kind == Kind::AudioFile;

        bool toggled = false;
        // The 16 px square around the triangle is submitted before the row, so a click there
        // expands the file without also selecting it.
        if (file) {
            const ImVec2 c(row.Min.x + 10.0f, cy);
            toggled = overlay_button(fmt::format("qel-open{}", r.id).c_str(),
                                     ImRect(c.x - 8.0f, c.y - 8.0f, c.x + 8.0f, c.y + 8.0f), start);
        }
        // The session row answers no clicks.
        const bool primary = ImGui::InvisibleButton("row", row.GetSize()) && r.kind != Kind::Session;
        // Refers to the row's button, so it must directly follow it.
        const bool secondary = r.kind != Kind::Session && ImGui::IsItemClicked(ImGuiMouseButton_Right);

        // The selection goes down first, so that triangle, icon and texts stay visible on it.
        if (r.selected) painter.AddRectFilled(row.Min, row.Max, selection_fill.packed());
        if (file) {
            // Read before `toggled` is applied at the end of the row, so the triangle turns on the
            // next frame.
            const bool open = std::find(expanded.begin(), expanded.end(), r.id) != expanded.end();
            const ImVec2 c(row.Min.x + 10.0f, cy);
            paint_workspace_icon(painter, ImVec2(c.x - 5, c.y - 5), ImVec2(c.x + 5, c.y + 5),
                                 open ? "triangle_down" : "triangle_right", secondary_color.packed());
        }
        const ImVec2 icon(row.Min.x + 32.0f + indent, cy);
        if (r.kind == Kind::Clip) {
            painter.AddRectFilled(ImVec2(icon.x - 4.5f, icon.y - 4.5f), ImVec2(icon.x + 4.5f, icon.y + 4.5f),
                                  IM_COL32(r.color[0], r.color[1], r.color[2], 255), 1.0f);
        } else {
            paint_workspace_icon(painter, ImVec2(icon.x - 8, icon.y - 6), ImVec2(icon.x + 8, icon.y + 6),
                                 file ? "file_audio" : "file_session", secondary_color.packed());
        }
        // Also colours the third column, so a row's name and its last value match.
        const ImU32 lead = (r.kind == Kind::Session ? accent_color : text_color).packed();
        // The name never runs into the second column.
        painter.PushClipRect(row.Min, ImVec2(row.Max.x - 156.0f, row.Max.y), true);
        text_at(painter, row.Min.x + 46.0f + indent, cy, 12.0f, lead, r.name);
        painter.PopClipRect();
        // The second column starts 150 px and the third 80 px from the right edge; the name's clip
        // at 156 px leaves a 6 px gap.
        text_at(painter, row.Max.x - 150.0f, cy, 11.5f, secondary_color.packed(), r.second);
        // A file's status (Offline) is noted for the inspection; the session's is not.
        if (file && !r.second.empty())
            noted_text(r.second, ImVec2(row.Max.x - 150.0f, cy), 11.5f, ImVec2(row.Max.x - 80.0f, row.Max.y));
        text_at(painter, row.Max.x - 80.0f, cy, 12.0f, lead, r.third);

        if (file) {
            // Still the row's button: the painting above goes through the draw list, which submits
            // no items.
            if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
                // ImGui copies these bytes, so the payload does not depend on `rows` once the call
                // returns. A drop target has to read back the same integer type.
                ImGui::SetDragDropPayload("source-id", &r.id, sizeof r.id);
                ImGui::EndDragDropSource();
            }
            // A right click selects the file first, so its menu acts on it.
            if (secondary || primary) (void)sink.run("edit.select", Json{{"sources", {r.id}}});
            sink.context_menu("File", ContextTarget{std::nullopt, std::nullopt, r.id});
        } else if (r.kind == Kind::Clip) {
            // Opens on a right click on the row. Unlike a file's, this right click does not change
            // the selection, and the dialog is handed this one clip's id whatever is selected.
            if (ImGui::BeginPopupContextItem("clip-row")) {
                if (ImGui::MenuItem(translate("Clear\u2026").c_str()))
                    sink.request(OpenSessionDialog{"clear_clips", Json{{"clips", Json::array({r.id})}}});
                ImGui::EndPopup();
            }
            // The command takes a list of ids; here it holds the single clicked clip.
            if (primary) (void)sink.run("edit.select", Json{{"clips", {r.id}}});
        }
        if (toggled) toggle_expanded(expanded, r.id);
        ImGui::PopID();
    }
}

}  // namespace wavelark::desktop_ui
