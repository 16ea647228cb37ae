#pragma once
// One-pixel lines on the pixel grid. The drawing rules place such a line by a
// coordinate inside the pixel row or column it fills (a rectangle's top edge
// y0, its last row y1 - 0.5, the gap below it y1 + 0.5). The toolkit centres
// a line on its coordinate plus half a pixel, so a coordinate already at a
// pixel's centre would straddle two rows at half strength: these take the
// coordinate back to its pixel's edge first, and every one-pixel line goes
// through them.

#include <cstdint>

struct ImDrawList;

namespace wavelark::desktop_ui {

// A one-pixel line filling the pixel row that holds `y`, from x0 to x1.
void pixel_row_line(ImDrawList& dl, float x0, float x1, float y, std::uint32_t colour);
// A one-pixel line filling the pixel column that holds `x`, from y0 to y1.
void pixel_column_line(ImDrawList& dl, float x, float y0, float y1, std::uint32_t colour);

}  // namespace wavelark::desktop_ui
