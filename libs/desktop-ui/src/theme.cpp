// The theme: stock colours, then our nine roles from one table, then the
// roundings and spacings.

#include "wavelark/desktop_ui/theme.hpp"

#include <atomic>

#include <imgui.h>
#include <imgui_internal.h>

namespace wavelark::desktop_ui {

std::uint8_t light_theme_flag = 0;

namespace {

struct Rgb {
    unsigned char r, g, b;
};

struct Role {
    Rgb dark;
    Rgb light;
    // The toolkit colours that show this role; ImGui draws label and button
    // text in one colour, so both text roles name ImGuiCol_Text.
    ImGuiCol targets[2];
    int target_count;
};

constexpr Role roles[] = {
    // panel background
    {{35, 35, 35}, {248, 249, 251}, {ImGuiCol_WindowBg}, 1},
    // window background
    {{29, 29, 29}, {255, 255, 255}, {ImGuiCol_PopupBg}, 1},
    // text fields and other sunken areas
    {{29, 29, 29}, {248, 249, 251}, {ImGuiCol_FrameBg}, 1},
    // faint background: stripes
    {{29, 29, 29}, {255, 255, 255}, {ImGuiCol_TableRowBgAlt}, 1},
    // selected text and selected items
    {{45, 140, 235}, {62, 116, 180}, {ImGuiCol_TextSelectedBg, ImGuiCol_Header}, 2},
    // resting widgets (button background)
    {{48, 48, 48}, {224, 226, 230}, {ImGuiCol_Button}, 1},
    // hovered button background
    {{62, 62, 62}, {210, 213, 219}, {ImGuiCol_ButtonHovered}, 1},
    // labels
    {{198, 198, 198}, {35, 36, 40}, {ImGuiCol_Text}, 1},
    // button text
    {{198, 198, 198}, {35, 36, 40}, {ImGuiCol_Text}, 1},
};

ImVec4 colour(Rgb c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f); }

}  // namespace

void apply_theme(bool light) {
    light_theme_flag = light ? 1 : 0;
    ImGuiStyle stock;
    if (light) ImGui::StyleColorsLight(&stock);
    else ImGui::StyleColorsDark(&stock);
    for (const Role& role : roles)
        for (int i = 0; i < role.target_count; ++i) stock.Colors[role.targets[i]] = colour(light ? role.light : role.dark);
    // Only the colours and these values are ours; sizes scaled by the shell
    // stay as they are.
    ImGuiStyle& style = ImGui::GetStyle();
    for (int i = 0; i < ImGuiCol_COUNT; ++i) style.Colors[i] = stock.Colors[i];
    style.WindowRounding = 6.0f;
    style.PopupRounding = 4.0f;
    style.ItemSpacing = ImVec2(6.0f, 4.0f);
    style.FramePadding = ImVec2(6.0f, 2.0f);
}

bool item_tooltip(const char* text) {
    // The item being hovered and since when, across frames.
    static ImGuiID hovered = 0;
    static double since = 0.0;
    static int seen_frame = -1;
    if (!ImGui::IsItemHovered()) return false;
    const ImGuiID id = ImGui::GetItemID() != 0 ? ImGui::GetItemID() : ImGui::GetID(text);
    const int frame = ImGui::GetFrameCount();
    const double now = ImGui::GetTime();
    if (id != hovered || seen_frame < frame - 1) {
        hovered = id;
        since = now;
    }
    seen_frame = frame;
    if (now - since < tooltip_delay) return false;
    ImGui::SetTooltip("%s", text);
    return true;
}

namespace {
std::atomic<float> animation_seconds{1.0f / 12.0f};
}  // namespace

PackedColor panel_fill(bool light) { return light ? rgb(0xE6, 0xE8, 0xEC) : rgb(0x23, 0x23, 0x23); }
PackedColor universe_fill(bool light) { return light ? rgb(0xE4, 0xE6, 0xEA) : rgb(0x16, 0x16, 0x16); }

float animation_time() { return animation_seconds.load(std::memory_order_relaxed); }
void set_animation_time(float seconds) { animation_seconds.store(seconds, std::memory_order_relaxed); }

}  // namespace wavelark::desktop_ui
