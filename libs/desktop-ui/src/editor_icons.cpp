/*
 * Draws the small icons of the editor and workspace from two compile-time tables of shapes, whose
 * coordinates are fractions of the target rectangle. A name is looked up in the editor table
 * first, then in the workspace table, and a name found in neither goes to the painter's
 * other_icon. Rows that embed another icon hand its name to the next step of the same chain.
 * paint_from selects the rows for a name, and paint_primitive turns each into calls on the
 * EditorPainter it is given. DrawListPainter carries such calls out on an ImGui draw list.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include <imgui_internal.h>

#include "wavelark/desktop_ui/editor_controls.hpp"
#include "wavelark/desktop_ui/shared_routines.hpp"

namespace wavelark::desktop_ui {

// ---- the draw-list painter ------------------------------------------------------------

void DrawListPainter::line(ImVec2 a, ImVec2 b, ImU32 colour, float width) { list_.AddLine(a, b, colour, width); }
void DrawListPainter::polyline(std::span<const ImVec2> points, bool closed, ImU32 colour, float width) {
    // paint_primitive relies on this: it passes a width of zero to suppress open strokes in the
    // all-zero colour.
    if (width <= 0.0f) return;
    list_.AddPolyline(points.data(), static_cast<int>(points.size()), colour,
                      closed ? ImDrawFlags_Closed : ImDrawFlags_None, width);
}
void DrawListPainter::fill_polygon(std::span<const ImVec2> points, ImU32 colour) {
    // The tables hold concave outlines, such as the arrow of `track_bus`, which ImGui's convex
    // fill does not draw correctly, so filling goes through the shared routine.
    fill_any_polygon(list_, points, colour);
}
void DrawListPainter::circle(ImVec2 centre, float radius, ImU32 colour, float width) {
    // Zero segments lets ImGui choose the number of sides from the radius.
    list_.AddCircle(centre, radius, colour, 0, width);
}
void DrawListPainter::fill_circle(ImVec2 centre, float radius, ImU32 colour) {
    list_.AddCircleFilled(centre, radius, colour);
}
void DrawListPainter::rect(ImVec2 min, ImVec2 max, ImU32 colour, float rounding, float width) {
    // AddRect would move the corners half a pixel inwards. Building the path here centres the
    // stroke exactly on the given edges, so a caller that wants it inside has to inset the corners
    // itself, as paint_fade_handle does.
    list_.PathRect(min, max, rounding);
    list_.PathStroke(colour, ImDrawFlags_Closed, width);
}
void DrawListPainter::fill_rect(ImVec2 min, ImVec2 max, ImU32 colour, float rounding) {
    list_.AddRectFilled(min, max, colour, rounding);
}
void DrawListPainter::text(ImVec2 centre, float size, std::string_view text, ImU32 colour) {
    ImFont* font = ImGui::GetFont();
    // Without a font there is nothing to measure with, and an empty view may hold a null data
    // pointer.
    if (font == nullptr || text.empty()) return;
    // FLT_MAX and 0 switch off the width limit and wrapping, so the text is measured as written.
    // The end pointer is passed because a string_view need not be null-terminated.
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    // AddText takes the top left corner, so half the measured extent comes off the centre: a text
    // of 12 by 16 pixels centred on (50, 50) starts at (44, 42).
    list_.AddText(font, size, ImVec2(centre.x - extent.x * 0.5f, centre.y - extent.y * 0.5f), colour, text.data(),
                  text.data() + text.size());
}
// End of the lookup chain: names that neither table holds arrive here, and so do the sub-icons of
// workspace rows, such as `speaker`.
void DrawListPainter::other_icon(ImVec2 min, ImVec2 max, std::string_view name, ImU32 colour) {
    paint_icon(list_, min, max, name, colour);
}

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// Selects how paint_primitive reads a row's points, size and width. Rows of the last three kinds
// list no points, because their branches work them out from the box.
enum class Prim : std::uint8_t {
    line,
    polyline,
    closed_polyline,
    filled_polygon,
    circle,
    filled_circle,
    rect,
    filled_rect,
    text,
    dashed,
    sub_icon,
    // Computed from a rule rather than listed points.
    snap_arch,
    power_arc,
    monitor_waves,
};

// Points are (fx, fy) fractions of the rectangle, a rectangle two corners, a
// circle its centre. `size` is a fraction of w for circles, of h for text and
// corner points for rectangles; `width` is in strokes (of w with `of_w`).
struct Primitive {
    // Rows with the same name make up one icon.
    std::string_view icon;
    Prim prim;
    // Counts points, not floats, so 7 is the most that the 14 values of `v` can hold.
    std::uint8_t count;
    std::array<float, 14> v;
    // A rectangle's corner radius is passed on in pixels and does not scale with the box: 1.0 is
    // one pixel at any icon size.
    float size = 0.0f;
    // A multiple of the icon's stroke: 2.2 at a stroke of 1.5 pixels gives 3.3 pixels.
    float width = 1.0f;
    // Holds the characters to draw in a `text` row and the name of the embedded icon in a
    // `sub_icon` row.
    std::string_view text = {};
    // Lets a stroke grow with the icon, free of the limits that the stroke functions put on
    // ordinary lines. The bar of `heal` is 0.26 of the width, so 5.2 pixels in a box 20 pixels
    // wide.
    bool of_w = false;
    // Replaces the caller's colour with opaque black, which sets the dot of `heal` off from the
    // bar beneath it.
    bool black = false;
};

using P = Prim;

// Rows are painted from top to bottom, so a later row covers an earlier one. The rows of one icon
// must not be separated, because paint_from stops at the first other name after a match. Names
// also have to pass the length test in paint_editor_icon, which `chevron_right` just meets with 13
// characters.
constexpr Primitive editor_icons[] = {
    {"chevron_right", P::polyline, 3, {0.36f, 0.2f, 0.66f, 0.5f, 0.36f, 0.8f}},
    {"chevron_down", P::polyline, 3, {0.2f, 0.36f, 0.5f, 0.66f, 0.8f, 0.36f}},
    {"kf_add", P::filled_polygon, 4, {0.5f, 0.22f, 0.78f, 0.5f, 0.5f, 0.78f, 0.22f, 0.5f}},
    {"kf_prev", P::filled_polygon, 3, {0.72f, 0.22f, 0.28f, 0.5f, 0.72f, 0.78f}},
    {"kf_next", P::filled_polygon, 3, {0.28f, 0.22f, 0.72f, 0.5f, 0.28f, 0.78f}},
    {"eq", P::filled_rect, 2, {0.16f, 0.596f, 0.32f, 0.9f}},
    {"eq", P::filled_rect, 2, {0.36f, 0.404f, 0.52f, 0.9f}},
    {"eq", P::filled_rect, 2, {0.56f, 0.244f, 0.72f, 0.9f}},
    {"eq", P::filled_rect, 2, {0.76f, 0.5f, 0.92f, 0.9f}},
    {"io", P::line, 2, {0.12f, 0.34f, 0.88f, 0.34f}},
    {"io", P::polyline, 3, {0.68f, 0.18f, 0.88f, 0.34f, 0.68f, 0.5f}},
    {"io", P::line, 2, {0.88f, 0.68f, 0.12f, 0.68f}},
    {"io", P::polyline, 3, {0.32f, 0.52f, 0.12f, 0.68f, 0.32f, 0.84f}},
    {"fx", P::text, 1, {0.5f, 0.5f}, 0.78f, 1.0f, "fx"},
    {"pan", P::line, 2, {0.14f, 0.14f, 0.14f, 0.86f}},
    {"pan", P::line, 2, {0.31f, 0.248f, 0.31f, 0.752f}},
    {"pan", P::line, 2, {0.48f, 0.392f, 0.48f, 0.608f}},
    {"pan", P::line, 2, {0.65f, 0.248f, 0.65f, 0.752f}},
    {"pan", P::line, 2, {0.82f, 0.14f, 0.82f, 0.86f}},
    {"volume", P::line, 2, {0.14f, 0.86f, 0.14f, 0.72f}},
    {"volume", P::line, 2, {0.31f, 0.86f, 0.31f, 0.58f}},
    {"volume", P::line, 2, {0.48f, 0.86f, 0.48f, 0.44f}},
    {"volume", P::line, 2, {0.65f, 0.86f, 0.65f, 0.30f}},
    {"volume", P::line, 2, {0.82f, 0.86f, 0.82f, 0.16f}},
    {"snap", P::snap_arch, 0, {}, 0.0f, 2.2f},
    {"snap", P::line, 2, {0.2f, 0.52f, 0.2f, 0.86f}},
    {"snap", P::line, 2, {0.8f, 0.52f, 0.8f, 0.86f}},
    {"power", P::power_arc, 0, {}, 0.32f},
    {"monitor", P::filled_circle, 1, {0.5f, 0.5f}, 0.07f},
    {"monitor", P::monitor_waves, 0, {}},
    {"polarity", P::circle, 1, {0.5f, 0.5f}, 0.3f},
    {"polarity", P::line, 2, {0.22f, 0.82f, 0.78f, 0.18f}},
    {"pencil", P::line, 2, {0.2f, 0.8f, 0.78f, 0.22f}, 0.0f, 2.2f},
    {"pencil", P::filled_polygon, 3, {0.12f, 0.88f, 0.16f, 0.7f, 0.3f, 0.84f}},
    {"stretch", P::circle, 1, {0.5f, 0.38f}, 0.22f},
    {"stretch", P::line, 2, {0.5f, 0.38f, 0.5f, 0.24f}},
    {"stretch", P::line, 2, {0.1f, 0.84f, 0.9f, 0.84f}},
    {"stretch", P::polyline, 3, {0.24f, 0.72f, 0.1f, 0.84f, 0.24f, 0.96f}},
    {"stretch", P::polyline, 3, {0.76f, 0.72f, 0.9f, 0.84f, 0.76f, 0.96f}},
    {"prepost", P::line, 2, {0.2f, 0.3f, 0.8f, 0.3f}},
    {"prepost", P::polyline, 2, {0.5f, 0.1f, 0.5f, 0.9f}},
    {"prepost", P::polyline, 3, {0.32f, 0.72f, 0.5f, 0.9f, 0.68f, 0.72f}},
    {"in_arrow", P::line, 2, {0.1f, 0.5f, 0.9f, 0.5f}},
    {"in_arrow", P::polyline, 3, {0.62f, 0.24f, 0.9f, 0.5f, 0.62f, 0.76f}},
    {"out_arrow", P::line, 2, {0.9f, 0.5f, 0.1f, 0.5f}},
    {"out_arrow", P::polyline, 3, {0.38f, 0.24f, 0.1f, 0.5f, 0.38f, 0.76f}},
    {"sends", P::line, 2, {0.4f, 0.12f, 0.4f, 0.88f}},
    {"sends", P::polyline, 3, {0.22f, 0.7f, 0.4f, 0.88f, 0.58f, 0.7f}},
    {"sends", P::line, 2, {0.4f, 0.4f, 0.86f, 0.4f}},
    {"sends", P::polyline, 3, {0.72f, 0.26f, 0.86f, 0.4f, 0.72f, 0.54f}},
    {"metronome", P::closed_polyline, 4, {0.3f, 0.9f, 0.42f, 0.12f, 0.58f, 0.12f, 0.7f, 0.9f}},
    {"metronome", P::line, 2, {0.5f, 0.72f, 0.78f, 0.26f}},
    {"lightning", P::filled_polygon, 6, {0.56f, 0.06f, 0.24f, 0.56f, 0.5f, 0.56f, 0.44f, 0.94f, 0.78f, 0.4f, 0.52f, 0.4f}},
    {"autoscroll", P::filled_polygon, 5, {0.3f, 0.1f, 0.7f, 0.1f, 0.7f, 0.4f, 0.5f, 0.55f, 0.3f, 0.4f}},
    {"autoscroll", P::line, 2, {0.5f, 0.55f, 0.5f, 0.95f}},
    {"track_audio", P::line, 2, {0.18f, 0.36f, 0.18f, 0.64f}},
    {"track_audio", P::line, 2, {0.34f, 0.2f, 0.34f, 0.8f}},
    {"track_audio", P::line, 2, {0.5f, 0.3f, 0.5f, 0.7f}},
    {"track_audio", P::line, 2, {0.66f, 0.16f, 0.66f, 0.84f}},
    {"track_audio", P::line, 2, {0.82f, 0.38f, 0.82f, 0.62f}},
    {"track_audio", P::line, 2, {0.08f, 0.5f, 0.92f, 0.5f}, 0.0f, 0.6f},
    {"track_midi", P::rect, 2, {0.12f, 0.2f, 0.88f, 0.8f}, 1.0f},
    {"track_midi", P::line, 2, {0.31f, 0.2f, 0.31f, 0.8f}},
    {"track_midi", P::line, 2, {0.5f, 0.2f, 0.5f, 0.8f}},
    {"track_midi", P::line, 2, {0.69f, 0.2f, 0.69f, 0.8f}},
    {"track_video", P::rect, 2, {0.1f, 0.24f, 0.9f, 0.76f}, 1.0f},
    {"track_video", P::filled_rect, 2, {0.22f, 0.31f, 0.30f, 0.37f}},
    {"track_video", P::filled_rect, 2, {0.46f, 0.31f, 0.54f, 0.37f}},
    {"track_video", P::filled_rect, 2, {0.70f, 0.31f, 0.78f, 0.37f}},
    {"track_bus", P::filled_polygon, 7,
     {0.1f, 0.36f, 0.56f, 0.36f, 0.56f, 0.16f, 0.92f, 0.5f, 0.56f, 0.84f, 0.56f, 0.64f, 0.1f, 0.64f}},
    {"track_folder", P::sub_icon, 2, {0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 1.0f, "folder"},
    {"zoom_nav", P::sub_icon, 2, {0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 1.0f, "zoom_full"},
};

// The magnifier the search and zoom icons share.
#define WL_MAGNIFIER(name)                                                   \
    {name, P::circle, 1, {0.44f, 0.44f}, 0.26f},                             \
    {name, P::line, 2, {0.63f, 0.63f, 0.88f, 0.88f}, 0.0f, 1.6f}
// The bars cross at (0.44, 0.44), the centre of the magnifier's circle, and reach 0.12 each way,
// well inside its radius of 0.26. The macro expands to two rows without a trailing comma, so the
// place of use supplies it.
#define WL_PLUS(name)                                                        \
    {name, P::line, 2, {0.32f, 0.44f, 0.56f, 0.44f}},                        \
    {name, P::line, 2, {0.44f, 0.32f, 0.44f, 0.56f}}
// The horizontal bar of WL_PLUS on its own, so the in and out icons line up.
#define WL_MINUS(name) {name, P::line, 2, {0.32f, 0.44f, 0.56f, 0.44f}}
// A sub_icon row in the workspace table goes to other_icon and not back to that table, so an
// outline shared by two of its icons, here `folder` and `import`, is repeated by macro.
#define WL_FOLDER(name)                                                      \
    {name, P::filled_polygon, 6, {0.1f, 0.22f, 0.4f, 0.22f, 0.48f, 0.32f, 0.9f, 0.32f, 0.9f, 0.82f, 0.1f, 0.82f}}

// Serves names the editor table lacks, and also the sub-icons `folder` and `zoom_full` that editor
// rows embed. If either were renamed only here, the editor icon using it would fall through to
// other_icon.
constexpr Primitive workspace_icons[] = {
    {"view_waveform", P::rect, 2, {0.08f, 0.2f, 0.92f, 0.8f}, 1.0f},
    {"view_waveform", P::line, 2, {0.24f, 0.4f, 0.24f, 0.6f}},
    {"view_waveform", P::line, 2, {0.37f, 0.28f, 0.37f, 0.72f}},
    {"view_waveform", P::line, 2, {0.5f, 0.36f, 0.5f, 0.64f}},
    {"view_waveform", P::line, 2, {0.63f, 0.24f, 0.63f, 0.76f}},
    {"view_waveform", P::line, 2, {0.76f, 0.42f, 0.76f, 0.58f}},
    {"view_multitrack", P::rect, 2, {0.08f, 0.2f, 0.92f, 0.8f}, 1.0f},
    {"view_multitrack", P::line, 2, {0.08f, 0.4f, 0.92f, 0.4f}},
    {"view_multitrack", P::line, 2, {0.08f, 0.6f, 0.92f, 0.6f}},
    {"view_multitrack", P::filled_rect, 2, {0.36f, 0.24f, 0.80f, 0.36f}},
    {"view_multitrack", P::filled_rect, 2, {0.20f, 0.64f, 0.60f, 0.76f}},
    {"move", P::filled_polygon, 4, {0.12f, 0.08f, 0.12f, 0.72f, 0.28f, 0.58f, 0.48f, 0.58f}},
    {"move", P::line, 2, {0.26f, 0.56f, 0.38f, 0.86f}, 0.0f, 1.4f},
    {"razor", P::closed_polyline, 4, {0.2f, 0.3f, 0.46f, 0.08f, 0.86f, 0.5f, 0.62f, 0.72f}},
    {"razor", P::line, 2, {0.3f, 0.44f, 0.66f, 0.2f}},
    {"razor", P::line, 2, {0.4f, 0.62f, 0.18f, 0.9f}, 0.0f, 1.6f},
    {"slip", P::line, 2, {0.12f, 0.2f, 0.12f, 0.8f}},
    {"slip", P::line, 2, {0.88f, 0.2f, 0.88f, 0.8f}},
    {"slip", P::line, 2, {0.22f, 0.5f, 0.78f, 0.5f}},
    {"slip", P::filled_polygon, 3, {0.22f, 0.5f, 0.34f, 0.38f, 0.34f, 0.62f}},
    {"slip", P::filled_polygon, 3, {0.78f, 0.5f, 0.66f, 0.38f, 0.66f, 0.62f}},
    {"marquee", P::dashed, 2, {0.15f, 0.2f, 0.85f, 0.2f}},
    {"marquee", P::dashed, 2, {0.85f, 0.2f, 0.85f, 0.8f}},
    {"marquee", P::dashed, 2, {0.85f, 0.8f, 0.15f, 0.8f}},
    {"marquee", P::dashed, 2, {0.15f, 0.8f, 0.15f, 0.2f}},
    {"lasso", P::closed_polyline, 6, {0.2f, 0.4f, 0.45f, 0.18f, 0.82f, 0.25f, 0.85f, 0.5f, 0.55f, 0.62f, 0.28f, 0.58f}},
    {"lasso", P::line, 2, {0.28f, 0.58f, 0.36f, 0.88f}},
    {"brush", P::line, 2, {0.86f, 0.12f, 0.42f, 0.56f}, 0.0f, 1.4f},
    {"brush", P::filled_polygon, 4, {0.36f, 0.52f, 0.48f, 0.64f, 0.3f, 0.88f, 0.12f, 0.88f}},
    {"heal", P::line, 2, {0.18f, 0.78f, 0.82f, 0.22f}, 0.0f, 0.26f, {}, true},
    {"heal", P::filled_circle, 1, {0.5f, 0.5f}, 0.05f, 1.0f, {}, false, true},
    {"spectral", P::rect, 2, {0.1f, 0.2f, 0.9f, 0.8f}, 1.0f},
    {"spectral", P::line, 2, {0.26f, 0.72f, 0.26f, 0.44f}},
    {"spectral", P::line, 2, {0.42f, 0.72f, 0.42f, 0.30f}},
    {"spectral", P::line, 2, {0.58f, 0.72f, 0.58f, 0.50f}},
    {"spectral", P::line, 2, {0.74f, 0.72f, 0.74f, 0.38f}},
    {"pitch", P::rect, 2, {0.1f, 0.2f, 0.9f, 0.8f}, 1.0f},
    {"pitch", P::polyline, 4, {0.16f, 0.65f, 0.36f, 0.4f, 0.56f, 0.55f, 0.84f, 0.3f}},
    WL_FOLDER("folder"),
    WL_FOLDER("import"),
    {"import", P::line, 2, {0.62f, 0.08f, 0.62f, 0.26f}},
    {"insert", P::rect, 2, {0.12f, 0.4f, 0.88f, 0.84f}, 1.0f},
    {"insert", P::filled_polygon, 3, {0.34f, 0.12f, 0.66f, 0.12f, 0.5f, 0.36f}},
    {"trash", P::rect, 2, {0.26f, 0.3f, 0.74f, 0.88f}, 1.0f},
    {"trash", P::line, 2, {0.16f, 0.22f, 0.84f, 0.22f}},
    WL_MAGNIFIER("search"),
    {"file_session", P::rect, 2, {0.1f, 0.22f, 0.9f, 0.78f}, 1.0f},
    {"file_session", P::line, 2, {0.1f, 0.41f, 0.9f, 0.41f}},
    {"file_session", P::line, 2, {0.1f, 0.59f, 0.9f, 0.59f}},
    {"file_audio", P::line, 2, {0.1f, 0.42f, 0.1f, 0.58f}},
    {"file_audio", P::line, 2, {0.23f, 0.3f, 0.23f, 0.7f}},
    {"file_audio", P::line, 2, {0.36f, 0.2f, 0.36f, 0.8f}},
    {"file_audio", P::line, 2, {0.49f, 0.34f, 0.49f, 0.66f}},
    {"file_audio", P::line, 2, {0.62f, 0.24f, 0.62f, 0.76f}},
    {"file_audio", P::line, 2, {0.75f, 0.4f, 0.75f, 0.6f}},
    {"file_audio", P::line, 2, {0.1f, 0.5f, 0.9f, 0.5f}},
    {"autoplay", P::sub_icon, 2, {0.3f, 0.1f, 1.0f, 0.9f}, 0.0f, 1.0f, "speaker"},
    {"autoplay", P::filled_polygon, 3, {0.04f, 0.36f, 0.24f, 0.5f, 0.04f, 0.64f}},
    {"chevrons", P::polyline, 3, {0.25f, 0.25f, 0.47f, 0.5f, 0.25f, 0.75f}},
    {"chevrons", P::polyline, 3, {0.53f, 0.25f, 0.75f, 0.5f, 0.53f, 0.75f}},
    {"hamburger", P::line, 2, {0.2f, 0.3f, 0.8f, 0.3f}},
    {"hamburger", P::line, 2, {0.2f, 0.5f, 0.8f, 0.5f}},
    {"hamburger", P::line, 2, {0.2f, 0.7f, 0.8f, 0.7f}},
    {"pause", P::filled_rect, 2, {0.34f, 0.26f, 0.44f, 0.74f}},
    {"pause", P::filled_rect, 2, {0.58f, 0.26f, 0.68f, 0.74f}},
    {"skip_selection", P::line, 2, {0.5f, 0.2f, 0.5f, 0.8f}},
    {"skip_selection", P::line, 2, {0.14f, 0.5f, 0.74f, 0.5f}},
    {"skip_selection", P::filled_polygon, 3, {0.88f, 0.5f, 0.72f, 0.38f, 0.72f, 0.62f}},
    WL_MAGNIFIER("zoom_time_in"),
    WL_PLUS("zoom_time_in"),
    WL_MAGNIFIER("zoom_time_out"),
    WL_MINUS("zoom_time_out"),
    WL_MAGNIFIER("zoom_amp_in"),
    WL_PLUS("zoom_amp_in"),
    WL_MAGNIFIER("zoom_amp_out"),
    WL_MINUS("zoom_amp_out"),
    WL_MAGNIFIER("zoom_full"),
    {"zoom_full", P::rect, 2, {0.32f, 0.34f, 0.56f, 0.54f}, 0.0f},
    WL_MAGNIFIER("zoom_at_in"),
    WL_PLUS("zoom_at_in"),
    {"zoom_at_in", P::text, 1, {0.16f, 0.5f}, 0.7f, 1.0f, "{"},
    WL_MAGNIFIER("zoom_at_out"),
    WL_PLUS("zoom_at_out"),
    {"zoom_at_out", P::text, 1, {0.16f, 0.5f}, 0.7f, 1.0f, "}"},
    WL_MAGNIFIER("zoom_selection"),
    WL_PLUS("zoom_selection"),
    {"zoom_selection", P::text, 1, {0.16f, 0.5f}, 0.7f, 1.0f, "{"},
    {"zoom_selection", P::text, 1, {0.3f, 0.5f}, 0.7f, 1.0f, "}"},
    WL_MAGNIFIER("zoom_reset"),
    {"zoom_reset", P::line, 2, {0.34f, 0.36f, 0.54f, 0.36f}},
    {"zoom_reset", P::line, 2, {0.34f, 0.52f, 0.54f, 0.52f}},
    WL_MAGNIFIER("zoom_track"),
    WL_PLUS("zoom_track"),
};

#undef WL_MAGNIFIER
#undef WL_PLUS
#undef WL_MINUS
#undef WL_FOLDER

// The target rectangle kept as a corner and extents, which is the form the fractions in the tables
// are scaled by.
struct Box {
    ImVec2 min;
    float w, h;
    // Turns fractions into pixels, with y growing downwards: with min.x 10 and w 20, an fx of 0.36
    // gives 17.2. The result is neither rounded nor clamped to the box.
    ImVec2 at(float fx, float fy) const { return ImVec2(min.x + fx * w, min.y + fy * h); }
    // Back to edges, the form in which snap_icon_points and monitor_wave_points are given the box.
    Rect rect() const { return {min.x, min.y, min.x + w, min.y + h}; }
};

ImVec2 to_im(Point p) { return ImVec2(p.x, p.y); }

// Copies computed points into a fixed buffer of ImGui vectors and strokes them as an open line.
// Points after the seventeenth are dropped, so the array has to grow before a longer curve can be
// drawn whole.
void polyline_of(EditorPainter& painter, const std::vector<Point>& points, ImU32 colour, float width) {
    std::array<ImVec2, 17> pts{};
    const std::size_t n = std::min(points.size(), pts.size());
    for (std::size_t i = 0; i < n; ++i) pts[i] = to_im(points[i]);
    painter.polyline(std::span<const ImVec2>(pts.data(), n), false, colour, width);
}

// Draws a table's named sub-icon: the next painter down the chain.
using SubIcon = void (*)(EditorPainter&, ImVec2, ImVec2, std::string_view, ImU32);

// Draws one row by settling its colour, scaling its points and width to the box, and then calling
// the painter method for its kind. `stroke` is the pixel width of a row whose width is 1, and
// `sub` receives any embedded icon.
void paint_primitive(EditorPainter& painter, const Box& b, const Primitive& p, float stroke, ImU32 colour,
                     SubIcon sub) {
    // Has to come before open_width is worked out, so that a black row keeps its width even when
    // the caller's colour is all zero.
    if (p.black) colour = IM_COL32(0, 0, 0, 255);
    // Seventeen entries cover both the listed points, at most 7, and the 17 that the power arc
    // computes.
    std::array<ImVec2, 17> pts{};
    // Coordinates are stored in x, y pairs, so point i is at 2i and 2i + 1. A row with a count of
    // 0 leaves the buffer zeroed for its branch to fill or ignore.
    for (int i = 0; i < p.count; ++i) pts[i] = b.at(p.v[2 * i], p.v[2 * i + 1]);
    const std::span<const ImVec2> path(pts.data(), p.count);
    const float width = p.of_w ? p.width * b.w : p.width * stroke;
    // Open strokes in the all-zero colour draw nothing, at zero width.
    const float open_width = colour == 0 ? 0.0f : width;
    switch (p.prim) {
    case P::line: painter.line(pts[0], pts[1], colour, width); break;
    case P::polyline: painter.polyline(path, false, colour, open_width); break;
    case P::closed_polyline: painter.polyline(path, true, colour, width); break;
    case P::filled_polygon: painter.fill_polygon(path, colour); break;
    case P::circle: painter.circle(pts[0], p.size * b.w, colour, width); break;
    case P::filled_circle: painter.fill_circle(pts[0], p.size * b.w, colour); break;
    case P::rect: painter.rect(pts[0], pts[1], colour, p.size, width); break;
    case P::filled_rect: painter.fill_rect(pts[0], pts[1], colour, p.size); break;
    case P::text: painter.text(pts[0], p.size * b.h, p.text, colour); break;
    case P::dashed: {
        const float dx = pts[1].x - pts[0].x, dy = pts[1].y - pts[0].y;
        const float length = std::hypot(dx, dy);
        // The floor of 2 pixels keeps the step above zero, so the loop ends however small the box
        // is. A box 16 pixels wide gets dashes of 2 and gaps of 1.2.
        const float dash = std::max(2.0f, 0.1f * b.w), gap = 0.6f * dash;
        if (length <= 0.0f) break;
        for (float t = 0.0f; t < length; t += dash + gap) {
            // Cuts the last dash off at the end of the line. The top edge of `marquee` is 11.2
            // pixels long at a width of 16: dashes start at 0, 3.2, 6.4 and 9.6, and the last
            // stops at 11.2 instead of 11.6.
            const float e = std::min(t + dash, length);
            painter.line(ImVec2(pts[0].x + dx * t / length, pts[0].y + dy * t / length),
                         ImVec2(pts[0].x + dx * e / length, pts[0].y + dy * e / length), colour, width);
        }
        break;
    }
    // The row's two points become the box of the embedded icon: `autoplay` gives `speaker` the
    // right 70 per cent of its width and the middle 80 per cent of its height.
    case P::sub_icon: sub(painter, pts[0], pts[1], p.text, colour); break;
    case P::snap_arch: polyline_of(painter, snap_icon_points(b.rect(), 0, 12), colour, open_width); break;
    case P::power_arc: {
        const ImVec2 c = b.at(0.5f, 0.5f);
        const float r = p.size * b.w;
        for (int i = 0; i <= 16; ++i) {
            // With y pointing down, -pi/2 is the top and growing angles run clockwise. The arc
            // starts 0.6 radians past the top and ends 0.6 before it, which leaves a gap of 1.2
            // radians for the stem. Sixteen steps of about 0.318 radians need 17 points, exactly
            // the size of pts.
            const float a = -pi / 2.0f + 0.6f + static_cast<float>(i) * (2.0f * pi - 1.2f) / 16.0f;
            pts[i] = ImVec2(c.x + r * std::cos(a), c.y + r * std::sin(a));
        }
        painter.polyline(std::span<const ImVec2>(pts.data(), 17), false, colour, open_width);
        // The stem passes through the gap: in a box 20 pixels wide r is 6.4, and the line runs
        // from 7.36 to 1.28 pixels above the centre.
        painter.line(ImVec2(c.x, c.y - 1.15f * r), ImVec2(c.x, c.y - 0.2f * r), colour, width);
        break;
    }
    case P::monitor_waves:
        // Two scales, each drawn in both directions, give four separate curves.
        for (const auto& [scale, direction] :
             {std::pair{0.2f, -1.0f}, std::pair{0.2f, 1.0f}, std::pair{0.34f, -1.0f}, std::pair{0.34f, 1.0f}})
            polyline_of(painter, monitor_wave_points(b.rect(), scale, direction), colour, open_width);
        break;
    }
}

// Paints the rows of `name` (they stand together); false when it has none.
bool paint_from(std::span<const Primitive> table, EditorPainter& painter, ImVec2 min, ImVec2 max,
                std::string_view name, ImU32 colour, float stroke, SubIcon sub) {
    const Box b{min, max.x - min.x, max.y - min.y};
    bool found = false;
    for (const Primitive& p : table) {
        if (p.icon.size() != name.size() || p.icon != name) {
            if (found) break;
            continue;
        }
        found = true;
        paint_primitive(painter, b, p, stroke, colour, sub);
    }
    // Callers go on to the next painter only on false, so a name held by both tables is painted
    // from the first one alone.
    return found;
}

}  // namespace

float editor_icon_stroke(float w) { return std::clamp(w / 12.0f, 1.0f, 1.8f); }
// Stays at 1.1 up to a width of 15.4 and at 2.0 from 28; in between, 21 gives 1.5. A workspace
// icon embedded in an editor icon gets this stroke, taken from its own box.
float workspace_icon_stroke(float w) { return std::clamp(w / 14.0f, 1.1f, 2.0f); }

void paint_editor_icon(EditorPainter& painter, ImVec2 min, ImVec2 max, std::string_view name, ImU32 colour) {
    // The bounds are the lengths of the shortest and longest names in editor_icons, and they spare
    // other names the scan. A longer name added to that table needs the upper bound raised, or it
    // would go straight to the workspace table.
    if (name.size() >= 2 && name.size() <= 13 &&
        paint_from(editor_icons, painter, min, max, name, colour, editor_icon_stroke(max.x - min.x),
                   paint_workspace_icon))
        return;
    paint_workspace_icon(painter, min, max, name, colour);
}

// Second step of the chain, and also the painter for sub-icons of the editor table. Its own
// sub-icons go to other_icon and never back here, so a workspace row cannot recurse into its
// table.
void paint_workspace_icon(EditorPainter& painter, ImVec2 min, ImVec2 max, std::string_view name, ImU32 colour) {
    // The lambda captures nothing, so it converts to the plain function pointer SubIcon, which a
    // member function such as other_icon could not do directly.
    constexpr SubIcon general = [](EditorPainter& p, ImVec2 a, ImVec2 b, std::string_view n, ImU32 c) {
        p.other_icon(a, b, n, c);
    };
    if (paint_from(workspace_icons, painter, min, max, name, colour, workspace_icon_stroke(max.x - min.x), general))
        return;
    painter.other_icon(min, max, name, colour);
}

// Painted from back to front: the light plate, the dark triangle under the fade's diagonal, then
// the outline over the edges of both.
void paint_fade_handle(EditorPainter& painter, ImVec2 min, ImVec2 max, bool rising) {
    painter.fill_rect(min, max, IM_COL32(110, 139, 130, 255), 1.0f);
    // Either way the triangle covers the part below the diagonal. In a box from (0, 0) to (10,
    // 10), rising gives (0, 10), (10, 0), (10, 10) and falling gives (0, 0), (0, 10), (10, 10).
    const std::array<ImVec2, 3> dark = rising ? std::array{ImVec2(min.x, max.y), ImVec2(max.x, min.y), max}
                                              : std::array{min, ImVec2(min.x, max.y), max};
    painter.fill_polygon(dark, IM_COL32(52, 66, 62, 255));
    // Inside the edge: the stroke's centre half a pixel in.
    painter.rect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f), IM_COL32(40, 40, 40, 255),
                 1.0f, 1.0f);
}

}  // namespace wavelark::desktop_ui
