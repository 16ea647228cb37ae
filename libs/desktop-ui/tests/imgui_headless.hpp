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

private:
    ImGuiContext* context_ = nullptr;
};

}  // namespace wavelark::desktop_ui::test
