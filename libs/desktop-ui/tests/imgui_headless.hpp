#pragma once
// Dear ImGui without a back end: a 1600 x 1000 display with the atlas built,
// so tests can run whole frames and read the draw lists.

#include <cstdint>

#include <imgui.h>

namespace wavelark::desktop_ui::test {

class ImGuiHeadless {
public:
    explicit ImGuiHeadless(float width = 1600.0f, float height = 1000.0f) {
        context_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1)));
        // Key indexes are the toolkit's own key names, as a back end maps them.
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    }
    ~ImGuiHeadless() { ImGui::DestroyContext(context_); }
    ImGuiHeadless(const ImGuiHeadless&) = delete;
    ImGuiHeadless& operator=(const ImGuiHeadless&) = delete;

    void new_frame() { ImGui::NewFrame(); }
    // Ends the frame and returns what it drew.
    ImDrawData* end_frame() {
        ImGui::Render();
        return ImGui::GetDrawData();
    }
    // One whole frame around `body`.
    template <class F>
    ImDrawData* frame(F&& body) {
        new_frame();
        body();
        return end_frame();
    }

    ImGuiContext* context() const { return context_; }

    // Holds `key` down for the next frame (pressed in that frame).
    void press(ImGuiKey key) { ImGui::GetIO().KeysDown[key] = true; }
    void release_keys() {
        for (bool& down : ImGui::GetIO().KeysDown) down = false;
    }
    void mouse_at(float x, float y) { ImGui::GetIO().MousePos = ImVec2(x, y); }
    void mouse_down(bool down, int button = 0) { ImGui::GetIO().MouseDown[button] = down; }
    // A whole click at (x, y) over three frames: move, press, release.
    template <class F>
    void click(float x, float y, F&& body, int button = 0) {
        mouse_at(x, y);
        frame(body);
        mouse_down(true, button);
        frame(body);
        mouse_down(false, button);
        frame(body);
    }

private:
    ImGuiContext* context_ = nullptr;
};

}  // namespace wavelark::desktop_ui::test
