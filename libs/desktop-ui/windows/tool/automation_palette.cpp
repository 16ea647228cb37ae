// The Write Automation window and the colour palette.

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/desktop_ui/info_windows.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/window_body.hpp"

namespace wavelark::desktop_ui {

// Draws two immediate-mode window bodies that turn clicks into commands run through the sink: one
// for automation modes and parameter kinds, one for a grid of colour swatches. Neither keeps
// anything between frames; the automation body reads the session again each time, so a checkbox
// shows a new state only once its command has changed the session. Building the palette command
// and switching a kind are split off from the drawing. Both bodies wrap their rows by hand,
// because ImGui does not wrap items placed with SameLine.
bool set_automation_kind_enabled(CommandSink& sink, std::string_view kind, bool enabled) {
    const UiResult result =
        sink.run(enabled ? "automation.enable_kind" : "automation.disable_kind", Json{{"kind", kind}});
    // A failed run, a reply that is not an object and one without "changed" all read as no change.
    return result && result->is_object() && result->value("changed", false);
}

void write_automation_window(const AppFacts& live, CommandSink& sink) {
    const engine::SessionSnapshot session = live.session();
    // Starts as an array, so with no track selected the command carries [] rather than null.
    Json tracks = Json::array();
    for (std::uint64_t id : session->edit.selected_tracks) tracks.push_back(id);

    ImGui::TextUnformatted(translate("Write automation for the selected tracks:").c_str());
    const ImGuiStyle& style = ImGui::GetStyle();
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    for (std::size_t i = 0; i < automation_modes.size(); ++i) {
        const std::string label = translate(automation_modes[i]);
        if (i > 0) {
            const float width = ImGui::CalcTextSize(label.c_str()).x + style.FramePadding.x * 2.0f;
            ImGui::SameLine();
            // SameLine has moved the cursor to where this button would start. With the cursor at
            // 360, a width of 60 and the right edge at 400, 420 is past the edge and the button
            // drops to the next row.
            if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
        }
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Button(label.c_str()))
            (void)sink.run("mix.automation_mode", Json{{"tracks", tracks}, {"mode", automation_modes[i]}});
        ImGui::PopID();
    }
    ImGui::Separator();
    ImGui::TextUnformatted(translate("Enabled parameters").c_str());
    for (std::string_view kind : automation_kinds) {
        // The session's flag marks a kind as switched off, hence the negation. Checkbox flips this
        // local copy on a click, so the value passed on is the state wanted.
        bool enabled = !session->edit.has_flag(automation_kind_flag(kind));
        if (ImGui::Checkbox(translate(kind).c_str(), &enabled)) (void)set_automation_kind_enabled(sink, kind, enabled);
    }
    ImGui::Separator();
    if (ImGui::Button(translate("Write to Current").c_str()))
        (void)sink.run("automation.write_to_current", Json::object());
    if (ImGui::Button(translate("Thin All").c_str())) (void)sink.run("automation.thin_all", Json::object());
}

const std::array<PaletteColor, 16> track_palette = {{
    {86, 132, 214}, {94, 170, 214}, {80, 190, 168}, {104, 186, 98}, {168, 196, 76}, {222, 196, 72},
    {230, 152, 62}, {222, 104, 72}, {214, 82, 110}, {196, 86, 168}, {150, 98, 206}, {110, 104, 214},
    {130, 150, 170}, {178, 140, 110}, {120, 170, 140}, {190, 120, 150},
}};

DialogCommand palette_command(std::size_t index, bool shift) {
    // at() throws std::out_of_range for an index of 16 or more. Index 0 gives "color": 0 for
    // tracks, but [86, 132, 214] for clips, so the order of the palette matters to tracks.
    const PaletteColor& c = track_palette.at(index);
    if (shift) return {"clip.color", Json{{"color", {c.r, c.g, c.b}}}};
    return {"track.color", Json{{"color", index}}};
}

void color_palette_window(CommandSink& sink) {
    ImGui::TextUnformatted(translate("Apply to selected tracks (Shift: selected clips)").c_str());
    constexpr float side = 28.0f;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    for (std::size_t i = 0; i < track_palette.size(); ++i) {
        if (i > 0) {
            ImGui::SameLine();
            if (ImGui::GetCursorScreenPos().x + side > right) ImGui::NewLine();
        }
        ImGui::PushID(static_cast<int>(i));
        // Taken before the button, which moves the cursor on; the fill needs the button's own
        // corner.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const bool clicked = ImGui::InvisibleButton("swatch", ImVec2(side, side));
        const PaletteColor& c = track_palette[i];
        ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + side, at.y + side), IM_COL32(c.r, c.g, c.b, 255),
                                                  3.0f);
        if (clicked) {
            DialogCommand command = palette_command(i, ImGui::GetIO().KeyShift);
            (void)sink.run(command.name, std::move(command.args));
        }
        ImGui::PopID();
    }
}

}  // namespace wavelark::desktop_ui
