#pragma once
// The interface's look: the toolkit's dark or light style and the
// process-wide light-theme flag that painted widgets read for their colours.

#include <cstdint>

namespace wavelark::desktop_ui {

// Sets the light-theme flag and gives the current toolkit context (when there
// is one) its dark or light look.
void apply_theme(bool light);

// The process-wide light-theme flag.
bool light_theme();
// Sets the flag alone (other parts of the program may; the theme step of the
// logic pass undoes it when it disagrees with the chosen theme).
void set_light_theme(bool light);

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

}  // namespace wavelark::desktop_ui
