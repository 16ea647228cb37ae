// The `ui.inspect` report: the interface as the control connection sees it.

#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include "wavelark/desktop_ui/app/app.hpp"
#include "wavelark/desktop_ui/channel_strip.hpp"
#include "wavelark/desktop_ui/command_search.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/menu_bar.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"
#include "wavelark/desktop_ui/pending_dialog.hpp"
#include "wavelark/desktop_ui/text_cells.hpp"
#include "wavelark/desktop_ui/waveform_windows.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::desktop_ui {

namespace {


// The toolkit windows drawn in the last frame (not child windows): name,
// rectangle and title bar height.
Json drawn_windows_json() {
    // Filled in the toolkit's own window order. Without a toolkit context it stays empty, so the
    // report still carries an array.
    Json out = Json::array();
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g) return out;
    for (ImGuiWindow* w : g->Windows) {
        // ImGui moves Active into WasActive when a new frame begins, so a window not yet submitted
        // again in the current frame still counts. Hidden windows and child windows are left out.
        if (!w->WasActive || w->Hidden || (w->Flags & ImGuiWindowFlags_ChildWindow)) continue;
        // The rectangle is x, y, width, height: a window at 10, 20 that is 300 wide and 200 high
        // gives [10, 20, 300, 200].
        out.push_back(Json{{"name", w->Name},
                           {"rect", Json::array({w->Pos.x, w->Pos.y, w->Size.x, w->Size.y})},
                           {"title_height", w->TitleBarHeight()}});
    }
    return out;
}

}  // namespace

// Only reads the app and builds one JSON object. Session, transport and status are as they stand
// at the call, while controls, text cells and windows come from what was last drawn, so the two
// can be a frame apart. `input` supplies nothing but the window size.
Json inspect_ui(const UiApp& app, const FrameInput& input) {
    const bool wf = waveform_active(app.engine);
    Json report = Json::object();
    report["ui"] = app.ui_state.to_json_value();
    // JSON has no number for infinity or NaN, so such a size goes out as null.
    report["window_size"] = Json::array({base::finite_or_null(input.screen_width), base::finite_or_null(input.screen_height)});
    report["playing"] = transport_playing(app.engine, app.audition);
    // The selection start is only the fallback. With it at 48000 and the engine playing at 96000
    // the report says 96000; an active waveform editor overrides both with its own playhead.
    std::int64_t position = app.engine.session()->edit.selection.start;
    if (wf) position = waveform_playhead(app.engine.waveform, app.audition);
    else if (app.engine.playing) position = app.engine.transport_position;
    report["position"] = position;
    // A waveform dialog takes precedence over a pending one when both are set.
    if (app.dialogs.waveform) report["dialog"] = dialog_kind_name(app.dialogs.waveform->kind);
    else if (app.dialogs.pending_dialog) report["dialog"] = dialog_kind_name(pending_dialog_kind(*app.dialogs.pending_dialog));
    else report["dialog"] = nullptr;
    // Taken from the pending dialog alone, so it is null while only a waveform dialog is open.
    report["dialog_record"] =
        app.dialogs.pending_dialog ? pending_dialog_record(*app.dialogs.pending_dialog) : Json(nullptr);
    // The labelled controls of the last frame drawn, from the one accessibility recorder.
    Json controls = Json::array();
    for (const DockAccessNode& n : dock_access_nodes()) {
        // Unnamed nodes and splitters are skipped, so this list can be shorter than the
        // recorder's.
        if (n.name.empty() || n.splitter) continue;
        // Corners become a size here: x0 10 and x1 110 give a width of 100.
        controls.push_back(Json{{"name", n.name},
                                {"role", n.role},
                                {"enabled", n.enabled},
                                {"state", n.state},
                                {"rect", Json::array({n.x0, n.y0, n.x1 - n.x0, n.y1 - n.y0})}});
    }
    report["controls"] = std::move(controls);
    Json texts = Json::array();
    // Both rectangles keep their four stored values in order, without the corner-to-size
    // conversion done for controls.
    for (const TextCell& t : text_cells())
        texts.push_back(Json{{"text", t.text},
                             {"rect", Json::array({t.text_rect[0], t.text_rect[1], t.text_rect[2], t.text_rect[3]})},
                             {"cell", Json::array({t.cell_rect[0], t.cell_rect[1], t.cell_rect[2], t.cell_rect[3]})}});
    report["text_cells"] = std::move(texts);
    // The docked MIDI panel's region as last drawn, where its texts lie.
    const std::optional<DockRect> midi = app.frame.toolkit ? midi_body_region(app.frame.toolkit) : std::nullopt;
    // Position and size again, or null when there is no toolkit context or no region.
    report["midi_body"] = midi ? Json::array({midi->x0, midi->y0, midi->x1 - midi->x0, midi->y1 - midi->y0}) : Json(nullptr);
    const engine::WaveformDocument* doc = app.engine.waveform.active();
    // Depends on the active document, not on whether the waveform editor is in front.
    report["waveform"] = doc ? doc->to_json() : Json(nullptr);
    // The waveform view's painted area in the last frame drawn.
    const WaveformViewState* drawn = app.windows.find<WaveformViewState>(waveform_view_window_id);
    const std::optional<WaveformViewRect> view = drawn ? drawn->view_rect : std::nullopt;
    // Unlike the other rectangles, these are edges: [50, 100, 850, 400] is 800 wide and 300 high.
    report["waveform_view"] = view ? Json::array({view->left, view->top, view->right, view->bottom}) : Json(nullptr);
    Json wt = Json::object();
    wt["playing"] = app.audition.playing;
    wt["paused"] = app.audition.paused;
    const auto& source = app.audition.audition_source;
    wt["loaded"] = source ? Json::array({source->first, source->second}) : Json(nullptr);
    // Stands beside acknowledged_ticket below, so a client can compare the awaited ticket with the
    // one the playback side has confirmed.
    wt["pending_ticket"] = app.audition.pending_sync ? Json(*app.audition.pending_sync) : Json(nullptr);
    wt["audition_mode"] = app.audition.audition_mode;
    // Both branches set the same three keys, so without a playback link a client finds nulls, not
    // absent keys.
    if (app.links.playback) {
        const auto acked = app.links.playback->acknowledged_ticket();
        wt["acknowledged_ticket"] = acked ? Json(*acked) : Json(nullptr);
        wt["backend_playing"] = app.links.playback->playing();
        wt["backend_position"] = app.links.playback->position();
    } else {
        wt["acknowledged_ticket"] = nullptr;
        wt["backend_playing"] = nullptr;
        wt["backend_position"] = nullptr;
    }
    report["waveform_transport"] = std::move(wt);
    report["frame_ms"] = base::finite_or_null(app.frame.frame_ms);
    report["frame"] = app.frame.frames;
    // The meters as drawn (linear levels of channels 1 and 2) and the clock they fall by.
    Json tracks = Json::object();
    // JSON object keys are strings, so track id 7 is found under "7".
    for (const auto& [id, d] : app.meters.display) tracks[std::to_string(id)] = Json::array({d.level[0], d.level[1]});
    report["meters"] = Json{{"clock", app.frame.stepped_seconds},
                            {"master", Json::array({app.meters.master.level[0], app.meters.master.level[1]})},
                            {"tracks", std::move(tracks)}};
    report["cursor"] = std::string(cursor_name(app.frame.cursor));
    report["audio_device"] = app.links.playback ? Json(app.links.playback->device_name()) : Json(nullptr);
    report["status"] = app.status;
    // Requests that wait for a plug-in scan to end.
    report["waiting_for_scan"] = app.control.waiting_for_scan.size();
    report["menus"] = menus_shown_json();
    report["windows"] = drawn_windows_json();
    // The command search as last drawn: what the field holds, and whether typing reaches it.
    if (const auto* search = app.windows.find<CommandSearchState>(command_search_window_id); search && app.ui_state.show_search)
        report["search"] = Json{{"query", search->query}, {"typing", search->field_active}};
    else
        report["search"] = nullptr;
    // Each top-level key is set on every path, with null for what is absent. The search is null
    // whenever its window is not shown, even if its state still holds a query.
    return report;
}

}  // namespace wavelark::desktop_ui
