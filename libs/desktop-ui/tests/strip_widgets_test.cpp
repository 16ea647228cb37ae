/*
 * Draws the strip widgets in a headless ImGui window and checks the vertices they paint, the
 * values they return and the space they take. A rig's frame() runs the current body once, and
 * mouse and key helpers change the input and then draw a frame, so widgets see a gesture as
 * successive frames. The rigs derived from it bind one widget each and keep its latest or
 * accumulated results for the assertions. Expected positions are worked out from the widget's
 * rectangle or the window padding, and exact colours pick out the painted parts. Theme, language
 * and key set outlive a rig, so tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <vector>

#include <imgui_internal.h>

#include "imgui_headless.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/dock_command.hpp"
#include "wavelark/desktop_ui/keyboard_set.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/strip_widgets.hpp"
#include "wavelark/desktop_ui/theme.hpp"

namespace wavelark::desktop_ui::test {

namespace {

// A borderless window at the origin whose body runs `body` every frame;
// `painted` holds the vertices that the body itself added in the last frame.
struct WidgetRig {
    // Declared first, so the toolkit's context exists before the constructor's body asks for its
    // IO.
    ImGuiHeadless gui;
    // An empty default lets a rig draw a frame before a test has set its own body.
    std::function<void()> body = [] {};
    std::vector<ImDrawVert> painted;
    // How far the body moved the layout cursor down, item spacing included; 0 when the body laid
    // out no item.
    float advanced = 0.0f;

    WidgetRig() { ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard; }
    void frame() {
        gui.frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 800));
            ImGui::Begin("rig", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ImDrawList* dl = ImGui::GetWindowDrawList();
            // Exact corners: the fills' soft edges would move every point by half a pixel.
            dl->Flags &= ~ImDrawListFlags_AntiAliasedFill;
            // Begin has already added the window's own background, so the body's vertices start at
            // this index. An index is kept, not a pointer, because the buffer may be reallocated
            // as the body paints.
            const int first = dl->VtxBuffer.Size;
            const float top = ImGui::GetCursorPosY();
            body();
            advanced = ImGui::GetCursorPosY() - top;
            // Copied before End, so that nothing End may add is counted and the vertices stay
            // readable after the draw list is reused.
            painted.assign(dl->VtxBuffer.Data + first, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
            ImGui::End();
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // The frame drawn at the new place lets the widget see the hover or the drag step before the
    // next input changes.
    void move(float x, float y) {
        gui.mouse_at(x, y);
        frame();
    }
    void press(bool down) {
        gui.mouse_down(down);
        frame();
    }
    // Takes three frames: hover, press, release. Afterwards a rig's latest result is that of the
    // release frame, so a test for something reported on the press has to call move and press
    // itself.
    void click(float x, float y) {
        move(x, y);
        press(true);
        press(false);
    }
    std::set<ImU32> colours() const {
        std::set<ImU32> out;
        for (const ImDrawVert& v : painted) out.insert(v.col);
        return out;
    }
    // The vertical extent of the painted vertices of one colour (empty: none).
    std::pair<float, float> y_range(ImU32 colour) const {
        // The start values are inverted: if no vertex has the colour, lo stays above hi and hi -
        // lo is negative, which fails a size check and does not pass as zero.
        float lo = 1e9f, hi = -1e9f;
        for (const ImDrawVert& v : painted)
            if (v.col == colour) lo = std::min(lo, v.pos.y), hi = std::max(hi, v.pos.y);
        return {lo, hi};
    }
    bool has_point(ImVec2 p, float tolerance = 0.01f) const {
        for (const ImDrawVert& v : painted)
            if (std::fabs(v.pos.x - p.x) < tolerance && std::fabs(v.pos.y - p.y) < tolerance) return true;
        return false;
    }
};

// Leaves a body in the rig that refers to this call's parameters, so the rig needs a new body
// before it draws another frame. The vertices are returned as a copy and survive the next icon.
std::vector<ImDrawVert> icon_vertices(WidgetRig& rig, ImVec2 min, ImVec2 max, std::string_view name) {
    rig.body = [&] { paint_icon(*ImGui::GetWindowDrawList(), min, max, name, IM_COL32_WHITE); };
    rig.frame();
    return rig.painted;
}

// Compares positions only, in painting order and without a tolerance: the same drawing code with
// the same rectangle gives the same floats. Colours play no part.
bool same_vertices(const std::vector<ImDrawVert>& a, const std::vector<ImDrawVert>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].pos.x != b[i].pos.x || a[i].pos.y != b[i].pos.y) return false;
    return true;
}


}  // namespace

// ---- icons ------------------------------------------------------------------------

TEST(PaintIcon, PlayFillsItsTriangle) {
    WidgetRig rig;
    icon_vertices(rig, ImVec2(0, 0), ImVec2(20, 20), "play");
    // With soft edges off, a filled triangle is its three corners and nothing else; a fringe would
    // add three more vertices.
    ASSERT_EQ(rig.painted.size(), 3u);
    // The corners are fractions of the rectangle: 0.28 * 20 = 5.6, 0.18 * 20 = 3.6 and 0.82 * 20 =
    // 16.4.
    for (const ImVec2 p : {ImVec2(5.6f, 3.6f), ImVec2(16.4f, 10.0f), ImVec2(5.6f, 16.4f)})
        EXPECT_TRUE(rig.has_point(p)) << p.x << "," << p.y;
}

TEST(PaintIcon, StrokeWidthIsClamped) {
    // The width is size / 14 held within 1.2 to 2.4. Size 10 would give 0.71 and becomes 1.2, 60
    // would give 4.29 and becomes 2.4; 16.8 and 33.6 are where the limits begin.
    EXPECT_FLOAT_EQ(icon_stroke_width(10.0f), 1.2f);
    EXPECT_FLOAT_EQ(icon_stroke_width(16.8f), 1.2f);
    EXPECT_FLOAT_EQ(icon_stroke_width(20.0f), 20.0f / 14.0f);
    EXPECT_FLOAT_EQ(icon_stroke_width(33.6f), 2.4f);
    EXPECT_FLOAT_EQ(icon_stroke_width(60.0f), 2.4f);
    // A soft-edged line's solid core is its width less one point of fringe. The toolkit
    // scales its normals by the processor's approximate reciprocal square root, whose
    // relative error (up to 1.5 * 2^-12) differs between makers of processors.
    WidgetRig rig;
    for (const auto& [w, l] : {std::pair{10.0f, 1.2f}, std::pair{60.0f, 2.4f}}) {
        icon_vertices(rig, ImVec2(0, 0), ImVec2(w, w), "minus");
        // The fringe vertices carry a transparent form of the colour, so matching opaque white
        // measures the solid core alone.
        const auto [lo, hi] = rig.y_range(IM_COL32_WHITE);
        // 1.5 * 2^-12 is about 3.7e-4, just under the 4e-4 allowed; the 1e-5 is for rounding. Size
        // 60 expects a core of 1.4 points, within about 5.7e-4.
        EXPECT_NEAR(hi - lo, l - 1.0f, (l - 1.0f) * 4e-4f + 1e-5f) << w;
    }
}

TEST(PaintIcon, NamesMatchExactly) {
    WidgetRig rig;
    // An unknown name still paints something, and that drawing is the yardstick for the
    // comparisons below.
    const auto fallback = icon_vertices(rig, ImVec2(0, 0), ImVec2(20, 20), "no such icon");
    EXPECT_FALSE(fallback.empty());
    // Case, a trailing space and an empty name each miss: names are neither folded nor trimmed.
    for (const char* name : {"Play", "play ", ""}) EXPECT_TRUE(same_vertices(icon_vertices(rig, ImVec2(0, 0), ImVec2(20, 20), name), fallback)) << name;
    // Shows that the comparison can tell drawings apart; without it the loop above would also pass
    // if every name drew the fallback.
    EXPECT_FALSE(same_vertices(icon_vertices(rig, ImVec2(0, 0), ImVec2(20, 20), "play"), fallback));
    // Every listed name has its own drawing.
    for (const char* name : {"stop", "record", "ffwd", "rewind", "rtz", "end", "loop", "zoom", "trim", "link", "plus",
                             "minus", "note", "gear", "wave", "click", "pencil", "grabber", "speaker", "selector",
                             "scrubber", "triangle_down", "triangle_right"})
        EXPECT_FALSE(same_vertices(icon_vertices(rig, ImVec2(0, 0), ImVec2(20, 20), name), fallback)) << name;
}

TEST(PaintIcon, WideRectangleStretchesPointsNotRadii) {
    WidgetRig rig;
    icon_vertices(rig, ImVec2(0, 0), ImVec2(40, 20), "play");
    // x scales with the width and y with the height: 0.28 * 40 = 11.2, while 0.18 * 20 stays 3.6.
    for (const ImVec2 p : {ImVec2(11.2f, 3.6f), ImVec2(32.8f, 10.0f), ImVec2(11.2f, 16.4f)}) EXPECT_TRUE(rig.has_point(p));
    icon_vertices(rig, ImVec2(0, 0), ImVec2(40, 20), "record");
    ASSERT_FALSE(rig.painted.empty());
    for (const ImDrawVert& v : rig.painted) {
        const float r = std::hypot(v.pos.x - 20.0f, v.pos.y - 10.0f);
        // The radius comes from the width alone, 0.27 * 40 = 10.8, the same in all directions, so
        // the disc stays round in a rectangle twice as wide as high.
        EXPECT_NEAR(r, 0.27f * 40.0f, 1e-3f);
    }
}

// ---- fader --------------------------------------------------------------------------

TEST(FaderLaw, PlacesAndRoundTrips) {
    EXPECT_FLOAT_EQ(fader_position(12.0f), 1.0f);
    EXPECT_FLOAT_EQ(fader_position(30.0f), 1.0f);
    EXPECT_FLOAT_EQ(fader_position(-24.0f), 0.25f);
    EXPECT_FLOAT_EQ(fader_position(-144.0f), 0.0f);
    EXPECT_FLOAT_EQ(fader_position(-200.0f), 0.0f);
    // What is not a number goes to the bottom in both directions, so a bad level can neither move
    // the cap off its travel nor come back as NaN.
    EXPECT_FLOAT_EQ(fader_position(nan), 0.0f);
    EXPECT_FLOAT_EQ(fader_volume(nan), -144.0f);
    EXPECT_FLOAT_EQ(fader_volume(2.0f), 12.0f);
    // Each direction is swept through the other, which shows that the two functions are inverses
    // between the limits and not just at the table's points.
    for (float db = -143.0f; db <= 12.0f; db += 1.0f) EXPECT_NEAR(fader_volume(fader_position(db)), db, 2e-3f) << db;
    for (float p = 0.0f; p <= 1.0f; p += 0.05f) EXPECT_NEAR(fader_position(fader_volume(p)), p, 1e-5f) << p;
}

namespace {

// A fader over [100, 100]–[140, 400]: travel 286 points, bottom at y 393.
struct FaderRig : WidgetRig {
    // Starts at the bottom of the travel, so a drag's distance over 286 is directly the position
    // it should reach.
    float db = -144.0f;
    // One entry per frame, empty when the fader reported no change.
    std::vector<std::optional<float>> results;
    FaderRig() {
        body = [this] {
            const FaderResult r = volume_fader(ImVec2(100, 100), ImVec2(140, 400), db, ImGui::GetID("fader"));
            results.push_back(r.volume_db);
            // Feeds the value back as a caller would, so the next frame draws the cap where the
            // drag put it.
            if (r.volume_db) db = *r.volume_db;
        };
    }
    // The law's position turned into a y, which grows downwards: -24 dB is at 0.25, so 393 - 0.25
    // * 286 = 321.5.
    float cap_y() const { return 393.0f - fader_position(db) * 286.0f; }
    // Presses on the cap and moves it by `dy` in one frame.
    std::optional<float> drag(float dy) {
        move(120, cap_y());
        press(true);
        move(120, cap_y() + dy);
        // Read before the release, whose frame appends an entry of its own.
        const auto moved = results.back();
        press(false);
        return moved;
    }
    bool any_value() const {
        return std::any_of(results.begin(), results.end(), [](const auto& v) { return v.has_value(); });
    }
};

}  // namespace

TEST(VolumeFader, CapFollowsTheLaw) {
    // Top at +12, a quarter up at -24, the bottom for -144 and what is not a level.
    const std::pair<float, float> cases[] = {{12.0f, 107.0f}, {-24.0f, 321.5f}, {-144.0f, 393.0f}, {nan, 393.0f}};
    for (const auto& [db, y] : cases) {
        FaderRig rig;
        rig.db = db;
        rig.frame();
        // This colour belongs to the cap, so its extent gives the cap's centre and height without
        // the rest of the fader.
        const auto [top, bottom] = rig.y_range(rgb(0x46, 0x46, 0x48));
        EXPECT_FLOAT_EQ((top + bottom) * 0.5f, y) << db;
        EXPECT_FLOAT_EQ(bottom - top, 22.0f) << db;
    }
}

TEST(VolumeFader, DragsAlongTheTravel) {
    {
        FaderRig rig;
        // 286 points up is the whole travel, from the bottom at -144 to the top at +12.
        EXPECT_FLOAT_EQ(rig.drag(-286.0f).value_or(nan), 12.0f);
    }
    {
        FaderRig rig;
        ImGui::GetIO().KeyCtrl = true;
        // Ctrl slows the drag to a tenth: the full 286 points move the position from 0 to 0.1
        // only.
        EXPECT_FLOAT_EQ(rig.drag(-286.0f).value_or(nan), fader_volume(0.1f));
    }
    for (const bool original : {false, true}) {
        FaderRig rig;
        rig.db = -24.0f;
        mark_original_key_set(original ? "original" : "audition");
        ImGui::GetIO().KeyShift = true;
        // The toolkit keeps the pointer on whole points.
        const float moved = rig.drag(-24.0f).value_or(nan);
        // Shift depends on the key set. From 0.25, 24 points up add 24 / 286 to reach 0.334 with
        // the original set, and three times that to reach 0.502 with the other. The cap starts at
        // y 321.5; both ends lose the same half point, so the distance stays 24.
        EXPECT_NEAR(moved, fader_volume(0.25f + (original ? 1.0f : 3.0f) * 24.0f / 286.0f), 1e-4f) << original;
    }
    // The key set is not part of the rig, so the tests that follow would otherwise inherit the
    // last one of the loop.
    mark_original_key_set("audition");
}

TEST(VolumeFader, AltClickAndDoubleClickGiveZero) {
    {
        FaderRig rig;
        rig.click(120, 200);
        // The click lands at y 200, far from the cap at 393: the fader does not jump to the
        // pointer.
        EXPECT_FALSE(rig.any_value()) << "a plain click";
    }
    {
        FaderRig rig;
        ImGui::GetIO().KeyAlt = true;
        rig.click(120, 200);
        // The last frame of a click is the release, so that is where the Alt-click's value is
        // expected.
        EXPECT_EQ(rig.results.back(), std::optional<float>(0.0f));
    }
    {
        FaderRig rig;
        rig.click(120, 200);
        rig.press(true);
        // The click before is the first half; the second press alone reports zero, and its release
        // reports nothing more.
        EXPECT_EQ(rig.results.back(), std::optional<float>(0.0f));
        rig.press(false);
        EXPECT_FALSE(rig.results.back().has_value());
    }
}

// ---- pan --------------------------------------------------------------------------------

TEST(PanText, Table) {
    const std::pair<float, const char*> cases[] = {
        {0.004f, "0"}, {-0.004f, "0"}, {-1.0f, "<100"}, {1.0f, "100>"}, {-0.37f, "<37"}, {0.5f, "50>"}, {nan, "0"},
    };
    // The text is the percentage with a mark on the side it leans to: -0.37 gives "<37" and 0.5
    // gives "50>". 0.004 is only 0.4 percent and reads as a centred "0" without a mark, as does
    // NaN.
    for (const auto& [v, text] : cases) EXPECT_EQ(pan_value_text(v), text) << v;
}

TEST(PanKnob, DragTurnsAndDoubleClickCentres) {
    // At centre the arc has no length, so all its points coincide at the top of the circle: y = 50
    // - 10 = 40.
    const auto arc = pan_arc_points(ImVec2(50, 50), 10.0f, 0.0f);
    for (const ImVec2& p : arc) {
        EXPECT_FLOAT_EQ(p.x, arc.front().x);
        EXPECT_FLOAT_EQ(p.y, arc.front().y);
    }
    EXPECT_NEAR(arc.front().y, 40.0f, 1e-4f);  // straight up

    WidgetRig rig;
    float pan = 0.0f;
    rig.body = [&] { pan_knob(40.0f, pan, "Pan"); };
    // The knob is the window's first item, so its 40-point square starts at the padding and its
    // centre is 20 points further in.
    const float cx = ImGui::GetStyle().WindowPadding.x + 20.0f, cy = ImGui::GetStyle().WindowPadding.y + 20.0f;
    rig.move(cx, cy);
    rig.press(true);
    rig.move(cx + 20.0f, cy - 10.0f);
    // Rightward and upward travel add up at 100 points per unit: (20 + 10) / 100 = 0.3.
    EXPECT_NEAR(pan, 0.3f, 1e-5f);
    rig.move(cx + 400.0f, cy);
    // 400 points would be far past the end; the value stops at 1.
    EXPECT_FLOAT_EQ(pan, 1.0f);
    rig.press(false);
    // A full click first, so that the next press counts as the second of a double click and resets
    // the value on the press itself.
    rig.click(cx, cy);
    rig.press(true);
    EXPECT_FLOAT_EQ(pan, 0.0f);
    rig.press(false);
}

// ---- surround panner --------------------------------------------------------------------

namespace {

struct PannerRig : WidgetRig {
    float side = 100.0f;
    std::vector<PannerSpeaker> speakers{{"L", -1, 1, false}, {"R", 1, 1, false}, {"Ls", -1, -1, false},
                                        {"Top", 0, 0, true}};
    bool has_height = false;
    // Replaced every frame, so it shows the edit of the latest frame only.
    PannerEdit last;
    PannerRig() {
        // The inputs are constants and edits are not written back, so each gesture starts from the
        // same state, such as a divergence of 0.4.
        body = [this] { last = surround_panner(side, speakers, 0.2f, 0.3f, 0.4f, has_height, 0.5f); };
    }
    ImVec2 centre() const {
        const ImVec2 pad = ImGui::GetStyle().WindowPadding;
        return ImVec2(pad.x + side * 0.5f, pad.y + side * 0.5f);
    }
};

}  // namespace

TEST(SurroundPanner, FieldEdits) {
    PannerRig rig;
    const ImVec2 o = rig.centre();
    // Half the field's width for a side of 100: the field ends 6 points inside the widget's
    // square.
    const float n = 44.0f;
    // A click anywhere in the square places the puck there.
    rig.click(o.x + n * 0.5f, o.y + n * 0.25f);
    // 22 points right is 22 / 44 = 0.5. 11 points down is -0.25, since the field's y grows
    // upwards, against the screen's.
    EXPECT_EQ(rig.last, (PannerEdit{PannerEdit::Position{0.5f, -0.25f}}));
    // A double click gives front centre wherever it lands.
    rig.press(true);
    EXPECT_EQ(rig.last, (PannerEdit{PannerEdit::Position{0.0f, 1.0f}}));
    rig.press(false);
    // A drag past the field's edge clamps to the square's.
    rig.move(o.x, o.y);
    rig.press(true);
    rig.move(o.x + 300.0f, o.y - 300.0f);
    // 300 / 44 is about 6.8 on each axis, and each is limited to 1 on its own.
    EXPECT_EQ(rig.last, (PannerEdit{PannerEdit::Position{1.0f, 1.0f}}));
    rig.press(false);
    // Alt-drag changes only the divergence; an Alt-click nothing.
    ImGui::GetIO().KeyAlt = true;
    rig.move(o.x, o.y);
    rig.press(true);
    rig.move(o.x + 10.0f, o.y - 20.0f);
    const auto* wider = std::get_if<PannerEdit::Divergence>(&rig.last.edit);
    ASSERT_NE(wider, nullptr);
    // 20 points up add 0.2 to the 0.4 passed in; the 10 points sideways do not count.
    EXPECT_NEAR(wider->value, 0.6f, 1e-6f);
    rig.press(false);
    // The release frame carries no edit at all, not a repeat of the last value.
    EXPECT_EQ(rig.last, PannerEdit{});
    ImGui::GetIO().KeyAlt = false;
}

TEST(SurroundPanner, RowsAndNames) {
    for (const bool height : {false, true}) {
        PannerRig rig;
        const float row = 11.0f + ImGui::GetStyle().ItemSpacing.y;
        rig.has_height = height;
        rig.frame();
        // Each row is 11 points and one item spacing. With a spacing of 4, a side of 100 gives 100
        // + 4 + 15 = 119 without height and 134 with it.
        EXPECT_FLOAT_EQ(rig.advanced, rig.side + ImGui::GetStyle().ItemSpacing.y + (height ? 2 : 1) * row) << height;
    }
    // Names are drawn from 70 points up.
    for (const float side : {60.0f, 100.0f}) {
        PannerRig rig;
        rig.side = side;
        rig.frame();
        // Names are found by difference: the same panner is drawn again with empty names, and
        // fewer vertices mean that text was there before.
        const std::size_t named = rig.painted.size();
        for (auto& s : rig.speakers) s.name.clear();
        rig.frame();
        EXPECT_EQ(named > rig.painted.size(), side >= 70.0f) << side;
    }
    // A click on the "div" row sets the divergence; a row edit wins.
    PannerRig rig;
    const ImVec2 pad = ImGui::GetStyle().WindowPadding;
    // The bar starts 16 points in and ends 2 short of the square's right edge, which for a side of
    // 100 leaves 82 points.
    const float bar_x0 = pad.x + 16.0f, bar_w = rig.side - 18.0f;
    // 5.5 is the middle of the 11-point row, and half the bar's width should give 0.5.
    rig.click(bar_x0 + 0.5f * bar_w, pad.y + rig.side + ImGui::GetStyle().ItemSpacing.y + 5.5f);
    EXPECT_EQ(rig.last, (PannerEdit{PannerEdit::Divergence{0.5f}}));
}

// In Thai the rows' labels are longer: the bars start after the longer label.
TEST(SurroundPanner, ThaiRowLabelsMoveTheBar) {
    // Restores the thread's language in its destructor, so that a failed ASSERT, which returns
    // from the test early, cannot leave Thai on for later tests.
    struct Thai {
        Thai() { set_thread_language(Language::Thai); }
        ~Thai() { set_thread_language(std::nullopt); }
    } thai;
    PannerRig rig;
    rig.has_height = true;
    const std::string label = translate("div");
    // If a label had no translation the bar would not need to move and the rest would prove
    // nothing.
    ASSERT_NE(label, "div");
    ASSERT_NE(translate("z"), "z");
    const ImVec2 pad = ImGui::GetStyle().WindowPadding;
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    // The start is worked out as the panner must do it: 3 points plus the wider of the two labels
    // at size 8, shared by both rows.
    const float bar_x0 = pad.x + 3.0f + std::max(font->CalcTextSizeA(8.0f, 1e30f, 0.0f, label.c_str()).x,
                                                 font->CalcTextSizeA(8.0f, 1e30f, 0.0f, translate("z").c_str()).x);
    // Makes sure the labels really push the bar beyond its usual 16 points.
    ASSERT_GT(bar_x0, pad.x + 16.0f);
    const float bar_x1 = pad.x + rig.side - 2.0f;
    rig.click(bar_x0 + 0.25f * (bar_x1 - bar_x0), pad.y + rig.side + ImGui::GetStyle().ItemSpacing.y + 5.5f);
    const auto* edit = std::get_if<PannerEdit::Divergence>(&rig.last.edit);
    ASSERT_NE(edit, nullptr);
    // The bar is shorter than 82 points, so one point is worth more than 0.012 and an exact value
    // cannot be asked for.
    EXPECT_NEAR(edit->value, 0.25f, 0.02f);  // the pointer lands on whole points
    // A click on the label is left of the bar: no divergence.
    rig.click(pad.x + 2.0f, pad.y + rig.side + ImGui::GetStyle().ItemSpacing.y + 5.5f);
    // A press in the row but before the bar is still an edit; its value is held at 0.
    EXPECT_EQ(rig.last, (PannerEdit{PannerEdit::Divergence{0.0f}}));
    // The height row's bar lines up with it.
    const float row = 11.0f + ImGui::GetStyle().ItemSpacing.y;
    // One row lower than the first click. The same bar_x0 serves here, so a bar with a start of
    // its own would miss 0.75.
    rig.click(bar_x0 + 0.75f * (bar_x1 - bar_x0), pad.y + rig.side + ImGui::GetStyle().ItemSpacing.y + row + 5.5f);
    const auto* height = std::get_if<PannerEdit::Elevation>(&rig.last.edit);
    ASSERT_NE(height, nullptr);
    EXPECT_NEAR(height->value, 0.75f, 0.02f);
}

// ---- meters ------------------------------------------------------------------------------

namespace {

// One meter over [0, 0]–[10, 104]: bar bottom 103, full height 100.
struct MeterRig : WidgetRig {
    // The body refers to this call's arguments, so it draws its single frame here; set a new body
    // or call meter again before any other frame.
    void meter(float level, float peak, bool clip = false) {
        body = [&] { paint_level_meter(*ImGui::GetWindowDrawList(), ImVec2(0, 0), ImVec2(10, 104), level, peak, clip); };
        frame();
    }
};

// The dark theme's colours stand for the meter's zones, so the tests that use them switch to that
// theme first.
constexpr ImU32 dark_green = rgb(0x3c, 0xc8, 0x50), dark_yellow = rgb(0xe6, 0xd2, 0x3c), dark_red = rgb(0xe6, 0x32, 0x28);
constexpr ImU32 dark_back = rgb(0x08, 0x08, 0x08), dark_lamp = rgb(0x3c, 0x14, 0x14);

}  // namespace

TEST(LevelMeter, ZonesPeaksAndSilence) {
    DarkTheme dark;
    MeterRig rig;
    rig.meter(1.0f, 0.0f);
    // y_range's first value is the top of a zone. At full level green ends at 58 percent, yellow
    // at 89.5 and red at 100, which is y 45, 13.5 and 3.
    EXPECT_FLOAT_EQ(rig.y_range(dark_green).first, 103.0f - 58.0f);
    EXPECT_FLOAT_EQ(rig.y_range(dark_yellow).first, 103.0f - 89.5f);
    EXPECT_FLOAT_EQ(rig.y_range(dark_red).first, 3.0f);

    // 10^-1.5 is -30 dB, which the scale puts at 0.2: 103 - 20 = 83, well inside green.
    rig.meter(std::pow(10.0f, -1.5f), 0.0f);
    EXPECT_NEAR(rig.y_range(dark_green).first, 83.0f, 1e-3f);
    EXPECT_FALSE(rig.colours().contains(dark_yellow));
    EXPECT_FALSE(rig.colours().contains(dark_red));

    // With no level, the only coloured part is the peak mark, which takes the colour of the zone
    // it lies in: -1 dB is red, -6 dB yellow.
    rig.meter(0.0f, std::pow(10.0f, -1.0f / 20.0f));
    EXPECT_TRUE(rig.colours().contains(dark_red));
    rig.meter(0.0f, std::pow(10.0f, -6.0f / 20.0f));
    EXPECT_TRUE(rig.colours().contains(dark_yellow));
    EXPECT_FALSE(rig.colours().contains(dark_red));

    // 1e-5 is -100 dB. Comparing the full colour set shows that neither a bar nor a peak mark is
    // painted for it, for zero or for NaN.
    for (const float quiet : {0.0f, 1e-5f, nan}) {
        rig.meter(quiet, quiet);
        EXPECT_EQ(rig.colours(), (std::set<ImU32>{dark_back, dark_lamp})) << quiet;
    }
    rig.meter(0.0f, 0.0f, true);
    // When clipped, the lamp takes the red in place of its dark colour, which is no longer
    // painted.
    EXPECT_EQ(rig.colours(), (std::set<ImU32>{dark_back, dark_red}));
    EXPECT_FLOAT_EQ(meter_fraction(-30.0f), 0.2f);
    EXPECT_FLOAT_EQ(meter_fraction(-60.0f), 0.05f);
}

TEST(MeterBank, BarsAndLabels) {
    DarkTheme dark;
    WidgetRig rig;
    const std::vector<float> levels(10, 0.0f);
    const std::vector<std::string> labels{"Left"};
    // Ten bars with nine gaps do not fit in 5 points, and there are fewer labels than bars; both
    // have to be accepted.
    rig.body = [&] { meter_bank(*ImGui::GetWindowDrawList(), ImVec2(0, 0), ImVec2(5, 100), levels, labels, false); };
    rig.frame();
    // Narrower than its gaps: every bar is still one point wide.
    std::set<float> lefts;
    for (const ImDrawVert& v : rig.painted)
        if (v.col == dark_back) lefts.insert(v.pos.x);
    // The set holds both edges of each bar. One point wide with one point between, ten bars give
    // the twenty values 0 to 19, the last bar lying from 18 to 19.
    EXPECT_EQ(lefts.size(), 20u);
    EXPECT_TRUE(lefts.contains(18.0f) && lefts.contains(19.0f));
    // One label, turned upwards and centred on the first bar, below it.
    const ImU32 grey = rgb(0x8a, 0x8a, 0x8a);
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (const ImDrawVert& v : rig.painted)
        if (v.col == grey)
            x0 = std::min(x0, v.pos.x), x1 = std::max(x1, v.pos.x), y0 = std::min(y0, v.pos.y), y1 = std::max(y1, v.pos.y);
    ASSERT_LT(x0, x1);
    // Text of four letters is wider than high, so being higher than wide shows that it was turned.
    EXPECT_GT(y1 - y0, x1 - x0);
    // The first bar lies from 0 to 1, so its centre is 0.5; the glyphs' own shapes account for the
    // tolerance.
    EXPECT_NEAR((x0 + x1) * 0.5f, 0.5f, 2.0f);
    EXPECT_LE(y1, 84.0f + 2.0f + 14.0f + 0.01f);
    EXPECT_GE(y0, 84.0f - 30.0f);
}

// A 5.1 bank's six turned labels each stay inside their own bar's room,
// in a strip's meter (36 points) and a narrow strip's (26): none runs into
// its neighbour's.
TEST(MeterBank, NarrowBarsKeepTheirLabelsApart) {
    DarkTheme dark;
    const std::vector<float> levels(6, 0.0f);
    const std::vector<std::string> labels{"L", "R", "C", "LFE", "Ls", "Rs"};
    // Inside the window's clip rectangle, where the labels are laid out before they turn.
    constexpr float left = 40.0f;
    for (const float width : {36.0f, 26.0f}) {
        WidgetRig rig;
        rig.body = [&] {
            meter_bank(*ImGui::GetWindowDrawList(), ImVec2(left, 0), ImVec2(left + width, 100), levels, labels, false);
        };
        rig.frame();
        // The labels' vertices come a label at a time, between the bars'.
        const ImU32 grey = rgb(0x8a, 0x8a, 0x8a);
        // The horizontal extent of each label, in painting order, which is the order of the
        // labels.
        std::vector<std::pair<float, float>> spans;
        bool in_label = false;
        for (const ImDrawVert& v : rig.painted) {
            // Any other colour ends the current run, so the next grey vertex opens a new label's
            // span.
            if (v.col != grey) {
                in_label = false;
                continue;
            }
            if (!in_label) spans.emplace_back(v.pos.x, v.pos.x);
            in_label = true;
            spans.back().first = std::min(spans.back().first, v.pos.x);
            spans.back().second = std::max(spans.back().second, v.pos.x);
        }
        // Fatal on purpose: the loop below uses the index to look up a label, and merged or absent
        // labels would shift the pairing.
        ASSERT_EQ(spans.size(), 6u) << width;
        // Six bars share the width less five one-point gaps, plus one gap each: 36 gives 6.17
        // points and 26 gives 4.5.
        const float pitch = (width - 5.0f) / 6.0f + 1.0f;
        for (std::size_t i = 0; i < spans.size(); ++i) {
            // A bar's room reaches half a gap to either side. At width 26 the second label must
            // stay within 44 and 48.5.
            EXPECT_GE(spans[i].first, left + pitch * static_cast<float>(i) - 0.5f - 0.01f) << labels[i] << " " << width;
            EXPECT_LE(spans[i].second, left + pitch * static_cast<float>(i + 1) - 0.5f + 0.01f) << labels[i] << " " << width;
        }
    }
}

// ---- buttons -----------------------------------------------------------------------------

TEST(StripButtons, StatesAndSizes) {
    DarkTheme dark;
    WidgetRig rig;
    bool armed = false, clicked = false;
    rig.body = [&] { clicked = record_enable_button(30, 20, armed, "Record").clicked; };
    rig.frame();
    EXPECT_TRUE(rig.colours().contains(rgb(0x30, 0x30, 0x30)));
    armed = true;
    rig.frame();
    EXPECT_TRUE(rig.colours().contains(rgb(0xd6, 0x34, 0x2e)));
    const ImVec2 pad = ImGui::GetStyle().WindowPadding;
    bool seen = false;
    // Accumulated over the three frames of the click, because the button reports it in one of them
    // and a plain assignment could lose it.
    rig.body = [&] { seen |= record_enable_button(30, 20, armed, "Record").clicked; };
    rig.click(pad.x + 15, pad.y + 10);
    EXPECT_TRUE(seen);
    // An unusable size takes no space.
    DotButtonStyle style;
    rig.body = [&] { dot_button(nan, 20, style, false); dot_button(5000, 20, style, false); };
    rig.frame();
    // Neither NaN nor 5000 lays out an item, so not even the item spacing is added.
    EXPECT_FLOAT_EQ(rig.advanced, 0.0f);
    rig.body = [&] { toggle_button(40, 18, "M", true, rgb(200, 180, 40), "Mute"); };
    rig.frame();
    EXPECT_TRUE(rig.colours().contains(rgb(200, 180, 40)));
    // When on, the button is filled with the given colour and this dark one is painted with it.
    EXPECT_TRUE(rig.colours().contains(rgb(0x10, 0x10, 0x10)));
    // A long label is cut inside the frame.
    rig.body = [&] { selector_button(60, 18, "A very long output name", IM_COL32_WHITE, "Output"); };
    rig.frame();
    for (const ImDrawVert& v : rig.painted)
        if (v.col == IM_COL32_WHITE) {
            // For a 60 by 18 button the limit comes to 51.6 points from its left edge, short of
            // the frame's end at 60.
            EXPECT_LE(v.pos.x, pad.x + 60 - 0.8f * 18 - 2 + 8) << v.pos.x;
        }
}

// What the strips' labels take from the toolkit without asking it again: a
// line's height is its size, and a prefix's width is its characters'
// advances summed in order.
TEST(StripButtons, ALineMeasuresAsItsCharactersInOrder) {
    WidgetRig rig;
    // The current font is set when a frame starts, so one has to run before GetFont.
    rig.frame();
    ImFont* font = ImGui::GetFont();
    for (const float size : {7.0f, 8.0f, 11.16f, 12.0f})
        for (const std::string_view label : {"A very long output name", "Analog 1 + 2 (Stereo)", "\u0e40\u0e2d\u0e32\u0e15\u0e4c", "", "\u00e9t\u00e9 \u2026"}) {
            const auto measure = [&](std::string_view t) {
                // The end is passed explicitly because a view cut from the label has no terminator
                // of its own.
                return font->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size());
            };
            EXPECT_EQ(measure(label).y, size) << label;
            float sum = 0.0f;
            // Steps by whole UTF-8 characters: bytes of the form 10xxxxxx continue the one before,
            // so a Thai letter is taken as three bytes and an accented e as two.
            for (std::size_t at = 0; at < label.size();) {
                std::size_t next = at + 1;
                while (next < label.size() && (static_cast<unsigned char>(label[next]) & 0xC0) == 0x80) ++next;
                sum += measure(label.substr(at, next - at)).x;
                // Compared exactly, not nearly: the sum is built in the same order as the
                // toolkit's, so the rounding is the same too.
                EXPECT_EQ(measure(label.substr(0, next)).x, sum) << label << " to " << next;
                at = next;
            }
        }
}

// ---- value entry field ----------------------------------------------------------------------

namespace {

struct EntryRig : WidgetRig {
    std::optional<float> value;
    ValueEntryResult last;
    // Keeps every value reported over the rig's life, so a test can show that one was given
    // exactly once or not at all.
    std::vector<float> values;
    ImGuiID salt = 0;
    EntryRig() {
        body = [this] {
            // Taken inside the window, since an ID depends on the window it is asked in. It is 0
            // until the first frame, so editing() means something only after one.
            salt = ImGui::GetID("volume-value");
            last = value_entry_field(salt, ImVec2(100, 100), ImVec2(160, 116), "-6.0",
                                     "-6.0", &parse_db_text);
            if (last.value) values.push_back(*last.value);
            ImGui::SetCursorScreenPos(ImVec2(300, 300));
            // Gives a click at (320, 310) somewhere else to land, so the field loses the focus.
            ImGui::Button("elsewhere");
        };
    }
    bool editing() const { return toolkit_record(gui.context(), salt, "active") != nullptr; }
    void type(const char* text) {
        ImGui::GetIO().AddInputCharactersUTF8(text);
        frame();
    }
    // Two frames, down and up, so the key can be pressed again. A result that lasts one frame is
    // gone from `last` afterwards, though `values` keeps it.
    void key(ImGuiKey k) {
        gui.press(k);
        frame();
        gui.release_keys();
        frame();
    }
    // Selecting everything makes the new text replace the one the field opened with; Ctrl is let
    // go before the characters arrive.
    void select_all_and_type(const char* text) {
        ImGui::GetIO().KeyCtrl = true;
        key(ImGuiKey_A);
        ImGui::GetIO().KeyCtrl = false;
        type(text);
    }
    void open() { click(130, 108); }
};

}  // namespace

TEST(ValueEntryField, ClickOpensFocusedInTheSameFrame) {
    EntryRig rig;
    rig.frame();
    EXPECT_FALSE(rig.editing());
    rig.move(130, 108);
    rig.press(true);
    // The press alone does not open the field, the release does; that leaves a press free to be
    // part of another gesture.
    EXPECT_FALSE(rig.editing());
    rig.press(false);
    EXPECT_TRUE(rig.editing());
    EXPECT_TRUE(rig.last.response.has_focus);
    rig.frames(2);
    EXPECT_TRUE(rig.editing());
    EXPECT_TRUE(rig.values.empty());
}

TEST(ValueEntryField, KeyboardActivationOpens) {
    EntryRig rig;
    // A copy of the rig's usual body, wrapped for one frame and then put back.
    const auto field = rig.body;
    rig.body = [&] {
        ImGui::ActivateItem(ImGui::GetID("volume-value"));
        field();
    };
    rig.frame();
    rig.body = field;
    // The toolkit acts on an activation request in the frame after it, and the plain body shows
    // that one request is enough.
    rig.frame();
    EXPECT_TRUE(rig.editing());
    EXPECT_TRUE(rig.last.response.has_focus);
}

TEST(ValueEntryField, EnterAcceptsForOneFrame) {
    EntryRig rig;
    rig.open();
    rig.select_all_and_type("-3,5 dB");
    // Not key(), which would run a second frame and overwrite the result this test has to read.
    rig.gui.press(ImGuiKey_Enter);
    rig.frame();
    // The decimal comma and the unit are both accepted.
    EXPECT_EQ(rig.last.value, std::optional<float>(-3.5f));
    rig.gui.release_keys();
    rig.frame();
    EXPECT_FALSE(rig.last.value.has_value());
    EXPECT_FALSE(rig.editing());
    EXPECT_EQ(rig.values, std::vector<float>{-3.5f});
}

TEST(ValueEntryField, BadTextStaysOpenUntilFocusLeaves) {
    EntryRig rig;
    rig.open();
    rig.select_all_and_type("abc");
    rig.key(ImGuiKey_Enter);
    rig.frames(2);
    EXPECT_TRUE(rig.editing());
    EXPECT_TRUE(rig.last.response.has_focus);
    const std::any* text = toolkit_record(ImGui::GetCurrentContext(), rig.salt, "text");
    ASSERT_NE(text, nullptr);
    // The rejected text is kept as typed, not set back to the old value.
    EXPECT_EQ(std::any_cast<std::string>(*text), "abc");
    rig.click(320, 310);
    EXPECT_FALSE(rig.editing());
    // Leaving with text that cannot be parsed closes the field and reports nothing.
    EXPECT_TRUE(rig.values.empty());
}

TEST(ValueEntryField, EscapeWinsAndLeavingParses) {
    {
        EntryRig rig;
        rig.open();
        rig.select_all_and_type("-12");
        // Both keys go down in the same frame, so the field has to choose: cancelling comes before
        // accepting.
        rig.gui.press(ImGuiKey_Escape);
        rig.gui.press(ImGuiKey_Enter);
        rig.frame();
        rig.gui.release_keys();
        rig.frames(2);
        EXPECT_FALSE(rig.editing());
        EXPECT_TRUE(rig.values.empty());
    }
    {
        EntryRig rig;
        rig.open();
        rig.select_all_and_type("-12");
        rig.click(320, 310);
        EXPECT_FALSE(rig.editing());
        // Losing the focus accepts a readable text just as Enter does, and only once.
        EXPECT_EQ(rig.values, std::vector<float>{-12.0f});
    }
}

TEST(ValueEntryField, DoubleClickResetIsNotUndone) {
    EntryRig rig;
    // The click that opens the field also counts as the first half of the double click below.
    rig.open();
    ASSERT_TRUE(rig.editing());
    // The second press of the double click ends editing without a value.
    rig.press(true);
    EXPECT_TRUE(rig.last.response.double_clicked);
    EXPECT_FALSE(rig.editing());
    rig.press(false);
    // A release normally opens the field; after a double click it must not, or the reset would be
    // followed by a new edit.
    EXPECT_FALSE(rig.editing());
    rig.click(320, 310);
    rig.frames(2);
    EXPECT_FALSE(rig.editing());
    // Leaving afterwards must not report the old text, which would overwrite the value just reset.
    EXPECT_TRUE(rig.values.empty());
}

TEST(ValueParsers, Table) {
    struct Case {
        const char* text;
        std::optional<float> db;
        std::optional<float> pan;
    };
    const std::optional<float> none;
    // Decibels are held within -144 and +12, so "+20" gives 12. For pan, "0.25" is taken as a
    // fraction, while "1.5" and "25" are percentages: 0.015 and 0.25. A side mark before or after
    // the number sets the sign. Only the plain hyphen counts as a minus; the typographic one is
    // refused.
    const Case cases[] = {
        {"-6 dB", -6.0f, none},
        {"-4,5", -4.5f, -0.045f},
        {"OFF", -144.0f, none},
        {"+20", 12.0f, 0.2f},
        {"\u22126", none, none},
        {"-infinity", -144.0f, none},
        {"-inf", -144.0f, none},
        {"1e3", 12.0f, 1.0f},
        {"nan", none, none},
        {"inf", none, none},
        {"L50", none, -0.5f},
        {"<50", none, -0.5f},
        {"50>", none, 0.5f},
        {"r50", none, 0.5f},
        {"25", 12.0f, 0.25f},
        {"0.25", 0.25f, 0.25f},
        {"1.5", 1.5f, 0.015f},
        {"-100", -100.0f, -1.0f},
        {"l", none, none},
        {"c", none, none},
        {"", none, none},
        {"<  0.5", none, -0.5f},
        {"1..2", none, none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_db_text(c.text), c.db) << c.text;
        const auto pan = parse_pan_text(c.text);
        // Has to stop the test on a mismatch, as the next lines read both values.
        ASSERT_EQ(pan.has_value(), c.pan.has_value()) << c.text;
        if (pan) {
            EXPECT_FLOAT_EQ(*pan, *c.pan) << c.text;
        }
    }
}

// ---- section header ----------------------------------------------------------------------

TEST(SectionHeader, FollowsTheTheme) {
    // The loop below changes the theme for the whole process; this puts the dark one back whatever
    // the checks do.
    DarkTheme restore;
    WidgetRig rig;
    rig.body = [] { section_header("TRACKS"); };
    // Going back to dark after light shows that the colours are looked up each frame and not kept
    // from an earlier one.
    for (const bool light : {false, true, false}) {
        set_light_theme(light);
        rig.frame();
        const std::set<ImU32> c = rig.colours();
        EXPECT_TRUE(c.contains(light ? rgb(255, 255, 255) : rgb(29, 29, 29))) << light;
        EXPECT_TRUE(c.contains(light ? rgb(45, 47, 53) : rgb(160, 160, 160))) << light;
        EXPECT_TRUE(c.contains(light ? rgb(190, 193, 200) : rgb(22, 22, 22))) << light;
        EXPECT_FLOAT_EQ(rig.advanced, section_header_height + ImGui::GetStyle().ItemSpacing.y);
        // The background's colour alone gives the header's painted height, which excludes the item
        // spacing counted in `advanced`.
        const auto [top, bottom] = rig.y_range(light ? rgb(255, 255, 255) : rgb(29, 29, 29));
        EXPECT_FLOAT_EQ(bottom - top, section_header_height);
    }
}

}  // namespace wavelark::desktop_ui::test
