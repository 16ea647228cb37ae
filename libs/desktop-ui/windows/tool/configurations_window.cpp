// The Window Configurations window: capture the interface state, restore it
// with one click, remove a row.

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/desktop_ui/info_windows.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/ui_state_apply.hpp"
#include "wavelark/desktop_ui/window_body.hpp"

namespace wavelark::desktop_ui {

bool add_window_configuration(UiState& ui, InterfaceRunState& run) {
    auto& list = ui.configurations;
    UiState copy = ui;
    copy.configurations.clear();
    Json value = copy.to_json_value();
    if (value.is_discarded() || value.is_null()) return false;
    list.push_back({fmt::format("Configuration {}", list.size() + 1), std::move(value)});
    run.active_configuration = list.size() - 1;
    return true;
}

std::optional<std::size_t> window_configurations_window(UiState& ui, InterfaceRunState& run) {
    if (ImGui::Button(translate("New Configuration\u2026").c_str())) (void)add_window_configuration(ui, run);
    ImGui::Separator();
    const auto list = ui.configurations;
    std::optional<std::size_t> restore, remove;
    for (std::size_t i = 0; i < list.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Button(fmt::format("{}  {}", i + 1, list[i].name).c_str())) restore = i;
        ImGui::SameLine();
        if (ImGui::SmallButton("\u2715")) remove = i;
        ImGui::PopID();
    }
    if (remove) {
        auto& live = ui.configurations;
        if (*remove < live.size()) live.erase(live.begin() + static_cast<std::ptrdiff_t>(*remove));
        auto& active = run.active_configuration;
        if (active && *active == *remove) active.reset();
        else if (active && *active > *remove) --*active;
        return std::nullopt;
    }
    return restore;
}

}  // namespace wavelark::desktop_ui
