// The Write Automation window and the colour palette.

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/desktop_ui/info_windows.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/window_body.hpp"

namespace wavelark::desktop_ui {

std::string automation_kind_flag(std::string_view kind) {
    std::string word(kind);
    std::ranges::replace(word, ' ', '_');
    return fmt::format("automation.enable.{}.off", word);
}

bool set_automation_kind_enabled(engine::Engine& engine, std::string_view kind, bool enabled) {
    const std::string flag = automation_kind_flag(kind);
    if (engine.session()->edit.has_flag(flag) != enabled) return false;
    // A step of its own, so undoing an earlier command leaves the flag alone.
    engine::SessionSnapshot before = engine.session();
    auto& flags = engine.session_mut().edit.flags;
    if (enabled) {
        if (const auto it = flags.find(flag); it != flags.end()) flags.erase(it);
    } else {
        flags.insert(flag);
    }
    engine.push_undo(enabled ? "Enable Automation Parameter" : "Disable Automation Parameter", std::move(before));
    engine.clear_merge_key();
    return true;
}

std::optional<std::pair<std::string_view, bool>> write_automation_window(CommandSink& sink) {
    const engine::SessionSnapshot session = sink.session();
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
            if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
        }
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Button(label.c_str()))
            (void)sink.run("mix.automation_mode", Json{{"tracks", tracks}, {"mode", automation_modes[i]}});
        ImGui::PopID();
    }
    ImGui::Separator();
    ImGui::TextUnformatted(translate("Enabled parameters").c_str());
    std::optional<std::pair<std::string_view, bool>> toggled;
    for (std::string_view kind : automation_kinds) {
        bool enabled = !session->edit.has_flag(automation_kind_flag(kind));
        if (ImGui::Checkbox(translate(kind).c_str(), &enabled)) toggled.emplace(kind, enabled);
    }
    ImGui::Separator();
    if (ImGui::Button(translate("Write to Current").c_str()))
        (void)sink.run("automation.write_to_current", Json::object());
    if (ImGui::Button(translate("Thin All").c_str())) (void)sink.run("automation.thin_all", Json::object());
    return toggled;
}

const std::array<PaletteColor, 16> track_palette = {{
    {86, 132, 214}, {94, 170, 214}, {80, 190, 168}, {104, 186, 98}, {168, 196, 76}, {222, 196, 72},
    {230, 152, 62}, {222, 104, 72}, {214, 82, 110}, {196, 86, 168}, {150, 98, 206}, {110, 104, 214},
    {130, 150, 170}, {178, 140, 110}, {120, 170, 140}, {190, 120, 150},
}};

DialogCommand palette_command(std::size_t index, bool shift) {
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
