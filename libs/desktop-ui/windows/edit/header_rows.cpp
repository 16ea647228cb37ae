// A track header's top row (kind icon, folder chevron, the name with its
// rename and reorder drag, the lettered buttons) and its first body row
// (volume, pan, the monitor icon and the level meter).

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "header_parts.hpp"
#include "wavelark/desktop_ui/automation_write.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"
#include "wavelark/desktop_ui/editor_controls.hpp"
#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/meter_bank.hpp"
#include "wavelark/desktop_ui/qel_editor.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::desktop_ui::header {

namespace {

using model::TrackKind;

// Describes one lettered button. The label is also part of the element's id, so two buttons in one
// header can't share it, and "Z" is taken by the unavailable button. The code tells buttons apart
// by address: pass on the constants below themselves, as a copy would match none of them.
struct ButtonDef {
    std::string_view label;
    std::string_view tooltip;
    std::string_view access;
    std::string_view command;
    int colour;  // 0 orange, 1 yellow, 2 red, 3 green
};

constexpr ButtonDef mute_def{"M", "Mute", "Mute", "mix.mute", 0};
constexpr ButtonDef solo_def{"S", "Solo", "Solo", "mix.solo", 1};
constexpr ButtonDef arm_def{"R", "Arm for Record", "Record enable", "mix.record_arm", 2};
constexpr ButtonDef monitor_def{"I", "Monitor Input", "Monitor Input", "mix.input_monitor", 3};
constexpr ButtonDef safe_def{"(S)", "Solo Safe", "Solo Safe", "mix.solo_safe", 1};

// Any number other than 0, 1 and 2 gives green. The light theme gets darker shades of the same
// four colours.
ImU32 button_colour(int which) {
    const bool light = light_theme();
    switch (which) {
        case 0: return light ? IM_COL32(194, 106, 22, 255) : IM_COL32(232, 148, 40, 255);
        case 1: return light ? IM_COL32(178, 145, 20, 255) : IM_COL32(222, 196, 52, 255);
        case 2: return light ? IM_COL32(190, 42, 38, 255) : IM_COL32(214, 52, 46, 255);
        default: return light ? IM_COL32(45, 126, 64, 255) : IM_COL32(70, 170, 90, 255);
    }
}

// The kind's buttons; the Master's second is the unavailable S (null).
std::vector<const ButtonDef*> buttons_of(TrackKind kind) {
    // The order is the drawing order from left to right. A null entry takes up a place like any
    // other, and kinds not listed get no buttons, which leaves the name more room.
    switch (kind) {
        case TrackKind::Audio:
        case TrackKind::Midi:
        case TrackKind::Instrument: return {&mute_def, &solo_def, &arm_def, &monitor_def};
        case TrackKind::Aux: return {&mute_def, &safe_def};
        case TrackKind::Master: return {&mute_def, nullptr};
        case TrackKind::Vca:
        case TrackKind::Folder: return {&mute_def, &solo_def};
        default: return {};
    }
}

bool flag_of(const model::Mixer& m, const ButtonDef& b) {
    if (&b == &mute_def) return m.mute;
    if (&b == &solo_def) return m.solo;
    if (&b == &arm_def) return m.record_arm;
    if (&b == &monitor_def) return m.input_monitor;
    // The remaining case is Solo Safe. A new button needs a test of its own above, or it would
    // show this flag.
    return m.solo_safe;
}

std::pair<std::string_view, std::string_view> kind_icon(TrackKind kind) {
    switch (kind) {
        case TrackKind::Audio: return {"track_audio", "Audio Track"};
        case TrackKind::Aux: return {"track_bus", "Bus Track"};
        case TrackKind::Master: return {"track_bus", "Master"};
        case TrackKind::Midi: return {"track_midi", "MIDI Track"};
        case TrackKind::Instrument: return {"track_midi", "Instrument Track"};
        case TrackKind::Vca: return {"track_bus", "VCA Track"};
        case TrackKind::Folder: return {"track_folder", "Folder Track"};
        default: return {"track_video", "Video Track"};
    }
}

// Gathers the modifier keys for run_track_toggle. `command` is the platform's main modifier, Super
// with the Mac behaviour and Ctrl without it; `mac_cmd` stays false elsewhere even while Super is
// down.
Modifiers held() {
    const ImGuiIO& io = ImGui::GetIO();
    const bool mac = io.ConfigMacOSXBehaviors;
    return Modifiers{.alt = io.KeyAlt, .ctrl = io.KeyCtrl, .shift = io.KeyShift, .mac_cmd = mac && io.KeySuper,
                     .command = mac ? io.KeySuper : io.KeyCtrl};
}

void centred_label(ImDrawList& dl, ImVec2 min, ImVec2 max, float size, ImU32 colour, std::string_view s) {
    ImFont* font = bold_font();
    // The bold font can be missing; the label is then measured and drawn in the current font.
    if (!font) font = ImGui::GetFont();
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size());
    dl.AddText(font, size, ImVec2((min.x + max.x - extent.x) * 0.5f, (min.y + max.y - extent.y) * 0.5f), colour,
               s.data(), s.data() + s.size());
}

void name_area(Frame& f, float cx, float bx) {
    const model::Track& t = f.track;
    std::string name = shown_name(t.name);
    if (f.session.edit.has_flag("edit_view.track_number")) {
        // Positions count from 1 in session order, hidden tracks included, so the number shown is
        // not the row on screen.
        std::size_t position = 0;
        for (std::size_t i = 0; i < f.session.tracks.size(); ++i)
            if (f.session.tracks[i].id == t.id) position = i + 1;
        name = fmt::format("{}  {}", position, name);
    }
    // The right edge can't fall left of the left one: with cx = 14 and bx = 40 the name would end
    // at 34, before its start at 36, and gets a width of zero instead.
    const ImVec2 min(cx + 22.0f, f.y0 + 2.0f), max(std::max(bx - 6.0f, cx + 22.0f), f.y0 + 22.0f);
    const ImVec4 clip(min.x, min.y, max.x, max.y);
    text(f.dl, 12.5f, min.x, f.y0 + 12.0f, f.selected ? grey(232) : grey(200), name, &clip);

    const ImGuiID name_id = id("name", t.id);
    // Read before sense_rect, which gives up the active id when the button is released. The
    // comparison at the end needs the state from before that to notice the drop.
    const bool was_held = ImGui::GetActiveID() == name_id;
    const WidgetResponse r = sense_rect(name_id, min, max);
    if (r.hovered && !r.dragged) item_tooltip(tooltip_text("Track Name").c_str());
    // The rename starts from the current name in the Rename Track dialog,
    // which replaces whatever rename was asked for before.
    if (r.double_clicked) f.body.sink.request(OpenSessionDialog{"rename_track", Json{{"track", t.id}}});
    // A double-click selects too, so the track being renamed is also the selected one.
    if (r.clicked || r.double_clicked)
        select_track_by_click(f.body.frame.live, f.body.sink, t.id, ClickModifiers{fine_modifier(), ImGui::GetIO().KeyShift});
    const ImVec2 at = ImGui::GetIO().MousePos;
    // The toolkit reports an invalid position while there is no mouse; neither the line nor the
    // drop may be worked out from it.
    const bool known = ImGui::IsMousePosValid(&at);
    const std::vector<TrackRow>& rows = f.body.state.layout.rows;
    if (r.dragged && known) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const float y = header_reorder_line(rows, at.y);
        // The foreground list lies above all windows, so the line stays visible across the lanes,
        // 600 px beyond the header.
        ImGui::GetForegroundDrawList()->AddLine(ImVec2(f.x0, y), ImVec2(f.x1 + 600.0f, y), accent, 3.0f);
    }
    // A drop is the frame in which the name was held before and no longer is. The threshold test
    // still holds on release, when a test for dragging would already fail, and it keeps a plain
    // click from moving the track. Without a target no command is sent.
    if (was_held && ImGui::GetActiveID() != name_id && ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left) && known)
        if (const auto to = header_reorder_target(f.session, rows, t.id, at.y))
            (void)f.body.sink.run("track.move", Json{{"track", t.id}, {"to", *to}});
}

}  // namespace

void top_row(Frame& f) {
    const model::Track& t = f.track;
    const bool folder = t.kind == TrackKind::Folder;
    // A folder's icon and name move 14 px to the right to make room for the chevron.
    const float cx = f.x0 + (folder ? 28.0f : 14.0f);
    if (folder) {
        const ImVec2 c(f.x0 + 18.0f, f.y0 + 12.0f);
        icon(f.dl, ImVec2(c.x - 5.0f, c.y - 5.0f), ImVec2(c.x + 5.0f, c.y + 5.0f),
             t.folder_open ? "chevron_down" : "chevron_right", icon_grey);
        const WidgetResponse r = sense_rect(id("fold", t.id), ImVec2(c.x - 8.0f, c.y - 8.0f), ImVec2(c.x + 8.0f, c.y + 8.0f));
        if (r.clicked) (void)f.body.sink.run("track.folder_toggle", Json{{"track", t.id}});
    }
    const auto [icon_name, kind_tip] = kind_icon(t.kind);
    const bool bus = t.kind == TrackKind::Aux || t.kind == TrackKind::Master;
    icon(f.dl, ImVec2(cx, f.y0 + 5.0f), ImVec2(cx + 16.0f, f.y0 + 19.0f), icon_name, bus ? grey(170) : icon_grey);
    (void)hover_area(id("kind", t.id), ImVec2(cx, f.y0 + 5.0f), ImVec2(cx + 16.0f, f.y0 + 19.0f), kind_tip);

    const std::vector<const ButtonDef*> buttons = buttons_of(t.kind);
    // Worked out before the name is drawn, because the name's area ends where the buttons start.
    // The count includes the unavailable button.
    const float bx = header_buttons_left(f.x1, static_cast<int>(buttons.size()));
    name_area(f, cx, bx);

    for (std::size_t k = 0; k < buttons.size(); ++k) {
        // Buttons are 18 px wide at a pitch of 25 px, which leaves 7 px between them.
        const ImVec2 min(bx + 25.0f * static_cast<float>(k), f.y0 + 3.0f), max(min.x + 18.0f, f.y0 + 21.0f);
        const ButtonDef* b = buttons[k];
        if (!b) {
            // The unavailable button is a hover area: it explains itself in a tooltip and is
            // reported as disabled, but no click on it is looked at.
            const WidgetResponse r = hover_area(id("qel-b", t.id, std::string_view("Z")), min, max, {});
            f.dl.AddRectFilled(min, max, grey(43), 2.0f);
            f.dl.AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f), grey(56), 2.0f, 0, 1.0f);
            centred_label(f.dl, min, max, 10.8f, off_grey, "S");
            report_access_button(r.id, translate("Solo"), false, min, max);
            if (r.hovered) item_tooltip((tooltip_text("Solo") + "\n" + translate("Not in Tovrin Audio yet")).c_str());
            continue;
        }
        // The state before any click in this frame. The colour, the access report and the toggle
        // below all use this one reading.
        const bool on = flag_of(t.mixer, *b);
        const WidgetResponse r = sense_rect(id("qel-b", t.id, b->label), min, max);
        f.dl.AddRectFilled(min, max, on ? button_colour(b->colour) : r.hovered ? grey(58) : grey(43), 2.0f);
        f.dl.AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f), grey(64), 2.0f, 0, 1.0f);
        centred_label(f.dl, min, max, b == &safe_def ? 9.0f : 10.8f, on ? grey(20) : grey(170), b->label);
        report_access_button(r.id, translate(b->access), true, min, max, on ? "on" : "");
        if (r.hovered) item_tooltip(tooltip_text(b->tooltip).c_str());
        if (!r.clicked) continue;
        // Solo Safe goes straight to the command for this one track. The others pass through
        // run_track_toggle with the held modifiers and the state just shown.
        if (b == &safe_def) (void)f.body.sink.run("mix.solo_safe", Json{{"tracks", Json::array({t.id})}});
        else {
            CommandSink& sink = f.body.sink;
            run_track_toggle(f.body.frame, sink, held(), b->command, t.id, on);
        }
    }
}

// ---- volume, pan and meter ---------------------------------------------------------------

namespace {

void meters(Frame& f) {
    const ImVec2 min(f.x1 - 24.0f, f.y0 + 27.0f), max(f.x1 - 9.0f, f.y1 - 5.0f);
    // The meter needs a header more than 32 px high.
    if (max.y <= min.y) return;
    f.dl.AddRectFilled(min, max, grey(29));
    const ImVec2 in_min(min.x + 1.0f, min.y + 1.0f), in_max(max.x - 1.0f, max.y - 1.0f);
    // Stays at its default values when there is no bank or the bank has no entry for the track,
    // and the bars are drawn from those. The Master falls back to the bank's own master reading.
    MeterDisplay entry;
    if (const MeterBank* bank = f.body.frame.meters) {
        if (const auto it = bank->display.find(f.track.id); it != bank->display.end()) entry = it->second;
        else if (f.track.kind == TrackKind::Master) entry = bank->master;
    }
    if (f.track.format == model::ChannelFormat::mono()) {
        paint_level_meter(f.dl, in_min, in_max, entry.level[0], entry.hold[0], entry.clip);
        return;
    }
    // Two bars with a gap of 1 px: the inner width is 13, so each gets 13 / 2 - 0.5 = 6. Every
    // format other than mono is drawn this way, from the first two channels, and both bars share
    // one clip mark.
    const float w = (in_max.x - in_min.x) * 0.5f - 0.5f;
    paint_level_meter(f.dl, in_min, ImVec2(in_min.x + w, in_max.y), entry.level[0], entry.hold[0], entry.clip);
    const float right = in_min.x + w + 1.0f;
    paint_level_meter(f.dl, ImVec2(right, in_min.y), ImVec2(right + w, in_max.y), entry.level[1], entry.hold[1], entry.clip);
}

}  // namespace

void volume_pan_meter(Frame& f) {
    const model::Track& t = f.track;
    const model::Mixer& m = t.mixer;
    const float top = f.y0 + 23.0f, r = f.r, mid = top + r * 0.5f;
    const float d = std::clamp(r - 6.0f, 14.0f, 20.0f);
    // MIDI and video tracks have no level of their own here, so the knob, the value and the meter
    // at the end are all left out.
    const bool has_volume = t.kind != TrackKind::Midi && t.kind != TrackKind::Video;
    const bool has_pan = t.kind == TrackKind::Audio || t.kind == TrackKind::Aux || t.kind == TrackKind::Instrument ||
                         t.kind == TrackKind::Folder;
    const ImVec4 row_clip(f.x0, top, f.x1, top + r);

    if (has_volume) {
        icon(f.dl, ImVec2(f.x0 + 14.5f, mid - 6.5f), ImVec2(f.x0 + 29.5f, mid + 6.5f), "volume", icon_grey);
        const ImVec2 kmin(f.x0 + 44.0f - d * 0.5f, mid - d * 0.5f), kmax(f.x0 + 44.0f + d * 0.5f, mid + d * 0.5f);
        const KnobResult knob = rotary_knob(kmin, kmax, id("qel-vol", t.id), db_to_knob(m.volume_db), true, "Volume");
        const ImVec2 fmin(kmax.x + 4.0f, top), fmax(kmax.x + 52.0f, top + r);
        // The number is a second handle for the same value: it can be dragged and double-clicked
        // like the knob, and the two movements are added up below.
        const WidgetResponse field = sense_rect(id("qel-vol-val", t.id), fmin, fmax);
        const ImVec4 clip(fmin.x, fmin.y, fmax.x, fmax.y);
        text(f.dl, 12.0f, fmin.x, mid, value_blue, volume_text(m.volume_db), &clip);
        if (field.hovered) item_tooltip(tooltip_text("Volume").c_str());
        if (field.hovered || field.dragged) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        std::optional<float> wanted;
        if (knob.double_clicked || field.double_clicked) {
            wanted = 0.0f;
        } else if (const float D = drag_amount(knob.response) + drag_amount(field); D != 0.0f) {
            const float step = fine_modifier() ? 0.02f : 0.2f;
            // Starts from -60 at the lowest, so a fader far below that responds at once: from -90,
            // a drag of 10 gives -58. The result stays between silence and 12.
            wanted = std::clamp(std::max(m.volume_db, -60.0f) + D * step, base::silence_db, 12.0f);
        }
        // The negated form matters when the stored volume is NaN: the comparison is then false, so
        // a double-click can still reset it. A test with > would skip it.
        if (wanted && !(std::fabs(*wanted - m.volume_db) <= 0.0001f)) {
            // The automation pass treats the track's volume as touched while this is set.
            std::optional<EditGesture>& held = f.body.state.gesture;
            const auto* held_fader = held ? std::get_if<gesture::HeaderFader>(&*held) : nullptr;
            // The gesture is set once per track and drag, since it carries the volume from before
            // the first move. Setting it again each frame would overwrite that with the value
            // already moved.
            if (!held_fader || held_fader->track != t.id)
                f.body.state.set_gesture(EditGesture{gesture::HeaderFader{t.id, m.volume_db}});
            // One undo step per drag (or per pass); a refusal leaves the value as it was.
            (void)f.body.sink.run_engine(
                "mix.volume",
                Json{{"tracks", Json::array({t.id})}, {"db", base::finite_or_null(*wanted)}},
                volume_move_key(f.body.frame, t));
        }
    }

    if (has_pan) {
        // Without pan values, or with surround in use, the knob rests in the middle and the field
        // shows a dash.
        const bool enabled = !m.pan.empty() && !m.surround;
        float mean = 0.0f;
        // One knob stands for all channels through their mean: pans of -1 and 1 give 0, and the
        // knob is centred. An empty list skips the division.
        for (float p : m.pan) mean += p;
        if (!m.pan.empty()) mean /= static_cast<float>(m.pan.size());
        icon(f.dl, ImVec2(f.x0 + 118.5f, mid - 6.5f), ImVec2(f.x0 + 133.5f, mid + 6.5f), "pan", icon_grey);
        const ImVec2 kmin(f.x0 + 140.0f - d * 0.5f, mid - d * 0.5f), kmax(f.x0 + 140.0f + d * 0.5f, mid + d * 0.5f);
        const KnobResult knob =
            rotary_knob(kmin, kmax, id("qel-pan", t.id), enabled ? 0.5f + mean * 0.5f : 0.5f, enabled, "Pan");
        const ImVec2 fmin(kmax.x + 4.0f, top), fmax(kmax.x + 44.0f, top + r);
        const ImVec4 clip(fmin.x, fmin.y, fmax.x, fmax.y);
        // Disabled, the field keeps its id and tooltip but senses no drag.
        const WidgetResponse field = enabled ? sense_rect(id("qel-pan-val", t.id), fmin, fmax)
                                             : hover_area(id("qel-pan-val", t.id), fmin, fmax, {});
        if (field.hovered) item_tooltip(tooltip_text("Pan").c_str());
        if (enabled) {
            text(f.dl, 12.0f, fmin.x, mid, value_blue, pan_text(mean), &clip);
            if (knob.double_clicked || field.double_clicked) {
                // Pan is changed by a difference and not set to a value: pans of 0.2 and 0.6 have
                // a mean of 0.4, so the reset asks for -0.4. A mean of exactly 0 sends nothing.
                if (mean != 0.0f) nudge_pan(f.body.frame.live, f.body.sink, t.id, -mean);
            } else if (const float D = drag_amount(knob.response) + drag_amount(field); D != 0.0f) {
                // One unit of drag is a hundredth of the range from centre to side, or a
                // thousandth with the fine modifier.
                nudge_pan(f.body.frame.live, f.body.sink, t.id, D * (fine_modifier() ? 0.001f : 0.01f));
            }
        } else {
            text(f.dl, 12.0f, fmin.x, mid, off_grey, "-", &clip);
        }
    }
    (void)row_clip;

    // Drawn greyed out with a hover area alone, so it has a tooltip but no action.
    icon(f.dl, ImVec2(f.x1 - 53.0f, mid - 7.0f), ImVec2(f.x1 - 35.0f, mid + 7.0f), "monitor", off_grey);
    (void)hover_area(id("qel-mon", t.id), ImVec2(f.x1 - 53.0f, mid - 7.0f), ImVec2(f.x1 - 35.0f, mid + 7.0f),
                     "Not in Tovrin Audio yet");

    // A VCA track has a volume but gets no meter.
    if (has_volume && t.kind != TrackKind::Vca) meters(f);
}

}  // namespace wavelark::desktop_ui::header
