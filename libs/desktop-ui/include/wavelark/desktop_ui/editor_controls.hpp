#pragma once
// The editor's painting and controls that the Edit window, the workspace's
// panels and the tool windows share: the vector icons of the editor and the
// workspace, the fade handle, the accessibility record, the two-language
// tooltip, the icon button, the knob and the dropdown button.
//
// Icons are tables of primitives read by one loop and drawn through an
// `EditorPainter`, so tests can record what an icon draws; the draw-list
// painter hands names outside both sets to `paint_icon`.

#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

#include "wavelark/desktop_ui/strip_widgets.hpp"

namespace wavelark::desktop_ui {

// ---- painter ------------------------------------------------------------------------

class EditorPainter {
public:
    virtual ~EditorPainter() = default;
    virtual void line(ImVec2 a, ImVec2 b, ImU32 colour, float width) = 0;
    virtual void polyline(std::span<const ImVec2> points, bool closed, ImU32 colour, float width) = 0;
    virtual void fill_polygon(std::span<const ImVec2> points, ImU32 colour) = 0;
    virtual void circle(ImVec2 centre, float radius, ImU32 colour, float width) = 0;
    virtual void fill_circle(ImVec2 centre, float radius, ImU32 colour) = 0;
    // An outline whose stroke is centred on the rectangle's edge.
    virtual void rect(ImVec2 min, ImVec2 max, ImU32 colour, float rounding, float width) = 0;
    virtual void fill_rect(ImVec2 min, ImVec2 max, ImU32 colour, float rounding) = 0;
    virtual void text(ImVec2 centre, float size, std::string_view text, ImU32 colour) = 0;
    // An icon of neither set, for `paint_icon`.
    virtual void other_icon(ImVec2 min, ImVec2 max, std::string_view name, ImU32 colour) = 0;
};

// Paints into a draw list; text uses the current font.
class DrawListPainter final : public EditorPainter {
public:
    explicit DrawListPainter(ImDrawList& list) : list_(list) {}
    void line(ImVec2 a, ImVec2 b, ImU32 colour, float width) override;
    void polyline(std::span<const ImVec2> points, bool closed, ImU32 colour, float width) override;
    void fill_polygon(std::span<const ImVec2> points, ImU32 colour) override;
    void circle(ImVec2 centre, float radius, ImU32 colour, float width) override;
    void fill_circle(ImVec2 centre, float radius, ImU32 colour) override;
    void rect(ImVec2 min, ImVec2 max, ImU32 colour, float rounding, float width) override;
    void fill_rect(ImVec2 min, ImVec2 max, ImU32 colour, float rounding) override;
    void text(ImVec2 centre, float size, std::string_view text, ImU32 colour) override;
    void other_icon(ImVec2 min, ImVec2 max, std::string_view name, ImU32 colour) override;

private:
    ImDrawList& list_;
};

// ---- icons --------------------------------------------------------------------------

// w / 12 clamped to 1..1.8.
float editor_icon_stroke(float w);
// w / 14 clamped to 1.1..2.0.
float workspace_icon_stroke(float w);

// The editor's icons by exact name; every other name (and any name shorter
// than 2 or longer than 13 bytes) goes to `paint_workspace_icon`.
void paint_editor_icon(EditorPainter& painter, ImVec2 min, ImVec2 max, std::string_view name, ImU32 colour);
// The workspace's toolbar and panel icons; other names go to `paint_icon`.
void paint_workspace_icon(EditorPainter& painter, ImVec2 min, ImVec2 max, std::string_view name, ImU32 colour);
// The square handle at a clip's fade corner, its rising or falling half darker.
void paint_fade_handle(EditorPainter& painter, ImVec2 min, ImVec2 max, bool rising);

// ---- accessibility ----------------------------------------------------------------

// Adds a control to this frame's accessibility nodes (shared with the dock).
void report_access_button(ImGuiID id, std::string label, bool enabled, ImVec2 min, ImVec2 max,
                          std::string state = {});

// ---- texts ---------------------------------------------------------------------------

// The translation, and in Thai with a translation its English source on a second line.
std::string tooltip_text(std::string_view source);

// ---- controls -----------------------------------------------------------------------

// The editor's square icon button; a disabled one says "Not in Tovrin Audio yet".
WidgetResponse icon_button(ImVec2 min, ImVec2 max, ImGuiID id, std::string_view icon, bool active, bool enabled,
                           std::string_view tooltip);

struct KnobResult {
    // Horizontal minus vertical movement this frame, right and up positive.
    float drag = 0.0f;
    bool double_clicked = false;
    WidgetResponse response;
};
// The indicator's angle for position v (clamped to 0..1), y downward.
float knob_angle(float v);
KnobResult rotary_knob(ImVec2 min, ImVec2 max, ImGuiID id, float v, bool enabled, std::string_view tooltip);

// The label's font size for a button `h` high: 0.62 h clamped to 9..12.5.
float dropdown_label_size(float h);
WidgetResponse dropdown_button(ImVec2 min, ImVec2 max, ImGuiID id, std::string_view label, bool down,
                               std::string_view tooltip);

}  // namespace wavelark::desktop_ui
