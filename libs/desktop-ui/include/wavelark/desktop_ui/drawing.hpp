#pragma once
// The drawing pass and the pieces it draws: the menu bar, the main area's
// panels and dock area, the window frames (tool windows, settings windows,
// Score Editor, video windows; their bodies follow window_body.hpp), the
// session dialog host and the waveform dialog, and the path-based menu
// items. Everything draws into the current Dear ImGui context, between the
// shell's NewFrame and Render.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/audition.hpp"
#include "wavelark/desktop_ui/automation_write.hpp"
#include "wavelark/desktop_ui/command_texts.hpp"
#include "wavelark/desktop_ui/control_link.hpp"
#include "wavelark/desktop_ui/dialog_state.hpp"
#include "wavelark/desktop_ui/frame.hpp"
#include "wavelark/desktop_ui/frame_setup.hpp"
#include "wavelark/desktop_ui/input.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"
#include "wavelark/desktop_ui/menu_paths.hpp"
#include "wavelark/desktop_ui/meter_bank.hpp"
#include "wavelark/desktop_ui/playback_link.hpp"
#include "wavelark/desktop_ui/toolkit_context.hpp"
#include "wavelark/desktop_ui/transport_view.hpp"
#include "wavelark/desktop_ui/ui_result.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/engine/autosave.hpp"
#include "wavelark/engine/engine.hpp"

namespace wavelark::desktop_ui {

// Apple platforms use their own key names.
#if defined(__APPLE__)
inline constexpr bool platform_is_macos = true;
#else
inline constexpr bool platform_is_macos = false;
#endif

// A rectangle of the window in points.
struct UiArea {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float bottom() const { return y + height; }
    friend bool operator==(const UiArea&, const UiArea&) = default;
};

// The main area's panels (present only while shown) and the dock area.
struct MainAreaLayout {
    std::optional<UiArea> edit_toolbar;
    std::optional<UiArea> edit_status;
    std::optional<UiArea> universe;
    UiArea dock;
};

inline constexpr float edit_toolbar_height = 30.0f;
inline constexpr float edit_status_height = 24.0f;
inline constexpr float universe_height = 64.0f;

// For the dialogs: a popup other than `except` is open (a menu over a
// dialog); the modal's title with its fixed id, opened on its first frame.
bool other_popup_open(unsigned int except);
std::string modal_title(std::string_view title, std::string_view id);
std::string_view waveform_dialog_title(WaveformDialog dialog);
// The dialog a command opens instead of running while the waveform editor is
// the active editor, or none.
std::optional<WaveformDialog> waveform_dialog_for(std::string_view name, const Json& args);

// The session dialogs are drawn by the one host (dialog_host.hpp), the menu
// bar by the menus' (menu_bar.hpp).

}  // namespace wavelark::desktop_ui
