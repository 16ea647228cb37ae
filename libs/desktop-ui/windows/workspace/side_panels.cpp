// The dock's smaller panel bodies: the Effects Rack, Favorites, the Media
// Browser and Essential Sound placeholders, the Video panel and the Waveform
// editor's history.

#include <array>

#include <fmt/format.h>

#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/menu_widgets.hpp"
#include "wavelark/desktop_ui/qel_workspace.hpp"
#include "wavelark/desktop_ui/text_cells.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"
#include "workspace_draw.hpp"
#include "shared_helpers.hpp"

namespace wavelark::desktop_ui {

using namespace workspace;

namespace {

// Draws the bodies of several dock panels afresh each frame from the FrameContext, keeping no
// state between frames. User actions leave through the CommandSink: run takes a command name with
// JSON arguments, while the effect chain button sends a RunMenuPath by request. In this table an
// empty command marks a favorite that can't be run yet; favorites_list draws it as greyed text
// with a tooltip instead of a button. The Media Browser and Essential Sound bodies hold just fixed
// text and disabled controls, and the remaining panels read the session or the active waveform
// document.
constexpr std::array<Favorite, 19> favorite_rows = {{
    {"Auto Heal", ""},
    {"Convert to 5.1", ""},
    {"Convert to Mono", ""},
    {"Convert to Stereo", ""},
    {"De-Esser", ""},
    {"De-Noise", ""},
    {"De-Reverb", ""},
    {"Fade In", "waveform.fade_in"},
    {"Fade Out", "waveform.fade_out"},
    {"Hard Limit to -0.1 dB", ""},
    {"Lower Pitch", ""},
    {"Normalize to -0.1 dB", ""},
    {"Normalize to -3 dB", ""},
    {"Raise Pitch", ""},
    {"Remove 60 Hz Hum", ""},
    {"Remove Vocals", ""},
    {"Repair DC Offset", ""},
    {"Telephone Voice", ""},
    {"Voice-Over Compressor", ""},
}};

// Lists the track kinds whose inserts the rack shows. A kind not named here counts as having none,
// so a new kind must be added by hand.
bool has_rack(model::TrackKind k) {
    using K = model::TrackKind;
    return k == K::Audio || k == K::Aux || k == K::Master || k == K::Instrument || k == K::Folder;
}

ImU32 weak_text(bool lt) { return themed(lt, col(95, 98, 106), col(138, 138, 138)); }
ImU32 strong_text(bool lt) { return themed(lt, col(35, 36, 40), col(198, 198, 198)); }

}  // namespace

// Looks at the first selected track alone: if that one is gone or has no rack, the result is null
// even when a later selected track has one. The pointer leads into the session passed in and is
// good only as long as that session is.
const model::Track* effects_rack_track(const model::Session& s) {
    if (s.edit.selected_tracks.empty()) return nullptr;
    const model::Track* t = s.track_by_id(s.edit.selected_tracks.front());
    return t && has_rack(t->kind) ? t : nullptr;
}

void draw_effects_rack(const FrameContext& frame, CommandSink& sink, UiRect rect) {
    const bool lt = light(frame);
    // Taken from the live facts and held in a local, so that the track pointer found in it stays
    // valid while the heading is drawn.
    const engine::SessionSnapshot session = frame.live.session();
    const model::Track* track = effects_rack_track(*session);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float w = std::max(rect.x1 - at.x, 1.0f);
    // Text drawn through the draw list doesn't move the ImGui cursor, so this reserves the 24 px
    // heading line and the rack's child window starts below it.
    ImGui::Dummy(ImVec2(w, 24.0f));
    if (!track) {
        text_left(dl, at.x + 8.0f, at.y + 12.0f, 12.0f, translate("Select a track to see its effects"), weak_text(lt));
        return;
    }
    text_left(dl, at.x + 8.0f, at.y + 12.0f, 12.0f, translate("Track:") + " " + track->name, strong_text(lt));
    // A copy: a slot's command may replace the session mid-list.
    const model::Track copy = *track;
    // Fills what is left of the panel below the heading, but at least 20 px. EndChild must follow
    // whatever BeginChild returns, so the result isn't tested.
    ImGui::BeginChild("qel-rack", ImVec2(w, std::max(rect.y1 - ImGui::GetCursorScreenPos().y, 20.0f)), false);
    const EffectsRackInput in{copy.mixer.inserts,
                              lt ? Rgba{35, 36, 40} : Rgba{198, 198, 198},
                              lt ? Rgba{95, 98, 106} : Rgba{138, 138, 138},
                              lt ? Rgba{210, 213, 219} : Rgba{62, 62, 62},
                              lt ? Rgba{238, 239, 242} : Rgba{40, 40, 40},
                              sink,
                              copy.id};
    effects_rack_slots(in);
    ImGui::EndChild();
}

// The span views a constant array and stays valid for the life of the program.
std::span<const Favorite> favorites() { return favorite_rows; }

void favorites_list(const AppFacts& live, CommandSink& sink) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (const Favorite& f : favorite_rows) {
        const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
        if (!f.command.empty()) {
            // A command for which the live facts give no answer counts as disabled.
            const bool enabled = live.waveform_command_enabled(f.command).value_or(false);
            ImGui::BeginDisabled(!enabled);
            // The part after ## isn't displayed; it puts the command into the ImGui id, so two
            // favorites whose translated labels match still get separate ids.
            const bool pressed = ImGui::Button(fmt::format("{}##fav-{}", translate(f.label), f.command).c_str(),
                                               ImVec2(w, std::max(20.0f, ImGui::GetFrameHeight())));
            ImGui::EndDisabled();
            if (pressed && enabled) (void)sink.run(f.command, Json::object());
            continue;
        }
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The empty item gives the drawn text its 20 px of height and is what the hover test below
        // refers to.
        ImGui::Dummy(ImVec2(w, 20.0f));
        text_left(dl, at.x + 8.0f, at.y + 10.0f, 12.0f, translate(f.label), unavailable);
        if (ImGui::IsItemHovered())
            item_tooltip((std::string(f.label) + "\n" + translate(not_yet)).c_str());
    }
}

// Keeps 34 px free under the list for the gap and the Apply Effect Chain button: with 200 px left
// the list gets 166. In a very short panel the list keeps 20 px and the button is pushed down.
float favorites_list_height(float left) { return std::max(left - 34.0f, 20.0f); }

void draw_favorites(const FrameContext& frame, CommandSink& sink, UiRect rect) {
    const HeaderColumn columns[] = {{"Name", 8.0f}};
    (void)panel_header_row(columns);
    const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // Measured after the header row has moved the cursor, so the height covers only the space
    // below it.
    ImGui::BeginChild("qel-favorites", ImVec2(w, favorites_list_height(rect.y1 - ImGui::GetCursorScreenPos().y)), false);
    favorites_list(frame.live, sink);
    ImGui::EndChild();
    ImGui::Dummy(ImVec2(1.0f, 4.0f));
    const bool enabled = command_enabled(frame.live, "qel.chain_apply");
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::Button(translate("Apply Effect Chain...").c_str());
    ImGui::EndDisabled();
    if (pressed && enabled) sink.request(RunMenuPath{"qel.chain_apply", ""});
}

void draw_media_browser(const FrameContext& frame, CommandSink&, UiRect area) {
    const bool lt = light(frame);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const UiRect r = rounded(area);
    text_left(dl, r.x0 + 8.0f, r.y0 + 13.0f, 12.0f, translate("Contents:") + " " + translate("Drives"), weak_text(lt));
    // The middle of the area under the 26 px heading: a panel from 0 to 226 gives 126. The two
    // lines are then centred half a line above and below that point, so as a pair they sit in the
    // middle.
    const float cx = (r.x0 + r.x1) * 0.5f, cy = (r.y0 + 26.0f + r.y1) * 0.5f;
    const float line = text_size(12.0f, "Ag").y;
    text_centred(dl, cx, cy - line * 0.5f, 12.0f, translate(not_yet), weak_text(lt));
    text_centred(dl, cx, cy + line * 0.5f, 12.0f, translate("Import files with File > Import > File..."), weak_text(lt));
}

void draw_essential_sound(const FrameContext& frame, CommandSink&, UiRect rect) {
    const bool lt = light(frame);
    ImGui::Dummy(ImVec2(1.0f, 6.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, strong_text(lt));
    // The bold font may be missing. The push and the pop test the same thing, since an unmatched
    // PopFont would upset ImGui's font stack.
    if (ImFont* bold = bold_font()) ImGui::PushFont(bold);
    ImGui::TextUnformatted(translate("No Selection").c_str());
    if (bold_font()) ImGui::PopFont();
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(1.0f, 6.0f));
    ImGui::BeginDisabled(true);
    essential_sound_preset_row();
    ImGui::EndDisabled();
    ImGui::Separator();
    ImGui::Dummy(ImVec2(1.0f, 24.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, weak_text(lt));
    // The wrap position is the window's own x, not the screen's.
    ImGui::PushTextWrapPos(rect.x1 - 4.0f - ImGui::GetWindowPos().x);
    const std::string assign =
        translate("You can also assign one of the following audio types to each clip yourself:");
    ImGui::TextUnformatted(assign.c_str());
    ImGui::PopTextWrapPos();
    // GetItemRectMin and GetItemRectMax speak of the last item, so this must stay ahead of the
    // next widget. Popping the wrap position adds no item.
    note_text_cell(assign, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), ImVec2(rect.x0, rect.y0),
                   ImVec2(rect.x1, rect.y1));
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(1.0f, 10.0f));
    for (const std::string_view type : {"Dialogue", "Music", "SFX", "Ambience"}) {
        ImGui::BeginDisabled(true);
        ImGui::Button(translate(type).c_str(), ImVec2(std::max(ImGui::GetContentRegionAvail().x - 8.0f, 1.0f), 34.0f));
        ImGui::EndDisabled();
        // ImGui reports no hover on a disabled item unless this flag is given, and without it the
        // tooltip would never appear.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            item_tooltip((std::string(type) + "\n" + translate(not_yet)).c_str());
        ImGui::Dummy(ImVec2(1.0f, 6.0f));
    }
}

void draw_video_panel(const FrameContext& frame, CommandSink& sink, UiRect area) {
    const bool lt = light(frame);
    const UiRect r = rounded(area);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), col(0, 0, 0));
    const float cx = (r.x0 + r.x1) * 0.5f, cy = (r.y0 + r.y1) * 0.5f;
    const engine::SessionSnapshot& s = frame.session;
    // Without a video the message stands alone and there is no button. With several, only the
    // first one's name is shown.
    if (s->videos.empty()) {
        text_centred(dl, cx, cy, 12.0f, translate("No video in this session"), weak_text(lt));
        return;
    }
    text_centred(dl, cx, cy - 12.0f, 12.0f, s->videos.front().name, strong_text(lt));
    // Centres the 160 by 22 button on a point 14 px below the middle, by stepping back half its
    // width and half its height. The name sits 12 px above the middle, so the two don't overlap.
    ImGui::SetCursorScreenPos(ImVec2(cx - 80.0f, cy + 14.0f - 11.0f));
    if (ImGui::Button(translate("Open Video Window").c_str(), ImVec2(160.0f, 22.0f)))
        (void)sink.run("window.video", Json{{"value", true}});
}

void draw_waveform_history(const FrameContext& frame, CommandSink& sink, UiRect) {
    const engine::WaveformDocument* doc = detail::active_document(frame.live);
    if (!doc) return;
    // The last entry of each stack supplies the title. The empty test comes first because back()
    // on an empty vector is undefined; a dash stands in for the title.
    const std::string undo = doc->undo.empty() ? "\u2014" : doc->undo.back().title;
    const std::string redo = doc->redo.empty() ? "\u2014" : doc->redo.back().title;
    ImGui::TextUnformatted(fmt::format("Undo: {}", undo).c_str());
    ImGui::TextUnformatted(fmt::format("Redo: {}", redo).c_str());
    // Each button is enabled by its own stack having entries, the same test that decides between
    // title and dash above.
    waveform_undo_redo_buttons(sink, !doc->undo.empty(), !doc->redo.empty());
}

void waveform_files_section(const FrameContext& frame, CommandSink& sink) {
    activate_waveform_editor(frame_dialogs(frame), frame.live, sink);
}

}  // namespace wavelark::desktop_ui
