// The marker row and the time ruler above the track area: flags that recall
// markers, a double-click that adds one, and a ruler that locates.

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/dock_command.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/strip_widgets.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/desktop_ui/pixel_lines.hpp"

namespace wavelark::desktop_ui::qel_editor {

namespace {

constexpr ImU32 col(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

// Rounds to the nearest whole value, so a full channel of 255 gives 89.25 and comes out as 89.
std::uint8_t times_035(std::uint8_t c) {
    return static_cast<std::uint8_t>(std::clamp(std::floor(c * 0.35 + 0.5), 0.0, 255.0));
}

// Here y is the vertical centre of the text and x its left edge. Both ends of the text are passed
// because a string_view need not end in a null.
void label(ImDrawList* dl, float x, float y, float size, std::string_view text, ImU32 colour) {
    const ImVec2 s = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    dl->AddText(ImGui::GetFont(), size, ImVec2(x, y - s.y * 0.5f), colour, text.data(), text.data() + text.size());
}

// The strip is kept at least one pixel high, so a collapsed or inverted row still gives sense_rect
// a rectangle with height.
WidgetResponse sense_strip(ImGuiID id, const UiRect& r) {
    return sense_rect(id, ImVec2(r.x0, r.y0), ImVec2(r.x1, std::max(r.y1, r.y0 + 1.0f)));
}

}  // namespace

// The scroll position is the sample at the left edge of the view. With scroll 48000 and 100
// samples per pixel, sample 58000 lands 100 pixels right of view.x0. The subtraction stays in
// double, since a float cannot hold large sample positions exactly.
float timeline_x(const model::ZoomState& zoom, const UiRect& view, std::int64_t sample) {
    // NaN is replaced before the max because std::max would hand a NaN first argument straight
    // back. The 0.01 floor also keeps the division away from zero.
    const double spp = std::max(std::isnan(zoom.samples_per_px) ? 0.0 : zoom.samples_per_px, 0.01);
    return static_cast<float>(static_cast<double>(view.x0) + (static_cast<double>(sample) - static_cast<double>(zoom.scroll)) / spp);
}

// Goes the other way from timeline_x: 10 pixels into the view at 100 samples per pixel and scroll
// 48000 gives 49000. The addition saturates rather than overflows, and positions before the
// session start become 0.
std::int64_t timeline_sample(const model::ZoomState& zoom, const UiRect& view, float x) {
    const double d = std::round(static_cast<double>(x - view.x0) * zoom.samples_per_px);
    const std::int64_t offset = std::isnan(d) ? 0 : base::trunc_to_i64(d);
    return std::max<std::int64_t>(base::sat_add(zoom.scroll, offset), 0);
}

// Edges of the row count as inside. The loop does not stop at the first match, so where flags
// overlap the last marker in the list wins, which is also the one marker_row paints on top.
std::optional<std::uint32_t> marker_hit(const model::Session& s, const UiRect& row, const UiRect& view,
                                        std::optional<ImVec2> pointer) {
    std::optional<std::uint32_t> hit;
    if (!pointer || pointer->x < row.x0 || pointer->x > row.x1 || pointer->y < row.y0 || pointer->y > row.y1) return hit;
    for (const model::MemoryLocation& m : s.markers) {
        if (m.ruler >= 3) continue;  // rulers count from 1: "Markers" and "Markers 2" only
        const float x = timeline_x(s.edit.zoom, view, m.start);
        // Same visibility test as in marker_row; the two must agree, or a flag could be drawn that
        // cannot be hit.
        if (x < view.x0 - 120.0f || x > view.x1) continue;
        // The reach is just under 7 pixels either side, wider than the drawn flag, which extends
        // 4.
        if (std::fabs(pointer->x - x) < 7.0f) hit = m.number;
    }
    return hit;
}

// Picks the smallest listed step that keeps labelled ticks at least 90 pixels apart. At 480
// samples per pixel and 48000 Hz, 90 pixels span 0.9 seconds, so the step is 1.0. Anything wider
// than 1800 seconds falls through to an hour.
double ruler_seconds_step(double samples_per_px, std::uint32_t sample_rate) {
    const double h = std::max(samples_per_px, 0.01) * 90.0 / std::max<std::uint32_t>(sample_rate, 1);
    for (double step : {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0,
                        300.0, 600.0, 1800.0})
        if (step >= h) return step;
    return 3600.0;
}

// Takes the decimals from the step's power of ten, held between 1 and 3: a step of 0.05 gives 2,
// and steps of a second or more still show one.
int ruler_seconds_decimals(double step) {
    const int p = -static_cast<int>(std::floor(std::log10(step)));
    return std::min(std::max(p, 1), 3);
}

std::string ruler_seconds_label(double t, int decimals) {
    const double a = std::fabs(t);
    const std::string sign = t < 0 ? "-" : "";
    if (a < 60.0) return sign + fmt::format("{:.{}f}", a, decimals);
    // Room for two second digits, the point and the decimals, so seconds after a colon are
    // zero-padded.
    const int width = decimals + 3;
    if (a < 3600.0) {
        const double minutes = std::floor(a / 60.0);
        return sign + fmt::format("{}:{:0{}.{}f}", static_cast<std::int64_t>(minutes), a - minutes * 60.0, width, decimals);
    }
    const double hours = std::floor(a / 3600.0);
    const double minutes = std::floor((a - hours * 3600.0) / 60.0);
    return sign + fmt::format("{}:{:02}:{:0{}.{}f}", static_cast<std::int64_t>(hours), static_cast<std::int64_t>(minutes),
                              a - hours * 3600.0 - minutes * 60.0, width, decimals);
}

// With scroll 72000 at 48000 Hz and a one-second step, the view starts at 1.5 s and the first tick
// is at 1 s, so its half tick at 72000 is still produced.
std::vector<RulerSecondsTick> ruler_seconds_ticks(const model::Session& s, const UiRect& view) {
    std::vector<RulerSecondsTick> out;
    const model::ZoomState& z = s.edit.zoom;
    const double rate = std::max<std::uint32_t>(s.sample_rate, 1);
    const double step = ruler_seconds_step(z.samples_per_px, s.sample_rate);
    const int p = ruler_seconds_decimals(step);
    const double first = static_cast<double>(std::max<std::int64_t>(z.scroll, 0)) / rate;
    const double span = std::round(z.samples_per_px * view.width());
    const double last = (static_cast<double>(z.scroll) + (std::isnan(span) ? 0.0 : span)) / rate + step;
    // Each time is computed as k times the step, so rounding error does not build up. The cap of
    // 400 ends the loop even when the zoom makes the last time infinite.
    for (double k = std::floor(first / step); out.size() < 400; k += 1.0) {
        const double t = k * step;
        if (t > last) break;
        // The tick at zero carries the translated unit hint instead of a number.
        out.push_back({t, base::round_to_i64(t * rate), base::round_to_i64((t + step / 2.0) * rate),
                       k == 0.0 ? translate("hms") : ruler_seconds_label(t, p)});
    }
    return out;
}

void marker_row(const FrameContext& frame, CommandSink& sink, UiRect row, UiRect view) {
    const model::Session& s = *frame.session;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(row.x0, row.y0), ImVec2(row.x1, row.y1), col(35, 35, 35));
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const std::optional<ImVec2> pointer = ImGui::IsMousePosValid(&mouse) ? std::optional(mouse) : std::nullopt;
    const float mid = (row.y0 + row.y1) * 0.5f;
    for (const model::MemoryLocation& m : s.markers) {
        if (m.ruler >= 3) continue;  // rulers count from 1: "Markers" and "Markers 2" only
        const float x = timeline_x(s.edit.zoom, view, m.start);
        // Markers up to 120 pixels off the left edge are still drawn, because their name runs
        // rightwards from the flag and may reach into view.
        if (x < view.x0 - 120.0f || x > view.x1) continue;
        const model::Rgb c = m.color.value_or(model::Rgb{150, 150, 150});
        if (m.kind == model::MarkerKind::Selection)
            dl->AddRectFilled(ImVec2(x, row.y0 + 3.0f), ImVec2(timeline_x(s.edit.zoom, view, m.end), row.y1 - 3.0f),
                              col(times_035(c[0]), times_035(c[1]), times_035(c[2]), times_035(255)), 1.0f);
        const ImVec2 flag[] = {{x - 4.0f, row.y0 + 2.0f}, {x + 4.0f, row.y0 + 2.0f}, {x + 4.0f, row.y1 - 6.0f},
                               {x, row.y1 - 2.0f},        {x - 4.0f, row.y1 - 6.0f}};
        dl->AddConvexPolyFilled(flag, 5, col(c[0], c[1], c[2]));
        label(dl, x + 8.0f, mid, 11.5f, m.name, col(200, 200, 200));
    }
    const std::optional<std::uint32_t> hit = marker_hit(s, row, view, pointer);
    const ImGuiID id = ImGui::GetID("qel-marker-row");
    const WidgetResponse r = sense_strip(id, row);
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    const ImGuiID memory = ImGui::GetID("qel-marker-hit");
    // The marker under the right click is remembered, since the menu call below runs every frame
    // while the pointer moves on. A right click on empty row clears the record, which brings back
    // the ruler's menu.
    if (r.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        if (hit) set_toolkit_record(ctx, memory, "qel-marker-hit", *hit);
        else remove_toolkit_record(ctx, memory, "qel-marker-hit");
    }
    std::optional<std::uint32_t> target;
    if (const std::any* slot = toolkit_record(ctx, memory, "qel-marker-hit"))
        if (const auto* n = std::any_cast<std::uint32_t>(slot))
            if (std::ranges::any_of(s.markers, [&](const model::MemoryLocation& m) { return m.number == *n; })) target = *n;
    if (target) (void)marker_context_menu(sink, *target);
    else (void)context_menu(sink, "Time Ruler");
    if (r.double_clicked && pointer) {
        (void)sink.run("markers.add", Json{{"at", timeline_sample(s.edit.zoom, view, pointer->x)}});
        // Leaving here keeps the same frame from also recalling a marker under the pointer.
        return;
    }
    if (r.clicked && hit) (void)sink.run("markers.recall", Json{{"number", *hit}});
}

// A locate inside the selection first collapses it to that point; one outside leaves it alone. The
// end is exclusive: with 1000 to 2000 selected, 1500 collapses it and 2000 does not. An empty
// selection is never touched.
void locate_from_ruler(CommandSink& sink, const model::Session& session, std::int64_t at) {
    const model::Range& held = session.edit.selection;
    if (held.start < held.end && held.start <= at && at < held.end)
        (void)sink.run("edit.select", Json{{"start", at}, {"end", at}});
    (void)sink.run("transport.locate", Json{{"at", at}});
}

void time_ruler(const FrameContext& frame, CommandSink& sink, UiRect ruler, UiRect view) {
    const model::Session& s = *frame.session;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(ruler.x0, ruler.y0), ImVec2(ruler.x1, ruler.y1), col(35, 35, 35));
    pixel_row_line(*dl, ruler.x0, ruler.x1, ruler.y0, col(14, 14, 14));
    pixel_row_line(*dl, ruler.x0, ruler.x1, ruler.y1 - 0.5f, col(49, 49, 49));
    // Clips ticks and labels to the ruler. The clip is popped before the playhead cap is drawn, so
    // the cap can overhang the ends by its half width of 6 pixels.
    dl->PushClipRect(ImVec2(ruler.x0, ruler.y0), ImVec2(ruler.x1, ruler.y1), true);
    const model::ZoomState& z = s.edit.zoom;
    if (s.edit.main_counter == model::TimeFormat::MinSecs) {
        for (const RulerSecondsTick& t : ruler_seconds_ticks(s, view)) {
            const float x = timeline_x(z, view, t.major);
            dl->AddLine(ImVec2(x, ruler.y1 - 8.0f), ImVec2(x, ruler.y1), col(120, 120, 120));
            const float hx = timeline_x(z, view, t.half);
            dl->AddLine(ImVec2(hx, ruler.y1 - 4.0f), ImVec2(hx, ruler.y1), col(120, 120, 120));
            label(dl, x + 3.0f, ruler.y0 + 8.0f, 11.5f, t.label, col(190, 190, 190));
        }
    } else {
        const double span = std::round(z.samples_per_px * view.width());
        // The sum saturates at the integer limits, and the min and max below keep the range in
        // order even if the span is negative.
        const std::int64_t a = z.scroll, b = base::sat_add(z.scroll, std::isnan(span) ? 0 : base::trunc_to_i64(span));
        draw_ruler_ticks(dl, s, view, ruler, std::min(a, b), std::max(a, b), s.edit.main_counter, false, false);
    }
    // The shown position wins while the waveform is active, then the transport position during
    // playback; otherwise the cap rests at the selection start.
    const std::int64_t head = frame.waveform_active ? frame.shown_position
                              : frame.playing       ? frame.transport_position
                                                    : s.edit.selection.start;
    const float x = timeline_x(z, view, head);
    dl->PopClipRect();
    if (x >= view.x0 - 6.0f && x <= view.x1 + 6.0f) {
        const ImVec2 cap[] = {{x - 6.0f, ruler.y1 - 12.0f}, {x + 6.0f, ruler.y1 - 12.0f}, {x + 6.0f, ruler.y1 - 5.0f},
                              {x, ruler.y1},                {x - 6.0f, ruler.y1 - 5.0f}};
        dl->AddConvexPolyFilled(cap, 5, col(45, 140, 235));
    }
    const WidgetResponse r = sense_strip(ImGui::GetID("qel-time-ruler"), ruler);
    // IsItemActive refers to the last item submitted, so this has to stay directly after
    // sense_strip. It keeps locating on each frame of a held drag, once the pointer has passed the
    // drag threshold.
    const bool held = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left) &&
                      ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left);
    if (r.clicked || r.dragged || held) locate_from_ruler(sink, s, timeline_sample(z, view, r.pointer.x));
    (void)context_menu(sink, "Time Ruler");
}

}  // namespace wavelark::desktop_ui::qel_editor
