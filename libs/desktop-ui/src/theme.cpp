#include "wavelark/desktop_ui/theme.hpp"

#include <atomic>

#include <imgui.h>
#include <imgui_internal.h>

#include "wavelark/desktop_ui/interaction.hpp"

namespace wavelark::desktop_ui {

namespace {
std::atomic<bool> light_flag{false};
std::atomic<float> animation_seconds{1.0f / 12.0f};

struct Rgb {
    unsigned char r, g, b;
};

// One role of the palette: its dark and light colour and the toolkit
// colours that show it. ImGui draws label and button text in one colour, so
// both text roles name ImGuiCol_Text.
struct Role {
    Rgb dark;
    Rgb light;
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
    set_light_theme(light);
    if (ImGui::GetCurrentContext() == nullptr) return;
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

bool light_theme() { return light_flag.load(std::memory_order_relaxed); }
void set_light_theme(bool light) { light_flag.store(light, std::memory_order_relaxed); }

PackedColor error_colour(bool light) { return light ? rgb(190, 42, 38) : rgb(214, 52, 46); }

PackedColor panel_fill(bool light) { return light ? rgb(0xE6, 0xE8, 0xEC) : rgb(0x23, 0x23, 0x23); }
PackedColor universe_fill(bool light) { return light ? rgb(0xE4, 0xE6, 0xEA) : rgb(0x16, 0x16, 0x16); }

float animation_time() { return animation_seconds.load(std::memory_order_relaxed); }
void set_animation_time(float seconds) { animation_seconds.store(seconds, std::memory_order_relaxed); }

bool item_tooltip(const char* text) {
    if (!ImGui::IsItemHovered()) return false;
    const ImGuiID id = ImGui::GetItemID() != 0 ? ImGui::GetItemID() : ImGui::GetID(text);
    const int frame = ImGui::GetFrameCount();
    const double now = ImGui::GetTime();
    // The item being hovered and since when, across frames, in the context's memory.
    TooltipHover hover = tooltip_hover(nullptr).value_or(TooltipHover{});
    if (id != hover.item || hover.seen_frame < frame - 1) {
        hover.item = id;
        hover.since = now;
    }
    hover.seen_frame = frame;
    set_tooltip_hover(nullptr, hover);
    if (now - hover.since < tooltip_delay) return false;
    ImGui::SetTooltip("%s", text);
    return true;
}

}  // namespace wavelark::desktop_ui
