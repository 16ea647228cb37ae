#pragma once
// Track selection by click, as the Edit window's headers and the track list
// both apply it.

#include <cstdint>
#include <span>
#include <vector>

namespace wavelark::desktop_ui {

struct ClickModifiers {
    bool command = false;  // Ctrl
    bool shift = false;
};
// The selection after a click on `clicked` over the tracks in `order` (the
// shown order for the editor, every track for the list): Ctrl toggles it,
// Shift appends the range from the nearest selected track, else it stands alone.
std::vector<std::uint64_t> select_track_by_click(std::span<const std::uint64_t> order,
                                                 std::span<const std::uint64_t> selected, std::uint64_t clicked,
                                                 ClickModifiers modifiers);

}  // namespace wavelark::desktop_ui
