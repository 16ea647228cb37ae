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

// Seconds an item is hovered before its tooltip shows.
inline constexpr float tooltip_delay = 0.4f;

// Shows `text` as the last item's tooltip once it has been hovered for
// `tooltip_delay`; whether it was shown.
bool item_tooltip(const char* text);

}  // namespace wavelark::desktop_ui
