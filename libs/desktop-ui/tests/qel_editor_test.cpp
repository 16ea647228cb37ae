/*
 * Tests an editor's icons, timeline and mixer helpers, track selection, session overview strip,
 * automation lanes and custom controls without a visible window. Icon tests paint into a recorder
 * that keeps each primitive as data, while geometry tests call plain functions on small sessions
 * and compare numbers. Control tests run a body inside headless ImGui frames and then inspect the
 * vertices and access nodes the last frame left behind. Commands either run on an app or engine
 * and are judged by the resulting session, or are caught by a recording sink and replayed by the
 * test. Widget state builds up from frame to frame, so the order of mouse moves, presses and
 * frames is part of each control test. Theme and thread language live outside the fixtures, which
 * is why tests that change them also put them back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "imgui_headless.hpp"
#include "recording_sink.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/desktop_ui/editor_controls.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/qel_editor.hpp"
#include "wavelark/desktop_ui/rect.hpp"
#include "wavelark/desktop_ui/theme.hpp"

namespace wavelark::desktop_ui::test {

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// What an icon drew, one entry per primitive.
struct Drawn {
    // Names the painter call that made the entry. A polyline is stored as "closed" or "polyline"
    // according to its flag, so outlines and open strokes can be told apart without another field.
    std::string kind;
    std::vector<ImVec2> points;
    ImU32 colour = 0;
    // Stays 0 for filled shapes, text and handed-on icons, which carry no stroke width.
    float width = 0.0f;
    // Shared by several kinds: the radius of a circle, the corner rounding of a rectangle, or the
    // height of a text. Read it together with kind.
    float size = 0.0f;
    // Holds the string of a text call or the name of an icon that was handed on; it is empty for
    // the other kinds.
    std::string name = {};
};

// Stands in for a real painter and appends one entry per call, in call order. The tests index into
// the list, so changing the order in which an icon draws its parts breaks them even if the picture
// looks the same.
class PainterRecorder final : public EditorPainter {
public:
    std::vector<Drawn> drawn;
    void line(ImVec2 a, ImVec2 b, ImU32 c, float w) override { drawn.push_back({"line", {a, b}, c, w}); }
    // The points are copied out of the span, since the caller's storage need not outlive the call
    // while the entry is read after painting ends.
    void polyline(std::span<const ImVec2> p, bool closed, ImU32 c, float w) override {
        drawn.push_back({closed ? "closed" : "polyline", {p.begin(), p.end()}, c, w});
    }
    void fill_polygon(std::span<const ImVec2> p, ImU32 c) override {
        drawn.push_back({"fill_polygon", {p.begin(), p.end()}, c});
    }
    void circle(ImVec2 o, float r, ImU32 c, float w) override { drawn.push_back({"circle", {o}, c, w, r}); }
    void fill_circle(ImVec2 o, float r, ImU32 c) override { drawn.push_back({"fill_circle", {o}, c, 0, r}); }
    void rect(ImVec2 a, ImVec2 b, ImU32 c, float rounding, float w) override {
        drawn.push_back({"rect", {a, b}, c, w, rounding});
    }
    void fill_rect(ImVec2 a, ImVec2 b, ImU32 c, float rounding) override {
        drawn.push_back({"fill_rect", {a, b}, c, 0, rounding});
    }
    void text(ImVec2 o, float size, std::string_view t, ImU32 c) override {
        drawn.push_back({"text", {o}, c, 0, size, std::string(t)});
    }
    // Receives icons that the editor set does not draw itself. The box and the name are kept so a
    // test can check that both arrive unaltered.
    void other_icon(ImVec2 a, ImVec2 b, std::string_view name, ImU32 c) override {
        drawn.push_back({"other", {a, b}, c, 0, 0, std::string(name)});
    }
};

constexpr ImU32 white = IM_COL32(255, 255, 255, 255);

// Paints into a square of side w whose corner is at (10, 20). The offsets are non-zero and differ,
// so an icon that forgets the origin or swaps the axes gives wrong coordinates.
PainterRecorder editor_icon(std::string_view name, float w, ImU32 colour = white) {
    PainterRecorder r;
    paint_editor_icon(r, ImVec2(10, 20), ImVec2(10 + w, 20 + w), name, colour);
    return r;
}

}  // namespace

// ---- icons ------------------------------------------------------------------------------

TEST(QelEditorIcons, StrokesFollowTheWidthWithinTheirClamps) {
    struct Case {
        float w;
        float editor;
        float workspace;
    };
    // The editor stroke is w / 12 held to at most 1.8, so 18 gives 1.5 and 24 gives 1.8 instead of
    // 2. The workspace stroke is w / 14 held to at least 1.1, so 12 gives 1.1 instead of 0.857 and
    // 21 gives 1.5.
    for (const Case c : {Case{12, 1.0f, 1.1f}, Case{18, 1.5f, 1.286f}, Case{24, 1.8f, 1.714f}, Case{14, 1.1667f, 1.1f},
                         Case{21, 1.75f, 1.5f}, Case{28, 1.8f, 2.0f}}) {
        EXPECT_NEAR(editor_icon_stroke(c.w), c.editor, 1e-3f) << c.w;
        EXPECT_NEAR(workspace_icon_stroke(c.w), c.workspace, 1e-3f) << c.w;
    }
    const PainterRecorder down = editor_icon("chevron_down", 18);
    ASSERT_EQ(down.drawn.size(), 1u);
    EXPECT_EQ(down.drawn[0].kind, "polyline");
    EXPECT_FLOAT_EQ(down.drawn[0].width, 1.5f);
    // Point 1 is the tip of the chevron: half way across at 10 + 9 = 19, and 0.66 of the way down
    // at 20 + 11.88 = 31.88.
    EXPECT_FLOAT_EQ(down.drawn[0].points[1].x, 10 + 0.5f * 18);
    EXPECT_FLOAT_EQ(down.drawn[0].points[1].y, 20 + 0.66f * 18);
    // The workspace's own icons: three strokes of R for the hamburger.
    PainterRecorder burger;
    paint_workspace_icon(burger, ImVec2(0, 0), ImVec2(28, 28), "hamburger", white);
    ASSERT_EQ(burger.drawn.size(), 3u);
    for (const Drawn& d : burger.drawn) EXPECT_FLOAT_EQ(d.width, 2.0f);
}

// With colour 0 the plain line keeps its normal stroke, 1.8 for a 24-point icon, while the open
// polyline is still sent but with width 0. The number of calls therefore does not depend on the
// colour.
TEST(QelEditorIcons, TheZeroColourDrawsOpenStrokesAtZeroWidthOnly) {
    const PainterRecorder io = editor_icon("io", 24, 0);
    ASSERT_EQ(io.drawn.size(), 4u);
    EXPECT_EQ(io.drawn[0].kind, "line");
    EXPECT_FLOAT_EQ(io.drawn[0].width, 1.8f);
    EXPECT_EQ(io.drawn[1].kind, "polyline");
    EXPECT_FLOAT_EQ(io.drawn[1].width, 0.0f);
    // The snap arch is 13 points at 2.2 strokes, from the shared routine.
    const PainterRecorder snap = editor_icon("snap", 12);
    ASSERT_EQ(snap.drawn.size(), 3u);
    EXPECT_EQ(snap.drawn[0].points.size(), 13u);
    EXPECT_FLOAT_EQ(snap.drawn[0].width, 2.2f);
    // Of 13 points, index 6 is the middle one and so the top of the arch: its centre lies at 0.52
    // of the height and its radius is 0.34, which puts the top at 20 + 0.18 * 12 = 22.16.
    EXPECT_NEAR(snap.drawn[0].points[6].y, 20 + (0.52f - 0.34f) * 12, 1e-4f);
}

TEST(QelEditorIcons, ComputedIconsFollowTheirRules) {
    const PainterRecorder power = editor_icon("power", 20);
    ASSERT_EQ(power.drawn.size(), 2u);
    ASSERT_EQ(power.drawn[0].points.size(), 17u);
    const float r = 0.32f * 20;
    // With y growing downwards, -pi / 2 points straight up. Starting 0.6 radians past it leaves
    // the gap at the top of the ring through which the stem passes.
    const float a0 = -pi / 2 + 0.6f;
    EXPECT_NEAR(power.drawn[0].points[0].x, 20 + r * std::cos(a0), 1e-4f);
    EXPECT_NEAR(power.drawn[0].points[0].y, 30 + r * std::sin(a0), 1e-4f);
    // The box runs from (10, 20) to (30, 40), so the centre is (20, 30) and r is 6.4. The stem
    // goes from 30 - 7.36 = 22.64, just outside the ring, down to 28.72, short of the centre.
    EXPECT_NEAR(power.drawn[1].points[0].y, 30 - 1.15f * r, 1e-4f);
    EXPECT_NEAR(power.drawn[1].points[1].y, 30 - 0.2f * r, 1e-4f);
    const PainterRecorder monitor = editor_icon("monitor", 20);
    ASSERT_EQ(monitor.drawn.size(), 5u);
    EXPECT_EQ(monitor.drawn[0].kind, "fill_circle");
    EXPECT_FLOAT_EQ(monitor.drawn[0].size, 1.4f);
    // Left 0.2, right 0.2, left 0.34, right 0.34: the middle point of each.
    const float mids[] = {20 - 4.0f, 20 + 4.0f, 20 - 6.8f, 20 + 6.8f};
    // Entry 0 is the dot, so the four arcs start at entry 1. Point 3 is where an arc reaches
    // furthest sideways, at 0.2 * 20 = 4 or 0.34 * 20 = 6.8 points from the centre.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(monitor.drawn[1 + i].points[3].x, mids[i], 1e-4f) << i;
    const PainterRecorder fx = editor_icon("fx", 20);
    ASSERT_EQ(fx.drawn.size(), 1u);
    EXPECT_EQ(fx.drawn[0].name, "fx");
    EXPECT_FLOAT_EQ(fx.drawn[0].size, 0.78f * 20);
}

TEST(QelEditorIcons, OtherNamesArePassedOnUnchanged) {
    struct Case {
        std::string_view name;
        std::string_view handed;
    };
    // Names are matched whole and with regard to case: a capital letter, a trailing digit or one
    // extra character is enough to miss a known icon, and the name is then handed on as it came.
    for (const Case c : {Case{"Chevron_down", "Chevron_down"}, Case{"", ""}, Case{"chevron_right1", "chevron_right1"},
                         Case{"play", "play"}, Case{"zoom_at_inx", "zoom_at_inx"}}) {
        const PainterRecorder r = editor_icon(c.name, 20);
        ASSERT_EQ(r.drawn.size(), 1u) << c.name;
        EXPECT_EQ(r.drawn[0].kind, "other") << c.name;
        EXPECT_EQ(r.drawn[0].name, c.handed);
        // The box is handed on too: its right edge is 10 + 20 = 30.
        EXPECT_FLOAT_EQ(r.drawn[0].points[1].x, 30.0f);
    }
    // The two editor names drawn by the workspace set.
    const PainterRecorder folder = editor_icon("track_folder", 20);
    ASSERT_EQ(folder.drawn.size(), 1u);
    EXPECT_EQ(folder.drawn[0].kind, "fill_polygon");
    const PainterRecorder nav = editor_icon("zoom_nav", 20);
    // zoom_nav has no drawing of its own to compare with numbers, so it is held against the
    // workspace's zoom_full painted in the same box.
    PainterRecorder full;
    paint_workspace_icon(full, ImVec2(10, 20), ImVec2(30, 40), "zoom_full", white);
    ASSERT_EQ(nav.drawn.size(), full.drawn.size());
    EXPECT_EQ(nav.drawn[0].kind, "circle");
    // Length before bytes: the two zoom-at icons take different glyphs.
    PainterRecorder in, out;
    paint_workspace_icon(in, ImVec2(0, 0), ImVec2(20, 20), "zoom_at_in", white);
    paint_workspace_icon(out, ImVec2(0, 0), ImVec2(20, 20), "zoom_at_out", white);
    EXPECT_EQ(in.drawn.back().name, "{");
    EXPECT_EQ(out.drawn.back().name, "}");
}

TEST(QelEditorIcons, TheGeneralPainterLeavesTheFileRowIconsToTheWorkspace) {
    ImGuiHeadless gui;
    gui.frame([] {
        // The draw list can only be filled inside a frame, so the whole comparison runs in the
        // frame callback.
        ImDrawList& dl = *ImGui::GetForegroundDrawList();
        for (const std::string_view name : {"file_audio", "file_session"}) {
            // The list only grows during the frame, so vertices are counted as differences. Both
            // painters must add the same number for the same name and box, which is what ties the
            // general painter to the workspace drawing.
            const int start = dl.VtxBuffer.Size;
            paint_icon(dl, ImVec2(0, 0), ImVec2(28, 28), name, white);
            const int general = dl.VtxBuffer.Size - start;
            DrawListPainter painter(dl);
            paint_workspace_icon(painter, ImVec2(0, 0), ImVec2(28, 28), name, white);
            EXPECT_EQ(dl.VtxBuffer.Size - start - general, general) << name;
        }
    });
}

TEST(QelEditorIcons, TheExactWorkspaceIcons) {
    PainterRecorder razor;
    paint_workspace_icon(razor, ImVec2(0, 0), ImVec2(21, 21), "razor", white);
    ASSERT_EQ(razor.drawn.size(), 3u);
    EXPECT_EQ(razor.drawn[0].kind, "closed");
    // The stroke at 21 points is 21 / 14 = 1.5, and this part of the razor is drawn 1.6 times as
    // thick, at 2.4.
    EXPECT_FLOAT_EQ(razor.drawn[2].width, 1.6f * 1.5f);
    PainterRecorder heal;
    paint_workspace_icon(heal, ImVec2(0, 0), ImVec2(20, 20), "heal", white);
    ASSERT_EQ(heal.drawn.size(), 2u);
    // The bar's thickness scales with the box, 0.26 * 20 = 5.2, and does not come from the icon
    // stroke.
    EXPECT_FLOAT_EQ(heal.drawn[0].width, 0.26f * 20);
    EXPECT_EQ(heal.drawn[1].colour, IM_COL32(0, 0, 0, 255));
    EXPECT_FLOAT_EQ(heal.drawn[1].size, 1.0f);
    PainterRecorder multitrack;
    paint_workspace_icon(multitrack, ImVec2(0, 0), ImVec2(100, 100), "view_multitrack", white);
    ASSERT_EQ(multitrack.drawn.size(), 5u);
    EXPECT_EQ(multitrack.drawn[0].kind, "rect");
    // For a rectangle this field is the corner rounding, not a dimension.
    EXPECT_FLOAT_EQ(multitrack.drawn[0].size, 1.0f);
    EXPECT_EQ(multitrack.drawn[4].kind, "fill_rect");
    EXPECT_FLOAT_EQ(multitrack.drawn[4].points[1].x, 60.0f);
}

TEST(QelEditorIcons, FadeHandlesDarkenHalfAlongTheirDiagonal) {
    for (const bool rising : {true, false}) {
        PainterRecorder r;
        paint_fade_handle(r, ImVec2(0, 0), ImVec2(13, 13), rising);
        // The handle is painted in layers: the full square in the light colour, the dark triangle
        // over it, then the outline. The outline has to come last or the fills would cover it.
        ASSERT_EQ(r.drawn.size(), 3u);
        EXPECT_EQ(r.drawn[0].colour, IM_COL32(110, 139, 130, 255));
        EXPECT_EQ(r.drawn[1].colour, IM_COL32(52, 66, 62, 255));
        const std::vector<ImVec2>& t = r.drawn[1].points;
        ASSERT_EQ(t.size(), 3u);
        // Half the absolute cross product of two sides is the triangle's area, whichever way round
        // its corners are listed. It must be 84.5, half of the 13 by 13 square.
        const float area = std::fabs((t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y)) / 2;
        EXPECT_FLOAT_EQ(area, 13 * 13 / 2.0f);
        // Rising: the dark half lies under the bottom-left to top-right diagonal.
        EXPECT_FLOAT_EQ(t[1].x, rising ? 13.0f : 0.0f);
        EXPECT_FLOAT_EQ(t[1].y, rising ? 0.0f : 13.0f);
        EXPECT_EQ(r.drawn[2].colour, IM_COL32(40, 40, 40, 255));
        // The outline starts half a point inside the box, so a one-pixel line falls on whole
        // pixels instead of straddling two.
        EXPECT_FLOAT_EQ(r.drawn[2].points[0].x, 0.5f);
    }
}

// ---- services ---------------------------------------------------------------------------

TEST(QelEditorServices, TimelinePositionsNeverFallBelowZero) {
    const UiRect timeline{100, 0, 900, 400};
    model::ZoomState view;
    view.samples_per_px = 10.0;
    view.scroll = 0;
    // The pointer is 3 points left of the timeline, which would be sample -30, and the result is
    // held at 0.
    EXPECT_EQ(timeline_position_at(timeline, view, 97.0f), 0);
    // 10.05 points at 10 samples each is 100.5, so the position is rounded to the nearest sample
    // and not cut off to 100.
    EXPECT_EQ(timeline_position_at(timeline, view, 110.05f), 101);
    view.scroll = 5000;
    // Left of the timeline is allowed as long as the sample stays positive: 5000 - 10 * 10 = 4900.
    // The floor applies to the final position, not to the pointer's offset.
    EXPECT_EQ(timeline_position_at(timeline, view, 90.0f), 4900);
    // A NaN pointer counts as the timeline's left edge and so gives the scroll position itself.
    EXPECT_EQ(timeline_position_at(timeline, view, std::nanf("")), 5000);
}

TEST(QelEditorServices, ValueTexts) {
    struct Db {
        float db;
        std::string_view text;
    };
    // Values at or below the silence limit show as minus infinity. Others are rounded to one
    // decimal and lose a trailing ".0", so 6.02 becomes "+6". Zero and NaN both show as "+0", with
    // the plus sign.
    for (const Db c : {Db{-200, "-\u221e"}, Db{base::silent_at_db, "-\u221e"}, Db{6.02f, "+6"}, Db{0, "+0"}, Db{-3.5f, "-3.5"},
                       Db{1.2f, "+1.2"}, Db{-12, "-12"}, Db{std::nanf(""), "+0"}})
        EXPECT_EQ(volume_text(c.db), c.text) << c.db;
    struct Pan {
        float pan;
        std::string_view text;
    };
    // The text is the rounded percentage with its side in front. 0.004 is 0.4 percent, which
    // rounds to 0, and a zero has no side letter. NaN reads as centre.
    for (const Pan c : {Pan{0.5f, "R50"}, Pan{-0.25f, "L25"}, Pan{0.004f, "0"}, Pan{1, "R100"}, Pan{-1, "L100"},
                        Pan{std::nanf(""), "0"}})
        EXPECT_EQ(pan_text(c.pan), c.text) << c.pan;
}

TEST(QelEditorServices, TooltipsAndLabelsInTwoLanguages) {
    // The language is set outright, since the English expectations must not depend on what the
    // thread or machine would choose by default.
    set_thread_language(Language::English);
    EXPECT_EQ(tooltip_text("Mute"), "Mute");
    // In another language a tooltip shows the translation with the English text below it, while a
    // label shows the translation alone. A text the catalogue lacks appears once, not twice.
    set_thread_language(Language::Thai);
    // The shipped catalogue's texts.
    EXPECT_EQ(tooltip_text("Mute"), "ปิดเสียง\nMute");
    EXPECT_EQ(tooltip_text("No such text here"), "No such text here");
    EXPECT_EQ(translate_label("Mute"), "ปิดเสียง");
    // The first ": " divides; the rest is looked up whole.
    EXPECT_EQ(translate_label("Solo: Mute"), "โซโล: ปิดเสียง");
    // The part after the first divider is looked up as "Mute: Mute" in one piece, so the
    // expectation is built with translate and not by translating each word.
    EXPECT_EQ(translate_label("Solo: Mute: Mute"), "โซโล: " + translate("Mute: Mute"));
    // Clears the choice, because it belongs to the thread and would otherwise carry over into the
    // next test that runs on it.
    set_thread_language(std::nullopt);
}

TEST(QelEditorServices, PanNudgesSkipStillValuesAndMergePerIndex) {
    model::Session s = session_with_tracks(1);
    auto app = make_app(std::move(s));
    const std::uint64_t id = app->engine.session()->tracks[0].id;
    ASSERT_TRUE(app->engine.run_command("mix.pan", Json{{"track", id}, {"pan", 1.0}, {"index", 0}}).has_value());
    const std::size_t before = app->engine.history.size();
    UiCommandSink sink(*app);
    // Index 0 is already at the right limit of 1.0, so adding 0.1 and clamping changes nothing and
    // no command is sent. For the history to stay the same length, the strip's other pan value has
    // to be at its limit as well.
    nudge_pan(app->live, sink, id, 0.1f);
    EXPECT_EQ(app->engine.history.size(), before);
    // Two values (a stereo strip): both move, each its own command.
    ASSERT_TRUE(app->engine.run_command("mix.pan", Json{{"track", id}, {"pan", 0.0}, {"index", 0}}).has_value());
    // This is a copy, not a reference, so that after the nudge the new values can still be
    // compared with those from before it.
    const std::vector<float> pans = app->engine.session()->tracks[0].mixer.pan;
    const std::size_t start = app->engine.history.size();
    nudge_pan(app->live, sink, id, -0.25f);
    // One command is expected per pan value, in index order, which is why the loop can pair
    // history entry start + i with index i.
    ASSERT_EQ(app->engine.history.size(), start + pans.size());
    for (std::size_t i = 0; i < pans.size(); ++i) {
        EXPECT_EQ(app->engine.history[start + i].name, "mix.pan");
        EXPECT_EQ(app->engine.history[start + i].args.at("index"), i);
        EXPECT_NEAR(app->engine.session()->tracks[0].mixer.pan[i], std::clamp(pans[i] - 0.25f, -1.0f, 1.0f), 1e-6f);
    }
    // Nudges of one value in a row are one undo step.
    ASSERT_EQ(pans.size(), 2u);
    // Index 1 is pushed to its limit so that the following nudges to the right move index 0 alone.
    // Otherwise commands for the two indices would alternate and no two in a row would address the
    // same value.
    ASSERT_TRUE(app->engine.run_command("mix.pan", Json{{"track", id}, {"pan", 1.0}, {"index", 1}}).has_value());
    nudge_pan(app->live, sink, id, 0.1f);
    // The size is read after the first nudge. The second one changes the same index again, so it
    // joins the step already on the stack and the size stays the same.
    const std::size_t undo = app->engine.undo_stack().size();
    nudge_pan(app->live, sink, id, 0.1f);
    EXPECT_EQ(app->engine.undo_stack().size(), undo);
    EXPECT_EQ(app->engine.history.back().args.at("index"), 0);
}

TEST(QelEditorServices, EnlargingDefaultHeightsKeepsACleanSessionClean) {
    // The clean pass marks the session as saved and the dirty pass makes a real edit first.
    // Enlarging must leave that state as it found it: it neither marks a saved session as changed
    // nor hides an existing change.
    for (const bool dirty : {false, true}) {
        auto app = make_app(session_with_tracks(2));
        if (dirty) ASSERT_TRUE(app->engine.run_command("mix.pan", Json{{"track", app->engine.session()->tracks[0].id},
                                                                        {"pan", 0.5}, {"index", 0}}).has_value());
        else app->engine.mark_saved();
        enlarge_default_track_heights(app->engine);
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(app->engine.session()->tracks[i].height, model::TrackHeight::Large);
        EXPECT_EQ(app->engine.has_unsaved_changes(), dirty);
    }
}

// ---- selection --------------------------------------------------------------------------

TEST(QelEditorSelection, ClicksWithModifiers) {
    struct Case {
        std::vector<std::uint64_t> order, selected;
        std::uint64_t clicked;
        ClickModifiers mods;
        std::vector<std::uint64_t> expected;
    };
    const std::vector<std::uint64_t> five = {1, 2, 3, 4, 5};
    // The modifiers are Ctrl, then Shift. In the first case Shift extends from 5, not from 2, so
    // only 4 is added; in the second it runs from 1 to 3 and adds 2 and 3. Earlier picks keep
    // their order and new ones go to the end. A Ctrl click on a selected track drops each copy of
    // its id, so {2, 3, 2} becomes {3}.
    const Case cases[] = {
        {five, {5, 2}, 4, {false, true}, {5, 2, 4}},
        {five, {1, 5}, 3, {false, true}, {1, 5, 2, 3}},
        {five, {7}, 3, {false, true}, {3}},          // no selected track shown
        {five, {2}, 9, {false, true}, {9}},          // clicked track not shown
        {five, {2}, 2, {true, false}, {}},           // Ctrl on the only selection
        {five, {2, 3, 2}, 2, {true, true}, {3}},     // Ctrl and Shift toggle
        {five, {2}, 4, {true, false}, {2, 4}},
        {five, {2, 3}, 3, {}, {3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(select_track_by_click(c.order, c.selected, c.clicked, c.mods), c.expected);
}

TEST(QelEditorSelection, ListActionsRunOnTheContextTrack) {
    auto app = make_app(session_with_tracks(2));
    const std::uint64_t second = app->engine.session()->tracks[1].id;
    // The fader is moved off zero first, so that the later 0 dB reading shows that the action ran.
    ASSERT_TRUE(app->run_command("mix.volume", Json{{"tracks", Json::array({second})}, {"db", -12.0}}));
    // The action takes its track from here. The second track is used so that acting on the first
    // one by default would fail the test.
    app->dialogs.context_target.track = second;
    EXPECT_TRUE(run_list_action(frame_context(*app), for_this_call(UiCommandSink(*app)), "fader_zero"));
    EXPECT_EQ(app->engine.session()->tracks[1].mixer.volume_db, 0.0f);
    // An unknown name is reported through the result and is not treated as an error to throw.
    EXPECT_FALSE(run_list_action(frame_context(*app), for_this_call(UiCommandSink(*app)), "no_such_action"));
}

TEST(QelEditorSelection, HiddenTracksAndClosedFoldersAreNotShown) {
    model::Session s = session_with_tracks(4);
    // Reading goes through a const view of the tracks, as writing goes through mut. The lambda
    // refers to s, so it must not be called once s has been moved into the app below.
    const auto id = [&](std::size_t i) { return std::as_const(s.tracks)[i].id; };
    s.tracks.mut(1).hidden = true;
    s.tracks.mut(2).folder_open = false;
    s.tracks.mut(3).folder = id(2);
    // Track 1 is hidden and track 3 sits in the closed folder, so both drop out. The folder's own
    // row stays, or there would be nothing to open it with.
    EXPECT_EQ(shown_track_order(s), (std::vector<std::uint64_t>{id(0), id(2)}));
    // No track has the id 999. A track whose folder cannot be found is listed like one outside any
    // folder, so a stale reference cannot make it vanish.
    s.tracks.mut(3).folder = 999;
    EXPECT_EQ(shown_track_order(s), (std::vector<std::uint64_t>{id(0), id(2), id(3)}));
    // The header click runs edit.select even when nothing changes.
    auto app = make_app(std::move(s));
    const std::uint64_t first = app->engine.session()->tracks[0].id;
    UiCommandSink sink(*app);
    // The plain click is given twice on purpose: the repeat must leave the track selected, while
    // the Ctrl click after it takes the track out and leaves the selection empty.
    select_track_by_click(app->live, sink, first, {});
    select_track_by_click(app->live, sink, first, {});
    EXPECT_EQ(app->engine.session()->edit.selected_tracks, (std::vector<std::uint64_t>{first}));
    select_track_by_click(app->live, sink, first, {true, false});
    EXPECT_TRUE(app->engine.session()->edit.selected_tracks.empty());
}

// ---- overview ---------------------------------------------------------------------------

namespace {

// Builds a session at 48 kHz and 100 samples per point, scrolled to the start. A clip_end of 0
// leaves it without clips; a larger value puts one clip from 0 to clip_end on the first track,
// which sets the content's length exactly.
model::Session overview_session(int tracks, std::int64_t clip_end) {
    model::Session s = session_with_tracks(tracks);
    s.sample_rate = 48000;
    if (clip_end > 0) {
        model::Clip clip;
        clip.start = 0;
        clip.length = clip_end;
        s.tracks.mut(0).playlists.at(s.tracks[0].active_playlist).clips.push_back(clip);
    }
    s.edit.zoom.samples_per_px = 100.0;
    s.edit.zoom.scroll = 0;
    return s;
}

}  // namespace

TEST(QelEditorOverview, TotalsFloorsAndTheEightPixelViewport) {
    // An empty session: the two-second margin alone, the timeline wider still.
    model::Session s = overview_session(1, 0);
    const UiRect band{0, 0, 1049, 40}, timeline{0, 0, 500, 300};
    OverviewGeometry g = overview_geometry(s, band, timeline);
    EXPECT_FLOAT_EQ(g.strip_width(), 1000.0f);
    // The visible span is the timeline's width times the zoom: 500 points * 100 samples = 50,000.
    EXPECT_DOUBLE_EQ(g.visible, 50000.0);
    // With no clips the total is the margin alone, 2 * 48,000 samples.
    EXPECT_DOUBLE_EQ(g.total, 96000.0);
    EXPECT_FLOAT_EQ(g.button_min.x, 1049 - 33);
    // A long clip: the total follows the content; the viewport keeps 8 px.
    s = overview_session(1, 100'000'000);
    // Drawn to scale, 50,000 of 100,096,000 samples on a strip of 1000 points would be about half
    // a point wide. The viewport is therefore widened to 8 points so that it can still be seen and
    // gripped.
    g = overview_geometry(s, band, timeline);
    EXPECT_DOUBLE_EQ(g.total, 100'096'000.0);
    EXPECT_FLOAT_EQ(g.n, 4.0f);
    EXPECT_FLOAT_EQ(g.o, 12.0f);
    // Even at its smallest width the viewport offers both edges, so zooming by dragging stays
    // possible: one point inside the left end takes the left edge, and the right end takes the
    // right.
    EXPECT_EQ(overview_grab_at(g, ImVec2(5, 20)), OverviewGrab::left_edge);
    EXPECT_EQ(overview_grab_at(g, ImVec2(12, 20)), OverviewGrab::right_edge);
    EXPECT_EQ(overview_grab_at(g, ImVec2(200, 20)), OverviewGrab::none);
    // Scrolled past the content: the view's end is the total.
    s.edit.zoom.scroll = 200'000'000;
    // The view ends at 200,000,000 + 50,000, past the clip and its margin, and the total grows to
    // that point so the viewport stays on the strip.
    EXPECT_DOUBLE_EQ(overview_geometry(s, band, timeline).total, 200'050'000.0);
}

TEST(QelEditorOverview, ClicksCentreAndDragsScrollAndZoom) {
    model::Session s = overview_session(1, 1'000'000);
    // The view covers samples 100,000 to 150,000 of a total of 1,096,000, so it has room to move
    // both ways and the clamps are reached only by the extreme drags below.
    s.edit.zoom.scroll = 100'000;
    const UiRect band{0, 0, 1049, 40}, timeline{0, 0, 500, 300};
    const OverviewGeometry g = overview_geometry(s, band, timeline);
    // The far left scrolls to 0; a click inside the viewport does nothing.
    ASSERT_TRUE(overview_click(g, ImVec2(4, 20)).has_value());
    // Centring the 50,000 visible samples on the strip's start would ask for -25,000, which is
    // held at 0.
    EXPECT_EQ(overview_click(g, ImVec2(4, 20))->args, (Json{{"to", 0}}));
    EXPECT_FALSE(overview_click(g, ImVec2((g.n + g.o) / 2, 20)).has_value());
    const std::optional<ViewCommand> centred = overview_click(g, ImVec2(504, 20));
    ASSERT_TRUE(centred.has_value());
    // A click makes its sample the middle of the view, so half the visible span is taken off
    // before the result is cut to a whole sample.
    EXPECT_EQ(centred->args.at("to"), static_cast<std::int64_t>(g.k * 500 - g.visible / 2));
    // The body scrolls by k per point, never below 0.
    EXPECT_EQ(overview_drag(g, OverviewGrab::body, -1e6f), (std::vector<ViewCommand>{{"view.scroll", Json{{"to", 0}}}}));
    const std::vector<ViewCommand> left = overview_drag(g, OverviewGrab::left_edge, 10);
    // An edge drag sends two commands, the zoom first and then the scroll, since moving one end of
    // the view changes both its scale and its start.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].name, "view.zoom_set");
    const double to = 100'000 + 10 * g.k;
    EXPECT_EQ(left[1].args.at("to"), static_cast<std::int64_t>(to));
    // The right end of the view stays at 100,000 + 50,000 = 150,000 while the left edge moves.
    // What is left between them is spread over the timeline's 500 points to give the new zoom.
    EXPECT_NEAR(left[0].args.at("samples_per_px").get<double>(), (150'000 - to) / 500, 1e-6);
    const std::vector<ViewCommand> right = overview_drag(g, OverviewGrab::right_edge, -1e6f);
    // Dragging the right edge far past the left one stops at the 8-point viewport, which keeps the
    // zoom above zero. The view's start is sent unchanged.
    EXPECT_NEAR(right[0].args.at("samples_per_px").get<double>(), 8 * g.k / 500, 1e-6);
    EXPECT_EQ(right[1].args.at("to"), 100'000);
    EXPECT_TRUE(overview_drag(g, OverviewGrab::none, 5).empty());
}

TEST(QelEditorOverview, TheGrabIsRememberedPerOverview) {
    ImGuiHeadless gui;
    ImGuiContext& ctx = *gui.context();
    EXPECT_FALSE(overview_grab(ctx, 5).has_value());
    // Storing none differs from storing nothing: afterwards the lookup returns a value that says
    // none, while an id that was never stored returns no value.
    overview_grab(ctx, 5, OverviewGrab::none);
    EXPECT_EQ(overview_grab(ctx, 5), OverviewGrab::none);
    overview_grab(ctx, 5, OverviewGrab::right_edge);
    EXPECT_EQ(overview_grab(ctx, 5), OverviewGrab::right_edge);
    // The state is kept by id, so a grab on one overview does not show up on another.
    EXPECT_FALSE(overview_grab(ctx, 6).has_value());
}

TEST(QelEditorLanes, ParameterChoices) {
    model::Session s = session_with_tracks(1);
    s.add_track(model::TrackKind::Master, model::ChannelFormat{}, "Master");
    const dsp::PluginInfo& eq = *dsp::builtin_plugin_info("eq_7band");
    // Both the audio track and the master get the same inserts, so any difference between their
    // lists comes from the kind of track.
    for (std::size_t i = 0; i < 2; ++i) {
        model::Track& t = s.tracks.mut(i);
        // Resizing leaves the first two slots empty, which puts the equaliser in the third one and
        // tests that slots are addressed by place, not by counting filled ones.
        t.mixer.inserts.resize(4);
        t.mixer.inserts[2] = model::Insert::make(eq.id);
        t.mixer.inserts[3] = model::Insert::make("clap:org.example.thing");
    }
    const std::vector<LaneChoice> audio = lane_parameter_choices(s.tracks[0]);
    // Three mixer parameters and the equaliser's own make up the list. Neither the empty slots nor
    // the external plug-in adds an entry.
    ASSERT_EQ(audio.size(), 3 + eq.params.size());
    EXPECT_EQ(audio[0], (LaneChoice{"volume", "Volume"}));
    EXPECT_EQ(audio[1].key, "pan");
    EXPECT_EQ(audio[2].key, "mute");
    // The slot letter counts from a, so the third slot is c. The key then carries the parameter's
    // id, while the label shows the readable names.
    EXPECT_EQ(audio[3].key, "plugin:c:" + std::string(eq.params[0].id));
    EXPECT_EQ(audio[3].label, std::string(eq.name) + ": " + std::string(eq.params[0].name));
    const std::vector<LaneChoice> master = lane_parameter_choices(s.tracks[1]);
    ASSERT_GE(master.size(), 3u);
    // On the master mute follows volume directly, with no pan entry between them, so callers must
    // search by key and not rely on a fixed place.
    EXPECT_EQ(master[1].key, "mute");
    EXPECT_EQ(take_choice_by_key(audio, "mute"), (LaneChoice{"mute", "Mute"}));
    EXPECT_FALSE(take_choice_by_key(audio, "plugin:a:freq").has_value());
}

TEST(QelEditorLanes, KeyframesAndValuesAtTheCurrentPosition) {
    model::Session s = session_with_tracks(1);
    model::Track& t = s.tracks.mut(0);
    // The fader is set to a value that neither point has, so a reading shows whether it came from
    // the curve or from the mixer.
    t.mixer.volume_db = -6.5f;
    model::AutomationLane& volume = t.automation_lane_mut(model::AutoParam::volume());
    volume.set_point(1000, -10.0f);
    volume.set_point(2000, -20.0f);
    model::AutomationLane& mute = t.automation_lane_mut(model::AutoParam::mute());
    mute.set_point(1000, 0.0f);
    mute.set_point(2000, 1.0f);
    const model::Track& track = s.tracks[0];
    struct Case {
        std::int64_t k;
        std::optional<std::int64_t> previous, next;
    };
    // Both neighbours are strictly before or after the position. At 1000, where a point lies, that
    // point is not its own previous one, so nothing is found before it and 2000 comes next.
    for (const Case c : {Case{1000, std::nullopt, 2000}, Case{1500, 1000, 2000}, Case{2500, 2000, std::nullopt}}) {
        const KeyframeNeighbours n = keyframe_neighbours(track, "volume", c.k);
        EXPECT_EQ(n.previous, c.previous) << c.k;
        EXPECT_EQ(n.next, c.next) << c.k;
    }
    // A key without a lane, whether unknown or simply never automated, has no neighbours on either
    // side.
    EXPECT_FALSE(keyframe_neighbours(track, "no such lane", 1500).previous.has_value());
    EXPECT_FALSE(keyframe_neighbours(track, "pan", 1500).next.has_value());
    // Volume runs in a straight line between points: half way from -10 to -20 is -15.
    EXPECT_FLOAT_EQ(lane_value_at(track, "volume", 1500), -15.0f);
    // Mute holds its last point instead of blending, since a half-muted state has no meaning. At
    // 1500 it is still 0, and it changes at 2000.
    EXPECT_FLOAT_EQ(lane_value_at(track, "mute", 1500), 0.0f);
    // Without a pan lane the value comes from the mixer's first pan entry. A key that names no
    // parameter gives 0.
    EXPECT_FLOAT_EQ(lane_value_at(track, "pan", 1500), track.mixer.pan[0]);
    EXPECT_FLOAT_EQ(lane_value_at(track, "bogus", 1500), 0.0f);
    model::Session plain = session_with_tracks(1);
    plain.tracks.mut(0).mixer.volume_db = -6.5f;
    // The same fader value now shows through, because this track has no volume lane to override
    // it.
    EXPECT_FLOAT_EQ(lane_value_at(plain.tracks[0], "volume", 10), -6.5f);
}

TEST(QelEditorLanes, ClicksMapHeightToTheRange) {
    model::Session s = session_with_tracks(1);
    // Slots a and c stay empty while b holds the equaliser, which gives the lookups below both
    // kinds of miss: an empty slot and an unknown parameter in a filled one.
    s.tracks.mut(0).mixer.inserts.resize(3);
    s.tracks.mut(0).mixer.inserts[1] = model::Insert::make("eq_7band");
    const model::Track& track = s.tracks[0];
    const ValueRange volume = lane_value_range(track, "volume");
    EXPECT_FLOAT_EQ(volume.lower, -60.0f);
    EXPECT_FLOAT_EQ(volume.upper, 12.0f);
    const dsp::ParamInfo& first = dsp::builtin_plugin_info("eq_7band")->params[0];
    const ValueRange plugin = lane_value_range(track, "plugin:b:" + std::string(first.id));
    EXPECT_FLOAT_EQ(plugin.lower, first.min);
    EXPECT_FLOAT_EQ(plugin.upper, first.max);
    // When a key cannot be resolved the range is 0 to 1, so that callers still have a span that is
    // not zero to divide by.
    for (const std::string_view key : {"plugin:a:gain", "plugin:c:gain", "plugin:b:nothing", "bogus"}) {
        EXPECT_FLOAT_EQ(lane_value_range(track, key).lower, 0.0f) << key;
        EXPECT_FLOAT_EQ(lane_value_range(track, key).upper, 1.0f) << key;
    }
    struct Case {
        float top, bottom, y, value;
    };
    // The range is mapped to the area less 4 points at the top and bottom. From 100 to 196 that
    // leaves 104 to 192, so 104 gives 12, 192 gives -60 and the middle, 148, gives -24. Clicks
    // outside are clamped. At a height of 8 or less no span is left, and the lower limit is
    // returned, as it is for NaN.
    for (const Case c : {Case{100, 196, 148, -24}, Case{100, 196, 192, -60}, Case{100, 196, 104, 12},
                         Case{100, 196, 50, 12}, Case{100, 108, 104, -60}, Case{100, 104, 101, -60},
                         Case{100, 196, std::nanf(""), -60}})
        EXPECT_FLOAT_EQ(lane_click_value(c.top, c.bottom, c.y, volume), c.value) << c.bottom << " " << c.y;
}

TEST(QelEditorOverview, RowsFitTheStrip) {
    model::Session s = overview_session(100, 0);
    s.tracks.mut(1).hidden = true;
    // A band under 89 px: rows of 1 px stop above the strip's bottom less 2.
    const UiRect band{0, 0, 1049, 60}, timeline{0, 0, 500, 300};
    const OverviewGeometry g = overview_geometry(s, band, timeline);
    const std::vector<OverviewRow> rows = overview_rows(s, g);
    ASSERT_FALSE(rows.empty());
    // 99 tracks are visible and do not all fit, so the list ends early instead of squeezing or
    // overflowing its rows.
    EXPECT_LT(rows.size(), 99u);
    // A row stores the track's index in the session, not its place among the rows, so after the
    // hidden track 1 the second row says 2.
    EXPECT_EQ(rows[1].track, 2u);
    EXPECT_FLOAT_EQ(rows[0].bottom - rows[0].top, 1.0f);
    EXPECT_LE(rows.back().bottom, g.strip_max.y - 2);
    // Few tracks: rows of 2 px.
    const model::Session few = overview_session(2, 0);
    const std::vector<OverviewRow> two = overview_rows(few, overview_geometry(few, band, timeline));
    ASSERT_EQ(two.size(), 2u);
    // The first 3 is the inset from the strip's top and the second is the step to the next row, 2
    // px of row and 1 px of gap.
    EXPECT_FLOAT_EQ(two[1].top, g.strip_min.y + 3 + 3);
}

// Merged blocks paint what the clips paint: at every pixel centre of a
// row, and at points up to a tenth of a pixel either side of it (a
// rasterizer's snapping), the last block covering it has the colour of the
// last clip covering it.
TEST(QelEditorOverview, BlocksPaintThePixelsOfTheClips) {
    model::Session s = overview_session(3, 0);
    // A fixed seed gives the same clips on each run, so a failure can be repeated.
    std::uint32_t seed = 7;
    const auto next = [&](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short cycles, so they are shifted out
        // before the remainder is taken.
        return (seed >> 8) % n;
    };
    for (std::size_t t = 0; t < 3; ++t) {
        auto& clips = s.tracks.mut(t).playlists.at(0).clips.mut();
        std::int64_t at = 0;
        // Many clips to a pixel on track 0, pixels between them on track 2;
        // some overlap their neighbour.
        const int count = t == 0 ? 3000 : t == 1 ? 400 : 300;
        for (int c = 0; c < count; ++c) {
            // Starts only move forward, so the clips are in time order. Steps average about 1,000
            // samples on track 0, 100,000 on track 1 and a million on track 2, against roughly
            // 300,000 samples to a pixel.
            at += static_cast<std::int64_t>(next(t == 0 ? 2000 : t == 1 ? 200000 : 2000000));
            model::Clip clip = model::Clip::make(static_cast<std::uint64_t>(1000 * t + c + 1), "c", at,
                                                 1 + static_cast<std::int64_t>(next(t == 0 ? 3000 : 60000)),
                                                 model::AudioContent{1, 0});
            clip.muted = next(11) == 0;
            // Only the blue part varies, between 0 and 100, which gives two clip colours besides
            // the default and the muted one.
            if (next(5) == 0) clip.color = model::Rgb{200, 40, static_cast<std::uint8_t>(next(2) * 100)};
            clips.push_back(std::move(clip));
        }
    }
    // The band starts at a quarter point, so the strip's edges do not fall on whole pixels and
    // rounding mistakes in the merging show up.
    const UiRect band{0.25f, 0, 1049.25f, 60}, timeline{0, 0, 500, 300};
    const OverviewGeometry g = overview_geometry(s, band, timeline, s.content_end());
    OverviewBlocks kept;
    build_overview_blocks(kept, s, g, 1);
    std::size_t clips = 0;
    for (const OverviewRow& row : overview_rows(s, g)) {
        struct Rect {
            float x0, x1;
            ImU32 colour;
        };
        std::vector<Rect> painted, merged;
        for (const model::Clip& c : s.tracks[row.track].playlists[0].clips) {
            const float x0 = g.x(static_cast<double>(c.start));
            // A clip is at least one point wide, however short it is. Without this the many tiny
            // clips of track 0 would cover no pixel centre and the comparison would have nothing
            // to find there.
            const float x1 = std::max(g.x(static_cast<double>(c.end())), x0 + 1.0f);
            // The colour is the overview's own; any id for it serves the comparison.
            painted.push_back({x0, x1, c.muted ? 1u : c.color ? 2u + (*c.color)[2] : 0u});
        }
        clips += painted.size();
        // Blocks of all rows share one list. Their top is compared exactly with the row's, which
        // works as long as both come from the same calculation.
        for (const OverviewBlocks::Block& b : kept.blocks)
            if (b.top == row.top) merged.push_back({b.x0, b.x1, b.colour});
        // The search goes through the whole list and keeps the last match, since later rectangles
        // paint over earlier ones. The right edge is excluded, so two that touch never both claim
        // the same x.
        const auto colour_at = [](const std::vector<Rect>& rects, float x) {
            std::optional<ImU32> last;
            for (const Rect& r : rects)
                if (r.x0 <= x && x < r.x1) last = r.colour;
            return last;
        };
        // Colours stand for themselves in the blocks: compare which rects cover, by colour class.
        std::map<ImU32, ImU32> same;
        // The walk starts at the centre of the first pixel. The small shifts make sure that no
        // edge lies so close to a centre that a rasterizer could decide it differently for clips
        // and blocks.
        for (float centre = std::floor(g.strip_min.x) + 0.5f; centre < g.strip_max.x; centre += 1.0f)
            for (const float shift : {-0.1f, 0.0f, 0.1f}) {
                const std::optional<ImU32> want = colour_at(painted, centre + shift);
                const std::optional<ImU32> got = colour_at(merged, centre + shift);
                ASSERT_EQ(want.has_value(), got.has_value()) << "row " << row.track << " at " << centre + shift;
                if (!want) continue;
                // The first pixel of a colour class records which block colour stands for it, and
                // later pixels of that class in the row must show the same one. The test thus
                // needs no knowledge of the overview's palette.
                const auto [it, fresh] = same.try_emplace(*want, *got);
                ASSERT_EQ(it->second, *got) << "row " << row.track << " at " << centre + shift;
            }
    }
    ASSERT_GT(clips, 0u);
    // The dense rows need far fewer blocks than clips.
    EXPECT_LT(kept.blocks.size(), clips / 2);
}

// ---- controls ---------------------------------------------------------------------------

namespace {

// A window at the origin running `body` each frame; `painted` holds the
// vertices the body added in the last frame.
struct Rig {
    ImGuiHeadless gui;
    std::function<void()> body = [] {};
    std::vector<ImDrawVert> painted;
    std::string tooltip;

    // Runs one frame with the body in a bare window at the origin, so the coordinates a body draws
    // at are also the mouse coordinates.
    void frame() {
        gui.frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 400));
            ImGui::Begin("rig", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
            ImDrawList* dl = ImGui::GetWindowDrawList();
            // Anti-aliasing adds extra vertices with faded colour around shapes. With it off,
            // vertices carry the exact colour and position that the tests look for.
            dl->Flags &= ~(ImDrawListFlags_AntiAliasedFill | ImDrawListFlags_AntiAliasedLines);
            // The window itself may already have added vertices, so only those from here on count
            // as the body's.
            const int first = dl->VtxBuffer.Size;
            // Nodes gather until they are cleared; doing it before the body makes the list
            // describe this frame alone.
            clear_access_nodes();
            body();
            // The vertices are copied, as the draw list is reused for the next frame.
            painted.assign(dl->VtxBuffer.Data + first, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
            ImGui::End();
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Moving, pressing and releasing each get a frame of their own. ImGui needs to have seen the
    // pointer over an item before a press can take hold, and a click is reported on release.
    void click(float x, float y) {
        gui.mouse_at(x, y);
        frame();
        gui.mouse_down(true);
        frame();
        gui.mouse_down(false);
        frame();
    }
    // Looks for an exact match on any vertex, so it tells whether a colour was used but not where.
    bool painted_colour(ImU32 c) const {
        return std::ranges::any_of(painted, [&](const ImDrawVert& v) { return v.col == c; });
    }
};

constexpr ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }

}  // namespace

TEST(QelEditorControls, IconButtonStates) {
    Rig rig;
    bool active = false, enabled = true;
    int clicks = 0;
    // The body reads active and enabled by reference, so the test changes the button's state
    // between frames without setting up a new one.
    rig.body = [&] {
        if (icon_button(ImVec2(10, 10), ImVec2(32, 32), 77, "kf_add", active, enabled, "Add keyframe").clicked) ++clicks;
    };
    rig.gui.mouse_at(300, 300);
    rig.frame();
    EXPECT_TRUE(rig.painted_colour(rgb(150, 150, 150)));
    EXPECT_FALSE(rig.painted_colour(rgb(62, 62, 62)));
    ASSERT_EQ(dock_access_nodes().size(), 1u);
    EXPECT_EQ(dock_access_nodes()[0].role, "button");
    EXPECT_EQ(dock_access_nodes()[0].name, "Add keyframe");
    rig.gui.mouse_at(20, 20);
    // The second frame lets the hover settle, because ImGui decides what is hovered partly from
    // the previous frame's layout.
    rig.frames(2);
    EXPECT_TRUE(rig.painted_colour(rgb(62, 62, 62)));
    set_light_theme(true);
    rig.frame();
    EXPECT_TRUE(rig.painted_colour(rgb(210, 213, 219)));
    // The theme is shared beyond this rig, so it is put back before the dark colours are checked
    // again.
    set_light_theme(false);
    rig.gui.mouse_down(true);
    rig.frame();
    rig.gui.mouse_down(false);
    rig.frame();
    EXPECT_EQ(clicks, 1);
    // Active and hovered: the active fill and outline, no hover fill.
    active = true;
    // The pointer is still over the button, so the missing hover fill shows that the active look
    // takes its place.
    rig.frame();
    EXPECT_TRUE(rig.painted_colour(rgb(28, 50, 76)));
    EXPECT_TRUE(rig.painted_colour(rgb(45, 140, 235)));
    EXPECT_FALSE(rig.painted_colour(rgb(62, 62, 62)));
    // Disabled: no click, no hover fill, the grey icon, still described.
    active = false;
    enabled = false;
    rig.gui.mouse_down(true);
    rig.frame();
    rig.gui.mouse_down(false);
    rig.frame();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(rig.painted_colour(rgb(80, 80, 80)));
    EXPECT_FALSE(rig.painted_colour(rgb(62, 62, 62)));
    ASSERT_EQ(dock_access_nodes().size(), 1u);
    EXPECT_FALSE(dock_access_nodes()[0].enabled);
}

TEST(QelEditorControls, DisabledButtonsSayWhyInBothLanguages) {
    Rig rig;
    rig.body = [&] { icon_button(ImVec2(10, 10), ImVec2(32, 32), 78, "eq", false, false, "Mute"); };
    set_thread_language(Language::Thai);
    rig.gui.mouse_at(20, 20);
    // Past the tooltip delay.
    for (int i = 0; i < 90; ++i) rig.frame();
    // ImGui gives its first tooltip window this internal name. The window object outlives its
    // display, so finding it is not enough and its active flags are checked too.
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->Active || tip->WasActive);
    ASSERT_EQ(dock_access_nodes().size(), 1u);
    // The access name is the translated label alone, without the English line or the reason that
    // the tooltip adds.
    EXPECT_EQ(dock_access_nodes()[0].name, "ปิดเสียง");
    EXPECT_EQ(tooltip_text("Mute") + "\n" + translate("Not in Tovrin Audio yet"),
              "ปิดเสียง\nMute\nยังไม่มีใน Tovrin Audio");
    set_thread_language(std::nullopt);
}

TEST(QelEditorControls, KnobAnglesAndDrags) {
    struct Case {
        float v;
        float degrees;
    };
    // The angle is 135 + 270 * v degrees with v held to 0..1, so 0.5 gives 270, -2 gives 135 and 7
    // gives 405. Angles grow clockwise on screen, so the sweep runs from lower left over the top
    // to lower right.
    for (const Case c : {Case{0, 135}, Case{1, 405}, Case{0.5f, 270}, Case{-2, 135}, Case{7, 405}})
        EXPECT_NEAR(knob_angle(c.v) * 180 / pi, c.degrees, 1e-3f) << c.v;
    Rig rig;
    bool enabled = true;
    KnobResult last;
    float total = 0.0f;
    int doubles = 0;
    rig.body = [&] {
        last = rotary_knob(ImVec2(100, 100), ImVec2(140, 140), 91, 0.5f, enabled, "Volume");
        // The knob reports movement per frame, so the sum over a gesture is its whole travel,
        // whichever frames the movement falls in.
        total += last.drag;
        if (last.double_clicked) ++doubles;
    };
    rig.gui.mouse_at(120, 120);
    rig.frame();
    // v = 0.5: the indicator stands straight up from the centre.
    EXPECT_TRUE(rig.painted_colour(rgb(160, 160, 160)));
    EXPECT_TRUE(rig.painted_colour(rgb(30, 30, 30)));
    // The move happens in a frame after the press, so that the knob is already held when the
    // pointer travels.
    const auto drag = [&](float x0, float y0, float x1, float y1) {
        rig.gui.mouse_at(x0, y0);
        rig.frame();
        rig.gui.mouse_down(true);
        rig.frame();
        rig.gui.mouse_at(x1, y1);
        rig.frame();
        rig.gui.mouse_down(false);
        rig.frame();
    };
    // Rightward and upward movement both count as increase and are added: 10 + 10 = 20. Downward
    // movement is taken off, so the next drag adds 12 - 4 = 8 and brings the sum to 28.
    drag(120, 120, 130, 110);  // right 10, up 10
    EXPECT_FLOAT_EQ(total, 20.0f);
    drag(120, 120, 132, 124);  // right 12, down 4
    EXPECT_FLOAT_EQ(total, 28.0f);
    enabled = false;
    total = 0.0f;
    // The two drags above press at the same spot in quick succession, which can itself count as a
    // double click, so the counter starts afresh.
    doubles = 0;
    rig.gui.mouse_at(120, 120);
    for (int i = 0; i < 2; ++i) {
        rig.gui.mouse_down(true);
        rig.frame();
        rig.gui.mouse_down(false);
        rig.frame();
    }
    rig.gui.mouse_down(true);
    rig.frame();
    rig.gui.mouse_at(140, 100);
    rig.frame();
    rig.gui.mouse_down(false);
    rig.frame();
    // The pair of clicks and the drag that follows must all be ignored while the knob is disabled,
    // and the drag moves far enough that any reaction would show.
    EXPECT_EQ(total, 0.0f);
    EXPECT_EQ(doubles, 0);
    EXPECT_TRUE(rig.painted_colour(rgb(80, 80, 80)));
    EXPECT_FALSE(rig.painted_colour(rgb(160, 160, 160)));
}

TEST(QelEditorControls, KnobsReportDoubleClicks) {
    Rig rig;
    int doubles = 0;
    rig.body = [&] {
        if (rotary_knob(ImVec2(100, 100), ImVec2(140, 140), 92, 0.2f, true, "Pan").double_clicked) ++doubles;
    };
    rig.gui.mouse_at(120, 120);
    rig.frame();
    // Two press and release pairs at one spot, a frame per step, fall within ImGui's double-click
    // limits. The count is exactly 1, so the event lasts a single frame and is not repeated by the
    // release.
    for (int i = 0; i < 2; ++i) {
        rig.gui.mouse_down(true);
        rig.frame();
        rig.gui.mouse_down(false);
        rig.frame();
    }
    EXPECT_EQ(doubles, 1);
}

TEST(QelEditorControls, DropdownGeometry) {
    struct Case {
        float h;
        float label;
    };
    // The label is 0.62 of the height, held between 9 and 12.5: a height of 20 gives 12.4, 30
    // would give 18.6 and is capped, and 10 would give 6.2 and is raised.
    for (const Case c : {Case{20, 12.4f}, Case{30, 12.5f}, Case{10, 9.0f}})
        EXPECT_FLOAT_EQ(dropdown_label_size(c.h), c.label) << c.h;
    Rig rig;
    rig.body = [&] {
        dropdown_button(ImVec2(10, 10), ImVec2(60, 30), 93, "A label far too wide for its button", true, "Lane");
    };
    rig.gui.mouse_at(300, 300);
    rig.frame();
    EXPECT_TRUE(rig.painted_colour(rgb(29, 29, 29)));
    EXPECT_TRUE(rig.painted_colour(rgb(52, 52, 52)));
    // The chevron: a 12 px square centred 11 px left of the right edge.
    float chevron_min = 1e9f, chevron_max = -1e9f, text_max = -1e9f;
    // The chevron and the label differ in colour, so the horizontal extent of each can be measured
    // from the same vertex list.
    for (const ImDrawVert& v : rig.painted) {
        if (v.col == rgb(150, 150, 150)) {
            chevron_min = std::min(chevron_min, v.pos.x);
            chevron_max = std::max(chevron_max, v.pos.x);
        }
        if (v.col == rgb(214, 214, 214)) text_max = std::max(text_max, v.pos.x);
    }
    // The square runs from 43 to 55 and the chevron covers 0.2 to 0.8 of it, so 45.4 to 52.6. The
    // tolerance leaves room for the stroke's thickness around those points.
    EXPECT_NEAR(chevron_min, 49 - 6 + 0.2f * 12, 1.5f);
    EXPECT_NEAR(chevron_max, 49 - 6 + 0.8f * 12, 1.5f);
    // Glyph quads are clipped to 2 px before the chevron's square.
    EXPECT_LE(text_max, 49 - 6 - 2 + 0.01f);
    rig.gui.mouse_at(20, 20);
    rig.frames(2);
    EXPECT_TRUE(rig.painted_colour(rgb(40, 40, 40)));
}

}  // namespace wavelark::desktop_ui::test

namespace wavelark::desktop_ui::test {

TEST(QelEditorLanes, AClickAtMidHeightAddsAPointAndTheButtonsAct) {
    // The lane draws over a frame, the interface state and a recording sink;
    // what it sends runs on an engine of the test's own, as the entry would.
    engine::Engine engine(session_with_tracks(2));
    const std::uint64_t id = engine.session()->tracks[0].id;
    const std::uint64_t other = engine.session()->tracks[1].id;
    // The sink only records what the lane sends and serves the session it was given. Nothing
    // changes until the test passes the commands on.
    RecordingSink sink(engine.session());
    UiState ui;
    // The entry for the first track is what opens its lane. The second track has none, so the same
    // draw call must leave its place empty.
    ui.qel_lanes = {{id, "volume"}};
    FrameInput input;
    bool playing = false;
    std::int64_t position = 0;
    // Replays the recorded commands on the engine and hands the sink the new session. It leaves
    // the record as it is, so the test clears it before the next step.
    const auto apply = [&] {
        for (const RecordingSink::Sent& step : sink.sent) (void)engine.run_command(step.name, step.args);
        sink.set_session(engine.session());
    };
    Rig rig;
    const UiRect header{0, 100, 276, 196}, area{276, 101, 800, 197}, timeline{276, 0, 800, 400};
    rig.body = [&] {
        // The session is fetched anew in each frame, so a change made by apply appears in the next
        // one.
        const engine::SessionSnapshot s = sink.session();
        FrameContext now{s, ui, input, sink};
        now.playing = playing;
        now.transport_position = position;
        draw_envelope_lane(now, sink, s->tracks[0], header, area, timeline);
        draw_envelope_lane(now, sink, s->tracks[1], UiRect{0, 200, 276, 296}, UiRect{276, 201, 800, 297}, timeline);
    };
    rig.gui.mouse_at(700, 390);
    rig.frame();
    // The lane fill, and nothing at all for the track without an entry.
    EXPECT_TRUE(rig.painted_colour(IM_COL32(76, 76, 76, 255)));
    // The second track's area starts at 200, below the first lane, so any vertex there would
    // belong to it.
    EXPECT_TRUE(std::ranges::none_of(rig.painted, [](const ImDrawVert& v) { return v.pos.y > 200; }));
    (void)other;
    // The area runs from 101 to 197: mid-height of its inner span is 149.
    rig.click(276, 149);
    ASSERT_EQ(sink.sent.size(), 1u);
    // The x of 276 is the timeline's left edge and so sample 0. The inner span runs from 105 to
    // 193, and half way along a range of 12 to -60 lies -24.
    EXPECT_EQ(sink.sent[0], (RecordingSink::Sent{"automation.set_point",
                                                 Json{{"track", id}, {"param", "volume"}, {"at", 0}, {"value", -24.0}},
                                                 {},
                                                 false}));
    apply();
    sink.sent.clear();
    // The frames let the lane redraw from the updated session before the point's colour is looked
    // for.
    for (int i = 0; i < 2; ++i) rig.frame();
    const model::AutomationLane* lane = sink.session()->tracks[0].automation_lane(model::AutoParam::volume());
    ASSERT_NE(lane, nullptr);
    ASSERT_EQ(lane->points.size(), 1u);
    EXPECT_TRUE(rig.painted_colour(IM_COL32(232, 224, 60, 255)));
    // Previous is disabled at the point; Next locates nowhere either. Add
    // Keyframe at the position the transport holds sends the curve's value.
    playing = true;
    // 48,000 lies after the single point at 0. The curve holds its last value from there on, so
    // the new keyframe is expected to carry -24 as well.
    position = 48'000;
    rig.click(66 + 26, 170);
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0], (RecordingSink::Sent{"automation.set_point",
                                                 Json{{"track", id}, {"param", "volume"}, {"at", 48'000}, {"value", -24.0}},
                                                 {},
                                                 false}));
    apply();
    sink.sent.clear();
    // The lane is looked up again because apply gave the sink a new session, and the earlier
    // pointer belongs to the one before.
    lane = sink.session()->tracks[0].automation_lane(model::AutoParam::volume());
    ASSERT_EQ(lane->points.size(), 2u);
    // Previous now locates to the first point.
    position = 96'000;
    // Both points, at 0 and 48,000, lie before 96,000. The button goes to the nearer one, which is
    // 48,000.
    rig.click(66, 170);
    EXPECT_EQ(sink.sent, (std::vector<RecordingSink::Sent>{{"transport.locate", Json{{"at", 48'000}}, {}, false}}));
}

}  // namespace wavelark::desktop_ui::test
