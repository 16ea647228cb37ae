/*
 * Senses and paints the channel strip's controls, immediate-mode style, once per frame. A widget
 * reserves its rectangle or is given one, sense_rect turns the toolkit's input state into a
 * WidgetResponse, the widget derives an edit from that, and then it paints. Values belong to the
 * caller: edits come back in the result or through a reference, and nothing is remembered here
 * between frames. Sensing has to come before the visibility checks and painting, since those ask
 * about the item submitted last.
 */
#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/strip_widgets.hpp"
#include "wavelark/desktop_ui/painted_buttons.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include <imgui_internal.h>

#include "shared_helpers.hpp"
#include "wavelark/desktop_ui/keyboard_set.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/desktop_ui/pixel_lines.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/level.hpp"
#include "wavelark/base/text.hpp"

namespace wavelark::desktop_ui {

namespace {

// Splits 0xRRGGBB into bytes, each cast keeping the low eight bits: 0x24a03a gives 36, 160, 58.
constexpr ImU32 hex(std::uint32_t rgb_value) {
    return rgb(static_cast<std::uint8_t>(rgb_value >> 16), static_cast<std::uint8_t>(rgb_value >> 8),
               static_cast<std::uint8_t>(rgb_value));
}

// The framed widgets' shared look.
ImU32 frame_stroke() { return detail::themed(0xafb3bb, 0x161616); }
ImU32 normal_fill() { return detail::themed(0xe0e2e6, 0x303030); }
ImU32 hovered_fill() { return detail::themed(0xd2d5db, 0x3e3e3e); }
ImU32 secondary_grey() { return detail::themed(0x5f626a, 0x8a8a8a); }
ImU32 focus_accent() { return detail::themed(0x3e74b4, 0x2d8ceb); }
ImU32 green() { return detail::themed(0x16742d, 0x68dc78); }

constexpr float framed_radius = 2.0f;

// Refuses NaN, infinity, zero, negative and very large sizes before they reach the layout. The
// widgets that call it then return a default response and take up no space.
bool usable_size(float v) { return std::isfinite(v) && v > 0.0f && v <= 4096.0f; }

// Passes the end pointer because a string_view need not be null-terminated; the limits given mean
// no maximum width and no wrapping.
ImVec2 text_size(ImFont* font, float size, std::string_view text) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}
void draw_text(ImDrawList& dl, ImFont* font, float size, ImVec2 at, ImU32 colour, std::string_view text) {
    dl.AddText(font, size, at, colour, text.data(), text.data() + text.size());
}
// The height the toolkit gives a text: a line per line break after the first.
float text_height(ImFont* font, float size, std::string_view text) {
    // Text without a line break is one line, exactly as high as its size, so measuring is skipped.
    return text.find('\n') == std::string_view::npos ? size : text_size(font, size, text).y;
}
// Text with its left edge at x and its vertical centre at cy.
void text_left(ImDrawList& dl, float size, float x, float cy, ImU32 colour, std::string_view text) {
    ImFont* font = ImGui::GetFont();
    draw_text(dl, font, size, ImVec2(x, cy - text_height(font, size, text) * 0.5f), colour, text);
}
void text_centred(ImDrawList& dl, ImFont* font, float size, ImVec2 centre, ImU32 colour, std::string_view text) {
    const ImVec2 extent = text_size(font, size, text);
    draw_text(dl, font, size, ImVec2(centre.x - extent.x * 0.5f, centre.y - extent.y * 0.5f), colour, text);
}

void hover_text(const WidgetResponse& r, std::string_view text) {
    // Translated only while hovered: a strip shows dozens of these every frame.
    if (r.hovered && !text.empty()) item_tooltip(translate(text).c_str());
}

void framed_rect(ImDrawList& dl, const WidgetResponse& r, ImU32 fill) {
    dl.AddRectFilled(r.min, r.max, fill, framed_radius);
    dl.AddRect(r.min, r.max, frame_stroke(), framed_radius, 0, 1.0f);
}

// The label cut to `width` at any character, with "…" ending a cut row.
std::string_view fitted_row(ImFont* font, float size, std::string_view label, float width, bool& cut) {
    cut = text_size(font, size, label).x > width;
    if (!cut) return label;
    // Negative when even the ellipsis does not fit; then no character is kept and the ellipsis
    // stands alone.
    const float room = width - text_size(font, size, "\u2026").x;
    // On one line of well-formed text the toolkit's width is its characters'
    // advances summed in order: a prefix is measured by adding its last one's.
    const bool one_line = label.find('\n') == std::string_view::npos && base::is_valid_utf8(label);
    // `end` is the last character boundary that still fits, and `prefix` the width up to the
    // character being tried.
    std::size_t end = 0;
    float prefix = 0.0f;
    for (std::size_t at = 0; at < label.size();) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so stepping over them keeps a cut
        // from splitting one: "é" is two bytes and is kept or dropped whole.
        std::size_t next = at + 1;
        while (next < label.size() && (static_cast<unsigned char>(label[next]) & 0xC0) == 0x80) ++next;
        // Text with line breaks or malformed bytes has no such simple sum, so there the whole
        // prefix is measured again at each step.
        prefix = one_line ? prefix + text_size(font, size, label.substr(at, next - at)).x
                          : text_size(font, size, label.substr(0, next)).x;
        if (prefix > room) break;
        end = at = next;
    }
    return label.substr(0, end);
}

ImU32 meter_green() { return detail::themed(0x24a03a, 0x3cc850); }
ImU32 meter_yellow() { return detail::themed(0xbea214, 0xe6d23c); }
ImU32 meter_red() { return detail::themed(0xc32a23, 0xe63228); }

// The level's fraction, or none when it is not drawn.
std::optional<float> drawn_fraction(float amplitude, float floor_fraction) {
    // The negated comparison also turns away NaN, which a plain "less or equal" test would let
    // through.
    if (!(amplitude > 0.000001f)) return std::nullopt;
    const float db = base::gain_to_db(amplitude);
    if (!std::isfinite(db) || db <= -80.0f) return std::nullopt;
    const float f = meter_fraction(db);
    // The level bar passes 0 as the floor. The peak line passes 0.01, which is -76 dB on the
    // meter's scale, so a very quiet peak draws no line.
    if (f <= floor_fraction) return std::nullopt;
    return f;
}

// One slider row of the panner; the new value when edited.
// `label_room`: the labels' column, the same for both rows so that their bars line up.
std::optional<float> panner_row(float x, float width, std::string_view label, float label_room, float value,
                                std::string_view hover) {
    // Under the field, where the toolkit would start the next line at the window's left.
    ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
    const WidgetResponse r = allocate_and_sense(ImVec2(width, 11.0f));
    const float bar_x0 = r.min.x + label_room, bar_x1 = r.max.x - 2.0f;
    std::optional<float> edit;
    if (r.double_clicked) {
        // Tested before dragging and clicking, so a double click resets the row to 0.
        edit = 0.0f;
    } else if (r.dragged || r.clicked) {
        // The pointer's place along the bar: on a bar from 20 to 60, a pointer at 30 gives 0.25.
        // The minimum length of 1 avoids dividing by zero or a negative length when the label
        // leaves no room.
        edit = std::clamp((r.pointer.x - bar_x0) / std::max(bar_x1 - bar_x0, 1.0f), 0.0f, 1.0f);
    }
    hover_text(r, hover);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const float cy = (r.min.y + r.max.y) * 0.5f;
    text_left(dl, 8.0f, r.min.x + 1.0f, cy, secondary_grey(), label);
    dl.AddRectFilled(ImVec2(bar_x0, cy - 2.0f), ImVec2(bar_x1, cy + 2.0f), hex(0x181a1e), 1.0f);
    // Paints this frame's edit if there is one, so the bar follows the pointer without a frame's
    // delay.
    const float shown = std::clamp(edit.value_or(value), 0.0f, 1.0f);
    if (shown > 0.0f)
        dl.AddRectFilled(ImVec2(bar_x0, cy - 2.0f), ImVec2(bar_x0 + shown * (bar_x1 - bar_x0), cy + 2.0f), green(), 1.0f);
    return edit;
}

}  // namespace

// ---- sensing -------------------------------------------------------------------------

WidgetResponse sense_rect(ImGuiID id, ImVec2 min, ImVec2 max) {
    // The id and rectangle are filled in first, so a widget that is clipped away still reports
    // where it is, with all interaction left at its defaults.
    WidgetResponse r;
    r.id = id;
    r.min = min;
    r.max = max;
    const ImRect bb(min, max);
    if (!ImGui::ItemAdd(bb, id)) return r;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // A press held without moving stays the toolkit's active item: nothing
    // else here marks it alive, and it would be dropped the next frame.
    if (g.ActiveId == id) ImGui::KeepAliveID(id);
    // Activation from the keyboard is noted separately, since the mouse conditions for a click
    // below do not apply to it.
    const bool keyboard = g.NavActivateId == id;
    bool hovered = false, held = false;
    const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    const ImGuiIO& io = ImGui::GetIO();
    // Tests the greatest distance since the press, not the present one, so a drag that returns to
    // its start still counts as moved, also on the frame of release.
    const bool moved = ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left);
    r.hovered = hovered;
    r.double_clicked = hovered && io.MouseDoubleClicked[0];
    // The release that ends a double click is no click of its own.
    r.clicked = pressed && (keyboard || (io.MouseClickedLastCount[0] == 1 && !moved));
    r.dragged = held && g.ActiveIdSource == ImGuiInputSource_Mouse && moved;
    // This is the movement of the current frame only, so callers add it to the value each frame.
    // Movement in frames before the drag threshold was passed is not made up for.
    if (r.dragged) r.drag_delta = io.MouseDelta;
    // Focus is reported only while the toolkit shows its navigation highlight, so a mouse click
    // alone draws no focus ring.
    r.has_focus = ImGui::IsItemFocused() && !g.NavDisableHighlight;
    r.pointer = io.MousePos;
    return r;
}

// Skips ButtonBehavior, so the widget never captures a press; clicks, drags and focus stay at
// their defaults.
WidgetResponse sense_hover(ImGuiID id, ImVec2 min, ImVec2 max) {
    WidgetResponse r;
    r.id = id;
    r.min = min;
    r.max = max;
    const ImRect bb(min, max);
    if (!ImGui::ItemAdd(bb, id)) return r;
    r.hovered = ImGui::ItemHoverable(bb, id);
    r.pointer = ImGui::GetIO().MousePos;
    return r;
}

// Reserves `size` at the layout cursor and senses it. The position is read before ItemSize, which
// moves the cursor on. In a window that skips its items the response is empty, with a zero id.
WidgetResponse allocate_and_sense(ImVec2 size, ImGuiID id) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return {};
    const ImVec2 at = window->DC.CursorPos;
    const ImRect bb(at, ImVec2(at.x + size.x, at.y + size.y));
    ImGui::ItemSize(size);
    // Without an id, one is derived from the rectangle. It changes when the widget moves in its
    // window or is resized, which would drop a press in progress, so pass an id for a widget that
    // can do so while held.
    return sense_rect(id != 0 ? id : window->GetIDFromRectangle(bb), bb.Min, bb.Max);
}

// ---- framed buttons -------------------------------------------------------------------

WidgetResponse dot_button(float width, float height, const DotButtonStyle& style, bool on) {
    // The painted dot button in the strip's look.
    const auto state = [](const DotButtonLook& l) { return painted::ButtonStateLook{l.stroke_width, l.stroke, l.fill, l.dot}; };
    // Clamped before the cast because converting an out-of-range float to an 8-bit integer is
    // undefined.
    const auto radius = static_cast<std::uint8_t>(std::clamp(style.corner_radius, 0.0f, 255.0f));
    // The pressed state reuses the hovered look, so holding the button down changes nothing
    // further.
    const painted::ButtonLook look{.pressable = false,
                          .pressed = state(style.hovered),
                          .idle = state(style.normal),
                          .hovered = state(style.hovered),
                          .selected = state(style.on),
                          .corner_radius = {radius, radius, radius, radius},
                          .focus_width = style.focus_width,
                          .focus_colour = style.focus_colour};
    return painted::dot_button(painted::PaintedButton{{}, width, height, &look, on, true}, height);
}

// Only shows `armed` and reports the input; changing the state is up to the caller.
WidgetResponse record_enable_button(float width, float height, bool armed, std::string_view hover) {
    const ImU32 stroke = frame_stroke(), grey_dot = hex(0xbebebe);
    const DotButtonStyle style{
        .normal = {1.0f, stroke, normal_fill(), grey_dot},
        .hovered = {1.0f, stroke, hovered_fill(), grey_dot},
        .on = {1.0f, stroke, detail::themed(0xbe2a26, 0xd6342e), hex(0xffffff)},
        .corner_radius = framed_radius,
        .focus_width = 1.0f,
        .focus_colour = focus_accent(),
    };
    const WidgetResponse r = dot_button(width, height, style, armed);
    hover_text(r, hover);
    return r;
}

WidgetResponse toggle_button(float width, float height, std::string_view label, bool on, ImU32 on_colour,
                             std::string_view hover) {
    // Checked before anything is allocated, so a refused size leaves the layout untouched.
    if (!usable_size(width) || !usable_size(height)) return {};
    const WidgetResponse r = allocate_and_sense(ImVec2(width, height));
    hover_text(r, hover);
    // A clipped button skips its painting but still returns its response.
    if (!ImGui::IsItemVisible()) return r;
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    // The on colour takes precedence over hovering, so a lit button looks the same under the
    // pointer.
    framed_rect(dl, r, on ? on_colour : r.hovered ? hovered_fill() : normal_fill());
    const ImU32 ink = on ? detail::themed(0x141518, 0x101010) : detail::themed(0x232428, 0xc6c6c6);
    // The label follows the height within limits: 16 px gives 9.9, 10 px is raised to 8 and 30 px
    // is held to 13.
    text_centred(dl, heading_font(), std::clamp(0.62f * height, 8.0f, 13.0f),
                 ImVec2((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f), ink, label);
    return r;
}

// A button with its label centred in the space left of a triangle. The response reports the click;
// opening a menu is the caller's part.
WidgetResponse selector_button(float width, float height, std::string_view label, ImU32 label_colour,
                               std::string_view hover) {
    if (!usable_size(width) || !usable_size(height)) return {};
    const WidgetResponse r = allocate_and_sense(ImVec2(width, height));
    hover_text(r, hover);
    if (!ImGui::IsItemVisible()) return r;
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const float h = height;
    framed_rect(dl, r, r.hovered ? hovered_fill() : normal_fill());
    paint_icon(dl, ImVec2(r.max.x - 0.65f * h, r.min.y + 0.15f * h), ImVec2(r.max.x - 0.15f * h, r.max.y - 0.15f * h),
               "triangle_down", secondary_grey());

    ImFont* font = ImGui::GetFont();
    const float size = std::clamp(0.62f * h, 8.0f, 12.0f);
    // Leaves room for the triangle. For a button 80 wide and 16 high at x = 0, the label may use 3
    // to 65.2 and the triangle covers 69.6 to 77.6.
    const float area_x0 = r.min.x + 3.0f, area_x1 = r.max.x - 0.8f * h - 2.0f;
    const float wrap = std::max(area_x1 - area_x0, 1.0f);
    bool cut = false;
    const std::string_view row = fitted_row(font, size, label, wrap, cut);
    // Owns the shortened text while it is drawn below; it stays empty when the label fits, and the
    // row is drawn directly.
    const std::string shown = cut ? std::string(row) + "\u2026" : std::string();
    // On a very narrow button the ellipsis alone can be wider than the label's area, so drawing is
    // clipped just inside the frame.
    dl.PushClipRect(ImVec2(r.min.x + 1.0f, r.min.y + 1.0f), ImVec2(r.max.x - 1.0f, r.max.y - 1.0f), true);
    text_centred(dl, font, size, ImVec2(area_x0 + wrap * 0.5f, (r.min.y + r.max.y) * 0.5f), label_colour,
                 cut ? std::string_view(shown) : row);
    dl.PopClipRect();
    return r;
}

// ---- fader and pan --------------------------------------------------------------------

FaderResult volume_fader(ImVec2 min, ImVec2 max, float volume_db, ImGuiID id) {
    // Senses the given rectangle and moves no layout cursor, so the caller places the fader. The
    // volume stays empty unless this frame edits it.
    FaderResult out{sense_rect(id, min, max), std::nullopt};
    const WidgetResponse& r = out.response;
    const ImGuiIO& io = ImGui::GetIO();
    // The cap's centre travels between 7 px from the top and 7 px from the bottom. A rectangle
    // under 14 px high makes this negative, hence the check before dragging divides by it.
    const float length = (max.y - min.y) - 14.0f;
    // Both gestures return the fader to 0 dB.
    if (r.double_clicked || (r.clicked && io.KeyAlt)) {
        out.volume_db = 0.0f;
    } else if (r.dragged && length > 0.0f) {
        const bool fine = io.KeyCtrl || (io.ConfigMacOSXBehaviors && io.KeySuper);
        // The fine modifier wins over Shift, and Shift speeds up dragging only while the original
        // key set is not active.
        const float s = fine ? 0.1f : io.KeyShift && !original_key_set_active() ? 3.0f : 1.0f;
        // The step is taken in fader position, not in dB, so the same movement covers the same
        // distance anywhere on the scale. Screen y grows downward, hence the minus: over a travel
        // of 100 px, dragging up 10 px adds 0.1, or 0.01 in fine mode.
        float p = fader_position(volume_db) - s * r.drag_delta.y / length;
        // Clamping passes NaN through unchanged, so it is replaced by the bottom position first.
        if (!std::isfinite(p)) p = 0.0f;
        out.volume_db = fader_volume(std::clamp(p, 0.0f, 1.0f));
    }
    if (!ImGui::IsItemVisible()) return out;

    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const float cx = (min.x + max.x) * 0.5f, width = max.x - min.x;
    // Position 0 lies 7 px above the lower edge and position 1 lies 7 px below the upper one.
    const auto y_at = [&](float db) { return (max.y - 7.0f) - fader_position(db) * length; };
    dl.AddRectFilled(ImVec2(cx - 2.5f, min.y + 7.0f), ImVec2(cx + 2.5f, max.y - 7.0f), detail::themed(0xc6c9cf, 0x0c0c0c), 2.0f);
    // The labels below 0 dB leave out the minus sign.
    static constexpr std::pair<float, std::string_view> ticks[] = {
        {12.0f, "12"},  {6.0f, "6"},    {0.0f, "0"},    {-5.0f, "5"},   {-10.0f, "10"},
        {-15.0f, "15"}, {-20.0f, "20"}, {-30.0f, "30"}, {-40.0f, "40"}, {-60.0f, "60"},
    };
    for (const auto& [db, label] : ticks) {
        const float y = y_at(db);
        dl.AddLine(ImVec2(min.x + 2.0f, y), ImVec2(cx - 5.5f, y), hex(0x6e6e6e), 1.0f);
        text_left(dl, 8.0f, min.x, y, hex(0x969696), label);
    }
    // The cap is placed by the volume passed in, so an edit shows once the caller passes the new
    // value back.
    const float y = y_at(volume_db), half = 0.31f * width;
    const float left = cx - half, right = cx + half;
    dl.AddRectFilled(ImVec2(left, y - 11.0f), ImVec2(right, y + 11.0f), hex(0x464648), 2.0f);
    dl.AddRect(ImVec2(left, y - 11.0f), ImVec2(right, y + 11.0f), hex(0x141414), 2.0f, 0, 1.0f);
    dl.AddLine(ImVec2(left + 2.0f, y), ImVec2(right - 2.0f, y), hex(0xe6e6e6), 2.0f);
    for (const float dy : {-6.0f, -3.0f, 3.0f, 6.0f})
        dl.AddLine(ImVec2(left + 3.0f, y + dy), ImVec2(right - 3.0f, y + dy), hex(0x282828), 1.0f);
    return out;
}

// Gives the arc from the top of the knob to the pan's angle. The scale sweeps 270 degrees: pan -1
// is 0.75 pi at lower left, 0 is 1.5 pi straight up and 1 is 2.25 pi at lower right.
std::array<ImVec2, 25> pan_arc_points(ImVec2 centre, float radius, float pan) {
    constexpr float pi = std::numbers::pi_v<float>;
    const float a = (0.5f * pan + 0.5f) * 1.5f * pi + 0.75f * pi;
    // Ordering the two angles makes the points run clockwise on screen for either side. At pan 0
    // they coincide, and all 25 points fall on the top.
    const float lo = std::min(a, 1.5f * pi), hi = std::max(a, 1.5f * pi);
    std::array<ImVec2, 25> points{};
    for (std::size_t i = 0; i < points.size(); ++i) {
        const float t = lo + (hi - lo) * static_cast<float>(i) / 24.0f;
        points[i] = ImVec2(centre.x + radius * std::cos(t), centre.y + radius * std::sin(t));
    }
    return points;
}

// Edits `pan` in place, by dragging or with a double click that centres it.
WidgetResponse pan_knob(float diameter, float& pan, std::string_view hover) {
    if (!usable_size(diameter)) return {};
    const WidgetResponse r = allocate_and_sense(ImVec2(diameter, diameter));
    if (r.dragged) {
        // Starting from the centre lets a drag recover from a value that is not finite.
        const float from = std::isfinite(pan) ? pan : 0.0f;
        // Right and up both increase the pan by 0.01 per pixel: 10 px right and 5 px up add 0.15,
        // and the full range takes 200 px.
        pan = std::clamp(from + 0.01f * (r.drag_delta.x - r.drag_delta.y), -1.0f, 1.0f);
    }
    if (r.double_clicked) pan = 0.0f;
    hover_text(r, hover);
    if (!ImGui::IsItemVisible()) return r;
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const ImVec2 c((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f);
    const float radius = 0.42f * diameter;
    // `pan` may not have been edited this frame, so it can still be out of range or not finite;
    // only the painted copy is corrected here.
    const float v = std::isfinite(pan) ? std::clamp(pan, -1.0f, 1.0f) : 0.0f;
    dl.AddCircleFilled(c, radius, detail::themed(0xfcfcfd, 0x1a1a1c));
    dl.AddCircle(c, radius, detail::themed(0x969aa2, 0x5a5a5e), 0, 1.0f);
    const auto arc = pan_arc_points(c, radius + 2.5f, v);
    dl.AddPolyline(arc.data(), static_cast<int>(arc.size()), green(), ImDrawFlags_None, 2.0f);
    // Has to be the same mapping as in pan_arc_points, or the needle would not point at the arc's
    // end.
    const float a = (0.5f * v + 0.5f) * 1.5f * std::numbers::pi_v<float> + 0.75f * std::numbers::pi_v<float>;
    dl.AddLine(c, ImVec2(c.x + 0.85f * radius * std::cos(a), c.y + 0.85f * radius * std::sin(a)),
               detail::themed(0x282a30, 0xe6e6e6), 2.0f);
    return r;
}

std::string pan_value_text(float pan) {
    // lround has no defined result for values that do not fit a long, so NaN and infinity become 0
    // and the rest is limited beforehand.
    const long n = std::isfinite(pan) ? std::lround(std::clamp(pan, -1e6f, 1e6f) * 100.0f) : 0;
    if (n == 0) return "0";
    return n < 0 ? "<" + std::to_string(-n) : std::to_string(n) + ">";
}

// ---- surround panner ------------------------------------------------------------------

PannerEdit surround_panner(float s, std::span<const PannerSpeaker> speakers, float x, float y, float divergence,
                           bool has_height, float elevation) {
    // Holds at most one edit per frame: a later assignment replaces an earlier one.
    PannerEdit result;
    if (!usable_size(s)) return result;
    const WidgetResponse r = allocate_and_sense(ImVec2(s, s));
    const ImVec2 o((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f);
    // Half the field's side less a 6 px margin, the distance that stands for 1 in panner
    // coordinates. At a size of 12 or less it is not positive, and clicks and drags set no
    // position.
    const float n = s * 0.5f - 6.0f;
    const ImGuiIO& io = ImGui::GetIO();
    if (r.double_clicked) {
        // In panner coordinates y grows towards the front, drawn at the top, so (0, 1) is front
        // centre.
        result.edit = PannerEdit::Position{0.0f, 1.0f};
    } else if (r.dragged && io.KeyAlt) {
        // Dragging up raises the divergence, with 100 px for the whole range.
        result.edit = PannerEdit::Divergence{std::clamp(divergence - 0.01f * r.drag_delta.y, 0.0f, 1.0f)};
    } else if ((r.dragged || r.clicked) && !io.KeyAlt && n > 0.0f) {
        // The puck jumps to the pointer. In a field of size 112, n is 50, so a pointer 25 px right
        // of the centre and 50 px above it gives (0.5, 1).
        result.edit = PannerEdit::Position{std::clamp((r.pointer.x - o.x) / n, -1.0f, 1.0f),
                                           std::clamp((o.y - r.pointer.y) / n, -1.0f, 1.0f)};
    }
    hover_text(r, "Surround pan: drag the puck \u00b7 double-click: front centre \u00b7 Alt-drag: divergence");

    float puck_x = x, puck_y = y, shown_divergence = divergence;
    // From here on the field is painted with this frame's edit, so the puck stays under the
    // pointer.
    if (const auto* p = std::get_if<PannerEdit::Position>(&result.edit)) puck_x = p->x, puck_y = p->y;
    if (const auto* d = std::get_if<PannerEdit::Divergence>(&result.edit)) shown_divergence = d->value;

    if (ImGui::IsItemVisible()) {
        ImDrawList& dl = *ImGui::GetWindowDrawList();
        // The divergence circle can be larger than the field and would otherwise cover its
        // neighbours.
        dl.PushClipRect(ImVec2(r.min.x - 1.0f, r.min.y - 1.0f), ImVec2(r.max.x + 1.0f, r.max.y + 1.0f), true);
        dl.AddRectFilled(r.min, r.max, hex(0x0e1216), 2.0f);
        dl.AddRect(r.min, r.max, hex(0x464a50), 2.0f, 0, 1.0f);
        const ImU32 grid = hex(0x262c32);
        dl.AddLine(ImVec2(o.x - n, o.y), ImVec2(o.x + n, o.y), grid, 1.0f);
        dl.AddLine(ImVec2(o.x, o.y - n), ImVec2(o.x, o.y + n), grid, 1.0f);
        dl.AddRect(ImVec2(o.x - n, o.y - n), ImVec2(o.x + n, o.y + n), grid, 0.0f, 0, 1.0f);
        dl.AddLine(ImVec2(o.x - 5.0f, r.min.y + 2.0f), ImVec2(o.x + 5.0f, r.min.y + 2.0f), hex(0x5a6e82), 2.0f);
        for (const PannerSpeaker& sp : speakers) {
            // Height speakers are hollow, unnamed and drawn at 0.55 of their distance, which keeps
            // them apart from a floor speaker at the same coordinates.
            if (sp.is_height) {
                dl.AddCircle(ImVec2(o.x + 0.55f * n * sp.x, o.y - 0.55f * n * sp.y), 2.5f, hex(0x9696aa), 0, 1.0f);
                continue;
            }
            const ImVec2 at(o.x + n * sp.x, o.y - n * sp.y);
            dl.AddCircleFilled(at, 3.0f, hex(0xaaaab0));
            // Below 70 px the names would crowd the field, so only the dots are drawn.
            if (s < 70.0f) continue;
            // Moves the name inward from a speaker near an edge: left of one on the right side
            // and, in the next line, below one at the front.
            const float dx = std::fabs(sp.x) > 0.5f ? -9.0f * std::copysign(1.0f, sp.x) : 0.0f;
            const float dy = std::fabs(sp.y) > 0.5f ? 7.0f * std::copysign(1.0f, sp.y) : 0.0f;
            text_centred(dl, ImGui::GetFont(), 7.5f, ImVec2(at.x + dx, at.y + dy), secondary_grey(), sp.name);
        }
        const ImVec2 puck(o.x + n * puck_x, o.y - n * puck_y);
        if (shown_divergence > 0.01f) {
            // The added 5 is the puck's own radius, so even a small divergence shows outside it.
            const float radius = n * shown_divergence + 5.0f;
            dl.AddCircleFilled(puck, radius, from_premultiplied(9, 18, 25, 28));
            dl.AddCircle(puck, radius, hex(0x4682be), 0, 1.0f);
        }
        dl.AddCircleFilled(puck, 5.0f, green());
        dl.AddCircle(puck, 5.0f, hex(0x000000), 0, 1.0f);
        dl.PopClipRect();
    }

    // A row's edit comes later in the frame and wins over the field's. Translated
    // labels longer than "div" move the bars right instead of running under them.
    const std::string div_label = translate("div"), z_label = has_height ? translate("z") : std::string();
    // Measures both labels before either row is drawn, since the wider one sets where both bars
    // start; 16 px is the least.
    const float label_room = std::max(16.0f, 3.0f + std::max(text_size(ImGui::GetFont(), 8.0f, div_label).x,
                                                             text_size(ImGui::GetFont(), 8.0f, z_label).x));
    // Given the shown divergence, so an Alt-drag in the field moves this bar in the same frame.
    if (const auto v = panner_row(r.min.x, s, div_label, label_room, shown_divergence, "Divergence (0 = point source)"))
        result.edit = PannerEdit::Divergence{*v};
    if (has_height) {
        if (const auto v = panner_row(r.min.x, s, z_label, label_room, elevation, "Elevation (height speakers)"))
            result.edit = PannerEdit::Elevation{*v};
    }
    return result;
}

// ---- meters ---------------------------------------------------------------------------

float meter_fraction(float db) {
    // Piecewise linear, with joins at -20 dB (0.3) and -40 dB (0.1), so the loudest 20 dB get 70
    // percent of the height. -10 dB gives 0.65 and -30 dB gives 0.2. NaN fails every comparison
    // and ends at 0.
    if (db >= 0.0f) return 1.0f;
    if (db >= -20.0f) return 0.3f + 0.7f * (db + 20.0f) / 20.0f;
    if (db >= -40.0f) return 0.1f + 0.2f * (db + 40.0f) / 20.0f;
    if (db >= -80.0f) return 0.1f * (db + 80.0f) / 40.0f;
    return 0.0f;
}

// `level` and `peak` are linear amplitudes; drawn_fraction converts them and leaves out what is
// too quiet to draw.
void paint_level_meter(ImDrawList& dl, ImVec2 min, ImVec2 max, float level, float peak, bool clip) {
    dl.AddRectFilled(min, max, detail::themed(0xc4c7ce, 0x080808));
    const float left = min.x + 1.0f, right = max.x - 1.0f, bottom = max.y - 1.0f;
    // Leaves 1 px below the bar and 3 px above it, enough for the clip strip of 2.5 px.
    const float height = (max.y - min.y) - 4.0f;
    const auto y_at = [&](float f) { return bottom - f * height; };
    if (const auto f = drawn_fraction(level, 0.0f)) {
        // On the meter's scale 0.58 is -12 dB and 0.895 is -3 dB.
        const std::pair<float, float> zones[] = {{0.0f, 0.58f}, {0.58f, 0.895f}, {0.895f, 1.0f}};
        const ImU32 colours[] = {meter_green(), meter_yellow(), meter_red()};
        for (std::size_t z = 0; z < 3; ++z) {
            // Stops at the first zone that the level does not reach. At -10 dB, fraction 0.65,
            // green is filled whole, yellow from 0.58 to 0.65, and red is left out.
            if (*f <= zones[z].first) break;
            dl.AddRectFilled(ImVec2(left, y_at(std::min(*f, zones[z].second))), ImVec2(right, y_at(zones[z].first)),
                             colours[z]);
        }
    }
    if (const auto f = drawn_fraction(peak, 0.01f))
        dl.AddLine(ImVec2(left, y_at(*f)), ImVec2(right, y_at(*f)), *f > 0.895f ? meter_red() : meter_yellow(), 1.0f);
    // The clip strip is always there, dim until `clip` is set, so the meter does not change shape
    // when it lights.
    dl.AddRectFilled(min, ImVec2(max.x, min.y + 2.5f), clip ? meter_red() : detail::themed(0xe8c8c6, 0x3c1414));
}

void meter_bank(ImDrawList& dl, ImVec2 min, ImVec2 max, std::span<const float> levels,
                std::span<const std::string> labels, bool clip) {
    // The bar width below divides by the number of levels.
    if (levels.empty()) return;
    const auto n = static_cast<float>(levels.size());
    // The bars share the width left by 1 px gaps: six bars in 65 px are 10 px each. The minimum of
    // 1 px means that very many bars run past `max.x`.
    const float w = std::max(1.0f, ((max.x - min.x) - (n - 1.0f)) / n);
    const float bottom = max.y - 16.0f;
    ImFont* font = ImGui::GetFont();
    // A turned label is as wide as its line is high: no wider than a bar and
    // its gap, so the labels of narrow bars (5.1's six) never run together.
    const float line_per_size = text_size(font, 1.0f, "L").y;
    const float size = line_per_size > 0.0f ? std::clamp((w + 1.0f) / line_per_size, 4.0f, 7.0f) : 7.0f;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const float x0 = min.x + static_cast<float>(i) * (w + 1.0f);
        // The level also serves as the peak, so the peak line marks the top of the bar.
        paint_level_meter(dl, ImVec2(x0, min.y), ImVec2(x0 + w, bottom), levels[i], levels[i], clip);
        // There may be fewer labels than levels; a bar without one is drawn all the same.
        if (i >= labels.size() || labels[i].empty()) continue;
        // The toolkit has no turned text: the label is laid out level with its
        // start at the pivot, then its new vertices are turned a quarter
        // counter-clockwise about it.
        const ImVec2 extent = text_size(font, size, labels[i]);
        // After the turn the text reads upward from the pivot and extends right by its line
        // height, so half of that centres it under the bar. The pivot goes no lower than `max.y`,
        // 16 px under the bars.
        const ImVec2 pivot(x0 + w * 0.5f - extent.y * 0.5f, bottom + 2.0f + std::min(extent.x, 14.0f));
        // Remembered before drawing, so that only this label's vertices are turned and not what
        // the list already holds.
        const int first = dl.VtxBuffer.Size;
        draw_text(dl, font, size, pivot, secondary_grey(), labels[i]);
        for (int v = first; v < dl.VtxBuffer.Size; ++v) {
            ImVec2& p = dl.VtxBuffer[v].pos;
            // A vertex 5 px right of the pivot ends 5 px above it, and one 3 px below ends 3 px to
            // the right.
            p = ImVec2(pivot.x + (p.y - pivot.y), pivot.y - (p.x - pivot.x));
        }
    }
}

// ---- panel section header -------------------------------------------------------------

void section_header(std::string_view caption) {
    // Draws a caption bar across the remaining content width, at least 1 px wide, since the
    // toolkit's available width can be zero or less.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const ImVec2 at = window->DC.CursorPos;
    const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 1.0f), section_header_height);
    const ImRect bb(at, ImVec2(at.x + size.x, at.y + size.y));
    ImGui::ItemSize(size);
    // The id 0 makes it a plain item: it takes up space but can be neither focused nor pressed.
    if (!ImGui::ItemAdd(bb, 0)) return;
    const bool light = light_theme();
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    dl.AddRectFilled(bb.Min, bb.Max, light ? rgb(255, 255, 255) : rgb(29, 29, 29));
    ImFont* bold = heading_font();
    // The translated text is kept in a variable because both the measuring and the drawing below
    // use it.
    const std::string text = translate(caption);
    const float cy = (bb.Min.y + bb.Max.y) * 0.5f;
    draw_text(dl, bold, 11.5f, ImVec2(bb.Min.x + 8.0f, cy - text_size(bold, 11.5f, text).y * 0.5f),
              light ? rgb(45, 47, 53) : rgb(160, 160, 160), text);
    pixel_row_line(dl, bb.Min.x, bb.Max.x, bb.Max.y - 0.5f, light ? rgb(190, 193, 200) : rgb(22, 22, 22));
}

}  // namespace wavelark::desktop_ui
