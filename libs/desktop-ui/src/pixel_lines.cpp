/*
 * Draws one-pixel-thick horizontal and vertical lines whose fixed coordinate is floored to a whole
 * number, so a y of 10.7 draws at 10 and -0.5 at -1.
 */
#include "wavelark/desktop_ui/pixel_lines.hpp"

#include <cmath>

#include <imgui.h>

namespace wavelark::desktop_ui {

void pixel_row_line(ImDrawList& dl, float x0, float x1, float y, std::uint32_t colour) {
    const float row = std::floor(y);
    dl.AddLine(ImVec2(x0, row), ImVec2(x1, row), colour, 1.0f);
}

void pixel_column_line(ImDrawList& dl, float x, float y0, float y1, std::uint32_t colour) {
    const float column = std::floor(x);
    dl.AddLine(ImVec2(column, y0), ImVec2(column, y1), colour, 1.0f);
}

}  // namespace wavelark::desktop_ui
