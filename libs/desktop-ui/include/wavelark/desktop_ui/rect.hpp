#pragma once
// A rectangle of the toolkit in points: (x0, y0) top left, (x1, y1) bottom
// right. The dock area and the MIDI editor share it.

namespace wavelark::desktop_ui {

struct UiRect {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
    friend bool operator==(const UiRect&, const UiRect&) = default;
};

}  // namespace wavelark::desktop_ui
