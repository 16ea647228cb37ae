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

// A colour with an alpha as the drawing rules give it (premultiplied, as the
// painter of the rules stores it) in the toolkit's straight-alpha packed form.
// Every such colour goes through here.
constexpr PackedColor from_premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    if (a == 0) return 0;
    const auto straight = [a](std::uint8_t c) {
        const unsigned v = (static_cast<unsigned>(c) * 255u + a / 2u) / a;
        return static_cast<PackedColor>(v < 255u ? v : 255u);
    };
    return straight(r) | (straight(g) << 8) | (straight(b) << 16) | (static_cast<PackedColor>(a) << 24);
}

// The fill of the main area's panels.
PackedColor panel_fill(bool light);
// The fill of the session overview panel.
PackedColor universe_fill(bool light);
// The red of an error or a refusal: its text, a drop that will not be made.
PackedColor error_colour(bool light);

// Interface animation time in seconds of the style in effect: 0 with
// reduced motion, 1/12 s otherwise.
float animation_time();
void set_animation_time(float seconds);

// ---- palette and tooltips (interface state persistence) ---------------------
// apply_theme installs the toolkit's stock dark or light colours with nine
// roles of our own palette, window rounding 6, menu rounding 4, item spacing
// 6 x 4 and button padding 6 x 2. ImGui 1.86 has no tooltip delay, so our
// tooltip helper keeps it.

// Seconds an item is hovered before its tooltip shows.
inline constexpr float tooltip_delay = 0.4f;

// Shows `text` as the last item's tooltip once it has been hovered for
// `tooltip_delay`; whether it was shown.
bool item_tooltip(const char* text);

}  // namespace wavelark::desktop_ui
