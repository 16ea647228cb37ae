// The Levels panel: the main output as two horizontal bars on a -60..0 dB
// scale, with peak holds and clip boxes; a click clears the clip indicators.

#include <cmath>

#include <fmt/format.h>

#include "wavelark/desktop_ui/qel_workspace.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/level.hpp"
#include "wavelark/desktop_ui/meter_bank.hpp"
#include "workspace_draw.hpp"

namespace wavelark::desktop_ui {

using namespace workspace;

// Maps linear levels to positions on the dB scale and draws bars, peak holds, clip boxes and tick
// marks from the same mapping, so that they line up. levels_geometry fixes the measures once per
// frame, x_of turns dB into x, and level_fills cuts a level into coloured pieces. x_of stops at 0
// dB but not at -60, so callers must keep lower values out themselves.
float LevelsGeometry::x_of(float db) const { return x0 + width * (std::min(db, 0.0f) + 60.0f) / 60.0f; }

// For an area of 300 by 60 at the origin, the meter runs from 6 to 294, the scale starts at 32 and
// is 248 wide, and each bar is 17 high. The minimum of 1 keeps sizes positive in a tiny panel.
LevelsGeometry levels_geometry(UiRect area) {
    const UiRect a = rounded(area);
    LevelsGeometry g;
    g.meter = UiRect{a.x0 + 6.0f, a.y0 + 4.0f, a.x1 - 6.0f, a.y1 - 20.0f};
    g.x0 = g.meter.x0 + 26.0f;
    g.width = std::max(g.meter.x1 - 14.0f - g.x0, 1.0f);
    g.bar_height = std::max(g.meter.height() / 2.0f - 1.0f, 1.0f);
    // On a 60 dB scale, 0.8 of the width is -12 dB and 0.95 is -3 dB.
    g.green_end = g.x0 + 0.8f * g.width;
    g.yellow_end = g.x0 + 0.95f * g.width;
    return g;
}

std::vector<LevelFill> level_fills(const LevelsGeometry& g, float level) {
    std::vector<LevelFill> out;
    // Written as a negated test so that NaN is turned away along with zero and negative levels.
    if (!(level > 0.0f)) return out;
    const float db = base::gain_to_db(level);
    if (!(db > -60.0f)) return out;
    const float x = g.x_of(db);
    // A level of 0.5 is about -6 dB, or 0.9 of the width: green is filled whole, yellow up to that
    // point, and red gets no piece.
    if (std::min(x, g.green_end) > g.x0) out.push_back({g.x0, std::min(x, g.green_end), 0});
    if (std::min(x, g.yellow_end) > g.green_end) out.push_back({g.green_end, std::min(x, g.yellow_end), 1});
    if (x > g.yellow_end) out.push_back({g.yellow_end, x, 2});
    return out;
}

void draw_levels(const FrameContext& frame, CommandSink& sink, UiRect area) {
    const bool lt = light(frame);
    const LevelsGeometry g = levels_geometry(area);
    const UiRect a = rounded(area);
    const UiRect& m = g.meter;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 zones[3] = {themed(lt, col(36, 160, 58), col(60, 200, 80)), themed(lt, col(190, 162, 20), col(230, 210, 60)),
                            themed(lt, col(195, 42, 35), col(230, 50, 40))};
    const ImU32 scale = themed(lt, col(95, 98, 106), col(138, 138, 138));
    // Drawn when the frame has no meters. It is static because `meter` is a reference to it.
    static const MeterDisplay silent;
    const MeterDisplay& meter = frame.meters ? frame.meters->master : silent;
    dl->AddRectFilled(ImVec2(g.x0, m.y0), ImVec2(m.x1 - 14.0f, m.y1), themed(lt, col(196, 199, 206), col(8, 8, 8)));
    for (int bar = 0; bar < 2; ++bar) {
        // Two bars and the gap of 2 fill the meter's height exactly: 17 + 2 + 17 = 36.
        const float top = m.y0 + bar * (g.bar_height + 2.0f), bottom = top + g.bar_height;
        for (const LevelFill& f : level_fills(g, meter.level[bar]))
            dl->AddRectFilled(ImVec2(f.from, top), ImVec2(f.to, bottom), zones[f.zone]);
        // A gain of 0.001 is -60 dB, the left end of the scale, so a lower hold draws no line.
        if (meter.hold[bar] > 0.001f) {
            const float x = g.x_of(base::gain_to_db(meter.hold[bar], -60.0f));
            dl->AddLine(ImVec2(x, top), ImVec2(x, bottom), col(230, 210, 60), 1.0f);
        }
        // There is a single clip flag, so both boxes light together.
        dl->AddRectFilled(ImVec2(m.x1 - 10.0f, top), ImVec2(m.x1, bottom),
                          meter.clip ? zones[2] : themed(lt, col(232, 200, 198), col(60, 20, 20)));
    }
    text_left(dl, m.x0, a.y1 - 12.0f, 10.5f, "dB", scale);
    // Starts at -57, which leaves the left end free for the "dB" label.
    for (int d = -57; d <= 0; d += 3) {
        const float x = g.x_of(static_cast<float>(d));
        dl->AddLine(ImVec2(x, m.y1), ImVec2(x, m.y1 + 3.0f), scale, 1.0f);
        text_centred(dl, x, a.y1 - 10.0f, 10.5f, fmt::format("{}", d), scale);
    }
    const ImGuiID id = ImHashStr("qel-levels", 0, ImGui::GetID("levels"));
    const WidgetResponse r = sense(id, ImVec2(m.x0, m.y0), ImVec2(m.x1, m.y1), true);
    const std::string tip = translate("Click: reset the clip indicators");
    report_access_button(id, tip, true, r.min, r.max);
    hover_text(r, tip);
    if (!r.clicked) return;
    if (frame.waveform_active) sink.request(ClearMasterClip{});
    else (void)sink.run("track.clear_clip_indicators", Json::object());
}

}  // namespace wavelark::desktop_ui
