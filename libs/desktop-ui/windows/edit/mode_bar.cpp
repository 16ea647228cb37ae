// The band above the header column: which area the headers show, and the
// click, stretch, snap and auto-scroll toggles.

#include <array>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "wavelark/desktop_ui/editor_controls.hpp"
#include "wavelark/desktop_ui/qel_editor.hpp"
#include "wavelark/desktop_ui/rect.hpp"
#include "wavelark/desktop_ui/window_body.hpp"

namespace wavelark::desktop_ui {

namespace {

// The key does three jobs at once: it names the icon, tells the button's widget id apart from its
// neighbours, and is the value stored in qel_header_mode.
struct ModeButton {
    std::string_view key;
    std::string_view tooltip;
};
constexpr std::array<ModeButton, 4> mode_buttons = {{
    {"io", "Inputs/Outputs"}, {"fx", "Effects"}, {"sends", "Sends"}, {"eq", "EQ"}}};

// Hashes the key on top of the id of the literal, so equal keys under different literals give
// different widgets. Both hashes take explicit lengths, so neither view has to end in a null
// character.
ImGuiID pair_id(std::string_view literal, std::string_view key) {
    const ImGuiID seed = ImGui::GetID(literal.data(), literal.data() + literal.size());
    return ImHashStr(key.data(), key.size(), seed);
}

}  // namespace

void draw_header_mode_bar(const FrameContext& frame, CommandSink& sink, const UiRect& bar) {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    dl.AddRectFilled(ImVec2(bar.x0, bar.y0), ImVec2(bar.x1, bar.y1), IM_COL32(35, 35, 35, 255));
    const float top = bar.y1 - 23.0f, bottom = bar.y1 - 1.0f;
    const std::string_view mode = header_mode_of(frame.ui.qel_header_mode);
    for (std::size_t i = 0; i < mode_buttons.size(); ++i) {
        // Buttons are 22 px wide on a 24 px pitch, which leaves 2 px between them; the third one
        // starts at bar.x0 + 54.
        const float x = bar.x0 + 6.0f + 24.0f * static_cast<float>(i);
        const ModeButton& b = mode_buttons[i];
        // The mode is interface state: it changes at once, with no session command.
        if (icon_button(ImVec2(x, top), ImVec2(x + 22.0f, bottom), pair_id("qel-hmode", b.key), b.key, mode == b.key, true,
                        b.tooltip)
                .clicked)
            (void)sink.run("ui.set", Json{{"qel_header_mode", std::string(b.key)}});
    }
    // The snapshot is held in a local because e refers into it until the last button is drawn.
    const engine::SessionSnapshot session = frame.live.session();
    const model::EditState& e = session->edit;
    const bool snapping = e.edit_mode == model::EditMode::Grid || e.edit_mode == model::EditMode::GridRelative;
    const bool scrolling = e.scrolling == "continuous" || e.scrolling == "center" || e.scrolling == "page";
    // Four buttons on the same pitch end 94 px after x, so the group stops 6 px short of the right
    // edge, matching the left margin.
    const float x = bar.x1 - 100.0f;
    const auto at = [&](int i) { return ImVec2(x + 24.0f * static_cast<float>(i), top); };
    const auto end = [&](int i) { return ImVec2(x + 24.0f * static_cast<float>(i) + 22.0f, bottom); };
    if (icon_button(at(0), end(0), pair_id("qel-htoggle", "metronome"), "metronome", e.click, true, "Toggle Metronome").clicked)
        (void)sink.run("options.click", Json::object());
    (void)icon_button(at(1), end(1), pair_id("qel-htoggle", "stretch"), "stretch", false, false,
                      "Toggle Global Clip Stretching");
    if (icon_button(at(2), end(2), pair_id("qel-htoggle", "snap"), "snap", snapping, true, "Toggle Snapping (S)").clicked)
        sink.request(RunKeyTarget{"@snap", Json::object()});
    // The toggle does not remember which scrolling mode was on: from "center" one click gives
    // "none", and the next gives "page".
    if (icon_button(at(3), end(3), pair_id("qel-htoggle", "autoscroll"), "autoscroll", scrolling, true,
                    "Toggle Playback Auto-Scroll (A)")
            .clicked)
        (void)sink.run("options.scrolling", Json{{"mode", scrolling ? "none" : "page"}});
}

}  // namespace wavelark::desktop_ui
