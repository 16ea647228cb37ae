// The lane's context menu (which root it opens, the clicked clip selected
// first) and the audio files dropped on it from the Files panel.

#include <algorithm>
#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>

#include "wavelark/desktop_ui/dock_command.hpp"
#include "wavelark/desktop_ui/edit_gestures.hpp"
#include "wavelark/desktop_ui/theme.hpp"

namespace wavelark::desktop_ui {

namespace {

constexpr std::string_view menu_clip_name = "menu_clip";

bool on_playlist(const model::Track& track, std::uint64_t clip) {
    const model::Playlist* pl = track.active();
    return pl && std::any_of(pl->clips.begin(), pl->clips.end(), [clip](const model::Clip& c) { return c.id == clip; });
}

}  // namespace

std::string_view lane_menu_root(const model::Session& s, const model::Track& track, std::optional<std::uint64_t> clip) {
    if (clip && on_playlist(track, *clip)) return "Clip";
    return s.edit.selection.start < s.edit.selection.end ? "Time Selection" : "Track Area";
}

void lane_menu_and_drop(EditCommands& commands, const model::Track& track, const UiRect& lane, const UiRect& timeline,
                        ImGuiID lane_id, bool secondary_clicked) {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    const engine::SessionSnapshot snap = commands.session();
    const model::Session& s = *snap;
    const LaneContext map{s, track, lane, timeline.x0, true};

    // The clip under a secondary click is the menu's, selected first.
    if (secondary_clicked) {
        const model::Clip* c = map.clip_at(map.sample(ImGui::GetIO().MousePos.x));
        std::optional<std::uint64_t> id;
        if (c) id = c->id;
        set_toolkit_record(ctx, lane_id, menu_clip_name, id);
        const auto& selected = s.edit.selected_clips;
        if (c && std::find(selected.begin(), selected.end(), c->id) == selected.end())
            (void)commands.run("edit.select", Json{{"clips", Json::array({c->id})}});
    }

    // The root, every frame.
    std::optional<std::uint64_t> remembered;
    if (const std::any* slot = toolkit_record(ctx, lane_id, menu_clip_name))
        if (const auto* v = std::any_cast<std::optional<std::uint64_t>>(slot)) remembered = *v;
    const engine::SessionSnapshot now = commands.session();
    commands.context_menu(lane_menu_root(*now, track, remembered), track.id);

    // A Files-panel entry dropped here lands where it was let go.
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("source-id");
            payload && payload->DataSize == sizeof(std::uint64_t)) {
            std::uint64_t source = 0;
            std::memcpy(&source, payload->Data, sizeof source);
            const LaneContext drop{*now, track, lane, timeline.x0, true};
            const std::int64_t at = edit_snap(*now, drop.sample(ImGui::GetIO().MousePos.x));
            (void)commands.run("clip.place_source", Json{{"source", source}, {"track", track.id}, {"at", at}});
        }
        ImGui::EndDragDropTarget();
    }

    // The drop target's outline while an entry is dragged over the lane.
    const ImGuiPayload* dragged = ImGui::GetDragDropPayload();
    const ImVec2 m = ImGui::GetIO().MousePos;
    if (dragged && dragged->IsDataType("source-id") && m.x >= lane.x0 && m.x < lane.x1 && m.y >= lane.y0 && m.y < lane.y1) {
        const ImU32 accent = light_theme() ? IM_COL32(62, 116, 180, 255) : IM_COL32(45, 140, 235, 255);
        ImGui::GetWindowDrawList()->AddRect(ImVec2(lane.x0 + 1.0f, lane.y0 + 1.0f), ImVec2(lane.x1 - 1.0f, lane.y1 - 1.0f),
                                            accent, 0.0f, 0, 2.0f);
    }
}

}  // namespace wavelark::desktop_ui
