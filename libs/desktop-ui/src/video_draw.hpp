#pragma once
// Drawing helpers the video views share (ImGui stays out of the public
// header).

#include <cstdint>
#include <string_view>

#include <imgui.h>

#include "wavelark/desktop_ui/toolkit_context.hpp"

namespace wavelark::desktop_ui::video_draw {

inline ImTextureID texture(TextureId id) {
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id));
}

// The display's pixels per point (1 where the toolkit does not say).
inline float pixels_per_point() {
    const float s = ImGui::GetIO().DisplayFramebufferScale.x;
    return s > 0.0f ? s : 1.0f;
}

// Text of `size` points in the current font, centred on (x, y).
inline void centred_text(ImDrawList& painter, float size, float x, float y, ImU32 colour, std::string_view text) {
    ImFont* font = ImGui::GetFont();
    const char* begin = text.data();
    const char* end = begin + text.size();
    const ImVec2 extent = font->CalcTextSizeA(size, 1e30f, 0.0f, begin, end);
    painter.AddText(font, size, ImVec2(x - extent.x * 0.5f, y - extent.y * 0.5f), colour, begin, end);
}

}  // namespace wavelark::desktop_ui::video_draw
