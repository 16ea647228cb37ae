#pragma once
// Whole interface states that come from outside the running interface:
// ui.set and a saved window configuration. Both convert with the one reader
// (`UiState::from_value`), check both dock layouts, and only then replace
// the state in use.

#include <cstddef>
#include <optional>
#include <string>

#include "wavelark/desktop_ui/app/dock_command.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"

namespace wavelark::desktop_ui {

class WindowStates;

// The first broken rule of the Edit layout, then of the Mix layout.
std::optional<std::string> check_ui_state_layouts(const UiState& state);

// One row of the Window Configuration List: a state that does not convert
// is dropped silently; one whose layouts break a rule sets the status text.
// The restored row becomes the active configuration in `windows`.
void restore_window_configuration(DockParts parts, WindowStates& windows, std::size_t index);

}  // namespace wavelark::desktop_ui
