// The channel strip's insert and send boxes (channel_strip.hpp).

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "strip_look.hpp"
#include "wavelark/desktop_ui/channel_strip.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/strip_widgets.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::desktop_ui {

namespace {


// Draws the five insert or send boxes of a channel strip section and turns mouse input on the
// sends into commands. strip_slot_box places the rows and gives each to insert_slot_widget or
// send_row. A send row has a name part, which opens a menu, and on its right a value field that
// can be typed into, dragged, double-clicked or right-clicked for options. The row only reads the
// track; a new level goes out through the sink as mix.send_level.
void send_row(const MixBody& parts, const model::Track& track, std::uint64_t slot, ImVec2 min, ImVec2 max) {
    CommandSink& sink = parts.sink;
    const auto& sends = track.mixer.sends;
    // A slot past the end of the list and a slot that holds nothing are both treated as an empty
    // send.
    const model::SendSlot* send = slot < sends.size() && sends[slot] ? &*sends[slot] : nullptr;
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const float rl = min.x, rr = max.x, cy = (min.y + max.y) * 0.5f;
    const bool visible = ImGui::IsRectVisible(min, max);
    if (visible) {
        dl.AddRectFilled(min, max, strip::colour(send ? strip::used_send : strip::empty_send), 2.0f);
        dl.AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
                   strip::colour(strip::row_outline), 2.0f, 0, 1.0f);
    }

    // The value field starts 42 pixels from the right edge, so the name stops one pixel before it.
    // The lower bound rl keeps a very narrow row from getting a negative width.
    const float name_right = send ? std::max(rr - 43.0f, rl) : rr;
    const ImGuiID route_id = strip::widget_id("snd-route", track.id, slot);
    const WidgetResponse name = sense_rect(route_id, min, ImVec2(name_right, max.y));
    strip::ClickMenu menu(name, ImHashStr("menu", 0, route_id));
    if (menu.begin()) {
        if (send) send_slot_menu(parts.frame.live, sink, track.id, slot, send->target);
        else empty_send_menu(parts.frame.live, sink, track.id, slot);
        menu.end();
    }
    if (!send) {
        if (visible) dl.AddCircleFilled(ImVec2(rl + 6.0f, cy), 1.5f, strip::colour(strip::dim_text));
        return;
    }

    if (visible) {
        const std::string label = route_label(*parts.frame.live.session(), send->target);
        ImFont* font = ImGui::GetFont();
        const ImVec2 extent = font->CalcTextSizeA(9.0f, FLT_MAX, 0.0f, label.c_str());
        dl.PushClipRect(min, ImVec2(name_right, max.y), true);
        dl.AddText(font, 9.0f, ImVec2(rl + 4.0f, cy - 1.0f - extent.y * 0.5f),
                   strip::colour(send->mute ? strip::mute : strip::text), label.c_str());
        dl.PopClipRect();
        const float p = fader_position(send->level_db);
        // The level bar spans the whole row less one pixel at each end: with rl 0, rr 102 and p
        // 0.5 it runs from 1 to 51.
        if (p > 0.0f)
            dl.AddRectFilled(ImVec2(rl + 1.0f, max.y - 3.0f), ImVec2(rl + 1.0f + p * (rr - rl - 2.0f), max.y - 1.0f),
                             strip::colour(strip::level_green));
    }

    const ImVec2 vmin(std::max(rr - 42.0f, rl), min.y);
    const std::string level = level_text(send->level_db) + " dB";
    // The field shows the level with its unit, but typing starts from the bare number with one
    // decimal.
    const ValueEntryResult value = value_entry_field(strip::widget_id("send-value", track.id, slot), vmin, max, level,
                                                     fmt::format("{:.1f}", send->level_db), &parse_db_text);
    const Json target{{"track", track.id}, {"slot", slot}};
    // Each call fills its own copy of the target. JSON has no number for infinity or NaN, hence
    // the conversion of the level.
    const auto with_db = [&](float db) {
        Json args = target;
        args["db"] = base::finite_or_null(db);
        return args;
    };
    const WidgetResponse& r = value.response;
    // At most one level command goes out per frame: a typed value wins over a double-click, and
    // that over a drag. Drag steps carry a key made of track and slot, so they merge per send.
    if (value.value) {
        (void)sink.run("mix.send_level", with_db(*value.value));
    } else if (r.double_clicked) {
        (void)sink.run("mix.send_level", with_db(0.0f));
    } else if (r.dragged && r.drag_delta.y != 0.0f) {
        (void)sink.run_merged("mix.send_level",
                              with_db(dragged_send_level(send->level_db, r.drag_delta.y, ImGui::GetIO().KeyShift)),
                              fmt::format("send:{}:{}", track.id, slot));
    }
    if (r.hovered) ImGui::SetTooltip("%s", send_value_hover(slot, send->level_db).c_str());
    const ImGuiID options = ImHashStr("options", 0, r.id);
    if (r.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopupEx(options);
    if (ImGui::BeginPopupEx(options, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                         ImGuiWindowFlags_NoSavedSettings)) {
        // The send can be dereferenced here because an empty slot has returned above.
        strip_sends(parts.frame.live, sink, track.id, slot, *send);
        ImGui::EndPopup();
    }
}

}  // namespace

// Screen y grows downwards, so a negative dy raises the level: from -6 dB, 20 pixels up give -3
// dB, or -5.6 dB with fine. Raising the start to at least -60 matters for a send at minus
// infinity, which would otherwise swallow every step.
float dragged_send_level(float level_db, float dy, bool fine) {
    const float rate = fine ? 0.02f : 0.15f;
    return std::clamp(std::max(level_db, -60.0f) - dy * rate, -60.0f, 12.0f);
}

std::string send_value_hover(std::uint64_t slot, float level_db) {
    return translate(fmt::format("Send {}: {} dB", strip::slot_letter(slot), level_text(level_db))) + "\n" +
           translate("Click to type \u00b7 drag vertically to adjust \u00b7 Shift-drag for fine control "
                     "\u00b7 double-click for 0 dB \u00b7 right-click for options");
}

void strip_slot_box(const MixBody& parts, const model::Track& track, const StripLayout& layout, StripSection section,
                    float top) {
    const bool inserts = section == StripSection::inserts_ae || section == StripSection::inserts_fj;
    const std::uint64_t first = section == StripSection::inserts_fj || section == StripSection::sends_fj ? 5 : 0;
    const float rl = layout.x + 2.0f, rr = layout.x + layout.inner_width - 2.0f;
    for (std::uint64_t i = 0; i < 5; ++i) {
        // The first row starts 15 pixels below the section's top, and rows are 15 high with a gap
        // of 2. With top at 100 they start at 115, 132, 149, 166 and 183.
        const float y = top + 15.0f + 17.0f * static_cast<float>(i);
        const ImVec2 min(rl, y), max(rr, y + 15.0f);
        if (inserts) insert_slot_widget(parts.sink, track, first + i, min, max);
        else send_row(parts, track, first + i, min, max);
    }
}

}  // namespace wavelark::desktop_ui
