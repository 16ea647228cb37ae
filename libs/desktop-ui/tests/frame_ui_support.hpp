#pragma once
// Whole frames of the interface in a headless toolkit: the logic pass, the
// drawing pass and Render, with a host that records what it was asked.

#include <imgui.h>
#include <imgui_internal.h>

#include "imgui_headless.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/drawing.hpp"

namespace wavelark::desktop_ui::test {

struct DrawingHost : FakeHost {
    std::vector<FontDefinitions> fonts;
    int forgets = 0;
    void install_fonts(FontDefinitions definitions) override { fonts.push_back(std::move(definitions)); }
    void forget_window_places() override { ++forgets; }
};

struct FrameRig {
    ImGuiHeadless gui;
    DrawingHost host;
    double time = 0.0;

    ImDrawData* frame(UiApp& app) {
        gui.new_frame();
        FrameInput in;
        in.time = time;
        time += 1.0 / 60.0;
        ImGuiIO& io = ImGui::GetIO();
        for (int b = 0; b < 5; ++b) in.buttons[static_cast<std::size_t>(b)] = io.MouseDown[b];
        app.frame_logic(in, host);
        app.frame_ui(host);
        return gui.end_frame();
    }
    // Two frames: the fonts' hand-over and the first drawn one.
    void start(UiApp& app) {
        frame(app);
        frame(app);
    }
};

// A window drawn in the last frame, by its id (the part after "###" or the name).
inline ImGuiWindow* drawn_window(std::string_view name) {
    ImGuiWindow* w = ImGui::FindWindowByName(std::string(name).c_str());
    return w && w->Active ? w : nullptr;
}

// The colour of the first thing a window drew (its background).
inline ImU32 window_fill(ImGuiWindow* w) { return w->DrawList->VtxBuffer.Size > 0 ? w->DrawList->VtxBuffer[0].col : 0; }

}  // namespace wavelark::desktop_ui::test
