/*
 * Checks the choice lists offered by the setup, bounce and export dialogs, and the functions that
 * apply a picked row. The tests pin row positions as well as contents, because the choose
 * functions take a row index and a shifted list would silently pick something else. Several of
 * them receive a small struct bound to the caller's variables, so a choice shows up in the test's
 * own locals. Choices that run commands go through a real app and are read back from its history
 * or UI state, and the last test clicks rows in a popup drawn without a display.
 */
#include <gtest/gtest.h>

#include "frame_ui_support.hpp"
#include "wavelark/desktop_ui/option_lists.hpp"

namespace wavelark::desktop_ui::test {

namespace {

// Templated on the value type because the lists carry different ones. It compares only what the
// user reads; the stored values are checked separately.
template <class T>
std::vector<std::string> labels_of(const std::vector<Choice<T>>& choices) {
    std::vector<std::string> out;
    for (const auto& c : choices) out.push_back(c.label);
    return out;
}

}  // namespace

TEST(OptionLists, MainFormatRowsAndSelection) {
    const auto rows = main_format_rows();
    ASSERT_EQ(rows.size(), 29u);
    EXPECT_EQ(rows.front().name, "Stereo");
    EXPECT_EQ(rows.back().name, "9.1.6");
    EXPECT_EQ(rows[13].name, "7.1.2");
    EXPECT_EQ(rows[14].name, "1st Order Ambisonics");
    EXPECT_EQ(rows[16].name, "3rd Order Ambisonics");
    EXPECT_EQ(rows[17].name, "5.0.2");
    // These rows are narrower than the full listing below: no Mono, and Ambisonics only up to the
    // third order.
    for (const auto& r : rows) {
        EXPECT_NE(r.name, "Mono");
        EXPECT_FALSE(r.format.kind == model::ChannelFormat::Kind::Ambisonics && r.format.order > 3) << r.name;
    }
    const auto second = model::ChannelFormat::ambisonics(2);
    std::vector<std::string_view> selected;
    // All matches are collected, so the test also fails if a second Ambisonics row counts as
    // selected, as it would if the order were ignored.
    for (const auto& r : rows)
        if (main_format_selected(second, r.format)) selected.push_back(r.name);
    EXPECT_EQ(selected, std::vector<std::string_view>{"2nd Order Ambisonics"});
    EXPECT_TRUE(main_format_selected(model::ChannelFormat::of(model::ChannelFormat::Kind::Surround51),
                                     rows[5].format));

    auto app = make_app();
    UiCommandSink sink(*app);
    const std::size_t before = app->engine.history.size();
    // Row 15 lies between the first order at 14 and the third at 16, so it is the format already
    // in use.
    choose_main_format(sink, second, 15);  // the selected row: nothing runs
    EXPECT_EQ(app->engine.history.size(), before);
    choose_main_format(sink, second, 5);  // 5.1
    // This must be an ASSERT, since the lines below read the last history entry.
    ASSERT_EQ(app->engine.history.size(), before + 1);
    EXPECT_EQ(app->engine.history.back().name, "setup.main_format");
    EXPECT_EQ(app->engine.history.back().args, (Json{{"format", "5.1"}}));
}

TEST(OptionLists, ChannelFormatListing) {
    ASSERT_EQ(channel_format_listing.size(), 34u);
    // The listing stores names next to formats, and this keeps each stored name equal to the one
    // the format gives itself.
    for (const ListedFormat& f : channel_format_listing) EXPECT_EQ(f.format.display_name(), f.name);
    const auto formats = track_format_choices();
    EXPECT_EQ(formats.front().value, "Mono");
    EXPECT_EQ(formats[21].value, "7th Order Ambisonics");
}

TEST(OptionLists, BounceRatesLeaveOutTheSessionsRate) {
    // The list holds the "same" row and ten rates, as the session's own 48000 is left out. At
    // 12000, which is not among the offered rates, nothing drops out and the count is 1 + 11 = 12.
    const auto at48 = bounce_rate_choices("Same as session (48000 Hz)", 48000);
    ASSERT_EQ(at48.size(), 11u);
    EXPECT_EQ(at48[0].label, "Same as session (48000 Hz)");
    // The value 0 stands for the session's rate, so the loop over real rates starts at 1.
    EXPECT_EQ(at48[0].value, 0u);
    for (std::size_t i = 1; i < at48.size(); ++i) EXPECT_NE(at48[i].value, 48000u);
    EXPECT_EQ(at48[1].label, "8000 Hz");
    const auto at12 = bounce_rate_choices("Same as session (12000 Hz)", 12000);
    EXPECT_EQ(at12.size(), 12u);
    EXPECT_EQ(at12.back().label, "192000 Hz");
}

TEST(OptionLists, ExportPresetsCopyLoudness) {
    const ExportPreset presets[] = {
        {"podcast_mp3", "พอดแคสต์", "Podcast", "wav", "16", 44100, "podcast", std::nullopt},
        {"master", "มาสเตอร์", "Master", "flac", "24", 96000, std::nullopt, std::nullopt},
        {"odd", "Odd", "Odd", "aiff", "32f", 0, "elsewhere", std::nullopt},
    };
    std::string preset, format = "wav", depth = "24", loudness = "youtube";
    float target = -14.0f, ceiling = -1.0f;
    // The struct refers to the locals, and the choices below build on each other: each starts from
    // what the last one left.
    ExportPresetField field{preset, format, depth, loudness, target, ceiling};
    // Rows count from 1 here, as row 0 means no preset. The loudness id "podcast" also moves the
    // target from -14 to -16.
    choose_export_preset(field, presets, 1);
    EXPECT_EQ(preset, "podcast_mp3");
    EXPECT_EQ(format, "wav");
    EXPECT_EQ(depth, "16");
    EXPECT_EQ(loudness, "podcast");
    EXPECT_EQ(target, -16.0f);
    EXPECT_EQ(ceiling, -1.0f);
    // A preset without a loudness id empties the id but leaves the target at -16 from the choice
    // before.
    choose_export_preset(field, presets, 2);
    EXPECT_EQ(loudness, "");
    EXPECT_EQ(format, "flac");
    EXPECT_EQ(target, -16.0f);
    // An id that matches no known target is still copied, and the numbers stay as they were.
    choose_export_preset(field, presets, 3);
    EXPECT_EQ(loudness, "elsewhere");
    EXPECT_EQ(target, -16.0f);
    // Row 0 clears only the preset's id; the format stays "aiff" from the third preset.
    choose_export_preset(field, presets, 0);
    EXPECT_EQ(preset, "");
    EXPECT_EQ(format, "aiff");
    choose_export_preset(field, presets, 9);  // out of range: nothing
    EXPECT_EQ(preset, "");
}

TEST(OptionLists, TemplatesFromTheCatalogue) {
    const auto rows = template_choices(presets::session_templates());
    std::vector<std::string> values;
    for (const auto& row : rows) values.push_back(row.value);
    EXPECT_EQ(values, (std::vector<std::string>{"", "velm-podcast", "velm-vo"}));
}

TEST(OptionLists, LoudnessTargetsAndCustom) {
    const auto labels = loudness_target_labels();
    ASSERT_EQ(labels.size(), 7u);
    EXPECT_EQ(labels[2], "Podcast  -16.0 LUFS / -1.0 dBTP");
    EXPECT_EQ(labels[5], "Broadcast ATSC A/85  -24.0 LUFS / -2.0 dBTP");
    std::string id;
    float target = 0.0f, ceiling = 0.0f;
    LoudnessField field{id, target, ceiling};
    choose_loudness_target(field, 4);
    EXPECT_EQ(id, "ebu_r128");
    EXPECT_EQ(target, -23.0f);
    // Custom changes the id alone, so the user goes on editing from the -23 / -1 of the row picked
    // before.
    choose_loudness_target(field, 6);
    EXPECT_EQ(id, "custom");
    EXPECT_EQ(target, -23.0f);
    EXPECT_EQ(ceiling, -1.0f);
    choose_loudness_target(field, 0);
    EXPECT_EQ(id, "");
}

TEST(OptionLists, TrackKindReplacesTheName) {
    std::string kind = "audio", name = "My Drums";
    // A name the user typed is overwritten too, not only a default one.
    choose_track_kind({kind, name}, 4);
    EXPECT_EQ(kind, "instrument");
    EXPECT_EQ(name, "Inst");
    choose_track_kind({kind, name}, 8);
    EXPECT_EQ(kind, "instrument");
}

TEST(OptionLists, SmallTables) {
    EXPECT_EQ(labels_of(wave_depth_choices()), (std::vector<std::string>{"8", "16", "24", "32 (float)"}));
    // The stored value differs from the label, and the wave list spells it "32float" where the
    // session list uses "32f", so values cannot be carried from one list to the other.
    EXPECT_EQ(wave_depth_choices().back().value, "32float");
    EXPECT_EQ(labels_of(bounce_bit_depth_choices()), (std::vector<std::string>{"16-bit", "24-bit", "32f-bit"}));
    EXPECT_EQ(session_bit_depth_choices().back().value, "32f");
    EXPECT_EQ(labels_of(bounce_format_choices()), (std::vector<std::string>{"WAV", "AIFF", "FLAC"}));
    EXPECT_EQ(bounce_channels_choices().front().value, "");
    EXPECT_EQ(theme_choices().front().value, 2);
    EXPECT_EQ(wave_rate_choices().size(), 13u);
    EXPECT_EQ(timecode_rate_choices().size(), 15u);
    EXPECT_EQ(session_rate_choices().back().label, "384000 Hz");
    // The two flags govern the first and third rows; the middle row, the entire session, is
    // enabled although the first flag is false.
    const auto range = bounce_range_choices(false, true);
    EXPECT_FALSE(range[0].enabled);
    EXPECT_TRUE(range[1].enabled);
    EXPECT_TRUE(range[2].enabled);

    std::uint8_t key = 0;
    bool ascending = false;
    choose_credits_sort({key, ascending}, 8);
    EXPECT_TRUE(ascending);
    // Picking a sort key also turns ascending off again, so the order of the two choices matters.
    choose_credits_sort({key, ascending}, 2);
    EXPECT_FALSE(ascending);
    EXPECT_EQ(key, 2);
}

TEST(OptionLists, ThemeChoiceRunsUiTheme) {
    auto app = make_app();
    UiCommandSink sink(*app);
    run_theme_choice(sink, no_theme_chosen);
    EXPECT_EQ(app->ui_state.theme, ThemeMode::Dark);
    run_theme_choice(sink, 1);
    EXPECT_EQ(app->ui_state.theme, ThemeMode::Light);
}

TEST(OptionLists, ClickingARowInAnOpenBox) {
    ImGuiHeadless gui;
    std::string range = "session";
    std::string rate = "44100";
    std::optional<ImRect> rows[2];
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 400));
        ImGui::Begin("dialog");
        // Opening the popup in each frame keeps it up after a click on a row has closed it, so the
        // next click finds the same rows.
        ImGui::OpenPopup("rows");
        if (ImGui::BeginPopup("rows")) {
            // The three range rows come first and the rates follow in the same popup, so rows 0 to
            // 2 are ranges and row 3 is the first rate.
            bounce_range_options({range, false, false});
            wave_rate_options(rate);
            {
                const ImVec2 p = ImGui::GetWindowPos(), s = ImGui::GetWindowSize();
                rows[0] = ImRect(p.x, p.y, p.x + s.x, p.y + s.y);
            }
            ImGui::EndPopup();
        }
        ImGui::End();
    };
    gui.frame(body);
    // The popup sizes itself from its contents, which are known only after one pass, so the
    // rectangle is read after a second frame.
    gui.frame(body);
    ASSERT_TRUE(rows[0]);
    const float row_h = ImGui::GetTextLineHeightWithSpacing();
    const float x = rows[0]->Min.x + 20.0f;
    // This is the middle of the first row: past the window padding, then half a row down. Whole
    // multiples of row_h reach the middle of the others.
    const float first = rows[0]->Min.y + ImGui::GetStyle().WindowPadding.y + row_h * 0.5f;
    // "Time Selection" is disabled: clicking it changes nothing.
    gui.click(x, first, body);
    EXPECT_EQ(range, "session");
    // "Selected Clips" (third row) is disabled too; "Entire Session" stays.
    gui.click(x, first + 2 * row_h, body);
    EXPECT_EQ(range, "session");
    // The fourth row is the first rate, "192000".
    gui.click(x, first + 3 * row_h, body);
    EXPECT_EQ(rate, "192000");
}

}  // namespace wavelark::desktop_ui::test
