// The Window Configurations window: capture the interface state, restore it
// with one click, remove a row.

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/desktop_ui/info_windows.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/window_body.hpp"

namespace wavelark::desktop_ui {

void draw_window_configurations(const FrameContext& frame, CommandSink& sink) {
    // The list below is drawn as the capture left it, so a configuration added now already shows.
    if (ImGui::Button(translate("New Configuration\u2026").c_str()))
        sink.request(RunInterfaceCommand{"ui.config_add", Json::object()});
    ImGui::Separator();
    const auto& list = frame.ui.configurations;
    std::optional<std::size_t> restore, remove;
    for (std::size_t i = 0; i < list.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Button(fmt::format("{}  {}", i + 1, list[i].name).c_str())) restore = i;
        ImGui::SameLine();
        if (ImGui::SmallButton("\u2715")) remove = i;
        ImGui::PopID();
    }
    // Both replace what the rows were drawn from: they run once the list is done.
    if (remove) sink.request(RunInterfaceCommand{"ui.config_remove", Json{{"index", *remove}}});
    else if (restore) sink.request(RunInterfaceCommand{"ui.config_restore", Json{{"index", *restore}}});
}

}  // namespace wavelark::desktop_ui
