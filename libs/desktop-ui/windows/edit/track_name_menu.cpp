// The track-name menu of a track header (its view, playlists, the ten track
// buttons, height and colour) and its "Track View" submenu.

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/desktop_ui/edit_gestures.hpp"
#include "wavelark/desktop_ui/edit_rows.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"
#include "wavelark/dsp/catalogue.hpp"

namespace wavelark::desktop_ui {

namespace {

// Submits one track's menu through immediate-mode ImGui calls and turns a picked entry into a
// command on the sink or, for renaming, a dialog request. track_name_menu looks the track up by id
// in a session snapshot; the view and playlist submenus need that track, while the button table,
// height and colour work from the id alone. The view submenu takes its choices from the track's
// kind and adds parameter submenus for built-in plugins among the inserts. The caller must already
// have a popup or menu open, as header_click does.
struct TrackButton {
    std::string_view label;
    std::string_view command;  // empty: the rename dialog
};

constexpr TrackButton track_buttons[] = {
    {"Rename...", ""},
    {"Duplicate...", "track.duplicate"},
    {"Make Inactive", "track.make_inactive"},
    {"Hide", "track.hide"},
    {"Delete", "track.delete"},
    {"Split into Mono", "track.split_into_mono"},
    {"Commit...", "track.commit"},
    {"Freeze", "track.freeze"},
    {"Move to New Folder...", "track.move_to_new_folder"},
    {"Group...", "track.group"},
};

bool takes_playlists(model::TrackKind k) {
    return k == model::TrackKind::Audio || k == model::TrackKind::Midi || k == model::TrackKind::Instrument ||
           k == model::TrackKind::Video;
}

}  // namespace

// The strings serve both as the menu's choices and as the values compared with track.view and sent
// in the command, so renaming one changes what is stored. Kinds without views of their own still
// get volume, pan and mute.
std::vector<std::string_view> track_view_choices(model::TrackKind kind) {
    std::vector<std::string_view> out;
    switch (kind) {
        case model::TrackKind::Midi:
        case model::TrackKind::Instrument: out = {"notes", "regions", "blocks"}; break;
        case model::TrackKind::Audio:
        case model::TrackKind::Video: out = {"waveform", "blocks", "clip_gain", "playlists"}; break;
        default: break;
    }
    for (std::string_view v : {"volume", "pan", "mute"}) out.push_back(v);
    return out;
}

void track_view_menu(CommandSink& sink, const model::Track& track) {
    int index = 0;
    for (std::string_view choice : track_view_choices(track.kind)) {
        const auto param = model::AutoParam::parse(choice);
        // A choice that parses as an automation parameter is labelled by that parameter's key, any
        // other by its own text.
        const std::string label = translate(param ? param->key() : std::string(choice));
        ImGui::PushID(index++);
        if (ImGui::MenuItem(label.c_str(), nullptr, track.view == choice))
            (void)sink.run("track.view", Json{{"track", track.id}, {"view", choice}});
        ImGui::PopID();
    }
    for (std::size_t slot = 0; slot < track.mixer.inserts.size(); ++slot) {
        const auto& insert = track.mixer.inserts[slot];
        if (!insert) continue;
        for (const dsp::PluginInfo& info : dsp::builtin_catalogue()) {
            // An insert whose plugin is not in the built-in catalogue matches nothing here and
            // gets no submenu.
            if (info.id != insert->plugin) continue;
            // The offset keeps slot IDs clear of the view choices above, which use 0 to 6 at most.
            ImGui::PushID(static_cast<int>(100 + slot));
            if (ImGui::BeginMenu(translate(info.name).c_str())) {
                plugin_param_view_menu(sink, info, slot, track.id);
                ImGui::EndMenu();
            }
            ImGui::PopID();
            break;
        }
    }
}

void track_name_menu(const AppFacts& live, CommandSink& sink, std::uint64_t id) {
    // The local snapshot keeps the track pointer valid while the menu is built, also after a
    // command has run.
    const engine::SessionSnapshot snap = live.session();
    // If the track is gone, the two submenus are left out but the entries below are still offered
    // with the id.
    if (const model::Track* track = snap->track_by_id(id)) {
        if (ImGui::BeginMenu(translate("Track View").c_str())) {
            track_view_menu(sink, *track);
            ImGui::EndMenu();
        }
        if (takes_playlists(track->kind) && ImGui::BeginMenu(translate("Playlists").c_str())) {
            std::vector<std::string> names;
            for (const model::Playlist& p : track->playlists) names.push_back(p.name);
            playlist_menu(sink, id, names, track->active_playlist);
            ImGui::EndMenu();
        }
        ImGui::Separator();
    }
    for (const TrackButton& b : track_buttons) {
        if (!ImGui::MenuItem(translate(b.label).c_str())) continue;
        if (b.command.empty()) sink.request(OpenSessionDialog{"rename_track", Json{{"track", id}}});
        else (void)sink.run(b.command, Json{{"tracks", Json::array({id})}});
    }
    ImGui::Separator();
    if (ImGui::BeginMenu(translate("Track Height").c_str())) {
        track_height_menu(sink, id);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu(translate("Track Color").c_str())) {
        track_color_menu(sink, id);
        ImGui::EndMenu();
    }
}

}  // namespace wavelark::desktop_ui
