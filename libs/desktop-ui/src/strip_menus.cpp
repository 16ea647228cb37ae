// The automation mode menu and the send slot menus of the channel strip and
// the track headers (track_menus.hpp).

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>
#include <imgui.h>

#include "strip_look.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/text_cells.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"

namespace wavelark::desktop_ui {

namespace {

// `command` is the mode's name as sent to the sink and also the strip's label before translation;
// `editor_label` is the label for the other label set.
struct ModeRow {
    std::string_view command;
    std::string_view editor_label;
};
// A row's index is the mode's numeric code: automation_mode_menu compares it with `mode`, so
// reordering rows would mark the wrong one.
constexpr std::array<ModeRow, 7> mode_rows = {{
    {"off", "Off"}, {"read", "Read"}, {"touch", "Touch"}, {"latch", "Latch"},
    {"touch/latch", "touch/latch"}, {"write", "Write"}, {"trim", "trim"},
}};

constexpr float send_menu_width = 250.0f;


}  // namespace

// Translates and measures all labels first, because each row needs the widest one's width. A
// `mode` of 7 or more marks no row.
void automation_mode_menu(CommandSink& sink, std::uint64_t track, std::uint8_t mode, AutomationLabels labels) {
    std::array<std::string, mode_rows.size()> texts;
    float widest = 0.0f;
    for (std::size_t code = 0; code < mode_rows.size(); ++code) {
        texts[code] = translate(labels == AutomationLabels::strip ? mode_rows[code].command : mode_rows[code].editor_label);
        widest = std::max(widest, ImGui::CalcTextSize(texts[code].c_str()).x);
    }
    // The popups it opens in have no padding of their own, and a Thai
    // label's marks reach past its advance: the rows keep a margin all round.
    const float margin = ImGui::GetStyle().FramePadding.x;
    const float left = ImGui::GetCursorPosX() + margin;
    // The first row reaches half a spacing above itself.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ImGui::GetStyle().ItemSpacing.y * 0.5f);
    for (std::size_t code = 0; code < mode_rows.size(); ++code) {
        ImGui::SetCursorPosX(left);
        // The suffix after ## is not displayed; it keeps the rows' ids distinct even if two labels
        // translate alike.
        const bool chosen = ImGui::Selectable(fmt::format("{}##mode{}", texts[code], code).c_str(), code == mode, 0,
                                              ImVec2(widest + margin, 0.0f));
        note_row_text(texts[code]);
        // Sends the untranslated name, so the command does not depend on the language.
        if (chosen) (void)sink.run("mix.automation_mode", Json{{"track", track}, {"mode", mode_rows[code].command}});
    }
    // And the last as far below.
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

// Needs an open session, as the route's label is read through live.session() without a check.
void send_slot_menu(const AppFacts& live, CommandSink& sink, std::uint64_t track, std::uint64_t slot,
                    const model::Route& target) {
    // An invisible item of this width keeps the popup from shrinking to its texts.
    ImGui::Dummy(ImVec2(send_menu_width, 0.0f));
    ImGui::TextUnformatted(translate(fmt::format("Send {}", strip::slot_letter(slot))).c_str());
    ImGui::SameLine();
    const ImVec4 green = light_theme() ? ImVec4(22 / 255.0f, 116 / 255.0f, 45 / 255.0f, 1) : ImVec4(104 / 255.0f, 220 / 255.0f, 120 / 255.0f, 1);
    ImGui::TextColored(green, "%s", route_label(*live.session(), target).c_str());
    const ImU32 grey = light_theme() ? IM_COL32(95, 98, 106, 255) : IM_COL32(138, 138, 138, 255);
    const std::string caption = translate("DESTINATION");
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Painting straight into the draw list does not move the layout cursor, so the item below
    // reserves the caption's 10 px.
    ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), 8.0f, at, grey, caption.c_str());
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
    send_bus_menu(live, sink, track, slot, target);
    ImGui::Separator();
    if (ImGui::Button(translate("Remove send").c_str())) {
        (void)sink.run("mix.send_remove", Json{{"track", track}, {"slot", slot}});
        // Unlike a menu item, a button does not close the popup it is in.
        ImGui::CloseCurrentPopup();
    }
}

// The variant for a slot without a send: it passes no current target and offers no removal.
void empty_send_menu(const AppFacts& live, CommandSink& sink, std::uint64_t track, std::uint64_t slot) {
    ImGui::Dummy(ImVec2(send_menu_width, 0.0f));
    ImGui::TextUnformatted(translate(fmt::format("Send {} \u00b7 Choose destination", strip::slot_letter(slot))).c_str());
    send_bus_menu(live, sink, track, slot, std::nullopt);
}

}  // namespace wavelark::desktop_ui
