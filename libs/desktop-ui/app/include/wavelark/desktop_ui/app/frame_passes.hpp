#pragma once
// The frame's passes that hold the application object: each lends the
// windows it draws the parts they take (a FrameContext, their state, a
// CommandSink or a `*Parts` struct), so nothing below the app needs UiApp.

#include <optional>
#include <span>
#include <vector>

#include "wavelark/desktop_ui/app/app.hpp"
#include "wavelark/desktop_ui/dialog_host.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/input.hpp"
#include "wavelark/desktop_ui/toolkit_context.hpp"

namespace wavelark::desktop_ui {

// "{track} · {slot} · {plug-in}": the slot "instrument" or "a".."j".
std::string plugin_window_title(std::string_view track, std::uint64_t slot, std::string_view plugin);

// ---- the main area (frame_ui.cpp, dock_area.cpp) ---------------------------------

// The panels by edge and height, then the dock area in the rest.
MainAreaLayout main_area_ui(UiApp& app, UiArea area);
// The main window's dock area: the Edit workspace's panels (dock_area.hpp).
void dock_area_ui(UiApp& app, UiArea area);
// The frame's pass that owns the dock area: it lends each panel body the
// parts that body takes.
void dock_area_frame(UiApp& app, const UiArea& area, const DockBodyHook& extra_body);

// ---- the window frames (window_frames.cpp) ----------------------------------------

// The 15 tool window frames in order.
void tool_windows_ui(UiApp& app);
// The Playback Engine frame alone (all the waveform editor shows).
void playback_engine_window_ui(UiApp& app);
// The five event operation windows over their one record (ops_windows.hpp).
void ops_windows_ui(UiApp& app);
// Configuration auto-update, Renderer, Appearance, then scale and motion.
void settings_windows_ui(UiApp& app);
void score_editor_window(UiApp& app);
// "Video" and "Video Universe" while their flags are set.
void video_windows_ui(UiApp& app, ToolkitContext& context);

// ---- dialogs and floating windows (frame_ui.cpp, floating_windows.cpp) ------------

// The offline effect window, then the dialog host, each over its state in
// the app's registry, with `frame` and `sink` as the drawing pass lends them.
void dialog_host_ui(UiApp& app, const FrameContext& frame, CommandSink& sink);
// Transport, Big Counter, the plug-in windows, About and Session Info; a
// plug-in window whose insert is gone is forgotten.
void draw_floating_windows(UiApp& app);

// ---- keys and pacing ------------------------------------------------------------------

// The keyboard entry (shortcut_keys.cpp): runs the frame's key presses
// (repeats ignored) through the waveform editor's keys, the active set, the built-in keys, the
// "commands" focus letters and the catalogue and registry shortcuts; gives
// back the presses nothing took, in order. Nothing is read while a text
// field has the keyboard or a dialog is pending. Like the control drain it
// owns the frame's input: each press gets the parts as the presses before it
// left them.
std::vector<RawEvent> handle_shortcut_keys(UiApp& app, std::span<const RawEvent> events, bool is_macos);

// When the next frame must come after this one: seconds, or none.
std::optional<double> next_frame_delay(const UiApp& app);

// Some track monitors its input or is record-enabled.
bool input_monitoring_wanted(const model::Session& session);

}  // namespace wavelark::desktop_ui
