// One automation parameter painted over a lane: the curve across the whole
// rectangle, a marker on each point and the parameter's name.

#include <algorithm>
#include <cmath>
#include <vector>

#include <imgui.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/edit_rows.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/dsp/plugin.hpp"

namespace wavelark::desktop_ui {

// Gives the value range of a parameter and the value drawn where no automation exists. Volume and
// pan fall back to the mixer's current setting, sends to 0. An empty insert slot, a plug-in
// outside the catalogue or an unknown parameter gets the default scale, as the mutes do.
AutomationScale automation_scale(const model::Track& track, const model::AutoParam& param) {
    using P = model::AutoParam;
    const model::Mixer& m = track.mixer;
    return std::visit(
        [&](const auto& p) -> AutomationScale {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, P::Volume>) return {-60.0f, 12.0f, m.volume_db};
            else if constexpr (std::is_same_v<T, P::Pan>)
                return {-1.0f, 1.0f, p.index < m.pan.size() ? m.pan[p.index] : 0.0f};
            else if constexpr (std::is_same_v<T, P::SendLevel>) return {-60.0f, 12.0f, 0.0f};
            else if constexpr (std::is_same_v<T, P::SendPan>) return {-1.0f, 1.0f, 0.0f};
            else if constexpr (std::is_same_v<T, P::Plugin>) {
                if (p.slot < m.inserts.size() && m.inserts[p.slot])
                    if (const dsp::PluginInfo* info = dsp::builtin_plugin_info(m.inserts[p.slot]->plugin))
                        if (const dsp::ParamInfo* q = info->param(p.param)) return {q->min, q->max, 0.0f};
                return {};
            } else {
                return {};  // Mute and SendMute
            }
        },
        param.value);
}

// x0 is where the timeline's scroll position lies and r is the rectangle to paint; the two left
// edges may differ, so times are measured from x0 and not from r.x0.
void paint_automation_lane(ImDrawList* painter, const model::Session& session, const model::Track& track,
                           const model::AutoParam& param, float x0, const UiRect& r, PackedColor colour, bool light) {
    const AutomationScale s = automation_scale(track, param);
    const auto y_of = [&](float v) {
        // The floor on the divisor avoids dividing by zero when a range has equal ends. For volume
        // at 0 dB, t is 60 / 72 = 0.833; in a rectangle from y 0 to 80 that gives 76 - 0.833 * 72
        // = 16.
        const float t = std::clamp((std::clamp(v, s.lo, s.hi) - s.lo) / std::max(s.hi - s.lo, 0.000001f), 0.0f, 1.0f);
        // Keeps 4 points free above and below, so markers at the extremes stay inside the
        // rectangle.
        return (r.y1 - 4.0f) - t * (r.y1 - r.y0 - 8.0f);
    };
    const EditMapping map{x0, session.edit.zoom.scroll, session.edit.zoom.samples_per_px};
    // The position under x uses the stored zoom, as the lane interaction does.
    const auto at = [&](float x) {
        // A non-finite offset counts as 0 before rounding, and the saturating sum keeps extreme
        // scroll positions from overflowing.
        const double off = (static_cast<double>(x) - x0) * session.edit.zoom.samples_per_px;
        return base::sat_add(map.origin, base::round_to_i64(std::isfinite(off) ? off : 0.0));
    };
    const model::AutomationLane* lane = track.automation_lane(param);
    std::vector<ImVec2> line;
    if (lane && !lane->points.empty()) {
        const bool stepped = param.is_stepped();
        line.reserve(lane->points.size() * 2 + 2);
        // The first vertex takes the lane's value at the left edge, so points scrolled out of view
        // still shape the curve. It also guarantees that line.back() exists in the loop.
        line.emplace_back(r.x0, y_of(lane->value_at(at(r.x0), s.fallback)));
        for (const model::AutomationPoint& p : lane->points) {
            const float x = map.x(p.at);
            // Written as a negation so that a NaN position is skipped too. Points on either edge
            // are left to the edge vertices.
            if (!(x > r.x0 && x < r.x1)) continue;
            // A stepped parameter holds the previous height up to the point and then jumps, which
            // takes two vertices at the same x.
            if (stepped) line.emplace_back(x, line.back().y);
            line.emplace_back(x, y_of(p.value));
        }
        const float end = y_of(lane->value_at(at(r.x1), s.fallback));
        // Draws the jump as a vertical when a stepped value changes right at the edge, where the
        // loop has skipped the point; without it the line would slope.
        if (stepped && end != line.back().y) line.emplace_back(r.x1, line.back().y);
        line.emplace_back(r.x1, end);
    } else {
        line = {ImVec2(r.x0, y_of(s.fallback)), ImVec2(r.x1, y_of(s.fallback))};
    }
    painter->AddPolyline(line.data(), static_cast<int>(line.size()), colour, ImDrawFlags_None, 1.5f);
    if (lane)
        for (const model::AutomationPoint& p : lane->points) {
            const float x = map.x(p.at);
            // A marker reaches 3.75 points from its centre, its radius plus half the outline, so a
            // margin of 4 keeps those partly in view at the sides.
            if (!(x > r.x0 - 4.0f && x < r.x1 + 4.0f)) continue;
            painter->AddCircleFilled(ImVec2(x, y_of(p.value)), 3.0f, rgb(40, 40, 40));
            painter->AddCircle(ImVec2(x, y_of(p.value)), 3.0f, colour, 0, 1.5f);
        }
    const std::string label = translate(param.key());
    constexpr float size = 10.0f;
    ImFont* font = ImGui::GetFont();
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, label.data(), label.data() + label.size());
    // AddText takes the top left corner, so half the text height is subtracted to centre the name
    // 9 points below the top edge.
    painter->AddText(font, size, ImVec2(r.x0 + 6.0f, r.y0 + 9.0f - extent.y * 0.5f),
                     light ? rgb(95, 98, 106) : rgb(138, 138, 138), label.data(), label.data() + label.size());
}

}  // namespace wavelark::desktop_ui
