#include "wavelark/desktop_ui/theme.hpp"

#include <atomic>

#include <imgui.h>

namespace wavelark::desktop_ui {

namespace {
std::atomic<bool> light_flag{false};
std::atomic<float> animation_seconds{1.0f / 12.0f};
}  // namespace

void apply_theme(bool light) {
    set_light_theme(light);
    if (ImGui::GetCurrentContext() == nullptr) return;
    if (light) ImGui::StyleColorsLight();
    else ImGui::StyleColorsDark();
}

bool light_theme() { return light_flag.load(std::memory_order_relaxed); }
void set_light_theme(bool light) { light_flag.store(light, std::memory_order_relaxed); }

PackedColor panel_fill(bool light) { return light ? rgb(0xE6, 0xE8, 0xEC) : rgb(0x23, 0x23, 0x23); }
PackedColor universe_fill(bool light) { return light ? rgb(0xE4, 0xE6, 0xEA) : rgb(0x16, 0x16, 0x16); }

float animation_time() { return animation_seconds.load(std::memory_order_relaxed); }
void set_animation_time(float seconds) { animation_seconds.store(seconds, std::memory_order_relaxed); }

}  // namespace wavelark::desktop_ui
