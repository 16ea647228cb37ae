// The drawing pass: keys, menu bar, main area, windows, dialogs, in that
// order, then the repaint rule.

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "key_press.hpp"
#include "wavelark/desktop_ui/app/frame_passes.hpp"
#include "wavelark/desktop_ui/command_search.hpp"
#include "wavelark/desktop_ui/dialog_host.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/edit_cursors.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/edit_gestures.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"
#include "wavelark/desktop_ui/keyboard_set.hpp"
#include "wavelark/desktop_ui/menu_bar.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"
#include "wavelark/desktop_ui/offline_process.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/midi_editor.hpp"
#include "wavelark/desktop_ui/qel_workspace.hpp"
#include "wavelark/desktop_ui/ops_windows.hpp"
#include "wavelark/desktop_ui/text_cells.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/desktop_ui/toolkit_context.hpp"
#include "wavelark/desktop_ui/video_views.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"
#include "wavelark/desktop_ui/waveform_windows.hpp"

namespace wavelark::desktop_ui {

namespace {

constexpr ImGuiWindowFlags frame_panel_flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing;

// A fixed strip filled with `fill`; `body` draws its contents.
template <class Body>
void panel(const char* id, UiArea area, PackedColor fill, Body&& body) {
    ImGui::SetNextWindowPos(ImVec2(area.x, area.y));
    ImGui::SetNextWindowSize(ImVec2(area.width, area.height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 4.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
    if (ImGui::Begin(id, nullptr, frame_panel_flags)) body();
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(4);
}

using detail::key_pressed;

// The toolkit forgets where every window was and how big it was.
void forget_toolkit_window_places() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    constexpr ImGuiCond again = ImGuiCond_Once | ImGuiCond_FirstUseEver | ImGuiCond_Appearing;
    for (ImGuiWindow* window : g.Windows) {
        window->SetWindowPosAllowFlags |= again;
        window->SetWindowSizeAllowFlags |= again;
        window->SetWindowCollapsedAllowFlags |= again;
        // The settings records go below: no window may point into them.
        window->SettingsOffset = -1;
    }
    g.SettingsWindows.clear();
}

// A touchpad gesture opens with a Start phase; wheel notches (lines) are
// each a gesture of their own; a frame without wheel events keeps the gesture.
void take_wheel_and_zoom(FrameInput& input, std::span<const RawEvent> events) {
    input.scroll_dx = input.scroll_dy = 0.0f;
    input.zoom_delta = 1.0f;
    bool continuing = true;
    for (const RawEvent& e : events) {
        if (e.kind == RawEvent::Kind::Zoom && std::isfinite(e.factor) && e.factor > 0.0f) input.zoom_delta *= e.factor;
        if (e.kind != RawEvent::Kind::MouseWheel) continue;
        const float scale = e.unit == WheelUnit::Line ? 50.0f : 1.0f;
        input.scroll_dx += e.dx * scale;
        input.scroll_dy += e.dy * scale;
        if (e.unit == WheelUnit::Line || e.phase == WheelPhase::Start) continuing = false;
    }
    input.scroll_continuing = continuing;
}

// The "Search" window while its flag is set; its state goes when it closes.
void command_search_host(UiApp& app) {
    if (!app.ui_state.show_search) {
        app.windows.drop(command_search_window_id);
        return;
    }
    UiCommandSink sink(app);
    draw_command_search(frame_context(app), app.windows.state<CommandSearchState>(command_search_window_id), sink);
    if (!app.ui_state.show_search) app.windows.drop(command_search_window_id);
}

}  // namespace

bool input_monitoring_wanted(const model::Session& session) {
    return std::any_of(session.tracks.begin(), session.tracks.end(),
                       [](const model::Track& t) { return t.mixer.input_monitor || t.mixer.record_arm; });
}

MainAreaLayout main_area_ui(UiApp& app, UiArea area) {
    // The Edit window's gesture follows the pointer before anything draws.
    UiCommandSink gesture_sink(app);
    update_edit_gesture(app.edit_window, app.ui_state, gesture_sink, app.live, ImGui::GetCurrentContext());
    MainAreaLayout layout;
    const bool light = light_theme();
    float top = area.y;
    float bottom = area.bottom();
    if (!app.ui_state.qel_hide_tools) {
        layout.edit_toolbar = UiArea{area.x, top, area.width, edit_toolbar_height};
        top += edit_toolbar_height;
    }
    const auto& hidden = app.ui_state.qel_status_hidden;
    if (std::find(hidden.begin(), hidden.end(), "show") == hidden.end()) {
        layout.edit_status = UiArea{area.x, bottom - edit_status_height, area.width, edit_status_height};
        bottom -= edit_status_height;
    }
    if (app.ui_state.show_universe) {
        layout.universe = UiArea{area.x, top, area.width, universe_height};
        top += universe_height;
        const UiArea u = *layout.universe;
        panel("universe", u, universe_fill(light), [&] {
            UiCommandSink sink(app);
            draw_universe(frame_context(app), app.windows.state<UniverseState>("universe"), sink,
                          UiRect{u.x, u.y, u.x + u.width, u.bottom()}, app.edit_window.layout.timeline.width());
        });
    }
    layout.dock = UiArea{area.x, top, area.width, std::max(0.0f, bottom - top)};
    dock_area_ui(app, layout.dock);
    // The bars after the dock: the dock starts each frame's accessibility nodes.
    if (layout.edit_toolbar) {
        const UiArea bar = *layout.edit_toolbar;
        panel("edit_toolbar", bar, panel_fill(light), [&] {
            UiCommandSink sink(app);
            draw_top_toolbar(frame_context(app), app.windows.state<TopToolbarState>(top_toolbar_window_id), sink, bar);
        });
    }
    if (layout.edit_status) {
        const UiArea bar = *layout.edit_status;
        panel("edit_status", bar, panel_fill(light), [&] {
            UiCommandSink sink(app);
            draw_status_bar(frame_context(app), sink, bar);
        });
    }
    return layout;
}

void dialog_host_ui(UiApp& app, const FrameContext& frame, CommandSink& sink) {
    // The values outlive the window: closing it never drops them.
    if (app.ui_state.darurovido)
        draw_offline_effect_window(frame, app.windows.state<OfflineProcessState>(offline_process_state_id), sink);
    DialogHostState& host = app.windows.state<DialogHostState>(dialog_host_state_id);
    if (!host.import_report) host.import_report = draw_import_report;
    // Off the screen while drawn: what the body runs sees no dialog up.
    host.dialog = std::exchange(app.dialogs.pending_dialog, std::nullopt);
    host.opened_this_frame = !app.frame.dialog_before_drawing;
    draw_dialogs(frame, host, sink);
}

std::optional<double> next_frame_delay(const UiApp& app) {
    const bool live_input = app.transport.input && input_monitoring_wanted(*app.engine.session());
    if (app.engine.playing || transport_playing(app.engine, app.audition) || live_input)
        return app.ui_state.window == MainWindow::Mix ? 0.016 : 0.033;
    const bool meter_falling = std::any_of(app.meters.display.begin(), app.meters.display.end(),
                                           [](const auto& entry) { return entry.second.level[0] > 0.0001f; });
    if (meter_falling) return 0.080;
    if (!app.control.synthetic_input.pending.empty() || !app.control.pending_screenshots.empty()) return 0.0;
    // An open file chooser tells nobody when it closes: its answer is asked for.
    if (app.dialogs.chooser) return 0.1;
    return std::nullopt;
}

void UiApp::frame_ui(FrameHost& host, std::span<const RawEvent> events) {
    // The first frame hands the fonts over; drawing starts with the second.
    if (!frame.fonts_ready) {
        host.request_repaint_after(0.0);
        return;
    }
    frame.dialog_before_drawing = dialogs.pending_dialog.has_value();
    // The frame's labelled controls start anew even when no dock is drawn.
    clear_access_nodes();
    clear_text_cells();
    if (frame.reset_areas) {
        frame.reset_areas = false;
        forget_toolkit_window_places();
        host.forget_window_places();
    }
    // Escape during a dock drag only cancels the drag.
    std::vector<RawEvent> shortcut_scratch;
    frame.unclaimed_keys = handle_shortcut_keys(
        *this, dock_shortcut_events(ImGui::GetCurrentContext(), events, shortcut_scratch), platform_is_macos);
    take_wheel_and_zoom(frame.input, events);
    frame.textures = dynamic_cast<ToolkitContext*>(&host);
    // Only a drawn Edit window asks for its blink.
    edit_window.layout.repaint_after.reset();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const UiArea root{viewport->Pos.x, viewport->Pos.y, viewport->Size.x, viewport->Size.y};
    float bar = 0.0f;
    {
        UiCommandSink sink(*this);
        bar = draw_menu_bar(frame_context(*this), sink, root);
    }
    main_area_ui(*this, UiArea{root.x, root.y + bar, root.width, std::max(0.0f, root.height - bar)});
    // A MIDI editor no longer in the layout is closed: its selection goes.
    if (!ui_state.show_midi_editor) windows.drop(midi_editor_window_id);
    if (!ui_state.show_universe) windows.drop("universe");

    if (waveform_active(engine)) {
        playback_engine_window_ui(*this);
    } else {
        // The panel windows, the event operations windows and the command
        // search take their places in this order as they arrive.
        draw_floating_windows(*this);
        ops_windows_ui(*this);
        tool_windows_ui(*this);
        // The video views need textures: only a host that makes them shows them.
        if (frame.textures) video_windows_ui(*this, *frame.textures);
        settings_windows_ui(*this);
        score_editor_window(*this);
        command_search_host(*this);
    }

    {
        UiCommandSink sink(*this);
        const FrameContext shown = frame_context(*this);
        dialog_host_ui(*this, shown, sink);
        draw_waveform_dialog(shown, sink);
    }

    finish_menus_frame();
    frame.cursor = ImGui::GetMouseCursor();
    if (auto delay = next_frame_delay(*this)) host.request_repaint_after(*delay);
    // The insertion cursor's next blink.
    if (edit_window.layout.repaint_after) host.request_repaint_after(*edit_window.layout.repaint_after);
    if (take_edit_redraw_request()) host.request_repaint_after(0.0);
}

std::string_view cursor_name(int cursor) {
    switch (cursor) {
        case ImGuiMouseCursor_Arrow: return "arrow";
        case ImGuiMouseCursor_TextInput: return "text";
        case ImGuiMouseCursor_ResizeAll: return "resize_all";
        case ImGuiMouseCursor_ResizeNS: return "resize_ns";
        case ImGuiMouseCursor_ResizeEW: return "resize_ew";
        case ImGuiMouseCursor_ResizeNESW: return "resize_nesw";
        case ImGuiMouseCursor_ResizeNWSE: return "resize_nwse";
        case ImGuiMouseCursor_Hand: return "hand";
        case ImGuiMouseCursor_NotAllowed: return "not_allowed";
        case edit_cursor_zoom_in: return "zoom_in";
        case edit_cursor_grab: return "grab";
        case edit_cursor_crosshair: return "crosshair";
        default: return "none";
    }
}

}  // namespace wavelark::desktop_ui
