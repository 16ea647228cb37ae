// The Edit window's track headers and the header-mode toolbar: the rules as
// tables, then headless frames of pointer input over a real engine behind a
// recording sink.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "body_rig.hpp"
#include "imgui_headless.hpp"
#include "menu_rig.hpp"
#include "recording_sink.hpp"
#include "wavelark/desktop_ui/app/app.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/qel_editor.hpp"
#include "wavelark/desktop_ui/row_painters.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui::test {
namespace {

using model::TrackHeight;
using model::TrackKind;

model::Track track_of(TrackKind kind) {
    model::Session s;
    const std::uint64_t id = s.add_track(kind, model::ChannelFormat::stereo());
    return *s.track_by_id(id);
}

// ---- rules ------------------------------------------------------------------------------

TEST(TrackHeaderRules, HeightEdgePresets) {
    struct Case {
        float h;
        TrackHeight want;
    };
    // 30: 60 to Mini against 160 to Small; 35: a tie of 110, the smaller wins;
    // above the top: at least 10, Micro.
    const Case cases[] = {{30, TrackHeight::Mini},    {35, TrackHeight::Mini},   {1000, TrackHeight::Extreme},
                          {-40, TrackHeight::Micro},  {20, TrackHeight::Micro},  {110, TrackHeight::Medium},
                          {286, TrackHeight::Jumbo},  {330, TrackHeight::Jumbo}, {331, TrackHeight::Extreme},
                          {NAN, TrackHeight::Micro}};
    for (const Case& c : cases) EXPECT_EQ(nearest_track_height(c.h), c.want) << c.h;
}

TEST(TrackHeaderRules, FillsRowsButtonsAndKnobs) {
    EXPECT_EQ(header_fill({255, 0, 0}, true), (std::array<std::uint8_t, 3>{64, 33, 33}));
    EXPECT_EQ(header_fill({255, 0, 0}, false), (std::array<std::uint8_t, 3>{38, 38, 38}));

    struct Row {
        TrackKind kind;
        std::string mode;
        float H;
        float r;
    };
    const Row rows[] = {{TrackKind::Audio, "io", 109, 21},    {TrackKind::Audio, "io", 440, 28},
                        {TrackKind::Aux, "io", 88, 21},       {TrackKind::Vca, "io", 132, 28},
                        {TrackKind::Audio, "bogus", 109, 21}, {TrackKind::Audio, "fx", 440, 28}};
    for (const Row& c : rows) EXPECT_FLOAT_EQ(header_row_height(track_of(c.kind), c.mode, c.H), c.r) << c.mode;
    // Sends: two rows per used send, at least one; fx: clamp(slots, 2, 10) + 1.
    model::Track t = track_of(TrackKind::Audio);
    EXPECT_EQ(header_body_rows(t, "sends"), 2);
    t.mixer.sends[2] = model::SendSlot::make(model::Route::main());
    t.mixer.sends[5] = model::SendSlot::make(model::Route::main());
    EXPECT_EQ(header_body_rows(t, "sends"), 4);
    EXPECT_EQ(header_body_rows(t, "fx"), 11);
    EXPECT_EQ(header_mode_of(""), "io");
    EXPECT_EQ(header_mode_of("eq"), "eq");

    EXPECT_FLOAT_EQ(header_buttons_left(200, 4), 99.0f);
    EXPECT_FLOAT_EQ(header_buttons_left(200, 0), 192.0f);

    struct Knob {
        float db;
        float p;
    };
    const Knob knobs[] = {{-80, 0},   {-100, 0}, {-40, 0.05f}, {-20, 0.15f}, {0, 0.5f},
                          {12, 1.0f}, {30, 1.0f}, {-60, 0.025f}, {NAN, 0}};
    for (const Knob& k : knobs) EXPECT_NEAR(db_to_knob(k.db), k.p, 1e-6) << k.db;

    EXPECT_EQ(header_automation_label(model::AutomationMode::TouchLatch), "touch/latch");
    EXPECT_EQ(header_automation_label(model::AutomationMode::Trim), "trim");
    EXPECT_EQ(header_automation_label(model::AutomationMode::Write), "Write");
}

TEST(TrackHeaderRules, ReorderTargets) {
    model::Session s;
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(s.add_track(TrackKind::Audio, model::ChannelFormat::stereo()));
    std::vector<TrackRow> rows;
    for (std::size_t i = 0; i < ids.size(); ++i)
        rows.push_back({ids[i], UiRect{0, 100.0f * i, 800, 100.0f * i + 99}});
    // Below the middle of index 3 (349.5), above that of index 4: 4, lowered to 3.
    EXPECT_EQ(header_reorder_target(s, rows, ids[1], 360), std::optional<std::size_t>(3));
    EXPECT_EQ(header_reorder_target(s, rows, ids[1], 120), std::nullopt);
    EXPECT_EQ(header_reorder_target(s, rows, ids[1], 2000), std::optional<std::size_t>(4));
    EXPECT_EQ(header_reorder_target(s, rows, ids[3], 20), std::optional<std::size_t>(0));
    // The line: the nearest row top, the earlier on a tie, the last bottom only when nearer.
    EXPECT_FLOAT_EQ(header_reorder_line(rows, 140), 100);
    EXPECT_FLOAT_EQ(header_reorder_line(rows, 150), 100);
    EXPECT_FLOAT_EQ(header_reorder_line(rows, 480), 499);
    EXPECT_FLOAT_EQ(header_reorder_line({}, 77), 77);
}

TEST(TrackHeaderRules, EqCurveAndNames) {
    model::Insert eq = model::Insert::make("eq_1band");
    const ImVec2 min(0, 0), max(100, 40);
    const auto flat = header_eq_curve(eq, min, max);
    ASSERT_TRUE(flat.has_value());
    ASSERT_EQ(flat->size(), 48u);
    EXPECT_FLOAT_EQ(flat->front().x, 0);
    EXPECT_FLOAT_EQ(flat->back().x, 100);
    // A +24 dB peak stops at the +18 dB clamp: 0.45 of the height above the middle.
    eq.params = {{"type", 0.0f}, {"freq", 1000.0f}, {"gain", 24.0f}, {"q", 0.3f}};
    const auto peak = header_eq_curve(eq, min, max);
    ASSERT_TRUE(peak.has_value());
    float top = 1e9f;
    for (const ImVec2& p : *peak) top = std::min(top, p.y);
    EXPECT_NEAR(top, 20.0f - 18.0f, 1e-3);
    EXPECT_FALSE(header_eq_curve(model::Insert::make("compressor"), min, max).has_value());

    model::Track inst = track_of(TrackKind::Instrument);
    EXPECT_EQ(header_instrument_label(inst), "none");
    inst.instrument = model::Insert::make("vst3:0123456789abcdef0123456789abcdef");
    EXPECT_EQ(header_instrument_label(inst), "none");
    EXPECT_EQ(insert_display_name("no_such_plugin"), "no_such_plugin");
}

// ---- frames -----------------------------------------------------------------------------

std::unique_ptr<UiApp> header_real_app(model::Session s) {
    return std::make_unique<UiApp>(engine::Engine(std::move(s)), nullptr);
}

// What the Edit window's host keeps for its headers: a real engine behind a
// recording sink, the interface state, and the window's state with the
// frame's gesture. The plug-in windows a header asks for open in `ui` the
// way the app opens them.
struct HeaderHost {
    explicit HeaderHost(model::Session s) : sink(std::move(s)) {}
    EngineSink sink;
    UiState ui;
    FrameInput input;
    EditWindowState edit;

    FrameContext frame() const {
        FrameContext f = engine_frame(sink, ui, input);
        f.gesture = edit.frame_gesture ? &*edit.frame_gesture : nullptr;
        return f;
    }
    void open_plugin_windows() {
        for (; opened < sink.plugin_windows.size(); ++opened)
            open_plugin_window(ui, sink.plugin_windows[opened].first, sink.plugin_windows[opened].second);
    }
    engine::Engine& engine() { return sink.engine; }

private:
    std::size_t opened = 0;
};

std::unique_ptr<HeaderHost> header_host(model::Session s) { return std::make_unique<HeaderHost>(std::move(s)); }

// The pointer's steps over a header a rig draws, one frame each.
struct PointerRig {
    ImGuiHeadless gui;
    std::vector<DrawnGlyph> glyphs;
    virtual ~PointerRig() = default;
    virtual void frame() = 0;

    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // A third of a second without input, so the next press starts a new click.
    void idle() { frames(20); }
    void click(float x, float y) {
        gui.mouse_at(x, y);
        frame();
        gui.mouse_down(true);
        frame();
        gui.mouse_down(false);
        frame();
        idle();
    }
    void double_click(float x, float y) {
        gui.mouse_at(x, y);
        frame();
        for (int i = 0; i < 2; ++i) {
            gui.mouse_down(true);
            frame();
            gui.mouse_down(false);
            frame();
        }
        idle();
    }
    // Press at `from`, move by `by` in one frame past the threshold, release.
    void drag(ImVec2 from, ImVec2 by, bool ctrl = false) {
        gui.mouse_at(from.x, from.y);
        frame();
        gui.mouse_down(true);
        frame();
        ImGui::GetIO().KeyCtrl = ctrl;
        gui.mouse_at(from.x + by.x, from.y + by.y);
        frame();
        gui.mouse_down(false);
        frame();
        ImGui::GetIO().KeyCtrl = false;
        idle();
    }
    bool shows(std::string_view text) const { return !find_text(glyphs, text).empty(); }

protected:
    template <class Body>
    void draw(Body&& body) {
        ImDrawData* data = gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 1000));
            ImGui::Begin("rig", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            body();
            ImGui::End();
        });
        glyphs = drawn_glyphs(*data);
    }
};

// A header over a real engine, for the rules whose commands' effects it
// reads, drawn as the Edit window's host draws it: the frame's gesture taken
// first, the body's handed back after.
struct HeaderRig : PointerRig {
    HeaderHost& host;
    UiRect rect;
    std::size_t index = 0;
    bool selected = false;
    explicit HeaderRig(HeaderHost& h, UiRect r = {0, 100, 276, 209}) : host(h), rect(r) {}

    void frame() override {
        draw([&] {
            const FrameContext now = host.frame();
            take_frame_gesture(now, host.edit);
            draw_track_header(EditBody{now, host.edit, host.sink}, now.session->tracks[index], rect, selected);
            hand_edit_gesture(host.edit);
        });
        host.open_plugin_windows();
    }
    const model::Track& track() const { return host.engine().session()->tracks[index]; }
};

// The first track's header as the Edit window's body draws it: a frame over
// the sink's session and the rig's interface state, the window's state and a
// recording sink.
struct BodyRig : PointerRig {
    UiState ui;
    FrameInput input;
    EditWindowState state;
    RecordingSink sink;
    UiRect rect;
    explicit BodyRig(model::Session s, UiRect r = {0, 100, 276, 209})
        : sink(std::make_shared<const model::Session>(std::move(s))), rect(r) {}

    FrameContext context() const {
        FrameContext f{sink.session(), ui, input, sink};
        f.toolkit = ImGui::GetCurrentContext();
        return f;
    }
    void frame() override {
        draw([&] { draw_track_header(EditBody{context(), state, sink}, sink.session()->tracks[0], rect, false); });
        apply_ui_sets();
    }
    // The "ui.set" steps sent since the last frame, applied the way the app applies them.
    void apply_ui_sets() {
        for (; applied < sink.sent.size(); ++applied) {
            const RecordingSink::Sent& step = sink.sent[applied];
            if (step.name != "ui.set") continue;
            Json merged = ui.to_json_value();
            for (auto it = step.args.begin(); it != step.args.end(); ++it) merged[it.key()] = it.value();
            auto next = UiState::from_value(std::move(merged));
            ASSERT_TRUE(next.has_value()) << step;
            ui = std::move(*next);
        }
    }
    std::vector<RecordingSink::Sent> commands() const {
        std::vector<RecordingSink::Sent> out;
        for (const RecordingSink::Sent& step : sink.sent)
            if (step.name != "ui.set") out.push_back(step);
        return out;
    }
    std::size_t applied = 0;
};

TEST(TrackHeaderFrames, ButtonsToggleTheirFlagsAtTheirPlaces) {
    model::Session s;
    s.add_track(TrackKind::Audio, model::ChannelFormat::stereo());
    s.add_track(TrackKind::Audio, model::ChannelFormat::stereo());
    auto host = header_host(std::move(s));
    HeaderRig rig(*host, UiRect{0, 100, 200, 209});
    struct Case {
        float x;
        bool model::Mixer::*flag;
    };
    const Case cases[] = {{99, &model::Mixer::mute}, {124, &model::Mixer::solo}, {149, &model::Mixer::record_arm},
                          {174, &model::Mixer::input_monitor}};
    for (const Case& c : cases) {
        rig.click(c.x + 9, 112);
        EXPECT_TRUE(rig.track().mixer.*c.flag) << c.x;
        rig.click(c.x + 9, 112);
        EXPECT_FALSE(rig.track().mixer.*c.flag) << c.x;
    }
    // Ctrl+Shift on an unmuted track mutes every eligible one.
    ImGui::GetIO().KeyCtrl = ImGui::GetIO().KeyShift = true;
    rig.click(108, 112);
    ImGui::GetIO().KeyCtrl = ImGui::GetIO().KeyShift = false;
    for (const model::Track& t : host->engine().session()->tracks) EXPECT_TRUE(t.mixer.mute);
}

TEST(TrackHeaderFrames, VolumeDragsDoubleClicksAndOneUndoStep) {
    model::Session s;
    s.add_track(TrackKind::Audio, model::ChannelFormat::stereo());
    auto host = header_host(std::move(s));
    HeaderRig rig(*host);
    // Row 1 of a 109-point header: t = 123, r = 21, m = 133.5; knob at 44, field from 58.5.
    const ImVec2 knob(44, 133.5f), field(80, 133.5f);
    struct Case {
        float from;
        ImVec2 at;
        float by;
        bool ctrl;
        float want;
    };
    const Case cases[] = {{-144, knob, -10, false, -58}, {10, knob, -100, false, 12}, {10, field, -100, true, 12},
                          {-6, field, -10, true, -5.8f}, {0, knob, 10, false, -2}};
    for (const Case& c : cases) {
        (void)host->engine().run_command("mix.volume", Json{{"tracks", {rig.track().id}}, {"db", c.from}});
        host->engine().clear_merge_key();
        rig.drag(c.at, ImVec2(0, c.by), c.ctrl);
        EXPECT_NEAR(rig.track().mixer.volume_db, c.want, 1e-3) << c.from;
    }
    // A drag in several steps is one undo step back to where it began.
    (void)host->engine().run_command("mix.volume", Json{{"tracks", {rig.track().id}}, {"db", 0.0}});
    host->engine().clear_merge_key();
    const std::size_t before = host->engine().undo_stack().size();
    rig.gui.mouse_at(knob.x, knob.y);
    rig.frame();
    rig.gui.mouse_down(true);
    rig.frame();
    // The first steps lie within the drag threshold: they count once it is passed.
    for (int i = 1; i <= 4; ++i) {
        rig.gui.mouse_at(knob.x, knob.y - 2.5f * i);
        rig.frame();
    }
    rig.gui.mouse_down(false);
    rig.frame();
    EXPECT_NEAR(rig.track().mixer.volume_db, 2.0f, 1e-3);
    EXPECT_EQ(host->engine().undo_stack().size(), before + 1);
    EXPECT_TRUE(host->engine().undo());
    EXPECT_FLOAT_EQ(rig.track().mixer.volume_db, 0.0f);
    // A double-click on the field sets 0; at 0 it issues nothing.
    (void)host->engine().run_command("mix.volume", Json{{"tracks", {rig.track().id}}, {"db", -6.0}});
    rig.double_click(field.x, field.y);
    EXPECT_FLOAT_EQ(rig.track().mixer.volume_db, 0.0f);
    const std::size_t history = host->engine().history.size();
    rig.double_click(field.x, field.y);
    EXPECT_EQ(host->engine().history.size(), history);
}

TEST(TrackHeaderFrames, PansFromTheMeanAndNotWithASurroundPanner) {
    model::Session s;
    const std::uint64_t id = s.add_track(TrackKind::Audio, model::ChannelFormat::stereo());
    s.track_mut(id)->mixer.pan = {-1.0f, 1.0f};
    auto host = header_host(std::move(s));
    HeaderRig rig(*host);
    rig.frame();
    EXPECT_TRUE(rig.shows("0"));
    const ImVec2 knob(140, 133.5f);
    const std::size_t history = host->engine().history.size();
    rig.double_click(knob.x, knob.y);
    EXPECT_EQ(host->engine().history.size(), history);
    rig.drag(knob, ImVec2(10, 0));
    EXPECT_NEAR(rig.track().mixer.pan[0], -0.9f, 1e-5);
    EXPECT_FLOAT_EQ(rig.track().mixer.pan[1], 1.0f);
    // A surround panner: "-", and no reaction.
    model::Session surround;
    const std::uint64_t sid = surround.add_track(TrackKind::Audio, model::ChannelFormat::stereo());
    surround.track_mut(sid)->mixer.surround = model::SurroundPan{};
    auto other = header_host(std::move(surround));
    HeaderRig panned(*other);
    const std::vector<float> pans = panned.track().mixer.pan;
    panned.drag(knob, ImVec2(10, 0));
    panned.double_click(knob.x, knob.y);
    EXPECT_EQ(panned.track().mixer.pan, pans);
    EXPECT_TRUE(panned.shows("-"));
}

TEST(TrackHeaderFrames, NameDragsReorderByTheDrawnRows) {
    model::Session s;
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(s.add_track(TrackKind::Audio, model::ChannelFormat::stereo()));
    auto host = header_host(std::move(s));
    for (std::size_t i = 0; i < ids.size(); ++i)
        host->edit.layout.rows.push_back({ids[i], UiRect{0, 100.0f + 110.0f * i, 800, 209.0f + 110.0f * i}});
    HeaderRig rig(*host, UiRect{0, 210, 276, 319});
    rig.index = 1;
    // Released below the middle of index 3's row (borders 430..539, middle 484.5), above index 4's.
    rig.drag(ImVec2(60, 222), ImVec2(0, 500 - 222));
    std::vector<std::uint64_t> order;
    for (const model::Track& t : host->engine().session()->tracks) order.push_back(t.id);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{ids[0], ids[2], ids[3], ids[1], ids[4]}));
}

TEST(TrackHeaderFrames, CompactHeadersHeightEdgeAndRename) {
    model::Session s;
    s.add_track(TrackKind::Audio, model::ChannelFormat::stereo());
    auto host = header_host(std::move(s));
    struct Case {
        float h;
        bool body;
    };
    for (const Case c : {Case{46, false}, Case{50, true}}) {
        HeaderRig rig(*host, UiRect{0, 100, 276, 100 + c.h});
        (void)host->engine().run_command("mix.volume", Json{{"tracks", {rig.track().id}}, {"db", 0.0}});
        rig.frame();
        EXPECT_EQ(rig.shows("+0"), c.body) << c.h;
    }
    HeaderRig rig(*host);
    // The edge at the bottom (209), released 30 points below the top: mini.
    rig.drag(ImVec2(200, 208), ImVec2(0, 130 - 208));
    EXPECT_EQ(rig.track().height, TrackHeight::Mini);
    // Released at the current height: nothing.
    const std::size_t history = host->engine().history.size();
    HeaderRig mini(*host, UiRect{0, 100, 276, 124});
    mini.drag(ImVec2(200, 123), ImVec2(0, 1));
    EXPECT_EQ(host->engine().history.size(), history);
    // A double-click on the name asks for the rename, from the current name, and selects the track.
    rig.double_click(60, 112);
    EXPECT_EQ(host->sink.dialogs,
              (std::vector<RecordingSink::Sent>{{"rename_track", Json{{"track", rig.track().id}}, {}, false}}));
    EXPECT_EQ(host->engine().session()->edit.selected_tracks, std::vector<std::uint64_t>{rig.track().id});
}

TEST(TrackHeaderFrames, SendRows) {
    model::Session s;
    const std::uint64_t id = s.add_track(TrackKind::Audio, model::ChannelFormat::stereo());
    auto host = header_host(std::move(s));
    host->ui.qel_header_mode = "sends";
    HeaderRig empty(*host, UiRect{0, 100, 276, 232});
    empty.frame();
    EXPECT_TRUE(empty.shows("S1: None"));
    EXPECT_TRUE(empty.shows("-\u221e") || empty.shows("-"));
    (void)host->engine().run_command("mix.send", Json{{"track", id}, {"slot", 2}, {"bus", "FX"}});
    (void)host->engine().run_command("mix.send", Json{{"track", id}, {"slot", 5}, {"bus", "FX"}});
    const model::Track& t = host->engine().session()->tracks[0];
    ASSERT_TRUE(t.mixer.sends[2] && t.mixer.sends[5]);
    (void)host->engine().run_command("mix.send_level", Json{{"track", id}, {"slot", 2}, {"db", -144.0}});
    // Large (132): r = clamp(107 / 6, 21, 28) = 21; rows from 144.
    HeaderRig rig(*host, UiRect{0, 100, 276, 232});
    rig.frame();
    EXPECT_TRUE(rig.shows("S3: FX"));
    // The level knob of S3 at (74, 175.5): up 5 points from -144 is -59 (up
    // 8 and back 3, past the toolkit's drag threshold).
    rig.gui.mouse_at(74, 175.5f);
    rig.frame();
    rig.gui.mouse_down(true);
    rig.frame();
    for (const float y : {167.5f, 170.5f}) {
        rig.gui.mouse_at(74, y);
        rig.frame();
    }
    rig.gui.mouse_down(false);
    rig.idle();
    EXPECT_NEAR(host->engine().session()->tracks[0].mixer.sends[2]->level_db, -59.0f, 1e-3);
    // Its pan knob at 142: right 30 is +0.3 with or without Ctrl.
    rig.drag(ImVec2(142, 175.5f), ImVec2(30, 0), true);
    EXPECT_NEAR(host->engine().session()->tracks[0].mixer.sends[2]->pan, 0.3f, 1e-5);
    // Narrower than 226 points: no pan controls.
    HeaderRig narrow(*host, UiRect{0, 100, 225, 232});
    narrow.drag(ImVec2(142, 175.5f), ImVec2(30, 0));
    EXPECT_NEAR(host->engine().session()->tracks[0].mixer.sends[2]->pan, 0.3f, 1e-5);
    // A taller header shows the second send too.
    HeaderRig tall(*host, UiRect{0, 100, 276, 320});
    tall.frame();
    EXPECT_TRUE(tall.shows("S6: FX"));
}

TEST(TrackHeaderFrames, EqEditNeverReplacesAPlugIn) {
    model::Session s;
    const std::uint64_t id = s.add_track(TrackKind::Audio, model::ChannelFormat::stereo());
    auto host = header_host(std::move(s));
    host->ui.qel_header_mode = "eq";
    HeaderRig rig(*host);
    // r = 21: bt = 145, the edit button's centre min(176.5, 186 - 9 - 2) = 175.
    const ImVec2 edit(27, 175), power(27, 155.5f);
    // Slot 0 empty: the EQ goes there, and a second click adds no second window.
    rig.click(edit.x, edit.y);
    ASSERT_TRUE(host->engine().session()->tracks[0].mixer.inserts[0].has_value());
    EXPECT_EQ(host->engine().session()->tracks[0].mixer.inserts[0]->plugin, "eq_7band");
    rig.click(edit.x, edit.y);
    EXPECT_EQ(host->ui.plugin_windows, (std::vector<PluginWindow>{{id, 0}}));
    rig.click(power.x, power.y);
    EXPECT_TRUE(host->engine().session()->tracks[0].mixer.inserts[0]->bypass);

    // The first EQ wins: compressor in 0, eq_1band in 3.
    host->ui.plugin_windows.clear();
    (void)host->engine().run_command("mix.insert", Json{{"track", id}, {"slot", 0}, {"plugin", "compressor"}});
    (void)host->engine().run_command("mix.insert", Json{{"track", id}, {"slot", 3}, {"plugin", "eq_1band"}});
    rig.click(edit.x, edit.y);
    EXPECT_EQ(host->ui.plugin_windows, (std::vector<PluginWindow>{{id, 3}}));

    // All ten used, none an EQ: the command refuses and nothing is replaced.
    host->ui.plugin_windows.clear();
    for (int slot = 0; slot < 10; ++slot)
        (void)host->engine().run_command("mix.insert", Json{{"track", id}, {"slot", slot}, {"plugin", "gain"}});
    const model::Session before = *host->engine().session();
    rig.click(edit.x, edit.y);
    EXPECT_EQ(host->engine().session()->tracks[0].mixer.inserts, before.tracks[0].mixer.inserts);
    EXPECT_TRUE(host->ui.plugin_windows.empty());
    EXPECT_NE(host->sink.status().find("all insert slots are in use"), std::string::npos) << host->sink.status();
}

TEST(TrackHeaderFrames, EffectsRackPowerAndSlots) {
    model::Session s;
    const std::uint64_t id = s.add_track(TrackKind::Audio, model::ChannelFormat::stereo());
    model::Track& t = *s.track_mut(id);
    t.mixer.inserts.assign(10, std::nullopt);
    t.mixer.inserts[0] = model::Insert::make("gain");
    t.mixer.inserts[2] = model::Insert::make("compressor");
    t.mixer.inserts[2]->bypass = true;
    auto app = header_real_app(s);
    BodyRig rig(std::move(s), UiRect{0, 100, 276, 540});
    rig.ui.qel_header_mode = "fx";
    // r = 28: the rack row from 151, its middle 165. The power runs the
    // keys' action with the track as its subject.
    rig.click(48, 165);
    ASSERT_EQ(rig.sink.key_targets.size(), 1u);
    EXPECT_EQ(rig.sink.key_targets[0].name, "@fx_rack_power");
    ContextTarget subject;
    subject.track = id;
    EXPECT_EQ(rig.sink.subjects, std::vector<ContextTarget>{subject});
    // That action: all off while any is on, then all on.
    UiCommandSink entry(*app);
    const auto bypassed = [&](std::size_t slot) { return app->engine.session()->tracks[0].mixer.inserts[slot]->bypass; };
    entry.set_context_subject(subject);
    entry.request(RunKeyTarget{rig.sink.key_targets[0].name, rig.sink.key_targets[0].args});
    EXPECT_TRUE(bypassed(0) && bypassed(2));
    EXPECT_EQ(app->dialogs.context_target, subject);
    entry.request(RunKeyTarget{"@fx_rack_power", Json::object()});
    EXPECT_TRUE(!bypassed(0) && !bypassed(2));
    // Slot rows: a double-click on a used one opens its editor, on an empty one nothing.
    rig.double_click(150, 193);
    EXPECT_EQ(rig.sink.plugin_windows, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{id, 0}}));
    rig.double_click(150, 221);
    EXPECT_EQ(rig.sink.plugin_windows.size(), 1u);
    EXPECT_TRUE(rig.commands().empty());
}

TEST(TrackHeaderFrames, LaneToggleAndTheInstrumentRowByMode) {
    model::Session s;
    const std::uint64_t id = s.add_track(TrackKind::Instrument, model::ChannelFormat::stereo());
    BodyRig rig(s);
    // The lane row: yb = 187, the toggle's centre (20, 197). The lanes are
    // interface state: "ui.set", no session command.
    rig.click(20, 197);
    EXPECT_EQ(rig.ui.qel_lanes, (std::vector<LaneRef>{{id, "volume"}}));
    rig.click(20, 197);
    EXPECT_TRUE(rig.ui.qel_lanes.empty());
    rig.ui.qel_lanes = {{id, "volume"}, {id, "pan"}};
    rig.click(20, 197);
    EXPECT_EQ(rig.ui.qel_lanes, (std::vector<LaneRef>{{id, "pan"}}));
    EXPECT_TRUE(rig.commands().empty());
    rig.frame();
    EXPECT_TRUE(rig.shows("none"));
    EXPECT_TRUE(rig.shows("Read"));
    // In the "sends" mode with one send the row has no room (H = 88).
    BodyRig sends(std::move(s), UiRect{0, 100, 276, 188});
    sends.ui.qel_header_mode = "sends";
    sends.frame();
    EXPECT_FALSE(sends.shows("none"));
}

TEST(TrackHeaderFrames, RoutingRowsByKind) {
    struct Case {
        TrackKind kind;
        float h;
        bool in1;
        bool output;
    };
    const Case cases[] = {{TrackKind::Audio, 109, true, true}, {TrackKind::Aux, 88, false, true},
                          {TrackKind::Vca, 88, false, false}};
    for (const Case& c : cases) {
        model::Session s;
        s.add_track(c.kind, model::ChannelFormat::stereo());
        BodyRig rig(std::move(s), UiRect{0, 100, 276, 100 + c.h});
        rig.frame();
        EXPECT_EQ(rig.shows("In 1"), c.in1);
        EXPECT_EQ(rig.shows("Out 1-2") || rig.shows("Main"), c.output) << static_cast<int>(c.kind);
    }
}

TEST(TrackHeaderFrames, TheModeBar) {
    model::Session s;
    s.add_track(TrackKind::Audio, model::ChannelFormat::stereo());
    s.edit.scrolling = "after_playback";
    auto app = header_real_app(s);
    RecordingSink sink(std::make_shared<const model::Session>(s));
    UiState ui;
    ui.qel_header_mode = "weird";
    FrameInput input;
    ImGuiHeadless gui;
    const UiRect bar{0, 36, 276, 76};
    const auto frame = [&] {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 1000));
            ImGui::Begin("rig", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            FrameContext now{sink.session(), ui, input, sink};
            now.toolkit = gui.context();
            draw_header_mode_bar(now, sink, bar);
            ImGui::End();
        });
    };
    const auto click = [&](float x) {
        sink.sent.clear();
        sink.key_targets.clear();
        gui.mouse_at(x, 64);
        frame();
        gui.mouse_down(true);
        frame();
        gui.mouse_down(false);
        // A third of a second before the next press, so it is a click of its own.
        for (int i = 0; i < 21; ++i) frame();
    };
    // Modes at 6 + 24 i: "sends" is the third; interface state, no session command.
    click(6 + 48 + 11);
    EXPECT_EQ(sink.sent, (std::vector<RecordingSink::Sent>{{"ui.set", Json{{"qel_header_mode", "sends"}}, {}, false}}));
    // Toggles at 176 + 24 i: the metronome, stretch (never), snap, auto-scroll.
    click(176 + 11);
    EXPECT_EQ(sink.names(), std::vector<std::string>{"options.click"});
    click(176 + 24 + 11);
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_TRUE(sink.key_targets.empty());
    // Snap runs the keys' "@snap", which turns the grid on and off.
    click(176 + 48 + 11);
    ASSERT_EQ(sink.key_targets.size(), 1u);
    EXPECT_EQ(sink.key_targets[0].name, "@snap");
    EXPECT_TRUE(sink.subjects.empty());
    UiCommandSink entry(*app);
    (void)app->engine.run_command("edit.mode", Json{{"mode", "spot"}});
    entry.request(RunKeyTarget{sink.key_targets[0].name, sink.key_targets[0].args});
    EXPECT_EQ(app->engine.session()->edit.edit_mode, model::EditMode::Grid);
    entry.request(RunKeyTarget{sink.key_targets[0].name, sink.key_targets[0].args});
    EXPECT_EQ(app->engine.session()->edit.edit_mode, model::EditMode::Slip);
    // Auto-scroll: on to "page" from a mode that does not scroll, off to "none".
    click(176 + 72 + 11);
    EXPECT_EQ(sink.sent, (std::vector<RecordingSink::Sent>{{"options.scrolling", Json{{"mode", "page"}}, {}, false}}));
    s.edit.scrolling = "page";
    sink.set_session(std::make_shared<const model::Session>(s));
    click(176 + 72 + 11);
    EXPECT_EQ(sink.sent, (std::vector<RecordingSink::Sent>{{"options.scrolling", Json{{"mode", "none"}}, {}, false}}));
}

}  // namespace
}  // namespace wavelark::desktop_ui::test

namespace wavelark::desktop_ui::test {
namespace {

TEST(TrackHeaderStartUp, OnlyMediumTracksBecomeLarge) {
    using H = model::TrackHeight;
    model::Session s;
    const H heights[] = {H::Small, H::Medium, H::Fit, H::Extreme, H::Medium};
    for (const H h : heights) s.track_mut(s.add_track(TrackKind::Audio, model::ChannelFormat::stereo()))->height = h;
    engine::Engine engine(std::move(s));
    engine.mark_saved();
    enlarge_default_track_heights(engine);
    const H want[] = {H::Small, H::Large, H::Fit, H::Extreme, H::Large};
    for (std::size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(engine.session()->tracks[i].height, want[i]) << i;
    EXPECT_FALSE(engine.has_unsaved_changes());
    // Without a Medium track the session is left as it is, snapshot and all.
    const engine::SessionSnapshot before = engine.session();
    enlarge_default_track_heights(engine);
    EXPECT_EQ(engine.session().get(), before.get());
}

}  // namespace
}  // namespace wavelark::desktop_ui::test
