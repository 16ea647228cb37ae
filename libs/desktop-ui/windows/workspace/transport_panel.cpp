// The transport strip under the editor: the time display, ten transport
// buttons and up to ten zoom buttons, in both editor modes.

#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/counter_menu.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/qel_workspace.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"
#include "workspace_draw.hpp"
#include "shared_helpers.hpp"

namespace wavelark::desktop_ui {

using namespace workspace;

namespace {

// The id does three jobs: transport_button compares it to choose the state rules, it names the
// icon to paint, and it is hashed into the widget id. It must stay unique in the table, and
// renaming one means changing those comparisons too. An entry with an empty command never runs
// anything.
struct TransportButton {
    std::string_view id;
    std::string_view tooltip;
    std::string_view command;
};

// Entry i is drawn i pitches from the transport start. transport_layout reserves room for exactly
// ten, so a changed count needs its constants changed as well.
constexpr std::array<TransportButton, 10> transport_buttons = {{
    {"stop", "Stop", "transport.stop"},
    {"play", "Play (Space)", "transport.play"},
    {"pause", "Pause (Ctrl+Shift+Space)", "transport.pause"},
    {"rtz", "Move Playhead to Start (Home)", "transport.rtz"},
    {"rewind", "Rewind", "transport.rewind"},
    {"ffwd", "Fast Forward", "transport.fast_forward"},
    {"end", "Move Playhead to End (End)", "transport.go_to_end"},
    {"record", "Record (Shift+Space)", "transport.record"},
    {"loop", "Loop Playback (Ctrl+L)", "options.loop_playback"},
    {"skip_selection", "Skip Selection", ""},
}};

// args is JSON text that zoom_button parses on click, so it must be well formed. The command
// @zoom_at is not sent to the sink; zoom_button turns it into a call of zoom_in_at_edge.
struct ZoomButton {
    std::string_view id;
    std::string_view tooltip;
    std::string_view command;
    const char* args;
};

constexpr std::array<ZoomButton, 10> zoom_buttons = {{
    {"zoom_amp_in", "Zoom In Amplitude", "view.waveform_zoom", R"({"factor":2.0})"},
    {"zoom_amp_out", "Zoom Out Amplitude", "view.waveform_zoom", R"({"factor":0.5})"},
    {"zoom_time_in", "Zoom In (Time)", "view.zoom_in", "{}"},
    {"zoom_time_out", "Zoom Out (Time)", "view.zoom_out", "{}"},
    {"zoom_full", "Zoom Out Full (All Axes)", "view.zoom_fit", "{}"},
    {"zoom_at_in", "Zoom In at In Point", "@zoom_at", R"({"edge":"start"})"},
    {"zoom_at_out", "Zoom In at Out Point", "@zoom_at", R"({"edge":"end"})"},
    {"zoom_selection", "Zoom to Selection", "view.zoom_to_selection", "{}"},
    {"zoom_reset", "Zoom Reset (Amplitude)", "view.waveform_zoom", R"({"value":1.0})"},
    {"zoom_track", "Zoom In Full (Selected Track)", "track.height", R"({"height":"extreme"})"},
}};

// The order in which buttons earn a place when room is short, not the order they are drawn in.
// Each entry must match an id in zoom_buttons, or fewer buttons would appear than transport_layout
// made room for.
constexpr std::array<std::string_view, 10> zoom_priority = {
    "zoom_time_in", "zoom_time_out", "zoom_full",  "zoom_selection", "zoom_amp_in",
    "zoom_amp_out", "zoom_at_in",    "zoom_at_out", "zoom_reset",    "zoom_track"};

constexpr ImU32 record_red = col(232, 52, 52);

// The result is never zero, so it can serve as a divisor: no document gives 48000, and a document
// without audio or with a zero rate gives 1.
std::uint32_t waveform_rate(const engine::WaveformDocument* doc) {
    if (!doc) return 48000;
    const std::uint32_t rate = doc->state.audio ? doc->state.audio->sample_rate : 0;
    return rate == 0 ? 1 : rate;
}

}  // namespace

UiRect transport_strip(UiRect panel) {
    // From a panel height of 80 the strip is a fixed 40; below that it takes half, so 60 gives 30,
    // and the two rules meet at 80 without a jump.
    const float h = panel.height() < 80.0f ? panel.height() * 0.5f : 40.0f;
    return UiRect{panel.x0, panel.y1 - h, panel.x1, panel.y1};
}

TransportLayout transport_layout(float left, float right) {
    TransportLayout l;
    const float space = right - left;
    // Ten wide buttons of each kind need 10 * 36 + 12 + 10 * 30 = 672, so from 676 on the wide
    // sizes leave room for all ten zoom buttons.
    l.wide = space >= 676.0f;
    l.button = l.wide ? 26.0f : 22.0f;
    l.transport_pitch = l.wide ? 36.0f : 26.0f;
    l.zoom_pitch = l.wide ? 30.0f : 24.0f;
    // Zoom buttons get what is left after ten transport buttons and a gap of 12. With a space of
    // 400 the narrow pitches give (400 - 260 - 12) / 24 = 5.33, so five are shown; from 512 all
    // ten fit.
    const float n = std::floor((space - 10.0f * l.transport_pitch - 12.0f) / l.zoom_pitch);
    // Converting a non-finite or negative float to an unsigned integer can be undefined, hence the
    // finite test and the clamp before the cast.
    l.zoom_count = std::isfinite(n) ? static_cast<std::size_t>(std::clamp(n, 0.0f, 10.0f)) : 0;
    l.zoom_start = right - static_cast<float>(l.zoom_count) * l.zoom_pitch;
    // Centres the transport group between left and the gap before the zoom group, but never starts
    // it before left, where it would run into the time display. For left 0, right 400 and five
    // zoom buttons: (0 + 280 - 12) / 2 - 130 = 4.
    l.transport_start = std::max(left, (left + l.zoom_start - 12.0f) / 2.0f - 10.0f * l.transport_pitch / 2.0f);
    return l;
}

std::vector<std::string_view> shown_zoom_buttons(std::size_t count) {
    std::vector<std::string_view> out;
    const auto first = std::span(zoom_priority).first(std::min<std::size_t>(count, zoom_priority.size()));
    // Priority decides which ids are in, the table decides their order. A count of 5 picks both
    // time zooms, full, selection and amplitude in, yet returns zoom_amp_in first because it leads
    // the table.
    for (const ZoomButton& b : zoom_buttons)
        if (std::ranges::find(first, b.id) != first.end()) out.push_back(b.id);
    return out;
}

// The fraction is cut, not rounded, and minutes are not carried into hours, so an hour reads
// 60:00.000. Position 100000 at rate 48000 gives 2 * 1000 + 4000 * 1000 / 48000 = 2083 ms, shown
// as 0:02.083. Negative positions read as zero.
std::string waveform_clock_text(std::int64_t position, std::uint32_t rate) {
    const std::uint64_t pos = static_cast<std::uint64_t>(std::max<std::int64_t>(position, 0));
    const std::uint64_t r = rate == 0 ? 1 : rate;
    // Whole milliseconds without overflow: split off the whole seconds first.
    const std::uint64_t ms = pos / r * 1000 + pos % r * 1000 / r;
    return fmt::format("{}:{:02}.{:03}", ms / 60000, ms / 1000 % 60, ms % 1000);
}

std::string transport_time_text(const FrameContext& frame) {
    if (frame.waveform_active) {
        // The shown position is the waveform editor's playhead while it is active.
        const std::int64_t pos = std::max<std::int64_t>(frame.shown_position, 0);
        if (frame.ui.waveform_time_format == model::TimeFormat::Samples) return fmt::format("{}", pos);
        return waveform_clock_text(pos, waveform_rate(detail::active_document(frame.live)));
    }
    const model::Session& s = *frame.session;
    // While stopped, the display follows the selection start rather than the transport position.
    const std::int64_t pos = frame.playing ? frame.transport_position : s.edit.selection.start;
    return model::format_position(pos, s.edit.main_counter, s.sample_rate, s.tempo, s.frame_rate, s.timecode_start);
}

// The order of the checks matters, as each guards the next: doc is known before its audio is read,
// and audio before its channels. transport_button asks for this text only when Play is disabled in
// the waveform editor.
std::string_view waveform_play_reason(const engine::WaveformDocument* doc, const PlaybackLink* playback) {
    if (!doc) return "No audio file is open";
    const auto* audio = doc->state.audio.get();
    if (!audio || audio->channels.empty() || doc->frames() == 0) return "The audio file is empty";
    if (audio->channels.size() > 2) return "Waveform playback currently supports mono and stereo audio";
    if (!playback || playback->silent_clock()) return "No audio output device is available";
    return "No audio file is open";
}

namespace {

// What the strip's buttons share this frame.
struct StripContext {
    // Held by reference, so a context is valid only within the draw call that built it.
    // draw_transport_panel fills the members by position, so their order here must match.
    const FrameContext& frame;
    CommandSink& sink;
    ImDrawList* dl;
    ImGuiID area;
    TransportLayout layout;
    float mid;
    ImU32 hover_fill, normal;

    std::pair<ImVec2, ImVec2> square(float x) const {
        return {ImVec2(x, mid - layout.button * 0.5f), ImVec2(x + layout.button, mid + layout.button * 0.5f)};
    }
};

// The time display at the strip's left; its right edge.
float time_display(const FrameContext& frame, CommandSink& sink, ImDrawList* dl, ImGuiID area, UiRect rect, float mid) {
    const std::string time = transport_time_text(frame);
    const ImVec2 ts = text_size(21.0f, time);
    const float tx = rect.x0 + 10.0f;
    dl->AddText(ImGui::GetFont(), 21.0f, ImVec2(tx, mid - ts.y * 0.5f), accent, time.c_str());
    const ImGuiID id = child_id(area, "qel-time-display");
    const WidgetResponse r = sense(id, ImVec2(tx - 4.0f, mid - ts.y * 0.5f - 4.0f),
                                   ImVec2(tx + ts.x + 4.0f, mid + ts.y * 0.5f + 4.0f), true);
    report_access_button(id, time, true, r.min, r.max);
    const std::string popup = fmt::format("qel-time-format##{}", id);
    if (r.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup(popup.c_str());
    // Asked on every frame, not just after the click, since a popup stays open only while it is
    // submitted. EndPopup is due only when BeginPopup returned true.
    if (ImGui::BeginPopup(popup.c_str())) {
        counter_format_menu(frame, sink);
        ImGui::EndPopup();
    }
    return tx + ts.x;
}

// The Waveform editor's Play menu: return the playhead to start on stop.
void play_menu(const StripContext& c, ImGuiID id, const WidgetResponse& r) {
    const std::string popup = fmt::format("qel-play-menu##{}", id);
    if (r.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup(popup.c_str());
    if (!ImGui::BeginPopup(popup.c_str())) return;
    // The checkbox flips this local copy, and the new value leaves here only through the command.
    // An unset option shows as off.
    bool on = c.frame.ui.waveform_return_to_start.value_or(false);
    if (ImGui::Checkbox(translate("Return Playhead to Start Position on Stop").c_str(), &on))
        (void)c.sink.run("ui.set", Json{{"waveform_return_to_start", on}});
    ImGui::EndPopup();
}

// One icon button of the strip at `left`: sensed, named for access, lit
// while hovered and painted `inset` of its size in from each side.
std::pair<ImGuiID, WidgetResponse> icon_button(const StripContext& c, float left, std::string_view group,
                                               std::string_view icon, const std::string& tip, bool enabled,
                                               ImU32 colour, float inset) {
    const auto [a, z] = c.square(left);
    const ImGuiID id = child_id(c.area, group, icon);
    const WidgetResponse r = sense(id, a, z, enabled);
    report_access_button(id, tip, enabled, a, z);
    if (enabled && r.hovered) c.dl->AddRectFilled(a, z, c.hover_fill, 2.0f);
    const float in = inset * c.layout.button;
    DrawListPainter painter(*c.dl);
    paint_workspace_icon(painter, ImVec2(a.x + in, a.y + in), ImVec2(z.x - in, z.y - in), icon, colour);
    return {id, r};
}

void transport_button(const StripContext& c, std::size_t i) {
    const FrameContext& frame = c.frame;
    const bool wf = frame.waveform_active;
    const bool playing = wf ? frame.waveform_playing : frame.playing;
    const TransportButton& b = transport_buttons[i];
    bool active = false, enabled = true;
    if (b.id == "stop" || b.id == "pause") enabled = playing;
    if (b.id == "play") active = playing;
    if (b.id == "record") active = !wf && c.frame.live.recording();
    if (b.id == "loop") active = wf ? frame.ui.waveform_loop_playback : frame.session->edit.loop_playback;
    if (b.id == "skip_selection") enabled = false;
    if (wf) {
        if (b.id == "pause") active = frame.audition && frame.audition->paused;
        // Replaces whatever the id rules above chose: in the waveform editor the command's own
        // availability decides, and no answer counts as disabled. The skip button, with its empty
        // command, stays off.
        enabled = !b.command.empty() && c.frame.live.waveform_command_enabled(b.command).value_or(false);
    }
    // Record is tested first, so it stays red even when disabled; for the others, being
    // unavailable wins over the active accent.
    const ImU32 colour = b.id == "record" ? record_red : !enabled ? unavailable : active ? accent : c.normal;
    const float left = c.layout.transport_start + static_cast<float>(i) * c.layout.transport_pitch;
    const std::string tip = translate(b.tooltip);
    const auto [id, r] = icon_button(c, left, "qel-transport", b.id, tip, enabled, colour, 0.2f);
    if (enabled) hover_text(r, tip);
    else if (wf && b.id == "play") {
        const PlaybackLink* playback = frame.links ? frame.links->playback.get() : nullptr;
        hover_text(r, translate(waveform_play_reason(detail::active_document(c.frame.live), playback)));
    } else hover_text(r, with_not_yet(tip));
    if (wf && b.id == "play") play_menu(c, id, r);
    if (enabled && r.clicked && !b.command.empty()) (void)c.sink.run(b.command, Json::object());
}

void zoom_button(const StripContext& c, std::size_t k, std::string_view shown) {
    const model::Session& s = *c.frame.session;
    // Dereferenced without an end check, which holds because the name comes from
    // shown_zoom_buttons, and that returns only ids from this table.
    const ZoomButton& b = *std::ranges::find(zoom_buttons, shown, &ZoomButton::id);
    bool enabled = !c.frame.waveform_active;
    if (b.command == "track.height") enabled = enabled && !s.edit.selected_tracks.empty();
    if (b.command == "view.zoom_to_selection") enabled = enabled && s.edit.selection.end > s.edit.selection.start;
    const float left = c.layout.zoom_start + static_cast<float>(k) * c.layout.zoom_pitch;
    const std::string tip = translate(b.tooltip);
    const ImU32 colour = enabled ? c.normal : unavailable;
    const WidgetResponse r = icon_button(c, left, "qel-zoom", b.id, tip, enabled, colour, 0.15f).second;
    hover_text(r, tip);
    if (!enabled || !r.clicked) return;
    const Json args = Json::parse(b.args);
    if (b.command == "@zoom_at") zoom_in_at_edge(c.frame.live, c.sink, c.frame.lane_width, args.value("edge", "") == "end");
    else (void)c.sink.run(b.command, args);
}

}  // namespace

void draw_transport_panel(const FrameContext& frame, CommandSink& sink, UiRect rect) {
    if (rect.width() <= 0.0f || rect.height() <= 0.0f) return;
    const bool lt = light(frame);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1, rect.y1), themed(lt, col(248, 249, 251), col(35, 35, 35)));
    const float mid = (rect.y0 + rect.y1) * 0.5f;
    const ImGuiID area = ImGui::GetID("qel-transport-panel");
    // Drawn before the buttons because its right edge sets where their layout starts: a longer
    // time text leaves less space and can cost zoom buttons.
    const float time_right = time_display(frame, sink, dl, area, rect, mid);
    const StripContext c{frame,
                         sink,
                         dl,
                         area,
                         transport_layout(time_right + 16.0f, rect.x1 - 8.0f),
                         mid,
                         themed(lt, col(224, 226, 230), col(48, 48, 48)),
                         themed(lt, col(95, 98, 106), col(138, 138, 138))};
    for (std::size_t i = 0; i < transport_buttons.size(); ++i) transport_button(c, i);
    const std::vector<std::string_view> shown = shown_zoom_buttons(c.layout.zoom_count);
    for (std::size_t k = 0; k < shown.size(); ++k) zoom_button(c, k, shown[k]);
}

}  // namespace wavelark::desktop_ui
