// The toolbar's text button: its two themes' looks, the look chosen per
// state (on, hovered, normal, never pressed), its size rule and what it
// answers and reports.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <set>
#include <vector>

#include <imgui_internal.h>

#include "imgui_headless.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/painted_buttons.hpp"
#include "wavelark/desktop_ui/theme.hpp"

namespace wavelark::desktop_ui::test {
namespace {

// Sets the global theme for one test. The destructor goes to dark whatever was set before, so
// scopes do not nest.
struct ThemeScope {
    explicit ThemeScope(bool light) { set_light_theme(light); }
    ~ThemeScope() { set_light_theme(false); }
};

// One button at (10, 10) in a borderless window; `painted` holds the
// vertices the button added in the last frame.
struct ToolbarRig {
    ImGuiHeadless gui;
    float width = 80.0f, height = 24.0f;
    bool on = false;
    WidgetResponse response;
    bool clicked_ever = false;
    float advanced = 0.0f;
    std::vector<ImDrawVert> painted;

    void frame() {
        gui.frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 200));
            // ImGui reads the padding in Begin, so it must be pushed first; it puts the button at
            // (10, 10).
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
            ImGui::Begin("rig", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ImDrawList* dl = ImGui::GetWindowDrawList();
            // Vertices already in the list belong to the window. Counting from here leaves only
            // those of the button.
            const int first = dl->VtxBuffer.Size;
            const float top = ImGui::GetCursorPosY();
            // Without this, nodes of earlier frames would stay in the shared list beside those of
            // the current one.
            clear_access_nodes();
            response = toolbar_button(width, height, on, "Snap");
            // The response is replaced in every frame, so a click is remembered here for checks
            // made later.
            clicked_ever = clicked_ever || response.clicked;
            advanced = ImGui::GetCursorPosY() - top;
            // Copied out because ImGui resets the draw list when the next frame begins.
            painted.assign(dl->VtxBuffer.Data + first, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
            ImGui::End();
            ImGui::PopStyleVar();
        });
    }
    // The set mixes fill, border and text colours, so the tests ask whether a colour is in it and
    // do not compare the whole set.
    std::set<ImU32> colours() const {
        std::set<ImU32> out;
        for (const ImDrawVert& v : painted) out.insert(v.col);
        return out;
    }
};

TEST(ExportDialogsToolbarButton, LooksByTheme) {
    struct Case {
        bool light;
        ImU32 stroke, normal, hovered, text, on;
    };
    // The values follow the order of the fields: stroke, normal, hovered, text, on.
    for (const Case& c : {Case{true, rgb(175, 179, 187), rgb(224, 226, 230), rgb(210, 213, 219), rgb(35, 36, 40),
                               rgb(62, 116, 180)},
                          Case{false, rgb(22, 22, 22), rgb(48, 48, 48), rgb(62, 62, 62), rgb(198, 198, 198),
                               rgb(45, 140, 235)}}) {
        SCOPED_TRACE(c.light ? "light" : "dark");
        const painted::ButtonLook look = toolbar_button_look(c.light);
        EXPECT_FALSE(look.pressable);
        for (const painted::ButtonStateLook* s : {&look.idle, &look.hovered, &look.selected}) {
            EXPECT_EQ(s->stroke_width, 1.0f);
            EXPECT_EQ(s->stroke, c.stroke);
        }
        EXPECT_EQ(look.idle.fill, c.normal);
        EXPECT_EQ(look.hovered.fill, c.hovered);
        EXPECT_EQ(look.idle.content, c.text);
        EXPECT_EQ(look.hovered.content, c.text);
        EXPECT_EQ(look.selected.fill, c.on);
        EXPECT_EQ(look.selected.content, rgb(255, 255, 255));
        EXPECT_EQ(look.corner_radius, (std::array<std::uint8_t, 4>{3, 3, 3, 3}));
        EXPECT_EQ(look.focus_width, 1.0f);
        EXPECT_EQ(look.focus_colour, c.on);
    }
}

// On wins over hovering; holding the button down keeps the hovered look.
TEST(ExportDialogsToolbarButton, LookByStateNeverPressed) {
    // The look is asked for by theme, but the drawn button follows the global one; both must be
    // light for the colours to agree.
    const ThemeScope theme(true);
    const painted::ButtonLook look = toolbar_button_look(true);
    struct Case {
        bool on, pointer_over, held;
        ImU32 fill;
    };
    for (const Case& c : {Case{false, false, false, look.idle.fill}, Case{false, true, false, look.hovered.fill},
                          Case{false, true, true, look.hovered.fill}, Case{true, true, false, look.selected.fill},
                          Case{true, false, false, look.selected.fill}}) {
        SCOPED_TRACE(testing::Message() << c.on << c.pointer_over << c.held);
        ToolbarRig rig;
        rig.on = c.on;
        // The button covers 10 to 90 across and 10 to 34 down, so (40, 20) is on it and (300, 150)
        // is still in the window but off it.
        rig.gui.mouse_at(c.pointer_over ? 40.0f : 300.0f, c.pointer_over ? 20.0f : 150.0f);
        rig.frame();
        if (c.held) {
            rig.gui.mouse_down(true);
            rig.frame();
        }
        // One more frame after the pointer has moved or the button has gone down, so the colours
        // read are those of the settled state.
        rig.frame();
        const std::set<ImU32> seen = rig.colours();
        EXPECT_TRUE(seen.contains(c.fill));
        // Finding the right fill is not enough: the fills of the other two states must be absent.
        for (const ImU32 other : {look.idle.fill, look.hovered.fill, look.selected.fill}) {
            if (other != c.fill) EXPECT_FALSE(seen.contains(other));
        }
        // Hovering needs no case of its own, as its text colour equals the idle one in both
        // themes.
        EXPECT_TRUE(seen.contains(c.on ? look.selected.content : look.idle.content));
    }
}

TEST(ExportDialogsToolbarButton, UnusableSizesTakeNoSpaceAndSenseNothing) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // Zero, negative, not a number and anything above 4096 are refused, in either direction; one
    // bad side is enough.
    for (const auto& [w, h] : std::vector<std::pair<float, float>>{{0, 24}, {80, -1}, {nan, 24}, {4097, 24}, {80, 4096.5f}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        ToolbarRig rig;
        rig.width = w;
        rig.height = h;
        // This point would lie on a button of normal size, so the full click that follows would be
        // noticed.
        rig.gui.mouse_at(15, 15);
        rig.frame();
        rig.gui.mouse_down(true);
        rig.frame();
        rig.gui.mouse_down(false);
        rig.frame();
        EXPECT_FALSE(rig.clicked_ever);
        EXPECT_TRUE(rig.painted.empty());
        EXPECT_EQ(rig.advanced, 0.0f);
    }
    ToolbarRig rig;
    // The limit itself still counts as usable, so 4096 by 4096 is drawn.
    rig.width = rig.height = 4096.0f;
    rig.frame();
    EXPECT_FALSE(rig.painted.empty());
}

// A click answers once; the label reaches accessibility, selected while on.
TEST(ExportDialogsToolbarButton, ClickAndAccessibility) {
    ToolbarRig rig;
    rig.on = true;
    rig.gui.mouse_at(40, 20);
    rig.frame();
    rig.gui.mouse_down(true);
    rig.frame();
    rig.gui.mouse_down(false);
    rig.frame();
    // Read from the remembered flag, because the response holds only the last frame.
    EXPECT_TRUE(rig.clicked_ever);
    EXPECT_EQ(rig.response.min.x, 10.0f);
    // The left edge 10 plus the width 80.
    EXPECT_EQ(rig.response.max.x, 90.0f);
    EXPECT_EQ(rig.response.max.y - rig.response.min.y, 24.0f);
    // The list was cleared before the last draw, so this node describes the button as drawn after
    // the click.
    const auto& nodes = dock_access_nodes();
    const auto it = std::find_if(nodes.begin(), nodes.end(), [](const DockAccessNode& n) { return n.name == "Snap"; });
    ASSERT_NE(it, nodes.end());
    EXPECT_EQ(it->role, "button");
    EXPECT_TRUE(it->enabled);
    EXPECT_EQ(it->state, "selected");
}

}  // namespace
}  // namespace wavelark::desktop_ui::test
