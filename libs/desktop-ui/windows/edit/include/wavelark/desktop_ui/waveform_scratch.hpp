#pragma once
// The waveform painter's columns, and the room it reuses for them: the Edit
// window's state holds one, the clip painter borrows it.

#include <vector>

namespace wavelark::desktop_ui {

// One quad per column and channel of an audio clip, in the order drawn.
struct WaveQuad {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
};

// Kept from clip to clip and frame to frame (a frame draws hundreds of
// clips); nothing in it outlives one clip.
struct WaveformScratch {
    std::vector<float> gain;
    std::vector<std::vector<WaveQuad>> channels;
};

}  // namespace wavelark::desktop_ui
