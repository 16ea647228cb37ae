// The Appearance window's body and the values it keeps for one run.

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "wavelark/desktop_ui/frame_setup.hpp"
#include "wavelark/desktop_ui/info_windows.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/menu_widgets.hpp"
#include "wavelark/desktop_ui/option_lists.hpp"
#include "wavelark/desktop_ui/tool_windows.hpp"
#include "wavelark/desktop_ui/window_body.hpp"

namespace wavelark::desktop_ui {

// Draws the Appearance window as a table of settings with a Reset button, and gives access to the
// one InterfaceRunState held in WindowStates. The widgets start from the values in FrameContext in
// each frame and edit local copies. Changes leave through the sink or run_theme_choice, so a
// widget keeps a new value only once a later frame carries it.
InterfaceRunState& interface_run_state(WindowStates& windows) {
    // Kept beside the window states under an id no window has.
    return windows.state<InterfaceRunState>("interface run state");
}

float interface_scale(WindowStates& windows) { return interface_run_state(windows).interface_scale; }

// Covers the scale, the motion setting and the theme; the auto-update setting keeps its value.
void appearance_reset(CommandSink& sink) {
    sink.request(RunInterfaceCommand{"ui.interface_scale", Json{{"value", 1.0}}});
    sink.request(RunInterfaceCommand{"ui.reduce_motion", Json{{"value", false}}});
    (void)sink.run("ui.theme", Json{{"mode", "dark"}});
}

namespace {

std::string_view theme_label(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::System: return "System";
    case ThemeMode::Light: return "Light";
    case ThemeMode::Dark: return "Dark";
    }
    // Reached only if the mode holds a value without a case above.
    return "Dark";
}

// The slider moves in steps of 5 %.
float scale_step(float value) { return 0.75f + std::round((value - 0.75f) / 0.05f) * 0.05f; }

// A check box without text whose change runs the interface's own step `name`.
void flag_box(const char* id, bool on, std::string_view name, CommandSink& sink) {
    // on is this function's own copy. Checkbox flips it, so the request carries the new state.
    if (ImGui::Checkbox(id, &on)) sink.request(RunInterfaceCommand{std::string(name), Json{{"value", on}}});
}

void appearance_settings_rows(const FrameContext& frame, CommandSink& sink) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(translate("Interface scale").c_str());
    ImGui::TableNextColumn();
    float scale = frame.interface_scale;
    std::string shown = scale_percent_text(scale);
    // The value text is a format: its percent sign is written twice.
    std::string format;
    for (char c : shown) format += c == '%' ? std::string("%%") : std::string(1, c);
    // The slider also takes typed numbers, which may lie outside its range, so the result is
    // clamped after being rounded to a step. For example, 1.13 is 7.6 steps above 0.75, which
    // rounds to 8 and gives 1.15.
    if (ImGui::SliderFloat("##interface_scale", &scale, 0.75f, 1.5f, format.c_str()))
        sink.request(
            RunInterfaceCommand{"ui.interface_scale", Json{{"value", std::clamp(scale_step(scale), 0.75f, 1.5f)}}});

    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(translate("Reduce motion").c_str());
    ImGui::TableNextColumn();
    // Without a setup the box shows as off.
    flag_box("##reduce_motion", frame.setup && frame.setup->reduced_motion, "ui.reduce_motion", sink);

    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(translate("Theme").c_str());
    ImGui::TableNextColumn();
    const ThemeMode theme = frame.ui.theme;
    // Starts each frame as "none chosen", and is passed to run_theme_choice even while the list is
    // closed.
    std::uint8_t chosen = no_theme_chosen;
    if (ImGui::BeginCombo("##theme_mode", translate(theme_label(theme)).c_str())) {
        theme_options(ThemeField{static_cast<std::uint8_t>(theme), chosen});
        ImGui::EndCombo();
    }
    run_theme_choice(sink, chosen);

    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(translate("Auto-update configuration").c_str());
    ImGui::TableNextColumn();
    flag_box("##auto_update", frame.dialogs && frame.dialogs->config_auto_update, "window.config_auto_update", sink);
}

}  // namespace

void draw_appearance(const FrameContext& frame, CommandSink& sink) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 4.0f));
    if (ImGui::BeginTable("ui_custom", 2)) {
        appearance_settings_rows(frame, sink);
        ImGui::EndTable();
    }
    // Outside the if, because the style was pushed whether or not the table opened. EndTable, by
    // contrast, belongs only to a table that did.
    ImGui::PopStyleVar();
    if (ImGui::Button(translate("Reset").c_str())) appearance_reset(sink);
}

}  // namespace wavelark::desktop_ui
