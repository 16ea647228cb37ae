// The pop-up fader of a clip's gain while its gain button or line is
// dragged: −144 dB at the bottom, +36 dB at the top, the upper three
// quarters linear. All of one drag is one undo step (the merge key).

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/desktop_ui/edit_gestures.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::desktop_ui {

// Converts between a clip's gain and a fader position from 0 to 1, and runs the drag that uses it.
// start_clip_gain_fader records where the drag began; each step_clip_gain_fader works out the
// position from that anchor, sends the gain if it differs from the session's, and paints the
// fader. The two conversions must stay exact inverses, or the gain would shift as soon as a drag
// starts.
float clip_gain_to_value(float gain_db) {
    const float g = std::isfinite(gain_db) ? std::max(gain_db, base::silence_db) : base::silence_db;
    if (g > 36.0f) return 1.0f;
    // 0 dB gives 36 / 72 × 0.75 + 0.25 = 0.625. At −36 dB both branches give 0.25, so the scale
    // has no jump.
    if (g >= -36.0f) return (g + 36.0f) / 72.0f * 0.75f + 0.25f;
    // Compresses the lowest 108 dB into the bottom quarter: −49.5 dB gives 0.1875, which
    // clip_value_to_gain turns back into −49.5.
    return (1.0f - std::pow((-g - 36.0f) / 108.0f, 2.0f / 3.0f)) * 0.25f;
}

float clip_value_to_gain(float value) {
    // NaN and infinity count as 0, the bottom of the fader, and so become −144 dB.
    const float v = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
    if (v >= 0.25f) return (v - 0.25f) / 0.75f * 72.0f - 36.0f;
    return -36.0f - 108.0f * std::pow(1.0f - 4.0f * v, 1.5f);
}

gesture::ClipGainFader start_clip_gain_fader(const model::Clip& clip, std::uint64_t track, ImVec2 press, bool fine,
                                             const UiRect& screen) {
    const float w = clip_gain_to_value(clip.gain_db);
    gesture::ClipGainFader f;
    f.clip = clip.id;
    f.track = track;
    f.anchor_y = press.y;
    f.anchor_value = w;
    // Puts the knob under the pointer: pressed at 500 with 0 dB, the bottom is 625 and the knob
    // 125 above it. Near a screen edge, keeping the whole panel in view comes first.
    f.bottom = std::min(std::max(press.y + 200.0f * w, screen.y0 + 230.0f), screen.y1 - 10.0f);
    f.x = std::max(press.x, screen.x0 + 26.0f);
    f.value = w;
    f.fine = fine;
    return f;
}

void step_clip_gain_fader(gesture::ClipGainFader& f, EditCommands& commands, ImVec2 q, bool fine) {
    // Switching fine mode re-anchors, so the knob never jumps.
    if (fine != f.fine) {
        f.fine = fine;
        f.anchor_y = q.y;
        f.anchor_value = f.value;
    }
    // From 0 dB, 20 points upward lead to 0.725, or +9.6 dB; in fine mode to 0.635, or about +1
    // dB.
    const float factor = f.fine ? 0.1f : 1.0f;
    // 200 points of travel cover the whole fader, a tenth of that in fine mode.
    f.value = std::clamp(f.anchor_value + (f.anchor_y - q.y) / 200.0f * factor, 0.0f, 1.0f);
    const float gain = clip_value_to_gain(f.value);
    // Only a change past 0.001 dB is sent.
    const engine::SessionSnapshot s = commands.session();
    // The comparison is with the gain the session holds now. If the clip is gone from the active
    // playlists, nothing is sent, but the fader is still drawn.
    for (const model::Track& t : s->tracks) {
        const model::Playlist* pl = t.active();
        if (!pl) continue;
        const auto it = std::find_if(pl->clips.begin(), pl->clips.end(), [&](const model::Clip& c) { return c.id == f.clip; });
        if (it == pl->clips.end()) continue;
        if (std::abs(it->gain_db - gain) > 0.001f)
            (void)commands.run_merged("clip.gain",
                                      Json{{"clips", Json::array({f.clip})},
                                           {"db", base::finite_or_null(gain)}},
                                      fmt::format("clip_gain:{}", f.clip));
        break;
    }
    // The pointer and the fader show over everything while the drag lasts.
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    draw_clip_gain_fader(f, UiRect{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y}, light_theme());
}

void draw_clip_gain_fader(const gesture::ClipGainFader& f, const UiRect& screen, bool light) {
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    // Passing false replaces the current clip rectangle instead of intersecting with it.
    dl->PushClipRect(ImVec2(screen.x0, screen.y0), ImVec2(screen.x1, screen.y1), false);
    const float x = f.x, b = f.bottom;
    dl->AddRectFilled(ImVec2(x - 24.0f, b - 226.0f), ImVec2(x + 24.0f, b + 8.0f), IM_COL32(38, 38, 40, 255), 3.0f);
    dl->AddRect(ImVec2(x - 23.5f, b - 225.5f), ImVec2(x + 23.5f, b + 7.5f), IM_COL32(10, 10, 10, 255), 3.0f, 0, 1.0f);
    // The slot is 200 points tall, the same figure step_clip_gain_fader divides by, so outside
    // fine mode the knob moves as far as the pointer.
    dl->AddRectFilled(ImVec2(x - 2.0f, b - 200.0f), ImVec2(x + 2.0f, b),
                      light ? IM_COL32(198, 201, 207, 255) : IM_COL32(12, 12, 12, 255), 2.0f);
    // The tick marks 0 dB: 0.625 × 200 = 125.
    dl->AddLine(ImVec2(x - 10.0f, b - 125.0f), ImVec2(x - 4.0f, b - 125.0f), IM_COL32(150, 150, 150, 255), 1.0f);
    const float ky = b - 200.0f * f.value;
    dl->AddRectFilled(ImVec2(x - 11.0f, ky - 4.5f), ImVec2(x + 11.0f, ky + 4.5f), IM_COL32(210, 210, 210, 255), 2.0f);
    dl->AddRect(ImVec2(x - 10.5f, ky - 4.0f), ImVec2(x + 10.5f, ky + 4.0f), IM_COL32(20, 20, 20, 255), 2.0f, 0, 1.0f);
    const std::string text = fmt::format("{:+.1f}", clip_value_to_gain(f.value));
    ImFont* font = ImGui::GetFont();
    const ImVec2 size = font->CalcTextSizeA(10.5f, FLT_MAX, 0.0f, text.c_str());
    dl->AddText(font, 10.5f, ImVec2(x - size.x * 0.5f, b - 214.0f - size.y * 0.5f),
                light ? IM_COL32(22, 116, 45, 255) : IM_COL32(104, 220, 120, 255), text.c_str());
    dl->PopClipRect();
}

}  // namespace wavelark::desktop_ui
