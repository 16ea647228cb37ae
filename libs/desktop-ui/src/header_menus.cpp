/*
 * Draws the rows of a track's popup menus and turns a click into a command. Each function draws
 * its rows once per call, so it has to be called on every frame while its menu is open. Commands
 * go through the CommandSink and their results are ignored; the instrument menu instead leaves its
 * pick in the caller's optional. Text rows share indexed_item, while colour swatches are sensed
 * and painted directly.
 */
#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/strip_widgets.hpp"
#include "wavelark/desktop_ui/text_cells.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"
#include "wavelark/dsp/catalogue.hpp"

namespace wavelark::desktop_ui {

namespace {

// A menu entry whose label may repeat: the place keeps ids apart.
bool indexed_item(int index, std::string_view label, bool selected = false) {
    ImGui::PushID(index);
    const MenuRowText row;
    // ImGui wants a terminated string, which a string_view does not promise, hence the copy.
    const bool clicked = ImGui::MenuItem(std::string(label).c_str(), nullptr, selected);
    row.note(label);
    ImGui::PopID();
    return clicked;
}

}  // namespace

void builtin_insert_menu(CommandSink& sink, dsp::PluginCategory category, std::uint64_t track, std::uint64_t slot) {
    int index = 0;
    for (const dsp::PluginInfo& info : dsp::builtin_catalogue()) {
        if (info.is_instrument || info.category != category) continue;
        // index++ runs only for rows that pass the filter, so ids number the visible rows.
        if (indexed_item(index++, translate(info.name)))
            (void)sink.run("mix.insert", Json{{"track", track}, {"slot", slot}, {"plugin", info.id}});
    }
}

// choice is written on a click only and otherwise keeps what the caller put in.
void builtin_instrument_menu(std::optional<std::string>& choice) {
    int index = 0;
    for (const dsp::PluginInfo& info : dsp::builtin_catalogue())
        if (info.is_instrument && indexed_item(index++, translate(info.name))) choice = std::string(info.id);
}

void track_height_menu(CommandSink& sink, std::uint64_t track) {
    // These words are the command's values; only the label is translated.
    static constexpr std::string_view heights[] = {"micro", "mini", "small", "medium", "large", "jumbo", "extreme"};
    int index = 0;
    for (const std::string_view h : heights)
        if (indexed_item(index++, translate(h)))
            (void)sink.run("track.height", Json{{"tracks", {track}}, {"height", h}});
}

void track_color_menu(CommandSink& sink, std::uint64_t track) {
    for (std::size_t i = 0; i < model::TRACK_PALETTE.size(); ++i) {
        // All swatches use the id "swatch", so the pushed index is what tells them apart. The
        // command gets this index, not the colour.
        ImGui::PushID(static_cast<int>(i));
        const WidgetResponse r = allocate_and_sense(ImVec2(120.0f, 14.0f), ImGui::GetID("swatch"));
        const auto& c = model::TRACK_PALETTE[i];
        ImGui::GetWindowDrawList()->AddRectFilled(r.min, r.max, IM_COL32(c[0], c[1], c[2], 255), 2.0f);
        if (r.clicked) {
            (void)sink.run("track.color", Json{{"tracks", {track}}, {"color", i}});
            // A menu item closes its popup by itself when clicked; a hand-made swatch has to do it
            // here.
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
    }
}

void playlist_menu(CommandSink& sink, std::uint64_t track, std::span<const std::string> playlists,
                   std::uint64_t active) {
    const Json target{{"track", track}};
    // Negative ids keep the fixed entries clear of the playlists, which count from 0.
    if (indexed_item(-1, translate("New..."))) (void)sink.run("track.playlist_new", target);
    if (indexed_item(-2, translate("Duplicate..."))) (void)sink.run("track.playlist_duplicate", target);
    if (indexed_item(-3, translate("Delete Unused..."))) (void)sink.run("track.playlist_delete_unused", target);
    ImGui::Separator();
    for (std::size_t i = 0; i < playlists.size(); ++i)
        if (indexed_item(static_cast<int>(i), playlists[i], i == active))
            (void)sink.run("track.playlist_select", Json{{"track", track}, {"index", i}});
}

void plugin_param_view_menu(CommandSink& sink, const dsp::PluginInfo& plugin, std::uint64_t slot,
                            std::uint64_t track) {
    // Slots are named by letter, so slot has to be 0 to 25: slot 2 and a parameter id of gain give
    // the view plugin:c:gain.
    const char letter = static_cast<char>('a' + slot);
    int index = 0;
    for (const dsp::ParamInfo& param : plugin.params)
        if (indexed_item(index++, translate(param.name)))
            (void)sink.run("track.view", Json{{"track", track}, {"view", fmt::format("plugin:{}:{}", letter, param.id)}});
}

}  // namespace wavelark::desktop_ui
