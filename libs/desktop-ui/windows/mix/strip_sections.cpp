// The channel strip's upper sections: PREAMP, INSTRUMENT, object/bed, EQ
// curve, comments and I / O (channel_strip.hpp).

#include <algorithm>
#include <any>
#include <cmath>
#include <map>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "strip_look.hpp"
#include "wavelark/desktop_ui/channel_strip.hpp"
#include "wavelark/desktop_ui/dock_command.hpp"
#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/interaction.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/strip_widgets.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"
#include "wavelark/dsp/eq.hpp"
#include "wavelark/engine/plugin_lookup.hpp"
#include "wavelark/base/json_number.hpp"
#include "wavelark/desktop_ui/text_field.hpp"

namespace wavelark::desktop_ui {

namespace {

using model::TrackKind;

// Draws the upper sections of a channel strip and sends what the user changes as commands.
// strip_upper_section picks one function for the placed section, which draws at absolute screen
// positions taken from the layout and the section's top. Values are edited in local copies and
// leave through the command sink, so the track itself is only read here. The EQ curve keeps its
// gains between frames in a record of the ImGui context; strip_eq_gains computes them, and this
// point count must hold for both the computing and the drawing.
constexpr std::size_t eq_curve_points = 40;

bool audio_like(TrackKind k) { return k == TrackKind::Audio || k == TrackKind::Midi || k == TrackKind::Instrument; }
bool recordable(TrackKind k) { return audio_like(k) || k == TrackKind::Video; }

// Goes by the prefix of the id alone, without a lookup. Ids such as eq_7band have no prefix and
// count as built in.
bool external_plugin(std::string_view id) {
    return id.starts_with("clap:") || id.starts_with("vst3:") || id.starts_with("au:");
}

void preamp(CommandSink& sink, const model::Track& track, const StripLayout& l, float y) {
    if (!audio_like(track.kind)) return;
    ImGui::SetCursorScreenPos(ImVec2(l.x + 6.0f, y + 15.0f));
    ImGui::SetNextItemWidth(l.inner_width - 12.0f);
    // Pads the field to a height of 16 pixels: a font of 13 gets 1.5 above and below, and one
    // larger than 16 gets none.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(2.0f, std::max(0.0f, (16.0f - ImGui::GetFontSize()) * 0.5f)));
    float trim = track.mixer.trim_db;
    // The ## keeps the label off the screen, while the track id in it gives each strip's trim a
    // widget id of its own.
    const bool changed = ImGui::DragFloat(fmt::format("##trim:{}", track.id).c_str(), &trim, 0.1f, -24.0f, 24.0f,
                                          "%.1f dB", ImGuiSliderFlags_AlwaysClamp);
    ImGui::PopStyleVar();
    // Each step of a drag carries the same key, so the steps merge. No other ImGui item may be
    // submitted before the deactivation test below, because that test asks about the last item.
    if (changed)
        (void)sink.run_merged("mix.trim", Json{{"tracks", {track.id}}, {"db", base::finite_or_null(trim)}},
                              fmt::format("trim:{}", track.id));
    // The next drag or typing on the trim is an undo step of its own.
    if (ImGui::IsItemDeactivated()) sink.end_gesture();
}

// The button acts in two ways. With an external plugin a click opens the plugin's window and a
// right-click the menu; with a built-in one, or none, the button opens the menu itself.
void instrument_button(const MixBody& parts, const model::Track& track, ImVec2 min, ImVec2 max) {
    // Null without an instrument and also when the lookup finds no entry for the plugin; the label
    // then reads "no instrument".
    const dsp::PluginInfo* info = track.instrument ? engine::find_plugin_info(track.instrument->plugin) : nullptr;
    const ImGuiID id = strip::widget_id("instrument", track.id);
    const WidgetResponse r = sense_rect(id, min, max);
    if (ImGui::IsItemVisible()) {
        ImDrawList& dl = *ImGui::GetWindowDrawList();
        const ImU32 fill = strip::colour(info ? strip::Pair{0xcedaec, 0x343e50} : strip::Pair{0xf8f9fb, 0x1d1d1d});
        dl.AddRectFilled(min, max, r.hovered ? hovered_fill(fill) : fill, 2.0f);
        dl.AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
                   strip::colour(strip::row_outline), 2.0f, 0, 1.0f);
        const std::string label = info ? translate(info->short_name) : translate("no instrument");
        dl.PushClipRect(min, max, true);
        strip::text_centred(dl, ImGui::GetFont(), 10.5f, ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f),
                            strip::colour(strip::text), label);
        dl.PopClipRect();
    }
    const ImGuiID popup = ImHashStr("instrument-menu", 0, id);
    // Decided by the plugin id and not by info, so it does not depend on the lookup.
    const bool external = track.instrument && external_plugin(track.instrument->plugin);
    // This branch handles its popup by hand because the plain click is already taken by opening
    // the window.
    if (external) {
        if (r.clicked) parts.sink.request(OpenPluginWindow{track.id, instrument_editor_slot});
        if (r.hovered) ImGui::SetTooltip("%s", translate("Click: open instrument \u00b7 right-click: change").c_str());
        if (r.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopupEx(popup);
        if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                           ImGuiWindowFlags_NoSavedSettings)) {
            instrument_menu(parts.frame.live, parts.sink, parts.frame.plugin_editors, track.id);
            ImGui::EndPopup();
        }
        return;
    }
    strip::ClickMenu menu(r, popup);
    if (menu.begin()) {
        instrument_menu(parts.frame.live, parts.sink, parts.frame.plugin_editors, track.id);
        menu.end();
    }
}

void instrument(const MixBody& parts, const model::Track& track, const StripLayout& l, float y) {
    const ImVec2 min(l.x + 2.0f, y + 16.0f), max(l.x + l.inner_width - 2.0f, y + 31.0f);
    std::optional<std::uint64_t> slot;
    // Stops at the first insert whose plugin is an instrument. Empty slots and plugins the lookup
    // does not find are passed over.
    for (std::size_t i = 0; i < track.mixer.inserts.size() && !slot; ++i) {
        const auto& insert = track.mixer.inserts[i];
        if (!insert) continue;
        const dsp::PluginInfo* info = engine::find_plugin_info(insert->plugin);
        if (info && info->is_instrument) slot = i;
    }
    // An instrument among the inserts is shown as its insert slot, except on an Instrument track,
    // which shows its own instrument field whatever its inserts hold. A MIDI track without one
    // gets a plain text, and other kinds leave the area empty.
    if (slot && track.kind != TrackKind::Instrument) {
        insert_slot_widget(parts.sink, track, *slot, min, max);
    } else if (track.kind == TrackKind::Instrument) {
        instrument_button(parts, track, min, max);
    } else if (track.kind == TrackKind::Midi && ImGui::IsRectVisible(min, max)) {
        strip::text_centred(*ImGui::GetWindowDrawList(), ImGui::GetFont(), 9.0f,
                            ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f), strip::colour(strip::dim_text),
                            translate("MIDI in: all"));
    }
}

void object_row(CommandSink& sink, const model::Session& session, const model::Track& track, const StripLayout& l,
                float y) {
    if (!audio_like(track.kind)) return;
    // The presence of the flag is the whole state: track 7 is an object while "object.7" is in the
    // set, and belongs to the bed otherwise.
    const bool object = session.edit.flags.contains(fmt::format("object.{}", track.id));
    const ImVec2 min(l.x, y), max(l.x + l.inner_width, y + 20.0f);
    const WidgetResponse r = sense_rect(strip::widget_id("object", track.id), min, max);
    if (ImGui::IsItemVisible()) {
        ImDrawList& dl = *ImGui::GetWindowDrawList();
        const ImU32 fill = object ? strip::colour({0x3e74b4, 0x2d8ceb}) : strip::colour(strip::section_fill);
        dl.AddRectFilled(min, max, r.hovered ? hovered_fill(fill) : fill, 2.0f);
        strip::text_centred(dl, heading_font(), 9.0f, ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f),
                            object ? IM_COL32(255, 255, 255, 255) : strip::colour(strip::text),
                            translate(object ? "OBJECT" : "BED"));
    }
    if (r.hovered) ImGui::SetTooltip("%s", translate("Route as an immersive object or to the bed").c_str());
    // Sends the opposite of the state read at the top of this call, so a click toggles it.
    if (r.clicked) (void)sink.run("track.object", Json{{"tracks", {track.id}}, {"object", !object}});
}

// The gains of one equaliser setting, kept while its parameters stay the same.
struct EqMemory {
    std::string plugin;
    std::map<std::string, float> params;
    std::vector<float> gains;
};

void eq_curve(const model::Track& track, const StripLayout& l, float y) {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const ImVec2 min(l.x, y), max(l.x + l.inner_width, y + 40.0f);
    // Returning this early also spares a strip out of view the computing of its gains.
    if (!ImGui::IsRectVisible(min, max)) return;
    dl.AddRectFilled(min, max, strip::opaque(0x0e1216), 2.0f);
    const float cy = y + 20.0f;
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    const DockWidgetId key = ImHashStr(fmt::format("eq_curve{}", track.id).c_str());
    const model::Insert* eq = nullptr;
    // strip_eq_gains makes the same search, and both must stop at the same insert: the record is
    // filed under this one's plugin and parameters but holds the gains computed from the one found
    // there.
    for (const auto& insert : track.mixer.inserts)
        if (insert && (insert->plugin == "eq_7band" || insert->plugin == "eq_1band")) {
            eq = &*insert;
            break;
        }
    // Without an equaliser the curve is a flat line through the middle.
    if (!eq) {
        dl.AddLine(ImVec2(l.x + 2.0f, cy), ImVec2(l.x + l.inner_width - 2.0f, cy), strip::opaque(0x3c4650), 1.0f);
        return;
    }
    std::any* slot = toolkit_record(ctx, key, "eq");
    EqMemory* memory = slot ? std::any_cast<EqMemory>(slot) : nullptr;
    // The gains are computed again only when the plugin or any parameter differs from the stored
    // ones. A record that is missing or of another type leaves memory null and is filled the same
    // way.
    if (!memory || memory->plugin != eq->plugin || memory->params != eq->params) {
        // Without gains just the dark background stays, and the old record is left as it was. It
        // does not match the current settings, so the next visible frame tries again.
        if (auto gains = strip_eq_gains(track)) set_toolkit_record(ctx, key, "eq", EqMemory{eq->plugin, eq->params, *gains});
        else return;
        // Fetched again because the earlier pointer is null or belongs to the value that was just
        // replaced.
        memory = std::any_cast<EqMemory>(toolkit_record(ctx, key, "eq"));
    }
    const std::vector<ImVec2> points = level_curve_points(memory->gains, 0, eq_curve_points, min, max);
    dl.AddPolyline(points.data(), static_cast<int>(points.size()), strip::colour(strip::level_green), 0, 1.5f);
}

void comments(CommandSink& sink, const model::Track& track, const StripLayout& l, float y) {
    const std::string id = fmt::format("##comments:{}", track.id);
    // A field out of view costs a child window a frame; it runs only while typed into.
    if (!ImGui::IsRectVisible(ImVec2(l.x, y), ImVec2(l.x + l.inner_width, y + 44.0f)) &&
        ImGui::GetActiveID() != ImGui::GetID(id.c_str()))
        return;
    ImGui::SetCursorScreenPos(ImVec2(l.x, y));
    std::string text = track.comments;
    // An edit counts only if the text really differs from the track's, so no command goes out for
    // an unchanged comment.
    const bool changed = text_field_multiline(id.c_str(), text, ImVec2(l.inner_width, 44.0f)) && text != track.comments;
    // The hint is painted over the empty field and goes away as soon as the field is active.
    // IsItemActive asks about the last item, so this has to follow the text field directly.
    if (text.empty() && !ImGui::IsItemActive())
        ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), 10.0f, ImVec2(l.x + 4.0f, y + 3.0f),
                                            strip::colour(strip::dim_text), translate("comments").c_str());
    if (changed)
        (void)sink.run_merged("track.comments", Json{{"track", track.id}, {"comments", text}},
                              fmt::format("comments:{}", track.id));
}

// Stacks three buttons, for input, output and automation mode, each 16 pixels high and 18 below
// the one before, so a gap of 2 remains.
void io_box(const MixBody& parts, const model::Track& track, const StripLayout& l, float y) {
    const float w = l.inner_width - 4.0f;
    const model::Mixer& m = track.mixer;
    const auto selector = [&](std::string_view salt, float top, const std::string& label, ImU32 colour) {
        ImGui::SetCursorScreenPos(ImVec2(l.x + 2.0f, top));
        // The salt and track id keep the buttons apart for ImGui, even where two strips show the
        // same label.
        ImGui::PushID(fmt::format("{}:{}", salt, track.id).c_str());
        const WidgetResponse r = selector_button(w, 16.0f, label, colour, {});
        ImGui::PopID();
        return r;
    };
    // A recordable track without an input route shows "In 1"; other kinds get the label of their
    // route, also when it is none.
    const std::string input = recordable(track.kind) && std::holds_alternative<model::Route::None>(m.input.value)
                                  ? translate("In 1")
                                  : input_route_label(*parts.frame.live.session(), m.input);
    const ImU32 text = strip::colour(strip::text);
    // Both buttons share this body, and is_input tells the menu which of the two routes it edits.
    for (const bool is_input : {true, false}) {
        const WidgetResponse r = is_input ? selector("mix-input", y + 15.0f, input, text)
                                          : selector("mix-output", y + 33.0f,
                                                     route_label(*parts.frame.live.session(), m.output), text);
        strip::ClickMenu menu(r, ImHashStr(is_input ? "input-menu" : "output-menu", 0, r.id));
        if (menu.begin()) {
            track_io_menu(parts.frame.live, parts.sink, track.id, is_input);
            menu.end();
        }
    }
    using model::AutomationMode;
    // Off and Read have colours of their own; every other mode gets the writing colour.
    const ImU32 colour = m.automation_mode == AutomationMode::Off    ? strip::colour(strip::dim_text)
                         : m.automation_mode == AutomationMode::Read ? strip::colour(strip::mode_read)
                                                                     : strip::colour(strip::mode_writing);
    const bool narrow = parts.frame.ui.narrow_mix;
    const WidgetResponse r = selector("mix-auto", y + 51.0f, translate(automation_label(m.automation_mode, narrow)), colour);
    strip::ClickMenu menu(r, ImHashStr("auto-menu", 0, r.id));
    if (menu.begin()) {
        automation_mode_menu(parts.sink, track.id, static_cast<std::uint8_t>(m.automation_mode), AutomationLabels::strip);
        menu.end();
    }
}

}  // namespace

// Touch/latch has fixed texts, of which the short one fits the narrow strip. Other modes use their
// display name, with "auto " in front when there is room.
std::string automation_label(model::AutomationMode mode, bool narrow) {
    if (mode == model::AutomationMode::TouchLatch) return narrow ? "t/l" : "touch/latch";
    const std::string_view name = model::display_name(mode);
    return narrow ? std::string(name) : fmt::format("auto {}", name);
}

// Gives the response of the first equaliser among the inserts, or nothing if there is none. Later
// equalisers do not add to it.
std::optional<std::vector<float>> strip_eq_gains(const model::Track& track) {
    for (const auto& insert : track.mixer.inserts) {
        if (!insert || (insert->plugin != "eq_7band" && insert->plugin != "eq_1band")) continue;
        // The keys are views into the insert's own parameters, so this list must not outlive the
        // track.
        std::vector<std::pair<std::string_view, float>> values;
        for (const auto& [k, v] : insert->params) values.emplace_back(k, v);
        std::array<float, eq_curve_points> freqs{};
        // Spaces the points evenly on a logarithmic scale from 20 Hz to 20 kHz: i = 0 gives 20, 13
        // gives 200, 26 gives 2000 and 39 gives 20000.
        for (std::size_t i = 0; i < eq_curve_points; ++i)
            freqs[i] = static_cast<float>(20.0 * std::pow(1000.0, static_cast<double>(i) / (eq_curve_points - 1)));
        // Apart from plugin and parameters all arguments are constant, which is why eq_curve can
        // compare just those two. An argument that varies would have to join EqMemory as well.
        return dsp::builtin_eq_response(insert->plugin, values, freqs, 48000.0f);
    }
    return std::nullopt;
}

void strip_upper_section(const MixBody& parts, const model::Track& track, const StripLayout& layout,
                         const PlacedSection& at) {
    switch (at.section) {
        case StripSection::preamp: preamp(parts.sink, track, layout, at.top); break;
        case StripSection::instrument: instrument(parts, track, layout, at.top); break;
        case StripSection::object: object_row(parts.sink, *parts.frame.live.session(), track, layout, at.top); break;
        case StripSection::eq_curve: eq_curve(track, layout, at.top); break;
        case StripSection::comments: comments(parts.sink, track, layout, at.top); break;
        case StripSection::io: io_box(parts, track, layout, at.top); break;
        // Sections without a case above draw nothing here.
        default: break;
    }
}

}  // namespace wavelark::desktop_ui
