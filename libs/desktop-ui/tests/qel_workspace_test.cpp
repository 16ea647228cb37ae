/*
 * Tests the workspace panels of an ImGui desktop editor headlessly, with no real window or audio
 * device. The simpler tests call layout, text and lookup functions directly and compare the
 * numbers or strings they return. The drawing tests run frames through a rig: a lambda draws one
 * panel, a simulated click or key press follows, and the commands the panel handed to the
 * recording sink are compared. Those commands are recorded rather than carried out, so changes to
 * the session must be made by the test itself. ImGui carries input and window state from one frame
 * to the next, so the order and number of draws around a click or key press matter.
 */
#include <cmath>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "body_rig.hpp"
#include "imgui_headless.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/dock_command.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/qel_workspace.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"
#include "wavelark/engine/session_io.hpp"

namespace wavelark::desktop_ui::test {

namespace {

// One second is 48000 samples, so 480000 in the cases below is 10 s. Documents made by
// add_document run at 44100 Hz unless told otherwise, which keeps the two rates distinguishable in
// the expected texts.
constexpr std::uint32_t rate = 48000;

// Runs commands on a real engine, unlike the recording rigs. No frame is drawn here, so the
// timeline rectangle is set by hand; its width of 1000 is the view width the zoom test expects.
std::unique_ptr<UiApp> real_app(model::Session s = {}) {
    s.sample_rate = rate;
    s.edit.main_counter = model::TimeFormat::MinSecs;
    auto app = std::make_unique<UiApp>(Engine(std::move(s)), nullptr);
    app->edit_window.layout.timeline = UiRect{0.0f, 0.0f, 1000.0f, 200.0f};
    return app;
}

// A session at 48 kHz counted in minutes and seconds.
model::Session timed(model::Session s = {}) {
    s.sample_rate = rate;
    s.edit.main_counter = model::TimeFormat::MinSecs;
    return s;
}

// Builds typed and expected positions with the session's own counter, tempo and timecode settings,
// so the tests hold no fixed position format of their own.
std::string pos_text(const model::Session& s, std::int64_t at) {
    return model::format_position(at, s.edit.main_counter, s.sample_rate, s.tempo, s.frame_rate, s.timecode_start);
}

// A length is formatted as the span from 0 to length, which is why it needs no timecode start.
std::string len_text(const model::Session& s, std::int64_t length) {
    return model::format_length(0, length, s.edit.main_counter, s.sample_rate, s.tempo, s.frame_rate);
}

// Adds a silent audio file as the active document and shows the editor.
std::uint64_t add_document(engine::WaveformEditor& editor, std::uint64_t frames, std::size_t channels,
                           std::uint32_t sample_rate = 44100) {
    // Every channel gets the same number of zero samples. The result is checked with EXPECT
    // because gtest's ASSERT macros return void and cannot be used in a function that returns an
    // id.
    audio_io::AudioBuffer audio;
    audio.sample_rate = sample_rate;
    audio.channels.assign(channels, std::vector<float>(frames, 0.0f));
    EXPECT_TRUE(editor.add_document("doc.wav", std::move(audio), engine::WaveformBitDepth::Int24, 0, "", std::nullopt));
    return editor.last_id;
}

// Switches the calling thread to Thai for one block, also when an ASSERT leaves the test early.
// The destructor clears the setting instead of restoring an earlier one, so an inner scope would
// also end the outer one.
struct ThaiScope {
    ThaiScope() { set_thread_language(Language::Thai); }
    ~ThaiScope() { set_thread_language(std::nullopt); }
};

}  // namespace

TEST(QelWorkspaceTransport, LayoutBySpace) {
    struct Case {
        float space;
        bool wide;
        float button, pitch;
        std::size_t zooms;
    };
    // The cases sit on the boundaries: 676 points is wide and 675 is not. Narrower strips keep the
    // same 22-point buttons and lose zoom buttons instead, from 10 to 2 to none.
    for (const Case& c : {Case{676, true, 26, 36, 10}, Case{675, false, 22, 26, 10}, Case{512, false, 22, 26, 10},
                          Case{320, false, 22, 26, 2}, Case{272, false, 22, 26, 0}}) {
        // The strip starts at 100 rather than 0, so a layout that used the right edge in place of
        // the available space would fail: 676 points of space end at 776.
        const TransportLayout l = transport_layout(100.0f, 100.0f + c.space);
        EXPECT_EQ(l.wide, c.wide) << c.space;
        EXPECT_FLOAT_EQ(l.button, c.button) << c.space;
        EXPECT_FLOAT_EQ(l.transport_pitch, c.pitch) << c.space;
        EXPECT_EQ(l.zoom_count, c.zooms) << c.space;
    }
    // When only two zoom buttons fit, the time zoom pair is what remains.
    EXPECT_EQ(shown_zoom_buttons(2), (std::vector<std::string_view>{"zoom_time_in", "zoom_time_out"}));
    EXPECT_EQ(shown_zoom_buttons(10).size(), 10u);
    // With no zoom buttons the transport group is centred up to 12 points before the end.
    const TransportLayout none = transport_layout(100.0f, 372.0f);
    // Worked through, (100 + 372 - 12) / 2 is 230, and 230 - 130 is 100, so both arguments of max
    // give 100: this is the width at which the group just reaches the strip's start.
    EXPECT_FLOAT_EQ(none.transport_start, std::max(100.0f, (100.0f + 372.0f - 12.0f) / 2.0f - 130.0f));
}

TEST(QelWorkspaceTransport, ZoomAtEdgeCentresTheEdge) {
    // Half the view lies before the edge: 1000 points at 100 samples each is 100000 samples, so
    // 480000 - 50000 = 430000. The same sum for an edge at 10000 gives -40000, which is held at 0.
    EXPECT_EQ(zoom_edge_scroll(480000, 100.0, 1000.0), 430000);
    EXPECT_EQ(zoom_edge_scroll(10000, 100.0, 1000.0), 0);
    // A zoom that is not a number must yield a usable scroll, here 0, rather than an undefined
    // conversion to an integer.
    EXPECT_EQ(zoom_edge_scroll(10000, std::nan(""), 1000.0), 0);
    EXPECT_EQ(zoom_edge_scroll(480000, 100.0, 0.0), 479950);  // the width counts as at least 1

    // The selection ends at 480000 and the zoom starts at 200 samples per point, so the action has
    // a known edge and a known value to zoom in from.
    auto app = real_app();
    ASSERT_TRUE(app->run_command("edit.select", Json{{"tracks", Json::array()}, {"start", 0}, {"end", 480000}}));
    ASSERT_TRUE(app->run_command("view.zoom_set", Json{{"samples_per_px", 200.0}}));
    run_key_action(frame_context(*app), for_this_call(UiCommandSink(*app)), "zoom_at", Json{{"edge", "end"}});
    const model::ZoomState& z = app->engine.session()->edit.zoom;
    // Only the direction of the zoom is fixed. The expected scroll is worked out from the zoom the
    // action actually left, so a different zoom step would not break this test.
    EXPECT_LT(z.samples_per_px, 200.0);
    EXPECT_EQ(z.scroll, zoom_edge_scroll(480000, z.samples_per_px, 1000.0));
}

TEST(QelWorkspaceTransport, TimeDisplayTexts) {
    // At a rate of 1000 a frame is a millisecond: 83456 is 83.456 s, or 1:23.456. Minutes are not
    // carried into hours, so 3723.004 s reads 62:03.004, and a negative position reads as zero.
    EXPECT_EQ(waveform_clock_text(83456, 1000), "1:23.456");
    EXPECT_EQ(waveform_clock_text(3723004, 1000), "62:03.004");
    EXPECT_EQ(waveform_clock_text(44100, 44100), "0:01.000");
    EXPECT_EQ(waveform_clock_text(-5, 44100), "0:00.000");

    model::Session session = timed();
    session.edit.selection = {48000, 48000};
    BodyRig rig(session);
    EXPECT_EQ(transport_time_text(rig.frame()), pos_text(session, 48000));  // stopped: the selection start
    Engine engine(session);
    // The second argument is the output device, null throughout this test. With no active document
    // the missing file is the reason given, ahead of the missing device.
    EXPECT_EQ(waveform_play_reason(engine.waveform.active(), nullptr), "No audio file is open");

    // The waveform editor's playhead as the frame shows it.
    WaveformUiState audition;
    rig.sink.waveform_editor = &engine.waveform;
    // Builds a new frame on each call, because the active flag and shown position are copied into
    // it. Changes to the playhead or time format appear only in a frame made afterwards.
    const auto waveform_frame = [&] {
        FrameContext frame = rig.frame();
        frame.waveform_active = waveform_active(engine);
        frame.shown_position = shown_position(engine, audition);
        return frame;
    };
    const std::uint64_t doc = add_document(engine.waveform, 100000, 2);
    // Playheads are kept per document id. Frame 44100 is exactly one second at the document's own
    // 44100 Hz; at the session's 48000 Hz it would read as less than a second.
    audition.playheads[doc] = 44100;
    EXPECT_EQ(transport_time_text(waveform_frame()), "0:01.000");
    audition.playheads[doc] = 96000;
    // In the Samples format the same display gives the bare frame number instead of a clock.
    rig.ui.waveform_time_format = model::TimeFormat::Samples;
    EXPECT_EQ(transport_time_text(waveform_frame()), "96000");
    EXPECT_EQ(waveform_play_reason(engine.waveform.active(), nullptr), "No audio output device is available");
    // The new four-channel document becomes the active one. The device is still null, yet the
    // channel message is returned, so the channel count is checked before the device.
    add_document(engine.waveform, 1000, 4);
    EXPECT_EQ(waveform_play_reason(engine.waveform.active(), nullptr),
              "Waveform playback currently supports mono and stereo audio");
}

TEST(QelWorkspaceSelectionView, LayoutWidths) {
    // At 300 points the three columns share what the label and an 8-point gap leave: (300 - 70 -
    // 8) / 3 = 74. At 100 points they stay at 40 each, so label and columns together are wider
    // than the panel.
    for (const auto& [width, label, column] : {std::tuple{300.0f, 70.0f, 74.0f}, {100.0f, 30.0f, 40.0f}}) {
        const SelectionViewLayout l = selection_view_layout(width);
        EXPECT_FLOAT_EQ(l.label_width, label);
        EXPECT_FLOAT_EQ(l.column_width, column);
    }
}

TEST(QelWorkspaceSelectionView, CommitsMakeTheirCommands) {
    model::Session s = timed(session_with_tracks(2));
    const std::uint64_t t1 = s.tracks[0].id;
    // The selection runs from 1 s to 2 s, and the view starts at 0. The expected commands below
    // are derived from these values.
    s.edit.selection = {48000, 96000};
    s.edit.selected_tracks = {t1};
    s.edit.zoom.scroll = 0;
    BodyRig rig(s);
    FrameContext frame = rig.frame();
    // The lane width turns a typed view end into a zoom: a 480000-sample view over 1000 points is
    // 480 samples per point.
    frame.lane_width = 1000.0;
    struct Case {
        const char* what;
        // Row 0 is Selection and row 1 is View; columns 0, 1 and 2 are Start, End and Duration.
        std::uint32_t row, column;
        std::string text;
        std::vector<WorkspaceCommand> want;
    };
    // A typed duration keeps the start, so 48000 + 120000 = 168000. A start of 144000 beyond the
    // end at 96000 swaps the two. Spaces around the text are ignored. A view end equal to the view
    // start leaves no length to divide by the lane width, so only the scroll is returned and no
    // zoom.
    const std::vector<Case> cases = {
        {"duration of 2.5 s", 0, 2, len_text(s, 120000),
         {{"edit.select", Json{{"tracks", {t1}}, {"start", 48000}, {"end", 168000}}}}},
        {"start after the end", 0, 0, pos_text(s, 144000),
         {{"edit.select", Json{{"tracks", {t1}}, {"start", 96000}, {"end", 144000}}}}},
        {"view end", 1, 1, "  " + pos_text(s, 480000) + " ",
         {{"view.scroll", Json{{"to", 0}}}, {"view.zoom_set", Json{{"samples_per_px", 480.0}}}}},
        {"view start only scrolls", 1, 0, pos_text(s, 240000), {{"view.scroll", Json{{"to", 240000}}}}},
        {"view end at the start", 1, 1, pos_text(s, 0), {{"view.scroll", Json{{"to", 0}}}}},
    };
    for (const Case& c : cases) {
        // The commit returns its commands for the caller to send. The sink it takes is used here
        // for the message on bad input, which is why nothing has been sent by the end of the test.
        const auto commands = selection_view_commit(frame, rig.sink, {c.row, c.column, c.text});
        ASSERT_TRUE(commands) << c.what;
        EXPECT_EQ(*commands, c.want) << c.what;
    }
    // The rig works on its own session, so the changed copy must be handed over before the next
    // frame sees it. With no tracks selected the command still carries an empty array, not a
    // missing key.
    s.edit.selected_tracks.clear();
    rig.sink.set_session(std::make_shared<const model::Session>(s));
    const auto none = selection_view_commit(rig.frame(), rig.sink, {0, 1, pos_text(s, 100000)});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->front().args["tracks"], Json::array());

    // Text that cannot be read as a time gives no commands at all, which differs from an empty
    // list, and one report telling the user what to type.
    EXPECT_FALSE(selection_view_commit(rig.frame(), rig.sink, {0, 0, "abc"}));
    EXPECT_EQ(rig.sink.reports, std::vector<std::string>{"Type a time as the time display shows it"});
    EXPECT_TRUE(rig.sink.sent.empty());
}

TEST(QelWorkspaceSelectionView, EnterCommitsAndEscapeDropsTheTypedText) {
    // Both keys must close the edit; only the recorded commands tell them apart.
    for (const bool enter : {false, true}) {
        BodyRig rig(timed(session_with_tracks(1)));
        SelectionViewState state;
        const auto body = [&](const FrameContext& frame, CommandSink& sink) {
            draw_selection_view(frame, state, sink, UiRect{0, 0, 400, 120});
        };
        // The panel is drawn once before the click so that ImGui already knows the window under
        // the mouse.
        rig.draw(body);
        // The Selection row's Start cell: from 70 + 8 over one column, rows from 24.
        rig.click_at(110.0f, 35.0f, body);
        // Opening the text field and giving it the keyboard spreads over frames, so two pass
        // before the key is pressed.
        rig.draw(body);
        rig.draw(body);
        ASSERT_TRUE(state.edit) << enter;
        EXPECT_EQ(state.edit->row, 0u);
        EXPECT_EQ(state.edit->column, 0u);
        // The key is held for one frame and released before the next, giving the field a single
        // press to react to.
        rig.gui.press(enter ? ImGuiKey_Enter : ImGuiKey_Escape);
        rig.draw(body);
        rig.gui.release_keys();
        rig.draw(body);
        EXPECT_FALSE(state.edit) << enter;
        // The cell's own text, committed, selects from where it reads.
        EXPECT_EQ(rig.sink.names(), enter ? std::vector<std::string>{"edit.select"} : std::vector<std::string>{})
            << enter;
    }
}

TEST(QelWorkspaceSelectionView, CellTooltipTranslatesLabelsOnly) {
    // Column 1 is End. The value part is passed through as given; only the row and column names go
    // through translation.
    EXPECT_EQ(selection_cell_tooltip("Selection", 1, "0:01.000"), "Selection End: 0:01.000");
    ThaiScope thai;
    EXPECT_EQ(selection_cell_tooltip("View", 2, "0:01.000"),
              translate("View") + " " + translate("Duration") + ": 0:01.000");
    // Guards the check above it: if Duration had no Thai entry, both sides there would be English
    // and would match without proving anything.
    EXPECT_NE(translate("Duration"), "Duration");
}

TEST(QelWorkspaceRuler, SecondsLabelsAndTicks) {
    // Minutes and hours appear only when needed, and the lower parts are then padded to two
    // digits: 65 s is 1:05.0 and 3665 s is 1:01:05.0. The sign goes in front of the whole label.
    EXPECT_EQ(qel_editor::ruler_seconds_label(12.5, 1), "12.5");
    EXPECT_EQ(qel_editor::ruler_seconds_label(65.0, 1), "1:05.0");
    EXPECT_EQ(qel_editor::ruler_seconds_label(3665.0, 1), "1:01:05.0");
    EXPECT_EQ(qel_editor::ruler_seconds_label(-12.5, 1), "-12.5");
    EXPECT_EQ(qel_editor::ruler_seconds_label(0.25, 2), "0.25");
    // Each expected step is 96 points wide: at 100 samples per point a second spans 480 points, so
    // 0.2 s is 96. The decimals are just enough to write the step, one for 0.2 and three for
    // 0.002.
    for (const auto& [spp, step, decimals] : {std::tuple{1.0, 0.002, 3}, {100.0, 0.2, 1}, {10.0, 0.02, 2}}) {
        EXPECT_DOUBLE_EQ(qel_editor::ruler_seconds_step(spp, rate), step) << spp;
        EXPECT_EQ(qel_editor::ruler_seconds_decimals(step), decimals) << spp;
    }
    model::Session s;
    s.sample_rate = rate;
    s.edit.zoom.samples_per_px = 100.0;
    s.edit.zoom.scroll = 0;
    // The first entry holds the unit name rather than a time, so the first step after 0 is at
    // index 1.
    const auto ticks = qel_editor::ruler_seconds_ticks(s, UiRect{0, 0, 1000, 24});
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front().label, "hms");
    EXPECT_EQ(ticks[1].label, "0.2");
    s.edit.zoom.samples_per_px = 0.0;  // as if 0.01
    // A huge width would otherwise produce a tick for every step across it. The count is capped at
    // 400 so the loop and the label list stay bounded.
    EXPECT_LE(qel_editor::ruler_seconds_ticks(s, UiRect{0, 0, 1e9f, 24}).size(), 400u);
    {
        ThaiScope thai;
        s.edit.zoom.samples_per_px = 100.0;
        EXPECT_EQ(qel_editor::ruler_seconds_ticks(s, UiRect{0, 0, 1000, 24}).front().label, translate("hms"));
    }
    // Left of the session start locates to 0.
    EXPECT_EQ(qel_editor::timeline_sample(s.edit.zoom, UiRect{100, 0, 1100, 24}, 50.0f), 0);
    // 50 points into the ruler at 100 samples per point is sample 5000; the check above has the
    // same distance on the other side, -5000, which is held at 0.
    EXPECT_EQ(qel_editor::timeline_sample(s.edit.zoom, UiRect{100, 0, 1100, 24}, 150.0f), 5000);
}

TEST(QelWorkspaceMarkers, CullingAndHits) {
    model::Session s;
    s.sample_rate = rate;
    s.edit.zoom.samples_per_px = 10.0;
    s.edit.zoom.scroll = 10000;
    // Number and id are given the same value, so an expected hit identifies the marker by either.
    // Markers go on ruler 1 unless a case needs another.
    auto marker = [](std::uint32_t n, std::int64_t at, std::uint8_t ruler = 1) {
        model::MemoryLocation m;
        m.id = n;
        m.number = n;
        m.start = at;
        m.ruler = ruler;
        return m;
    };
    // x = 100 + (start - 10000) / 10.
    s.markers = std::vector<model::MemoryLocation>{marker(1, 11000), marker(2, 11040), marker(3, 20000, 3),
                                                   marker(4, 10000 - 1300), marker(5, 20000, 2)};
    // The view gives the horizontal range and the row the vertical one. The probes use y 44, the
    // middle of the row from 36 to 52.
    const UiRect view{100, 0, 1100, 100}, row{100, 36, 1100, 52};
    const auto at = [](float x) { return std::optional<ImVec2>(ImVec2(x, 44.0f)); };
    struct Case {
        float x;
        std::optional<std::uint32_t> hit;
    };
    // Markers 1 and 2 lie at x 200 and 204. A probe at 202 is within 7 of both, while 196 is 4
    // from the first and 8 from the second. Markers 3 and 5 share x 1100, so the ruler alone
    // decides between them. Marker 4 lies at -30, which is 130 points left of the view.
    for (const Case& c : {Case{202.0f, 2},                  // two within 7 points: the later one
                          Case{196.0f, 1}, Case{1100.0f, 5},  // "Markers 2" shows, "Markers 3" does not
                          Case{-30.0f, std::nullopt},       // more than 120 points left of the view
                          Case{150.0f, std::nullopt}})
        EXPECT_EQ(qel_editor::marker_hit(s, row, view, at(c.x)), c.hit) << c.x;
    EXPECT_EQ(qel_editor::marker_hit(s, row, view, ImVec2(202.0f, 80.0f)), std::nullopt);  // below the row
    // No mouse position means no hit.
    EXPECT_EQ(qel_editor::marker_hit(s, row, view, std::nullopt), std::nullopt);
}

TEST(QelWorkspaceLevels, ZonesAndSmallAreas) {
    const LevelsGeometry g = levels_geometry(UiRect{0, 0, 446, 60});
    EXPECT_FLOAT_EQ(g.x0, 32.0f);
    // The bar gets what remains of the area's 446 points after the margins: 440 - 14 - 32 = 394.
    EXPECT_FLOAT_EQ(g.width, 440.0f - 14.0f - 32.0f);
    // The scale is in decibels over a 60 dB range. An amplitude of 0.5 is about -6.02 dB, so the
    // fill ends at (60 - 6.02) / 60 = 0.8997. The first zone stops at 0.8 of the width, which is
    // -12 dB.
    const auto half = level_fills(g, 0.5f);
    ASSERT_EQ(half.size(), 2u);
    EXPECT_FLOAT_EQ(half[0].to, g.x0 + 0.8f * g.width);
    EXPECT_NEAR((half[1].to - g.x0) / g.width, 0.8997f, 1e-4f);
    // A level over full scale lights the third zone, but the fill still stops at the end of the
    // bar.
    EXPECT_EQ(level_fills(g, 1.5f).size(), 3u);
    EXPECT_FLOAT_EQ(level_fills(g, 1.5f).back().to, g.x0 + g.width);
    // Zero has no finite decibel value, so silence must give no fills. An amplitude of 0.0009 is
    // about -60.9 dB, just under the bottom of the scale.
    EXPECT_TRUE(level_fills(g, 0.0f).empty());
    EXPECT_TRUE(level_fills(g, 0.0009f).empty());  // at or below -60 dB
    // An area smaller than its own margins would give a negative width. Holding both sizes at 1
    // keeps divisions by the width finite.
    const LevelsGeometry tiny = levels_geometry(UiRect{0, 0, 10, 10});
    EXPECT_FLOAT_EQ(tiny.width, 1.0f);
    EXPECT_FLOAT_EQ(tiny.bar_height, 1.0f);
}

TEST(QelWorkspaceStatusBar, Texts) {
    model::Session s = session_with_tracks(1);
    s.sample_rate = rate;
    s.outputs.front().format = model::ChannelFormat::mono();
    const std::vector<std::string> none;
    // Index 1 is the size. A session without clips has no length, and so no size.
    EXPECT_EQ(status_bar_texts(s, none, s.content_end())[1], "0.00 MB");
    // Sixty seconds is 2880000 frames. At 8 bytes a frame, two channels of 4 bytes, that is
    // 23040000 bytes, or 21.97 MB of 1048576 bytes. The mono output is therefore still counted as
    // two channels.
    s.track_mut(s.tracks[0].id)->active()->clips.push_back(
        model::Clip::make(7, "c", 0, 60 * rate, model::AudioContent{1, 0}));
    const std::vector<std::string> all = status_bar_texts(s, none, s.content_end());
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], "48000 Hz \u2022 32-bit Mixing");
    EXPECT_EQ(all[1], "21.97 MB");
    EXPECT_EQ(all[2], model::format_length(0, 60 * rate, s.edit.main_counter, rate, s.tempo, s.frame_rate));
    // Hidden parts are named by key and left out of the result, so the remaining texts move up;
    // callers cannot rely on a fixed index once something is hidden.
    const std::vector<std::string> hide_size = {"size"};
    EXPECT_EQ(status_bar_texts(s, hide_size, s.content_end()), (std::vector<std::string>{all[0], all[2]}));
    // First-order ambisonics has (1 + 1) squared = 4 channels. A session with no outputs falls
    // back to 2.
    s.outputs.front().format = model::ChannelFormat::ambisonics(1);
    EXPECT_EQ(status_size_channels(s), 4u);
    s.outputs.clear();
    EXPECT_EQ(status_size_channels(s), 2u);

    Engine engine(timed());
    // 551250 frames at 44100 Hz is 12.5 s, shown with three decimals.
    add_document(engine.waveform, 551250, 2, 44100);
    EXPECT_EQ(waveform_status_text(*engine.waveform.active()), "44100 Hz \u00b7 2 Channels \u00b7 24 bits \u00b7 12.500 s");
}

TEST(QelWorkspaceFiles, RowBuilder) {
    model::Session s = session_with_tracks(1);
    s.sample_rate = rate;
    s.sources = std::vector<model::Source>{{.id = 1, .name = "kick.wav", .frames = 44100, .sample_rate = 44100},
                                           {.id = 2, .name = "snare.wav", .frames = 48000, .sample_rate = 48000}};
    model::Track& t = *s.track_mut(s.tracks[0].id);
    t.color = model::Rgb{1, 2, 3};
    t.active()->clips.push_back(model::Clip::make(10, "Kick 1", 0, 100, model::AudioContent{1, 0}));
    t.active()->clips.push_back(model::Clip::make(11, "Snare 1", 0, 100, model::AudioContent{2, 0}));
    t.active()->clips.push_back(model::Clip::make(12, "Snare tail", 0, 100, model::AudioContent{2, 0}));
    s.edit.selected_sources = {2};

    // One second at 44100 Hz becomes one second at 48000 Hz. A source rate of 0 leaves the length
    // unchanged, so an unknown rate never becomes a divisor.
    EXPECT_EQ(source_length_at_rate(44100, 44100, 48000), 48000);
    EXPECT_EQ(source_length_at_rate(44100, 0, 48000), 44100);

    // The last argument lists the expanded sources by id. Clip rows appear only under a source in
    // that list.
    const std::vector<std::uint64_t> closed, snare_open = {2};
    const auto names = [](const std::vector<FilesPanelRow>& rows) {
        std::vector<std::string> out;
        for (const FilesPanelRow& r : rows) out.push_back(r.name);
        return out;
    };
    // The filter ignores case. The session's own row comes first and stays although its name does
    // not match, and the flag passed as true marks it Modified.
    const auto kick = files_panel_row_list(s, true, "KICK", closed);
    EXPECT_EQ(names(kick), (std::vector<std::string>{s.name, "kick.wav"}));
    EXPECT_EQ(kick[0].second, "Modified");
    // The 44100-frame file is shown by its length at the session's rate, 48000 samples.
    EXPECT_EQ(kick[1].third, model::format_length(0, 48000, s.edit.main_counter, rate, s.tempo, s.frame_rate));
    // An expanded file stays whatever the filter; only its matching clips show.
    const auto tail = files_panel_row_list(s, false, "tail", snare_open);
    // The file name does not contain "tail", but its source is expanded, so the row stays. The
    // clip "Snare 1" fails the filter, and kick.wav is both closed and unmatched.
    EXPECT_EQ(names(tail), (std::vector<std::string>{s.name, "snare.wav", "Snare tail"}));
    EXPECT_TRUE(tail[1].selected);
    EXPECT_EQ(tail[2].kind, FilesPanelRow::Kind::Clip);
    // The clip row takes its colour from the track that holds the clip.
    EXPECT_EQ(tail[2].color, (std::array<std::uint8_t, 3>{1, 2, 3}));
    // Even a session with no sources has its own row, so the list is never empty here.
    EXPECT_EQ(files_panel_row_list(model::Session{}, false, "", closed).size(), 1u);
}

// A file whose audio the session lacks (its file was gone when the session
// opened) is marked Offline; one with its audio has no status.
TEST(QelWorkspaceFiles, FileWithoutItsAudioIsOffline) {
    model::Session s;
    s.sources = std::vector<model::Source>{{.id = 1, .name = "kick.wav", .frames = 10, .sample_rate = 48000},
                                           {.id = 2, .name = "snare.wav", .frames = 10, .sample_rate = 48000}};
    // An entry in the map is what counts; the audio object itself can be empty. Source 2 gets none
    // and is therefore Offline.
    s.audio_map.insert_or_assign(std::uint64_t{1}, std::make_shared<const model::SourceAudio>());
    const auto rows = files_panel_row_list(s, false, "", {});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].second, "");
    EXPECT_EQ(rows[2].second, "Offline");
    EXPECT_EQ(engine::missing_media_status(s, {}), "Media not found: snare.wav (shown as Offline in the Files panel)");
    // Movies arrive as paths with a " (video)" suffix; the message keeps only the file name. At
    // most three names are listed, so with snare.wav in front the third movie is folded into "1
    // more".
    const std::vector<std::string> movies = {"/m/a (video)", "/m/b.mov (video)", "/m/c.mov (video)"};
    EXPECT_EQ(engine::missing_media_status(s, movies),
              "Media not found: snare.wav, a, b.mov and 1 more (shown as Offline in the Files panel)");
    // Once both sources have an entry, the empty text means there is nothing to tell the user.
    s.audio_map.insert_or_assign(std::uint64_t{2}, std::make_shared<const model::SourceAudio>());
    EXPECT_EQ(engine::missing_media_status(s, {}), "");
}

TEST(QelWorkspacePanels, TitlesTabStatesAndHeights) {
    {
        ThaiScope thai;
        EXPECT_EQ(panel_title(ui::Panel::clips, "Doc"), translate("Files"));
        // Makes sure that a Thai title exists, so the comparison above it cannot pass on two
        // English strings. The canvas panel shows the document title as given instead.
        EXPECT_NE(panel_title(ui::Panel::clips, "Doc"), "Files");
        EXPECT_EQ(panel_title(ui::Panel::canvas, "Editor: x"), "Editor: x");
    }
    ImGuiHeadless gui;
    // The node list outlives a single test, so it is emptied before and after use. Marking a tab
    // finds its node by id and returns false when no node has that id, as with 78.
    clear_access_nodes();
    add_access_node(DockAccessNode{.id = 77, .name = "Files"});
    EXPECT_TRUE(mark_tab_state(gui.context(), 77, true));
    EXPECT_EQ(dock_access_nodes().back().state, "on");
    EXPECT_TRUE(mark_tab_state(gui.context(), 77, false));
    EXPECT_EQ(dock_access_nodes().back().state, "off");
    EXPECT_FALSE(mark_tab_state(gui.context(), 78, true));
    clear_access_nodes();

    // The list gets the height less 34 points, 100 - 34 = 66, but not under 20: a height of 50
    // would leave 16.
    EXPECT_FLOAT_EQ(favorites_list_height(100.0f), 66.0f);
    EXPECT_FLOAT_EQ(favorites_list_height(50.0f), 20.0f);
    EXPECT_EQ(favorites().size(), 19u);

    model::Session s;
    const std::uint64_t midi = s.add_track(model::TrackKind::Midi, model::ChannelFormat{}, "M");
    const std::uint64_t audio = s.add_track(model::TrackKind::Audio, model::ChannelFormat{}, "A");
    // With both tracks selected the rack has no track to show and returns null, so its result must
    // be checked before use. The audio track selected alone is returned.
    s.edit.selected_tracks = {midi, audio};
    EXPECT_EQ(effects_rack_track(s), nullptr);
    s.edit.selected_tracks = {audio};
    ASSERT_NE(effects_rack_track(s), nullptr);
    EXPECT_EQ(effects_rack_track(s)->id, audio);
}

TEST(QelWorkspaceToolbar, CheckedTools) {
    const auto tool = [](std::string_view label) {
        for (const ToolbarTool& t : toolbar_tools())
            if (t.label == label) return t;
        return ToolbarTool{};
    };
    // The second argument is razor mode. While it is on, the Razor button is the checked one
    // whatever tool the session holds, so Move is unchecked even though the tool is still Grabber.
    EXPECT_TRUE(toolbar_tool_checked(tool("Move Tool"), false, model::Tool::Grabber));
    EXPECT_FALSE(toolbar_tool_checked(tool("Move Tool"), true, model::Tool::Grabber));
    EXPECT_TRUE(toolbar_tool_checked(tool("Razor Tool"), true, model::Tool::Grabber));
    EXPECT_FALSE(toolbar_tool_checked(tool("Slip Tool"), false, model::Tool::Grabber));
    // These tools leave every toolbar button unchecked, so no other button may light up in their
    // place.
    for (model::Tool t : {model::Tool::Zoom, model::Tool::Trim, model::Tool::Scrubber, model::Tool::Pencil, model::Tool::Smart})
        for (const ToolbarTool& row : toolbar_tools()) EXPECT_FALSE(toolbar_tool_checked(row, false, t)) << row.label;
}

TEST(QelWorkspaceNames, TitleEllipses) {
    // Trailing groups of three dots go first, then an ellipsis character, and the dots are not
    // looked at again. That is why the character followed by dots is stripped completely, while
    // dots followed by the character leave "Open...".
    for (const auto& [title, want] : {std::pair<std::string_view, std::string_view>{"Open...", "Open"},
                                      {"Open\u2026", "Open"},
                                      {"Open\u2026...", "Open"},
                                      {"Open...\u2026", "Open..."},
                                      {"Open......", "Open"},
                                      {"Open", "Open"}})
        EXPECT_EQ(strip_title_ellipses(title), want) << title;
    // An id without a known title is shown as it is, so a caller gets readable text rather than an
    // empty string.
    EXPECT_EQ(command_display_name("no.such_command"), "no.such_command");
}

TEST(QelWorkspaceImportReport, CountsHeadingsAndFind) {
    engine::ImportReport report;
    // Adding the same item twice must count as 2 in its category.
    report.add(qel_sesx::ReportCategory::AsIs, "คลิป", "Clips", "");
    report.add(qel_sesx::ReportCategory::AsIs, "คลิป", "Clips", "");
    EXPECT_FALSE(import_report_offers_find(report, true));
    // The entry is pushed directly because its count has to start at 0. Finding media is offered
    // only when the missing items add up to more than 0 and the flag is true.
    report.entries.push_back({.item_th = "a.wav", .item_en = "a.wav", .count = 0,
                              .category = qel_sesx::ReportCategory::MediaNotFound});
    EXPECT_FALSE(import_report_offers_find(report, true));  // counts add up to 0
    report.entries.back().count = 3;
    EXPECT_TRUE(import_report_offers_find(report, true));
    EXPECT_FALSE(import_report_offers_find(report, false));
    // Categories are addressed by index here: 3 holds the two items imported as they are, 0 the
    // three missing files.
    EXPECT_EQ(import_report_count(report, 3), 2u);
    EXPECT_EQ(import_report_count(report, 0), 3u);
    EXPECT_EQ(import_report_heading(1, true), "นำเข้าไม่ได้ (Tovrin Audio ไม่มีส่วนนี้)");
    EXPECT_EQ(import_report_heading(1, false), "Not imported (Tovrin Audio has no equivalent)");

    BodyRig rig;
    ImportReportDialog state{report};
    ImportReportOutcome outcome;
    // The outcome is overwritten on every draw, so each check sees only the latest frame's answer.
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("report", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
        FrameContext frame = rig.frame();
        frame.dialogs = &rig.sink.dialog_state;
        outcome = draw_import_report(frame, state, rig.sink);
        ImGui::End();
    };
    // An auto-resized window takes its size from the contents of the frame before, so two frames
    // pass before its size is read below.
    rig.gui.frame(draw);
    rig.gui.frame(draw);
    // No folder chooser here: Copy Report is the first button of the row.
    const ImGuiWindow* w = ImGui::FindWindowByName("report");
    ASSERT_NE(w, nullptr);
    // The middle of the last row is found from the bottom edge: up by the window padding, then by
    // half a button's height. This holds however many report lines lie above.
    const float y = w->Pos.y + w->Size.y - ImGui::GetStyle().WindowPadding.y - ImGui::GetFrameHeight() * 0.5f;
    rig.gui.click(w->Pos.x + ImGui::GetStyle().WindowPadding.x + 10.0f, y, draw);
    EXPECT_TRUE(state.copied);
    // Copying is kept inside the dialog's state and is not an outcome, so the caller does not
    // close or relink because of it.
    EXPECT_EQ(outcome.kind, ImportReportOutcome::Kind::none);

    // The chooser's answer comes as the relink, once.
    rig.sink.dialog_state.relink_folder = std::filesystem::path("/media");
    rig.gui.frame(draw);
    EXPECT_EQ(outcome.kind, ImportReportOutcome::Kind::relink);
    EXPECT_EQ(outcome.folder, "/media");
    // The folder was taken out of the dialog state by the draw before; if it stayed there, the
    // relink would be asked for again on every frame.
    rig.gui.frame(draw);
    EXPECT_EQ(outcome.kind, ImportReportOutcome::Kind::none);
}

TEST(QelWorkspaceLevels, ClickClearsTheClipLights) {
    BodyRig rig;
    bool waveform = false;
    const auto body = [&](const FrameContext& frame, CommandSink& sink) {
        // The rig's frame is const, so the mode is set on a copy. The flag is captured by
        // reference, letting one body serve both modes.
        FrameContext shown = frame;
        shown.waveform_active = waveform;
        draw_levels(shown, sink, UiRect{0, 0, 400, 60});
    };
    rig.draw(body);
    rig.click_at(200.0f, 20.0f, body);
    EXPECT_EQ(rig.sink.names(), std::vector<std::string>{"track.clear_clip_indicators"});
    EXPECT_EQ(rig.sink.master_clips_cleared, 0u);
    // The Waveform editor has no command for it: the main meter's own light goes.
    waveform = true;
    // A fresh rig starts with empty records, so the command sent in the first half cannot hide one
    // sent in the second.
    BodyRig wave;
    wave.draw(body);
    wave.click_at(200.0f, 20.0f, body);
    EXPECT_TRUE(wave.sink.sent.empty());
    EXPECT_EQ(wave.sink.master_clips_cleared, 1u);
}

TEST(QelWorkspaceToolbar, RazorAndHelpSearchGoThroughTheSink) {
    constexpr float bar_width = 1400.0f;
    BodyRig rig(timed());
    TopToolbarState state;
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(bar_width, 40));
        ImGui::Begin("bar", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_top_toolbar(rig.frame(), state, rig.sink, UiArea{0, 0, bar_width, 30});
        ImGui::End();
    };
    // The x on the bar's middle line where the item `label` is hovered.
    const auto x_of = [&](const char* label) -> std::optional<float> {
        // Finds an item by moving the mouse in steps of 2 points and drawing a frame at each,
        // since ImGui sets the hovered id only while drawing. The result is close to the item's
        // left edge, hence the extra 4 points when clicking.
        for (float x = 2.0f; x < bar_width; x += 2.0f) {
            rig.gui.mouse_at(x, 15.0f);
            rig.gui.frame(draw);
            if (ImGui::GetCurrentContext()->HoveredId == ImGui::FindWindowByName("bar")->GetID(label)) return x;
        }
        return std::nullopt;
    };
    const std::optional<float> razor = x_of("qel-tb-razor"), move = x_of("qel-tb-move");
    ASSERT_TRUE(razor && move);
    rig.gui.click(*razor + 4.0f, 15.0f, draw);
    // Razor is handed over as a key action target and Move as an ordinary command, so the two land
    // in different records. The sizes are checked as well, to catch a button that uses both ways.
    EXPECT_EQ(rig.sink.key_targets, (std::vector<RecordingSink::Sent>{{"@razor", Json::object(), {}, false}}));
    EXPECT_TRUE(rig.sink.sent.empty());
    rig.gui.click(*move + 4.0f, 15.0f, draw);
    EXPECT_EQ(rig.sink.sent, (std::vector<RecordingSink::Sent>{{"edit.tool", Json{{"tool", "grabber"}}, {}, false}}));
    EXPECT_EQ(rig.sink.key_targets.size(), 1u);

    // Enter in the field hands its text to the command search and empties it.
    state.search = "fade";
    // The text is set before the click because an ImGui text field copies its buffer when it
    // becomes active; a later change might not reach the field.
    rig.gui.click(bar_width - 100.0f, 15.0f, draw);
    rig.gui.frame(draw);
    rig.gui.press(ImGuiKey_Enter);
    rig.gui.frame(draw);
    rig.gui.release_keys();
    rig.gui.frame(draw);
    EXPECT_EQ(rig.sink.searches, std::vector<std::string>{"fade"});
    EXPECT_EQ(state.search, "");
}

TEST(QelWorkspaceToolbar, DefaultKeepsItsPlaceInANarrowBar) {
    // The bar's width and the workspace group it shows; 960 is the window's least width.
    const std::pair<float, std::vector<std::string>> cases[] = {
        {1600.0f, {"Default", "Edit Audio to Video", "Radio Production", "More workspaces", "Search Help"}},
        {1024.0f, {"Default", "Edit Audio to Video", "More workspaces", "Search Help"}},
        {960.0f, {"Default", "Edit Audio to Video", "More workspaces", "Search Help"}},
        {700.0f, {"Default", "More workspaces"}},
    };
    // As the bar narrows, Radio Production goes first, then Edit Audio to Video and the search
    // field. Default and the button for more workspaces remain at every width tested.
    for (const auto& [bar_width, want] : cases) {
        BodyRig rig(timed());
        TopToolbarState state;
        const auto draw = [&] {
            // Emptied at the start of every draw, so the list describes the latest frame only and
            // a button does not appear twice.
            clear_access_nodes();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(bar_width, 40));
            ImGui::Begin("bar", nullptr, ImGuiWindowFlags_NoDecoration);
            draw_top_toolbar(rig.frame(), state, rig.sink, UiArea{0, 0, bar_width, 30});
            ImGui::End();
        };
        rig.gui.frame(draw);
        std::vector<std::string> group;
        std::optional<DockAccessNode> default_button;
        float tools_end = 0.0f, right = 0.0f;
        for (const DockAccessNode& n : dock_access_nodes()) {
            // The end of this tool marks where the tools stop. Collecting starts after it, which
            // relies on the nodes being recorded with the tools first; the tool itself is skipped
            // by its "Tool (B)" ending.
            if (n.name.starts_with("Spot Healing Brush Tool")) tools_end = n.x1;
            if (!tools_end || n.name.ends_with("Tool (B)")) continue;
            group.push_back(n.name);
            if (n.name == "Default") default_button = n;
        }
        // Drawn right to left: the search field first.
        std::reverse(group.begin(), group.end());
        EXPECT_EQ(group, want) << bar_width;
        ASSERT_TRUE(default_button) << bar_width;
        // Takes the furthest right edge among the nodes that start after Default, so the margin
        // check covers whatever the bar shows at this width.
        for (const DockAccessNode& n : dock_access_nodes())
            if (n.x0 > default_button->x0) right = std::max(right, n.x1);
        // Together the two limits keep the group from covering the tools on its left or running
        // into the last 8 points of the bar.
        EXPECT_GE(default_button->x0, tools_end) << bar_width;
        EXPECT_LE(right, bar_width - 8.0f) << bar_width;
        rig.gui.click((default_button->x0 + default_button->x1) / 2, 15.0f, draw);
        EXPECT_EQ(rig.sink.names(), std::vector<std::string>{"ui.dock.reset"}) << bar_width;
    }
}

TEST(QelWorkspaceFiles, ButtonsAskTheSink) {
    model::Session s = timed(session_with_tracks(1));
    s.sources = std::vector<model::Source>{{.id = 4, .name = "kick.wav", .frames = 48000, .sample_rate = rate}};
    // The third and fourth buttons act on the selected source, so source 4 must be selected for
    // their commands to carry an id.
    s.edit.selected_sources = {4};
    BodyRig rig(s);
    FilesPanelState state;
    const auto body = [&](const FrameContext& frame, CommandSink& sink) {
        draw_files_panel(frame, state, sink, UiRect{0, 0, BodyRig::width, BodyRig::height});
    };
    rig.draw(body);
    // The buttons from x 6, 26 apart, in the strip's top 26 points.
    rig.click_at(16.0f, 12.0f, body);
    EXPECT_EQ(rig.sink.menu_paths, (std::vector<std::pair<std::string, std::string>>{{"session.open", ""}}));
    // Each probe is 26 points right of the last: 16, 42, 68 and 94 fall inside the first four
    // buttons.
    rig.click_at(42.0f, 12.0f, body);
    EXPECT_EQ(rig.sink.menu_paths.back(), (std::pair<std::string, std::string>{"file.import_audio", ""}));
    rig.click_at(68.0f, 12.0f, body);
    EXPECT_EQ(rig.sink.named("clip.place_source"),
              (std::vector<RecordingSink::Sent>{{"clip.place_source", Json{{"source", 4}}, {}, false}}));
    // Clearing does not send a command straight away. It asks for a dialog with the affected clips
    // and sources, here no clips and source 4.
    rig.click_at(94.0f, 12.0f, body);
    EXPECT_EQ(rig.sink.dialogs, (std::vector<RecordingSink::Sent>{
                                    {"clear_clips", Json{{"clips", Json::array()}, {"sources", {4}}}, {}, false}}));
    // The filter is the panel's own.
    state.filter = "snare";
    rig.draw(body);
    EXPECT_EQ(state.filter, "snare");
}

TEST(QelWorkspaceTransport, PlayMenuSetsReturnToStartThroughUiSet) {
    constexpr float strip_width = 1200.0f;
    BodyRig rig(timed());
    Engine engine(timed());
    add_document(engine.waveform, 1000, 2);
    // The sink points at this engine's editor, which has a stereo document open, one of the
    // channel counts that can be played.
    rig.sink.waveform_editor = &engine.waveform;
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(strip_width, 300));
        ImGui::Begin("strip", nullptr, ImGuiWindowFlags_NoDecoration);
        FrameContext frame = rig.frame();
        frame.waveform_active = true;
        draw_transport_panel(frame, rig.sink, UiRect{0, 0, strip_width, 40});
        ImGui::End();
    };
    ImGuiContext& g = *ImGui::GetCurrentContext();
    std::optional<float> play;
    for (float x = 2.0f; x < strip_width && !play; x += 2.0f) {
        rig.gui.mouse_at(x, 20.0f);
        rig.gui.frame(draw);
        // Looked up inside the loop because the window exists only after the first frame. The
        // button's id is hashed in the same nesting as the panel draws it: the area, then the
        // transport group, then the button. A changed name at any level makes the search fail.
        const ImGuiID area = ImGui::FindWindowByName("strip")->GetID("qel-transport-panel");
        const ImGuiID id = ImHashStr("play", 0, ImHashStr("qel-transport", 0, area));
        if (g.HoveredId == id) play = x;
    }
    ASSERT_TRUE(play);
    // A secondary click opens the Play button's menu; its one entry is ticked.
    rig.gui.click(*play, 20.0f, draw, ImGuiMouseButton_Right);
    // The popup requested by the click needs another frame before it has a window to inspect.
    rig.gui.frame(draw);
    ASSERT_FALSE(g.OpenPopupStack.empty());
    ImGuiWindow* menu = g.OpenPopupStack.back().Window;
    ASSERT_NE(menu, nullptr);
    // The entry's id comes from its translated label, so the lookup follows the current language.
    const ImGuiID entry = menu->GetID(translate("Return Playhead to Start Position on Stop").c_str());
    std::optional<ImVec2> at;
    // The menu's rows are found by scanning down 14 points in from its left edge, so the test does
    // not depend on row height.
    for (float y = menu->Pos.y + 2.0f; y < menu->Pos.y + menu->Size.y && !at; y += 2.0f) {
        rig.gui.mouse_at(menu->Pos.x + 14.0f, y);
        rig.gui.frame(draw);
        if (g.HoveredId == entry) at = ImVec2(menu->Pos.x + 14.0f, y);
    }
    ASSERT_TRUE(at);
    // The setting is false at this point, so choosing the entry must ask for true.
    rig.gui.click(at->x, at->y, draw);
    EXPECT_EQ(rig.sink.sent,
              (std::vector<RecordingSink::Sent>{{"ui.set", Json{{"waveform_return_to_start", true}}, {}, false}}));
    // The interface state itself changes only through the command.
    EXPECT_FALSE(rig.ui.waveform_return_to_start);
}

}  // namespace wavelark::desktop_ui::test
