// The drawing pass's window frames: each opens its toolkit window while its
// flag is set, hands the body its state from the registry, and drops that
// state when the window closes (window_body.hpp).

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/desktop_ui/app/frame_passes.hpp"
#include "wavelark/desktop_ui/app/ui_state_apply.hpp"
#include "wavelark/desktop_ui/clip_effects.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/info_windows.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/midi_editor.hpp"
#include "wavelark/desktop_ui/ops_windows.hpp"
#include "wavelark/desktop_ui/plugin_presets.hpp"
#include "wavelark/desktop_ui/tool_windows.hpp"
#include "wavelark/desktop_ui/video_views.hpp"

namespace wavelark::desktop_ui {

namespace {

// What a window frame lends its body: the states by window id and the
// command entry.
struct WindowHost {
    WindowStates& windows;
    CommandSink& sink;
};

// Window `id` while `open`, titled `label`, first `size` big; the close
// button writes `open` back. `after` runs on the state once the window has
// ended, while it is still open.
template <class State, class Body, class After>
void window_frame(const WindowHost& host, std::string_view id, const std::string& label, bool& open, ImVec2 size,
                  const FrameContext& frame, Body&& body, After&& after) {
    if (!open) {
        host.windows.drop(id);
        return;
    }
    bool keep = true;
    ImGui::SetNextWindowSize(size, ImGuiCond_FirstUseEver);
    State& state = host.windows.state<State>(id);
    if (ImGui::Begin(label.c_str(), &keep)) body(frame, state, host.sink);
    ImGui::End();
    after(state);
    if (!keep) {
        open = false;
        host.windows.drop(id);
    }
}

template <class State, class Body>
void window_frame(const WindowHost& host, std::string_view id, const std::string& label, bool& open, ImVec2 size,
                  const FrameContext& frame, Body&& body) {
    window_frame<State>(host, id, label, open, size, frame, std::forward<Body>(body), [](State&) {});
}

// A window whose body keeps nothing between frames: no state is made for it.
template <class Body>
void stateless_frame(const WindowHost& host, const std::string& label, bool& open, ImVec2 size,
                     const FrameContext& frame, Body&& body) {
    if (!open) return;
    bool keep = true;
    ImGui::SetNextWindowSize(size, ImGuiCond_FirstUseEver);
    if (ImGui::Begin(label.c_str(), &keep)) body(frame, host.sink);
    ImGui::End();
    if (!keep) open = false;
}

// A window titled in the interface language, remembered under its English title.
std::string translated_label(std::string_view title) { return fmt::format("{}###{}", translate(title), title); }

void no_body(const FrameContext&, CommandSink&) {}

// The frame with the run's interface scale and device rate, which only the
// tool and settings windows read: every other frame goes without the lookup.
FrameContext run_frame_context(UiApp& app) {
    FrameContext frame = frame_context(app);
    const InterfaceRunState& run = interface_run_state(app.windows);
    frame.interface_scale = run.interface_scale;
    frame.device_rate = run.device_rate;
    return frame;
}

void tool_frame(UiApp& app, const ToolWindowFrame& tool, const FrameContext& frame) {
    bool& flag = app.ui_state.*tool.flag;
    if (!flag) {
        app.windows.drop(tool.title);
        return;
    }
    const std::string label = translated_label(tool.title);
    const ImVec2 size(tool.width, tool.height);
    UiCommandSink entry(app);
    const WindowHost host{app.windows, entry};
    if (tool.title == metadata_window_id) {
        window_frame<MetadataInspectorState>(host, tool.title, label, flag, size, frame, draw_metadata_inspector,
                                             [&](MetadataInspectorState& state) {
                                                 if (state.typed)
                                                     set_session_comments(frame.live, entry, state,
                                                                          *std::exchange(state.typed, std::nullopt));
                                                 if (!state.editing) end_comments_gesture(state);
                                             });
    } else if (tool.title == workspace_window_id) {
        stateless_frame(host, label, flag, size, frame, draw_workspace);
    } else if (tool.title == "Clip Effects") {
        stateless_frame(host, label, flag, size, frame, draw_clip_effects);
    } else if (tool.title == midi_event_list_window_id) {
        stateless_frame(host, label, flag, size, frame, draw_midi_event_list);
    } else if (tool.title == midi_keyboard_window_id) {
        stateless_frame(host, label, flag, size, frame, draw_midi_keyboard);
    } else if (tool.title == audio_health_window_id) {
        // A closed Session Audio Health window computes a fresh report when opened again.
        window_frame<AudioHealthState>(host, tool.title, label, flag, size, frame, draw_audio_health);
    } else if (tool.title == io_setup_window_id) {
        window_frame<IoSetupState>(host, tool.title, label, flag, size, frame, draw_io_setup);
    } else if (tool.title == task_manager_window_id) {
        stateless_frame(host, label, flag, size, frame, draw_task_manager);
    } else if (tool.title == color_palette_window_id) {
        stateless_frame(host, label, flag, size, frame, draw_color_palette);
    } else if (tool.title == shortcuts_window_id) {
        stateless_frame(host, label, flag, size, frame, draw_shortcuts);
    } else if (tool.title == system_usage_window_id) {
        stateless_frame(host, label, flag, size, frame, draw_system_usage);
    } else if (tool.title == disk_usage_window_id) {
        stateless_frame(host, label, flag, size, frame, draw_disk_usage);
    } else if (tool.title == automation_window_id) {
        stateless_frame(host, label, flag, size, frame, draw_write_automation);
    } else if (tool.title == configurations_window_id) {
        stateless_frame(host, label, flag, size, frame, draw_window_configurations);
    } else if (tool.title == playback_engine_window_id) {
        stateless_frame(host, label, flag, size, frame, draw_playback_engine);
    } else {
        // The other tool windows' bodies are drawn by their own windows as they arrive.
        stateless_frame(host, label, flag, size, frame, no_body);
    }
}

}  // namespace

void tool_windows_ui(UiApp& app) {
    const FrameContext frame = run_frame_context(app);
    for (const ToolWindowFrame& tool : tool_window_frames) tool_frame(app, tool, frame);
}

void playback_engine_window_ui(UiApp& app) {
    const FrameContext frame = run_frame_context(app);
    for (const ToolWindowFrame& tool : tool_window_frames)
        if (tool.flag == &UiState::show_playback_engine) tool_frame(app, tool, frame);
}

void ops_windows_ui(UiApp& app) {
    OpsWindowState& ops = ops_window_state(app.windows);
    const FrameContext frame = frame_context(app);
    UiCommandSink sink(app);
    // The record outlives every window; a window's Apply outcome goes as it closes.
    for (const OpsWindowFrame& f : ops_window_frames) {
        bool& flag = app.ui_state.*f.flag;
        bool open = flag;
        if (!open) {
            if (const auto it = ops.outcomes.find(f.title); it != ops.outcomes.end()) ops.outcomes.erase(it);
            continue;
        }
        ImGui::SetNextWindowSize(ImVec2(f.width, f.height), ImGuiCond_FirstUseEver);
        if (ImGui::Begin(translated_label(f.title).c_str(), &open)) f.body(frame, ops, sink);
        ImGui::End();
        flag = open;
    }
}

void settings_windows_ui(UiApp& app) {
    DialogState& d = app.dialogs;
    const double now = ImGui::GetTime();
    if (d.config_auto_update && !app.ui_state.configurations.empty() && now >= d.last_config_update + 2.0) {
        d.last_config_update = now;
        (void)dispatch_ui_command(app, "window.config_update", Json::object());
    }
    if (d.show_renderer || d.show_appearance) {
        const FrameContext frame = run_frame_context(app);
        UiCommandSink entry(app);
        const WindowHost host{app.windows, entry};
        stateless_frame(host, translated_label("Renderer"), d.show_renderer, ImVec2(380.0f, 440.0f), frame,
                        draw_renderer);
        stateless_frame(host, translated_label(appearance_window_id), d.show_appearance, ImVec2(320.0f, 180.0f),
                        frame, draw_appearance);
    }
    // The saved ui_scale is left alone: the scale lasts one run.
    apply_scale_and_motion(app.frame, interface_scale(app.windows));
}

void score_editor_window(UiApp& app) {
    if (!app.ui_state.show_score) return;
    UiCommandSink entry(app);
    const WindowHost host{app.windows, entry};
    stateless_frame(host, translate("Score Editor") + "###Score Editor", app.ui_state.show_score,
                    ImVec2(900.0f, 340.0f), frame_context(app), draw_score_editor);
}

void video_windows_ui(UiApp& app, ToolkitContext& context) {
    if (!app.ui_state.show_video && !app.ui_state.show_video_universe) return;
    FrameContext frame = frame_context(app);
    frame.textures = &context;
    UiCommandSink entry(app);
    const WindowHost host{app.windows, entry};
    if (app.ui_state.show_video) {
        float width = 0.0f;
        float height = 0.0f;
        (void)prepare_video_window(frame, width, height);
        stateless_frame(host, std::string(video_window_id), app.ui_state.show_video, ImVec2(width, height), frame,
                        draw_video_window);
    }
    stateless_frame(host, std::string(video_universe_window_id), app.ui_state.show_video_universe,
                    ImVec2(640.0f, 90.0f), frame, draw_video_universe);
}

}  // namespace wavelark::desktop_ui
