#pragma once
// The painted widgets of the channel strip and the panels around it: named
// icons, the volume fader and its level law, the framed buttons (the dot
// button that the Edit window shares), the pan knob, the surround panner,
// the level meters, the value entry field and the panel section header.
//
// None of them runs a command. Each senses the pointer over its own
// rectangle, paints itself into the current window's draw list and answers
// a `WidgetResponse`; the valued ones also answer the new value, and the
// caller turns that into its command. Colours follow the light-theme flag
// of the frame (theme.hpp); hover texts are translated when shown, labels
// are drawn as given.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <imgui.h>

#include "wavelark/base/numeric.hpp"

namespace wavelark::desktop_ui {

// ---- painted icons (icons.cpp) ----------------------------------------------------

// Paints the icon `name` (matched exactly) fitted into [min, max] in one
// colour; an unknown name paints the fallback square outline.
void paint_icon(ImDrawList& painter, ImVec2 min, ImVec2 max, std::string_view name, ImU32 colour);
// Fills a polygon the toolkit would not (concave ones, fanned from the mean).
void fill_any_polygon(ImDrawList& painter, std::span<const ImVec2> points, ImU32 colour);
// The icons' base stroke width for a rectangle `w` wide.
float icon_stroke_width(float w);

// ---- the level law of the fader and the send rows --------------------------------

// The fraction 0..1 of a level scale's length at which `db` sits.
inline float fader_position(float db);
// The level in dB at fraction `p` of the scale, -144..12.
inline float fader_volume(float p);

// ---- responses --------------------------------------------------------------------

struct WidgetResponse {
    ImGuiID id = 0;
    ImVec2 min{};
    ImVec2 max{};
    bool hovered = false;
    // A primary press and release over the widget that was neither a drag nor
    // part of a double click, or a keyboard activation.
    bool clicked = false;
    // The second press of a double click.
    bool double_clicked = false;
    // Held and moved past the drag threshold; `drag_delta` is this frame's
    // pointer movement.
    bool dragged = false;
    ImVec2 drag_delta{};
    bool has_focus = false;
    // The pointer position (valid while hovered or held).
    ImVec2 pointer{};
};

// Senses clicks and drags over `bb` under `id` without taking layout space;
// a widget outside the clip rectangle senses nothing unless it is held.
WidgetResponse sense_rect(ImGuiID id, ImVec2 min, ImVec2 max);
// Senses only hovering over the rectangle, so an unavailable control still
// explains itself.
WidgetResponse sense_hover(ImGuiID id, ImVec2 min, ImVec2 max);
// Takes `size` in the caller's layout at the cursor and senses it; an id from
// the rectangle when `id` is 0.
WidgetResponse allocate_and_sense(ImVec2 size, ImGuiID id = 0);

// ---- framed buttons ---------------------------------------------------------------

struct DotButtonLook {
    float stroke_width = 1.0f;
    ImU32 stroke = 0;
    ImU32 fill = 0;
    ImU32 dot = 0;
};
struct DotButtonStyle {
    DotButtonLook normal;
    DotButtonLook hovered;
    DotButtonLook on;
    float corner_radius = 2.0f;
    float focus_width = 1.0f;
    ImU32 focus_colour = 0;
};
// A button of `width` × `height` (each finite, positive and at most 4096,
// else it takes no space and senses nothing) with a dot of radius 0.24 ×
// height at its centre, the look by state: on, else hovered, else normal.
WidgetResponse dot_button(float width, float height, const DotButtonStyle& style, bool on);

WidgetResponse record_enable_button(float width, float height, bool armed, std::string_view hover_text);
WidgetResponse toggle_button(float width, float height, std::string_view label, bool on, ImU32 on_colour,
                             std::string_view hover_text);
// A button that opens a choice: the label on one row ending in "…" when cut,
// and a down triangle at the right.
WidgetResponse selector_button(float width, float height, std::string_view label, ImU32 label_colour,
                               std::string_view hover_text);

// ---- fader and pan ----------------------------------------------------------------

struct FaderResult {
    WidgetResponse response;
    std::optional<float> volume_db;
};
// The fader over `rect` showing `volume_db`: double-click or Alt-click gives
// exactly 0 dB, a drag moves the level along the law.
FaderResult volume_fader(ImVec2 min, ImVec2 max, float volume_db, ImGuiID id);

// A drag turns `pan` (-1..1) in place; a double click centres it.
WidgetResponse pan_knob(float diameter, float& pan, std::string_view hover_text);
// The knob's value arc: 25 points from the top to the value's angle.
std::array<ImVec2, 25> pan_arc_points(ImVec2 centre, float radius, float pan);
// "0", "<37", "50>".
std::string pan_value_text(float pan);

// ---- surround panner --------------------------------------------------------------

struct PannerSpeaker {
    std::string name;
    float x = 0.0f;
    float y = 0.0f;
    bool is_height = false;
};

struct PannerEdit {
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    struct Position {
        float x = 0.0f;
        float y = 0.0f;
        friend bool operator==(const Position&, const Position&) = default;
    };
    struct Divergence {
        float value = 0.0f;
        friend bool operator==(const Divergence&, const Divergence&) = default;
    };
    struct Elevation {
        float value = 0.0f;
        friend bool operator==(const Elevation&, const Elevation&) = default;
    };
    std::variant<None, Position, Divergence, Elevation> edit;
    friend bool operator==(const PannerEdit&, const PannerEdit&) = default;
};

// An s × s pan field, then the "div" row and (with height speakers) the "z" row.
PannerEdit surround_panner(float side, std::span<const PannerSpeaker> speakers, float x, float y, float divergence,
                           bool has_height, float elevation);

// ---- meters -----------------------------------------------------------------------

// The meters' scale: the fraction 0..1 of the bar's height at `db`.
float meter_fraction(float db);
// One bar: background, three zones up to `level`, the peak line and the clip lamp.
void paint_level_meter(ImDrawList& painter, ImVec2 min, ImVec2 max, float level, float peak, bool clip);
// One bar per channel with its label (when there is one) turned upwards below it.
void meter_bank(ImDrawList& painter, ImVec2 min, ImVec2 max, std::span<const float> levels,
                std::span<const std::string> labels, bool clip);

// ---- value entry field (value_entry.cpp) ------------------------------------------

using ValueParser = std::optional<float> (*)(std::string_view);
struct ValueEntryResult {
    WidgetResponse response;
    // Present only in the frame in which a typed value was accepted.
    std::optional<float> value;
};
// A readout of `display` over `rect` that a click turns into a one-line
// editor starting from `edit`; Enter or leaving the field parses the text.
ValueEntryResult value_entry_field(ImGuiID salt, ImVec2 min, ImVec2 max, std::string_view display,
                                   std::string_view edit, ValueParser parser);
std::optional<float> parse_db_text(std::string_view text);
std::optional<float> parse_pan_text(std::string_view text);

// ---- panel section header -----------------------------------------------------------

inline constexpr float section_header_height = 22.0f;
// A full-width band with the translated caption in bold and a bottom line.
void section_header(std::string_view caption);

// details

inline float fader_position(float db) {
    if (!std::isfinite(db)) db = base::silence_db;
    if (db <= base::silence_db) return 0.0f;
    if (db >= -24.0f) return std::min(1.0f, 0.25f + 0.75f * (std::min(db, 12.0f) + 24.0f) / 36.0f);
    const float t = std::clamp((-24.0f - db) / 120.0f, 0.0f, 1.0f);
    return std::max(0.0f, 0.25f * (1.0f - std::pow(t, 2.0f / 3.0f)));
}

inline float fader_volume(float p) {
    if (!std::isfinite(p) || p <= 0.0f) return base::silence_db;
    const float db = p >= 0.25f ? (p - 0.25f) / 0.75f * 36.0f - 24.0f : -24.0f - 120.0f * std::pow(1.0f - 4.0f * p, 1.5f);
    return std::clamp(db, base::silence_db, 12.0f);
}

}  // namespace wavelark::desktop_ui
