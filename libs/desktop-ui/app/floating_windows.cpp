// The floating windows whose visibility is saved with the interface state:
// Transport, Big Counter, one window per open plug-in, About and Session
// Info. The plug-in and About bodies may be lent in place of their own
// (UiApp::lent_bodies).

#include <optional>

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/desktop_ui/app/frame_passes.hpp"
#include "wavelark/desktop_ui/info_windows.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/list_windows.hpp"
#include "wavelark/desktop_ui/ops_windows.hpp"
#include "wavelark/desktop_ui/plugin_presets.hpp"
#include "wavelark/desktop_ui/plugin_window.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/engine/plugin_lookup.hpp"

namespace wavelark::desktop_ui {

namespace {

// A window titled in the interface language under an identity of its own.
// Its first place or size, when given (only for a window that is shown: the
// toolkit would hand them to the next window otherwise).
struct FirstGeometry {
    std::optional<ImVec2> pos;
    std::optional<ImVec2> size;
};

template <class Body>
void floating_window(std::string_view title, std::string_view id, bool& open, ImGuiWindowFlags flags,
                     FirstGeometry first, Body&& body) {
    if (!open) return;
    if (first.pos) ImGui::SetNextWindowPos(*first.pos, ImGuiCond_FirstUseEver);
    if (first.size) ImGui::SetNextWindowSize(*first.size, ImGuiCond_FirstUseEver);
    const std::string label = fmt::format("{}###{}", translate(title), id);
    if (ImGui::Begin(label.c_str(), &open, flags)) body();
    ImGui::End();
}

// A floating window whose body has the window-body shape: its state lives
// in the registry under `id` while the window is open.
template <class State, class Body>
void floating_body(UiApp& app, std::string_view title, std::string_view id, bool& open, ImGuiWindowFlags flags,
                   FirstGeometry first, Body&& body) {
    if (open) {
        floating_window(title, id, open, flags, first, [&] {
            UiCommandSink sink(app);
            body(frame_context(app), app.windows.state<State>(id), sink);
        });
    }
    if (!open) app.windows.drop(id);
}

// A floating window whose body keeps nothing between frames.
template <class Body>
void floating_stateless(UiApp& app, std::string_view title, std::string_view id, bool& open, ImGuiWindowFlags flags,
                        FirstGeometry first, Body&& body) {
    floating_window(title, id, open, flags, first, [&] {
        UiCommandSink sink(app);
        body(frame_context(app), sink);
    });
}

}  // namespace

std::string plugin_window_title(std::string_view track, std::uint64_t slot, std::string_view plugin) {
    const std::string label = slot == instrument_slot ? std::string("instrument")
                                                      : std::string(1, static_cast<char>('a' + slot));
    return fmt::format("{} \u00B7 {} \u00B7 {}", track, translate(label), translate(plugin));
}

void draw_floating_windows(UiApp& app) {
    const FloatingBodies& bodies = app.lent_bodies;
    UiState& ui = app.ui_state;

    floating_stateless(app, "Transport", transport_window_id, ui.show_transport, 0, {ImVec2(400.0f, 500.0f), {}},
                       draw_transport_window);
    floating_stateless(app, "Big Counter", big_counter_window_id, ui.show_big_counter, 0,
                       {{}, ImVec2(520.0f, 110.0f)}, draw_big_counter);

    const FrameContext frame = frame_context(app);
    const engine::SessionSnapshot& session = frame.session;
    std::vector<PluginWindow> kept;
    kept.reserve(ui.plugin_windows.size());
    const float screen_width = ImGui::GetMainViewport()->Size.x;
    for (const PluginWindow& w : ui.plugin_windows) {
        const model::Track* track = session->track_by_id(w.track);
        if (!track) continue;
        const bool instrument = w.slot == instrument_slot;
        const std::optional<model::Insert>* insert = nullptr;
        if (instrument) insert = &track->instrument;
        else if (w.slot < track->mixer.inserts.size()) insert = &track->mixer.inserts[w.slot];
        if (!insert || !*insert) continue;
        const dsp::PluginInfo* info = engine::find_plugin_info((*insert)->plugin);
        if (!info) continue;
        bool open = true;
        const std::string label = fmt::format("{}###plugin-{}-{}", plugin_window_title(track->name, w.slot, info->name),
                                              w.track, w.slot);
        ImGui::SetNextWindowPos(ImVec2(screen_width - 380.0f, 120.0f), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(340.0f, 420.0f), ImGuiCond_FirstUseEver);
        const PluginWindowBody body{instrument, **insert, w.track, w.slot, info};
        // Never so narrow that a parameter's name, control or value is cut.
        if (!instrument)
            ImGui::SetNextWindowSizeConstraints(
                ImVec2(std::min(plugin_window_min_width(frame, body), screen_width), 0.0f), ImVec2(FLT_MAX, FLT_MAX));
        if (ImGui::Begin(label.c_str(), &open)) {
            UiCommandSink sink(app);
            PluginWindowState& state = app.windows.state<PluginWindowState>(plugin_window_state_id(w.track, w.slot));
            if (bodies.plugin) bodies.plugin(frame, state, sink, body);
            else draw_plugin_window(frame, state, sink, body);
        }
        ImGui::End();
        if (open) kept.push_back(w);
    }
    ui.plugin_windows = std::move(kept);

    // The About window's choices last the run: its state is never dropped.
    floating_window("About Tovrin Audio", about_window_id, ui.show_about, ImGuiWindowFlags_NoCollapse,
                    {{}, ImVec2(640.0f, 420.0f)}, [&] {
        if (bodies.about) {
            bodies.about();
            return;
        }
        UiCommandSink sink(app);
        draw_about(frame_context(app), app.windows.state<AboutState>(about_window_id), sink);
    });
    floating_body<SessionInfoState>(app, "Session Info", session_info_window_id, ui.show_session_info, 0,
                                    {{}, ImVec2(480.0f, 360.0f)}, draw_session_info);
}

}  // namespace wavelark::desktop_ui
