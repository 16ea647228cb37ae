#pragma once
// The program's look in the toolkit: Dear ImGui's stock dark or light
// colours with nine roles of our own palette, our roundings and spacings,
// and the tooltip delay (which ImGui 1.86 lacks, so our tooltip helper keeps
// it). The painting code reads `light_theme_flag` for its own colours.

#include <cstdint>

namespace wavelark::desktop_ui {

// 1 while the light palette is applied, 0 while the dark one is (and at start).
extern std::uint8_t light_theme_flag;

// Installs the dark or light look in the current toolkit context.
void apply_theme(bool light);

// The light-theme flag as a truth value.
inline bool light_theme() { return light_theme_flag != 0; }
// Sets the flag alone (other parts of the program may; the theme step of the
// logic pass undoes it when it disagrees with the chosen theme).
inline void set_light_theme(bool light) { light_theme_flag = light ? 1 : 0; }

// Colours as 0xAABBGGRR, the toolkit's packed form.
using PackedColor = std::uint32_t;
constexpr PackedColor rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return 0xFF000000u | (static_cast<PackedColor>(b) << 16) | (static_cast<PackedColor>(g) << 8) | r;
}

// The fill of the main area's panels.
PackedColor panel_fill(bool light);
// The fill of the session overview panel.
PackedColor universe_fill(bool light);

// Interface animation time in seconds of the style in effect: 0 with
// reduced motion, 1/12 s otherwise.
float animation_time();
void set_animation_time(float seconds);

// Seconds an item is hovered before its tooltip shows.
inline constexpr float tooltip_delay = 0.4f;

// Shows `text` as the last item's tooltip once it has been hovered for
// `tooltip_delay`; whether it was shown.
bool item_tooltip(const char* text);

}  // namespace wavelark::desktop_ui
