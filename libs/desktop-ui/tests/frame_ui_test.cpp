/*
 * Runs whole frames of the application against a recording host and checks what the user would
 * see: which windows are drawn, where, in which colours, and how dialogs answer the keyboard. Each
 * FrameRig::frame runs the logic and then the drawing, so a change to the application's state
 * shows in the following frame. The first frame only hands over the fonts, which is why tests call
 * start, two frames, before they look for windows. A few tests call the functions for repaint
 * delays and dialog titles directly, without judging a picture.
 */
#include <gtest/gtest.h>

#include "frame_ui_support.hpp"
#include "wavelark/desktop_ui/dialog_host.hpp"
#include "wavelark/desktop_ui/theme.hpp"

namespace wavelark::desktop_ui::test {

// New fonts can be used only from the next frame on, so the first one shows nothing and asks for
// another without delay.
TEST(FrameUi, FirstFrameHandsOverFontsAndDrawsNothing) {
    auto app = make_app(session_with_tracks(1));
    FrameRig rig;
    ImDrawData* first = rig.frame(*app);
    ASSERT_EQ(rig.host.fonts.size(), 1u);
    EXPECT_EQ(first->CmdListsCount, 0);
    EXPECT_FALSE(app->frame.fonts_ready);
    ASSERT_FALSE(rig.host.repaints.empty());
    // A delay of 0 asks for the next frame at once; without it the window could stay empty until
    // some input arrived.
    EXPECT_EQ(rig.host.repaints.back(), 0.0);

    ImDrawData* second = rig.frame(*app);
    EXPECT_TRUE(app->frame.fonts_ready);
    // The Thai font, listed last by the set-up, is moved into second place.
    EXPECT_EQ(rig.host.fonts.size(), app->frame.thai_font_missing ? 1u : 2u);
    EXPECT_GT(second->CmdListsCount, 0);
    EXPECT_NE(drawn_window("edit_toolbar"), nullptr);
    EXPECT_NE(drawn_window("dock_area"), nullptr);
}

// The frame drawn with the set-up's fonts, whose bold family lacks the Thai
// font until the repair, is not shown: its headings would show missing
// glyphs. Only that frame is discarded.
TEST(FrameUi, TheFrameBeforeTheThaiRepairIsNotShown) {
    auto app = make_app(session_with_tracks(1));
    FrameRig rig;
    rig.frame(*app);
    // The first frame drew nothing, so there was nothing to hold back.
    EXPECT_EQ(rig.host.discards, 0);
    rig.frame(*app);
    EXPECT_EQ(rig.host.discards, app->frame.thai_font_missing ? 0 : 1);
    // More frames must not add to the count: the repair happens once, and discarding again would
    // make the picture stall.
    for (int i = 0; i < 3; ++i) rig.frame(*app);
    EXPECT_EQ(rig.host.discards, app->frame.thai_font_missing ? 0 : 1);
}

TEST(FrameUi, PanelsByEdgeHeightAndThemeFill) {
    struct Case {
        ThemeMode theme;
        std::vector<std::string> status_hidden;
        bool universe;
        bool hide_tools;
        bool status_shown;
    };
    // Only the entry "show" hides the status bar as a whole; the last case hides two other items
    // and the bar is still drawn.
    const Case cases[] = {
        {ThemeMode::Dark, {}, false, false, true},
        {ThemeMode::Light, {}, true, false, true},
        {ThemeMode::Dark, {"show"}, true, true, false},
        {ThemeMode::Light, {"transport", "other"}, false, true, true},
    };
    for (const Case& c : cases) {
        auto app = make_app();
        app->ui_state.theme = c.theme;
        app->ui_state.qel_status_hidden = c.status_hidden;
        app->ui_state.show_universe = c.universe;
        app->ui_state.qel_hide_tools = c.hide_tools;
        FrameRig rig;
        rig.start(*app);
        const bool light = c.theme == ThemeMode::Light;
        // The panels are compared by the colour of their first vertex, which belongs to the
        // background, so this is the theme's fill and not a text colour.
        const ImU32 fill = light ? rgb(0xE6, 0xE8, 0xEC) : rgb(0x23, 0x23, 0x23);
        const float bar = 22.0f;  // the menu bar's fixed height

        ImGuiWindow* toolbar = drawn_window("edit_toolbar");
        ASSERT_EQ(toolbar != nullptr, !c.hide_tools);
        if (toolbar) {
            EXPECT_FLOAT_EQ(toolbar->Pos.y, bar);
            EXPECT_FLOAT_EQ(toolbar->Size.y, 30.0f);
            EXPECT_FLOAT_EQ(toolbar->Size.x, 1600.0f);
            EXPECT_EQ(window_fill(toolbar), fill);
        }
        ImGuiWindow* status = drawn_window("edit_status");
        ASSERT_EQ(status != nullptr, c.status_shown);
        if (status) {
            // The display is 1600 by 1000, so a bar 24 high at the lower edge begins at 976.
            EXPECT_FLOAT_EQ(status->Pos.y, 1000.0f - 24.0f);
            EXPECT_FLOAT_EQ(status->Size.y, 24.0f);
            EXPECT_EQ(window_fill(status), fill);
        }
        ImGuiWindow* universe = drawn_window("universe");
        ASSERT_EQ(universe != nullptr, c.universe);
        if (universe) {
            // Sits directly below the toolbar at 22 + 30 = 52, or moves up to 22 when the tools
            // are hidden.
            EXPECT_FLOAT_EQ(universe->Pos.y, bar + (c.hide_tools ? 0.0f : 30.0f));
            EXPECT_FLOAT_EQ(universe->Size.y, 64.0f);
            EXPECT_EQ(window_fill(universe), light ? rgb(0xE4, 0xE6, 0xEA) : rgb(0x16, 0x16, 0x16));
        }
        ImGuiWindow* dock = drawn_window("dock_area");
        ASSERT_NE(dock, nullptr);
        // The dock takes what the other panels leave. With tools and universe it starts at 22 + 30
        // + 64 = 116; without tools but with universe at 86, and there, with no status bar, it
        // reaches down to 1000.
        const float top = bar + (c.hide_tools ? 0.0f : 30.0f) + (c.universe ? 64.0f : 0.0f);
        EXPECT_FLOAT_EQ(dock->Pos.y, top);
        EXPECT_FLOAT_EQ(dock->Pos.y + dock->Size.y, c.status_shown ? 976.0f : 1000.0f);
    }
}

TEST(FrameUi, ThemeFlagFlippedElsewhereIsUndoneNextFrame) {
    auto app = make_app();
    app->ui_state.theme = ThemeMode::Dark;
    FrameRig rig;
    rig.start(*app);
    EXPECT_FALSE(light_theme());
    // The flag is global, so other code can change it. The frame sets it again from the setting
    // before drawing, as the toolbar's colour shows.
    set_light_theme(true);
    rig.frame(*app);
    EXPECT_FALSE(light_theme());
    EXPECT_EQ(window_fill(drawn_window("edit_toolbar")), rgb(0x23, 0x23, 0x23));
    // System follows the host without touching the setting.
    app->ui_state.theme = ThemeMode::System;
    rig.host.dark = false;
    rig.frame(*app);
    EXPECT_TRUE(light_theme());
    EXPECT_EQ(app->ui_state.theme, ThemeMode::System);
    // The flag outlives this test, so it is put back to dark for those that run after it.
    set_light_theme(false);
}

// Opening the waveform editor hides the session's windows without changing their settings, so they
// return by themselves when it closes.
TEST(FrameUi, WaveformEditorShowsOnlyThePlaybackEngineWindow) {
    auto app = make_app();
    app->ui_state.show_metadata = true;
    app->ui_state.show_playback_engine = true;
    app->ui_state.show_score = true;
    FrameRig rig;
    rig.start(*app);
    EXPECT_NE(drawn_window("###Metadata Inspector"), nullptr);
    EXPECT_NE(drawn_window("###Score Editor"), nullptr);

    app->engine.set_waveform_visible(true);
    rig.frame(*app);
    EXPECT_EQ(drawn_window("###Metadata Inspector"), nullptr);
    EXPECT_EQ(drawn_window("###Score Editor"), nullptr);
    EXPECT_NE(drawn_window("###Playback Engine"), nullptr);
    EXPECT_TRUE(app->ui_state.show_metadata);

    app->engine.set_waveform_visible(false);
    rig.frame(*app);
    EXPECT_NE(drawn_window("###Metadata Inspector"), nullptr);
}

// The answer is the longest wait before the next frame, in seconds; no value means nothing is
// moving and no frame is planned.
TEST(FrameUi, RepaintDelays) {
    auto app = make_app(session_with_tracks(2));
    const std::uint64_t track = app->engine.session()->tracks.front().id;
    EXPECT_EQ(next_frame_delay(*app), std::nullopt);
    app->engine.set_playing(true);
    EXPECT_EQ(next_frame_delay(*app), 0.033);
    // The Mix window asks for about 60 frames a second during playback, the Edit window for about
    // 30.
    app->ui_state.window = MainWindow::Mix;
    EXPECT_EQ(next_frame_delay(*app), 0.016);
    app->engine.set_playing(false);
    // A meter still falling after the stop keeps frames coming. The limit itself counts as
    // silence: 0.0002 gives 0.080, while exactly 0.0001 gives no frame.
    app->meters.display[track].level[0] = 0.0002f;
    EXPECT_EQ(next_frame_delay(*app), 0.080);
    app->meters.display[track].level[0] = 0.0001f;
    EXPECT_EQ(next_frame_delay(*app), std::nullopt);
    // Waiting synthetic input is handled at once, even when nothing is playing or moving.
    app->control.synthetic_input.pending.push_back(RawEvent{});
    EXPECT_EQ(next_frame_delay(*app), 0.0);
}

TEST(FrameUi, ResetAreasForgetsWindowPlacesOnce) {
    auto app = make_app();
    app->ui_state.show_disk_usage = true;
    FrameRig rig;
    rig.start(*app);
    // The toolkit identifies a window by the part from "###" on, so this is the same window that
    // drawn_window finds by the short name.
    ImGui::SetWindowSize("Disk Usage###Disk Usage", ImVec2(500, 500));
    rig.frame(*app);
    EXPECT_EQ(drawn_window("###Disk Usage")->Size.x, 500.0f);
    app->frame.reset_areas = true;
    // Two frames, so that a request not cleared by the first would make the host forget the places
    // twice.
    rig.frame(*app);
    rig.frame(*app);
    EXPECT_FALSE(app->frame.reset_areas);
    EXPECT_EQ(rig.host.forgets, 1);
    // Back from 500 to the width the window first opens with.
    EXPECT_EQ(drawn_window("###Disk Usage")->Size.x, 360.0f);
}

TEST(FrameUi, SaveChangesAnswers) {
    auto app = make_app();
    // Gives the session a track, so that closing it can be seen in the track count.
    ASSERT_TRUE(app->run_command("track.new", Json{{"count", 1}}));
    const std::size_t tracks = app->engine.session()->tracks.size();
    // Puts up the prompt as if session.close had been stopped by unsaved changes. It overwrites
    // whatever dialog is pending, such as the path dialog left by the Save part below.
    auto held = [](UiApp& app) {
        app.dialogs.pending_dialog = SaveChangesDialog{{"session.close", Json::object()}};
    };
    FrameRig rig;
    rig.start(*app);
    held(*app);
    rig.frame(*app);
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1);

    // Escape cancels the open prompt and nothing is closed.
    rig.gui.press(ImGuiKey_Escape);
    rig.frame(*app);
    // The key would otherwise still be down in later frames.
    rig.gui.release_keys();
    EXPECT_FALSE(app->dialogs.pending_dialog);
    EXPECT_EQ(app->engine.session()->tracks.size(), tracks);

    // Save on a session without a file asks for one; the close waits.
    held(*app);
    // Stands in for the buttons. Filling after_save is the answer Save: the held command may run
    // only once the save is done.
    app->dialogs.body = [](DialogContext& c) { c.after_save = std::get<SaveChangesDialog>(c.pending).guarded; };
    rig.frame(*app);
    ASSERT_TRUE(app->dialogs.pending_dialog);
    EXPECT_EQ(std::get<PathDialog>(*app->dialogs.pending_dialog).command, "session.save_as");
    EXPECT_EQ(app->engine.session()->tracks.size(), tracks);

    // Don't Save runs the held command as it is.
    app->dialogs.queued_command.reset();
    held(*app);
    // Filling command is the answer Don't Save: the held command runs within the same frame and
    // leaves nothing queued.
    app->dialogs.body = [](DialogContext& c) { c.command = std::get<SaveChangesDialog>(c.pending).guarded; };
    rig.frame(*app);
    EXPECT_FALSE(app->dialogs.pending_dialog);
    EXPECT_FALSE(app->dialogs.queued_command);
    EXPECT_LT(app->engine.session()->tracks.size(), tracks);
}

TEST(FrameUi, WaveformDialogEscapeUnlessAPopupMenuIsOpen) {
    auto app = make_app();
    FrameRig rig;
    rig.start(*app);
    app->dialogs.waveform = WaveformDialogKind::insert_silence;
    rig.frame(*app);
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1);
    EXPECT_EQ(app->dialogs.waveform, WaveformDialogKind::insert_silence);

    rig.gui.press(ImGuiKey_Escape);
    rig.frame(*app);
    rig.gui.release_keys();
    EXPECT_FALSE(app->dialogs.waveform);

    // With a popup menu open over it, Escape leaves the dialog alone.
    app->dialogs.waveform = WaveformDialogKind::insert_silence;
    rig.frame(*app);
    // A menu opened from inside the dialog.
    rig.gui.new_frame();
    const std::string title = "Insert Silence###waveform-dialog";
    ASSERT_TRUE(ImGui::BeginPopupModal(title.c_str()));
    ImGui::OpenPopup("menu-over-dialog");
    if (ImGui::BeginPopup("menu-over-dialog")) ImGui::EndPopup();
    ImGui::EndPopup();
    rig.gui.end_frame();
    // The dialog and the menu over it. Without this check the last part could pass although no
    // menu was open.
    ASSERT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 2);
    rig.gui.press(ImGuiKey_Escape);
    rig.frame(*app);
    rig.gui.release_keys();
    // Escape belongs to the topmost popup, so the dialog underneath keeps its state.
    EXPECT_EQ(app->dialogs.waveform, WaveformDialogKind::insert_silence);
}

TEST(FrameUi, WaveformDialogKindsAndTitles) {
    EXPECT_EQ(waveform_dialog_for("darurovido.process", Json{{"process", "normalize"}}),
              (WaveformDialog{WaveformDialogKind::waveform_level, true}));
    EXPECT_EQ(waveform_dialog_for("mix.insert", Json{{"plugin", "gain"}}),
              (WaveformDialog{WaveformDialogKind::waveform_level, false}));
    // A track in the arguments marks an ordinary insert into the mix; only the gain without one
    // becomes the Amplify dialog.
    EXPECT_EQ(waveform_dialog_for("mix.insert", Json{{"plugin", "gain"}, {"track", 1}}), std::nullopt);
    // Amplify is reached through the gain insert alone, so the same word as a process name opens
    // no dialog.
    EXPECT_EQ(waveform_dialog_for("darurovido.process", Json{{"process", "amplify"}}), std::nullopt);
    EXPECT_EQ(waveform_dialog_for("edit.cut", Json::object()), std::nullopt);
    EXPECT_EQ(waveform_dialog_title({WaveformDialogKind::waveform_level, true}), "Normalize");
    EXPECT_EQ(waveform_dialog_title({WaveformDialogKind::waveform_level, false}), "Amplify");
    EXPECT_EQ(waveform_dialog_title({WaveformDialogKind::unsaved_audio_files, false}), "Unsaved Changes");
}

TEST(FrameUi, ScoreEditorCloseClearsTheFlag) {
    auto app = make_app();
    app->ui_state.show_score = true;
    FrameRig rig;
    rig.start(*app);
    ImGuiWindow* w = drawn_window("###Score Editor");
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->Size.x, 900.0f);
    EXPECT_FLOAT_EQ(w->Size.y, 340.0f);
    const ImRect close = w->TitleBarRect();
    // The close button has no name to look up, so its centre is worked out from the title bar: in
    // from the right edge by the frame padding and half the font size, and half a frame height
    // down.
    const float bx = close.Max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() * 0.5f;
    const float by = close.Min.y + ImGui::GetFrameHeight() * 0.5f;
    rig.gui.mouse_at(bx, by);
    rig.frame(*app);
    // Press and release fall in separate frames because the button acts on release; the flag is
    // then cleared by the window's own close button, not by the test.
    rig.gui.mouse_down(true);
    rig.frame(*app);
    rig.gui.mouse_down(false);
    rig.frame(*app);
    EXPECT_FALSE(app->ui_state.show_score);
}

}  // namespace wavelark::desktop_ui::test
