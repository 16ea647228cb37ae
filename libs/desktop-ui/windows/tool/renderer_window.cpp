// The Renderer window: the main output's speakers round the listener, lit
// by their channels' levels, and the tracks routed as objects.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/info_windows.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/meter_bank.hpp"
#include "wavelark/desktop_ui/tool_windows.hpp"
#include "wavelark/desktop_ui/window_body.hpp"

namespace wavelark::desktop_ui {

namespace {

using Kind = model::ChannelFormat::Kind;

// Works out where the main output's speakers and the object tracks sit round a listener at the
// centre, then paints them. speaker_list gives a format's labels in channel order, so a label's
// position in that list is also its index into the levels. renderer_speakers and renderer_objects
// only calculate; draw_renderer fetches the levels, calls both and does the ImGui work. Everything
// is worked out anew in each frame.
struct SpeakerSpot {
    std::string_view label;
    // Degrees clockwise from the front, so negative angles lie to the listener's left and 180 is
    // straight behind.
    float angle;
    // True puts the speaker on the smaller ring, at 0.55 of the radius.
    bool inner;
};
// Each label in speaker_list needs a row here, except "Lfe", which renderer_speakers places
// itself. A label without a row would get no position.
constexpr SpeakerSpot speaker_places[] = {
    {"L", -30, false},   {"R", 30, false},    {"C", 0, false},     {"Ls", -110, false}, {"Rs", 110, false},
    {"Lc", -15, false},  {"Rc", 15, false},   {"Cs", 180, false},  {"Lss", -90, false}, {"Rss", 90, false},
    {"Lrs", -150, false}, {"Rrs", 150, false}, {"Lw", -60, false},  {"Rw", 60, false},   {"Ltf", -45, true},
    {"Rtf", 45, true},   {"Ltm", -90, true},  {"Rtm", 90, true},   {"Ltr", -135, true}, {"Rtr", 135, true},
};

// The words are views into the given text, which must outlive them; the string literals of
// speaker_list do. Empty text gives no words, and a double space would give an empty one.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto space = text.find(' ');
        out.push_back(text.substr(0, space));
        // The last word ends the loop here. Going on would add 1 to npos, which wraps to 0, so
        // nothing would be removed and the loop would never end.
        if (space == std::string_view::npos) break;
        text.remove_prefix(space + 1);
    }
    return out;
}

// The order matters as much as the labels: swapping two of them lights the wrong speakers. In
// Surround71 the rear pair comes before the side pair, so Lrs reads level 4 and Lss level 6.
std::string_view speaker_list(Kind kind) {
    switch (kind) {
    case Kind::Mono: return "C";
    case Kind::Stereo: return "L R";
    case Kind::Lcr: return "L R C";
    case Kind::Quad: return "L R Ls Rs";
    case Kind::Lcrs: return "L R C Cs";
    case Kind::Surround50: return "L R C Ls Rs";
    case Kind::Surround51: return "L R C Lfe Ls Rs";
    case Kind::Surround60: return "L R C Ls Rs Cs";
    case Kind::Surround61: return "L R C Lfe Ls Rs Cs";
    case Kind::Sdds70: return "L R C Ls Rs Lc Rc";
    case Kind::Sdds71: return "L R C Lfe Ls Rs Lc Rc";
    case Kind::Surround70: return "L R C Lrs Rrs Lss Rss";
    case Kind::Surround71: return "L R C Lfe Lrs Rrs Lss Rss";
    case Kind::Atmos702: return "L R C Lrs Rrs Lss Rss Ltm Rtm";
    case Kind::Atmos712: return "L R C Lfe Lrs Rrs Lss Rss Ltm Rtm";
    case Kind::Atmos502: return "L R C Ls Rs Ltm Rtm";
    case Kind::Atmos512: return "L R C Lfe Ls Rs Ltm Rtm";
    case Kind::Atmos504: return "L R C Ls Rs Ltf Rtf Ltr Rtr";
    case Kind::Atmos514: return "L R C Lfe Ls Rs Ltf Rtf Ltr Rtr";
    case Kind::Atmos704: return "L R C Lrs Rrs Lss Rss Ltf Rtf Ltr Rtr";
    case Kind::Atmos714: return "L R C Lfe Lrs Rrs Lss Rss Ltf Rtf Ltr Rtr";
    case Kind::Atmos706: return "L R C Lrs Rrs Lss Rss Ltf Rtf Ltr Rtr Ltm Rtm";
    case Kind::Atmos716: return "L R C Lfe Lrs Rrs Lss Rss Ltf Rtf Ltr Rtr Ltm Rtm";
    case Kind::Atmos904: return "L R C Lrs Rrs Lw Rw Lss Rss Ltf Rtf Ltr Rtr";
    case Kind::Atmos914: return "L R C Lfe Lrs Rrs Lw Rw Lss Rss Ltf Rtf Ltr Rtr";
    case Kind::Atmos906: return "L R C Lrs Rrs Lw Rw Lss Rss Ltf Rtf Ltr Rtr Ltm Rtm";
    case Kind::Atmos916: return "L R C Lfe Lrs Rrs Lw Rw Lss Rss Ltf Rtf Ltr Rtr Ltm Rtm";
    // No labels means no speakers: the rings and the objects are drawn alone.
    case Kind::Ambisonics: return "";
    }
    return "";
}

ImU32 rgb(RendererRgb c) { return IM_COL32(c.r, c.g, c.b, 255); }

}  // namespace

std::vector<RendererSpeaker> renderer_speakers(const model::ChannelFormat& format, std::span<const float> levels,
                                               float cx, float cy, float radius) {
    std::vector<RendererSpeaker> out;
    const auto labels = words(speaker_list(format.kind));
    for (std::size_t i = 0; i < labels.size(); ++i) {
        RendererSpeaker s;
        s.label = labels[i];
        // It has no direction, so it sits just behind the centre, off both rings.
        if (labels[i] == "Lfe") {
            s.x = cx;
            s.y = cy + 0.2f * radius;
        } else {
            for (const SpeakerSpot& p : speaker_places) {
                if (p.label != labels[i]) continue;
                // The same 0.55 is used for the inner circle in draw_renderer. Change both
                // together, or the speakers leave their ring.
                const float r = p.inner ? 0.55f * radius : radius;
                const float a = p.angle * std::numbers::pi_v<float> / 180.0f;
                // Sine goes with x and cosine with y because 0 degrees points up, and y is
                // subtracted because screen y grows downwards. "L" at -30 lands half a radius left
                // of the centre and about 0.87 of a radius above it.
                s.x = cx + r * std::sin(a);
                s.y = cy - r * std::cos(a);
            }
        }
        // A channel without a level, or with one that is not finite, counts as silent. NaN would
        // pass through clamp and reach the byte casts below, where converting it is undefined.
        const float m = i < levels.size() && std::isfinite(levels[i]) ? std::clamp(levels[i], 0.0f, 1.0f) : 0.0f;
        // Grows from 9 when silent to 15 at full level.
        s.radius = 9.0f + 6.0f * m;
        // Runs from (40, 90, 70) to (100, 230, 110). With m held to 0..1, each sum fits a byte.
        s.fill = {static_cast<std::uint8_t>(40.0f + 60.0f * m), static_cast<std::uint8_t>(90.0f + 140.0f * m),
                  static_cast<std::uint8_t>(70.0f + 40.0f * m)};
        out.push_back(s);
    }
    return out;
}

std::vector<RendererObject> renderer_objects(const model::Session& session) {
    std::vector<RendererObject> out;
    for (const model::Track& track : session.tracks) {
        if (!is_object_track(session, track)) continue;
        // A track without a surround position is shown at the front centre, at height 0.
        const model::SurroundPan pan = track.mixer.surround.value_or(model::SurroundPan{0.0f, 1.0f, 0.0f});
        const auto finite = [](float v, float fallback) { return std::isfinite(v) ? v : fallback; };
        // The finite test comes before the clamp, since clamp would hand NaN back. A bad x or z
        // becomes 0, and a bad y becomes 1, the front.
        out.push_back({track.name, std::clamp(finite(pan.x, 0.0f), -1.0f, 1.0f),
                       std::clamp(finite(pan.y, 1.0f), -1.0f, 1.0f), std::clamp(finite(pan.z, 0.0f), 0.0f, 1.0f)});
    }
    return out;
}

std::vector<float> renderer_levels(const AudioLinks& links, const MeterBank& meters) {
    // No levels leaves the speakers drawn but unlit.
    if (!links.playback) return {};
    // Every channel of the main output as the audio side published it; a
    // link that gives only left and right (the waveform editor's) lights those.
    const MeterLevels& levels = meters.levels;
    if (!levels.master_peaks.empty()) return levels.master_peaks;
    return {levels.master_left, levels.master_right};
}

void draw_renderer(const FrameContext& frame, CommandSink&) {
    const engine::SessionSnapshot& session = frame.session;
    const model::ChannelFormat main = main_output_format(*session);
    const ImVec4 muted = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    ImGui::TextUnformatted(translate(fmt::format("Main output: {}", main.display_name())).c_str());
    const float side = std::min(ImGui::GetContentRegionAvail().x, 360.0f);
    // Too narrow to draw in: only the heading is left. Nothing has been pushed yet, so nothing
    // needs a pop.
    if (side <= 1.0f) return;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Painting on the draw list does not move ImGui's cursor, so this takes up the square's room.
    // The corner must be read before it.
    ImGui::Dummy(ImVec2(side, side));
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled(at, ImVec2(at.x + side, at.y + side), IM_COL32(16, 19, 23, 255), 6.0f);
    const float cx = at.x + side * 0.5f;
    const float cy = at.y + side * 0.5f;
    // Leaves a margin for dots and names. At a side of 360 the radius is 144, which puts the ring
    // 36 from each edge.
    const float radius = 0.4f * side;
    painter->AddCircle(ImVec2(cx, cy), radius, IM_COL32(60, 68, 78, 255), 64, 1.0f);
    painter->AddCircle(ImVec2(cx, cy), 0.55f * radius, IM_COL32(44, 50, 58, 255), 64, 1.0f);
    ImFont* font = ImGui::GetFont();
    const std::string front = translate("front");
    const ImVec2 front_size = font->CalcTextSizeA(9.0f, FLT_MAX, 0.0f, front.c_str());
    painter->AddText(font, 9.0f, ImVec2(cx - front_size.x * 0.5f, at.y + 8.0f), ImGui::GetColorU32(muted),
                     front.c_str());
    ImFont* bold = bold_font() ? bold_font() : font;
    const std::vector<float> levels =
        frame.links && frame.meters ? renderer_levels(*frame.links, *frame.meters) : std::vector<float>{};
    for (const RendererSpeaker& s : renderer_speakers(main, levels, cx, cy, radius)) {
        painter->AddCircleFilled(ImVec2(s.x, s.y), s.radius, rgb(s.fill), 24);
        // The outline stays at 9, the silent size, so a louder speaker's fill spreads past it.
        painter->AddCircle(ImVec2(s.x, s.y), 9.0f, IM_COL32(150, 160, 170, 255), 24, 1.0f);
        const std::string label(s.label);
        const ImVec2 size = bold->CalcTextSizeA(8.0f, FLT_MAX, 0.0f, label.c_str());
        painter->AddText(bold, 8.0f, ImVec2(s.x - size.x * 0.5f, s.y - size.y * 0.5f), IM_COL32_WHITE,
                         label.c_str());
    }
    const std::vector<RendererObject> objects = renderer_objects(*session);
    for (const RendererObject& o : objects) {
        // y is +1 at the front, hence the minus. An object at x 1, y 1 lies outside the ring but
        // still within the square.
        const ImVec2 dot(cx + radius * o.x, cy - radius * o.y);
        // Height shows as size, from 5 at the bottom to 8 at the top.
        painter->AddCircleFilled(dot, 5.0f + 3.0f * o.z, IM_COL32(240, 180, 60, 255), 16);
        const ImVec2 size = font->CalcTextSizeA(9.0f, FLT_MAX, 0.0f, o.name.c_str());
        painter->AddText(font, 9.0f, ImVec2(dot.x + 8.0f, dot.y - size.y * 0.5f), IM_COL32(240, 200, 120, 255),
                         o.name.c_str());
    }
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    const std::string note =
        objects.empty() ? translate("No object tracks. Use the Object view in the Mix window to route tracks as objects.")
                        : translate(fmt::format("{} object track(s)", objects.size()));
    // Wrapped at the window's edge: the hint is longer than the default width.
    ImGui::PushTextWrapPos(0.0f);
    // Passed through "%s", so a percent sign in a translation is printed as text.
    ImGui::TextColored(muted, "%s", note.c_str());
    ImGui::PopTextWrapPos();
}

}  // namespace wavelark::desktop_ui
