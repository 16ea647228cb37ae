// The main window's dock area: upgrades and restores the Edit workspace,
// brings it in step with the panel flags and the window page, draws it and
// applies the frame's gestures through the ui.dock road.
//
// The workspace stays in `UiState` for the whole frame and the drawing reads
// a copy, so a command that a panel body runs mid-frame (a dock: target,
// ui.dock, window.arrange_*) sees and changes the real layout and is not
// overwritten at the end of the frame.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "wavelark/desktop_ui/app/frame_passes.hpp"
#include "wavelark/desktop_ui/app/app.hpp"
#include "wavelark/desktop_ui/app/dock_command.hpp"
#include "wavelark/desktop_ui/channel_strip.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/edit_gestures.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/list_windows.hpp"
#include "wavelark/desktop_ui/midi_editor.hpp"
#include "wavelark/desktop_ui/qel_workspace.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"
#include "wavelark/desktop_ui/waveform_windows.hpp"

namespace wavelark::desktop_ui {

using ui::Node;
using ui::Panel;
using ui::Workspace;

namespace {

// upgrade_dock_layouts compares this with the saved layout_version. Raising it makes each saved
// state with a lower number lose its arrangement and start again from the default layout.
constexpr std::uint32_t current_layout_version = 2;
// An upper limit in points. A dock 800 points wide gives the timeline 400, while one 1400 wide
// gives it 512 instead of 700; the track headers and the scroll bar are added on top of that.
constexpr float document_timeline_share = 512.0f;
// No name: the region is kept under the id "wavelark-midi-body" itself.
constexpr std::string_view midi_body_name;

// The shifts reverse the byte order, so red ends up lowest and alpha highest: 0x2d8cebff becomes
// 0xffeb8c2d. The colour tables can then be written in the usual red, green, blue, alpha reading
// order.
constexpr PackedColor rgba(std::uint32_t v) {
    // 0xRRGGBBAA, red first, into the toolkit's packed form.
    return (v >> 24) | (((v >> 16) & 0xFFu) << 8) | (((v >> 8) & 0xFFu) << 16) | ((v & 0xFFu) << 24);
}

// The values are matched to PanelFlags by position: tracks, memory, history, clips, MIDI. Swapping
// two would still compile, since all are booleans, and would tie a menu toggle to the wrong panel.
ui::PanelFlags flags_of(const UiState& s) {
    return {s.show_tracks_list, s.show_memory_locations, s.show_undo_history, s.show_clip_list, s.show_midi_editor};
}

// Here the layout wins over the flags, the reverse of sync_panel_flags. It has to run after that
// call: run first, it would overwrite a flag toggled during the frame before the layout had heard
// of it.
void read_flags_back(UiState& s) {
    const ui::Layout& l = s.docking.layout;
    s.show_tracks_list = l.contains(Panel::tracks) != nullptr;
    s.show_memory_locations = l.contains(Panel::memory) != nullptr;
    s.show_undo_history = l.contains(Panel::history) != nullptr;
    s.show_clip_list = l.contains(Panel::clips) != nullptr;
    s.show_midi_editor = l.contains(Panel::midi) != nullptr;
}

// The document group shows the page's panel; runs on validated layouts only.
void sync_page(Node& node, MainWindow window) {
    // Both halves of a split are searched, so the document group is found at whatever depth it
    // sits. The child pointers are dereferenced unchecked, which is why the tree has to be
    // validated first.
    if (auto* split = std::get_if<Node::Split>(&node.kind)) {
        sync_page(*split->first, window);
        sync_page(*split->second, window);
        return;
    }
    auto* tabs = std::get_if<Node::Tabs>(&node.kind);
    // Holding the canvas is what marks the document group. A group that holds the mixer without
    // the canvas is left with the active tab it had.
    if (!tabs || std::find(tabs->panels.begin(), tabs->panels.end(), Panel::canvas) == tabs->panels.end()) return;
    const Panel wanted = window == MainWindow::Mix ? Panel::mixer : Panel::canvas;
    const auto it = std::find(tabs->panels.begin(), tabs->panels.end(), wanted);
    // With the panels {canvas, mixer} and the Mix page, the iterator is one past the beginning and
    // active becomes 1. If the mixer sits in some other group it is not found here, and the index
    // stays as it was instead of pointing past the end.
    if (it != tabs->panels.end()) tabs->active = static_cast<std::uint64_t>(it - tabs->panels.begin());
}

// Snaps to the nearest 1/32 of a point: 10.49 times 32 is 335.68, which rounds to 336 and gives
// back 10.5.
float round32(float v) { return std::round(v * 32.0f) / 32.0f; }


// Clips and history are not in the list because workspace_panel_ui gives them content of their own
// while the Waveform editor is active. A panel added to the enum later falls to the default and
// counts as usable in both editors until it is listed here.
bool multitrack_only(Panel p) {
    switch (p) {
        case Panel::tracks:
        case Panel::midi:
        case Panel::memory:
        case Panel::mixer:
        case Panel::media_browser:
        case Panel::effects_rack:
        case Panel::video:
        case Panel::essential_sound: return true;
        default: return false;
    }
}

// The workspace's panel bodies; false for the panels drawn elsewhere. Their
// states live as long as the app, as the panels' memory always has: a
// closed Files panel opens again with its filter.
bool workspace_panel_ui(UiApp& app, Panel panel, UiRect r) {
    switch (panel) {
        case Panel::selection_view: {
            UiCommandSink sink(app);
            draw_selection_view(frame_context(app), app.windows.state<SelectionViewState>(selection_view_window_id),
                                sink, r);
            return true;
        }
        case Panel::levels: {
            UiCommandSink sink(app);
            draw_levels(frame_context(app), sink, r);
            return true;
        }
        case Panel::clips: {
            UiCommandSink sink(app);
            // The Waveform editor's part first; the panel then reads what it left.
            waveform_files_section(frame_context(app), sink);
            draw_files_panel(frame_context(app), app.windows.state<FilesPanelState>(files_panel_window_id), sink, r);
            return true;
        }
        case Panel::effects_rack: {
            UiCommandSink sink(app);
            draw_effects_rack(frame_context(app), sink, r);
            return true;
        }
        case Panel::favorites: {
            UiCommandSink sink(app);
            draw_favorites(frame_context(app), sink, r);
            return true;
        }
        case Panel::media_browser: {
            UiCommandSink sink(app);
            draw_media_browser(frame_context(app), sink, r);
            return true;
        }
        case Panel::essential_sound: {
            UiCommandSink sink(app);
            draw_essential_sound(frame_context(app), sink, r);
            return true;
        }
        case Panel::video: {
            UiCommandSink sink(app);
            draw_video_panel(frame_context(app), sink, r);
            return true;
        }
        case Panel::history: {
            // History has two bodies. Returning false here lets the chain in panel_ui go on to its
            // own history branch, which tests the opposite condition and draws the session's
            // history.
            if (!waveform_active(app.engine)) return false;
            UiCommandSink sink(app);
            draw_waveform_history(frame_context(app), sink, r);
            return true;
        }
        default: return false;
    }
}

// The drawing side calls back into this object for each panel body. It keeps references to the
// app, the palette and the hook, so it must not outlive the dock_area_frame call that builds it on
// the stack.
class AppViewer final : public DockViewer {
public:
    AppViewer(UiApp& app, const ThemePalette& palette, const DockBodyHook& extra)
        : app_(app), palette_(palette), extra_(extra) {}

    void panel_ui(Panel panel, DockRect rect) override {
        // This test stands before the other branches so that a multitrack body, such as the mixer,
        // does not run while the Waveform editor is active. The notice takes its place, and the
        // extra hook at the end is still called.
        if (waveform_active(app_.engine) && multitrack_only(panel)) {
            ImGui::PushStyleColor(ImGuiCol_Text, palette_.text);
            ImGui::TextUnformatted(translate("Available in Multitrack").c_str());
            ImGui::PopStyleColor();
        } else if (panel == Panel::canvas) {
            const UiRect whole{rect.x0, rect.y0, rect.x1, rect.y1};
            // The two editors share the canvas differently. The waveform view is given a rectangle
            // that stops at the top of the strip, while the Edit window receives the whole panel
            // through state.panel, which must be set before it draws. The transport comes last, so
            // it lies over whatever was drawn beneath it.
            const UiRect strip = transport_strip(whole);
            if (waveform_active(app_.engine)) {
                // The waveform editor draws in the document view's place.
                UiCommandSink sink(app_);
                draw_waveform_view(frame_context(app_), app_.windows.state<WaveformViewState>(waveform_view_window_id),
                                   sink, UiRect{rect.x0, rect.y0, rect.x1, strip.y0});
            } else {
                UiCommandSink sink(app_);
                EditWindowState& state = app_.edit_window;
                state.panel = whole;
                draw_edit_window(frame_context(app_), state, sink);
                hand_edit_gesture(state);
            }
            UiCommandSink sink(app_);
            draw_transport_panel(frame_context(app_), sink, strip);
        } else if (workspace_panel_ui(app_, panel, UiRect{rect.x0, rect.y0, rect.x1, rect.y1})) {
        } else if (panel == Panel::mixer) {
            ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1, rect.y1),
                                                      palette_.document_fill);
            UiCommandSink sink(app_);
            MixerState& state = app_.windows.state<MixerState>(mixer_window_id);
            draw_mixer(frame_context(app_), state, sink);
            hand_held_fader(state, app_.edit_window.frame_gesture);
        } else if (panel == Panel::midi) {
            midi_body(rect);
        } else if (panel == Panel::tracks) {
            UiCommandSink sink(app_);
            tracks_panel(frame_context(app_), app_.windows.state<TracksPanelState>(tracks_panel_state_id), sink, rect);
        } else if (panel == Panel::memory) {
            UiCommandSink sink(app_);
            MemoryLocationsState& state = app_.windows.state<MemoryLocationsState>(memory_locations_state_id);
            markers_panel(frame_context(app_), state, sink, rect);
        } else if (panel == Panel::history && !waveform_active(app_.engine)) {
            UiCommandSink sink(app_);
            history_panel(frame_context(app_), app_.windows.state<HistoryPanelState>(history_panel_state_id), sink,
                          rect);
        }
        // The other bodies draw their fill until their panels land here.
        if (extra_) extra_(panel, rect);
    }

    PackedColor text_colour() const override { return palette_.text; }

private:
    void midi_body(DockRect rect) {
        set_toolkit_record(ImGui::GetCurrentContext(), midi_body_key(), midi_body_name, rect);
        dock_panel_body(rect, 420.0f, 260.0f, [&](UiRect r) { draw_midi(r); });
    }

    void draw_midi(UiRect rect) {
        UiCommandSink sink(app_);
        draw_midi_editor(frame_context(app_), app_.windows.state<MidiEditorView>(midi_editor_window_id), sink, rect);
    }

    UiApp& app_;
    const ThemePalette& palette_;
    const DockBodyHook& extra_;
};

}  // namespace

// ImHashStr is called without a seed from the current window, unlike ImGui::GetID. The key is
// therefore the same inside the panel that writes the region and in code that reads it from
// elsewhere.
DockWidgetId midi_body_key() { return ImHashStr("wavelark-midi-body"); }

// Reads what midi_body recorded while drawing. The key, the name and the stored type must all
// agree with the writer: the pointer form of any_cast yields null for another type, and the result
// is then nullopt, just as when no record exists.
std::optional<DockRect> midi_body_region(ImGuiContext* ctx) {
    if (const std::any* slot = toolkit_record(ctx, midi_body_key(), midi_body_name))
        if (const auto* r = std::any_cast<DockRect>(slot)) return *r;
    return std::nullopt;
}

ThemePalette ThemePalette::current(bool light) {
    if (light)
        return {rgba(0xeeeff2ff), rgba(0xf8f9fbff), rgba(0xbec1c8ff), rgba(0x232428ff), rgba(0x5f626aff),
                rgba(0x3e74b4ff)};
    return {rgba(0x232323ff), rgba(0x232323ff), rgba(0x161616ff), rgba(0xc6c6c6ff), rgba(0x8a8a8aff),
            rgba(0x2d8cebff)};
}

void upgrade_dock_layouts(UiState& s) {
    // A stored layout is kept only if it passes all three tests. A state at version 1 is replaced
    // even if it is valid, and so is a state at version 2 without a mixer panel or with a
    // workspace that fails validation.
    if (s.layout_version >= current_layout_version && s.docking.layout.contains(Panel::mixer) &&
        ui::validate_workspace(s.docking))
        return;
    // The flags are set together with the layout because dock_area_frame syncs them into it right
    // afterwards, and stale values would change the fresh default. show_midi_editor is left alone,
    // so the user's choice for that panel is applied to the new layout.
    s.show_tracks_list = false;
    s.show_clip_list = s.show_memory_locations = s.show_undo_history = true;
    s.docking = ui::default_layout();
    s.mix_docking = Workspace::default_workspace();
    s.layout_version = current_layout_version;
}

std::string dock_document_title(const FrameContext& frame) {
    // The Waveform editor keeps no document list yet, so it has no current one.
    const std::string name = frame.waveform_active ? translate("Waveform") : shown_name(frame.session->name);
    return translate("Editor") + ": " + name;
}

void apply_dock_area_ops(UiState& state, std::span<const ui::DockOp> ops) {
    for (const ui::DockOp& op : ops) {
        // Choosing the canvas or the mixer is a change of page, not of layout, so only
        // state.window is set. sync_page turns that into the active tab on the next frame.
        if (const auto* activate = std::get_if<ui::DockOp::Activate>(&op.op);
            activate && ui::is_document_view(activate->panel)) {
            state.window = activate->panel == Panel::mixer ? MainWindow::Mix : MainWindow::Edit;
            continue;
        }
        // The gesture is encoded as the stored "action" form, so it passes the same checks as a
        // ui.dock command. A refused operation leaves the layout as it was and the loop goes on
        // with the next one; if several are refused, the status shows the last.
        Json args = Json::object();
        args["action"] = op.to_json_value();
        if (auto reply = run_dock_op(state, false, args, MainWindow::Edit); !reply)
            state.status = fmt::format("Panel move was not applied: {}", reply.error());
    }
}

// Withholds Escape from the shortcuts while a panel or a tab group is being dragged in either dock
// area. The returned span views either `events` or `kept`, so both must outlive its use. `kept` is
// written only when a drag is under way and an Escape is among the events; otherwise the input
// comes back without a copy.
std::span<const RawEvent> dock_shortcut_events(ImGuiContext* ctx, std::span<const RawEvent> events,
                                               std::vector<RawEvent>& kept) {
    const auto dragging = [&](bool edit_window) {
        const DockWidgetId dock = dock_area_id(edit_window);
        return toolkit_record(ctx, dock, "drag") || toolkit_record(ctx, dock, "group-drag");
    };
    if (!ctx || !(dragging(true) || dragging(false))) return events;
    const Key escape = *key_from_name("Escape");
    const auto is_escape = [&](const RawEvent& e) { return e.kind == RawEvent::Kind::Key && e.key == escape; };
    if (std::none_of(events.begin(), events.end(), is_escape)) return events;
    kept.assign(events.begin(), events.end());
    std::erase_if(kept, is_escape);
    return kept;
}

void dock_area_ui(UiApp& app, UiArea area) { dock_area_frame(app, area, {}); }

void dock_area_frame(UiApp& app, const UiArea& area, const DockBodyHook& extra_body) {
    app.frame.toolkit = ImGui::GetCurrentContext();
    upgrade_dock_layouts(app.ui_state);
    const ThemePalette palette = ThemePalette::current(light_theme());
    UiState& state = app.ui_state;
    // A full copy, since the steps below edit state.docking in place. reset_dock_drag_on_change
    // compares the two to decide whether a drag in progress still fits the layout.
    const Workspace before = state.docking;

    // Restore and page sync work on the stored workspace itself.
    auto restored = ui::validate_workspace(state.docking);
    if (restored) restored = ui::sync_panel_flags(state.docking, flags_of(state), true);
    // A failed validation and a failed sync both end here. The sync may have been refused on a
    // layout that was itself valid, so the whole workspace is replaced, not repaired, and the
    // flags are then applied to the default.
    if (!restored) {
        state.status = fmt::format("Panel layout could not be restored: {}", restored.error().message());
        state.docking = ui::default_layout();
        (void)ui::sync_panel_flags(state.docking, flags_of(state), true);
    }
    if (state.docking.layout.root) sync_page(*state.docking.layout.root, state.window);
    reset_dock_drag_on_change(app.frame.toolkit, before, state.docking, true);

    DockStyle style = DockStyle::from_visuals(ImGui::GetStyle());
    style.font_size = 12.0f;
    style.outline_width = 1.0f;
    style.outline_colour = palette.area_fill;
    style.header_height = 26.0f;
    style.min_body = 96.0f;
    style.body_fill = style.strip_fill = style.tab_fill = palette.body_fill;
    style.text_colour = palette.text;
    style.weak_text_colour = palette.weak_text;
    style.accent = palette.accent;
    // Translated once here; the tab menu shows the style's labels as they are.
    style.float_label = translate("Float panel");
    style.move_label = translate("Move to group");
    style.close_label = translate("Close panel");

    ImGui::SetNextWindowPos(ImVec2(area.x, area.y));
    ImGui::SetNextWindowSize(ImVec2(area.width, area.height));
    // Begin reads these values, so they are pushed before it, and the PopStyleVar count below must
    // match their number. Zero padding makes the content region equal the area passed in. The
    // minimum size is lowered because the toolkit's default of 32 by 32 would enlarge a smaller
    // area.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
    ImGui::Begin("dock_area", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav |
                     ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The timeline's share comes first: half the dock's width, up to 512
    // points, right of the track headers and left of the scroll bar.
    style.document_width = track_header_width(*app.engine.session()) + edit_scroll_bar_width +
                           std::min(document_timeline_share, 0.5f * avail.x);
    // The window is opened with NoBackground, so this rectangle supplies the colour seen between
    // the panel groups. It has to be added before draw_dock_area, because later entries in a draw
    // list cover earlier ones.
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(round32(at.x), round32(at.y)),
                                              ImVec2(round32(at.x + avail.x), round32(at.y + avail.y)),
                                              palette.area_fill);
    AppViewer viewer(app, palette, extra_body);
    // Drawn from a copy: a body's command changes the stored workspace.
    const Workspace drawn = state.docking;
    const std::vector<ui::DockOp> ops =
        draw_dock_area(dock_area_id(true), drawn, style, dock_document_title(frame_context(app)), viewer);
    ImGui::End();
    ImGui::PopStyleVar(4);

    // A flag toggled during the frame reaches the layout; a refusal says so
    // rather than the read-back silently undoing the toggle.
    if (auto synced = ui::sync_panel_flags(state.docking, flags_of(state), true); !synced)
        state.status = fmt::format("Panel move was not applied: {}", synced.error().message());
    read_flags_back(state);

    // Flags and layout agree by now, so the flag sync inside run_dock_op brings in nothing stale.
    // Each operation that succeeds also refreshes the flags from its own result, which is why no
    // second read-back follows.
    apply_dock_area_ops(app.ui_state, ops);
}

}  // namespace wavelark::desktop_ui
