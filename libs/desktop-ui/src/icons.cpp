/*
 * Paints small named icons into an ImGui draw list at the size of the given rectangle. paint_icon
 * turns the rectangle into a Frame of origin, size and base stroke, then walks a constant table
 * and has paint_part draw each primitive listed under the name. Table coordinates are fractions,
 * so one set of rows serves every size. Filled polygons pass through fill_any_polygon, which also
 * copes with the concave ones. A name outside the table is either drawn by the workspace's painter
 * or ends as a plain outlined box.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>

#include <imgui_internal.h>

#include "wavelark/desktop_ui/editor_controls.hpp"
#include "wavelark/desktop_ui/strip_widgets.hpp"

namespace wavelark::desktop_ui {

namespace {

// A new shape needs its own case in paint_part, whose switch has no default and would draw nothing
// for it.
enum class Shape : std::uint8_t {
    filled_polygon,
    outline_polygon,
    polyline,
    line,
    filled_rect,
    rect_outline,
    filled_circle,
    circle_outline,
    // Computed from a rule rather than listed points.
    gear_spokes,
    wave,
    scrubber_arcs,
};

// Points are (fx, fy) fractions of the rectangle, a rectangle is two points,
// a circle its centre; `radius` is a fraction of w for circles and points for
// corners (negative: half the rectangle's height); `width` is in units of
// the base stroke.
struct IconPart {
    // The lookup key, repeated on each row of the same icon.
    std::string_view icon;
    Shape shape;
    // Counts points, not floats: a triangle has 3 points and uses six entries of v. The computed
    // shapes have 0.
    std::uint8_t count;
    // Room for six points, which the speaker outline fills; unused entries are zero.
    std::array<float, 12> v;
    float radius = 0.0f;
    float width = 1.0f;
};

using S = Shape;
// One row per primitive, in painting order; an icon's rows stand together.
constexpr IconPart icon_parts[] = {
    {"play", S::filled_polygon, 3, {0.28f, 0.18f, 0.82f, 0.5f, 0.28f, 0.82f}},
    {"stop", S::filled_rect, 2, {0.26f, 0.26f, 0.74f, 0.74f}, 1.0f},
    {"record", S::filled_circle, 1, {0.5f, 0.5f}, 0.27f},
    {"ffwd", S::filled_polygon, 3, {0.24f, 0.28f, 0.52f, 0.5f, 0.24f, 0.72f}},
    {"ffwd", S::filled_polygon, 3, {0.5f, 0.28f, 0.78f, 0.5f, 0.5f, 0.72f}},
    {"rewind", S::filled_polygon, 3, {0.5f, 0.28f, 0.5f, 0.72f, 0.22f, 0.5f}},
    {"rewind", S::filled_polygon, 3, {0.76f, 0.28f, 0.76f, 0.72f, 0.48f, 0.5f}},
    {"rtz", S::filled_rect, 2, {0.24f, 0.26f, 0.34f, 0.74f}},
    {"rtz", S::filled_polygon, 3, {0.76f, 0.26f, 0.76f, 0.74f, 0.36f, 0.5f}},
    {"end", S::filled_rect, 2, {0.66f, 0.26f, 0.76f, 0.74f}},
    {"end", S::filled_polygon, 3, {0.24f, 0.26f, 0.64f, 0.5f, 0.24f, 0.74f}},
    {"loop", S::rect_outline, 2, {0.2f, 0.3f, 0.8f, 0.7f}, -1.0f},
    {"loop", S::filled_polygon, 3, {0.55f, 0.2f, 0.68f, 0.3f, 0.55f, 0.4f}},
    {"zoom", S::circle_outline, 1, {0.42f, 0.4f}, 0.2f},
    {"zoom", S::line, 2, {0.56f, 0.55f, 0.8f, 0.8f}, 0.0f, 1.6f},
    {"trim", S::line, 2, {0.5f, 0.2f, 0.5f, 0.8f}},
    {"trim", S::line, 2, {0.15f, 0.5f, 0.85f, 0.5f}},
    {"trim", S::filled_polygon, 3, {0.15f, 0.5f, 0.27f, 0.4f, 0.27f, 0.6f}},
    {"trim", S::filled_polygon, 3, {0.85f, 0.5f, 0.73f, 0.4f, 0.73f, 0.6f}},
    {"link", S::circle_outline, 1, {0.38f, 0.5f}, 0.16f},
    {"link", S::circle_outline, 1, {0.62f, 0.5f}, 0.16f},
    {"plus", S::line, 2, {0.5f, 0.25f, 0.5f, 0.75f}},
    {"plus", S::line, 2, {0.25f, 0.5f, 0.75f, 0.5f}},
    {"minus", S::line, 2, {0.25f, 0.5f, 0.75f, 0.5f}},
    {"note", S::filled_circle, 1, {0.38f, 0.72f}, 0.13f},
    {"note", S::line, 2, {0.5f, 0.72f, 0.5f, 0.2f}},
    {"note", S::line, 2, {0.5f, 0.2f, 0.72f, 0.32f}},
    {"gear", S::circle_outline, 1, {0.5f, 0.5f}, 0.2f},
    {"gear", S::gear_spokes, 0, {}, 0.0f, 1.4f},
    {"wave", S::wave, 0, {}},
    {"click", S::outline_polygon, 3, {0.5f, 0.15f, 0.78f, 0.85f, 0.22f, 0.85f}},
    {"click", S::line, 2, {0.5f, 0.7f, 0.7f, 0.25f}},
    {"pencil", S::line, 2, {0.25f, 0.75f, 0.72f, 0.28f}, 0.0f, 2.2f},
    {"pencil", S::filled_polygon, 3, {0.18f, 0.82f, 0.22f, 0.66f, 0.34f, 0.78f}},
    {"grabber", S::rect_outline, 2, {0.3f, 0.45f, 0.72f, 0.82f}, 4.0f},
    {"grabber", S::line, 2, {0.34f, 0.47f, 0.34f, 0.22f}},
    {"grabber", S::line, 2, {0.45f, 0.47f, 0.45f, 0.16f}},
    {"grabber", S::line, 2, {0.56f, 0.47f, 0.56f, 0.18f}},
    {"grabber", S::line, 2, {0.67f, 0.47f, 0.67f, 0.26f}},
    {"grabber", S::line, 2, {0.3f, 0.62f, 0.18f, 0.48f}},
    {"speaker", S::filled_polygon, 6, {0.2f, 0.4f, 0.34f, 0.4f, 0.52f, 0.22f, 0.52f, 0.78f, 0.34f, 0.6f, 0.2f, 0.6f}},
    {"selector", S::line, 2, {0.5f, 0.2f, 0.5f, 0.8f}},
    {"selector", S::line, 2, {0.4f, 0.2f, 0.6f, 0.2f}},
    {"selector", S::line, 2, {0.4f, 0.8f, 0.6f, 0.8f}},
    {"selector", S::line, 2, {0.12f, 0.4f, 0.12f, 0.6f}, 0.0f, 0.7f},
    {"selector", S::line, 2, {0.88f, 0.4f, 0.88f, 0.6f}, 0.0f, 0.7f},
    {"selector", S::line, 2, {0.18f, 0.28f, 0.18f, 0.72f}, 0.0f, 0.7f},
    {"selector", S::line, 2, {0.82f, 0.28f, 0.82f, 0.72f}, 0.0f, 0.7f},
    {"selector", S::line, 2, {0.24f, 0.36f, 0.24f, 0.64f}, 0.0f, 0.7f},
    {"selector", S::line, 2, {0.76f, 0.36f, 0.76f, 0.64f}, 0.0f, 0.7f},
    {"selector", S::line, 2, {0.3f, 0.24f, 0.3f, 0.76f}, 0.0f, 0.7f},
    {"selector", S::line, 2, {0.7f, 0.24f, 0.7f, 0.76f}, 0.0f, 0.7f},
    {"selector", S::line, 2, {0.36f, 0.38f, 0.36f, 0.62f}, 0.0f, 0.7f},
    {"selector", S::line, 2, {0.64f, 0.38f, 0.64f, 0.62f}, 0.0f, 0.7f},
    {"scrubber", S::filled_polygon, 6, {0.18f, 0.4f, 0.3f, 0.4f, 0.46f, 0.24f, 0.46f, 0.76f, 0.3f, 0.6f, 0.18f, 0.6f}},
    {"scrubber", S::scrubber_arcs, 0, {}},
    {"triangle_down", S::filled_polygon, 3, {0.25f, 0.35f, 0.75f, 0.35f, 0.5f, 0.68f}},
    {"triangle_right", S::filled_polygon, 3, {0.35f, 0.25f, 0.68f, 0.5f, 0.35f, 0.75f}},
};

// The target rectangle in pixels; l is the base stroke that each row's width multiplies.
struct Frame {
    ImVec2 min;
    float w, h, l;
    // With min (10, 20), w 28 and h 14, the fractions (0.5, 0.5) land on (24, 27).
    ImVec2 at(float fx, float fy) const { return ImVec2(min.x + fx * w, min.y + fy * h); }
};

// Walks the corners, wrapping at the end, and compares the directions in which they turn. The
// speaker's first two corners give -0.0252 and +0.1008 in table units, so the signs differ and it
// is concave.
bool convex(std::span<const ImVec2> p) {
    int sign = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const ImVec2 a = p[i], b = p[(i + 1) % p.size()], c = p[(i + 2) % p.size()];
        const float cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        // Zero means three points in a line or a repeated point; it says nothing about the turn
        // and is left out of the comparison.
        const int s = cross > 0.0f ? 1 : cross < 0.0f ? -1 : 0;
        if (s != 0 && sign != 0 && s != sign) return false;
        if (s != 0) sign = s;
    }
    return true;
}

}  // namespace

// The toolkit fills convex paths only; the speaker shapes are concave but
// every edge is seen from their vertices' mean, so a fan from there fills them.
void fill_any_polygon(ImDrawList& painter, std::span<const ImVec2> p, ImU32 colour) {
    if (convex(p)) {
        painter.AddConvexPolyFilled(p.data(), static_cast<int>(p.size()), colour);
        return;
    }
    // The fan's centre: for the speaker, the mean of its six points is about (0.353, 0.5) in table
    // units.
    ImVec2 mean(0, 0);
    for (const ImVec2& q : p) mean = ImVec2(mean.x + q.x, mean.y + q.y);
    mean = ImVec2(mean.x / static_cast<float>(p.size()), mean.y / static_cast<float>(p.size()));
    // ImGui samples its texture for every triangle, so a plain colour needs the white pixel's
    // coordinates.
    const ImVec2 uv = painter._Data->TexUvWhitePixel;
    const int n = static_cast<int>(p.size());
    // The reserved numbers must match what is written below: one triangle per edge and one extra
    // vertex for the centre, so 18 indices and 7 vertices for six points.
    painter.PrimReserve(n * 3, n + 1);
    // Read after PrimReserve, which may restart the vertex numbering, and before the first
    // PrimWriteVtx, which advances it.
    const auto base = static_cast<ImDrawIdx>(painter._VtxCurrentIdx);
    painter.PrimWriteVtx(mean, uv, colour);
    for (const ImVec2& q : p) painter.PrimWriteVtx(q, uv, colour);
    // Each triangle joins the centre, point i and the next point. The modulo closes the ring: with
    // six points the last triangle uses base, base + 6 and base + 1.
    for (int i = 0; i < n; ++i) {
        painter.PrimWriteIdx(base);
        painter.PrimWriteIdx(static_cast<ImDrawIdx>(base + 1 + i));
        painter.PrimWriteIdx(static_cast<ImDrawIdx>(base + 1 + (i + 1) % n));
    }
}

namespace {

void paint_part(ImDrawList& painter, const Frame& f, const IconPart& part, ImU32 colour) {
    // Sized for the wave's 25 samples, the longest path here; the arcs need 9 and table rows at
    // most 6.
    std::array<ImVec2, 25> pts{};
    for (int i = 0; i < part.count; ++i) pts[i] = f.at(part.v[2 * i], part.v[2 * i + 1]);
    const std::span<const ImVec2> path(pts.data(), part.count);
    // In a rectangle 28 wide the base stroke is 2, so the pencil's 2.2 gives a line of 4.4.
    const float width = part.width * f.l;
    switch (part.shape) {
    case S::filled_polygon: fill_any_polygon(painter, path, colour); break;
    case S::outline_polygon: painter.AddPolyline(pts.data(), part.count, colour, ImDrawFlags_Closed, width); break;
    case S::polyline: painter.AddPolyline(pts.data(), part.count, colour, ImDrawFlags_None, width); break;
    case S::line: painter.AddLine(pts[0], pts[1], colour, width); break;
    case S::filled_rect: painter.AddRectFilled(pts[0], pts[1], colour, part.radius); break;
    // A negative radius rounds the short sides fully: the loop icon in a rectangle 20 high has an
    // outline 8 high and so a radius of 4.
    case S::rect_outline: {
        // Centred on the edge, where the toolkit's own outline sits half a point inside.
        const float radius = part.radius < 0.0f ? std::min(std::round((pts[1].y - pts[0].y) * 0.5f), 255.0f) : part.radius;
        painter.PathRect(pts[0], pts[1], radius);
        painter.PathStroke(colour, ImDrawFlags_Closed, width);
        break;
    }
    // Circle radii follow the width alone, so circles stay round in a rectangle that is not
    // square.
    case S::filled_circle: painter.AddCircleFilled(pts[0], part.radius * f.w, colour); break;
    case S::circle_outline: painter.AddCircle(pts[0], part.radius * f.w, colour, 0, width); break;
    // Eight spokes 45 degrees apart, from 0.22 to 0.34 of the width, begin just outside the gear's
    // ring at 0.2. Both axes use the width, as the ring does.
    case S::gear_spokes: {
        const ImVec2 c = f.at(0.5f, 0.5f);
        for (int k = 0; k < 8; ++k) {
            const float a = static_cast<float>(k) * static_cast<float>(M_PI) / 4.0f;
            const float cx = std::cos(a) * f.w, cy = std::sin(a) * f.w;
            painter.AddLine(ImVec2(c.x + 0.22f * cx, c.y + 0.22f * cy), ImVec2(c.x + 0.34f * cx, c.y + 0.34f * cy),
                            colour, width);
        }
        break;
    }
    case S::wave:
        for (int i = 0; i <= 24; ++i) {
            const float t = static_cast<float>(i) / 24.0f;
            // Swells from 0.2 of the full height at either end to 1 in the middle, where t is 0.5.
            const float env = std::max(1.0f - 1.6f * std::fabs(t - 0.5f), 0.1f);
            // Runs from 0.12 to 0.88 of the width. The sine is negated because y grows downwards,
            // so the first swing goes up.
            pts[i] = f.at(0.12f + 0.76f * t, 0.5f + 0.28f * env * std::sin(-18.0f * t));
        }
        painter.AddPolyline(pts.data(), 25, colour, ImDrawFlags_None, width);
        break;
    case S::scrubber_arcs: {
        const ImVec2 c = f.at(0.46f, 0.5f);
        // Two arcs open to the right from the speaker's wide edge at 0.46, each nine points from
        // -0.8 to 0.8 radians. They carry their own stroke factors, so the row's width is not
        // used.
        for (const auto& [r, arc_width] : {std::pair{0.14f, 1.0f}, std::pair{0.26f, 0.8f}}) {
            for (int j = 0; j <= 8; ++j) {
                const float a = -0.8f + 0.2f * static_cast<float>(j);
                pts[j] = ImVec2(c.x + r * f.w * std::cos(a), c.y + r * f.h * std::sin(a));
            }
            painter.AddPolyline(pts.data(), 9, colour, ImDrawFlags_None, arc_width * f.l);
        }
        break;
    }
    }
}

}  // namespace

// A width of 14 gives 1, raised to 1.2; 28 gives 2; 40 gives about 2.86, cut to 2.4.
float icon_stroke_width(float w) { return std::clamp(w / 14.0f, 1.2f, 2.4f); }

void paint_icon(ImDrawList& painter, ImVec2 min, ImVec2 max, std::string_view name, ImU32 colour) {
    const Frame f{min, max.x - min.x, max.y - min.y, icon_stroke_width(max.x - min.x)};
    bool found = false;
    for (const IconPart& part : icon_parts) {
        if (part.icon != name) {
            // An icon's rows are adjacent, so the first other name after a match ends the search.
            // A row placed apart from its icon's group would not be painted.
            if (found) return;
            continue;
        }
        found = true;
        paint_part(painter, f, part, colour);
    }
    // Reached with a match only for the table's last icon, where the loop ends before another name
    // turns up.
    if (found) return;
    // The file rows' icons are the workspace's until the row painter has its own.
    if (name == "file_session" || name == "file_audio") {
        DrawListPainter workspace(painter);
        paint_workspace_icon(workspace, min, max, name, colour);
        return;
    }
    // Insets follow the width on both axes, so a wide rectangle folds the square up.
    const float inset = 0.25f * f.w;
    // At 40 by 16 the inset is 10, so the box runs from 10 to 30 across but from 10 back to 6
    // down.
    painter.PathRect(ImVec2(min.x + inset, min.y + inset), ImVec2(max.x - inset, max.y - inset), 1.0f);
    painter.PathStroke(colour, ImDrawFlags_Closed, f.l);
}

}  // namespace wavelark::desktop_ui
