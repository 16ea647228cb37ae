/*
 * Checks the export dialogs on two levels: helper functions are called directly with made-up
 * state, and dialog bodies are drawn in a headless ImGui and read back through the access nodes
 * they register. A drawing test clears the nodes, draws a frame, then looks widgets up by name to
 * learn where they are and whether they are enabled. Dialog state lives in the test and carries
 * over between frames, while the resulting action or command is replaced by each frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <imgui.h>

#include "imgui_headless.hpp"
#include "wavelark/desktop_ui/export_dialogs.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/option_lists.hpp"
#include "wavelark/desktop_ui/pending_dialog.hpp"
#include "wavelark/presets/catalogue.hpp"

namespace wavelark::desktop_ui::test {

namespace {

// The count is set apart from the lists: found(0) still carries one cut and two overview levels,
// so a test can vary the count alone.
DeleteSilencePreview found(std::uint64_t count) {
    DeleteSilencePreview p;
    p.cuts = {{0.2f, 0.3f}};
    p.overview_db = {-10.0f, -60.0f};
    p.count = count;
    return p;
}

// One frame of the body in a plain window.
struct ExportRig {
    ImGuiHeadless gui;
    DeleteSilenceAction action;
    void frame(DeleteSilenceState& s, bool enter = false) {
        // Without this, nodes from earlier frames would still be listed, and node() could return
        // an outdated position or enabled state.
        clear_access_nodes();
        gui.frame([&] {
            // Position and size are fixed so that coordinates read from one frame are still right
            // for mouse input in the next.
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 600));
            ImGui::Begin("ds");
            action = delete_silence_dialog(s, enter);
            ImGui::End();
        });
    }
    // The reference points into the list of the last frame, which the next frame clears; copy the
    // node if it is needed for longer.
    const DockAccessNode& node(std::string_view name) {
        for (const DockAccessNode& n : dock_access_nodes())
            if (n.name == name) return n;
        // Gives a missing name something valid to return: the failure is recorded and the test
        // goes on with a default node.
        static DockAccessNode none;
        ADD_FAILURE() << "no node " << name;
        return none;
    }
};

}  // namespace

TEST(ExportDialogsDeleteSilence, SummaryAndShortTimes) {
    DeleteSilencePreview p;
    p.count = 12;
    p.removed_seconds = 34.56;
    p.length_before_seconds = 600.0;
    p.length_after_seconds = 565.44;
    // The removed time is rounded from 34.56 to 34.6 s, and 565.44 s is 9 minutes and 25.44 s,
    // shown as 9:25.4.
    EXPECT_EQ(delete_silence_summary(p), "12 pauses: removes 34.6 s, length 10:00.0 to 9:25.4");
    EXPECT_EQ(short_time_text(125.34), "2:05.3");
    EXPECT_EQ(short_time_text(7.0), "0:07.0");
    // Negative times are shown as zero.
    EXPECT_EQ(short_time_text(-3.0), "0:00.0");
}

// The cut needs a preview, and then either a pause found or a newer preview requested. A count of
// 0 therefore disables the button while the preview is current, but not once the settings have
// moved on.
TEST(ExportDialogsDeleteSilence, ButtonTable) {
    struct Case {
        bool preview;
        std::uint64_t count;
        bool preview_requested;
        bool enabled;
    };
    // Before any preview has answered the cut is never offered.
    for (const Case& k : {Case{false, 0, true, false}, Case{false, 0, false, false}, Case{true, 3, false, true},
                          Case{true, 3, true, true}, Case{true, 0, false, false}, Case{true, 0, true, true}}) {
        DeleteSilenceState s;
        s.preview_requested = k.preview_requested;
        if (k.preview) s.preview = found(k.count);
        EXPECT_EQ(delete_silence_enabled(s), k.enabled) << k.preview << k.count << k.preview_requested;
    }
}

TEST(ExportDialogsDeleteSilence, EnterCutsOnlyAfterAPreview) {
    ExportRig rig;
    DeleteSilenceState s;
    // Enter is pressed with no preview yet: the key must obey the same rule as the disabled
    // button.
    rig.frame(s, true);
    EXPECT_EQ(rig.action.kind, DeleteSilenceAction::Kind::none);
    EXPECT_FALSE(rig.node("Delete Silence").enabled);
    s.preview = found(2);
    s.preview_requested = false;
    s.cut_all = false;
    rig.frame(s, true);
    ASSERT_EQ(rig.action.kind, DeleteSilenceAction::Kind::run);
    // The action carries the arguments of a real run, not of a preview; with cut_all off, `cut` is
    // "linked" instead of "all".
    EXPECT_EQ(rig.action.args, delete_silence_args(s, false));
    EXPECT_EQ(rig.action.args["cut"], "linked");
}

TEST(ExportDialogsDeleteSilence, StaysStaleAfterARoundTrip) {
    ExportRig rig;
    DeleteSilenceState s;
    // The lowest value of the slider, so a click at its left end changes nothing.
    s.threshold_db = -80.0;
    s.preview = found(0);
    s.preview_requested = false;
    // The grid's columns settle over the first frames.
    for (int i = 0; i < 3; ++i) rig.frame(s);
    // A copy, not a reference, since the clicks below draw further frames and the node list is
    // rebuilt in each.
    const DockAccessNode slider = rig.node("Silence below");
    const float y = (slider.y0 + slider.y1) * 0.5f;
    // Hover, press and release each get a frame of their own, because ImGui takes in mouse input
    // once per frame.
    auto click = [&](float x) {
        rig.gui.mouse_at(x, y);
        rig.frame(s);
        rig.gui.mouse_down(true);
        rig.frame(s);
        rig.gui.mouse_down(false);
        rig.frame(s);
    };
    // A click that leaves the value where it was is no change.
    click(slider.x0 + 1.0f);
    EXPECT_EQ(s.threshold_db, -80.0);
    EXPECT_FALSE(s.preview_requested);
    click(slider.x1 - 1.0f);
    EXPECT_EQ(s.threshold_db, -20.0);
    EXPECT_TRUE(s.preview_requested);
    // Back to the value the preview was made with. The request still stands: what marks a preview
    // as stale is that a change happened, not a comparison of old and new values.
    click(slider.x0 + 1.0f);
    EXPECT_EQ(s.threshold_db, -80.0);
    EXPECT_TRUE(s.preview_requested);
    // With the stale notice, a preview that found nothing may still be run for real.
    EXPECT_TRUE(rig.node("Delete Silence").enabled);
}

TEST(ExportDialogsDeleteSilence, OverviewLevelsAndThresholdLines) {
    // -80 dBFS lies on the bottom edge, -20 dBFS at 5/7 of the height.
    EXPECT_EQ(delete_silence_level(-80.0), 0.0f);
    // The scale runs from -70 dBFS at the bottom to 0 dBFS at the top, so -20 gives 50/70. Values
    // outside are held at 0 or 1.
    EXPECT_FLOAT_EQ(delete_silence_level(-20.0), 5.0f / 7.0f);
    EXPECT_EQ(delete_silence_level(-200.0), 0.0f);
    EXPECT_EQ(delete_silence_level(-70.0), 0.0f);
    EXPECT_EQ(delete_silence_level(6.0), 1.0f);
    // NaN compares false with everything and would slip through a plain clamp, yet it must give a
    // height that can be drawn.
    EXPECT_EQ(delete_silence_level(std::numeric_limits<double>::quiet_NaN()), 0.0f);
}

TEST(ExportDialogsDeleteSilence, Arguments) {
    DeleteSilenceState s;
    // JSON has no number for infinity, so the margin is expected as null.
    s.margin_ms = std::numeric_limits<double>::infinity();
    const Json preview = delete_silence_args(s, true);
    EXPECT_EQ(preview, (Json{{"threshold_db", -45.0}, {"min_silence_ms", 600.0}, {"keep_pause_ms", 300.0},
                              {"margin_ms", nullptr}, {"cut", "all"}, {"preview", true}, {"overview", 480}}));
    // The real run leaves out both the preview flag and the overview, which serve the dialog's
    // picture alone.
    const Json run = delete_silence_args(s, false);
    EXPECT_FALSE(run.contains("preview"));
    EXPECT_FALSE(run.contains("overview"));
}

// The first two arguments are a start and a length, and each time becomes (time - start) / length.
// Start 10 and length 20 turn [15, 40] into 0.25 and 1.5, and a time read as 0 into -0.5. Results
// are not limited to 0 to 1.
TEST(ExportDialogsDeleteSilence, CutPositions) {
    std::vector<std::pair<float, float>> out;
    // A range shorter than 1 spans 1.
    delete_silence_cut_positions(0.0, 0.5, Json::parse("[[0.25, 0.5]]"), out);
    // Not a list, a missing end, a text end: each counts as 0.
    delete_silence_cut_positions(10.0, 20.0, Json::parse(R"([5, [20], [30, "x"], [15, 40]])"), out);
    delete_silence_cut_positions(0.0, 1.0, Json::parse("{}"), out);
    // Each call adds to the same vector: one pair from the first, four from the second, none from
    // the object, which is not a list.
    EXPECT_EQ(out, (std::vector<std::pair<float, float>>{
                       {0.25f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}, {1.0f, -0.5f}, {0.25f, 1.5f}}));
}

}  // namespace wavelark::desktop_ui::test

namespace wavelark::desktop_ui::test {

TEST(ExportDialogsRangeFields, RateChoicesAndClosedTexts) {
    // A 48 kHz session: the same-as-session entry and ten other rates.
    const auto at48 = bounce_rate_choices("Same as session (48000 Hz)", 48000);
    EXPECT_EQ(at48.size(), 11u);
    // Value 0 stands for the session's own rate, which is why 48000 itself is left out below: it
    // would offer the same choice twice.
    EXPECT_EQ(at48.front().value, 0u);
    EXPECT_TRUE(std::ranges::none_of(at48, [](const auto& c) { return c.value == 48000u; }));
    const auto at22 = bounce_rate_choices("", 22050);
    EXPECT_TRUE(std::ranges::none_of(at22, [](const auto& c) { return c.value == 22050u; }));
    RangeSettings r;
    r.session_rate = 22050;
    EXPECT_EQ(sample_rate_closed_text(r), "Same as session (22050 Hz)");
    r.sample_rate = 44100;
    EXPECT_EQ(sample_rate_closed_text(r), "44100 Hz");
    EXPECT_EQ(range_closed_text("session"), "Entire Session");
    EXPECT_EQ(range_closed_text("clips"), "Selected Clips");
    EXPECT_EQ(range_closed_text("selection"), "Time Selection");
    // Names are matched exactly, case included, and an unknown one falls back to the time
    // selection.
    EXPECT_EQ(range_closed_text("Session"), "Time Selection");
}

TEST(ExportDialogsRangeFields, BounceArguments) {
    RangeSettings r;
    r.range = "clips";
    r.sample_rate = 44100;
    r.channels = "mono";
    Json args{{"path", "/tmp/a.wav"}};
    // Adds to the object it is given, so the path already there must survive.
    add_range_settings_args(r, args);
    EXPECT_EQ(args, (Json{{"path", "/tmp/a.wav"}, {"range", "clips"}, {"sample_rate", 44100}, {"channels", "mono"}}));
    // A selection range, the session's rate and the mix's layout send nothing.
    Json plain = Json::object();
    add_range_settings_args(RangeSettings{.range = "selection"}, plain);
    EXPECT_EQ(plain, Json::object());
}

}  // namespace wavelark::desktop_ui::test

namespace wavelark::desktop_ui::test {

namespace {

// The calling thread's language for one test.
struct ThreadLanguage {
    // This initializer runs before the constructor's body, so it holds the language from before
    // the change. The destructor puts it back even when a failed assertion leaves the test early.
    std::optional<Language> saved = thread_language();
    explicit ThreadLanguage(Language l) { set_thread_language(l); }
    ~ThreadLanguage() { set_thread_language(saved); }
};

}  // namespace

TEST(ExportDialogsChoosers, ChainDialogEnterAppliesTheOpeningChain) {
    ThreadLanguage english(Language::English);
    ImGuiHeadless gui;
    ChainDialog d;
    std::optional<DialogCommand> command;
    auto frame = [&](bool enter) {
        clear_access_nodes();
        gui.frame([&] {
            ImGui::Begin("chain");
            command = effect_chain_dialog(d.chain, enter);
            ImGui::End();
        });
    };
    // Drawn without Enter first: the dialog must list its chains and yet send no command by
    // itself.
    frame(false);
    EXPECT_FALSE(command);
    const auto chains = presets::effect_chains();
    ASSERT_FALSE(chains.empty());
    // Every chain listed under its English name.
    for (const presets::Chain& c : chains)
        EXPECT_TRUE(std::ranges::any_of(dock_access_nodes(), [&](const DockAccessNode& n) { return n.name == c.name_en; }))
            << c.id;
    frame(true);
    ASSERT_TRUE(command);
    // No chain was clicked, so Enter applies the one that is selected when the dialog opens.
    EXPECT_EQ(*command, (DialogCommand{"qel.chain_apply", Json{{"chain", "podcast-voice"}}}));
}

TEST(ExportDialogsChoosers, NamesFollowTheLanguage) {
    {
        // The inner block ends this guard before the English one is made, so the two never overlap
        // and each restores the right language.
        ThreadLanguage thai(Language::Thai);
        EXPECT_EQ(catalogue_name("ไทย", "English"), "ไทย");
    }
    ThreadLanguage english(Language::English);
    EXPECT_EQ(catalogue_name("ไทย", "English"), "English");
}

}  // namespace wavelark::desktop_ui::test
