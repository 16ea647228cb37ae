/*
 * Builds the menus for a track's instrument and for its sends: choosing the instrument, choosing a
 * send's bus, and setting its level, pan and flags. Each function reads the session as it stands
 * this frame, draws its widgets, and sends a command when one of them is used. The widgets work on
 * local copies, so a new value shows up once the command has changed the session. Send commands
 * start from the same track and slot pair and add just the field that changed.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "shared_helpers.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/strip_widgets.hpp"
#include "wavelark/desktop_ui/text_cells.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"
#include "wavelark/engine/plugin_lookup.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/json_number.hpp"
#include "wavelark/base/numeric.hpp"

namespace wavelark::desktop_ui {

namespace {

ImU32 needle_colour() { return detail::themed(0x16742d, 0x68dc78); }

// Names the send a command is meant for; callers add one more key, such as "db" or "bus".
Json send_args(std::uint64_t track, std::uint64_t slot) { return Json{{"track", track}, {"slot", slot}}; }

// Used for the rows themselves as well as for the list's height and its clipper, which have to
// agree.
constexpr float send_row_height = 22.0f;

// The scale under the level slider: line, six ticks with labels, the needle.
void send_level_scale(float level_db) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    // Reserves the scale's space in the layout; the drawing below goes over it and does not move
    // the cursor.
    ImGui::Dummy(ImVec2(width, 25.0f));
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const float line_y = at.y + 4.0f;
    const ImU32 tick_colour = detail::themed(0x5f626a, 0x8a8a8a);
    painter.AddLine(ImVec2(at.x, line_y), ImVec2(at.x + width, line_y), detail::themed(0xafb3bb, 0x101010), 1.0f);
    static constexpr std::pair<float, const char*> ticks[] = {{-60.0f, "-60"}, {-24.0f, "-24"}, {-10.0f, "-10"},
                                                              {0.0f, "0"},     {6.0f, "+6"},    {12.0f, "+12"}};
    const float size = 8.0f;
    for (std::size_t i = 0; i < std::size(ticks); ++i) {
        // Ticks and needle both go through `fader_position`, so a level of -10 dB puts the needle
        // exactly on the -10 tick.
        const float x = at.x + width * fader_position(ticks[i].first);
        painter.AddLine(ImVec2(x, line_y - 3.0f), ImVec2(x, line_y + 3.0f), tick_colour, 1.0f);
        const float w = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, ticks[i].second).x;
        // The outer labels are kept inside the scale: "-60" starts at its tick and "+12" ends at
        // its tick, while the others are centred.
        const float left = i == 0 ? x : i + 1 == std::size(ticks) ? x - w : x - w * 0.5f;
        painter.AddText(ImGui::GetFont(), size, ImVec2(left, line_y + 5.0f), tick_colour, ticks[i].second);
    }
    const float needle = at.x + width * fader_position(level_db);
    painter.AddLine(ImVec2(needle, at.y), ImVec2(needle, line_y + 3.0f), needle_colour(), 2.0f);
}

// The aux track that takes the bus as its input, if any.
const model::Track* aux_of_bus(const model::Session& session, std::uint64_t bus) {
    // If several aux tracks listen to the bus, the first in session order is returned.
    for (const model::Track& t : session.tracks)
        if (t.kind == model::TrackKind::Aux && t.mixer.input == model::Route::bus(bus)) return &t;
    return nullptr;
}

}  // namespace

// ---- instrument menu ----------------------------------------------------------------

void instrument_menu(const AppFacts& live, CommandSink& sink, AudioLinks& links, std::uint64_t track) {
    // Passes the plain pointer on, which may be null; the overload below then leaves out the
    // editor entries.
    instrument_menu(live, sink, links.playback.get(), track);
}

void instrument_menu(const AppFacts& live, CommandSink& sink, PluginEditorWindows* editors, std::uint64_t track) {
    // Held for the whole function, because `t` points into this session.
    const engine::SessionSnapshot session = live.session();
    const model::Track* t = session->track_by_id(track);
    // Null if the track is gone, has no instrument, or has one the lookup does not know. The
    // heading and the editor entries are then left out, but an instrument can still be chosen.
    const dsp::PluginInfo* info = t && t->instrument ? engine::find_plugin_info(t->instrument->plugin) : nullptr;
    if (info) {
        ImGui::TextUnformatted(translate(info->name).c_str());
        // The instrument is not one of the numbered inserts, so its editor is addressed by
        // `instrument_editor_slot`.
        if (PluginEditorWindows* link = editors; link && link->has_plugin_editor(track, instrument_editor_slot)) {
            if (link->is_plugin_editor_open(track, instrument_editor_slot)) {
                if (ImGui::MenuItem(translate("Close Plugin Editor").c_str()))
                    link->close_plugin_editor(track, instrument_editor_slot);
            } else if (ImGui::MenuItem(translate("Open Plugin Editor").c_str())) {
                // A failed opening is reported with the plugin's name in front of the reason.
                if (auto opened = link->open_plugin_editor(track, instrument_editor_slot); !opened)
                    sink.report(fmt::format("{}: {}", info->name, translate(opened.error())));
            }
        }
        ImGui::Separator();
    }
    // The submenus just record a choice; the command runs once, after both have been drawn.
    std::optional<std::string> choice;
    if (ImGui::BeginMenu(translate("Built-in").c_str())) {
        builtin_instrument_menu(choice);
        ImGui::EndMenu();
    }
    // Runs on each frame even if a built-in was picked, as its menus have to be submitted to
    // appear.
    if (auto hosted = plugin_format_menus(true)) choice = std::move(hosted);
    if (choice) {
        const UiResult result = sink.run("mix.instrument", Json{{"track", track}, {"plugin", *choice}});
        if (!result) sink.report(result.error());
    }
}

// ---- send destination menu ---------------------------------------------------------

void send_destination_rows(int first, int last, std::span<const model::Bus> busses,
                           const std::optional<model::Route>& target, CommandSink& sink, std::uint64_t track,
                           std::uint64_t slot) {
    // Draws the half-open range from `first` to `last`, so the clipper's start and end can be
    // passed as they are.
    for (int i = first; i < last; ++i) {
        const model::Bus& bus = busses[static_cast<std::size_t>(i)];
        const bool selected = target && *target == model::Route::bus(bus.id);
        // Keeps rows apart for ImGui even when two busses carry the same name.
        ImGui::PushID(i);
        // The flag stops the selectable from closing the popup by itself; the branch below closes
        // it after sending the command.
        const bool chosen = ImGui::Selectable(bus.name.c_str(), selected, ImGuiSelectableFlags_DontClosePopups,
                                              ImVec2(0.0f, send_row_height));
        note_row_text(bus.name);
        if (chosen) {
            Json args = send_args(track, slot);
            // The destination is given by name, not by id, the same form the new bus button uses.
            args["bus"] = bus.name;
            (void)sink.run("mix.send", std::move(args));
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
    }
}

void send_bus_menu(const AppFacts& live, CommandSink& sink, std::uint64_t track, std::uint64_t slot,
                   const std::optional<model::Route>& target) {
    const engine::SessionSnapshot session = live.session();
    std::string& search = menu_search_text("send-bus-search", track, slot);
    ImGui::PushID("send-bus-menu");
    // The field comes before the filter, so text typed in this frame already narrows the list
    // drawn below.
    bus_search_field(search);
    const std::vector<model::Bus> busses = matching_busses(*session, search);
    const float row = send_row_height + ImGui::GetStyle().ItemSpacing.y;
    // The list grows with its busses up to 260 px and scrolls beyond that. With 4 px of spacing a
    // row takes 26 px, so 5 busses need 130 px and 10 reach the limit.
    const float height = std::min(260.0f, row * static_cast<float>(busses.size()));
    const std::string salt = fmt::format("send-route-busses:{}:{}", track, slot);
    // The floor of 1 px covers an empty result: BeginChild takes a height of 0 as all the space
    // that is left.
    if (ImGui::BeginChild(salt.c_str(), ImVec2(0.0f, std::max(height, 1.0f)), false)) {
        ImGuiListClipper clipper;
        // Given the full row pitch including spacing; a different value would shift the rows
        // against the scroll position. Long lists thus submit little more than the visible rows.
        clipper.Begin(static_cast<int>(busses.size()), row);
        while (clipper.Step())
            send_destination_rows(clipper.DisplayStart, clipper.DisplayEnd, busses, target, sink, track, slot);
    }
    // Due even when BeginChild returned false, unlike the End calls of menus and popups.
    ImGui::EndChild();
    ImGui::Separator();
    const std::string new_bus = translate("new bus...");
    const bool make = ImGui::Button(new_bus.c_str());
    note_button_text(new_bus);
    if (make) {
        Json args = send_args(track, slot);
        // The name is worked out from the same session snapshot that the list above was drawn
        // from.
        args["bus"] = new_bus_name(*session);
        (void)sink.run("mix.send", std::move(args));
        ImGui::CloseCurrentPopup();
    }
    ImGui::PopID();
}

void send_destination_line(const model::Session& session, const model::Route& target) {
    ImGui::PushStyleColor(ImGuiCol_Text, needle_colour());
    ImGui::TextUnformatted(route_label(session, target).c_str());
    ImGui::PopStyleColor();
}

// ---- sends block --------------------------------------------------------------------

float nudged_send_level(float level_db, float step) {
    // A level below the range is raised to -60 before the step is added, so the first press is
    // felt: -90 with +3 gives -57, not -60. At the top, 11 with +3 stops at 12.
    return std::clamp(std::max(level_db, -60.0f) + step, -60.0f, 12.0f);
}

void send_level_nudges(const model::SendSlot& send, CommandSink& sink, std::uint64_t track, std::uint64_t slot) {
    static constexpr std::pair<const char*, float> steps[] = {
        {"\u22123", -3.0f}, {"\u22121", -1.0f}, {"+1", 1.0f}, {"+3", 3.0f}};
    const auto set = [&](float db) {
        Json args = send_args(track, slot);
        // Sends the resulting level and not the step.
        args["db"] = db;
        (void)sink.run("mix.send_level", std::move(args));
    };
    ImGui::PushID("nudges");
    for (const auto& [label, step] : steps) {
        if (ImGui::SmallButton(label)) set(nudged_send_level(send.level_db, step));
        ImGui::SameLine();
    }
    // This and the silence button set fixed levels and bypass the clamping of the nudges.
    if (ImGui::SmallButton("0 dB")) set(0.0f);
    ImGui::SameLine();
    if (ImGui::SmallButton("\u2212\u221e")) set(base::silence_db);
    ImGui::PopID();
}

void send_flags_row(const model::SendSlot& send, CommandSink& sink, std::uint64_t track, std::uint64_t slot) {
    // Checkbox flips these copies; the send itself changes through the command. Each box sends its
    // own key, leaving the other flag alone.
    bool mute = send.mute, pre = send.pre_fader;
    const auto set = [&](const char* key, bool value) {
        Json args = send_args(track, slot);
        args[key] = value;
        (void)sink.run("mix.send_level", std::move(args));
    };
    if (ImGui::Checkbox(translate("Mute").c_str(), &mute)) set("mute", mute);
    ImGui::SameLine();
    if (ImGui::Checkbox(translate("Pre-fader").c_str(), &pre)) set("pre_fader", pre);
}

void strip_sends(const AppFacts& live, CommandSink& sink, std::uint64_t track, std::uint64_t slot,
                 const model::SendSlot& send) {
    const engine::SessionSnapshot session = live.session();
    ImGui::PushID(fmt::format("sends:{}:{}", track, slot).c_str());
    ImGui::BeginGroup();
    // An empty item that gives the group a width of at least 230 px.
    ImGui::Dummy(ImVec2(230.0f, 0.0f));
    // Slot 0 is A and slot 2 is C; from slot 25 on the letter stays Z instead of running past the
    // alphabet.
    const char letter = static_cast<char>('A' + std::min<std::uint64_t>(slot, 25));
    ImGui::TextUnformatted(translate(fmt::format("Send {} \u00b7 {}", letter, route_label(*session, send.target))).c_str());

    // The slider's range ends at -60, so a quieter send is shown there. This raises the copy
    // alone, and nothing is sent until the slider is moved.
    float level = std::max(send.level_db, -60.0f);
    if (ImGui::SliderFloat(translate("Level").c_str(), &level, -60.0f, 12.0f, "%.1f dB")) {
        Json args = send_args(track, slot);
        args["db"] = base::finite_or_null(level);
        (void)sink.run_merged("mix.send_level", args, fmt::format("send:{}:{}", track, slot));
    }
    // Takes the level from the session, not the slider's copy, so the needle shows the value that
    // is in effect.
    send_level_scale(send.level_db);
    send_level_nudges(send, sink, track, slot);
    float pan = send.pan;
    // Pan has a merge key of its own, apart from that of the level, and both contain track and
    // slot.
    if (ImGui::SliderFloat(translate("Pan").c_str(), &pan, -1.0f, 1.0f)) {
        Json args = send_args(track, slot);
        args["pan"] = pan;
        (void)sink.run_merged("mix.send_level", args, fmt::format("send-pan:{}:{}", track, slot));
    }
    send_flags_row(send, sink, track, slot);
    if (const auto* bus = std::get_if<model::Route::Bus>(&send.target.value)) {
        // The button appears just for a bus that an aux track takes as input, and the dialog is
        // given that track's id, not the bus's.
        if (const model::Track* aux = aux_of_bus(*session, bus->id)) {
            if (ImGui::Button(translate("Rename bus\u2026").c_str())) {
                sink.request(OpenSessionDialog{"rename_track", Json{{"track", aux->id}}});
                ImGui::CloseCurrentPopup();
            }
        }
    }
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace wavelark::desktop_ui
